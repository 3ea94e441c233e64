// A program started by a test (a SIP proxy, another phone, a capture) and stopped with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Owned by one test thread. The process runs in its own process group, with
// its output in a file; the destructor stops it (SIGTERM, then SIGKILL).
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts argv[0] (looked up in PATH) with stdout and stderr into `logFile`
    // and stdin from /dev/null; false when it cannot be started (a test failure
    // naming the package when the program is missing).
    bool Start(const std::vector<std::string>& argv, const std::string& logFile, const std::string& workDir = "");
    // SIGTERM, waits up to `grace`, then SIGKILL. Returns the exit status (-1 when not running).
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    bool Running();
    // Whether the process has ended, without collecting its exit status (so
    // that Stop or a waitpid of the owner still gets it).
    bool HasExited() const;
    pid_t Pid() const { return m_pid; }
    const std::string& LogFile() const { return m_logFile; }
    std::string Output() const;

private:
    pid_t m_pid = -1;
    std::string m_logFile;
};

// How long a peer may take to start listening: it returns as soon as it
// listens, and a machine busy with parallel builds makes start-up slow.
inline constexpr std::chrono::seconds kPeerStartLimit{60};

// Polls `ready` every 20 ms until it is true or `limit` has passed.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit);
