/*
 * Adds up the latency of a program's signal path and has the delays set that depend on it. The
 * total is the largest insert bus latency plus those of the main bus and the send effects. Update
 * lets the engine recalculate its overall latency first, then gives each send effect an input
 * delay, and last has the buses set up their side-chain and output delays.
 */
#include "Engine/Voice/BLatencyCompensation.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectBase.h"
#include "Voice/SendFeed.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

// The largest value counts, not the sum: buses with 64 and 200 give 200. Without buses the result
// is 0.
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
    // Held by the send builder alone; the audio path reads it for every send feed.
    return std::max(std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(program.sendLatency)).load(std::memory_order_relaxed), 0);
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
    // With a direct call or no engine, the effects get a null job manager.
    SyncedThreadingJobManager* manager = direct || engine == nullptr ? nullptr : engine->GetJobManager();
    for (int i = 0; i < BProgram::kNumSendSlots; ++i) {
        BEffectBase* effect = send_feed::SendEffect(program, i);
        if (effect == nullptr)
            continue;
        // A bypassed effect counts as zero latency and so gets the full delay: of a total of 300,
        // an effect with 100 of its own gets 200, a bypassed one 300.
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
