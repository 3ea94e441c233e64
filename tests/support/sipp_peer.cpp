// sipp started by a test with a scenario from tests/data/sipp.
#include "sipp_peer.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include <thread>

#include "descriptor_hygiene.h"
#include "read_file.h"

SippPeer::~SippPeer()
{
    Stop();
}

bool SippPeer::Start(const std::string& scenario, int localPort, const std::string& remote, int calls,
                     const std::vector<std::string>& extra)
{
    m_port = localPort;
    std::string path = scenario.find('/') == std::string::npos ? std::string(KQ_TEST_DATA_DIR) + "/sipp/" + scenario
                                                               : scenario;
    std::vector<std::string> argv = {"sipp",        "-sf",           path,
                                     "-i",          "127.0.0.1",     "-p",
                                     std::to_string(localPort), "-m", std::to_string(calls),
                                     "-nostdin",    "-trace_msg",    "-message_file",
                                     m_run.File("messages.log"), "-trace_err", "-error_file",
                                     m_run.File("errors.log"), "-timeout", "30s",
                                     "-timeout_error", "-skip_rlimit"};
    for (const std::string& argument : extra)
        argv.push_back(argument);
    if (!remote.empty())
        argv.push_back(remote);
    CloseDescriptorsOnExec();
    if (!m_process.Start(argv, m_run.File("sipp.log"), m_run.Path().string()))
        return false;
    // sipp reads its scenario before it binds its port: a request sent to it
    // before then is lost, and its retransmission is a message the test did
    // not expect. A sipp that already ended is left for Wait to report.
    if (!WaitFor([&] { return UdpPortBound(localPort) || m_process.HasExited(); }, kPeerStartLimit)) {
        ADD_FAILURE() << "sipp did not bind port " << localPort << ":\n" << m_process.Output();
        return false;
    }
    return true;
}

int SippPeer::Wait(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t pid = m_process.Pid();
        if (pid <= 0)
            return -1;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // PeerProcess must not wait for it again.
            m_process.Stop(std::chrono::milliseconds(0));
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return -1;
}

void SippPeer::Stop()
{
    m_process.Stop(std::chrono::milliseconds(1000));
}

std::string SippPeer::Messages() const
{
    return ReadFile(m_run.File("messages.log"));
}

std::string SippPeer::Errors() const
{
    return ReadFile(m_run.File("errors.log"));
}

int SippPeer::CountCallsWith(const std::string& startLine) const
{
    const std::string messages = Messages();
    std::set<std::string> calls;
    for (size_t pos = messages.find(startLine); pos != std::string::npos;
         pos = messages.find(startLine, pos + startLine.size())) {
        // Only a message's first line counts, not a header that quotes it.
        if (pos != 0 && messages[pos - 1] != '\n')
            continue;
        // The message ends at the trace's next separator line.
        const size_t end = messages.find("\n----", pos);
        const std::string message = messages.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        for (const char* name : {"\nCall-ID:", "\ni:"}) {
            const size_t at = message.find(name);
            if (at == std::string::npos)
                continue;
            const size_t value = message.find_first_not_of(' ', at + std::strlen(name));
            const size_t eol = message.find_first_of("\r\n", value);
            calls.insert(message.substr(value, eol == std::string::npos ? std::string::npos : eol - value));
            break;
        }
    }
    return static_cast<int>(calls.size());
}

int SippPeer::CountMessages(const std::string& text) const
{
    std::string messages = Messages();
    int count = 0;
    for (size_t pos = messages.find(text); pos != std::string::npos; pos = messages.find(text, pos + text.size()))
        ++count;
    return count;
}
