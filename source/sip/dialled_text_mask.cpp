// The text the user dialled: without its password, and as a user part.
#include "sip/dialled_text_mask.h"

#include <cctype>
#include <string_view>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// Where the password of the dialled text lies: from its ':' up to the '@'
// that ends the user part; false when there is none.
bool FindPassword(const std::string& text, size_t& colon, size_t& at)
{
    // The address is what follows the last '<' of a name-addr (a quoted
    // display name may hold '<', ':' and '@' of its own), else the whole text.
    size_t begin = text.rfind('<');
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = text.find('>', begin);
    if (end == std::string::npos)
        end = text.size();
    std::string_view address(text.data() + begin, end - begin);
    // A scheme is no user; without one ("bob:secret@host") the text starts with the user.
    for (std::string_view scheme : {"sip:", "sips:"}) {
        if (StartsWithNoCase(address, scheme)) {
            begin += scheme.size();
            address.remove_prefix(scheme.size());
            break;
        }
    }
    // The user part ends at the last '@': a password typed with an '@' in it
    // is taken whole, and where that takes more than the password the text
    // loses a little of the host rather than keep any of the secret.
    const size_t lastAt = address.rfind('@');
    if (lastAt == std::string_view::npos)
        return false;
    const size_t firstColon = address.substr(0, lastAt).find(':');
    if (firstColon == std::string_view::npos)
        return false;
    colon = begin + firstColon;
    at = begin + lastAt;
    return true;
}

}  // namespace

std::string MaskDialledPassword(const std::string& text)
{
    size_t colon = 0;
    size_t at = 0;
    if (!FindPassword(text, colon, at))
        return text;
    return text.substr(0, colon + 1) + "***" + text.substr(at);
}

std::string RemoveDialledPassword(const std::string& text)
{
    size_t colon = 0;
    size_t at = 0;
    if (!FindPassword(text, colon, at))
        return text;
    return text.substr(0, colon) + text.substr(at);
}

std::string DialledUserPart(const std::string& dialled)
{
    std::string out;
    static const char hex[] = "0123456789ABCDEF";
    for (char c : dialled) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::string_view("-_.!~*'()&=+$,;?/").find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}
