// baresip started by a test as another phone on 127.0.0.1, with its own
// configuration folder and the port the test gives, stopped at the end.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "peer_process.h"
#include "test_ports.h"

// Owned by one test thread.
class BaresipPeer {
public:
    struct Options {
        std::string user = "bob";
        // The account's address of record host; registers there when set.
        std::string domain = "127.0.0.1";
        std::string password;
        std::string outboundProxy;  // "sip:127.0.0.1:5060", empty: none
        bool registerAccount = false;
        bool autoAnswer = true;
        // Commands run at start ("/dial sip:alice@127.0.0.1:5070").
        std::vector<std::string> commands;
        // Quits (hanging up its calls) after this many seconds; 0: runs until stopped.
        int quitAfterSeconds = 0;
        // Media encryption of the account ("srtp-mand": SDES-keyed SRTP only); empty: none.
        std::string mediaEncryption;
        // Sends a sine of this frequency (its ausine source) instead of echoing what it hears; 0: echo.
        int sineHz = 0;
        // Lines of its contacts file ("<sip:alice@127.0.0.1>;presence=p2p"); a
        // contact with presence=p2p is watched: its presence is subscribed to
        // through the account. Empty: no contacts, no presence.
        std::vector<std::string> contacts;
        // Publishes its presence (PUBLISH, basic open) every this many
        // seconds through its account; 0: publishes nothing.
        int publishSeconds = 0;
        // Takes commands over TCP on 127.0.0.1 at this port (ctrl_tcp); 0: none.
        // Not the SIP port + 1, where its TLS transport listens.
        int controlPort = 0;
    };

    BaresipPeer() = default;
    ~BaresipPeer();

    bool Start(int port, const Options& options);
    void Stop();
    // Waits until its output holds `text` (bounded).
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
    // Waits until it exits by itself; false when it still runs after `limit`.
    bool WaitForExit(std::chrono::milliseconds limit);
    std::string Output() const { return m_process.Output(); }
    // Whether its latest call status ("audio=SENT/RECEIVED (bit/s)") shows
    // audio both sent and received.
    bool CarriesAudioBothWays() const;
    // Runs one command over the control port ("presence_offline", "message"
    // with its text as `params`) and returns the data of its response;
    // nothing when the command failed or nothing answered within a few seconds.
    std::optional<std::string> Command(const std::string& command, const std::string& params = "");
    int Port() const { return m_port; }
    // For measuring the process from /proc.
    pid_t Pid() const { return m_process.Pid(); }

private:
    TempDir m_folder;
    mutable PeerProcess m_process;
    int m_port = 0;
    int m_controlPort = 0;
};
