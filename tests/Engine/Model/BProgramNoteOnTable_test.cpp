// The note-on lookup table: its layout as built from the zones' key ranges, its readers, its
// replacement on reset, and its hand-over to a reader on a real audio thread.

#include "Engine/Model/BProgram.h"

#include "Core/BPoolMem.h"
#include "Engine/Model/BZone.h"
#include "Engine/Support/BPoolNew.h"
#include "gp/SharedAudioObjectBase.h"
#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "../EngineTestFixture.h"
#include "../ZonedInstrumentFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using KeyLists = std::map<int, std::vector<int>>;

// The table's lists by key, with every rule of the layout checked on the way: the lists follow
// the starts in key order from data index 128 on, each ended by -1, the first key is the lowest
// key with a list and the data length ends with the last list.
KeyLists decode(const BNoteOnLookupTable& table)
{
    KeyLists lists;
    const std::int32_t* data = table.Data();
    int expectedStart = BNoteOnLookupTable::kNumKeys;
    int firstKey = -1;
    for (int key = 0; key < BNoteOnLookupTable::kNumKeys; ++key) {
        const int start = data[key];
        if (start == -1)
            continue;
        EXPECT_EQ(start, expectedStart) << "key " << key;
        if (start != expectedStart || start >= table.DataLength())
            return lists;
        if (firstKey < 0)
            firstKey = key;
        std::vector<int>& zones = lists[key];
        int i = start;
        while (i < table.DataLength() && data[i] >= 0)
            zones.push_back(data[i++]);
        EXPECT_LT(i, table.DataLength()) << "key " << key << "'s list runs off the data";
        EXPECT_FALSE(zones.empty()) << "key " << key << " has a start but no zone";
        expectedStart = i + 1;
    }
    EXPECT_EQ(table.FirstKey(), firstKey);
    EXPECT_EQ(table.DataLength(), expectedStart);
    return lists;
}

KeyLists keys(int low, int high, const std::vector<int>& zones)
{
    KeyLists lists;
    for (int key = low; key <= high; ++key)
        lists[key] = zones;
    return lists;
}

// a with b's lists in place of a's for the keys of b.
KeyLists merged(KeyLists a, const KeyLists& b)
{
    for (const auto& [key, zones] : b)
        a[key] = zones;
    return a;
}

class NoteOnTableTest : public tessora::test::DetachedProgramTest<0> {
protected:
    void addZone(int low, int high)
    {
        BZone* zone = BPoolNew<BZone>();
        ASSERT_NE(zone, nullptr);
        zone->groupIdx = 0;
        zone->lowKey = static_cast<std::int16_t>(low);
        zone->highKey = static_cast<std::int16_t>(high);
        program->zones.push_back(zone);
    }
    const BNoteOnLookupTable& table() const
    {
        const BNoteOnLookupTable* t = program->noteOnLookupTable.peek();
        EXPECT_NE(t, nullptr);
        return *t;
    }
};

TEST_F(NoteOnTableTest, LayoutFollowsTheZonesKeyRangesInZoneOrder)
{
    struct Range {
        int low, high;
    };
    struct Case {
        std::string name;
        std::vector<Range> zones;
        int firstKey;
        KeyLists lists;
    };
    const Case cases[] = {
        {"no zones", {}, -1, {}},
        {"a range past 127 stops at 127", {{120, 200}}, 120, keys(120, 127, {0})},
        {"two zones over one key in zone order", {{60, 62}, {61, 61}}, 60,
         merged(keys(60, 62, {0}), {{61, {0, 1}}})},
        {"zone order, not key order", {{70, 70}, {10, 70}}, 10, merged(keys(10, 69, {1}), {{70, {0, 1}}})},
        {"keys below 0 are left out, an inverted range covers nothing", {{-5, 2}, {50, 40}}, 0, keys(0, 2, {0})},
        {"ranges wholly outside 0..127", {{128, 300}, {-20, -1}}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program->ResetParameters();
        for (const Range& r : c.zones)
            addZone(r.low, r.high);
        program->CalculateNoteOnLookupTable();
        const BNoteOnLookupTable& t = table();
        EXPECT_EQ(t.FirstKey(), c.firstKey);
        EXPECT_EQ(decode(t), c.lists);
        int expectedLength = BNoteOnLookupTable::kNumKeys;
        for (const auto& [key, zones] : c.lists)
            expectedLength += static_cast<int>(zones.size()) + 1;
        EXPECT_EQ(t.DataLength(), expectedLength);
    }
}

TEST_F(NoteOnTableTest, AnInstrumentWithoutZonesHasTheEmptyTable)
{
    program->CalculateNoteOnLookupTable();
    const BNoteOnLookupTable& t = table();
    EXPECT_EQ(t.FirstKey(), -1);
    EXPECT_EQ(t.DataLength(), 128);
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ(t.Data()[key], -1) << key;
    EXPECT_EQ(t.KeyList(-1), nullptr);
    EXPECT_TRUE(t.Run(-1).Empty());
}

// What the audio-side readers walk: a key's list, and for a note-less event everything from the
// first key's list on.
TEST_F(NoteOnTableTest, RunsOfANoteAndOfANoteLessEvent)
{
    addZone(40, 41); // 0
    addZone(41, 41); // 1
    addZone(90, 90); // 2
    program->CalculateNoteOnLookupTable();
    const BNoteOnLookupTable& t = table();
    const auto walk = [](BNoteOnLookupTable::ZoneRun run) {
        std::vector<int> zones;
        for (int z = 0; run.Next(z);)
            zones.push_back(z);
        return zones;
    };
    EXPECT_EQ(walk(t.Run(41)), (std::vector<int>{0, 1}));
    EXPECT_EQ(walk(t.Run(90)), (std::vector<int>{2}));
    EXPECT_TRUE(t.Run(60).Empty());
    EXPECT_TRUE(t.Run(128).Empty());
    EXPECT_EQ(walk(t.Run(-1)), (std::vector<int>{0, 0, 1, 2})) << "every zone once per key it covers";
    // A negative key alone stands for the first key.
    EXPECT_EQ(walk(t.KeyRun(-1)), (std::vector<int>{0}));
    ASSERT_NE(t.KeyList(-7), nullptr);
    EXPECT_EQ(t.KeyList(-7), t.KeyList(40));
    EXPECT_EQ(t.Start(200), -1);
}

TEST_F(NoteOnTableTest, EveryRebuildFreesTheTableItReplaces)
{
    for (int i = 0; i < 40; ++i)
        addZone(i, i + 30);
    program->CalculateNoteOnLookupTable();
    const std::uint64_t inUse = BPoolMem::globalPoolMem->GetBytesInUse();
    for (int round = 0; round < 5; ++round)
        program->CalculateNoteOnLookupTable();
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), inUse);
}

// ---- the hand-over to the audio thread -------------------------------------------------------

// Two mappings of the same two zones that a writer alternates: key 63 reaches both zones under
// the first and one under the second.
class NoteOnTablePublicationTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void map(bool wide)
    {
        program->GetZone(0)->lowKey = 60;
        program->GetZone(0)->highKey = 64;
        program->GetZone(1)->lowKey = static_cast<std::int16_t>(wide ? 62 : 66);
        program->GetZone(1)->highKey = 70;
        program->CalculateNoteOnLookupTable();
    }
};

// A table is only freed once the audio thread has left it: the reader holds one across a span in
// which the writer publishes and frees others from the same pool, and must find it unchanged and
// whole. Readers run under the real-time guard, which aborts on any blocking wait or heap call.
TEST_F(NoteOnTablePublicationTest, AReaderOnTheAudioThreadNeverSeesATableChangeOrGoWhileItHoldsIt)
{
    addZone(0, 60, 64);
    addZone(0, 62, 70);
    std::atomic<int> reads{0};
    std::atomic<int> broken{0};
    std::atomic<int> wrongCounts{0};
    const auto fingerprint = [](const BNoteOnLookupTable& t) {
        std::uint64_t sum = static_cast<std::uint32_t>(t.FirstKey()) * 1000003ull + static_cast<std::uint32_t>(t.DataLength());
        for (int i = 0; i < t.DataLength() && i < 4096; ++i)
            sum = sum * 31 + static_cast<std::uint32_t>(t.Data()[i]);
        return sum;
    };
    tessora::test::AudioThreadRunner audio(*engine, [&] {
        audioSide([&] {
            {
                OV::GP::SharedAudioObjectUse<BNoteOnLookupTable> table(program->noteOnLookupTable);
                if (!table) {
                    ++broken;
                    return;
                }
                const std::uint64_t before = fingerprint(*table.get());
                const int length = table->DataLength();
                const std::int32_t* list = table->KeyList(63);
                // Long enough for the writer to publish and free meanwhile.
                std::uint64_t again = 0;
                for (int i = 0; i < 50; ++i)
                    again = fingerprint(*table.get());
                // 60, 61 and 65..70 list one zone, 62..64 two; or 60..64 and 66..70 one each.
                const bool whole = table->FirstKey() == 60 && (length == 128 + 8 * 2 + 3 * 3 || length == 128 + 10 * 2) &&
                                   list != nullptr && list[0] == 0 && (list[1] == 1 || list[1] == -1);
                if (again != before || !whole)
                    ++broken;
            }
            const int zones = engine->NoteOn(0, 63, 100);
            if (zones != 1 && zones != 2)
                ++wrongCounts;
            ++reads;
        });
    });
    // Bounded by time, not by rebuilds: on a loaded machine the audio thread may get few turns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < 400 || reads.load() < 200; ++i) {
        map(i % 2 == 0);
        if (std::chrono::steady_clock::now() > deadline)
            break;
    }
    audio.AwaitBlocks(2);
    audio.Stop();

    EXPECT_GE(reads.load(), 200);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(wrongCounts.load(), 0);
    EXPECT_EQ(program->noteOnLookupTable.state() & 0x300u, 0u) << "no reader inside, no writer waiting";
    map(true);
    EXPECT_EQ(engine->NoteOn(0, 63, 100), 2);
}

} // namespace
