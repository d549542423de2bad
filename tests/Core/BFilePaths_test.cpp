// The static path operations of BFile.

#include "Core/BFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Core/BFileName.h"
#include "TestSupport.h"

namespace {

using tessora::test::TempDir;
using Seg = BFileNameSegment;

BFileName pathOf(const char* p)
{
    BFileName name;
    name.FromOSPathUnicode(p, BFileName::kStylePosix);
    return name;
}

BFileName pathOf(const std::filesystem::path& p)
{
    // The temporary string lives until the call returns, so the pointer stays valid while the name
    // is parsed.
    return pathOf(p.string().c_str());
}

std::string osText(const BFileName& name)
{
    std::string text;
    name.ToOSPath(text, BFileName::kStylePosix);
    return text;
}

// Takes the path by value, so the caller's copy keeps its kind. The path must have at least one
// segment, since the index is the count minus one.
BFileName withLastKind(BFileName name, std::int16_t kind)
{
    name.GetSegment(name.NumSegments() - 1).SetKind(kind);
    return name;
}

// A path relative to a library's content folder: it names nothing on disk by itself.
BFileName libraryRelative(const char* file)
{
    BFileName name;
    name.AppendSegment(Seg(Seg::kContent, Seg::Intern("")));
    name.AppendSegment(Seg(Seg::kFile, Seg::Intern(file)));
    return name;
}

// Both queries have to answer from the disk and not from the kind of the last segment. Two cases
// therefore carry the wrong kind on purpose: a real folder marked as a file, and a real file
// marked as a folder.
TEST(BFilePaths, ExistenceAndFolderTests)
{
    TempDir dir;
    dir.write("Sub/kick.wav", "RIFF");
    const BFileName sub = pathOf((dir.str() + "/Sub/").c_str());
    // Without a folder segment here, the case that switches the kind to file would prove nothing.
    ASSERT_EQ(sub.GetSegment(sub.NumSegments() - 1).GetKind(), Seg::kFolder);
    const BFileName kick = pathOf(dir / "Sub/kick.wav");

    struct Case {
        const char* name;
        BFileName path;
        bool exists;
        bool folder;
    };
    const Case cases[] = {
        {"file", kick, true, false},
        {"folder ending in a folder segment", sub, true, true},
        {"folder ending in a file segment", withLastKind(sub, Seg::kFile), true, true},
        {"file named as a folder", withLastKind(kick, Seg::kFolder), true, false},
        {"missing", pathOf(dir / "Sub/snare.wav"), false, false},
        {"empty", BFileName(), false, false},
        {"library-relative", libraryRelative("kick.wav"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BFile::PathExists(c.path), c.exists);
        EXPECT_EQ(BFile::PathIsFolder(c.path), c.folder);
    }

    // A monolith that holds no such item: the container exists, the item does not.
    dir.write("Drums.otx", std::string(64, '\0'));
    BFileName inMonolith;
    ASSERT_TRUE(inMonolith.MakeMonolithPath(pathOf(dir / "Drums.otx"), pathOf("Kicks/kick.wav")));
    // Confirms that the path really points inside the container, so the two false results below
    // concern the item and not a badly built path.
    ASSERT_EQ(inMonolith.GetPathType(), BFileName::kPathInMonolith);
    EXPECT_FALSE(BFile::PathExists(inMonolith));
    EXPECT_FALSE(BFile::PathIsFolder(inMonolith));
}

// RenameFile takes the new name first and the existing file second. It returns 0 on success, 1
// when a name is empty or relative, and 11 when the source does not exist. RemoveFile uses 0 and
// 11 in the same way, and an unknown size is -1.
TEST(BFilePaths, FileSizeRemoveAndRename)
{
    TempDir dir;
    const BFileName file = pathOf(dir.write("a.wav", std::string(1234, 'x')));
    EXPECT_EQ(BFile::GetFileSize(file, false), 1234);
    EXPECT_EQ(BFile::GetFileSize(BFileName(), false), -1);
    EXPECT_EQ(BFile::GetFileSize(pathOf(dir / "none.wav"), false), -1);

    // Relative or empty names rename nothing.
    const BFileName relative = pathOf("b.wav");
    EXPECT_EQ(BFile::RenameFile(relative, file), 1);
    EXPECT_EQ(BFile::RenameFile(file, relative), 1);
    EXPECT_EQ(BFile::RenameFile(BFileName(), file), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "a.wav"));

    const BFileName renamed = pathOf(dir / "b.wav");
    EXPECT_EQ(BFile::RenameFile(renamed, file), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));
    EXPECT_EQ(dir.read("b.wav"), std::string(1234, 'x'));
    EXPECT_EQ(BFile::RenameFile(renamed, pathOf(dir / "gone.wav")), 11);

    // Removing something that is already absent counts as success.
    EXPECT_EQ(BFile::RemoveFile(pathOf(dir / "never-there.wav")), 0);
    EXPECT_EQ(BFile::RemoveFile(renamed), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "b.wav"));
    dir.write("Full/x.wav", "x");
    // A folder that still holds a file is refused; once x.wav is gone, the same call removes it.
    EXPECT_EQ(BFile::RemoveFile(pathOf((dir.str() + "/Full/").c_str())), 11);
    EXPECT_EQ(BFile::RemoveFile(pathOf((dir.str() + "/Full/x.wav").c_str())), 0);
    EXPECT_EQ(BFile::RemoveFile(pathOf((dir.str() + "/Full/").c_str())), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "Full"));
}

TEST(BFilePaths, DuplicateCopiesAndNeverDestroysItsSource)
{
    TempDir dir;
    const std::string content(70000, 'q');
    const BFileName source = pathOf(dir.write("Piano.wav", content));

    // The destination comes first, as in RenameFile.
    EXPECT_TRUE(BFile::Duplicate(pathOf(dir / "Copy.wav"), source));
    EXPECT_EQ(dir.read("Copy.wav"), content);

    // Onto itself, by the same name or through a link to it: nothing is copied or emptied.
    EXPECT_TRUE(BFile::Duplicate(source, source));
    std::filesystem::create_symlink(dir / "Piano.wav", dir / "Link.wav");
    // The two names differ as text but reach the same file, so comparing paths is not enough.
    // Opening the destination for writing would empty the source before it was read.
    EXPECT_TRUE(BFile::Duplicate(pathOf(dir / "Link.wav"), source));
    EXPECT_EQ(dir.read("Piano.wav"), content);

    // Names that differ in letter case are two files on a case-sensitive volume.
    ASSERT_TRUE(BFile::IsOnCaseSensitiveVolume(source));
    EXPECT_TRUE(BFile::Duplicate(pathOf(dir / "piano.wav"), source));
    EXPECT_EQ(dir.read("piano.wav"), content);

    // A source that names no file leaves an existing destination as it was.
    dir.write("Keep.wav", "keep me");
    EXPECT_FALSE(BFile::Duplicate(pathOf(dir / "Keep.wav"), libraryRelative("Piano.wav")));
    EXPECT_FALSE(BFile::Duplicate(pathOf(dir / "Keep.wav"), pathOf(dir / "Missing.wav")));
    EXPECT_EQ(dir.read("Keep.wav"), "keep me");
    EXPECT_FALSE(BFile::Duplicate(BFileName(), source));
}

TEST(BFilePaths, UniqueReplacementNames)
{
    struct Case {
        const char* given;
        std::vector<std::string> existing;
        const char* expected;
    };
    // An existing "-[n]" ending is taken off first, then numbers are tried from 1 up.
    // "Piano-[2].wav" becomes the stem "Piano", and since "Piano-[1].wav" is free, that is the
    // answer even though it is lower. "Kick [3]" has no dash, and "-[3]" would leave an empty
    // stem, so both keep their text and gain a new ending.
    const Case cases[] = {
        {"Piano.wav", {"Piano.wav", "Piano-[1].wav"}, "Piano-[2].wav"},
        {"Piano-[2].wav", {"Piano-[2].wav"}, "Piano-[1].wav"},
        {"Loop-[7].aif", {}, "Loop-[1].aif"},
        {"Kick-[12].WAV", {"Kick-[1].WAV"}, "Kick-[2].WAV"},
        {"Name", {}, "Name-[1]"},
        {"Kick [3].wav", {}, "Kick [3]-[1].wav"},
        {"-[3].wav", {}, "-[3]-[1].wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        TempDir dir;
        for (const std::string& name : c.existing)
            dir.write(name, "");
        // The given file itself need not exist: "Loop-[7].aif" is never written, yet it still gets
        // a numbered name.
        const BFileName result = BFile::GetUniqueReplacementFileName(pathOf(dir / c.given));
        EXPECT_EQ(osText(result), (dir / c.expected).string());
        EXPECT_EQ(result.GetSegment(result.NumSegments() - 1).GetKind(), Seg::kFile);
    }
}

TEST(BFilePaths, UniqueReplacementBesideMonolithContainer)
{
    TempDir dir;
    BFileName inMonolith;
    ASSERT_TRUE(inMonolith.MakeMonolithPath(pathOf(dir / "Drums.otx"), pathOf("kick.wav")));
    // A replacement cannot sit inside the container, so it goes into a folder beside it named
    // after the container, with the dot turned into an underscore. The test never creates that
    // folder; only the name is worked out.
    EXPECT_EQ(osText(BFile::GetUniqueReplacementFileName(inMonolith)), (dir / "Drums_otx/kick-[1].wav").string());
}

TEST(BFilePaths, UniqueReplacementGivesUpInsteadOfSearchingForever)
{
    TempDir dir;
    // Takes every number the search may try, so the only possible answer is an empty path. Each
    // temporary stream creates an empty file and closes it at once.
    for (int n = 1; n <= BFile::kMaxReplacementNumber; ++n)
        std::ofstream(dir / ("Hit-[" + std::to_string(n) + "].wav"));
    EXPECT_TRUE(BFile::GetUniqueReplacementFileName(pathOf(dir / "Hit.wav")).IsEmpty());
    // Opens a single gap. Numbers 1 to 4999 are still taken, so the search has to walk up to 5000
    // to find it, which also shows that the limit does not cut it off earlier.
    std::filesystem::remove(dir / "Hit-[5000].wav");
    EXPECT_EQ(osText(BFile::GetUniqueReplacementFileName(pathOf(dir / "Hit.wav"))), (dir / "Hit-[5000].wav").string());
}

TEST(BFilePaths, SimilarPathFollowsTheVolumesComparison)
{
    TempDir dir;
    dir.write("Piano.wav", "p");
    dir.write(".Hidden.wav", "h");
    BFileName found;
    EXPECT_TRUE(BFile::SimilarPathExists(pathOf(dir / "Piano.wav"), found));
    EXPECT_EQ(osText(found), (dir / "Piano.wav").string());

    // This volume tells letter case apart, and hidden items are never offered.
    ASSERT_TRUE(BFile::IsOnCaseSensitiveVolume(pathOf(dir / "Piano.wav")));
    EXPECT_FALSE(BFile::SimilarPathExists(pathOf(dir / "piano.WAV"), found));
    // The hidden file exists under exactly this name and is still not reported.
    EXPECT_FALSE(BFile::SimilarPathExists(pathOf(dir / ".Hidden.wav"), found));
    EXPECT_FALSE(BFile::SimilarPathExists(pathOf(dir / "Nope/Piano.wav"), found));
    EXPECT_FALSE(BFile::SimilarPathExists(libraryRelative("Piano.wav"), found));
    // A missing file also gives false, so false does not by itself mean that the volume ignores
    // letter case.
    EXPECT_FALSE(BFile::IsOnCaseSensitiveVolume(pathOf(dir / "missing.wav")));
}

} // namespace
