// A thread-safe list of what handlers reported, for tests that wait on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Handlers record on the SIP thread; the test thread waits and reads.
class EventLog {
public:
    struct Entry {
        std::string kind;
        int status = 0;
        std::string text;
        int number = 0;
    };

    void Record(Entry entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(std::move(entry));
        m_changed.notify_all();
    }
    // Waits until `count` entries of `kind` are in (at most `limit`); true when they are.
    bool WaitFor(const std::string& kind, size_t count = 1,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return CountLocked(kind) >= count; });
    }
    size_t Count(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return CountLocked(kind);
    }
    std::vector<std::string> Kinds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> kinds;
        for (const Entry& entry : m_entries)
            kinds.push_back(entry.kind);
        return kinds;
    }
    std::vector<Entry> All(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Entry> out;
        for (const Entry& entry : m_entries)
            if (entry.kind == kind)
                out.push_back(entry);
        return out;
    }
    Entry Last(const std::string& kind)
    {
        std::vector<Entry> all = All(kind);
        return all.empty() ? Entry() : all.back();
    }

private:
    size_t CountLocked(const std::string& kind) const
    {
        size_t n = 0;
        for (const Entry& entry : m_entries)
            n += entry.kind == kind;
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};
