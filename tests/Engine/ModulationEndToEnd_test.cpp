// Modulation from the parameter sets to the rendering voice: an instrument built in memory with
// one group whose volume follows an AHDSR envelope and whose pan follows a sine LFO plays a note
// on a real audio thread running the engine's block processing; the voice's copies run as their
// sets say, and an edit of the LFO's frequency reaches the playing voice.

#include "Engine/BBank.h"
#include "Engine/BEngine.h"
#include "Engine/BGroup.h"
#include "Engine/BModTargetBase.h"
#include "Engine/BProgram.h"
#include "Engine/BSample.h"
#include "Engine/BVoice.h"
#include "Engine/BZone.h"
#include "Engine/Envelope/BEnvelopeAHDSR.h"
#include "Engine/LFO/BLfoSine.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "EngineTestFixture.h"
#include "HostBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 512;
constexpr int kRate = 44100;
constexpr int kBlocks = 400;
constexpr int kBlocksPerSecond = kRate / kFrames; // 86
constexpr int kNoteOn = 0x90;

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
        program->SetNumChannels(2);

        // A constant signal, so that the output level is the voice's gain and the balance its pan.
        sample = std::make_unique<BSample>(BFileName());
        const std::vector<float> audio(static_cast<std::size_t>(kBlocks + 10) * kFrames, 0.5f);
        ASSERT_TRUE(sample->SetAudioF32(audio.data(), static_cast<int>(audio.size()), 1, kRate));
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        BZone* zone = program->GetZone(z);
        zone->lowKey = 0;
        zone->highKey = 127;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = 60;
        zone->SetSampleRef(sample.get());
        program->CalculateNoteOnLookupTable();

        group = program->GetGroup(0);
        BParInternalMod* env = group->intMods.Create(0);
        ASSERT_NE(env, nullptr);
        env->kind = BParInternalMod::kindEnvelope;
        env->envType = BParInternalMod::envAHDSR;
        BParEnv_AHDSR& a = env->env.envAHDSR;
        a.attack = 400.0f;
        a.hold = 0.0f;
        a.decay = 400.0f;
        a.sustain = 0.3f;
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
        for (BZone* zone : program->zones)
            zone->SetSampleRef(nullptr);
        BOptions::masterTune = m_savedTune;
    }

    // The envelope's level and the LFO's phase in the voice's copies after each block.
    struct Block {
        float envelope = 0.0f;
        double phase = 0.0;
        bool playing = false;
    };

    // The audio thread: kBlocks host blocks as the instrument runs them, recording the voice's
    // copies after each; then a note on, delivered between two blocks on the audio side.
    void startAudioAndPlay()
    {
        m_audio = std::thread([this] {
            tessora::test::HostChannels host(2, kFrames);
            for (int b = 0; b < kBlocks; ++b) {
                engine->GetJobManager()->EnterProcess();
                engine->outputFrameOffset = 0;
                engine->RunMIDIInEvents(kFrames);
                engine->RunEvents(kFrames);
                engine->Process(host.get(), kFrames, true);
                engine->FinishThreadSyncing();
                if (const BVoice* voice = engine->voices.First()) {
                    const auto* env = dynamic_cast<const BEnvelopeAHDSR*>(voice->objects[0]);
                    const auto* sine = dynamic_cast<const BLfoSine*>(voice->objects[1]);
                    if (env != nullptr && sine != nullptr)
                        blocks[b] = {env->level, sine->phase, true};
                }
                done.store(b + 1);
            }
        });
        waitFor(1);
        engine->GetJobManager()->scheduleAndWait([this] {
            engine->ReceiveMIDI(kNoteOn, 60, 127, 0, 0, -1, -1);
            engine->CommitReceivedMIDI(-1, -1);
        });
    }
    void waitFor(int count) const
    {
        while (done.load() < count)
            std::this_thread::yield();
    }
    // Joins the audio thread; the note's first block.
    int finish()
    {
        m_audio.join();
        engine->GetJobManager()->AudioProcessingWasStopped();
        int start = 0;
        while (start < kBlocks && !blocks[start].playing)
            ++start;
        return start;
    }
    // Mean phase step of the LFO copy per block over half a second from block `from`.
    double cyclesPerBlock(int from) const
    {
        double total = 0.0;
        for (int b = from + 1; b < from + kBlocksPerSecond / 2; ++b) {
            const double step = blocks[b].phase - blocks[b - 1].phase;
            total += step < 0.0 ? step + 1.0 : step;
        }
        return total / (kBlocksPerSecond / 2 - 1);
    }

    std::unique_ptr<BSample> sample;
    BGroup* group = nullptr;
    BParInternalMod* lfo = nullptr;
    std::vector<Block> blocks = std::vector<Block>(kBlocks);
    std::atomic<int> done{0};

private:
    std::thread m_audio;
    float m_savedTune = 1.0f;
};

TEST_F(ModulationEndToEndTest, RenderedModulatorsFollowTheirSetsAndAFrequencyEditReachesThePlayingVoice)
{
    startAudioAndPlay();
    waitFor(done.load() + 2 * kBlocksPerSecond);
    lfo->lfoFrequency = 6.0f;
    group->UpdateTemplates(true, false, false, true); // an edit command's rebuild, values only
    const int edited = done.load() + 1;
    const int start = finish();
    ASSERT_LT(edited + kBlocksPerSecond + 4, kBlocks);
    ASSERT_LT(start, edited - kBlocksPerSecond);
    for (int b = start; b < kBlocks; ++b)
        ASSERT_TRUE(blocks[b].playing) << "block " << b << ": the voice plays with its copies";

    // Attack (400 ms) rises, decay falls towards the sustain level.
    const auto level = [&](int ms) { return blocks[start + ms * kBlocksPerSecond / 1000].envelope; };
    EXPECT_LT(level(50), level(200));
    EXPECT_LT(level(200), level(350));
    EXPECT_GT(level(350), level(1500));
    EXPECT_NEAR(level(1700), level(1900), 0.01f) << "held at the sustain level";

    // The copy's phase advances by f x 512 / 44100 cycles per block: 1 Hz, then 6 Hz once the
    // edit has reached the playing voice (the next block the audio thread gets the lock in).
    EXPECT_NEAR(cyclesPerBlock(start + 4), 1.0 * kFrames / kRate, 0.002);
    EXPECT_NEAR(cyclesPerBlock(edited + 4), 6.0 * kFrames / kRate, 0.004);
}

// While a builder holds the template lock the audio thread leaves the voices alone (it only tries
// the lock); the waiting refresh runs in the first block after the lock is free.
TEST_F(ModulationEndToEndTest, RefreshWaitsWhileABuilderHoldsTheLock)
{
    startAudioAndPlay();
    waitFor(done.load() + kBlocksPerSecond / 2);
    engine->templateLock.fetch_add(1);
    // What a builder does under the lock: values into the live template, then the flag.
    auto* templ = dynamic_cast<BLfoSine*>(group->modTemplates[1].object);
    ASSERT_NE(templ, nullptr);
    templ->phaseIncrement = 6.0 * templ->invSampleRate;
    engine->voiceRefresh.store(true);
    const int held = done.load() + 1;
    waitFor(held + kBlocksPerSecond);
    const bool refreshedWhileHeld = !engine->voiceRefresh.load();
    engine->templateLock.fetch_sub(1);
    const int released = done.load() + 1;
    const int start = finish();
    ASSERT_LT(start, held);
    ASSERT_LT(released + kBlocksPerSecond, kBlocks);
    EXPECT_FALSE(refreshedWhileHeld);
    EXPECT_NEAR(cyclesPerBlock(held + 2), 1.0 * kFrames / kRate, 0.002) << "the voice kept its values";
    EXPECT_NEAR(cyclesPerBlock(released + 2), 6.0 * kFrames / kRate, 0.004);
    EXPECT_FALSE(engine->voiceRefresh.load());
}

} // namespace
