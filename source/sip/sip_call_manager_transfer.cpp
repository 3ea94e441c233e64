// Transfers and redirections of SIP calls.
#include <cctype>
#include <string>
#include <string_view>

#include "core/log.h"
#include "sip/dialled_text_mask.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/client_invite_session.h"
#include "sip_usage/client_subscription.h"
#include "sip_usage/invite_session.h"
#include "sip_usage/server_invite_session.h"
#include "sip_usage/sip_text.h"

// Passes the new address to the GUI as an event and changes nothing in the call itself.
void SipCallManager::onRedirected(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response)
{
    // Only a temporary move is reported; the GUI decides whether to call the
    // new address. The call itself ends through the failure that follows.
    if (response.StatusCode() != 302)
        return;
    Guarded("onRedirected", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        // A 3xx makes no dialog: the call is the one whose INVITE it answers.
        SipCall* call = FindCallForResponse(handle, &response);
        if (!call)
            return;
        // Kept in a local because the references below point into it. Without a contact there is
        // no address to offer, so no event is posted.
        const std::vector<sipusage::NameAddr> contacts = response.Contacts();
        if (contacts.empty())
            return;
        // Only the first contact is reported, even when the response lists several.
        const sipusage::NameAddr& contact = contacts.front();
        const std::string& user = contact.Uri().User();
        // The event needs something to show: a contact without a display name appears under its
        // user part.
        const std::string display = contact.DisplayName().empty() ? user : contact.DisplayName();
        const std::string address = contact.Uri().Aor();
        auto* record = new sMessageData_tag;
        record->type = EVENT_CALL_REDIRECTED;
        record->a1 = call->GetHandle();
        record->a3 = cell::Text(display);
        record->a4 = cell::Text(user);
        record->a5 = cell::Text(address);
        m_eventQueue.PostMessage(record);
        KQ_INFO("Redirected to " << display << " (" << user << "), " << address);
    });
}

namespace {

constexpr int kMovedTemporarily = 302;

// The status code of a message/sipfrag body that holds a response ("SIP/2.0 200 OK"); 0 otherwise.
int SipfragStatus(const sipusage::SipMessage& notify)
{
    if (notify.ContentType() != "message/sipfrag")
        return 0;
    const std::string& body = notify.Body();
    constexpr std::string_view kVersion = "SIP/2.0 ";
    // The prefix has 8 characters and the code 3, so a body under 11 characters is refused before
    // anything is indexed.
    if (body.size() < kVersion.size() + 3 || body.compare(0, kVersion.size(), kVersion) != 0)
        return 0;
    int code = 0;
    // Builds the number digit by digit: "200" goes 2, 20, 200.
    for (size_t i = kVersion.size(); i < kVersion.size() + 3; ++i) {
        // The cast matters: isdigit is undefined for a negative char other than EOF, and the body
        // comes from the network.
        if (!std::isdigit(static_cast<unsigned char>(body[i])))
            return 0;
        code = code * 10 + (body[i] - '0');
    }
    // The code must end after its third digit, so "SIP/2.0 2000" gives 0 and not 200. A body that
    // stops right after the code is accepted.
    if (body.size() > kVersion.size() + 3 && body[kVersion.size() + 3] != ' ' && body[kVersion.size() + 3] != '\r')
        return 0;
    // Three digits can still lie outside the range of SIP status codes: 099 and 700 both give 0.
    return code >= 100 && code <= 699 ? code : 0;
}

}  // namespace

// Builds the target from the account's scheme and domain, with the user part made from the dialled
// text. On failure the target is left untouched.
bool SipCallManager::BlindTransferTarget(const SipUser& user, const std::string& text, sipusage::NameAddr& target)
{
    sipusage::SipUri uri;
    if (text.empty() || !sipusage::SipUri::Parse(user.GetUriScheme() + ":" + user.GetDomain(), uri))
        return false;
    uri.SetUser(DialledUserPart(text));
    target = sipusage::NameAddr(uri);
    return true;
}

// The call's state picks the route: an unanswered incoming call is redirected, a held one gets its
// REFER now, and any other is put on hold with the target stored. An unknown call or an unusable
// target returns -2 before the call is touched.
long SipCallManager::CallTransfer(uint64_t handle, const char* targetText)
{
    if (!m_running.load() || !targetText)
        return -2;
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    SipCall* call = FindSipCall(handle);
    if (!call)
        return -2;
    // The users mutex is taken after the calls mutex, as in SendAttendedRefer; taking them the
    // other way round could deadlock. Both are recursive, so the helpers called below may lock
    // them again.
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    SipUser* user = FindUser(call->GetUserId());
    sipusage::NameAddr target;
    if (!user || !BlindTransferTarget(*user, targetText, target))
        return -2;
    switch (call->GetState()) {
    case CALL_INCOMING:
    case CALL_ALERTING: {
        // Not answered yet: the caller is sent to the target at once.
        std::shared_ptr<sipusage::ServerInviteSession> server = ServerSession(*call);
        if (!server)
            return -2;
        try {
            server->redirect({target}, kMovedTemporarily);
        } catch (const BaseException& e) {
            // The error goes to SendError and the success event below is skipped.
            SendError(e);
            return 0;
        }
        // Sent as soon as the redirect is handed over. No REFER is involved, so no later NOTIFY
        // would report a result.
        SendNotification(EVENT_CALL_TRANSFER_SUCCEEDED, *call, 0);
        return 0;
    }
    case CALL_HELD: {
        // The call must agree first: a nonzero result is returned and no REFER goes out.
        const int result = call->Transfer(targetText);
        if (result == 0)
            SendRefer(*call, target, nullptr);
        return result;
    }
    default:
        // Held first; the REFER follows the answer to the hold (onAnswer).
        call->SetBlindTransfer(targetText, target);
        // The target is stored before this call because CarryOutPendingTransfer reads it from the
        // SipCall once the hold is answered.
        return CallHold(handle);
    }
}

// Connects the peers of two calls. The other call must already be held and must not be the same
// call. If the first is held too, the REFER goes out now; otherwise it waits for the hold.
long SipCallManager::CallTransferAttended(uint64_t handle, uint64_t otherHandle)
{
    if (!m_running.load())
        return -2;
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    SipCall* call = FindSipCall(handle);
    SipCall* other = FindSipCall(otherHandle);
    if (!call || !other || other == call || other->GetState() != CALL_HELD)
        return -2;
    if (call->GetState() == CALL_HELD)
        return SendAttendedRefer(call, other);
    // The other call is kept by handle and not by pointer, since it may end before the hold is
    // answered; CarryOutPendingTransfer looks it up again.
    call->SetAttendedTransfer(otherHandle);
    CallHold(handle);
    return 0;
}

// Shared by the immediate and the delayed attended transfer. Both accounts are needed, as the two
// calls may belong to different ones.
long SipCallManager::SendAttendedRefer(SipCall* call, SipCall* other)
{
    if (!call || !other)
        return -2;
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    SipUser* user = FindUser(call->GetUserId());
    SipUser* otherUser = FindUser(other->GetUserId());
    if (!user || !otherUser)
        return -2;
    // The other call's peer, in that call's account's domain.
    sipusage::SipUri uri;
    if (!sipusage::SipUri::Parse(otherUser->GetUriScheme() + ":" + otherUser->GetDomain(), uri))
        return -2;
    uri.SetUser(other->GetRemoteUser());
    sipusage::NameAddr target(uri);
    target.SetDisplayName(other->GetRemoteParty());
    call->TransferAttended();
    // The other call's session goes along with the REFER, which is what sets this apart from a
    // blind transfer to the same address.
    const sipusage::InviteSessionHandle& replaced = other->GetInviteSession();
    SendRefer(*call, target, &replaced);
    return 0;
}

// A null replaced sends a plain REFER to the target. Failures are logged or passed to SendError
// and never reach the caller, so a return from here does not prove that a REFER was sent.
void SipCallManager::SendRefer(SipCall& call, const sipusage::NameAddr& target,
                               const sipusage::InviteSessionHandle* replaced)
{
    try {
        const sipusage::InviteSessionHandle& session = call.GetInviteSession();
        if (!session.isValid()) {
            KQ_WARNING("SendRefer: call " << call.GetHandle() << " has no session");
            return;
        }
        if (replaced)
            session->refer(target, *replaced, true);
        else
            session->refer(target, true);
    } catch (const BaseException& e) {
        SendError(e);
    }
}

// Second half of a transfer that had to wait for the hold; does nothing when none is pending.
void SipCallManager::CarryOutPendingTransfer(SipCall& call)
{
    switch (call.GetTransferState()) {
    case SipCall::kTransferAttended: {
        SipCall* other = FindSipCall(call.GetAttendedTransferCall());
        // Checked again because the other call may have ended or been resumed while the hold was
        // under way. In that case no REFER is sent.
        if (other && other->GetState() == CALL_HELD)
            SendAttendedRefer(&call, other);
        break;
    }
    case SipCall::kTransferBlind:
        // Transfer stands last so that the call is asked to change only when there is a target to
        // send it to.
        if (!call.GetTransferTargetText().empty() && !call.GetTransferTarget().Uri().Host().empty() &&
            call.Transfer(call.GetTransferTargetText().c_str()) == 0)
            SendRefer(call, call.GetTransferTarget(), nullptr);
        break;
    default:
        return;
    }
    // Cleared whether or not a REFER went out, so a later hold of the same call does not start the
    // old transfer again.
    call.ClearTransfer();
}

// Acceptance only means that the peer will try, so it is just logged. The outcome comes with the
// NOTIFY that ends the subscription, in onTerminated.
void SipCallManager::onReferAccepted(sipusage::InviteSessionHandle handle, sipusage::ClientSubscriptionHandle subscription,
                                     const sipusage::SipMessage& response)
{
    (void)handle;
    (void)subscription;
    if (const std::string* state = response.Header("Subscription-State"))
        KQ_INFO("onReferAccepted: SubscriptionState: " << *state);
}

void SipCallManager::onReferRejected(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& response)
{
    Guarded("onReferRejected", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallByCallId(response.CallId());
        // A rejection counts only while the call is still transferring; a late one must not
        // disturb a call that has moved on.
        if (!call || call->GetState() != CALL_TRANSFERRING)
            return;
        (void)handle;
        FailTransfer(*call, response.StatusCode());
    });
}

// Resumes the call after a refused REFER and reports the status.
void SipCallManager::FailTransfer(SipCall& call, int status)
{
    // Copied first because the call may not survive CallUnhold. The lookup afterwards replaces the
    // old reference, and without a call no event is sent.
    const uint64_t handle = call.GetHandle();
    call.SetState(CALL_HELD);
    CallUnhold(handle);
    if (SipCall* still = FindSipCall(handle))
        SendNotification(EVENT_CALL_TRANSFER_FAILED, *still, status);
}

void SipCallManager::onUpdateActive(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify,
                                    bool outOfOrder)
{
    (void)outOfOrder;
    Guarded("onUpdateActive", [&] {
        std::shared_ptr<sipusage::ClientSubscription> subscription = handle.lock();
        // A subscription that is already gone gives an empty event type and falls through to the
        // log line.
        const std::string event = subscription ? subscription->getEventType() : std::string();
        if (sipusage::EqualsNoCase(event, "dialog"))
            OnPeerNotify(handle, notify);
        else
            KQ_INFO("onUpdateActive: unhandled event type " << event);
    });
    // Separate from the handling above, so each event type, known or not, gets its 200.
    Guarded("onUpdateActive", [&] {
        if (handle.isValid())
            handle->acceptUpdate(200);
    });
}

// Nothing is taken from a pending NOTIFY; it is only acknowledged.
void SipCallManager::onUpdatePending(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify,
                                     bool outOfOrder)
{
    (void)outOfOrder;
    KQ_DEBUG("onUpdatePending from " << notify.Brief());
    Guarded("onUpdatePending", [&] {
        if (handle.isValid())
            handle->acceptUpdate(202);
    });
}

void SipCallManager::onUpdateExtension(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify,
                                       bool outOfOrder)
{
    (void)outOfOrder;
    KQ_DEBUG("onUpdateExtension from " << notify.Brief());
    Guarded("onUpdateExtension", [&] {
        if (handle.isValid())
            handle->acceptUpdate(202);
    });
}

// Ends a peer's dialog subscription, or reads a transfer's result from the last NOTIFY. The two
// are told apart first, so a peer's NOTIFY is never taken for a transfer result.
void SipCallManager::onTerminated(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage* notify)
{
    // A peer's "dialog" subscription; any other is the one a REFER implied.
    bool peer = false;
    Guarded("onTerminated", [&] { peer = OnPeerSubscriptionEnded(handle); });
    if (peer)
        return;
    // A subscription can end without a NOTIFY, and then there is no result to read.
    if (!notify || !notify->IsRequest() || notify->Method() != "NOTIFY")
        return;
    Guarded("onTerminated", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallByCallId(notify->CallId());
        const int status = SipfragStatus(*notify);
        // A status of 0 means that the body held no usable response line, so the call is left as
        // it is.
        if (!call || call->GetState() != CALL_TRANSFERRING || status == 0)
            return;
        if (status >= 200 && status <= 299) {
            // The event goes out while the call still exists; the hangup comes last.
            SendNotification(EVENT_CALL_TRANSFER_SUCCEEDED, *call, 0);
            call->SetState(CALL_HELD);
            CallHangup(call->GetHandle());
        } else {
            // Whatever is not 2xx counts as failure once the subscription is over: 603, but also
            // 183, as no further NOTIFY will bring a final answer. The call is set to held so that
            // it can be resumed.
            SendNotification(EVENT_CALL_TRANSFER_FAILED, *call, status);
            call->SetState(CALL_HELD);
            CallUnhold(call->GetHandle());
        }
    });
}
