#include "Engine/Voice/BDsp.h"

#include "Core/BFileName.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Model/BZoneLevelEnv.h"
#include "Engine/Machine/BSP1200.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Misc/BZEnvMod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../AudioSide.h"
#include "../DspRenderTest.h"

namespace {

constexpr int kPitch = 6;
constexpr int kGrainSpeed = 17;

// A modulator that adds a constant number of octaves to the voice's pitch.
class PitchSource : public BContMod {
public:
    explicit PitchSource(float octaves) : octaves(octaves) {}
    void Generate(float* values, int count) override { std::fill(values, values + count, octaves); }
    void RunForAllTargetsInt(BDsp*, BVoice*, float* values, const BDSPTimeStamp& stamp, BModBufferManager* manager,
                             int count, const std::int16_t*, int, bool, BVisualModFeedback*) override
    {
        const auto voiceStamp = static_cast<std::int32_t>(stamp.renderSerial);
        const bool first = manager->Current(BModBufferManager::Key(kPitch, 0), voiceStamp) == nullptr;
        BModBufferManager::Entry* e = manager->Acquire(BModBufferManager::Key(kPitch, 0), voiceStamp);
        for (int i = 0; i < count; ++i)
            e->buffer[i] = (first ? 0.0f : e->buffer[i]) + (values != nullptr ? values[i] : octaves);
    }
    float octaves;
};

// A voice over a 4000-frame sample whose zone holds level envelopes, with zone envelope
// modulators in the external modulator slots the tests use, rendered on thread 0.
class ZoneEnvelopeTest : public tessora::test::DspRenderTest {
protected:
    void SetUp() override
    {
        DspRenderTest::SetUp();
        std::vector<float> silence(4000, 0.0f);
        ASSERT_TRUE(sample.SetAudioF32(silence.data(), 4000, 1, 44100));
        voice.Reset();
        voice.zone = &zone;
        voice.sample = &sample;
        voice.loopSet = &loops;
        for (int i = 0; i < kMods; ++i)
            voice.objects[16 + i] = &mods[i];
        NewVoice();
    }

    // Zone slot `slot` holds an envelope for external slot `ext` (breakpoints unless empty).
    BZoneLevelEnv& Envelope(int slot, int ext, bool withPoints = true, bool speedLock = true)
    {
        BZoneLevelEnv& env = *zone.GetLevelEnv(slot);
        env.SetExtModIdx(static_cast<std::int16_t>(ext));
        env.speedLock = speedLock;
        const BZoneLevelEnvSegment points[] = {{0, 0.0f, 0.0f}, {1000, 1.0f, 0.5f}, {3000, 0.0f, -0.25f}};
        EXPECT_TRUE(env.SetEnv(withPoints ? points : nullptr, withPoints ? 3 : 0));
        return env;
    }
    // What the renderer does before each voice: a new voice stamp, no shared speed ratios.
    void NewVoice()
    {
        ++stamp.renderSerial;
        dsp->ModBufferManager(0)->numUsed = 0;
        dsp->zoneEnvelopeSpeed[0] = {};
    }
    // A constant modulation of `target` (object 0) written for the current voice.
    void Modulate(int target, float value)
    {
        BModBufferManager::Entry* e =
            dsp->ModBufferManager(0)->Acquire(BModBufferManager::Key(target, 0), stamp.renderSerial);
        ASSERT_NE(e, nullptr);
        std::fill(e->buffer, e->buffer + BModBufferManager::kValuesPerBuffer, value);
    }
    bool Prepare(int position, int frames = 128, bool sampler = false)
    {
        return audioSide([&] { return dsp->PrepareZLE(0, voice, sampler, stamp, position, frames); });
    }
    // The envelope's advance over control step i: its speed times the step's ratio.
    static float Advance(const BZEnvMod& mod, int i)
    {
        return mod.speed * (mod.speedInput != nullptr ? mod.speedInput[i] : 1.0f);
    }

    static constexpr int kMods = 4;
    BSample sample{BFileName("level.wav", false)};
    BZone zone;
    BLoopSet loops;
    BVoice voice;
    BZEnvMod mods[kMods];
    BDSPTimeStamp stamp;
};

TEST_F(ZoneEnvelopeTest, FindsTheLowestZoneSlotWithPointsAssignedToTheModulator)
{
    // Zone slots 2 (empty), 5 and 9 are assigned to external slot 1; slot 7 to external slot 0.
    Envelope(2, 1, false);
    BZoneLevelEnv& lower = Envelope(5, 1);
    Envelope(9, 1);
    BZoneLevelEnv& other = Envelope(7, 0);

    EXPECT_TRUE(Prepare(17, 96));
    EXPECT_EQ(mods[1].env, &lower);
    EXPECT_EQ(mods[1].blockSamples, 96);
    EXPECT_TRUE(Prepare(16));
    EXPECT_EQ(mods[0].env, &other);

    // External slot 2 has no envelope: no run, though the block length is taken.
    EXPECT_FALSE(Prepare(18, 64));
    EXPECT_EQ(mods[2].env, nullptr);
    EXPECT_EQ(mods[2].blockSamples, 64);
}

TEST_F(ZoneEnvelopeTest, InternalSlotsAreNeverZoneEnvelopes)
{
    // Zone envelopes assigned to every external slot; a zone envelope modulator in internal slot 3.
    for (int i = 0; i < BZone::kNumLevelEnvs; ++i)
        Envelope(i, i);
    BZEnvMod internal;
    voice.objects[3] = &internal;
    EXPECT_FALSE(Prepare(3, 64));
    EXPECT_EQ(internal.env, nullptr);
    EXPECT_EQ(internal.blockSamples, 0);
    EXPECT_FALSE(voice.sampleStartApplied);
}

TEST_F(ZoneEnvelopeTest, TakesTheStartPositionOnlyInTheFirstBlock)
{
    Envelope(0, 0);
    // The envelope starts where the modulated sample start put the voice: 500 frames on.
    constexpr int kPlayPos = 166;
    zone.SetSampleStartModRange(1000);
    Modulate(kPlayPos, 0.5f);
    voice.playbackPosition.Store(1500, 0.75f);
    ASSERT_TRUE(Prepare(16));
    EXPECT_EQ(mods[0].position, 2000);
    EXPECT_EQ(mods[0].positionFrac, 0.0f);
    EXPECT_EQ(mods[0].segment, 1);
    EXPECT_TRUE(voice.sampleStartApplied);

    // Later blocks leave the envelope to advance by itself.
    mods[0].position = 1600;
    voice.playbackPosition.Store(2900, 0.0f);
    ASSERT_TRUE(Prepare(16));
    EXPECT_EQ(mods[0].position, 1600);

    // A preview voice is never seated.
    voice.Reset();
    voice.zone = &zone;
    voice.isPreview = true;
    voice.playbackPosition.Store(2500, 0.0f);
    ASSERT_TRUE(Prepare(16));
    EXPECT_EQ(mods[0].position, 1600);
}

TEST_F(ZoneEnvelopeTest, AReverseVoiceCountsTheStartBackFromZoneStartLessEndOffset)
{
    Envelope(0, 0);
    voice.startPoint = 300;
    voice.endPoint = -700;
    voice.playbackPosition.Store(200, 0.0f);

    voice.playDirection = -1;
    ASSERT_TRUE(Prepare(16));
    EXPECT_EQ(mods[0].reverseOffset, 1000);
    EXPECT_EQ(mods[0].position, 800);

    voice.sampleStartApplied = false;
    voice.playDirection = 1;
    ASSERT_TRUE(Prepare(16));
    EXPECT_EQ(mods[0].reverseOffset, 0);
    EXPECT_EQ(mods[0].position, 200);
}

TEST_F(ZoneEnvelopeTest, AnEnvelopeNotLockedToTheSampleRunsInItsOwnTime)
{
    Envelope(0, 0, true, false);
    voice.pitchFactor = 2.0f;
    Modulate(kPitch, -1.0f);
    mods[0].speed = 3.0f;
    mods[0].speedInput = dsp->gainBuffers[0];
    ASSERT_TRUE(Prepare(16));
    EXPECT_EQ(mods[0].speed, 1.0f);
    EXPECT_EQ(mods[0].speedInput, nullptr);
    EXPECT_FALSE(dsp->zoneEnvelopeSpeed[0].computed);
}

// The speed follows the ratio the sampler plays the voice at, without the pitch modulation,
// which comes per control step.
TEST_F(ZoneEnvelopeTest, ALockedEnvelopeFollowsTheSamplerSpeedAndPitchModulation)
{
    Envelope(0, 0);
    BLoop& loop = loops.loops[0];
    loop.SetLoopMode(3);
    loop.loopStart = 100;
    loop.loopLength = 1000;
    loop.loopTuning = 1.5f;
    struct Row {
        const char* name;
        float keyTracking; // the voice's start ratio, as key tracking sets it
        bool inLoop;
        float pitch;       // octaves, constant; NaN: none
        float advance;
    } rows[] = {
        {"root key", 1.0f, false, std::nanf(""), 1.0f},
        {"an octave up", 2.0f, false, std::nanf(""), 2.0f},
        {"an octave up, pitch -1", 2.0f, false, -1.0f, 1.0f},
        {"root key, pitch +0.5", 1.0f, false, 0.5f, 1.41421f},
        {"inside a tuned loop", 1.0f, true, std::nanf(""), 1.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NewVoice();
        voice.pitchFactor = row.keyTracking;
        voice.activeLoop = 0;
        voice.inLoop = row.inLoop;
        const bool modulated = !std::isnan(row.pitch);
        if (modulated)
            Modulate(kPitch, row.pitch);
        ASSERT_TRUE(Prepare(16, 100));
        EXPECT_FLOAT_EQ(mods[0].speed, dsp->SamplerPlaybackRatio(voice));
        EXPECT_EQ(mods[0].speedInput != nullptr, modulated);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(Advance(mods[0], i), row.advance, row.advance * 0.003f) << "step " << i;
    }
}

TEST_F(ZoneEnvelopeTest, OnMachinesOfTheirOwnSpeedItFollowsTheMachineAndGrainSpeed)
{
    Envelope(0, 0);
    BTimeMachine time;
    time.speed = 0.75f;
    BSP1200 vintage;
    BTimeMachine3 pro;
    voice.pitchFactor = 2.0f;
    struct Row {
        const char* name;
        BMachineBase* machine;
        bool sampler;  // the plain sampler plays this block
        int modulated; // target holding a constant 0.5
        float advance;
    } rows[] = {
        {"time machine", &time, false, -1, 0.75f},
        {"time machine, grain speed 0.5", &time, false, kGrainSpeed, 1.5f},
        {"time machine ignores pitch", &time, false, kPitch, 0.75f},
        {"time machine forced to the sampler", &time, true, kPitch, 2.0f * 1.41421f},
        {"vintage machine plays at the sampler's speed", &vintage, false, kGrainSpeed, 2.0f},
        {"time machine pro follows pitch", &pro, false, kPitch, 2.0f * 1.41421f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NewVoice();
        voice.objects[BVoice::kSourceSlot] = row.machine;
        if (row.modulated >= 0)
            Modulate(row.modulated, 0.5f);
        ASSERT_TRUE(Prepare(16, 64, row.sampler));
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(Advance(mods[0], i), row.advance, row.advance * 0.003f) << "step " << i;
    }
}

TEST_F(ZoneEnvelopeTest, StepRatiosAreWorkedOutOncePerVoiceAndSubBlock)
{
    Envelope(0, 0);
    Envelope(1, 1);
    Envelope(2, 2);
    float* gain = dsp->gainBuffers[0];
    std::fill(gain, gain + BDsp::kBufferFrames, -5.0f);

    // The first envelope of the voice reads the pitch; later ones share what it read, even when
    // modulators between them changed the pitch.
    Modulate(kPitch, 1.0f);
    ASSERT_TRUE(Prepare(16, 70));
    Modulate(kPitch, -1.0f);
    ASSERT_TRUE(Prepare(17, 70));
    EXPECT_EQ(mods[0].speedInput, gain);
    EXPECT_EQ(mods[1].speedInput, gain);
    EXPECT_FLOAT_EQ(gain[0], 2.0f);
    EXPECT_FLOAT_EQ(gain[2], 2.0f);
    // Only the 3 steps of the 70 frames are written.
    EXPECT_EQ(gain[3], -5.0f);

    // Without pitch at the first envelope none of them gets ratios in that sub-block.
    NewVoice();
    ASSERT_TRUE(Prepare(16, 70));
    Modulate(kPitch, 1.0f);
    ASSERT_TRUE(Prepare(18, 70));
    EXPECT_EQ(mods[0].speedInput, nullptr);
    EXPECT_EQ(mods[2].speedInput, nullptr);

    // The next voice reads its own pitch.
    NewVoice();
    Modulate(kPitch, -2.0f);
    ASSERT_TRUE(Prepare(17, 70));
    EXPECT_EQ(mods[1].speedInput, gain);
    EXPECT_FLOAT_EQ(gain[0], 0.25f);
}

// In the modulator run the envelope's ratios hold the pitch of the modulators before it only.
TEST_F(ZoneEnvelopeTest, TheRunGivesTheRatiosOfTheModulatorsBeforeTheFirstEnvelope)
{
    Envelope(0, 0);
    BGroup group;
    std::fill(std::begin(group.m_modExecOrder), std::end(group.m_modExecOrder), std::int16_t{-1});
    voice.group = &group;
    PitchSource up(1.0f), down(-3.0f);
    up.modIndex = 0;
    down.modIndex = 1;
    voice.objects[0] = &up;
    voice.objects[1] = &down;
    const std::int16_t order[] = {0, 16, 1};
    std::copy(std::begin(order), std::end(order), group.m_modExecOrder);
    audioSide([&] { return dsp->RunModulators(*data, stamp, voice, 64, true); });
    ASSERT_NE(mods[0].speedInput, nullptr);
    EXPECT_FLOAT_EQ(mods[0].speedInput[0], 2.0f);
    EXPECT_FLOAT_EQ(mods[0].speedInput[1], 2.0f);
    voice.objects[0] = voice.objects[1] = nullptr;
}

} // namespace
