/*
 * Checks path editing, comparison and classification on BFileName values held purely in memory; no
 * file is opened. Most tests parse POSIX text into a path with one helper, apply an edit or query,
 * and turn the result back into text with a second helper. Text alone can hide a difference in
 * segment kind, so some tests also compare whole paths or build segments by hand. Tables of cases
 * drive the relative, flatten and extension tests, and every test builds its own paths, so order
 * does not matter.
 */
#include "Core/BFileName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/BString.h"
#include "gp/Hash.h"

namespace {

using Seg = BFileNameSegment;

BFileName posix(const char* text)
{
    BFileName path;
    path.FromOSPathUnicode(text, BFileName::kStylePosix);
    return path;
}

std::string text(const BFileName& path)
{
    std::string out;
    path.ToString(out, BFileName::kStylePosix, false);
    return out;
}

// The name field becomes the suffix of the generated test name, so it has to be unique within its
// suite and use only letters, digits or underscores. The flatten suite leaves base empty because
// its test body never reads it.
struct EditCase {
    const char* name;
    const char* path;
    const char* base;
    const char* expected;
};

class BFileNameMakeRelativeTest : public ::testing::TestWithParam<EditCase> {};

// The shared front segments drop out and each base segment left over becomes one "..". From
// "/x/q/r/" to "/x/y/z.wav" the root and x are shared, q and r remain, which gives
// "../../y/z.wav". A last base segment without a trailing slash counts as a step too, as "Sibling"
// shows.
TEST_P(BFileNameMakeRelativeTest, GivesPathFromBase)
{
    BFileName path = posix(GetParam().path);
    path.MakeRelative(posix(GetParam().base));
    EXPECT_EQ(text(path), GetParam().expected);
    // Comparing against the parsed text also checks segment kinds, which the string comparison
    // above could miss.
    EXPECT_TRUE(path.IsEqual(posix(GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(BFileName, BFileNameMakeRelativeTest,
                         ::testing::Values(EditCase{"Below", "/x/y/z.wav", "/x/", "y/z.wav"},
                                           EditCase{"Sibling", "/x/y/z.wav", "/x/q", "../y/z.wav"},
                                           EditCase{"TwoUp", "/x/y/z.wav", "/x/q/r/", "../../y/z.wav"},
                                           EditCase{"Same", "/x/y/", "/x/y/", ""},
                                           EditCase{"RelativeStays", "x/y.wav", "/x/", "x/y.wav"}),
                         [](const auto& info) { return std::string(info.param.name); });

class BFileNameFlattenTest : public ::testing::TestWithParam<EditCase> {};

// A ".." removes the ordinary segment before it: in "a/b/../../c" the first one takes b, the
// second takes a, and c remains. Directly under the root it vanishes, while at the start of a
// relative path it has nothing to remove and must stay.
TEST_P(BFileNameFlattenTest, ResolvesParentSteps)
{
    BFileName path = posix(GetParam().path);
    path.Flatten();
    EXPECT_EQ(text(path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(BFileName, BFileNameFlattenTest,
                         ::testing::Values(EditCase{"Inner", "/a/b/../c", "", "/a/c"},
                                           EditCase{"AboveRoot", "/../", "", "/"},
                                           EditCase{"LeadingStays", "../a", "", "../a"},
                                           // Two leading steps must not cancel each other out.
                                           EditCase{"LeadingRunStays", "../../a", "", "../../a"},
                                           EditCase{"Collapses", "a/b/../../c", "", "c"},
                                           EditCase{"SingleDotKept", "a/./b", "", "a/./b"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BFileName, MakeAbsoluteJoinsRelativePathToBase)
{
    BFileName path = posix("s/a.wav");
    path.MakeAbsolute(posix("/lib/"));
    EXPECT_EQ(text(path), "/lib/s/a.wav");

    // A path that is already absolute ignores the base.
    BFileName absolute = posix("/x/a.wav");
    absolute.MakeAbsolute(posix("/lib/"));
    EXPECT_EQ(text(absolute), "/x/a.wav");

    // A base that ends in a file cannot take a tail: the result is the base alone.
    BFileName refused = posix("s/a.wav");
    refused.MakeAbsolute(posix("/lib/f.txt"));
    EXPECT_EQ(text(refused), "/lib/f.txt");
}

TEST(BFileName, CachedHashIsSumOfNameHashesAndFollowsEdits)
{
    BFileName path = posix("/Users/a.wav");
    EXPECT_FALSE(path.IsHashValid());
    std::uint32_t expected = 0;
    // The empty string stands for the root segment's name. Each 64-bit hash is cut to 32 bits and
    // the sum wraps, so segment order does not affect it: "/a/b" and "/b/a" sum alike, and equal
    // sums alone do not prove equal paths.
    for (const char* name : {"", "Users", "a.wav"})
        expected += static_cast<std::uint32_t>(CityHash64(name, std::strlen(name)));
    EXPECT_EQ(static_cast<std::uint32_t>(path.GetHashSum()), expected);
    EXPECT_TRUE(path.IsHashValid());

    // Copying carries the cached sum along, so the copy is valid without a new computation.
    BFileName copy(path);
    EXPECT_TRUE(copy.IsHashValid());
    EXPECT_EQ(copy.GetHashSum(), path.GetHashSum());

    // An edit has to drop the cached sum; a stale one would still match the copy, which keeps the
    // old name.
    path.ExchangeExtension("aif", 0);
    EXPECT_FALSE(path.IsHashValid());
    EXPECT_NE(path.GetHashSum(), copy.GetHashSum());
    EXPECT_FALSE(path.IsEqual(copy));

    // An empty path has nothing to add up, so its sum of 0 counts as valid from the start.
    EXPECT_TRUE(BFileName().IsHashValid());
    EXPECT_EQ(BFileName().GetHashSum(), 0);
}

TEST(BFileName, EqualityComparesKindsFlagsAndNames)
{
    const BFileName a = posix("/Samples/Drums/kick.wav");
    const BFileName b = posix("/Samples/Drums/kick.wav");
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_TRUE(a.IsEqualFast(b));
    EXPECT_FALSE(a.IsLessFast(b));
    EXPECT_FALSE(b.IsLessFast(a));

    const BFileName upper = posix("/SAMPLES/drums/KICK.wav");
    EXPECT_FALSE(a.IsEqual(upper));
    EXPECT_TRUE(a.IsEqual(upper, true));

    BFileName folder(a);
    folder.ConvertToFolder();
    // The fast comparison does not see that the last segment changed from file to folder; the full
    // one does.
    EXPECT_TRUE(a.IsEqualFast(folder));
    EXPECT_FALSE(a.IsEqual(folder));

    const BFileName other = posix("/Samples/Drums/snare.wav");
    // Exactly one direction may hold for two different paths, as a strict ordering needs. Which of
    // them comes first is deliberately left open.
    EXPECT_NE(a.IsLessFast(other), other.IsLessFast(a));
    EXPECT_TRUE(posix("/a").IsLessFast(a)); // fewer segments first
}

TEST(BFileName, SubPathNeedsAbsolutePrefix)
{
    const BFileName base = posix("/L/");
    EXPECT_TRUE(posix("/L/Samples/a.wav").IsSubPath(base));
    EXPECT_TRUE(posix("/L/").IsSubPath(base));
    EXPECT_FALSE(posix("/M/a.wav").IsSubPath(base));
    // The prefix matches here, but both paths are relative, and that alone makes the answer false.
    EXPECT_FALSE(posix("L/a.wav").IsSubPath(posix("L/")));
}

TEST(BFileName, LongPathMovesToHeapAndCopiesExactly)
{
    BFileName path;
    for (int i = 0; i < 17; ++i)
        path.AppendSegment(Seg(Seg::kFolder, Seg::Intern("f" + std::to_string(i))));
    EXPECT_EQ(path.NumSegments(), 17u);
    EXPECT_GT(path.SegmentCapacity(), BFileName::kInlineSegments);

    BFileName copy;
    copy.Clone(path);
    // Cloning allocates for the segments in use, not for the capacity the source had grown to.
    EXPECT_EQ(copy.SegmentCapacity(), 17u);
    EXPECT_TRUE(copy.IsEqual(path));

    BFileName moved(std::move(copy));
    EXPECT_TRUE(moved.IsEqual(path));
    EXPECT_TRUE(copy.IsEmpty());
    copy = posix("/a"); // a moved-from path is usable again
    EXPECT_EQ(text(copy), "/a");

    BFileName small = posix("/x");
    small = std::move(moved);
    EXPECT_TRUE(small.IsEqual(path));
}

TEST(BFileName, PathTypes)
{
    // The leading content segment decides the type, even though a monolith segment follows it.
    BFileName content;
    content.AppendSegment(Seg(Seg::kContent, Seg::emptyName()));
    content.AppendSegment(Seg(Seg::kMonolith, Seg::Intern("lib.otx")));
    content.AppendSegment(Seg(Seg::kFile, Seg::Intern("a.wav")));
    EXPECT_EQ(content.GetPathType(), BFileName::kPathContentRelative);

    BFileName monolith = posix("/x/lib.otx");
    // Segment 0 is the root and 1 is "x", so index 2 is "lib.otx". Parsing cannot know that it is
    // a container, so the kind is set by hand.
    monolith.GetSegment(2).SetKind(Seg::kMonolith);
    EXPECT_TRUE(monolith.IsContainerFile());
    EXPECT_EQ(monolith.GetPathType(), BFileName::kPathInMonolith);
    // A monolith as last segment accepts a tail, whereas a plain file in that place refuses one.
    monolith.Concat(BFileName("a.wav", false));
    EXPECT_EQ(monolith.GetPathType(), BFileName::kPathInMonolith);
    EXPECT_EQ(text(monolith.GetContainerFileOrDevice()), "/x/lib.otx");
    EXPECT_TRUE(monolith.GetContainerFileOrDevice().IsFile());

    EXPECT_EQ(BFileName().GetPathType(), BFileName::kPathEmpty);
    EXPECT_EQ(posix("/a/b").GetPathType(), BFileName::kPathOrdinary);
}

struct ExtensionCase {
    const char* name;
    const char* file;
    int maxLength;
    bool ok;
    const char* expected;
};

class BFileNameAppendExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

// The limit covers the whole name, and 0 means no limit. With 10, ".ocw" takes four characters and
// the "~" that marks a cut takes one, so five remain: "abcde~.ocw". With 4 the extension alone
// fills the limit, so the call fails and leaves the name untouched.
TEST_P(BFileNameAppendExtensionTest, CutsNameToFit)
{
    BFileName path(GetParam().file, false);
    EXPECT_EQ(path.AppendExtension("ocw", GetParam().maxLength), GetParam().ok);
    EXPECT_EQ(path.GetSegmentNameUnicode(0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(BFileName, BFileNameAppendExtensionTest,
                         ::testing::Values(ExtensionCase{"Unlimited", "abc", 0, true, "abc.ocw"},
                                           ExtensionCase{"Cut", "abcdefghij", 10, true, "abcde~.ocw"},
                                           ExtensionCase{"Fits", "abc", 10, true, "abc.ocw"},
                                           ExtensionCase{"NoRoom", "abcdefghij", 4, false, "abcdefghij"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BFileName, EditsOnUnsuitablePaths)
{
    BFileName folder = posix("/a/b/");
    // Failure here is destructive: the path is emptied as well, so a caller must keep a copy if it
    // still needs the folder.
    EXPECT_FALSE(folder.ExchangeExtension("wav", 0));
    EXPECT_TRUE(folder.IsEmpty());

    BFileName empty;
    empty.ConvertToFile();
    empty.ConvertToFolder();
    EXPECT_TRUE(empty.IsEmpty());

    BFileName three = posix("a/b/c/");
    // Asking for more folders than there are succeeds and leaves an empty path.
    EXPECT_TRUE(three.CropLastFolders(5));
    EXPECT_TRUE(three.IsEmpty());

    BFileName file = posix("/a/b.wav");
    // Cropping needs a path that ends in a folder, and joining needs such a front and a relative
    // tail.
    EXPECT_FALSE(file.CropLastFolders(1));
    EXPECT_FALSE(file.Concat(BFileName("c", false)));
    EXPECT_FALSE(posix("/a/").Concat(posix("/b")));
}

TEST(BFileName, Queries)
{
    const BFileName path = posix("/Samples/Kick.Hard.wav");
    EXPECT_EQ(path.GetExtensionUnicode(false), "wav");
    EXPECT_EQ(path.GetExtensionUnicode(true), "WAV");
    EXPECT_STREQ(path.GetExtension().c_str(), "wav");
    EXPECT_EQ(text(path.GetPathOnly()), "/Samples/");
    EXPECT_EQ(text(path.GetFileNameWithoutPath()), "Kick.Hard.wav");
    // Only the last dot starts the extension, so "Kick.Hard" stays whole.
    EXPECT_EQ(text(path.GetFileNameWithoutExtension()), "/Samples/Kick.Hard");
    EXPECT_EQ(path.GetFileNameWithoutPathAndExtensionAsString(), "Kick.Hard");
    // Skipping segment 0 drops the root, which makes the result relative.
    EXPECT_EQ(text(path.GetSubPath(1)), "Samples/Kick.Hard.wav");
    EXPECT_TRUE(path.GetSubPath(9).IsEmpty());
    EXPECT_EQ(text(path.GetFrontPath(2, false)), "/Samples/");
    EXPECT_EQ(text(path.GetVolume()), "/");
    EXPECT_EQ(path.GetSegmentNameUnicode(7), "");
    // An index out of range yields a null C string here, while the Unicode getter above yields an
    // empty string. Callers have to check before using the pointer.
    EXPECT_FALSE(path.GetSegmentName(-1, false).c_str());

    // A leading dot belongs to the name and does not start an extension.
    EXPECT_EQ(BFileName(".hidden", false).GetFileNameWithoutPathAndExtensionAsString(), ".hidden");
}

TEST(BFileName, NameEdits)
{
    BFileName path = posix("/a:b/c*d.wav");
    // With false the dot before the extension survives; with true it is replaced as well.
    path.EscapeForbiddenFilenameChars(false);
    EXPECT_EQ(text(path), "/a_b/c_d.wav");
    path.EscapeForbiddenFilenameChars(true);
    EXPECT_EQ(text(path), "/a_b/c_d_wav");

    BFileName upper = posix("/abc/d.wav");
    upper.MakeUpperCase();
    EXPECT_EQ(text(upper), "/ABC/D.WAV");

    BFileName appended = posix("/x/name");
    // The second argument picks the end: true appends, false puts the text in front.
    appended.AppendToLastSegment("_1", true, true);
    appended.AppendToLastSegment("pre_", false, true);
    EXPECT_EQ(text(appended), "/x/pre_name_1");

    BFileName root;
    root.MakeSysDriveRoot();
    EXPECT_EQ(text(root), "/");
    EXPECT_TRUE(root.PathIsAbsolute());
}

TEST(BFileName, NamesAreStoredPrecomposed)
{
    // The first name spells é as "e" plus the combining accent U+0301, the second as the single
    // character U+00E9. Both have to end up as the same stored name, or one file could appear
    // under two unequal paths.
    const BFileName decomposed("Cafe\xCC\x81", false);
    const BFileName composed("Caf\xC3\xA9", false);
    EXPECT_TRUE(decomposed.IsEqual(composed));
    EXPECT_EQ(decomposed.GetSegment(0).GetName(), composed.GetSegment(0).GetName());
}

} // namespace
