/*
 * Draws 1000 ids on each of four threads and checks that all 4000 differ and none is zero.
 */
#include "moldari/utils/Id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

TEST(MoldariId, UniqueAcrossThreads)
{
    std::vector<std::vector<std::uint64_t>> got(4);
    std::vector<std::thread> threads;
    for (auto& g : got)
        threads.emplace_back([&g] {
            // Each thread appends to its own vector, so the id source is the only state they
            // share.
            for (int i = 0; i < 1000; ++i)
                g.push_back(ov::moldari::utils::Id::get());
        });
    for (auto& t : threads)
        t.join();
    std::vector<std::uint64_t> all;
    for (const auto& g : got)
        all.insert(all.end(), g.begin(), g.end());
    // Sorting puts equal ids side by side for adjacent_find and the smallest at the front.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_GE(all.front(), 1u);
}
