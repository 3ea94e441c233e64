// A small DNS responder on 127.0.0.1 for tests: answers A, SRV and NAPTR
// questions from a table the test fills, NXDOMAIN for everything else.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Records are added on the test thread, answered on the server's own thread;
// m_mutex guards the tables.
class TestDnsServer {
public:
    TestDnsServer();  // binds a free UDP port on 127.0.0.1 and starts answering
    ~TestDnsServer();
    TestDnsServer(const TestDnsServer&) = delete;
    TestDnsServer& operator=(const TestDnsServer&) = delete;

    int Port() const { return m_port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    void AddA(const std::string& name, const std::string& dottedAddress);
    void AddSrv(const std::string& name, uint16_t priority, uint16_t weight, uint16_t port, const std::string& target);
    void AddNaptr(const std::string& name, uint16_t order, uint16_t preference, const std::string& flags,
                  const std::string& service, const std::string& replacement);
    // Questions for `name` of `type` (1 A, 33 SRV, 35 NAPTR) asked so far.
    int Queries(const std::string& name, uint16_t type);

private:
    using Key = std::pair<std::string, uint16_t>;
    void Serve();
    std::string Answer(const std::string& query);

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::map<Key, std::vector<std::string>> m_records;  // rdata per name and type
    std::map<Key, int> m_queries;
    std::thread m_thread;
};
