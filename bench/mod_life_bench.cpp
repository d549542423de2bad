// Creating and destroying the modulators of a group with all 48 slots in use (16 internal:
// followers, glides and step modulators; 32 external: controller sources and zone envelopes;
// 1 to 16 targets each). Row 1: the objects alone, made in the global pool and released through
// their containers. Row 2: the whole life in a group: the template rebuild creates them, set up
// and with their target programs compiled, and the group's destructor releases them.

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Modulation/BModWithTargets.h"
#include "Engine/Support/BPoolNew.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include "BenchPool.h"

namespace {

template <class T>
void make(BSoundObjContainer& c)
{
    T* m = BPoolMem::globalPoolMem->New<T>(1);
    c.object = m;
    c.objectSize = m != nullptr ? static_cast<std::uint32_t>(sizeof(T)) : 0u;
}

// Slot m's class, as the rebuild would choose it for the group below.
template <int... Ns>
void makeSlot(BSoundObjContainer& c, int m, std::integer_sequence<int, Ns...>)
{
    const int n = 1 + m % 16;
    (
        [&] {
            if (n != Ns + 1)
                return;
            if (m < BGroup::kNumIntMods) {
                switch (m % 3) {
                case 0: make<BEnvFollowAWithTargets<Ns + 1>>(c); break;
                case 1: make<BGlideWithTargets<Ns + 1>>(c); break;
                default: make<BArp32StepWithTargets<Ns + 1>>(c); break;
                }
            } else if (m % 2 == 0) {
                make<BExtModWithTargets<Ns + 1>>(c);
            } else {
                make<BZEnvModWithTargets<Ns + 1>>(c);
            }
        }(),
        ...);
}

void BM_ModLifeObjects(benchmark::State& state)
{
    tessora::bench::EnsureGlobalPool();
    BSoundObjContainer containers[BGroup::kNumMods];
    for (auto _ : state) {
        for (int m = 0; m < BGroup::kNumMods; ++m)
            makeSlot(containers[m], m, std::make_integer_sequence<int, 16>{});
        benchmark::DoNotOptimize(containers[BGroup::kNumMods - 1].object);
        for (int m = BGroup::kNumMods - 1; m >= 0; --m)
            containers[m].Clear();
    }
    state.SetItemsProcessed(state.iterations() * BGroup::kNumMods);
}
BENCHMARK(BM_ModLifeObjects);

void BM_ModLifeInGroup(benchmark::State& state)
{
    tessora::bench::EnsureGlobalPool();
    BOptions::numCPUsUsed = 1;
    auto engine = std::make_unique<BEngine>();
    for (auto _ : state) {
        BGroup* group = BPoolNew<BGroup>();
        group->SetEngineRef(engine.get());
        for (int m = 0; m < BGroup::kNumIntMods; ++m) {
            BParInternalMod* par = group->intMods.Create(m);
            const int kinds[] = {BParInternalMod::kindFollower, BParInternalMod::kindGlide, BParInternalMod::kindStep};
            par->kind = kinds[m % 3];
            par->targetList.count = 1 + m % 16;
            for (int j = 0; j < par->targetList.count; ++j)
                par->targetList.targets[j].targetId = BModTargetBase::targetVolume;
        }
        for (int e = 0; e < BGroup::kNumMods - BGroup::kNumIntMods; ++e) {
            BParExternalMod* par = group->extMods.Create(e);
            par->kind = e % 2 == 0 ? BParExternalMod::kindExternal : BParExternalMod::kindZoneEnvelope;
            par->source = BExternalModSource::midiController;
            par->ccNumber = static_cast<std::uint8_t>(e);
            par->targetList.count = 1 + (BGroup::kNumIntMods + e) % 16;
            for (int j = 0; j < par->targetList.count; ++j)
                par->targetList.targets[j].targetId = BModTargetBase::targetPan;
        }
        group->UpdateTemplates(true, false, false, false);
        benchmark::DoNotOptimize(group->modTemplates[BGroup::kNumMods - 1].object);
        BPoolDelete(group);
    }
    state.SetItemsProcessed(state.iterations() * BGroup::kNumMods);
}
BENCHMARK(BM_ModLifeInGroup)->Unit(benchmark::kMicrosecond);

} // namespace
