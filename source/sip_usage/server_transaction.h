// One request that arrived and our responses to it, on libre's server
// transaction (which absorbs retransmissions and answers CANCEL).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sip_usage/sip_message.h"

struct sip_msg;
struct sip_strans;
struct mbuf;

namespace sipusage {

class UsageManager;

// SIP thread only. Owned by the manager or a usage; a request left without a
// final response when the object goes gets 500.
class ServerTransaction {
public:
    ServerTransaction(UsageManager& manager, const struct sip_msg* msg, std::shared_ptr<SipMessage> request);
    ServerTransaction(const ServerTransaction&) = delete;
    ServerTransaction& operator=(const ServerTransaction&) = delete;
    ~ServerTransaction();

    const SipMessage& Request() const { return *m_request; }
    std::shared_ptr<SipMessage> RequestPtr() const { return m_request; }
    // The tag of To in our responses: the request's, else the one libre adds.
    const std::string& LocalTag() const { return m_localTag; }

    // Sends a response made of `status`'s code and reason and its headers and
    // body, after the Via, From, To, Call-ID and CSeq that libre copies from
    // the request (Record-Route too when `recordRoute`).
    void Respond(const SipMessage& status, bool recordRoute = false);
    void Respond(int code, const std::string& reason = std::string());
    // Re-sends the last response (a 2xx to INVITE until its ACK arrives).
    void Retransmit();

    bool Answered() const { return m_finalCode != 0; }
    int FinalCode() const { return m_finalCode; }
    // INVITE: called when a CANCEL for it arrived (libre answered the CANCEL).
    void SetCancelHandler(std::function<void()> handler) { m_onCancel = std::move(handler); }

private:
    static void OnCancel(void* arg);

    UsageManager& m_manager;
    struct sip_msg* m_msg = nullptr;
    struct sip_strans* m_strans = nullptr;
    struct mbuf* m_lastResponse = nullptr;
    std::shared_ptr<SipMessage> m_request;
    std::string m_localTag;
    int m_finalCode = 0;
    bool m_rport = false;
    std::function<void()> m_onCancel;
};

// The reason phrase RFC 3261 gives a status code ("OK", "Not Found", ...).
const char* ReasonPhrase(int code);

}  // namespace sipusage
