// The oldest text format's readers of automation bindings, voice limits, loops and effect
// sub-blocks: every key into its field, the conversions on both sides of their versions, and
// values that would make a conversion non-finite.

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BVoiceLimit.h"

#include "../MultiTestPool.h"
#include "TagLists.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Googletest builds a new fixture object for each test, so a tag list made by one test is not
// carried into the next. The builder hands out its lists by reference, and the tests pass them
// straight to the readers.
class FXPrsPreV2Test : public ::testing::Test {
protected:
    // Runs once, ahead of the suite's first test, so the pool is in place before a test body
    // builds its first tag list or parameter block.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    tessora::test::TagListBuilder tags;
};

// Old element kinds as the group and instrument readers hand them on.
constexpr int kFilter = 15, kCompressor = 9, kInverter = 10, kLoFi = 11, kShaper = 12, kStereo = 13,
              kDistortion = 14, kDelay = 16, kChorus = 17, kFlanger = 18, kPhaser = 19, kReverb = 20;

} // namespace

// ---- Automation -------------------------------------------------------------------------------

TEST_F(FXPrsPreV2Test, AutomationKeysAndAddressModes)
{
    BAutomationObject binding;
    // Seven tags, five of them known. "Type" differs from "type" only in its capital, and it
    // stands later in the list: if keys were matched without regard to case, it would replace the
    // host mode with the MIDI one and raise the count.
    BChainedList<BPrsVTag>& list = tags.V1({{"type", "hostAutomation"},
                                            {"targetTag", "position"},
                                            {"midiCC", "74"},
                                            {"softTakeOver", "yes"},
                                            {"delayMS", "20"},
                                            {"Type", "midiController"},
                                            {"other", "1"}});
    // The return value is the number of tags taken: type, targetTag, midiCC, softTakeOver and
    // delayMS make 5, while "Type" and "other" add nothing. The arguments after the list are the
    // format version, the group index and the program index.
    EXPECT_EQ(binding.PrsSetValuesPreV2(list, 0x50, 3, 5), 5);
    EXPECT_EQ(binding.adressMode, BAutomationObject::addrHostPar);
    EXPECT_EQ(binding.parTag, 5);
    EXPECT_EQ(binding.adress, 74);
    EXPECT_TRUE(binding.softTakeOver);
    EXPECT_EQ(binding.groupIdx, 3); // group index comes first
    EXPECT_EQ(binding.programIdx, 5);

    // The address mode starts as a MIDI controller; an unknown mode is neither taken nor counted,
    // an unknown target name gives no tag.
    BAutomationObject other;
    // Set to the host mode first, so that finding the MIDI mode afterwards proves the read itself
    // resets the field.
    other.adressMode = BAutomationObject::addrHostPar;
    BChainedList<BPrsVTag>& unknown = tags.V1({{"type", "keyboard"}, {"targetTag", "noSuchKey"}});
    // The 1 comes from targetTag: its key counts even though its value names no known parameter.
    // The unknown address mode adds nothing.
    EXPECT_EQ(other.PrsSetValuesPreV2(unknown, 0x50, -1, 0), 1);
    EXPECT_EQ(other.adressMode, BAutomationObject::addrMidiCtrl);
    EXPECT_EQ(other.parTag, parTagNone);
}

// The object index has two sources, modIdx and the target name, and the name wins in whichever
// order they come. The chain index depends on the final tag and on whether the binding belongs to
// a group, so both can only be settled once the whole list has been read.
TEST_F(FXPrsPreV2Test, AutomationObjectIndexAndEffectChain)
{
    // One row is one list of tags. A groupIdx of -1 means the binding belongs to no group, and a
    // wanted -1 means that no object or no chain was found.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> pairs;
        int groupIdx;
        int wantObject;
        int wantChain;
    };
    // In the "override carries over" row, fl_return fixes object 2, then position replaces the
    // tag. The object stays 2, but the chain follows the last tag and becomes -1. For
    // insert_effect_on the group decides: chain 1 without a group, chain 0 in group 0. A modIdx of
    // 32 is refused and leaves -1, whereas of 2 and then 6 the later one stays.
    const Case cases[] = {
        {"return name wins over modIdx", {{"modIdx", "2"}, {"targetTag", "rv_return"}}, -1, 4, 0},
        {"modIdx after the name still loses", {{"targetTag", "ch_return"}, {"modIdx", "2"}}, -1, 1, 0},
        {"delay return is object 0", {{"modIdx", "5"}, {"targetTag", "dl_return"}}, -1, 0, 0},
        {"delay tag", {{"targetTag", "dl_pan"}, {"modIdx", "3"}}, -1, 0, 0},
        {"chorus tag", {{"targetTag", "ch_speed"}}, -1, 1, 0},
        {"flanger tag", {{"targetTag", "fl_speed"}}, -1, 2, 0},
        {"phaser tag", {{"targetTag", "ph_speed"}}, -1, 3, 0},
        {"reverb tag", {{"targetTag", "rv_size"}}, -1, 4, 0},
        {"send level tag", {{"targetTag", "sendlevel_0"}, {"modIdx", "1"}}, -1, 7, 1},
        {"tag outside the ranges", {{"targetTag", "insert_effect_on"}, {"modIdx", "3"}}, -1, 3, 1},
        {"tag outside every chain", {{"targetTag", "position"}, {"modIdx", "3"}}, -1, 3, -1},
        {"override carries over", {{"targetTag", "fl_return"}, {"targetTag", "position"}}, -1, 2, -1},
        {"group bindings are on chain 0", {{"targetTag", "insert_effect_on"}}, 0, -1, 0},
        {"no tag", {}, -1, -1, -1},
        {"modIdx past the objects is refused", {{"modIdx", "32"}}, -1, -1, -1},
        {"last modIdx wins", {{"modIdx", "2"}, {"modIdx", "6"}}, -1, 6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BChainedList<BPrsVTag>& list = tags.V1(c.pairs);
        // A new binding for each row, because the rows that expect -1 rely on no index being left
        // over from the row before.
        BAutomationObject binding;
        binding.PrsSetValuesPreV2(list, 0x50, c.groupIdx, 0);
        EXPECT_EQ(binding.objIdx, c.wantObject);
        EXPECT_EQ(binding.chainIdx, c.wantChain);
    }
}

// ---- Voice limit and loop ---------------------------------------------------------------------

TEST_F(FXPrsPreV2Test, VoiceLimitKeysAndKillModes)
{
    BVoiceLimit limit;
    BChainedList<BPrsVTag>& list = tags.V1({{"name", "first"},
                                            {"maxNumVoices", "12"},
                                            {"preferReleased", "no"},
                                            {"msFadeTime", "40"},
                                            {"exclusionGroup", "3"},
                                            {"mode", "kill_highest"},
                                            {"name", "Pads"},
                                            {"other", "1"}});
    // Eight tags, of which only "other" is unknown. The repeated name counts both times, which
    // makes 7, and its last value is the one that stays.
    EXPECT_EQ(limit.PrsSetValuesPreV2(list, 0x100), 7);
    EXPECT_EQ(limit.name, "Pads");
    EXPECT_EQ(limit.maxNumVoices, 12);
    EXPECT_FALSE(limit.preferReleased);
    EXPECT_EQ(limit.msFadeTime, 40);
    EXPECT_EQ(limit.exclusionGroup, 3);
    EXPECT_EQ(limit.killMode, BVoiceLimit::kKillHighest);

    struct Case {
        const char* mode;
        unsigned short version;
        int want;
    };
    // The meaning of kill_any changes at version 0x60: 0x5F still reads it as kill oldest, 0x60 as
    // kill any. The other modes do not go through that switch here. "Kill_lowest" with a capital
    // matches no mode, so the value set before the read remains.
    const Case modes[] = {
        {"kill_any", 0x50, BVoiceLimit::kKillOldest}, {"kill_any", 0x5F, BVoiceLimit::kKillOldest},
        {"kill_any", 0x60, BVoiceLimit::kKillAny},    {"kill_any", 0x100, BVoiceLimit::kKillAny},
        {"kill_oldest", 0x100, BVoiceLimit::kKillOldest}, {"kill_newest", 0x50, BVoiceLimit::kKillNewest},
        {"kill_lowest", 0x100, BVoiceLimit::kKillLowest}, {"Kill_lowest", 0x100, BVoiceLimit::kKillNewest},
    };
    for (const Case& c : modes) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.version));
        BVoiceLimit v;
        // Preset to a known mode, so that the row with the unmatched spelling can show that the
        // reader left the field alone.
        v.killMode = BVoiceLimit::kKillNewest;
        v.name = "kept";
        // The mode key counts as 1 even when its value is not recognised, unlike the address mode
        // of an automation binding, which is then not counted.
        EXPECT_EQ(v.PrsSetValuesPreV2(tags.V1({{"mode", c.mode}}), c.version), 1);
        EXPECT_EQ(v.killMode, c.want);
        EXPECT_EQ(v.name, "kept"); // no name in the list
    }
}

// A read first resets the mode and the crossfade, then takes the keys, then copies start, length
// and crossfade into the second set of fields. The tests reuse one loop object on purpose, so that
// values from an earlier read would show up if the reset were missing.
TEST_F(FXPrsPreV2Test, LoopKeysWorkingCopiesAndNoCount)
{
    BLoop loop;
    // Mode and crossfade are given values the reset must replace, while loopStart gets one it must
    // keep. After an empty list the mode is until-end, the crossfade is 0, and the start of 5 has
    // also reached loopStart2.
    loop.SetLoopMode(BLoop::eLoopOff);
    loop.xfadeLength = 77;
    loop.loopStart = 5;
    EXPECT_EQ(loop.PrsSetValuesPreV2(tags.V1({}), 0x50), 0);
    EXPECT_EQ(loop.GetLoopMode(), BLoop::eLoopUntilEnd);
    EXPECT_EQ(loop.xfadeLength, 0);
    EXPECT_EQ(loop.xfadeLength2, 0);
    EXPECT_EQ(loop.loopStart2, 5);

    BChainedList<BPrsVTag>& list = tags.V1({{"loopStart", "100"},
                                            {"loopLength", "200"},
                                            {"loopCount", "3"},
                                            {"xfadeLength", "16"},
                                            {"alternatingLoop", "yes"},
                                            {"loopTuning", "0.5"},
                                            {"mode", "until_release"}});
    // The result is 0 although seven known keys were read, so a caller cannot tell from this
    // reader's count whether the list held anything for the loop.
    EXPECT_EQ(loop.PrsSetValuesPreV2(list, 0x50), 0);
    EXPECT_EQ(loop.loopStart, 100);
    EXPECT_EQ(loop.loopLength, 200);
    EXPECT_EQ(loop.loopStart2, 100);
    EXPECT_EQ(loop.loopLength2, 200);
    EXPECT_EQ(loop.loopCount, 3);
    EXPECT_EQ(loop.xfadeLength, 16);
    EXPECT_EQ(loop.xfadeLength2, 16);
    EXPECT_TRUE(loop.alternating);
    EXPECT_FLOAT_EQ(loop.loopTuning, 0.5f);
    EXPECT_EQ(loop.GetLoopMode(), BLoop::eLoopUntilRelease);

    // The loop enters this series with until_release from the read above, so each pass also shows
    // that the earlier mode does not survive. The wanted values are the plain numbers of the
    // modes; until_end and forever both end on 3.
    for (const auto& [mode, want] : {std::pair{"oneshot", 1}, std::pair{"until_end", 3}, std::pair{"forever", 3}}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(loop.PrsSetValuesPreV2(tags.V1({{"mode", mode}}), 0x50), 0);
        EXPECT_EQ(loop.GetLoopMode(), want);
    }
}

// ---- Effect sub-blocks ------------------------------------------------------------------------

TEST_F(FXPrsPreV2Test, EveryEffectKeyReachesItsField)
{
    using Field = std::function<float(const BParFX&)>;
    // One row writes a single key and reads a single field back. The getter turns flags and
    // enumerations into float so that one comparison serves all rows: "yes" is expected as 1.0.
    struct Case {
        int kind;
        const char* key;
        const char* value;
        Field field;
        float want;
    };
    // Values the readers' conversions leave alone, except where the row says otherwise.
    const Case cases[] = {
        {kFilter, "cutoff", "0.3", [](const BParFX& f) { return f.filter.cutoff; }, 0.3f},
        {kFilter, "resonance", "0.4", [](const BParFX& f) { return f.filter.resonance; }, 0.4f},
        {kFilter, "freq_1", "0.1", [](const BParFX& f) { return f.filter.freq1; }, 0.1f},
        {kFilter, "bandWidth_1", "0.2", [](const BParFX& f) { return f.filter.bw1; }, 0.2f},
        {kFilter, "gain_1", "2", [](const BParFX& f) { return f.filter.gain1; }, 2.0f},
        {kFilter, "freq_2", "0.3", [](const BParFX& f) { return f.filter.freq2; }, 0.3f},
        {kFilter, "bandWidth_2", "0.4", [](const BParFX& f) { return f.filter.bw2; }, 0.4f},
        {kFilter, "gain_2", "0.5", [](const BParFX& f) { return f.filter.gain2; }, 0.5f},
        {kFilter, "freq_3", "0.6", [](const BParFX& f) { return f.filter.freq3; }, 0.6f},
        {kFilter, "bandWidth_3", "0.7", [](const BParFX& f) { return f.filter.bw3; }, 0.7f},
        {kFilter, "gain_3", "0.8", [](const BParFX& f) { return f.filter.gain3; }, 0.8f},
        {kFilter, "shiftB", "0.11", [](const BParFX& f) { return f.filter.filter_shiftB; }, 0.11f},
        {kFilter, "shiftC", "0.12", [](const BParFX& f) { return f.filter.filter_shiftC; }, 0.12f},
        {kFilter, "resB", "0.13", [](const BParFX& f) { return f.filter.filter_resB; }, 0.13f},
        {kFilter, "resC", "0.14", [](const BParFX& f) { return f.filter.filter_resC; }, 0.14f},
        {kFilter, "typeA", "0.15", [](const BParFX& f) { return f.filter.filter_typeA; }, 0.15f},
        {kFilter, "typeB", "0.16", [](const BParFX& f) { return f.filter.filter_typeB; }, 0.16f},
        {kFilter, "typeC", "0.17", [](const BParFX& f) { return f.filter.filter_typeC; }, 0.17f},
        {kFilter, "bypA", "1", [](const BParFX& f) { return f.filter.filter_bypA; }, 1.0f},
        {kFilter, "bypB", "1", [](const BParFX& f) { return f.filter.filter_bypB; }, 1.0f},
        {kFilter, "bypC", "1", [](const BParFX& f) { return f.filter.filter_bypC; }, 1.0f},
        {kFilter, "gain", "0.9", [](const BParFX& f) { return f.filter.filter_gain; }, 0.9f},
        {kCompressor, "threshold", "4", [](const BParFX& f) { return f.compressor.threshold; }, 12.0f},
        {kCompressor, "ratio", "0.25", [](const BParFX& f) { return f.compressor.ratio; }, 0.25f},
        {kCompressor, "attack", "5", [](const BParFX& f) { return f.compressor.comp_attack; }, 5.0f},
        {kCompressor, "release", "50", [](const BParFX& f) { return f.compressor.comp_decay; }, 50.0f},
        {kCompressor, "stereoLink", "yes", [](const BParFX& f) { return float(f.compressor.stereoLink); }, 1.0f},
        {kCompressor, "model", "enhanced", [](const BParFX& f) { return float(f.compressor.model); }, 1.0f},
        {kCompressor, "model", "pro", [](const BParFX& f) { return float(f.compressor.model); }, 0.0f},
        {kInverter, "phase", "yes", [](const BParFX& f) { return float(f.inverter.phase); }, 1.0f},
        {kInverter, "panorama", "yes", [](const BParFX& f) { return float(f.inverter.panorama); }, 1.0f},
        {kLoFi, "bits", "8", [](const BParFX& f) { return f.lofi.bits; }, 0.5f},
        {kLoFi, "downSample", "8000", [](const BParFX& f) { return f.lofi.downSample; }, 0.5f},
        {kLoFi, "noiseLevel", "0.2", [](const BParFX& f) { return f.lofi.noiseLevel; }, 0.2f},
        {kLoFi, "noiseColor", "0.3", [](const BParFX& f) { return f.lofi.noiseColor; }, 0.3f},
        {kShaper, "shape", "0.25", [](const BParFX& f) { return f.shaper.shape; }, 0.5f},
        {kStereo, "spread", "0.75", [](const BParFX& f) { return f.stereoSpread.stereo; }, 0.75f},
        {kDistortion, "drive", "0.6", [](const BParFX& f) { return f.distortion.drive; }, 0.6f},
        {kDistortion, "damping", "0.7", [](const BParFX& f) { return f.distortion.damping; }, 0.7f},
        {kDistortion, "type", "transistor", [](const BParFX& f) { return float(f.distortion.type); }, 1.0f},
        {kChorus, "depth", "0.2", [](const BParFX& f) { return f.chorus.depth; }, 0.2f},
        {kChorus, "speed", "0.3", [](const BParFX& f) { return f.chorus.speed; }, 0.3f},
        {kChorus, "phase", "0.4", [](const BParFX& f) { return f.chorus.phase; }, 0.4f},
        {kFlanger, "depth", "0.2", [](const BParFX& f) { return f.flanger.depth; }, 0.2f},
        {kFlanger, "feedback", "0.3", [](const BParFX& f) { return f.flanger.feedback; }, 0.3f},
        {kFlanger, "speed", "0.4", [](const BParFX& f) { return f.flanger.speed; }, 0.4f},
        {kFlanger, "phase", "0.5", [](const BParFX& f) { return f.flanger.phase; }, 0.5f},
        {kFlanger, "color", "0.6", [](const BParFX& f) { return f.flanger.color; }, 0.6f},
        {kPhaser, "depth", "0.2", [](const BParFX& f) { return f.phaser.depth; }, 0.2f},
        {kPhaser, "feedback", "0.3", [](const BParFX& f) { return f.phaser.feedback; }, 0.3f},
        {kPhaser, "speed", "0.4", [](const BParFX& f) { return f.phaser.speed; }, 0.4f},
        {kPhaser, "phase", "0.5", [](const BParFX& f) { return f.phaser.phase; }, 0.5f},
        {kDelay, "time", "250", [](const BParFX& f) { return f.delay.time; }, 250.0f},
        {kDelay, "feedback", "0.3", [](const BParFX& f) { return f.delay.feedback; }, 0.3f},
        {kDelay, "panning", "0.4", [](const BParFX& f) { return f.delay.panning; }, 0.4f},
        {kDelay, "damping", "0.5", [](const BParFX& f) { return f.delay.damping; }, 0.5f},
        {kReverb, "preDelay", "20", [](const BParFX& f) { return f.reverb.preDelay; }, 20.0f},
        {kReverb, "roomsize", "0.3", [](const BParFX& f) { return f.reverb.roomsize; }, 0.3f},
        {kReverb, "stereo", "0.4", [](const BParFX& f) { return f.reverb.stereo; }, 0.4f},
        {kReverb, "color", "0.5", [](const BParFX& f) { return f.reverb.color; }, 0.5f},
        {kReverb, "filter", "0.6", [](const BParFX& f) { return f.reverb.filter; }, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.key + "=" + c.value);
        BParFX fx;
        // Out of order, twice and between unknown and differently written keys: the last wins.
        BChainedList<BPrsVTag>& list = tags.V1({{c.key, "0.0625"}, {"unknownKey", "1"}, {c.key, c.value}});
        std::string upper = c.key;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, and plain char may be signed.
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        // Appended last and with a different value, so a reader that ignored case would end on
        // 0.01 instead of the wanted value.
        list.Append(new BPrsVTag(upper.c_str(), "0.01"));
        // Only the two tags with the exact key count; the unknown key and the capitalised one do
        // not. Version 0x100 lies past the version limits tested further down, so the spread of
        // 0.75 is not converted here.
        EXPECT_EQ(fx.PrsSetLegacyElement(list, c.kind, 0x100), 2);
        EXPECT_FLOAT_EQ(c.field(fx), c.want);
    }
}

// The readers count keys that belong to the slot around the effect, but do not store them. The
// caller has to read bypass and output level itself; a count above 0 does not mean that they were
// applied.
TEST_F(FXPrsPreV2Test, SlotKeysAreCountedAndLeftToTheCaller)
{
    struct Case {
        int kind;
        std::vector<const char*> keys;
    };
    const Case cases[] = {
        {kFilter, {"bypass", "executionOrder"}},
        {kCompressor, {"bypass", "executionOrder", "outLevel", "makeup"}},
        {kInverter, {"bypass", "executionOrder", "outLevel"}},
        {kLoFi, {"bypass", "executionOrder", "outLevel"}},
        {kShaper, {"bypass", "executionOrder", "outLevel"}},
        {kStereo, {"bypass", "executionOrder", "outLevel"}},
        {kDistortion, {"bypass", "executionOrder", "outLevel"}},
        {kChorus, {"returnLevel", "bypass"}},
        {kFlanger, {"returnLevel", "bypass"}},
        {kPhaser, {"returnLevel", "bypass"}},
        {kDelay, {"returnLevel", "bypass"}},
        {kReverb, {"returnLevel", "bypass"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        BChainedList<BPrsVTag>& list = tags.V1({});
        for (const char* k : c.keys)
            list.Append(new BPrsVTag(k, "0.5"));
        list.Append(new BPrsVTag("outLevel", "0.5")); // counted by the insert readers only once
        BParFX fx;
        // The comparison follows the numbers of the kinds, so the filter, which is 15, falls on
        // the same side as the send effects, and its extra outLevel is not counted. The filter
        // thus gives 2 and the chorus 2, while the compressor, which gets outLevel twice, gives 4
        // + 1 = 5.
        const bool insert = c.kind <= kDistortion;
        EXPECT_EQ(fx.PrsSetLegacyElement(list, c.kind, 0x100), static_cast<int>(c.keys.size()) + (insert ? 1 : 0));
        // Bypass and output level must still hold the values of a new block, although the list
        // carried 0.5 for them.
        EXPECT_FALSE(fx.bypass);
        EXPECT_FLOAT_EQ(fx.outputLevel, 1.0f);
    }
}

// The type name selects a number in the effect block itself, outside its filter part, and the read
// also marks the block as a filter. Two names may share a number: lp2pole and sampleAndHold both
// give 6.
TEST_F(FXPrsPreV2Test, FilterTypesReachTheEffectBlock)
{
    const std::pair<const char*, int> types[] = {
        {"lp1pole", 2}, {"hp1pole", 3},  {"bp2pole", 4},  {"lp2pole", 6},   {"sampleAndHold", 6}, {"hp2pole", 7},
        {"lp4pole", 8}, {"hp4pole", 9},  {"bp4pole", 10}, {"br4pole", 11},  {"lp6pole", 12},      {"phaser", 13},
        {"vowelA", 14}, {"vowelB", 15},  {"versatile", 19}, {"eq1band", 86}, {"eq2band", 87},      {"eq3band", 88},
    };
    for (const auto& [name, want] : types) {
        SCOPED_TRACE(name);
        BParFX fx;
        EXPECT_EQ(fx.PrsSetLegacyElement(tags.V1({{"type", name}}), kFilter, 0x100), 1);
        EXPECT_EQ(fx.filterType, want);
        EXPECT_EQ(fx.effectType, BParFX::typeFilter);
    }
    // A name outside the table keeps the block's type, and is counted.
    BParFX fx;
    // Set to a value the unknown name could not have produced by accident, so that finding 9 again
    // shows the type was kept.
    fx.filterType = 9;
    EXPECT_EQ(fx.PrsSetLegacyElement(tags.V1({{"type", "tarvo"}}), kFilter, 0x100), 1);
    EXPECT_EQ(fx.filterType, 9);
}

// Whether the gains are converted depends on the type alone. With an equaliser type all three
// gains change, even for eq1band; with lp2pole they stay as written.
TEST_F(FXPrsPreV2Test, EqualiserBandGainsBecomeDecibels)
{
    struct Case {
        const char* type;
        unsigned short version;
        float want1, want2, want3;
    };
    const Case cases[] = {
        {"eq2band", 0x70, 6.0f, -6.0f, 0.0f},
        {"eq1band", 0x100, 6.0f, -6.0f, 0.0f}, // whatever the version and the number of bands
        {"eq3band", 0x50, 6.0f, -6.0f, 0.0f},
        {"lp2pole", 0x70, 2.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        BParFX fx;
        // The type stands last on purpose: when the gains are read, it is not yet known that they
        // need converting, so the conversion has to wait until the end of the list.
        BChainedList<BPrsVTag>& list =
            tags.V1({{"gain_1", "2"}, {"gain_2", "0.5"}, {"gain_3", "1"}, {"type", c.type}});
        fx.PrsSetLegacyElement(list, kFilter, c.version);
        // The scale is 6 per doubling, so 2 gives 6, 0.5 gives -6 and 1 gives 0. The narrow
        // tolerance matters: 20 * log10(2) is about 6.0206 and would fail here.
        EXPECT_NEAR(fx.filter.gain1, c.want1, 1e-5f);
        EXPECT_NEAR(fx.filter.gain2, c.want2, 1e-5f);
        EXPECT_NEAR(fx.filter.gain3, c.want3, 1e-5f);
    }

    // A gain of 0 or below has no decibel value: it stays instead of turning into -inf or NaN.
    BParFX fx;
    fx.PrsSetLegacyElement(tags.V1({{"type", "eq3band"}, {"gain_1", "0"}, {"gain_2", "-1"}}), kFilter, 0x70);
    EXPECT_FLOAT_EQ(fx.filter.gain1, 0.0f);
    EXPECT_FLOAT_EQ(fx.filter.gain2, -1.0f);
}

// The conversion runs at the end of every read, with or without the key. A block that already
// holds a converted threshold is therefore converted again if it is read once more from a list
// without that key.
TEST_F(FXPrsPreV2Test, CompressorThresholdIsAlwaysConverted)
{
    BParFXCompressor comp;
    // A linear threshold of 1 lies at 0 on the converted scale, so the empty list below changes
    // the field while counting no tag.
    comp.threshold = 1.0f;
    EXPECT_EQ(comp.PrsSetValuesPreV2(tags.V1({}), 0x100), 0);
    EXPECT_FLOAT_EQ(comp.threshold, 0.0f); // the threshold the block held

    // The oldest tested version converts just like 0x100: 0.5 is one halving below 1 and gives -6.
    comp.PrsSetValuesPreV2(tags.V1({{"threshold", "0.5"}}), 0x50);
    EXPECT_NEAR(comp.threshold, -6.0f, 1e-5f);

    // Without a logarithm the threshold stays finite.
    comp.PrsSetValuesPreV2(tags.V1({{"threshold", "0"}}), 0x50);
    EXPECT_FLOAT_EQ(comp.threshold, 0.0f);
}

// Both values end up as fractions of a full scale and are capped at 1. The tested numbers fit a
// scale of 16 bits and a rate of 16000: 8 bits give 0.5 and 4000 gives 0.25, while 22050 would go
// past the top and stops at 1.
TEST_F(FXPrsPreV2Test, LoFiRatesAreLimitedAndHoldWholeSamples)
{
    struct Case {
        const char* bits;
        const char* downSample;
        float wantBits, wantDownSample;
    };
    // A value of 0, and negative bits, end on 1 and not on 0. The rate 1e39 is larger than a float
    // can hold, and it too must come out as 1.
    const Case cases[] = {
        {"8", "22050", 0.5f, 1.0f},
        {"0", "4000", 1.0f, 0.25f},
        {"-3", "0", 1.0f, 1.0f},
        {"32", "1e39", 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bits) + " " + c.downSample);
        BParFXLoFi lofi;
        // Starts as false so that the true found below can only come from the read, which sets it
        // although no key in the list mentions it.
        lofi.shIsInteger = false;
        EXPECT_EQ(lofi.PrsSetValuesPreV2(tags.V1({{"bits", c.bits}, {"downSample", c.downSample}}), 0x60), 2);
        EXPECT_FLOAT_EQ(lofi.bits, c.wantBits);
        EXPECT_FLOAT_EQ(lofi.downSample, c.wantDownSample);
        EXPECT_TRUE(lofi.shIsInteger);
    }
}

TEST_F(FXPrsPreV2Test, SaturationAndStereoWidthConversions)
{
    // The limit lies between 0x6F and 0x70: up to 0x6F a width of 0.75 is converted to 0.5, from
    // 0x70 on it is taken as written.
    for (const auto& [version, want] : {std::pair{0x60, 0.5f}, std::pair{0x6F, 0.5f}, std::pair{0x70, 0.75f},
                                        std::pair{0x100, 0.75f}}) {
        SCOPED_TRACE(version);
        BParFXStereoSpread spread;
        spread.PrsSetValuesPreV2(tags.V1({{"spread", "0.75"}}), static_cast<unsigned short>(version));
        EXPECT_FLOAT_EQ(spread.stereo, want);
    }

    BParFXShaper shaper;
    // The shape held before the read is doubled as well, from 0.2 to 0.4, so reading the same
    // block twice would double it twice.
    shaper.shape = 0.2f;
    shaper.PrsSetValuesPreV2(tags.V1({}), 0x100); // doubled also without the key
    EXPECT_FLOAT_EQ(shaper.shape, 0.4f);

    // Values at the edge of the float range stay finite through the conversions.
    shaper.PrsSetValuesPreV2(tags.V1({{"shape", "1e300"}}), 0x100);
    EXPECT_TRUE(std::isfinite(shaper.shape));
    BParFXStereoSpread spread;
    // -3e38 still fits a float, but twice that would not. The old version 0x50 is chosen so that
    // the width conversion really runs on it.
    spread.PrsSetValuesPreV2(tags.V1({{"spread", "-3e38"}}), 0x50);
    EXPECT_TRUE(std::isfinite(spread.stereo));
}

// A send effect's reader puts its note value back to the unsynchronised state before it looks at
// the keys, so a list without the key clears what was set earlier.
TEST_F(FXPrsPreV2Test, SendEffectNoteValuesAreResetThenRead)
{
    struct Case {
        int kind;
        const char* key;
        // Returns a reference, so the test spoils and checks the very note value that the reader
        // writes to.
        std::function<BNoteValue&(BParFX&)> note;
    };
    const Case cases[] = {
        {kChorus, "noteValue_speed", [](BParFX& f) -> BNoteValue& { return f.chorus.noteValue_speed; }},
        {kFlanger, "noteValue_speed", [](BParFX& f) -> BNoteValue& { return f.flanger.noteValue_speed; }},
        {kPhaser, "noteValue_speed", [](BParFX& f) -> BNoteValue& { return f.phaser.noteValue_speed; }},
        {kDelay, "noteValue_time", [](BParFX& f) -> BNoteValue& { return f.delay.noteValue_time; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + std::to_string(c.kind));
        BParFX fx;
        BNoteValue& note = c.note(fx);
        // Gives every field a value that differs from the reset state. The fields found at their
        // reset values afterwards must have been written by the read, and savedCount shows that it
        // was left out.
        auto spoil = [&] {
            note.synchronised = true;
            note.beatsPerUnit = 3.0f;
            note.wholeCount = false;
            note.fineUnit = true;
            note.savedCount = 7.0f;
        };
        spoil();
        EXPECT_EQ(fx.PrsSetLegacyElement(tags.V1({}), c.kind, 0x100), 0);
        EXPECT_FALSE(note.synchronised);
        EXPECT_FLOAT_EQ(note.beatsPerUnit, 1.0f);
        EXPECT_TRUE(note.wholeCount);
        EXPECT_FALSE(note.fineUnit);
        EXPECT_FLOAT_EQ(note.savedCount, 7.0f); // not part of the reset

        // Spoiled once more, because the empty read has already tidied the note value and would
        // hide a reset missing from this path.
        spoil();
        EXPECT_EQ(fx.PrsSetLegacyElement(tags.V1({{c.key, "0.5"}}), c.kind, 0x100), 1);
        EXPECT_TRUE(note.synchronised);
        EXPECT_FLOAT_EQ(note.beatsPerUnit, 0.5f);
        // A count of 0.5 is not whole. The reset alone would leave true here, so false has to come
        // from reading the value.
        EXPECT_FALSE(note.wholeCount);
        EXPECT_FALSE(note.fineUnit);

        // A count of 0 is not synchronised.
        fx.PrsSetLegacyElement(tags.V1({{c.key, "0"}}), c.kind, 0x100);
        EXPECT_FALSE(note.synchronised);
    }

    // The reverb has no note value, and the chorus key means nothing to it.
    BParFX fx;
    EXPECT_EQ(fx.PrsSetLegacyElement(tags.V1({{"noteValue_speed", "1"}}), kReverb, 0x100), 0);
}
