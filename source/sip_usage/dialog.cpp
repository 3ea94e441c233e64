// The state of one dialog.
#include "sip_usage/dialog.h"

namespace sipusage {

namespace {

// Hops a request may take; RFC 3261 8.1.1.6 recommends 70.
constexpr int kMaxForwards = 70;

bool FirstContactUri(const SipMessage& message, SipUri& out)
{
    std::vector<NameAddr> contacts = message.Contacts();
    if (contacts.empty() || contacts.front().IsWildcard() || contacts.front().Uri().Empty())
        return false;
    out = contacts.front().Uri();
    return true;
}

std::vector<NameAddr> RecordRoutes(const SipMessage& message)
{
    std::vector<NameAddr> routes;
    for (const std::string& value : message.HeaderValues("Record-Route")) {
        NameAddr route;
        if (NameAddr::Parse(value, route))
            routes.push_back(route);
    }
    return routes;
}

}  // namespace

std::shared_ptr<Dialog> Dialog::FromResponse(const SipMessage& request, const SipMessage& response)
{
    std::shared_ptr<Dialog> dialog(new Dialog);
    NameAddr from, to;
    std::string method;
    if (!request.GetFrom(from) || !response.GetTo(to) || to.Tag().empty() ||
        !request.GetCSeq(dialog->m_localCSeq, method))
        return nullptr;
    SipUri target;
    if (!FirstContactUri(response, target)) {
        // A 2xx must carry a Contact; without one the request URI is the best target.
        if (!request.GetRequestUri(target))
            return nullptr;
    }
    dialog->m_id = DialogId{request.CallId(), from.Tag(), to.Tag()};
    dialog->m_local = from;
    dialog->m_remote = to;
    dialog->m_remoteTarget = target;
    std::vector<NameAddr> routes = RecordRoutes(response);
    dialog->m_routeSet.assign(routes.rbegin(), routes.rend());
    std::vector<NameAddr> contacts = request.Contacts();
    if (!contacts.empty())
        dialog->m_localContact = contacts.front();
    return dialog;
}

std::shared_ptr<Dialog> Dialog::FromRequest(const SipMessage& request, const std::string& localTag,
                                             const NameAddr& localContact)
{
    std::shared_ptr<Dialog> dialog(new Dialog);
    NameAddr from, to;
    uint32_t cseq = 0;
    std::string method;
    SipUri target;
    if (!request.GetFrom(from) || !request.GetTo(to) || !request.GetCSeq(cseq, method) ||
        !FirstContactUri(request, target))
        return nullptr;
    to.SetTag(localTag);
    dialog->m_id = DialogId{request.CallId(), localTag, from.Tag()};
    dialog->m_local = to;
    dialog->m_remote = from;
    dialog->m_remoteTarget = target;
    dialog->m_routeSet = RecordRoutes(request);
    dialog->m_localContact = localContact;
    dialog->m_remoteCSeq = cseq;
    dialog->m_haveRemoteCSeq = true;
    // Our own sequence starts anywhere; a small random-free start is enough.
    dialog->m_localCSeq = 0;
    return dialog;
}

void Dialog::FillRequest(SipMessage& request, const std::string& method, uint32_t cseq) const
{
    bool strict = !m_routeSet.empty() && !m_routeSet.front().Uri().Params().Has("lr");
    std::vector<NameAddr> routes = m_routeSet;
    if (strict) {
        // RFC 3261 12.2.1.1: a strict router gets the target as its last Route.
        SipUri first = routes.front().Uri();
        routes.erase(routes.begin());
        routes.push_back(NameAddr(m_remoteTarget));
        request.SetRequestUri(first.ToString());
    } else {
        request.SetRequestUri(m_remoteTarget.ToString());
    }
    for (const NameAddr& route : routes)
        request.AddHeader("Route", route.ToString());
    request.AddHeader("Max-Forwards", std::to_string(kMaxForwards));
    request.AddHeader("To", m_remote.ToString());
    request.AddHeader("From", m_local.ToString());
    request.AddHeader("Call-ID", m_id.callId);
    request.AddHeader("CSeq", std::to_string(cseq) + " " + method);
    if (method != "ACK" && method != "CANCEL" && !m_localContact.Uri().Empty())
        request.AddHeader("Contact", m_localContact.ToString());
}

SipMessage Dialog::MakeRequest(const std::string& method)
{
    SipMessage request = SipMessage::MakeRequest(method, "");
    FillRequest(request, method, NextCSeq());
    return request;
}

SipMessage Dialog::MakeAck(uint32_t inviteCSeq) const
{
    SipMessage request = SipMessage::MakeRequest("ACK", "");
    FillRequest(request, "ACK", inviteCSeq);
    return request;
}

void Dialog::UpdateRemoteTarget(const SipMessage& message)
{
    SipUri target;
    if (FirstContactUri(message, target))
        m_remoteTarget = target;
}

bool Dialog::AcceptRemoteCSeq(uint32_t cseq)
{
    if (m_haveRemoteCSeq && cseq < m_remoteCSeq)
        return false;
    m_remoteCSeq = cseq;
    m_haveRemoteCSeq = true;
    return true;
}

}  // namespace sipusage
