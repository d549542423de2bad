/*
 * Runs FileSearch over a small folder tree, built anew for each test, and compares the hits with
 * expected lists or counts. The fixture sets up the file types and the tree; collect then calls
 * findNext until it returns false and gives back paths with levels. Tests that look at alias
 * origins or the deepest level drive findNext themselves. The flags decide whether sub-folders are
 * entered and links reported.
 */
#include "gp/FileSearch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include <gtest/gtest.h>

#include "gp/FileTypeManager.h"
#include "TestSupport.h"

using namespace OV::GP;
namespace fs = std::filesystem;

namespace {

// root: a.wav b.aif .hidden.wav link.wav -> a.wav empty/ sub/{c.wav deeper/{d.wav}} z.wav
class FileSearchTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The types must be set up before a test asks getStdType or getStdGroup for one. A failed
        // assertion here keeps the test body from running, while TearDown still runs.
        ASSERT_TRUE(FileTypeManager::init());
        dir.write("a.wav", "a");
        dir.write("b.aif", "b");
        dir.write(".hidden.wav", "h");
        dir.write("sub/c.wav", "c");
        dir.write("sub/deeper/d.wav", "d");
        dir.write("z.wav", "z");
        fs::create_directory(dir / "empty");
        fs::create_symlink(dir / "a.wav", dir / "link.wav");
    }
    void TearDown() override { FileTypeManager::deInit(); }

    FileName folder(const fs::path& p) const { return FileName(boost::filesystem::path(p.string() + "/")); }

    // Each hit as its path relative to the root and its level.
    template <typename What>
    std::vector<std::pair<std::string, int>> collect(What what, const fs::path& start, unsigned flags) const
    {
        FileSearch search(what, folder(start), flags);
        std::vector<std::pair<std::string, int>> hits;
        FileName found;
        int level = -1;
        while (search.findNext(found, &level)) {
            fs::path p(found.getSystemPath(false, true));
            // fs::relative resolves links in both paths before comparing them, so a temp folder
            // that is itself reached through a link still gives "sub/c.wav".
            hits.emplace_back(fs::relative(p, fs::canonical(dir.path())).string(), level);
        }
        EXPECT_FALSE(search.findNext(found, &level)) << "a finished walk stays finished";
        EXPECT_TRUE(found.empty());
        return hits;
    }

    using Hits = std::vector<std::pair<std::string, int>>;
    tessora::test::TempDir dir;
};

} // namespace

TEST_F(FileSearchTree, UnknownWithoutRecursionListsVisibleItemsOnly)
{
    // Flags of 0 ask for neither sub-folders nor aliases, so link.wav is left out as well as
    // .hidden.wav, while the folders themselves count as items.
    EXPECT_EQ(collect(FileTypeManager::getStdType(eFileTypeUnknown), dir.path(), 0),
              (Hits{{"a.wav", 0}, {"b.aif", 0}, {"empty", 0}, {"sub", 0}, {"z.wav", 0}}));
}

TEST_F(FileSearchTree, TypeSearchWalksTheTreeDepthFirst)
{
    // z.wav comes after the sub-folder's contents and is reported at level 0 again.
    EXPECT_EQ(collect(FileTypeManager::getStdType(eFileTypeWAV), dir.path(), FileSearch::eRecursive),
              (Hits{{"a.wav", 0}, {"sub/c.wav", 1}, {"sub/deeper/d.wav", 2}, {"z.wav", 0}}));
    EXPECT_EQ(collect(FileTypeManager::getStdType(eFileTypeDirectory), dir.path(), FileSearch::eRecursive),
              (Hits{{"empty", 0}, {"sub", 0}, {"sub/deeper", 1}}));
}

TEST_F(FileSearchTree, GroupSearch)
{
    EXPECT_EQ(collect(FileTypeManager::getStdGroup(eGroupAudioFiles), dir.path(), 0),
              (Hits{{"a.wav", 0}, {"b.aif", 0}, {"z.wav", 0}}));
    EXPECT_EQ(collect(FileTypeManager::getStdGroup(eGroupMidiSequences), dir.path(), FileSearch::eRecursive), Hits{});
    // Levels count from the start folder, not from the root of the tree: sub/c.wav is at 0 here
    // but at 1 when the search starts one folder higher.
    EXPECT_EQ(collect(FileTypeManager::getStdGroup(eGroupAllFiles), dir.path() / "sub", FileSearch::eRecursive),
              (Hits{{"sub/c.wav", 0}, {"sub/deeper", 0}, {"sub/deeper/d.wav", 1}}));
}

TEST_F(FileSearchTree, AliasesAreReportedResolvedOnlyWhenAskedFor)
{
    FileSearch search(FileTypeManager::getStdType(eFileTypeWAV), folder(dir.path()), FileSearch::eFollowAliases);
    std::vector<std::string> origins;
    FileName found;
    int hits = 0;
    while (search.findNext(found)) {
        ++hits;
        if (found.getAliasOrigin())
            origins.push_back(fs::path(found.getAliasOrigin()->getPosixPath(true)).filename().string());
    }
    // These are a.wav, link.wav and z.wav; c.wav and d.wav lie in sub-folders, which are not
    // entered without eRecursive.
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(origins, std::vector<std::string>{"link.wav"});
}

TEST_F(FileSearchTree, LinkedFoldersAreNotDescendedSoLoopsEnd)
{
    // The link points back to the root, so entering it would list the same items again without
    // end.
    fs::create_directory_symlink(dir.path(), dir / "sub" / "loop");
    auto hits = collect(FileTypeManager::getStdType(eFileTypeUnknown), dir.path(),
                        FileSearch::eRecursive | FileSearch::eFollowAliases);
    // The root gives six visible items, link.wav among them, sub gives c.wav, deeper and loop, and
    // deeper gives d.wav: 6 + 3 + 1.
    EXPECT_EQ(hits.size(), 10u) << "the link itself is one hit";
}

TEST_F(FileSearchTree, EmptyOrMissingStartFolderEndsAtOnce)
{
    EXPECT_EQ(collect(FileTypeManager::getStdType(eFileTypeUnknown), dir / "empty", FileSearch::eRecursive), Hits{});
    EXPECT_EQ(collect(FileTypeManager::getStdType(eFileTypeUnknown), dir / "missing", FileSearch::eRecursive), Hits{});
}

TEST_F(FileSearchTree, FoldersBelowTheLevelLimitAreReportedButNotEntered)
{
    fs::path deep = dir / "deep";
    // Nests kMaxLevels folders below the start folder. The first is reported at level 0, so the
    // last comes at kMaxLevels - 1, with one hit for each folder.
    for (int i = 0; i < FileSearch::kMaxLevels; ++i)
        deep /= "d";
    fs::create_directories(deep);
    std::ofstream(deep / "bottom.wav") << "x";

    FileSearch search(FileTypeManager::getStdType(eFileTypeDirectory), folder(dir / "deep"), FileSearch::eRecursive);
    FileName found;
    int level = -1;
    int deepest = -1;
    int count = 0;
    while (search.findNext(found, &level)) {
        deepest = std::max(deepest, level);
        ++count;
    }
    EXPECT_EQ(deepest, FileSearch::kMaxLevels - 1);
    EXPECT_EQ(count, FileSearch::kMaxLevels);
}
