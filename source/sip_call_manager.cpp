// The SIP user agent (start-up form).
#include "sip_call_manager.h"

#include "log.h"

int SipCallManager::g_SignalDSCP = -1;

SipCallManager::SipCallManager(CallManagerCallbacks* callbacks, const std::string& userAgent, int sipPort,
                               int tcpPort, int tlsPort, bool faxEnabled, bool /*startThread*/)
    : m_eventQueue(callbacks), m_userAgent(userAgent), m_faxEnabled(faxEnabled)
{
    KQ_INFO("SipCallManager: user agent " << userAgent << ", ports " << sipPort << "/" << tcpPort << "/" << tlsPort);
}

SipCallManager::~SipCallManager() = default;

int SipCallManager::SetFaxEnabled(bool enabled)
{
    m_faxEnabled = enabled;
    return 0;
}

int SipCallManager::SetVideoBitRate(int bitsPerSecond)
{
    m_videoBitRate = bitsPerSecond;
    return 0;
}

int SipCallManager::SetVideoFrameCallback(CallManagerVideoFrameFn callback)
{
    m_frameCallback = callback;
    return 0;
}

int SipCallManager::ClearCifResolutions()
{
    m_cifResolutions.clear();
    return 0;
}

int SipCallManager::AddCifResolution(int width, int height, float frameRate)
{
    m_cifResolutions.emplace_back(width, height, frameRate);
    return 0;
}

int SipCallManager::SetSignalDscp(int dscp)
{
    g_SignalDSCP = dscp;
    return 0;
}
