// A compiled POSIX regular expression named by an engine handle.
#pragma once

#include <regex.h>

#include <cstdint>
#include <string>

// Not locked itself: the registry's mutex guards every use from the table.
// Also the base of the digit-map expressions of the KPML package.
class VlmRegex {
public:
    // Flag value that selects extended syntax; any other value means basic syntax.
    static constexpr int kExtended = 1;

    VlmRegex(const std::string& pattern, int flags);
    VlmRegex(const VlmRegex& other);
    VlmRegex& operator=(const VlmRegex&) = delete;
    virtual ~VlmRegex();

    // Replaces the pattern and compiles it; true when it compiled.
    bool Compile(const std::string& pattern, int flags);
    // First match of the whole expression in `text`; byte offsets go to
    // start and end when both are given.
    bool Match(const char* text, int* start, int* end) const;

    uint64_t Handle() const { return m_handle; }
    const std::string& Pattern() const { return m_pattern; }
    int Flags() const { return m_flags; }
    bool IsCompiled() const { return m_compiled; }

protected:
    // A handle and nothing compiled yet: for expressions that are translated before they compile.
    VlmRegex();

private:
    void Release();

    uint64_t m_handle;
    std::string m_pattern;
    int m_flags = 0;
    bool m_compiled = false;
    regex_t m_regex{};
};
