// The calls a conference's members are: found, held and resumed through the
// SIP user agent or the IAX2 manager that owns them.
#pragma once

#include <cstdint>
#include <functional>

class ApplEventQueue;
class Call;
class IaxCallManager;
class SipCallManager;

// Any thread; takes the owning manager's calls lock for each operation, so
// the caller must hold no conference lock (calls come before conferences).
class MemberCalls {
public:
    // The manager a call belongs to.
    enum class Side { kNone, kSip, kIax };

    MemberCalls(SipCallManager* sip, IaxCallManager* iax) : m_sip(sip), m_iax(iax) {}

    // Runs `work` on the call of `handle` under its manager's calls lock,
    // the SIP side first; the side that has the call, kNone when neither.
    Side With(uint64_t handle, const std::function<void(Call&)>& work);
    // Holds or resumes the call through its own manager (the call's lock is
    // not held meanwhile); the manager's result, -2 when neither has the call.
    long Hold(uint64_t handle);
    long Unhold(uint64_t handle);
    // Where conference events go: the SIP user agent's queue (null without one).
    ApplEventQueue* Events() const;

private:
    SipCallManager* m_sip;
    IaxCallManager* m_iax;
};
