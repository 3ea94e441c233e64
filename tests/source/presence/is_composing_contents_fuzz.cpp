// Fuzzes the is-composing reader with a peer's MESSAGE body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/parse_exception.h"
#include "presence/is_composing_contents.h"

// Reads the input bytes as a document and calls its getters and encoder, taking a ParseException
// as a normal outcome but aborting when a document that reads gives a state other than 0 or 1, or
// a refresh outside 60 to 120.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        Log::SetLevel(Log::None);
        return true;
    }();
    (void)quiet;
    resip::IsComposingContents document(std::string(reinterpret_cast<const char*>(data), size));
    try {
        int state = document.GetState();
        int refresh = document.GetRefresh();
        if ((state != 0 && state != 1) || refresh < 60 || refresh > 120)
            std::abort();
        (void)document.GetLastActive();
        (void)document.GetContentType();
        (void)document.Encode();
    } catch (const ParseException&) {
    }
    return 0;
}
