/*
 * Appends items to container files in a temporary folder and checks the outcome in two ways: as
 * raw bytes at fixed offsets, and as content read back through a newly opened storage. The tests
 * follow one pattern: a storage is opened for writing, a writer is put on it, and the storage is
 * closed or goes out of scope before the file itself is examined. Ids run on across appends and
 * reopening, and an append that fails or is cut short must leave earlier content readable. The
 * last test wraps a compressed document in an item and reads it like a plain file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "gp/CompressedFileStream.h"
#include "gp/CompressedStream.h"
#include "gp/FileContainerFormat.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileContainerWriter.h"
#include "gp/FileName.h"
#include "gp/MemoryStorage.h"
#include "TestSupport.h"

using OV::GP::FileContainer;
using OV::GP::FileContainerItemStorage;
using OV::GP::FileContainerParser;
using OV::GP::FileContainerStorage;
using OV::GP::FileContainerWriter;
using OV::GP::FileName;
using OV::GP::IStorage;
using Source = FileContainerWriter::tContentSourceRef;
using tessora::test::TempDir;

namespace {

// TempDir hands out std::filesystem paths while the storage takes boost paths, so the path crosses
// over as its string.
boost::filesystem::path bpath(const std::filesystem::path& p)
{
    return boost::filesystem::path(p.string());
}

std::uint32_t u32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    // Stored integers are little-endian, so the loop starts at the highest byte: 2C 01 00 00 gives
    // 0x12C, which is 300. The cast to unsigned char matters where char is signed, since a byte of
    // 0x80 or more would otherwise spread its sign over the bits above it.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint64_t u64(const std::string& b, std::size_t at)
{
    // The low word is stored first. The high word is widened before the shift because shifting a
    // 32-bit value by 32 is undefined.
    return u32(b, at) | static_cast<std::uint64_t>(u32(b, at + 4)) << 32;
}

// The item borrows the bytes: pass literals or strings that outlive the append.
Source memoryItem(const std::string& name, std::string_view bytes, std::uint32_t revision = 0)
{
    // 11 and 22 are the two user values that the layout test finds again in the raw entry and in
    // the parsed info.
    return Source(name, bytes.data(), bytes.size(), revision, 11, 22);
}

// Reads an item back through a fresh read-only storage, as any other reader would.
std::string readItem(const std::filesystem::path& file, const std::string& subpath,
                     FileContainerParser::tContentParseInfo* info = nullptr)
{
    // Failures come back as bracketed texts because the ASSERT macros need a function returning
    // void. The caller's comparison then shows which step failed. The info argument is left
    // untouched in both cases.
    FileContainerStorage c;
    if (!c.open(bpath(file), subpath, IStorage::eAccessRead))
        return "<open failed>";
    const auto* content = c.getOpenContentInfo();
    if (!content)
        return "<no content>";
    if (info)
        *info = *content;
    std::string bytes(static_cast<std::size_t>(content->range.length), '\0');
    c.seek64(content->range.position, IStorage::eSeekBegin);
    // read64 runs first, while the buffer still has its full length. Resizing to the count it
    // returns makes a short read show up as a shorter string instead of one padded with NULs.
    bytes.resize(static_cast<std::size_t>(c.read64(bytes.data(), bytes.size())));
    return bytes;
}

} // namespace

// The expected size adds up from the layout: 256 bytes of headers, then 640 each for the table
// header, the single entry and the end record. Data therefore starts at 256 + 3 * 640 = 2176, and
// three bytes of it make 2179.
TEST(FileContainerWriter, NewContainerHasTheStoredLayout)
{
    TempDir dir;
    const auto file = dir / "one.otx";
    {
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessWrite));
        FileContainerWriter w(c);
        const std::string abc = "xyz";
        EXPECT_EQ(w.appendContentList({memoryItem("a", abc)}, false, true), std::vector<std::uint32_t>{1});
    }
    const std::string b = dir.read("one.otx");
    ASSERT_EQ(b.size(), 2179u);
    EXPECT_EQ(b.substr(0, 16), FileContainer::kMetaHeaderTag);
    EXPECT_EQ(u32(b, 132), 2u); // part-info header
    EXPECT_EQ(u32(b, 144), 1u);
    EXPECT_EQ(u32(b, 256), 1u); // table header, 640-byte records
    EXPECT_EQ(u32(b, 260), 0u);
    EXPECT_EQ(u64(b, 264), FileContainer::kTableMarker);
    EXPECT_EQ(u32(b, 272), 1u);
    EXPECT_EQ(u32(b, 276), 0u);
    EXPECT_EQ(u64(b, 280), 3u);
    EXPECT_EQ(b.substr(288, 16), FileContainer::kTocTag);
    // Within the entry at 896 the data offset is at 0, the id at 8, the user values at 16 and 24,
    // and the name at 32. The data offset counts from the start of the table's data, so the first
    // item has 0 although its bytes lie at 2176.
    EXPECT_EQ(u64(b, 896), 0u); // entry
    EXPECT_EQ(u32(b, 904), 1u);
    EXPECT_EQ(u64(b, 912), 11u);
    EXPECT_EQ(u64(b, 920), 22u);
    // The explicit length keeps the three NULs in the expected string; built from the literal
    // alone it would end after "a".
    EXPECT_EQ(b.substr(928, 4), std::string("a\0\0\0", 4));
    // The end record has the shape of an entry, but its offset is the end of the last item's data,
    // and the marker takes the place of the id.
    EXPECT_EQ(u64(b, 1536), 3u); // end record
    EXPECT_EQ(u64(b, 1544), FileContainer::kEndMarker);
    EXPECT_EQ(b.substr(1568, 16), FileContainer::kTocTag);
    EXPECT_EQ(b.substr(2176), "xyz");

    FileContainerParser::tContentParseInfo info;
    EXPECT_EQ(readItem(file, "<a", &info), "xyz");
    EXPECT_EQ(info.id, 1u);
    EXPECT_EQ(info.userValue1, 11u);
    EXPECT_EQ(info.userValue2, 22u);
    // "<a" finds the item by name, "<<1>" by its id.
    EXPECT_EQ(readItem(file, "<<1>"), "xyz");
}

TEST(FileContainerWriter, AppendsAssignIdsAndNewestRevisionWins)
{
    TempDir dir;
    const auto file = dir / "multi.otx";
    const std::string big(70000, 'q'); // more than one copy chunk
    const auto source = dir.write("source.bin", big);
    {
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessWrite));
        FileContainerWriter w(c);
        const std::vector<std::uint32_t> first = w.appendContentList({memoryItem("a", "abc"), memoryItem("b", "12345")}, true, true);
        EXPECT_EQ(first, (std::vector<std::uint32_t>{1, 2}));

        // No length is passed in, yet range.length is 70000 below: the constructor measures the
        // file. The failure test further down relies on this moment being earlier than the append.
        Source fromFile(FileName(bpath(source)), 0, 0, 5, 6);
        fromFile.name = "big";
        EXPECT_EQ(fromFile.range.length, 70000);
        EXPECT_EQ(w.appendContentList({fromFile, memoryItem("a", "newer", 1)}, false, true),
                  (std::vector<std::uint32_t>{3, 4}));
        // The writing storage sees its own tables without walking the file again.
        FileContainerParser::tContentParseInfo info;
        // Two items are called "a", with id 1 at revision 0 and id 4 at revision 1. Asking for any
        // revision must give the newer one.
        ASSERT_TRUE(c.getContentInfoOfItem("a", FileContainer::kAnyRevision, info));
        EXPECT_EQ(info.id, 4u);
        // An empty list succeeds and still adds a table, but it returns the same empty vector as a
        // failed append. The result alone does not tell the two apart.
        EXPECT_EQ(w.appendContentList({}, false, true), std::vector<std::uint32_t>{});
    }
    const std::string b = dir.read("multi.otx");
    // First table at 256: two entries, data size 8, id map (0, 1), (1, 2), offsets 0 and 3.
    EXPECT_EQ(u32(b, 256 + 16), 2u);
    EXPECT_EQ(u32(b, 256 + 20), 1u);
    EXPECT_EQ(u64(b, 256 + 24), 8u);
    // The id map sits between the table header and the entries, 8 bytes per item, as pairs of
    // entry index and id. Two items take 16 bytes, so the entries start at 896 + 16 = 912 and 912
    // + 640 = 1552.
    const std::size_t map = 256 + 640;
    EXPECT_EQ(std::vector<std::uint32_t>({u32(b, map), u32(b, map + 4), u32(b, map + 8), u32(b, map + 12)}),
              (std::vector<std::uint32_t>{0, 1, 1, 2}));
    EXPECT_EQ(u64(b, map + 16), 0u);
    EXPECT_EQ(u64(b, map + 16 + 640), 3u);
    // The empty append is the last table: header and an end record of end offset 0, no data.
    const std::size_t last = b.size() - 2 * 640;
    EXPECT_EQ(u32(b, last + 16), 0u);
    EXPECT_EQ(u64(b, last + 640), 0u);
    EXPECT_EQ(u64(b, last + 648), FileContainer::kEndMarker);

    EXPECT_EQ(readItem(file, "<a"), "newer");
    EXPECT_EQ(readItem(file, "<<1>"), "abc");
    EXPECT_EQ(readItem(file, "<<2>"), "12345");
    EXPECT_EQ(readItem(file, "<big"), big);

    FileContainerStorage c;
    ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessReadWrite));
    // Numbering goes on from the ids found in the file: 4 was the highest, although the newest
    // table holds no item at all.
    EXPECT_EQ(FileContainerWriter(c).appendContentList({memoryItem("c", "!")}, false, true),
              std::vector<std::uint32_t>{5});
}

// A failed append cuts the container back to the size it had, so it still opens and reads as
// before (the partial table would otherwise sit at its end and fail every later open).
TEST(FileContainerWriter, FailedAppendLeavesTheContainerAsItWas)
{
    TempDir dir;
    const auto file = dir / "keep.otx";
    const auto changing = dir.write("changing.bin", "12345");
    {
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessWrite));
        ASSERT_EQ(FileContainerWriter(c).appendContentList({memoryItem("a", "abc")}, false, true).size(), 1u);
    }
    const std::string before = dir.read("keep.otx");

    Source missing(FileName(bpath(dir / "missing.bin")), 0, 0, 0, 0);
    missing.name = "missing";
    missing.range.length = 4; // as if the file had been there when it was described
    Source grown(FileName(bpath(changing)), 0, 0, 0, 0);
    grown.name = "grown";
    dir.write("changing.bin", "1234567"); // changes after its length was taken
    // The first two lists put a good item before the bad one, so the append has to take back work
    // that was in order. The third fails on its 304-character name alone.
    const std::vector<std::vector<Source>> failing = {
        {memoryItem("b", "bbb"), missing},
        {memoryItem("b", "bbb"), grown},
        {memoryItem(std::string(304, 'n'), "too long a name")},
    };
    for (const auto& list : failing) {
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessReadWrite));
        FileContainerWriter w(c);
        // The storage keeps its table list in memory, so undoing an append has to cover that list
        // as well as the file.
        const std::size_t tables = c.getTables().size();
        EXPECT_TRUE(w.appendContentList(list, false, true).empty());
        EXPECT_EQ(c.getTables().size(), tables);
        c.close();
        EXPECT_EQ(dir.read("keep.otx"), before);
    }
    EXPECT_EQ(readItem(file, "<a"), "abc");
    // The storage stays usable after a failure: the next append works and gets the next id.
    FileContainerStorage c;
    ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessReadWrite));
    FileContainerWriter w(c);
    EXPECT_TRUE(w.appendContentList({memoryItem("b", "bbb"), missing}, false, true).empty());
    // The failed attempt used up no id: "a" has 1, so "b" gets 2 here.
    EXPECT_EQ(w.appendContentList({memoryItem("b", "bbb")}, false, true), std::vector<std::uint32_t>{2});
    c.close();
    EXPECT_EQ(readItem(file, "<b"), "bbb");
}

// A crash during an append leaves the old bytes and a first part of the new table: the container
// still reads as it did before the append, and the next append takes the cut table's place.
TEST(FileContainerWriter, AppendCutShortLeavesTheContainerReadingAsBefore)
{
    TempDir dir;
    const auto file = dir / "cut.otx";
    const std::string newer(1500, 'n');
    {
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessWrite));
        ASSERT_EQ(FileContainerWriter(c).appendContentList({memoryItem("a", "old"), memoryItem("b", "bee")}, true, true).size(), 2u);
    }
    const std::string before = dir.read("cut.otx");
    {
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessReadWrite));
        ASSERT_EQ(FileContainerWriter(c).appendContentList({memoryItem("a", newer, 1)}, true, true),
                  std::vector<std::uint32_t>{3});
    }
    const std::string after = dir.read("cut.otx");
    ASSERT_GT(after.size(), before.size());
    // The second append is a 640-byte header, an 8-byte id map, one entry, an end record and 1500
    // data bytes, 3428 in total. Counted from the old end, the entry starts at 648, the end record
    // at 1288 and the data at 1928, which is where the cuts below come from.
    const std::size_t old = before.size();
    // Inside the table header, at its end, inside the id map, the entries and the end record, and
    // inside the data.
    for (const std::size_t cut : {old + 1, old + 639, old + 640, old + 644, old + 1000, old + 2 * 640 + 8,
                                  old + 3 * 640 + 8, after.size() - 1000, after.size() - 1}) {
        SCOPED_TRACE(cut - old);
        ASSERT_LT(cut, after.size());
        // The file is rewritten from the full copy in each round, so one cut does not build on
        // what the round before appended.
        dir.write("cut.otx", after.substr(0, cut));
        EXPECT_EQ(readItem(file, "<a"), "old");
        EXPECT_EQ(readItem(file, "<b"), "bee");
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessReadWrite));
        // The incomplete table is not listed and its id is not counted, which is why the next
        // append gets 3 again.
        EXPECT_EQ(c.getTables().size(), 1u);
        EXPECT_EQ(FileContainerWriter(c).appendContentList({memoryItem("a", "again", 1)}, false, true),
                  std::vector<std::uint32_t>{3});
        c.close();
        EXPECT_EQ(dir.read("cut.otx").substr(0, old), before);
        // "again" carries revision 1 and so wins over "old" at revision 0; had the cut table been
        // kept, the later open would fail on it.
        EXPECT_EQ(readItem(file, "<a"), "again");
        EXPECT_EQ(readItem(file, "<b"), "bee");
    }
}

TEST(FileContainerWriter, ReservedDataAndProductVersion)
{
    TempDir dir;
    const auto file = dir / "product.otx";
    const std::vector<std::uint8_t> twelve(12, 0x5A);
    {
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessWrite));
        FileContainerWriter w(c);
        // The order of calls matters in this test. Reserved data has to go in before the first
        // append, because it lies in front of the part-info header and the tables, and the product
        // version has to follow it, because setting reserved data clears the version.
        ASSERT_TRUE(w.setReservedData(twelve, true));
        EXPECT_EQ(c.getProductVersion(), "");
        ASSERT_TRUE(w.setProductVersion("7.1.2"));
        EXPECT_EQ(c.getProductVersion(), "7.1.2");
        EXPECT_FALSE(w.setReservedData(std::vector<std::uint8_t>(10, 1), true)); // keeps its size
        ASSERT_TRUE(w.setReservedData(std::vector<std::uint8_t>(12, 0x33), true));
        EXPECT_EQ(c.getProductVersion(), ""); // cleared with the reserved data
        ASSERT_TRUE(w.setProductVersion("8.0"));
        EXPECT_EQ(w.appendContentList({memoryItem("a", "abc")}, false, true).size(), 1u);
    }
    const std::string b = dir.read("product.otx");
    EXPECT_EQ(u32(b, 132), 1u); // reserved-data header first, its data at 256
    EXPECT_EQ(u32(b, 144), 12u);
    EXPECT_EQ(u32(b, 148), 12u);
    EXPECT_EQ(b.substr(256, 12), std::string(12, '\x33'));
    // The 12 reserved bytes end at 256 + 12 = 268. From there the offsets of a container without
    // reserved data apply again, so the part-info field is at 268 + 132 = 400 and the first table
    // at 268 + 256 = 524.
    EXPECT_EQ(u32(b, 268 + 132), 2u); // then the part-info header
    EXPECT_EQ(u32(b, 268 + 256), 1u); // then the first table

    FileContainerStorage c;
    ASSERT_TRUE(c.open(bpath(file), "<a", IStorage::eAccessRead));
    EXPECT_EQ(c.getProductVersion(), "8.0");
    std::vector<std::uint8_t> reserved;
    // Item "a" is open here, and the true asks for the container's reserved data instead of the
    // item's.
    ASSERT_TRUE(c.getReservedData(reserved, true));
    EXPECT_EQ(reserved, std::vector<std::uint8_t>(12, 0x33));
}

// New reserved data would go where the part-info header and the first table are.
TEST(FileContainerWriter, ReservedDataNeverOverwritesTables)
{
    TempDir dir;
    const auto file = dir / "tables.otx";
    {
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessWrite));
        ASSERT_EQ(FileContainerWriter(c).appendContentList({memoryItem("a", "abc")}, false, true).size(), 1u);
    }
    const std::string before = dir.read("tables.otx");
    {
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessReadWrite));
        EXPECT_FALSE(FileContainerWriter(c).setReservedData(std::vector<std::uint8_t>(12, 1), true));
        // Inside an item too small to hold a reserved-data header.
        ASSERT_TRUE(c.openContent("a", FileContainer::kAnyRevision));
        EXPECT_FALSE(FileContainerWriter(c).setReservedData(std::vector<std::uint8_t>(1, 1), false));
    }
    EXPECT_EQ(dir.read("tables.otx"), before);
    EXPECT_EQ(readItem(file, "<a"), "abc");
}

TEST(FileContainerWriter, CompressedDocumentReadsBackFromAContainerItem)
{
    // Installed before the opens below, since one of the two names leads to an item inside a
    // container.
    FileContainerItemStorage::installStreamOpener();
    TempDir dir;
    OV::GP::MemoryStorage memory;
    ASSERT_TRUE(memory.init(IStorage::eAccessWrite, 0, 4096));
    const std::string text(5000, 'w');
    {
        OV::GP::CompressedStream out;
        ASSERT_TRUE(out.initStorage("Tessora", 2, &memory));
        out.writeU32(0x01020304);
        out.writeRaw(text.data(), text.size());
    }
    // Taken after the block above has ended the compressed stream. The storage's write position
    // serves as the document's length.
    const std::string doc(reinterpret_cast<const char*>(memory.getData()), static_cast<std::size_t>(memory.getPos64()));
    const auto file = dir / "db.otx";
    {
        FileContainerStorage c;
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessWrite));
        ASSERT_EQ(FileContainerWriter(c).appendContentList({memoryItem("sound.db", doc)}, false, true).size(), 1u);
    }
    dir.write("plain.db", doc);
    // The same bytes are read once as a container item and once as a plain file, so a difference
    // between the rounds points to the item path.
    for (const FileName& name : {FileName(FileName(bpath(file)).getFull() + "<sound.db"),
                                 FileName(bpath(dir / "plain.db"))}) {
        // getFull leaves out the subpath, so it is added to tell the two rounds apart in a failure
        // message.
        SCOPED_TRACE(name.getFull() + name.getSubpath());
        OV::GP::CompressedFileStream in;
        ASSERT_TRUE(in.open(name, IStorage::eAccessRead, "Tessora", 2));
        unsigned version = 0;
        // The versions are checked ahead of the payload, and the reads then follow the order of
        // the writes: the number first, then the 5000 characters.
        EXPECT_EQ(in.getCompressedStorage().checkReadVersions(version), 1);
        EXPECT_EQ(in.readU32(), 0x01020304u);
        std::string back(text.size(), '\0');
        EXPECT_EQ(in.getCompressedStorage().read(back.data(), back.size()), back.size());
        EXPECT_EQ(back, text);
    }
}
