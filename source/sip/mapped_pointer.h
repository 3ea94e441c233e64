// The object a table maps a key to, as a plain pointer the caller uses under
// the table's lock.
#pragma once

#include <memory>

namespace mapped_detail {

template <class T>
T* Raw(const std::unique_ptr<T>& owned)
{
    return owned.get();
}

template <class T>
T* Raw(T* pointer)
{
    return pointer;
}

}  // namespace mapped_detail

// Null when the table has no entry for `key`. Any thread; the caller holds
// the lock that guards `table`.
template <class Map, class Key>
auto MappedPointer(Map& table, const Key& key) -> decltype(mapped_detail::Raw(table.begin()->second))
{
    auto it = table.find(key);
    return it == table.end() ? nullptr : mapped_detail::Raw(it->second);
}
