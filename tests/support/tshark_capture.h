// Captures loopback traffic with tshark while a test runs, then decodes it.
#pragma once

#include <string>
#include <vector>

#include "peer_process.h"

// One capture per object, on `lo` with a BPF capture filter (for example
// "udp port 5060"). Start waits until tshark has begun capturing.
class TsharkCapture {
public:
    explicit TsharkCapture(std::string pcapPath) : m_pcap(std::move(pcapPath)) {}
    ~TsharkCapture() { Stop(); }

    bool Start(const std::string& captureFilter);
    // Gives tshark a moment to write what it saw, then stops it.
    void Stop();

    // Runs "tshark -r <pcap>" with the extra arguments (for example
    // {"-d", "udp.port==4000,rtp", "-T", "fields", "-e", "rtp.seq"}) and
    // returns its standard output, one line per packet.
    std::vector<std::string> Decode(const std::vector<std::string>& args) const;
    // The fields of one line of Decode's "-T fields" output, split at
    // `separator` (tshark's "-E separator=", a tab unless given).
    static std::vector<std::string> Fields(const std::string& line, char separator = '\t');

    const std::string& PcapPath() const { return m_pcap; }

private:
    std::string m_pcap;
    PeerProcess m_tshark;
    bool m_running = false;
};
