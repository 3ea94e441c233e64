// One request we send and its responses: next-hop choice (a route
// pre-loaded with the outbound proxy, Route, Request-URI), RFC 3263 resolution and retransmission by libre,
// digest answers to 401/407, and local responses for timeouts and transport
// or TLS failures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sip_usage/sip_message.h"
#include "sip_usage/sip_timer.h"

struct sip_request;
struct sip_msg;
struct mbuf;
struct sa;

namespace sipusage {

class DigestAuth;
class MessageDecorator;
struct TransportTuple;
class UsageManager;
class UserProfile;

// Puts `host` (and `port`, unless 0) into the sent-by of the Via that libre
// wrote at the start of `mb`, keeping its branch and other parameters.
// False when `mb` holds no such Via.
bool RewriteViaSentBy(struct mbuf* mb, const std::string& host, uint16_t port);

// SIP thread only. Owned by a usage; destroying it abandons the request
// quietly (an INVITE still pending is cancelled).
class ClientTransaction {
public:
    using ResponseCallback = std::function<void(const SipMessage& response)>;

    ClientTransaction(UsageManager& manager, std::shared_ptr<UserProfile> profile, DigestAuth* auth,
                      ResponseCallback onResponse);
    ClientTransaction(const ClientTransaction&) = delete;
    ClientTransaction& operator=(const ClientTransaction&) = delete;
    ~ClientTransaction();

    // Sends `request` (complete but for Via). Every response, provisional or
    // final, reaches the callback, except challenges the credentials answer:
    // the request then goes again with the CSeq that `nextCSeq` gives.
    // Failures to send at all arrive as a local 503 on the callback, later.
    void Send(SipMessage request);
    // Sends without a transaction (an ACK for a 2xx): no response, no retry.
    void SendStateless(SipMessage request);
    // Cancels a pending INVITE (the CANCEL waits for a provisional response).
    void Cancel();
    bool Pending() const { return m_request != nullptr; }

    // The request as last sent: real Contact, CSeq and credentials.
    const SipMessage& Sent() const { return m_sent; }
    // libre's copy of the last final response (null before one); valid until
    // the next Send or the end of this object. Registrations start their
    // connection keep-alive on it.
    const struct sip_msg* LastFinalResponse() const { return m_lastFinal; }
    // Gives the CSeq for a request sent again with credentials; default: the old one plus one.
    void SetCSeqSource(std::function<uint32_t()> nextCSeq) { m_nextCSeq = std::move(nextCSeq); }

private:
    // Puts the profile's outbound proxy in front of the Route headers of a
    // request outside a dialog.
    void PreloadRoute();
    bool Start(bool stateful);
    void FailLater(int err);
    SipMessage LocalResponse(int code, const std::string& reason) const;
    bool AnswerChallenge(const struct sip_msg* msg);
    // Runs the profile's decorator over the request and the Via libre wrote into `mb`.
    void Decorate(MessageDecorator& decorator, SipMessage& out, const TransportTuple& local,
                  const TransportTuple& remote, struct mbuf* mb);
    int HandleSend(int transport, const struct sa* source, const struct sa* destination, struct mbuf* mb);
    void HandleResponse(int err, const struct sip_msg* msg);
    friend struct ClientTransactionCallbacks;

    UsageManager& m_manager;
    std::shared_ptr<UserProfile> m_profile;
    DigestAuth* m_auth;
    ResponseCallback m_onResponse;
    std::function<uint32_t()> m_nextCSeq;
    struct sip_request* m_request = nullptr;
    struct sip_msg* m_lastFinal = nullptr;
    SipMessage m_draft;
    SipMessage m_sent;
    std::string m_nextHopHost;
    bool m_tls = false;
    bool m_sentWithCredentials = false;
    int m_challengesAnswered = 0;
    SipTimer m_failTimer;
};

// The transaction of a usage outside a dialog, with the usage's profile and
// `auth`: its responses reach `onResponse` while the usage lives, and every
// request it sends again (with credentials) takes the next number of the
// usage's counter `cseq`.
template <class Usage>
std::unique_ptr<ClientTransaction> MakeCountingTransaction(Usage& usage, DigestAuth* auth,
                                                          void (Usage::*onResponse)(const SipMessage&),
                                                          uint32_t Usage::*cseq)
{
    std::weak_ptr<Usage> weak = std::static_pointer_cast<Usage>(usage.shared_from_this());
    auto transaction = std::make_unique<ClientTransaction>(usage.getManager(), usage.getUserProfile(), auth,
                                                           [weak, onResponse](const SipMessage& response) {
                                                               if (auto self = weak.lock())
                                                                   ((*self).*onResponse)(response);
                                                           });
    transaction->SetCSeqSource([weak, cseq]() -> uint32_t {
        auto self = weak.lock();
        return self ? ++((*self).*cseq) : 0;
    });
    return transaction;
}

}  // namespace sipusage
