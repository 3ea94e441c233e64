// The one lock under which every call into the IAX2 protocol core is made.
#pragma once

#include <mutex>

// The core keeps no lock and runs no thread of its own, yet the IAX thread,
// the engine table's callers and every voice stream's thread enter it. Each of
// them holds this process-wide mutex for exactly one core call and never
// while waiting for anything else: it is taken innermost, after every lock
// the caller already holds, and no other lock is taken while it is held.
std::mutex& iax_core_mutex();
