// IAX2 sending: mini or full frame, sequence numbers, and frames kept for retries.
#include "iax/iax_send.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log.h"
#include "iax/iax_core.h"
#include "iax/iax_crypt.h"
#include "iax/iax_frame.h"
#include "iax/iax_ies.h"

namespace {

// Retry delays follow the round trip but stay within these bounds: never
// faster than a scheduler pass, never slower than a peer would wait.
constexpr int64_t kMinRetryMs = 10;
constexpr int64_t kMaxRetryMs = 4000;
// Checks of a reliable frame: four resends after the first send, then time-out.
constexpr int kRetries = 4;
// The largest payload one UDP datagram carries after a full header.
constexpr int kMaxPayload = 65507 - static_cast<int>(IAX_FULL_HEADER_LEN);

int SendTo(const sockaddr_in* to, const unsigned char* data, size_t length)
{
    ssize_t sent = ::sendto(iax_core()->iax2_sock, data, length, 0, reinterpret_cast<const sockaddr*>(to),
                            sizeof *to);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

// Never sends a frame of an encrypted session in the clear: no key, no frame.
bool EncryptFor(iax2_session* s, unsigned char* wire, int* length)
{
    if (iax_encrypt_frame(wire, s->carry_block, length, s->enc_key) == 0)
        return true;
    KQ_WARNING("iax_send_frame: cannot encrypt a frame of call " << s->callno << ", not sent");
    return false;
}

}  // namespace

int iax_send_frame(iax2_session* s, int frame_type, uint32_t subclass, uint32_t ts, const void* payload, int length,
                   int seqno, int immediate, int via_transfer, int final, int samples)
{
    if (!s || length < 0 || length > kMaxPayload || (length > 0 && !payload))
        return -1;
    // Refused before it takes a sequence number or moves the clock.
    if (s->encrypted && !s->enc_key) {
        KQ_WARNING("iax_send_frame: call " << s->callno << " is to be encrypted but has no key, not sent");
        return -1;
    }
    uint32_t lastTs = s->last_tx_ts;
    uint32_t fts = iax_session_timestamp(s, frame_type, ts, samples);

    bool mini = (fts & 0xffff0000u) == (lastTs & 0xffff0000u) && frame_type == IAX_FRAME_VOICE &&
                static_cast<int>(subclass) == s->tx_voice_format;
    if (mini)
        immediate = 1;
    if (fts == 0)
        return -1;

    // Room for the growth of an encrypted datagram, whether or not it is used.
    size_t room = static_cast<size_t>(length) + IAX_CRYPT_MAX_GROWTH;
    if (mini) {
        auto* wire = new (std::nothrow) unsigned char[IAX_MINI_HEADER_LEN + room];
        if (!wire)
            return -1;
        iax2_mini_header header{static_cast<uint16_t>(s->callno), static_cast<uint16_t>(fts)};
        iax_write_mini_header(wire, IAX_MINI_HEADER_LEN, &header);
        if (length > 0)
            std::memcpy(wire + IAX_MINI_HEADER_LEN, payload, static_cast<size_t>(length));
        int wireLength = static_cast<int>(IAX_MINI_HEADER_LEN) + length;
        int result = -1;
        if (!s->encrypted || EncryptFor(s, wire, &wireLength))
            result = SendTo(&s->peer_addr, wire, static_cast<size_t>(wireLength));
        delete[] wire;
        return result;
    }

    auto* frame = new (std::nothrow) iax2_frame{};
    if (!frame)
        return -1;
    frame->wire_len = static_cast<int>(IAX_FULL_HEADER_LEN) + length;
    frame->wire = new (std::nothrow) unsigned char[IAX_FULL_HEADER_LEN + room];
    if (!frame->wire) {
        delete frame;
        return -1;
    }
    frame->session = s;
    frame->frame_type = frame_type;
    frame->subclass = subclass;
    frame->ts = fts;
    frame->via_transfer = via_transfer;
    frame->final = final;
    frame->samples = samples;
    if (seqno >= 0) {
        frame->oseqno = static_cast<uint8_t>(seqno);
    } else {
        frame->oseqno = s->oseqno;
        s->oseqno = static_cast<uint8_t>(s->oseqno + 1);
    }
    frame->iseqno = via_transfer ? 0 : s->iseqno;
    s->iseqno_sent = s->iseqno;
    frame->dest_callno = via_transfer ? s->transfer_callno : s->peer_callno;

    iax2_full_header header{};
    header.source_callno = static_cast<uint16_t>(s->callno);
    header.dest_callno = static_cast<uint16_t>(frame->dest_callno);
    header.ts = fts;
    header.oseqno = frame->oseqno;
    header.iseqno = frame->iseqno;
    header.frame_type = static_cast<uint8_t>(frame_type);
    header.packed_subclass = iax_pack_subclass(subclass);
    iax_write_full_header(frame->wire, IAX_FULL_HEADER_LEN, &header);
    if (length > 0)
        std::memcpy(frame->wire + IAX_FULL_HEADER_LEN, payload, static_cast<size_t>(length));

    frame->retries = kRetries;
    frame->retry_ms = static_cast<int>(std::clamp<int64_t>(2 * static_cast<int64_t>(s->ping_ms), kMinRetryMs,
                                                            kMaxRetryMs));
    if (frame_type == IAX_FRAME_IAX && subclass == IAX_COMMAND_ACK)
        frame->retries = -1;
    if (frame_type == IAX_FRAME_VOICE)
        s->tx_voice_format = static_cast<int>(subclass);
    // Retries send these same bytes again: a frame is enciphered once.
    if (s->encrypted && !EncryptFor(s, frame->wire, &frame->wire_len)) {
        iax_frame_free(frame);
        return -1;
    }

    const sockaddr_in* to = via_transfer ? &s->transfer_addr : &s->peer_addr;
    if (immediate) {
        int result = SendTo(to, frame->wire, static_cast<size_t>(frame->wire_len));
        iax_frame_free(frame);
        return result;
    }
    // A frame the scheduler cannot take is still sent, but never retried.
    bool queued = iax_sched_insert(nullptr, frame, nullptr, nullptr, frame->retry_ms) == 0;
    int result = SendTo(to, frame->wire, static_cast<size_t>(frame->wire_len));
    if (!queued)
        iax_frame_free(frame);
    return result;
}

int iax_send_reliable(iax2_session* s, int frame_type, uint32_t subclass, uint32_t ts, const void* payload, int length,
                      int seqno)
{
    return iax_send_frame(s, frame_type, subclass, ts, payload, length, seqno, 0, 0, 0, 0);
}

int iax_send_media(iax2_session* s, int frame_type, uint32_t subclass, uint32_t ts, const void* payload, int length,
                   int seqno, int samples)
{
    return iax_send_frame(s, frame_type, subclass, ts, payload, length, seqno, 0, 0, 0, samples);
}

int iax_send_immediate(iax2_session* s, int frame_type, uint32_t subclass, uint32_t ts, const void* payload,
                       int length, int seqno)
{
    return iax_send_frame(s, frame_type, subclass, ts, payload, length, seqno, 1, 0, 0, 0);
}

int iax_send_via_transfer(iax2_session* s, int frame_type, uint32_t subclass, uint32_t ts, const void* payload,
                          int length)
{
    return iax_send_frame(s, frame_type, subclass, ts, payload, length, 0, 0, 1, 0, 0);
}

int iax_send_final(iax2_session* s, int frame_type, uint32_t subclass, uint32_t ts, const void* payload, int length,
                   int seqno)
{
    int result = iax_send_frame(s, frame_type, subclass, ts, payload, length, seqno, 0, 0, 1, 0);
    if (result >= 0)
        iax_session_destroy(s);
    return result;
}

int iax_resend_frame(iax2_frame* frame)
{
    iax2_session* s = frame->session;
    if (!s)
        return -1;
    return SendTo(frame->via_transfer ? &s->transfer_addr : &s->peer_addr, frame->wire,
                  static_cast<size_t>(frame->wire_len));
}
