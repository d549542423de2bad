// The walks over a voice's occupied modulator slots that the per-block scans use: every occupied
// slot once, in order, wherever the runs of empty slots begin and end.

#include "Engine/Voice/BVoice.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

TEST(BVoiceModSlotsTest, ScansVisitEveryOccupiedSlotInOrder)
{
    const std::vector<std::vector<int>> rows = {
        {},
        {0},
        {47},
        {7, 8},
        {3, 15, 16, 31, 40, 47},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
        {3, 44, 45, 46, 47},
    };
    // Any non-null address marks a slot; the walk only compares pointers.
    auto marker = std::make_unique<char>();
    for (const std::vector<int>& occupied : rows) {
        auto voice = std::make_unique<BVoice>();
        for (int m : occupied)
            voice->objects[m] = reinterpret_cast<BSoundObj*>(marker.get());
        // The source slot after the modulators is never part of the walk.
        voice->objects[BVoice::kSourceSlot] = reinterpret_cast<BSoundObj*>(marker.get());
        std::vector<int> visited;
        for (int m = voice->NextModObject(0); m < BVoice::kNumModSlots; m = voice->NextModObject(m + 1))
            visited.push_back(m);
        EXPECT_EQ(visited, occupied);
        std::vector<int> masked;
        for (std::uint64_t left = voice->ModObjectMask(); left != 0; left &= left - 1)
            masked.push_back(std::countr_zero(left));
        EXPECT_EQ(masked, occupied);
    }
}

} // namespace
