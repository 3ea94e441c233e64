// Local hold and resume of SIP calls: the call's audio, its SDP as the hold
// or the active offer, the re-INVITE, and the STUN mapping of its RTP port.
#include <algorithm>
#include <initializer_list>

#include "core/log.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/invite_session.h"

namespace {

bool OneOf(int state, std::initializer_list<int> states)
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

}  // namespace

void SipCallManager::SendReoffer(SipCall& call, const char* where)
{
    try {
        sipusage::InviteSessionHandle session = call.GetInviteSession();
        if (!session.isValid()) {
            KQ_WARNING(where << ": call " << call.GetHandle() << " has no session to send its offer on");
            return;
        }
        session->provideOffer(call.LocalSdpBody());
    } catch (const BaseException& e) {
        KQ_WARNING(where << ": " << e.Name() << ": " << e.what());
        SendError(e);
    }
}

long SipCallManager::CallHold(uint64_t handle)
{
    auto [calls, call] = LockRunningCall(handle);
    if (!call)
        return -2;
    // Refused: the call was muted and the hold remembered for its connect.
    if (call->Hold() != 0)
        return 0;
    // The NAT may drop the binding while nothing flows; the re-test's answer
    // serves the resume.
    RetestHeldCallPort(*call);
    SendReoffer(*call, "CallHold");
    return 0;
}

long SipCallManager::CallUnhold(uint64_t handle)
{
    auto [calls, call] = LockRunningCall(handle);
    if (!call)
        return -2;
    const int state = call->GetState();
    if (state == CALL_HELD || state == CALL_TRANSFERRING) {
        RefreshResumedCallMapping(*call);
        const int result = call->Unhold();
        if (result == 0)
            SendReoffer(*call, "CallUnhold");
        return result;
    }
    // States where a hold can only have been remembered: Unhold refuses,
    // which drops the remembered hold and unmutes the audio.
    if (OneOf(state, {CALL_INCOMING, CALL_OUTGOING, CALL_ALERTING, CALL_REMOTE_RINGING, CALL_EARLY_MEDIA,
                      CALL_HELD_BY_REMOTE, CALL_FAX_OFFERED, CALL_FAX_OFFER_SENT}))
        return call->Unhold();
    return -2;
}

void SipCallManager::onAckReceived(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& ack)
{
    (void)ack;
    Guarded("onAckReceived", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallBySession(handle);
        if (!call || !handle.isValid() || !handle->isConnected() || call->GetOutgoingFax())
            return;
        if (call->GetMediaHeld())
            CallHold(call->GetHandle());
    });
}
