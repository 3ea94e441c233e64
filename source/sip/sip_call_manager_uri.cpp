// Whether a text the user typed is a SIP address.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "sip/dialled_text_mask.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/sip_uri.h"

namespace {

// Copies at most size - 1 bytes of `text` and a terminating zero; a null
// buffer or a size below 1 is left alone.
void CopyCut(char* buffer, int size, const std::string& text)
{
    if (!buffer || size <= 0)
        return;
    size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// The user part as the GUI needs it; a tel: URI carries the number instead.
std::string UserPart(const sipusage::SipUri& uri)
{
    if (uri.IsSip())
        return uri.User();
    const std::string& opaque = uri.Opaque();
    return opaque.substr(0, opaque.find(';'));
}

}  // namespace

long SipCallManager::ParseSipUri(const char* text, char* scheme, int schemeSize, char* user, int userSize)
{
    if (!text)
        return -1;
    std::string input(text);
    KQ_DEBUG("ParseSipUri: parsing " << MaskDialledPassword(input));
    sipusage::NameAddr address;
    if (!sipusage::NameAddr::Parse(input, address) || address.IsWildcard() || address.Uri().Empty()) {
        KQ_DEBUG("ParseSipUri: AOR parse failed");
        sipusage::SipUri uri;
        if (!sipusage::SipUri::Parse(input, uri) || uri.Empty()) {
            KQ_DEBUG("ParseSipUri: Uri parse failed");
            return -2;
        }
        address = sipusage::NameAddr(uri);
    }
    CopyCut(scheme, schemeSize, address.Uri().Scheme());
    CopyCut(user, userSize, UserPart(address.Uri()));
    return 0;
}
