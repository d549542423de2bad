// A song-tempo change over a multi of 16 instruments with 4 groups each, every group with a
// time machine and two effects, every instrument with an insert-chain effect and a send delay:
// what the refresh costs when nothing follows the tempo (the predicates alone), when one group
// per instrument has a synced LFO and machine speed, and when the send delays are synced as well
// (insert chain, routed buses and send effects rebuilt too). Run on the calling thread with the
// audio side stopped, so the synchronised jobs run inline.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"

#include "Core/BOptions.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kInstruments = 16;
constexpr int kGroups = 4;
constexpr int kVolumeTarget = 1;

enum class Synced { nothing, groups, groupsAndSends };

template <class Slots>
BParFX* put(Slots& slots, int slot, int type)
{
    BParFX* fx = slots.Get(slot);
    if (fx == nullptr)
        fx = slots.Create(slot);
    if (fx != nullptr)
        fx->effectType = type;
    return fx;
}

// Null on success, else what could not be built.
const char* buildMulti(BEngine& engine, Synced synced)
{
    BBank* bank = engine.GetBank();
    if (bank == nullptr)
        return "no multi";
    for (int i = 0; i < kInstruments; ++i) {
        const int programIdx = i * BBank::kProgramsPerSlot;
        if (bank->NewProgram(programIdx) != BBank::Result::ok)
            return "no instrument could be created";
        BProgram* program = bank->GetProgram(programIdx);
        while (program->GetNumGroups() < kGroups)
            if (program->AddGroup(-1, nullptr, false) < 0)
                return "no group could be created";
        for (int g = 0; g < kGroups; ++g) {
            BGroup* group = program->GetGroup(g);
            group->srcMode.mode = BParSrcMode::srcTimeMachine;
            if (put(group->effects, 0, BParFX::typeCompressor) == nullptr ||
                put(group->effects, 1, BParFX::typeSendLevels) == nullptr)
                return "no group effect could be created";
            if (g == 1)
                group->output = BProgram::kGroupOutputInsertBus + 1;
            if (g == 0 && synced != Synced::nothing) {
                group->srcMode.speedNote.setNoteValue2(9, group->srcMode.speed);
                BParInternalMod* lfo = group->intMods.Create(0);
                if (lfo == nullptr)
                    return "no modulator could be created";
                lfo->kind = BParInternalMod::kindLFO;
                lfo->targetList.count = 1;
                lfo->targetList.targets[0].targetId = kVolumeTarget;
                lfo->lfoFreqNote.synchronised = true;
            }
            group->UpdateTemplates(false, true, false, false);
        }
        program->UpdateGroupRouting();
        for (BInsertBus* bus : {program->GetMainBus(), program->GetInsertBus(1)}) {
            if (bus == nullptr || put(bus->fxParams, 0, BParFX::typeCompressor) == nullptr)
                return "no bus effect could be created";
            bus->UpdateTemplatesFX(true, false, true, -1, false);
        }
        BParFX* delay = put(program->sendFXPars, 0, BParFX::typeDelay);
        if (delay == nullptr)
            return "no send effect could be created";
        delay->delay.noteValue_time.synchronised = synced == Synced::groupsAndSends;
        program->UpdateTemplatesSFX(true, false, false, -1);
    }
    return nullptr;
}

void BM_SongTempoChanged(benchmark::State& state)
{
    tessora::bench::EnsureGlobalPool();
    const int savedCPUs = BOptions::numCPUsUsed;
    BOptions::numCPUsUsed = 1;
    {
        auto engine = std::make_unique<BEngine>();
        if (const char* error = buildMulti(*engine, static_cast<Synced>(state.range(0)))) {
            state.SkipWithError(error);
        } else {
            float tempo = 120.0f;
            for (auto _ : state) {
                tempo = tempo == 120.0f ? 121.0f : 120.0f;
                engine->songTempo = tempo;
                engine->SongTempoChanged();
            }
        }
    }
    BOptions::numCPUsUsed = savedCPUs;
}

} // namespace

BENCHMARK(BM_SongTempoChanged)
    ->ArgName("synced")
    ->Arg(static_cast<int>(Synced::nothing))
    ->Arg(static_cast<int>(Synced::groups))
    ->Arg(static_cast<int>(Synced::groupsAndSends))
    ->Unit(benchmark::kMicrosecond);
