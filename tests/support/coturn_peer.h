// coturn started by a test as a plain STUN server on 127.0.0.1 and
// 127.0.0.2, with a primary and an alternate port, stopped at the end.
#pragma once

#include <string>

#include "peer_process.h"
#include "test_ports.h"

// Owned by one test thread.
class CoturnPeer {
public:
    ~CoturnPeer() { Stop(); }

    // Starts turnserver and waits until it answers a classic binding
    // request on its primary port (proof, not a pause); false otherwise.
    bool Start();
    void Stop() { m_process.Stop(); }

    int Port() const { return m_port; }
    int AlternatePort() const { return m_port + 1; }
    std::string Log() const { return m_process.Output(); }

private:
    TempDir m_run;
    mutable PeerProcess m_process;
    int m_port = 0;
};
