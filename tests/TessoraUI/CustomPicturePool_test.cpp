#include "TessoraUI/CustomPicturePool.h"

#include "Core/BOptions.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// folder is base with one more folder segment "pictures".
void ExpectPicturesBelow(const BFileName& folder, const BFileName& base)
{
    ASSERT_FALSE(base.IsEmpty());
    ASSERT_EQ(folder.NumSegments(), base.NumSegments() + 1);
    const int last = static_cast<int>(base.NumSegments());
    EXPECT_EQ(folder.GetSegmentNameUnicode(last), "pictures");
    EXPECT_FALSE(folder.IsFile());
    EXPECT_TRUE(BFileName(folder, 0, base.NumSegments()).IsEqual(base));
}

TEST(CustomPicturePool, StartsEmptyWithIdsFrom50000AndTheUsersAndTheSharedPicturesFolders)
{
    // Each pool takes a lock state and gives it back: one after the other, and two at once.
    for (int round = 0; round < 2; ++round) {
        const CustomPicturePool pool;
        const CustomPicturePool other;
        EXPECT_EQ(pool.NextPictureID(), 50000);
        EXPECT_EQ(pool.HighestPictureID(), 50000);
        EXPECT_EQ(pool.Count(), 0u);
        EXPECT_EQ(other.Find(50000), nullptr);
        ExpectPicturesBelow(pool.UserPicturesFolder(), BOptions::GetUserDocPath());
        ExpectPicturesBelow(pool.SharedPicturesFolder(), BOptions::GetSharedAppDataPath());
    }
}

} // namespace
