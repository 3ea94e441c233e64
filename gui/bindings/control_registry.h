// From engine handle to control: the look-up behind every event delivery.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// A registry is itself a K: its base part, made over handle 0 with the default
// handler, is the null control that a failed look-up returns, so every event
// has somewhere harmless to go. It does not own the controls. GUI thread only.
template <typename K>
class TControlRegistry : public K {
public:
    TControlRegistry() : K(0) {}
    TControlRegistry(const TControlRegistry&) = delete;
    TControlRegistry& operator=(const TControlRegistry&) = delete;

    // Never released: the registry ends with its owner.
    void Release() override {}

    K* Find(uint64_t handle)
    {
        auto found = Lower(handle);
        return found != m_entries.end() && found->first == handle ? found->second : Null();
    }
    // The newest control of a handle wins.
    void Add(uint64_t handle, K* control)
    {
        Remove(handle);
        if (control)
            m_entries.insert(Lower(handle), {handle, control});
    }
    void Remove(uint64_t handle)
    {
        auto found = Lower(handle);
        if (found != m_entries.end() && found->first == handle)
            m_entries.erase(found);
    }
    // Removes the entry of `handle` only while it is `control`'s, so an older
    // control going away never drops the newer one that replaced it.
    void RemoveControl(uint64_t handle, const K* control)
    {
        auto found = Lower(handle);
        if (found != m_entries.end() && found->first == handle && found->second == control)
            m_entries.erase(found);
    }
    K* ItemAt(size_t index) { return index < m_entries.size() ? m_entries[index].second : Null(); }
    size_t GetCount() const { return m_entries.size(); }
    // The handle of the first entry holding `control`, 0 when none.
    uint64_t FindHandle(const K* control) const
    {
        for (const auto& entry : m_entries)
            if (entry.second == control)
                return entry.first;
        return 0;
    }
    K* Null() { return this; }

private:
    using Entry = std::pair<uint64_t, K*>;
    // Sorted by the whole 64-bit handle, so bisection finds every entry.
    typename std::vector<Entry>::iterator Lower(uint64_t handle)
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), handle,
                                [](const Entry& entry, uint64_t key) { return entry.first < key; });
    }

    std::vector<Entry> m_entries;
};
