// The SIP side's own DNS client on libre: the A-record look-ups of account
// and STUN server hosts, and the reset that reads the system's resolver
// configuration anew.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace sipusage {
class UsageManager;
}
class VlmDnsResult;

struct dnsc;
struct dns_query;
struct dnshdr;
struct list;

// Query and Reset may be called on any thread: they post their work to the
// SIP thread, where everything else of this class runs (libre's objects are
// SIP-thread only). Open and Close wait for the SIP thread. m_dnsc,
// m_pending and m_closed are SIP-thread only.
class SipDnsStub {
public:
    // What a failed reset reports: the error class name and a text.
    using ErrorSink = std::function<void(const char* className, const std::string& text)>;

    // `servers` ("address:port") replace the system's name servers; empty
    // means those of the system's resolver configuration.
    SipDnsStub(sipusage::UsageManager& sip, std::vector<std::string> servers, ErrorSink onError);
    SipDnsStub(const SipDnsStub&) = delete;
    SipDnsStub& operator=(const SipDnsStub&) = delete;
    // Close must have run (the SIP thread may be gone by now).
    ~SipDnsStub();

    // Makes the libre client; false when it cannot be made.
    bool Open();
    // Cancels the pending look-ups (their handlers are not told) and deletes
    // them, then frees the client. Later queries are dropped and deleted.
    void Close();

    // Starts the A-record look-up of `result`. Its outcome reaches
    // result->onDnsResult on the SIP thread.
    void Query(VlmDnsResult* result);
    // Drops what the client remembers and reads the name servers anew.
    void Reset();

    // Tests: how many look-ups wait for their answer (waits for the SIP thread).
    size_t PendingCount();

private:
    struct Pending {
        SipDnsStub* owner = nullptr;
        VlmDnsResult* result = nullptr;
        struct ::dns_query* query = nullptr;
    };

    void StartQuery(VlmDnsResult* result);
    void Finish(Pending* pending, int status, const std::string& message, uint32_t address);
    bool LoadServers(std::vector<uint8_t>& storage, uint32_t& count, std::string& error) const;
    static void OnAnswer(int err, const struct ::dnshdr* hdr, struct ::list* ansl, struct ::list* authl,
                         struct ::list* addl, void* arg);

    sipusage::UsageManager& m_sip;
    const std::vector<std::string> m_servers;
    const ErrorSink m_onError;
    struct ::dnsc* m_dnsc = nullptr;
    std::list<std::unique_ptr<Pending>> m_pending;
    bool m_closed = false;
};
