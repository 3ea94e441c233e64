// Any bytes as a downloaded release archive: its directory read and checked; every entry it
// accepts lies within the bytes.
#include <cstdint>

#include "web/update_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<CUpdateArchive::Entry> entries;
    std::string error;
    if (!CUpdateArchive::ReadDirectory(data, size, entries, error))
        return 0;
    for (const CUpdateArchive::Entry& entry : entries)
        if (entry.dataOffset + entry.compressedSize > size || entry.name.empty())
            __builtin_trap();
    return 0;
}
