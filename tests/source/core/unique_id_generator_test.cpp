// Engine handles: one counter, no duplicates across threads, -1 never handed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/unique_id_generator.h"

namespace {

// Draws 800000 handles from eight threads at once, then merges and sorts them so that any
// duplicate ends up beside its twin. The second test moves the shared counter close to its top to
// see the wrap.
TEST(UniqueIDGenerator, EightThreadsTakingHandlesGetNoDuplicate)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 100000;
    std::vector<std::vector<uint64_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            // Each thread fills only its own vector, so the collecting needs no lock.
            taken[t].reserve(kEach);
            for (int i = 0; i < kEach; ++i)
                taken[t].push_back(UniqueIDGenerator::NextId());
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<uint64_t> all;
    for (auto& v : taken) {
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << "each thread sees increasing handles";
        all.insert(all.end(), v.begin(), v.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads) * kEach);
}

TEST(UniqueIDGenerator, WrapsPastAllOnesWithoutHandingItOut)
{
    UniqueIDGenerator::SetNextIdForTest(UINT64_MAX - 1);
    EXPECT_EQ(UniqueIDGenerator::NextId(), UINT64_MAX - 1);
    // UINT64_MAX would come next, but it is -1 as a signed handle, so the counter skips to 0.
    EXPECT_EQ(UniqueIDGenerator::NextId(), 0u);
    EXPECT_EQ(UniqueIDGenerator::NextId(), 1u);
    // Moves the process-wide counter away from the wrap for whatever runs later.
    UniqueIDGenerator::SetNextIdForTest(1000);
}

}  // namespace
