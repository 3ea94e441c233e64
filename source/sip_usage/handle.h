// A checkable reference to a usage: it never keeps the usage alive and tells
// whether the usage still exists (isValid) before it is used.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "sip_usage/usage_use_exception.h"

namespace sipusage {

// Handles may be copied to and used on any thread. Operations reached
// through operator-> post their work to the SIP thread (or run at once on
// it); a usage that ends meanwhile ignores them.
template <class T>
class Handle {
public:
    Handle() = default;
    explicit Handle(const std::shared_ptr<T>& usage) : m_usage(usage), m_id(usage ? usage->getId() : 0) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Handle(const Handle<U>& other) : m_usage(other.lock()), m_id(other.getId())
    {
    }

    // True while the usage exists and has not ended.
    bool isValid() const
    {
        std::shared_ptr<T> usage = m_usage.lock();
        return usage && !usage->isTerminated();
    }
    // The usage for one call; throws UsageUseException when it no longer exists.
    std::shared_ptr<T> operator->() const
    {
        std::shared_ptr<T> usage = m_usage.lock();
        if (!usage)
            throw UsageUseException("stale usage handle", __FILE__, __LINE__);
        return usage;
    }
    std::shared_ptr<T> lock() const { return m_usage.lock(); }
    uint64_t getId() const { return m_id; }
    explicit operator bool() const { return m_id != 0; }

    bool operator==(const Handle& other) const { return m_id == other.m_id; }
    bool operator!=(const Handle& other) const { return m_id != other.m_id; }
    bool operator<(const Handle& other) const { return m_id < other.m_id; }

private:
    std::weak_ptr<T> m_usage;
    uint64_t m_id = 0;
};

}  // namespace sipusage
