// One request that arrived and our responses to it.
#include "sip_usage/server_transaction.h"

#include <cinttypes>
#include <cstdio>

#include "core/log.h"
#include "sip_usage/libre.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/usage_manager.h"

namespace sipusage {

const char* ReasonPhrase(int code)
{
    switch (code) {
    case 100: return "Trying";
    case 180: return "Ringing";
    case 181: return "Call Is Being Forwarded";
    case 182: return "Queued";
    case 183: return "Session Progress";
    case 200: return "OK";
    case 202: return "Accepted";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Moved Temporarily";
    case 305: return "Use Proxy";
    case 380: return "Alternative Service";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 412: return "Conditional Request Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request-URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Unsupported URI Scheme";
    case 420: return "Bad Extension";
    case 421: return "Extension Required";
    case 423: return "Interval Too Brief";
    case 480: return "Temporarily Unavailable";
    case 481: return "Call/Transaction Does Not Exist";
    case 482: return "Loop Detected";
    case 483: return "Too Many Hops";
    case 484: return "Address Incomplete";
    case 485: return "Ambiguous";
    case 486: return "Busy Here";
    case 487: return "Request Terminated";
    case 488: return "Not Acceptable Here";
    case 489: return "Bad Event";
    case 491: return "Request Pending";
    case 493: return "Undecipherable";
    case 500: return "Server Internal Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Server Time-out";
    case 505: return "Version Not Supported";
    case 513: return "Message Too Large";
    case 600: return "Busy Everywhere";
    case 603: return "Decline";
    case 604: return "Does Not Exist Anywhere";
    case 606: return "Not Acceptable";
    default: break;
    }
    if (code < 200)
        return "Session Progress";
    if (code < 300)
        return "OK";
    if (code < 400)
        return "Redirect";
    if (code < 500)
        return "Request Failure";
    if (code < 600)
        return "Server Failure";
    return "Global Failure";
}

ServerTransaction::ServerTransaction(UsageManager& manager, const struct sip_msg* msg,
                                     std::shared_ptr<SipMessage> request)
    : m_manager(manager), m_msg(static_cast<struct sip_msg*>(mem_ref(const_cast<struct sip_msg*>(msg)))),
      m_request(std::move(request))
{
    std::string toTag = m_request->ToTag();
    if (!toTag.empty()) {
        m_localTag = toTag;
    } else {
        char tag[32];
        std::snprintf(tag, sizeof tag, "%016" PRIx64, static_cast<uint64_t>(msg->tag));
        m_localTag = tag;
    }
    ViaHeader via;
    m_rport = m_request->GetTopVia(via) && via.Params().Has("rport");
    if (m_request->Method() != "ACK") {
        if (sip_strans_alloc(&m_strans, m_manager.Sip(), msg, &ServerTransaction::OnCancel, this) != 0)
            m_strans = nullptr;
    }
}

ServerTransaction::~ServerTransaction()
{
    if (m_finalCode == 0 && m_request->Method() != "ACK" && m_manager.Sip())
        Respond(500, "Server Internal Error");
    // libre forgets the transaction pointer after a final response; before
    // one, dropping it removes the transaction.
    mem_deref(m_strans);
    mem_deref(m_lastResponse);
    mem_deref(m_msg);
}

void ServerTransaction::OnCancel(void* arg)
{
    auto* self = static_cast<ServerTransaction*>(arg);
    std::function<void()> handler = self->m_onCancel;
    if (handler)
        handler();
}

void ServerTransaction::Respond(int code, const std::string& reason)
{
    Respond(SipMessage::MakeResponse(code, reason.empty() ? ReasonPhrase(code) : reason));
}

void ServerTransaction::Respond(const SipMessage& status, bool recordRoute)
{
    if (m_request->Method() == "ACK")
        return;
    if (m_finalCode != 0) {
        KQ_WARNING("ServerTransaction: " << m_request->Brief() << " already answered " << m_finalCode);
        return;
    }
    int code = status.StatusCode();
    std::string reason = status.Reason().empty() ? ReasonPhrase(code) : status.Reason();
    // Headers libre writes itself are dropped from ours.
    SipMessage extra = SipMessage::MakeResponse(code, reason);
    for (const SipMessage::HeaderField& field : status.Headers()) {
        bool skip = false;
        for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq", "Record-Route", "Content-Length", "Server",
                                 "Content-Type"})
            if (EqualsNoCase(field.name, name))
                skip = true;
        if (!skip)
            extra.AddHeader(field.name, field.value);
    }
    if (!status.Body().empty()) {
        const std::string* type = status.Header("Content-Type");
        extra.SetBody(type ? *type : std::string("application/octet-stream"), status.Body());
    }
    std::string text = extra.EncodeHeadersAndBody();
    struct mbuf* response = nullptr;
    int err = sip_treplyf(&m_strans, &response, m_manager.Sip(), m_msg, recordRoute, static_cast<uint16_t>(code),
                          reason.c_str(), "%b", text.data(), text.size());
    if (err) {
        KQ_WARNING("ServerTransaction: response " << code << " to " << m_request->Brief() << " not sent: " << err);
        mem_deref(response);
    } else {
        // libre writes a response into a 1 KB buffer and keeps it to resend
        // a final answer until it is acknowledged or timed out (32 s for an
        // INVITE nobody acknowledges): it keeps only what the message takes.
        if (response && response->end < response->size)
            mbuf_resize(response, response->end);
        mem_deref(m_lastResponse);
        m_lastResponse = response;
        KQ_DEBUG("respond " << code << " " << reason << " to " << m_request->Brief());
    }
    if (code >= 200)
        m_finalCode = code;
}

void ServerTransaction::Retransmit()
{
    if (!m_lastResponse)
        return;
    struct sa destination;
    sip_reply_addr(&destination, m_msg, m_rport);
    m_lastResponse->pos = 0;
    sip_send(m_manager.Sip(), m_msg->sock, m_msg->tp, &destination, m_lastResponse);
}

}  // namespace sipusage
