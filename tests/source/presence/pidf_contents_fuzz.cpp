// Fuzzes the presence document reader with a contact's NOTIFY body, and
// writes what it read back out (a note of any bytes must stay well-formed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/parse_exception.h"
#include "presence/pidf_contents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        Log::SetLevel(Log::None);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    PidfContents document(text);
    try {
        PidfContents written(document.GetEntity(), "t", document.IsOpen(), document.GetNote());
        PidfContents again(written.Encode());
        // A note that is well-formed XML text comes back as it went.
        if (again.GetNote() != document.GetNote() || again.IsOpen() != document.IsOpen())
            std::abort();
    } catch (const ParseException&) {
    }
    return 0;
}
