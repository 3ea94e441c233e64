// sipp started by a test with a scenario from tests/data/sipp, in a private
// folder with the port the test gives, stopped at the end.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "peer_process.h"
#include "test_ports.h"

// Owned by one test thread.
class SippPeer {
public:
    SippPeer() = default;
    ~SippPeer();

    // Starts sipp on 127.0.0.1:`localPort` with `scenario` (a file name in
    // tests/data/sipp, or a path) for `calls` calls; `remote` ("host:port")
    // is where a calling scenario sends. `extra` adds arguments (-set, -t).
    bool Start(const std::string& scenario, int localPort, const std::string& remote = "", int calls = 1,
               const std::vector<std::string>& extra = {});
    // Waits until sipp ends; its exit status (0: every call passed), or -1
    // when it is still running after `limit` (it is stopped then).
    int Wait(std::chrono::milliseconds limit);
    void Stop();

    int Port() const { return m_port; }
    // Everything sipp sent and received (its message trace), and its errors.
    std::string Messages() const;
    std::string Errors() const;
    std::string Output() const { return m_process.Output(); }
    // How many traced messages contain `text`.
    int CountMessages(const std::string& text) const;
    // How many calls (distinct Call-IDs) have a traced message that starts
    // with `startLine`: a response retransmitted because sipp's ACK came late
    // counts once.
    int CountCallsWith(const std::string& startLine) const;

private:
    TempDir m_run;
    mutable PeerProcess m_process;
    int m_port = 0;
};
