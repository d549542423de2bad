// Modulation from the parameter sets to the host output: an instrument built in memory with one
// stereo group whose volume follows an AHDSR envelope and whose pan follows a sine LFO plays a
// steady tone on a real audio thread running the engine's block processing. The level heard
// follows the envelope, the left/right balance the LFO, and an edit of the LFO's frequency while
// the note plays reaches the playing voice.

#include "Engine/BBank.h"
#include "Engine/BEngine.h"
#include "Engine/BGroup.h"
#include "Engine/BLoopSet.h"
#include "Engine/BModTargetBase.h"
#include "Engine/BProgram.h"
#include "Engine/BVoice.h"
#include "Engine/BZone.h"
#include "Engine/LFO/BLfoSine.h"

#include "Core/BOptions.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
// Room for a slow test thread: the audio thread stops there. It runs a block at most every
// half millisecond, so the test thread may lag about ten seconds.
constexpr int kMaxBlocks = 20000;
constexpr auto kBlockPause = std::chrono::microseconds(500);
constexpr int kToneBlocks = 200; // looped after its first block, so that a note lasts while held
constexpr double kToneAmplitude = 0.5;
constexpr int kNoteOn = 0x90;

int blocksIn(double ms) { return static_cast<int>(std::lround(ms * kBlocksPerSecond / 1000.0)); }

class ModulationEndToEndTest : public tessora::test::OneInstrumentEngineTest {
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
        // The voices' PCM cache buffers, which the engine takes from the sample-object pool when
        // it starts (samplePool is made before it); without them a voice plays but renders nothing.
        ASSERT_NE(engine->channelBufferBlock, nullptr);

        // A sine of exactly five cycles per block, so that each block's RMS is the voice's gain
        // on that channel times the tone's RMS, and a loop of whole blocks joins seamlessly.
        const std::string wave = tessora::test::waveFile(
            tessora::test::kWaveFloat, 1, kToneBlocks * kFrames, kRate, [](int f, int) {
                return kToneAmplitude * std::sin(2.0 * std::numbers::pi * 5.0 * f / kFrames);
            });
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        ASSERT_EQ(engine->SetSample(0, z, tessora::test::pathOf(dir.write("tone.wav", wave)), false, false, nullptr,
                                    nullptr, true),
                  BEngine::kOk);
        BZone* zone = program->GetZone(z);
        zone->lowKey = 0;
        zone->highKey = 127;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = 60;
        BLoop& loop = zone->loops.loops[0];
        loop.loopMode = BLoop::eLoopUntilEnd;
        loop.loopStart = loop.loopStart2 = kFrames;
        loop.loopLength = loop.loopLength2 = (kToneBlocks - 1) * kFrames;
        program->CalculateNoteOnLookupTable();

        // A stereo group, so that pan is a balance between its two channels, which reach the two
        // channels of the main bus at unity (a group has no routing until one is given).
        group = program->GetGroup(0);
        group->baseChannelCount = 2;
        group->InitializeRouting();

        BParInternalMod* env = group->intMods.Create(0);
        ASSERT_NE(env, nullptr);
        env->kind = BParInternalMod::kindEnvelope;
        env->envType = BParInternalMod::envAHDSR;
        BParEnv_AHDSR& a = env->env.envAHDSR;
        a.attack = 400.0f;
        a.hold = 0.0f;
        a.decay = 400.0f;
        a.sustain = kSustain;
        a.release = 50.0f;
        env->targetList.targets[env->targetList.count++].targetId = BModTargetBase::targetVolume;

        lfo = group->intMods.Create(1);
        ASSERT_NE(lfo, nullptr);
        lfo->kind = BParInternalMod::kindLFO;
        lfo->lfoWaveform = 0;
        lfo->lfoFrequency = 1.0f;
        lfo->targetList.targets[lfo->targetList.count++].targetId = BModTargetBase::targetPan;
        group->UpdateTemplates(true, false, false, true);
        ASSERT_NE(group->modTemplates[0].GetActive(), nullptr);
        ASSERT_NE(group->modTemplates[1].GetActive(), nullptr);
    }
    void TearDownInstrument() override
    {
        stopAudio();
        BOptions::masterTune = m_savedTune;
    }

    // One host block: the RMS of each output channel and the LFO copy's phase after it.
    struct Block {
        double left = 0.0;
        double right = 0.0;
        double phase = 0.0;
        bool playing = false;
    };

    // The audio thread runs host blocks until stopped, recording each; then a note on, delivered
    // between two blocks on the audio side. Returns the note's first block.
    int startAudioAndPlay()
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
                if (const BVoice* voice = engine->voices.First())
                    if (const auto* sine = dynamic_cast<const BLfoSine*>(voice->objects[1])) {
                        block.phase = sine->phase;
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
        engine->GetJobManager()->scheduleAndWait([this] {
            engine->ReceiveMIDI(kNoteOn, 60, 127, 0, 0, -1, -1);
            engine->CommitReceivedMIDI(-1, -1);
        });
        while (m_start.load() < 0 && !m_finished.load())
            std::this_thread::yield();
        return m_start.load();
    }
    // Blocks run so far.
    int done() const { return m_done.load(); }
    // Until `count` blocks have run (or the audio thread ran out of room).
    void waitFor(int count) const
    {
        while (m_done.load() < count && !m_finished.load())
            std::this_thread::yield();
    }
    // Stops and joins the audio thread; the number of blocks it ran.
    int stopAudio()
    {
        m_stop.store(true);
        if (m_audio.joinable()) {
            m_audio.join();
            engine->GetJobManager()->AudioProcessingWasStopped();
        }
        return m_done.load();
    }

    // The voice's gain in block b: balance leaves one side at unity, so the louder channel.
    double level(int b) const
    {
        const Block& k = blocks[static_cast<std::size_t>(b)];
        return std::max(k.left, k.right) / (kToneAmplitude / std::numbers::sqrt2);
    }
    // The pan heard in block b, -1 (left) .. 1 (right): the quieter side's gain is 1 - |pan|.
    double balance(int b) const
    {
        const Block& k = blocks[static_cast<std::size_t>(b)];
        const double louder = std::max(k.left, k.right);
        return louder > 0.0 ? (k.right - k.left) / louder : 0.0;
    }
    // The rate of the heard balance over blocks [from, to), in Hz, from its zero crossings, two
    // a cycle (interpolated between blocks); 0 with fewer than two.
    double balanceHz(int from, int to) const
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (int b = from + 1; b < to; ++b) {
            const double x0 = balance(b - 1), x1 = balance(b);
            if ((x0 < 0.0) != (x1 < 0.0)) {
                last = (b - 1) + x0 / (x0 - x1);
                if (first < 0.0)
                    first = last;
                ++crossings;
            }
        }
        return crossings >= 2 ? (crossings - 1) * kBlocksPerSecond / (2.0 * (last - first)) : 0.0;
    }
    // Mean phase step of the LFO copy per block over half a second from block `from`.
    double cyclesPerBlock(int from) const
    {
        const int count = blocksIn(500.0);
        double total = 0.0;
        for (int b = from + 1; b <= from + count; ++b) {
            const double step = blocks[static_cast<std::size_t>(b)].phase - blocks[static_cast<std::size_t>(b - 1)].phase;
            total += step < 0.0 ? step + 1.0 : step;
        }
        return total / count;
    }

    static constexpr float kSustain = 0.3f;
    tessora::test::PoolScope samplePool; // outlives the engine, whose cache buffers it holds
    tessora::test::TempDir dir;
    BGroup* group = nullptr;
    BParInternalMod* lfo = nullptr;
    std::vector<Block> blocks = std::vector<Block>(kMaxBlocks);

private:
    static double rms(const std::vector<float>& s)
    {
        double sum = 0.0;
        for (float x : s)
            sum += static_cast<double>(x) * x;
        return std::sqrt(sum / static_cast<double>(s.size()));
    }

    std::thread m_audio;
    std::atomic<int> m_done{0};
    std::atomic<int> m_start{-1};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    float m_savedTune = 1.0f;
};

TEST_F(ModulationEndToEndTest, LevelFollowsTheEnvelopeBalanceTheLFOAndAFrequencyEditReachesThePlayingVoice)
{
    const int start = startAudioAndPlay();
    ASSERT_GE(start, 0) << "the note plays";
    waitFor(start + blocksIn(2000.0));
    const int beforeEdit = done();
    lfo->lfoFrequency = 6.0f;
    group->UpdateTemplates(true, false, false, true); // an edit command's rebuild, values only
    const int edited = done() + 1; // the edit reached the voice before this block
    waitFor(edited + blocksIn(1200.0));
    const int end = stopAudio();
    ASSERT_GE(end, edited + blocksIn(1200.0)) << "the audio thread ran out of room";
    for (int b = start; b < end; ++b)
        ASSERT_TRUE(blocks[static_cast<std::size_t>(b)].playing) << "block " << b << ": the note still plays";

    // The envelope: the level rises through the attack (400 ms) to its peak, falls through the
    // decay (400 ms) and holds at the sustain level.
    const int peak = start + blocksIn(400.0);
    EXPECT_NEAR(level(peak), group->volume * program->volume, 0.01) << "the attack reaches the unmodulated gain";
    for (int b = start + 1; b <= peak; ++b)
        ASSERT_GT(level(b), level(b - 1)) << "block " << b - start << " of the attack rises";
    for (int b = peak + 2; b <= start + blocksIn(800.0); ++b)
        ASSERT_LT(level(b), level(b - 1)) << "block " << b - start << " of the decay falls";
    EXPECT_NEAR(level(start + blocksIn(600.0)) / level(peak), 0.5, 0.25) << "half-way down the decay";
    for (int b = start + blocksIn(850.0); b < beforeEdit; ++b)
        ASSERT_NEAR(level(b) / level(peak), kSustain, 0.01) << "block " << b - start << " at the sustain level";

    // The balance: a full-swing sine at 1 Hz from the note's start, then at 6 Hz once the edit
    // has reached the playing voice.
    for (int b = start; b < beforeEdit; ++b) {
        const double cycles = (b - start + 0.5) / kBlocksPerSecond;
        ASSERT_NEAR(balance(b), std::sin(2.0 * std::numbers::pi * cycles), 0.05) << "block " << b - start;
    }
    EXPECT_NEAR(balanceHz(start, beforeEdit), 1.0, 0.02);
    EXPECT_NEAR(balanceHz(edited + 2, end), 6.0, 0.1);

    // The voice's LFO copy advances by f x 512 / 44100 cycles per block, before and after.
    EXPECT_NEAR(cyclesPerBlock(start + 4), 1.0 * kFrames / kRate, 0.002);
    EXPECT_NEAR(cyclesPerBlock(edited + 4), 6.0 * kFrames / kRate, 0.004);
}

// While a builder holds the template lock the audio thread leaves the voices alone (it only tries
// the lock); the waiting refresh runs in the first block after the lock is free.
TEST_F(ModulationEndToEndTest, RefreshWaitsWhileABuilderHoldsTheLock)
{
    const int start = startAudioAndPlay();
    ASSERT_GE(start, 0) << "the note plays";
    waitFor(start + blocksIn(500.0));
    engine->templateLock.fetch_add(1);
    // What a builder does under the lock: values into the live template, then the flag.
    auto* templ = dynamic_cast<BLfoSine*>(group->modTemplates[1].object);
    ASSERT_NE(templ, nullptr);
    templ->phaseIncrement = 6.0 * templ->invSampleRate;
    engine->voiceRefresh.store(true);
    const int held = done() + 1;
    waitFor(held + blocksIn(1000.0));
    const bool refreshedWhileHeld = !engine->voiceRefresh.load();
    engine->templateLock.fetch_sub(1);
    const int released = done() + 1;
    waitFor(released + blocksIn(1200.0));
    const int end = stopAudio();
    ASSERT_GE(end, released + blocksIn(1200.0)) << "the audio thread ran out of room";
    EXPECT_FALSE(refreshedWhileHeld);
    EXPECT_NEAR(cyclesPerBlock(held + 2), 1.0 * kFrames / kRate, 0.002) << "the voice kept its values";
    EXPECT_NEAR(cyclesPerBlock(released + 2), 6.0 * kFrames / kRate, 0.004);
    EXPECT_NEAR(balanceHz(released + 2, end), 6.0, 0.1) << "and is heard at the new rate";
    EXPECT_FALSE(engine->voiceRefresh.load());
}

} // namespace
