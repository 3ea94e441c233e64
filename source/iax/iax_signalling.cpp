// IAX2 call signalling: senders for every command and the frame-to-event table of received full frames.
#include "iax/iax_signalling.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "iax/iax_auth.h"
#include "iax/iax_core.h"
#include "iax/iax_ies.h"
#include "iax/iax_registration.h"
#include "iax/iax_send.h"
#include "iax/iax_transfer.h"

namespace {

// Dial texts and server names are cut to this many characters.
constexpr size_t kMaxDialText = 255;
// User names and secrets are kept in 80-byte fields.
constexpr size_t kMaxCredential = 79;
// CODEC PREFS of a received NEW is kept in a 32-byte field.
constexpr size_t kMaxCodecPrefs = 31;
// PROVISION data beyond this is refused.
constexpr int kMaxProvisionData = 1024;
// DPREP's refresh when the caller gives none.
constexpr int kDefaultDialplanRefresh = 600;
// Fewer samples than this make a voice frame shorter than a millisecond.
constexpr int kMinVoiceSamples = 8;
// The IAX commands the receive table knows; anything above is dropped.
constexpr uint32_t kLastKnownCommand = IAX_COMMAND_POKE;
constexpr uint32_t kLastKnownControl = IAX_CONTROL_PROCEEDING;

const char* const kCodecNegotiationFailed = "Codec negotiation failed";

bool Given(const char* text)
{
    return text && *text;
}


int SendElements(iax2_session* s, int frame_type, uint32_t subclass, const iax2_ie_buffer* ies)
{
    return iax_send_reliable(s, frame_type, subclass, 0, ies ? ies->data : nullptr, ies ? ies->used : 0, -1);
}

int SendBare(iax2_session* s, int frame_type, uint32_t subclass)
{
    if (!s)
        return -1;
    return iax_send_reliable(s, frame_type, subclass, 0, nullptr, 0, -1);
}

}  // namespace

void iax_copy_bounded(char* out, size_t room, const char* text)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n > room - 1)
        n = room - 1;
    if (n > 0)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

bool iax_resolve_host(const char* host, in_addr* out)
{
    if (::inet_aton(host, out))
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || !result)
        return false;
    *out = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    ::freeaddrinfo(result);
    return true;
}

int iax_parse_port(const std::string& text)
{
    if (text.empty() || text.size() > 5)
        return -1;
    for (char c : text)
        if (c < '0' || c > '9')
            return -1;
    int port = std::atoi(text.c_str());
    return port >= 1 && port <= 65535 ? port : -1;
}

namespace {

int SendHangupLike(iax2_session* s, int command, const char* cause, int causecode)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    if (cause)
        iax_ie_put_text(&ies, IAX_IE_CAUSE, cause);
    if (causecode != 0)
        iax_ie_put_u8(&ies, IAX_IE_CAUSECODE, static_cast<uint8_t>(causecode));
    return SendElements(s, IAX_FRAME_IAX, command, &ies);
}

void CopyPayload(iax2_event* event, const unsigned char* payload, int length, bool keepLength)
{
    if (length <= 0 || !event->data)
        return;
    std::memcpy(event->data, payload, static_cast<size_t>(length));
    if (keepLength)
        event->datalen = length;
}

iax_disposition IaxCommandToEvent(iax2_session* s, iax2_event* event, const unsigned char* payload, int length,
                                  const sockaddr_in* source)
{
    CopyPayload(event, payload, length, true);
    if (iax_ie_parse(&event->ies, event->data, length) != 0 || event->subclass > kLastKnownCommand)
        return IAX_FRAME_DROPPED;
    const iax2_ies& ies = event->ies;
    switch (event->subclass) {
    case IAX_COMMAND_NEW:
        s->capability = static_cast<int>(ies.capability);
        if (ies.codec_prefs) {
            iax_copy_bounded(s->codec_prefs, kMaxCodecPrefs + 1, ies.codec_prefs);
            s->codec_prefs_len = static_cast<int>(std::strlen(s->codec_prefs));
        }
        event->type = IAX_EV_NEW;
        return IAX_FRAME_QUEUED;
    case IAX_COMMAND_PING:
        event->type = IAX_EV_PING;
        return IAX_FRAME_AT_ONCE;
    case IAX_COMMAND_PONG: {
        uint32_t now = iax_session_timestamp(s, 0, 0, 0);
        s->ping_ms = static_cast<int>((2u * static_cast<uint32_t>(s->ping_ms) + now - event->ts) / 3u);
        event->type = IAX_EV_PONG;
        return IAX_FRAME_AT_ONCE;
    }
    case IAX_COMMAND_HANGUP: event->type = IAX_EV_HANGUP; return IAX_FRAME_QUEUED;
    case IAX_COMMAND_REJECT: event->type = IAX_EV_REJECT; return IAX_FRAME_QUEUED;
    case IAX_COMMAND_AUTHREP: event->type = IAX_EV_AUTHREP; return IAX_FRAME_QUEUED;
    case IAX_COMMAND_INVAL: event->type = IAX_EV_INVAL; return IAX_FRAME_QUEUED;
    case IAX_COMMAND_REGACK: event->type = IAX_EV_REGACK; return IAX_FRAME_QUEUED;
    case IAX_COMMAND_REGREJ: event->type = IAX_EV_REGREJ; return IAX_FRAME_QUEUED;
    case IAX_COMMAND_ACCEPT:
        if (ies.format & static_cast<uint32_t>(s->capability)) {
            event->type = IAX_EV_ACCEPT;
        } else {
            KQ_DEBUG("iax_poll: ACCEPT with format " << ies.format << " outside capability " << s->capability);
            iax_tx_reject(s, kCodecNegotiationFailed);
            event->type = IAX_EV_REJECT;
        }
        return IAX_FRAME_QUEUED;
    case IAX_COMMAND_AUTHREQ:
        return iax_receive_authreq(s, event);
    case IAX_COMMAND_REGAUTH:
        return iax_receive_regauth(s, event);
    case IAX_COMMAND_TXREQ:
    case IAX_COMMAND_TXCNT:
    case IAX_COMMAND_TXACC:
    case IAX_COMMAND_TXREADY:
    case IAX_COMMAND_TXREL:
    case IAX_COMMAND_TXREJ:
        return iax_receive_transfer(s, event, source);
    case IAX_COMMAND_LAGRQ:
        event->type = IAX_EV_LAGRQ;
        return IAX_FRAME_QUEUED;
    case IAX_COMMAND_LAGRP: {
        uint32_t now = iax_session_timestamp(s, 0, 0, 0);
        event->ts = now - event->ts;
        event->subclass = static_cast<uint32_t>(s->jitter);
        event->type = IAX_EV_LAGRP;
        return IAX_FRAME_AT_ONCE;
    }
    case IAX_COMMAND_DPREP: event->type = IAX_EV_DPREP; return IAX_FRAME_AT_ONCE;
    case IAX_COMMAND_QUELCH:
        s->quelched = 1;
        event->type = IAX_EV_QUELCH;
        return IAX_FRAME_AT_ONCE;
    case IAX_COMMAND_UNQUELCH:
        s->quelched = 0;
        event->type = IAX_EV_UNQUELCH;
        return IAX_FRAME_AT_ONCE;
    case IAX_COMMAND_POKE: event->type = IAX_EV_POKE; return IAX_FRAME_AT_ONCE;
    default:
        // ACK, VNAK, registration requests, dial plan requests and dialling
        // mean nothing to a phone's call.
        return IAX_FRAME_DROPPED;
    }
}

}  // namespace

int iax_place_call(iax2_session* s, const char* calling_number, const char* calling_name, const char* username,
                   const char* secret, const char* dial, const char* language, int format, int capability,
                   int encryption)
{
    if (!s || !dial)
        return -1;
    std::string text(dial, std::min(std::strlen(dial), kMaxDialText));
    iax2_ie_buffer ies{};
    iax_ie_put_u16(&ies, IAX_IE_VERSION, 2);
    if (Given(calling_number))
        iax_ie_put_text(&ies, IAX_IE_CALLING_NUMBER, calling_number);
    if (Given(calling_name))
        iax_ie_put_text(&ies, IAX_IE_CALLING_NAME, calling_name);
    if (s->codec_prefs_len != 0)
        iax_ie_put_text(&ies, IAX_IE_CODEC_PREFS, s->codec_prefs);
    iax_ie_put_u8(&ies, IAX_IE_CALLINGPRES, 1);
    iax_ie_put_u8(&ies, IAX_IE_CALLINGTON, 16);
    iax_ie_put_u16(&ies, IAX_IE_CALLINGTNS, 0);
    iax_ie_put_u32(&ies, IAX_IE_FORMAT, static_cast<uint32_t>(format));
    iax_ie_put_u32(&ies, IAX_IE_CAPABILITY, static_cast<uint32_t>(capability));
    s->capability = capability;
    if (Given(language))
        iax_ie_put_text(&ies, IAX_IE_LANGUAGE, language);

    size_t slash = text.find('/');
    std::string host = text.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    if (host.empty())
        return -1;
    if (username)
        iax_copy_bounded(s->username, kMaxCredential + 1, username);
    if (secret)
        iax_copy_bounded(s->secret, kMaxCredential + 1, secret);

    int port = IAX_DEFAULT_PORT;
    if (size_t colon = host.find(':'); colon != std::string::npos) {
        port = iax_parse_port(host.substr(colon + 1));
        host.resize(colon);
        if (port < 0 || host.empty())
            return -1;
    }
    std::string extension = rest;
    std::string context;
    if (size_t at = rest.find('@'); at != std::string::npos) {
        extension = rest.substr(0, at);
        context = rest.substr(at + 1);
    }

    if (Given(username))
        iax_ie_put_text(&ies, IAX_IE_USERNAME, username);
    if (!extension.empty()) {
        iax_ie_put_text(&ies, IAX_IE_CALLED_NUMBER, extension.c_str());
        iax_ie_put_text(&ies, IAX_IE_DNID, extension.c_str());
    }
    if (!context.empty())
        iax_ie_put_text(&ies, IAX_IE_CALLED_CONTEXT, context.c_str());
    iax_ie_put_u16(&ies, IAX_IE_ADSICPE, 0);

    in_addr address{};
    if (!iax_resolve_host(host.c_str(), &address)) {
        KQ_DEBUG("iax_place_call: cannot resolve " << host);
        return -1;
    }
    s->peer_addr = sockaddr_in{};
    s->peer_addr.sin_family = AF_INET;
    s->peer_addr.sin_addr = address;
    s->peer_addr.sin_port = htons(static_cast<uint16_t>(port));
    if (encryption != 0)
        iax_ie_put_u16(&ies, IAX_IE_ENCRYPTION, static_cast<uint16_t>(encryption));
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_NEW, &ies);
}

int iax_place_call(iax2_session* s, const char* calling_number, const char* calling_name, const char* username,
                   const char* secret, const char* dial, const char* language, int format, int capability)
{
    return iax_place_call(s, calling_number, calling_name, username, secret, dial, language, format, capability, 0);
}

int iax_tx_accept(iax2_session* s, int format)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_u32(&ies, IAX_IE_FORMAT, static_cast<uint32_t>(format));
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_ACCEPT, &ies);
}

int iax_tx_answer(iax2_session* s) { return SendBare(s, IAX_FRAME_CONTROL, IAX_CONTROL_ANSWER); }
int iax_tx_ringing(iax2_session* s) { return SendBare(s, IAX_FRAME_CONTROL, IAX_CONTROL_RINGING); }
int iax_tx_busy(iax2_session* s) { return SendBare(s, IAX_FRAME_CONTROL, IAX_CONTROL_BUSY); }

int iax_tx_hangup(iax2_session* s, const char* cause, int causecode)
{
    return SendHangupLike(s, IAX_COMMAND_HANGUP, cause, causecode);
}

int iax_tx_hangup(iax2_session* s, const char* cause) { return iax_tx_hangup(s, cause, 0); }

int iax_tx_reject(iax2_session* s, const char* cause, int causecode)
{
    return SendHangupLike(s, IAX_COMMAND_REJECT, cause, causecode);
}

int iax_tx_reject(iax2_session* s, const char* cause) { return iax_tx_reject(s, cause, 0); }

int iax_tx_dtmf(iax2_session* s, char digit)
{
    return SendBare(s, IAX_FRAME_DTMF, static_cast<uint8_t>(digit));
}

int iax_tx_voice(iax2_session* s, int format, const void* data, int length, int samples)
{
    if (!s || s->quelched || samples < kMinVoiceSamples)
        return -1;
    return iax_send_media(s, IAX_FRAME_VOICE, static_cast<uint32_t>(format), 0, data, length, -1, samples);
}

int iax_tx_quelch(iax2_session* s, int music_on_hold)
{
    if (!s || s->quelched)
        return -1;
    s->quelched = 1;
    iax2_ie_buffer ies{};
    if (music_on_hold)
        iax_ie_put_empty(&ies, IAX_IE_MUSICONHOLD);
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_QUELCH, &ies);
}

int iax_tx_unquelch(iax2_session* s)
{
    if (!s || !s->quelched)
        return -1;
    s->quelched = 0;
    return SendBare(s, IAX_FRAME_IAX, IAX_COMMAND_UNQUELCH);
}

int iax_tx_control_hangup(iax2_session* s) { return SendBare(s, IAX_FRAME_CONTROL, IAX_CONTROL_HANGUP); }
int iax_tx_proceeding(iax2_session* s) { return SendBare(s, IAX_FRAME_CONTROL, IAX_CONTROL_PROCEEDING); }
int iax_tx_congestion(iax2_session* s) { return SendBare(s, IAX_FRAME_CONTROL, IAX_CONTROL_CONGESTION); }
int iax_tx_flash(iax2_session* s) { return SendBare(s, IAX_FRAME_CONTROL, IAX_CONTROL_FLASH); }

int iax_tx_hold(iax2_session* s)
{
    if (!s || s->on_hold)
        return -1;
    s->on_hold = 1;
    return SendBare(s, IAX_FRAME_CONTROL, IAX_CONTROL_HOLD);
}

int iax_tx_unhold(iax2_session* s)
{
    if (!s || !s->on_hold)
        return -1;
    s->on_hold = 0;
    return SendBare(s, IAX_FRAME_CONTROL, IAX_CONTROL_UNHOLD);
}

int iax_tx_ping(iax2_session* s) { return SendBare(s, IAX_FRAME_IAX, IAX_COMMAND_PING); }

int iax_tx_pong(iax2_session* s, uint32_t ts)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_u32(&ies, IAX_IE_RR_JITTER, static_cast<uint32_t>(s->jitter));
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_PONG, ts, ies.data, ies.used, -1);
}

int iax_tx_lagrq(iax2_session* s) { return SendBare(s, IAX_FRAME_IAX, IAX_COMMAND_LAGRQ); }

int iax_tx_lagrp(iax2_session* s, uint32_t ts)
{
    if (!s)
        return -1;
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_LAGRP, ts, nullptr, 0, -1);
}

int iax_tx_inval(iax2_session* s) { return SendBare(s, IAX_FRAME_IAX, IAX_COMMAND_INVAL); }
int iax_tx_poke(iax2_session* s) { return SendBare(s, IAX_FRAME_IAX, IAX_COMMAND_POKE); }
int iax_tx_page(iax2_session* s) { return SendBare(s, IAX_FRAME_IAX, IAX_COMMAND_PAGE); }

int iax_tx_dial(iax2_session* s, const char* number, const char* context)
{
    if (!s || !number)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_text(&ies, IAX_IE_CALLED_NUMBER, number);
    if (context)
        iax_ie_put_text(&ies, IAX_IE_CALLED_CONTEXT, context);
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_DIAL, &ies);
}

int iax_tx_dpreq(iax2_session* s, const char* number)
{
    if (!s || !number)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_text(&ies, IAX_IE_CALLED_NUMBER, number);
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_DPREQ, &ies);
}

int iax_tx_dprep(iax2_session* s, const char* number, int status, int refresh)
{
    if (!s || !number)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_text(&ies, IAX_IE_CALLED_NUMBER, number);
    iax_ie_put_u16(&ies, IAX_IE_DPSTATUS, static_cast<uint16_t>(status));
    iax_ie_put_u16(&ies, IAX_IE_REFRESH, static_cast<uint16_t>(refresh ? refresh : kDefaultDialplanRefresh));
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_DPREP, &ies);
}

int iax_tx_mwi(iax2_session* s, int message_count)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_u16(&ies, IAX_IE_MSGCOUNT, static_cast<uint16_t>(message_count));
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_MWI, &ies);
}

int iax_tx_unsupport(iax2_session* s, int unknown_command)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_u8(&ies, IAX_IE_IAX_UNKNOWN, static_cast<uint8_t>(unknown_command));
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_UNSUPPORT, &ies);
}

int iax_tx_provision(iax2_session* s, int aes, const void* data, int length)
{
    if (!s || length < 0 || length > kMaxProvisionData)
        return -1;
    iax2_ie_buffer ies{};
    // An element holds at most 255 bytes; longer data goes without it.
    iax_ie_put(&ies, aes ? IAX_IE_AESPROVISIONING : IAX_IE_PROVISIONING, data, length);
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_PROVISION, &ies);
}

int iax_tx_fwdownl(iax2_session* s, const char* device_type, const void* data, int length)
{
    if (!s || !device_type)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_text(&ies, IAX_IE_DEVICETYPE, device_type);
    if (data)
        iax_ie_put(&ies, IAX_IE_FWBLOCKDATA, data, length);
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_FWDOWNL, &ies);
}

int iax_tx_fwdata(iax2_session* s, uint32_t block_description, const void* data, int length)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_u32(&ies, IAX_IE_FWBLOCKDESC, block_description);
    iax_ie_put(&ies, IAX_IE_FWBLOCKDATA, data, data ? length : 0);
    return SendElements(s, IAX_FRAME_IAX, IAX_COMMAND_FWDATA, &ies);
}

int iax_tx_text(iax2_session* s, const char* text)
{
    if (!s || !text)
        return -1;
    return iax_send_reliable(s, IAX_FRAME_TEXT, 0, 0, text, static_cast<int>(std::strlen(text)) + 1, -1);
}

int iax_tx_url(iax2_session* s, const char* url, int as_link)
{
    if (!s || !url)
        return -1;
    return iax_send_reliable(s, IAX_FRAME_HTML, as_link ? IAX_HTML_LINKURL : IAX_HTML_URL, 0, url,
                             static_cast<int>(std::strlen(url)), -1);
}

int iax_tx_url_terminated(iax2_session* s, const char* url)
{
    if (!s || !url)
        return -1;
    return iax_send_reliable(s, IAX_FRAME_HTML, IAX_HTML_URL, 0, url, static_cast<int>(std::strlen(url)) + 1, -1);
}

int iax_tx_load_complete(iax2_session* s) { return SendBare(s, IAX_FRAME_HTML, IAX_HTML_LDCOMPLETE); }
int iax_tx_unlink(iax2_session* s) { return SendBare(s, IAX_FRAME_HTML, IAX_HTML_UNLINK); }
int iax_tx_link_reject(iax2_session* s) { return SendBare(s, IAX_FRAME_HTML, IAX_HTML_LINKREJECT); }

int iax_tx_cng(iax2_session* s, int level)
{
    return SendBare(s, IAX_FRAME_CNG, static_cast<uint32_t>(level));
}

int iax_tx_image(iax2_session* s, int format, const void* data, int length)
{
    if (!s)
        return -1;
    return iax_send_reliable(s, IAX_FRAME_IMAGE, static_cast<uint32_t>(format), 0, data, data ? length : 0, -1);
}

iax_disposition iax_frame_to_event(iax2_session* s, iax2_event* event, const unsigned char* payload, int length,
                                   const sockaddr_in* source)
{
    switch (event->frame_type) {
    case IAX_FRAME_DTMF:
        event->type = IAX_EV_DTMF;
        return IAX_FRAME_AT_ONCE;
    case IAX_FRAME_VOICE:
        event->type = IAX_EV_VOICE;
        s->rx_voice_format = static_cast<int>(event->subclass);
        CopyPayload(event, payload, length, true);
        return IAX_FRAME_QUEUED;
    case IAX_FRAME_CONTROL:
        if (event->subclass > kLastKnownControl)
            return IAX_FRAME_DROPPED;
        switch (event->subclass) {
        case IAX_CONTROL_HANGUP: event->type = IAX_EV_CTRL_HANGUP; break;
        case IAX_CONTROL_RINGING: event->type = IAX_EV_RINGING; break;
        case IAX_CONTROL_ANSWER: event->type = IAX_EV_ANSWER; break;
        case IAX_CONTROL_BUSY:
        case IAX_CONTROL_CONGESTION: event->type = IAX_EV_BUSY; break;
        case IAX_CONTROL_FLASH: event->type = IAX_EV_FLASH; break;
        case IAX_CONTROL_PROGRESS: event->type = IAX_EV_PROGRESS; break;
        case IAX_CONTROL_PROCEEDING: event->type = IAX_EV_PROCEEDING; break;
        default: return IAX_FRAME_DROPPED;
        }
        return IAX_FRAME_QUEUED;
    case IAX_FRAME_IAX:
        return IaxCommandToEvent(s, event, payload, length, source);
    case IAX_FRAME_TEXT:
        event->type = IAX_EV_TEXT;
        if (length > 0) {
            CopyPayload(event, payload, length, false);
            event->data[length - 1] = 0;
        }
        return IAX_FRAME_QUEUED;
    case IAX_FRAME_IMAGE:
        event->type = IAX_EV_IMAGE;
        CopyPayload(event, payload, length, true);
        return IAX_FRAME_QUEUED;
    case IAX_FRAME_HTML:
        switch (event->subclass) {
        case IAX_HTML_URL:
            event->type = IAX_EV_URL;
            CopyPayload(event, payload, length, true);
            break;
        case IAX_HTML_LINKURL:
            event->type = IAX_EV_LINKURL;
            CopyPayload(event, payload, length, true);
            break;
        case IAX_HTML_LDCOMPLETE: event->type = IAX_EV_LDCOMPLETE; break;
        case IAX_HTML_UNLINK: event->type = IAX_EV_UNLINK; break;
        case IAX_HTML_LINKREJECT: event->type = IAX_EV_LINKREJECT; break;
        default: return IAX_FRAME_DROPPED;
        }
        return IAX_FRAME_QUEUED;
    case IAX_FRAME_CNG:
        event->type = IAX_EV_CNG;
        CopyPayload(event, payload, length, true);
        return IAX_FRAME_QUEUED;
    default:
        // VIDEO, NULL and unknown types go to the owner as they are.
        event->type = IAX_EV_OTHER;
        return IAX_FRAME_AT_ONCE;
    }
}
