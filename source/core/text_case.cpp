// Comparing protocol text without regard to case.
#include "core/text_case.h"

#include <cctype>
#include <cstddef>

// Compares lengths first, then bytes through tolower, stopping at the first difference; two empty
// texts are equal.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
