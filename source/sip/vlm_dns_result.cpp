// One A-record look-up of a host name.
#include "sip/vlm_dns_result.h"

#include "core/log.h"
#include "sip/sip_dns_stub.h"
#include "sip/vlm_dns_handler.h"

namespace {

std::string DottedText(uint32_t address)
{
    return std::to_string((address >> 24) & 0xff) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

}  // namespace

VlmDnsResult::VlmDnsResult(const std::string& host, SipDnsStub* stub, VlmDnsHandler* handler)
    : m_host(host), m_stub(stub), m_handler(handler)
{
    KQ_DEBUG("Resolving " << m_host);
    if (m_stub)
        m_stub->Query(this);
}

std::string VlmDnsResult::GetAddressText() const
{
    uint32_t address = m_address.load();
    return address ? DottedText(address) : std::string();
}

void VlmDnsResult::onDnsResult(int status, const std::string& message, uint32_t address)
{
    if (status != 0) {
        KQ_DEBUG("Resolve failed for " << m_host << " msg: " << message);
        if (m_handler)
            m_handler->onDnsFailed(this);
        return;
    }
    KQ_DEBUG("Resolve success for " << m_host << " : " << DottedText(address));
    m_address.store(address);
    if (m_handler)
        m_handler->onDnsResult(this);
}
