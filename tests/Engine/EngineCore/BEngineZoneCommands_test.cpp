// Zone and group edits through the engine commands: the mapping editor's range rule, single zone
// parameters, moving zones between groups and adding groups, on an instrument built in memory.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "../ZonedInstrumentFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using P = BEngine::eZonePar;

// The rule that set, setF and most direct calls hand to IO_SetZonePar, which refuses a range, root
// key or group write without one.
const BEngine::ZoneParConstraints kRule = BEngine::mappingEditorZoneParConstraints;

// What the commands may change on a zone, compared whole.
struct ZoneState {
    // Field order matters: stateOf fills this struct by position.
    int lowKey, highKey, lowVel, highVel, fadeLowKey, fadeHighKey, fadeLowVel, fadeHighVel, root, group;
    float volume, pan, tune;
    int start, end, modRange;
    // Compares every field, so a write that also disturbs a neighbouring value fails the test.
    bool operator==(const ZoneState&) const = default;
};

ZoneState stateOf(const BZone& z)
{
    // Must list the values in the order ZoneState declares them. Most are plain integers, so two
    // swapped entries would compile and go wrong silently.
    return {z.lowKey,     z.highKey,  z.lowVelocity, z.highVelocity, z.fadeLowKey,  z.fadeHighKey,
            z.fadeLowVelo, z.fadeHighVelo, z.rootKey, z.groupIdx,    z.zoneVolume,  z.zonePan,
            z.zoneTune,   z.sampleStart, z.sampleEnd, z.sampleStartModRange};
}

// Fixture for edits on program 0. set and setF write one zone parameter through the mapping
// editor's rule, changes reads the program's edit counter, and startNote with voiceCount shows
// whether an edit stopped sounding voices. The counter is compared before and after a step, never
// as an absolute number, because building zones and groups may move it as well.
class ZoneCommandsTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    BZone& zone(int z) { return *program->GetZone(z); }
    // Without commit the zone takes the value but the note-on table keeps its old key range. In a
    // series of range writes, pass true on the last one.
    int set(int z, P par, int v, bool commit = false)
    {
        return engine->IO_SetZonePar(0, z, par, BParVal(v), commit, kRule);
    }
    // For volume, pan and tune, whose BParVal is made from a float instead of an int.
    int setF(int z, P par, float v) { return engine->IO_SetZonePar(0, z, par, BParVal(v), false, kRule); }
    std::uint64_t changes() const { return program->zoneChangeCounter; }
    int voiceCount() const
    {
        // Walks the engine's own voice list without a lock, so call it just where no audio thread
        // is running.
        int n = 0;
        for (const BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
            ++n;
        return n;
    }
    void startNote(int key)
    {
        // 0x90 is a MIDI note-on on the first channel. The event is received, then committed, and
        // becomes a voice when the audio side runs its MIDI events and after them its general
        // events. NoteOn, which other tests call directly, skips this path.
        engine->ReceiveMIDI(0x90, key, 100, 0, 0, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
        audioSide([&] {
            engine->RunMIDIInEvents(64);
            engine->RunEvents(64);
        });
    }
};

TEST(MappingEditorZoneParConstraints, KeepsTheEdgesInOrderAndTheFadesWithinTheWidth)
{
    struct Row {
        const char* what;
        P par;
        // The range as it would stand with the new value already written; par tells the rule which
        // of the four was edited.
        short in[4]; // low, high, fade low, fade high
        short out[4];
    };
    // The width is high - low + 1 and the two fades together must fit in it. High key 5 under low
    // key 10 is raised to 10, width 1; fades 3 and 2 are 4 too many, so a key edit takes 3 from
    // the low fade and 1 from the high one, giving 0 and 1. A velocity edit takes them in the
    // other order, giving 1 and 0. Editing a fade changes that fade alone: over keys 60-71, beside
    // a high fade of 4, 12 - 4 = 8 remain.
    const Row rows[] = {
        {"high key at most 127", P::zoneParHighKey, {10, 200, 20, 30}, {10, 127, 20, 30}},
        {"high key not below low", P::zoneParHighKey, {10, 5, 0, 0}, {10, 10, 0, 0}},
        {"key edit: low fade gives way first", P::zoneParHighKey, {10, 5, 3, 2}, {10, 10, 0, 1}},
        {"velocity edit: high fade gives way first", P::zoneParHighVelocity, {10, 5, 3, 2}, {10, 10, 1, 0}},
        {"high velocity at most 127", P::zoneParHighVelocity, {1, 300, 0, 0}, {1, 127, 0, 0}},
        {"low key from 0", P::zoneParLowKey, {-4, 20, 0, 0}, {0, 20, 0, 0}},
        {"low key at most high", P::zoneParLowKey, {50, 20, 0, 0}, {20, 20, 0, 0}},
        {"low velocity from 1", P::zoneParLowVelocity, {0, 127, 0, 0}, {1, 127, 0, 0}},
        {"low velocity at most high", P::zoneParLowVelocity, {90, 80, 0, 0}, {80, 80, 0, 0}},
        {"narrowed range: the low fade gives way", P::zoneParLowKey, {60, 63, 3, 3}, {60, 63, 1, 3}},
        {"negative fades become 0", P::zoneParLowKey, {0, 127, -3, -4}, {0, 127, 0, 0}},
        {"low key fade: only that fade", P::zoneParFadeLowKey, {60, 71, 100, 40}, {60, 71, 0, 40}},
        {"low key fade fits beside the other", P::zoneParFadeLowKey, {60, 71, 100, 4}, {60, 71, 8, 4}},
        {"high velocity fade", P::zoneParFadeHighVelocity, {1, 10, 4, 9}, {1, 10, 4, 6}},
        {"low velocity fade from 0", P::zoneParFadeLowVelocity, {1, 10, -1, 0}, {1, 10, 0, 0}},
        {"root key: nothing", P::zoneParRootKey, {90, 10, -3, 99}, {90, 10, -3, 99}},
        {"volume: nothing", P::zoneParVolume, {90, 10, -3, 99}, {90, 10, -3, 99}},
    };
    for (const Row& row : rows) {
        // The rule changes its arguments in place, so it works on a copy of the row.
        short v[4] = {row.in[0], row.in[1], row.in[2], row.in[3]};
        BEngine::mappingEditorZoneParConstraints(v[0], v[1], v[2], v[3], row.par);
        // All four values are compared, which also proves that the root key and volume rows leave
        // even a reversed range alone.
        EXPECT_EQ(std::vector<short>(v, v + 4), std::vector<short>(row.out, row.out + 4)) << row.what;
    }
}

TEST_F(ZoneCommandsTest, EachParameterIsWrittenThroughTheRuleAndCountedOnce)
{
    struct Row {
        const char* what;
        P par;
        BParVal value;
        // Changes just the field the write should reach; the others must come out as they were.
        std::function<void(ZoneState&)> expect; // from the zone's state before
    };
    // 65536 + 61 cut to 16 bits would be the valid key 61, so that row tells limiting from
    // wrapping. The sample end is counted back from the last frame as a negative offset: the
    // frames played are kZonedFrames + end - start, and the two limited rows leave exactly
    // kMinPlayFrames of them.
    const std::vector<Row> rows = {
        {"high key", P::zoneParHighKey, BParVal(70), [](ZoneState& s) { s.highKey = 70; }},
        {"high key past 127", P::zoneParHighKey, BParVal(300), [](ZoneState& s) { s.highKey = 127; }},
        {"high key below low", P::zoneParHighKey, BParVal(10), [](ZoneState& s) { s.highKey = s.lowKey; }},
        {"huge key saturates", P::zoneParHighKey, BParVal(65536 + 61), [](ZoneState& s) { s.highKey = 127; }},
        {"low key", P::zoneParLowKey, BParVal(55), [](ZoneState& s) { s.lowKey = 55; }},
        {"high velocity", P::zoneParHighVelocity, BParVal(90), [](ZoneState& s) { s.highVel = 90; }},
        {"low velocity", P::zoneParLowVelocity, BParVal(30), [](ZoneState& s) { s.lowVel = 30; }},
        {"root key", P::zoneParRootKey, BParVal(64), [](ZoneState& s) { s.root = 64; }},
        {"root key above 127", P::zoneParRootKey, BParVal(200), [](ZoneState& s) { s.root = 127; }},
        {"root key below 0", P::zoneParRootKey, BParVal(-5), [](ZoneState& s) { s.root = 0; }},
        {"key fade low", P::zoneParFadeLowKey, BParVal(3), [](ZoneState& s) { s.fadeLowKey = 3; }},
        {"key fade high past the width", P::zoneParFadeHighKey, BParVal(50),
         [](ZoneState& s) { s.fadeHighKey = s.highKey - s.lowKey + 1 - s.fadeLowKey; }},
        {"velocity fade low", P::zoneParFadeLowVelocity, BParVal(7), [](ZoneState& s) { s.fadeLowVel = 7; }},
        {"velocity fade high", P::zoneParFadeHighVelocity, BParVal(9), [](ZoneState& s) { s.fadeHighVel = 9; }},
        {"volume", P::zoneParVolume, BParVal(0.5f), [](ZoneState& s) { s.volume = 0.5f; }},
        {"pan", P::zoneParPan, BParVal(-0.25f), [](ZoneState& s) { s.pan = -0.25f; }},
        {"pan above 1", P::zoneParPan, BParVal(1.5f), [](ZoneState& s) { s.pan = 1.0f; }},
        {"pan below -1", P::zoneParPan, BParVal(-3.0f), [](ZoneState& s) { s.pan = -1.0f; }},
        {"tune", P::zoneParTune, BParVal(2.0f), [](ZoneState& s) { s.tune = 2.0f; }},
        {"sample start", P::zoneParSampleStart, BParVal(100), [](ZoneState& s) { s.start = 100; }},
        {"sample start past the end stays inside", P::zoneParSampleStart, BParVal(5000),
         [](ZoneState& s) { s.start = tessora::test::kZonedFrames + s.end - BZone::kMinPlayFrames; }},
        {"sample end", P::zoneParSampleEnd, BParVal(-100), [](ZoneState& s) { s.end = -100; }},
        {"sample end before the start stays inside", P::zoneParSampleEnd, BParVal(-998),
         [](ZoneState& s) { s.end = BZone::kMinPlayFrames - tessora::test::kZonedFrames; }},
        {"start modulation range", P::zoneParSampleStartModRange, BParVal(300),
         [](ZoneState& s) { s.modRange = 300; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh zone for each row, so no earlier write shapes its limits. A row needs a value
        // the fresh zone does not already have, since a write that changes nothing is not counted.
        const int z = addZone(0, 60, 64);
        ZoneState expected = stateOf(zone(z));
        row.expect(expected);
        // Read after addZone, so that adding the zone is not mistaken for the write.
        const auto before = changes();
        EXPECT_EQ(engine->IO_SetZonePar(0, z, row.par, row.value, false, kRule), BEngine::kOk);
        EXPECT_EQ(stateOf(zone(z)), expected);
        EXPECT_EQ(changes(), before + 1);
        // The same write again changes nothing and counts nothing.
        EXPECT_EQ(engine->IO_SetZonePar(0, z, row.par, row.value, false, kRule), BEngine::kOk);
        EXPECT_EQ(stateOf(zone(z)), expected);
        EXPECT_EQ(changes(), before + 1);
    }
}

TEST_F(ZoneCommandsTest, BadAddressesParametersAndAMissingRuleWriteNothing)
{
    const int z = addZone(0, 60, 64);
    const ZoneState before = stateOf(zone(z));
    const auto counted = changes();
    struct Row {
        const char* what;
        // par is a plain int so that rows can hold numbers that are no parameter, such as 0, 17
        // and -1.
        int program, zone, par;
        BEngine::ZoneParConstraints rule;
        int expected;
    };
    // A program without an instrument, or an index outside the multi, answers kErrNoObject; a bad
    // zone, group or parameter number and a missing rule answer kErrBadIndex.
    const std::vector<Row> rows = {
        {"parameter 0", 0, z, 0, kRule, BEngine::kErrBadIndex},
        {"parameter 17", 0, z, 17, kRule, BEngine::kErrBadIndex},
        {"parameter -1", 0, z, -1, kRule, BEngine::kErrBadIndex},
        {"no rule, range", 0, z, P::zoneParHighKey, {}, BEngine::kErrBadIndex},
        {"no rule, root key", 0, z, P::zoneParRootKey, {}, BEngine::kErrBadIndex},
        {"no rule, group", 0, z, P::zoneParGroup, {}, BEngine::kErrBadIndex},
        {"zone -1", 0, -1, P::zoneParRootKey, kRule, BEngine::kErrBadIndex},
        {"zone past the end", 0, z + 1, P::zoneParRootKey, kRule, BEngine::kErrBadIndex},
        {"no instrument", 1, 0, P::zoneParRootKey, kRule, BEngine::kErrNoObject},
        {"program index -1", -1, 0, P::zoneParRootKey, kRule, BEngine::kErrNoObject},
        {"program index past the multi", 1 << 20, 0, P::zoneParRootKey, kRule, BEngine::kErrNoObject},
        {"group 2 does not exist", 0, z, P::zoneParGroup, kRule, BEngine::kErrBadIndex},
    };
    for (const Row& row : rows) {
        // Group 2 is one past the two groups of the instrument.
        const int value = row.par == P::zoneParGroup ? 2 : 1;
        // Committing is asked for on purpose: a refused call must leave the zone alone even then.
        EXPECT_EQ(engine->IO_SetZonePar(row.program, row.zone, static_cast<P>(row.par), BParVal(value), true, row.rule),
                  row.expected)
            << row.what;
        EXPECT_EQ(stateOf(zone(z)), before) << row.what;
    }
    // Checked once after all rows, so a count made by any of them shows.
    EXPECT_EQ(changes(), counted);
    EXPECT_EQ(program->GetGroup(0)->zoneCount, 1);
}

TEST_F(ZoneCommandsTest, NoteOnAnswersTheNewRangesOnceCommitted)
{
    // The mapping editor's range writes: open the range, then set it, the last write committing.
    struct Row {
        const char* what;
        int low, high;
        // The lists hold the edge keys and their neighbours: for 40 to 50, keys 40 and 50 sound
        // while 39 and 51 do not.
        std::vector<int> sounding, silent;
    };
    const std::vector<Row> rows = {
        {"moved down", 40, 50, {40, 45, 50}, {39, 51, 60}},
        {"up to the top key", 100, 127, {100, 127}, {99, 60}},
        {"from the bottom key", 0, 64, {0, 64}, {65}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A zone left from the row before could answer the keys that have to be silent.
        ASSERT_EQ(program->GetNumZones(), 0);
        // The range is opened to 0-127 first because the rule keeps low at or below high: writing
        // low key 100 straight onto 60-64 would store 64.
        const int z = addZone(0, 60, 64);
        set(z, P::zoneParLowKey, 0);
        set(z, P::zoneParHighKey, 127);
        set(z, P::zoneParLowKey, row.low);
        // Not committed yet: the table still holds the old range.
        EXPECT_EQ(engine->NoteOn(0, 62, 100), 1);
        set(z, P::zoneParHighKey, row.high, true);
        for (int key : row.sounding)
            EXPECT_EQ(engine->NoteOn(0, key, 100), 1) << key;
        for (int key : row.silent)
            EXPECT_EQ(engine->NoteOn(0, key, 100), 0) << key;
        // Takes the zone out again, for the check at the top of the next row.
        ASSERT_EQ(engine->IO_RemoveZone(0, z, true), BEngine::kOk);
    }

    // The table lists keys only: a note takes the velocity range from the zone itself, so a
    // velocity write holds at once, with or without IO_CommitSetZonePar.
    const int z = addZone(0, 60, 64);
    set(z, P::zoneParLowVelocity, 50);
    EXPECT_EQ(engine->NoteOn(0, 62, 20), 0);
    engine->IO_CommitSetZonePar(0);
    EXPECT_EQ(engine->NoteOn(0, 62, 20), 0);
    // The lower velocity edge belongs to the range.
    EXPECT_EQ(engine->NoteOn(0, 62, 50), 1);
    engine->IO_CommitSetZonePar(5); // no instrument there: nothing
    engine->IO_CommitSetZonePar(-1);
}

TEST_F(ZoneCommandsTest, MovingAZoneKeepsCountsReferencesAndTheTableOfBothGroups)
{
    // The first zone of a group is its reference zone: a for group 0, c for group 1.
    const int a = addZone(0, 60, 64);
    const int b = addZone(0, 65, 69);
    const int c = addZone(1, 70, 74);
    ASSERT_TRUE(zone(a).isReferenceZone);
    startNote(62);
    // Without a sounding voice the later count of 0 would prove nothing.
    ASSERT_GT(voiceCount(), 0);
    const auto before = changes();

    // Through parameter 13: the slot's voices stop, the reference role passes to b.
    ASSERT_EQ(set(a, P::zoneParGroup, 1), BEngine::kOk);
    EXPECT_EQ(voiceCount(), 0);
    EXPECT_EQ(zone(a).groupIdx, 1);
    // One move counts once, although it changes both groups.
    EXPECT_EQ(changes(), before + 1);
    EXPECT_EQ(program->GetGroup(0)->zoneCount, 1);
    EXPECT_EQ(program->GetGroup(1)->zoneCount, 2);
    EXPECT_TRUE(zone(b).isReferenceZone);
    EXPECT_EQ(program->GetGroup(0)->referenceZoneIdx, b);
    EXPECT_FALSE(zone(a).isReferenceZone) << "group 1 keeps c as its reference";
    EXPECT_EQ(program->GetGroup(1)->referenceZoneIdx, c);

    // The note-on table follows at once: a muted group 1 silences the moved zone.
    program->GetGroup(1)->muted = true;
    // Setting muted is a plain field write; this call carries it over to what NoteOn reads. Key 62
    // belongs to the moved zone a, key 66 to b, which is still in group 0.
    program->UpdateGroupMuteState();
    EXPECT_EQ(engine->NoteOn(0, 62, 100), 0);
    EXPECT_EQ(engine->NoteOn(0, 66, 100), 1);
    program->GetGroup(1)->muted = false;
    program->UpdateGroupMuteState();

    // Into an empty group it becomes that group's reference zone; the last one leaves group 0
    // without one.
    ASSERT_GE(engine->IO_AddGroup(0, -1, -1, false), 2);
    // Does the same as parameter zoneParGroup, but its refusals answer -1.
    ASSERT_EQ(engine->IO_ChangeGroup(0, b, 2), BEngine::kOk);
    EXPECT_EQ(program->GetGroup(0)->zoneCount, 0);
    EXPECT_EQ(program->GetGroup(0)->referenceZoneIdx, -1);
    EXPECT_TRUE(zone(b).isReferenceZone);
    EXPECT_EQ(program->GetGroup(2)->referenceZoneIdx, b);
    EXPECT_EQ(program->GetGroup(2)->zoneCount, 1);

    // Already there: nothing to do. Refusals change nothing.
    const auto counted = changes();
    EXPECT_EQ(engine->IO_ChangeGroup(0, b, 2), BEngine::kOk);
    // Program, zone, group. The instrument now has zones 0-2 and groups 0-2, so 3 is one past the
    // end for both, and program 1 has no instrument.
    const std::vector<std::tuple<int, int, int>> refused = {{0, b, 3}, {0, b, -1}, {0, 3, 0},
                                                            {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    for (auto [p, z, g] : refused)
        EXPECT_EQ(engine->IO_ChangeGroup(p, z, g), -1) << p << " " << z << " " << g;
    EXPECT_EQ(changes(), counted);
    EXPECT_EQ(zone(b).groupIdx, 2);
    EXPECT_EQ(program->GetGroup(2)->zoneCount, 1);
}

TEST_F(ZoneCommandsTest, AddedGroupsAreNamedFlaggedRoutedAndCounted)
{
    // Gives group 0 a volume and a name that an empty group does not get, so a copy can be told
    // from a new group.
    program->GetGroup(0)->volume = 0.25f;
    program->GetGroup(0)->SetName("Strings");
    struct Row {
        const char* what;
        // -1 as template makes an empty group, and -1 as routing leaves its output at -1.
        int templateGroup, routing;
        bool group1Edited; // group 0 always carries the flag
        const char* name;
        float volume;
        // The new group is selected for editing just when every existing group is. A copy of group
        // 0, which is selected itself, still comes out unselected while group 1 is not, so the
        // flag is not taken from the template.
        bool edited;
        int output;
    };
    const std::vector<Row> rows = {
        {"empty, every group edited", -1, -1, true, "empty group", 0.5f, true, -1},
        {"empty, one group not edited", -1, -1, false, "empty group", 0.5f, false, -1},
        {"copy of group 0", 0, -1, true, "Strings", 0.25f, true, -1},
        {"copy, one group not edited", 0, -1, false, "Strings", 0.25f, false, -1},
        {"routed to insert bus 3", -1, BProgram::kGroupOutputInsertBus + 3, true, "empty group", 0.5f, true,
         BProgram::kGroupOutputInsertBus + 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        program->GetGroup(1)->selectedForEdit = row.group1Edited;
        const int groups = program->GetNumGroups();
        const auto before = changes();
        const int n = engine->IO_AddGroup(0, row.templateGroup, row.routing, false);
        // The new group goes to the end, so its index is the old group count.
        ASSERT_EQ(n, groups);
        ASSERT_EQ(program->GetNumGroups(), groups + 1);
        const BGroup& g = *program->GetGroup(n);
        EXPECT_EQ(g.name, row.name);
        EXPECT_FLOAT_EQ(g.volume, row.volume);
        EXPECT_EQ(g.selectedForEdit, row.edited);
        EXPECT_EQ(g.output, row.output);
        EXPECT_EQ(g.zoneCount, 0);
        EXPECT_EQ(changes(), before + 1);
        // Later rows see this group as edited.
        program->GetGroup(n)->selectedForEdit = true;
    }
    // Routing a group to insert bus 3 marks that bus as active: bit 3, value 8.
    EXPECT_NE(program->activeBuses & (1u << 3), 0u);

    // The caller that holds the slot suspended itself.
    {
        // The last argument, true, tells IO_AddGroup that the slot is already suspended. The inner
        // braces end the suspension before the calls below, which pass false.
        BEngine::AutoSuspend suspend(engine.get(), 0);
        EXPECT_GE(engine->IO_AddGroup(0, -1, -1, true), 0);
    }

    const int groups = program->GetNumGroups();
    const auto counted = changes();
    // Program, template, routing: a template one past the last group, two programs without an
    // instrument, and an insert bus one past the last.
    const std::vector<std::tuple<int, int, int>> refused = {
        {0, groups, -1}, {1, -1, -1}, {-1, -1, -1}, {0, -1, BProgram::kGroupOutputInsertBus + BProgram::kNumInsertBuses}};
    for (auto [p, t, r] : refused)
        EXPECT_EQ(engine->IO_AddGroup(p, t, r, false), -1) << p << " " << t << " " << r;
    EXPECT_EQ(program->GetNumGroups(), groups);
    EXPECT_EQ(changes(), counted);
}

// Value edits while the audio thread renders: the writes reach the zone between blocks, never
// while a block reads it.
TEST_F(ZoneCommandsTest, ValueEditsWhileRenderingReachTheZoneBetweenBlocks)
{
    const int z = addZone(0, 60, 64);
    // Written by the audio thread and read here, hence atomic; the zone's own fields are plain
    // values.
    std::atomic<int> seen{0};
    // A plain pointer for the audio thread, valid because no zone is removed while the runner
    // lives.
    BZone* read = &zone(z);
    // The callback reads the fields on the audio thread with no lock of its own, so an edit that
    // wrote during it would be a data race the thread sanitizer can report.
    tessora::test::AudioThreadRunner audio(*engine, [read, &seen] {
        // What a voice start and the renderer read of the zone.
        seen.store(read->lowKey + read->highKey + read->rootKey + static_cast<int>(read->zoneVolume * 10.0f) +
                   static_cast<int>(read->zoneTune) + read->sampleStart + read->fadeLowKey);
    });
    // Low key rises from 40 to 59 while high key falls from 80 to 61, so the two never cross and
    // the rule leaves both as written. The last pass, i = 19, gives the values checked below: 59,
    // 61, 50 + 19 = 69 and 10 * 19 = 190. Its low fade of 4 is wider than the 3 keys left, so the
    // rule cuts it.
    for (int i = 0; i < 20; ++i) {
        set(z, P::zoneParLowKey, 40 + i);
        set(z, P::zoneParHighKey, 80 - i, true);
        set(z, P::zoneParRootKey, 50 + i);
        set(z, P::zoneParFadeLowKey, i % 5);
        setF(z, P::zoneParVolume, 0.1f * static_cast<float>(i % 10));
        setF(z, P::zoneParTune, 1.0f + static_cast<float>(i % 2));
        set(z, P::zoneParSampleStart, 10 * i);
    }
    audio.AwaitBlocks(2);
    // Stopped before the zone is read below, so the checks do not run beside the callback.
    audio.Stop();
    EXPECT_EQ(zone(z).lowKey, 59);
    EXPECT_EQ(zone(z).highKey, 61);
    EXPECT_EQ(zone(z).rootKey, 69);
    EXPECT_EQ(zone(z).sampleStart, 190);
    // Starts at 0, and the low and high keys alone make the sum positive, so this shows that the
    // callback ran.
    EXPECT_GT(seen.load(), 0);
}

} // namespace
