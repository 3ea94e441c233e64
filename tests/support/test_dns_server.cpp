// A small DNS responder on 127.0.0.1 for tests.
#include "test_dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace {

// How often the serving loop looks at the stop flag.
constexpr int kPollMs = 20;
constexpr uint32_t kTtlSeconds = 60;
constexpr size_t kHeaderSize = 12;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void Put16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xff));
}

void Put32(std::string& out, uint32_t value)
{
    Put16(out, static_cast<uint16_t>(value >> 16));
    Put16(out, static_cast<uint16_t>(value & 0xffff));
}

std::string EncodeName(const std::string& name)
{
    std::string out;
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        out.push_back(static_cast<char>(dot - start));
        out += name.substr(start, dot - start);
        start = dot + 1;
    }
    out.push_back('\0');
    return out;
}

std::string CharString(const std::string& text)
{
    return std::string(1, static_cast<char>(text.size())) + text;
}

// Reads the question name at `pos`; false when the query is malformed.
bool ReadName(const std::string& query, size_t& pos, std::string& name)
{
    name.clear();
    while (pos < query.size()) {
        auto length = static_cast<unsigned char>(query[pos++]);
        if (length == 0)
            return true;
        if (length > 63 || pos + length > query.size())
            return false;
        if (!name.empty())
            name += '.';
        name += query.substr(pos, length);
        pos += length;
    }
    return false;
}

}  // namespace

TestDnsServer::TestDnsServer()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

TestDnsServer::~TestDnsServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_fd);
}

void TestDnsServer::AddA(const std::string& name, const std::string& dottedAddress)
{
    in_addr address{};
    ::inet_pton(AF_INET, dottedAddress.c_str(), &address);
    std::string rdata(reinterpret_cast<const char*>(&address), 4);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records[{Lower(name), 1}].push_back(rdata);
}

void TestDnsServer::AddSrv(const std::string& name, uint16_t priority, uint16_t weight, uint16_t port,
                           const std::string& target)
{
    std::string rdata;
    Put16(rdata, priority);
    Put16(rdata, weight);
    Put16(rdata, port);
    rdata += EncodeName(target);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records[{Lower(name), 33}].push_back(rdata);
}

void TestDnsServer::AddNaptr(const std::string& name, uint16_t order, uint16_t preference, const std::string& flags,
                             const std::string& service, const std::string& replacement)
{
    std::string rdata;
    Put16(rdata, order);
    Put16(rdata, preference);
    rdata += CharString(flags) + CharString(service) + CharString("") + EncodeName(replacement);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records[{Lower(name), 35}].push_back(rdata);
}

int TestDnsServer::Queries(const std::string& name, uint16_t type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_queries.find({Lower(name), type});
    return it == m_queries.end() ? 0 : it->second;
}

void TestDnsServer::Serve()
{
    while (!m_stop) {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, kPollMs) <= 0)
            continue;
        char buffer[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0)
            continue;
        std::string answer = Answer(std::string(buffer, static_cast<size_t>(n)));
        if (!answer.empty())
            ::sendto(m_fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
}

std::string TestDnsServer::Answer(const std::string& query)
{
    if (query.size() < kHeaderSize)
        return std::string();
    size_t pos = kHeaderSize;
    std::string name;
    if (!ReadName(query, pos, name) || pos + 4 > query.size())
        return std::string();
    auto type = static_cast<uint16_t>((static_cast<unsigned char>(query[pos]) << 8) |
                                      static_cast<unsigned char>(query[pos + 1]));
    std::string question = query.substr(kHeaderSize, pos + 4 - kHeaderSize);
    std::vector<std::string> rdatas;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_queries[{Lower(name), type}];
        auto it = m_records.find({Lower(name), type});
        if (it != m_records.end())
            rdatas = it->second;
    }
    std::string out = query.substr(0, 2);
    // A response, authoritative, recursion available; NXDOMAIN without records.
    uint16_t flags = 0x8400 | 0x0080 | (query[2] & 0x01 ? 0x0100 : 0) | (rdatas.empty() ? 3 : 0);
    Put16(out, flags);
    Put16(out, 1);
    Put16(out, static_cast<uint16_t>(rdatas.size()));
    Put16(out, 0);
    Put16(out, 0);
    out += question;
    for (const std::string& rdata : rdatas) {
        Put16(out, 0xc000 | kHeaderSize);  // the question's name
        Put16(out, type);
        Put16(out, 1);
        Put32(out, kTtlSeconds);
        Put16(out, static_cast<uint16_t>(rdata.size()));
        out += rdata;
    }
    return out;
}
