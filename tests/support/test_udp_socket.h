// A UDP socket on 127.0.0.1 that a test uses to play a SIP peer by hand.
#pragma once

#include <chrono>
#include <optional>
#include <string>

// Owned by one test thread.
class TestUdpSocket {
public:
    TestUdpSocket();  // binds 127.0.0.1 on a free port
    // Binds `localAddress`:`port` (0: a free port); throws when it cannot.
    explicit TestUdpSocket(int port, const std::string& localAddress = "127.0.0.1");
    ~TestUdpSocket();
    TestUdpSocket(const TestUdpSocket&) = delete;
    TestUdpSocket& operator=(const TestUdpSocket&) = delete;

    int Port() const { return m_port; }
    bool SendTo(int port, const std::string& datagram, const std::string& address = "127.0.0.1");
    // The next datagram, or nothing when none arrives within `limit`.
    std::optional<std::string> Receive(std::chrono::milliseconds limit);
    // The port the last datagram came from.
    int LastSourcePort() const { return m_lastSourcePort; }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_lastSourcePort = 0;
};
