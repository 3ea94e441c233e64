// IAX2 registration: REGREQ and REGREL, answers to REGAUTH, and the senders a registrar uses.
#include "iax/iax_registration.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/log.h"
#include "iax/iax_auth.h"
#include "iax/iax_event.h"
#include "iax/iax_ies.h"
#include "iax/iax_protocol.h"
#include "iax/iax_send.h"
#include "iax/iax_session.h"

namespace {

// Server texts are cut to this many characters.
constexpr size_t kMaxServerText = 255;
// User names and secrets are kept in 80-byte fields.
constexpr size_t kCredentialRoom = 80;
// The refresh interval asked for when the owner gives none, in seconds.
constexpr int kDefaultRefresh = 60;

bool Given(const char* text)
{
    return text && *text;
}

void Store(char* field, const char* text)
{
    iax_copy_bounded(field, kCredentialRoom, text);
}

// host[:port] into an IPv4 address; false when it cannot be resolved.
bool ResolveServer(const char* server, sockaddr_in* out)
{
    if (!server)
        return false;
    std::string text(server, std::min(std::strlen(server), kMaxServerText));
    int port = IAX_DEFAULT_PORT;
    if (size_t colon = text.find(':'); colon != std::string::npos) {
        port = iax_parse_port(text.substr(colon + 1));
        text.resize(colon);
        if (port < 0)
            return false;
    }
    in_addr address{};
    if (text.empty() || !iax_resolve_host(text.c_str(), &address))
        return false;
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_addr = address;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

uint16_t RefreshValue(int refresh)
{
    return static_cast<uint16_t>(refresh != 0 ? refresh : kDefaultRefresh);
}

}  // namespace

int iax_registration_request(iax2_session* s, const char* server, const char* username, const char* secret,
                             int refresh)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    Store(s->secret, secret);
    sockaddr_in address;
    if (!ResolveServer(server, &address)) {
        KQ_DEBUG("iax_registration_request: cannot resolve the server");
        return -1;
    }
    s->peer_addr = address;
    if (!Given(username))
        return -1;
    Store(s->username, username);
    s->refresh = refresh;
    iax_ie_put_text(&ies, IAX_IE_USERNAME, s->username);
    iax_ie_put_u16(&ies, IAX_IE_REFRESH, RefreshValue(refresh));
    s->auth_tries = 0;
    s->reg_kind = IAX_REG_REQUEST;
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_REGREQ, 0, ies.data, ies.used, -1);
}

int iax_registration_release(iax2_session* s, const char* server, const char* username, const char* secret,
                             int refresh)
{
    if (!s || !Given(username))
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_text(&ies, IAX_IE_USERNAME, username);
    Store(s->secret, secret);
    sockaddr_in address;
    if (!ResolveServer(server, &address)) {
        KQ_DEBUG("iax_registration_release: cannot resolve the server");
        return -1;
    }
    s->peer_addr = address;
    Store(s->username, username);
    s->auth_tries = 0;
    s->reg_kind = IAX_REG_RELEASE;
    s->refresh = refresh;
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_REGREL, 0, ies.data, ies.used, -1);
}

int iax_registration_auth_reply(iax2_session* s, const char* secret, const char* challenge, int methods)
{
    if (!s)
        return -1;
    s->auth_tries += 1;
    if (s->auth_tries > IAX_MAX_AUTH_TRIES) {
        KQ_DEBUG("iax_registration_auth_reply: challenge " << s->auth_tries << " on call " << s->callno
                                                            << ", giving up");
        return -1;
    }
    iax2_ie_buffer ies{};
    iax_ie_put_text(&ies, IAX_IE_USERNAME, s->username);
    if (s->reg_kind == IAX_REG_REQUEST)
        iax_ie_put_u16(&ies, IAX_IE_REFRESH, RefreshValue(s->refresh));
    int method = iax_auth_choose(s, secret, challenge, methods);
    if (method == 0 || iax_auth_append_proof(s, &ies, method, secret, challenge) != 0) {
        KQ_DEBUG("iax_registration_auth_reply: cannot answer methods " << methods << " on call " << s->callno);
        return -1;
    }
    KQ_DEBUG("iax_registration_auth_reply: answering challenge " << s->auth_tries << " on call " << s->callno
                                                                  << " by " << iax_auth_method_name(method));
    switch (s->reg_kind) {
    case IAX_REG_REQUEST:
        return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_REGREQ, 0, ies.data, ies.used, -1);
    case IAX_REG_RELEASE:
        return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_REGREL, 0, ies.data, ies.used, -1);
    default:
        return 0;
    }
}

iax_disposition iax_receive_regauth(iax2_session* s, iax2_event* event)
{
    if (iax_registration_auth_reply(s, s->secret, event->ies.challenge, static_cast<int>(event->ies.authmethods)) >=
        0)
        return IAX_FRAME_DROPPED;
    event->ies.causecode = IAX_CAUSE_UNANSWERABLE;
    event->type = IAX_EV_REGREJ;
    return IAX_FRAME_QUEUED;
}

int iax_tx_regauth(iax2_session* s, const char* username, int methods)
{
    return iax_tx_auth_challenge(s, IAX_COMMAND_REGAUTH, username, methods, 0);
}

int iax_tx_regack(iax2_session* s, const char* username, uint32_t date, int16_t time,
                  const sockaddr_in* apparent_address, int message_count, const char* calling_number,
                  const char* calling_name, int firmware_version, int refresh)
{
    if (!s || !Given(username))
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_text(&ies, IAX_IE_USERNAME, username);
    iax_ie_put_u32(&ies, IAX_IE_DATETIME, date * 65536u + static_cast<uint32_t>(static_cast<int32_t>(time)));
    if (apparent_address)
        iax_ie_put_addr(&ies, IAX_IE_APPARENT_ADDR, apparent_address);
    if (message_count != 0)
        iax_ie_put_u16(&ies, IAX_IE_MSGCOUNT, static_cast<uint16_t>(message_count));
    if (Given(calling_number))
        iax_ie_put_text(&ies, IAX_IE_CALLING_NUMBER, calling_number);
    if (Given(calling_name))
        iax_ie_put_text(&ies, IAX_IE_CALLING_NAME, calling_name);
    if (firmware_version != 0)
        iax_ie_put_u16(&ies, IAX_IE_FIRMWAREVER, static_cast<uint16_t>(firmware_version));
    iax_ie_put_u16(&ies, IAX_IE_REFRESH, RefreshValue(refresh));
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_REGACK, 0, ies.data, ies.used, -1);
}

int iax_tx_regrej(iax2_session* s, const char* cause, int causecode)
{
    if (!s || !cause || causecode == 0)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_text(&ies, IAX_IE_CAUSE, cause);
    iax_ie_put_u8(&ies, IAX_IE_CAUSECODE, static_cast<uint8_t>(causecode));
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_REGREJ, 0, ies.data, ies.used, -1);
}

int iax_tx_regrel_auth(iax2_session* s, const char* username, const char* secret, const char* challenge,
                       int methods, const char* cause, int causecode)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    if (Given(username))
        iax_ie_put_text(&ies, IAX_IE_USERNAME, username);
    // The caller names the method itself here: 1 plaintext, 2 or 3 MD5, 4 RSA.
    int method = 0;
    if (methods == IAX_AUTH_PLAINTEXT)
        method = IAX_AUTH_PLAINTEXT;
    else if (methods == IAX_AUTH_MD5 || methods == (IAX_AUTH_MD5 | IAX_AUTH_PLAINTEXT))
        method = IAX_AUTH_MD5;
    else if (methods == IAX_AUTH_RSA && challenge)
        method = IAX_AUTH_RSA;
    if (method != 0 && iax_auth_append_proof(s, &ies, method, secret, challenge) != 0)
        return -1;
    if (cause)
        iax_ie_put_text(&ies, IAX_IE_CAUSE, cause);
    if (causecode != 0)
        iax_ie_put_u8(&ies, IAX_IE_CAUSECODE, static_cast<uint8_t>(causecode));
    s->reg_kind = IAX_REG_RELEASE;
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_REGREL, 0, ies.data, ies.used, -1);
}
