/*
 * Checks how a FileName takes HFS-style text apart into volume, path, name, extension and subpath,
 * puts it together again after changes, and converts to and from POSIX paths. The stored form is
 * tested on raw bytes: helpers build or capture a byte run, and readForm feeds it to a name that
 * already has content, so leftovers would show. Tests that involve links or existing files work in
 * a temporary folder, the others on text alone. At the end a small type registry is installed
 * through a global hook, and its fixture removes it after the test.
 */
#include "gp/FileName.h"

#include <cstring>
#include <filesystem>
#include <sys/xattr.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "gp/FileTypeLookup.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

using OV::GP::FileName;
using OV::GP::IStorage;
using OV::GP::MemoryStorage;
using OV::GP::MemoryStream;
using OV::GP::Stream;
using Bytes = std::vector<std::uint8_t>;

namespace {

FileName fromPosix(std::filesystem::path const& p)
{
    return FileName(boost::filesystem::path(p.string()));
}

Bytes writtenForm(FileName const& name)
{
    MemoryStream stream;
    // Starts at 64 bytes, less than some of the names here may need, and leaves growing to the
    // stream. The write position afterwards is the number of bytes written, which the capture
    // below uses as its end.
    stream.init(IStorage::eAccessReadWrite, 64, 1.5f);
    name.write(stream);
    auto& storage = stream.getMemoryStorage();
    return Bytes(storage.getData(), storage.getData() + storage.getPos64());
}

// The bytes are taken by value because the storage works directly on their memory, which therefore
// has to live as long as the stream.
FileName readForm(Bytes bytes, std::int32_t* state = nullptr, std::int64_t* pos = nullptr)
{
    MemoryStorage storage;
    storage.init(IStorage::eAccessRead, bytes.data(), bytes.size());
    Stream stream(&storage);
    // Starts with content on purpose: a stored empty name has to clear it, not just leave the old
    // parts in place.
    FileName name("Macintosh HD:previous:name.txt");
    name.read(stream);
    if (state)
        *state = storage.getState();
    if (pos)
        *pos = storage.getPos64();
    return name;
}

void put32(Bytes& b, std::uint32_t v)
{
    // Lowest byte first, so version 3 is stored as 03 00 00 00.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Strings in the older versions are a 32-bit byte count followed by the bytes, without a
// terminator.
void putString(Bytes& b, std::string const& s)
{
    put32(b, static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// Six bytes precede the stored text: four for the version, one for the path style and one for the
// mode. As used below, styles 1, 2 and 3 are PC, HFS and POSIX, and modes 0 to 3 are empty, file,
// folder and volume.
Bytes header(std::uint32_t version, std::int8_t style, std::int8_t mode)
{
    Bytes b;
    put32(b, version);
    b.push_back(static_cast<std::uint8_t>(style));
    b.push_back(static_cast<std::uint8_t>(mode));
    return b;
}

} // namespace

TEST(FileNameParts, SplitsTextIntoParts)
{
    struct Case {
        char const* full;
        char const* volume;
        char const* path;
        char const* body;
        char const* ext;
        FileName::eMode mode;
        bool relative;
    };
    // The edge cases are in the dots and colons. A leading dot starts no extension, so ".hidden"
    // has none, while ".a.b" splits at its last dot. A trailing colon makes a folder. A folder
    // without a volume does not count as relative, but a file without one does.
    Case const cases[] = {
        {"Data:Samples:C3.wav", "Data", ":Samples:", "C3", ".wav", FileName::kFile, false},
        {"C3.wav", "", "", "C3", ".wav", FileName::kFile, true},
        {".hidden", "", "", ".hidden", "", FileName::kFile, true},
        {".a.b", "", "", ".a", ".b", FileName::kFile, true},
        {"Data:", "Data", ":", "", "", FileName::kFolder, false},
        {"Data:a:b:", "Data", ":a:b:", "", "", FileName::kFolder, false},
        {":a:b:", "", ":a:b:", "", "", FileName::kFolder, false},
        {":a:f.txt", "", ":a:", "f", ".txt", FileName::kFile, true},
        {"", "", "", "", "", FileName::kEmpty, false},
    };
    for (auto const& c : cases) {
        FileName name(c.full);
        EXPECT_EQ(name.getVolume(), c.volume) << c.full;
        EXPECT_EQ(name.getPath(), c.path) << c.full;
        EXPECT_EQ(name.getNameBody(), c.body) << c.full;
        EXPECT_EQ(name.getNameExt(true), c.ext) << c.full;
        EXPECT_EQ(name.getMode(), c.mode) << c.full;
        EXPECT_EQ(name.isRelative(), c.relative) << c.full;
    }
    // The argument decides whether the dot comes with the extension.
    EXPECT_EQ(FileName("Data:Samples:C3.wav").getNameExt(false), "wav");
}

// Text cropping splits names at the separator's first character: it must be the one the parts
// are split at, or cropped paths lose their folders.
TEST(FileNameParts, SeparatorIsTheColonThePartsAreSplitAt)
{
    EXPECT_STREQ(FileName::DIR_SEPARATOR, ":");
    FileName const name("Data:Samples:C3.wav");
    EXPECT_EQ(name.getVolume() + FileName::DIR_SEPARATOR[0] + "Samples" + FileName::DIR_SEPARATOR[0] + "C3.wav",
              name.getFull());
}

TEST(FileNameParts, MountedVolumeAloneIsAVolume)
{
    // Without a colon a text normally counts as a file name, like "C3.wav" above. The name of a
    // mounted volume is the exception, and it gets the path ":" although the text has none.
    FileName boot("Macintosh HD");
    EXPECT_EQ(boot.getMode(), FileName::kVolume);
    EXPECT_EQ(boot.getVolume(), "Macintosh HD");
    EXPECT_EQ(boot.getPath(), ":");
}

TEST(FileNameParts, SubpathIsSplitOffAfterTheLastColon)
{
    FileName name("Data:Lib:Pack.otx<Samples/C3.ocw");
    EXPECT_EQ(name.getFull(), "Data:Lib:Pack.otx");
    EXPECT_EQ(name.getSubpath(), "<Samples/C3.ocw");
    EXPECT_EQ(name.getNameExt(true), ".otx");

    // Here the "<" stands before the last colon, so it belongs to a folder name and opens no
    // subpath.
    FileName folderLike("Data:a<b:c.txt");
    EXPECT_TRUE(folderLike.getSubpath().empty());
    EXPECT_EQ(folderLike.getFull(), "Data:a<b:c.txt");
}

TEST(FileNameSetters, RebuildTheFullPath)
{
    FileName file("Data:old:f.txt");
    // The path has no closing colon and gets one, otherwise "y" and "f.txt" would run together.
    // The volume stays as it was; the next call, with kWithVolume, replaces it.
    file.setPath(":x:y", FileName::kWithoutVolume);
    EXPECT_EQ(file.getFull(), "Data:x:y:f.txt");
    EXPECT_EQ(file.getMode(), FileName::kFile);

    file.setPath("Other:z:", FileName::kWithVolume);
    EXPECT_EQ(file.getFull(), "Other:z:f.txt");

    file.setNameBody("g");
    EXPECT_EQ(file.getFull(), "Other:z:g.txt");
    // setExtension takes the extension without its dot, while setNameExt below is told by its
    // second argument that the dot is included.
    file.setExtension("aif");
    EXPECT_EQ(file.getFull(), "Other:z:g.aif");
    file.setNameExt(".wav", true);
    EXPECT_EQ(file.getFull(), "Other:z:g.wav");
    // An empty extension removes it instead of leaving "g." behind.
    file.setExtension("");
    EXPECT_EQ(file.getFull(), "Other:z:g");
    EXPECT_EQ(file.getNameExt(true), "");

    file.setVolume("Data");
    EXPECT_EQ(file.getFull(), "Data:z:g");

    FileName folder("Data:Samples:");
    // Naming an item in a folder turns the folder name into a file name; the mode follows from the
    // parts.
    folder.setName("n.aif", FileName::kWithExtension);
    EXPECT_EQ(folder.getFull(), "Data:Samples:n.aif");
    EXPECT_EQ(folder.getMode(), FileName::kFile);

    FileName empty;
    // With nothing but a volume set, the name is a volume and its full text has no colon, unlike
    // the folder "Data:".
    empty.setVolume("Data");
    EXPECT_EQ(empty.getMode(), FileName::kVolume);
    EXPECT_EQ(empty.getFull(), "Data");
}

TEST(FileNameSetters, LevelConstructorsAndCopies)
{
    FileName file("Data:Lib:Pack.otx<a/b");
    // Building from another name with a level cuts it off there. Volume and folder drop the file
    // part, while the file level keeps the subpath too.
    FileName volume(file, FileName::kVolume);
    EXPECT_EQ(volume.getFull(), "Data");
    EXPECT_EQ(volume.getMode(), FileName::kVolume);
    FileName folder(file, FileName::kFolder);
    EXPECT_EQ(folder.getFull(), "Data:Lib:");
    EXPECT_EQ(folder.getMode(), FileName::kFolder);
    FileName again(file, FileName::kFile);
    EXPECT_EQ(again.getFull(), "Data:Lib:Pack.otx");
    EXPECT_EQ(again.getSubpath(), "<a/b");

    FileName copy;
    copy = file;
    EXPECT_EQ(copy.getFull(), file.getFull());
    EXPECT_EQ(copy.getSubpath(), file.getSubpath());
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(copy.getSubpath().empty());
}

TEST(FileNameQueries, ParentWalksUpToTheVolume)
{
    // Holds unrelated content at the start, and is reused throughout, so the checks also show that
    // getParent replaces or clears the old value.
    FileName parent("Macintosh HD:junk:");
    ASSERT_TRUE(FileName("Data:a:b.wav").getParent(parent));
    EXPECT_EQ(parent.getFull(), "Data:a:");
    EXPECT_EQ(parent.getMode(), FileName::kFolder);

    ASSERT_TRUE(FileName("Data:a:b:").getParent(parent));
    EXPECT_EQ(parent.getFull(), "Data:a:");

    // The step above a top folder is the volume itself, "Data" without a colon.
    ASSERT_TRUE(FileName("Data:a:").getParent(parent));
    EXPECT_EQ(parent.getFull(), "Data");
    EXPECT_EQ(parent.getMode(), FileName::kVolume);

    // "Data:" has nothing above it. The call returns false and empties the result, so a loop that
    // climbs upwards can stop on either sign.
    EXPECT_FALSE(FileName("Data:").getParent(parent));
    EXPECT_TRUE(parent.empty());
    EXPECT_FALSE(FileName().getParent(parent));
    EXPECT_TRUE(parent.empty());
}

TEST(FileNameQueries, ComponentsWalkForwardAndBackward)
{
    auto walk = [](std::string const& full, bool reverse) {
        std::vector<std::string> parts;
        FileName::DirPartIterator it(full, reverse);
        // next has to be called before the first part can be read, and an empty part marks the
        // end.
        for (it.next(); !(*it).empty(); it.next())
            parts.push_back(*it);
        return parts;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(walk("Data:Samples:Piano:", false), (V{"Data", "Samples", "Piano"}));
    EXPECT_EQ(walk("Data:Samples:Piano:", true), (V{"Piano", "Samples", "Data"}));
    EXPECT_EQ(walk(":a:b:", false), (V{"a", "b"}));
    // The empty stretch between two colons is skipped; returned as a part it would look like the
    // end of the walk and hide "a".
    EXPECT_EQ(walk("a::b", true), (V{"b", "a"}));
    EXPECT_EQ(walk("", false), V{});
    // The last part is the file name when there is one, not its folder.
    EXPECT_EQ(*FileName("Data:Samples:C3.wav").lastDirPart(), "C3.wav");
}

TEST(FileNameQueries, PosixPathsRoundTripThroughHfs)
{
    tessora::test::TempDir dir;
    auto file = dir.write("Kit: One/Snare.wav", "x");
    FileName name = fromPosix(file);
    EXPECT_EQ(name.getMode(), FileName::kFile);
    EXPECT_EQ(name.getNameBody(), "Snare");
    // A ":" inside a POSIX name is a "/" in HFS.
    EXPECT_NE(name.getPath().find(":Kit/ One:"), std::string::npos) << name.getFull();
    // Converting back turns the "/" into ":" again and gives the path as it was passed in.
    // getFilesystemPath goes further and resolves links, hence the comparison with the canonical
    // path.
    EXPECT_EQ(name.getPosixPath(true), file.string());
    EXPECT_EQ(name.getFilesystemPath().string(), std::filesystem::canonical(file).string());

    FileName folder = fromPosix(dir.path() / "Kit: One/");
    EXPECT_EQ(folder.getMode(), FileName::kFolder);
    EXPECT_EQ(folder.getFull().back(), ':');
    // An existing folder is a folder even when named without its trailing colon.
    FileName bare(folder.getFull().substr(0, folder.getFull().size() - 1));
    EXPECT_EQ(bare.getMode(), FileName::kFolder);
    EXPECT_EQ(bare.getFull(), folder.getFull());

    // No file is needed for the conversion: a path from the root belongs to the boot volume.
    EXPECT_EQ(FileName::POSIX2HFSPath("/no/such/x.wav"), "Macintosh HD:no:such:x.wav");
    EXPECT_EQ(FileName("Macintosh HD:no:such:x.wav").getPosixPath(false), "/no/such/x.wav");
    // An empty name gives an empty path, not "/", so it cannot be mistaken for the root folder.
    EXPECT_EQ(FileName().getPosixPath(true), "");
}

TEST(FileNameQueries, DecomposedNamesReachTheFileSystemPrecomposed)
{
    FileName name("Macintosh HD:no such:cafe\xCC\x81.wav");
    // The text holds "e" followed by the combining accent U+0301, bytes CC 81. With true the pair
    // is joined into U+00E9, bytes C3 A9; with false the bytes pass through unchanged.
    EXPECT_EQ(name.getPosixPath(true), "/no such/caf\xC3\xA9.wav");
    EXPECT_EQ(name.getPosixPath(false), "/no such/cafe\xCC\x81.wav");
}

TEST(FileNameQueries, EqualityComparesRealPathsOfExistingItems)
{
    tessora::test::TempDir dir;
    auto file = dir.write("a/x.wav", "x");
    // Folder "b" has to exist, or the way through "b/.." could not be resolved to the real file.
    std::filesystem::create_directories(dir.path() / "b");
    FileName direct = fromPosix(file);
    FileName roundabout = fromPosix(dir.path() / "b" / ".." / "a" / "x.wav");
    EXPECT_TRUE(direct == roundabout);

    // Nothing exists under either spelling: they compare as text.
    EXPECT_FALSE(fromPosix(dir.path() / "a" / "y.wav") == fromPosix(dir.path() / "a" / "Y.wav"));
    // The subpath is part of the comparison, so two items of one container are different names.
    EXPECT_FALSE(FileName("Data:a:x.wav<p") == FileName("Data:a:x.wav<q"));
    EXPECT_TRUE(FileName("Data:a:x.wav<p") == FileName("Data:a:x.wav<p"));
}

TEST(FileNameQueries, AliasesResolveToTheirTarget)
{
    tessora::test::TempDir dir;
    auto target = dir.write("real/Target.wav", "x");
    std::filesystem::create_symlink(target, dir.path() / "Alias.wav");
    // Chain leads to Alias and Alias to Target, so resolving has to follow more than one link.
    // Broken points to a file that is not there.
    std::filesystem::create_symlink(dir.path() / "Alias.wav", dir.path() / "Chain.wav");
    std::filesystem::create_symlink(dir.path() / "missing.wav", dir.path() / "Broken.wav");

    FileName chain = fromPosix(dir.path() / "Chain.wav");
    EXPECT_EQ(chain.getNameBody(), "Chain"); // deriving the parts does not resolve
    EXPECT_EQ(chain.getFilesystemPath().string(), std::filesystem::canonical(target).string());

    OV::GP::FSRef ref;
    // With false the reference stands for the link itself; with true the link is followed, which
    // fails for the broken one further down.
    ASSERT_TRUE(chain.getFSRef(ref, false));
    FileName resolved;
    ASSERT_TRUE(resolved.setFullFromFSRef(ref, nullptr, true));
    EXPECT_EQ(resolved.getNameBody(), "Target");
    ASSERT_NE(resolved.getAliasOrigin(), nullptr);
    // The origin is the name the resolving started from, Chain, not the link in between.
    EXPECT_EQ(resolved.getAliasOrigin()->getNameBody(), "Chain");
    // A copied name has to keep the origin too, with the same text.
    FileName copy(resolved);
    ASSERT_NE(copy.getAliasOrigin(), nullptr);
    EXPECT_EQ(copy.getAliasOrigin()->getFull(), resolved.getAliasOrigin()->getFull());

    FileName broken = fromPosix(dir.path() / "Broken.wav");
    EXPECT_EQ(broken.getMode(), FileName::kFile);
    EXPECT_FALSE(broken.getFSRef(ref, true));
    ASSERT_TRUE(broken.getFSRef(ref, false));
    FileName plain;
    // A link that leads nowhere is no failure here: the name falls back to the link itself, and no
    // origin is recorded.
    EXPECT_TRUE(plain.setFullFromFSRef(ref, nullptr, true));
    EXPECT_EQ(plain.getNameBody(), "Broken");
    EXPECT_EQ(plain.getAliasOrigin(), nullptr);
}

TEST(FileNameStoredForm, IsByteExactAndRoundTripsWithSubpath)
{
    FileName file("Macintosh HD:no such:Pack.otx<x/y");
    Bytes bytes = writtenForm(file);
    // The path is escaped as in a URL, so the space becomes %20, while the subpath follows as it
    // is, starting at "<". A NUL ends the run.
    std::string url = "file:///no%20such/Pack.otx<x/y";
    Bytes expected = header(3, 2, 1);
    expected.insert(expected.end(), url.begin(), url.end());
    expected.push_back(0);
    EXPECT_EQ(bytes, expected);

    FileName back = readForm(bytes);
    EXPECT_EQ(back.getFull(), file.getFull());
    EXPECT_EQ(back.getSubpath(), "<x/y");
    EXPECT_EQ(back.getMode(), FileName::kFile);

    FileName folder("Macintosh HD:no such:");
    Bytes folderBytes = writtenForm(folder);
    std::string folderUrl = "file:///no%20such/";
    // Skips the six header bytes and the closing NUL, leaving the bare URL. Its final slash is
    // what brings the name back as a folder.
    EXPECT_EQ(std::string(folderBytes.begin() + 6, folderBytes.end() - 1), folderUrl);
    EXPECT_EQ(readForm(folderBytes).getFull(), "Macintosh HD:no such:");

    // An empty name takes seven bytes: version 3, style 2, mode 0 and the NUL of an empty
    // location.
    EXPECT_EQ(writtenForm(FileName()), (Bytes{3, 0, 0, 0, 2, 0, 0}));
    EXPECT_TRUE(readForm(writtenForm(FileName())).empty());
}

// A name read once writes a form that reads back to the same name, however its location was
// spelled: repeated slashes below /mnt once read as a boot volume path and wrote one that read
// back as a volume.
TEST(FileNameStoredForm, ReadOnceWritesWhatReadsBackAlike)
{
    // Modes: a file, a folder, and one out of range (the name's own form decides).
    for (const std::int8_t mode : {1, 2, 0x79})
        for (const char* location :
             {"file:///mnt//Pack.otx", "/mnt//Pack.otx", "file:///mnt/Pack.otx", "file:////no//x.wav"}) {
            // The first reading may tidy up the location, so the location itself is not compared.
            // What has to hold is that a further round of writing and reading changes neither the
            // name nor the bytes.
            Bytes bytes = header(3, 2, mode);
            bytes.insert(bytes.end(), location, location + std::strlen(location));
            bytes.push_back(0);
            const FileName once = readForm(bytes);
            const Bytes written = writtenForm(once);
            const FileName twice = readForm(written);
            // The mode is an int8_t, which a stream would print as a character; int{mode} shows
            // the number.
            EXPECT_EQ(twice.getFull(), once.getFull()) << location << ", mode " << int{mode};
            EXPECT_EQ(twice.getMode(), once.getMode()) << location << ", mode " << int{mode};
            EXPECT_EQ(writtenForm(twice), written) << location << ", mode " << int{mode};
        }
}

TEST(FileNameStoredForm, ReadsOlderVersions)
{
    // A file in the older form has four strings: volume, path, name and extension. Reading this
    // one replaces the drive "C:" by a fixed volume name and turns backslashes into colons.
    Bytes pc = header(2, 1, 1);
    putString(pc, "C:");
    putString(pc, "\\Samples\\");
    putString(pc, "Kick\xE9");
    putString(pc, ".wav");
    FileName name = readForm(pc);
    EXPECT_EQ(name.getVolume(), "aPCVolume");
    EXPECT_EQ(name.getPath(), ":Samples:");
    EXPECT_EQ(name.getNameBody(), "Kick\xC3\xA9"); // Windows Latin-1 to UTF-8
    EXPECT_EQ(name.getNameExt(true), ".wav");

    // A folder stores volume and path alone. In POSIX style the "/" inside the path is a
    // separator, so "a/b" becomes two levels; the version 1 bytes below keep it as one folder
    // name.
    Bytes posix = header(2, 3, 2);
    putString(posix, "Data");
    putString(posix, ":a/b:");
    EXPECT_EQ(readForm(posix).getFull(), "Data:a:b:");

    // Before version 2 the POSIX style reads as HFS.
    Bytes old = header(1, 3, 2);
    putString(old, "Data");
    putString(old, ":a/b:");
    EXPECT_EQ(readForm(old).getFull(), "Data:a/b:");

    // For a volume a single string follows the header, and for the empty mode at the end of this
    // test none does.
    Bytes volume = header(0, 2, 3);
    putString(volume, "Data");
    FileName v = readForm(volume);
    EXPECT_EQ(v.getFull(), "Data");
    EXPECT_EQ(v.getMode(), FileName::kVolume);

    EXPECT_TRUE(readForm(header(2, 2, 0)).empty());
}

TEST(FileNameStoredForm, LongOrBrokenLocationsAreCutOrIgnored)
{
    std::string longUrl = "file:///" + std::string(5000, 'a');
    Bytes bytes = header(3, 2, 1);
    bytes.insert(bytes.end(), longUrl.begin(), longUrl.end());
    bytes.push_back(0);
    std::int64_t pos = 0;
    FileName cut = readForm(bytes, nullptr, &pos);
    // The location is read up to 4095 bytes, after the six of the header, so reading stops at 4101
    // without having met the NUL. Whoever reads on from the same stream finds the remainder next.
    EXPECT_EQ(pos, 6 + 4095); // the rest of the run stays in the stream
    EXPECT_EQ(cut.getNameBody().size(), 4095u - 8u);

    Bytes unterminated = header(3, 2, 1);
    std::string url = "file:///no/x.wav";
    unterminated.insert(unterminated.end(), url.begin(), url.end());
    // The end of the data ends the location just as a NUL would.
    EXPECT_EQ(readForm(unterminated).getFull(), "Macintosh HD:no:x.wav");

    Bytes notAUrl = header(3, 2, 1);
    std::string text = "no url here";
    notAUrl.insert(notAUrl.end(), text.begin(), text.end());
    notAUrl.push_back(0);
    EXPECT_TRUE(readForm(notAUrl).empty());

    Bytes emptyMode = header(3, 2, 0);
    emptyMode.insert(emptyMode.end(), url.begin(), url.end());
    emptyMode.push_back(0);
    // The mode in the header wins: the location is a valid URL, yet mode 0 gives an empty name.
    EXPECT_TRUE(readForm(emptyMode).empty());
}

namespace {

// A tiny stand-in registry: each type is just an address.
struct FakeType {
    char const* name;
};
// Four separate objects have four different addresses, and that is what the tests compare. The
// texts are not looked at.
FakeType const kUnknown{"Unknown"}, kDirectory{"Directory"}, kVolume{"Volume"}, kWav{"WAV File"};
auto const* asType(FakeType const& t)
{
    // The result is good for comparing and passing around; reading it as a real descriptor would
    // be invalid, since a FakeType lies behind it.
    return reinterpret_cast<OV::GP::FileTypeDescr const*>(&t);
}
// Global because the lambdas in kLookup capture nothing. Tests change the group by assigning to
// it.
std::vector<OV::GP::FileTypeDescr const*> g_audioGroup;

// The entries are given by position, so their order has to match the members of FileTypeLookup.
// They look up by standard index, by extension and by code, determine a name's type, and give a
// group's size and its members. The group argument is ignored, so whichever group is asked for has
// the content of g_audioGroup.
OV::GP::FileTypeLookup const kLookup{
    [](int i) { return asType(i == 1 ? kDirectory : i == 2 ? kVolume : kUnknown); },
    [](std::string const& ext) { return asType(ext == "wav" ? kWav : kUnknown); },
    [](std::uint32_t code) { return asType(code == 0x57415645u ? kWav : kUnknown); },
    [](FileName& name) { return name.setType(asType(name.getNameExt(false) == "wav" ? kWav : kUnknown)); },
    [](OV::GP::FileTypeGroupDescr const*) { return g_audioGroup.size(); },
    [](OV::GP::FileTypeGroupDescr const*, std::size_t i) { return g_audioGroup[i]; },
};

// The lookup is global state. Setting it back to null keeps the registry from reaching tests that
// run later in the same program.
class FileNameTypes : public ::testing::Test {
protected:
    void SetUp() override { OV::GP::setFileTypeLookup(&kLookup); }
    void TearDown() override { OV::GP::setFileTypeLookup(nullptr); }
};

} // namespace

TEST_F(FileNameTypes, TypesComeFromExtensionFinderCodeAndKind)
{
    tessora::test::TempDir dir;
    // Folder and volume types follow from the mode, so neither has to match an extension.
    EXPECT_EQ(FileName("Data:a:").getType(), asType(kDirectory));
    EXPECT_EQ(FileName("Macintosh HD").getType(), asType(kVolume));
    EXPECT_EQ(fromPosix(dir.write("x.wav", "x")).getType(), asType(kWav));

    auto coded = dir.write("noext", "x");
    // The name has no extension, so the type has to come from this attribute. It is four bytes
    // long, without the literal's closing NUL.
    if (setxattr(coded.c_str(), "user.orvane.type", "WAVE", 4, 0) != 0)
        GTEST_SKIP() << "the temporary file system keeps no user attributes";
    EXPECT_EQ(fromPosix(coded).getType(), asType(kWav));
}

TEST_F(FileNameTypes, GroupPredicateMatchesOrDeterminesUnknownTypes)
{
    g_audioGroup = {asType(kWav)};
    // The pointer just fills the parameter; the lookup ignores it, and nothing here reads through
    // it.
    auto const* group = reinterpret_cast<OV::GP::FileTypeGroupDescr const*>(&g_audioGroup);
    OV::GP::DETAIL::FileNameHasType<OV::GP::FileTypeGroupDescr const*, true, FileName> isAudio(group);

    FileName wav("Data:a:x.wav");
    wav.setType(asType(kWav));
    EXPECT_TRUE(isAudio(wav));
    FileName unknown("Data:a:y.wav");
    unknown.setType(asType(kUnknown));
    // The unknown type is not taken as final: the predicate has the type determined from the name,
    // and ".wav" turns out to be in the group. "z.txt" stays unknown after the same step and is
    // turned down.
    EXPECT_TRUE(isAudio(unknown));
    FileName text("Data:a:z.txt");
    text.setType(asType(kUnknown));
    EXPECT_FALSE(isAudio(text));

    // The predicate was built while the group had a member. Turning down the same name now shows
    // that the group is read when the predicate is called.
    g_audioGroup.clear();
    EXPECT_FALSE(isAudio(wav));
}
