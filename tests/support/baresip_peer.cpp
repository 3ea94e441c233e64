// baresip started by a test as another phone.
#include "baresip_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "descriptor_hygiene.h"

namespace {

// Whether something accepts TCP connections on 127.0.0.1:`port`.
bool TcpPortListening(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The text of a JSON string member `"name":"..."` of `json` (escapes \" \\ \n undone).
std::optional<std::string> JsonString(const std::string& json, const std::string& name)
{
    size_t at = json.find("\"" + name + "\":\"");
    if (at == std::string::npos)
        return std::nullopt;
    std::string value;
    for (size_t i = at + name.size() + 4; i < json.size(); ++i) {
        char c = json[i];
        if (c == '"')
            return value;
        if (c == '\\' && i + 1 < json.size()) {
            char next = json[++i];
            value += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            value += c;
        }
    }
    return std::nullopt;
}

std::string JsonEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

BaresipPeer::~BaresipPeer()
{
    Stop();
}

bool BaresipPeer::Start(int port, const Options& options)
{
    m_port = port;
    m_controlPort = options.controlPort;
    const std::string folder = m_folder.Path().string();
    constexpr int kRtpPortCount = 8;
    const int rtpPorts = FreeUdpPortBlock(kRtpPortCount);
    std::ofstream config(folder + "/config");
    config << "poll_method epoll\n"
           << "sip_listen 127.0.0.1:" << port << "\n"
           << "net_interface 127.0.0.1\n"
           // Left to itself baresip takes RTP ports anywhere from 1024 to 49152: in the
           // ports handed to other tests, or on one tshark decodes as another protocol.
           << "rtp_ports " << rtpPorts << "-" << rtpPorts + kRtpPortCount - 1 << "\n"
           << "audio_player aubridge,nil\n"
           << (options.sineHz > 0 ? "audio_source ausine," + std::to_string(options.sineHz) + "\n"
                                  // ausine plays only at 48 kHz in stereo; baresip resamples.
                                  "ausrc_srate 48000\nausrc_channels 2\n"
                                : std::string("audio_source aubridge,nil\n"))
           << "audio_alert aubridge,nil\n"
           // No sound files: a ringback played on the bridged device leaves a
           // caller's bridge without its thread, and the caller sends nothing.
           << "audio_path " << folder << "/no-sounds\n"
           << "audio_srate 8000\n"
           << "module_path /usr/lib/baresip/modules\n"
           << "module g711.so\n"
           << "module aubridge.so\n"
           << (options.sineHz > 0 ? "module ausine.so\n" : "")
           << (options.mediaEncryption.empty() ? "" : "module srtp.so\n")
           << "module_app account.so\n"
           << (options.contacts.empty() ? "" : "module_app contact.so\nmodule_app presence.so\n")
           << (options.controlPort > 0 ? "module_app ctrl_tcp.so\nctrl_tcp_listen 127.0.0.1:" +
                                             std::to_string(options.controlPort) + "\n"
                                       : std::string())
           << "module_app menu.so\n";
    config.close();
    if (!options.contacts.empty()) {
        std::ofstream contacts(folder + "/contacts");
        for (const std::string& contact : options.contacts)
            contacts << contact << "\n";
    }
    std::ofstream accounts(folder + "/accounts");
    accounts << "<sip:" << options.user << "@" << options.domain << ">";
    if (!options.password.empty())
        accounts << ";auth_pass=" << options.password;
    if (!options.outboundProxy.empty())
        accounts << ";outbound=\"" << options.outboundProxy << "\"";
    accounts << ";regint=" << (options.registerAccount ? 60 : 0);
    if (options.publishSeconds > 0)
        accounts << ";pubint=" << options.publishSeconds;
    if (options.autoAnswer)
        accounts << ";answermode=auto";
    if (!options.mediaEncryption.empty())
        accounts << ";mediaenc=" << options.mediaEncryption;
    accounts << ";ptime=20;audio_codecs=PCMU\n";
    accounts.close();
    std::vector<std::string> argv = {"baresip", "-f", folder};
    for (const std::string& command : options.commands) {
        argv.push_back("-e");
        argv.push_back(command);
    }
    if (options.quitAfterSeconds > 0) {
        argv.push_back("-t");
        argv.push_back(std::to_string(options.quitAfterSeconds));
    }
    CloseDescriptorsOnExec();
    if (!m_process.Start(argv, folder + "/baresip.log", folder))
        return false;
    // A call sent before baresip listens is lost until its retransmission.
    if (!WaitFor([&] { return UdpPortBound(port) || m_process.HasExited(); }, kPeerStartLimit)) {
        ADD_FAILURE() << "baresip did not bind port " << port << ":\n" << m_process.Output();
        return false;
    }
    if (options.controlPort > 0 &&
        !WaitFor([&] { return TcpPortListening(options.controlPort) || m_process.HasExited(); }, kPeerStartLimit)) {
        ADD_FAILURE() << "baresip did not listen for commands on " << options.controlPort << ":\n"
                      << m_process.Output();
        return false;
    }
    return true;
}


std::optional<std::string> BaresipPeer::Command(const std::string& command, const std::string& params)
{
    if (m_controlPort == 0)
        return std::nullopt;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return std::nullopt;
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_controlPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // ctrl_tcp speaks JSON objects framed as netstrings ("<length>:<json>,").
    const std::string json = "{\"command\":\"" + JsonEscape(command) + "\",\"params\":\"" + JsonEscape(params) +
                             "\",\"token\":\"t\"}";
    const std::string frame = std::to_string(json.size()) + ":" + json + ",";
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
        ::close(fd);
        return std::nullopt;
    }
    std::string received;
    std::optional<std::string> result;
    char buffer[4096];
    for (;;) {
        // Events may come before the response: read frames until it.
        size_t colon = received.find(':');
        if (colon != std::string::npos) {
            size_t length = std::stoul(received.substr(0, colon));
            if (received.size() >= colon + 1 + length + 1) {
                std::string object = received.substr(colon + 1, length);
                received.erase(0, colon + 1 + length + 1);
                if (object.find("\"response\":true") != std::string::npos) {
                    if (object.find("\"ok\":true") != std::string::npos)
                        result = JsonString(object, "data").value_or("");
                    break;
                }
                continue;
            }
        }
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return result;
}

void BaresipPeer::Stop()
{
    m_process.Stop(std::chrono::milliseconds(2000));
}

bool BaresipPeer::CarriesAudioBothWays() const
{
    const std::string output = Output();
    const size_t at = output.rfind("audio=");
    if (at == std::string::npos)
        return false;
    const char* text = output.c_str() + at + 6;
    char* end = nullptr;
    const long sent = std::strtol(text, &end, 10);
    if (end == text || *end != '/')
        return false;
    const long received = std::strtol(end + 1, nullptr, 10);
    return sent > 0 && received > 0;
}

bool BaresipPeer::WaitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    return WaitFor([&] { return m_process.Output().find(text) != std::string::npos; }, limit);
}

bool BaresipPeer::WaitForExit(std::chrono::milliseconds limit)
{
    return WaitFor([&] { return !m_process.Running(); }, limit);
}
