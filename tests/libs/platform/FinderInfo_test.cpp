/*
 * Writes a file's type and creator codes, reads them back and checks that a missing file is
 * refused in both directions.
 */
#include "platform/FinderInfo.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"

TEST(FinderInfo, CodesRoundTripAndZeroRemovesThem)
{
    tessora::test::TempDir dir;
    std::string path = dir.write("a.wav", "x").string();
    platform::FinderCodes codes;
    ASSERT_TRUE(platform::readFinderCodes(path, codes));
    EXPECT_EQ(codes.fileType, 0u) << "no attribute means no code";

    // This first write shows whether the file system can store the codes at all, so the later
    // writes are expected to succeed.
    if (!platform::writeFinderCodes(path, {0x57415645u, 0x4F762444u}))
        GTEST_SKIP() << "the temporary file system keeps no user attributes";
    ASSERT_TRUE(platform::readFinderCodes(path, codes));
    EXPECT_EQ(codes.fileType, 0x57415645u);
    EXPECT_EQ(codes.creator, 0x4F762444u);

    // A zero creator clears that code alone; the file type must survive.
    EXPECT_TRUE(platform::writeFinderCodes(path, {0x57415645u, 0}));
    ASSERT_TRUE(platform::readFinderCodes(path, codes));
    EXPECT_EQ(codes.fileType, 0x57415645u);
    EXPECT_EQ(codes.creator, 0u);

    EXPECT_FALSE(platform::readFinderCodes(dir.str() + "/missing", codes));
    EXPECT_FALSE(platform::writeFinderCodes(dir.str() + "/missing", codes));
}
