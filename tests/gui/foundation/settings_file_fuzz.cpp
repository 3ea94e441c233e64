// Any bytes as a settings file: parsed, exchanged into settings objects and written back without harm.
#include <cstdint>
#include <cstring>

#include <wx/mstream.h>

#include "settings_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool filled = [] {
        EngineApi().version = CM_API_VERSION;
        return FillCallManagerApi(&EngineApi()) == 0;
    }();
    (void)filled;
    wxMemoryInputStream stream(data, size);
    TestRoot root;
    if (!root.LoadStream(stream, "root"))
        return 0;
    CxmlDocument out;
    CPropertyNode bag(out, "root");
    root.Exchange(bag, true);
    wxMemoryOutputStream written;
    out.Save(written);
    return 0;
}
