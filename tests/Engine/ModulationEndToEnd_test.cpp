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

    std::unique_ptr<BSample> sample;
    BGroup* group = nullptr;
    BParInternalMod* lfo = nullptr;
    std::vector<Block> blocks = std::vector<Block>(kBlocks);

private:
    float m_savedTune = 1.0f;
};

TEST_F(ModulationEndToEndTest, RenderedModulatorsFollowTheirSetsAndAFrequencyEditReachesThePlayingVoice)
{
    std::atomic<int> done{0};
    std::thread audio([&] {
        tessora::test::HostChannels host(2, kFrames);
        for (int b = 0; b < kBlocks; ++b) {
            engine->GetJobManager()->EnterProcess();
            engine->outputFrameOffset = 0;
            engine->RunMIDIInEvents(kFrames);
            engine->RunEvents(kFrames);
            engine->Process(host.get(), kFrames, true);
            engine->FinishThreadSyncing();
            // What the voice's own copies hold after the block rendered them.
            if (const BVoice* voice = engine->voices.First()) {
                const auto* env = dynamic_cast<const BEnvelopeAHDSR*>(voice->objects[0]);
                const auto* sine = dynamic_cast<const BLfoSine*>(voice->objects[1]);
                if (env != nullptr && sine != nullptr)
                    blocks[b] = {env->level, sine->phase, true};
            }
            done.store(b + 1);
        }
    });
    auto waitFor = [&](int count) {
        while (done.load() < count)
            std::this_thread::yield();
    };
    waitFor(1);
    // The note arrives as the host would deliver it: between two blocks, on the audio side.
    engine->GetJobManager()->scheduleAndWait([&] {
        engine->ReceiveMIDI(kNoteOn, 60, 127, 0, 0, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
    });
    waitFor(done.load() + 2 * kBlocksPerSecond);
    lfo->lfoFrequency = 6.0f;
    group->UpdateTemplates(true, false, false, true); // an edit command's rebuild, values only
    const int edited = done.load() + 1;
    audio.join();
    engine->GetJobManager()->AudioProcessingWasStopped();
    ASSERT_LT(edited + kBlocksPerSecond + 4, kBlocks);
    int start = 0; // the note's first block
    while (start < kBlocks && !blocks[start].playing)
        ++start;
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
    const auto cyclesPerBlock = [&](int from) {
        double total = 0.0;
        for (int b = from + 1; b < from + kBlocksPerSecond / 2; ++b) {
            double step = blocks[b].phase - blocks[b - 1].phase;
            total += step < 0.0 ? step + 1.0 : step;
        }
        return total / (kBlocksPerSecond / 2 - 1);
    };
    EXPECT_NEAR(cyclesPerBlock(start + 4), 1.0 * kFrames / kRate, 0.002);
    EXPECT_NEAR(cyclesPerBlock(edited + 4), 6.0 * kFrames / kRate, 0.004);
}

} // namespace
