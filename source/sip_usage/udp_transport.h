// The STUN tests of the SIP UDP socket: binding requests sent from that
// socket for several callers at once, and the binding responses taken off
// it before the SIP parser sees them, matched to their test by transaction id.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "sip_usage/transport_tuple.h"
#include "stun/stun_message.h"

struct udp_sock;
struct udp_helper;
struct sa;
struct mbuf;

namespace sipusage {

class UsageManager;

// The state of one test id: the request last sent for it and what its
// response said.
struct StunTestRecord {
    StunMessage::TransactionId transactionId{};
    TransportTuple mapped;   // MAPPED-ADDRESS of the matching response
    TransportTuple changed;  // CHANGED-ADDRESS of the matching response
    bool result = false;     // set by a matching response, cleared by a new request
};

// Any thread sends and collects; the receive hook and the sends run on the
// SIP thread. m_mutex guards the records; it is taken after every lock of
// the callers (the STUN servers' locks) and nothing is called under it.
class UdpTransport {
public:
    explicit UdpTransport(UsageManager& manager) : m_manager(manager) {}
    UdpTransport(const UdpTransport&) = delete;
    UdpTransport& operator=(const UdpTransport&) = delete;
    ~UdpTransport();

    // Queues a binding request for test `testId` to `destination` (an IPv4
    // address); it leaves the SIP UDP socket on the SIP thread's next turn.
    // The record forgets any earlier result. Always true.
    bool stunSendTest(const TransportTuple& destination, bool changeIp, bool changePort, uint32_t testId);
    // The addresses of the response to the last request of `testId`; false
    // while none has arrived (or the id was never used). Reading keeps the result.
    bool stunResult(TransportTuple& mapped, TransportTuple& changed, uint32_t testId) const;
    // The transaction id of the last request of `testId`; false for an unused id.
    bool stunTransactionId(uint32_t testId, StunMessage::TransactionId& id) const;

    // The address and port the SIP UDP socket is bound to (the address may be 0.0.0.0).
    void SetLocal(const TransportTuple& local);
    TransportTuple Local() const;

    // SIP thread: puts the receive hook on libre's socket (once).
    bool Attach(struct udp_sock* socket);
    // SIP thread: takes the hook off before libre's socket goes.
    void Detach();
    bool IsAttached() const { return m_attached.load(); }

    // What the hook does with one datagram of the SIP socket: true when it is
    // a binding response and so consumed (matched to a test or dropped).
    bool OnDatagram(const uint8_t* data, size_t size);

private:
    static bool Receive(struct sa* source, struct mbuf* mb, void* arg);
    void SendNow(const TransportTuple& destination, const std::vector<uint8_t>& bytes);

    UsageManager& m_manager;
    struct udp_sock* m_socket = nullptr;  // SIP thread only
    struct udp_helper* m_helper = nullptr;  // SIP thread only
    std::atomic<bool> m_attached{false};
    mutable std::mutex m_mutex;
    std::map<uint32_t, StunTestRecord> m_tests;
    TransportTuple m_local;  // m_mutex
};

}  // namespace sipusage
