// Morph map data: position lists, duplicate marking and range checks.

#include "Core/BPoolMem.h"
#include "Engine/Dyx/BDyxMorphMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "../MultiTestPool.h"

namespace {

class MorphMapDataTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, so the pool exists by the time the data
    // member is created.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // Entries are added in the order of the list, which matters to the duplicate search. A failed
    // assertion ends only this helper, not the calling test.
    void append(int pos, std::initializer_list<int> zones)
    {
        for (int z : zones) {
            BDYXMorphEntry* e = data->Append(pos);
            ASSERT_NE(e, nullptr);
            e->zone = z;
        }
    }

    std::unique_ptr<BDyxMorphMapData> data = std::make_unique<BDyxMorphMapData>();
};

TEST_F(MorphMapDataTest, AppendGivesDefaultEntriesAtTheEndOfTheList)
{
    BDYXMorphEntry* first = data->Append(7);
    BDYXMorphEntry* second = data->Append(7);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->gain, 1.0f);
    EXPECT_EQ(first->zone, -1);
    EXPECT_EQ(first->morphGroup, -1);
    EXPECT_EQ(first->riseStart, 0.0f);
    EXPECT_EQ(first->fallEnd, 0.0f);
    EXPECT_EQ(first->irLength, 0);
    EXPECT_EQ(data->GetNumEntries(7), 2);
    // The address handed out first must still be valid after a second append, so adding an entry
    // may not move earlier ones.
    EXPECT_EQ(data->GetEntry(7, 0), first);
    EXPECT_EQ(data->GetEntry(7, 1), second);
    EXPECT_EQ(data->GetEntry(7, 2), nullptr);
}

TEST_F(MorphMapDataTest, FindDuplicateMatchesZoneOrderAndLength)
{
    // Position 1 has the same zones in another order and position 2 only the beginning of the
    // list; neither counts as equal. Position 5 matches position 0 in full.
    append(0, {3, 4});
    append(1, {4, 3});
    append(2, {3});
    append(5, {3, 4});
    EXPECT_EQ(data->FindDuplicate(5), 0);
    EXPECT_EQ(data->FindDuplicate(0), 5); // any other position, not only earlier ones
    EXPECT_EQ(data->FindDuplicate(1), -1);
    EXPECT_EQ(data->FindDuplicate(2), -1);
    // Most positions are empty here, but an empty list is never reported as a duplicate of another
    // empty one.
    EXPECT_EQ(data->FindDuplicate(3), -1); // no entries
}

TEST_F(MorphMapDataTest, DuplicatePositionsTakeNoEntriesAndAreSkippedAsSources)
{
    append(0, {3});
    append(1, {3});
    // Marking is refused while a position still holds entries, so it has to be cleared first.
    data->ClearPosition(1);
    ASSERT_TRUE(data->MarkDuplicate(1, 0));
    EXPECT_TRUE(data->IsDuplicate(1));
    EXPECT_EQ(data->GetDuplicateSource(1), 0);
    EXPECT_EQ(data->Append(1), nullptr);
    EXPECT_EQ(data->FindDuplicate(1), -1);

    // Position 2 matches position 0 only: the duplicate at 1 is no source.
    append(2, {3});
    EXPECT_EQ(data->FindDuplicate(2), 0);

    // Clearing also removes the duplicate mark and its source, which is what makes the position
    // accept entries again.
    data->ClearPosition(1);
    EXPECT_FALSE(data->IsDuplicate(1));
    EXPECT_EQ(data->GetDuplicateSource(1), -1);
    EXPECT_NE(data->Append(1), nullptr);
}

TEST_F(MorphMapDataTest, ClearAndClearPositionReturnEntriesToThePool)
{
    const auto before = BPoolMem::globalPoolMem->GetBytesInUse();
    append(10, {1, 2, 3});
    append(16383, {1});
    EXPECT_GT(BPoolMem::globalPoolMem->GetBytesInUse(), before);
    data->ClearPosition(10);
    EXPECT_EQ(data->GetNumEntries(10), 0);
    EXPECT_EQ(data->GetFirstEntry(10), nullptr);
    // Position 10 was emptied on its own before, so Clear has only the entry at 16383 left to
    // return. The byte count must then equal the starting value exactly, with nothing kept.
    data->Clear();
    EXPECT_EQ(data->GetNumEntries(16383), 0);
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before);
}

// Positions outside the grid used to index past the position arrays.
TEST_F(MorphMapDataTest, PositionsOutsideTheGridAreRefused)
{
    // Just below the range, the first index past it, and one far outside.
    for (int pos : {-1, BDyxMorphMapData::kNumPositions, 1 << 20}) {
        SCOPED_TRACE(pos);
        EXPECT_EQ(data->Append(pos), nullptr);
        EXPECT_EQ(data->FindDuplicate(pos), -1);
        EXPECT_FALSE(data->MarkDuplicate(pos, 0));
        // Both arguments are checked: a valid position may not point to a source outside the grid
        // either.
        EXPECT_FALSE(data->MarkDuplicate(0, pos));
        EXPECT_FALSE(data->IsDuplicate(pos));
        EXPECT_EQ(data->GetNumEntries(pos), 0);
        EXPECT_EQ(data->GetEntry(pos, 0), nullptr);
        data->ClearPosition(pos);
    }
    append(3, {1});
    EXPECT_FALSE(data->MarkDuplicate(3, 0)); // still holds entries
    // An empty position still cannot be its own source.
    EXPECT_FALSE(data->MarkDuplicate(4, 4));
}

// An entry keeps its own copies of the spectra, so a sample that lets go of its own (unloaded,
// recalculated) leaves the map's responses intact; a new setup and ClearIR give the copies back.
TEST_F(MorphMapDataTest, EntryCopiesTheSpectraItIsGivenAndGivesThemBack)
{
    // Each spectrum holds irLength times kSpectrumValues values, so a setup of length 2 reads this
    // many from every array it is given.
    constexpr std::size_t n = 2 * BDYXMorphEntry::kSpectrumValues;
    std::vector<BComplex> a(n), c(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = {float(i), -float(i)};
        c[i] = {0.5f * float(i), 2.0f};
    }
    BDYXMorphEntry* e = data->Append(1);
    ASSERT_NE(e, nullptr);
    // The four pointers fill ir[0] to ir[3] in order, and a null one leaves its slot null.
    e->SetupIR(2, a.data(), nullptr, c.data(), nullptr);
    EXPECT_EQ(e->irLength, 2);
    ASSERT_NE(e->ir[0], nullptr);
    ASSERT_NE(e->ir[2], nullptr);
    EXPECT_NE(e->ir[0], a.data());
    EXPECT_EQ(e->ir[1], nullptr);
    EXPECT_EQ(e->ir[3], nullptr);
    // Overwriting the source after the setup would show in the loop below if the entry had kept
    // the pointer instead of a copy.
    std::fill(a.begin(), a.end(), BComplex{9.0f, 9.0f}); // the sample's arrays change or go
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(e->ir[0][i].re, float(i)) << i;
        ASSERT_EQ(e->ir[0][i].im, -float(i)) << i;
        ASSERT_EQ(e->ir[2][i].re, 0.5f * float(i)) << i;
    }

    // A mono setup replaces the stereo copies; their blocks go back to the pool.
    const std::uint64_t before = BPoolMem::globalPoolMem->GetBytesInUse();
    // Two arrays of length 2 give way to one of length 1, so the bytes in use must fall. ir[0] has
    // to become null, as this setup does not supply it.
    e->SetupIR(1, nullptr, c.data(), nullptr, nullptr);
    EXPECT_EQ(e->irLength, 1);
    EXPECT_EQ(e->ir[0], nullptr);
    ASSERT_NE(e->ir[1], nullptr);
    EXPECT_EQ(e->ir[1][BDYXMorphEntry::kSpectrumValues - 1].re, 0.5f * float(BDYXMorphEntry::kSpectrumValues - 1));
    EXPECT_LT(BPoolMem::globalPoolMem->GetBytesInUse(), before);
    e->ClearIR();
    EXPECT_EQ(e->irLength, 0);
    EXPECT_EQ(e->ir[1], nullptr);
}

TEST(MorphMap, GroupListEndsAtTheFirstNegativeEntry)
{
    BDyxMorphMap map;
    EXPECT_EQ(map.GetNumMorphGroups(), 0);
    map.morphGroups[0] = 2;
    // The list is now 2, 0, a negative default, 5. Group 0 is a valid entry, so the count is 2 and
    // the 5 is not reached.
    map.morphGroups[1] = 0;
    map.morphGroups[3] = 5; // after the end marker
    EXPECT_EQ(map.GetNumMorphGroups(), 2);
    for (int &g : map.morphGroups)
        g = 1;
    // With every entry filled there is no end marker left, and the count has to stop at the
    // array's size.
    EXPECT_EQ(map.GetNumMorphGroups(), BDyxMorphMap::kNumMorphGroups);
    EXPECT_EQ(map.mapData, nullptr);
    // The data is created on first demand; a second call must return the same object, or entries
    // already stored would be lost.
    ASSERT_NE(map.EnsureData(), nullptr);
    BDyxMorphMapData* first = map.mapData.get();
    EXPECT_EQ(map.EnsureData(), first);
}

} // namespace
