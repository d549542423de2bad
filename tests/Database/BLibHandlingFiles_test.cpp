#include "Database/BFileLibraryInfo.h"
#include "Database/BLibHandling.h"

#include <gtest/gtest.h>

TEST(BLibHandling, InsertLibraryFileKeepsOneEntryPerFile)
{
    BFileName file;
    file.FromOSPathUnicode("/libs/Strings/Strings Library.ovcnt", 2);
    BLibHandling::insertLibraryFile(file);
    BLibHandling::insertLibraryFile(file);
    ASSERT_EQ(BLibHandling::library_files.size(), 1u);
    const BFileLibraryInfo* info = BLibHandling::library_files.begin()->second;
    EXPECT_EQ(info->getName(), "Strings Library");
    EXPECT_TRUE(info->getLibraryFile().IsEqual(file, false));

    BLibHandling::insertLibraryFile(BFileName());
    EXPECT_EQ(BLibHandling::library_files.size(), 1u);
    BLibHandling::DeInitRegistration(false);
    EXPECT_TRUE(BLibHandling::library_files.empty());
}

TEST(BLibHandling, UnknownLegacyFingerprintHasNoProducts)
{
    EXPECT_TRUE(BLibHandling::GetPIDT1LegacyLibrary(0xDEAD).empty());
}
