// Allocation counting through the sanitizer build's malloc hooks.
#include "heap_counter.h"

#if defined(__SANITIZE_ADDRESS__)
#define KQ_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_HEAP_HOOKS 1
#endif
#endif

#ifdef KQ_HEAP_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

#include <atomic>

namespace {

thread_local bool t_counted = false;
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

#ifdef KQ_HEAP_HOOKS
void CountAllocation(const volatile void*, size_t)
{
    if (t_counted && g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void IgnoreFree(const volatile void*) {}

bool Hooked()
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &IgnoreFree) != 0;
    return hooked;
}
#else
bool Hooked()
{
    return false;
}
#endif

}  // namespace

bool HeapCounter::Available()
{
    return Hooked();
}

void HeapCounter::CountThisThread()
{
    t_counted = true;
}

void HeapCounter::Begin()
{
    Hooked();
    g_allocations = 0;
    g_counting = true;
}

uint64_t HeapCounter::End()
{
    g_counting = false;
    return g_allocations.load();
}
