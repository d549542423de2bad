/*
 * Checks that a container split over several files reads and writes like one run of bytes. The
 * read tests cut a container built in memory into two files through SplitContainer, open the first
 * with FileContainerStorage and compare with the uncut bytes. Positions, seeks and sizes count
 * over the whole container, and the storage finds the part behind them. The write test goes the
 * other way: a size limit makes the storage start new parts, and the result is opened again to
 * find its item.
 */
#include "gp/MultiPartStorage.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "ContainerFixture.h"
#include "TestSupport.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileName.h"

using OV::GP::FileContainer;
using OV::GP::FileContainerItemStorage;
using OV::GP::FileContainerStorage;
using OV::GP::FileContentRange;
using OV::GP::FileName;
using OV::GP::IStorage;
using tessora::test::ContainerBuilder;
using tessora::test::TempDir;

namespace {

boost::filesystem::path bpath(const std::filesystem::path& p)
{
    return boost::filesystem::path(p.string());
}

// Reads from the current position; a short read shortens the string, so comparing the result
// checks the length as well.
std::string readAll(IStorage& storage, std::size_t count)
{
    std::string out(count, '\0');
    out.resize(storage.read(out.data(), count));
    return out;
}

// The repeating alphabet makes misplaced bytes show, except for shifts by a multiple of 26.
std::string payload(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

// A two-part container: part-info header (2 parts), one table with the 1000-byte item "big"
// at 2176; 3176 bytes in all, split after 2500 bytes, so the item runs into part 1.
struct SplitContainer {
    TempDir dir;
    std::string bytes;
    boost::filesystem::path part0;

    SplitContainer()
    {
        ContainerBuilder b;
        b.partInfo(0, 2);
        b.table({{"big", payload(1000), 1}});
        bytes = b.str();
        // The item starts at 2176, so part 0 holds its first 2500 - 2176 = 324 bytes and part 1
        // the other 676.
        part0 = bpath(dir.write("Lib.otx", bytes.substr(0, 2500)));
        dir.write("Lib.part1", bytes.substr(2500));
    }
};

} // namespace

TEST(MultiPartStorage, ReadsRunOnAcrossParts)
{
    SplitContainer s;
    FileContainerStorage c;
    ASSERT_TRUE(c.open(s.part0, "", IStorage::eAccessRead));
    EXPECT_EQ(c.getPartCount(), 2);
    EXPECT_EQ(c.getCurrentStorageSize(), 3176);

    // One read call covers both files: 100 bytes up to the cut at 2500 and 100 from part 1.
    c.seek64(2400, IStorage::eSeekBegin);
    EXPECT_EQ(readAll(c, 200), s.bytes.substr(2400, 200));
    EXPECT_EQ(c.getCurrentPartIndex(), 1);
    EXPECT_EQ(c.getPos64(), 2600);

    c.seek64(0, IStorage::eSeekBegin);
    // This read ends exactly at the cut, so the next one has to begin with the first byte of part
    // 1.
    EXPECT_EQ(readAll(c, 2500), s.bytes.substr(0, 2500));
    EXPECT_EQ(readAll(c, 10), s.bytes.substr(2500, 10));

    // Reading past the last part delivers what there is and reports the failure.
    c.seek64(3170, IStorage::eSeekBegin);
    EXPECT_EQ(readAll(c, 20), s.bytes.substr(3170));
    EXPECT_TRUE(c.hasError());
}

TEST(MultiPartStorage, SeeksFromTheEndAndRefusesPositionsPastIt)
{
    SplitContainer s;
    FileContainerStorage c;
    ASSERT_TRUE(c.open(s.part0, "", IStorage::eAccessRead));
    c.seek64(0, IStorage::eSeekEnd);
    EXPECT_EQ(c.getPos64(), 3176);
    // From the end, the offset counts backwards: 3176 - 10 = 3166.
    c.seek64(10, IStorage::eSeekEnd);
    EXPECT_EQ(c.getPos64(), 3166);
    c.seek64(-20, IStorage::eSeekCurrent);
    EXPECT_EQ(c.getPos64(), 3146);
    // 3176 itself is a valid position, one more is not, and the refusal leaves no current part.
    c.seek64(3177, IStorage::eSeekBegin);
    EXPECT_TRUE(c.hasError());
    EXPECT_EQ(c.getCurrentPartIndex(), -1);
    c.seek64(-1, IStorage::eSeekBegin);
    EXPECT_TRUE(c.hasError());
}

TEST(MultiPartStorage, PartIndexForPosition)
{
    SplitContainer s;
    FileContainerStorage c;
    ASSERT_TRUE(c.open(s.part0, "", IStorage::eAccessRead));
    struct Case {
        long long position;
        bool found;
        long long index;
        long long start;
    };
    const Case cases[] = {{20, true, 0, 0}, {2499, true, 0, 0}, {2500, true, 1, 2500},
                          {3000, true, 1, 2500}, {3176, false, 1, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.position);
        // -5 is no expected answer, so the check of index also shows that the call has set it,
        // even for 3176, which lies in no part but reports the last one.
        long long index = -5;
        long long start = 0;
        ASSERT_EQ(c.getPartIndexForPosition(k.position, index, start), k.found);
        EXPECT_EQ(index, k.index);
        if (k.found) {
            EXPECT_EQ(start, k.start);
        }
    }
}

TEST(MultiPartStorage, ItemsSpanningPartsReadWhole)
{
    SplitContainer s;
    FileContainerStorage c;
    ASSERT_TRUE(c.open(s.part0, "", IStorage::eAccessRead));
    FileContentRange range;
    ASSERT_TRUE(c.getContentRangeOfItem("big", FileContainer::kAnyRevision, range));
    EXPECT_EQ(range.position, 2176);
    EXPECT_EQ(range.partIndex, 0u);
    EXPECT_EQ(range.lengthInPart, 324);
    EXPECT_EQ(range.secondPartIndex, 1u);
    EXPECT_EQ(range.offsetInSecondPart, 0);

    FileContainerItemStorage item;
    // An item is addressed as container path, less-than sign and item name. Asking for 5000 bytes
    // shows that reading stops after the item's 1000.
    ASSERT_TRUE(item.open(FileName(FileName(s.part0).getFull() + "<big"), IStorage::eAccessRead));
    EXPECT_EQ(readAll(item, 5000), payload(1000));
}

TEST(MultiPartStorage, MissingPartMakesTheContainerFailToOpen)
{
    SplitContainer s;
    // The part-info header still counts two parts, so part 0 alone is not enough.
    std::filesystem::remove(s.dir / "Lib.part1");
    FileContainerStorage c;
    EXPECT_FALSE(c.open(s.part0, "", IStorage::eAccessRead));
}

TEST(MultiPartStorage, PartNames)
{
    TempDir dir;
    struct Case {
        const char* file;
        int index;
        const char* name;
    };
    // Index 0 and below name the file itself; above 0 the extension, if there is one, gives way to
    // the part suffix.
    const Case cases[] = {{"Lib", 0, "Lib"}, {"Lib", 3, "Lib.part3"}, {"Lib.otx", 0, "Lib.otx"},
                          {"Lib.otx", 2, "Lib.part2"}, {"Lib.otx", -1, "Lib.otx"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.file) + " " + std::to_string(k.index));
        FileContainerStorage c;
        EXPECT_EQ(c.getPartName(k.index), "");
        ASSERT_TRUE(c.open(bpath(dir / k.file), "", IStorage::eAccessWrite));
        EXPECT_EQ(c.getPartName(k.index), k.name);
        EXPECT_EQ(c.getPartFilePath(k.index).string(), (dir / k.name).string());
    }
}

TEST(MultiPartStorage, WritesFillEachPartAndRecordTheCount)
{
    TempDir dir;
    const auto path = bpath(dir / "Lib.otx");
    ContainerBuilder table;
    table.table({{"big", payload(580), 1}}); // 1920 bytes of records + 580 of data
    ASSERT_EQ(table.str().size(), 2500u);
    {
        FileContainerStorage c;
        // Each part may hold 1000 bytes, and open() at once puts 256 bytes into part 0, ahead of
        // the table.
        ASSERT_TRUE(c.open(path, "", IStorage::eAccessWrite, false, 1000));
        EXPECT_EQ(std::filesystem::file_size(dir / "Lib.otx"), 256u);
        // Appending keeps those 256 bytes; the 2500 new ones then fall as 744, 1000 and 756 into
        // the three parts.
        c.seek64(0, IStorage::eSeekEnd);
        EXPECT_EQ(c.write(table.str().data(), table.str().size()), 2500u);
        EXPECT_EQ(c.getPartCount(), 3);
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "Lib.otx"), 1000u);
    EXPECT_EQ(std::filesystem::file_size(dir / "Lib.part1"), 1000u);
    EXPECT_EQ(std::filesystem::file_size(dir / "Lib.part2"), 756u);

    std::vector<FileContainer::tMetaHeader> headers;
    ASSERT_TRUE(FileContainer::isContainerFile(path, &headers));
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_TRUE(headers[0].isPartInfoHeader());
    EXPECT_EQ(headers[0].lengthOrCount(), 3u);

    FileContainerItemStorage item;
    // The item data begins at 256 + 1920 = 2176, which is offset 176 in part 2.
    ASSERT_TRUE(item.open(FileName(FileName(path).getFull() + "<big"), IStorage::eAccessRead));
    EXPECT_EQ(readAll(item, 1000), payload(580));

    // No room at all in a part would start part after part.
    FileContainerStorage none;
    EXPECT_FALSE(none.open(bpath(dir / "Zero.otx"), "", IStorage::eAccessWrite, false, 0));
}
