// The engine table's STUN, RTP/SDP, DSCP, certificate, DNS and address entries.
#include <optional>
#include <string>

#include "api/api_slots.h"
#include "api/engine_core.h"
#include "iax/iax_call_manager.h"
#include "sip/sip_call_manager.h"

namespace api {

// Thin adapters between the plain function table and the engine object. Nearly every entry first
// asks EngineStarted(), because Engine().sip is dereferenced without a null check, and then passes
// its arguments on to the SIP manager. On a stopped engine the actions answer -2 and the getters a
// neutral number or a null pointer. AddStunServer produces the handle that the other STUN entries
// take. Nothing is stored for a later start except the signalling DSCP, so the other settings have
// to be made again after each InitializeLibrary.
long SetRtpBasePort(uint16_t port)
{
    if (!EngineStarted())
        return -2;
    Engine().sip->SetRtpBasePort(port);
    return 0;
}

// Despite its name this sets SDP text, the session name of the s= line, and nothing in the RTP
// packets.
long SetRtpSessionName(const char* name)
{
    // A null name shares -2 with the stopped engine, so the caller cannot tell the two apart from
    // the result.
    if (!EngineStarted() || !name)
        return -2;
    Engine().sip->SetSdpSessionName(name);
    return 0;
}

// Slots 38 and 39 are kept for the table's layout; their pointer has no use.
long SetSipManagerPointer2(void* /*pointer*/)
{
    return EngineStarted() ? 0 : -2;
}

long SetSipManagerPointer1(void* /*pointer*/)
{
    return EngineStarted() ? 0 : -2;
}

// The name goes into the SDP origin, the user field of the o= line.
long SetRtpUserName(const char* name)
{
    if (!EngineStarted() || !name)
        return -2;
    Engine().sip->SetSdpOriginUser(name);
    return 0;
}

long SetRtpUrl(const char* url)
{
    if (!EngineStarted() || !url)
        return -2;
    Engine().sip->SetSdpUri(url);
    return 0;
}

long SetRtpEmail(const char* email)
{
    if (!EngineStarted() || !email)
        return -2;
    Engine().sip->SetSdpEmail(email);
    return 0;
}

// STUN servers live on the SIP UDP transport; the manager checks the handles.
long AddStunServer(EngineHandle* stunServer)
{
    if (!EngineStarted() || !stunServer)
        return -2;
    // The manager writes to a local id first, so the caller's handle changes only when the result
    // is 0.
    uint64_t id = 0;
    const long result = Engine().sip->AddStunServer(&id);
    if (result == 0)
        *stunServer = id;
    return result;
}

long RemoveStunServer(EngineHandle stunServer)
{
    // The removal runs only on a started engine, and as the answer is the same either way, a
    // caller cannot learn from it whether anything was removed.
    if (EngineStarted())
        Engine().sip->RemoveStunServer(stunServer);
    return -2;  // the table has always answered -2 here, also after the removal
}

long SetUserStunServer(EngineHandle stunServer, EngineHandle account)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetUserStunServer(stunServer, account);
}

long SetDefaultStunServer(EngineHandle stunServer)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetDefaultStunServer(stunServer);
}

long SetStunServerHost(EngineHandle stunServer, const char* host)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetStunServerHost(stunServer, host);
}

long SetStunServerPort(EngineHandle stunServer, int port)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetStunServerPort(stunServer, port);
}

long SetStunRefreshInterval(EngineHandle stunServer, int seconds)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->SetStunRefreshInterval(stunServer, seconds);
}

long ResolveStunServer(EngineHandle stunServer)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->ResolveStunServer(stunServer);
}

long StopUsingStun(EngineHandle stunServer)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->StopUsingStun(stunServer);
}

// One static buffer serves all handles: asking for a second server's host replaces the text behind
// the pointer returned for the first.
const char* GetStunServerHost(EngineHandle stunServer)
{
    // The text stays readable until the next call (the GUI copies it at once).
    static std::string host;
    if (!EngineStarted())
        return nullptr;
    // An empty optional turns into a null pointer, and the buffer then keeps its earlier text.
    std::optional<std::string> value = Engine().sip->GetStunServerHost(stunServer);
    if (!value)
        return nullptr;
    // Copied into the static string because value is destroyed on return and its characters with
    // it.
    host = *value;
    return host.c_str();
}

uint16_t GetStunServerPort(EngineHandle stunServer)
{
    return EngineStarted() ? Engine().sip->GetStunServerPort(stunServer) : 0;
}

long GetStunMappedAddress(EngineHandle stunServer)
{
    return EngineStarted() ? Engine().sip->GetStunMappedAddress(stunServer) : -1;
}

uint16_t GetStunMappedPort(EngineHandle stunServer)
{
    return EngineStarted() ? Engine().sip->GetStunMappedPort(stunServer) : 0;
}

int GetStunNatType(EngineHandle stunServer)
{
    return EngineStarted() ? Engine().sip->GetStunNatType(stunServer) : 255;
}

int IsStunActive(EngineHandle stunServer)
{
    if (!EngineStarted())
        return -1;
    // Three kinds of answer leave here: -1 for a stopped engine, 255 when the manager reports a
    // negative number, and otherwise the manager's own number. A manager result of -1 therefore
    // reaches the caller as 255, not as -1.
    const int active = Engine().sip->IsStunActive(stunServer);
    return active < 0 ? 255 : active;  // the table names an unknown server 255
}

// Unlike IsStunActive, the manager's number is passed through without mapping negatives to 255.
int GetStunMappedValid(EngineHandle stunServer)
{
    return EngineStarted() ? Engine().sip->GetStunMappedValid(stunServer) : -1;
}

long AddStunPort(EngineHandle account, void* handler)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->AddStunPort(account, handler);
}

int GetSipPort(void)
{
    return EngineStarted() ? Engine().sip->GetUdpPort() : 0;
}

// One value covers the RTP of SIP calls and the whole IAX side. IAX2 carries signalling and voice
// over a single UDP port, which is why SetSignalDscp has no IAX counterpart.
long SetMediaDscp(int dscp)
{
    if (!EngineStarted())
        return -2;
    Engine().sip->SetRtpDscp(dscp);
    Engine().iax->SetDscp(dscp);
    return 0;
}

// Answers 0 in both states. Before the start the value waits in the static g_SignalDSCP, since the
// manager object is used only while the engine runs.
long SetSignalDscp(int dscp)
{
    // Kept for the sockets of the next start as well.
    if (EngineStarted())
        Engine().sip->SetSignalDscp(dscp);
    else
        SipCallManager::g_SignalDSCP = dscp;
    return 0;
}

long AddCertificates(const char* path)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->AddCertificates(path);
}

long AddCertificatesFromBuffer(const char* pem, int size)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->AddCertificatesFromBuffer(pem, size);
}

long ResetDns(void)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->ResetDns();
}

long ParseSipUri(const char* text, char* first, int firstSize, char* second, int secondSize)
{
    if (!EngineStarted())
        return -2;
    // A static function that needs no manager object, yet the entry still answers -2 before the
    // start like its neighbours. Each output buffer travels with its own size.
    return SipCallManager::ParseSipUri(text, first, firstSize, second, secondSize);
}

}  // namespace api
