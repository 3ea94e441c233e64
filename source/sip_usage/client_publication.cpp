// A publication of ours.
#include "sip_usage/client_publication.h"

#include "core/log.h"
#include "sip_usage/client_publication_handler.h"
#include "sip_usage/client_transaction.h"
#include "sip_usage/digest_auth.h"
#include "sip_usage/refresh_timing.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

namespace sipusage {

// Keeps one event publication alive at a server. sendInitialRequest sends the first PUBLISH and
// keeps a template, from which Send builds the later ones; OnResponse then uses m_state to choose
// between a refresh timer, a repeat, a removal or the end. One PUBLISH is out at a time, so an
// update or end that arrives meanwhile is remembered and taken up after the answer. Public calls
// hop to the SIP thread, while the getters read a snapshot under a mutex. Finish ends the usage
// and reports the last result.
std::shared_ptr<ClientPublication> ClientPublication::Create(UsageManager& manager,
                                                             std::shared_ptr<UserProfile> profile,
                                                             std::shared_ptr<AppDialogSet> dialogSet,
                                                             const std::string& event)
{
    return std::shared_ptr<ClientPublication>(
        new ClientPublication(manager, std::move(profile), std::move(dialogSet), event));
}

ClientPublication::ClientPublication(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                     std::shared_ptr<AppDialogSet> dialogSet, const std::string& event)
    : BaseUsage(manager, std::move(profile), std::move(dialogSet)), m_event(event)
{
}

ClientPublication::~ClientPublication() = default;

ClientPublicationHandler* ClientPublication::Handler() const
{
    return getManager().clientPublicationHandler(m_event);
}

ClientPublicationHandle ClientPublication::Self()
{
    return ClientPublicationHandle(std::static_pointer_cast<ClientPublication>(shared_from_this()));
}

void ClientPublication::sendInitialRequest(const SipMessage& request)
{
    // The template is kept without body and SIP-If-Match, so a refresh carries neither an old body
    // nor an old tag; Send puts back what each request needs.
    m_template = request;
    m_template.ClearBody();
    m_template.RemoveHeader("SIP-If-Match");
    std::string method;
    request.GetCSeq(m_cseq, method);
    m_body = MessageBody::Of(request);
    m_requestedExpires = request.Expires().value_or(getUserProfile()->getDefaultSubscriptionTime());
    m_auth = std::make_unique<DigestAuth>(getUserProfile());
    m_transaction = MakeCountingTransaction(*this, m_auth.get(), &ClientPublication::OnResponse, &ClientPublication::m_cseq);
    m_state = State::Publishing;
    m_lastHadBody = true;
    m_transaction->Send(request);
}

// Builds the next PUBLISH from the template with the CSeq raised by one: after a first request
// with CSeq 1 this one has 2. A refresh passes no body but the ETag, an update both, a fresh
// publication the body alone. `conditional` has no effect while m_etag is empty.
void ClientPublication::Send(bool withBody, bool conditional, uint32_t expires)
{
    SipMessage request = m_template;
    request.SetHeader("CSeq", std::to_string(++m_cseq) + " PUBLISH");
    request.SetHeader("Expires", std::to_string(expires));
    if (conditional && !m_etag.empty())
        request.SetHeader("SIP-If-Match", m_etag);
    if (withBody)
        m_body.Into(request);
    m_lastHadBody = withBody;
    m_transaction->Send(request);
}

void ClientPublication::OnResponse(const SipMessage& response)
{
    int code = response.StatusCode();
    if (code < 200)
        return;
    auto self = shared_from_this();
    ClientPublicationHandler* handler = Handler();
    // Tested before the status code: any final answer to the removal, an error too, ends the
    // publication through onRemove, and 412 or 423 starts no repeat.
    if (m_state == State::Removing) {
        Finish(true, response);
        return;
    }
    if (code < 300) {
        if (const std::string* etag = response.Header("SIP-ETag"))
            m_etag = std::string(Trim(*etag));
        // Without an Expires header the time asked for counts as granted.
        uint32_t granted = response.Expires().value_or(m_requestedExpires);
        {
            // The block ends the lock before the handler runs; the handler may call getEtag or
            // getExpires, which take the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(m_snapshotMutex);
            m_snapshotEtag = m_etag;
            m_grantedExpires = granted;
        }
        m_state = State::Published;
        // Both flags allow one repeat between two successes, so a server that keeps answering 412
        // or 423 cannot cause an endless loop.
        m_freshTried = false;
        m_intervalRaised = false;
        ScheduleRefresh(granted);
        if (handler)
            handler->onSuccess(Self(), response);
        // The handler may have ended the usage from within onSuccess; nothing may be sent after
        // that.
        if (isTerminated())
            return;
        // An end asked for during the PUBLISH goes before a waiting body. The state is already
        // Published, so DoEnd sends the removal instead of deferring it again.
        if (m_endRequested) {
            m_endRequested = false;
            DoEnd();
        } else if (m_havePendingBody) {
            m_havePendingBody = false;
            m_body = m_pendingBody;
            m_state = State::Publishing;
            Send(true, true, m_requestedExpires);
        }
        return;
    }
    if (code == 412 && !m_freshTried) {
        // The server forgot our entity: publish it anew, without SIP-If-Match (RFC 3903 4.1).
        KQ_INFO("ClientPublication: 412 for ETag " << m_etag << "; publishing anew");
        m_freshTried = true;
        m_etag.clear();
        Send(true, false, m_requestedExpires);
        return;
    }
    if (code == 423 && !m_intervalRaised) {
        if (std::optional<uint32_t> seconds = RaisedExpires(response, m_requestedExpires)) {
            m_intervalRaised = true;
            m_requestedExpires = *seconds;
            // Repeats the same kind of request: a refused refresh goes out again without a body, a
            // refused update with it. The raised time stays in m_requestedExpires for later
            // refreshes too.
            Send(m_lastHadBody, true, m_requestedExpires);
            return;
        }
    }
    int retryAfter = RetryAfterSeconds(response);
    // Once an end is waiting no retry is offered, and the failure closes the publication.
    if (handler && (response.IsLocal() || retryAfter >= 0) && !m_endRequested) {
        int delay = handler->onRequestRetry(Self(), retryAfter, response);
        if (isTerminated())
            return;
        if (delay >= 0) {
            m_state = State::RetryWait;
            // Without an ETag there is no entity to refresh, so the body must go along whatever
            // the last request carried.
            bool withBody = m_lastHadBody || m_etag.empty();
            std::weak_ptr<ClientPublication> weak = std::static_pointer_cast<ClientPublication>(self);
            // The weak pointer keeps the timer from holding the publication alive, and the state
            // test drops a retry that an update or end has overtaken.
            m_retryTimer.Start(static_cast<uint64_t>(delay) * 1000, [weak, withBody] {
                auto publication = weak.lock();
                if (publication && publication->m_state == State::RetryWait) {
                    publication->m_state = State::Publishing;
                    publication->Send(withBody, true, publication->m_requestedExpires);
                }
            });
            return;
        }
    }
    Finish(false, response);
}

// Replaces the running refresh timer; a grant of 0 leaves none. The refresh asks for
// m_requestedExpires again, not for the shorter time that may have been granted.
void ClientPublication::ScheduleRefresh(uint32_t granted)
{
    m_refreshTimer.Cancel();
    if (granted == 0)
        return;
    std::weak_ptr<ClientPublication> weak = std::static_pointer_cast<ClientPublication>(shared_from_this());
    m_refreshTimer.Start(static_cast<uint64_t>(RefreshDelaySeconds(granted)) * 1000, [weak] {
        auto self = weak.lock();
        if (self && self->m_state == State::Published) {
            self->m_state = State::Publishing;
            self->Send(false, true, self->m_requestedExpires);
        }
    });
}

// Removes the publication or defers that. While a PUBLISH is out the ETag may still change, so
// OnResponse comes back here after a 2xx. With no ETag there is no entity to name, and the usage
// ends without a request.
void ClientPublication::DoEnd()
{
    switch (m_state) {
    case State::Publishing:
        m_endRequested = true;
        return;
    case State::Removing:
        return;
    case State::Idle:
    case State::RetryWait:
        if (m_etag.empty()) {
            terminate();
            return;
        }
        break;
    case State::Published:
        break;
    }
    m_refreshTimer.Cancel();
    m_retryTimer.Cancel();
    m_state = State::Removing;
    Send(false, true, 0);
}

void ClientPublication::Finish(bool removed, const SipMessage& response)
{
    if (isTerminated())
        return;
    // The local pointer and the handle are taken before terminate, so the object outlives the
    // handler call, which sees a usage that has already ended.
    auto self = shared_from_this();
    ClientPublicationHandle handle = Self();
    terminate();
    if (ClientPublicationHandler* handler = Handler()) {
        if (removed)
            handler->onRemove(handle, response);
        else
            handler->onFailure(handle, response);
    }
}

void ClientPublication::releaseResources()
{
    m_refreshTimer.Cancel();
    m_retryTimer.Cancel();
    // The transaction was given a raw pointer to m_auth, so it goes first. Send must not be called
    // after this, as m_transaction is null.
    m_transaction.reset();
    m_auth.reset();
}

void ClientPublication::update(const MessageBody& body)
{
    runOnSipThread<ClientPublication>([body](ClientPublication& self) {
        if (self.m_state == State::Removing)
            return;
        // Only the newest waiting body is kept: with updates A and B during one PUBLISH, B alone
        // is sent.
        if (self.m_state == State::Publishing || self.m_state == State::Idle) {
            self.m_pendingBody = body;
            self.m_havePendingBody = true;
            return;
        }
        // In RetryWait the new body replaces the failed attempt and goes out at once.
        self.m_retryTimer.Cancel();
        self.m_body = body;
        self.m_state = State::Publishing;
        self.Send(true, true, self.m_requestedExpires);
    });
}

// Acts only in Published; in other states the call is dropped, not queued. A new expiry also
// applies to the later refreshes.
void ClientPublication::refresh(int expires)
{
    runOnSipThread<ClientPublication>([expires](ClientPublication& self) {
        if (self.m_state != State::Published)
            return;
        if (expires >= 0)
            self.m_requestedExpires = static_cast<uint32_t>(expires);
        self.m_state = State::Publishing;
        self.Send(false, true, self.m_requestedExpires);
    });
}

void ClientPublication::end()
{
    runOnSipThread<ClientPublication>([](ClientPublication& self) { self.DoEnd(); });
}

// The tag of the last 2xx. After a 412 m_etag is cleared, but this value stays until the next
// success.
std::string ClientPublication::getEtag() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshotEtag;
}

uint32_t ClientPublication::getExpires() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_grantedExpires;
}

}  // namespace sipusage
