// Feeds arbitrary bytes to the SIP message parser and every typed read of it.
#include <cstddef>
#include <cstdint>

#include "sip_usage/name_addr.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/token_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<sipusage::SipMessage> message =
        sipusage::SipMessage::Parse(reinterpret_cast<const char*>(data), size);
    if (!message)
        return 0;
    sipusage::NameAddr address;
    message->GetFrom(address);
    message->GetTo(address);
    uint32_t cseq = 0;
    std::string method;
    message->GetCSeq(cseq, method);
    sipusage::ViaHeader via;
    message->GetTopVia(via);
    via.Rport();
    message->Contacts();
    message->Expires();
    message->MaxForwards();
    sipusage::SipUri uri;
    message->GetRequestUri(uri);
    uri.ToString();
    uri.Equivalent(uri);
    for (const std::string& value : message->HeaderValues("Route"))
        sipusage::NameAddr::Parse(value, address);
    if (const std::string* state = message->Header("Subscription-State")) {
        sipusage::TokenParams parsed;
        sipusage::TokenParams::Parse(*state, parsed);
    }
    // What we write must read back.
    std::string encoded = message->Encode();
    std::unique_ptr<sipusage::SipMessage> again = sipusage::SipMessage::Parse(encoded.data(), encoded.size());
    if (!again)
        __builtin_trap();
    return 0;
}
