// A program of ours that a test drives by lines: commands on its stdin, reports on its stdout.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Owned by one test thread; a reader thread collects the program's lines.
// The program runs in its own process group, dies with the test, and gets
// its stdin closed (then SIGTERM, then SIGKILL) when the object goes.
class LinePeer {
public:
    LinePeer() = default;
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    // Starts `argv[0]` (a path) with stderr into `errorLog`; false when it cannot be started.
    bool Start(const std::vector<std::string>& argv, const std::string& errorLog);
    // Closes stdin and waits up to `grace` for the program to end, then kills it. Its exit status, or -1.
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

    // One command line (a newline is added).
    void Send(const std::string& command);
    // The (skip + 1)-th line that contains every one of `tokens`, waiting up
    // to `limit` for it; empty when it does not come.
    std::string WaitFor(const std::vector<std::string>& tokens,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(10000), size_t skip = 0);
    // Sends `command` and waits for the program's "OK <verb>".
    bool Command(const std::string& command);
    size_t Count(const std::vector<std::string>& tokens) const;
    std::vector<std::string> Lines() const;
    // Everything said so far, for a failing test's message.
    std::string Transcript() const;

    // The value of `key=value` in a report line; empty when absent.
    static std::string Field(const std::string& line, const std::string& key);

private:
    void Read(int fd);
    static bool Matches(const std::string& line, const std::vector<std::string>& tokens);

    pid_t m_pid = -1;
    int m_stdin = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};
