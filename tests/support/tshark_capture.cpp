// Captures loopback traffic with tshark while a test runs, then decodes it.
#include "tshark_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "read_file.h"
#include "required_programs.h"
#include "test_ports.h"

namespace {

using namespace std::chrono_literals;

// tshark loads every dissector before it captures: seconds on a quiet machine,
// far longer while a parallel build keeps every core busy.
constexpr auto kStartLimit = 120s;
// dumpcap writes its buffer out a few times a second; under load it may lag.
constexpr auto kDrainLimit = 60s;

std::string RandomToken(const char* what)
{
    static std::mt19937_64 random(std::random_device{}());
    char text[64];
    std::snprintf(text, sizeof text, "kq-capture-%s-%016llx", what, static_cast<unsigned long long>(random()));
    return text;
}

uint32_t Read32(const std::string& data, size_t offset, bool swap)
{
    uint32_t value = 0;
    std::memcpy(&value, data.data() + offset, 4);
    return swap ? __builtin_bswap32(value) : value;
}

}  // namespace

TsharkCapture::~TsharkCapture()
{
    if (m_running) {
        m_tshark.Stop(std::chrono::milliseconds(5000));
        m_running = false;
    }
    if (m_markerFd >= 0)
        ::close(m_markerFd);
}

bool TsharkCapture::Start(const std::string& captureFilter)
{
    return Start(captureFilter, "lo");
}

bool TsharkCapture::Start(const std::string& captureFilter, const std::string& interface)
{
    if (!ExpectProgram("tshark"))
        return false;
    m_markerPort = FreeUdpPort();
    m_markerFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(m_markerPort));
    if (m_markerFd < 0 || ::bind(m_markerFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot bind the capture's marker socket on port " << m_markerPort;
        return false;
    }
    m_startToken = RandomToken("start");
    m_endToken = RandomToken("end");
    const std::string port = std::to_string(m_markerPort);
    const std::string filter = "(" + captureFilter + ") or (udp and src port " + port + " and dst port " + port + ")";
    if (!m_tshark.Start({"tshark", "-i", interface, "-f", filter, "-w", m_pcap, "-F", "pcapng", "-q"}, m_pcap + ".log"))
        return false;
    m_running = true;
    if (!SendMarkerUntilCaptured(m_startToken, kStartLimit)) {
        ADD_FAILURE() << "tshark never captured its start marker:\n" << m_tshark.Output();
        m_tshark.Stop(std::chrono::milliseconds(5000));
        m_running = false;
        return false;
    }
    return true;
}

void TsharkCapture::Stop()
{
    if (!m_running)
        return;
    bool drained = SendMarkerUntilCaptured(m_endToken, kDrainLimit);
    m_tshark.Stop(std::chrono::milliseconds(5000));
    m_running = false;
    if (!drained)
        ADD_FAILURE() << "tshark never captured its end marker, the capture may lack the last packets:\n"
                      << m_tshark.Output();
    if (!DropPacketsHolding(m_pcap, {m_startToken, m_endToken}))
        ADD_FAILURE() << "the capture " << m_pcap << " is not readable pcapng";
}

bool TsharkCapture::SendMarkerUntilCaptured(const std::string& token, std::chrono::milliseconds limit)
{
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    self.sin_port = htons(static_cast<uint16_t>(m_markerPort));
    return WaitFor(
        [&] {
            if (FileHolds(token))
                return true;
            if (!m_tshark.Running())
                return false;
            ::sendto(m_markerFd, token.data(), token.size(), 0, reinterpret_cast<sockaddr*>(&self), sizeof self);
            // Our own markers pile up in the socket otherwise.
            char sink[256];
            while (::recv(m_markerFd, sink, sizeof sink, 0) > 0) {
            }
            return false;
        },
        limit) &&
           FileHolds(token);
}

bool TsharkCapture::FileHolds(const std::string& token) const
{
    return ReadFile(m_pcap).find(token) != std::string::npos;
}

std::vector<std::string> TsharkCapture::Decode(const std::vector<std::string>& args) const
{
    std::string command = "tshark -r '" + m_pcap + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " 2>/dev/null";
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char buffer[4096];
    std::string current;
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        current += buffer;
        if (!current.empty() && current.back() == '\n') {
            current.pop_back();
            lines.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        lines.push_back(current);
    ::pclose(pipe);
    return lines;
}

std::vector<std::string> TsharkCapture::Fields(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, separator))
        fields.push_back(field);
    return fields;
}

bool DropPacketsHolding(const std::string& path, const std::vector<std::string>& tokens)
{
    // pcapng: blocks of type, total length, body, total length; the section
    // header's byte-order magic tells the byte order of what follows it.
    constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
    constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
    constexpr uint32_t kEnhancedPacket = 6, kSimplePacket = 3, kObsoletePacket = 2;
    const std::string data = ReadFile(path);
    std::string kept;
    bool swap = false;
    size_t offset = 0;
    while (offset + 12 <= data.size()) {
        uint32_t type = Read32(data, offset, swap);
        if (type == kSectionHeader) {
            uint32_t magic = Read32(data, offset + 8, false);
            if (magic == kByteOrderMagic)
                swap = false;
            else if (magic == __builtin_bswap32(kByteOrderMagic))
                swap = true;
            else
                return false;
        } else if (offset == 0) {
            return false;
        }
        uint32_t length = Read32(data, offset + 4, swap);
        if (length < 12 || length % 4 != 0 || length > data.size() - offset)
            break;  // a block cut short by the end of the capture: nothing of it is readable
        std::string_view block(data.data() + offset, length);
        bool marker = false;
        if (type == kEnhancedPacket || type == kSimplePacket || type == kObsoletePacket)
            for (const std::string& token : tokens)
                marker = marker || block.find(token) != std::string_view::npos;
        if (!marker)
            kept.append(block);
        offset += length;
    }
    if (kept.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kept;
    return static_cast<bool>(out);
}
