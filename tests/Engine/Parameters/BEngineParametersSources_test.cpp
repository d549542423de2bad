// The source-mode tags 2..16 and the insert-slot tags 20..22 through the dispatchers on the small
// instrument of the dispatcher fixture: defaults and their texts, the representations, the source
// modes each machine setting answers in, the tempo-synchronised speed with its reference length,
// the read-only loads, the on switch and output gain of group, bus and output-channel slots,
// spreading with effect matching, and audio-thread writes.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"
#include "Engine/Machine/BMachineBase.h"

#include "../AudioSide.h"
#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tessora::test::params;
using Src = BParSrcMode;

constexpr int kOn = 20;
constexpr int kGain = 21;
constexpr int kFXLoad = 22;
constexpr int kOutputs = BEngine::kFirstOutputChannelProgram;

class BEngineParameterSourcesTest : public BEngineParametersTest {
protected:
    void setMode(int g, int mode) { src(g).mode = mode; }

    // A zone of group g playing `frames` frames of a silent mono sample at 44.1 kHz.
    BZone& addZone(int g, int frames, bool reference = false)
    {
        auto sample = std::make_unique<BSample>(BFileName("ref.wav", false));
        const std::vector<float> silence(static_cast<std::size_t>(frames), 0.0f);
        EXPECT_TRUE(sample->SetAudioF32(silence.data(), frames, 1, 44100));
        const int z = program->AddZone(g, nullptr);
        EXPECT_GE(z, 0);
        BZone& zone = *program->GetZone(z);
        zone.SetSampleRef(sample.get());
        zone.isReferenceZone = reference;
        samples.push_back(std::move(sample));
        return zone;
    }


    std::vector<std::unique_ptr<BSample>> samples;
};

// Every machine setting in a mode that uses it: its default and the default's text, then natural,
// unity and text written and read back.
TEST_F(BEngineParameterSourcesTest, MachineSettingsRoundTripThroughTheirRepresentations)
{
    struct Row {
        const char* name;
        int tag, mode;
        const char* defaultText;
        float natural, other;
        std::function<float(const Src&)> field;
    };
    const Row rows[] = {
        {"smooth", 2, Src::srcToneMachine, "100.0", 0.4f, 0.9f, [](const Src& s) { return s.smooth; }},
        {"formant", 3, Src::srcTimeMachine, "0.0", -0.5f, 0.25f, [](const Src& s) { return s.formantShift; }},
        {"form", 4, Src::srcWavetable, "0.0", 0.3f, 0.8f, [](const Src& s) { return s.form; }},
        {"position", 5, Src::srcWavetable, "0.0", 0.6f, 0.1f, [](const Src& s) { return s.position; }},
        {"inharmonic", 6, Src::srcWavetable, "50.0", 0.75f, 0.2f, [](const Src& s) { return s.inharmonic; }},
        {"phase", 7, Src::srcWavetable, "0.0", 0.5f, 0.125f, [](const Src& s) { return s.phase; }},
        {"phase randomness", 8, Src::srcWavetable, "0.0", 0.2f, 0.7f, [](const Src& s) { return s.phaseRandom; }},
        {"speed", 9, Src::srcBeatMachine, "100.0", 2.0f, 0.5f, [](const Src& s) { return s.speed; }},
        {"speed, time machine pro", 9, Src::srcTimeMachinePro, "100.0", 0.25f, 4.0f,
         [](const Src& s) { return s.speed; }},
        {"grain length", 10, Src::srcTimeMachine, "  6.0", 40.0f, 12.0f, [](const Src& s) { return s.grainLength; }},
        {"slice attack", 11, Src::srcBeatMachine, "  3.0", 10.0f, 1.0f, [](const Src& s) { return s.sliceAttack; }},
        {"slice release", 12, Src::srcBeatMachine, " 12.5", 50.0f, 5.0f,
         [](const Src& s) { return s.sliceRelease; }},
        {"transient size", 13, Src::srcTimeMachine2, "  2.0k", 512.0f, 8192.0f,
         [](const Src& s) { return static_cast<float>(s.transientSize); }},
        {"envelope order", 14, Src::srcTimeMachinePro, "128", 0.5f, 0.1f,
         [](const Src& s) { return s.envelopeOrder; }},
        {"envelope factor", 15, Src::srcTimeMachinePro, "100", 0.5f, -0.5f,
         [](const Src& s) { return s.envelopeFactor; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        src(2).ResetParameters();
        setMode(2, row.mode);
        auto put = [&](Rep rep, BParVal v) { return set(0, row.tag, rep, v, 0, 2, 0); };
        auto at = [&](Rep rep) { return get(0, row.tag, rep, 0, 2, 0); };

        EXPECT_FLOAT_EQ(at(kNat).GetF(), BParProperties::GetDefaultValue(row.tag));
        EXPECT_EQ(text(at(kText)), row.defaultText);
        EXPECT_TRUE(std::isfinite(at(kUni).GetF()));
        EXPECT_TRUE(at(kExists).GetB());

        ASSERT_EQ(put(kNat, BParVal(row.natural)), 0);
        EXPECT_FLOAT_EQ(row.field(src(2)), row.natural);
        EXPECT_FLOAT_EQ(at(kNat).GetF(), row.natural);
        EXPECT_FLOAT_EQ(row.field(src(1)), BParProperties::GetDefaultValue(row.tag)) << "one group only";

        const float unity = at(kUni).GetF();
        EXPECT_GE(unity, 0.0f);
        EXPECT_LE(unity, 1.0f);
        put(kNat, BParVal(row.other));
        ASSERT_EQ(put(kUni, BParVal(unity)), 0);
        EXPECT_NEAR(at(kNat).GetF(), row.natural, 1e-3f * std::fabs(row.natural) + 1e-4f);

        put(kNat, BParVal(row.natural));
        const std::string shown = text(at(kText));
        put(kNat, BParVal(row.other));
        EXPECT_NE(text(at(kText)), shown);
        std::vector<char> t = typed(shown);
        ASSERT_EQ(put(kText, BParVal(t.data())), 0);
        EXPECT_EQ(text(at(kText)), shown);
    }
}

// Each machine setting answers only in the modes whose machine has it; in any other mode it is
// missing, and a write neither stores nor rebuilds the group.
TEST_F(BEngineParameterSourcesTest, SettingsAnswerOnlyInTheModesThatUseThem)
{
    struct Row {
        int tag;
        std::vector<int> modes;
    };
    const Row rows[] = {
        {2, {1, 3}}, {3, {1, 3}}, {4, {2}},  {5, {2}},  {6, {2}},  {7, {2}},  {8, {2}},
        {9, {1, 2, 3, 5, 6, 7, 8, 9}},    {10, {1, 3}}, {11, {5}}, {12, {5}}, {13, {6}}, {14, {9}}, {15, {9}},
    };
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeCompressor, 0, 1), BEngine::kOk);
    for (const Row& row : rows)
        for (int mode = 0; mode <= 9; ++mode) {
            SCOPED_TRACE(::testing::Message() << "tag " << row.tag << " in mode " << mode);
            const bool used = std::find(row.modes.begin(), row.modes.end(), mode) != row.modes.end();
            src(1).ResetParameters();
            setMode(1, mode);
            EXPECT_EQ(get(0, row.tag, kExists, 0, 1, 0).GetB(), used);
            EXPECT_TRUE(std::isfinite(get(0, row.tag, kUni, 0, 1, 0).GetF()));
            if (used)
                continue;
            EXPECT_EQ(get(0, row.tag, kNat, 0, 1, 0).GetF(), 0.0f);
            EXPECT_EQ(get(0, row.tag, kUni, 0, 1, 0).GetF(), 0.0f);
            EXPECT_EQ(text(get(0, row.tag, kText, 0, 1, 0)), "");
            clearRebuildMarks();
            ASSERT_EQ(set(0, row.tag, kUni, BParVal(0.9f), 0, 1, 0), 0);
            EXPECT_FALSE(rebuilt(1)) << "a group left unchanged is not rebuilt";
            setMode(1, row.modes.front());
            EXPECT_FLOAT_EQ(get(0, row.tag, kNat, 0, 1, 0).GetF(), BParProperties::GetDefaultValue(row.tag))
                << "nothing was stored";
        }
    // A used setting rebuilds the group after its write.
    setMode(1, Src::srcWavetable);
    clearRebuildMarks();
    ASSERT_EQ(set(0, 4, kUni, BParVal(0.9f), 0, 1, 0), 0);
    EXPECT_TRUE(rebuilt(1));
    EXPECT_FLOAT_EQ(src(1).form, 0.9f);
}

// The transient size is an integer: the natural value + 0.5, cut to its integer part; values past
// the field's range are held at its ends and no number leaves it alone.
TEST_F(BEngineParameterSourcesTest, TransientSizeStoresTheRoundedNatural)
{
    setMode(0, Src::srcTimeMachine2);
    const struct {
        float natural;
        std::int32_t stored;
    } rows[] = {{2047.6f, 2048}, {2047.4f, 2047}, {96.5f, 97}, {1e30f, INT_MAX}, {-1e30f, INT_MIN}, {NAN, INT_MIN}};
    for (const auto& row : rows) {
        ASSERT_EQ(set(0, 13, kNat, BParVal(row.natural), 0, 0, 0), 0);
        EXPECT_EQ(src(0).transientSize, row.stored) << row.natural;
    }
    std::vector<char> t = typed("4096");
    ASSERT_EQ(set(0, 13, kText, BParVal(t.data()), 0, 0, 0), 0);
    EXPECT_EQ(src(0).transientSize, 4096);
    EXPECT_EQ(get(0, 13, kNat, 0, 0, 0).GetF(), 4096.0f);
}

// The free speed travels in unity through the bipolar mapping; the pro machine shows no speed
// below 1 %.
TEST_F(BEngineParameterSourcesTest, FreeSpeedIsBipolarAndTheProMachineShowsAtLeastOnePercent)
{
    setMode(0, Src::srcTimeMachine);
    EXPECT_FLOAT_EQ(get(0, 9, kUni, 0, 0, 0).GetF(), 0.5f) << "speed 1 sits in the middle";
    ASSERT_EQ(set(0, 9, kUni, BParVal(1.0f), 0, 0, 0), 0);
    EXPECT_FLOAT_EQ(src(0).speed, 8.0f);
    ASSERT_EQ(set(0, 9, kUni, BParVal(0.0f), 0, 0, 0), 0);
    EXPECT_NEAR(src(0).speed, 0.0f, 1e-6f);

    src(0).speed = 0.001f;
    EXPECT_EQ(text(get(0, 9, kText, 0, 0, 0)), "0.1");
    setMode(0, Src::srcTimeMachinePro);
    EXPECT_EQ(text(get(0, 9, kText, 0, 0, 0)), "1.0");
    EXPECT_FLOAT_EQ(get(0, 9, kNat, 0, 0, 0).GetF(), 0.001f) << "only the text is held";
}

// A speed synchronised to a note unit counts note units 1..12 without the bipolar mapping; a
// legacy (fractional) one converts through the reference length at the master tempo, which the
// writer takes from the group's reference zone first.
TEST_F(BEngineParameterSourcesTest, SynchronisedSpeedCountsNotesOfTheReferenceLength)
{
    setMode(0, Src::srcBeatMachine);
    BNoteValueSpeed& nv = src(0).speedNote;
    nv.setNoteValue2(9, src(0).speed); // one beat, count 1
    EXPECT_FLOAT_EQ(get(0, 9, kUni, 0, 0, 0).GetF(), 1.0f) << "count 1 at the top";
    std::vector<char> four = typed("4");
    ASSERT_EQ(set(0, 9, kText, BParVal(four.data()), 0, 0, 0), 0);
    EXPECT_EQ(src(0).speed, 4.0f) << "a typed count is not a percentage";
    EXPECT_EQ(text(get(0, 9, kText, 0, 0, 0)), "   4");
    const float unity = get(0, 9, kUni, 0, 0, 0).GetF();
    EXPECT_NEAR(unity, 8.0f / 11.0f, 1e-6f);
    set(0, 9, kNat, BParVal(11.0f), 0, 0, 0);
    ASSERT_EQ(set(0, 9, kUni, BParVal(unity), 0, 0, 0), 0);
    EXPECT_EQ(src(0).speed, 4.0f);
    ASSERT_EQ(set(0, 9, kUni, BParVal(0.0f), 0, 0, 0), 0);
    EXPECT_EQ(src(0).speed, 12.0f);

    // Legacy counts: at 60 bpm one beat is 1000 ms. Group 0 refers to a 2000 ms zone.
    setTempo(60.0f);
    addZone(0, 44100);
    addZone(0, 88200, true);
    nv.legacy = true;
    ASSERT_EQ(set(0, 9, kNat, BParVal(0.5f), 0, 0, 0), 0);
    EXPECT_FLOAT_EQ(nv.referenceLengthMs, 2000.0f);
    EXPECT_EQ(src(0).speed, 4.0f) << "2000 ms at half speed last four beats";
    EXPECT_EQ(text(get(0, 9, kText, 0, 0, 0)), "4.0");
    const float half = BParProperties::Get(parSrcSpeed).NatToUnity(0.5f) * 0.5f + 0.5f;
    EXPECT_FLOAT_EQ(get(0, 9, kUni, 0, 0, 0).GetF(), half);
    setTempo(120.0f);
    EXPECT_FLOAT_EQ(get(0, 9, kUni, 0, 0, 0).GetF(), BParProperties::Get(parSrcSpeed).NatToUnity(1.0f) * 0.5f + 0.5f)
        << "twice the tempo, twice the speed";
    ASSERT_EQ(set(0, 9, kUni, BParVal(half), 0, 0, 0), 0);
    EXPECT_EQ(src(0).speed, 8.0f);

    // A group without zones has a reference of 1 ms: the shortest count.
    setMode(1, Src::srcBeatMachine);
    src(1).speedNote = nv;
    ASSERT_EQ(set(0, 9, kNat, BParVal(0.5f), 0, 1, 0), 0);
    EXPECT_FLOAT_EQ(src(1).speedNote.referenceLengthMs, 1.0f);
    EXPECT_EQ(src(1).speed, 1.0f);
    // Speeds of 0 and below need no count past the unity range.
    for (float speed : {0.0f, -1.0f}) {
        ASSERT_EQ(set(0, 9, kNat, BParVal(speed), 0, 0, 0), 0);
        EXPECT_EQ(src(0).speed, 12.0f) << speed;
    }
}

// The reference zone: the group's stored one when it is the group's and flagged, else its first
// flagged zone, else its first zone; its played region in ms.
TEST_F(BEngineParameterSourcesTest, ReferenceLengthIsThePlayedRegionOfTheReferenceZone)
{
    EXPECT_EQ(engine->GetReferenceLengthMS(0, 0), 1.0f) << "no zone";
    EXPECT_EQ(engine->GetReferenceLengthMS(0, kNumGroups), 1.0f) << "no group";
    EXPECT_EQ(engine->GetReferenceLengthMS(1, 0), 1.0f) << "no instrument";
    addZone(1, 4410);      // zone 0: first of group 1
    addZone(0, 22050);     // zone 1: group 0
    BZone& flagged = addZone(1, 8820, true); // zone 2
    addZone(1, 44100, true);                 // zone 3
    EXPECT_FLOAT_EQ(engine->GetReferenceLengthMS(0, 0), 500.0f);
    EXPECT_FLOAT_EQ(engine->GetReferenceLengthMS(0, 1), 200.0f) << "first flagged zone";
    group(1).referenceZoneIdx = 3;
    EXPECT_FLOAT_EQ(engine->GetReferenceLengthMS(0, 1), 1000.0f) << "the stored zone";
    group(1).referenceZoneIdx = 1;
    program->GetZone(1)->isReferenceZone = true;
    EXPECT_FLOAT_EQ(engine->GetReferenceLengthMS(0, 1), 200.0f) << "a stored zone of another group";
    flagged.isReferenceZone = false;
    program->GetZone(3)->isReferenceZone = false;
    EXPECT_FLOAT_EQ(engine->GetReferenceLengthMS(0, 1), 100.0f) << "no flagged zone: the first";
    // The markers bound the region; the end counts back from the sample's end.
    BZone& first = *program->GetZone(0);
    first.sampleStart = 441;
    first.sampleEnd = -441;
    EXPECT_FLOAT_EQ(engine->GetReferenceLengthMS(0, 1), 80.0f);
    first.SetSampleRef(nullptr);
    EXPECT_EQ(engine->GetReferenceLengthMS(0, 1), 1.0f) << "no sample";
}

// The machine load is read only: -1 ("off") while the group plays no voice or at the instrument
// level (which has no reading at all); otherwise what the running machine reports.
TEST_F(BEngineParameterSourcesTest, MachineLoadIsWhatTheRunningMachineReports)
{
    for (Rep rep : {kNat, kUni})
        EXPECT_EQ(get(0, 16, rep, 0, 0, 0).GetF(), -1.0f);
    EXPECT_EQ(text(get(0, 16, kText, 0, 0, 0)), "off");
    EXPECT_TRUE(get(0, 16, kExists, 0, 0, 0).GetB());

    src(0).machineLoad = 0.25f;
    EXPECT_EQ(get(0, 16, kNat, 0, 0, 0).GetF(), -1.0f) << "no voice plays";
    group(0).playingVoices = 2;
    EXPECT_EQ(get(0, 16, kNat, 0, 0, 0).GetF(), 0.25f);
    EXPECT_EQ(text(get(0, 16, kText, 0, 0, 0)), "25.0");
    ASSERT_EQ(set(0, 16, kNat, BParVal(0.5f), 0, 0, 0), 0);
    EXPECT_EQ(src(0).machineLoad, 0.25f) << "read only";

    for (int prog : {0, kOutputs + 2}) {
        SCOPED_TRACE(prog);
        EXPECT_EQ(get(prog, 16, kNat, 0, -1, 0).GetF(), -1.0f);
        EXPECT_EQ(get(prog, 16, kUni, 0, -1, 0).GetF(), -1.0f);
        EXPECT_EQ(text(get(prog, 16, kText, 0, -1, 0)), "");
        EXPECT_FALSE(get(prog, 16, kExists, 0, -1, 0).GetB());
    }

    // A machine given the group's reading reports a fraction of its block time there.
    src(0).machineLoad = -1.0f;
    BSample sample(BFileName("tone.wav", false));
    const std::vector<float> data(4096, 0.5f);
    ASSERT_TRUE(sample.SetAudioF32(data.data(), 4096, 1, 44100));
    auto pd = std::make_unique<BProcessData>();
    BMachineBase machine;
    float out[64];
    machine.SetNumChannels(1);
    machine.SetDestBuffer(out, 0);
    machine.SetBlockSize(64);
    machine.Start(&sample, 0, 1.0);
    machine.SetLoadReading(&src(0).machineLoad);
    for (int block = 0; block < 4; ++block)
        audioSide([&] { machine.Process(*pd, true); });
    const float load = get(0, 16, kNat, 0, 0, 0).GetF();
    EXPECT_GE(load, 0.0f);
    EXPECT_TRUE(std::isfinite(load));
    EXPECT_TRUE(std::isfinite(get(0, 16, kUni, 0, 0, 0).GetF()));
}

// The three slot tags at each kind of insert slot: a group slot, an insert bus's slot and an
// output channel's slot, each empty and holding an effect.
TEST_F(BEngineParameterSourcesTest, InsertSlotTagsOfGroupBusAndOutputSlots)
{
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 2, BParFX::typeDistortion, 0, 1), BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertFXBus(0, 3, BParFX::typeLimiter, 0, 4), BEngine::kOk);
    BParFX& outFX = engine->GetBank()->outputConfiguration.partitions[5].fx[1];
    outFX.effectType = BParFX::typeCompressor;
    struct Row {
        const char* name;
        int prog, obj, group, generic;
        std::function<BParFX*()> block; // null: an empty slot
    };
    const Row rows[] = {
        {"group slot", 0, 2, 1, 0, [&] { return group(1).effects.Get(2); }},
        {"bus slot", 0, 3, -1, kFirstInsertBus + 4, [&] { return program->GetInsertBus(4)->fxParams.Get(3); }},
        {"output channel slot", kOutputs + 5, 1, -1, 0, [&] { return &outFX; }},
        {"empty group slot", 0, 3, 1, 0, nullptr},
        {"empty bus slot", 0, 2, -1, kFirstInsertBus + 4, nullptr},
        {"empty main-bus slot", 0, 0, -1, kMainBus, nullptr},
        {"empty output channel slot", kOutputs + 5, 0, -1, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto at = [&](int tag, Rep rep) { return get(row.prog, tag, rep, row.obj, row.group, row.generic); };
        auto put = [&](int tag, Rep rep, BParVal v) {
            return set(row.prog, tag, rep, v, row.obj, row.group, row.generic);
        };
        // On: a bool in every representation but the text; an empty slot reads on.
        for (Rep rep : {kNat, kUni, kExists})
            EXPECT_TRUE(at(kOn, rep).GetB()) << rep;
        EXPECT_EQ(text(at(kOn, kText)), "");
        if (!row.block) {
            for (int tag : {kGain, kFXLoad}) {
                EXPECT_EQ(at(tag, kNat).GetF(), 0.0f) << tag;
                EXPECT_EQ(text(at(tag, kText)), "") << tag;
                EXPECT_FALSE(at(tag, kExists).GetB()) << tag;
            }
            ASSERT_EQ(put(kOn, kNat, BParVal(false)), 0);
            ASSERT_EQ(put(kGain, kNat, BParVal(2.0f)), 0);
            EXPECT_TRUE(at(kOn, kNat).GetB()) << "an empty slot stays as it is";
            continue;
        }
        BParFX& fx = *row.block();
        ASSERT_EQ(put(kOn, kNat, BParVal(false)), 0);
        EXPECT_TRUE(fx.bypass);
        EXPECT_FALSE(at(kOn, kNat).GetB());
        EXPECT_FALSE(at(kOn, kExists).GetB());
        ASSERT_EQ(put(kOn, kUni, BParVal(true)), 0);
        EXPECT_FALSE(fx.bypass);
        std::vector<char> zero = typed("0");
        ASSERT_EQ(put(kOn, kText, BParVal(zero.data())), 0);
        EXPECT_TRUE(fx.bypass) << "a typed 0 switches off";
        std::vector<char> one = typed("1");
        ASSERT_EQ(put(kOn, kText, BParVal(one.data())), 0);
        EXPECT_FALSE(fx.bypass);

        // Output gain: 0 dB by default, natural, unity and text back and forth.
        EXPECT_EQ(at(kGain, kNat).GetF(), 1.0f);
        EXPECT_EQ(text(at(kGain, kText)), "0.0");
        ASSERT_EQ(put(kGain, kNat, BParVal(2.0f)), 0);
        EXPECT_EQ(fx.outputLevel, 2.0f);
        EXPECT_EQ(text(at(kGain, kText)), "6.0");
        const float unity = at(kGain, kUni).GetF();
        put(kGain, kNat, BParVal(0.5f));
        ASSERT_EQ(put(kGain, kUni, BParVal(unity)), 0);
        EXPECT_NEAR(fx.outputLevel, 2.0f, 1e-5f);
        std::vector<char> minus = typed("-12");
        ASSERT_EQ(put(kGain, kText, BParVal(minus.data())), 0);
        EXPECT_NEAR(fx.outputLevel, 0.25f, 1e-6f);
        EXPECT_EQ(text(at(kGain, kText)), "-12.0");

        // Load: read only.
        fx.shownLoad = 0.5f;
        EXPECT_TRUE(at(kFXLoad, kExists).GetB());
        ASSERT_EQ(put(kFXLoad, kNat, BParVal(0.0f)), 0);
        EXPECT_EQ(fx.shownLoad, 0.5f);
    }
    // The loads of a group's effects read -1 while none of its voices plays; buses and output
    // channels always show theirs.
    group(1).effects.Get(2)->shownLoad = 0.125f;
    EXPECT_EQ(get(0, kFXLoad, kNat, 2, 1, 0).GetF(), -1.0f);
    EXPECT_EQ(text(get(0, kFXLoad, kText, 2, 1, 0)), "off");
    group(1).playingVoices = 1;
    EXPECT_EQ(get(0, kFXLoad, kNat, 2, 1, 0).GetF(), 0.125f);
    EXPECT_EQ(text(get(0, kFXLoad, kText, 2, 1, 0)), "12.5");
    EXPECT_EQ(get(0, kFXLoad, kUni, 3, -1, kFirstInsertBus + 4).GetF(), 0.5f);
    EXPECT_EQ(get(kOutputs + 5, kFXLoad, kNat, 1, -1, 0).GetF(), 0.5f);
}

// Slots that do not exist are missing objects for all three tags, the on switch included.
TEST_F(BEngineParameterSourcesTest, SlotsOutsideTheirRangesAreMissing)
{
    for (int g = 0; g < kNumGroups; ++g)
        ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeCompressor, 0, g), BEngine::kOk);
    struct Row {
        const char* name;
        int prog, obj, group, generic;
    };
    const Row rows[] = {
        {"group slot 8", 0, 8, 0, 0},
        {"group slot -1", 0, -1, 0, 0},
        {"missing group", 0, 0, kNumGroups, 0},
        {"no instrument", 1, 0, 0, 0},
        {"bus slot 8", 0, 8, -1, kFirstInsertBus},
        {"no bus", 0, 0, -1, 2},
        {"bus past the insert buses", 0, 0, -1, 19},
        {"output channel slot 4", kOutputs, 4, -1, 0},
        {"past the output channels", kOutputs + 128, 0, -1, 0},
    };
    for (const Row& row : rows)
        for (int tag : {kOn, kGain, kFXLoad}) {
            SCOPED_TRACE(::testing::Message() << row.name << ", tag " << tag);
            EXPECT_EQ(get(row.prog, tag, kNat, row.obj, row.group, row.generic).GetI(), 0);
            EXPECT_EQ(text(get(row.prog, tag, kText, row.obj, row.group, row.generic)), "");
            EXPECT_FALSE(get(row.prog, tag, kExists, row.obj, row.group, row.generic).GetB());
            EXPECT_EQ(set(row.prog, tag, kNat, BParVal(false), row.obj, row.group, row.generic, false), 0);
        }
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_FALSE(group(g).effects.Get(0)->bypass) << g;
}

// Slot writes reach the edited groups whose slot holds the addressed group's effect, and the
// insert buses holding it while all buses are selected; machine settings reach the edited groups
// whose mode uses them.
TEST_F(BEngineParameterSourcesTest, WritesSpreadOverEditedGroupsAndSelectedBuses)
{
    const int types[kNumGroups] = {BParFX::typeCompressor, BParFX::typeCompressor, BParFX::typeFilter,
                                   BParFX::typeCompressor};
    for (int g = 0; g < kNumGroups; ++g)
        ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, types[g], 0, g), BEngine::kOk);
    group(3).selectedForEdit = false;
    ASSERT_EQ(set(0, kGain, kNat, BParVal(0.5f), 0, 1, 0, false), 0);
    ASSERT_EQ(set(0, kOn, kNat, BParVal(false), 0, 1, 0, false), 0);
    const bool reached[kNumGroups] = {true, true, false, false};
    for (int g = 0; g < kNumGroups; ++g) {
        EXPECT_EQ(group(g).effects.Get(0)->outputLevel, reached[g] ? 0.5f : 1.0f) << g;
        EXPECT_EQ(group(g).effects.Get(0)->bypass, reached[g]) << g;
    }

    const int modes[kNumGroups] = {Src::srcToneMachine, Src::srcWavetable, Src::srcTimeMachine, Src::srcTimeMachine};
    for (int g = 0; g < kNumGroups; ++g)
        setMode(g, modes[g]);
    ASSERT_EQ(set(0, 10, kNat, BParVal(30.0f), 0, 2, 0, false), 0);
    const float grain[kNumGroups] = {30.0f, 6.0f, 30.0f, 6.0f};
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(src(g).grainLength, grain[g]) << g;

    // Buses: 0, 5 and 15 hold the addressed bus's limiter, bus 7 a compressor.
    for (int b : {0, 5, 15})
        ASSERT_EQ(engine->IO_InsertFXBus(0, 1, BParFX::typeLimiter, 0, b), BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertFXBus(0, 1, BParFX::typeCompressor, 0, 7), BEngine::kOk);
    ASSERT_EQ(set(0, kGain, kNat, BParVal(4.0f), 1, -1, kFirstInsertBus + 5, false), 0);
    EXPECT_EQ(program->GetInsertBus(0)->fxParams.Get(1)->outputLevel, 1.0f) << "not all buses selected";
    engine->IO_SelectAllBuses(0, true);
    ASSERT_EQ(set(0, kGain, kNat, BParVal(4.0f), 1, -1, kFirstInsertBus + 5, false), 0);
    for (int b : {0, 5, 15})
        EXPECT_EQ(program->GetInsertBus(b)->fxParams.Get(1)->outputLevel, 4.0f) << b;
    EXPECT_EQ(program->GetInsertBus(7)->fxParams.Get(1)->outputLevel, 1.0f);
}

// Audio-thread writes of the source and slot tags store without allocating or blocking.
TEST_F(BEngineParameterSourcesTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    for (int g = 0; g < kNumGroups; ++g) {
        ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeCompressor, 0, g), BEngine::kOk);
        setMode(g, Src::srcTimeMachine2);
    }
    ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeLimiter, 0, 2), BEngine::kOk);
    addZone(1, 44100, true);
    onAudioThread(*engine, [&] {
        auto write = [&](int tag, Rep rep, BParVal v, int obj, int group, int generic) {
            engine->IO_SetEnginePar(0, tagOf(tag), rep, v, obj, group, generic, false, true, true);
            engine->IO_GetEnginePar(0, tagOf(tag), kText, obj, group, generic);
        };
        write(9, kUni, BParVal(0.75f), 0, 1, 0);
        write(13, kNat, BParVal(1000.4f), 0, 1, 0);
        write(kOn, kUni, BParVal(false), 0, 1, 0);
        write(kGain, kUni, BParVal(0.25f), 0, 1, 0);
        write(kGain, kNat, BParVal(3.0f), 0, -1, kFirstInsertBus + 2);
        write(16, kNat, BParVal(0.5f), 0, 1, 0);
        write(kFXLoad, kNat, BParVal(0.5f), 0, -1, kFirstInsertBus + 2);
    });

    const float speed = BParProperties::Get(parSrcSpeed).UnityToNat(0.5f);
    const float gain = BParProperties::Get(kGain).UnityToNat(0.25f);
    for (int g = 0; g < kNumGroups; ++g) {
        EXPECT_FLOAT_EQ(src(g).speed, speed) << g;
        EXPECT_EQ(src(g).transientSize, 1000) << g;
        EXPECT_TRUE(group(g).effects.Get(0)->bypass) << g;
        EXPECT_FLOAT_EQ(group(g).effects.Get(0)->outputLevel, gain) << g;
    }
    EXPECT_EQ(program->GetInsertBus(2)->fxParams.Get(0)->outputLevel, 3.0f);
}

} // namespace
