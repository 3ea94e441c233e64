// One A-record look-up of a host name, started when it is made; its
// outcome goes to its handler on the SIP thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class SipDnsStub;
class VlmDnsHandler;

// Made on any thread; the outcome is written and delivered on the SIP
// thread, after which the handler owns the object. The address is atomic
// because the owner may read it from the GUI thread.
class VlmDnsResult {
public:
    // Stores the three and starts the look-up through `stub` (none when the
    // stub is null). With a null handler nobody is told and nobody deletes
    // the object: the creator keeps it.
    VlmDnsResult(const std::string& host, SipDnsStub* stub, VlmDnsHandler* handler);
    VlmDnsResult(const VlmDnsResult&) = delete;
    VlmDnsResult& operator=(const VlmDnsResult&) = delete;
    virtual ~VlmDnsResult() = default;

    const std::string& GetHost() const { return m_host; }
    // The first IPv4 address of a successful look-up in host byte order; 0 before.
    uint32_t GetAddress() const { return m_address.load(); }
    // The address as dotted text; empty before a success.
    std::string GetAddressText() const;

    // SIP thread, from the stub: `status` 0 with the first A record's address,
    // else a failure that `message` describes.
    virtual void onDnsResult(int status, const std::string& message, uint32_t address);

private:
    const std::string m_host;
    SipDnsStub* const m_stub;
    VlmDnsHandler* const m_handler;
    std::atomic<uint32_t> m_address{0};
};
