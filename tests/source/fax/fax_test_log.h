// Log functions for the fax units under test: one that keeps every line and
// one that drops them.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fax/fax_log.h"

namespace fax_test {

// Lines kept by Collect, formatted; tests clear them between cases.
inline std::vector<std::string>& Lines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline int Collect(const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    Lines().emplace_back(text);
    return 0;
}

inline int Quiet(const char*, va_list)
{
    return 0;
}

// Prints every line; set KQ_FAX_TEST_LOG to see an exchange in a test that
// would otherwise drop its lines.
inline int Print(const char* format, va_list args)
{
    std::vfprintf(stderr, format, args);
    return 0;
}

inline fax_log_func QuietUnlessAsked()
{
    return std::getenv("KQ_FAX_TEST_LOG") ? Print : Quiet;
}

inline bool Logged(const std::string& line)
{
    for (const std::string& l : Lines())
        if (l == line)
            return true;
    return false;
}

// How many lines carried this text after their prefix.
inline int CountText(const std::string& text)
{
    int n = 0;
    for (const std::string& l : Lines()) {
        size_t tab = l.find('\t');
        if (l == text || (tab != std::string::npos && l.compare(tab + 1, std::string::npos, text) == 0))
            ++n;
    }
    return n;
}

// Whether a line carried this text after its log's prefix ("name/time:\t").
inline bool LoggedText(const std::string& text)
{
    return CountText(text) > 0;
}

}  // namespace fax_test
