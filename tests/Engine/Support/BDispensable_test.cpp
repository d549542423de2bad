/*
 * Checks the stored list of disposable files and folders at two levels. The first tests work on
 * bytes in memory: they build a list, parse it back, and try the path rules. The fixture tests
 * then call BEngine's add, remove and clean-up functions against real files, with the
 * application-data folder inside a temporary home. They read the resulting list file back through
 * the same parser, so a failure in the byte tests also casts doubt on the later ones.
 */
#include "Engine/Support/BDispensableList.h"
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using List = BDispensableList;
using Bytes = std::vector<std::uint8_t>;

// ---- the list's bytes -----------------------------------------------------------------------------

Bytes withRecords(std::initializer_list<std::pair<std::int16_t, std::string>> records)
{
    Bytes bytes = List::Header();
    for (const auto& [kind, path] : records)
        List::AppendRecord(bytes, kind, path);
    return bytes;
}

// Writes one record whose stated length need not match the path that follows, so a test can build
// damaged records. The kind takes two bytes and two zero bytes after it, then the length takes
// four, all low byte first.
void appendRaw(Bytes& bytes, std::int16_t kind, std::int32_t length, const std::string& path)
{
    // Going through unsigned types makes the shifts below well defined for negative input: a
    // length of -8 becomes 0xFFFFFFF8 and is stored as F8 FF FF FF.
    const auto k = static_cast<std::uint16_t>(kind);
    const auto n = static_cast<std::uint32_t>(length);
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8), 0, 0,
                               static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
    bytes.insert(bytes.end(), path.begin(), path.end());
}

TEST(BDispensableListTest, WritesTheLittleEndianLayout)
{
    // One folder record with a four-byte path gives 8 header bytes, 8 record header bytes and 4
    // path bytes, 20 in all. The path has no closing zero, so the length alone tells where it
    // ends.
    const Bytes bytes = withRecords({{List::kFolder, "/t/a"}});
    // The bytes are spelled out instead of built with the list's own constants, so a change of
    // layout or of the stored kind number fails here even if writing and parsing still agree with
    // each other.
    const Bytes expected = {0xE3, 0xA4, 0xF6, 0x60, 0x00, 0x01, 0x00, 0x00, // magic, version
                            0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, '/', 't', '/', 'a'};
    EXPECT_EQ(bytes, expected);
    const List::Parsed parsed = List::Parse(bytes.data(), bytes.size());
    EXPECT_TRUE(parsed.headerMatches);
    EXPECT_TRUE(parsed.complete);
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.records[0].kind, List::kFolder);
    EXPECT_EQ(parsed.records[0].path, "/t/a");
}

// A damaged record stops the reading: what came before it is kept, nothing after it is read, and
// no length sends the reader outside the bytes.
TEST(BDispensableListTest, ADamagedRecordStopsTheReading)
{
    struct Case {
        const char* name;
        std::int32_t length;
        std::string body;
        std::size_t cut; // bytes dropped from the end
    };
    // The first two bodies are as long as they claim, so it is the length itself that is refused,
    // 512 already included. The fourth claims 40 bytes, but only its own 6 and the 16 of the next
    // record follow, which runs past the end.
    const Case cases[] = {
        {"length 512", 512, std::string(512, 'x'), 0},
        {"length 600", 600, "/" + std::string(599, 'x'), 0},
        {"negative length", -8, "", 0},
        {"path shorter than its length", 40, "/short", 0},
        {"record header cut short", 4, "/abc", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case puts a good record on both sides of the damaged one: the first must come
        // back, and the last must not be found by skipping ahead.
        Bytes bytes = withRecords({{List::kFile, "/t/first"}});
        appendRaw(bytes, List::kFile, c.length, c.body);
        List::AppendRecord(bytes, List::kFile, "/t/after");
        bytes.resize(bytes.size() - c.cut);
        // Leaves the header, the whole first record with its 8-byte path, and 5 of the 8 bytes of
        // the second record's header, so parsing ends before a length can be read in full.
        if (c.cut != 0)
            bytes.resize(List::kHeaderBytes + List::kRecordHeaderBytes + 8 + 5);
        const List::Parsed parsed = List::Parse(bytes.data(), bytes.size());
        EXPECT_TRUE(parsed.headerMatches);
        EXPECT_FALSE(parsed.complete);
        ASSERT_EQ(parsed.records.size(), 1u);
        EXPECT_EQ(parsed.records[0].path, "/t/first");
    }
    // The last four bytes equal those of a real header, so the mismatch comes from the first four
    // alone.
    const Bytes foreign = {1, 2, 3, 4, 0, 1, 0, 0};
    EXPECT_FALSE(List::Parse(foreign.data(), foreign.size()).headerMatches);
}

TEST(BDispensableListTest, AcceptsOnlyAbsolutePathsWithoutDotParts)
{
    // A name that merely begins with a dot is accepted, while a whole part of one or two dots is
    // not. The last path needs its explicit length of 9, since a plain literal would end at the
    // zero byte and become an acceptable path.
    const std::pair<std::string, bool> cases[] = {
        {"/tmp/x/edit.wav", true}, {"/tmp/x/folder/", true}, {"/tmp/x/.hidden", true},
        {"tmp/x", false},          {"", false},              {"/", false},
        {"//", false},             {"/tmp/../etc", false},   {"/tmp/x/..", false},
        {"/tmp/./x", false},       {std::string("/tmp/x\0/y", 9), false},
    };
    for (const auto& [path, accepted] : cases)
        EXPECT_EQ(List::IsAcceptablePath(path), accepted) << path;
    // The first argument is the outer folder. It contains itself and what lies below it, with or
    // without a closing slash; a folder does not contain its own parent.
    EXPECT_TRUE(List::Contains("/home/u/", "/home/u/.local/share"));
    EXPECT_TRUE(List::Contains("/home/u", "/home/u"));
    EXPECT_FALSE(List::Contains("/home/us", "/home/u"));
    EXPECT_FALSE(List::Contains("/home/u/x", "/home/u"));
}

// ---- the engine's list file ---------------------------------------------------------------------

// The application-data folder is fixed on first use in a process: one temporary home for the suite,
// the list removed before each test. Scratch items lie outside that home, as temporary files do.
class BDispensableTest : public ::testing::Test {
protected:
    // Has to run before anything in the process asks for the application-data folder, because the
    // first answer stays in force.
    static void SetUpTestSuite() { s_home = new tessora::test::ScopedHome(); }
    static void TearDownTestSuite()
    {
        delete s_home;
        s_home = nullptr;
    }

    void SetUp() override
    {
        std::string folder;
        BOptions::GetAppDataPath().ToOSPath(folder, BFileName::kStylePosix);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Without the skip, the tests would remove and rewrite a list outside the temporary
        // home.
        if (folder.empty() || folder.rfind(s_home->dir().str(), 0) != 0)
            GTEST_SKIP() << "the application-data folder was fixed by an earlier test in this process";
        m_list = fs::path(folder) / "auto.odl";
        // Removing a file that does not exist is no error, so the first test passes here too.
        fs::remove(m_list);
        m_scratch = std::make_unique<tessora::test::TempDir>();
    }

    fs::path scratch(const std::string& relative) const { return m_scratch->path() / relative; }
    fs::path makeFile(const std::string& relative) const { return m_scratch->write(relative, "data"); }
    fs::path makeFolder(const std::string& relative) const
    {
        fs::create_directories(scratch(relative));
        return scratch(relative);
    }

    static BFileName fileName(const fs::path& p)
    {
        BFileName name;
        name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
        return name;
    }
    // The closing slash marks the name as a folder's; fileName gives the same path without it.
    static BFileName folderName(const fs::path& p)
    {
        BFileName name;
        name.FromOSPathUnicode((p.string() + "/").c_str(), BFileName::kStylePosix);
        return name;
    }

    // A missing list reads as no bytes at all, since a stream that failed to open yields an
    // iterator equal to the end.
    Bytes listBytes() const
    {
        std::ifstream in(m_list, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void writeList(const Bytes& bytes) const
    {
        // An output stream creates the file but not its folder, which may not exist before the
        // engine has stored anything. The temporary stream closes at the end of its statement, so
        // the engine sees all the bytes.
        fs::create_directories(m_list.parent_path());
        std::ofstream(m_list, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    }
    // Stops where the parser stops: records behind a damaged one are in the file but not in this
    // result.
    std::vector<std::string> listedPaths() const
    {
        const Bytes bytes = listBytes();
        std::vector<std::string> paths;
        for (const List::Record& r : List::Parse(bytes.data(), bytes.size()).records)
            paths.push_back(r.path);
        return paths;
    }

    static inline tessora::test::ScopedHome* s_home = nullptr;
    fs::path m_list;
    std::unique_ptr<tessora::test::TempDir> m_scratch;
};

// Adding appends without looking for duplicates, so the list reads edit, other, edit. The empty
// name adds no record, and one removal takes out both edit records while other keeps its place.
TEST_F(BDispensableTest, AddingTwiceStoresTwoRecordsAndOneRemovalDropsBoth)
{
    const fs::path edit = makeFile("edit.wav");
    const fs::path other = makeFile("other.mid");
    BEngine::AddDispensibleFileOrFolder(fileName(edit), List::kFile);
    BEngine::AddDispensibleFileOrFolder(fileName(other), List::kFile);
    BEngine::AddDispensibleFileOrFolder(fileName(edit), List::kFile);
    BEngine::AddDispensibleFileOrFolder(BFileName(), List::kFile);
    EXPECT_EQ(listedPaths(), (std::vector<std::string>{edit.string(), other.string(), edit.string()}));

    BEngine::RemoveDispensibleFileOrFolder(fileName(edit));
    EXPECT_EQ(listedPaths(), std::vector<std::string>{other.string()});
    EXPECT_TRUE(fs::exists(edit)) << "withdrawing a record deletes nothing";
}

// Files go before folders, the latest registration of each kind first: a file registered inside a
// registered folder is gone before that folder is deleted, so the folder deletion succeeds.
TEST_F(BDispensableTest, CleanUpDeletesFilesBeforeFoldersAndThenTheList)
{
    const fs::path plain = makeFolder("slices");
    const fs::path inPlain = makeFile("slices/slice1.wav");
    const fs::path tree = makeFolder("auto-edit");
    makeFile("auto-edit/deep/nested/a.wav");
    const fs::path loose = makeFile("drag.mid");
    // The folder is registered before the file inside it, so working through the list in stored
    // order would meet a folder that is not yet empty.
    BEngine::AddDispensibleFileOrFolder(folderName(plain), List::kFolder);
    BEngine::AddDispensibleFileOrFolder(folderName(tree), List::kFolderWithContents);
    BEngine::AddDispensibleFileOrFolder(fileName(inPlain), List::kFile);
    BEngine::AddDispensibleFileOrFolder(fileName(loose), List::kFile);
    // An item that no longer exists counts as dealt with. If its record were kept, the list would
    // survive and the last check would fail.
    BEngine::AddDispensibleFileOrFolder(fileName(scratch("already-gone.wav")), List::kFile);

    BEngine::CleanUpDispensibleFilesAndFolders(false);
    for (const fs::path& p : {plain, inPlain, tree, loose})
        EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(m_list));
}

// What cannot be deleted keeps its record for the next run; the list stays unless the start-up
// clean-up deletes it anyway.
TEST_F(BDispensableTest, WhatCannotBeDeletedKeepsItsRecord)
{
    const fs::path busy = makeFolder("busy");
    makeFile("busy/unregistered.wav");
    const fs::path gone = makeFile("gone.wav");
    BEngine::AddDispensibleFileOrFolder(folderName(busy), List::kFolder);
    BEngine::AddDispensibleFileOrFolder(fileName(gone), List::kFile);

    BEngine::CleanUpDispensibleFilesAndFolders(false);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(busy / "unregistered.wav")) << "an empty-folder record never takes contents";
    ASSERT_TRUE(fs::exists(m_list));
    // The list is rewritten with just the failed record; the one for the deleted file is gone.
    EXPECT_EQ(listedPaths(), std::vector<std::string>{folderName(busy).getOSPath()});

    // Passing true drops the list even though its record still could not be carried out, and the
    // folder's contents stay untouched.
    BEngine::CleanUpDispensibleFilesAndFolders(true);
    EXPECT_FALSE(fs::exists(m_list));
    EXPECT_TRUE(fs::exists(busy / "unregistered.wav"));
}

TEST_F(BDispensableTest, AnOverlongRecordEndsTheCleanUpsReading)
{
    const fs::path before = makeFile("before.wav");
    const fs::path after = makeFile("after.wav");
    BEngine::AddDispensibleFileOrFolder(fileName(before), List::kFile);
    BFileName longName;
    // Joining an empty name leaves a closing slash on the scratch folder, so the 600 letters form
    // one file name inside it and the path exceeds the length that readers accept.
    longName.FromOSPathUnicode((scratch("") .string() + std::string(600, 'x')).c_str(), BFileName::kStylePosix);
    BEngine::AddDispensibleFileOrFolder(longName, List::kFile);
    BEngine::AddDispensibleFileOrFolder(fileName(after), List::kFile);
    ASSERT_EQ(listedPaths().size(), 1u) << "the long record is stored, and readers stop at it";

    BEngine::CleanUpDispensibleFilesAndFolders(false);
    EXPECT_FALSE(fs::exists(before));
    // This file's record lies behind the overlong one, so the clean-up never reaches it and the
    // file stays.
    EXPECT_TRUE(fs::exists(after));
}

TEST_F(BDispensableTest, EmptyAndForeignListsAreDeletedByTheCleanUpOnly)
{
    writeList(List::Header());
    BEngine::CleanUpDispensibleFilesAndFolders(false);
    EXPECT_FALSE(fs::exists(m_list));

    const fs::path kept = makeFile("kept.wav");
    Bytes foreign = withRecords({{List::kFile, kept.string()}});
    // Flipping the first byte spoils the header while the record behind it stays well formed, so
    // only the header check can keep the file from being deleted.
    foreign[0] ^= 0xFF;
    writeList(foreign);
    BEngine::RemoveDispensibleFileOrFolder(fileName(kept));
    EXPECT_EQ(listBytes(), foreign);
    BEngine::CleanUpDispensibleFilesAndFolders(false);
    EXPECT_FALSE(fs::exists(m_list));
    EXPECT_TRUE(fs::exists(kept)) << "a foreign list names nothing";

    // A damaged record stops the removal's reading: writing back only what came before it would
    // drop the records after it.
    Bytes damaged = withRecords({{List::kFile, kept.string()}});
    // The record claims 700 bytes and brings 2. The record before it matches the name being
    // removed, yet the list has to stay the same byte for byte.
    appendRaw(damaged, List::kFile, 700, "/x");
    writeList(damaged);
    BEngine::RemoveDispensibleFileOrFolder(fileName(kept));
    EXPECT_EQ(listBytes(), damaged);
}

// A list written by hand (or damaged) naming what the program never registered: nothing outside
// the named items is deleted, and no link is followed.
TEST_F(BDispensableTest, AForgedListDeletesNothingItDoesNotName)
{
    const fs::path victims = makeFolder("victims");
    const fs::path victimFile = makeFile("victims/precious.wav");
    const fs::path victimTree = makeFolder("victims/tree");
    makeFile("victims/tree/inside.wav");
    const fs::path links = makeFolder("links");
    fs::create_symlink(victimFile, links / "to-file");
    fs::create_symlink(victimTree, links / "to-tree");
    fs::create_symlink(victims, links / "to-folder");
    const std::string home = s_home->home().string();

    struct Case {
        const char* name;
        std::int16_t kind;
        std::string path;
    };
    // Joining paths does not resolve the dot-dot part, so it reaches the list as written. The zero
    // byte matters because system calls stop reading a path there and would see the victims folder
    // itself. The last cases name real items under the wrong kind, or folders too high up to
    // delete.
    const Case cases[] = {
        {"relative path", List::kFile, "victims/precious.wav"},
        {"dot-dot up to the victim", List::kFolderWithContents, (links / ".." / "victims" / "tree").string()},
        {"zero byte cutting to an ancestor", List::kFolderWithContents, victims.string() + std::string("\0/x", 3)},
        {"link to a file", List::kFile, (links / "to-file").string()},
        {"link to a folder tree", List::kFolderWithContents, (links / "to-tree").string()},
        {"file through a linked folder", List::kFile, (links / "to-folder" / "precious.wav").string()},
        {"tree through a linked folder", List::kFolderWithContents, (links / "to-folder" / "tree").string()},
        {"the home folder", List::kFolderWithContents, home},
        {"above the home folder", List::kFolderWithContents, s_home->dir().str()},
        {"a folder listed as a file", List::kFile, victimTree.string()},
        {"a file listed as a folder", List::kFolder, victimFile.string()},
        {"the root", List::kFolderWithContents, "/"},
    };
    fs::create_directories(s_home->home() / "Documents");
    const fs::path homeFile = s_home->home() / "Documents" / "mine.txt";
    std::ofstream(homeFile) << "mine";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = List::Header();
        List::AppendRecord(bytes, c.kind, c.path);
        // Replaces the list that the previous case left behind, so each clean-up faces exactly one
        // record and a refusal can be traced to it.
        writeList(bytes);
        BEngine::CleanUpDispensibleFilesAndFolders(false);
        EXPECT_TRUE(fs::exists(victimFile));
        EXPECT_TRUE(fs::exists(victimTree / "inside.wav"));
        EXPECT_TRUE(fs::exists(homeFile));
        // Asks about the link itself; a plain existence check would follow it and report on the
        // target.
        for (const char* link : {"to-file", "to-tree", "to-folder"})
            EXPECT_TRUE(fs::is_symlink(links / link)) << link;
        EXPECT_TRUE(fs::exists(m_list)) << "the refused record stays listed";
    }
}

} // namespace
