// One 512-frame block of BEngine::Process as the host drives it (EnterProcess, Process,
// FinishThreadSyncing) for 16 to 1024 playing voices over 1, 2, 4 and 8 render threads. The
// voices write a constant, so what is measured is the block around them: the voice preparation
// and hand-out, the wait on the done marks, the slot phase, the partition merge of the
// render-thread copies, the copy to the host and the bookkeeping. Arguments: voices, threads.

#include "BenchPool.h"
#include "ConstantVoiceEngine.h"

#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 512;

using tessora::bench::ConstantVoiceEngine;

void BM_ProcessBlock(benchmark::State& state)
{
    const int numVoices = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    tessora::bench::EnsureGlobalPool();
    const int savedCPUs = BOptions::numCPUsUsed;
    BOptions::numCPUsUsed = threads;
    {
        auto engine = std::make_unique<ConstantVoiceEngine>();
        BBank* bank = engine->GetBank();
        bank->outputConfiguration.InitializeMinimumStereo();
        bank->masterVolume = bank->appliedMasterVolume = 1.0f;
        if (bank->NewProgram(0) != BBank::Result::ok) {
            state.SkipWithError("no instrument");
            BOptions::numCPUsUsed = savedCPUs;
            return;
        }
        BProgram* program = engine->GetProgram(0);
        program->SetNumChannels(2);
        BSample sample{BFileName{}};
        sample.MarkAudioLoaded(true);
        engine->voices.Alloc(numVoices);
        for (int i = 0; i < numVoices; ++i) {
            BVoice* voice = engine->voices.Insert(nullptr);
            if (voice == nullptr) {
                state.SkipWithError("the voice pool is full");
                break;
            }
            voice->Reset();
            voice->program = program;
            voice->programIdx = 0;
            voice->output = 0; // partition 0
            voice->sample = &sample;
        }
        std::vector<float> left(kFrames), right(kFrames);
        std::array<float*, BEngine::kMaxOutputChannels> host{};
        host[0] = left.data();
        host[1] = right.data();
        SyncedThreadingJobManager& jobs = *engine->GetJobManager();
        for (auto _ : state) {
            jobs.EnterProcess();
            engine->outputFrameOffset = 0;
            engine->Process(host.data(), kFrames, true);
            engine->FinishThreadSyncing();
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * numVoices);
        jobs.AudioProcessingWasStopped();
        engine->voices.Clear();
    }
    BOptions::numCPUsUsed = savedCPUs;
}

void processBlockArgs(benchmark::internal::Benchmark* b)
{
    for (int voices : {16, 64, 256, 1024})
        for (int threads : {1, 2, 4, 8})
            b->Args({voices, threads});
}

} // namespace

BENCHMARK(BM_ProcessBlock)->Apply(processBlockArgs)->UseRealTime();
