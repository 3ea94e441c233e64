// Any bytes as a skin's language file: loaded, looked up and expanded without harm.
#include <cstdint>
#include <memory>
#include <string>

#include <wx/mstream.h>

#include "foundation/localisation.h"
#include "foundation/tag_map.h"

namespace {

std::string g_bytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_bytes.assign(reinterpret_cast<const char*>(data), size);
    SetSkinFileOpener([](const wxString&) -> std::unique_ptr<wxInputStream> {
        return std::make_unique<wxMemoryInputStream>(g_bytes.data(), g_bytes.size());
    });
    SetTag("{self}", "x{self}[b]");
    if (LoadLanguage("english")) {
        for (const char* key : {"a", "b", "error_network", "chat_message_incoming"}) {
            GetText(key);
            GetTextHtml(key);
            GetDialogText(key);
            GetMessageText(key, true);
        }
        for (int i = 0, count = GetTipCount(); i <= count && i < 64; ++i)
            GetTip(i);
    }
    GetTagMap().Expand(wxString::FromUTF8(g_bytes.data(), g_bytes.size()), 1);
    // The same bytes as a tag value from outside (a remote party's name, say),
    // which may name itself or other tags any number of times.
    wxString value = wxString::FromUTF8(g_bytes.data(), g_bytes.size());
    SetTag("{value}", value);
    SetTag("{other}", value + value);
    GetTagMap().Expand("{value}[i]{other}", 0);
    return 0;
}
