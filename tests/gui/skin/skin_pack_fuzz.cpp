// Any bytes as a skin pack's ZIP archive: listed, its description loaded and its files opened without harm.
#include <wx/mstream.h>

#include <cstdint>
#include <memory>
#include <string>

#include "skin/loader_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CLoaderPack pack;
    pack.Load(std::make_unique<wxMemoryInputStream>(bytes.data(), bytes.size()), "Skin.xml");
    for (const char* name : {"Skin.xml", "a", "A/b", ""}) {
        std::unique_ptr<wxInputStream> stream = CSkin::OpenCurrentFile(name);
        char buffer[256];
        while (stream && stream->Read(buffer, sizeof buffer).LastRead() > 0) {
        }
    }
    return 0;
}
