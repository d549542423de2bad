// The caching reader (Monolith): trees of library containers kept in the structure cache and in
// the library cache file beside each container. Every test here uses the cached reader unless
// it says it sets the direct flag; containers are hand-made images (MonolithImage.h).

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFolder.h"
#include "Core/Monolith/BMonolith.h"
#include "Core/Monolith/BMonolithWriter.h"
#include "MonolithImage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace monolith_image;
using BMonolith::Monolith;
using Base = BMonolith::MonolithBase;
using tessora::test::TempDir;
namespace fs = std::filesystem;

BFileName pathOf(const fs::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

BFileName inner(const std::string& p)
{
    BFileName name;
    if (!p.empty())
        name.FromOSPathUnicode(p.c_str(), BFileName::kStylePosix);
    return name;
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path cacheFileOf(const fs::path& container)
{
    fs::path p = container;
    p.replace_extension(".otc");
    return p;
}

void shiftTime(const fs::path& p, std::chrono::seconds by)
{
    fs::last_write_time(p, fs::last_write_time(p) + by);
}

// A node of a library cache file, as the format lays it out.
struct CacheNode {
    std::uint32_t position = 0;
    std::uint32_t dataLength = 0;
    std::uint16_t kind = Base::kKindFolder;
    std::uint32_t flags = 0;
    std::string name; // ASCII
    std::vector<CacheNode> children;
    // When set, the stored child count instead of children.size().
    std::optional<std::uint32_t> countField;
    std::optional<std::uint32_t> nameLengthField;
};

void putBytes(std::string& out, std::uint32_t v, int size, Order order)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<char>(v >> (8 * (order == kLittle ? i : size - 1 - i))));
}

void writeNode(std::string& out, const CacheNode& node, Order order)
{
    putBytes(out, node.position, 4, order);
    putBytes(out, node.dataLength, 4, order);
    putBytes(out, node.kind, 2, order);
    putBytes(out, 0, 2, order);
    putBytes(out, node.flags, 4, order);
    putBytes(out, node.countField.value_or(static_cast<std::uint32_t>(node.children.size())), 4, order);
    putBytes(out, node.nameLengthField.value_or(static_cast<std::uint32_t>(node.name.size())), 4, order);
    for (const char c : node.name)
        putBytes(out, static_cast<unsigned char>(c), 2, order);
    for (const CacheNode& child : node.children)
        writeNode(out, child, order);
}

std::string cacheFileBytes(const CacheNode& root, Order order)
{
    std::string out;
    putBytes(out, Monolith::kCacheFileMagic, 4, order);
    putBytes(out, Monolith::kCacheFileVersion, 2, order);
    out.append(10, '\0');
    writeNode(out, root, order);
    return out;
}

// The cache-file tree of a laid-out image: positions, sample lengths and folder flags.
CacheNode treeOf(const Node& node, const Image& image, const std::string& path)
{
    CacheNode out;
    out.kind = static_cast<std::uint16_t>(node.kind);
    out.name = path.empty() ? "" : node.name;
    out.position = image.records.at(path);
    if (node.kind == Base::kKindSample)
        out.dataLength = static_cast<std::uint32_t>(node.data.size());
    if (node.kind == Base::kKindFolder)
        out.flags = node.flags;
    for (const Node& child : node.children)
        out.children.push_back(treeOf(child, image, path.empty() ? child.name : path + "/" + child.name));
    return out;
}

Node libraryTree()
{
    return Folder("", {Folder("Drums", {Folder("Kicks", {Sample("kick.wav", std::string(100, 'k'))}),
                                        Sample("snare.wav", std::string(50, 's'))},
                              273, 1),
                       Folder("Keys", {Sample("c3.wav", "c3c3c3"), Generic("notes.txt", "hello")}),
                       Patch("piano.oti", "patchbytes")});
}

struct Lookup {
    std::string path;
    std::string key; // image key, empty: not found
};

const std::vector<Lookup> kLibraryLookups = {
    {"Drums/Kicks/kick.wav", "Drums/Kicks/kick.wav"}, {"Drums/snare.wav", "Drums/snare.wav"},
    {"Keys/c3.wav", "Keys/c3.wav"},                     {"drums/kicks/KICK.WAV", "Drums/Kicks/kick.wav"},
    {"Keys/notes.txt", "Keys/notes.txt"},               {"piano.oti", "piano.oti"},
    {"Drums", "Drums"},                                 {"Drums/none.wav", ""},
    {"Drums/snare.wav/more", ""},                       {"Nothing/kick.wav", ""},
};

class MonolithCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        Monolith::UnInitialize();
        Monolith::ResetTimestampCache();
    }
    void TearDown() override
    {
        Monolith::UnInitialize();
        Monolith::ResetTimestampCache();
    }

    // Opens the container and checks every lookup through a fresh cached reader.
    static void expectLookups(const fs::path& container, const Image& image, const std::vector<Lookup>& lookups,
                              int root = 0)
    {
        BFile file;
        ASSERT_EQ(file.Open(pathOf(container), false, false, 0), BFile::kOk);
        Monolith reader;
        for (const Lookup& l : lookups) {
            SCOPED_TRACE(l.path);
            int position = root;
            const bool found = reader.LocateItem(file, inner(l.path), position);
            ASSERT_EQ(found, !l.key.empty());
            if (found) {
                EXPECT_EQ(static_cast<std::uint32_t>(position), image.records.at(l.key));
            }
        }
    }

    TempDir dir;
};

// The first lookup in a container without cache file reads the container's records and writes
// the cache file, byte for byte as the format lays it out (little-endian whatever the
// container's order).
TEST_F(MonolithCache, FirstLookupReadsTheContainerAndWritesTheCacheFile)
{
    for (const Order order : {kLittle, kBig}) {
        SCOPED_TRACE(order == kLittle ? "little-endian container" : "big-endian container");
        Monolith::UnInitialize();
        const Image image = Build(libraryTree(), order);
        const fs::path container = WriteImage(dir, order == kLittle ? "le.otx" : "be.otx", image);
        ASSERT_FALSE(fs::exists(cacheFileOf(container)));
        expectLookups(container, image, kLibraryLookups);
        ASSERT_TRUE(fs::exists(cacheFileOf(container)));
        EXPECT_EQ(readFile(cacheFileOf(container)), cacheFileBytes(treeOf(libraryTree(), image, ""), kLittle));

        BFile file;
        ASSERT_EQ(file.Open(pathOf(container), false, false, 0), BFile::kOk);
        Monolith reader;
        int position = 0;
        ASSERT_TRUE(reader.LocateSample(file, inner("Drums/Kicks/kick.wav"), position));
        EXPECT_EQ(static_cast<std::uint32_t>(position), image.data.at("Drums/Kicks/kick.wav"));
        EXPECT_EQ(reader.GetSampleLength(), 100u);
    }
}

// A container from our writer (sample containers carry folder flag bit 0): the cached reader
// finds every item's data, lists its folders with their flags, and reads the same from the cache
// file at the next start.
TEST_F(MonolithCache, ContainersFromTheWriterAreFoundThroughTheCache)
{
    BMonolith::MonolithWriter writer;
    writer.folderFlags = 1;
    struct Item {
        const char* folder;
        const char* name;
        std::uint16_t kind;
        std::string data;
    };
    const std::vector<Item> items = {{"Strings", "violin.wav", Base::kKindSample, std::string(300, 'v')},
                                     {"Strings", "Cello.wav", Base::kKindSample, std::string(7, 'c')},
                                     {"Brass", "horn.wav", Base::kKindSample, "hh"},
                                     {"Brass", "info.txt", Base::kKindGeneric, "about"}};
    std::map<std::string, BMonolith::HItemFolder*> folders;
    for (const Item& item : items) {
        auto*& folder = folders[item.folder];
        if (!folder) {
            folder = new BMonolith::HItemFolder;
            folder->name = item.folder;
            writer.root.subFolders.Append(folder);
        }
        auto* written = new BMonolith::HItem;
        written->kind = item.kind;
        written->name = item.name;
        written->source = pathOf(dir.write(std::string("src/") + item.name, item.data));
        folder->items.Append(written);
    }
    const fs::path container = dir / "written.otx";
    ASSERT_TRUE(writer.WriteToDisk(pathOf(container), nullptr, 0));

    for (const char* start : {"first start", "next start"}) {
        SCOPED_TRACE(start);
        Monolith::UnInitialize();
        BFile file;
        ASSERT_EQ(file.Open(pathOf(container), false, false, 0), BFile::kOk);
        Monolith reader;
        for (const Item& item : items) {
            SCOPED_TRACE(item.name);
            const BFileName path = inner(std::string(item.folder) + "/" + item.name);
            int position = 0;
            if (item.kind == Base::kKindSample) {
                ASSERT_TRUE(reader.LocateSample(file, path, position));
                EXPECT_EQ(reader.GetSampleLength(), item.data.size());
            } else {
                ASSERT_TRUE(reader.LocateGeneric(file, path, position));
            }
            std::string read(item.data.size(), '\0');
            file.Seek(position, false);
            ASSERT_EQ(file.Read(read.data(), static_cast<unsigned>(read.size())), static_cast<int>(read.size()));
            EXPECT_EQ(read, item.data);
        }
        Base::Iterator it;
        int position = 0;
        ASSERT_TRUE(reader.CreateIterator(file, inner("Strings"), it, position));
        EXPECT_EQ(it.flags, 1u);
        ASSERT_EQ(it.entries.size(), 2u);
        EXPECT_EQ(it.entries[1]->name, "Cello.wav");
        EXPECT_EQ(it.entries[1]->dataLength, 7u);
        EXPECT_TRUE(fs::exists(cacheFileOf(container)));
    }
}

// The next start reads the cache file only: the container's folder records are destroyed (the
// items stay), the container is older than the cache file, and every lookup still succeeds.
TEST_F(MonolithCache, NextStartReadsTheCacheFileAndNotTheContainer)
{
    Image image = Build(libraryTree());
    const fs::path container = WriteImage(dir, "lib.otx", image);
    expectLookups(container, image, kLibraryLookups);
    const std::string written = readFile(cacheFileOf(container));

    Monolith::UnInitialize();
    for (const auto& [path, at] : image.folders)
        for (std::uint32_t i = 0; i < kFolderHeaderSize; ++i)
            image.bytes.at(at + i) = 0;
    WriteImage(dir, "lib.otx", image);
    shiftTime(container, std::chrono::seconds(-3600));

    expectLookups(container, image, kLibraryLookups);
    BFile file;
    ASSERT_EQ(file.Open(pathOf(container), false, false, 0), BFile::kOk);
    Monolith reader;
    int position = 0;
    ASSERT_TRUE(reader.LocateSample(file, inner("Keys/c3.wav"), position));
    EXPECT_EQ(static_cast<std::uint32_t>(position), image.data.at("Keys/c3.wav"));
    EXPECT_EQ(readFile(cacheFileOf(container)), written);

    // The plain reader cannot read that container any more: the tree came from the cache file.
    Base plain;
    position = 0;
    EXPECT_FALSE(plain.LocateItem(file, inner("Keys/c3.wav"), position));
}

// Cache files that must not be used: older than the container, a wrong header, or a valid
// header with broken nodes (too deep, counts or names beyond the data, a name above 2048 units).
// Each is ignored, the tree is read from the container, and the file is replaced.
TEST_F(MonolithCache, UnusableCacheFilesAreIgnoredAndReplaced)
{
    const Image image = Build(libraryTree());
    const CacheNode good = treeOf(libraryTree(), image, "");
    CacheNode ghost = good;
    ghost.children = {CacheNode{9999, 0, Base::kKindSample, 0, "ghost.wav", {}, {}, {}}};

    CacheNode deep = good;
    {
        CacheNode* at = &deep;
        for (int i = 0; i < 100; ++i) {
            at->children.push_back(CacheNode{0, 0, Base::kKindFolder, 0, "d", {}, {}, {}});
            at = &at->children.back();
        }
    }
    CacheNode hugeCount = good;
    hugeCount.children[1].countField = 0xFFFFFFFFu;
    CacheNode longName = good;
    longName.children[0].nameLengthField = 2049;
    CacheNode nameBeyondData = good;
    nameBeyondData.children = {CacheNode{1, 0, Base::kKindSample, 0, "x", {}, {}, 2000}};

    struct Case {
        const char* what;
        std::string bytes;
        bool olderThanContainer;
    };
    std::string wrongVersion = cacheFileBytes(good, kLittle);
    wrongVersion[4] = 17;
    const std::string truncated = cacheFileBytes(good, kLittle).substr(0, 60);
    const std::vector<Case> cases = {
        {"older than the container", cacheFileBytes(ghost, kLittle), true},
        {"wrong version", wrongVersion, false},
        {"header only", cacheFileBytes(good, kLittle).substr(0, 16), false},
        {"truncated nodes", truncated, false},
        {"nested deeper than the cap", cacheFileBytes(deep, kLittle), false},
        {"child count beyond the data", cacheFileBytes(hugeCount, kBig), false},
        {"name above 2048 units", cacheFileBytes(longName, kLittle), false},
        {"name beyond the data", cacheFileBytes(nameBeyondData, kLittle), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Monolith::UnInitialize();
        const fs::path container = WriteImage(dir, "lib.otx", image);
        const fs::path cache = dir.write("lib.otc", c.bytes);
        if (c.olderThanContainer)
            shiftTime(container, std::chrono::seconds(10));
        else
            shiftTime(container, std::chrono::seconds(-10));
        expectLookups(container, image, kLibraryLookups);
        EXPECT_EQ(readFile(cache), cacheFileBytes(good, kLittle));
    }
}

// A cache file written in big-endian order gives the same tree as its little-endian twin,
// folder flags and sample lengths included. The container itself is unreadable, so the tree can
// only come from the cache file.
TEST_F(MonolithCache, BigEndianCacheFileGivesTheSameTree)
{
    CacheNode kicks{60, 0, Base::kKindFolder, 0, "Kicks", {CacheNode{90, 4321, Base::kKindSample, 0, "kick.wav", {}, {}, {}}}, {}, {}};
    CacheNode drums{30, 0, Base::kKindFolder, 1, "Drums", {kicks, CacheNode{120, 77, Base::kKindSample, 0, "snare.wav", {}, {}, {}}}, {}, {}};
    CacheNode root{0, 0, Base::kKindFolder, 0x80000001u, "", {drums, CacheNode{150, 0, Base::kKindPatch, 0, "piano.oti", {}, {}, {}}}, {}, {}};

    for (const Order order : {kLittle, kBig}) {
        SCOPED_TRACE(order == kLittle ? "little-endian cache file" : "big-endian cache file");
        Monolith::UnInitialize();
        const fs::path container = dir.write("lib.otx", std::string(256, '\0'));
        shiftTime(container, std::chrono::seconds(-10));
        dir.write("lib.otc", cacheFileBytes(root, order));

        BFile file;
        ASSERT_EQ(file.Open(pathOf(container), false, false, 0), BFile::kOk);
        Monolith reader;
        Base::Iterator it;
        int position = 0;
        ASSERT_TRUE(reader.CreateIterator(file, BFileName(), it, position));
        EXPECT_EQ(it.flags, 0x80000001u);
        ASSERT_EQ(it.entries.size(), 2u);
        EXPECT_EQ(it.entries[0]->name, "Drums");
        EXPECT_EQ(it.entries[1]->kind, Base::kKindPatch);

        position = 0;
        ASSERT_TRUE(reader.CreateIterator(file, inner("Drums"), it, position));
        EXPECT_EQ(it.flags, 1u);
        ASSERT_EQ(it.entries.size(), 2u);
        EXPECT_EQ(it.entries[0]->name, "Kicks");
        EXPECT_EQ(it.entries[0]->position, 60u);
        EXPECT_EQ(it.entries[1]->name, "snare.wav");
        EXPECT_EQ(it.entries[1]->dataLength, 77u);
        EXPECT_EQ(it.entries[1]->kind, Base::kKindSample);

        position = 0;
        ASSERT_TRUE(reader.CreateIterator(file, inner("Drums/Kicks"), it, position));
        ASSERT_EQ(it.entries.size(), 1u);
        EXPECT_EQ(it.entries[0]->dataLength, 4321u);
        position = 0;
        ASSERT_TRUE(reader.LocateItem(file, inner("Drums/Kicks/kick.wav"), position));
        EXPECT_EQ(position, 90);
        // Listing from a sub-folder's own position.
        position = 30;
        ASSERT_TRUE(reader.LocateItem(file, inner("snare.wav"), position));
        EXPECT_EQ(position, 120);
    }
}

// Names: the exact name first, then the lower-cased one (ICU, en_US), where the first child of
// a lower-case name in stored order wins; no backtracking over same-named folders; a path that
// goes on behind an item fails.
TEST_F(MonolithCache, NamesAreMatchedExactlyFirstThenByLowerCase)
{
    const Node tree = Folder("", {Folder("Same", {Sample("a.wav", "1")}), Folder("Same", {Sample("b.wav", "2")}),
                                  Folder("F", {Sample("Kick.wav", "11"), Sample("kick.wav", "22"),
                                               Sample("\xC3\x84rger.wav", "33"), Sample("\xC3\xA4rger.wav", "44")})});
    const Image image = Build(tree);
    const fs::path container = WriteImage(dir, "case.otx", image);
    expectLookups(container, image,
                  {
                      {"F/Kick.wav", "F/Kick.wav"},
                      {"F/kick.wav", "F/kick.wav"},
                      {"F/KICK.WAV", "F/Kick.wav"},
                      {"f/kICK.wav", "F/Kick.wav"},
                      {"F/\xC3\xA4rger.wav", "F/\xC3\xA4rger.wav"},
                      {"F/\xC3\x84rger.wav", "F/\xC3\x84rger.wav"},
                      {"F/\xC3\x84RGER.WAV", "F/\xC3\x84rger.wav"},
                      {"Same/a.wav", "Same/a.wav"},
                      {"Same/b.wav", ""}, // the plain reader would backtrack into the second folder
                      {"F/Kick.wav/x", ""},
                  });
}

// Nodes added after the indexes were built are entered into them; the first child of a name
// (exact or lower-case) keeps its place.
TEST(MonolithCacheNode, AddSubNodeKeepsTheIndexesTrue)
{
    Monolith::StructureCacheNode folder("F", Base::kKindFolder, 0, 0);
    folder.addSubNode(Monolith::StructureCacheNode("b.wav", Base::kKindSample, 10, 1));
    folder.buildIndexes();
    folder.addSubNode(Monolith::StructureCacheNode("A.wav", Base::kKindSample, 20, 1));
    folder.addSubNode(Monolith::StructureCacheNode("a.wav", Base::kKindSample, 30, 1));
    folder.addSubNode(Monolith::StructureCacheNode("b.wav", Base::kKindSample, 40, 1));
    ASSERT_EQ(folder.children.size(), 4u);
    struct Case {
        const char* name;
        bool exact;
        std::uint32_t position; // 0: none
    };
    for (const Case& c : std::vector<Case>{{"a.wav", true, 30}, {"A.wav", true, 20}, {"b.wav", true, 10},
                                           {"a.wav", false, 20}, {"b.wav", false, 10}, {"c.wav", false, 0}}) {
        SCOPED_TRACE(c.name);
        const auto* found = c.exact ? folder.findChildExact(c.name) : folder.findChildLowerCase(c.name);
        EXPECT_EQ(found ? found->position : 0u, c.position);
    }
    const Monolith::StructureCacheNode copy = folder;
    EXPECT_EQ(copy.findChildLowerCase("a.wav"), &copy.children[1]);
}

// With the direct flag set the reader reads the container's records and neither reads nor
// writes any cache: a misleading current cache file is not used, and none is created.
TEST_F(MonolithCache, DirectFlagReadsAndWritesNoCache)
{
    const Image image = Build(libraryTree());
    const fs::path container = WriteImage(dir, "lib.otx", image);
    BFile file;
    ASSERT_EQ(file.Open(pathOf(container), false, false, 0), BFile::kOk);
    Monolith reader;
    reader.direct = true;
    int position = 0;
    ASSERT_TRUE(reader.LocateItem(file, inner("Keys/c3.wav"), position));
    EXPECT_EQ(static_cast<std::uint32_t>(position), image.records.at("Keys/c3.wav"));
    Base::Iterator it;
    position = 0;
    ASSERT_TRUE(reader.CreateIterator(file, inner("Drums"), it, position));
    EXPECT_EQ(it.entries.size(), 2u);
    EXPECT_FALSE(fs::exists(cacheFileOf(container)));

    CacheNode ghost{0, 0, Base::kKindFolder, 0, "", {CacheNode{7, 0, Base::kKindSample, 0, "ghost.wav", {}, {}, {}}}, {}, {}};
    dir.write("lib.otc", cacheFileBytes(ghost, kLittle));
    position = 0;
    EXPECT_FALSE(reader.LocateItem(file, inner("ghost.wav"), position));
    position = 0;
    EXPECT_TRUE(reader.LocateItem(file, inner("Keys/c3.wav"), position));
    EXPECT_FALSE(Monolith::NeedOTCBuildForTSCacheEntries());
}

// An instrument with an embedded tree behind its header is listed from the file itself and
// looked up by the plain walk: no cache file appears beside it.
TEST_F(MonolithCache, InstrumentWithEmbeddedTreeIsReadDirectly)
{
    const std::string header(222, 'h');
    const Image image = Build(libraryTree(), kLittle, header);
    const fs::path instrument = WriteImage(dir, "piano.oti", image);
    BFile file;
    ASSERT_EQ(file.Open(pathOf(instrument), false, false, 0), BFile::kOk);
    Monolith reader;
    Base::Iterator it;
    int position = 222;
    ASSERT_TRUE(reader.CreateIterator(file, inner("Keys"), it, position));
    ASSERT_EQ(it.entries.size(), 2u);
    EXPECT_EQ(it.entries[0]->name, "c3.wav");
    EXPECT_EQ(it.entries[0]->position, image.records.at("Keys/c3.wav"));
    position = 222;
    ASSERT_TRUE(reader.LocateItem(file, inner("Drums/snare.wav"), position));
    EXPECT_EQ(static_cast<std::uint32_t>(position), image.records.at("Drums/snare.wav"));
    EXPECT_FALSE(fs::exists(cacheFileOf(instrument)));
}

// Entries pointing back at an ancestor, and folders nested deeper than the cap: the fill stops,
// and what lies within the cap is found.
TEST_F(MonolithCache, FillFromTheContainerIsBounded)
{
    Node deep = Sample("bottom.wav", "b");
    for (int i = 0; i < 80; ++i)
        deep = Folder("d", {deep});
    const Node tree = Folder("", {Folder("Loop", {Link("up", ""), Link("again", ""), Sample("x.wav", "x")}),
                                  Folder("Deep", {deep})});
    const Image image = Build(tree);
    const fs::path container = WriteImage(dir, "loops.otx", image);
    std::string shallow = "Deep";
    for (int i = 0; i < 10; ++i)
        shallow += "/d";
    std::string tooDeep = "Deep";
    for (int i = 0; i < 80; ++i)
        tooDeep += "/d";
    expectLookups(container, image,
                  {{"Loop/x.wav", "Loop/x.wav"},
                   {"Loop/up/Loop/x.wav", ""},
                   {shallow, shallow},
                   {tooDeep + "/bottom.wav", ""}});
    // The tree that was written reads back at the next start.
    Monolith::UnInitialize();
    expectLookups(container, image, {{"Loop/x.wav", "Loop/x.wav"}, {shallow, shallow}});
}

// A name longer than a cache file may hold (2048 units): no cache file is written, since it
// would be refused at every start, and the item is found through the container each time.
TEST_F(MonolithCache, NamesLongerThanTheCacheFileHoldsWriteNoCacheFile)
{
    const std::string longName = std::string(2100, 'L') + ".wav";
    const Node tree = Folder("", {Folder("F", {Sample(longName, "1"), Sample("short.wav", "2")})});
    const Image image = Build(tree);
    const fs::path container = WriteImage(dir, "long.otx", image);
    for (int start = 0; start < 2; ++start) {
        Monolith::UnInitialize();
        expectLookups(container, image, {{"F/" + longName, "F/" + longName}, {"F/short.wav", "F/short.wav"}});
        EXPECT_FALSE(fs::exists(cacheFileOf(container)));
    }
}

TEST_F(MonolithCache, TimestampCacheKeepsTheFirstTimeAndIgnoresNotADateTime)
{
    const BFileName a = pathOf(dir / "a.otx");
    const boost::posix_time::ptime first(boost::gregorian::date(2021, 3, 4));
    boost::posix_time::ptime t;
    Monolith::PutToTimestampCache(a, boost::posix_time::ptime(boost::posix_time::not_a_date_time));
    EXPECT_FALSE(Monolith::GetTimestampCached(a, t));
    Monolith::PutToTimestampCache(a, first);
    Monolith::PutToTimestampCache(a, first + boost::posix_time::hours(5));
    ASSERT_TRUE(Monolith::GetTimestampCached(a, t));
    EXPECT_EQ(t, first);
    Monolith::ResetTimestampCache();
    EXPECT_FALSE(Monolith::GetTimestampCached(a, t));
}

// The cache files of library containers met while resolving samples: needed only for ".otx"
// files without a cached tree; building them writes their cache files.
TEST_F(MonolithCache, CacheFilesAreBuiltForUncachedLibraryContainersOfTheTimestampCache)
{
    const Image image = Build(libraryTree());
    const fs::path otx = WriteImage(dir, "lib.otx", image);
    const fs::path otr = WriteImage(dir, "res.otr", image);
    const boost::posix_time::ptime now(boost::gregorian::date(2024, 1, 1));

    Monolith::PutToTimestampCache(pathOf(otr), now);
    Monolith::PutToTimestampCache(pathOf(dir / "piano.oti"), now);
    EXPECT_FALSE(Monolith::NeedOTCBuildForTSCacheEntries());

    Monolith::PutToTimestampCache(pathOf(otx), now);
    EXPECT_TRUE(Monolith::NeedOTCBuildForTSCacheEntries());
    Monolith::DoOTCBuildForTSCacheEntries();
    EXPECT_FALSE(Monolith::NeedOTCBuildForTSCacheEntries());
    EXPECT_EQ(readFile(cacheFileOf(otx)), cacheFileBytes(treeOf(libraryTree(), image, ""), kLittle));
    EXPECT_FALSE(fs::exists(cacheFileOf(otr)));

    // A rebuild forgets the tree and writes the cache file afresh.
    dir.write("lib.otc", "stale");
    Monolith::RebuildStructureCache(pathOf(otx));
    EXPECT_EQ(readFile(cacheFileOf(otx)), cacheFileBytes(treeOf(libraryTree(), image, ""), kLittle));
}

// The folder search lists a container folder through the cached reader, end to end.
TEST_F(MonolithCache, FolderSearchListsAContainerFolder)
{
    const Image image = Build(libraryTree());
    const fs::path container = WriteImage(dir, "lib.otx", image);
    BFileName folder;
    ASSERT_TRUE(folder.MakeMonolithPath(pathOf(container), inner("Drums")));
    folder.ConvertToFolder();
    BFolder search;
    ASSERT_EQ(search.StartSearching(folder, false, false, false, false, false), BFolder::kSearchOk);
    std::vector<std::pair<std::string, std::int64_t>> listed;
    while (search.SearchItem() == BFolder::kSearchOk)
        listed.emplace_back(search.GetItemNameUnicode(), search.GetItemInformation().dataSize);
    search.StopSearching();
    const std::vector<std::pair<std::string, std::int64_t>> expected = {{"Kicks", 0}, {"snare.wav", 50}};
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(fs::exists(cacheFileOf(container)));

    // The flagged folder is hidden from a search that respects the flag.
    BFolder respecting;
    ASSERT_EQ(respecting.StartSearching(folder, false, false, false, true, false), BFolder::kSearchOk);
    EXPECT_EQ(respecting.SearchItem(), BFolder::kSearchNoMore);
}

// Lookups and listings from several threads at once, on several containers and the same nodes,
// starting with empty caches so that the fills race too.
TEST_F(MonolithCache, ConcurrentLookupsShareTheCaches)
{
    std::vector<std::pair<fs::path, Image>> containers;
    for (int i = 0; i < 3; ++i) {
        Image image = Build(libraryTree(), i == 1 ? kBig : kLittle);
        const fs::path p = WriteImage(dir, "lib" + std::to_string(i) + ".otx", image);
        containers.emplace_back(p, std::move(image));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const auto& [path, image] = containers[static_cast<std::size_t>((t + round) % 3)];
                BFile file;
                if (file.Open(pathOf(path), false, false, 0) != BFile::kOk) {
                    ++failures;
                    continue;
                }
                Monolith reader;
                for (const Lookup& l : kLibraryLookups) {
                    int position = 0;
                    const bool found = reader.LocateItem(file, inner(l.path), position);
                    if (found != !l.key.empty() || (found && static_cast<std::uint32_t>(position) != image.records.at(l.key)))
                        ++failures;
                }
                Base::Iterator it;
                int position = 0;
                if (!reader.CreateIterator(file, inner("Drums"), it, position) || it.entries.size() != 2)
                    ++failures;
                if (round == 10 && t == 0) {
                    boost::posix_time::ptime now(boost::gregorian::date(2024, 1, 1));
                    Monolith::PutToTimestampCache(pathOf(path), now);
                    Monolith::NeedOTCBuildForTSCacheEntries();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Killing the process while it writes the cache file leaves a complete file: the old one or the
// new one, never a mix. The child rebuilds the cache file over and over; the parent kills it
// once it sees the write begin (a new file in the folder, or the cache file changing), after a
// delay that differs from round to round.
TEST_F(MonolithCache, KillWhileWritingTheCacheFileLeavesACompleteFile)
{
    std::vector<Node> items;
    for (int i = 0; i < 1500; ++i)
        items.push_back(Generic(std::to_string(i) + std::string(400, 'n') + ".txt", "d"));
    const Node tree = Folder("", {Folder("All", items)});
    const Image image = Build(tree);
    const fs::path container = WriteImage(dir, "big.otx", image);
    const std::string newBytes = cacheFileBytes(treeOf(tree, image, ""), kLittle);
    CacheNode oldTree{0, 0, Base::kKindFolder, 0, "", {CacheNode{1, 0, Base::kKindSample, 0, "old.wav", {}, {}, {}}}, {}, {}};
    const std::string oldBytes = cacheFileBytes(oldTree, kLittle);
    const fs::path cache = cacheFileOf(container);

    const auto writeBegun = [&] {
        std::error_code error;
        if (fs::file_size(cache, error) != oldBytes.size() || error)
            return true;
        int files = 0;
        for (const auto& item : fs::directory_iterator(dir.path(), error)) {
            (void)item;
            ++files;
        }
        return files != 2;
    };

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        dir.write("big.otc", oldBytes);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                Monolith::RebuildStructureCache(pathOf(container));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool begun = false;
        while (!(begun = writeBegun()) && std::chrono::steady_clock::now() < deadline) {
        }
        EXPECT_TRUE(begun);
        std::this_thread::sleep_for(std::chrono::microseconds(150 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string left = readFile(cache);
        EXPECT_TRUE(left == oldBytes || left == newBytes) << "size " << left.size();
    }
}

} // namespace
