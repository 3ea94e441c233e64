// One request we send and its responses.
#include "sip_usage/client_transaction.h"

#include <cstring>
#include <string_view>

#include "core/log.h"
#include "sip_usage/digest_auth.h"
#include "sip_usage/libre.h"
#include "sip_usage/libre_message.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/tls_security.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/via_header.h"
#include "sip_usage/user_profile.h"

namespace sipusage {

namespace {

// A usage answers at most this many challenges for one request (a stale
// nonce may come back once more than a first challenge).
constexpr int kMaxChallengeAnswers = 3;

}  // namespace

bool RewriteViaSentBy(struct mbuf* mb, const std::string& host, uint16_t port)
{
    // libre has written the request line and its Via, nothing else, from the start of the buffer.
    std::string head(reinterpret_cast<const char*>(mb->buf), mb->pos);
    const std::string_view prefix = "\r\nVia: SIP/2.0/";
    const size_t via = head.find(prefix);
    if (via == std::string::npos)
        return false;
    size_t start = head.find(' ', via + prefix.size());
    if (start == std::string::npos)
        return false;
    ++start;
    const size_t hostEnd = head.find_first_of(":;\r", start);
    if (hostEnd == std::string::npos)
        return false;
    size_t end = hostEnd;
    if (port != 0 && head[hostEnd] == ':') {
        end = head.find_first_of(";\r", hostEnd);
        if (end == std::string::npos)
            return false;
    }
    std::string sentBy = host;
    if (port != 0)
        sentBy += ":" + std::to_string(port);
    head.replace(start, end - start, sentBy);
    mbuf_rewind(mb);
    return mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(head.data()), head.size()) == 0;
}

struct ClientTransactionCallbacks {
    static int Send(enum sip_transp tp, const struct sa* src, const struct sa* dst, struct mbuf* mb, void* arg)
    {
        return static_cast<ClientTransaction*>(arg)->HandleSend(tp, src, dst, mb);
    }
    static void Response(int err, const struct sip_msg* msg, void* arg)
    {
        static_cast<ClientTransaction*>(arg)->HandleResponse(err, msg);
    }
};

ClientTransaction::ClientTransaction(UsageManager& manager, std::shared_ptr<UserProfile> profile, DigestAuth* auth,
                                     ResponseCallback onResponse)
    : m_manager(manager), m_profile(std::move(profile)), m_auth(auth), m_onResponse(std::move(onResponse))
{
}

ClientTransaction::~ClientTransaction()
{
    // libre clears our pointer when the request ends; a pending one is
    // dropped (a pending INVITE is cancelled by libre) without calling back.
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    mem_deref(m_lastFinal);
}

void ClientTransaction::PreloadRoute()
{
    std::optional<SipUri> proxy = m_profile ? m_profile->getOutboundProxy() : std::nullopt;
    if (!proxy || !m_draft.ToTag().empty())
        return;
    // RFC 3261 8.1.2: a request outside a dialog reaches the outbound proxy
    // by a route set pre-loaded with it. The proxy takes its own entry off;
    // what it records with Record-Route becomes the dialog's route set,
    // which the dialog's requests follow (12.2.1.1).
    proxy->Params().SetFlag("lr");
    m_draft.PrependHeader("Route", NameAddr(*proxy).ToString());
}

void ClientTransaction::Send(SipMessage request)
{
    m_draft = std::move(request);
    PreloadRoute();
    m_sent = m_draft;
    m_challengesAnswered = 0;
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    Start(true);
}

void ClientTransaction::SendStateless(SipMessage request)
{
    m_draft = std::move(request);
    PreloadRoute();
    m_sent = m_draft;
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    Start(false);
}

void ClientTransaction::Cancel()
{
    if (m_request)
        sip_request_cancel(m_request);
}

bool ClientTransaction::Start(bool stateful)
{
    SipUri next;
    std::optional<SipUri> proxy = m_profile ? m_profile->getOutboundProxy() : std::nullopt;
    if (proxy && m_draft.ToTag().empty())
        KQ_DEBUG("Using outbound proxy: " << proxy->ToString() << " -> " << m_draft.Brief());
    else
        KQ_DEBUG("Send: " << m_draft.Brief());
    // The first Route, else the Request-URI (RFC 3261 8.1.2).
    std::vector<std::string> routes = m_draft.HeaderValues("Route");
    NameAddr route;
    if (!routes.empty() && NameAddr::Parse(routes.front(), route))
        next = route.Uri();
    else
        m_draft.GetRequestUri(next);
    if (!next.IsSip()) {
        KQ_WARNING("ClientTransaction: no SIP next hop for " << m_draft.Brief());
        FailLater(EINVAL);
        return false;
    }
    // libre routes only "sip:" next hops; sips means TLS to the same place.
    std::optional<std::string> transport = next.Params().Get("transport");
    m_tls = next.Scheme() == "sips" || (transport && EqualsNoCase(*transport, "tls"));
    if (next.Scheme() == "sips") {
        next.SetScheme("sip");
        next.Params().Set("transport", "tls");
    }
    m_nextHopHost = next.Params().Has("maddr") ? *next.Params().Get("maddr") : next.Host();
    std::string routeText = next.ToString();
    struct pl routePl;
    pl_set_str(&routePl, routeText.c_str());
    struct uri routeUri;
    if (uri_decode(&routeUri, &routePl) != 0) {
        FailLater(EINVAL);
        return false;
    }
    struct mbuf* empty = mbuf_alloc(1);
    if (!empty) {
        FailLater(ENOMEM);
        return false;
    }
    // libre keeps our pointer while a name is being resolved, also for a
    // request without transaction; holding the request lets the destructor
    // drop it before this object goes.
    int err = sip_request(&m_request, m_manager.Sip(), stateful, m_draft.Method().c_str(), -1,
                          m_draft.RequestUriText().c_str(), -1, &routeUri, empty, 0,
                          &ClientTransactionCallbacks::Send, stateful ? &ClientTransactionCallbacks::Response : nullptr,
                          this);
    mem_deref(empty);
    if (err) {
        KQ_WARNING("ClientTransaction: " << m_draft.Brief() << " not sent: " << std::strerror(err));
        if (stateful)
            FailLater(err);
        return false;
    }
    return true;
}

int ClientTransaction::HandleSend(int transport, const struct sa* source, const struct sa* destination,
                                  struct mbuf* mb)
{
    SipMessage out = m_draft;
    TransportTuple local = TupleFromLibre(source, transport);
    TransportTuple remote = TupleFromLibre(destination, transport);
    // libre names the address of the transport it took; with the transports
    // on every address of ours, Via and Contact name the one towards this
    // destination, which the peer can reach us on.
    const std::string towards = m_manager.localAddressTowards(remote.address, local.transport);
    if (!towards.empty() && towards != local.address) {
        if (RewriteViaSentBy(mb, towards, 0))
            local.address = towards;
        else
            KQ_WARNING("ClientTransaction: no Via to name " << towards << " in " << m_draft.Brief());
    }
    m_manager.CompleteContact(out, local, m_profile.get());
    if (m_profile) {
        if (std::shared_ptr<MessageDecorator> decorator = m_profile->getOutboundDecorator())
            Decorate(*decorator, out, local, remote, mb);
    }
    if (transport == SIP_TRANSP_TLS && m_manager.Security())
        m_manager.Security()->SetPendingHost(m_nextHopHost);
    size_t before = mb->pos;
    if (m_auth && m_auth->Raw() && out.Method() != "ACK" && out.Method() != "CANCEL")
        sip_auth_encode(mb, m_auth->Raw(), out.Method().c_str(), out.RequestUriText().c_str());
    m_sentWithCredentials = mb->pos != before;
    std::string text = out.EncodeHeadersAndBody();
    int err = mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    m_sent = std::move(out);
    KQ_DEBUG("send " << m_sent.Brief() << " to " << remote.ToString() << "\n" << m_sent.Encode());
    return err;
}

void ClientTransaction::Decorate(MessageDecorator& decorator, SipMessage& out, const TransportTuple& local,
                                 const TransportTuple& remote, struct mbuf* mb)
{
    // libre has written the request line and its Via before it calls us:
    // the decorator sees that Via as the message's topmost one, and a new
    // sent-by goes back into libre's line with branch and rport untouched.
    std::string written(reinterpret_cast<const char*>(mb->buf), mb->pos);
    size_t line = written.find("\r\nVia:");
    size_t valueStart = line == std::string::npos ? line : line + 7;
    size_t valueEnd = line == std::string::npos ? line : written.find("\r\n", valueStart);
    if (line == std::string::npos || valueEnd == std::string::npos) {
        decorator.decorateRequest(out, local, remote);
        return;
    }
    while (valueStart < valueEnd && written[valueStart] == ' ')
        ++valueStart;
    std::string value = written.substr(valueStart, valueEnd - valueStart);
    ViaHeader before;
    if (!ViaHeader::Parse(value, before)) {
        decorator.decorateRequest(out, local, remote);
        return;
    }
    out.PrependHeader("Via", value);
    decorator.decorateRequest(out, local, remote);
    ViaHeader after;
    bool changed = out.GetTopVia(after) && (after.Host() != before.Host() || after.Port() != before.Port());
    out.RemoveHeader("Via");
    if (!changed)
        return;
    // The sent-by follows the sent-protocol and ends where the parameters start.
    size_t sentBy = value.find_first_of(" \t", value.find('/'));
    while (sentBy != std::string::npos && sentBy < value.size() && (value[sentBy] == ' ' || value[sentBy] == '\t'))
        ++sentBy;
    if (sentBy == std::string::npos || sentBy >= value.size())
        return;
    size_t params = value.find(';', sentBy);
    std::string host = after.Host().find(':') != std::string::npos ? "[" + after.Host() + "]" : after.Host();
    std::string hostPort = after.Port() ? host + ":" + std::to_string(after.Port()) : host;
    std::string rewritten = value.substr(0, sentBy) + hostPort +
                            (params == std::string::npos ? std::string() : value.substr(params));
    written = written.substr(0, valueStart) + rewritten + written.substr(valueEnd);
    mb->pos = 0;
    mb->end = 0;
    mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(written.data()), written.size());
}

void ClientTransaction::HandleResponse(int err, const struct sip_msg* msg)
{
    std::unique_ptr<SipMessage> response;
    if (msg) {
        std::string why;
        response = FromLibre(msg, &why);
        if (!response) {
            // libre read it but this layer's parser did not: keep the status.
            KQ_WARNING("ClientTransaction: unreadable response (" << why << ") to " << m_sent.Brief());
            std::string reason(msg->reason.p ? msg->reason.p : "", msg->reason.p ? msg->reason.l : 0);
            response = std::make_unique<SipMessage>(LocalResponse(msg->scode, reason));
        }
        KQ_DEBUG("received " << response->Brief() << " from " << response->Source().ToString());
        if (msg->scode >= 200) {
            mem_deref(m_lastFinal);
            m_lastFinal = static_cast<struct sip_msg*>(mem_ref(const_cast<struct sip_msg*>(msg)));
        }
        if ((msg->scode == 401 || msg->scode == 407) && AnswerChallenge(msg))
            return;
    } else {
        std::string reason;
        int code = 503;
        if (err == ETIMEDOUT) {
            code = 408;
            reason = "Request Timeout";
        } else {
            std::string tls = m_tls && m_manager.Security() ? m_manager.Security()->TakeFailure(m_nextHopHost)
                                                            : std::string();
            reason = tls.empty() ? std::string(std::strerror(err)) : "TLS " + tls;
        }
        KQ_WARNING("ClientTransaction: " << m_sent.Brief() << " failed: " << code << " " << reason);
        response = std::make_unique<SipMessage>(LocalResponse(code, reason));
    }
    // The callback may destroy this object.
    ResponseCallback callback = m_onResponse;
    if (callback)
        callback(*response);
}

bool ClientTransaction::AnswerChallenge(const struct sip_msg* msg)
{
    if (!m_auth || m_challengesAnswered >= kMaxChallengeAnswers)
        return false;
    int err = m_auth->Authenticate(msg);
    if (err == EAUTH && m_challengesAnswered == 0 && m_sentWithCredentials) {
        // Credentials cached from an earlier request met a fresh nonce: that
        // counts as this request's first challenge.
        m_auth->Reset();
        err = m_auth->Authenticate(msg);
    }
    if (err) {
        KQ_INFO("ClientTransaction: challenge to " << m_sent.Brief() << " not answered ("
                                                   << (err == EAUTH ? "credentials refused" : std::strerror(err))
                                                   << ")");
        return false;
    }
    ++m_challengesAnswered;
    uint32_t cseq = 0;
    std::string method;
    m_sent.GetCSeq(cseq, method);
    uint32_t next = m_nextCSeq ? m_nextCSeq() : cseq + 1;
    m_draft.SetHeader("CSeq", std::to_string(next) + " " + m_draft.Method());
    if (!Start(true))
        return true;  // the failure arrives from FailLater
    return true;
}

void ClientTransaction::FailLater(int err)
{
    m_failTimer.Start(0, [this, err] {
        std::string tls = m_tls && m_manager.Security() ? m_manager.Security()->TakeFailure(m_nextHopHost)
                                                        : std::string();
        std::string reason = tls.empty() ? std::string(std::strerror(err)) : "TLS " + tls;
        ResponseCallback callback = m_onResponse;
        SipMessage response = LocalResponse(503, reason);
        if (callback)
            callback(response);
    });
}

SipMessage ClientTransaction::LocalResponse(int code, const std::string& reason) const
{
    SipMessage response = SipMessage::MakeResponse(code, reason);
    for (const char* name : {"From", "To", "Call-ID", "CSeq"})
        if (const std::string* value = m_sent.Header(name))
            response.AddHeader(name, *value);
    response.SetLocal(true);
    return response;
}

}  // namespace sipusage
