// Log functions for the fax units under test: one that keeps every line and
// one that drops them.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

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

inline bool Logged(const std::string& line)
{
    for (const std::string& l : Lines())
        if (l == line)
            return true;
    return false;
}

}  // namespace fax_test
