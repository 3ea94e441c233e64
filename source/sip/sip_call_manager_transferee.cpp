// Transfers the peer asks of us: a REFER kept until the GUI decides, the
// call that carries it out, and the refusals.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/unique_id_generator.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip/vlm_app_dialog_set.h"
#include "sip_usage/server_subscription.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/usage_manager.h"

namespace {

constexpr int kNotAcceptableHere = 488;
constexpr int kReferAccepted = 202;

// The headers a Refer-To URI embeds, keeping only Replaces: the others
// would be copied into a request we send on the referrer's word (RFC 3261
// 19.1.5 asks for care with them), and the GUI could not show them.
std::string KeepReplaces(std::string_view headers)
{
    for (std::string_view pair : sipusage::SplitOutsideQuotes(headers, '&')) {
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos &&
            sipusage::EqualsNoCase(sipusage::Unescape(pair.substr(0, equals)), "Replaces"))
            return std::string(pair);
    }
    return std::string();
}

}  // namespace

bool SipCallManager::ReferTarget(const sipusage::SipMessage& refer, sipusage::NameAddr& target)
{
    const std::vector<std::string> values = refer.HeaderValues("Refer-To");
    if (values.size() != 1 || !sipusage::NameAddr::Parse(values.front(), target) || target.IsWildcard() ||
        !target.Uri().IsSip() || target.Uri().Host().empty())
        return false;
    target.Uri().SetHeaders(KeepReplaces(target.Uri().Headers()));
    return true;
}

void SipCallManager::onRefer(sipusage::InviteSessionHandle handle, sipusage::ServerSubscriptionHandle subscription,
                             const sipusage::SipMessage& refer)
{
    // Read before the calls mutex: the timer clock's lock comes first.
    const double arrived = TimerClock();
    Guarded("onRefer", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallBySession(handle);
        sipusage::NameAddr target;
        const int state = call ? call->GetState() : CALL_NEW;
        if (!call || (state != CALL_CONNECTED && state != CALL_HELD_BY_REMOTE) || !ReferTarget(refer, target)) {
            KQ_INFO("Rejecting REFER while in incompatible state");
            subscription->reject(kNotAcceptableHere);
            return;
        }
        if (call->HasRefer() && call->GetReferSubscription().isValid()) {
            // The GUI was shown the first; it answers that one.
            KQ_INFO("Rejecting REFER: call " << call->GetHandle() << " has one waiting for an answer");
            subscription->reject(kNotAcceptableHere);
            return;
        }
        // What is stored is what the GUI is shown and what an accept calls.
        sipusage::SipMessage kept = refer;
        kept.SetHeader("Refer-To", target.ToString());
        call->StoreRefer(subscription, kept, arrived);
        // The GUI's time to answer is timed work.
        WakeForWork();
        const std::string& user = target.Uri().User();
        auto* record = new sMessageData_tag;
        record->type = EVENT_CALL_TRANSFER_REQUESTED;
        record->a1 = call->GetHandle();
        record->a3 = cell::Text(target.DisplayName().empty() ? user : target.DisplayName());
        record->a4 = cell::Text(user);
        record->a5 = cell::Text(target.Uri().Aor());
        m_eventQueue.PostMessage(record);
    });
}

long SipCallManager::CallRejectTransferRequest(uint64_t handle)
{
    if (!m_running.load())
        return -2;
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    SipCall* call = FindSipCall(handle);
    if (!call || !call->HasRefer())
        return -2;
    const sipusage::ServerSubscriptionHandle subscription = call->GetReferSubscription();
    call->ClearRefer();
    if (!subscription.isValid())
        return -2;
    try {
        subscription->reject(kNotAcceptableHere);
    } catch (const BaseException& e) {
        SendError(e);
        return -2;
    }
    return 0;
}

long SipCallManager::CallAcceptTransferRequest(uint64_t handle, uint64_t* newHandle)
{
    if (!m_running.load() || !m_dum)
        return -2;
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    SipCall* call = FindSipCall(handle);
    if (!call || !call->HasRefer())
        return -2;
    const sipusage::ServerSubscriptionHandle subscription = call->GetReferSubscription();
    const std::shared_ptr<sipusage::SipMessage> refer = call->GetReferRequest();
    call->ClearRefer();
    // An ended subscription has nobody left to report to: nothing is placed.
    if (!subscription.isValid())
        return -2;
    std::unique_ptr<SipCall> placed;
    try {
        const int refused = call->TransferRequested();
        if (refused != 0) {
            subscription->reject(kNotAcceptableHere);
            return refused;
        }
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        SipUser* user = FindUser(call->GetUserId());
        if (!user) {
            subscription->reject(kNotAcceptableHere);
            return -2;
        }
        const uint64_t id = UniqueIDGenerator::NextId();
        placed = std::make_unique<SipCall>(user, id, &m_eventQueue);
        placed->SetMediaCloser(&m_mediaCloser);
        placed->SetDtmfMode(user->GetDtmfMode());
        placed->SetSrtpMode(user->GetSrtpMode());
        if (placed->GetSrtpMode() == 1)
            placed->NewSrtpKey();
        placed->SetMediaDscp(m_rtpDscp.load());
        placed->SetSignalDscp(m_signalDscp.load());
        // The new call goes on where the old one's media stopped: same port,
        // same public mapping. The old call no longer owns the port, so its
        // end cannot give it to the pool (and a third call) under the new one.
        RefreshResumedCallMapping(*call);
        placed->SetLocalAddress(call->GetLocalAddress());
        placed->SetAudioPort(call->GetAudioPort());
        placed->SetMappedAudio(call->GetMappedAudioAddress(), call->GetMappedAudioPort());
        call->SetAudioPort(0);
        call->SetMappedAudio(0, 0);
        BuildLocalOffer(placed.get(), false);

        const sipusage::MessageBody offer = placed->LocalSdpBody();
        user->UpdateContact();
        auto dialogSet = std::make_shared<VlmAppDialogSet>(user->GetProfile());
        std::shared_ptr<sipusage::SipMessage> invite =
            m_dum->makeInviteSessionFromRefer(*refer, subscription, offer, user->GetProfile(), dialogSet);
        if (!invite) {
            KQ_WARNING("CallAcceptTransferRequest: the REFER names no target to call");
            subscription->reject(kNotAcceptableHere);
            ReleaseCallPorts(*placed);
            return -2;
        }
        subscription->accept(kReferAccepted);
        placed->SetCallId(invite->CallId());
        sipusage::NameAddr to;
        invite->GetTo(to);
        const std::string remote = to.DisplayName().empty() ? to.Uri().User() : to.DisplayName();
        sipusage::NameAddr from;
        if (invite->GetFrom(from) && from.Uri().User().empty()) {
            sipusage::NameAddr aor = user->GetAor();
            aor.SetTag(from.Tag());
            invite->SetHeader("From", aor.ToString());
        }
        placed->Outgoing(remote.c_str());
        placed->SetRemoteUser(to.Uri().User());
        placed->SetRemoteUri(to.Uri().Aor());
        placed->GetTransferTargetFlag() = true;
        placed->SetDialogSet(dialogSet);
        if (newHandle)
            *newHandle = id;
        m_calls[id] = std::move(placed);
        m_dum->send(invite);
    } catch (const BaseException& e) {
        SendError(e);
        // Not entered: nothing owns the port but this call.
        if (placed) {
            ReleaseCallPorts(*placed);
            return -2;
        }
    }
    return 0;
}

void SipCallManager::EndUnansweredRefers(double nowMs)
{
    std::unique_lock<std::recursive_mutex> calls(m_callsMutex, std::try_to_lock);
    if (!calls.owns_lock())
        return;
    for (const auto& [handle, call] : m_calls) {
        auto* sipCall = dynamic_cast<SipCall*>(call.get());
        if (!sipCall || !sipCall->HasRefer())
            continue;
        const sipusage::ServerSubscriptionHandle subscription = sipCall->GetReferSubscription();
        if (!subscription.isValid()) {
            sipCall->ClearRefer();
            continue;
        }
        if (nowMs - sipCall->GetReferArrived() < kReferAnswerTimeoutMs)
            continue;
        KQ_INFO("EndUnansweredRefers: call " << handle << " left the REFER unanswered; it is refused "
                                             << kNotAcceptableHere);
        sipCall->ClearRefer();
        try {
            subscription->reject(kNotAcceptableHere);
        } catch (const BaseException& e) {
            SendError(e);
        }
    }
}
