// The T.38 modem emulation.
#include "fax/t38_modem.h"

#include <cmath>
#include <cstring>

#include "fax/fax_mode.h"
#include "fax/fax_modem.h"

namespace {

void SendIndicator(t38_modem_state* s, int indicator)
{
    if (s->ifp)
        t38_ifp_tx_indicator(s->ifp, indicator);
}

void SendData(t38_modem_state* s, int dataType, int fieldType, const uint8_t* octets, int length)
{
    if (s->ifp)
        t38_ifp_tx_data(s->ifp, dataType, fieldType, octets, length);
}

// Bits to pull for n sample periods at the rate; the fraction is carried to
// the next step so that no bit time is lost.
int BitsFor(t38_modem_state* s, int bitRate, int n)
{
    float x = static_cast<float>(bitRate) * static_cast<float>(n) / static_cast<float>(T38_MODEM_SAMPLE_RATE) + s->carry;
    float whole = std::floor(x);
    s->carry = x - whole;
    return static_cast<int>(whole);
}

// Octets of a frame as the deframer collects them: address, control and FCF
// in one packet, then each octet once two newer ones arrived, so the FCS
// never goes out as data (T.38 sends the FCS verdict instead).
void SendFrameOctets(void* user, const uint8_t* octets, int count)
{
    SendData(static_cast<t38_modem_state*>(user), T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_DATA, octets, count);
}

int process_frame(void* user, const uint8_t* frame, int length)
{
    auto* s = static_cast<t38_modem_state*>(user);
    uint8_t info[HDLC_RX_BUFFER];
    int final = 0;
    int result = hdlc_frame_check(&final, frame, length, info, static_cast<int>(sizeof info));
    int field;
    if (result > 0) {
        fax_log_printf(s->log, "process_frame: good FCS\ndata:\n");
        fax_log_hex(s->log, frame, length - 2);
        field = final ? T38_IFP_FIELD_HDLC_FCS_OK_SIG_END : T38_IFP_FIELD_HDLC_FCS_OK;
    } else if (result < 0) {
        fax_log_printf(s->log, "process_frame: bad FCS\ndata:\n");
        fax_log_hex(s->log, frame, length - 2);
        field = final ? T38_IFP_FIELD_HDLC_FCS_BAD_SIG_END : T38_IFP_FIELD_HDLC_FCS_BAD;
    } else {
        fax_log_printf(s->log, "process_frame: bad frame\n");
        field = T38_IFP_FIELD_HDLC_FCS_BAD;
    }
    SendData(s, T38_IFP_DATA_V21, field, nullptr, 0);
    // A final frame ends the command: the deframer stops after it.
    return final;
}

int TxHdlc(t38_modem_state* s, fax_modem* m, int n)
{
    if (!s->hdlc_active) {
        fax_log_printf(s->log, "t38_modem: t38_modem_tx: HDLC data tx\n");
        hdlc_rx_init(&s->deframer, HDLC_MIN_FLAGS, HDLC_FLAG_THRESHOLD, s->deframer_buffer,
                     static_cast<int>(sizeof s->deframer_buffer), s, process_frame);
        hdlc_rx_set_octet_hook(&s->deframer, SendFrameOctets);
        s->hdlc_active = 1;
        s->v21_flags_sent = 0;
        s->carry = 0;
    }
    int bits = BitsFor(s, fax_mode_bit_rate(m->mode), n) + T38_MODEM_V21_AHEAD_BITS;
    for (int i = 0; i < bits; ++i) {
        int bit = m->source ? m->source(m->source_user) : -1;
        if (bit < 0) {
            fax_log_printf(s->log, "t38_modem: t38_modem_tx: HDLC done\n");
            s->hdlc_active = 0;
            return -1;
        }
        hdlc_rx(&s->deframer, bit);
        if (!s->v21_flags_sent && hdlc_rx_flags_seen(&s->deframer)) {
            t38_modem_tx_v21_flags(m);
            s->v21_flags_sent = 1;
        }
    }
    return n;
}

void SendPacket(t38_modem_state* s, int dataType)
{
    if (s->packet_count > 0)
        SendData(s, dataType, T38_IFP_FIELD_T4_NON_ECM_DATA, s->packet, s->packet_count);
    s->packet_count = 0;
}

// Octets on the line start with their first bit; T.38 carries that bit as
// the most significant one.
void AppendOctet(t38_modem_state* s, int dataType)
{
    s->packet[s->packet_count++] = rev[s->image_octet];
    s->image_octet = 0;
    s->image_bits = 0;
    if (s->packet_count == T38_MODEM_IMAGE_PACKET)
        SendPacket(s, dataType);
}

int TxImage(t38_modem_state* s, fax_modem* m, int n)
{
    int dataType = fax_modem_t38_data_type(m->mode);
    if (dataType == 0)
        return -1;
    if (!s->image_active) {
        fax_log_printf(s->log, "t38_modem: t38_modem_tx: image start\n");
        s->image_octet = 0;
        s->image_bits = 0;
        s->packet_count = 0;
        s->image_active = 1;
        s->flush_pending = 0;
        s->image_steps = -1;
        s->carry = 0;
    }
    int bits = BitsFor(s, fax_mode_bit_rate(m->mode), n);
    s->flush_pending = 1;
    bool starting = s->image_steps < T38_MODEM_IMAGE_START_STEPS - 1;
    ++s->image_steps;
    bits += starting ? T38_MODEM_IMAGE_AHEAD_BITS_START : T38_MODEM_IMAGE_AHEAD_BITS;
    for (int i = 0; i < bits; ++i) {
        int bit = m->source ? m->source(m->source_user) : -1;
        if (bit < 0) {
            // A last partial octet goes out padded with zero bits.
            if (s->image_bits > 0)
                AppendOctet(s, dataType);
            SendPacket(s, dataType);
            SendData(s, dataType, T38_IFP_FIELD_T4_NON_ECM_SIG_END, nullptr, 0);
            fax_log_printf(s->log, "t38_modem: t38_modem_tx: image end\n");
            s->image_active = 0;
            return -1;
        }
        if (bit)
            s->image_octet = static_cast<uint8_t>(s->image_octet | (1u << s->image_bits));
        if (++s->image_bits == 8) {
            if (s->flush_pending) {
                SendPacket(s, dataType);
                s->flush_pending = 0;
            }
            AppendOctet(s, dataType);
        }
    }
    SendPacket(s, dataType);
    return n;
}

int RxHdlc(t38_modem_state* s, fax_modem* m, int n)
{
    if (!s->v21_preamble || !s->frames_ready)
        return n;
    if (!s->final_frame) {
        // The signal ended (or high-speed training began) before a final
        // frame: the command is incomplete, so none of it reaches T.30.
        s->data_end = 0;
        s->frames_ready = 0;
        s->v21_preamble = 0;
        return -1;
    }
    if (!s->serializer_ready) {
        hdlc_tx_init(&s->serializer, HDLC_PREAMBLE_FLAGS, s->frame_words, s->frame_count);
        s->serializer_ready = 1;
    }
    for (;;) {
        int bit = hdlc_tx(&s->serializer);
        if (bit < 0)
            break;
        if (m->sink)
            m->sink(m->sink_user, bit);
    }
    // A frame the far end reported bad is marked by data octets in place of
    // the flags after it; one more flag closes it, so that T.30 sees it fail
    // its FCS check instead of never seeing it end.
    for (int mask = 0x80; mask && m->sink; mask >>= 1)
        m->sink(m->sink_user, (HDLC_FLAG & mask) ? 1 : 0);
    s->frames_ready = 0;
    s->final_frame = 0;
    s->serializer_ready = 0;
    s->v21_preamble = 0;
    t38_modem_reset_frames(s);
    fax_log_printf(s->log, "t38_modem: HDLC cleanup\n");
    return -1;
}

int RxImage(t38_modem_state* s, fax_modem* m, int n)
{
    if (!s->training_seen)
        return n;
    for (;;) {
        if (!s->chunk || s->chunk_index >= s->chunk->length) {
            fax_chunk_free(s->chunk);
            s->chunk = nullptr;
            s->chunk_index = 0;
            void* item = nullptr;
            if (!lget(&s->chunks, &item))
                break;
            s->chunk = static_cast<fax_chunk*>(item);
            continue;
        }
        uint8_t octet = s->chunk->data[s->chunk_index++];
        for (int mask = 0x80; mask; mask >>= 1)
            if (m->sink)
                m->sink(m->sink_user, (octet & mask) ? 1 : 0);
    }
    if (s->data_end) {
        s->data_end = 0;
        s->training_seen = 0;
        return -1;
    }
    return n;
}

}  // namespace

void t38_modem_init(t38_modem_state* s, t38_ifp_state* ifp, fax_log* log)
{
    std::memset(s, 0, sizeof *s);
    s->ifp = ifp;
    s->log = log;
    s->image_steps = -1;
    linit(&s->chunks);
    t38_modem_reset_frames(s);
}

void t38_modem_release(t38_modem_state* s)
{
    fax_chunk_queue_flush(&s->chunks);
    fax_chunk_free(s->chunk);
    s->chunk = nullptr;
    s->chunk_index = 0;
}

void t38_modem_reset_frames(t38_modem_state* s)
{
    for (uint16_t& word : s->frame_words)
        word = HDLC_FLAG_WORD;
    s->frame_count = 2;
}

void t38_modem_mode_changed(t38_modem_state* s)
{
    s->serializer_ready = 0;
}

int t38_modem_tx(fax_modem* m, int n)
{
    t38_modem_state* s = m->t38_state;
    if (!s)
        return -1;
    return m->mode == FAX_MODE_V21 ? TxHdlc(s, m, n) : TxImage(s, m, n);
}

int t38_modem_rx(fax_modem* m, int n)
{
    t38_modem_state* s = m->t38_state;
    if (!s)
        return -1;
    return m->mode == FAX_MODE_V21 ? RxHdlc(s, m, n) : RxImage(s, m, n);
}

void t38_modem_tx_silence(fax_modem* m)
{
    if (t38_modem_state* s = m->t38_state) {
        fax_log_printf(s->log, "t38_modem: TX silence\n");
        SendIndicator(s, T38_IFP_IND_NO_SIGNAL);
    }
}

void t38_modem_tx_cng(fax_modem* m)
{
    if (t38_modem_state* s = m->t38_state) {
        fax_log_printf(s->log, "t38_modem: TX CNG\n");
        SendIndicator(s, T38_IFP_IND_CNG);
    }
}

void t38_modem_tx_ced(fax_modem* m)
{
    if (t38_modem_state* s = m->t38_state) {
        fax_log_printf(s->log, "t38_modem: TX CED\n");
        SendIndicator(s, T38_IFP_IND_CED);
    }
}

void t38_modem_tx_v21_flags(fax_modem* m)
{
    if (t38_modem_state* s = m->t38_state) {
        fax_log_printf(s->log, "t38_modem: TX V.21 flags\n");
        SendIndicator(s, T38_IFP_IND_V21_PREAMBLE);
    }
}

void t38_modem_tx_training(fax_modem* m)
{
    t38_modem_state* s = m->t38_state;
    if (!s)
        return;
    s->hdlc_active = 0;
    s->image_active = 0;
    fax_log_printf(s->log, "TX training indicator\n");
    if (m->mode == FAX_MODE_V21)
        return;
    int indicator = fax_modem_t38_indicator(m->mode);
    if (indicator > 0)
        SendIndicator(s, indicator);
}
