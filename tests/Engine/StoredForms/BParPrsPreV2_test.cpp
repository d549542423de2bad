/*
 * Feeds small tag lists to the PrsSetValuesPreV2 family of readers and checks the parameter fields
 * they leave behind. A typical test builds a list through the fixture's tag builder, passes it
 * with a version number to a parameter block, then compares the returned tag count and the fields.
 * Several fields are preset before the call, so a test can tell a value the reader wrote from one
 * it left alone. Versions sit on both sides of the points where the conversion changes, such as
 * 0x5F and 0x60 or 0x6F and 0x70.
 */
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParFXSendLevels.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParStartCriteria.h"

#include "Core/BString.h"

#include "../MultiTestPool.h"
#include "TagLists.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// gtest builds a new fixture object for each test, so the tag builder starts fresh every time,
// while the pool set up for the suite is shared by the tests.
class ParPrsTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the pool is in place before a test body
    // creates lists or parameter blocks.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // Gives a modulator `count` target entries: intensities and flag bytes.
    static void AddTargets(BParModBase& mod, std::initializer_list<std::pair<float, std::uint8_t>> entries,
                           int targetId = 27)
    {
        // Rows are filled from index 0 and count is set to the number of entries, so the list must
        // fit in targets. Rows beyond it keep their contents. Taking the base class lets internal
        // and external modulators share this helper.
        int i = 0;
        for (const auto& [intensity, flags] : entries) {
            mod.targetList.targets[i].targetId = targetId;
            mod.targetList.targets[i].intensity = intensity;
            mod.targetList.targets[i].flags = flags;
            ++i;
        }
        mod.targetList.count = i;
    }

    // V1 returns a reference, so the tests don't own the list. Each list is parsed before the next
    // one is requested; keep that order when adding calls.
    tessora::test::TagListBuilder tags;
};

} // namespace

// The two presets separate two outcomes: slot 0 belongs to a send whose tag is absent and is reset
// to 1, while slot 5 is outside what the reader touches and keeps 0.3. "chorus" lands in slot 1
// and "reverb" in slot 4; "other" is not counted, hence 2.
TEST_F(ParPrsTest, SendLevelsDefaultToUnityAndLeaveTheRest)
{
    BParFXSendLevels levels;
    levels.levels[5] = 0.3f;
    levels.levels[0] = 0.2f;
    BChainedList<BPrsVTag>& list = tags.V1({{"chorus", "0.5"}, {"reverb", "0.25"}, {"other", "1"}});
    EXPECT_EQ(levels.PrsSetValuesPreV2(list, 0), 2);
    EXPECT_FLOAT_EQ(levels.levels[0], 1.0f); // absent: unity
    EXPECT_FLOAT_EQ(levels.levels[1], 0.5f);
    EXPECT_FLOAT_EQ(levels.levels[4], 0.25f);
    EXPECT_FLOAT_EQ(levels.levels[5], 0.3f);
}

// Grain length is stored in samples at version 0x5F and in milliseconds from 0x60: 441 samples at
// 44100 Hz give 441 / 44100 * 1000 = 10 ms. Lengths of 0.1 and 101 ms are out of range and end up
// as 6 ms, while 0.3 ms is accepted.
TEST_F(ParPrsTest, SourceModeConversions)
{
    struct Case {
        const char* name;
        unsigned short version;
        const char* grain;
        const char* type;
        float wantGrain;
        int wantMode;
        float wantSmooth;
    };
    const Case cases[] = {
        {"samples to ms", 0x5F, "441", "sampler", 10.0f, 0, 1.0f},
        {"too short", 0x60, "0.1", "streaming", 6.0f, 4, 1.0f},
        {"too long", 0x60, "101", "slice_machine", 6.0f, 5, 1.0f},
        {"old time machine smooth", 0x6F, "20", "time_machine", 20.0f, 3, 0.99f},
        {"newer time machine", 0x70, "20", "time_machine", 20.0f, 3, 1.0f},
        {"mpc60", 0x70, "0.3", "mpc60_machine", 0.3f, 8, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BParSrcMode src;
        BChainedList<BPrsVTag>& list = tags.V1({{"grainLength", c.grain}, {"type", c.type}, {"smooth", "1"}});
        // The count covers recognised tags, not accepted values: it is 3 even in the rows whose
        // grain length is rejected.
        EXPECT_EQ(src.PrsSetValuesPreV2(list, c.version, 44100.0f), 3);
        EXPECT_FLOAT_EQ(src.grainLength, c.wantGrain);
        EXPECT_EQ(src.mode, c.wantMode);
        // The stored smooth is 1 in every row; only a time machine at version 0x6F has it lowered
        // to 0.99.
        EXPECT_FLOAT_EQ(src.smooth, c.wantSmooth);
    }
}

TEST_F(ParPrsTest, SourceModeFlagsFormantAndSpeedNote)
{
    BParSrcMode src;
    // Preset to a synchronised note so that the first parse, which has no noteValue_speed tag,
    // must actively clear the flag and return the value to 1.
    src.speedNote.synchronised = true;
    src.speedNote.value = 4.0f;
    BChainedList<BPrsVTag>& plain = tags.V1({{"hiQuality", "no"}, {"formantShift", "4"}, {"transientSize", "512"}});
    src.PrsSetValuesPreV2(plain, 0x70, 44100.0f);
    EXPECT_FALSE(src.speedNote.synchronised);
    EXPECT_FLOAT_EQ(src.speedNote.value, 1.0f);
    EXPECT_FALSE(src.hiQuality);
    // The stored 4 is a frequency ratio, and log2(4) = 2.
    EXPECT_FLOAT_EQ(src.formantShift, 2.0f); // octaves of the stored ratio
    EXPECT_EQ(src.transientSize, 512);
    EXPECT_FALSE(src.legato); // retrigger is on when absent

    // The presence of noteValue_speed is what switches synchronisation on. legato is the inverse
    // of the stored retrigger, so "no" gives true.
    BChainedList<BPrsVTag>& synced = tags.V1({{"noteValue_speed", "0.5"}, {"retrigger", "no"}});
    src.PrsSetValuesPreV2(synced, 0x70, 44100.0f);
    EXPECT_TRUE(src.speedNote.synchronised);
    EXPECT_FLOAT_EQ(src.speedNote.value, 0.5f);
    EXPECT_TRUE(src.legato);

    // A ratio of 0 has no octave value; the shift stays neutral instead of going to -inf.
    BChainedList<BPrsVTag>& zero = tags.V1({{"formantShift", "0"}});
    src.PrsSetValuesPreV2(zero, 0x70, 44100.0f);
    EXPECT_TRUE(std::isfinite(src.formantShift));
    EXPECT_FLOAT_EQ(src.formantShift, 0.0f);
}

// Version 0x5F reads one "key" into both ends of the range and ignores key_max, so 60 gives 60 to
// 60. Version 0x60 reads key_min and key_max and ignores "key".
TEST_F(ParPrsTest, StartCriterionKeysByVersionAndEnumerations)
{
    BParStartCriteria old;
    BChainedList<BPrsVTag>& single = tags.V1({{"key", "60"}, {"key_max", "70"}, {"mode", "on_key"}});
    EXPECT_EQ(old.PrsSetValuesPreV2(single, 0x5F), 2);
    EXPECT_EQ(old.keyLow, 60);
    EXPECT_EQ(old.keyHigh, 60);
    EXPECT_EQ(old.mode, 1);

    BParStartCriteria range;
    BChainedList<BPrsVTag>& both = tags.V1({{"key", "1"},
                                            {"key_min", "40"},
                                            {"key_max", "50"},
                                            {"controller", "7"},
                                            {"cc_min", "10"},
                                            {"cc_max", "20"},
                                            {"cycleClass", "2"},
                                            {"sliceZoneIdx", "3"},
                                            {"sliceZoneSliceIdx", "4"},
                                            {"sequencerOnly", "yes"},
                                            {"mode", "slice_trigger"},
                                            {"nextCriteria", "or"}});
    // Twelve tags go in and "key" is the one not counted, which leaves 11.
    EXPECT_EQ(range.PrsSetValuesPreV2(both, 0x60), 11);
    EXPECT_EQ(range.keyLow, 40);
    EXPECT_EQ(range.keyHigh, 50);
    EXPECT_EQ(range.controller, 7);
    EXPECT_EQ(range.controllerLow, 10);
    EXPECT_EQ(range.controllerHigh, 20);
    EXPECT_EQ(range.cycleClass, 2);
    EXPECT_EQ(range.sliceZone, 3);
    EXPECT_EQ(range.slice, 4);
    EXPECT_TRUE(range.sequencerOnly);
    EXPECT_EQ(range.mode, 5);
    EXPECT_EQ(range.combineWithNext, 2);

    // The same object is parsed again on purpose: an unknown mode name must leave the 5 from the
    // previous parse, while "and_not" replaces the earlier 2 with 1.
    BChainedList<BPrsVTag>& unknown = tags.V1({{"mode", "sometimes"}, {"nextCriteria", "and_not"}});
    range.PrsSetValuesPreV2(unknown, 0x60);
    EXPECT_EQ(range.mode, 5);
    EXPECT_EQ(range.combineWithNext, 1);
}

// The class name alone selects the kind, and an unknown name gives 0. The target rows are
// converted the same way for every kind, so those checks sit outside the kind-specific branches.
TEST_F(ParPrsTest, InternalModulatorKindsAndTargetFlags)
{
    struct Case {
        const char* cls;
        int wantKind;
    };
    for (const Case& c : {Case{"LFO", 1}, Case{"Envelope", 2}, Case{"Arpegg", 3}, Case{"EnvFollow", 4},
                          Case{"Glide", 5}, Case{"XSync", 6}, Case{"Other", 0}}) {
        SCOPED_TRACE(c.cls);
        BParInternalMod mod;
        // Preset to true so that the later check shows that a list without a bypass tag clears it.
        mod.bypass = true;
        // Entry 0: negative intensity with the old variant bit; entry 1: positive with a stale
        // invert bit and a stale new variant bit.
        AddTargets(mod, {{-0.5f, 0x08}, {0.25f, 0x06}});
        BString cls(c.cls);
        BString sub("");
        // Row 2 named in the list keeps rows 0 and 1 in use.
        BChainedList<BPrsVTag>& list = tags.V1({{"frequency", "3"},
                                                {"noteValue_frequency", "0.25"},
                                                {"modIdx", "7"},
                                                {"retrigger", "no"},
                                                {"target_2", "volume"}});
        // The two numbers have different roles: 0x100 is stored as the modulator's version, while
        // 0x80 is the file version that steers the legacy LFO handling and reaches the arpeggiator
        // steps.
        mod.PrsSetIntModPreV2(list, cls, sub, 0x100, 0x80);
        EXPECT_EQ(mod.kind, c.wantKind);
        EXPECT_EQ(mod.version, 0x100);
        EXPECT_FALSE(mod.bypass);
        EXPECT_FALSE(mod.retrigger);
        // The sign moves into the invert flag and the magnitude stays: -0.5 becomes 0.5 with
        // invert set, and the old bit 0x08 turns into the new variant flag. In row 1 the sign is
        // positive, so both stale bits are dropped.
        EXPECT_FLOAT_EQ(mod.targetList.targets[0].intensity, 0.5f);
        EXPECT_EQ(mod.targetList.targets[0].flags, BModTarget::kFlagInvert | BModTarget::kFlagIntensityVariant);
        EXPECT_FLOAT_EQ(mod.targetList.targets[1].intensity, 0.25f);
        EXPECT_EQ(mod.targetList.targets[1].flags, 0);
        if (c.wantKind == 1) {
            EXPECT_FLOAT_EQ(mod.lfoFrequency, 3.0f);
            EXPECT_FLOAT_EQ(mod.lfoPulseWidth, 0.0f); // absent: 0
            EXPECT_TRUE(mod.lfoFreqNote.synchronised);
            EXPECT_FLOAT_EQ(mod.lfoFreqNote.beatsPerUnit, 0.25f);
            EXPECT_FALSE(mod.lfoLegacyStart); // file version above 0x6F
        }
        if (c.wantKind == 3) {
            EXPECT_FLOAT_EQ(mod.stepFrequency, 3.0f);
            EXPECT_EQ(mod.arp.version, 0x80); // the step reader gets the file version
        }
        if (c.wantKind == 6) {
            EXPECT_EQ(mod.xrefModIdx, 7);
        }
    }
}

// At file version 0x6F the waveform decides the correction: 0 and 2 get a start phase of 0.5 and
// 0.75, while 1 flips the target's invert flag. Waveform 3 flips it only when the target id is 2.
TEST_F(ParPrsTest, OldLFOsGetTheirLegacyStart)
{
    struct Case {
        int waveform;
        int targetId;
        float wantPhase;
        std::uint8_t wantFlags;
    };
    const Case cases[] = {
        {0, 27, 0.5f, 0},
        {2, 27, 0.75f, 0},
        {1, 27, 0.0f, BModTarget::kFlagInvert}, // the invert flag toggles
        {3, 2, 0.0f, BModTarget::kFlagInvert},  // a volume LFO of waveform 3 is negated
        {3, 27, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waveform);
        BParInternalMod mod;
        // Set directly because the tag list is empty; the parse leaves this value in place and
        // derives the correction from it.
        mod.lfoWaveform = c.waveform;
        AddTargets(mod, {{0.5f, 0}}, c.targetId);
        BString cls("LFO");
        BString sub("");
        BChainedList<BPrsVTag>& list = tags.V1({});
        mod.PrsSetIntModPreV2(list, cls, sub, 0x100, 0x6F);
        EXPECT_TRUE(mod.lfoLegacyStart);
        EXPECT_FLOAT_EQ(mod.lfoStartPhase, c.wantPhase);
        EXPECT_EQ(mod.targetList.targets[0].flags, c.wantFlags);
        // Inversion is carried by the flag alone, so the intensity stays positive.
        EXPECT_FLOAT_EQ(mod.targetList.targets[0].intensity, 0.5f);
    }
}

// Controller numbers 129, 130 and 131 are converted to sources of their own and ccNumber is
// cleared to 0. This applies only to "midiCC": a velocity source with 131 keeps both its source
// and the number.
TEST_F(ParPrsTest, ExternalModulatorSourcesAndDelay)
{
    struct Case {
        const char* source;
        const char* cc;
        int wantSource;
        int wantCC;
    };
    const Case cases[] = {
        {"midiCC", "131", BExternalModSource::constant, 0},
        {"midiCC", "130", BExternalModSource::randomBipolar, 0},
        {"midiCC", "129", BExternalModSource::randomUnipolar, 0},
        {"midiCC", "7", BExternalModSource::midiController, 7},
        {"velocity", "131", BExternalModSource::velocity, 131},
        {"pitchBend", "0", BExternalModSource::pitchBend, 0},
        {"rlsTrigCounter", "0", BExternalModSource::releaseTriggerCounter, 0},
        {"nonsense", "0", BExternalModSource::none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.cc);
        BParExternalMod mod;
        // Preset to another kind so that the kindExternal check proves that the parse wrote it.
        mod.kind = BParExternalMod::kindZoneEnvelope;
        AddTargets(mod, {{-1.0f, 0}, {1.0f, BModTarget::kFlagInvert}});
        // Row 2 named in the list keeps rows 0 and 1 in use.
        BChainedList<BPrsVTag>& list = tags.V1(
            {{"source", c.source}, {"ccNumber", c.cc}, {"ccIndex", "2"}, {"delay", "12.9"}, {"target_2", "volume"}});
        EXPECT_EQ(mod.PrsSetExtModPreV2(list, 0x100), 5);
        EXPECT_EQ(mod.kind, BParExternalMod::kindExternal);
        EXPECT_EQ(mod.version, 0x100);
        EXPECT_EQ(mod.source, c.wantSource);
        EXPECT_EQ(mod.ccNumber, c.wantCC);
        // The cast compares the 16-bit pattern, so the check doesn't depend on whether
        // initialValue is signed.
        EXPECT_EQ(static_cast<std::uint16_t>(mod.initialValue), 0xFFFF);
        // The sign of the intensity decides the flag whatever it was before: -1 sets invert, and
        // +1 clears the invert bit preset on row 1.
        EXPECT_EQ(mod.targetList.targets[0].flags, BModTarget::kFlagInvert);
        EXPECT_FLOAT_EQ(mod.targetList.targets[0].intensity, 1.0f);
        EXPECT_EQ(mod.targetList.targets[1].flags, 0);
        // One delay tag is copied to both rows in use, and its fraction is cut off rather than
        // rounded: 12.9 becomes 12.
        EXPECT_EQ(mod.targetList.targets[0].delay, 12);
        EXPECT_EQ(mod.targetList.targets[1].delay, 12);
    }
}

// The delay is stored in 16 bits, so the value must be limited before conversion: 1e9 stops at
// 32767 and -1e9 at -32768. NaN has no order to clamp by and becomes 0.
TEST_F(ParPrsTest, ExternalModulatorDelayOutsideSixteenBitsSaturates)
{
    for (const auto& [text, want] : {std::pair{"1e9", 32767}, std::pair{"-1e9", -32768}, std::pair{"nan", 0}}) {
        SCOPED_TRACE(text);
        BParExternalMod mod;
        AddTargets(mod, {{1.0f, 0}});
        BChainedList<BPrsVTag>& list = tags.V1({{"delay", text}});
        mod.PrsSetExtModPreV2(list, 0x100);
        EXPECT_EQ(mod.targetList.targets[0].delay, want);
    }
}

// Steps between two named ones lie on a straight line: t0 = 0 and t4 = 1 put 0.25 on step 1. A
// bipolar table then maps each value v to v * 0.5 + 0.5, so 0.25 becomes 0.625.
TEST_F(ParPrsTest, TableStepsInterpolateAndBipolarTablesShift)
{
    struct Case {
        bool bipolar;
        float want[5];
    };
    for (const Case& c : {Case{false, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}}, Case{true, {0.5f, 0.625f, 0.75f, 0.875f, 1.0f}}}) {
        SCOPED_TRACE(c.bipolar);
        BParExternalMod mod;
        AddTargets(mod, {{1.0f, 0}});
        BChainedList<BPrsVTag>& list = tags.V1({{"t0", "0"}, {"other", "5"}, {"t4", "1"}});
        EXPECT_EQ(mod.PrsSetModTablePreV2(list, 0, c.bipolar), 2);
        const BModTarget& target = mod.targetList.targets[0];
        ASSERT_NE(target.table, nullptr);
        EXPECT_TRUE(target.tableMode);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(target.table->steps[i], c.want[i]) << "step " << i;
        // Untouched steps keep the default ramp i / 128.
        const float ramp = 64.0f / 128.0f;
        // The bipolar shift covers the whole table, not just the named steps: the default 0.5 at
        // step 64 becomes 0.75.
        EXPECT_FLOAT_EQ(target.table->steps[64], c.bipolar ? ramp * 0.5f + 0.5f : ramp);
        EXPECT_TRUE(target.table->IsSet(0));
        EXPECT_TRUE(target.table->IsSet(4));
        // Step 127 is marked as set although no tag names it, while step 2, filled by
        // interpolation, is not.
        EXPECT_TRUE(target.table->IsSet(127));
        EXPECT_FALSE(target.table->IsSet(2));
    }
}

TEST_F(ParPrsTest, TableStepNumbersAreClampedAndAnExistingTableIsKept)
{
    BParExternalMod mod;
    AddTargets(mod, {{1.0f, 0}});
    ASSERT_TRUE(mod.targetList.targets[0].CreateTable());
    // This reference is read after each parse, so it relies on the reader writing into the
    // existing table, which the pointer comparison below confirms.
    BModTable& table = *mod.targetList.targets[0].table;
    for (int i = 0; i < 128; ++i)
        table.steps[i] = 0.5f;

    // "t999" lands on step 127 and "t-5" on step 0; the table is not replaced by the default ramp.
    BChainedList<BPrsVTag>& ends = tags.V1({{"t999", "1"}, {"t-5", "0"}});
    EXPECT_EQ(mod.PrsSetModTablePreV2(ends, 0, false), 2);
    EXPECT_EQ(mod.targetList.targets[0].table, &table);
    EXPECT_FLOAT_EQ(table.steps[127], 1.0f);
    EXPECT_FLOAT_EQ(table.steps[0], 0.0f);
    // A line from 0 at step 0 to 1 at step 127 would put 64 / 127, about 0.504, here. The kept 0.5
    // shows that nothing is filled when the tags run from high to low.
    EXPECT_FLOAT_EQ(table.steps[64], 0.5f);

    // A step number past the integer range still lands on 127, and the fill stays inside.
    BChainedList<BPrsVTag>& fill = tags.V1({{"t0", "0"}, {"t99999999999999999999", "0.25"}});
    EXPECT_EQ(mod.PrsSetModTablePreV2(fill, 0, false), 2);
    // With the tags in rising order the fill does run: step 126 gets 126 / 127 of 0.25, about
    // 0.248, just below the end value.
    EXPECT_FLOAT_EQ(table.steps[126], 126.0f * 0.25f / 127.0f);
    EXPECT_FLOAT_EQ(table.steps[127], 0.25f);
}

// Two conditions must hold before a table is created: a target entry to attach it to, and at least
// one tag made of "t" and a number. Neither "x0" nor a bare "t" qualifies, so the second call
// creates nothing either.
TEST_F(ParPrsTest, TableNeedsAFirstTargetEntry)
{
    BParInternalMod mod;
    BChainedList<BPrsVTag>& list = tags.V1({{"t0", "1"}});
    EXPECT_EQ(mod.PrsSetModTablePreV2(list, 0, false), 0);
    EXPECT_EQ(mod.targetList.targets[0].table, nullptr);
    EXPECT_FALSE(mod.targetList.targets[0].tableMode);

    AddTargets(mod, {{1.0f, 0}});
    BChainedList<BPrsVTag>& none = tags.V1({{"x0", "1"}, {"t", "1"}});
    EXPECT_EQ(mod.PrsSetModTablePreV2(none, 0, false), 0);
    EXPECT_EQ(mod.targetList.targets[0].table, nullptr);
}

// Each sub-block gets a different version, so a value stored in the wrong block would show. Six of
// them recognise no tag and return 0, yet must still record their version.
TEST_F(ParPrsTest, InsertEffectSubBlocksKeepTheirVersion)
{
    BParFX fx;
    BChainedList<BPrsVTag>& list = tags.V1({{"cutoff", "1"}});
    EXPECT_EQ(fx.filter.PrsSetValuesPreV2(list, 0x61), 1); // the filter's own key
    EXPECT_EQ(fx.compressor.PrsSetValuesPreV2(list, 0x62), 0);
    EXPECT_EQ(fx.inverter.PrsSetValuesPreV2(list, 0x63), 0);
    EXPECT_EQ(fx.lofi.PrsSetValuesPreV2(list, 0x64), 0);
    EXPECT_EQ(fx.shaper.PrsSetValuesPreV2(list, 0x65), 0);
    EXPECT_EQ(fx.stereoSpread.PrsSetValuesPreV2(list, 0x66), 0);
    EXPECT_EQ(fx.distortion.PrsSetValuesPreV2(list, 0x67), 0);
    EXPECT_EQ(fx.filter.version, 0x61);
    EXPECT_EQ(fx.compressor.version, 0x62);
    EXPECT_EQ(fx.inverter.version, 0x63);
    EXPECT_EQ(fx.lofi.version, 0x64);
    EXPECT_EQ(fx.shaper.version, 0x65);
    EXPECT_EQ(fx.stereoSpread.version, 0x66);
    EXPECT_EQ(fx.distortion.version, 0x67);
}
