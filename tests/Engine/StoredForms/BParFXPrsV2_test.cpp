/*
 * Feeds effect-slot settings, given as lists of key and value text, to BParFX::PrsSetValues and
 * checks what lands in the slot. A call takes a common list for the slot itself and an effect list
 * whose numeric kind code picks the reader and so the block to fill. The return value counts the
 * keys understood in both lists, so many tests compare it with the number of pairs given. Several
 * lists are read in reverse, since the result must not hang on key order; values whose meaning
 * depends on a version are therefore converted after the whole list is read.
 */
#include "Engine/Parameters/BParFX.h"

#include "Core/BString.h"
#include "FileNameText.h"
#include "TagLists.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using tessora::test::TagListBuilder;
using Pairs = std::vector<std::pair<std::string, std::string>>;

using Order = TagListBuilder::Order;

// Reads the common list and the effect's, which carries the effect's kind code.
int Read(BParFX& fx, int kind, const Pairs& effect, const Pairs& common = {}, bool reversed = false)
{
    // The builder stays in scope until PrsSetValues returns, because both lists are passed as
    // addresses of what V2 gave back. The kind and the reversed order apply to the effect list;
    // the common list is read as given.
    TagListBuilder b;
    return fx.PrsSetValues(&b.V2(common), &b.V2(effect, kind, reversed ? Order::reversed : Order::asGiven), BFileName(),
                           0);
}

TEST(BParFXPrsV2, CommonSettingsInAnyOrder)
{
    // Eight pairs are given and seven counted: "executionOrder" is the one without a field checked
    // below. The effect list adds nothing to the count, as its kind 47 lies past the last known
    // code, 46.
    const Pairs common = {{"routersOpen", "yes"}, {"classID", "262400"}, {"bypass", "yes"},
                          {"outLevel", "0.5"},    {"outLevelDry", "0.25"}, {"sendFXOutPartition", "3"},
                          {"version", "0.50"},    {"executionOrder", "2"}};
    for (const bool reversed : {false, true}) {
        BParFX fx;
        TagListBuilder b;
        const BT2PrsVTagList& c = b.V2(common, 0, reversed ? Order::reversed : Order::asGiven);
        EXPECT_EQ(fx.PrsSetValues(&c, &b.V2({{"gain", "2"}}, 47), BFileName(), 0), 7); // the unknown key is skipped
        EXPECT_TRUE(fx.routersOpen);
        EXPECT_EQ(fx.classID, 262400);
        EXPECT_TRUE(fx.bypass);
        EXPECT_FLOAT_EQ(fx.outputLevel, 0.5f);
        EXPECT_FLOAT_EQ(fx.dryOutputLevel, 0.25f);
        EXPECT_EQ(fx.sendFXOutPartition, 3);
        // A version is text in the lists and a number in the block. The digits after the point are
        // read as hexadecimal and the part before it counts in steps of 0x100: "0.50" gives 0x50,
        // "0.6f" gives 0x6F, "1.0" gives 0x100.
        EXPECT_EQ(fx.version, 0x50);
    }
}

TEST(BParFXPrsV2, KindCodesPickTheEffectType)
{
    // Indexed by kind minus 25, so the first entry belongs to kind 25 and the twenty-second to
    // kind 46. The two numberings do not run in step: kind 28, the gainer, has index 3 and gives
    // type 46.
    const std::int32_t types[] = {8,  2,  3,  46, 4,  5,  6,  9,  11, 13, 14,
                                  15, 23, 7,  10, 39, 38, 37, 40, 44, 12, 45};
    for (int kind = 25; kind <= 46; ++kind) {
        BParFX fx;
        EXPECT_EQ(Read(fx, kind, {{"version", "0.50"}}, {{"bypass", "yes"}}), 2) << kind;
        EXPECT_EQ(fx.effectType, types[kind - 25]) << kind;
    }
    // Codes on both sides of the known range, plus 0 and -1. The effect list is passed over as a
    // whole: its two keys are not counted, which leaves 1 for "bypass".
    for (const int kind : {0, 24, 47, -1}) {
        BParFX fx;
        // The slot is already a gainer and the list holds a "gain", yet the gain must keep its
        // default: the list's kind chooses the reader, not the type the slot has at the moment.
        fx.effectType = BParFX::typeGainer;
        EXPECT_EQ(Read(fx, kind, {{"version", "0.50"}, {"gain", "3"}}, {{"bypass", "yes"}}), 1) << kind;
        EXPECT_EQ(fx.effectType, BParFX::typeGainer) << kind;
        EXPECT_FLOAT_EQ(fx.gainer.gain, BParFX().gainer.gain) << kind;
    }

    BParFX fx; // no effect list at all
    fx.effectType = BParFX::typeLimiter;
    TagListBuilder b;
    EXPECT_EQ(fx.PrsSetValues(&b.V2({{"bypass", "yes"}}), nullptr, BFileName(), 0), 1);
    EXPECT_EQ(fx.effectType, BParFX::typeLimiter);
}

// Every key of the readers without a conversion, given in reverse order, lands in its field.
TEST(BParFXPrsV2, EveryKeyOfThePlainReaders)
{
    // The pairs serve twice: as the input and, by their number, as the expected return value.
    // check then compares the block that the kind fills.
    struct Case {
        const char* name;
        int kind;
        Pairs pairs;
        std::function<void(const BParFX&)> check;
    };
    const Case cases[] = {
        {"gainer", 28, {{"version", "0.60"}, {"gain", "-3.5"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.gainer.version, 0x60);
             EXPECT_FLOAT_EQ(f.gainer.gain, -3.5f);
         }},
        {"inverter", 29, {{"version", "0.60"}, {"phase", "yes"}, {"panorama", "yes"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.inverter.version, 0x60);
             // Keys belong to a reader, not to the format as a whole: "phase" is a yes/no switch
             // for the inverter but a number for the chorus, flanger and phaser below.
             EXPECT_TRUE(f.inverter.phase);
             EXPECT_TRUE(f.inverter.panorama);
         }},
        {"morph filter", 30, {{"version", "0.60"}, {"morph", "0.3"}, {"dry", "0.2"}, {"morphMapIdx", "4"},
                              {"linearPhase", "yes"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.dyx.version, 0x60);
             EXPECT_FLOAT_EQ(f.dyx.morph, 0.3f);
             EXPECT_FLOAT_EQ(f.dyx.dry, 0.2f);
             EXPECT_EQ(f.morphMapId, 4); // the slot keeps the map id
             EXPECT_TRUE(f.dyx.linearPhase);
         }},
        {"lo-fi", 32, {{"version", "0.70"}, {"bits", "0.5"}, {"downSample", "0.25"}, {"shIsInteger", "yes"},
                       {"noiseLevel", "0.1"}, {"noiseColor", "0.7"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.lofi.version, 0x70);
             EXPECT_FLOAT_EQ(f.lofi.bits, 0.5f);
             EXPECT_FLOAT_EQ(f.lofi.downSample, 0.25f);
             EXPECT_TRUE(f.lofi.shIsInteger);
             EXPECT_FLOAT_EQ(f.lofi.noiseLevel, 0.1f);
             EXPECT_FLOAT_EQ(f.lofi.noiseColor, 0.7f);
         }},
        {"distortion", 33, {{"version", "0.60"}, {"type", "transistor"}, {"drive", "0.8"}, {"damping", "0.4"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.distortion.version, 0x60);
             EXPECT_EQ(f.distortion.type, 1);
             EXPECT_FLOAT_EQ(f.distortion.drive, 0.8f);
             EXPECT_FLOAT_EQ(f.distortion.damping, 0.4f);
         }},
        {"shrevik", 34, {{"version", "0.50"}, {"tone", "0.1"}, {"drive", "0.2"}, {"bass", "0.3"}, {"bright", "0.4"},
                         {"mix", "0.5"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.shrevik.version, 0x50);
             EXPECT_FLOAT_EQ(f.shrevik.shr_tone, 0.1f);
             EXPECT_FLOAT_EQ(f.shrevik.shr_drive, 0.2f);
             EXPECT_FLOAT_EQ(f.shrevik.shr_bass, 0.3f);
             EXPECT_FLOAT_EQ(f.shrevik.shr_bright, 0.4f);
             // "mix" fills shr_clean here and rt_mix in the rotator, so a field cannot be found
             // from its key by name alone.
             EXPECT_FLOAT_EQ(f.shrevik.shr_clean, 0.5f);
         }},
        {"rotator", 35, {{"version", "0.50"}, {"speed", "1"}, {"balance", "0.2"}, {"accelHi", "0.3"},
                         {"accelLo", "0.4"}, {"distance", "0.5"}, {"mix", "0.6"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.rotator.version, 0x50);
             EXPECT_FLOAT_EQ(f.rotator.rt_speed, 1.0f);
             EXPECT_FLOAT_EQ(f.rotator.rt_balance, 0.2f);
             EXPECT_FLOAT_EQ(f.rotator.rt_accel_hi, 0.3f);
             EXPECT_FLOAT_EQ(f.rotator.rt_accel_lo, 0.4f);
             EXPECT_FLOAT_EQ(f.rotator.rt_distance, 0.5f);
             EXPECT_FLOAT_EQ(f.rotator.rt_mix, 0.6f);
         }},
        {"cabinet", 37, {{"version", "0.50"}, {"size", "0.1"}, {"air", "0.2"}, {"treble", "-0.3"}, {"bass", "0.4"},
                         {"cabinetType", "7"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.cabinet.version, 0x50);
             EXPECT_FLOAT_EQ(f.cabinet.cb_size, 0.1f);
             EXPECT_FLOAT_EQ(f.cabinet.cb_air, 0.2f);
             EXPECT_FLOAT_EQ(f.cabinet.cb_treble, -0.3f);
             EXPECT_FLOAT_EQ(f.cabinet.cb_bass, 0.4f);
             EXPECT_EQ(f.cabinet.cabinetType, 7);
         }},
        {"stereo modeller", 39, {{"version", "0.70"}, {"spread", "-0.5"}, {"pan", "0.25"}, {"pseudo", "yes"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.stereoSpread.version, 0x70);
             EXPECT_FLOAT_EQ(f.stereoSpread.stereo, -0.5f);
             EXPECT_FLOAT_EQ(f.stereoSpread.stereo_pan, 0.25f);
             EXPECT_TRUE(f.stereoSpread.pseudo);
         }},
        {"chorus", 40, {{"version", "0.51"}, {"depth", "0.1"}, {"speed", "0.2"}, {"phase", "0.3"},
                        {"noteValue_speed", "4"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.chorus.version, 0x51);
             EXPECT_FLOAT_EQ(f.chorus.depth, 0.1f);
             EXPECT_FLOAT_EQ(f.chorus.speed, 0.2f);
             EXPECT_FLOAT_EQ(f.chorus.phase, 0.3f);
             // A note value arrives as one number. Above 0 it becomes the beats per unit and
             // switches synchronising on, so 4 gives 4 beats and the phaser's 0.5 counts as well.
             EXPECT_FLOAT_EQ(f.chorus.noteValue_speed.beatsPerUnit, 4.0f);
             EXPECT_TRUE(f.chorus.noteValue_speed.synchronised);
             EXPECT_TRUE(f.chorus.noteValue_speed.legacy);
         }},
        {"flanger", 41, {{"version", "0.51"}, {"depth", "0.1"}, {"feedback", "0.2"}, {"speed", "0.3"}, {"phase", "0.4"},
                         {"color", "0.5"}, {"noteValue_speed", "0"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.flanger.version, 0x51);
             EXPECT_FLOAT_EQ(f.flanger.depth, 0.1f);
             EXPECT_FLOAT_EQ(f.flanger.feedback, 0.2f);
             EXPECT_FLOAT_EQ(f.flanger.speed, 0.3f);
             EXPECT_FLOAT_EQ(f.flanger.phase, 0.4f);
             EXPECT_FLOAT_EQ(f.flanger.color, 0.5f);
             // A note value of 0 means that nothing is synchronised; legacy is still true, as it
             // is for the chorus's 4.
             EXPECT_FALSE(f.flanger.noteValue_speed.synchronised);
             EXPECT_TRUE(f.flanger.noteValue_speed.legacy);
         }},
        {"phaser", 42, {{"version", "0.51"}, {"depth", "0.1"}, {"feedback", "0.2"}, {"speed", "0.3"}, {"phase", "0.4"},
                        {"noteValue_speed", "0.5"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.phaser.version, 0x51);
             EXPECT_FLOAT_EQ(f.phaser.depth, 0.1f);
             EXPECT_FLOAT_EQ(f.phaser.feedback, 0.2f);
             EXPECT_FLOAT_EQ(f.phaser.speed, 0.3f);
             EXPECT_FLOAT_EQ(f.phaser.phase, 0.4f);
             EXPECT_FLOAT_EQ(f.phaser.noteValue_speed.beatsPerUnit, 0.5f);
             EXPECT_TRUE(f.phaser.noteValue_speed.synchronised);
         }},
        {"reverb", 43, {{"version", "0.50"}, {"preDelay", "20"}, {"roomsize", "0.2"}, {"stereo", "0.3"},
                        {"color", "0.4"}, {"filter", "0.5"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.reverb.version, 0x50);
             EXPECT_FLOAT_EQ(f.reverb.preDelay, 20.0f);
             EXPECT_FLOAT_EQ(f.reverb.roomsize, 0.2f);
             EXPECT_FLOAT_EQ(f.reverb.stereo, 0.3f);
             EXPECT_FLOAT_EQ(f.reverb.color, 0.4f);
             EXPECT_FLOAT_EQ(f.reverb.filter, 0.5f);
         }},
        {"delay", 44, {{"version", "0.51"}, {"time", "250"}, {"feedback", "0.2"}, {"panning", "0.3"},
                       {"damping", "0.4"}, {"noteValue_time", "3"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.delay.version, 0x51);
             // The free time survives beside the note value: 250 stays in time although
             // "noteValue_time" turns synchronising on.
             EXPECT_FLOAT_EQ(f.delay.time, 250.0f);
             EXPECT_FLOAT_EQ(f.delay.feedback, 0.2f);
             EXPECT_FLOAT_EQ(f.delay.panning, 0.3f);
             EXPECT_FLOAT_EQ(f.delay.damping, 0.4f);
             EXPECT_FLOAT_EQ(f.delay.noteValue_time.beatsPerUnit, 3.0f);
             EXPECT_TRUE(f.delay.noteValue_time.synchronised);
         }},
        {"send levels", 45, {{"version", "0.51"}, {"level_0", "0.1"}, {"level_1", "0.2"}, {"level_2", "0.3"},
                             {"level_3", "0.4"}, {"level_4", "0.5"}, {"level_5", "0.6"}, {"level_6", "0.7"},
                             {"level_7", "0.8"}, {"level_8", "0.9"}},
         [](const BParFX& f) {
             EXPECT_EQ(f.sendLevels.version, 0x51);
             // Key "level_i" fills levels[i] with a tenth of i plus 1, so "level_2" is 0.3.
             // EXPECT_FLOAT_EQ allows four units in the last place, which covers the rounding of
             // the product against the parsed text.
             for (int i = 0; i < 8; ++i)
                 EXPECT_FLOAT_EQ(f.sendLevels.levels[i], 0.1f * static_cast<float>(i + 1)) << i;
             // There are eight sends: "level_8" is no key of this list and leaves the bus levels alone.
             BParFXSendLevels defaults;
             EXPECT_FLOAT_EQ(f.sendLevels.levels[8], defaults.levels[8]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BParFX fx;
        // The send levels row holds ten pairs but nine known keys, because of "level_8"; the other
        // rows must be understood in full.
        const int known = static_cast<int>(c.pairs.size()) - (c.kind == 45 ? 1 : 0);
        EXPECT_EQ(Read(fx, c.kind, c.pairs, {}, true), known);
        c.check(fx);
    }
}

TEST(BParFXPrsV2, FilterTypesAndValues)
{
    // Twenty-four pairs: type and version are checked on their own, the other twenty-two through
    // the two arrays below. With version 0.92 and a type that is no equaliser the band gains stay
    // as written, so gain_1 remains 2.
    const Pairs all = {{"type", "versatile"}, {"version", "0.92"}, {"cutoff", "0.5"},   {"resonance", "0.4"},
                       {"freq_1", "100"},     {"bandWidth_1", "1"}, {"gain_1", "2"},     {"freq_2", "200"},
                       {"bandWidth_2", "2"},  {"gain_2", "3"},      {"freq_3", "300"},   {"bandWidth_3", "3"},
                       {"gain_3", "4"},       {"shiftB", "0.1"},    {"shiftC", "0.2"},   {"resB", "0.3"},
                       {"resC", "0.4"},       {"typeA", "1"},       {"typeB", "2"},      {"typeC", "3"},
                       {"bypA", "1"},         {"bypB", "0"},        {"bypC", "1"},       {"gain", "-6"}};
    BParFX fx;
    EXPECT_EQ(Read(fx, 25, all, {}, true), 24);
    EXPECT_EQ(fx.filterType, 19); // the slot holds the filter type
    const BParFXFilter& f = fx.filter;
    EXPECT_EQ(f.version, 0x92);
    // got and want are matched by position, so a new field has to go in at the same place in both.
    // The braces accept no integer variables for a float array, so the type and bypass values A to
    // C must be floats in the block.
    const float got[] = {f.cutoff,        f.resonance,     f.freq1,         f.bw1,           f.gain1,
                         f.freq2,         f.bw2,           f.gain2,         f.freq3,         f.bw3,
                         f.gain3,         f.filter_shiftB, f.filter_shiftC, f.filter_resB,   f.filter_resC,
                         f.filter_typeA,  f.filter_typeB,  f.filter_typeC,  f.filter_bypA,   f.filter_bypB,
                         f.filter_bypC,   f.filter_gain};
    const float want[] = {0.5f, 0.4f, 100, 1, 2, 200, 2, 3, 300, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 1, 2, 3, 1, 0, 1, -6};
    for (std::size_t i = 0; i < std::size(want); ++i)
        EXPECT_FLOAT_EQ(got[i], want[i]) << i;

    // Stored filter names and their numbers. The numbers have gaps, from 17 to 19 and then on to
    // 86, so they cannot be worked out from the position. The last row, "notch", is the unknown
    // name.
    const struct {
        const char* name;
        std::int32_t type;
    } types[] = {{"lp1pole", 2},   {"hp1pole", 3},  {"bp2pole", 4},  {"lp2pole", 6},  {"hp2pole", 7},
                 {"lp4pole", 8},   {"hp4pole", 9},  {"bp4pole", 10}, {"br4pole", 11}, {"lp6pole", 12},
                 {"phaser", 13},   {"vowelA", 14},  {"vowelB", 15},  {"tarvo", 16},   {"ladder", 17},
                 {"versatile", 19}, {"eq1band", 86}, {"eq2band", 87}, {"eq3band", 88}, {"notch", 9}};
    for (const auto& t : types) {
        BParFX slot;
        slot.filterType = 9; // an unknown name keeps the slot's type
        Read(slot, 25, {{"type", t.name}});
        EXPECT_EQ(slot.filterType, t.type) << t.name;
    }
}

// Conversions look at the block version after the list: the list's own, else the block's.
TEST(BParFXPrsV2, OldLinearValuesBecomeDecibels)
{
    // before is the version the block has when the read begins, and field picks the value to
    // compare. Rows that also hold a "version" key show which one decides: "0.6f" in the list
    // beats a block at 0x70, "0.70" beats one at 0x10.
    struct Case {
        const char* name;
        int kind;
        std::uint16_t before;
        Pairs pairs;
        std::function<float(const BParFX&)> field;
        float expected;
    };
    const auto threshold = [](const BParFX& f) { return f.compressor.threshold; };
    const auto inGain = [](const BParFX& f) { return f.limiter.lim_in_gain; };
    const auto gain1 = [](const BParFX& f) { return f.filter.gain1; };
    const auto gain2 = [](const BParFX& f) { return f.filter.gain2; };
    const auto gain3 = [](const BParFX& f) { return f.filter.gain3; };
    // Gains of 2, 0.5 and 1 convert to plain numbers: 6, -6 and 0 decibels. The low-pass list has
    // the same gains to show that its type is left out of the conversion.
    const Pairs eq2 = {{"type", "eq2band"}, {"version", "0.70"}, {"gain_1", "2.0"}, {"gain_2", "0.5"}, {"gain_3", "1.0"}};
    const Pairs lp2 = {{"type", "lp2pole"}, {"version", "0.70"}, {"gain_1", "2.0"}, {"gain_2", "0.5"}, {"gain_3", "1.0"}};
    const Pairs eq80 = {{"type", "eq3band"}, {"version", "0.80"}, {"gain_1", "2.0"}};
    // The limits differ by block. The compressor's threshold converts at 0x6F and not at 0x70, the
    // limiter's input gain at 0x5F and not at 0x60, the equaliser's band gains at 0x70 and not at
    // 0x80. Rows sit on both sides, so that a shifted limit shows.
    const Case cases[] = {
        {"compressor without version, block 0x6F", 26, 0x6F, {{"threshold", "0.5"}}, threshold, -6.0f},
        {"compressor without version, block 0x70", 26, 0x70, {{"threshold", "0.5"}}, threshold, 0.5f},
        {"compressor list version 0.6f", 26, 0x70, {{"threshold", "2"}, {"version", "0.6f"}}, threshold, 6.0f},
        {"compressor list version 0.70", 26, 0x10, {{"threshold", "2"}, {"version", "0.70"}}, threshold, 2.0f},
        {"empty limiter list at 0x50", 27, 0x50, {}, inGain, 0.0f},
        {"limiter at 0x5F", 27, 0x60, {{"inGain", "4"}, {"version", "0.5f"}}, inGain, 12.0f},
        {"limiter at 0x60", 27, 0x50, {{"inGain", "4"}, {"version", "0.60"}}, inGain, 4.0f},
        {"eq2band band 1", 25, 0x92, eq2, gain1, 6.0f},
        {"eq2band band 2", 25, 0x92, eq2, gain2, -6.0f},
        {"eq2band band 3 converts too", 25, 0x92, eq2, gain3, 0.0f},
        {"lp2pole keeps band gains", 25, 0x92, lp2, gain1, 2.0f},
        {"eq at 0x80 keeps band gains", 25, 0x92, eq80, gain1, 2.0f},
        // Mend: a linear 0 or less has no decibel value; it becomes a very low finite level.
        {"compressor threshold 0", 26, 0x60, {{"threshold", "0"}}, threshold, -144.0f},
        {"limiter gain -1", 27, 0x50, {{"inGain", "-1"}}, inGain, -144.0f},
        {"eq band gain 0", 25, 0x92, {{"type", "eq1band"}, {"version", "0.70"}, {"gain_1", "0"}}, gain1, -144.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BParFX fx;
        fx.compressor.version = c.before;
        fx.limiter.version = c.before;
        fx.filter.version = c.before;
        // A linear 1 is 0 decibels. The row with the empty limiter list relies on it: no key is
        // read, yet lim_in_gain goes from 1 to 0, because the conversion works on the block after
        // the list.
        fx.compressor.threshold = 1.0f;
        fx.limiter.lim_in_gain = 1.0f;
        Read(fx, c.kind, c.pairs);
        const float value = c.field(fx);
        // The logarithm of 0 is minus infinity and that of -1 is not a number. Those rows have to
        // end at -144 instead, which is 24 halvings of 6 decibels.
        EXPECT_TRUE(std::isfinite(value));
        // The narrow tolerance fixes the scale: a halving is exactly 6 decibels, so 0.5 gives -6
        // and 4 gives 12. The formula 20 * log10(0.5) gives about -6.0206 and would fail.
        EXPECT_NEAR(value, c.expected, 1e-4f);
    }
}

TEST(BParFXPrsV2, ShaperAndStrumelAfterTheList)
{
    // In older shaper blocks the shape counts double: 0.25 becomes 0.5 at 0x6F and stays 0.25 at
    // 0x80. In the third row the list's 0.60 overrides the block's 0x80. In the last, twice 3e38
    // is beyond the largest float, so the result stops there.
    const struct {
        std::uint16_t before;
        Pairs pairs;
        float shape;
    } shapes[] = {
        {0x6F, {{"shape", "0.25"}, {"type", "2"}}, 0.5f},
        {0x80, {{"shape", "0.25"}, {"type", "2"}}, 0.25f},
        {0x80, {{"shape", "0.25"}, {"type", "2"}, {"version", "0.60"}}, 0.5f},
        {0x6F, {{"shape", "3e38"}, {"type", "2"}}, 3.4028235e38f}, // mend: doubled within the float range
    };
    for (const auto& s : shapes) {
        BParFX fx;
        fx.shaper.version = s.before;
        Read(fx, 38, s.pairs);
        EXPECT_FLOAT_EQ(fx.shaper.shape, s.shape) << s.before;
        EXPECT_EQ(fx.shaper.type, 2);
    }
    BParFX empty;
    empty.shaper.version = 0x60;
    empty.shaper.shape = 0.3f;
    Read(empty, 38, {});
    EXPECT_FLOAT_EQ(empty.shaper.shape, 0.6f); // an empty list converts too

    const Pairs strumel = {{"version", "0.51"}, {"volume", "0.1"}, {"treble", "0.2"}, {"mid", "0.3"},
                           {"bass", "0.4"},     {"bright", "yes"}, {"polyphonic", "yes"}};
    BParFX fx;
    // Starts at the opposite value, so that the check below proves a write. Key and field have
    // opposite senses: "polyphonic" yes means mono false.
    fx.strumel.mono = true;
    EXPECT_EQ(Read(fx, 36, strumel, {}, true), 7);
    EXPECT_FALSE(fx.strumel.mono);
    EXPECT_TRUE(fx.strumel.bright);
    EXPECT_FLOAT_EQ(fx.strumel.sm_volume, 0.1f);
    EXPECT_FLOAT_EQ(fx.strumel.sm_treble, 0.2f);
    EXPECT_FLOAT_EQ(fx.strumel.sm_mid, 0.3f);
    EXPECT_FLOAT_EQ(fx.strumel.sm_bass, 0.4f);
    // The same slot is read again, with mono now false. A missing "polyphonic" sets it back to
    // true, whereas a missing block size in the convolution list, for example, leaves its field
    // alone.
    Read(fx, 36, {{"bright", "no"}});
    EXPECT_TRUE(fx.strumel.mono); // no "polyphonic": mono
}

TEST(BParFXPrsV2, CompressorKeys)
{
    // Version 0.70 is the first at which the threshold is already in decibels, so -12 stays -12.
    // "release" fills comp_decay.
    const Pairs all = {{"version", "0.70"}, {"model", "pro"},       {"threshold", "-12"}, {"ratio", "0.25"},
                       {"attack", "5"},     {"release", "80"},      {"stereoLink", "yes"}};
    BParFX fx;
    EXPECT_EQ(Read(fx, 26, all, {}, true), 7);
    EXPECT_EQ(fx.compressor.model, 2);
    EXPECT_FLOAT_EQ(fx.compressor.threshold, -12.0f);
    EXPECT_FLOAT_EQ(fx.compressor.ratio, 0.25f);
    EXPECT_FLOAT_EQ(fx.compressor.comp_attack, 5.0f);
    EXPECT_FLOAT_EQ(fx.compressor.comp_decay, 80.0f);
    EXPECT_TRUE(fx.compressor.stereoLink);
    // "enhanced" and "vintage" share model 1, so the stored name cannot be recovered from the
    // number.
    for (const auto& [name, model] : std::vector<std::pair<const char*, int>>{{"classic", 0}, {"enhanced", 1}, {"vintage", 1}}) {
        Read(fx, 26, {{"model", name}, {"version", "0.70"}});
        EXPECT_EQ(fx.compressor.model, model) << name;
    }
    EXPECT_EQ(Read(fx, 27, {{"version", "0.60"}, {"inGain", "3"}, {"rlsTime", "40"}}), 3);
    EXPECT_FLOAT_EQ(fx.limiter.lim_in_gain, 3.0f);
    EXPECT_FLOAT_EQ(fx.limiter.lim_release, 40.0f);
}

TEST(BParFXPrsV2, SurroundPanner)
{
    Pairs all = {{"version", "0.70"}};
    for (int i = 0; i < 16; ++i) {
        // Positions take two digits with a leading zero, "spk_03_x", while the convolution's
        // envelope keys have plain ones.
        char n[24];
        std::snprintf(n, sizeof n, "spk_%02d_x", i);
        // The values grow with the index, so one stored at the wrong position shows.
        // std::to_string writes six decimals, enough for these steps: position 15 gives
        // "0.150000".
        all.emplace_back(n, std::to_string(i * 0.01));
        std::snprintf(n, sizeof n, "src_%02d_y", i);
        all.emplace_back(n, std::to_string(i * 0.02));
    }
    // The order matters for speaker 3: its flags come before its role, and the later one is kept,
    // 5 and not 2. This list is therefore read as given and not reversed.
    const Pairs rest = {{"spk_03_flags", "2"}, {"spk_03_role", "5"}, {"src_15_flags", "7"},
                        {"numSpk", "6"}, {"numSrc", "2"}, {"lfeXOverFreq", "120"}, {"lfeVolume", "0.5"},
                        {"size", "0.1"}, {"divergence", "0.2"}, {"amountAir", "0.3"}, {"amountDelay", "0.4"},
                        {"amountDoppler", "0.6"}, {"volumeAlgorithm", "volume_algorithm_logarithmic"},
                        {"useSpeakerDelays", "yes"}, {"useAirAbsorption", "no"}, {"useDopplerEffect", "yes"},
                        {"offsetDistance", "0.1"}, {"offsetAzimuth", "90"}, {"offsetX", "0.2"}, {"offsetY", "-0.3"},
                        {"presetSpeakerSetup", "99"}};
    all.insert(all.end(), rest.begin(), rest.end());

    BParFX fx;
    fx.surroundPanner.useAirAbsorption = true;
    // One version, 32 coordinates and 21 further pairs make 54 keys. The overwritten flags and the
    // set-up number that is no preset count too.
    EXPECT_EQ(Read(fx, 31, all), static_cast<int>(all.size()));
    const BParFXSurroundPanner& p = fx.surroundPanner;
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(p.speakers.speakers[i].x, static_cast<float>(i * 0.01)) << i;
        EXPECT_FLOAT_EQ(p.sources[i].y, static_cast<float>(i * 0.02)) << i;
    }
    EXPECT_EQ(p.speakers.speakers[3].role, 5); // flags and role share the byte: the later wins
    EXPECT_EQ(p.sources[15].role, 7);
    EXPECT_EQ(p.speakers.numSpeakers, 6); // set-up 99 is no preset: the speakers read stay
    EXPECT_EQ(p.numSrc, 2);
    EXPECT_EQ(p.speakerSetup, 99);
    EXPECT_FLOAT_EQ(p.lfeXOverFreq, 120.0f);
    EXPECT_FLOAT_EQ(p.sp_lfe_volume, 0.5f);
    EXPECT_FLOAT_EQ(p.sp_size, 0.1f);
    EXPECT_FLOAT_EQ(p.sp_divergence, 0.2f);
    EXPECT_FLOAT_EQ(p.amountAir, 0.3f);
    EXPECT_FLOAT_EQ(p.amountDelay, 0.4f);
    EXPECT_FLOAT_EQ(p.amountDoppler, 0.6f);
    EXPECT_EQ(p.volumeAlgorithm, 2);
    EXPECT_TRUE(p.useSpeakerDelays);
    EXPECT_FALSE(p.useAirAbsorption);
    EXPECT_TRUE(p.useDopplerEffect);
    EXPECT_FLOAT_EQ(p.sp_offset_distance, 0.1f);
    EXPECT_FLOAT_EQ(p.sp_offset_azimuth, 90.0f);
    EXPECT_FLOAT_EQ(p.sp_offset_x, 0.2f);
    EXPECT_FLOAT_EQ(p.sp_offset_y, -0.3f);

    // A preset replaces the speakers from the list.
    BParFX preset;
    Read(preset, 31, {{"spk_00_x", "0.77"}, {"spk_00_role", "9"}, {"numSpk", "1"}, {"presetSpeakerSetup", "3"}});
    BSurroundField expected;
    // The expected layout comes from SetPreset itself, so the test does not repeat the preset's
    // numbers and follows them if they change.
    expected.SetPreset(3);
    EXPECT_EQ(preset.surroundPanner.speakers.numSpeakers, expected.numSpeakers);
    EXPECT_FLOAT_EQ(preset.surroundPanner.speakers.speakers[0].x, expected.speakers[0].x);
    EXPECT_EQ(preset.surroundPanner.speakers.speakers[0].role, expected.speakers[0].role);
}

TEST(BParFXPrsV2, SurroundOldVersionsAndCounts)
{
    BParFX fx;
    // At 0x6F, just below 0x70, the distance and the X and Y offsets double: 0.1, 0.2 and -0.3
    // become 0.2, 0.4 and -0.6. The azimuth stays 30, and lfeVolume turns from a linear 0.5 into
    // -6 decibels.
    Read(fx, 31, {{"version", "0.6f"}, {"offsetDistance", "0.1"}, {"offsetAzimuth", "30"}, {"offsetX", "0.2"},
                  {"offsetY", "-0.3"}, {"lfeVolume", "0.5"}, {"presetSpeakerSetup", "-1"}});
    const BParFXSurroundPanner& p = fx.surroundPanner;
    EXPECT_FLOAT_EQ(p.sp_offset_distance, 0.2f);
    EXPECT_FLOAT_EQ(p.sp_offset_azimuth, 30.0f);
    EXPECT_FLOAT_EQ(p.sp_offset_x, 0.4f);
    EXPECT_FLOAT_EQ(p.sp_offset_y, -0.6f);
    EXPECT_NEAR(p.sp_lfe_volume, -6.0f, 1e-4f);

    // Mend: counts beyond the sixteen positions (or below 0) are refused, the old count stays.
    for (const char* bad : {"17", "-1", "100000"}) {
        BParFX b;
        // The two counts start at different values, so a refused count cannot be mistaken for one
        // copied from the other. The set-up of -1 keeps a preset from bringing in a speaker count
        // of its own.
        b.surroundPanner.speakers.numSpeakers = 4;
        b.surroundPanner.numSrc = 3;
        Read(b, 31, {{"version", "0.70"}, {"numSpk", bad}, {"numSrc", bad}, {"presetSpeakerSetup", "-1"}});
        EXPECT_EQ(b.surroundPanner.speakers.numSpeakers, 4) << bad;
        EXPECT_EQ(b.surroundPanner.numSrc, 3) << bad;
    }
    BParFX full;
    Read(full, 31, {{"numSpk", "16"}, {"numSrc", "0"}, {"presetSpeakerSetup", "-1"}});
    EXPECT_EQ(full.surroundPanner.speakers.numSpeakers, 16);
    EXPECT_EQ(full.surroundPanner.numSrc, 0);

    // Mend: a cabinet type outside the models is refused as well.
    BParFX cab;
    cab.cabinet.cabinetType = 4;
    // A refused type leaves the field alone and is not moved to the nearest model, unlike the
    // convolution block size, which is cut to its limit.
    Read(cab, 37, {{"cabinetType", "11"}});
    EXPECT_EQ(cab.cabinet.cabinetType, 4);
    Read(cab, 37, {{"cabinetType", "-1"}});
    EXPECT_EQ(cab.cabinet.cabinetType, 4);
}

TEST(BParFXPrsV2, ConvolutionSettingsAndLimits)
{
    Pairs all = {{"version", "1.0"},           {"sampleRateDecFactor", "2"}, {"convolutionBlockSize", "512"},
                 {"preDelay", "10"},           {"lengthRatio_ER", "0.1"},    {"freqHighPass_ER", "0.2"},
                 {"freqLowPass_ER", "0.3"},    {"lengthRatio_LR", "0.4"},    {"freqHighPass_LR", "0.5"},
                 {"freqLowPass_LR", "0.6"},    {"er_lr_XPoint", "0.7"},      {"reverse", "yes"},
                 {"autoGain", "yes"},          {"preserveLengthIR", "yes"},  {"bypassLatencyCompensation", "no"},
                 {"envActive", "yes"}};
    for (int i = 0; i < 8; ++i) {
        all.emplace_back("envTime_" + std::to_string(i), std::to_string(i));
        all.emplace_back("envLevel_" + std::to_string(i), std::to_string(i * 0.1));
    }
    BParFX fx;
    EXPECT_EQ(Read(fx, 46, all, {}, true), static_cast<int>(all.size()));
    const BParFXIRC& c = fx.irc;
    EXPECT_EQ(c.version, 0x100);
    EXPECT_FLOAT_EQ(c.sampleRateDecFactor, 2.0f);
    EXPECT_EQ(c.convolutionBlockSize, 512);
    const float got[] = {c.preDelay,        c.lengthRatio_ER, c.freqHighPass_ER, c.freqLowPass_ER,
                         c.lengthRatio_LR,  c.freqHighPass_LR, c.freqLowPass_LR, c.er_lr_XPoint};
    const float want[] = {10, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    for (std::size_t i = 0; i < std::size(want); ++i)
        EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    EXPECT_TRUE(c.reverse);
    EXPECT_TRUE(c.autoGain);
    EXPECT_TRUE(c.preserveLengthIR);
    EXPECT_FALSE(c.bypassLatencyCompensation);
    EXPECT_TRUE(c.envActive);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(c.envTime[i], static_cast<float>(i)) << i;
        EXPECT_FLOAT_EQ(c.envLevel[i], static_cast<float>(i * 0.1)) << i;
    }

    // Three rules are traced here. A block size of -1 becomes 256 at 0x60 but 0 at 0x70 and 1.0; a
    // size above 1024 is cut to 1024. Without its key, bypassLatencyCompensation is switched off
    // at 0x50 and 0x5F and is on in the rows from 0x60 up. A key that is present wins, as the last
    // row shows.
    const struct {
        const char* name;
        Pairs pairs;
        std::int32_t blockSize;
        bool bypass;
    } cases[] = {
        {"-1 at 0x60", {{"convolutionBlockSize", "-1"}, {"version", "0.60"}}, 256, true},
        {"-1 at 0x70", {{"convolutionBlockSize", "-1"}, {"version", "0.70"}}, 0, true},
        {"-1 at 1.0", {{"convolutionBlockSize", "-1"}, {"version", "1.0"}}, 0, true},
        {"4096", {{"convolutionBlockSize", "4096"}, {"version", "1.0"}}, 1024, true},
        {"1024", {{"convolutionBlockSize", "1024"}, {"version", "1.0"}}, 1024, true},
        {"0x50 without the switch", {{"version", "0.50"}}, 64, false},
        {"0x5f without the switch", {{"version", "0.5f"}}, 64, false},
        {"0x50 with the switch", {{"version", "0.50"}, {"bypassLatencyCompensation", "yes"}}, 64, true},
    };
    for (const auto& k : cases) {
        BParFX b;
        // No row asks for 64, so the rows without the key show that the old size is kept.
        b.irc.convolutionBlockSize = 64;
        Read(b, 46, k.pairs);
        EXPECT_EQ(b.irc.convolutionBlockSize, k.blockSize) << k.name;
        EXPECT_EQ(b.irc.bypassLatencyCompensation, k.bypass) << k.name;
    }
}

TEST(BParFXPrsV2, ConvolutionFileResolvesAgainstThePatchFolder)
{
    using tessora::test::pathOf;
    using tessora::test::textOf;
    tessora::test::TempDir dir;
    dir.write("irs/hall.wav", "RIFF");
    // Relative names are resolved from this folder: "../irs/hall.wav" leaves patches and lands in
    // the irs folder beside it. The second argument of pathOf marks the name as a folder.
    const BFileName patchFolder = pathOf(dir / "patches", true);
    auto stored = [](const BFileName& name) { return std::string(name.ToNewStylePath().c_str()); };
    auto readFile = [&](BParFX& fx, const std::string& text) {
        TagListBuilder b;
        fx.PrsSetValues(&b.V2({}), &b.V2(Pairs{{"irFile", text}, {"version", "1.0"}}, 46), patchFolder, 0);
    };

    BParFX fx;
    readFile(fx, stored(pathOf("../irs/hall.wav")));
    EXPECT_EQ(textOf(fx.irc.irFile), (dir / "irs/hall.wav").string());

    // An absolute name is taken as it is; joining it to the patch folder would not give the file's
    // path.
    readFile(fx, stored(pathOf(dir / "irs/hall.wav")));
    EXPECT_EQ(textOf(fx.irc.irFile), (dir / "irs/hall.wav").string());

    // A missing file keeps its resolved name: finding a replacement is the caller's business.
    readFile(fx, stored(pathOf("../irs/missing.wav")));
    EXPECT_EQ(textOf(fx.irc.irFile), (dir / "irs/missing.wav").string());

    // The slot still holds missing.wav from the read above, so an empty name here shows that the
    // folder cleared it.
    readFile(fx, stored(pathOf("../irs/", true)));
    EXPECT_TRUE(fx.irc.irFile.IsEmpty()); // a folder is no file
    readFile(fx, "@");
    EXPECT_TRUE(fx.irc.irFile.IsEmpty());

    // Without the tag the name stays.
    fx.irc.irFile = pathOf(dir / "irs/hall.wav");
    // This list has no "irFile". A missing key and an unusable value differ: the first keeps the
    // name set by hand, the second empties it, as "@" does above.
    TagListBuilder b;
    fx.PrsSetValues(&b.V2({}), &b.V2({{"version", "1.0"}}, 46), patchFolder, 0);
    EXPECT_EQ(textOf(fx.irc.irFile), (dir / "irs/hall.wav").string());
}

} // namespace
