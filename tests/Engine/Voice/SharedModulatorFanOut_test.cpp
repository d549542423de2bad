// A free-running (shared) LFO of one group whose voices render on several render threads: its
// block is generated once per block on the audio thread before the voices fan out, so every voice,
// whichever thread renders it, hears the same values and takes the same state. Runs under
// ThreadSanitizer as well: no two threads may write the shared block or the template.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Modulation/BModWithTargets.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include "Core/BOptions.h"
#include "../HostBlock.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

using T = BModTargetBase;
using tessora::test::EnsureGlobalPool;
using tessora::test::HostChannels;
using tessora::test::runHostBlock;
constexpr int kFrames = 512;
constexpr int kTicks = kFrames / 32;
constexpr int kVoices = 16;
const char* const kAddSignal = "on note\nhas_tail(0)\nend on\non modulate\n$out := $in + $signal * $intensity\nend on\n";

// Runs only the voices' modulators and keeps, per voice, the pitch values its LFO's target wrote
// and the LFO phase its copy holds afterwards.
class ModulatingEngine : public BEngine {
public:
    struct Heard {
        std::array<float, kTicks> pitch{};
        double phase = 0.0;
        int thread = -1;
    };

    void ProcessVoice(BProcessData& data, BDSPTimeStamp& stamp, float** channels, BVoice* voice, int frames,
                      bool overwrite) override
    {
        (void)channels;
        (void)overwrite;
        const int t = static_cast<int>(&stamp - renderTimeStamps);
        const int id = voice->eventId;
        auto* lfo = static_cast<BLfoSawToothWithTargets<1>*>(voice->objects[0]);
        // Once the block is current (the voices of the fan-out), the audio thread waits for a
        // worker to take a voice, so that both surely render at the same time.
        if (t == 0 && lfo->sharedBuffer->stamp == stamp.sampleClock) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (workerVoices.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            }
        }
        // A worker must find the block generated for this block already.
        if (t != 0 && lfo->sharedBuffer->stamp != stamp.sampleClock)
            staleOnWorker.fetch_add(1);
        RunModulators(data, stamp, *voice, frames, true);
        Heard& heard = voicesHeard[id];
        const BModBufferManager& buffers = *ModBufferManager(t);
        const auto* entry = buffers.Current(BModBufferManager::Key(T::targetPitch, 0),
                                            static_cast<std::int32_t>(stamp.renderSerial));
        if (entry != nullptr)
            std::memcpy(heard.pitch.data(), entry->buffer, sizeof heard.pitch);
        else
            heard.pitch.fill(-1.0f);
        heard.phase = lfo->phase;
        heard.thread = t;
        if (t != 0)
            workerVoices.fetch_add(1);
    }

    std::array<Heard, kVoices> voicesHeard{};
    std::atomic<int> workerVoices{0};
    std::atomic<int> staleOnWorker{0};
};

class SharedModulatorFanOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGlobalPool();
        savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 4;
        engine = std::make_unique<ModulatingEngine>();
        bank = engine->GetBank();
        bank->outputConfiguration.InitializeMinimumStereo();
        ASSERT_EQ(bank->NewProgram(0), BBank::Result::ok);
        program = engine->GetProgram(0);
        ASSERT_NE(program, nullptr);
        program->SetNumChannels(2);
        engine->blockLength = kFrames;
        group = BPoolNew<BGroup>();
        ASSERT_NE(group, nullptr);
        std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
        group->m_modExecOrder[0] = 0;
    }
    void TearDown() override
    {
        for (BVoice* voice : started) {
            voice->objects[0] = nullptr;
            engine->voices.Remove(voice);
        }
        for (void* copy : copies)
            BPoolMem::globalPoolMem->Free(copy);
        if (templ != nullptr)
            BPoolDelete(templ);
        engine.reset();
        if (group != nullptr)
            BPoolDelete(group);
        BOptions::numCPUsUsed = savedCPUs;
    }

    // The group's shared saw-tooth LFO on the pitch, as the group's builder and the voice start
    // leave it.
    void makeTemplate()
    {
        templ = BPoolNew<BLfoSawToothWithTargets<1>>();
        ASSERT_NE(templ, nullptr);
        templ->Initialize(44100.0f * 0.03125f);
        templ->InitializeModParser(engine.get());
        templ->modIndex = 0;
        BModTargetWithParser& slot = *templ->GetTarget(0);
        slot.targetId = T::targetPitch;
        slot.objIdx = -1;
        slot.intensity = 0.5f;
        ASSERT_EQ(slot.program.ReadScript(kAddSignal), 0);
        slot.program.Reset();
        slot.program.Run(slot.program.initStatements);
        templ->phaseIncrement = 0.013;
        templ->shared = true;
        templ->sharedBuffer = &block;
    }
    BLfoSawToothWithTargets<1>* startCopy()
    {
        void* bytes = BPoolMem::globalPoolMem->Alloc(sizeof(BLfoSawToothWithTargets<1>));
        EXPECT_NE(bytes, nullptr);
        copies.push_back(bytes);
        std::memcpy(bytes, static_cast<void*>(templ), sizeof(BLfoSawToothWithTargets<1>));
        auto* copy = static_cast<BLfoSawToothWithTargets<1>*>(bytes);
        copy->Reset(0);
        copy->CopyCoefficients(templ);
        copy->PrepareTargetsForNote();
        copy->CopyState(templ);
        return copy;
    }

    std::unique_ptr<ModulatingEngine> engine;
    BBank* bank = nullptr;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
    BLfoSawToothWithTargets<1>* templ = nullptr;
    BContMod::SharedBlock block;
    std::vector<void*> copies;
    std::vector<BVoice*> started;
    int savedCPUs = 1;
};

// Sixteen voices of one group over several blocks on up to four render threads: per block every
// voice hears the same pitch values and holds the same LFO phase, the LFO runs on from block to
// block, and workers did render voices.
TEST_F(SharedModulatorFanOutTest, EveryVoiceOfTheGroupHearsTheSameBlockOnEveryRenderThread)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    makeTemplate();
    ASSERT_NE(templ, nullptr);
    BSample sample{BFileName{}};
    sample.MarkAudioLoaded(true);
    for (int i = 0; i < kVoices; ++i) {
        BVoice* voice = engine->voices.Insert(nullptr);
        ASSERT_NE(voice, nullptr);
        voice->Reset();
        voice->program = program;
        voice->programIdx = program->programIdx;
        voice->eventId = i;
        voice->output = 0;
        voice->velocity = 10;
        voice->sample = &sample;
        voice->group = group;
        voice->objects[0] = startCopy();
        voice->hasSharedModulator = true; // as the group's voice start notes it
        started.push_back(voice);
    }

    std::array<float, kTicks> previous{};
    int workerBlocks = 0;
    for (int b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        engine->workerVoices.store(0);
        engine->staleOnWorker.store(0);
        for (auto& heard : engine->voicesHeard)
            heard = ModulatingEngine::Heard{};
        HostChannels host(2, kFrames);
        std::thread audio([&] { runHostBlock(*engine, host.get(), kFrames); });
        audio.join();
        engine->GetJobManager()->AudioProcessingWasStopped();

        EXPECT_EQ(engine->staleOnWorker.load(), 0);
        const ModulatingEngine::Heard& first = engine->voicesHeard[0];
        EXPECT_NE(first.pitch[0], -1.0f);
        EXPECT_NE(first.pitch, previous);
        EXPECT_DOUBLE_EQ(first.phase, templ->phase);
        for (int i = 1; i < kVoices; ++i) {
            EXPECT_EQ(engine->voicesHeard[i].pitch, first.pitch) << "voice " << i;
            EXPECT_DOUBLE_EQ(engine->voicesHeard[i].phase, first.phase) << "voice " << i;
        }
        previous = first.pitch;
        workerBlocks += engine->workerVoices.load() > 0 ? 1 : 0;
    }
    EXPECT_GT(workerBlocks, 0);
}

} // namespace
