// Any bytes as a skin description (and as the file it imports): parsed, looked
// up, copied and restricted without harm.
#include <wx/mstream.h>

#include <cstdint>
#include <memory>
#include <string>

#include "skin/skin.h"
#include "skin/window.h"

namespace {

std::string g_bytes;

// The same bytes under every name, so imports of any file read them again.
class CFuzzSkin : public CSkin {
public:
    CFuzzSkin() { AddFileName("Part.xml"); }
    std::unique_ptr<wxInputStream> OpenFile(const wxString& name) override
    {
        if (MapFileName(name).empty())
            return nullptr;
        return std::make_unique<wxMemoryInputStream>(g_bytes.data(), g_bytes.size());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_bytes.assign(reinterpret_cast<const char*>(data), size);
    CFuzzSkin skin;
    CSkin::AddCommand("Button.OK", 5100, 'O', 2);
    CSkin::AddCommand("Show.Active", 1049, '4', 1);
    wxMemoryInputStream stream(g_bytes.data(), g_bytes.size());
    if (CSkin::Load(stream)) {
        for (const char* name : {"Dialog.Phone", "D", "a"}) {
            std::unique_ptr<CWindow> copy(CSkin::CreateWindow(name));
            if (copy) {
                copy->FindChild("Button.OK");
                copy->HitTest(wxPoint(5, 5));
                copy->RestrictCommand(true, 5100);
                std::vector<wxAcceleratorEntry> entries;
                CSkin::CollectAccelerators(copy.get(), entries);
                copy->GetRect();
            }
        }
        CSkin::RestrictCommand(true, 1049);
        CSkin::HideChildren("D", "a");
    }
    return 0;
}
