// Compiled regular expressions by engine handle.
#include "core/regex_registry.h"

#include "core/vlm_regex.h"

// Keeps compiled expressions in a map under the handle each one reports. Add compiles before
// taking the lock, so a slow pattern doesn't hold up other threads; Match and Remove then look the
// handle up under the lock.
bool RegexRegistry::Add(const std::string& pattern, int flags, uint64_t* handle)
{
    auto regex = std::make_shared<VlmRegex>(pattern, flags);
    if (!regex->IsCompiled())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[regex->Handle()] = regex;
    // A null `handle` is allowed, but the caller then doesn't learn the key.
    if (handle)
        *handle = regex->Handle();
    return true;
}

long RegexRegistry::Match(uint64_t handle, const char* text, int* start, int* end)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_entries.find(handle);
    if (found == m_entries.end())
        return -2;
    // Runs under the lock, so a long match delays the other calls.
    return found->second->Match(text, start, end) ? 0 : -2;
}

bool RegexRegistry::Remove(uint64_t handle)
{
    std::shared_ptr<VlmRegex> dropped;  // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_entries.find(handle);
    if (found == m_entries.end())
        return false;
    dropped = std::move(found->second);
    m_entries.erase(found);
    return true;
}

size_t RegexRegistry::Count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}
