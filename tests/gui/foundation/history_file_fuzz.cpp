// Any bytes as History.txt: every record read is written and read back to the same line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/histories.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CHistories list;
    list.LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (size_t i = 0; i < list.GetCount(); ++i) {
        wxString first;
        HistoryRecordLine(*list.Item(i), first, true);
        // A written line is one line: it ends with the only line break it holds.
        if (first.find_first_of("\r\n") != first.length() - 2)
            std::abort();
        CHistories again;
        again.LoadText(std::string_view(first.utf8_str().data(), first.utf8_str().length()));
        if (again.GetCount() != 1)
            std::abort();
        wxString second;
        HistoryRecordLine(*again.Item(0), second, true);
        if (second != first)
            std::abort();
    }
    return 0;
}
