// Resource forks read from the companion files beside the files they belong to: both companion
// forms, the files that carry no fork, and damaged maps that must be refused as a whole rather than
// lead a lookup outside the fork.
#include "platform/ResourceFork.h"

#include "ResourceForkImage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace tessora::test {
namespace {

using platform::ResourceFork;

// Packs a four-character type code into a big-endian number, so "STR " becomes 0x53545220. The
// array reference accepts only literals of exactly four characters plus the terminator, and the
// unsigned casts keep characters above 0x7F from spreading sign bits over the other bytes.
constexpr std::uint32_t code(const char (&s)[5])
{
    return std::uint32_t(static_cast<unsigned char>(s[0])) << 24 | std::uint32_t(static_cast<unsigned char>(s[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[2])) << 8 | static_cast<unsigned char>(s[3]);
}

// Copies by size and not up to a NUL, so the result can be compared with a whole pascalString,
// length byte included.
std::string text(const ResourceFork::Resource& r) { return std::string(reinterpret_cast<const char*>(r.data), r.size); }

// The order matters to the tests below. The first entry's data opens the data area, the two
// distinct types give the map two type entries, and the last entry repeats "STR " 1000 to show
// which duplicate wins.
const std::vector<ForkResource> kResources = {
    {"STR ", 1000, pascalString("2")},
    {"STR ", 1001, pascalString("44100.000000")},
    {"sdLL", 1000, std::string(22, 'L')},
    {"STR ", 1002, pascalString("1")},
    {"STR ", 1000, pascalString("duplicate")},
};

// Replaces four bytes with four, so the string keeps its size and the other positions worked out
// from it stay valid.
void overwriteBE32(std::string& s, std::size_t at, std::uint32_t v)
{
    std::string b;
    putBE32(b, v);
    s.replace(at, 4, b);
}

TEST(ResourceFork, ReadsTheResourcesOfBothCompanionForms)
{
    const std::string fork = resourceFork(kResources);
    struct Form {
        const char* name;
        std::string companion;
    };
    // The same fork is stored once as the whole companion file and once wrapped as an entry of an
    // AppleDouble container; lookups must not differ between the two.
    const Form forms[] = {{"bare fork", fork}, {"AppleDouble", appleDouble(&fork)}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        dir.write("._take.sd2", f.companion); // the data fork itself need not exist
        ResourceFork rf;
        ASSERT_EQ(rf.open((dir / "take.sd2").string()), ResourceFork::Status::kOpened);
        EXPECT_TRUE(rf.isOpen());
        ResourceFork::Resource r;
        ASSERT_TRUE(rf.find(code("STR "), 1001, r));
        EXPECT_EQ(text(r), pascalString("44100.000000"));
        ASSERT_TRUE(rf.find(code("STR "), 1000, r));
        EXPECT_EQ(text(r), pascalString("2")) << "the first of duplicate entries";
        ASSERT_TRUE(rf.find(code("sdLL"), 1000, r));
        EXPECT_EQ(r.size, 22u);
        // Covers both ways to miss: an unknown id under a type that exists, then a type that the
        // map does not list.
        EXPECT_FALSE(rf.find(code("STR "), 999, r));
        EXPECT_FALSE(rf.find(code("sdML"), 1000, r));
        // Closing forgets the fork, so an id that was found a moment ago is now reported as
        // absent.
        rf.close();
        EXPECT_FALSE(rf.find(code("STR "), 1001, r));
    }
}

TEST(ResourceFork, FilesWithoutAForkAndDamagedForksOpenNothing)
{
    const std::string fork = resourceFork(kResources);
    // Positions inside the fork built above: the map follows the data area.
    auto mapStart = [](const std::string& f) {
        // Bytes 4 to 7 of the fork header hold the big-endian offset of the map; the casts prevent
        // sign extension, as in code().
        return (std::size_t(static_cast<unsigned char>(f[4])) << 24) | (std::size_t(static_cast<unsigned char>(f[5])) << 16) |
               (std::size_t(static_cast<unsigned char>(f[6])) << 8) | static_cast<unsigned char>(f[7]);
    };
    const std::size_t map = mapStart(fork);
    // The map header takes 28 bytes, and in this image the type list follows it directly.
    const std::size_t typeList = map + 28;
    // The type list is a two-byte count and then eight bytes per type. With the two types in
    // kResources, the first reference entry starts 18 bytes after the list does. Adding a third
    // type there would require changing this factor.
    const std::size_t firstRef = typeList + 2 + 8 * 2;
    // The companion is built by a function, so each case damages its own copy of the fork and
    // leaves the shared one intact for the next.
    struct Case {
        const char* name;
        std::function<std::string()> companion; // nullptr: no companion file
        ResourceFork::Status status;
    };
    // The expected status separates two outcomes: kNoFork where there is simply nothing to read,
    // and kDamaged where bytes are present but their structure does not hold together.
    const Case cases[] = {
        {"no companion", nullptr, ResourceFork::Status::kNoFork},
        {"empty companion", [] { return std::string(); }, ResourceFork::Status::kNoFork},
        {"AppleDouble without a fork entry", [] { return appleDouble(nullptr); }, ResourceFork::Status::kNoFork},
        {"AppleDouble with an empty fork",
         [] {
             // A pointer to an empty string asks for a fork entry of length zero, whereas nullptr
             // above leaves the entry out. Both count as having no fork.
             const std::string none;
             return appleDouble(&none);
         },
         ResourceFork::Status::kNoFork},
        {"AppleDouble fork entry beyond the file",
         [&] {
             std::string ad = appleDouble(&fork);
             // Dropping a single byte is enough: the entry still states the full length and now
             // ends one byte past the file.
             ad.resize(ad.size() - 1);
             return ad;
         },
         ResourceFork::Status::kDamaged},
        {"AppleDouble entry table cut short", [] { return appleDouble(nullptr).substr(0, 30); }, ResourceFork::Status::kDamaged},
        {"not a fork at all", [] { return std::string("plain text, no resources"); }, ResourceFork::Status::kDamaged},
        {"data area beyond the fork",
         [&] {
             std::string f = fork;
             // Offset 8 holds the length of the data area. That area starts behind the header, so
             // a length equal to the whole fork must run past its end.
             overwriteBE32(f, 8, static_cast<std::uint32_t>(f.size()));
             return f;
         },
         ResourceFork::Status::kDamaged},
        {"map too short for its header",
         [&] {
             std::string f = fork;
             // Offset 12 holds the length of the map; 20 is less than the 28 bytes its header
             // needs.
             overwriteBE32(f, 12, 20);
             return f;
         },
         ResourceFork::Status::kDamaged},
        {"type list beyond the map",
         [&] {
             std::string f = fork;
             // Sets the high byte of the type list offset at map + 24, which moves the list at
             // least 0x7F00 = 32512 bytes away from the map's start.
             f[map + 24] = '\x7F';
             return f;
         },
         ResourceFork::Status::kDamaged},
        {"reference list beyond the map",
         [&] {
             std::string f = fork;
             // Within the first type entry, four bytes of type and two of count come before the
             // reference list offset, so this changes that offset's high byte.
             f[typeList + 2 + 6] = '\x7F';
             return f;
         },
         ResourceFork::Status::kDamaged},
        {"resource data beyond the data area",
         [&] {
             std::string f = fork;
             // The word at +4 of a reference entry is one attribute byte and a three-byte data
             // offset. The value clears the attributes and sets the offset to 0xFFFFF0, far behind
             // this small data area.
             overwriteBE32(f, firstRef + 4, 0x00FFFFF0u);
             return f;
         },
         ResourceFork::Status::kDamaged},
        {"resource length beyond the data area",
         [&] {
             std::string f = fork;
             // The data area starts at 256 with the four-byte length of the first resource, which
             // now claims 16 MiB.
             overwriteBE32(f, 256, 0x01000000u);
             return f;
         },
         ResourceFork::Status::kDamaged},
        {"map cut off", [&] { return fork.substr(0, fork.size() - 3); }, ResourceFork::Status::kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // An empty std::function tests as false, so the "no companion" case leaves the folder
        // without any file.
        if (c.companion)
            dir.write("._take.sd2", c.companion());
        ResourceFork rf;
        EXPECT_EQ(rf.open((dir / "take.sd2").string()), c.status);
        EXPECT_FALSE(rf.isOpen());
        ResourceFork::Resource r;
        // "STR " 1000 is in the fork most cases start from, so a hit here would mean that a
        // refused fork was still partly usable.
        EXPECT_FALSE(rf.find(code("STR "), 1000, r));
    }

    // A companion that is a folder, and one larger than any fork can be.
    TempDir dir;
    std::filesystem::create_directory(dir / "._folder.sd2");
    ResourceFork rf;
    EXPECT_EQ(rf.open((dir / "folder.sd2").string()), ResourceFork::Status::kNoFork);
    dir.write("._huge.sd2", fork);
    // The file begins with an intact fork and grows only by zero bytes at its end, so its size is
    // what gets it refused.
    std::filesystem::resize_file(dir / "._huge.sd2", ResourceFork::kMaxForkBytes + 8192);
    EXPECT_EQ(rf.open((dir / "huge.sd2").string()), ResourceFork::Status::kDamaged);

    // A failed open leaves no earlier fork behind.
    dir.write("._good.sd2", fork);
    ASSERT_EQ(rf.open((dir / "good.sd2").string()), ResourceFork::Status::kOpened);
    // Reuses the object that still holds the good fork: open must let go of it even when the new
    // path has nothing to offer.
    EXPECT_EQ(rf.open((dir / "missing.sd2").string()), ResourceFork::Status::kNoFork);
    ResourceFork::Resource r;
    EXPECT_FALSE(rf.find(code("STR "), 1000, r));
}

TEST(ResourceFork, AnAliasWithoutACompanionTakesItsTargets)
{
    TempDir dir;
    dir.write("takes/take.sd2", "audio");
    dir.write("takes/._take.sd2", resourceFork({{"STR ", 1001, pascalString("48000")}}));
    std::filesystem::create_directory(dir / "links");
    // The link's name and folder both differ from the target's, so "._take.sd2" can be found only
    // by following the link.
    std::filesystem::create_symlink(dir / "takes/take.sd2", dir / "links/alias.sd2");
    std::filesystem::create_symlink(dir / "takes/take.sd2", dir / "links/own.sd2");
    // This link has a companion of its own beside it, with a different rate from the target's, so
    // the value read tells which companion was used.
    dir.write("links/._own.sd2", resourceFork({{"STR ", 1001, pascalString("22050")}}));
    ResourceFork rf;
    ResourceFork::Resource r;
    ASSERT_EQ(rf.open((dir / "links/alias.sd2").string()), ResourceFork::Status::kOpened);
    ASSERT_TRUE(rf.find(code("STR "), 1001, r));
    EXPECT_EQ(text(r), pascalString("48000"));
    // The companion beside the link wins over the target's. The object is still open from the
    // alias, so reading 22050 also shows that a new open replaces the earlier fork.
    ASSERT_EQ(rf.open((dir / "links/own.sd2").string()), ResourceFork::Status::kOpened);
    ASSERT_TRUE(rf.find(code("STR "), 1001, r));
    EXPECT_EQ(text(r), pascalString("22050"));
}

} // namespace
} // namespace tessora::test
