/*
 * Exercises the path side of BOptions: standard folders, folders named in the registry, the recent
 * file list and the search folders. The members of BOptions are static, so the fixture gives each
 * test its own home and a freshly opened registry, and empties lists and names afterwards.
 * Registry tests write a value, flush it where it is system-wide, and then let BOptions read it.
 * Paths are built from and compared as POSIX text, so the expected strings don't depend on the
 * path style of the host.
 */
#include "Core/BOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/BFileNameSegment.h"
#include "Core/BHeapMem.h"
#include "Core/BRegistry.h"
#include "Core/BString.h"
#include "TestSupport.h"
#include "gp/Registry.h"

using OV::GP::Registry;
using Seg = BFileNameSegment;

namespace {

// A trailing slash decides the kind of the last segment: "/Drums/Kit/" ends in a folder,
// "/Drums/Kit" in a file. Several tests depend on that difference.
BFileName posixPath(const std::string& text)
{
    BFileName path;
    path.FromOSPathUnicode(text.c_str(), BFileName::kStylePosix);
    return path;
}

// The reverse of posixPath. A folder comes out with a trailing slash, so comparing the text also
// tells a folder from a file of the same name.
std::string posixText(const BFileName& path)
{
    std::string text;
    path.ToOSPath(text, BFileName::kStylePosix);
    return text;
}

// The text is copied into a std::string before the local BString is destroyed, so the result
// outlives the call. With "searchDBFolderCustom_%04d" and 2 it gives "searchDBFolderCustom_0002".
std::string numbered(const char* format, int i)
{
    BString s;
    s.Sprintf(format, i);
    return s.c_str();
}

class BOptionsPathsTest : public ::testing::Test {
protected:
    // The empty prefix matters: the tests write bare key names, and BOptions would look for other
    // names if a prefix were left over from another test.
    void SetUp() override
    {
        Registry::init("Tessora Application", "Tessora Application");
        BRegistry::SetText(BRegistry::defaultRegKey, "Tessora Application");
        BRegistry::SetText(BRegistry::regValNamePrefix, "");
    }
    // The count of recent files is reset by hand next to CleanUp, because the list tests start
    // from a count of 0 and AddToRecentFiles adds to whatever is there.
    void TearDown() override
    {
        BOptions::CleanUp();
        BOptions::numRecentFiles = 0;
        Registry::deInit();
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so the registry
    // is opened and closed while this home is in force.
    tessora::test::ScopedHome m_home;
};

} // namespace

// Exits with the number of folders that differ from what home implies.
[[noreturn]] void checkStandardFolders(const tessora::test::ScopedHome& home)
{
    const std::string docs = (home.home() / "Documents").string();
    const std::string data = (home.home() / ".local/share").string();
    const std::string shared = (home.dir().path() / "shared").string();
    const std::pair<BFileName, std::string> cases[] = {
        {BOptions::GetUserDocPath(), docs + "/Orvane/Tessora/"},
        {BOptions::GetOVUserContentPath(), docs + "/Orvane/User Content/"},
        {BOptions::GetPresetBasePath_User(), docs + "/Orvane/Tessora/presets/"},
        {BOptions::GetPresetBasePath_User(), docs + "/Orvane/Tessora/presets/"}, // built afresh each call
        {BOptions::GetAppDataPath(), data + "/Orvane/Tessora/"},
        {BOptions::GetDefFilesBasePath(), data + "/Orvane/Tessora/default/"},
        {BOptions::GetSharedAppDataPath(), shared + "/Tessora/"},
        {BOptions::GetPresetBasePath_Factory(), shared + "/Tessora/presets/"},
    };
    // This runs in the child process of a death test, where the parent sees the exit status.
    // Failures are therefore counted instead of asserted; at most nine can occur, eight paths and
    // one created folder, which fits an exit status.
    int failures = 0;
    for (const auto& [path, expected] : cases) {
        if (posixText(path) != expected || path.IsFile()) {
            std::fprintf(stderr, "got \"%s\", expected the folder \"%s\"\n", posixText(path).c_str(),
                         expected.c_str());
            ++failures;
        }
    }
    // Asking for a path must only compute it. None of the calls above may leave a folder on disk.
    if (std::filesystem::exists(docs + "/Orvane")) {
        std::fprintf(stderr, "a folder was created\n");
        ++failures;
    }
    // std::exit doesn't unwind the stack or run TearDown, so the registry has to be closed here.
    Registry::deInit();
    std::exit(failures);
}

TEST_F(BOptionsPathsTest, StandardFoldersEndInTheApplicationFolder)
{
    // The folders are cached for the life of the process, so they are checked in a fresh one
    // (the threadsafe style re-runs this test in a new process) that sees only this test's home.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkStandardFolders(m_home), ::testing::ExitedWithCode(0), "");
}

TEST_F(BOptionsPathsTest, FoldersAreCachedOnceFound)
{
    // The cache may already have been filled by an earlier test with that test's home, so the
    // first answer is taken as the reference instead of a path built from m_home.
    const BFileName first = BOptions::GetUserDocPath();
    ASSERT_FALSE(first.IsEmpty());
    // A fresh lookup would now lead to "Moved"; getting the first answer again shows that the
    // variable is no longer consulted.
    tessora::test::ScopedEnv moved("XDG_DOCUMENTS_DIR", (m_home.dir().path() / "Moved").string());
    EXPECT_TRUE(BOptions::GetUserDocPath().IsEqual(first));
}

TEST_F(BOptionsPathsTest, DemoLibraryFolderFromTheSystemWideContentKey)
{
    EXPECT_TRUE(BOptions::GetDemoLibPath().IsEmpty()) << "no key yet";

    // The value lives under a key of its own, so the registry is pointed there for the write and
    // back to the application's key before BOptions runs.
    Registry::changeKey("", "Tessora 6 Demo Content");
    Registry::set("ContentDir", std::string("Macintosh HD:Libraries:Demo"), Registry::eSetSystem);
    Registry::flush();
    Registry::changeKey("Tessora Application", "Tessora Application");

    const BFileName demo = BOptions::GetDemoLibPath();
    // The stored text gives the volume "Macintosh HD", then "Libraries" and "Demo". It has no
    // trailing separator, yet the last segment must become a folder; the volume doesn't appear in
    // the POSIX text.
    ASSERT_EQ(demo.NumSegments(), 3u);
    EXPECT_EQ(demo.GetSegment(2).GetKind(), Seg::kFolder) << "a content folder is always a folder";
    EXPECT_EQ(posixText(demo), "/Libraries/Demo/");
}

TEST_F(BOptionsPathsTest, InstallationFolderFromTheSystemWideValue)
{
    // The marker text shows whether a load touches the buffers at all, which an empty buffer could
    // not show.
    std::strcpy(BOptions::installDir, "kept");
    std::strcpy(BOptions::installDirForScript, "kept");
    BOptions::GetFromRegistry(false);
    EXPECT_STREQ(BOptions::installDir, "kept") << "without a domain file the folder is left alone";

    Registry::set("InstallDir", std::string("Macintosh HD:opt:Tessora"), Registry::eSetSystem);
    Registry::flush();
    BOptions::GetFromRegistry(false);
    EXPECT_STREQ(BOptions::installDir, "Macintosh HD:opt:Tessora");
    const BFileName dir = BOptions::GetInstallDir();
    ASSERT_EQ(dir.NumSegments(), 3u);
    EXPECT_EQ(dir.GetSegment(2).GetKind(), Seg::kFolder);
    // The two buffers hold different forms of one folder: installDir keeps the text as stored,
    // while the script form is POSIX with a trailing slash.
    EXPECT_STREQ(BOptions::installDirForScript, "/opt/Tessora/");

    // Unlike in the first step, the system domain has been written by now. A missing value then
    // means that there is no installation folder, and both buffers are emptied instead of kept.
    Registry::remove("InstallDir", Registry::eSetSystem);
    Registry::flush();
    BOptions::GetFromRegistry(false);
    EXPECT_STREQ(BOptions::installDir, "");
    EXPECT_STREQ(BOptions::installDirForScript, "");
}

TEST_F(BOptionsPathsTest, WaveEditorPathIsCutToTheBuffer)
{
    BOptions::SetWaveEditorAppDir(posixPath("/opt/Wave Editor/wave.bin"));
    EXPECT_STREQ(BOptions::waveEditorAppPath, "/opt/Wave Editor/wave.bin");
    EXPECT_TRUE(BOptions::GetWaveEditorAppDir().IsEqual(posixPath("/opt/Wave Editor/wave.bin")));

    // The path has 401 characters, more than the buffer takes. The text is cut one short of the
    // buffer size, which leaves room for the terminating zero.
    BOptions::SetWaveEditorAppDir(posixPath("/" + std::string(400, 'w')));
    EXPECT_EQ(std::strlen(BOptions::waveEditorAppPath), BOptions::kTextBufferSize - 1);
}

TEST_F(BOptionsPathsTest, DefaultVolumeAsGain)
{
    // The gain is 2 to the power of -v/600, so positive settings make the sound quieter: 1200
    // gives 2^-2 = 0.25 and -600 gives 2.
    const std::pair<int, float> cases[] = {{600, 0.5f}, {0, 1.0f}, {1200, 0.25f}, {-600, 2.0f}};
    for (const auto& [v, gain] : cases) {
        BOptions::defaultVolume = v;
        EXPECT_FLOAT_EQ(BOptions::GetDefaultVolume(), gain) << v;
    }
}

TEST_F(BOptionsPathsTest, PagesForSamplesKeepAtLeast512MiB)
{
    // These figures belong to the whole process and CleanUp is not relied on to restore them. The
    // EXPECT macros don't leave the test early, so the restore at its end is reached.
    const std::size_t savedPages = BHeapMem::numPagesPhysMem;
    const std::size_t savedSize = BHeapMem::physMemPageSize;
    struct Case {
        std::size_t pages;
        std::size_t pageSize;
        int barrier;
        int expected;
    };
    // Everything is counted in pages. 524288 - 196608 leaves 327680; 524288 - 458752 leaves 65536,
    // which is 256 MiB at 4096 bytes and is raised to 131072, or 512 MiB. With pages of 16384
    // bytes the minimum is only 32768 pages, so the full 524288 stand.
    const Case cases[] = {
        {524288, 4096, 196608, 327680},
        {524288, 4096, 458752, 131072},
        {524288, 4096, 600000, 131072}, // barrier above the physical memory
        {524288, 16384, 0, 524288},
        {524288, 0, 196608, 327680}, // no page size measured: no minimum instead of a division by zero
    };
    for (const Case& c : cases) {
        BHeapMem::numPagesPhysMem = c.pages;
        BHeapMem::physMemPageSize = c.pageSize;
        BOptions::sampleMemoryBarrier = c.barrier;
        EXPECT_EQ(BOptions::GetNumPhysRAMPagesAvailable(), c.expected) << c.barrier;
    }
    BHeapMem::numPagesPhysMem = savedPages;
    BHeapMem::physMemPageSize = savedSize;
}

TEST_F(BOptionsPathsTest, StreamingIsOnForEveryFileKind)
{
    for (int kind : {0, 1, 7, -1})
        EXPECT_TRUE(BOptions::ActivateStreamingOnLoad(kind));
}

TEST_F(BOptionsPathsTest, RecentFilesMoveToTheFront)
{
    auto file = [](int i) { return posixPath("/songs/" + std::to_string(i) + ".oti"); };
    // All slots are filled although the count is set to 12, so the checks can also see what
    // happens to the slots behind the count.
    for (int i = 0; i < BOptions::kNumRecentFiles; ++i)
        BOptions::recentFiles[i] = file(i);
    BOptions::numRecentFiles = 12;

    // File 5 is found in slot 5 and moves to the front. Slots 0 to 4 shift down by one, the slots
    // after 5 stay, and the count doesn't grow.
    BOptions::AddToRecentFiles(file(5));
    EXPECT_EQ(BOptions::numRecentFiles, 12);
    EXPECT_TRUE(BOptions::recentFiles[0].IsEqual(file(5)));
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(BOptions::recentFiles[i].IsEqual(file(i - 1))) << i;
    for (int i = 6; i < BOptions::kNumRecentFiles; ++i)
        EXPECT_TRUE(BOptions::recentFiles[i].IsEqual(file(i))) << i;

    // A new file shifts the whole list. The order was 5, 0 to 4, 6 to 19, so slot 19 now takes
    // file 18 and file 19 falls out, while the count stays at its limit of 20.
    BOptions::numRecentFiles = 20;
    BOptions::AddToRecentFiles(file(100));
    EXPECT_EQ(BOptions::numRecentFiles, 20);
    EXPECT_TRUE(BOptions::recentFiles[0].IsEqual(file(100)));
    EXPECT_TRUE(BOptions::recentFiles[1].IsEqual(file(5)));
    EXPECT_TRUE(BOptions::recentFiles[19].IsEqual(file(18))) << "entry 19 dropped";

    // Below the limit a new file raises the count by one, whatever the slots behind the count
    // contain.
    BOptions::numRecentFiles = 3;
    BOptions::AddToRecentFiles(file(200));
    EXPECT_EQ(BOptions::numRecentFiles, 4);
}

TEST_F(BOptionsPathsTest, RecentFilesCompareExactlyAndKeepTheHead)
{
    BOptions::AddToRecentFiles(posixPath("/songs/A.oti"));
    BOptions::AddToRecentFiles(posixPath("/songs/a.oti")); // differs in case: a new entry
    EXPECT_EQ(BOptions::numRecentFiles, 2);
    EXPECT_TRUE(BOptions::recentFiles[0].IsEqual(posixPath("/songs/a.oti")));
    EXPECT_TRUE(BOptions::recentFiles[1].IsEqual(posixPath("/songs/A.oti")));

    BOptions::AddToRecentFiles(posixPath("/songs/a.oti")); // already the head
    EXPECT_EQ(BOptions::numRecentFiles, 2);
    EXPECT_TRUE(BOptions::recentFiles[0].IsEqual(posixPath("/songs/a.oti")));
    EXPECT_TRUE(BOptions::recentFiles[1].IsEqual(posixPath("/songs/A.oti")));
    EXPECT_TRUE(BOptions::recentFiles[2].IsEmpty());

    // Entries beyond the count are compared too: a match there moves up without growing the count.
    BOptions::recentFiles[7] = posixPath("/songs/stale.oti");
    BOptions::AddToRecentFiles(posixPath("/songs/stale.oti"));
    EXPECT_EQ(BOptions::numRecentFiles, 2);
    EXPECT_TRUE(BOptions::recentFiles[0].IsEqual(posixPath("/songs/stale.oti")));
    // Slots 0 to 6 moved down by one, so slot 7 received the empty name of slot 6. Three names are
    // now present under a count of 2.
    EXPECT_TRUE(BOptions::recentFiles[7].IsEmpty());
}

TEST_F(BOptionsPathsTest, SearchPathMatchesByTextPrefixOrWholeSegments)
{
    // The last folder was stored without its trailing separator, so it ends in a file segment.
    BOptions::searchDBFoldersCustom = {posixPath("/Libs/Str/"), posixPath("/Sounds/"), posixPath("/Drums/Kit")};
    // IsInSearchPath searches searchDBFolders, which this call rebuilds from the custom list.
    // Changing the custom list alone has no effect on the search.
    BOptions::CalcSearchDBFolders();
    struct Case {
        const char* path;
        int byText;
        int bySegments;
    };
    // The result is the index of the matching folder, or -1. "/Libs/Strings/" doesn't match
    // because the separator in "/Libs/Str/" takes part in the text comparison, whereas
    // "/Drums/Kit" has none and so is a prefix of "/Drums/Kits/k.wav".
    const Case cases[] = {
        {"/Libs/Str/violin.wav", 0, 0},
        {"/Libs/Str/", 0, 0}, // equal to a search folder
        {"/Libs/Strings/violin.wav", -1, -1},
        {"/Sounds/a/b.wav", 1, 1},
        {"/Drums/Kits/k.wav", 2, -1}, // a text prefix, but not whole segments
        {"/Other/x.wav", -1, -1},
        {"/Libs/", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BOptions::IsInSearchPath(posixPath(c.path), true), c.byText) << c.path;
        EXPECT_EQ(BOptions::IsInSearchPath(posixPath(c.path), false), c.bySegments) << c.path;
    }
    EXPECT_EQ(BOptions::IsInSearchPath(BFileName(), false), -1);

    // The empty folder goes straight into the computed list, at index 0. An empty text is a prefix
    // of every path, but the comparison by segments must pass over it.
    BOptions::searchDBFolders.insert(BOptions::searchDBFolders.begin(), BFileName());
    EXPECT_EQ(BOptions::IsInSearchPath(posixPath("/Other/x.wav"), true), 0) << "an empty folder text matches all";
    EXPECT_EQ(BOptions::IsInSearchPath(posixPath("/Other/x.wav"), false), -1);
}

TEST_F(BOptionsPathsTest, CustomSearchFoldersStopAtTheFirstGap)
{
    // The count promises three entries but number 0001 is missing. Reading ends there, so "/C/"
    // under 0002 is not picked up.
    Registry::set("numSearchDBCustomFolders", 3, Registry::eSetUser);
    Registry::set("searchDBFolderCustom_0000", std::string(posixPath("/A/").ToNewStylePath().c_str()),
                  Registry::eSetUser);
    Registry::set("searchDBFolderCustom_0002", std::string(posixPath("/C/").ToNewStylePath().c_str()),
                  Registry::eSetUser);
    BOptions::GetSearchDBFoldersCustom();
    ASSERT_EQ(BOptions::searchDBFoldersCustom.size(), 1u);
    EXPECT_TRUE(BOptions::searchDBFoldersCustom[0].IsEqual(posixPath("/A/")));

    // Without a count up to 100 numbered keys are read.
    Registry::remove("numSearchDBCustomFolders", Registry::eSetUser);
    // Five keys more than the limit are written; F100 to F104 stay unread.
    for (int i = 0; i < 105; ++i)
        Registry::set(numbered("searchDBFolderCustom_%04d", i).c_str(),
                      std::string(posixPath("/F" + std::to_string(i) + "/").ToNewStylePath().c_str()),
                      Registry::eSetUser);
    BOptions::GetSearchDBFoldersCustom();
    EXPECT_EQ(BOptions::searchDBFoldersCustom.size(), 100u);
}

TEST_F(BOptionsPathsTest, StoringFewerSearchFoldersLeavesOldKeysIgnored)
{
    // The second store is shorter than the first. If keys for "/B/" and "/C/" remain from the
    // first, the stored count of 1 keeps the load from reaching them.
    BOptions::searchDBFoldersCustom = {posixPath("/A/"), posixPath("/B/"), posixPath("/C/")};
    BOptions::PutSearchDBFoldersCustom();
    BOptions::searchDBFoldersCustom = {posixPath("/Z/")};
    BOptions::PutSearchDBFoldersCustom();
    int count = 0;
    Registry::get("numSearchDBCustomFolders", 0, count, Registry::eGetUser);
    EXPECT_EQ(count, 1);

    BOptions::GetSearchDBFoldersCustom();
    ASSERT_EQ(BOptions::searchDBFoldersCustom.size(), 1u);
    EXPECT_TRUE(BOptions::searchDBFoldersCustom[0].IsEqual(posixPath("/Z/")));
}

TEST_F(BOptionsPathsTest, CleanUpEmptiesFileNamesAndFolderLists)
{
    BOptions::lastLoadPath = posixPath("/a/b.wav");
    // High indexes are used here and below, so a clean-up that stopped after the first entries
    // would be noticed.
    BOptions::recentFiles[19] = posixPath("/a/c.wav");
    BOptions::lastBrowserPathFav[31] = posixPath("/a/");
    BOptions::automapTemplateFilename = posixPath("/a/t.txt");
    BOptions::searchDBFoldersCustom = {posixPath("/a/")};
    BOptions::CalcSearchDBFolders();
    BOptions::CleanUp();
    EXPECT_TRUE(BOptions::lastLoadPath.IsEmpty());
    EXPECT_TRUE(BOptions::recentFiles[19].IsEmpty());
    EXPECT_TRUE(BOptions::lastBrowserPathFav[31].IsEmpty());
    EXPECT_TRUE(BOptions::automapTemplateFilename.IsEmpty());
    EXPECT_TRUE(BOptions::searchDBFoldersCustom.empty());
    EXPECT_TRUE(BOptions::searchDBFolders.empty());
}
