// The engine table's STUN, RTP/SDP, DSCP, certificate, DNS and address entries.
#include "api_slots.h"
#include "engine_core.h"
#include "sip_call_manager.h"

namespace api {

long SetRtpBasePort(uint16_t /*port*/)
{
    return -2;  // not built yet
}

long SetRtpSessionName(const char* /*name*/)
{
    return -2;  // not built yet
}

long SetSipManagerPointer2(void* /*pointer*/)
{
    return 0;
}

long SetSipManagerPointer1(void* /*pointer*/)
{
    return 0;
}

long SetRtpUserName(const char* /*name*/)
{
    return -2;  // not built yet
}

long SetRtpUrl(const char* /*url*/)
{
    return -2;  // not built yet
}

long SetRtpEmail(const char* /*email*/)
{
    return -2;  // not built yet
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
    return -2;  // not built yet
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
    return 0;  // not built yet
}

long SetMediaDscp(int /*dscp*/)
{
    return -2;  // not built yet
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

long AddCertificates(const char* /*path*/)
{
    return -2;  // not built yet
}

long AddCertificatesFromBuffer(const char* /*pem*/, int /*size*/)
{
    return -2;  // not built yet
}

long ResetDns(void)
{
    return -2;  // not built yet
}

long ParseSipUri(const char* /*text*/, char* /*first*/, int /*firstSize*/, char* /*second*/, int /*secondSize*/)
{
    return -2;  // not built yet
}

}  // namespace api
