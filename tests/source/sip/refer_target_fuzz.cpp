// Fuzz target: the Refer-To of a REFER a peer sends, through what we would call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sip/sip_call_manager.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/sip_uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap copy of exactly the input, so that ASan sees any read past it.
    const std::string value(reinterpret_cast<const char*>(data), size);
    sipusage::SipMessage refer = sipusage::SipMessage::MakeRequest("REFER", "sip:alice@example.com");
    refer.AddHeader("Refer-To", value);
    sipusage::NameAddr target;
    if (!SipCallManager::ReferTarget(refer, target))
        return 0;
    // Only a sip or sips URI with a host, and of its headers Replaces alone.
    if (!target.Uri().IsSip() || target.Uri().Host().empty())
        std::abort();
    const std::string& headers = target.Uri().Headers();
    if (!headers.empty() &&
        !sipusage::EqualsNoCase(sipusage::Unescape(headers.substr(0, headers.find('='))), "Replaces"))
        std::abort();
    // The URI that is called reads back as the same sip or sips URI.
    sipusage::SipUri again;
    if (!sipusage::SipUri::Parse(target.Uri().ToString(), again) || !again.IsSip() ||
        again.ToString() != target.Uri().ToString())
        std::abort();
    return 0;
}
