// A tiny DNS server on 127.0.0.1 for tests.
#include "fake_dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <vector>

namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeAaaa = 28;
constexpr uint16_t kTypeSrv = 33;
constexpr uint16_t kTypeNaptr = 35;
// Answers live this long in a resolver's cache.
constexpr uint32_t kTtlSeconds = 60;

std::string TypeName(uint16_t type)
{
    switch (type) {
    case kTypeA: return "A";
    case kTypeAaaa: return "AAAA";
    case kTypeSrv: return "SRV";
    case kTypeNaptr: return "NAPTR";
    default: return std::to_string(type);
    }
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

FakeDnsServer::~FakeDnsServer()
{
    Stop();
}

bool FakeDnsServer::Start()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_running = true;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void FakeDnsServer::Stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void FakeDnsServer::AddA(const std::string& name, const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names[Lower(name)] = address;
}

std::string FakeDnsServer::Log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void FakeDnsServer::Serve()
{
    std::vector<uint8_t> query(512);
    while (m_running) {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = ::recvfrom(m_fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 12)
            continue;
        // One question: labels, then type and class.
        size_t pos = 12;
        std::string name;
        while (pos < static_cast<size_t>(n) && query[pos] != 0) {
            size_t label = query[pos];
            if (label > 63 || pos + 1 + label > static_cast<size_t>(n))
                break;
            if (!name.empty())
                name.push_back('.');
            name.append(reinterpret_cast<const char*>(&query[pos + 1]), label);
            pos += 1 + label;
        }
        if (pos + 5 > static_cast<size_t>(n))
            continue;
        size_t questionEnd = pos + 5;
        uint16_t type = static_cast<uint16_t>((query[pos + 1] << 8) | query[pos + 2]);
        std::string address;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_log += TypeName(type) + " " + name + "\n";
            auto it = m_names.find(Lower(name));
            if (it != m_names.end())
                address = it->second;
        }
        std::vector<uint8_t> answer(query.begin(), query.begin() + static_cast<long>(questionEnd));
        answer[2] = 0x84 | (query[2] & 0x01);  // response, authoritative, copy RD
        answer[3] = 0x00;                       // no error (an empty answer for what we do not know)
        answer[6] = 0;
        answer[7] = 0;
        answer[8] = answer[9] = answer[10] = answer[11] = 0;
        in_addr ip{};
        if (type == kTypeA && !address.empty() && ::inet_pton(AF_INET, address.c_str(), &ip) == 1) {
            answer[7] = 1;
            const uint8_t record[] = {0xc0, 0x0c, 0, kTypeA, 0, 1, static_cast<uint8_t>(kTtlSeconds >> 24),
                                      static_cast<uint8_t>(kTtlSeconds >> 16), static_cast<uint8_t>(kTtlSeconds >> 8),
                                      static_cast<uint8_t>(kTtlSeconds), 0, 4};
            answer.insert(answer.end(), record, record + sizeof record);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ip.s_addr);
            answer.insert(answer.end(), bytes, bytes + 4);
        }
        ::sendto(m_fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}
