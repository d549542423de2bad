// The oldest text format's modulator readers: target rows addressed by number, the sub-blocks
// chosen by their type text, and the conversions after reading.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"

#include "Core/BOptions.h"
#include "Core/BPrsParse.h"
#include "Core/BString.h"

#include "../MultiTestPool.h"
#include "TagLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each test gets its own list builder, and the lists it hands out are references that tests keep
// using after building more of them, as the step modulator test does with its first list. The
// builder must therefore keep every list alive until the test ends.
class ModPrsPreV2Test : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the pool exists before any modulator or tag
    // list is built.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    tessora::test::TagListBuilder tags;
};

// Both bits are set on a row when its target name is recognised. An intensity alone, or a target
// name that is not known, sets neither of them.
constexpr std::uint8_t kLookupFlag = 0x08, kTextFlag = 0x10;

} // namespace

// ---- Target rows ------------------------------------------------------------------------------

TEST_F(ModPrsPreV2Test, TargetCountFollowsTheHighestNamedRow)
{
    // wantCount is the highest row with a recognised target name plus one, and at least 1.
    // wantRecognised counts the accepted pairs, which is a separate matter: an intensity is
    // accepted without raising the count.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> pairs;
        int wantCount;
        int wantRecognised;
    };
    // In the second case target_2 makes the count 2 + 1 = 3, while intensity_5 is accepted but
    // does not stretch the list to 6. The 4294967297 is 2^32 + 1, which would land on row 1 if the
    // number were cut to 32 bits.
    const Case cases[] = {
        {"empty list", {}, 1, 0},
        {"named row 2 and an intensity of row 5", {{"target_2", "pitch"}, {"intensity_5", "0.5"}}, 3, 2},
        {"unknown name for row 2", {{"target_2", "noSuchTarget"}, {"intensity_5", "0.5"}}, 1, 1},
        {"prefix in any letter case", {{"TARGET_3", "pan"}}, 4, 1},
        {"capital target without a number", {{"Target", "pan"}}, 1, 0},
        {"last row", {{"target_15", "pan"}}, 16, 1},
        {"lower rows keep the highest", {{"target_6", "pan"}, {"target_1", "pan"}}, 7, 2},
        {"no digit is row 0", {{"target_", "pan"}}, 1, 1},
        // Rows past the list address nothing: refused, not counted, the count stays.
        {"row 16", {{"target_16", "pan"}, {"intensity_16", "1"}}, 1, 0},
        {"negative row", {{"target_-1", "pan"}, {"slotIdx_-2", "1"}}, 1, 0},
        {"row past the integers", {{"target_99999999999999999999", "pan"}, {"targetModIdx_4294967297", "1"}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BParExternalMod mod;
        // No case expects 9, so a match proves that the reader sets the count anew on every call,
        // down to 1 for an empty list.
        mod.targetList.count = 9;
        // The qualified name calls the base class reader itself, whatever the external modulator
        // has under the same name.
        EXPECT_EQ(mod.BParModBase::PrsSetValuesPreV2(tags.V1(c.pairs)), c.wantRecognised);
        EXPECT_EQ(mod.targetList.count, c.wantCount);
    }
}

// Keys without a number address row 0 and keys with one address that row. The numbered keys are
// matched in any letter case, as TargetModIdx_1 and SLOTIDX_1 show, whereas a plain "Target" was
// refused in the test above.
TEST_F(ModPrsPreV2Test, TargetRowFieldsAndLookUpFlags)
{
    BParExternalMod mod;
    BModTarget* rows = mod.targetList.targets;
    // The rows start with different bits set, so the checks can tell "adds its bits" from
    // "overwrites the flags".
    rows[0].flags = BModTarget::kFlagInvert;
    rows[1].flags = kLookupFlag | BModTarget::kFlagIntensityVariant;
    // A marker value: the unknown name for row 4 has to leave it standing.
    rows[4].targetId = 27;
    BChainedList<BPrsVTag>& list = tags.V1({{"slotIdx", "3"},
                                        {"targetModIdx", "2"},
                                        {"intensity", "0.25"},
                                        {"target", "volume"},
                                        {"Target_1", "vfShift"},
                                        {"intensity_1", "-0.5"},
                                        {"TargetModIdx_1", "5"},
                                        {"SLOTIDX_1", "9"},
                                        {"target_4", "noSuchTarget"},
                                        {"intensity_4", "0.75"}});
    // Ten pairs go in and nine count. The one left out is target_4, whose name is unknown; the
    // intensity of the same row is still accepted.
    EXPECT_EQ(mod.BParModBase::PrsSetValuesPreV2(list), 9);
    EXPECT_EQ(rows[0].slotIdx, 3);
    EXPECT_EQ(rows[0].objIdx, 2);
    EXPECT_FLOAT_EQ(rows[0].intensity, 0.25f);
    EXPECT_EQ(rows[0].targetId, BModTargetBase::targetVolume);
    EXPECT_EQ(rows[0].flags, BModTarget::kFlagInvert | kLookupFlag | kTextFlag); // other bits kept
    EXPECT_EQ(rows[1].targetId, BModTargetBase::targetVfShift);
    EXPECT_EQ(rows[1].flags, kLookupFlag | BModTarget::kFlagIntensityVariant | kTextFlag);
    EXPECT_FLOAT_EQ(rows[1].intensity, -0.5f);
    EXPECT_EQ(rows[1].objIdx, 5);
    EXPECT_EQ(rows[1].slotIdx, 9);
    EXPECT_EQ(rows[4].targetId, 27); // unknown name: row unchanged
    EXPECT_EQ(rows[4].flags, 0);
    EXPECT_FLOAT_EQ(rows[4].intensity, 0.75f);
    // Row 1 is the highest row with a known target, so the count is 2. Row 4 received an intensity
    // but no target and does not take part.
    EXPECT_EQ(mod.targetList.count, 2);
}

// Recognising a send level name writes object index 7 at once, while the pairs are read in list
// order. An explicit index before the name is therefore overwritten, and one after it stands.
TEST_F(ModPrsPreV2Test, SendLevelTargetsLiveInObjectSeven)
{
    for (const auto& [order, want] : {std::pair{0, 7}, std::pair{1, 2}}) {
        SCOPED_TRACE(order);
        BParExternalMod mod;
        std::vector<std::pair<const char*, const char*>> pairs = {{"targetModIdx", "2"}, {"target", "sendLevel3"}};
        // Swapped, the name comes first and writes 7, then targetModIdx replaces it with 2.
        if (order == 1)
            std::swap(pairs[0], pairs[1]);
        mod.BParModBase::PrsSetValuesPreV2(tags.V1(pairs));
        EXPECT_EQ(mod.targetList.targets[0].objIdx, want);
    }
    // A numbered row likewise; an index outside 8 bits is refused.
    BParExternalMod mod;
    // The name sets 7 and the 300 is refused as a whole. Cut to 8 bits it would have become 44.
    mod.BParModBase::PrsSetValuesPreV2(tags.V1({{"target_3", "scLevelPGM"}, {"targetModIdx_3", "300"}}));
    EXPECT_EQ(mod.targetList.targets[3].objIdx, 7);
    // Both fields keep the -1 they start with. The -2 is refused as well, so negative numbers do
    // not get in through the index.
    mod.BParModBase::PrsSetValuesPreV2(tags.V1({{"slotIdx", "70000"}, {"targetModIdx", "-2"}}));
    EXPECT_EQ(mod.targetList.targets[0].slotIdx, -1);
    EXPECT_EQ(mod.targetList.targets[0].objIdx, -1);
}

// ---- LFO --------------------------------------------------------------------------------------

TEST_F(ModPrsPreV2Test, LfoWaveformsAndMultiLevels)
{
    // The names are matched exactly: "Sine" and the empty text match none of the first six and end
    // at 6.
    const std::pair<const char*, int> waveforms[] = {{"sine", 0},   {"rectangle", 1}, {"triangle", 2}, {"sawtooth", 3},
                                                     {"random", 4}, {"multi", 5},     {"Sine", 6},     {"", 6}};
    for (const auto& [name, want] : waveforms) {
        SCOPED_TRACE(name);
        BParLFO lfo;
        // A recognised name has to replace this starting waveform, so no case passes merely
        // because a fresh block already held the wanted value.
        lfo.waveform = BParLFO::multiDigital;
        BString type(name);
        lfo.PrsSetValuesPreV2(tags.V1({}), type, 0x100);
        EXPECT_EQ(lfo.waveform, want);
    }

    for (const auto& [name, levelsRead] : {std::pair{"sine", false}, std::pair{"multi", true}}) {
        SCOPED_TRACE(name);
        BParLFO lfo;
        // No list entry is negative, so a level still at -1 was not touched by the reader.
        for (float& level : lfo.levels)
            level = -1.0f;
        // Both note fields start opposite to the state expected afterwards, which makes the reset
        // visible even though the list holds no note value for the delay.
        lfo.noteDelay.synchronised = true;
        lfo.noteDelay.wholeCount = false;
        BString type(name);
        BChainedList<BPrsVTag>& list = tags.V1({{"levelSine", "0.1"},
                                                {"levelRectangle", "0.2"},
                                                {"levelTriangle", "0.3"},
                                                {"levelSawtooth", "0.4"},
                                                {"levelRandom", "0.5"},
                                                {"delay", "120"},
                                                {"frequency", "3"}});
        // A multi waveform accepts the five levels and the delay, which makes 6. The others accept
        // the delay alone. The frequency is not counted in either case, so it does not belong to
        // this block in this format.
        EXPECT_EQ(lfo.PrsSetValuesPreV2(list, type, 0x100), levelsRead ? 6 : 1);
        EXPECT_FLOAT_EQ(lfo.delay, 120.0f);
        EXPECT_FALSE(lfo.noteDelay.synchronised); // reset
        EXPECT_TRUE(lfo.noteDelay.wholeCount);
        // The levels follow the order of the waveform numbers: sine is entry 0 and random entry 4,
        // giving 0.1 to 0.5.
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(lfo.levels[i], levelsRead ? 0.1f * static_cast<float>(i + 1) : -1.0f) << i;
    }

    BParLFO lfo;
    BString type("sine");
    // A note value switches the delay to synchronised and stores the number as beats per unit.
    // This key is written with a capital V, unlike the envelope's and the glide's.
    EXPECT_EQ(lfo.PrsSetValuesPreV2(tags.V1({{"noteValue_delay", "2"}}), type, 0x100), 1);
    EXPECT_TRUE(lfo.noteDelay.synchronised);
    EXPECT_FLOAT_EQ(lfo.noteDelay.beatsPerUnit, 2.0f);
}

// The internal modulator takes the LFO's waveform from the type text for its own conversions.
TEST_F(ModPrsPreV2Test, InternalModulatorFollowsTheWaveformOfItsTypeText)
{
    BParInternalMod mod;
    BString cls("LFO");
    BString sub("triangle");
    BChainedList<BPrsVTag>& list = tags.V1({{"target", "pitch"}, {"intensity", "0.5"}});
    // The first text picks the sub-block and the second its form, while the pair list carries the
    // target rows. One call thus fills the rows, the LFO and the modulator's own flat copies such
    // as lfoWaveform and lfoStartPhase.
    mod.PrsSetIntModPreV2(list, cls, sub, 0x60, 0x60);
    EXPECT_EQ(mod.lfoWaveform, BParLFO::triangle);
    EXPECT_FLOAT_EQ(mod.lfoStartPhase, 0.75f); // an old triangle starts at its top
    EXPECT_EQ(mod.targetList.count, 1);
    EXPECT_EQ(mod.targetList.targets[0].targetId, BModTargetBase::targetPitch);
    EXPECT_TRUE(mod.IsInUse());

    BString env("Envelope");
    BString dbd("dbd");
    // The same object is read again with another class text, so the modulator must be able to
    // change from an LFO to an envelope.
    mod.PrsSetIntModPreV2(list, env, dbd, 0x60, 0x60);
    EXPECT_EQ(mod.envType, BParInternalMod::envDBD);
}

// ---- Envelope ---------------------------------------------------------------------------------

TEST_F(ModPrsPreV2Test, EnvelopeReadsOnlyTheKeysOfItsType)
{
    // The type text is matched exactly. A text that matches nothing leaves the block's present
    // type in place, and that type then decides which keys are read.
    struct Case {
        const char* type;
        int startType;
        int wantType;
        int wantRecognised;
    };
    // Two keys of each type.
    const Case cases[] = {
        {"ahdsr", 2, BParEnv::ahdsr, 2}, {"dbd", 0, BParEnv::dbd, 2}, {"qz7", 0, BParEnv::qz7, 2},
        {"AHDSR", 2, BParEnv::dbd, 2},   {"", 0, BParEnv::ahdsr, 2},  {"other", 7, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        BParEnv env;
        // With "AHDSR" the start type 2 survives and the two keys of that type are read. With
        // "other" the type stays 7, for which no key is accepted, hence 0.
        env.envType = c.startType;
        BString type(c.type);
        BChainedList<BPrsVTag>& list = tags.V1({{"attack", "10"},
                                                {"sustain", "0.5"},
                                                {"decay1", "20"},
                                                {"break", "0.4"},
                                                {"releaseEnd", "4"},
                                                {"time3", "30"}});
        EXPECT_EQ(env.PrsSetValuesPreV2(list, type, 0x100), c.wantRecognised);
        EXPECT_EQ(env.envType, c.wantType);
    }
}

TEST_F(ModPrsPreV2Test, EnvelopeKeysOfEachType)
{
    // One block goes through all three types in turn, so the later reads also show what a read
    // does to the parts of the other types.
    BParEnv env;
    BString ahdsr("ahdsr");
    BChainedList<BPrsVTag>& a = tags.V1({{"atkCurving", "-0.5"},
                                         {"attack", "10"},
                                         {"decay", "20"},
                                         {"hold", "30"},
                                         {"release", "40"},
                                         {"sustain", "0.5"},
                                         {"noteOffLessMode", "no"},
                                         {"notevalue_attack", "1"},
                                         {"notevalue_decay", "2"},
                                         {"notevalue_hold", "3"},
                                         {"notevalue_release", "0.5"},
                                         {"noteValue_attack", "4"}});
    // Twelve pairs, eleven accepted: "noteValue_attack" with a capital V does not match here, and
    // the attack's note value stays 1 instead of becoming 4.
    EXPECT_EQ(env.PrsSetValuesPreV2(a, ahdsr, 0x100), 11);
    // A reference into the block, not a copy. The checks after the second read rely on that to see
    // the note values reset.
    const BParEnv_AHDSR& h = env.envAHDSR;
    EXPECT_FLOAT_EQ(h.atkCurve, -0.5f);
    EXPECT_FLOAT_EQ(h.attack, 10.0f);
    EXPECT_FLOAT_EQ(h.decay, 20.0f);
    EXPECT_FLOAT_EQ(h.hold, 30.0f);
    EXPECT_FLOAT_EQ(h.release, 40.0f);
    EXPECT_FLOAT_EQ(h.sustain, 0.5f);
    EXPECT_FLOAT_EQ(h.noteAttack.beatsPerUnit, 1.0f);
    EXPECT_FLOAT_EQ(h.noteDecay.beatsPerUnit, 2.0f);
    EXPECT_FLOAT_EQ(h.noteHold.beatsPerUnit, 3.0f);
    EXPECT_FLOAT_EQ(h.noteRelease.beatsPerUnit, 0.5f);
    EXPECT_TRUE(h.noteRelease.synchronised);
    // A note value of 0.5 clears the whole count, which is true in the reset state checked further
    // down.
    EXPECT_FALSE(h.noteRelease.wholeCount);

    BString dbd("dbd");
    BChainedList<BPrsVTag>& d = tags.V1(
        {{"decay1", "100"}, {"break", "0.3"}, {"decay2", "200"}, {"notevalue_decay1", "2"}, {"notevalue_decay2", "4"}});
    // The AHDSR's times and levels are not looked at after this read; only its note values are
    // expected back at their reset state: not synchronised, 1 beat, whole count.
    EXPECT_EQ(env.PrsSetValuesPreV2(d, dbd, 0x100), 5);
    EXPECT_FLOAT_EQ(env.envDBD.decay1, 100.0f);
    EXPECT_FLOAT_EQ(env.envDBD.breakLevel, 0.3f);
    EXPECT_FLOAT_EQ(env.envDBD.decay2, 200.0f);
    EXPECT_FLOAT_EQ(env.envDBD.noteDecay1.beatsPerUnit, 2.0f);
    EXPECT_FLOAT_EQ(env.envDBD.noteDecay2.beatsPerUnit, 4.0f);
    // Reading another type reset the AHDSR's note values.
    EXPECT_FALSE(h.noteRelease.synchronised);
    EXPECT_FLOAT_EQ(h.noteRelease.beatsPerUnit, 1.0f);
    EXPECT_TRUE(h.noteRelease.wholeCount);

    BString qz7("qz7");
    // Set against the expected outcome, since the grid is reset to fractional counts where the
    // other note values are reset to whole ones.
    env.envQZ7.noteGrid.wholeCount = true;
    BChainedList<BPrsVTag>& q = tags.V1({{"releaseEnd", "31"},
                                         {"loopStart", "2"},
                                         {"loopEnd", "5"},
                                         {"time0", "10"},
                                         {"level31", "0.5"},
                                         {"slope7", "-1"},
                                         {"notevalue_grid", "0.25"},
                                         {"time32", "1"},
                                         {"time07", "1"},
                                         {"level-1", "1"},
                                         {"slope", "1"}});
    // Seven of eleven are accepted. Stages run from 0 to 31, so time32 and level-1 fall outside,
    // slope has no number at all, and time07 is refused for its leading zero although stage 7
    // exists.
    EXPECT_EQ(env.PrsSetValuesPreV2(q, qz7, 0x100), 7);
    const BParEnv_QZ7& z = env.envQZ7;
    EXPECT_EQ(z.releaseEnd, 31);
    EXPECT_EQ(z.loopStart, 2);
    EXPECT_EQ(z.loopEnd, 5);
    EXPECT_FLOAT_EQ(z.stages[0].time, 10.0f);
    EXPECT_FLOAT_EQ(z.stages[31].level, 0.5f);
    EXPECT_FLOAT_EQ(z.stages[7].slope, -1.0f);
    // Stage 7 received only its slope. Had time07 been taken as stage 7, this would be 1.
    EXPECT_FLOAT_EQ(z.stages[7].time, 0.0f);
    EXPECT_FLOAT_EQ(z.noteGrid.beatsPerUnit, 0.25f);
    EXPECT_TRUE(z.noteGrid.synchronised);

    // The grid is reset to fractional counts; stage indices past the stages are refused.
    BChainedList<BPrsVTag>& bad = tags.V1({{"releaseEnd", "32"}, {"loopStart", "-1"}, {"loopEnd", "40"}});
    // The three keys are recognised and counted even though their values are refused, so the
    // return value does not tell whether anything was stored. The fields keep the 31, 2 and 5 of
    // the previous read.
    EXPECT_EQ(env.PrsSetValuesPreV2(bad, qz7, 0x100), 3);
    EXPECT_FALSE(z.noteGrid.synchronised);
    EXPECT_FALSE(z.noteGrid.wholeCount);
    EXPECT_EQ(z.releaseEnd, 31);
    EXPECT_EQ(z.loopStart, 2);
    EXPECT_EQ(z.loopEnd, 5);
}

// An envelope in this mode adds a share of its decay to its hold after reading, the share
// depending on the sustain. With a decay of 100, sustain 1 adds 100, 0.75 adds 93.75, 0.5 adds 50
// and 0 adds nothing, so the share is not linear. The hold is limited to 15000, which cuts 14990 +
// 100 = 15090.
TEST_F(ModPrsPreV2Test, NoteOffLessEnvelopesFoldTheirDecayIntoTheHold)
{
    struct Case {
        const char* hold;
        const char* sustain;
        const char* mode;
        float wantHold;
    };
    const Case cases[] = {
        {"50", "1.0", "yes", 150.0f},   {"50", "0.5", "yes", 100.0f}, {"50", "0.0", "yes", 50.0f},
        {"50", "0.75", "yes", 143.75f}, {"14990", "1.0", "yes", 15000.0f}, {"50", "1.0", "no", 50.0f},
        // A sustain far outside 0..1 overflows the fold: the limit holds upwards, and downwards
        // the hold stays rather than turning infinite.
        {"50", "1e38", "yes", 15000.0f}, {"50", "-1e38", "yes", 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hold) + " " + c.sustain + " " + c.mode);
        BParEnv env;
        BString type("ahdsr");
        // The mode comes last in the list and still affects the hold given first, because the fold
        // runs once all pairs are read.
        BChainedList<BPrsVTag>& list =
            tags.V1({{"hold", c.hold}, {"decay", "100"}, {"sustain", c.sustain}, {"noteOffLessMode", c.mode}});
        env.PrsSetValuesPreV2(list, type, 0x100);
        EXPECT_FLOAT_EQ(env.envAHDSR.hold, c.wantHold);
    }
    // Also without the keys in the list, for an envelope already in that mode.
    BParEnv env;
    env.envAHDSR.noteOffLessMode = true;
    env.envAHDSR.hold = 10.0f;
    env.envAHDSR.decay = 20.0f;
    env.envAHDSR.sustain = 1.0f;
    BString type("");
    env.PrsSetValuesPreV2(tags.V1({}), type, 0x100);
    // Sustain 1 takes the whole decay: 10 + 20 = 30. The fold works on the stored fields, so
    // reading the same block a second time would add to the hold again.
    EXPECT_FLOAT_EQ(env.envAHDSR.hold, 30.0f);
}

// ---- Envelope follower, step modulator, glide -------------------------------------------------

TEST_F(ModPrsPreV2Test, FollowerAdaptionSpeedBecomesSteps)
{
    BParEnvF f;
    BString type("");
    EXPECT_EQ(f.PrsSetValuesPreV2(tags.V1({{"attack", "1"}, {"decay", "2"}, {"gain", "3"}, {"adaptionSpeed", "4"}}),
                                  type, 0x100),
              4);
    EXPECT_FLOAT_EQ(f.attack, 1.0f);
    // The pair "decay" fills the release and "gain" the gain boost; the field names differ from
    // the keys.
    EXPECT_FLOAT_EQ(f.release, 2.0f);
    EXPECT_FLOAT_EQ(f.gainBoost, 3.0f);
    EXPECT_NEAR(f.adaption, 12.0f, 1e-5f);

    f.adaption = 2.0f;
    // An empty list still converts what the block holds. The conversion is thus not idempotent:
    // each further read applies it to the previous result.
    f.PrsSetValuesPreV2(tags.V1({}), type, 0x100);
    EXPECT_NEAR(f.adaption, 6.0f, 1e-5f);

    // A speed without a logarithm stays.
    for (const char* speed : {"0", "-2"}) {
        // Zero and negative numbers have no logarithm, so they are kept as read instead of turning
        // infinite or into NaN.
        f.PrsSetValuesPreV2(tags.V1({{"adaptionSpeed", speed}}), type, 0x100);
        EXPECT_TRUE(std::isfinite(f.adaption)) << speed;
        EXPECT_FLOAT_EQ(f.adaption, BPrsParse::Float(speed)) << speed;
    }
}

TEST_F(ModPrsPreV2Test, StepModulatorReadsOnlyAsThirtyTwoSteps)
{
    BParArp arp;
    // Starts with a different type, so the type text has to change it.
    arp.type = 1;
    BString step("_32step");
    BChainedList<BPrsVTag>& list = tags.V1({{"numSteps", "8"},
                                            {"singleTrigger", "yes"},
                                            {"step_0", "0.5"},
                                            {"step_31", "-1"},
                                            {"step_32", "1"},
                                            {"step_-1", "1"},
                                            {"frequency", "2"}});
    // The step count, the trigger and steps 0 and 31 are accepted. Steps 32 and -1 lie outside the
    // 32 entries, and the frequency is not a key of this block here.
    EXPECT_EQ(arp.PrsSetValuesPreV2(list, step, 0x55), 4);
    EXPECT_EQ(arp.version, 0x55);
    EXPECT_EQ(arp.type, BParArp::type32Step);
    EXPECT_EQ(arp.numSteps, 8);
    EXPECT_TRUE(arp.singleTrigger);
    EXPECT_FLOAT_EQ(arp.steps[0], 0.5f);
    EXPECT_FLOAT_EQ(arp.steps[31], -1.0f);

    // Step counts the modulator cannot play are refused.
    for (const char* count : {"0", "33", "-1"}) {
        // Counts outside 1 to 32 leave the 8 from the first read. The newer format clamps such
        // numbers instead.
        arp.PrsSetValuesPreV2(tags.V1({{"numSteps", count}}), step, 0x55);
        EXPECT_EQ(arp.numSteps, 8) << count;
    }

    // Another type text on a block of another step type: only the version changes.
    BParArp other;
    other.type = 1;
    other.numSteps = 4;
    BString text("_16step");
    // The same list that filled the first block is refused entirely, because neither the text nor
    // the block's own type selects the 32 steps.
    EXPECT_EQ(other.PrsSetValuesPreV2(list, text, 0x60), 0);
    EXPECT_EQ(other.version, 0x60);
    EXPECT_EQ(other.type, 1);
    EXPECT_EQ(other.numSteps, 4);
    EXPECT_FALSE(other.singleTrigger);
}

TEST_F(ModPrsPreV2Test, GlideModesAndCoefficient)
{
    for (const auto& [name, want] : {std::pair{"speed", 0}, std::pair{"time", 1}, std::pair{"Time", 1}}) {
        SCOPED_TRACE(name);
        BParGlide glide;
        // The start is the time mode, so "speed" has to overwrite it with 0, while "Time" matches
        // no name and leaves it.
        glide.type = BParGlide::time;
        glide.noteCoef.synchronised = true;
        BString type(name);
        // Only the coefficient counts. The note value key with a capital V is not recognised, so
        // nothing switches the synchronisation back on after the reset.
        EXPECT_EQ(glide.PrsSetValuesPreV2(tags.V1({{"coef", "0.3"}, {"noteValue_coef", "2"}}), type, 0x100), 1);
        EXPECT_EQ(glide.type, want);
        EXPECT_FLOAT_EQ(glide.coef, 0.3f);
        EXPECT_FALSE(glide.noteCoef.synchronised); // reset; the key is written "notevalue_coef"
    }
    BParGlide glide;
    BString type("time");
    // In lower case the key is accepted and turns the synchronisation on again.
    EXPECT_EQ(glide.PrsSetValuesPreV2(tags.V1({{"notevalue_coef", "0.5"}}), type, 0x100), 1);
    EXPECT_TRUE(glide.noteCoef.synchronised);
    EXPECT_FLOAT_EQ(glide.noteCoef.beatsPerUnit, 0.5f);
}

// ---- Members that take nothing ----------------------------------------------------------------

TEST_F(ModPrsPreV2Test, BankListsOfThisFormatChangeNothing)
{
    // The thread setting is shared by the whole test program, so it is lowered before the engine
    // is built and put back afterwards.
    const int savedCPUs = BOptions::numCPUsUsed;
    BOptions::numCPUsUsed = 1;
    {
        // The engine is destroyed at the end of the inner block, before the setting is restored.
        // The bank pointer belongs to the engine and must not be used beyond it.
        auto engine = std::make_unique<BEngine>();
        BBank* bank = engine->GetBank();
        ASSERT_NE(bank, nullptr);
        const float volume = bank->masterVolume;
        // Even a key named like an existing field returns 0, and the volume is compared with the
        // value it had just before the call.
        EXPECT_EQ(bank->PrsSetParametersPreV2(tags.V1({{"masterVolume", "0.1"}, {"name", "x"}}), 0x50), 0);
        EXPECT_FLOAT_EQ(bank->masterVolume, volume);
    }
    BOptions::numCPUsUsed = savedCPUs;
}
