// The "kpml" event package: subscriptions to a call's key presses and their reports.
#include "presence/sip_kpml_handler.h"

#include <sstream>

#include "core/base_exception.h"
#include "core/log.h"
#include "core/time_utils.h"
#include "presence/kpml_response_contents.h"
#include "sip_usage/message_body.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/server_subscription.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/token_params.h"
#include "sip_usage/usage_manager.h"

namespace {

constexpr int kDialogNotFound = 481;
constexpr int kBadDocument = 501;
constexpr int kTimerExpired = 423;

std::string Printed(const sipusage::DialogId& id)
{
    return id.callId + ";local-tag=" + id.localTag + ";remote-tag=" + id.remoteTag;
}

sipusage::MessageBody BodyOf(const KpmlResponseContents& response)
{
    return sipusage::MessageBody{KpmlResponseContents::StaticType(), response.Encode()};
}

// A local-tag or remote-tag value may be written as a SIP URI carrying the tag as its parameter.
std::string TagOf(const std::string& value, const char* name)
{
    sipusage::SipUri uri;
    if (sipusage::SipUri::Parse(sipusage::Unquote(value), uri)) {
        if (std::optional<std::string> tag = uri.Params().Get("tag"))
            return *tag;
        return value;
    }
    KQ_DEBUG(name << " not an uri (using it as is)");
    return value;
}

// The same party: user and host compared as written, the host without case.
bool SameParty(const sipusage::SipUri& a, const sipusage::SipUri& b)
{
    return a.User() == b.User() && sipusage::EqualsNoCase(a.Host(), b.Host());
}

}  // namespace

// KpmlReq ------------------------------------------------------------------

SipKpmlHandler::KpmlReq::KpmlReq(SipKpmlHandler& handler, sipusage::ServerSubscriptionHandle subscription,
                                 const KpmlRequestContents& request, double nowMs)
    : m_handler(handler), m_subscription(subscription), m_request(request),
      m_collector(request.GetInterdigitTimer())
{
    for (const KpmlRequestContents::KpmlRegex& regex : m_request.GetRegexes()) {
        bool preValid = false;
        bool regexValid = false;
        if (m_collector.AddDregex(regex.Pre().c_str(), regex.Regex(), regex.Tag().c_str(), &preValid, &regexValid))
            KQ_DEBUG("Added dregex " << regex.Regex() << " tag= " << regex.Tag());
        else
            KQ_DEBUG("Adding dregex " << regex.Regex() << " failed, pre=" << preValid << " reg=" << regexValid);
    }
    m_collector.SetHandler(this);
    m_collector.SetStartTime(nowMs);
}

std::string SipKpmlHandler::KpmlReq::CallIdOf() const
{
    std::shared_ptr<sipusage::ServerSubscription> subscription = m_subscription.lock();
    return subscription ? subscription->getDialogId().callId : std::string();
}

void SipKpmlHandler::KpmlReq::OnMatch(const std::string& digits, const std::string& tag)
{
    KQ_DEBUG("Got match for subscription " << CallIdOf() << " tag=" << tag << " match=" << digits);
    const sipusage::MessageBody body = BodyOf(KpmlResponseContents(digits, tag));
    m_handler.Post(m_subscription, [body](sipusage::ServerSubscription& s) { s.update(body); });
}

void SipKpmlHandler::KpmlReq::OnTimerExpired(const std::optional<std::string>& tag)
{
    KQ_DEBUG("Got timer expired for subscription " << CallIdOf() << " tag=" << tag.value_or(""));
    const sipusage::MessageBody body =
        BodyOf(KpmlResponseContents(kTimerExpired, "Timer Expired", tag.value_or("")));
    m_handler.Post(m_subscription, [body](sipusage::ServerSubscription& s) { s.update(body); });
}

// KpmlCall -----------------------------------------------------------------

void SipKpmlHandler::KpmlCall::KeyPress(char key, double nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_requests.empty()) {
        for (auto& [id, request] : m_requests)
            request->Collector().KeyEvent(key, nowMs);
        return;
    }
    if (key == KpmlProcess::kRemoveLastKey && !m_keys.empty())
        m_keys.pop_back();
    else
        m_keys += key;
}

bool SipKpmlHandler::KpmlCall::TakeBufferedKeys(std::string& keys)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_keys.empty())
        return false;
    keys += m_keys;
    m_keys.clear();
    return true;
}

// SipKpmlHandler -----------------------------------------------------------

SipKpmlHandler::SipKpmlHandler(ApplEventQueue& queue) : m_queue(queue) {}

SipKpmlHandler::~SipKpmlHandler()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subscriptions.clear();
    m_dialogs.clear();
    m_calls.clear();
}

void SipKpmlHandler::Post(sipusage::ServerSubscriptionHandle handle, Job job)
{
    m_posted.emplace_back(std::move(handle), std::move(job));
}

void SipKpmlHandler::RunPosted()
{
    std::vector<std::pair<sipusage::ServerSubscriptionHandle, Job>> posted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        posted.swap(m_posted);
    }
    for (auto& [handle, job] : posted) {
        auto run = [handle = handle, job = std::move(job)] {
            // A subscription that ended meanwhile gets nothing more.
            std::shared_ptr<sipusage::ServerSubscription> subscription = handle.lock();
            if (!subscription || !handle.isValid())
                return;
            try {
                job(*subscription);
            } catch (const BaseException& e) {
                KQ_DEBUG("kpml: " << e.what());
            }
        };
        if (m_owner)
            m_owner->runOnSipThread(std::move(run));
    }
}

double SipKpmlHandler::Now() const
{
    return m_clock ? m_clock() : TimeUtils::CurrentTimeMs();
}

size_t SipKpmlHandler::CallCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls.size();
}

size_t SipKpmlHandler::SubscriptionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_subscriptions.size();
}

void SipKpmlHandler::AddCall(uint64_t handle, const sipusage::DialogId& dialog, const sipusage::SipUri& remote)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    KQ_DEBUG("Adding call " << handle << ", " << Printed(dialog));
    auto known = m_calls.find(handle);
    if (known == m_calls.end()) {
        if (m_dialogs.count(dialog)) {
            KQ_DEBUG("Adding call failed (dialog exists): " << handle << ", " << Printed(dialog));
            return;
        }
        auto call = std::make_shared<KpmlCall>(handle, dialog, remote);
        m_dialogs[dialog] = call;
        m_calls[handle] = call;
        return;
    }
    const std::shared_ptr<KpmlCall>& call = known->second;
    if (call->Dialog() == dialog) {
        KQ_DEBUG("Adding call failed (id/dlg are the same): " << handle << ", " << Printed(dialog));
        return;
    }
    KQ_DEBUG("Adding call " << handle << ": updating dialog " << Printed(call->Dialog()) << " -> "
                            << Printed(dialog));
    m_dialogs.erase(call->Dialog());
    call->SetDialog(dialog);
    call->SetRemote(remote);
    m_dialogs.emplace(dialog, call);
}

void SipKpmlHandler::RemoveCall(uint64_t handle)
{
    PostingLock lock(*this);
    KQ_DEBUG("Removing call " << handle);
    auto it = m_calls.find(handle);
    if (it == m_calls.end()) {
        KQ_DEBUG("Removing call failed (call not found) " << handle);
        return;
    }
    std::shared_ptr<KpmlCall> call = it->second;
    m_calls.erase(it);
    auto dialog = m_dialogs.find(call->Dialog());
    if (dialog != m_dialogs.end() && dialog->second == call)
        m_dialogs.erase(dialog);
    const KpmlResponseContents ended(kDialogNotFound, "Dialog Not Found");
    for (auto& [id, request] : call->Requests()) {
        auto subscription = m_subscriptions.find(id);
        if (subscription == m_subscriptions.end())
            continue;
        const sipusage::ServerSubscriptionHandle subscriptionHandle = subscription->second.first;
        std::shared_ptr<sipusage::ServerSubscription> live = subscriptionHandle.lock();
        KQ_DEBUG("Posting subscription end message for " << (live ? live->getDialogId().callId : std::string()));
        const sipusage::MessageBody body = BodyOf(ended);
        Post(subscriptionHandle, [body](sipusage::ServerSubscription& s) {
            s.end(sipusage::ServerSubscription::Deactivated, body);
        });
    }
}

void SipKpmlHandler::KeyPress(uint64_t handle, char key)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        KQ_DEBUG("Key press for " << handle << ", " << key);
        auto it = m_calls.find(handle);
        if (it == m_calls.end()) {
            KQ_DEBUG("Key press failed (call not found): " << handle << ", " << key);
            return;
        }
        it->second->KeyPress(key, Now());
    }
    if (m_wake)
        m_wake();
}

void SipKpmlHandler::OnTimer(double nowMs)
{
    PostingLock lock(*this);
    for (auto& [handle, call] : m_calls)
        for (auto& [id, request] : call->Requests())
            request->Collector().OnTimer(nowMs);
}

std::optional<double> SipKpmlHandler::NextDueMs(double nowMs) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::optional<double> due;
    for (const auto& [handle, call] : m_calls)
        for (const auto& [id, request] : call->Requests())
            if (std::optional<double> at = request->Collector().NextDueMs(nowMs); at && (!due || *at < *due))
                due = at;
    return due;
}

std::shared_ptr<SipKpmlHandler::KpmlCall> SipKpmlHandler::FindDialog(const std::string& callId,
                                                                    const std::string& localTag,
                                                                    const std::string& remoteTag) const
{
    KQ_DEBUG("FindDialog call-id= " << callId << " local-tag= " << localTag << " remote-tag= " << remoteTag);
    if (!localTag.empty() && !remoteTag.empty()) {
        const sipusage::DialogId exact{callId, localTag, remoteTag};
        auto it = m_dialogs.find(exact);
        if (it != m_dialogs.end())
            return it->second;
        KQ_DEBUG("FindDialog failed with " << Printed(exact));
        const sipusage::DialogId exchanged{callId, remoteTag, localTag};
        it = m_dialogs.find(exchanged);
        if (it != m_dialogs.end())
            return it->second;
        KQ_DEBUG("FindDialog failed with " << Printed(exchanged));
    }
    auto tagOf = [](const std::string& tag, const sipusage::DialogId& id) {
        return tag.empty() || tag == id.localTag || tag == id.remoteTag;
    };
    for (const auto& [id, call] : m_dialogs)
        if (id.callId == callId && tagOf(localTag, id) && tagOf(remoteTag, id))
            return call;
    KQ_DEBUG("FindDialog failure");
    return nullptr;
}

std::shared_ptr<SipKpmlHandler::KpmlCall> SipKpmlHandler::FindCallFor(sipusage::ServerSubscriptionHandle handle,
                                                                      const sipusage::SipMessage& subscribe) const
{
    // Only the party the call is with may learn its keys (PINs among them): the subscription is either inside
    // the call's own dialog, or comes from the call's remote party and names the whole dialog.
    const std::string* event = subscribe.Header("Event");
    sipusage::TokenParams parsed;
    if (!event || event->empty()) {
        KQ_DEBUG("Empty Event header field");
    } else if (sipusage::TokenParams::Parse(*event, parsed) && parsed.Params().Has("call-id")) {
        const sipusage::ParamList& params = parsed.Params();
        const std::string callId = sipusage::Unquote(params.Get("call-id").value_or(""));
        std::string local;
        std::string remote;
        if (params.Has("local-tag"))
            local = TagOf(sipusage::Unquote(*params.Get("local-tag")), "local-tag");
        else
            local = sipusage::Unquote(params.Get("from-tag").value_or(""));
        if (params.Has("remote-tag"))
            remote = TagOf(sipusage::Unquote(*params.Get("remote-tag")), "remote-tag");
        else
            remote = sipusage::Unquote(params.Get("to-tag").value_or(""));
        const sipusage::DialogId named{callId, remote, local};
        KQ_DEBUG("kpml request for dialog id " << Printed(named));
        std::shared_ptr<KpmlCall> call;
        if (!local.empty() && !remote.empty())
            call = FindDialog(callId, remote, local);
        sipusage::NameAddr from;
        if (call && subscribe.GetFrom(from) && SameParty(from.Uri(), call->Remote()))
            return call;
        if (call)
            KQ_DEBUG("kpml request for dialog id " << Printed(named) << " from someone else than the call's party");
        else
            KQ_DEBUG("No dialog found matching the requested id " << Printed(named));
    } else {
        KQ_DEBUG("Dialog identification missing");
    }

    std::shared_ptr<sipusage::ServerSubscription> subscription = handle.lock();
    if (subscription) {
        const sipusage::DialogId own = subscription->getDialogId();
        KQ_DEBUG("Dialog identification missing -- trying with subscribe's id: " << Printed(own));
        auto it = m_dialogs.find(own);
        if (it != m_dialogs.end())
            return it->second;
    }
    const sipusage::DialogId message{subscribe.CallId(), subscribe.ToTag(), subscribe.FromTag()};
    KQ_DEBUG("Matching against subscription's dialog id failed -- trying with message: " << Printed(message));
    auto it = m_dialogs.find(message);
    if (it != m_dialogs.end() && !message.localTag.empty())
        return it->second;
    return nullptr;
}

void SipKpmlHandler::Refuse(sipusage::ServerSubscriptionHandle handle, int code, const char* text)
{
    const sipusage::MessageBody body = BodyOf(KpmlResponseContents(code, text));
    Post(handle, [body](sipusage::ServerSubscription& s) { s.end(sipusage::ServerSubscription::Deactivated, body); });
}

void SipKpmlHandler::onNewSubscription(sipusage::ServerSubscriptionHandle handle,
                                       const sipusage::SipMessage& subscribe)
{
    try {
        handle->accept(202);
    } catch (const BaseException& e) {
        KQ_DEBUG("kpml: " << e.what());
        return;
    }
    PostingLock lock(*this);
    std::shared_ptr<KpmlCall> call = FindCallFor(handle, subscribe);
    if (!call) {
        KQ_DEBUG("Dialog not found");
        Refuse(handle, kDialogNotFound, "Dialog Not Found");
        return;
    }
    KpmlRequestContents request(subscribe.Body());
    if (subscribe.ContentType() != KpmlRequestContents::StaticType() || !request.IsWellFormed() ||
        request.GetRegexes().empty()) {
        KQ_DEBUG("Empty or invalid kpml request");
        Refuse(handle, kBadDocument, "Bad Document");
        return;
    }
    m_subscriptions[handle.getId()] = {handle, call};
    Post(handle, [](sipusage::ServerSubscription& s) { s.neutralNotify(); });
    const double now = Now();
    auto req = std::make_shared<KpmlReq>(*this, handle, request, now);
    call->Requests()[handle.getId()] = req;
    std::string keys;
    call->TakeBufferedKeys(keys);
    if (!request.GetFlush())
        for (char key : keys)
            req->Collector().KeyEvent(key, now);
    // Runs on the SIP thread, where waking the driver only arms its timer.
    if (m_wake)
        m_wake();
}

void SipKpmlHandler::onTerminated(sipusage::ServerSubscriptionHandle handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_subscriptions.find(handle.getId());
    if (it == m_subscriptions.end()) {
        KQ_DEBUG("Subscription terminated (unknown)");
        return;
    }
    const std::shared_ptr<KpmlCall> call = it->second.second;
    KQ_DEBUG("Subscription terminated for call " << call->Handle() << " dialog " << Printed(call->Dialog()));
    if (call->Requests().erase(handle.getId()) == 0)
        KQ_DEBUG("Subscription not found in the request map");
    m_subscriptions.erase(it);
}
