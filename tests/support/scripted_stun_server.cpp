// A classic STUN server played by a test.
#include "scripted_stun_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "stun_test_messages.h"
#include "test_ports.h"

namespace {

// Plays a STUN server on two loopback sockets, served by one thread that Start launches and the
// destructor ends. Run waits for datagrams and hands them to Handle, which decides from the
// configured NAT kind whether an answer gets through and which mapped address it names. Handle
// sends an answer that is due at once and queues a later one for Run to send. Parsed binding
// requests are recorded under m_mutex, from which the test thread takes copies, while the queue
// belongs to the server thread and has no lock. The ports are settled before that thread starts.
int Bind(const char* address, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ScriptedStunServer::ScriptedStunServer(Options options) : m_options(options) {}

ScriptedStunServer::~ScriptedStunServer()
{
    // The order matters: the thread polls and sends on both sockets, so it must have ended before
    // they are closed, or it could use a descriptor number that has since been given to something
    // else.
    m_stop = true;
    // There is no thread to join when Start was not called or failed to bind.
    if (m_thread.joinable())
        m_thread.join();
    if (m_primary >= 0)
        ::close(m_primary);
    if (m_other >= 0)
        ::close(m_other);
}

bool ScriptedStunServer::Start()
{
    m_port = static_cast<uint16_t>(FreeUdpPort());
    m_otherPort = static_cast<uint16_t>(FreeUdpPort());
    m_primary = Bind("127.0.0.1", m_port);
    m_other = Bind("127.0.0.2", m_otherPort);
    // One socket may have been bound here; it stays in its member and the destructor closes it.
    if (m_primary < 0 || m_other < 0)
        return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

std::vector<ScriptedStunServer::Request> ScriptedStunServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool ScriptedStunServer::Find(const std::string& transactionId, Request& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Request& request : m_requests)
        if (request.transactionId == transactionId) {
            // The first match wins, so for a request sent again under the same id this is its
            // earliest arrival. Without a match `out` is left untouched.
            out = request;
            return true;
        }
    return false;
}

void ScriptedStunServer::Run()
{
    while (!m_stop) {
        // The 10 ms timeout of the poll below limits how long the loop goes without looking at
        // m_stop and at the queued answers, even when no datagram arrives.
        pollfd fds[2] = {{m_primary, POLLIN, 0}, {m_other, POLLIN, 0}};
        ::poll(fds, 2, 10);
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            char buffer[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0)
                Handle(fds[i].fd, i == 1, std::string(buffer, static_cast<size_t>(n)), from);
        }
        auto now = std::chrono::steady_clock::now();
        // Answers may fall due in any position, so the whole queue is walked; erase returns the
        // next element, and the iterator is advanced by hand only for those kept.
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            ::sendto(it->socket, it->datagram.data(), it->datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
            it = m_pending.erase(it);
        }
    }
}

void ScriptedStunServer::Handle(int socket, bool other, const std::string& datagram, const sockaddr_in& from)
{
    std::optional<StunTestRequest> request = StunTestParseRequest(datagram);
    // Anything but a well-formed binding request is dropped without an answer and without a record
    // in m_requests.
    if (!request || request->type != 0x0001)
        return;
    const uint16_t sourcePort = ntohs(from.sin_port);
    char sourceText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, sourceText, sizeof sourceText);
    const bool discovery = sourcePort == m_options.sipPort;
    const uint32_t flags = request->hasChangeRequest ? request->changeRequest : 0;
    const bool changeIp = flags & 0x04;
    const bool changePort = flags & 0x02;

    // Would the answer get through, and which public address does the phone have?
    bool passes = true;
    StunTestAddress mapped{sourceText, sourcePort};
    // With a shift of 5, a mapping request from local port 40000 gets 40000 + 1000 + 5 = 41005.
    // The SIP socket keeps its configured public port whatever the shift.
    const uint16_t publicPort =
        discovery ? m_options.publicSipPort : static_cast<uint16_t>(PublicPortOf(sourcePort) + m_portShift.load());
    switch (m_options.nat) {
    case Nat::Blocked:
        passes = false;
        break;
    case Nat::SymmetricFirewall:
        passes = !changeIp && !changePort;
        break;
    case Nat::Open:
        break;
    case Nat::FullCone:
        mapped = {"127.0.0.2", publicPort};
        break;
    case Nat::Symmetric:
        passes = !changeIp && !changePort;
        // The public port depends on the destination: a socket mapped to 41000 through the primary
        // address appears as 41001 through the other one, and that difference is what marks the
        // NAT as symmetric.
        mapped = {"127.0.0.2", static_cast<uint16_t>(publicPort + (other ? 1 : 0))};
        break;
    case Nat::PortRestrictedCone:
        passes = !changeIp && !changePort;
        mapped = {"127.0.0.2", publicPort};
        break;
    case Nat::RestrictedCone:
        // This filter looks at the address alone, so a request to change just the port still
        // passes, unlike in the port-restricted case above.
        passes = !changeIp;
        mapped = {"127.0.0.2", publicPort};
        break;
    }
    // Applies to port mappings only; discovery requests are still answered as the NAT kind allows.
    if (!discovery && !m_options.answerPorts)
        passes = false;

    Request seen;
    seen.transactionId = request->transactionId;
    seen.changeRequest = flags;
    seen.toOtherAddress = other;
    seen.sourcePort = sourcePort;
    seen.answered = passes;
    // Discovery is due immediately. A mapping with the default delay of zero is too, so it is sent
    // below without entering the queue.
    auto due = std::chrono::steady_clock::now() + (discovery ? std::chrono::milliseconds(0) : m_options.portDelay);
    seen.answeredAt = due;
    if (passes) {
        StunTestAddress source = other ? StunTestAddress{"127.0.0.2", m_otherPort} : StunTestAddress{"127.0.0.1", m_port};
        std::string answer =
            StunTestBindingResponse(request->transactionId, mapped, source, StunTestAddress{"127.0.0.2", m_otherPort});
        // A change request is answered from the other address, as a real server does.
        int from_socket = changeIp ? (other ? m_primary : m_other) : socket;
        if (due <= std::chrono::steady_clock::now())
            ::sendto(from_socket, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        else
            m_pending.push_back(Pending{from_socket, from, answer, due});
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(seen);
}
