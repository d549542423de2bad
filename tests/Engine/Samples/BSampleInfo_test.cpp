/*
 * Checks how a sample's slice list is built, merged, counted into loops, stored and carried by a
 * zone. The early tests drive one BSampleInfo directly through lists made by the helpers, which
 * give entries a fractional exact position so that a lost fraction shows. The serialization tests
 * write to a memory stream and read back, including short streams that have to leave the old list
 * in place. The zone tests at the end build a WAVE file with slice and beat chunks, let a zone
 * take its slices, and then send that zone through a write and a read.
 */
#include "Engine/Samples/BSampleInfo.h"

#include "Core/BFileName.h"
#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Samples/BEnrichedSampleMetaInfo.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/MemoryStream.h"

#include "../EngineTestFixture.h"
#include "../MultiTestPool.h"
#include "../SerTestSupport.h"
#include "../WaveTestSupport.h"
#include "../WaveZoneTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;

std::vector<int> positions(const BSampleInfo& info)
{
    std::vector<int> out;
    for (int i = 0; i < info.GetNumSlices(); ++i)
        out.push_back(info.GetSlice(i)->position);
    return out;
}

std::vector<int> flagsOf(const BSampleInfo& info)
{
    std::vector<int> out;
    for (int i = 0; i < info.GetNumSlices(); ++i)
        out.push_back(info.GetSlice(i)->flags);
    return out;
}

// A list of entries at `at` (exact = position + 0.25, so that a lost fraction shows), covering `end`.
void setList(BSampleInfo& info, std::int32_t end, const std::vector<int>& at, const std::vector<int>& flags = {})
{
    std::vector<BSampleInformationEntry> list;
    // `flags` may be shorter than `at`; entries beyond its end get flag 0.
    for (std::size_t i = 0; i < at.size(); ++i)
        list.push_back({at[i], static_cast<float>(at[i]) + 0.25f, i < flags.size() ? flags[i] : 0});
    // A failed ASSERT leaves this helper only, not the calling test, and it compiles here because
    // the helper returns void.
    ASSERT_TRUE(info.SetSliceList(end, list.data(), static_cast<int>(list.size())));
}

// Slices stay in the order given, unsorted and with repeats, because the code under test has to
// cope with that. Exact positions equal the whole ones; a test that needs a fraction overwrites
// it.
BEnrichedSampleMetaInfo metaWith(const std::vector<int>& slices, std::int32_t length)
{
    BEnrichedSampleMetaInfo meta;
    meta.valid = true;
    meta.numFrames = length;
    for (int p : slices)
        meta.slices.push_back({p, static_cast<float>(p)});
    return meta;
}

class SampleInfoTest : public ::testing::Test {
protected:
    // gtest runs this before it constructs the first fixture object, and the `info` member already
    // takes the global pool in its initializer, so the pool has to exist by then.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    BSampleInfo info{BPoolMem::globalPoolMem};
};

// --- lists from file metadata ---

TEST_F(SampleInfoTest, MetadataSlicesBecomeAListFromZeroToTheLength)
{
    struct Row {
        const char* name;
        std::vector<int> slices;
        std::int32_t length;
        std::vector<int> expected;
    };
    // In the first row 1000 lies 2 frames before the length 1002, so it moves there instead of
    // leaving a 2-frame slice. The lone 0 is also within 4 frames of its length 3, yet it stays,
    // since a list needs its start.
    const Row rows[] = {
        {"negative dropped, last within 4 frames moves to the end", {-10, 0, 500, 1000}, 1002, {0, 500, 1002}},
        {"leading 0 and the end added", {100, 300}, 1000, {0, 100, 300, 1000}},
        {"slices at or past the length dropped", {0, 200, 1000, 1500}, 1000, {0, 200, 1000}},
        {"file order and repeats do not matter", {300, 100, 300, 0}, 1000, {0, 100, 300, 1000}},
        {"a lone 0 stays the start of a tiny loop", {0}, 3, {0, 3}},
        {"nothing inside the length", {2000}, 1000, {0, 1000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int last = -1;
        // `info` is shared by the rows, so each call must also replace the list the previous row
        // left.
        info.InitializeFromEnrichedSample(metaWith(row.slices, row.length), 1.0, &last);
        EXPECT_EQ(positions(info), row.expected);
        EXPECT_EQ(info.GetCoveredLength(), row.length);
        // The reported last slice is the largest one in the file, before anything is dropped or
        // moved: 1500 for the row of length 1000, and 1000, not 1002, for the first row.
        EXPECT_EQ(last, *std::max_element(row.slices.begin(), row.slices.end()));
        EXPECT_EQ(flagsOf(info), std::vector<int>(row.expected.size(), 0));
    }
}

TEST_F(SampleInfoTest, MetadataKeepsExactPositionsAndAppliesTheScale)
{
    BEnrichedSampleMetaInfo meta = metaWith({0, 333, 998}, 1000);
    // The fraction .75 decides the rounding below: 333.75 / 2 = 166.875 gives 167, while cutting
    // off the fraction would give 166.
    meta.slices[1].exactPosition = 333.75f;
    info.InitializeFromEnrichedSample(meta, 1.0, nullptr);
    ASSERT_EQ(positions(info), (std::vector<int>{0, 333, 1000}));
    EXPECT_FLOAT_EQ(info.GetSlice(1)->positionF, 333.75f);
    EXPECT_FLOAT_EQ(info.GetSlice(2)->positionF, 1000.0f) << "the moved last slice sits exactly on the end";

    // The scale divides the length as well: 1000 / 2 = 500 is the new end, and 998 / 2 = 499 is
    // close enough to move onto it.
    info.InitializeFromEnrichedSample(meta, 2.0, nullptr);
    EXPECT_EQ(positions(info), (std::vector<int>{0, 167, 500})) << "positions are rounded after the division";
    EXPECT_FLOAT_EQ(info.GetSlice(1)->positionF, 333.75f / 2);
}

TEST_F(SampleInfoTest, MetadataWithoutSlicesLeavesNoList)
{
    struct Row {
        const char* name;
        BEnrichedSampleMetaInfo meta;
        double scale;
    };
    BEnrichedSampleMetaInfo invalid = metaWith({0, 100}, 1000);
    invalid.valid = false;
    const Row rows[] = {
        {"not read", invalid, 1.0},
        {"no slices", metaWith({}, 1000), 1.0},
        {"no length", metaWith({0, 100}, 0), 1.0},
        {"zero scale", metaWith({0, 100}, 1000), 0.0},
        {"scale not a number", metaWith({0, 100}, 1000), std::nan("")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A list is put in before each row; without it the checks below would pass even if the
        // call did nothing.
        setList(info, 500, {0, 250});
        info.InitializeFromEnrichedSample(row.meta, row.scale, nullptr);
        EXPECT_FALSE(info.HasSliceList()) << "the previous list is gone";
        EXPECT_EQ(info.GetNumSlices(), 0);
        EXPECT_EQ(info.GetCoveredLength(), 0);
    }
}

// --- single points and merged lists ---

TEST_F(SampleInfoTest, MergeInfoItemFindsOrInsertsWithinTheList)
{
    struct Row {
        const char* name;
        int position;
        int index;
        bool existed;
        std::vector<int> after;
    };
    // A position past the last entry is refused with -1 and not appended, whereas one before the
    // first is inserted at index 0, even when negative.
    const Row rows[] = {
        {"existing point", 100, 1, true, {0, 100, 200}},
        {"between two points", 50, 1, false, {0, 50, 100, 200}},
        {"before the first", -5, 0, false, {-5, 0, 100, 200}},
        {"past the last", 300, -1, false, {0, 100, 200}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setList(info, 200, {0, 100, 200}, {0, 4, 0});
        // Starts as the opposite of the expected answer, so a call that forgets to write the flag
        // fails, also when it returns -1.
        bool existed = !row.existed;
        EXPECT_EQ(info.MergeInfoItem(row.position, &existed), row.index);
        EXPECT_EQ(existed, row.existed);
        EXPECT_EQ(positions(info), row.after);
        EXPECT_EQ(info.GetCoveredLength(), 200);
        const BSampleInformationEntry* at = info.GetSlice(row.index);
        // Index -1 names no entry, and an existing entry keeps its own 100.25 and flag 4, so these
        // checks apply to inserted points only: they get a whole exact position and no flags.
        if (at != nullptr && !row.existed) {
            EXPECT_FLOAT_EQ(at->positionF, static_cast<float>(row.position));
            EXPECT_EQ(at->flags, 0);
        }
        // An insertion shifts the old entries: 100 stands at index 1 at first, and at index 2 once
        // 50 or -5 is in the list.
        const auto old = std::find(row.after.begin(), row.after.end(), 100) - row.after.begin();
        EXPECT_EQ(info.GetSlice(static_cast<int>(old))->flags, 4) << "the entries already there keep their flags";
    }

    BSampleInfo none(BPoolMem::globalPoolMem);
    EXPECT_EQ(none.MergeInfoItem(0), -1);
    EXPECT_FALSE(none.HasSliceList()) << "a missing list is not created";
    // A list with no entries is a different state from no list at all, but the answer is the same:
    // every position is past the last one.
    setList(none, 100, {});
    EXPECT_EQ(none.MergeInfoItem(0), -1);
    EXPECT_EQ(none.GetNumSlices(), 0);
}

TEST_F(SampleInfoTest, MergeInterleavesBothListsAndKeepsTheEnd)
{
    BSampleInfo other(BPoolMem::globalPoolMem);
    setList(other, 999, {50, 100}, {2, 5});
    // Same whole position as our entry but another fraction (100.75 against 100.25), which shows
    // whose exact position survives the merge.
    other.GetSlice(1)->positionF = 100.75f;
    for (const bool takeFlags : {true, false}) {
        SCOPED_TRACE(takeFlags ? "with flags" : "without flags");
        // Rebuilt for each pass, because the merge has already inserted 50 and may have changed
        // the flag of 100.
        setList(info, 100, {100}, {1});
        ASSERT_TRUE(info.Merge(other, takeFlags));
        EXPECT_EQ(positions(info), (std::vector<int>{50, 100}));
        // `takeFlags` matters only for points that both lists have. The inserted point 50 brings
        // its flag 2 in both passes.
        EXPECT_EQ(flagsOf(info), (std::vector<int>{2, takeFlags ? 5 : 1}));
        EXPECT_FLOAT_EQ(info.GetSlice(1)->positionF, 100.25f) << "the point of our list stays ours";
        EXPECT_EQ(info.GetCoveredLength(), 100);
    }

    setList(info, 400, {0, 200, 400});
    // 500 and 900 lie past our end of 400. Merge still inserts them, unlike MergeInfoItem, and the
    // covered length stays 400, so entries may lie beyond it.
    setList(other, 900, {100, 200, 500, 900});
    ASSERT_TRUE(info.Merge(other, true));
    EXPECT_EQ(positions(info), (std::vector<int>{0, 100, 200, 400, 500, 900}));
    EXPECT_EQ(info.GetCoveredLength(), 400);

    BSampleInfo empty(BPoolMem::globalPoolMem);
    ASSERT_TRUE(empty.Merge(other, true));
    EXPECT_EQ(positions(empty), (std::vector<int>{100, 200, 500, 900}));
    EXPECT_EQ(empty.GetCoveredLength(), 900) << "a record without a list takes the other's end";
}

TEST_F(SampleInfoTest, QSortCompareSIEOrdersMovedSlices)
{
    BSampleInformationEntry moved[] = {{300, 300.0f, 1}, {0, 0.0f, 2}, {200, 200.0f, 3}, {0, 0.5f, 4}};
    EXPECT_EQ(QSortCompareSIE(&moved[0], &moved[1]), 1);
    EXPECT_EQ(QSortCompareSIE(&moved[1], &moved[0]), -1);
    EXPECT_EQ(QSortCompareSIE(&moved[1], &moved[3]), 0) << "the exact position is not a key";
    // qsort is not stable, so the two entries at 0 may come out in either order. The checks
    // therefore compare positions, and look at the flag of 300, which occurs once.
    std::qsort(moved, 4, sizeof moved[0], QSortCompareSIE);
    std::vector<int> order;
    for (const auto& e : moved)
        order.push_back(e.position);
    EXPECT_EQ(order, (std::vector<int>{0, 0, 200, 300}));
    EXPECT_EQ(moved[3].flags, 1);
}

// --- loops in slice units ---

TEST_F(SampleInfoTest, SetLoopsCountsLoopsInSlices)
{
    struct Row {
        const char* name;
        std::int32_t mode;
        std::int32_t start, length;
        std::int32_t sliceStart, sliceLength;
    };
    // Start and end each become the index of the first slice at or after them, and the length is
    // the difference. Start 120 gives slice 200, index 2; end 120 + 240 = 360 gives slice 400,
    // index 4; so the length is 2. A start past every slice gives 0 and 0. With start 300 and
    // length -200 the end falls on index 1, before index 3, and the length is held at 0.
    const Row rows[] = {
        {"until end between slices", BLoop::eLoopUntilEnd, 120, 240, 2, 2},
        {"one shot on slice points", BLoop::eLoopOneShot, 0, 100, 0, 1},
        {"until release alternating", BLoop::eLoopUntilReleaseAlternating, 100, 300, 1, 3},
        {"end past every slice", BLoop::eLoopUntilEnd, 350, 100, 4, 0},
        {"start past every slice", BLoop::eLoopUntilRelease, 500, 10, 0, 0},
        {"negative length from a damaged file", BLoop::eLoopUntilEnd, 300, -200, 3, 0},
    };
    setList(info, 400, {0, 100, 200, 300, 400});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BLoopSet frames;
        BLoop& loop = frames.loops[3];
        loop.SetLoopMode(row.mode);
        loop.loopStart = row.start;
        loop.loopLength = row.length;
        loop.loopCount = 7;
        loop.loopTuning = 2.0f;
        info.loops.loops[0].SetLoopMode(BLoop::eLoopUntilEnd); // stale, not in `frames`
        info.loops.loops[0].loopStart = 9;
        info.SetLoops(frames);
        const BLoop& got = info.loops.loops[3];
        EXPECT_EQ(got.GetLoopMode(), row.mode);
        EXPECT_EQ(got.loopCount, 7);
        EXPECT_EQ(got.loopStart, row.sliceStart);
        EXPECT_EQ(got.loopLength, row.sliceLength);
        // Tuning is not carried over: 2.0 goes in and 1.0 comes out, while mode and count are
        // copied.
        EXPECT_FLOAT_EQ(got.loopTuning, 1.0f);
        // SetLoops replaces the whole set, so a slot that is off in `frames` must not keep its
        // earlier mode or start.
        EXPECT_EQ(info.loops.loops[0].GetLoopMode(), BLoop::eLoopOff);
        EXPECT_EQ(info.loops.loops[0].loopStart, 0);
    }

    BSampleInfo noList(BPoolMem::globalPoolMem);
    BLoopSet frames;
    frames.loops[1].SetLoopMode(BLoop::eLoopUntilEnd);
    frames.loops[1].loopStart = 10;
    frames.loops[1].loopLength = 20;
    frames.loops[1].loopCount = 3;
    noList.SetLoops(frames);
    EXPECT_EQ(noList.loops.loops[1].GetLoopMode(), BLoop::eLoopUntilEnd) << "mode and count without slices";
    EXPECT_EQ(noList.loops.loops[1].loopCount, 3);
    EXPECT_EQ(noList.loops.loops[1].loopStart, 0);
    EXPECT_EQ(noList.loops.loops[1].loopLength, 0);
}

// --- stored form ---

TEST_F(SampleInfoTest, StoredListReadsBackWithOrWithoutExactPositions)
{
    setList(info, 900, {0, 300, 900}, {0, 1, 8});
    for (const bool readExact : {true, false}) {
        SCOPED_TRACE(readExact ? "exact" : "integer positions");
        SerWriter w;
        info.StoreSlices(w.stream, readExact);
        SerReader r(w.bytes());
        BSampleInfo back(BPoolMem::globalPoolMem);
        // Reader and writer must be given the same flag, as it decides whether exact positions are
        // part of the data. Without them the exact position is rebuilt from the whole one, so
        // 300.25 comes back as 300.
        back.RetrieveSlices(r.stream, readExact);
        EXPECT_EQ(positions(back), (std::vector<int>{0, 300, 900}));
        EXPECT_EQ(flagsOf(back), (std::vector<int>{0, 1, 8}));
        EXPECT_EQ(back.GetCoveredLength(), 900);
        EXPECT_FLOAT_EQ(back.GetSlice(1)->positionF, readExact ? 300.25f : 300.0f);
        // Ending on the last byte shows that both sides agree on the layout; bytes left over would
        // be misread as whatever is stored next.
        EXPECT_EQ(r.position(), static_cast<std::int64_t>(r.bytes.size())) << "the list is read whole";
    }
}

TEST_F(SampleInfoTest, RetrieveKeepsTheListForAZeroCountAndADamagedStream)
{
    SerWriter w;
    w.stream.writeU32(0);
    SerReader zero(w.bytes());
    setList(info, 100, {0, 100});
    info.RetrieveSlices(zero.stream, true);
    EXPECT_EQ(positions(info), (std::vector<int>{0, 100}));

    BSampleInfo full(BPoolMem::globalPoolMem);
    setList(full, 500, {0, 250, 500});
    SerWriter stored;
    full.StoreSlices(stored.stream, true);
    SerBytes cut = stored.bytes();
    // Cutting four bytes makes the read fail near its end, after most of the data has been taken
    // in. The old list must still be intact, so it may be replaced only once the read has
    // succeeded.
    cut.resize(cut.size() - 4);
    SerReader damaged(cut);
    EXPECT_THROW(info.RetrieveSlices(damaged.stream, true), SER::BStreamBadRead);
    EXPECT_EQ(positions(info), (std::vector<int>{0, 100}));

    SerWriter huge;
    // The count claims 2147483647 entries in a stream of eight bytes.
    huge.stream.writeU32(0x7FFFFFFF);
    huge.stream.writeU32(1000);
    SerReader announced(huge.bytes());
    EXPECT_THROW(info.RetrieveSlices(announced.stream, true), SER::BStreamBadRead)
        << "a count the stream cannot hold is refused before anything is allocated";
    EXPECT_EQ(positions(info), (std::vector<int>{0, 100}));
}

// --- zones ---

void put16(std::string& s, unsigned v)
{
    // Low byte first, as RIFF requires: 1000 (0x03E8) becomes E8 03.
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A 16-bit mono WAVE file of `frames` frames carrying slice markers and loop beats as an
// acidized file does.
std::string acidizedWave(int frames, const std::vector<std::int32_t>& slices)
{
    std::string s = tessora::test::monoWave16(frames);
    // The chunk body is four zero bytes, the slice count, then one record per slice. A record is
    // 28 zero bytes followed by the position, 32 bytes in all, so four slices make 8 + 4 * 32 =
    // 136 bytes.
    std::string strc(4, '\0');
    put32(strc, static_cast<std::uint32_t>(slices.size()));
    for (std::int32_t p : slices) {
        std::string record(28, '\0');
        put32(record, static_cast<std::uint32_t>(p));
        strc += record;
    }
    std::string acid(12, '\0');
    put32(acid, 4); // beats
    put16(acid, 4);
    put16(acid, 4);
    // The fields end at byte 20 and the rest is zero-filled. Both chunk bodies have an even size,
    // so no RIFF pad byte is needed after them.
    acid.resize(24, '\0');
    for (const auto& [id, body] : {std::pair<std::string, std::string>{"strc", strc}, {"acid", acid}}) {
        s += id;
        put32(s, static_cast<std::uint32_t>(body.size()));
        s += body;
    }
    std::string size;
    // The RIFF size at offset 4 counts everything after the first 8 bytes. It can be written only
    // after the chunks are appended; with the old value a reader could stop before them.
    put32(size, static_cast<std::uint32_t>(s.size() - 8));
    s.replace(4, 4, size);
    return s;
}

class ZoneSampleInfoTest : public tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest> {
protected:
    BZone& slicedZone(const std::vector<std::int32_t>& slices)
    {
        BZone& zone = addWaveZone(0, tessora::test::pathOf(dir.write("loop.wav", acidizedWave(1000, slices))));
        zone.gridMode = BZone::gridModeAuto;
        BLoop& loop = zone.loops.loops[0];
        loop.SetLoopMode(BLoop::eLoopUntilEnd);
        // The loop covers 300 to 700. The slices used by the tests do not include either edge, so
        // both have to be merged in as new points.
        loop.loopStart = 300;
        loop.loopLength = 400;
        return zone;
    }
    SerBytes writeZone(const BZone& zone)
    {
        SerWriter w;
        SER::WriteContext context(engine.get(), BFileName(), 0, 0, 0);
        SER::CHUNKED::Write(w.stream, zone, context);
        // Comes after the zone because the same context is handed to Write first, and the table is
        // stored from that context.
        context.StoreFNTable(w.stream);
        return w.bytes();
    }
    void readZone(SerBytes bytes, BZone& zone)
    {
        SerReader r(std::move(bytes));
        SER::ReadContext context(engine.get(), BFileName(), 0, 0, 0);
        context.currentSlot = 0;
        context.currentProgramIndex = 0;
        context.currentGroupIndex = 0;
        // The table stands behind the zone in the bytes but is loaded before the zone is read, the
        // reverse of the order in writeZone.
        context.findAndLoadFNTable(r.stream);
        SER::CHUNKED::Read(r.stream, zone, context);
    }
};

TEST_F(ZoneSampleInfoTest, FileSlicesAreMergedWithTheZoneLoopsAndStoredWithTheZone)
{
    BZone& zone = slicedZone({0, 250, 500, 750});
    // Four slices from the file plus the end at 1000.
    EXPECT_EQ(zone.InitSlicesFromSampleMetaInfo(true), 5);
    EXPECT_EQ(positions(zone.sampleInfo), (std::vector<int>{0, 250, 500, 750, 1000}));
    EXPECT_EQ(zone.sampleInfo.GetCoveredLength(), 1000);
    // The loop edges 300 and 700 go into the prepared list alone; the zone's own list above stays
    // as the file gave it. In this list 300 has index 2 and 700 index 4, hence the loop start 2
    // and length 2 below.
    EXPECT_EQ(positions(zone.preparedSampleInfo), (std::vector<int>{0, 250, 300, 500, 700, 750, 1000}));
    const BLoop& sliced = zone.preparedSampleInfo.loops.loops[0];
    EXPECT_EQ(sliced.GetLoopMode(), BLoop::eLoopUntilEnd);
    EXPECT_EQ(sliced.loopStart, 2) << "the loop starts at the slice point merged in at 300";
    EXPECT_EQ(sliced.loopLength, 2);

    // The file holds neither this flag nor the fraction .5, so finding them after the read proves
    // that the stored list was used and not one built again from the file.
    zone.sampleInfo.GetSlice(1)->flags = BSampleInfo::kSliceLocked;
    zone.sampleInfo.GetSlice(1)->positionF = 250.5f;
    const SerBytes bytes = writeZone(zone);
    // The slice lists belong to the zone, so `zone` still serves for the comparisons below, while
    // `back` has to get its sample through the read.
    releaseSamples();
    BZone& back = *program->GetZone(program->AddZone(0, nullptr));
    readZone(bytes, back);
    ASSERT_NE(back.GetSample(), nullptr);
    EXPECT_EQ(positions(back.sampleInfo), positions(zone.sampleInfo));
    EXPECT_EQ(flagsOf(back.sampleInfo), (std::vector<int>{0, BSampleInfo::kSliceLocked, 0, 0, 0}));
    EXPECT_FLOAT_EQ(back.sampleInfo.GetSlice(1)->positionF, 250.5f);
    EXPECT_EQ(back.sampleInfo.GetCoveredLength(), 1000);
    EXPECT_EQ(positions(back.preparedSampleInfo), positions(zone.preparedSampleInfo)) << "prepared again on reading";
    EXPECT_EQ(back.preparedSampleInfo.loops.loops[0].loopStart, 2);
    EXPECT_EQ(back.preparedSampleInfo.loops.loops[0].loopLength, 2);
}

TEST_F(ZoneSampleInfoTest, AFileWithoutSlicesKeepsTheZoneList)
{
    BZone& plain = addWaveZone(0, "plain.wav", 1000);
    plain.gridMode = BZone::gridModeFixed;
    setList(plain.sampleInfo, 1000, {0, 400, 1000});
    // InitializeFromEnrichedSample clears the list when the metadata has no slices, so the zone
    // must return 0 without letting that reach its own list, which may hold edits made by hand.
    EXPECT_EQ(plain.InitSlicesFromSampleMetaInfo(true), 0);
    EXPECT_EQ(positions(plain.sampleInfo), (std::vector<int>{0, 400, 1000}));

    BZone empty;
    EXPECT_EQ(empty.InitSlicesFromSampleMetaInfo(true), 0) << "no sample";
}

} // namespace
