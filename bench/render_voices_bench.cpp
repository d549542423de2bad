// The voice phase of one block over the render threads: voices pushed on the render stack, the
// workers woken, every thread popping and rendering into its own copy of the partition, the audio
// thread spinning on the done marks. The voices write a constant, so what is measured is the
// hand-out (stack, wake-ups, done marks) against the work it spreads. Arguments: voices, render
// threads, frames (at most the 1024 of a block).

#include "BenchPool.h"
#include "ConstantVoiceEngine.h"

#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BVoice.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using tessora::bench::ConstantVoiceEngine;

void BM_VoicePhase(benchmark::State& state)
{
    const int numVoices = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const int frames = static_cast<int>(state.range(2));
    tessora::bench::EnsureGlobalPool();
    const int savedCPUs = BOptions::numCPUsUsed;
    BOptions::numCPUsUsed = threads;
    {
        auto engine = std::make_unique<ConstantVoiceEngine>();
        BBank* bank = engine->GetBank();
        bank->outputConfiguration.InitializeMinimumStereo();
        if (bank->NewProgram(0) != BBank::Result::ok) {
            state.SkipWithError("no instrument");
            BOptions::numCPUsUsed = savedCPUs;
            return;
        }
        BProgram* program = engine->GetProgram(0);
        program->SetNumChannels(2);
        engine->blockLength = frames;
        std::vector<BVoice> voices(static_cast<std::size_t>(numVoices));
        for (BVoice& voice : voices) {
            voice.program = program;
            voice.programIdx = 0;
            voice.output = 0; // partition 0
        }
        const int left = bank->outputConfiguration.GetFirstChannel(0);
        for (auto _ : state) {
            for (int t = 0; t < threads; ++t)
                for (int c = 0; c < 2; ++c)
                    bank->channelBuffers[t][left + c].validFrames = 0;
            for (BVoice& voice : voices) {
                BEngine::SetVoiceRendered(voice, false);
                engine->PushRenderVoice(&voice);
            }
            if (threads > 1) {
                engine->SetWorkerMode(BEngine::kWorkerModeRenderVoices);
                engine->WakeAuxProcessThreads(threads);
                engine->RenderVoices(0);
                for (const BVoice& voice : voices)
                    while (!BEngine::IsVoiceRendered(voice)) {
                    }
            } else {
                engine->RenderVoices(-1);
            }
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * numVoices);
    }
    BOptions::numCPUsUsed = savedCPUs;
}

void voicePhaseArgs(benchmark::internal::Benchmark* b)
{
    for (int frames : {16, 512, 1024}) // Process renders at most 1024 frames a block
        for (int voices : {8, 64, 256})
            for (int threads : {1, 2, 4})
                b->Args({voices, threads, frames});
}

} // namespace

BENCHMARK(BM_VoicePhase)->Apply(voicePhaseArgs)->UseRealTime();
