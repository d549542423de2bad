/*
 * Exercises four core services against real objects: the elevation prompt, the pool-backed vector
 * allocator, the monolith header lookup and the timestamp cache. The prompt functor and the
 * timestamp cache are process-wide statics, so the tests that use them put them back before they
 * end. The header test writes real bytes to a temporary file and opens it through BFile; a reader
 * subclass replaces only the entry walk, which leaves the header checks to decide the result.
 */
#include "Core/BRegistry.h"
#include "Core/Monolith/BMonolith.h"
#include "Core/BFile.h"
#include "Core/BPoolMem.h"
#include "Core/RTMemAllocator.h"
#include "TestSupport.h"

#include "gp/Message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

using OV::GP::Message;

TEST(BRegistry, ElevationIsAskedUntilTheFirstConfirmation)
{
    // Two answers for three requests: the third must return true from the remembered OK, since
    // another box would index past this vector. The test needs a process in which no OK was given
    // before, or the first request would not ask.
    std::vector<Message::eButton> answers{Message::eButtonCancel, Message::eButtonOK};
    int asked = 0;
    Message::s_showMessageFunctor = [&](OV::GP::CharSequence<char> text, Message::eType type, Message::eButton def,
                                        Message::eIcon icon, const char*) {
        EXPECT_EQ(text.str(), "Please confirm the following dialog to make changes permanent");
        EXPECT_EQ(type, Message::eTypeOKCancel);
        EXPECT_EQ(def, Message::eButtonNone);
        EXPECT_EQ(icon, Message::eIconWarning);
        return answers[static_cast<std::size_t>(asked++)];
    };
    EXPECT_FALSE(BRegistry::RequestElevationMessage());
    EXPECT_TRUE(BRegistry::RequestElevationMessage());
    EXPECT_TRUE(BRegistry::RequestElevationMessage());
    EXPECT_EQ(asked, 2) << "no box after the first OK";
    // The functor captures answers and asked by reference, so it has to be gone before they leave
    // scope.
    Message::s_showMessageFunctor = nullptr;
}

TEST(RTMemAllocator, VectorStorageComesFromAndReturnsToThePool)
{
    BPoolMemInstance<PMThreadSync::LikelyConcurrent> pool;
    ASSERT_TRUE(pool.AddNewArena(1 << 16));
    {
        std::vector<int, RT_MEM::Allocator<int>> v{RT_MEM::Allocator<int>(&pool)};
        // 1000 ints take 4000 bytes out of the 65,536-byte arena; the check below is a lower bound
        // because a pool may round the block up or add bookkeeping.
        v.resize(1000);
        EXPECT_GE(pool.GetBytesInUse(), 4000u);
    }
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
    // A default-constructed allocator carries no pool, yet the resize must still succeed.
    std::vector<int, RT_MEM::Allocator<int>> heap;
    heap.resize(10);
    EXPECT_EQ(heap.get_allocator().pool(), nullptr);

    // Once the pool is fixed, a request for 1 << 20 = 1,048,576 bytes cannot fit the 65,536-byte
    // arena and has to surface as std::bad_alloc, which is what std::vector expects of an
    // allocator.
    pool.SetFixed(true);
    std::vector<char, RT_MEM::Allocator<char>> big{RT_MEM::Allocator<char>(&pool)};
    EXPECT_THROW(big.resize(1 << 20), std::bad_alloc);
}

// A reader whose entry walk always lands on a fixed position, so the header checks run on real
// bytes of a real file.
class FixedEntryReader : public BMonolith::MonolithBase {
protected:
    bool LocateEntryInt(BFile&, const BFileName&, int& offset) override
    {
        offset = 4;
        return true;
    }
};

// Builds the 31-byte header with its multi-byte fields in native or reversed byte order, so that
// one reader can be tried with both.
std::vector<unsigned char> sampleHeader(std::uint32_t magic, std::uint16_t version, bool swapped)
{
    std::vector<unsigned char> h(31, 0);
    auto put32 = [&](int at, std::uint32_t v) {
        if (swapped)
            v = __builtin_bswap32(v);
        // Offsets such as 6 and 19 are not multiples of four, so the value is copied bytewise
        // instead of being stored through a cast pointer.
        std::memcpy(&h[at], &v, 4);
    };
    put32(0, magic);
    std::uint16_t ver = swapped ? __builtin_bswap16(version) : version;
    std::memcpy(&h[4], &ver, 2);
    put32(6, 273);
    h[14] = 3;
    put32(19, 1234); // data length
    return h;
}

TEST(BMonolith, SampleHeaderChecks)
{
    struct Row {
        const char* name;
        std::uint32_t magic;
        std::uint16_t version;
        bool swapped;
        bool ok;
    };
    const Row rows[] = {
        {"native", 0x16ccf80a, 273, false, true},
        {"other byte order", 0x16ccf80a, 273, true, true},
        {"version 274", 0x16ccf80a, 274, false, false},
        {"patch magic", 0x4916e63c, 273, false, false},
    };
    tessora::test::TempDir dir;
    for (const Row& row : rows) {
        // Four filler bytes put the header at offset 4, the place FixedEntryReader reports; a
        // reader that ignored the offset would see 0xEE instead of the magic.
        std::vector<unsigned char> bytes(4, 0xEE);
        auto h = sampleHeader(row.magic, row.version, row.swapped);
        bytes.insert(bytes.end(), h.begin(), h.end());
        const auto path = dir / "c.otm";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        BFile file;
        BFileName name;
        name.FromOSPathUnicode(path.string().c_str(), 2);
        ASSERT_EQ(file.Open(name, false, false, 0), 0);
        FixedEntryReader reader;
        int position = 0;
        EXPECT_EQ(reader.LocateSample(file, BFileName("s.wav", false), position), row.ok) << row.name;
        if (row.ok) {
            // On success the position lies just behind the header, 4 + 31 = 35, where the sample
            // data would start.
            EXPECT_EQ(position, 4 + 31) << row.name;
            EXPECT_EQ(reader.GetSampleLength(), 1234u) << row.name;
            // This also holds for the byte-swapped row, so the stored header must already be in
            // native order when it is handed out.
            EXPECT_EQ(BMonolith::Entry::FromBytes(reader.GetSample()).getLibraryID(), 273u);
        }
        position = 0;
        EXPECT_FALSE(reader.LocateSample(file, BFileName(), position)) << "empty inner path";
        // Each lookup accepts only its own magic: the last row fails as a sample and passes as a
        // patch, the others the reverse.
        EXPECT_EQ(reader.LocatePatch(file, BFileName("p.oti", false), position), row.magic == 0x4916e63c) << row.name;
    }
}

TEST(BMonolith, LibraryIdsOfOlderHeadersAreDecimalNibbles)
{
    BMonolith::Entry entry;
    // Below version 273 each decimal digit becomes one hexadecimal digit: 1234 turns into 0x1234,
    // which is 4660. From 273 on the number is returned as it is.
    entry.libraryId = 1234;
    entry.version = 272;
    EXPECT_EQ(entry.getLibraryID(), 0x1234u);
    entry.version = 273;
    EXPECT_EQ(entry.getLibraryID(), 1234u);
}

TEST(BMonolith, TimestampCache)
{
    // The cache is shared by the whole process, so it is emptied first to make the miss below
    // certain, and again at the end to keep the entry from later tests.
    BMonolith::Monolith::ResetTimestampCache();
    const BFileName a("a.otx", false);
    const boost::posix_time::ptime first(boost::gregorian::date(2020, 1, 2));
    boost::posix_time::ptime t;
    EXPECT_FALSE(BMonolith::Monolith::GetTimestampCached(a, t));
    BMonolith::Monolith::PutToTimestampCache(a, first);
    EXPECT_TRUE(BMonolith::Monolith::GetTimestampCached(a, t));
    EXPECT_EQ(t, first);
    EXPECT_FALSE(BMonolith::Monolith::GetTimestampCached(BFileName("b.otx", false), t));
    BMonolith::Monolith::ResetTimestampCache();
}

} // namespace
