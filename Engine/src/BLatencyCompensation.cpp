/*
 * Adds up the latency along a program's signal path and hands the send effects the remainder as an
 * input delay, so that sends of different latency line up. The total is the slowest insert bus
 * plus the main bus plus the slowest send effect. Update has the engine recalculate first, then
 * reads the total, sets the send delays and lastly lets the insert, main and master effect buses
 * set their side-chain and output delays.
 */
#include "Engine/BLatencyCompensation.h"

#include "Engine/BEngine.h"
#include "Engine/BInsertBus.h"
#include "Engine/BProgram.h"
#include "Engine/Effect/BEffectBase.h"

#include <algorithm>

namespace {

// The send effect of slot i the audio path uses: the running object, else the template.
BEffectBase* sendEffect(const BProgram& program, int i) noexcept
{
    // Running objects sit in the second half of sendFX and templates in the first: with 8 slots,
    // say, slot 2 runs at index 10.
    const BProgram::SendFXEntry& running = program.sendFX[BProgram::kNumSendSlots + i];
    if (running.active && running.effect != nullptr)
        return running.effect;
    const BProgram::SendFXEntry& templ = program.sendFX[i];
    if (templ.active && templ.effect != nullptr)
        return templ.effect;
    return nullptr;
}

} // namespace

int BLatencyCompensation::MaxInsertLatency(const BProgram& program)
{
    int result = 0;
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        if (const BInsertBus* bus = program.GetInsertBus(b))
            result = std::max(result, bus->latency);
    return result;
}

int BLatencyCompensation::MainBusLatency(const BProgram& program)
{
    const BInsertBus* main = program.GetMainBus();
    return main != nullptr ? main->latency : 0;
}

int BLatencyCompensation::SendEffectLatency(const BProgram& program)
{
    // Send slots count by their maximum, not their sum: latencies of 64 and 256 give 256. Empty or
    // bypassed slots add nothing.
    int result = 0;
    for (int i = 0; i < BProgram::kNumSendSlots; ++i) {
        const BParFX* par = program.sendFXPars.Get(i);
        if (par == nullptr || par->effectType == BParFX::typeNone || par->bypass)
            continue;
        BEffectBase* templ = program.sendFX[i].effect;
        if (templ != nullptr && !templ->bypass)
            result = std::max(result, templ->GetLatency());
    }
    return result;
}

int BLatencyCompensation::TotalLatency(const BProgram& program)
{
    return MaxInsertLatency(program) + MainBusLatency(program) + SendEffectLatency(program);
}

void BLatencyCompensation::Update(BProgram& program, bool direct)
{
    BEngine* engine = program.engine;
    if (engine != nullptr)
        engine->CalculateOverallLatency();

    const int total = TotalLatency(program);
    // A direct update, or a program without an engine, passes on a null manager.
    SyncedThreadingJobManager* manager = direct || engine == nullptr ? nullptr : engine->GetJobManager();
    for (int i = 0; i < BProgram::kNumSendSlots; ++i) {
        BEffectBase* effect = sendEffect(program, i);
        if (effect == nullptr)
            continue;
        // With inserts at 64, main at 32 and the slowest send at 256, the total is 352; a send of
        // 100 then waits 252 and a bypassed one the full 352.
        const int own = effect->bypass ? 0 : effect->GetLatency();
        effect->SetupInputDelay(total - own, manager);
    }

    for (int b = 0; b < BProgram::kNumInsertBuses; ++b) {
        if (BInsertBus* bus = program.GetInsertBus(b)) {
            bus->SetupSideChainDelay();
            bus->SetupOutputDelay();
        }
    }
    for (BInsertBus* bus : {program.GetMainBus(), program.GetMasterFXBus()}) {
        if (bus != nullptr) {
            bus->SetupSideChainDelay();
            bus->SetupOutputDelay();
        }
    }
}

void BProgram::UpdateLatencyCompensation(bool direct)
{
    BLatencyCompensation::Update(*this, direct);
}
