/*
 * Runs the static FileManager calls on real files and compares their results with what
 * std::filesystem finds on disk afterwards. The fixture's helpers turn POSIX paths into FileName
 * objects, where a trailing slash makes the difference between a folder and a file. Before a test
 * body runs, the fixture has a private home folder in place and the file types loaded, so trash
 * and standard folders end up in temporary space. Refusals are a large part of the tests: a call
 * that returns false is expected to leave sources, targets and neighbouring items as they were.
 */
#include "gp/FileManager.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "gp/FileName.h"
#include "gp/FileTypeManager.h"
#include "platform/FinderInfo.h"
#include "TestSupport.h"

using namespace OV::GP;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds the members before SetUp and destroys them after TearDown, so the private home
// is in force both when the file types are loaded and when they are dropped.
class FileManagerTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs, so deInit is also called
    // after an init that returned false.
    void SetUp() override { ASSERT_TRUE(FileTypeManager::init()); }
    void TearDown() override { FileTypeManager::deInit(); }

    static FileName file(const fs::path& p) { return FileName(boost::filesystem::path(p.string())); }
    // The appended slash is what makes the name a folder; without it a path that does not exist
    // yet would be taken for a file.
    static FileName folder(const fs::path& p) { return FileName(boost::filesystem::path(p.string() + "/")); }
    // A name that is not yet on disk, typed as a WAV file.
    static FileName wavFile(const fs::path& p)
    {
        FileName name = file(p);
        name.setType(FileTypeManager::getStdType(eFileTypeWAV));
        return name;
    }
    // name's folder with one HFS item name appended, as callers build names.
    static FileName named(const fs::path& dirPath, const std::string& hfsLeaf)
    {
        // The leaf is set in HFS form instead of being joined to the POSIX path. A "/" in it stays
        // part of the name, and "." or ".." reaches the FileManager unresolved.
        FileName name = folder(dirPath);
        name.setName(hfsLeaf, FileName::kWithExtension);
        return name;
    }

    tessora::test::ScopedHome home;
    tessora::test::TempDir dir;
};

} // namespace

// existsFile wants a file at exactly that name, and with a subpath also a container holding the
// item, so "a.wav<item" fails although a.wav is there. existsDir looks at the folder part, so a
// missing file in an existing folder still gives true.
TEST_F(FileManagerTest, ExistenceOfFilesAndFolders)
{
    auto wav = dir.write("a.wav", "x");
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir / "sub", dir / "sublink");

    EXPECT_TRUE(FileManager::existsFile(file(wav)));
    EXPECT_FALSE(FileManager::existsFile(file(dir / "missing.wav")));
    EXPECT_FALSE(FileManager::existsFile(folder(dir / "sub")));
    EXPECT_FALSE(FileManager::existsFile(file(wav.string() + "<item"))) << "no container holds the item";

    EXPECT_TRUE(FileManager::existsDir(folder(dir / "sub")));
    EXPECT_TRUE(FileManager::existsDir(file(dir / "missing.wav"))) << "its folder exists";
    EXPECT_FALSE(FileManager::existsDir(folder(dir / "nothing")));
    EXPECT_FALSE(FileManager::existsDir(folder(dir / "sublink"))) << "an alias to a folder is no folder";
    EXPECT_FALSE(FileManager::existsDir(FileName()));
}

TEST_F(FileManagerTest, CreateFileNeedsATypeAndGetsItsFinderCode)
{
    FileName untyped = named(dir.path(), "plain.wav");
    // The type is cleared explicitly, so the refusal below comes from the missing type, whatever
    // the ".wav" ending might have supplied.
    untyped.setType(nullptr);
    EXPECT_FALSE(FileManager::createFile(untyped));
    EXPECT_FALSE(fs::exists(dir / "plain.wav"));

    FileName created = wavFile(dir / "new.wav");
    ASSERT_TRUE(FileManager::createFile(created));
    ASSERT_TRUE(fs::is_regular_file(dir / "new.wav"));
    platform::FinderCodes codes;
    ASSERT_TRUE(platform::readFinderCodes((dir / "new.wav").string(), codes));
    // A code of 0 means that the file carries none, as on a file system without user attributes,
    // so the comparison is left out there.
    if (codes.fileType != 0) {
        EXPECT_EQ(codes.fileType, FileTypeMacMagic::fromChars("WAVE").value);
        EXPECT_EQ(codes.creator, FileTypeMacMagic::fromChars("????").value);
    }

    // True does not mean that a file was made: an existing one also counts as success and keeps
    // its content.
    auto existing = dir.write("old.wav", "keep me");
    EXPECT_TRUE(FileManager::createFile(wavFile(existing)));
    EXPECT_EQ(dir.read("old.wav"), "keep me");

    // createFile makes no folders on the way; the parent has to be there already.
    EXPECT_FALSE(FileManager::createFile(wavFile(dir / "nofolder" / "x.wav")));
}

TEST_F(FileManagerTest, CreateDirWithParentsAndWithout)
{
    FileName deep = folder(dir / "a" / "b" / "c");
    EXPECT_FALSE(FileManager::createDir(deep, false)) << "the parent is missing";
    EXPECT_TRUE(FileManager::createDir(deep, true));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(FileManager::createDir(deep, true)) << "existing levels are fine";
    // The flag for making parents can be false here because "a" exists since the call above; one
    // missing level is created either way.
    EXPECT_TRUE(FileManager::createDir(folder(dir / "a" / "b2"), false));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b2"));

    // Neither a relative path nor a volume is ever made (nor anything elsewhere in their stead).
    EXPECT_FALSE(FileManager::createDir(FileName(":rel:dir:"), true));
    EXPECT_FALSE(FileManager::createDir(FileName("NoSuchVolume:"), false));
    // Volumes other than the boot volume lie below /mnt, so this is where a folder made by mistake
    // would turn up.
    EXPECT_FALSE(fs::exists("/mnt/NoSuchVolume"));
}

TEST_F(FileManagerTest, CopyKeepsOrReplacesTheTarget)
{
    auto source = dir.write("src.wav", "new");
    auto target = dir.write("out/dst.wav", "old");

    // The last argument protects an existing target: with true the copy is refused and "old"
    // stays, with false the content is replaced. When there is no target yet, true does not stand
    // in the way, as the copy to copy.wav shows.
    EXPECT_FALSE(FileManager::copyFileTo(file(source), file(target), true));
    EXPECT_EQ(dir.read("out/dst.wav"), "old");
    EXPECT_TRUE(FileManager::copyFileTo(file(source), file(target), false));
    EXPECT_EQ(dir.read("out/dst.wav"), "new");
    EXPECT_TRUE(FileManager::copyFileTo(file(source), named(dir / "out", "copy.wav"), true));
    EXPECT_EQ(dir.read("out/copy.wav"), "new");
    EXPECT_EQ(dir.read("src.wav"), "new");

    EXPECT_FALSE(FileManager::copyFileTo(file(dir / "missing"), named(dir / "out", "m"), false));
    EXPECT_FALSE(FileManager::copyFileTo(file(source), named(dir / "nofolder", "x.wav"), false));
    // Run after successful and failed copies alike, so neither outcome may leave a file with
    // ".tessora" in its name beside the target.
    for (auto& entry : fs::directory_iterator(dir / "out"))
        EXPECT_EQ(entry.path().filename().string().find(".tessora"), std::string::npos) << "no temporary left";
}

TEST_F(FileManagerTest, RenameAndMoveNeverReplaceAnExistingItem)
{
    auto a = dir.write("a.txt", "A");
    dir.write("b.txt", "B");
    // Unlike copying, renaming has no argument that permits replacing. A taken target name is
    // refused and both files keep their content.
    EXPECT_FALSE(FileManager::renameFileTo(file(a), named(dir.path(), "b.txt")));
    EXPECT_EQ(dir.read("a.txt"), "A");
    EXPECT_EQ(dir.read("b.txt"), "B");
    EXPECT_TRUE(FileManager::renameFileTo(file(a), named(dir.path(), "c.txt")));
    EXPECT_EQ(dir.read("c.txt"), "A");
    EXPECT_FALSE(fs::exists(a));

    // The target folder holds an item of the source's name: the move goes straight to the
    // target name and leaves that item alone.
    auto song = dir.write("in/song.wav", "moving");
    dir.write("out/song.wav", "resident");
    EXPECT_TRUE(FileManager::moveFileTo(file(song), named(dir / "out", "renamed.wav")));
    EXPECT_EQ(dir.read("out/renamed.wav"), "moving");
    EXPECT_EQ(dir.read("out/song.wav"), "resident");
    EXPECT_FALSE(fs::exists(song));

    auto other = dir.write("in/other.wav", "other");
    // The same rule applies to moves: the source has to stay where it was when the target name is
    // taken.
    EXPECT_FALSE(FileManager::moveFileTo(file(other), named(dir / "out", "song.wav")));
    EXPECT_EQ(dir.read("out/song.wav"), "resident");
    EXPECT_EQ(dir.read("in/other.wav"), "other");
}

TEST_F(FileManagerTest, ItemNamesCannotLeaveTheirFolder)
{
    fs::create_directory(dir / "inner");
    auto a = dir.write("inner/a.txt", "A");
    const char* names[] = {"..", "."};
    for (const char* bad : names) {
        EXPECT_FALSE(FileManager::renameFileTo(file(a), named(dir / "inner", bad))) << bad;
        EXPECT_FALSE(FileManager::copyFileTo(file(a), named(dir / "inner", bad), false)) << bad;
        EXPECT_FALSE(FileManager::moveFileTo(file(a), named(dir / "inner", bad))) << bad;
        // createFile also refuses names without a type. Giving the name one makes sure that the
        // bad item name is the reason for the false result.
        FileName typed = named(dir / "inner", bad);
        typed.setType(FileTypeManager::getStdType(eFileTypeUnknown));
        EXPECT_FALSE(FileManager::createFile(typed)) << bad;
    }
    // A "/" in an item name is part of the name, never a folder separator.
    EXPECT_TRUE(FileManager::copyFileTo(file(a), named(dir / "inner", "x/y.txt"), false));
    // An HFS "/" is written as ":" on disk, so "x/y.txt" becomes the single file "x:y.txt" and no
    // folder "x" appears.
    EXPECT_TRUE(fs::exists(dir / "inner" / "x:y.txt"));
    EXPECT_FALSE(fs::exists(dir / "inner" / "x"));

    FileName dotdot = folder(dir / "inner");
    // The ".." goes in as a last path level because a folder rename takes its target from the
    // path, not from the file name. Followed literally, the target would be the test folder
    // itself.
    dotdot.setPath(dotdot.getVolume() + dotdot.getPath() + "..", FileName::kWithVolume);
    EXPECT_FALSE(FileManager::renameDirTo(folder(dir / "inner"), dotdot));
    EXPECT_TRUE(fs::exists(a));
    // One entry, "inner", is still the sole content of the test folder, so no call above put
    // anything beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(FileManagerTest, FolderRenameMoveAndRemove)
{
    dir.write("work/f.txt", "f");
    fs::create_directory(dir / "target");
    EXPECT_TRUE(FileManager::renameDirTo(folder(dir / "work"), folder(dir / "job")));
    EXPECT_TRUE(fs::exists(dir / "job" / "f.txt"));
    // The target is the full new folder, not the folder to move into: "job" becomes "target/moved"
    // and changes its name on the way.
    EXPECT_TRUE(FileManager::moveDirTo(folder(dir / "job"), folder(dir / "target" / "moved")));
    EXPECT_EQ(dir.read("target/moved/f.txt"), "f");

    // The path matches the existing folder but the volume differs, and a move to another volume is
    // refused with the folder left in place.
    FileName otherVolume("Elsewhere:target:moved:");
    EXPECT_FALSE(FileManager::moveDirTo(folder(dir / "target" / "moved"), otherVolume));
    EXPECT_TRUE(fs::exists(dir / "target" / "moved" / "f.txt"));

    EXPECT_FALSE(FileManager::removeDir(folder(dir / "target" / "moved"))) << "only empty folders";
    fs::remove(dir / "target" / "moved" / "f.txt");
    EXPECT_TRUE(FileManager::removeDir(folder(dir / "target" / "moved")));
    EXPECT_FALSE(fs::exists(dir / "target" / "moved"));
}

TEST_F(FileManagerTest, TrashPicksAFreeNameAndKeepsEarlierItems)
{
    fs::path trash = home.home() / ".local/share/Trash";
    auto song = dir.write("song.wav", "second");
    auto first = dir.write("first/song.wav", "first");
    FileName trashed;
    // Two files called song.wav go to the trash, and this one goes first, so it keeps its name and
    // the later one has to give way.
    ASSERT_TRUE(FileManager::moveToTrash(file(first), false, &trashed));
    ASSERT_TRUE(FileManager::moveToTrash(file(song), false, &trashed));
    // The free name is the whole old name, a counter and the extension once more: "song.wav", "-1"
    // and ".wav". The out argument reports where the item really went.
    EXPECT_EQ(trashed.getNameBody() + trashed.getNameExt(true), "song.wav-1.wav");
    std::ifstream firstIn(trash / "files" / "song.wav"), secondIn(trash / "files" / "song.wav-1.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(firstIn), {}), "first");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secondIn), {}), "second");
    EXPECT_FALSE(fs::exists(song));

    std::ifstream info(trash / "info" / "song.wav-1.wav.trashinfo");
    std::string record(std::istreambuf_iterator<char>(info), {});
    // Searching backwards from position 0 can match just at the start, so this checks the
    // beginning of the record without scanning the rest.
    EXPECT_EQ(record.rfind("[Trash Info]\nPath=/", 0), 0u) << record;
    // The info file is named after the item's new name, while the path inside still ends in the
    // old "song.wav", the place to restore it to.
    EXPECT_NE(record.find("song.wav\nDeletionDate="), std::string::npos) << record;

    // These two folders have no info record, so being present below "files" is enough to make a
    // name taken. "Work" and "Work-1" are both occupied, and the counter moves on to "Work-2".
    fs::create_directories(trash / "files" / "Work");
    fs::create_directories(trash / "files" / "Work-1");
    dir.write("Work/inside.txt", "in");
    ASSERT_TRUE(FileManager::moveToTrash(folder(dir / "Work"), false, &trashed));
    EXPECT_TRUE(fs::exists(trash / "files" / "Work-2" / "inside.txt"));
    EXPECT_EQ(trashed.getPosixPath(true), (trash / "files" / "Work-2").string());
}

TEST_F(FileManagerTest, TrashFallbackDeletesOnlyWhenAsked)
{
    // The trash cannot be made below a plain file.
    auto blocker = dir.write("blocker", "");
    // The override lasts until the end of the test, so the later calls run without a usable trash
    // too.
    tessora::test::ScopedEnv data("XDG_DATA_HOME", blocker.string());
    auto keep = dir.write("keep.txt", "k");
    // The name starts out filled so that the test can tell a cleared result from one that was not
    // touched.
    FileName trashed("stale:name");
    EXPECT_FALSE(FileManager::moveToTrash(file(keep), false, &trashed));
    EXPECT_TRUE(fs::exists(keep));
    EXPECT_TRUE(trashed.empty());
    // With true, an item that cannot be trashed is deleted for good, so callers should pass it
    // just where losing the file is acceptable. The result name may be null.
    EXPECT_TRUE(FileManager::moveToTrash(file(keep), true, nullptr));
    EXPECT_FALSE(fs::exists(keep));

    // Permission to delete does not extend to a bare name without a folder; the call is refused.
    EXPECT_FALSE(FileManager::moveToTrash(FileName("NoSuchVolume"), true, nullptr));
}

TEST_F(FileManagerTest, StandardFoldersFollowTheUsersFolders)
{
    FileName app;
    // True adds a common folder level and the text a level below it; with false and a null text
    // the plain data folder comes back. The call just computes the name, so callers have to create
    // the folder themselves.
    ASSERT_TRUE(FileManager::getUserApplicationDataDir(app, true, "Tessora"));
    EXPECT_EQ(app.getMode(), FileName::kFolder);
    EXPECT_EQ(app.getPosixPath(true), (home.home() / ".local/share/Orvane/Tessora").string());
    EXPECT_FALSE(fs::exists(home.home() / ".local/share/Orvane")) << "nothing is created";
    ASSERT_TRUE(FileManager::getUserApplicationDataDir(app, false, nullptr));
    EXPECT_EQ(app.getPosixPath(true), (home.home() / ".local/share").string());

    FileName docs;
    // A colon in the text separates levels, so "A:B" becomes the folder B inside A.
    ASSERT_TRUE(FileManager::getUserDocumentsDir(docs, true, "A:B"));
    EXPECT_EQ(docs.getPosixPath(true), (home.home() / "Documents/Orvane/A/B").string());

    FileName shared;
    ASSERT_TRUE(FileManager::getSharedProgramFiles64Dir(shared, true));
    EXPECT_EQ(shared.getPosixPath(true), (home.dir().path() / "shared").string());

    FileName homeDir;
    ASSERT_TRUE(FileManager::getUserHomeDir(homeDir));
    EXPECT_EQ(homeDir.getPosixPath(true), home.home().string());

    // The folder is removed first to show that getTmpDir makes it again, in contrast to the data
    // folder above, which is not created.
    fs::remove_all(home.dir().path() / "tmp");
    FileName tmp("stale:name");
    ASSERT_TRUE(FileManager::getTmpDir(tmp));
    EXPECT_TRUE(fs::is_directory(home.dir().path() / "tmp")) << "the temporary folder is created";
}

TEST_F(FileManagerTest, AliasFilesAreLinksNamedAfterTheirTarget)
{
    auto target = dir.write("a.wav", "x");
    fs::create_directory(dir / "links");
    // A folder as the place gives the link the target's name; a file name as the place, as further
    // down, supplies its own. " Alias" is added in both cases.
    ASSERT_TRUE(FileManager::createLinkTo(file(target), folder(dir / "links")));
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "a.wav Alias"));
    EXPECT_EQ(fs::canonical(dir / "links" / "a.wav Alias"), fs::canonical(target));

    ASSERT_TRUE(FileManager::createLinkTo(file(target), named(dir / "links", "mine.wav")));
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "mine.wav Alias"));
    // The name is now taken by a link from the call before, which may be replaced; a regular file
    // of that name may not.
    EXPECT_TRUE(FileManager::createLinkTo(file(target), named(dir / "links", "mine.wav"))) << "renewed";

    // A real file that happens to carry the alias name is never replaced by a link.
    dir.write("links/b.wav Alias", "data");
    EXPECT_FALSE(FileManager::createLinkTo(file(target), named(dir / "links", "b.wav")));
    EXPECT_EQ(dir.read("links/b.wav Alias"), "data");

    // Folders cannot be linked to, nor can a file that does not exist, so no dangling link is
    // made.
    EXPECT_FALSE(FileManager::createLinkTo(folder(dir / "links"), folder(dir.path())));
    EXPECT_FALSE(FileManager::createLinkTo(file(dir / "missing.wav"), folder(dir / "links")));
}

TEST_F(FileManagerTest, SizesAttributesAndDeletion)
{
    auto data = dir.write("data.bin", std::string(3000, 'x'));
    EXPECT_EQ(FileManager::getFileSize(file(data)), 3000);
    // A missing file has size 0, the same as an empty one; callers that need to tell them apart
    // have to ask for existence.
    EXPECT_EQ(FileManager::getFileSize(file(dir / "missing")), 0);
    EXPECT_EQ(FileManager::getFileSize(file(data.string() + "<item")), 0) << "not a container";

    FileAttributes attributes;
    ASSERT_TRUE(FileManager::getFileAttributes(file(data), attributes));
    EXPECT_GE(attributes.sizeInBytes, 3000u);
    // Kilobytes are rounded to the nearest: 3000 bytes give 3512 / 1024 = 3, and 4096 bytes give
    // 4608 / 1024 = 4.
    EXPECT_EQ(attributes.sizeInKB, (attributes.sizeInBytes + 512) / 1024);
    EXPECT_TRUE(attributes.flags & FileAttributes::eOwnedByUser);
    EXPECT_FALSE(attributes.flags & FileAttributes::eNoReadAccess);
    EXPECT_FALSE(attributes.modificationTime.is_special());
    EXPECT_GE(attributes.modificationTime.date().year(), 2020);
    EXPECT_FALSE(FileManager::getFileAttributes(file(dir / "missing"), attributes));

    fs::create_symlink(data, dir / "link");
    EXPECT_TRUE(FileManager::deleteFile(file(dir / "link")));
    EXPECT_TRUE(fs::exists(data)) << "deleting an alias leaves its target";
    EXPECT_TRUE(FileManager::deleteFile(file(data)));
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(FileManager::deleteFile(file(data)));
    // The file was not created, so the type comes from the name object, as wavFile set it.
    EXPECT_EQ(FileManager::getType(wavFile(dir / "t.wav")), FileTypeManager::getStdType(eFileTypeWAV));
}
