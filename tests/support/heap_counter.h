// Counts the heap allocations that threads which asked for it make, through
// the hooks of the AddressSanitizer build. Other builds cannot count.
#pragma once

#include <cstdint>

class HeapCounter {
public:
    // False where the build has no allocation hooks; a test then skips.
    static bool Available();

    // The calling thread's allocations count from now on, while counting.
    static void CountThisThread();

    // Starts counting from zero.
    static void Begin();

    // Stops counting; the allocations counted since Begin.
    static uint64_t End();
};
