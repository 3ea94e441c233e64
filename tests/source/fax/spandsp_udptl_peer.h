// spandsp's T.38 terminal as a fax peer on a real UDP socket on 127.0.0.1:
// its IFP packets travel in UDPTL datagrams made and read by our udptl unit
// (spandsp 0.0.6 has no UDPTL of its own), on a thread of the peer's own
// driven by the wall clock, as a fax machine behind a gateway would be.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "fax/udptl.h"

namespace fax_test {

// Set up on the test thread (T30() for files and identifiers), then Start;
// from then on the peer's thread alone touches spandsp and the socket until
// Stop or the destructor joins it. m_mutex guards the datagram counts.
class SpandspUdptlPeer {
public:
    explicit SpandspUdptlPeer(bool calling)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_t38 = t38_terminal_init(nullptr, calling, Send, this);
        m_t30 = t38_terminal_get_t30_state(m_t38);
        m_core = t38_terminal_get_t38_core_state(m_t38);
        t38_set_t38_version(m_core, 0);
        t30_set_ecm_capability(m_t30, 0);
        t30_set_phase_e_handler(m_t30, PhaseE, this);
        udptl_init(&m_udptl, 3, this, this, Quiet, SendDatagram, ReceiveIfp);
    }
    ~SpandspUdptlPeer()
    {
        Stop();
        t38_terminal_release(m_t38);
        t38_terminal_free(m_t38);
        udptl_free(&m_udptl);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SpandspUdptlPeer(const SpandspUdptlPeer&) = delete;
    SpandspUdptlPeer& operator=(const SpandspUdptlPeer&) = delete;

    int Port() const { return m_port; }
    t30_state_t* T30() { return m_t30; }

    // Sends to our side at 127.0.0.1:port and runs the terminal.
    bool Start(int remotePort)
    {
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        remote.sin_port = htons(static_cast<uint16_t>(remotePort));
        if (m_port == 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
            return false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Waits for phase E; its completion code, or -1 when it did not come in time.
    int WaitPhaseE(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_phaseE.load() < 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_phaseE.load();
    }
    int PhaseECode() const { return m_phaseE.load(); }
    int DatagramsReceived()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    int DatagramsRefused()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_refused;
    }

private:
    // spandsp's clock advances by the wall clock in 8 kHz periods, the
    // fraction carried, as our stream does.
    void Run()
    {
        using Clock = std::chrono::steady_clock;
        auto last = Clock::now();
        double carry = 0;
        std::vector<uint8_t> buffer(65536);
        while (!m_stop.load()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), 0);
                if (got > 0) {
                    const int ok = udptl_rx(&m_udptl, buffer.data(), static_cast<int>(got));
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_received;
                    if (ok != 1)
                        ++m_refused;
                }
            }
            const auto now = Clock::now();
            const double elapsed = std::chrono::duration<double, std::milli>(now - last).count() + carry;
            const double whole = std::floor(elapsed);
            carry = elapsed - whole;
            last = now;
            if (whole > 0 && m_phaseE.load() < 0)
                t38_terminal_send_timeout(m_t38, static_cast<int>(whole) * 8);
        }
    }

    static int Quiet(const char*, va_list) { return 0; }
    static int Send(t38_core_state_t*, void* user, const uint8_t* buf, int len, int)
    {
        // The count asks for repeats on lossy links; UDPTL redundancy covers that.
        auto* self = static_cast<SpandspUdptlPeer*>(user);
        return udptl_tx(&self->m_udptl, buf, len) == 1 ? 0 : -1;
    }
    static int SendDatagram(void* user, const uint8_t* datagram, int length)
    {
        auto* self = static_cast<SpandspUdptlPeer*>(user);
        return ::send(self->m_fd, datagram, static_cast<size_t>(length), 0) == length ? 0 : -1;
    }
    static int ReceiveIfp(void* user, uint16_t seq, const uint8_t* ifp, int length)
    {
        auto* self = static_cast<SpandspUdptlPeer*>(user);
        return t38_core_rx_ifp_packet(self->m_core, ifp, length, seq);
    }
    static void PhaseE(t30_state_t*, void* user, int completion)
    {
        static_cast<SpandspUdptlPeer*>(user)->m_phaseE.store(completion);
    }

    int m_fd = -1;
    int m_port = 0;
    t38_terminal_state_t* m_t38 = nullptr;
    t30_state_t* m_t30 = nullptr;
    t38_core_state_t* m_core = nullptr;
    udptl_state m_udptl{};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_phaseE{-1};
    std::mutex m_mutex;
    int m_received = 0;
    int m_refused = 0;
    std::thread m_thread;
};

}  // namespace fax_test
