/*
 * Builds small container files with ContainerBuilder, writes them to a temporary folder and checks
 * how they are opened, searched, read and extracted. FileContainerStorage works on the whole
 * container, where an item is first looked up or opened and then read at its container position;
 * FileContainerItemStorage shows one item as if it were a file of its own. Sub-paths starting with
 * "<" link the two, naming an item by name or by id. Many cases change single bytes or offsets of
 * a valid container, so the positions used here depend on the exact layout.
 */
#include "gp/FileContainerStorage.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "ContainerFixture.h"
#include "TestSupport.h"
#include "gp/FileName.h"
#include "gp/FileStream.h"
#include "gp/Stream.h"

using OV::GP::FileContainer;
using OV::GP::FileContainerItemStorage;
using OV::GP::FileContainerStorage;
using OV::GP::FileContentRange;
using OV::GP::FileName;
using OV::GP::FileStream;
using OV::GP::IStorage;
using OV::GP::Stream;
using tessora::test::ContainerBuilder;
using tessora::test::FixtureItem;
using tessora::test::TempDir;

namespace {

// Asks for no particular revision; a lookup then returns the highest one stored.
constexpr std::uint32_t kAny = FileContainer::kAnyRevision;

// The test helpers use std::filesystem paths and the library takes boost ones, so the path crosses
// over as text.
boost::filesystem::path bpath(const std::filesystem::path& p)
{
    return boost::filesystem::path(p.string());
}

// The sub-path is appended to the full file name as it is, giving for example "one.otx<a". An
// empty one leaves the plain file name.
FileName itemName(const std::filesystem::path& file, const std::string& subpath)
{
    return FileName(FileName(bpath(file)).getFull() + subpath);
}

std::string readAll(IStorage& storage, std::size_t count)
{
    std::string out(count, '\0');
    // Shrinking to the count really read lets callers ask for too much and see where the data
    // ends.
    out.resize(storage.read(out.data(), count));
    return out;
}

// The container every layout test starts from: one item "a" of 3 bytes, 640-byte records.
std::string oneItemContainer()
{
    ContainerBuilder b;
    b.partInfo(0, 1);
    b.table({{"a", "xyz", 1}});
    return b.str();
}

} // namespace

TEST(FileContainerStorage, ReadsTheNewContainerLayoutAtItsExactOffsets)
{
    TempDir dir;
    const auto file = dir.write("one.otx", oneItemContainer());
    // 256 bytes of meta header, three 640-byte blocks (table header, item record, end record) and
    // 3 data bytes: 256 + 1920 + 3 = 2179.
    ASSERT_EQ(std::filesystem::file_size(file), 2179u);
    EXPECT_TRUE(FileContainer::isContainerFile(bpath(file)));

    FileContainerStorage c;
    ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessRead));
    EXPECT_TRUE(c.isOpen());
    EXPECT_EQ(c.getStem(), "one");
    EXPECT_EQ(c.getExtension(), "otx");
    EXPECT_EQ(c.getMetaHeaderFlags() & FileContainerStorage::kSeenPartInfo, FileContainerStorage::kSeenPartInfo);
    ASSERT_EQ(c.getTables().size(), 1u);
    EXPECT_EQ(c.getTables()[0].position, 256);
    EXPECT_EQ(c.getTables()[0].entryCount, 1u);
    EXPECT_EQ(c.getTables()[0].dataSize, 3u);

    FileContentRange range;
    ASSERT_TRUE(c.getContentRangeOfItem("a", kAny, range));
    // The data follows the last record: 256 + 3 * 640 = 2176. With a single part, the offset in
    // the part is the same number.
    EXPECT_EQ(range.position, 2176);
    EXPECT_EQ(range.length, 3);
    EXPECT_EQ(range.partIndex, 0u);
    EXPECT_EQ(range.offsetInPart, 2176);
    EXPECT_EQ(range.lengthInPart, 3);
    // Asked before openContent(), since an open content blocks queries on the container.
    EXPECT_EQ(c.queryMaxId(), 1u);

    ASSERT_TRUE(c.openContent("a", kAny));
    EXPECT_EQ(c.getCurrentSubpath(), "<a");
    // Container-level queries refuse while a content is open.
    EXPECT_FALSE(c.getContentRangeOfItem("a", kAny, range));
    c.close();
    EXPECT_FALSE(c.isOpen());
    EXPECT_TRUE(c.getStem().empty());
}

TEST(FileContainerStorage, NewestRevisionWinsUnlessOneIsAskedFor)
{
    TempDir dir;
    ContainerBuilder b;
    b.partInfo(0, 1);
    // Items are given as name, data, id and revision. The newest "a" sits in the middle table, so
    // taking simply the first or the last match would fail the test.
    b.table({{"a", "old", 1, 0}, {"b", "bee", 2, 0}});
    // Only this table is built with the extra argument, which gives it the id map that the lookup
    // of id 3 goes through; id 2 lies in a table without one.
    b.table({{"a", "newer!", 3, 3}}, true);
    b.table({{"a", "mid", 4, 1}});
    const auto file = dir.write("rev.otx", b.str());

    struct Case {
        const char* label;
        bool byName;
        std::uint32_t id;
        std::uint32_t revision;
        bool found;
        const char* data;
    };
    const Case cases[] = {
        {"any revision by name", true, 0, kAny, true, "newer!"},
        {"revision 0 by name", true, 0, 0, true, "old"},
        {"revision 1 by name", true, 0, 1, true, "mid"},
        {"missing revision", true, 0, 7, false, ""},
        {"id 3 through the id map", false, 3, kAny, true, "newer!"},
        {"id 3 with a wrong revision", false, 3, 0, false, ""},
        {"id 2 by scanning", false, 2, kAny, true, "bee"},
        {"unknown id", false, 9, kAny, false, ""},
    };
    FileContainerStorage c;
    ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessRead));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        FileContainerStorage::tContentParseInfo info;
        // An id does not override the revision: id 3 is stored with revision 3, so asking for id 3
        // with revision 0 finds nothing.
        const bool found = k.byName ? c.getContentInfoOfItem("a", k.revision, info)
                                    : c.getContentInfoOfItem(k.id, k.revision, info);
        ASSERT_EQ(found, k.found);
        if (!found)
            continue;
        // The lookup only tells where the data lies. The position counts from the start of the
        // container, so the container itself is moved there and read.
        c.seek64(info.range.position, IStorage::eSeekBegin);
        EXPECT_EQ(readAll(c, static_cast<std::size_t>(info.range.length)), k.data);
    }
    // The highest id counts over all tables, even though id 4 belongs to the older revision 1.
    EXPECT_EQ(c.queryMaxId(), 4u);
}

TEST(FileContainerStorage, SubpathGrammar)
{
    TempDir dir;
    ContainerBuilder b;
    b.partInfo(0, 1);
    b.table({{"a", "alpha", 3}, {"Samples/C3.ocw", "wave", 12}});
    const auto file = dir.write("lib.otx", b.str());

    struct Case {
        const char* subpath;
        bool opens;
        const char* fullSubpath;
    };
    // "<<12>" names an item by decimal id and "<name" by name; text after the closing ">" is
    // ignored. 99999999999 does not fit in 32 bits, whereas "<<5>" is well formed but matches no
    // item.
    const Case cases[] = {
        {"<<12>", true, "<Samples/C3.ocw"},
        {"<<12>trailing", true, "<Samples/C3.ocw"},
        {"<a", true, "<a"},
        {"<Samples/C3.ocw", true, "<Samples/C3.ocw"},
        {"<<12", false, ""},
        {"<<x>", false, ""},
        {"<<99999999999>", false, ""},
        {"<<5>", false, ""},
        {"<a<b", false, ""},
        {"<missing", false, ""},
        {"", false, ""},
        {"a", false, ""},
    };
    FileContainerStorage c;
    ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessRead));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.subpath);
        // The storage is reused for all cases, so order matters: "<<12" comes right after a
        // successful open and must leave no content open, not the previous one.
        EXPECT_EQ(c.openContentFromSubpath(k.subpath, kAny), k.opens);
        // The reported sub-path uses the item's name even when it was opened by id.
        EXPECT_EQ(c.getCurrentSubpath(), k.fullSubpath);
        EXPECT_EQ(c.hasOpenContent(), k.opens);
        // The static check starts from the file name alone and must agree with what the open
        // storage does.
        EXPECT_EQ(FileContainer::isContainerFileContent(FileName(bpath(file)), k.subpath), k.opens);
    }
    // The sub-path given at open opens the item right away.
    FileContainerStorage direct;
    ASSERT_TRUE(direct.open(itemName(file, "<<12>"), IStorage::eAccessRead));
    ASSERT_NE(direct.getOpenContentInfo(), nullptr);
    EXPECT_EQ(direct.getOpenContentInfo()->id, 12u);
    FileContainerStorage bad;
    // A bad sub-path fails the whole open, although the container itself is intact.
    EXPECT_FALSE(bad.open(itemName(file, "<<12"), IStorage::eAccessRead));
    EXPECT_FALSE(bad.isOpen());
}

TEST(FileContainerStorage, ItemLengthsFollowTheNextRecord)
{
    TempDir dir;
    // Record format 0 has 160-byte records. The last argument of table() sets the stored offsets:
    // "first" runs from 0 to 2, "empty" from 2 to 2, and "last" starts at 2.
    ContainerBuilder b(0);
    // The end record holds 0, which stands for the data size; "empty" has no bytes at all.
    b.table({{"first", "12", 1}, {"empty", "", 2}, {"last", "3456", 3}}, false, {0, 2, 2, 0});
    const auto file = dir.write("small.otx", b.str());

    FileContainerStorage c;
    ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessRead));
    EXPECT_EQ(c.getRecordFormat(), 0u);
    FileContentRange range;
    ASSERT_TRUE(c.getContentRangeOfItem("last", kAny, range));
    // The end record's 0 is taken as the data size 6, so the length is 6 - 2 = 4.
    EXPECT_EQ(range.length, 4);
    // Five blocks (table header, three items, end record) and the 2 bytes of "first" come before
    // it. No meta header was added, so the table starts at offset 0.
    EXPECT_EQ(range.position, static_cast<std::int64_t>(160 * 5 + 2));
    // An item without bytes is listed but cannot be opened.
    EXPECT_FALSE(c.openContent("empty", kAny));
    EXPECT_TRUE(c.openContent("first", kAny));
}

TEST(FileContainerStorage, PlainFilesAndMissingFiles)
{
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes.push_back(static_cast<char>(i * 7 + 1));
    const auto file = dir.write("plain.bin", bytes);
    EXPECT_FALSE(FileContainer::isContainerFile(bpath(file)));

    FileContainerStorage c;
    // A file that is no container still opens, as plain storage without items.
    ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessRead));
    EXPECT_EQ(c.getCurrentStorageSize(), 100);
    // 200 bytes are asked for and the 100 present come back.
    EXPECT_EQ(readAll(c, 200), bytes);
    EXPECT_FALSE(c.openContentFromSubpath("<a", kAny));

    FileContainerStorage missing;
    EXPECT_FALSE(missing.open(bpath(dir / "nothing.otx"), "", IStorage::eAccessRead));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(FileContainer::isContainerFile(bpath(dir / "nothing.otx")));
}

TEST(FileContainerStorage, DamagedContainersFailToOpen)
{
    const std::string good = oneItemContainer(); // part-info 0, table 256, data 2176..2178
    // One change to the valid container: either a cut to a new length, or a number of 4 or 8 bytes
    // written at a position.
    struct Case {
        const char* label;
        std::size_t at; // patch position; npos = truncate to `value` bytes
        int width;
        std::uint64_t value;
        // The probe already rejects it: the file then opens as a plain file without items.
        bool opensAsPlainFile = false;
    };
    constexpr std::size_t kCut = std::string::npos;
    // Several values sit right at a limit: 2178 is one byte short of the full 2179, and a data
    // size of 4 is one more than the 3 bytes present. 0xFFFFFF00 is -256 when read as a signed
    // 32-bit number.
    const Case cases[] = {
        {"data area cut short", kCut, 0, 2178},
        {"table records cut short", kCut, 0, 1000},
        {"entry count far beyond the file", 256 + 16, 4, 0xFFFFFFFFu},
        {"data size far beyond the file", 256 + 24, 8, 0x8000000000000010ull},
        {"data size just beyond the file", 256 + 24, 8, 4},
        {"id map flag with a huge count", 256 + 16, 4, 0x7FFFFFFF},
        {"table marker broken", 256 + 8, 8, 0},
        {"unknown record format", 256, 4, 7},
        {"meta trailing length past the end", 148, 4, 0x7FFFFFF0, true},
        {"meta trailing length pointing backwards", 148, 4, 0xFFFFFF00u, true},
    };
    TempDir dir;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        std::string bytes = good;
        if (k.at == kCut) {
            bytes.resize(k.value);
        } else if (k.width == 4) {
            ContainerBuilder::put32(bytes, k.at, static_cast<std::uint32_t>(k.value));
            // The label selects this extra change, so rewording that label would drop the flag at
            // 256 + 20 and with it the point of the case.
            if (std::string(k.label).find("id map") != std::string::npos)
                ContainerBuilder::put32(bytes, 256 + 20, 1);
        } else {
            ContainerBuilder::put64(bytes, k.at, k.value);
        }
        const auto file = dir.write("bad.otx", bytes);
        std::vector<FileContainer::tMetaHeader> headers;
        // The probe accepts containers whose tables are damaged; here only broken meta headers
        // turn it away. A positive answer therefore does not promise that open() succeeds.
        EXPECT_EQ(FileContainer::isContainerFile(bpath(file), &headers), !k.opensAsPlainFile);
        EXPECT_LE(headers.size(), 1u);
        FileContainerStorage c;
        // Damage behind an accepted meta header fails the open, while a rejected meta header
        // leaves a plain file that opens. In both cases "<a" must not be found.
        EXPECT_EQ(c.open(bpath(file), "", IStorage::eAccessRead), k.opensAsPlainFile);
        EXPECT_FALSE(c.openContentFromSubpath("<a", kAny));
        FileContainerItemStorage item;
        EXPECT_FALSE(item.open(itemName(file, "<a"), IStorage::eAccessRead));
        EXPECT_EQ(item.getContainer(), nullptr);
    }
}

TEST(FileContainerStorage, BogusPartCountAndItemOffsetsAreContained)
{
    TempDir dir;
    {
        // The part-info header claims four billion parts; only part 0 exists.
        ContainerBuilder b;
        b.partInfo(0, 0xFFFFFFFFu);
        b.table({{"a", "xyz", 1}});
        const auto file = dir.write("parts.otx", b.str());
        FileContainerStorage c;
        ASSERT_TRUE(c.open(itemName(file, "<a"), IStorage::eAccessRead));
        // The count reflects the parts found, not the number claimed in the header.
        EXPECT_EQ(c.getPartCount(), 1);
        c.seek64(c.getOpenContentInfo()->range.position, IStorage::eSeekBegin);
        EXPECT_EQ(readAll(c, 3), "xyz");
    }
    {
        // Entry offsets that point outside the table's data area name no item.
        ContainerBuilder b;
        // The data area holds 6 bytes. "past" starts at 50, beyond its end; "backwards" starts at
        // 3 while the next record says 1, which would give a negative length.
        b.table({{"past", "abc", 1}, {"backwards", "def", 2}}, false, {50, 3, 1});
        const auto file = dir.write("offsets.otx", b.str());
        FileContainerStorage c;
        // Bad item offsets do not spoil the container: it opens, and only the items are refused.
        ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessRead));
        EXPECT_FALSE(c.openContent("past", kAny));
        EXPECT_FALSE(c.openContent("backwards", kAny));
    }
    {
        // A garbage table after the meta headers is no intact container.
        ContainerBuilder b;
        b.partInfo(0, 1);
        // 700 bytes are more than one 640-byte block, so the content has to cause the failure, not
        // a lack of bytes.
        b.raw(std::string(700, 'g'));
        const auto file = dir.write("garbage.otx", b.str());
        FileContainerStorage c;
        EXPECT_FALSE(c.open(bpath(file), "", IStorage::eAccessRead));
    }
    {
        // Bytes that start another table header but stop short of it.
        std::string bytes = oneItemContainer();
        // 100 bytes are too few for another 640-byte table header, so leftover bytes after the
        // last table also fail the open.
        bytes += std::string(100, '\0');
        const auto file = dir.write("tail.otx", bytes);
        FileContainerStorage c;
        EXPECT_FALSE(c.open(bpath(file), "", IStorage::eAccessRead));
    }
}

TEST(FileContainerStorage, ReservedDataAndProductVersion)
{
    TempDir dir;
    // 31 characters are the longest version text that is kept whole.
    const std::string version31 = "1234567890123456789012345678901";
    ContainerBuilder b;
    b.reservedData("0123456789AB", version31);
    b.partInfo(77, 1);
    b.table({{"a", "xyz", 1}});
    const auto file = dir.write("product.otx", b.str());

    FileContainerStorage c;
    // The sub-path opens "a" at once, which the two getReservedData() calls below depend on.
    ASSERT_TRUE(c.open(bpath(file), "<a", IStorage::eAccessRead));
    EXPECT_EQ(c.getPartInfoUserValue(), 77u);
    EXPECT_EQ(c.getProductVersion(), version31);
    std::vector<std::uint8_t> data;
    EXPECT_FALSE(c.getReservedData(data, false)); // a content is open
    // The second argument decides whether the call may go ahead while a content is open.
    ASSERT_TRUE(c.getReservedData(data, true));
    EXPECT_EQ(std::string(data.begin(), data.end()), "0123456789AB");

    // Without a reserved-data header nothing is returned and the vector stays as it was.
    const auto plain = dir.write("plain.otx", oneItemContainer());
    FileContainerStorage p;
    ASSERT_TRUE(p.open(bpath(plain), "", IStorage::eAccessRead));
    // Starts with known bytes, so a failed call that clears or resizes the vector would show.
    std::vector<std::uint8_t> kept{9, 9};
    EXPECT_FALSE(p.getReservedData(kept, true));
    EXPECT_EQ(kept, (std::vector<std::uint8_t>{9, 9}));
    EXPECT_TRUE(p.getProductVersion().empty());

    // A stored length beyond the file is refused before anything is allocated.
    std::string bytes = b.str();
    // Offset 144 lies in the first meta header, here the reserved-data one, and holds the length
    // of its data.
    ContainerBuilder::put32(bytes, 144, 0xFFFFFFF0u);
    const auto lying = dir.write("lying.otx", bytes);
    FileContainerStorage l;
    // The false length does not stop the container from opening; it only matters once the reserved
    // data is asked for.
    ASSERT_TRUE(l.open(bpath(lying), "", IStorage::eAccessRead));
    EXPECT_FALSE(l.getReservedData(kept, true));
}

TEST(FileContainerStorage, ProductVersionTextIsCutToItsArea)
{
    FileContainer::tMetaHeader h;
    h.setProductVersion(std::string(40, 'v'));
    EXPECT_EQ(h.productVersion(), std::string(31, 'v'));
    EXPECT_EQ(h.bytes[128], 0);
    // A shorter text after a longer one must leave none of the old characters behind.
    h.setProductVersion("2.1");
    EXPECT_EQ(h.productVersion(), "2.1");
}

TEST(FileContainerItemStorage, ReadsOneItemThroughStreams)
{
    TempDir dir;
    ContainerBuilder b;
    b.partInfo(0, 1);
    // The data is 8 bytes: four for a number, lowest byte first, so 44 33 22 11 reads as
    // 0x11223344, then "tail". The neighbours would show up if a read crossed the item's borders.
    b.table({{"before", "BEFORE", 1}, {"data", std::string("\x44\x33\x22\x11" "tail", 8), 2}, {"after", "AFTER", 3}});
    const auto file = dir.write("items.otx", b.str());

    FileContainerItemStorage item;
    ASSERT_TRUE(item.open(itemName(file, "<data"), IStorage::eAccessRead));
    ASSERT_NE(item.getContainer(), nullptr);
    EXPECT_FALSE(item.isLocked());
    // Position 0 is the start of the item, not of the container.
    EXPECT_EQ(item.getPos64(), 0);
    Stream s(&item);
    EXPECT_EQ(s.readU32(), 0x11223344u);
    EXPECT_EQ(readAll(item, 100), "tail"); // the window ends with the item
    // Reading short sets the error state, and the seek below clears it again.
    EXPECT_TRUE(item.hasError());
    item.seek64(4, IStorage::eSeekBegin);
    EXPECT_TRUE(item.isGood());
    EXPECT_EQ(readAll(item, 4), "tail");

    // FileStream opens an item when the name carries a sub-path.
    FileStream in;
    ASSERT_TRUE(in.open(itemName(file, "<<3>"), IStorage::eAccessRead));
    // With a sub-path in the name, the stream's current storage is the item storage, so reads stay
    // within the item.
    EXPECT_EQ(in.getStorage(), in.getItemStorage());
    EXPECT_EQ(readAll(*in.getStorage(), 10), "AFTER");
    in.close();
    // The same stream is used again after close(), so a failed open cannot be hidden by the
    // earlier item.
    EXPECT_FALSE(in.open(itemName(file, "<nothing"), IStorage::eAccessRead));
}

TEST(FileContainerItemStorage, RefusesWhatNamesNoItemAndNeverReplacesTheContainer)
{
    TempDir dir;
    ContainerBuilder b;
    b.partInfo(0, 1);
    b.table({{"a", "xyz", 1}, {"empty", "", 2}});
    const auto file = dir.write("keep.otx", b.str());

    struct Case {
        const char* label;
        std::string subpath;
        IStorage::eAccessMode mode;
    };
    const Case cases[] = {
        {"no sub-path", "", IStorage::eAccessRead},
        {"empty item", "<empty", IStorage::eAccessRead},
        {"unknown item", "<zzz", IStorage::eAccessRead},
        {"write-only would replace the file", "<a", IStorage::eAccessWrite},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        FileContainerItemStorage item;
        // The access mode matters as much as the name: "<a" exists, yet opening it write-only is
        // refused.
        EXPECT_FALSE(item.open(itemName(file, k.subpath), k.mode));
        EXPECT_EQ(item.getContainer(), nullptr);
        // Compared after each refused open, so a mode that empties or rewrites the file would be
        // noticed.
        EXPECT_EQ(dir.read("keep.otx"), b.str());
    }
}

TEST(FileContainerItemStorage, ReadWriteOpenOfAContainerWithoutMetaHeadersKeepsItsBytes)
{
    TempDir dir;
    ContainerBuilder b;
    // No partInfo() call, so the file begins directly with the table.
    b.table({{"a", "xyz", 1}});
    const auto file = dir.write("bare.otx", b.str());
    {
        // The inner block destroys the item storage before the file is compared, so anything
        // written on closing would be seen too.
        FileContainerItemStorage item;
        ASSERT_TRUE(item.open(itemName(file, "<a"), IStorage::eAccessReadWrite));
        EXPECT_EQ(readAll(item, 3), "xyz");
    }
    EXPECT_EQ(dir.read("bare.otx"), b.str());
}

TEST(FileContainerStorage, ExtractionStaysInsideTheTargetFolder)
{
    TempDir dir;
    ContainerBuilder b;
    b.partInfo(0, 1);
    b.table({{"good.bin", "payload", 1},
             {"../escape.bin", "evil", 2},
             {"/tmp/absolute.bin", "evil", 3},
             {"sub/../../up.bin", "evil", 4},
             {"..", "evil", 5},
             {"nested/inner.bin", "deep", 6}});
    // The archive lies one folder down, so "../escape.bin" extracted into pack/out would end up in
    // pack, still inside the temporary folder where it can be looked for.
    const auto file = dir.write("pack/archive.otx", b.str());
    const auto out = dir / "pack" / "out";
    std::filesystem::create_directories(out);

    FileContainerStorage c;
    ASSERT_TRUE(c.open(bpath(file), "", IStorage::eAccessRead));
    EXPECT_FALSE(c.extractCurrentContent(bpath(out))); // no content open

    ASSERT_TRUE(c.openContent("good.bin", kAny));
    boost::filesystem::path written;
    // The optional second argument receives the path of the file written.
    ASSERT_TRUE(c.extractCurrentContent(bpath(out), &written));
    EXPECT_EQ(written.string(), (out / "good.bin").string());
    EXPECT_EQ(dir.read("pack/out/good.bin"), "payload");
    // A caller-chosen name and the container's own folder.
    ASSERT_TRUE(c.extractCurrentContent(boost::filesystem::path(), nullptr, "copy.bin"));
    EXPECT_EQ(dir.read("pack/copy.bin"), "payload");

    for (const char* name : {"../escape.bin", "/tmp/absolute.bin", "sub/../../up.bin", ".."}) {
        SCOPED_TRACE(name);
        // Such an item can be opened and read like the others; only writing it out under its own
        // name is refused.
        ASSERT_TRUE(c.openContent(name, kAny));
        EXPECT_FALSE(c.extractCurrentContent(bpath(out)));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "pack" / "escape.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "up.bin"));

    // A name with folders stays below the target; the folder must exist.
    ASSERT_TRUE(c.openContent("nested/inner.bin", kAny));
    // Extraction does not create missing folders, so this fails until "nested" exists. The content
    // stays open after the failure, and the second try needs no new openContent().
    EXPECT_FALSE(c.extractCurrentContent(bpath(out)));
    std::filesystem::create_directories(out / "nested");
    EXPECT_TRUE(c.extractCurrentContent(bpath(out)));
    EXPECT_EQ(dir.read("pack/out/nested/inner.bin"), "deep");
}
