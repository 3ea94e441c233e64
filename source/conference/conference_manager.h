// Local conferences by id.
// (Start-up form: knows the two call sides; conferences are not built yet.)
#pragma once

class SipCallManager;
class IaxCallManager;

// Built and destroyed by the engine's start and stop entries on the GUI thread.
class ConferenceManager {
public:
    ConferenceManager(SipCallManager* sip, IaxCallManager* iax) : m_sip(sip), m_iax(iax) {}
    virtual ~ConferenceManager() = default;

    SipCallManager* GetSipCallManager() const { return m_sip; }
    IaxCallManager* GetIaxCallManager() const { return m_iax; }

private:
    SipCallManager* m_sip;
    IaxCallManager* m_iax;
};
