// The walks over a voice's occupied modulator slots that the per-block scans use: every occupied
// slot once, in order, wherever the runs of empty slots begin and end; and the mask taken for a
// block before the voices render, which must not outlive the slots it was taken from.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Voice/BVoice.h"

#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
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

using MaskTest = tessora::test::BasicOneInstrumentEngineTest<BEngine>;

// The slot mask taken for a block before the voices render stands for the slots only while they
// stay: a later block, emptied slots and a fresh start read the slots as they are.
TEST_F(MaskTest, MaskTakenBeforeTheRenderFollowsTheSlots)
{
    auto marker = std::make_unique<char>();
    auto* const object = reinterpret_cast<BSoundObj*>(marker.get());
    auto bits = [](std::initializer_list<int> slots) {
        std::uint64_t mask = 0;
        for (int m : slots)
            mask |= std::uint64_t{1} << m;
        return mask;
    };
    auto voice = std::make_unique<BVoice>();
    voice->objects[3] = voice->objects[20] = object;
    EXPECT_EQ(voice->TakeRenderModMask(5), bits({3, 20}));
    voice->objects[40] = object;
    EXPECT_EQ(voice->RenderModMask(5), bits({3, 20}));
    EXPECT_EQ(voice->RenderModMask(6), bits({3, 20, 40}));

    engine->ReleaseVoiceObjects(voice.get());
    EXPECT_EQ(voice->RenderModMask(5), 0u);

    voice->objects[1] = object;
    voice->TakeRenderModMask(5);
    voice->objects[2] = object;
    voice->ResetRendering();
    EXPECT_EQ(voice->RenderModMask(5), bits({1, 2}));
}

} // namespace
