// The one process-wide counter every engine handle comes from.
#pragma once

#include <atomic>
#include <cstdint>

// Any thread may take a handle; taking one is a single atomic step.
class UniqueIDGenerator {
public:
    // The next handle: increases by one per object over all kinds of objects,
    // starting from a random value per run. All bits set is never handed out.
    static uint64_t NextId();

    // Tests only: where the counter stands.
    static void SetNextIdForTest(uint64_t value) { m_dwNextId.store(value); }

private:
    static std::atomic<uint64_t> m_dwNextId;
};
