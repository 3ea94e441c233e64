// The one process-wide counter every engine handle comes from.
#include "core/unique_id_generator.h"

#include <cstdlib>
#include <ctime>

namespace {

// Seeded once before main from the time in seconds, so handles differ per run.
uint64_t InitialId()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return static_cast<uint64_t>(std::rand());
}

}  // namespace

std::atomic<uint64_t> UniqueIDGenerator::m_dwNextId{InitialId()};

uint64_t UniqueIDGenerator::NextId()
{
    uint64_t current = m_dwNextId.load(std::memory_order_relaxed);
    while (true) {
        // -1 means "no object" at the engine table: hand out 0 in its place.
        uint64_t handed = current == UINT64_MAX ? 0 : current;
        if (m_dwNextId.compare_exchange_weak(current, handed + 1, std::memory_order_relaxed))
            return handed;
    }
}
