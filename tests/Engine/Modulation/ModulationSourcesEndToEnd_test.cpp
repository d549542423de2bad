// Modulation sources heard at the host output: an instrument built in memory with one stereo
// group plays a looped tone on a real audio thread running the engine's block processing, while
// a step modulator, an envelope follower on the voice's own audio, a zone envelope along the
// playback position or a MIDI controller drives the group's volume, pan or filter cutoff.

#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BZoneLevelEnv.h"

#include "../ModulationAudioFixture.h"

namespace {

using namespace tessora::test;

class ModulationSourcesEndToEndTest : public ModulationAudioTest {};

// A step modulator on the volume at four steps a second: the level heard steps through the
// values in order, a quarter of a second each, and starts over after the last. Its values are
// bipolar, so the volume hears (1 + value) / 2: 1, 0.25, 0.5, 0.75.
TEST_F(ModulationSourcesEndToEndTest, StepModulatorStepsTheLevelThroughItsValuesInOrder)
{
    constexpr double kAmp = 0.5;
    loadTone(200, 1, [](int) { return kAmp; });
    BParInternalMod* step = group->intMods.Create(0);
    ASSERT_NE(step, nullptr);
    step->kind = BParInternalMod::kindStep;
    step->stepKind = 0;
    step->stepFrequency = 4.0f;
    const float values[] = {1.0f, -0.5f, 0.0f, 0.5f};
    step->arp.numSteps = 4;
    std::copy(std::begin(values), std::end(values), step->arp.steps);
    addTarget(step->targetList, BModTargetBase::targetVolume);
    group->UpdateTemplates(true, false, false, true);
    ASSERT_NE(group->modTemplates[0].GetActive(), nullptr);

    const int start = playFor(2200.0);
    ASSERT_GE(start, 0);
    const double full = group->volume * program->volume;
    // Two rounds of the pattern, each step heard in the middle of its quarter second.
    for (int s = 0; s < 8; ++s) {
        const int b = start + blocksIn(250.0 * s + 125.0);
        EXPECT_NEAR(level(b, kAmp) / full, (1.0 + values[s % 4]) / 2.0, 0.03) << "step " << s;
    }
}

// An envelope follower on the voice's own audio drives the pan: while the tone is loud the sound
// moves right, while it is quiet it comes back to the middle, in time with the tone.
TEST_F(ModulationSourcesEndToEndTest, FollowerOnTheVoicesAudioMovesThePanWithTheTonesAmplitude)
{
    // Half a second loud, half a second nearly silent, over and over.
    constexpr int kHalf = 43;
    const auto amplitude = [](int block) { return (block / kHalf) % 2 == 0 ? 0.5 : 0.02; };
    loadTone(4 * kHalf, 0, amplitude);
    BParInternalMod* follower = group->intMods.Create(0);
    ASSERT_NE(follower, nullptr);
    follower->kind = BParInternalMod::kindFollower;
    follower->envF.gainBoost = 6.0f;
    follower->envF.adaption = -48.0f;
    follower->envF.attack = 10.0f;
    follower->envF.release = 50.0f;
    addTarget(follower->targetList, BModTargetBase::targetPan);
    group->UpdateTemplates(true, false, false, true);
    ASSERT_NE(group->modTemplates[0].GetActive(), nullptr);

    const int start = playFor(2500.0);
    ASSERT_GE(start, 0);
    // Well inside each half, away from the follower's attack and release.
    for (int half = 0; half < 5; ++half) {
        const int from = start + half * kHalf + 12, to = start + (half + 1) * kHalf - 2;
        const bool loud = half % 2 == 0;
        for (int b = from; b < to; ++b) {
            if (loud)
                ASSERT_GT(balance(b), 0.5) << "block " << b - start << ": the loud tone pans right";
            else
                ASSERT_LT(balance(b), 0.1) << "block " << b - start << ": the quiet tone is near the middle";
        }
    }
}

// A zone envelope on the volume: the level follows the envelope's points along the playback
// position, straight between them, and holds the last from there on. The envelope is a bipolar
// source, so the volume hears (1 + level) / 2. Locked to the playback speed it runs through its
// points twice as fast for a key an octave above the root; unlocked, at its own pace.
struct ZoneEnvelopeCase {
    int key;
    bool speedLock;
    double speed; // envelope frames per output frame
};

class ZoneEnvelopeEndToEndTest : public ModulationSourcesEndToEndTest,
                                 public testing::WithParamInterface<ZoneEnvelopeCase> {};

TEST_P(ZoneEnvelopeEndToEndTest, LevelFollowsItsPointsAlongThePlaybackPosition)
{
    const ZoneEnvelopeCase c = GetParam();
    constexpr double kAmp = 0.5;
    loadTone(200, 1, [](int) { return kAmp; });
    BParExternalMod* ext = group->extMods.Create(0);
    ASSERT_NE(ext, nullptr);
    ext->kind = BParExternalMod::kindZoneEnvelope;
    addTarget(ext->targetList, BModTargetBase::targetVolume);
    BZoneLevelEnv* env = zone->GetLevelEnv(0);
    ASSERT_NE(env, nullptr);
    // Points in frames from the sample start, heard as 1 at 0, 0.2 at 40 blocks, 0.6 at 80 blocks.
    const BZoneLevelEnvSegment points[] = {{0, 1.0f, 0.0f}, {40 * kFrames, -0.6f, 0.0f}, {80 * kFrames, 0.2f, 0.0f}};
    ASSERT_TRUE(env->SetEnv(points, 3));
    env->SetExtModIdx(0);
    env->target = BModTargetBase::targetVolume;
    env->speedLock = c.speedLock;
    group->UpdateTemplates(true, false, false, true);
    ASSERT_NE(group->modTemplates[BGroup::kNumIntMods].GetActive(), nullptr);

    const int start = playFor(1500.0, c.key);
    ASSERT_GE(start, 0);
    const double full = group->volume * program->volume;
    // The block's mean level against the envelope at the block's middle position (in blocks).
    const auto expected = [](double x) {
        if (x <= 40.0)
            return 1.0 + (0.2 - 1.0) * x / 40.0;
        if (x <= 80.0)
            return 0.2 + (0.6 - 0.2) * (x - 40.0) / 40.0;
        return 0.6;
    };
    // Up to 120 blocks of the envelope, before a faster playback reaches the loop's end.
    for (int b = 2; b * c.speed < 120.0; ++b)
        EXPECT_NEAR(level(start + b, kAmp) / full, expected((b + 0.5) * c.speed), 0.05) << "block " << b;
}

INSTANTIATE_TEST_SUITE_P(KeysAndSpeedLock, ZoneEnvelopeEndToEndTest,
                         testing::Values(ZoneEnvelopeCase{60, true, 1.0}, ZoneEnvelopeCase{72, true, 2.0},
                                         ZoneEnvelopeCase{72, false, 1.0}));

// Controller 74 on the cutoff of a low-pass filter in the group's first effect slot, closed when
// the controller is 0: a bright tone keeps its high partial while the controller is up, loses it
// half-way down and is shut off at 0; each value sent is heard within a few blocks.
TEST_F(ModulationSourcesEndToEndTest, ControllerOnAGroupFilterCutoffMovesTheHighEndOfTheTone)
{
    loadTone(200, 1, [](int) { return 0.25; }, true);
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeFilter, 0, 0), BEngine::kOk);
    BParFX& filter = *group->effects.Get(0);
    filter.filterType = 6; // two-pole low-pass
    filter.filter.cutoff = 0.0f;
    filter.filter.resonance = 0.0f;
    BParExternalMod* ext = group->extMods.Create(0);
    ASSERT_NE(ext, nullptr);
    ext->kind = BParExternalMod::kindExternal;
    ext->source = BExternalModSource::midiController;
    ext->ccNumber = 74;
    addTarget(ext->targetList, BModTargetBase::targetFilterCutoff);
    ext->targetList.targets[0].objIdx = 0;
    // What loading or a source edit does: the controller's messages find the modulator.
    ASSERT_TRUE(program->rebuildExtModulatorLookupTable(nullptr));
    group->UpdateTemplates(true, false, false, true);
    ASSERT_NE(group->modTemplates[BGroup::kNumIntMods].GetActive(), nullptr);

    const int start = startAudioAndPlay();
    ASSERT_GE(start, 0) << "the note plays";
    const int settle = blocksIn(100.0), span = blocksIn(300.0);
    // The controller's values in turn; each held for 300 ms, heard from 100 ms after it was sent.
    const int values[] = {127, 0, 127, 64, 0};
    std::vector<double> rise;
    std::vector<double> level;
    for (int value : values) {
        sendMIDI(kController, 74, value);
        const int from = done() + settle;
        waitFor(from + span);
        double r = 0.0, l = 0.0;
        for (int b = from; b < from + span; ++b) {
            r += blocks[static_cast<std::size_t>(b)].rise;
            l += blocks[static_cast<std::size_t>(b)].left;
        }
        rise.push_back(r / span);
        level.push_back(l / span);
    }
    const int end = stopAudio();
    ASSERT_LT(end, kMaxBlocks) << "the audio thread ran out of room";
    for (int b = start; b < end; ++b)
        ASSERT_TRUE(blocks[static_cast<std::size_t>(b)].playing) << "block " << b << ": the note still plays";

    // The brightness of a block, its frame-to-frame rise over its level, does not depend on the
    // gain: 2 sin(5 pi / 512) = 0.061 for the low partial alone, 0.81 with both partials.
    const auto brightness = [&](std::size_t i) { return rise[i] / level[i]; };
    EXPECT_NEAR(brightness(0), 0.81, 0.05) << "controller up: both partials are heard";
    EXPECT_NEAR(level[1] / level[0], 0.0, 0.02) << "controller down: the filter is closed";
    EXPECT_NEAR(brightness(2), 0.81, 0.05) << "up again";
    EXPECT_NEAR(level[2], level[0], 0.01 * level[0]);
    EXPECT_NEAR(brightness(3), 0.061, 0.02) << "half-way: the low partial passes, the high one is gone";
    EXPECT_NEAR(level[4] / level[0], 0.0, 0.02) << "down again";
}

} // namespace
