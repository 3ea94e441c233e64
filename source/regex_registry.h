// Compiled regular expressions by engine handle.
// (Start-up form: the map and its mutex; expressions come with the table's regex entries.)
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class VlmRegex;

// The mutex guards the map and every match.
class RegexRegistry {
public:
    RegexRegistry() = default;
    virtual ~RegexRegistry() = default;

    std::mutex& Mutex() { return m_mutex; }
    std::map<uint64_t, std::shared_ptr<VlmRegex>>& Entries() { return m_entries; }

private:
    std::mutex m_mutex;
    std::map<uint64_t, std::shared_ptr<VlmRegex>> m_entries;
};
