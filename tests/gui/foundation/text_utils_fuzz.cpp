// Text from outside (URLs, Base64 pictures, addresses, chat lines) through the text helpers.
#include <cstdint>
#include <vector>

#include "foundation/text_utils.h"
#include "foundation/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxString text = FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    UrlDecode(text);
    UrlEncode(text);
    IsValidEmail(text);
    InsertEmoticons(EscapeChatText(text));
    size_t need = Base64Decode(text, nullptr, 0);
    std::vector<unsigned char> bytes(need);
    if (Base64Decode(text, bytes.data(), bytes.size()) > need)
        __builtin_trap();
    return 0;
}
