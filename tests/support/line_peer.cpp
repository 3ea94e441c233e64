// A program of ours that a test drives by lines.
#include "line_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

LinePeer::~LinePeer()
{
    Stop();
}

bool LinePeer::Start(const std::vector<std::string>& argv, const std::string& errorLog)
{
    if (argv.empty() || m_pid > 0)
        return false;
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in the child of a threaded process.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int log = ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (log >= 0)
            ::dup2(log, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (log >= 0)
        ::close(log);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    m_pid = pid;
    m_stdin = in[1];
    const int readEnd = out[0];
    m_reader = std::thread([this, readEnd] { Read(readEnd); });
    return true;
}

void LinePeer::Read(int fd)
{
    std::string pending;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(chunk, static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        m_changed.notify_all();
    }
    ::close(fd);
}

int LinePeer::Stop(std::chrono::milliseconds grace)
{
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    int status = -1;
    if (m_pid > 0) {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        bool ended = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(-m_pid, SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (m_reader.joinable())
        m_reader.join();
    return status;
}

void LinePeer::Send(const std::string& command)
{
    if (m_stdin < 0)
        return;
    const std::string line = command + "\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(m_stdin, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

bool LinePeer::Matches(const std::string& line, const std::vector<std::string>& tokens)
{
    for (const std::string& token : tokens)
        if (line.find(token) == std::string::npos)
            return false;
    return true;
}

std::string LinePeer::WaitFor(const std::vector<std::string>& tokens, std::chrono::milliseconds limit, size_t skip)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    std::string found;
    m_changed.wait_for(lock, limit, [&] {
        size_t seen = 0;
        for (const std::string& line : m_lines) {
            if (Matches(line, tokens) && seen++ == skip) {
                found = line;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool LinePeer::Command(const std::string& command)
{
    const std::string ok = "OK " + command.substr(0, command.find(' '));
    auto answered = [&] {
        size_t n = 0;
        for (const std::string& line : m_lines)
            n += line == ok;
        return n;
    };
    size_t before;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        before = answered();
    }
    Send(command);
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(10000), [&] { return answered() > before; });
}

size_t LinePeer::Count(const std::vector<std::string>& tokens) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string& line : m_lines)
        n += Matches(line, tokens);
    return n;
}

std::vector<std::string> LinePeer::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::string LinePeer::Transcript() const
{
    std::string all;
    for (const std::string& line : Lines())
        all += line + "\n";
    return all;
}

std::string LinePeer::Field(const std::string& line, const std::string& key)
{
    const std::string probe = key + "=";
    size_t at = 0;
    while ((at = line.find(probe, at)) != std::string::npos) {
        if (at == 0 || line[at - 1] == ' ') {
            const size_t start = at + probe.size();
            return line.substr(start, line.find(' ', start) - start);
        }
        at += probe.size();
    }
    return {};
}
