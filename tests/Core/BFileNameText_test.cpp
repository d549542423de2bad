/*
 * Fixes how a path made of typed segments is written and read: as stored text in its current and
 * older spellings, as binary, as operating-system text, and as platform file names. Small helpers
 * build paths from literals and list the resulting segments, so a test can compare exact forms or
 * check that a round trip gives an equal path. Damaged input must end in a bounded result, an
 * empty path or a false return. The last tests add state from the disk, and a memo that holds
 * looked-up texts while its scope lives.
 */
#include "Core/BFileName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Core/BString.h"
#include "Core/TConvert/TConvertWrapper.h"
#include "TestSupport.h"
#include "gp/FileName.h"
#include "gp/FullTextMemo.h"
#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

namespace {

using Seg = BFileNameSegment;

BFileName posix(const char* text)
{
    BFileName path;
    path.FromOSPathUnicode(text, BFileName::kStylePosix);
    return path;
}

std::string text(const BFileName& path, short style = BFileName::kStylePosix)
{
    std::string out;
    path.ToString(out, style, false);
    return out;
}

std::string newStyle(const BFileName& path)
{
    const BString s = path.ToNewStylePath();
    return s.c_str() ? s.c_str() : "<none>";
}

// With raw set, the names in the stored text are taken as code page bytes instead of escaped
// Unicode.
BFileName fromNewStyle(const char* stored, bool raw = false)
{
    BFileName path;
    path.FromNewStylePath(BString(stored), raw);
    return path;
}

// "kind:name" per segment, to show exactly what a reader produced.
std::string describe(const BFileName& path)
{
    std::string out;
    for (const Seg& s : path) {
        out += std::to_string(s.GetKind()) + ":" + s.GetNameUnicode();
        // Flags appear in decimal after '#', and only when they are not zero: 0x123 is shown as
        // #291. Among the kinds in the expected texts, 1 is the root, 2 a folder, 3 a step up, 4 a
        // file and 10 the library marker.
        if (s.GetFlags())
            out += "#" + std::to_string(s.GetFlags());
        out += " ";
    }
    return out;
}

BFileName withLibraryMarker(std::uint16_t flags, const char* tail)
{
    BFileName path;
    // The marker has no name; the library identifier travels in its flags.
    path.AppendSegment(Seg(Seg::kLibrary, Seg::emptyName(), flags));
    path.Concat(posix(tail));
    return path;
}

TEST(BFileNameNewStyle, WritesStoredForm)
{
    EXPECT_EQ(newStyle(BFileName()), "@");
    EXPECT_EQ(newStyle(posix("/Users/a.wav")), "@v000d005UsersF00000005000a.wav");
    // The three digits count the escaped text and not the name: "50%" has 3 characters but is
    // stored as the 4 of "50%%", and the accented name below as the 8 of "caf%00e9".
    EXPECT_EQ(newStyle(BFileName("50%", true)), "@d00450%%");
    EXPECT_EQ(newStyle(BFileName("caf\xC3\xA9", true)), "@d008caf%00e9");
    // A step up is the single letter b, with neither length nor name.
    EXPECT_EQ(newStyle(posix("../a/")), "@bd001a");
}

TEST(BFileNameNewStyle, ReadsStoredForm)
{
    EXPECT_TRUE(fromNewStyle("@").IsEmpty());
    EXPECT_EQ(text(fromNewStyle("@v000")), "/");
    EXPECT_EQ(describe(fromNewStyle("@d003abc")), "2:abc ");
    // An unknown letter yields a segment of kind 0, whereas text that does not start with the
    // marker gives an empty path.
    EXPECT_EQ(describe(fromNewStyle("@q")), "0: ");
    EXPECT_TRUE(fromNewStyle("no marker").IsEmpty());
    // Older folder and file spellings.
    EXPECT_EQ(describe(fromNewStyle("@g001xs001ya9001zf003002abcXY")), "2:x 2:y 2:z 4:abc ");
    // Escapes of either case; a "%" without four digits stands for itself.
    EXPECT_EQ(describe(fromNewStyle("@d007%00E9%x")), "2:\xC3\xA9%x ");
}

TEST(BFileNameNewStyle, RoundTripsEveryKind)
{
    BFileName path = posix("/x/lib.otx");
    // The segments are the root 0, x 1 and lib.otx 2. The file segment becomes a container first,
    // so that the folders and the file added next lie inside it.
    path.GetSegment(2).SetKind(Seg::kContainer);
    path.Concat(posix("in side/caf\xC3\xA9 50%.wav"));
    BFileName back = fromNewStyle(newStyle(path).c_str());
    EXPECT_TRUE(back.IsEqual(path)) << describe(back);
    EXPECT_EQ(back.GetSegment(2).GetKind(), Seg::kContainer);

    BFileName markers;
    markers.AppendSegment(Seg(Seg::kContent, Seg::emptyName()));
    markers.Concat(posix("../a/"));
    BFileName factory;
    factory.AppendSegment(Seg(Seg::kFactory, Seg::emptyName()));
    factory.AppendSegment(Seg(Seg::kMonolith, Seg::Intern("m.otx")));
    for (const BFileName& p : {markers, factory})
        EXPECT_TRUE(fromNewStyle(newStyle(p).c_str()).IsEqual(p)) << newStyle(p);
}

TEST(BFileNameNewStyle, NameAboveBasicPlaneKeepsOnlyLow16Bits)
{
    // The escape has room for four hexadecimal digits, so 0x1F600 is written as f600 and comes
    // back as U+F600, another character. A name like this does not survive being stored.
    const BFileName path("\xF0\x9F\x98\x80", true); // U+1F600
    EXPECT_EQ(newStyle(path), "@d005%f600");
    EXPECT_EQ(fromNewStyle("@d005%f600").GetSegmentNameUnicode(0), "\xEF\x98\x80"); // U+F600
}

// The library marker used to be written with the flags' hexadecimal digits and read back with
// the digits shifted by one place, so no non-zero library identifier survived a round trip.
class BFileNameLibraryMarkerTest : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(BFileNameLibraryMarkerTest, RoundTripsFlags)
{
    // The tails make a file, a folder and a step up follow the marker, so the end of the digits is
    // found before different tags.
    for (const char* tail : {"a/b.wav", "d/", "../b"}) {
        const BFileName path = withLibraryMarker(GetParam(), tail);
        const BFileName back = fromNewStyle(newStyle(path).c_str());
        EXPECT_TRUE(back.IsEqual(path)) << newStyle(path) << " read as " << describe(back);
    }
}

// 0xfff and 0x1000 lie on either side of the step from three to four hexadecimal digits; the
// others add letter digits and the 16-bit maximum.
INSTANTIATE_TEST_SUITE_P(BFileNameNewStyle, BFileNameLibraryMarkerTest,
                         ::testing::Values(0x0, 0x7, 0x123, 0xabc, 0xfff, 0x1000, 0x1234, 0xabcd, 0xffff));

TEST(BFileNameNewStyle, ReadsStoredLibraryMarkers)
{
    EXPECT_EQ(describe(fromNewStyle("@C000d001a")), "10: 2:a ");
    // The folder tag d is itself a hexadecimal digit, so 123d could pass for a four-digit value.
    // The reader has to take 123 and leave d001a as the next segment; in the line below it takes
    // all four digits.
    EXPECT_EQ(describe(fromNewStyle("@C123d001a")), "10:#291 2:a ");          // 0x123
    EXPECT_EQ(describe(fromNewStyle("@C1234d001a")), "10:#4660 2:a ");        // older four digits
    EXPECT_EQ(describe(fromNewStyle("@c123d001a")), "10:#291 2:a ");          // decimal digits as BCD
    EXPECT_EQ(newStyle(withLibraryMarker(0x123, "a/")), "@C123d001a");
}

TEST(BFileNameNewStyle, DamagedTextStaysInsideTheString)
{
    // The length 999 is cut to the two characters that are left.
    EXPECT_EQ(describe(fromNewStyle("@d999ab")), "2:ab ");
    EXPECT_EQ(describe(fromNewStyle("@F00000")), "4: ");
    // A negative length gives an empty name and does not move the reader back; the remaining
    // characters yield one more empty folder.
    EXPECT_EQ(describe(fromNewStyle("@d-12ab")), "2: 2: ");
    // The six-character prefix is consumed along with the segment it precedes.
    EXPECT_EQ(describe(fromNewStyle("@x12345d001ab")), "2:a 3: ");
    // Too short for the six-character prefix, so only an unknown segment results.
    EXPECT_EQ(describe(fromNewStyle("@x12")), "0: ");
}

TEST(BFileNameNewStyle, RawNamesAreCodePageText)
{
    // Byte 0x8E is e-acute in the Mac Roman code page, and the name comes out as UTF-8.
    EXPECT_EQ(fromNewStyle("@d004caf\x8E", true).GetSegmentNameUnicode(0), "caf\xC3\xA9");
}

// Binary form ----------------------------------------------------------------------------------

class BFileNameBinary : public ::testing::Test {
protected:
    std::vector<std::uint8_t> write(const BFileName& path, bool expectOk = true)
    {
        std::vector<std::uint8_t> buffer(4096);
        OV::GP::MemoryStorage storage;
        storage.init(OV::GP::IStorage::eAccessWrite, buffer.data(), buffer.size());
        OV::GP::Stream stream(&storage);
        EXPECT_EQ(path.Store(stream), expectOk);
        // The storage position after Store is the number of bytes written, so the unused rest of
        // the buffer is dropped before comparing.
        buffer.resize(static_cast<std::size_t>(storage.getPos64()));
        return buffer;
    }

    // Takes the bytes by value: the copy outlives the storage that points into it, and callers can
    // pass a braced list.
    bool read(std::vector<std::uint8_t> bytes, BFileName& path)
    {
        OV::GP::MemoryStorage storage;
        storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
        OV::GP::Stream stream(&storage);
        return path.Retrieve(stream);
    }
};

TEST_F(BFileNameBinary, WritesExactBytes)
{
    // Traced: a four-byte little-endian count of 2; kind 1 with name length 0; kind 4 with length
    // 1 and the letter a as a two-byte unit. The library marker below differs: after kind 0x0A
    // come only its two flag bytes, 0x34 0x12 for 0x1234, and no name length.
    const std::vector<std::uint8_t> expected = {0x02, 0, 0, 0, 0x01, 0, 0, 0, 0, 0x04, 0x01, 0, 0, 0, 0x61, 0};
    EXPECT_EQ(write(posix("/a")), expected);
    const std::vector<std::uint8_t> marker = {0x01, 0, 0, 0, 0x0A, 0x34, 0x12};
    BFileName library;
    library.AppendSegment(Seg(Seg::kLibrary, Seg::emptyName(), 0x1234));
    EXPECT_EQ(write(library), marker);
}

TEST_F(BFileNameBinary, RoundTrips)
{
    BFileName path = withLibraryMarker(0xbeef, "x/lib.otx");
    path.GetSegment(2).SetKind(Seg::kMonolith);
    path.Concat(posix("caf\xC3\xA9/../s.wav"));
    BFileName back;
    ASSERT_TRUE(read(write(path), back));
    EXPECT_TRUE(back.IsEqual(path)) << describe(back);

    // Starts with segments in it, to show that Retrieve replaces the old content even when the
    // stored count is 0.
    BFileName empty = posix("/stale");
    ASSERT_TRUE(read(write(BFileName()), empty));
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(BFileNameBinary, OldLibraryMarkerReadsAsDecimalDigits)
{
    BFileName back;
    // The bytes D2 04 are 0x04D2 = 1234; its decimal digits are taken as hexadecimal ones, 0x1234
    // = 4660, and the old kind 5 comes back as kind 10.
    ASSERT_TRUE(read({0x01, 0, 0, 0, 0x05, 0xD2, 0x04}, back)); // kind 5, 1234
    EXPECT_EQ(describe(back), "10:#4660 ");
}

TEST_F(BFileNameBinary, TruncatedOrHugeCountFails)
{
    std::vector<std::uint8_t> bytes = write(posix("/abc/def.wav"));
    // Removing three bytes cuts into the last name. Retrieve returns false but keeps the two
    // segments it had completed, so a caller has to look at the result and not at whether the path
    // is empty.
    bytes.resize(bytes.size() - 3);
    BFileName back;
    EXPECT_FALSE(read(bytes, back));
    EXPECT_EQ(describe(back), "1: 2:abc ");

    // The count claims 2,147,483,647 segments while a single byte follows; the read must fail for
    // want of data.
    EXPECT_FALSE(read({0xFF, 0xFF, 0xFF, 0x7F, 0x02}, back));

    OV::GP::Stream noStorage;
    EXPECT_FALSE(posix("/a").Store(noStorage));
    EXPECT_FALSE(back.Retrieve(noStorage));
}

TEST_F(BFileNameBinary, StoreReportsFullStorage)
{
    // Six bytes hold the four-byte count and one byte of the root's five, so Store runs out of
    // room within the first segment.
    std::vector<std::uint8_t> small(6);
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessWrite, small.data(), small.size());
    OV::GP::Stream stream(&storage);
    EXPECT_FALSE(posix("/abc/def.wav").Store(stream));
}

// Converter paths -------------------------------------------------------------------------------

TEST_F(BFileNameBinary, VirtualPathRoundTripsInEveryStoredForm)
{
    SamplerObject object;
    object.type = 202; // a file-system container: its path follows relative and absolute edits
    object.hasSubObjects = true;
    object.inContainerPane = true;
    object.path = "/x/bank.gig";
    object.name = "Bank 1";
    BFileName path;
    path.SetConverter(new TConvertWrapperImpl(object));
    EXPECT_EQ(path.GetPathType(), BFileName::kPathVirtual);
    EXPECT_FALSE(path.IsFile());

    const std::string stored = newStyle(path);
    // A path with a converter is stored behind '#' instead of '@'. Searching backwards from
    // position 0 makes this a test of the prefix only.
    EXPECT_EQ(stored.rfind("#p00000000v00000000l00000000s00000000t000000caf00000000h1c1r0", 0), 0u) << stored;
    EXPECT_TRUE(fromNewStyle(stored.c_str()).IsEqual(path));

    BFileName back;
    ASSERT_TRUE(read(write(path), back));
    EXPECT_TRUE(back.IsEqual(path));
    // The displayed text is the object's name, not the path of the file it comes from.
    EXPECT_EQ(back.FormatNiceUC(false, BFileName::kStylePosix), "Bank 1");

    BFileName relative(path);
    relative.MakeRelative(posix("/x/"));
    EXPECT_STREQ(relative.GetConverter()->GetPath(), "bank.gig");
    // The copy no longer equals the original, which shows that the edit reached the copy's
    // converter without changing that of path.
    EXPECT_FALSE(relative.IsEqual(path));
    relative.MakeAbsolute(posix("/y/"));
    EXPECT_STREQ(relative.GetConverter()->GetPath(), "/y/bank.gig");

    EXPECT_EQ(TConvertWrapper::factory("@d001a"), nullptr);
    // One surplus character at the end is enough for the factory to refuse the whole text and
    // return null.
    EXPECT_EQ(TConvertWrapper::factory((stored + "x").c_str()), nullptr);
    EXPECT_TRUE(fromNewStyle("#damaged").IsEmpty());
}

// Operating-system paths ------------------------------------------------------------------------

struct ParseCase {
    // Also becomes the end of the generated test's name, so it has to be unique and made of
    // letters, digits and underscores.
    const char* name;
    const char* input;
    // In the rows below, 0 goes with backslash paths, 1 with colon paths and 2 with slash paths.
    short style;
    const char* segments;
};

class BFileNameFromOSPathTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(BFileNameFromOSPathTest, GivesSegments)
{
    BFileName path;
    path.FromOSPathUnicode(GetParam().input, GetParam().style);
    EXPECT_EQ(describe(path), GetParam().segments);
}

// The last name without a separator behind it becomes a file, even when it is "..", while ".."
// before a separator is a step up. A doubled slash leaves an empty folder, but a doubled colon
// means a step up. A leading "./" vanishes, a "." further in stays as a folder name, and a network
// path yields nothing.
INSTANTIATE_TEST_SUITE_P(
    BFileNameText, BFileNameFromOSPathTest,
    ::testing::Values(ParseCase{"EmptyFolder", "/a//b/", 2, "1: 2:a 2: 2:b "},
                      ParseCase{"SingleDot", "a/./b", 2, "2:a 2:. 4:b "},
                      ParseCase{"TrailingDots", "a/..", 2, "2:a 4:.. "},
                      ParseCase{"DotSlash", "./a/../b", 2, "2:a 3: 4:b "},
                      ParseCase{"Windows", "C:\\x\\y.txt", 0, "1:C 2:x 4:y.txt "},
                      ParseCase{"WindowsLowerDrive", "d:\\y", 0, "1:D 4:y "},
                      ParseCase{"WindowsRoot", "\\x\\..\\y", 0, "1: 2:x 3: 4:y "},
                      ParseCase{"Network", "\\\\server\\x", 0, ""},
                      ParseCase{"ColonRelative", ":a::b", 1, "2:a 3: 4:b "},
                      ParseCase{"ColonAbsolute", "Macintosh HD:a:b.wav", 1, "1: 2:a 4:b.wav "},
                      ParseCase{"ColonFolder", "Macintosh HD:a:", 1, "1: 2:a "},
                      ParseCase{"Empty", "", 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BFileNameText, RendersStyles)
{
    BFileName path = posix("/a/lib.otx");
    path.GetSegment(2).SetKind(Seg::kMonolith);
    path.Concat(BFileName("s.wav", false));
    EXPECT_EQ(text(path), "/a/<<<lib.otx>>>/s.wav");

    BFileName windows;
    windows.FromOSPathUnicode("C:\\x\\y.txt", BFileName::kStyleWindows);
    EXPECT_EQ(text(windows, BFileName::kStyleWindows), "C:\\x\\y.txt");

    // Colon text needs a volume name where the slash form has only the root, so "Macintosh HD" is
    // put in. A trailing colon marks a folder.
    EXPECT_EQ(text(posix("/a/b.wav"), BFileName::kStyleColon), "Macintosh HD:a:b.wav");
    EXPECT_EQ(text(posix("/a/b/"), BFileName::kStyleColon), "Macintosh HD:a:b:");
    EXPECT_EQ(text(posix("/"), BFileName::kStyleColon), "Macintosh HD:");
    // The flags, 3 here, do not appear, so this text cannot give the library identifier back.
    EXPECT_EQ(text(withLibraryMarker(3, "a.wav")), "<LIBRARY>/a.wav");

    std::string reversed;
    posix("/a/b.wav").ToString(reversed, BFileName::kStylePosix, true);
    // The segments come last to first and each keeps its own separator behind it: "b.wav", then
    // "a/", then "/".
    EXPECT_EQ(reversed, "b.wava//");

    // ToOSPath delivers code page bytes for the colon style, one byte 0x8E in place of the two
    // UTF-8 bytes.
    EXPECT_STREQ(BFileName("caf\xC3\xA9", false).ToOSPath(BFileName::kStyleColon).c_str(), "caf\x8E");
    EXPECT_EQ(posix("/a/b").getOSPath(), "/a/b");
}

TEST(BFileNameText, OSTextsRoundTrip)
{
    for (const char* p : {"/", "/a/b.wav", "/a/b/", "rel/x.wav", "../up/", "/caf\xC3\xA9/50%.wav"}) {
        const BFileName path = posix(p);
        EXPECT_TRUE(posix(text(path).c_str()).IsEqual(path)) << p;
        // Only absolute paths also take the way through colon text and back.
        if (path.PathIsAbsolute()) {
            BFileName colon;
            colon.FromOSPathUnicode(text(path, BFileName::kStyleColon).c_str(), BFileName::kStyleColon);
            EXPECT_TRUE(colon.IsEqual(path)) << p << " via " << text(path, BFileName::kStyleColon);
        }
        BFileName fromBoost;
        fromBoost.FromBoostFilesystemPath(boost::filesystem::path(p));
        EXPECT_TRUE(fromBoost.IsEqual(path)) << p;
    }
}

TEST(BFileNameText, OldStylePaths)
{
    BFileName monolith;
    // The three digits after m give the length of the container's path: the 10 characters of
    // "/x/lib.otx". The rest names the item inside it.
    monolith.FromOldStylePath(BString(":::m010/x/lib.otx/a/b.wav"), BFileName::kStylePosix);
    EXPECT_EQ(describe(monolith), "1: 2:x 8:lib.otx 2:a 4:b.wav ");

    BFileName unsupported = posix("/kept");
    // The old content is replaced by a placeholder name, whereas an unknown letter or an empty
    // text, further down, leaves the path as it was.
    unsupported.FromOldStylePath(BString(":::dwhatever"), BFileName::kStylePosix);
    EXPECT_EQ(describe(unsupported), "4:### unsupported path ### ");

    BFileName unchanged = posix("/kept");
    unchanged.FromOldStylePath(BString(":::z"), BFileName::kStylePosix);
    unchanged.FromOldStylePath(BString(""), BFileName::kStylePosix);
    EXPECT_EQ(describe(unchanged), "1: 4:kept ");

    BFileName damaged;
    // 999 is cut to the text that is there, so "/x" as a whole is taken as the container.
    damaged.FromOldStylePath(BString(":::m999/x"), BFileName::kStylePosix); // length past the end
    EXPECT_EQ(describe(damaged), "1: 8:x ");

    BFileName colon;
    // Without the three leading colons the text is an ordinary path in the given style, with its
    // name in code page bytes.
    colon.FromOldStylePath(BString(":a:caf\x8E"), BFileName::kStyleColon);
    EXPECT_EQ(describe(colon), "2:a 4:caf\xC3\xA9 ");
}

// Platform file names ---------------------------------------------------------------------------

TEST(BFileNameText, PlatformFileNameRoundTrip)
{
    tessora::test::TempDir dir;
    dir.write("Samples/a.wav", "RIFF");
    BFileName file = posix((dir.str() + "/Samples/a.wav").c_str());
    BFileName folder = posix((dir.str() + "/Samples/").c_str());
    // The conversion must also work for an item that is not on the disk; an FSRef, by contrast,
    // can only be made for one that exists.
    BFileName missing = posix("/no/such/place.wav");
    for (const BFileName& path : {file, folder, missing}) {
        const OV::GP::FileName gp = path.ToGPFileName();
        EXPECT_FALSE(gp.empty()) << text(path);
        EXPECT_TRUE(BFileName(gp).IsEqual(path)) << text(path) << " via " << gp.getFull();
    }
    EXPECT_EQ(file.ToBoostFilesystemPath().string(), dir.str() + "/Samples/a.wav");
    EXPECT_EQ(folder.ToGPFileName().getMode(), OV::GP::FileName::kFolder);

    OV::GP::FSRef ref;
    ASSERT_TRUE(file.ToFSRef(ref));
    BFileName fromRef;
    ASSERT_TRUE(fromRef.FromFSRef(ref));
    EXPECT_TRUE(fromRef.IsEqual(file));
    EXPECT_FALSE(missing.ToFSRef(ref));
    // An empty reference fails and also clears the path, which held the file until now.
    EXPECT_FALSE(fromRef.FromFSRef(OV::GP::FSRef{}));
    EXPECT_TRUE(fromRef.IsEmpty());
}

// The rename maps' keys: the same text as the full platform file name for every kind of item.
TEST(BFileNameText, PlatformFullTextEqualsThePlatformFileNames)
{
    tessora::test::TempDir dir;
    dir.write("Samples/a.wav", "RIFF");
    dir.write("Samples/caf\x65\xCC\x81.wav", "RIFF"); // decomposed e-acute
    // '<' also introduces the sub-path of a container item in a platform file name, so an ordinary
    // name that contains it has to be told apart.
    dir.write("Samples/odd<name.wav", "RIFF");
    dir.write("Lib/pack.otx", "container");
    std::filesystem::create_directory_symlink(dir / "Samples", dir / "Linked");
    auto inContainer = [](const std::string& container, const char* item) {
        BFileName path = posix(container.c_str());
        // The last segment is marked as a container whether or not the disk agrees; the cases
        // below use it on a file, on an absent path and on a folder.
        path.GetSegment(path.NumSegments() - 1).SetKind(Seg::kContainer);
        path.Concat(BFileName(item, false));
        return path;
    };
    // The text can depend on what is on the disk, for instance whether a name without a trailing
    // slash is a folder. The list therefore mixes existing, absent and linked items, so that both
    // ways of making the text meet the same cases.
    const std::vector<BFileName> paths = {
        posix((dir.str() + "/Samples/a.wav").c_str()),
        posix((dir.str() + "/Samples/").c_str()),
        posix((dir.str() + "/Samples").c_str()), // a folder named as a file
        posix((dir.str() + "/Linked").c_str()),
        posix((dir.str() + "/Samples/caf\x65\xCC\x81.wav").c_str()),
        posix((dir.str() + "/Samples/odd<name.wav").c_str()),
        posix("/no/such/place.wav"),
        posix("/"),
        posix("/proc"),
        inContainer(dir.str() + "/Lib/pack.otx", "Samples_C3.ocw"),
        inContainer(dir.str() + "/Lib/missing.otx", "x.ocw"),
        inContainer(dir.str() + "/Samples", "x.ocw"),
        BFileName(),
    };
    for (const BFileName& path : paths)
        EXPECT_EQ(path.ToGPFullText(), path.ToGPFileName().getFull()) << describe(path);
    // The memo works by merely being alive; nothing is passed to the calls below. The loop above
    // ran without it, so both ways are compared.
    OV::GP::FullTextMemo memo;
    for (int round = 0; round < 2; ++round) // the second round answers from the memo
        for (const BFileName& path : paths)
            EXPECT_EQ(path.ToGPFullText(), path.ToGPFileName().getFull()) << describe(path) << " round " << round;
}

// A collect run's keys are remembered for one save only: a later one sees the disk as it is then.
TEST(BFileNameText, PlatformFullTextsAreRememberedOnlyInsideTheirScope)
{
    tessora::test::TempDir dir;
    const BFileName later = posix((dir.str() + "/Later").c_str());
    // Taken while nothing exists under this name; it is the reference for the comparisons that
    // follow.
    const std::string missing = later.ToGPFullText();
    {
        OV::GP::FullTextMemo memo;
        // This call puts the text into the memo. Without it, the first lookup after the folder is
        // created would already see the folder.
        EXPECT_EQ(later.ToGPFullText(), missing);
        std::filesystem::create_directory(dir / "Later");
        EXPECT_EQ(later.ToGPFullText(), missing) << "answered from the memo";
        { OV::GP::FullTextMemo inner; }
        EXPECT_EQ(later.ToGPFullText(), missing) << "an inner scope's end keeps the outer memo";
    }
    EXPECT_NE(later.ToGPFullText(), missing) << "a folder now";
    EXPECT_EQ(later.ToGPFullText(), later.ToGPFileName().getFull());
}

TEST(BFileNameText, ContainerItemTravelsAsSubPath)
{
    BFileName path = posix("/x/pack.otx");
    path.GetSegment(2).SetKind(Seg::kContainer);
    path.Concat(BFileName("Samples_C3.ocw", false));
    const OV::GP::FileName gp = path.ToGPFileName();
    // The item inside the container leaves the main name and becomes the sub-path behind '<'. That
    // mark lets the way back restore pack.otx as a container and not as a plain file.
    EXPECT_EQ(gp.getSubpath(), "<Samples_C3.ocw");
    EXPECT_EQ(gp.getNameBody(), "pack");
    const BFileName back(gp);
    EXPECT_TRUE(back.IsEqual(path)) << describe(back);
}

} // namespace
