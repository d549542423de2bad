#pragma once
// What the modulator benchmarks share: one engine and buffer manager with its value buffers,
// made once per process, and modulators whose every slot is a key of its own running the
// generated add-signal form.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Modulation/BModWithTargets.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BVoice.h"

#include "BenchPool.h"

namespace tessora::bench {

inline constexpr const char* kAddSignalScript =
    "on note\nhas_tail(0)\nend on\non modulate\n$out := $in + $signal * $intensity\nend on\n";

struct ModBenchSetup {
    std::unique_ptr<BEngine> engine;
    std::unique_ptr<BModBufferManager> manager;
    std::vector<float> buffers;

    // A new voice block: a new serial, no buffers handed out.
    void NewVoiceBlock(BDSPTimeStamp& stamp) const
    {
        ++stamp.renderSerial;
        manager->numUsed = 0;
    }
    // One block of `mod` over all its targets, as the voice renderer runs it.
    template <class M>
    void RunTargets(M& mod, BVoice& voice, float* values, const BDSPTimeStamp& stamp, int ticks,
                    const std::int16_t* counts, int ownModIndex, bool constant) const
    {
        mod.RunForAllTargetsInt(engine.get(), &voice, values, stamp, manager.get(), ticks, counts, ownModIndex,
                                constant, nullptr);
    }
};

inline ModBenchSetup& ModSetup()
{
    static ModBenchSetup s = [] {
        EnsureGlobalPool();
        BOptions::numCPUsUsed = 1;
        ModBenchSetup made;
        made.engine = std::make_unique<BEngine>();
        made.manager = std::make_unique<BModBufferManager>();
        made.buffers.assign(BModBufferManager::kNumValueBuffers * BModBufferManager::kValuesPerBuffer, 0.0f);
        made.manager->SetValueBuffers(made.buffers.data());
        return made;
    }();
    return s;
}

// A pool-made modulator with every slot bound to the filter cutoff, each on a key of its own;
// null when the pool has no block.
template <class M>
M* NewAddSignalModulator(const BEngine* engine)
{
    auto* mod = BPoolNew<M>();
    if (mod == nullptr)
        return nullptr;
    mod->InitializeModParser(engine);
    for (int i = 0; i < mod->GetNumTargets(); ++i) {
        BModTargetWithParser& slot = *mod->GetTarget(i);
        slot.targetId = BModTargetBase::targetFilterCutoff;
        slot.objIdx = static_cast<std::int8_t>(i);
        slot.intensity = 0.5f;
        slot.program.ReadScript(kAddSignalScript);
        slot.program.Reset();
    }
    return mod;
}

inline void ReportValuesPerSecond(benchmark::State& state, int ticks, int targets)
{
    state.counters["values_per_s"] = benchmark::Counter(
        static_cast<double>(ticks) * targets * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace tessora::bench
