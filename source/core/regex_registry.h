// Compiled regular expressions by engine handle.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class VlmRegex;

// Called from the table's entries on any thread; m_mutex guards the map and
// every match, so no expression is used by two threads at once.
class RegexRegistry {
public:
    RegexRegistry() = default;
    virtual ~RegexRegistry() = default;

    // Compiles and stores the expression; its handle, or nothing when it does not compile.
    bool Add(const std::string& pattern, int flags, uint64_t* handle);
    // -2 for an unknown handle or no match; 0 with the offsets on a match.
    long Match(uint64_t handle, const char* text, int* start, int* end);
    // Drops the registry's reference; false when the handle is unknown.
    bool Remove(uint64_t handle);
    size_t Count();

private:
    std::mutex m_mutex;
    std::map<uint64_t, std::shared_ptr<VlmRegex>> m_entries;
};
