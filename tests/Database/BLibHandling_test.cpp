#include "Database/BLibHandling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/BFileName.h"
#include "Core/BLibRegistrationHook.h"
#include "Core/BLibrary.h"
#include "Database/BFileLibraryInfo.h"
#include "Database/BLibraryInfo.h"
#include "Database/FileInfoData.h"

namespace {

BFileName folder(const char* posix)
{
    BFileName path;
    path.FromOSPathUnicode(posix, BFileName::kStylePosix);
    return path;
}

// Counts destructions, so the tests see that the list owns its entries.
class CountedLibrary : public BLibraryInfo {
public:
    CountedLibrary(std::uint32_t id, int& deaths) : BLibraryInfo(id, "Lib", folder("/Libs/L/")), m_deaths(deaths) {}
    ~CountedLibrary() override { ++m_deaths; }

private:
    int& m_deaths;
};

class BLibHandlingTest : public ::testing::Test {
protected:
    void SetUp() override { BLibHandling::Initialize(); }
    void TearDown() override
    {
        BLibHandling::DeInitRegistration(false);
        BLibRegistrationHook::s_pInitRegistration = nullptr;
        BLibRegistrationHook::s_pDeInitRegistration = nullptr;
        BLibrary::s_pLookupExact = nullptr;
    }
};

} // namespace

TEST_F(BLibHandlingTest, LibraryKindsReportTheirStatus)
{
    const BLibraryInfo byID(0x1234, "Strings", folder("/Libs/Strings/"));
    EXPECT_EQ(byID.getStatus(), 2);
    EXPECT_EQ(byID.getName(), "Strings");
    EXPECT_TRUE(byID.getBasePath().IsEqual(folder("/Libs/Strings/")));

    const BFileLibraryInfo byFile("Drums", folder("/Libs/Drums/"), folder("/Libs/Drums/Drums.ovcnt"));
    EXPECT_EQ(byFile.getLibraryID(), 0u);
    EXPECT_EQ(byFile.getStatus(), 1);
    EXPECT_TRUE(byFile.getLibraryFile().IsEqual(folder("/Libs/Drums/Drums.ovcnt")));
}

TEST_F(BLibHandlingTest, RegisteredLibrariesAreFoundByExactKeyAndThroughTheCore)
{
    auto* lib = new BLibraryInfo(77, "A", folder("/Libs/A/"));
    BLibHandling::RegisterLibrary(lib, 0);
    EXPECT_EQ(BLibHandling::FindLibrary(77, 0), lib);
    EXPECT_EQ(BLibHandling::FindLibrary(78, 0), nullptr);
    EXPECT_EQ(BLibrary::FindLibrary(77, 0), lib) << "the core resolves library paths through the installed lookup";
}

TEST_F(BLibHandlingTest, ListOwnsItsEntriesAndIsEmptiedByTheOptionsHooks)
{
    int deaths = 0;
    BLibHandling::RegisterLibrary(new CountedLibrary(1, deaths), 0);
    BLibHandling::RegisterLibrary(new CountedLibrary(1, deaths), 0); // replaces the first
    EXPECT_EQ(deaths, 1);
    BLibHandling::RegisterLibrary(new CountedLibrary(2, deaths), 5);

    BLibRegistrationHook::s_pInitRegistration(false);
    EXPECT_EQ(BLibHandling::libraries.size(), 2u) << "false leaves the list";

    BLibRegistrationHook::s_pDeInitRegistration(false);
    EXPECT_TRUE(BLibHandling::libraries.empty());
    EXPECT_EQ(deaths, 3);
}

TEST_F(BLibHandlingTest, HeaderOfAnUnreadableFileIsZeroAndNotRead)
{
    FileInfoData info;
    FileInfoData::HDR header;
    std::memset(header.bytes, 0xAB, sizeof header.bytes);
    EXPECT_FALSE(info.ReadHeaderAndInfo(folder("/nonexistent/patch.oti"), header));
    for (std::uint8_t b : header.bytes)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(info.GetHeaderVersion(), 0);
}

TEST(BLibraryInfo, InfoContainerSitsInTheContentFolderExceptForTheOlderNumbering)
{
    const BLibraryInfo library(0x4200, "Strings", folder("/Libs/Strings/"));
    BFileName info;
    ASSERT_TRUE(library.GetInfoOtxPath(info));
    std::string text;
    info.ToOSPathUnicode(text, BFileName::kStylePosix);
    EXPECT_EQ(text, "/Libs/Strings/Strings_info.otx");

    const BLibraryInfo older(50736, "Old", folder("/Libs/Old/"));
    BFileName untouched = folder("/kept");
    EXPECT_FALSE(older.GetInfoOtxPath(untouched));
    untouched.ToOSPathUnicode(text, BFileName::kStylePosix);
    EXPECT_EQ(text, "/kept");
}
