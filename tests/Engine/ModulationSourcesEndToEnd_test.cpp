// Modulation sources heard at the host output: an instrument built in memory with one stereo
// group plays a looped tone on a real audio thread running the engine's block processing, while
// a step modulator, an envelope follower on the voice's own audio, a zone envelope along the
// playback position or a MIDI controller drives the group's volume, pan or filter cutoff.

#include "Engine/BBank.h"
#include "Engine/BEngine.h"
#include "Engine/BGroup.h"
#include "Engine/BLoopSet.h"
#include "Engine/BExternalModSource.h"
#include "Engine/BModTargetBase.h"
#include "Engine/BParFX.h"
#include "Engine/BParExternalMod.h"
#include "Engine/BProgram.h"
#include "Engine/BVoice.h"
#include "Engine/BZone.h"
#include "Engine/BZoneLevelEnv.h"

#include "Core/BOptions.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestFixture.h"
#include "FileNameText.h"
#include "HostBlock.h"
#include "SampleObjPoolScope.h"
#include "SampleWaveFiles.h"
#include "TestSupport.h"

namespace {

constexpr int kFrames = 512;
constexpr int kRate = 44100;
constexpr double kBlocksPerSecond = static_cast<double>(kRate) / kFrames; // 86.13
// Room for a slow test thread: the audio thread stops there, running a block at most every half
// millisecond, so the test thread may lag about ten seconds.
constexpr int kMaxBlocks = 20000;
constexpr auto kBlockPause = std::chrono::microseconds(500);
constexpr int kNoteOn = 0x90;
constexpr int kController = 0xB0;
constexpr double kRms = 1.0 / std::numbers::sqrt2; // of a full-scale sine

int blocksIn(double ms) { return static_cast<int>(std::lround(ms * kBlocksPerSecond / 1000.0)); }

class ModulationSourcesEndToEndTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        m_savedTune = BOptions::masterTune;
        BOptions::masterTune = 1.0f;
        BBank* bank = engine->GetBank();
        bank->outputConfiguration.InitializeMinimumStereo();
        for (auto& setting : bank->midiChannels)
            setting = 0;
        bank->masterVolume = bank->appliedMasterVolume = 1.0f;
        program->SetNumChannels(2);
        ASSERT_NE(engine->channelBufferBlock, nullptr); // the voices' PCM cache buffers
        group = program->GetGroup(0);
        group->baseChannelCount = 2;
        group->InitializeRouting();
    }
    void TearDownInstrument() override
    {
        stopAudio();
        BOptions::masterTune = m_savedTune;
    }

    // A mono tone of `blocks` host blocks whose frame f is amplitude(f / kFrames) times a sine of
    // five cycles a block (whole cycles, so each block's RMS is its gain times the sine's RMS),
    // looped over [loopFrom, blocks) blocks so that the note lasts while held. `bright` adds a
    // partial of the same amplitude at 100 cycles a block (8.6 kHz).
    void loadTone(int blocks, int loopFrom, const std::function<double(int)>& amplitude, bool bright = false)
    {
        const std::string wave = tessora::test::waveFile(
            tessora::test::kWaveFloat, 1, blocks * kFrames, kRate, [&](int f, int) {
                const double x = 2.0 * std::numbers::pi * f / kFrames;
                return amplitude(f / kFrames) * (std::sin(5.0 * x) + (bright ? std::sin(100.0 * x) : 0.0));
            });
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        ASSERT_EQ(engine->SetSample(0, z, tessora::test::pathOf(dir.write("tone.wav", wave)), false, false, nullptr,
                                    nullptr, true),
                  BEngine::kOk);
        zone = program->GetZone(z);
        zone->lowKey = 0;
        zone->highKey = 127;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = 60;
        BLoop& loop = zone->loops.loops[0];
        loop.loopMode = BLoop::eLoopUntilEnd;
        loop.loopStart = loop.loopStart2 = loopFrom * kFrames;
        loop.loopLength = loop.loopLength2 = (blocks - loopFrom) * kFrames;
        program->CalculateNoteOnLookupTable();
    }
    static void addTarget(BParModTargetList& list, int targetId)
    {
        list.targets[list.count++].targetId = targetId;
    }

    struct Block {
        double left = 0.0;
        double right = 0.0;
        double rise = 0.0; // RMS of the left channel's frame-to-frame difference: its high end
        bool playing = false;
    };

    // The audio thread runs host blocks until stopped, recording each; then a note on, delivered
    // between two blocks on the audio side. Returns the note's first block.
    int startAudioAndPlay(int key = 60)
    {
        m_audio = std::thread([this] {
            tessora::test::HostChannels host(2, kFrames);
            for (int b = 0; b < kMaxBlocks && !m_stop.load(); ++b) {
                {
                    platform::RealtimeScope realtime;
                    engine->GetJobManager()->EnterProcess();
                    engine->outputFrameOffset = 0;
                    engine->RunMIDIInEvents(kFrames);
                    engine->RunEvents(kFrames);
                    engine->Process(host.get(), kFrames, true);
                    engine->FinishThreadSyncing();
                }
                Block& block = blocks[static_cast<std::size_t>(b)];
                block.left = rms(host[0]);
                block.right = rms(host[1]);
                block.rise = riseRms(host[0]);
                if (engine->voices.First() != nullptr) {
                    block.playing = true;
                    int none = -1;
                    m_start.compare_exchange_strong(none, b);
                }
                m_done.store(b + 1);
                std::this_thread::sleep_for(kBlockPause);
            }
            m_finished.store(true);
        });
        waitFor(1);
        sendMIDI(kNoteOn, key, 127);
        while (m_start.load() < 0 && !m_finished.load())
            std::this_thread::yield();
        return m_start.load();
    }
    // A MIDI message, delivered between two blocks on the audio side.
    void sendMIDI(int status, int data1, int data2)
    {
        engine->GetJobManager()->scheduleAndWait([this, status, data1, data2] {
            engine->ReceiveMIDI(status, data1, data2, 0, 0, -1, -1);
            engine->CommitReceivedMIDI(-1, -1);
        });
    }
    int done() const { return m_done.load(); }
    void waitFor(int count) const
    {
        while (m_done.load() < count && !m_finished.load())
            std::this_thread::yield();
    }
    int stopAudio()
    {
        m_stop.store(true);
        if (m_audio.joinable()) {
            m_audio.join();
            engine->GetJobManager()->AudioProcessingWasStopped();
        }
        return m_done.load();
    }
    // Plays the note for `ms` and stops; the note's first block, checked to sound throughout.
    int playFor(double ms, int key = 60)
    {
        const int start = startAudioAndPlay(key);
        EXPECT_GE(start, 0) << "the note plays";
        if (start < 0)
            return -1;
        waitFor(start + blocksIn(ms));
        const int end = stopAudio();
        EXPECT_GE(end, start + blocksIn(ms)) << "the audio thread ran out of room";
        for (int b = start; b < end; ++b)
            EXPECT_TRUE(blocks[static_cast<std::size_t>(b)].playing) << "block " << b << ": the note still plays";
        return start;
    }

    // The gain of block b over a full-scale tone of amplitude `amplitude`: the louder channel.
    double level(int b, double amplitude) const
    {
        const Block& k = blocks[static_cast<std::size_t>(b)];
        return std::max(k.left, k.right) / (amplitude * kRms);
    }
    // The pan heard in block b, -1 (left) .. 1 (right).
    double balance(int b) const
    {
        const Block& k = blocks[static_cast<std::size_t>(b)];
        const double louder = std::max(k.left, k.right);
        return louder > 0.0 ? (k.right - k.left) / louder : 0.0;
    }

    tessora::test::PoolScope samplePool; // outlives the engine, whose cache buffers it holds
    tessora::test::TempDir dir;
    BGroup* group = nullptr;
    BZone* zone = nullptr;
    std::vector<Block> blocks = std::vector<Block>(kMaxBlocks);

private:
    static double rms(const std::vector<float>& s)
    {
        double sum = 0.0;
        for (float x : s)
            sum += static_cast<double>(x) * x;
        return std::sqrt(sum / static_cast<double>(s.size()));
    }
    static double riseRms(const std::vector<float>& s)
    {
        double sum = 0.0;
        for (std::size_t i = 1; i < s.size(); ++i)
            sum += (static_cast<double>(s[i]) - s[i - 1]) * (static_cast<double>(s[i]) - s[i - 1]);
        return std::sqrt(sum / static_cast<double>(s.size() - 1));
    }

    std::thread m_audio;
    std::atomic<int> m_done{0};
    std::atomic<int> m_start{-1};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    float m_savedTune = 1.0f;
};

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
    env->extModIdx = 0;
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
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, 0, BParFX::typeFilter), BEngine::kOk);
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
