// A classic STUN server played by a test: it listens on 127.0.0.1 (its
// primary address) and 127.0.0.2 (its other address, named in CHANGED-ADDRESS)
// and answers as one kind of NAT in front of the phone would let it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Runs its own thread; every accessor takes m_mutex.
class ScriptedStunServer {
public:
    // What the phone's side of the network does.
    enum class Nat {
        Blocked,             // nothing gets through
        SymmetricFirewall,   // no NAT, but only answers from where it sent to
        Open,                // no NAT, no filter
        FullCone,            // one public address for everyone
        Symmetric,           // a public address per destination
        PortRestrictedCone,  // answers only from the address and port sent to
        RestrictedCone,      // answers only from the address sent to
    };

    struct Request {
        std::string transactionId;
        uint32_t changeRequest = 0;
        bool toOtherAddress = false;  // arrived on 127.0.0.2
        uint16_t sourcePort = 0;
        bool answered = false;        // an answer was (or will be) sent
        std::chrono::steady_clock::time_point answeredAt{};
    };

    struct Options {
        Nat nat = Nat::FullCone;
        // The SIP socket's port: its requests are discovery tests, every other
        // port's are port mappings.
        uint16_t sipPort = 0;
        // The public port of the SIP socket behind a NAT (127.0.0.2:this).
        uint16_t publicSipPort = 0;
        // Port mappings: answered (after the delay) or never.
        bool answerPorts = true;
        std::chrono::milliseconds portDelay{0};
    };

    explicit ScriptedStunServer(Options options);
    ~ScriptedStunServer();
    ScriptedStunServer(const ScriptedStunServer&) = delete;
    ScriptedStunServer& operator=(const ScriptedStunServer&) = delete;

    // False when a socket could not be bound.
    bool Start();
    uint16_t Port() const { return m_port; }           // 127.0.0.1
    uint16_t OtherPort() const { return m_otherPort; }  // 127.0.0.2
    // The public port a mapped local port gets.
    static uint16_t PublicPortOf(uint16_t localPort) { return static_cast<uint16_t>(localPort + 1000); }
    // The NAT maps ports anew: from now on a local port's public port is
    // PublicPortOf(port) + shift.
    void ShiftPublicPorts(uint16_t shift) { m_portShift = shift; }

    std::vector<Request> Requests() const;
    // The request with this transaction id, if it arrived.
    bool Find(const std::string& transactionId, Request& out) const;

private:
    void Run();
    void Handle(int socket, bool other, const std::string& datagram, const struct sockaddr_in& from);

    Options m_options;
    int m_primary = -1;
    int m_other = -1;
    uint16_t m_port = 0;
    uint16_t m_otherPort = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint16_t> m_portShift{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    struct Pending {
        int socket;
        struct sockaddr_in to;
        std::string datagram;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<Pending> m_pending;  // m_thread only
};
