#include "Core/BNativeOSSearch.h"

#include <gtest/gtest.h>

// No file index exists on this platform: the search says so, and asking it is harmless.
TEST(BNativeOSSearch, ReportsItselfUnavailableAndFindsNothing)
{
    EXPECT_FALSE(BNativeOSSearch::ServiceAvailable());
    BNativeOSSearch search;
    EXPECT_EQ(search.GetNumResults(), 0);
    EXPECT_TRUE(search.GetResult(0).IsEmpty());
    search.QuerySingle(BFileName("it's \\ here.wav", false));
    EXPECT_EQ(search.GetNumResults(), 0);
    for (const int index : {-1, 0, 1})
        EXPECT_TRUE(search.GetResult(index).IsEmpty()) << index;
}
