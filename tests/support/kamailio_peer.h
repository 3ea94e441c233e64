// kamailio started by a test as registrar, proxy and presence server on
// 127.0.0.1, in a private folder with ports it picks, stopped at the end.
#pragma once

#include <memory>
#include <string>

#include "peer_process.h"
#include "test_ports.h"

// Owned by one test thread.
class KamailioPeer {
public:
    struct Options {
        // Adds a TLS listener; `certFolder` holds ca.pem, server.pem and server.key.
        bool tls = false;
        std::string certFolder;
        bool requireClientCertificate = false;
        // Every presence watcher stays pending (no authorization rules), so
        // that presence.winfo subscriptions see it waiting for a decision.
        bool pendingWatchers = false;
        // Serves XCAP documents over HTTP(S) on its listeners (https: the TLS
        // port); only Basic credentials equal to `xcapCredentials` ("user:password") get in.
        bool xcap = false;
        std::string xcapCredentials;
    };

    KamailioPeer();
    explicit KamailioPeer(Options options);
    ~KamailioPeer();

    // Writes the configuration and starts kamailio; true once it answers on
    // its control socket (at most a few seconds).
    bool Start();
    void Stop();

    int Port() const { return m_port; }        // UDP and TCP
    int TlsPort() const { return m_tlsPort; }  // 0 without TLS
    std::string RunFolder() const { return m_run.Path().string(); }
    std::string Log() const { return m_process.Output(); }
    // How many log lines contain `text`.
    int CountLog(const std::string& text) const;

    // "kamcmd <command>" on this instance; its output.
    std::string Command(const std::string& command) const;

private:
    Options m_options;
    TempDir m_run;
    mutable PeerProcess m_process;
    int m_port = 0;
    int m_tlsPort = 0;
};
