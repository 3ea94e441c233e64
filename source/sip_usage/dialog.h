// The state of one dialog: its identity, route set, remote target and
// sequence numbers, and the making of requests inside it (RFC 3261 12).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sip_usage/dialog_id.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

// SIP thread only. Shared (by shared pointer) between the usages of one
// dialog, an invite session and the subscriptions a REFER made in it.
class Dialog {
public:
    // The caller's side, from our request and a response that carries a To tag.
    // Null when the response has no usable Contact (RFC 3261 12.1.2).
    static std::shared_ptr<Dialog> FromResponse(const SipMessage& request, const SipMessage& response);
    // The answerer's side, from the request and the tag and Contact of our responses.
    static std::shared_ptr<Dialog> FromRequest(const SipMessage& request, const std::string& localTag,
                                               const NameAddr& localContact);

    const DialogId& Id() const { return m_id; }
    const NameAddr& LocalAddress() const { return m_local; }    // From of our requests, with our tag
    const NameAddr& RemoteAddress() const { return m_remote; }  // To of our requests, with theirs
    const SipUri& RemoteTarget() const { return m_remoteTarget; }
    const std::vector<NameAddr>& RouteSet() const { return m_routeSet; }
    const NameAddr& LocalContact() const { return m_localContact; }
    void SetLocalContact(const NameAddr& contact) { m_localContact = contact; }

    // A request of `method` with Request-URI, Route, To, From, Call-ID, the
    // next local CSeq, Contact and Max-Forwards filled in.
    SipMessage MakeRequest(const std::string& method);
    // The ACK for a 2xx to the INVITE that had CSeq `inviteCSeq`.
    SipMessage MakeAck(uint32_t inviteCSeq) const;
    uint32_t NextCSeq() { return ++m_localCSeq; }
    uint32_t LocalCSeq() const { return m_localCSeq; }
    void SetLocalCSeq(uint32_t cseq) { m_localCSeq = cseq; }

    // A target refresh (re-INVITE, its 2xx, NOTIFY, ...) moves the remote target.
    void UpdateRemoteTarget(const SipMessage& message);
    // False when `cseq` is lower than one already seen (the request is out of
    // order, RFC 3261 12.2.2); records it otherwise.
    bool AcceptRemoteCSeq(uint32_t cseq);

private:
    Dialog() = default;
    void FillRequest(SipMessage& request, const std::string& method, uint32_t cseq) const;

    DialogId m_id;
    NameAddr m_local;
    NameAddr m_remote;
    SipUri m_remoteTarget;
    std::vector<NameAddr> m_routeSet;
    NameAddr m_localContact;
    uint32_t m_localCSeq = 0;
    uint32_t m_remoteCSeq = 0;
    bool m_haveRemoteCSeq = false;
};

}  // namespace sipusage
