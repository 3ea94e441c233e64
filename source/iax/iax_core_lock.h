// The one lock under which every call into the IAX2 protocol core is made.
#pragma once

#include <mutex>

// The core keeps no lock and runs no thread of its own, yet the IAX thread,
// the engine table's callers and every voice stream's thread enter it. Each of
// them holds this process-wide mutex for exactly one core call and never
// while waiting for anything else: it is taken innermost, after every lock
// the caller already holds, and no other lock is taken while it is held.
std::mutex& iax_core_mutex();

// Runs one core call (or a few that belong together, with nothing else in
// between) under the core lock and returns what it returns.
template <class Work>
auto iax_with_core(Work&& work)
{
    std::lock_guard<std::mutex> lock(iax_core_mutex());
    return work();
}
