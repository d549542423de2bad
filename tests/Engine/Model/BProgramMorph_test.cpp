// Velocity and automation morph maps computed from an instrument's zones, morph-filter map
// references and the crossfade command.

#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <vector>

#include "../MultiTestPool.h"

namespace {

// Key and velocity ranges are inclusive at both ends. They are plain ints, so a spec can lie
// outside 0..127, such as a high key of 400; addZone narrows them to 16-bit fields, where such
// values still fit. The tests use a morphGroup of -1 for a zone that belongs in no map.
struct ZoneSpec {
    int lowKey, highKey, lowVelocity, highVelocity, morphGroup;
};

// Tests build their instrument by hand: addZone and addMap fill the program, EnsureData gives a
// map its storage, and RecalcMorphMapV or RecalcMorphMapA fills that storage from the zones. Map
// entries name a zone by its index in program->zones, so the order of the addZone calls decides
// the numbers the tests expect.
class MorphInstrumentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    void SetUp() override
    {
        program = BProgram::Create(nullptr, nullptr, 0);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        // The samples belong to the test, not to the sample pool.
        for (BZone* z : program->zones)
            z->SetSampleRef(nullptr);
        BProgram::Destroy(program);
    }

    // The reference stays good when more zones are added, because the program's list holds
    // pointers and not the zones themselves.
    BZone& addZone(const ZoneSpec& s, int groupIdx = 0)
    {
        const int idx = program->AddZone(groupIdx, nullptr);
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this
        // function has to return a zone.
        EXPECT_GE(idx, 0);
        BZone& z = *program->zones[static_cast<std::size_t>(idx)];
        z.lowKey = static_cast<std::int16_t>(s.lowKey);
        z.highKey = static_cast<std::int16_t>(s.highKey);
        z.lowVelocity = static_cast<std::int16_t>(s.lowVelocity);
        z.highVelocity = static_cast<std::int16_t>(s.highVelocity);
        z.morphGroupIdx = s.morphGroup;
        return z;
    }

    // The position of an id in groups is its layer number in the map; slots past the list keep
    // their defaults. The result refers to the last element of morphMaps, so tests with two maps
    // either finish with the first before adding the second, or look both up once they are added.
    BDyxMorphMap& addMap(int type, int id, std::initializer_list<int> groups)
    {
        BDyxMorphMap map;
        map.type = type;
        map.id = id;
        int i = 0;
        for (int g : groups)
            map.morphGroups[i++] = g;
        program->morphMaps.push_back(std::move(map));
        return program->morphMaps.back();
    }

    BProgram* program = nullptr;
};

void expectWindow(const BDYXMorphEntry* e, int zone, float rise, float low, float peak, float high, float fall)
{
    // Returns from this helper only, not from the calling test; it keeps the lines below from
    // reading through a null entry.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->zone, zone);
    EXPECT_EQ(e->gain, 1.0f);
    EXPECT_NEAR(e->riseStart, rise, 1e-6);
    EXPECT_NEAR(e->rangeLow, low, 1e-6);
    EXPECT_NEAR(e->peak, peak, 1e-6);
    EXPECT_NEAR(e->rangeHigh, high, 1e-6);
    EXPECT_NEAR(e->fallEnd, fall, 1e-6);
}

// Neighbouring layers share an edge and fade across each other's peaks: an entry rises from the
// peak of the layer below and falls to the peak of the layer above. The outer layers peak at the
// ends of the scale, the middle one halfway between its edges.
TEST_F(MorphInstrumentTest, VelocityMapBlendsThreeLayersOfOneKey)
{
    addZone({60, 60, 1, 42, 0});
    addZone({60, 60, 43, 84, 0});
    addZone({60, 60, 85, 127, 0});
    std::vector<BComplex> ir[4];
    BSample sample(BFileName("ir.wav"));
    sample.irLength = 2;
    for (int i = 0; i < 4; ++i) {
        // The real part carries the index of the spectrum, so the check on ir[3] can tell that the
        // entry points at the fourth one and that its last value is readable.
        ir[i].assign(2 * BDYXMorphEntry::kSpectrumValues, BComplex{float(i), 1.0f});
        sample.irData[i] = ir[i].data();
    }
    // Only the middle zone gets a sample, so entry 1 must report its impulse response while entry
    // 0 reports a length of 0.
    program->zones[1]->SetSampleRef(&sample);

    BDyxMorphMap& map = addMap(BDyxMorphMap::typeVelocity, 1, {0});
    BDyxMorphMapData* data = map.EnsureData();
    program->RecalcMorphMapV(map);

    ASSERT_EQ(data->GetNumEntries(60), 3);
    // An upper edge is highVelocity + 1 over 128, which makes it equal to the next layer's lower
    // edge: 42 gives 43/128, and so does a lowVelocity of 43. The middle peak is (43 + 85) / 2 =
    // 64, or 0.5.
    const float hi0 = 43.0f / 128.0f, lo1 = 43.0f / 128.0f, hi1 = 85.0f / 128.0f, lo2 = 85.0f / 128.0f;
    expectWindow(data->GetEntry(60, 0), 0, 0.0f, 0.0f, 0.0f, hi0, 0.5f);
    expectWindow(data->GetEntry(60, 1), 1, 0.0f, lo1, 0.5f, hi1, 1.0001f);
    expectWindow(data->GetEntry(60, 2), 2, 0.5f, lo2, 1.0001f, 1.0001f, 1.0001f);
    EXPECT_EQ(data->GetEntry(60, 0)->morphGroup, -1);
    EXPECT_EQ(data->GetEntry(60, 1)->irLength, 2);
    ASSERT_NE(data->GetEntry(60, 1)->ir[3], nullptr);
    EXPECT_EQ(data->GetEntry(60, 1)->ir[3][2 * BDYXMorphEntry::kSpectrumValues - 1].re, 3.0f);
    EXPECT_EQ(data->GetEntry(60, 0)->irLength, 0);
    EXPECT_EQ(data->GetNumEntries(59), 0);
    EXPECT_EQ(data->GetNumEntries(61), 0);
}

TEST_F(MorphInstrumentTest, VelocityMapSingleZoneKeysAndDuplicateKeys)
{
    addZone({10, 12, 1, 127, 0});
    addZone({13, 13, 20, 60, 0});
    addZone({14, 14, 20, 60, 1}); // another morph group: not in the map
    BDyxMorphMap& map = addMap(BDyxMorphMap::typeVelocity, 1, {0});
    BDyxMorphMapData* data = map.EnsureData();
    program->RecalcMorphMapV(map);

    ASSERT_EQ(data->GetNumEntries(10), 1);
    // With a single layer there is nothing to fade into, so the rise starts at the low edge and
    // the fall ends at the high edge. A lowVelocity of 1 counts as the bottom of the scale and
    // gives 0, not 1/128.
    expectWindow(data->GetEntry(10, 0), 0, 0.0f, 0.0f, -1.0f, 1.0001f, 1.0001f);
    EXPECT_FALSE(data->IsDuplicate(10));
    // Keys 11 and 12 have the same layers as key 10, so they store no entries of their own and
    // refer to key 10. A reader has to follow the duplicate source before it takes a count of 0 as
    // silence.
    for (int key : {11, 12}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(data->IsDuplicate(key));
        EXPECT_EQ(data->GetDuplicateSource(key), 10);
        EXPECT_EQ(data->GetNumEntries(key), 0);
    }
    ASSERT_EQ(data->GetNumEntries(13), 1);
    // Velocities 20..60 give the edges 20/128 and 61/128; the range is not stretched to the ends
    // of the scale.
    expectWindow(data->GetEntry(13, 0), 1, 20.0f / 128, 20.0f / 128, -1.0f, 61.0f / 128, 61.0f / 128);
    EXPECT_EQ(data->GetNumEntries(14), 0);
}

// Where zones overlap, the later one in the list takes the velocities. Key 5 therefore reads zone
// 0 up to 39, zone 1 for 40..80 and zone 0 again from 81, and each run becomes an entry.
TEST_F(MorphInstrumentTest, VelocityMapListsAZoneAgainAfterAGap)
{
    addZone({5, 5, 1, 127, 0});
    addZone({5, 5, 40, 80, 0}); // splits zone 0 in two runs on key 5
    BDyxMorphMap& map = addMap(BDyxMorphMap::typeVelocity, 1, {0});
    BDyxMorphMapData* data = map.EnsureData();
    program->RecalcMorphMapV(map);
    ASSERT_EQ(data->GetNumEntries(5), 3);
    EXPECT_EQ(data->GetEntry(5, 0)->zone, 0);
    EXPECT_EQ(data->GetEntry(5, 1)->zone, 1);
    EXPECT_EQ(data->GetEntry(5, 2)->zone, 0);
}

TEST_F(MorphInstrumentTest, VelocityMapWithoutMorphGroupKeepsItsData)
{
    addZone({60, 60, 1, 127, 0});
    BDyxMorphMap& map = addMap(BDyxMorphMap::typeVelocity, 1, {});
    BDyxMorphMapData* data = map.EnsureData();
    // A marker: the program has no zone 9 and no zone on key 3, so this entry can survive only if
    // the recalculation leaves the map's data uncleared.
    data->Append(3)->zone = 9;
    program->RecalcMorphMapV(map);
    ASSERT_EQ(data->GetNumEntries(3), 1);
    EXPECT_EQ(data->GetEntry(3, 0)->zone, 9);
    EXPECT_EQ(data->GetNumEntries(60), 0);
}

// Ranges past the grid used to write outside it; they are clipped to keys and velocities 0..127.
TEST_F(MorphInstrumentTest, ZoneRangesOutsideTheGridAreClipped)
{
    addZone({120, 400, -20, 300, 0});
    addMap(BDyxMorphMap::typeVelocity, 1, {0});
    addMap(BDyxMorphMap::typeAutomation, 2, {0});
    // Both references are taken after the second addMap, so neither depends on surviving a
    // push_back.
    BDyxMorphMap& velocityMap = program->morphMaps[0];
    BDyxMorphMap& automationMap = program->morphMaps[1];
    program->RecalcMorphMapV(velocityMap); // no data yet: nothing to fill
    EXPECT_EQ(velocityMap.mapData, nullptr);
    ASSERT_NE(velocityMap.EnsureData(), nullptr);
    ASSERT_NE(automationMap.EnsureData(), nullptr);
    program->RecalcMorphMapV(velocityMap);
    program->RecalcMorphMapA(automationMap);
    EXPECT_EQ(velocityMap.mapData->GetNumEntries(120), 1);
    EXPECT_EQ(velocityMap.mapData->GetDuplicateSource(127), 120);
    EXPECT_EQ(automationMap.mapData->GetNumEntries(120 * 128), 1);
    // Automation cells are numbered key * 128 + velocity. The clipped zone fills cells 15360 (key
    // 120, velocity 0) to 16383 (key 127, velocity 127), all alike, so the last refers to the
    // first. Cell 15359, just before them, must stay empty.
    EXPECT_EQ(automationMap.mapData->GetDuplicateSource(127 * 128 + 127), 120 * 128);
    EXPECT_EQ(automationMap.mapData->GetNumEntries(119 * 128 + 127), 0);
}

// Zone indexes past 32767 used to wrap in the 16-bit grid and name a zone outside the list.
TEST_F(MorphInstrumentTest, ZoneIndexesPastSixteenBitsStayIntact)
{
    // Morph group -1 keeps the filler out of both maps although it covers key 64 as well, so the
    // entry count there stays 1.
    BZone& filler = addZone({0, 127, 1, 127, -1});
    BZone& morphed = addZone({64, 64, 1, 127, 0});
    // Stand-ins for a large instrument: the same non-morph zone at every earlier index.
    constexpr int kIndex = 40000;
    // Puts 39999 more pointers to the filler behind index 0, which moves the morphed zone from
    // index 1 to 40000.
    program->zones.insert(program->zones.begin() + 1, kIndex - 1, &filler);
    ASSERT_EQ(program->zones[kIndex], &morphed);
    addMap(BDyxMorphMap::typeVelocity, 1, {0});
    addMap(BDyxMorphMap::typeAutomation, 2, {0});
    for (BDyxMorphMap& map : program->morphMaps)
        map.EnsureData();
    program->RecalcMorphMapV(program->morphMaps[0]);
    program->RecalcMorphMapA(program->morphMaps[1]);
    // Takes the repeated pointers out again before TearDown walks the list and destroys the
    // program, so each zone is listed once. The entries hold plain index numbers and still read
    // 40000 afterwards.
    program->zones.erase(program->zones.begin() + 1, program->zones.begin() + kIndex);

    ASSERT_EQ(program->morphMaps[0].mapData->GetNumEntries(64), 1);
    EXPECT_EQ(program->morphMaps[0].mapData->GetEntry(64, 0)->zone, kIndex);
    ASSERT_EQ(program->morphMaps[1].mapData->GetNumEntries(64 * 128), 1);
    EXPECT_EQ(program->morphMaps[1].mapData->GetEntry(64 * 128, 0)->zone, kIndex);
}

// A layer's place comes from the position of its morph group in the map, not from the group's
// number: with {4, 2}, group 4 is layer 0 and takes the lower half of the controller range, group
// 2 the upper half.
TEST_F(MorphInstrumentTest, AutomationMapPlacesLayersByMorphGroupOrder)
{
    addZone({60, 61, 1, 127, 4}); // layer 0
    addZone({60, 60, 1, 127, 2}); // layer 1, key 60 only
    BDyxMorphMap& map = addMap(BDyxMorphMap::typeAutomation, 7, {4, 2});
    BDyxMorphMapData* data = map.EnsureData();
    program->RecalcMorphMapA(map);

    const int p = 60 * 128;
    // Cell p is velocity 0, yet both zones start at velocity 1: here too a lowVelocity of 1
    // reaches down to 0.
    ASSERT_EQ(data->GetNumEntries(p), 2);
    expectWindow(data->GetEntry(p, 0), 0, 0.0f, 0.0f, 0.0f, 0.5f, 1.0001f);
    expectWindow(data->GetEntry(p, 1), 1, 0.0f, 0.5f, 1.0001f, 1.0001f, 1.0001f);
    EXPECT_EQ(data->GetEntry(p, 0)->morphGroup, 4);
    EXPECT_EQ(data->GetEntry(p, 1)->morphGroup, 2);
    // Every other velocity of key 60 repeats its first cell.
    for (int v : {1, 64, 127})
        EXPECT_EQ(data->GetDuplicateSource(p + v), p) << v;
    // Key 61 has layer 0 only: its window is still placed by layer number.
    const int q = 61 * 128;
    ASSERT_EQ(data->GetNumEntries(q), 1);
    expectWindow(data->GetEntry(q, 0), 0, 0.0f, 0.0f, 0.0f, 0.5f, 1.0001f);
    EXPECT_EQ(data->GetDuplicateSource(q + 5), q);
    EXPECT_EQ(data->GetNumEntries(59 * 128), 0);
    // A key without zones is plainly empty; its cells are not marked as repeating one another.
    EXPECT_FALSE(data->IsDuplicate(59 * 128));
}

TEST_F(MorphInstrumentTest, AutomationMapWindowsOfOneAndOfFourLayers)
{
    addZone({0, 0, 1, 127, 0});
    addZone({0, 0, 1, 127, 1});
    addZone({0, 0, 1, 127, 2});
    addZone({0, 0, 1, 127, 3});
    BDyxMorphMap& one = addMap(BDyxMorphMap::typeAutomation, 1, {2});
    one.EnsureData();
    program->RecalcMorphMapA(one);
    // Group 2 is the only group in this map, so its zone is layer 0 of one and gets the full range
    // with no peak, while the other three zones on the key are ignored.
    expectWindow(one.mapData->GetEntry(0, 0), 2, 0.0f, 0.0f, -1.0f, 1.0001f, 1.0001f);

    BDyxMorphMap& four = addMap(BDyxMorphMap::typeAutomation, 2, {0, 1, 2, 3});
    BDyxMorphMapData* data = four.EnsureData();
    program->RecalcMorphMapA(four);
    ASSERT_EQ(data->GetNumEntries(0), 4);
    // Four layers are 0.25 wide each. Inner layers peak at their centre, 1.5 / 4 = 0.375 and 2.5 /
    // 4 = 0.625; the outer ones peak at 0 and 1.0001.
    expectWindow(data->GetEntry(0, 0), 0, 0.0f, 0.0f, 0.0f, 0.25f, 0.375f);
    expectWindow(data->GetEntry(0, 1), 1, 0.0f, 0.25f, 0.375f, 0.5f, 0.625f);
    expectWindow(data->GetEntry(0, 2), 2, 0.375f, 0.5f, 0.625f, 0.75f, 1.0001f);
    expectWindow(data->GetEntry(0, 3), 3, 0.625f, 0.75f, 1.0001f, 1.0001f, 1.0001f);
}

// The grids live on the heap: a full 64-layer map computes on a thread with a small stack.
TEST_F(MorphInstrumentTest, SixtyFourLayerMapRunsOnASmallStack)
{
    // Zone g sits alone on key g in morph group g, so index, key and layer share one number and a
    // mix-up between layers shows in the entry.
    for (int g = 0; g < BDyxMorphMap::kNumMorphGroups; ++g)
        addZone({g, g, 1, 127, g});
    BDyxMorphMap& map = addMap(BDyxMorphMap::typeAutomation, 1, {});
    for (int g = 0; g < BDyxMorphMap::kNumMorphGroups; ++g)
        map.morphGroups[g] = g;
    map.EnsureData();

    // Lives on the test's own stack; the thread may use it because pthread_join comes before the
    // end of the scope.
    struct Job {
        BProgram* program;
        BDyxMorphMap* map;
    } job{program, &map};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // std::thread offers no way to set a stack size, hence pthreads. One byte for each of 64 * 128
    // * 128 cells would already take 1 MiB, four times this stack.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr,
                             [](void* arg) -> void* {
                                 auto* j = static_cast<Job*>(arg);
                                 j->program->RecalcMorphMapA(*j->map);
                                 return nullptr;
                             },
                             &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(map.mapData->GetNumEntries(5 * 128), 1);
    EXPECT_EQ(map.mapData->GetEntry(5 * 128, 0)->zone, 5);
    // An inner layer peaks at its centre: layer 5 of 64 gives (5 + 0.5) / 64.
    EXPECT_NEAR(map.mapData->GetEntry(5 * 128, 0)->peak, 5.5f / 64, 1e-6);
}

// A map is computed when it has no data yet or when one of its morph groups is marked as changed;
// the marks are cleared afterwards.
TEST_F(MorphInstrumentTest, RecalcAllMorphMapsComputesMissingAndChangedMaps)
{
    addZone({60, 60, 1, 127, 0});
    program->morphGroups.resize(2);
    program->morphGroups[1].id = 1;
    addMap(BDyxMorphMap::typeVelocity, 1, {0});
    addMap(BDyxMorphMap::typeAutomation, 2, {1, 0});
    program->RecalcAllMorphMaps();
    ASSERT_NE(program->morphMaps[0].mapData, nullptr);
    ASSERT_NE(program->morphMaps[1].mapData, nullptr);
    EXPECT_EQ(program->morphMaps[0].mapData->GetNumEntries(60), 1);
    EXPECT_EQ(program->morphMaps[1].mapData->GetNumEntries(60 * 128), 1);
    EXPECT_FALSE(program->morphGroups[0].changed);
    EXPECT_FALSE(program->morphGroups[1].changed);

    // Unchanged groups leave existing data alone; a changed group recomputes its maps only.
    program->zones[0]->lowKey = 50;
    // The edited zone is in group 0, but only group 1 is marked. Map 0 lists group 0 alone and
    // keeps its old cells, so key 50 stays empty there; map 1 lists both groups and picks up the
    // new range. Editing a zone without setting the mark does not refresh a map.
    program->morphGroups[1].changed = true;
    program->RecalcAllMorphMaps();
    EXPECT_EQ(program->morphMaps[0].mapData->GetNumEntries(50), 0);
    EXPECT_EQ(program->morphMaps[1].mapData->GetNumEntries(50 * 128), 1);
}

TEST_F(MorphInstrumentTest, CheckMorphMapRefsResetsOnlyDanglingIds)
{
    BGroup* group = program->GetGroup(0);
    ASSERT_NE(group, nullptr);
    struct Slot {
        int slot, type, id, expected;
    };
    const Slot slots[] = {
        {0, BParFX::typeMorphFilter, 3, 3},   // names a map
        {1, BParFX::typeMorphFilter, 4, -1},  // no such map
        {2, BParFX::typeCompressor, 4, 4},    // not a morph filter
        {3, BParFX::typeMorphFilter, -1, -1},
    };
    for (const Slot& s : slots) {
        BParFX* fx = group->effects.Create(s.slot);
        ASSERT_NE(fx, nullptr);
        fx->effectType = s.type;
        fx->morphMapId = s.id;
    }
    addMap(BDyxMorphMap::typeVelocity, 3, {0});
    program->CheckMorphMapRefs();
    for (const Slot& s : slots)
        EXPECT_EQ(group->effects.Get(s.slot)->morphMapId, s.expected) << s.slot;

    // With the maps gone, id 3 in slot 0 names nothing any more and has to be reset as well.
    program->morphMaps.clear();
    program->CheckMorphMapRefs();
    EXPECT_EQ(group->effects.Get(0)->morphMapId, -1);
}

// ---- crossfades ----------------------------------------------------------------------------

struct Fades {
    int lowKey, highKey, lowVelo, highVelo;
};
Fades fadesOf(const BZone& z)
{
    return {z.fadeLowKey, z.fadeHighKey, z.fadeLowVelo, z.fadeHighVelo};
}

// The fade is as wide as the overlap: keys 70..72 give 3, velocities 60..70 give 11. The adjust
// flag also writes the matching fade on the facing side of the other zone; without it only the
// zone named by the index changes.
TEST_F(MorphInstrumentTest, CrossfadeOfTwoOverlappingZones)
{
    struct Case {
        const char* name;
        bool velocity, adjust;
        Fades a, b;
    };
    const Case cases[] = {
        {"keys", false, false, {0, 3, 0, 0}, {0, 0, 0, 0}},
        {"keys, adjusting the other", false, true, {0, 3, 0, 0}, {3, 0, 0, 0}},
        {"velocities", true, true, {0, 0, 0, 11}, {0, 0, 11, 0}},
    };
    BZone& a = addZone({60, 72, 1, 70, 0});
    BZone& b = addZone({70, 80, 60, 127, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the two zones, so fades left by one case would otherwise show up in the
        // next.
        for (BZone* z : {&a, &b})
            z->fadeLowKey = z->fadeHighKey = z->fadeLowVelo = z->fadeHighVelo = 0;
        program->ApplyCrossfade(0, c.velocity, c.adjust);
        const Fades fa = fadesOf(a), fb = fadesOf(b);
        EXPECT_EQ(fa.lowKey, c.a.lowKey);
        EXPECT_EQ(fa.highKey, c.a.highKey);
        EXPECT_EQ(fa.lowVelo, c.a.lowVelo);
        EXPECT_EQ(fa.highVelo, c.a.highVelo);
        EXPECT_EQ(fb.lowKey, c.b.lowKey);
        EXPECT_EQ(fb.highKey, c.b.highKey);
        EXPECT_EQ(fb.lowVelo, c.b.lowVelo);
        EXPECT_EQ(fb.highVelo, c.b.highVelo);
    }
}

TEST_F(MorphInstrumentTest, CrossfadeOfAnOverOverlappedZoneFillsItsWidth)
{
    BZone& z = addZone({60, 70, 1, 127, -1}); // width 11
    addZone({50, 68, 1, 127, -1});            // covers the low edge by 9
    addZone({62, 80, 1, 127, -1});            // covers the high edge by 9
    program->ApplyCrossfade(0, false, false);
    // The overlaps are 60..68 and 62..70, 9 keys each. Together they exceed the width by 18 - 11 =
    // 7; the high fade gives up 3 and the low fade 4, so the two meet without crossing.
    EXPECT_EQ(z.fadeLowKey + z.fadeHighKey, 11);
    EXPECT_EQ(z.fadeHighKey, 6); // gives up the smaller half of the excess 7
    EXPECT_EQ(z.fadeLowKey, 5);
}

// An index outside the zone list used to reach past the zone vector.
TEST_F(MorphInstrumentTest, CrossfadeWithAnInvalidZoneIndexChangesNothing)
{
    BZone& a = addZone({60, 72, 1, 127, 0});
    addZone({70, 80, 1, 127, 0});
    // A marker value: a call that took effect on this zone would replace it with the overlap of 3.
    // Index 2 is the first one past the two zones.
    a.fadeHighKey = 9;
    for (int idx : {-1, 2, 100000})
        program->ApplyCrossfade(idx, false, true);
    EXPECT_EQ(a.fadeHighKey, 9);
    EXPECT_EQ(program->zones[1]->fadeLowKey, 0);
}

TEST_F(MorphInstrumentTest, CrossfadeConsidersOnlySelectedGroupsWhenAsked)
{
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    BZone& a = addZone({60, 72, 1, 127, 0}, 0);
    addZone({70, 80, 1, 127, 0}, 1);
    program->uiInfo.mapEditSelGroupsOnly = true;
    program->uiInfo.activeGroupIdx = 0;
    program->ApplyCrossfade(0, false, false);
    // The neighbour overlaps by 3 keys, but its group is neither active nor selected, so it does
    // not count until group 1 is selected below.
    EXPECT_EQ(a.fadeHighKey, 0);
    program->GetGroup(1)->selectedInGroupEditor = true;
    program->ApplyCrossfade(0, false, false);
    EXPECT_EQ(a.fadeHighKey, 3);
}

// Both ranges are inverted, so the zone overlaps nothing, even next to one that covers the whole
// grid. Unlike a call with an invalid index, this one still runs and clears the old fade of 4.
TEST_F(MorphInstrumentTest, DoublyEmptyZoneConsidersNoZone)
{
    BZone& z = addZone({61, 60, 11, 10, 0});
    z.fadeLowKey = 4;
    addZone({0, 127, 1, 127, 0});
    program->ApplyCrossfade(0, false, true);
    EXPECT_EQ(z.fadeLowKey, 0);
    EXPECT_EQ(z.fadeHighKey, 0);
    EXPECT_EQ(program->zones[1]->fadeHighKey, 0);
}

} // namespace
