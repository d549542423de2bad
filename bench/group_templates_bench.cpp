// The group template rebuild of a group with 16 modulators (LFOs on two targets each) in an idle
// engine: a value-only edit, which keeps every template and writes the values in place, against a
// structural one, which replaces every template and compiles its programs anew (the waveform
// toggles between sine and triangle). Fixed inputs; the group is built once per row.

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Support/BPoolNew.h"

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchPool.h"

namespace {

struct Rig {
    std::unique_ptr<BEngine> engine;
    BGroup* group = nullptr;

    Rig()
    {
        tessora::bench::EnsureGlobalPool();
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<BEngine>();
        group = BPoolNew<BGroup>();
        group->SetEngineRef(engine.get());
        for (int m = 0; m < BGroup::kNumIntMods; ++m) {
            BParInternalMod* mod = group->intMods.Create(m);
            mod->kind = BParInternalMod::kindLFO;
            mod->lfoWaveform = 0;
            mod->targetList.targets[mod->targetList.count++].targetId = BModTargetBase::targetVolume;
            mod->targetList.targets[mod->targetList.count++].targetId = BModTargetBase::targetPan;
        }
        group->UpdateTemplates(true, false, false, true);
    }
    ~Rig() { BPoolDelete(group); }
};

void BM_GroupTemplatesValueEdit(benchmark::State& state)
{
    Rig rig;
    float frequency = 1.0f;
    for (auto _ : state) {
        frequency = frequency > 10.0f ? 1.0f : frequency + 0.5f;
        for (int m = 0; m < BGroup::kNumIntMods; ++m)
            rig.group->intMods.Get(m)->lfoFrequency = frequency;
        rig.group->UpdateTemplates(true, false, false, true);
        benchmark::DoNotOptimize(rig.group->modTemplates[0].object);
    }
}
BENCHMARK(BM_GroupTemplatesValueEdit);

void BM_GroupTemplatesStructuralEdit(benchmark::State& state)
{
    Rig rig;
    int waveform = 0;
    for (auto _ : state) {
        waveform = waveform == 0 ? 2 : 0;
        for (int m = 0; m < BGroup::kNumIntMods; ++m)
            rig.group->intMods.Get(m)->lfoWaveform = waveform;
        rig.group->UpdateTemplates(true, false, false, true);
        benchmark::DoNotOptimize(rig.group->modTemplates[0].object);
    }
}
BENCHMARK(BM_GroupTemplatesStructuralEdit);

} // namespace
