// coturn as a plain STUN server for tests.
#include "coturn_peer.h"

#include <chrono>

#include "stun_test_messages.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;

bool CoturnPeer::Start()
{
    // Two ports side by side: the alternate one answers change requests.
    m_port = FreeUdpPortBlock(2);
    const std::vector<std::string> argv = {"turnserver", "-n", "-S", "-z", "--no-tcp", "--no-tls", "--no-dtls",
                                           "--no-cli", "-L", "127.0.0.1", "-L", "127.0.0.2", "--listening-port",
                                           std::to_string(m_port), "--alt-listening-port", std::to_string(m_port + 1)};
    if (!m_process.Start(argv, m_run.File("turnserver.log"), m_run.Path().string()))
        return false;
    TestUdpSocket probe;
    const std::string id = std::string("\x01", 1) + "coturnreadiness";
    std::string request("\x00\x01\x00\x00", 4);
    request += id;
    return WaitFor([&] {
        if (!m_process.Running())
            return false;
        probe.SendTo(m_port, request);
        std::optional<std::string> answer = probe.Receive(100ms);
        return answer && answer->size() >= 20 && answer->substr(4, 16) == id;
    }, kPeerStartLimit);
}
