// The engine table's STUN, RTP/SDP, DSCP, certificate, DNS and address entries.
#include "api/api_slots.h"
#include "api/engine_core.h"
#include "iax/iax_call_manager.h"
#include "sip/sip_call_manager.h"

namespace api {

long SetRtpBasePort(uint16_t port)
{
    if (!EngineStarted())
        return -2;
    Engine().sip->SetRtpBasePort(port);
    return 0;
}

long SetRtpSessionName(const char* name)
{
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

long AddStunServer(EngineHandle* /*stunServer*/)
{
    return -2;  // not built yet
}

long RemoveStunServer(EngineHandle /*stunServer*/)
{
    return -2;  // not built yet
}

long SetUserStunServer(EngineHandle /*stunServer*/, EngineHandle /*account*/)
{
    return -2;  // not built yet
}

long SetDefaultStunServer(EngineHandle /*stunServer*/)
{
    return -2;  // not built yet
}

long SetStunServerHost(EngineHandle /*stunServer*/, const char* /*host*/)
{
    return -2;  // not built yet
}

long SetStunServerPort(EngineHandle /*stunServer*/, int /*port*/)
{
    return -2;  // not built yet
}

long SetStunRefreshInterval(EngineHandle /*stunServer*/, int /*seconds*/)
{
    return -2;  // not built yet
}

long ResolveStunServer(EngineHandle /*stunServer*/)
{
    return -2;  // not built yet
}

long StopUsingStun(EngineHandle /*stunServer*/)
{
    return -2;  // not built yet
}

const char* GetStunServerHost(EngineHandle /*stunServer*/)
{
    return nullptr;  // not built yet
}

uint16_t GetStunServerPort(EngineHandle /*stunServer*/)
{
    return 0;
}

long GetStunMappedAddress(EngineHandle /*stunServer*/)
{
    return -1;  // not built yet
}

uint16_t GetStunMappedPort(EngineHandle /*stunServer*/)
{
    return 0;
}

int GetStunNatType(EngineHandle /*stunServer*/)
{
    return 255;  // not built yet
}

int IsStunActive(EngineHandle /*stunServer*/)
{
    return -1;  // not built yet
}

int GetStunMappedValid(EngineHandle /*stunServer*/)
{
    return -1;  // not built yet
}

long AddStunPort(EngineHandle /*account*/, void* /*handler*/)
{
    return -2;  // not built yet
}

int GetSipPort(void)
{
    return EngineStarted() ? Engine().sip->GetUdpPort() : 0;
}

long SetMediaDscp(int dscp)
{
    if (!EngineStarted())
        return -2;
    Engine().sip->SetRtpDscp(dscp);
    Engine().iax->SetDscp(dscp);
    return 0;
}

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
    return SipCallManager::ParseSipUri(text, first, firstSize, second, secondSize);
}

}  // namespace api
