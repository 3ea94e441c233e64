// The SIP user agent: accounts, calls and subscriptions over SIP.
// (Start-up form: owns its event queue and the settings the engine hands it;
// transports, accounts and calls are not built yet.)
#pragma once

#include <string>
#include <vector>

#include "appl_event_queue.h"
#include "call_manager_api.h"
#include "cif_resolution.h"

// Built and destroyed by the engine's start and stop entries on the GUI thread.
class SipCallManager {
public:
    SipCallManager(CallManagerCallbacks* callbacks, const std::string& userAgent, int sipPort, int tcpPort,
                   int tlsPort, bool faxEnabled, bool startThread);
    virtual ~SipCallManager();

    ApplEventQueue& GetEventQueue() { return m_eventQueue; }
    const std::string& GetUserAgent() const { return m_userAgent; }

    int SetFaxEnabled(bool enabled);
    int SetVideoBitRate(int bitsPerSecond);
    int SetVideoFrameCallback(CallManagerVideoFrameFn callback);
    int ClearCifResolutions();
    int AddCifResolution(int width, int height, float frameRate);
    int SetSignalDscp(int dscp);

    bool GetFaxEnabled() const { return m_faxEnabled; }
    int GetVideoBitRate() const { return m_videoBitRate; }
    CallManagerVideoFrameFn GetVideoFrameCallback() const { return m_frameCallback; }
    const std::vector<CIFResolution>& GetCifResolutions() const { return m_cifResolutions; }

    // DSCP of the signalling sockets opened at the next start; -1 leaves them as they are.
    static int g_SignalDSCP;

private:
    ApplEventQueue m_eventQueue;
    std::string m_userAgent;
    bool m_faxEnabled;
    int m_videoBitRate = 256000;
    CallManagerVideoFrameFn m_frameCallback = nullptr;
    std::vector<CIFResolution> m_cifResolutions;
};
