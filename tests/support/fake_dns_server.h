// A tiny DNS server on 127.0.0.1 for tests: answers A queries for the names
// it is given, and every other query with an empty answer, so that code under
// test resolves host names without the machine's resolver.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// Started and stopped by one test thread; it answers on a thread of its own.
// m_mutex guards m_names and m_log.
class FakeDnsServer {
public:
    FakeDnsServer() = default;
    ~FakeDnsServer();
    FakeDnsServer(const FakeDnsServer&) = delete;
    FakeDnsServer& operator=(const FakeDnsServer&) = delete;

    // Binds a free UDP port on 127.0.0.1 and starts answering.
    bool Start();
    void Stop();
    int Port() const { return m_port; }
    // "address:port" for a resolver configuration.
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    // `name` (without the final dot, any case) resolves to the dotted IPv4 `address`.
    void AddA(const std::string& name, const std::string& address);
    // The questions asked so far, one "TYPE name" line each ("A example.test").
    std::string Log() const;

private:
    void Serve();

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_names;
    std::string m_log;
};
