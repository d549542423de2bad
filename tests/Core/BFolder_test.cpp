/*
 * Runs folder searches, folder creation and deletion, structure copies and time stamp queries
 * against real trees built in temporary directories. The tests write files, folders and symbolic
 * links, turn their paths into BFileName values with folderOf or fileOf, and compare return codes
 * and the state left on disk. A search works in steps: StartSearching arms it, SearchItem moves to
 * the next item, the item getters describe the current one, and StopSearching has to come before
 * the same object can start again. Expected lists are compared in full and in order, so they
 * depend on the search sorting its items and not on the file system's own order.
 */
#include "Core/BFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/conversion.hpp>

#include "Core/BFileSystem.h"
#include "TestSupport.h"
#include "platform/FolderItems.h"

namespace {

using tessora::test::TempDir;
using Seg = BFileNameSegment;
namespace fs = std::filesystem;

// The trailing slash makes the path end in a folder segment. Without it the last name would be
// taken as a file segment, as in fileOf.
BFileName folderOf(const fs::path& p)
{
    BFileName name;
    name.FromOSPathUnicode((p.string() + "/").c_str(), BFileName::kStylePosix);
    return name;
}

// The last name becomes a file segment whether or not anything exists there, so this also serves
// for missing files and for a leaf that is to be created as a folder.
BFileName fileOf(const fs::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

// Needs a name with at least one segment, since the index is NumSegments() - 1.
std::int16_t lastKind(const BFileName& name)
{
    return name.GetSegment(name.NumSegments() - 1).GetKind();
}

struct Listed {
    std::string name;
    std::int16_t kind;
};

// Drains a search that has already been started. Any result but kSearchOk ends the loop, so a
// failure looks like the end of the list here. The search is not stopped: the caller has to do
// that before the next StartSearching.
std::vector<Listed> listAll(BFolder& folder)
{
    std::vector<Listed> items;
    while (folder.SearchItem() == BFolder::kSearchOk)
        items.push_back({folder.GetItemNameUnicode(), lastKind(folder.GetItemFullPath())});
    return items;
}

// Drops the kinds, so that one comparison with a list of strings checks order and completeness
// together.
std::vector<std::string> names(const std::vector<Listed>& items)
{
    std::vector<std::string> out;
    for (const Listed& item : items)
        out.push_back(item.name);
    return out;
}

// Builds a folder with a Contents/Info.plist that holds an identifier, the layout that the search
// and IsBundle are expected to take for a bundle.
void writeBundle(const TempDir& dir, const std::string& name)
{
    dir.write(name + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>com.orvane.test</string></dict></plist>\n");
}

TEST(BFolder, ListsInByteOrderWithKindsAndFlags)
{
    TempDir dir;
    dir.write("a.wav", "a");
    dir.write("B.wav", "bb");
    dir.write(".hidden", "");
    dir.write("Drums.otx", "");
    dir.write("Sub/x.wav", "");
    writeBundle(dir, "Tool.bundle");

    BFolder folder;
    // The first flag limits the search to folders and the last one admits invisible items. The
    // second, used in the alias test below, resolves links.
    ASSERT_EQ(folder.StartSearching(folderOf(dir.path()), false, false, false, false, false), 0);
    const std::vector<Listed> all = listAll(folder);
    // Byte order puts upper case before lower case: B is 0x42 and a is 0x61, so a.wav comes last.
    // The invisible .hidden is left out because the last flag is false.
    EXPECT_EQ(names(all), (std::vector<std::string>{"B.wav", "Drums.otx", "Sub", "Tool.bundle", "a.wav"}));
    // Checked with ASSERT because the lines below index the vector, and a shorter list must end
    // the test first.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].kind, Seg::kFile);
    EXPECT_EQ(all[1].kind, Seg::kMonolith) << "a container can itself be searched";
    EXPECT_EQ(all[2].kind, Seg::kFolder);
    EXPECT_EQ(all[3].kind, Seg::kFile) << "a bundle is a file";
    EXPECT_EQ(folder.SearchItem(), BFolder::kSearchNoMore);

    // Reaching the end of the list does not end the search: a new start still returns 1. Only
    // after StopSearching does SearchItem change its answer from kSearchNoMore to kSearchCannot.
    ASSERT_EQ(folder.StartSearching(folderOf(dir.path()), true, false, false, false, true), 1) << "already running";
    folder.StopSearching();
    EXPECT_EQ(folder.SearchItem(), BFolder::kSearchCannot);

    // Folders only, invisible items included.
    ASSERT_EQ(folder.StartSearching(folderOf(dir.path()), true, false, false, false, true), 0);
    // The container passes as a folder because it can be searched, while Tool.bundle, a folder on
    // disk, counts as a file and drops out. Invisible items are admitted here, so .hidden is
    // missing only because it is a file.
    EXPECT_EQ(names(listAll(folder)), (std::vector<std::string>{"Drums.otx", "Sub"}));
    folder.StopSearching();
    ASSERT_EQ(folder.StartSearching(folderOf(dir.path()), false, false, false, false, true), 0);
    // The dot is 0x2E, lower than any letter, so the hidden file heads the list once it is
    // admitted.
    EXPECT_EQ(names(listAll(folder)).front(), ".hidden");
    folder.StopSearching();

    // The invisible flag of a folder made invisible.
    ASSERT_EQ(BFolder::Create(folderOf(dir / "Secret"), true), 0);
    std::uint16_t flags = 0;
    // Runs the last check only where the flag can be read back as set. Secret must then be missing
    // from a folders-only list, although it is a folder on disk.
    if (platform::readFinderFlags((dir / "Secret").string(), flags) && (flags & platform::kFinderFlagInvisible)) {
        ASSERT_EQ(folder.StartSearching(folderOf(dir.path()), true, false, false, false, false), 0);
        EXPECT_EQ(names(listAll(folder)), (std::vector<std::string>{"Drums.otx", "Sub"}));
    }
}

TEST(BFolder, SearchesThatCannotStart)
{
    TempDir dir;
    dir.write("f.wav", "");
    BFileName relative;
    relative.FromOSPathUnicode("Sub/", BFileName::kStylePosix);
    BFileName inContainer;
    ASSERT_TRUE(inContainer.MakeGPMonolithPath(fileOf(dir / "f.wav"), fileOf("item")));
    BFileName inMonolith;
    ASSERT_TRUE(inMonolith.MakeMonolithPath(fileOf(dir / "f.otx"), BFileName()));
    // None of these leads to a folder that can be listed: a file, a missing folder, a relative
    // path, an empty name, and two paths that point inside a container.
    const BFileName cases[] = {fileOf(dir / "f.wav"), folderOf(dir / "missing"), relative, BFileName(), inContainer,
                               inMonolith};
    for (const BFileName& c : cases) {
        // A new object for each case, so that SearchItem is seen after a refused start and nothing
        // else. It has to answer kSearchCannot, which keeps a refused search apart from an empty
        // folder.
        BFolder folder;
        EXPECT_EQ(folder.StartSearching(c, false, false, false, false, false), BFolder::kSearchCannot)
            << c.FormatNiceUC(false, BFileName::kStylePosix);
        EXPECT_EQ(folder.SearchItem(), BFolder::kSearchCannot);
    }
}

TEST(BFolder, ResolvedAliasKeepsItsOwnName)
{
    TempDir dir;
    dir.write("Samples/c3.wav", "");
    fs::create_directory_symlink(dir / "Samples", dir / "Loops");
    fs::create_symlink(dir / "nowhere", dir / "Broken");

    BFolder folder;
    // With links resolved, items still come in the order of their own names: Broken would be first
    // but leads nowhere and is passed over, then come Loops and Samples.
    ASSERT_EQ(folder.StartSearching(folderOf(dir.path()), false, true, false, false, false), 0);
    ASSERT_EQ(folder.SearchItem(), 0);
    // A resolved item carries two names. GetItemNameUnicode and the full path give the target,
    // while GetItemName(true) gives the name of the link.
    EXPECT_EQ(folder.GetItemNameUnicode(), "Samples");
    EXPECT_STREQ(folder.GetItemName(true).c_str(), "Loops");
    EXPECT_TRUE(folder.ItemIsFolder());
    EXPECT_EQ(folder.GetItemFullPath().FormatNiceUC(false, BFileName::kStylePosix), (dir / "Samples/").string());
    ASSERT_EQ(folder.SearchItem(), 0);
    EXPECT_STREQ(folder.GetItemName(true).c_str(), "Samples");
    EXPECT_EQ(folder.SearchItem(), BFolder::kSearchNoMore) << "a broken alias is skipped";
}

// Without resolving, a link is listed under its own name and reads as what it leads to: a folder
// for a linked folder, the linked file's size for a linked file; a dangling one is a file of no size.
TEST(BFolder, UnresolvedLinksReadAsWhatTheyLeadTo)
{
    TempDir dir;
    dir.write("Samples/c3.wav", std::string(7, 'x'));
    dir.write("d3.wav", std::string(11, 'x'));
    fs::create_directory_symlink(dir / "Samples", dir / "A Loops");
    fs::create_symlink(dir / "d3.wav", dir / "B alias.wav");
    fs::create_symlink(dir / "nowhere.wav", dir / "C broken.wav");

    struct Row {
        const char* name;
        bool folder;
        // -1 marks a folder, for which no size is checked.
        std::int64_t size;
    };
    // The rows are in byte order, capitals first, because the loop takes one item from the search
    // for each row. B alias.wav has to report the 11 bytes of d3.wav, not the length of the link
    // itself.
    const Row rows[] = {{"A Loops", true, -1}, {"B alias.wav", false, 11}, {"C broken.wav", false, 0},
                        {"Samples", true, -1}, {"d3.wav", false, 11}};
    BFolder folder;
    ASSERT_EQ(folder.StartSearching(folderOf(dir.path()), false, false, false, false, false), 0);
    for (const Row& row : rows) {
        ASSERT_EQ(folder.SearchItem(), 0) << row.name;
        EXPECT_EQ(folder.GetItemNameUnicode(), row.name);
        EXPECT_EQ(folder.ItemIsFolder(), row.folder) << row.name;
        EXPECT_EQ(lastKind(folder.GetItemFullPath()), row.folder ? Seg::kFolder : Seg::kFile) << row.name;
        if (row.size >= 0) {
            EXPECT_EQ(folder.GetItemFileSize(), row.size) << row.name;
        }
    }
    EXPECT_EQ(folder.SearchItem(), BFolder::kSearchNoMore);
}

TEST(BFolder, FindFirstByUpperCaseExtension)
{
    TempDir dir;
    dir.write("B3.aif", "");
    dir.write("C3.wav", "");
    BFolder folder;
    // The extension has to be passed in upper case: "WAV" finds C3.wav although the file's own
    // extension is lower case, while "wav" finds nothing. A missing folder gives the same empty
    // name as a search without a match.
    EXPECT_EQ(folder.findfirstInFolder(folderOf(dir.path()), "WAV", true).FormatNiceUC(false, BFileName::kStylePosix),
              (dir / "C3.wav").string());
    EXPECT_TRUE(folder.findfirstInFolder(folderOf(dir.path()), "wav", true).IsEmpty());
    EXPECT_TRUE(folder.findfirstInFolder(folderOf(dir / "none"), "WAV", true).IsEmpty());
}

TEST(BFolder, ItemSizeAndTimeStamps)
{
    TempDir dir;
    dir.write("Old.wav", std::string(321, 'x'));
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March. With tm_isdst at -1, mktime
    // works out for itself whether summer time applies to this local time.
    when.tm_year = 2019 - 1900, when.tm_mon = 2, when.tm_mday = 7, when.tm_hour = 9, when.tm_min = 5;
    when.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&when);
    const utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime((dir / "Old.wav").c_str(), &times), 0);

    BFolder folder;
    ASSERT_EQ(folder.StartSearching(folderOf(dir.path()), false, false, false, false, false), 0);
    ASSERT_EQ(folder.SearchItem(), 0);
    EXPECT_EQ(folder.GetItemFileSize(), 321);
    // Month before day, in local time: the 09:05 given to mktime comes back unchanged.
    EXPECT_STREQ(folder.FormatItemTimeStamp().c_str(), "03/07/2019 09:05");

    // The two pairs start with different values, so calls that write nothing cannot make them
    // match.
    unsigned high = 0, low = 0, fileHigh = 1, fileLow = 1;
    folder.Get64BitItemTimeStamp(high, low);
    ASSERT_TRUE(BFileSystem::Get64BitTimestamp(fileOf(dir / "Old.wav"), fileHigh, fileLow,
                                               BFileSystem::kContentModification));
    EXPECT_EQ(high, fileHigh);
    EXPECT_EQ(low, fileLow);
    // The constant is the 24,107 days between the 1904 and 1970 epochs in seconds. The sum needs
    // all 32 unsigned bits, and high holds only its upper half: in UTC the sum is 3634794300 and
    // high is 55462.
    const std::uint32_t since1904 = static_cast<std::uint32_t>(seconds + 2082844800LL);
    EXPECT_EQ(high, since1904 >> 16);

    boost::posix_time::ptime stamp;
    ASSERT_TRUE(BFileSystem::GetTimestamp(fileOf(dir / "Old.wav"), stamp, BFileSystem::kContentModification));
    // from_time_t yields UTC, so GetTimestamp answers in UTC where FormatItemTimeStamp shows local
    // time.
    EXPECT_EQ(stamp, boost::posix_time::from_time_t(seconds));
    EXPECT_FALSE(BFileSystem::GetTimestamp(fileOf(dir / "none.wav"), stamp, BFileSystem::kCreation));
    // A failed call overwrites the valid stamp left by the call before, so a caller cannot go on
    // with an old time by mistake.
    EXPECT_TRUE(stamp.is_not_a_date_time());
    // A type value the function does not know is refused even though the file exists.
    EXPECT_FALSE(BFileSystem::GetTimestamp(fileOf(dir / "Old.wav"), stamp, static_cast<BFileSystem::TimestampType>(5)));
}

// Time stamps come from the item a path leads to: through linked folders and a linked file, as
// a file reference resolves them; nothing for a dangling link or a folder path to a file.
TEST(BFolder, TimeStampsFollowLinks)
{
    TempDir dir;
    fs::create_directory(dir / "real");
    dir.write("real/a.wav", "x");
    const std::time_t seconds = 1500000000;
    const utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime((dir / "real/a.wav").c_str(), &times), 0);
    fs::create_directory_symlink(dir / "real", dir / "link");
    fs::create_symlink(dir / "real/a.wav", dir / "alias.wav");
    fs::create_symlink(dir / "gone.wav", dir / "dangling.wav");

    const boost::posix_time::ptime expected = boost::posix_time::from_time_t(seconds);
    // Only the target was given the old time. The links were made just now, so a stamp read from a
    // link itself would be the present time and fail the comparison.
    for (const char* path : {"real/a.wav", "link/a.wav", "alias.wav"}) {
        boost::posix_time::ptime stamp;
        EXPECT_TRUE(BFileSystem::GetTimestamp(fileOf(dir / path), stamp, BFileSystem::kContentModification)) << path;
        EXPECT_EQ(stamp, expected) << path;
    }
    boost::posix_time::ptime stamp;
    EXPECT_FALSE(BFileSystem::GetTimestamp(fileOf(dir / "dangling.wav"), stamp, BFileSystem::kContentModification));
    EXPECT_TRUE(stamp.is_not_a_date_time());
    // real/a.wav is a file, so a folder path that continues below it cannot be resolved.
    EXPECT_FALSE(BFileSystem::GetTimestamp(folderOf(dir / "real/a.wav/b"), stamp, BFileSystem::kContentModification));
    EXPECT_TRUE(BFileSystem::GetTimestamp(folderOf(dir / "link"), stamp, BFileSystem::kContentModification));
}

TEST(BFolder, CreateMakesEveryMissingLevel)
{
    TempDir dir;
    fs::create_directory(dir / "a");
    // Both b and c are missing and are made in one call. Here and in Delete, DeleteContent and
    // DuplicateFolderStructure below, 0 means success and 4 failure.
    EXPECT_EQ(BFolder::Create(folderOf(dir / "a/b/c"), false), 0);
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_EQ(BFolder::Create(folderOf(dir / "a/b/c"), false), 0) << "existing folders are fine";
    // A path ending in a file segment is made as a folder only inside an existing parent.
    EXPECT_EQ(BFolder::Create(fileOf(dir / "a/leaf"), false), 0);
    EXPECT_TRUE(fs::is_directory(dir / "a/leaf"));
    EXPECT_EQ(BFolder::Create(fileOf(dir / "x/y/leaf"), false), 4);
    dir.write("file", "");
    EXPECT_EQ(BFolder::Create(folderOf(dir / "file/sub"), false), 4);
    // An empty name has no level to make, and that counts as success.
    EXPECT_EQ(BFolder::Create(BFileName(), false), 0);

    // Delete takes only an empty folder: c goes, but a is refused because it still holds b and
    // leaf.
    EXPECT_EQ(BFolder::Delete(folderOf(dir / "a/b/c")), 0);
    EXPECT_FALSE(fs::exists(dir / "a/b/c"));
    EXPECT_EQ(BFolder::Delete(folderOf(dir / "a")), 4) << "not empty";
    EXPECT_EQ(BFolder::Delete(fileOf(dir / "missing")), 4);
}

TEST(BFolder, DeleteContentStaysInsideTheTree)
{
    // Holds the target of both links in a separate tree, so a deletion that followed a link would
    // show up as a lost keep.wav.
    TempDir outside;
    outside.write("Precious/keep.wav", "keep");
    TempDir dir;
    dir.write("file.wav", "");
    dir.write("Drums.otx", "container");
    dir.write("Empty/.keep", "");
    // Writing a file and removing it again leaves the folder Empty behind with nothing in it.
    fs::remove(dir / "Empty/.keep");
    dir.write("Full/inner.wav", "");
    dir.write("Full/Deeper/x.txt", "");
    fs::create_directory_symlink(outside / "Precious", dir / "Full/LinkOut");
    fs::create_directory_symlink(outside / "Precious", dir / "LinkOut");

    // Not recursive: files, containers, links and empty folders go; the full folder stays.
    EXPECT_EQ(BFolder::DeleteContent(folderOf(dir.path()), false), 4);
    EXPECT_FALSE(fs::exists(dir / "file.wav"));
    EXPECT_FALSE(fs::exists(dir / "Drums.otx"));
    EXPECT_FALSE(fs::exists(dir / "Empty"));
    // is_symlink looks at the link itself, where exists would look at its target.
    EXPECT_FALSE(fs::is_symlink(dir / "LinkOut"));
    EXPECT_TRUE(fs::exists(dir / "Full/inner.wav"));

    dir.write("Full/Drums.otx", "container");
    EXPECT_EQ(BFolder::DeleteContent(folderOf(dir.path()), true), 0);
    // Only the content goes; the folder passed in stays.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(outside.read("Precious/keep.wav"), "keep") << "the link went, not what it led to";
}

TEST(BFolder, DuplicateStructureAndPrune)
{
    TempDir dir;
    dir.write("Src/One/a.wav", "a");
    dir.write("Src/One/Two/notes.txt", "n");
    dir.write("Src/Three/b.aif", "b");
    dir.write("Src/readme.txt", "r");
    // A link back up the tree must not make the copy endless.
    fs::create_directory_symlink(dir / "Src", dir / "Src/One/Loop");
    fs::create_directory(dir / "Dst");

    BFileName source = folderOf(dir / "Src");
    BFileName destination = folderOf(dir / "Dst");
    // The folders inside Src land directly in Dst, with no Src level between them.
    EXPECT_EQ(BFolder::DuplicateFolderStructure(source, destination), 0);
    EXPECT_TRUE(fs::is_directory(dir / "Dst/One/Two"));
    EXPECT_TRUE(fs::is_directory(dir / "Dst/Three"));
    EXPECT_FALSE(fs::exists(dir / "Dst/One/a.wav")) << "files are not copied";
    EXPECT_FALSE(fs::exists(dir / "Dst/One/Loop"));
    BFileName file = fileOf(dir / "Src/readme.txt");
    EXPECT_EQ(BFolder::DuplicateFolderStructure(file, destination), 4);

    TempDir outside;
    outside.write("Docs/letter.txt", "keep");
    // Linked in after the copy, for the pruning alone: letter.txt is no sample file and would be
    // deleted if pruning entered linked folders.
    fs::create_directory_symlink(outside / "Docs", dir / "Src/Docs");
    BFolder::PruneNonSampleFiles(source);
    EXPECT_TRUE(fs::exists(dir / "Src/One/a.wav"));
    EXPECT_TRUE(fs::exists(dir / "Src/Three/b.aif"));
    EXPECT_FALSE(fs::exists(dir / "Src/readme.txt"));
    EXPECT_FALSE(fs::exists(dir / "Src/One/Two/notes.txt"));
    EXPECT_EQ(outside.read("Docs/letter.txt"), "keep");
}

TEST(BFolder, BundlesAndDrives)
{
    TempDir dir;
    writeBundle(dir, "Tool.bundle");
    fs::create_directory(dir / "Plain");
    EXPECT_TRUE(BFolder::IsBundle(folderOf(dir / "Tool.bundle")));
    EXPECT_FALSE(BFolder::IsBundle(folderOf(dir / "Plain")));
    EXPECT_FALSE(BFolder::IsBundle(BFileName()));

    // Starts with three blank entries to show that the call replaces old content: one left over
    // would fail the name check below.
    std::vector<BFolder::DriveInfo> drives(3);
    BFolder::GetAvailableDrives(drives);
    for (const BFolder::DriveInfo& drive : drives) {
        EXPECT_NE(lastKind(drive.path), Seg::kFile);
        EXPECT_TRUE(drive.type == 1 || drive.type == 3 || drive.type == 4);
        EXPECT_FALSE(drive.name.empty());
    }
}

} // namespace
