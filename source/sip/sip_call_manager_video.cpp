// Video switching in SIP calls: the GUI's answer to the peer's video offer,
// and its own requests to add or drop video with a re-INVITE.
#include "core/log.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/invite_session.h"

namespace {

// Sends the call's local SDP as the answer to the peer's offer; a stack
// exception is reported as an error event.
void SendAnswer(SipCallManager& manager, SipCall& call, const char* where)
{
    // The callers have already set CALL_CONNECTED, and a failure here does not take that back. A
    // missing session is only logged; an exception also goes to SendError.
    try {
        sipusage::InviteSessionHandle session = call.GetInviteSession();
        if (!session.isValid()) {
            KQ_WARNING(where << ": call " << call.GetHandle() << " has no session to answer on");
            return;
        }
        session->provideAnswer(call.LocalSdpBody());
    } catch (const BaseException& e) {
        KQ_WARNING(where << ": " << e.Name() << ": " << e.what());
        manager.SendError(e);
    }
}

}  // namespace

// The call's state decides what enabling means: before the call is accepted it prepares the later
// answer, in a connected call it sends an offer of its own, and after the peer's video offer it
// answers that offer. Returns -2 if there is no running call, the state does not fit, or no port
// is free.
long SipCallManager::CallEnableVideo(uint64_t handle)
{
    auto [calls, call] = LockRunningCall(handle);
    if (!call)
        return -2;
    switch (call->GetState()) {
    case CALL_INCOMING:
    case CALL_ALERTING: {
        if (!call->GetVideoOffered()) {
            KQ_INFO("CallEnableVideo: no video offer to accept");
            return -2;
        }
        call->SetVideoParams(GetCifResolutions(), GetVideoBitRate(), GetVideoFrameCallback());
        // BuildLocalOffer is called under the users mutex in each case of this method and of
        // CallDisableVideo; a new call to it should keep to that.
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        BuildLocalOffer(call, false);
        return 0;  // the answer goes out with CallAccept
    }
    case CALL_CONNECTED: {
        if (call->IsVideoEnabled()) {
            KQ_INFO("CallEnableVideo: video enabled");
            return -2;
        }
        // A video line with port 0 would offer nothing: refuse while the call is unchanged.
        if (call->GetVideoPort() == 0) {
            // Allocate gives 0 when no port is free. The port is stored in the call, so a call
            // that already has one does not draw a second.
            const uint16_t port = m_rtpPorts.Allocate();
            if (port == 0) {
                KQ_WARNING("CallEnableVideo: no free RTP port for video");
                return -2;
            }
            call->SetVideoPort(port);
        }
        call->SetVideoParams(GetCifResolutions(), GetVideoBitRate(), GetVideoFrameCallback());
        call->SetDeclinedVideoFormat({});
        {
            // The inner block gives the users mutex back before the re-INVITE is sent.
            std::lock_guard<std::recursive_mutex> users(m_usersMutex);
            BuildLocalOffer(call, false);
        }
        // Set before sending, so that whatever comes back for the re-INVITE meets the new state.
        call->SetState(CALL_VIDEO_OFFER_SENT);
        SendReoffer(*call, "CallEnableVideo");
        return 0;
    }
    case CALL_VIDEO_OFFERED: {
        // Remembers that the port is new, because the SDP must be rebuilt to carry it even if
        // video is already enabled. With video enabled and a port already set, the existing SDP
        // goes out unchanged.
        bool portTaken = false;
        if (call->GetVideoPort() == 0) {
            const uint16_t port = m_rtpPorts.Allocate();
            if (port == 0) {
                KQ_WARNING("CallEnableVideo: no free RTP port for video");
                return -2;
            }
            call->SetVideoPort(port);
            portTaken = true;
        }
        if (!call->IsVideoEnabled() || portTaken) {
            if (!call->IsVideoEnabled())
                call->SetVideoParams(GetCifResolutions(), GetVideoBitRate(), GetVideoFrameCallback());
            std::lock_guard<std::recursive_mutex> users(m_usersMutex);
            BuildLocalOffer(call, true);
        }
        call->SetState(CALL_CONNECTED);
        SendAnswer(*this, *call, "CallEnableVideo");
        call->UpdateCodec();
        return 0;
    }
    default:
        KQ_INFO("CallEnableVideo: invalid state");
        return -2;
    }
}

// The counterpart of CallEnableVideo over the same states. In a connected call it sends an offer
// too, but the state stays CALL_CONNECTED instead of moving to CALL_VIDEO_OFFER_SENT.
long SipCallManager::CallDisableVideo(uint64_t handle)
{
    auto [calls, call] = LockRunningCall(handle);
    if (!call)
        return -2;
    switch (call->GetState()) {
    case CALL_INCOMING:
    case CALL_ALERTING: {
        call->DropVideo();
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        BuildLocalOffer(call, true);
        return 0;
    }
    case CALL_CONNECTED: {
        if (!call->IsVideoEnabled()) {
            KQ_INFO("CallDisableVideo: no video to drop");
            return -2;
        }
        // Our own offer: the video line goes.
        call->SetDeclinedVideoFormat({});
        call->DropVideo();
        {
            std::lock_guard<std::recursive_mutex> users(m_usersMutex);
            BuildLocalOffer(call, true);
        }
        SendReoffer(*call, "CallDisableVideo");
        return 0;
    }
    case CALL_VIDEO_OFFERED:
        // An offer needs an answer even when its video is refused, so this sends the answer on the
        // open session and no re-INVITE.
        call->DropVideo();
        call->SetState(CALL_CONNECTED);
        SendAnswer(*this, *call, "CallDisableVideo");
        return 0;
    default:
        KQ_INFO("CallDisableVideo: invalid state");
        return -2;
    }
}
