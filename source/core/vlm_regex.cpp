// A compiled POSIX regular expression named by an engine handle.
#include "core/vlm_regex.h"

#include "core/unique_id_generator.h"

VlmRegex::VlmRegex(const std::string& pattern, int flags) : m_handle(UniqueIDGenerator::NextId())
{
    Compile(pattern, flags);
}

VlmRegex::VlmRegex() : m_handle(UniqueIDGenerator::NextId()) {}

// A regex_t cannot be copied as plain bytes, because regfree would then release the same memory
// twice; the copy compiles the stored pattern again and takes a handle of its own.
VlmRegex::VlmRegex(const VlmRegex& other) : m_handle(UniqueIDGenerator::NextId())
{
    // A copy is exactly as valid as its original, also one that never compiled anything.
    if (other.m_compiled) {
        Compile(other.m_pattern, other.m_flags);
    } else {
        m_pattern = other.m_pattern;
        m_flags = other.m_flags;
    }
}

VlmRegex::~VlmRegex()
{
    Release();
}

void VlmRegex::Release()
{
    // regfree may only follow a successful regcomp; clearing the flag afterwards makes a repeated
    // call do nothing.
    if (m_compiled)
        ::regfree(&m_regex);
    m_compiled = false;
}

bool VlmRegex::Compile(const std::string& pattern, int flags)
{
    m_pattern = pattern;
    m_flags = flags;
    // The old expression must be released before regcomp overwrites m_regex, or its memory leaks.
    Release();
    m_compiled = ::regcomp(&m_regex, pattern.c_str(), flags == kExtended ? REG_EXTENDED : 0) == 0;
    return m_compiled;
}

bool VlmRegex::Match(const char* text, int* start, int* end) const
{
    if (!m_compiled || !text)
        return false;
    regmatch_t match[1];
    if (::regexec(&m_regex, text, 1, match, 0) != 0)
        return false;
    // Without a match, start and end keep their previous values.
    if (start && end && match[0].rm_so != -1) {
        *start = static_cast<int>(match[0].rm_so);
        *end = static_cast<int>(match[0].rm_eo);
    }
    return true;
}
