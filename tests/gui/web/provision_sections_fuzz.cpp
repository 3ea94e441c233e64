// Any bytes as a provisioning document: the first line lists the significant sections, the rest
// is the server's document, loaded into the settings, which are then written back; the same bytes
// are also read as Provision.xml.
#include <cstdint>
#include <cstring>

#include <wx/mstream.h>

#include "bindings/engine_table.h"
#include "foundation/options.h"
#include "foundation/utf8.h"
#include "web/provision.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool filled = [] {
        EngineApi().version = CM_API_VERSION;
        return FillCallManagerApi(&EngineApi()) == 0;
    }();
    (void)filled;
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', size));
    size_t listLength = newline ? static_cast<size_t>(newline - bytes) : size;
    wxString sections = FromUtf8(std::string_view(bytes, listLength));
    size_t rest = newline ? size - listLength - 1 : 0;

    CxmlDocument document;
    if (!document.LoadBytes(newline ? newline + 1 : bytes, rest) || !document.GetRoot())
        return 0;
    COptions options;
    CProvision provision;
    provision.Apply(options, document.GetRoot(), sections);
    CxmlDocument out;
    CPropertyNode bag(out, COptions::kRootName);
    options.Exchange(bag, true);
    wxMemoryOutputStream written;
    out.Save(written);

    provision.ExchangeRoot(document, CProvision::kRootName, false);
    return 0;
}
