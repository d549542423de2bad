/*
 * Feeds stored key and value texts to a voice limit, a loop, a start criterion and a source mode,
 * and checks what PrsSetValues makes of them. A TagListBuilder turns pairs of strings into a tag
 * list, the block reads that list, and the test compares the returned count and the fields. Full
 * tables run forwards and reversed, because the result must not depend on the order of the tags.
 * Smaller tables cover unknown names, repeated or missing tags, numbers that do not fit and
 * conversions that depend on the block version.
 */
#include "Engine/Model/BLoopSet.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "Engine/Voice/BVoiceLimit.h"

#include "TagLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using tessora::test::TagListBuilder;
using Pairs = std::vector<std::pair<const char*, const char*>>;
using Order = TagListBuilder::Order;


// Every key of the voice-limit table, in table order.
const Pairs kVoiceLimitAll = {{"name", "Pads"},        {"mode", "kill_highest"}, {"preferReleased", "yes"},
                              {"maxNumVoices", "12"},  {"msFadeTime", "250"},    {"exclusionGroup", "3"},
                              {"version", "0.60"}};

// The returned count is the number of tags the block accepted, 7 here, one for each pair of the
// table. It tells a tag that was read from one that was skipped, even where the field would look
// the same.
TEST(BVoiceLimitPrs, ReadsEveryKeyInAnyOrder)
{
    TagListBuilder b;
    // Both lists are built before the loop body runs, so the builder has to keep the first one
    // alive and in place while it makes the second.
    for (const BT2PrsVTagList* list : {&b.V2(kVoiceLimitAll), &b.V2(kVoiceLimitAll, 0, Order::reversed)}) {
        BVoiceLimit limit;
        // The flag and the version start with values the list does not hold, so the checks below
        // can pass only if the tags were really read.
        limit.preferReleased = false;
        limit.version = 0x10;
        EXPECT_EQ(limit.PrsSetValues(list), 7);
        EXPECT_EQ(limit.name, "Pads");
        EXPECT_EQ(limit.killMode, BVoiceLimit::kKillHighest);
        EXPECT_TRUE(limit.preferReleased);
        EXPECT_EQ(limit.maxNumVoices, 12);
        EXPECT_EQ(limit.msFadeTime, 250);
        EXPECT_EQ(limit.exclusionGroup, 3);
        // The part of the version text before the dot fills the high byte and the part after it is
        // read as hex into the low byte: "0.60" gives 0x60, and "1.4" further down gives 0x104.
        EXPECT_EQ(limit.version, 0x60);
    }
}

// A mode name must match exactly, including its case. A name outside the table is not counted and
// leaves the mode as it was, while a bad number or flag text still sets or leaves a plain value: 0
// or false.
TEST(BVoiceLimitPrs, ModesFlagsAndHeldName)
{
    // The last three rows expect mode 2 with count 0, which is the mode set before the read. The
    // "kill_newest" row expects 2 as well, and only its count of 1 shows that the name was
    // accepted.
    const struct {
        const char* mode;
        std::int16_t killMode;
        int count;
    } modes[] = {{"kill_any", 0, 1},    {"kill_oldest", 1, 1}, {"kill_newest", 2, 1}, {"kill_highest", 3, 1},
                 {"kill_lowest", 4, 1}, {"kill_loudest", 2, 0}, {"Kill_any", 2, 0},   {"", 2, 0}};
    for (const auto& m : modes) {
        TagListBuilder b;
        BVoiceLimit limit;
        limit.killMode = BVoiceLimit::kKillNewest;
        EXPECT_EQ(limit.PrsSetValues(&b.V2({{"mode", m.mode}})), m.count) << m.mode;
        EXPECT_EQ(limit.killMode, m.killMode) << m.mode;
    }

    TagListBuilder b;
    BVoiceLimit limit;
    limit.name = "Kept";
    // "Yes" with a capital does not switch the flag on, and a text without digits ends as the
    // number 0.
    limit.PrsSetValues(&b.V2({{"preferReleased", "Yes"}, {"maxNumVoices", "many"}}));
    EXPECT_EQ(limit.name, "Kept"); // no name tag: the name stays
    EXPECT_FALSE(limit.preferReleased);
    EXPECT_EQ(limit.maxNumVoices, 0);

    // A repeated key counts each time it occurs, so two name tags and one fade time give 3.
    EXPECT_EQ(limit.PrsSetValues(&b.V2({{"name", "First"}, {"msFadeTime", "5"}, {"name", ""}})), 3);
    EXPECT_EQ(limit.name, ""); // the last name wins, even an empty one
}

// The list has no keys for loopStart2, loopLength2 and xfadeLength2. PrsSetValues fills them from
// the stored fields, and in the reversed run they must still match although the tags arrive in
// another order.
TEST(BLoopPrs, ReadsEveryKeyAndRefreshesTheWorkingCopies)
{
    const Pairs all = {{"loopStart", "100"},     {"loopLength", "400"},      {"loopCount", "2"},
                       {"mode", "until_release"}, {"alternatingLoop", "yes"}, {"loopTuning", "-0.5"},
                       {"xfadeLength", "32"},     {"version", "1.0"}};
    TagListBuilder b;
    for (const BT2PrsVTagList* list : {&b.V2(all), &b.V2(all, 0, Order::reversed)}) {
        BLoop loop;
        EXPECT_EQ(loop.PrsSetValues(list), 8);
        EXPECT_EQ(loop.loopStart, 100);
        EXPECT_EQ(loop.loopLength, 400);
        EXPECT_EQ(loop.loopStart2, 100);
        EXPECT_EQ(loop.loopLength2, 400);
        EXPECT_EQ(loop.loopCount, 2);
        EXPECT_EQ(loop.GetLoopMode(), BLoop::eLoopUntilRelease);
        EXPECT_TRUE(loop.alternating);
        EXPECT_FLOAT_EQ(loop.loopTuning, -0.5f);
        EXPECT_EQ(loop.xfadeLength, 32);
        EXPECT_EQ(loop.xfadeLength2, 32);
        EXPECT_EQ(loop.version, 0x100);
    }
}

// Mode and crossfade do not carry over from the block's earlier state: without a known mode the
// loop runs until the end, and without a crossfade tag both crossfade lengths become 0. Start and
// length do carry over, and they are copied to the working fields even when the list is empty.
TEST(BLoopPrs, ModeAndCrossfadeStartOverForEveryList)
{
    const struct {
        const char* name;
        TagListBuilder::Pairs pairs;
        std::int32_t mode;
        int count;
    } cases[] = {
        {"empty list", {}, BLoop::eLoopUntilEnd, 0},
        {"one shot", {{"mode", "oneshot"}}, BLoop::eLoopOneShot, 1},
        {"until end", {{"mode", "until_end"}}, BLoop::eLoopUntilEnd, 1},
        {"unknown mode", {{"mode", "off"}}, BLoop::eLoopUntilEnd, 0},
    };
    for (const auto& c : cases) {
        TagListBuilder b;
        BLoop loop;
        // The mode set here differs from the fallback, so the rows that expect eLoopUntilEnd show
        // a real change and not a value left alone.
        loop.SetLoopMode(BLoop::eLoopUntilRelease);
        loop.loopStart = 7;
        loop.loopLength = 9;
        loop.xfadeLength = 44;
        loop.xfadeLength2 = 44;
        // The count covers accepted tags only. The empty list returns 0 and still resets the mode
        // and the crossfade, so a caller cannot take 0 to mean that the loop is unchanged.
        EXPECT_EQ(loop.PrsSetValues(&b.V2(c.pairs)), c.count) << c.name;
        EXPECT_EQ(loop.GetLoopMode(), c.mode) << c.name;
        EXPECT_EQ(loop.xfadeLength, 0) << c.name;
        EXPECT_EQ(loop.xfadeLength2, 0) << c.name;
        // The 7 and 9 set above reach the working copies although no list in the table names a
        // start or a length.
        EXPECT_EQ(loop.loopStart2, 7) << c.name;
        EXPECT_EQ(loop.loopLength2, 9) << c.name;
    }
}

// Twelve keys give a count of 12. Mode and nextCriteria are stored as names and become numbers,
// and the other keys hold a number, a yes or a version.
TEST(BParStartCriteriaPrs, ReadsEveryKeyInAnyOrder)
{
    const Pairs all = {{"mode", "on_controller"}, {"key_min", "36"},     {"key_max", "48"},
                       {"controller", "64"},      {"cc_min", "10"},      {"cc_max", "90"},
                       {"cycleClass", "4"},       {"sliceZoneIdx", "2"}, {"sliceZoneSliceIdx", "5"},
                       {"sequencerOnly", "yes"},  {"nextCriteria", "or"}, {"version", "0.70"}};
    TagListBuilder b;
    for (const BT2PrsVTagList* list : {&b.V2(all), &b.V2(all, 0, Order::reversed)}) {
        BParStartCriteria s;
        // Differs from the stored "0.70", so the version check proves that the tag was read.
        s.version = 0x10;
        EXPECT_EQ(s.PrsSetValues(list), 12);
        EXPECT_EQ(s.mode, 2);
        EXPECT_EQ(s.keyLow, 36);
        EXPECT_EQ(s.keyHigh, 48);
        EXPECT_EQ(s.controller, 64);
        EXPECT_EQ(s.controllerLow, 10);
        EXPECT_EQ(s.controllerHigh, 90);
        EXPECT_EQ(s.cycleClass, 4);
        EXPECT_EQ(s.sliceZone, 2);
        EXPECT_EQ(s.slice, 5);
        EXPECT_TRUE(s.sequencerOnly);
        EXPECT_EQ(s.combineWithNext, BParStartCriteria::combineOr);
        EXPECT_EQ(s.version, 0x70);
    }
}

// Key and controller limits wrap at 16 bits: 70000 becomes 70000 - 65536 = 4464, and -32769
// becomes -32769 + 65536 = 32767. The cycle class keeps its full 32 bits, so 70000 stays 70000.
// Unknown mode and combination names end at 0.
TEST(BParStartCriteriaPrs, NamesAndSixteenBitValues)
{
    const struct {
        const char* key;
        const char* value;
        // The fields in this table are 32 bits wide, so the wrapping comes from the read itself
        // and not from the width of the field.
        std::int32_t BParStartCriteria::*field;
        std::int32_t expected;
    } cases[] = {
        {"mode", "on_key", &BParStartCriteria::mode, 1},
        {"mode", "cycle_round_robin", &BParStartCriteria::mode, 3},
        {"mode", "cycle_random", &BParStartCriteria::mode, 4},
        {"mode", "slice_trigger", &BParStartCriteria::mode, 5},
        {"mode", "on_velocity", &BParStartCriteria::mode, 0},
        {"nextCriteria", "and_not", &BParStartCriteria::combineWithNext, 1},
        {"nextCriteria", "and", &BParStartCriteria::combineWithNext, 0},
        {"nextCriteria", "xor", &BParStartCriteria::combineWithNext, 0},
        {"key_min", "70000", &BParStartCriteria::keyLow, 4464},
        {"cc_max", "-32769", &BParStartCriteria::controllerHigh, 32767},
        {"cycleClass", "70000", &BParStartCriteria::cycleClass, 70000},
    };
    for (const auto& c : cases) {
        TagListBuilder b;
        BParStartCriteria s;
        s.PrsSetValues(&b.V2({{c.key, c.value}}));
        EXPECT_EQ(s.*c.field, c.expected) << c.key << "=" << c.value;
    }
}

// The list says version 1.4, so neither of the conversions for old versions may run. In the
// reversed run the version comes first and in the other one last, and the fields must come out the
// same.
TEST(BParSrcModePrs, ReadsEveryKeyInAnyOrder)
{
    const Pairs all = {{"type", "time_machine2"},  {"speed", "1.5"},          {"smooth", "0.25"},
                       {"retrigger", "no"},        {"legato", "yes"},          {"sp1200Filter", "3"},
                       {"zoneLockedSpeed", "yes"}, {"noteValue_speed", "2"},   {"formantShift", "0.5"},
                       {"grainLength", "12"},      {"dcFilter", "yes"},        {"hiQuality", "no"},
                       {"sliceAttack", "4"},       {"sliceRelease", "20"},     {"sliceAutoPlay", "no"},
                       {"transientCopy", "yes"},   {"transientSize", "512"},   {"analysisGrainSize", "3"},
                       {"version", "1.4"}};
    TagListBuilder b;
    for (const BT2PrsVTagList* list : {&b.V2(all), &b.V2(all, 0, Order::reversed)}) {
        BParSrcMode m;
        EXPECT_EQ(m.PrsSetValues(list), 19);
        EXPECT_EQ(m.mode, BParSrcMode::srcTimeMachine2);
        EXPECT_FLOAT_EQ(m.speed, 1.5f);
        EXPECT_FLOAT_EQ(m.smooth, 0.25f);
        // Retrigger is "no" and legato "yes": at this version the legato tag decides and retrigger
        // has no say.
        EXPECT_TRUE(m.legato);
        EXPECT_EQ(m.sp1200Filter, 3);
        EXPECT_TRUE(m.zoneLockedSpeed);
        // The single tag noteValue_speed sets three members: the beats, and two flags that have no
        // key of their own in the list.
        EXPECT_FLOAT_EQ(m.speedNote.beatsPerUnit, 2.0f);
        EXPECT_TRUE(m.speedNote.synchronised);
        EXPECT_TRUE(m.speedNote.legacy);
        EXPECT_FLOAT_EQ(m.formantShift, 0.5f); // 1.4 stores octaves already
        EXPECT_FLOAT_EQ(m.grainLength, 12.0f);
        EXPECT_TRUE(m.dcFilter);
        EXPECT_FALSE(m.hiQuality);
        EXPECT_FLOAT_EQ(m.sliceAttack, 4.0f);
        EXPECT_FLOAT_EQ(m.sliceRelease, 20.0f);
        EXPECT_FALSE(m.sliceAutoPlay);
        EXPECT_TRUE(m.transientCopy);
        EXPECT_EQ(m.transientSize, 512);
        EXPECT_EQ(m.analysisGrainSize, 3);
        EXPECT_EQ(m.version, 0x104);
    }
}

// The expected modes are plain numbers and not the named constants, so renumbering a constant
// shows up here.
TEST(BParSrcModePrs, MachineNames)
{
    const struct {
        const char* name;
        std::int32_t mode;
    } cases[] = {{"tone_machine", 1},  {"time_machine", 3},   {"streaming", 4},     {"slice_machine", 5},
                 {"time_machine2", 6}, {"sp1200_machine", 7}, {"mpc60_machine", 8}, {"sampler", 9}};
    for (const auto& c : cases) {
        TagListBuilder b;
        BParSrcMode m;
        m.mode = BParSrcMode::srcTimeMachinePro;
        m.PrsSetValues(&b.V2({{"type", c.name}}));
        EXPECT_EQ(m.mode, c.mode) << c.name;
    }
}

// Both conversions compare the block version after the whole list: the list's own version, or
// the block's when the list has none.
TEST(BParSrcModePrs, OldVersionsConvertLegatoAndFormantShift)
{
    // Before 0x90 legato is taken from the retrigger tag, and a list without that tag clears it.
    // Before 0x100 a stored formant shift is a ratio and becomes its base-2 logarithm: 2.0 gives 1
    // octave. The conversion needs the tag, since converting the 0.25 already in the block would
    // turn it into -2.
    const struct {
        const char* name;
        std::uint16_t before;
        TagListBuilder::Pairs pairs;
        bool legato;
        float formant;
    } cases[] = {
        {"empty list at 0x80 clears legato", 0x80, {}, false, 0.25f},
        {"retrigger becomes legato before 0x90", 0x80, {{"retrigger", "yes"}, {"legato", "no"}}, true, 0.25f},
        {"from 0x90 legato is its own", 0x90, {{"retrigger", "yes"}, {"legato", "no"}}, false, 0.25f},
        {"list version decides", 0x104, {{"legato", "yes"}, {"version", "0.80"}}, false, 0.25f},
        {"ratio 2 is one octave before 1.0", 0x104, {{"formantShift", "2.0"}, {"version", "0.f0"}}, true, 1.0f},
        {"octaves from 1.0 on", 0x104, {{"formantShift", "2.0"}, {"version", "1.0"}}, true, 2.0f},
        {"no formant tag: no conversion", 0xF0, {{"legato", "yes"}}, true, 0.25f},
        // Mend: a ratio of 0 or less has no octave value; it reads as no shift, not -inf or NaN.
        {"ratio 0 reads as no shift", 0xF0, {{"formantShift", "0"}, {"legato", "yes"}}, true, 0.0f},
        {"negative ratio reads as no shift", 0xF0, {{"formantShift", "-2"}, {"legato", "yes"}}, true, 0.0f},
        {"overflowing ratio reads as no shift", 0xF0, {{"formantShift", "1e999"}, {"legato", "yes"}}, true, 0.0f},
    };
    for (const auto& c : cases) {
        TagListBuilder b;
        BParSrcMode m;
        m.version = c.before;
        // Legato starts true so that clearing it is visible, and 0.25 is a shift that no list in
        // the table produces, so it marks an untouched value.
        m.legato = true;
        m.formantShift = 0.25f;
        m.PrsSetValues(&b.V2(c.pairs));
        EXPECT_EQ(m.legato, c.legato) << c.name;
        EXPECT_TRUE(std::isfinite(m.formantShift)) << c.name;
        EXPECT_NEAR(m.formantShift, c.formant, 1e-6f) << c.name;
    }
}

} // namespace
