// Switching SIP calls to fax: our T.38 offer on a connected outgoing fax
// call, and the answer or refusal of the peer's T.38 offer.
#include "call/call.h"
#include "core/log.h"
#include "fax/fax_cap.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/invite_session.h"
#include "sip_usage/server_invite_session.h"

void SipCallManager::OfferFax(SipCall& call)
{
    const FaxCap capabilities;
    call.SetState(CALL_FAX_OFFER_SENT);
    call.BuildFaxSdp(GetSdpSessionName(), GetSdpOriginUser(), GetSdpUri(), GetSdpEmail(), capabilities);
    SendNotification(EVENT_FAX_OFFER_SENT, call);
    // A stack exception is reported and leaves the call in state 17.
    SendReoffer(call, "onConnected");
}

long SipCallManager::CallAcceptFax(uint64_t handle, const char* fileName, int mode)
{
    if (!fileName)
        return -1;
    // The writer knows black and white (0) and gray with the overlays (1);
    // any other mode would receive the fax and write nothing.
    if (mode != 0 && mode != 1) {
        KQ_INFO("CallAcceptFax: mode " << mode << " refused");
        return -1;
    }
    auto [calls, call] = LockRunningCall(handle);
    if (!call || call->GetState() != CALL_FAX_OFFERED)
        return -2;
    const FaxCap capabilities;
    call->BuildFaxSdp(GetSdpSessionName(), GetSdpOriginUser(), GetSdpUri(), GetSdpEmail(), capabilities);
    call->SetFaxFileName(fileName);
    // An answer promises a fax stream on the port it names: without one
    // (the port taken meanwhile) the offer is refused instead.
    if (call->StartFaxReceive(capabilities, mode) != 0) {
        KQ_WARNING("CallAcceptFax: call " << handle << " could not start receiving");
        sipusage::InviteSessionHandle session = call->GetInviteSession();
        try {
            if (session.isValid())
                session->reject(488);
        } catch (const BaseException& e) {
            SendError(e);
        }
        // Its audio is gone already: the call ends.
        CallHangup(handle);
        return -2;
    }
    try {
        sipusage::InviteSessionHandle session = call->GetInviteSession();
        if (session.isValid()) {
            session->provideAnswer(call->LocalSdpBody());
            std::shared_ptr<sipusage::InviteSession> live = session.lock();
            auto server = std::dynamic_pointer_cast<sipusage::ServerInviteSession>(live);
            if (server && !server->isAccepted())
                server->accept(200);
        }
    } catch (const BaseException& e) {
        SendError(e);
    }
    return 0;
}

long SipCallManager::CallRejectFax(uint64_t handle)
{
    auto [calls, call] = LockRunningCall(handle);
    if (!call || call->GetState() != CALL_FAX_OFFERED)
        return -2;
    sipusage::InviteSessionHandle session = call->GetInviteSession();
    try {
        if (session.isValid()) {
            const bool connected = session->isConnected();
            session->reject(486);
            // The re-offer refused, the dialog would live on with nobody
            // behind it: it ends as any hang-up does.
            if (connected)
                session->end();
        }
    } catch (const BaseException& e) {
        SendError(e);
    }
    ReleaseCallPorts(*call);
    return RemoveCall(handle);
}
