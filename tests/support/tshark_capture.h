// Captures loopback traffic with tshark while a test runs, then decodes it.
#pragma once

#include <string>
#include <vector>

#include "peer_process.h"

// Owned by one test thread. One capture per object, on `lo` with a BPF capture
// filter (for example "udp port 5060"). Readiness is proved, not guessed: Start
// returns once a marker datagram sent after tshark's start shows in the file,
// and Stop once a second marker sent after the test's traffic does (packets
// reach the capture in the order they were sent). The markers are taken out of
// the file again, so Decode sees only the test's own traffic.
class TsharkCapture {
public:
    explicit TsharkCapture(std::string pcapPath) : m_pcap(std::move(pcapPath)) {}
    ~TsharkCapture();
    TsharkCapture(const TsharkCapture&) = delete;
    TsharkCapture& operator=(const TsharkCapture&) = delete;

    // False (with a test failure saying why) when tshark is missing, dies or
    // never shows the marker.
    bool Start(const std::string& captureFilter);
    // The same on another interface ("any": wherever the system routes).
    bool Start(const std::string& captureFilter, const std::string& interface);
    // Waits until everything sent before the call is in the file, then stops tshark.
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
    // Sends `token` from the marker socket to itself until the file holds it,
    // tshark dies or `limit` passes.
    bool SendMarkerUntilCaptured(const std::string& token, std::chrono::milliseconds limit);
    bool FileHolds(const std::string& token) const;

    std::string m_pcap;
    PeerProcess m_tshark;
    int m_markerFd = -1;
    int m_markerPort = 0;
    std::string m_startToken;
    std::string m_endToken;
    bool m_running = false;
};

// Rewrites the pcapng file at `path` without the packets whose bytes contain
// one of `tokens`; false when the file is not readable pcapng.
bool DropPacketsHolding(const std::string& path, const std::vector<std::string>& tokens);
