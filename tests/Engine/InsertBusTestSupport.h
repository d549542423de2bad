#pragma once
// A small instrument whose buses the tests drive directly: the real pool, one to four audio
// CPUs, and the 16 insert buses, the main bus and bus 20 (made here while the instrument does
// not make its own).

#include "Core/BOptions.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "MultiTestPool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tessora::test {

class BusInstrument {
public:
    explicit BusInstrument(int cpus = 1, BEngine* engine = nullptr, int programIdx = 0)
        : m_savedCPUs(BOptions::numCPUsUsed)
    {
        EnsureGlobalPool();
        BOptions::numCPUsUsed = cpus;
        program = BProgram::Create(engine, nullptr, programIdx);
        if (program == nullptr)
            return;
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
            ensure(program->insertBuses[b], b);
        ensure(program->mainBus, -1);
        ensure(program->masterFXBus, -1);
    }
    ~BusInstrument()
    {
        for (BInsertBus* bus : m_owned) {
            for (BInsertBus*& slot : program->insertBuses)
                if (slot == bus)
                    slot = nullptr;
            if (program->mainBus == bus)
                program->mainBus = nullptr;
            if (program->masterFXBus == bus)
                program->masterFXBus = nullptr;
            BPoolDelete(bus);
        }
        BProgram::Destroy(program);
        BOptions::numCPUsUsed = m_savedCPUs;
    }
    BusInstrument(const BusInstrument&) = delete;
    BusInstrument& operator=(const BusInstrument&) = delete;

    BInsertBus& bus(int b) { return *program->insertBuses[b]; }
    BInsertBus& main() { return *program->mainBus; }
    BInsertBus& master() { return *program->masterFXBus; }

    // A slot of `type` built into bus whose objects pass their input through, `latency` frames
    // late. The objects the slot built are replaced by plain pass-through objects with their
    // identity, rate, channels and levels (the slot keeps objects of its own class id), so that
    // the delay stays the pass-through's whatever processing the type's class has.
    static void AddPassThrough(BInsertBus& bus, int slot, int latency, int type = BParFX::typeRotator)
    {
        bus.InsertFX(slot, type, 0);
        bus.UpdateTemplatesFX(true, false, true, -1, false);
        for (BSoundObjContainer* container : {&bus.templateObjects[slot], &bus.processingObjects[slot]})
            if (BEffectPassThrough* effect = standIn(*container))
                effect->SetLatency(latency);
        bus.UpdateTemplatesFX(true, false, true, -1, false);
    }

    BProgram* program = nullptr;
    std::unique_ptr<BProcessData> processData = std::make_unique<BProcessData>();

private:
    static BEffectPassThrough* standIn(BSoundObjContainer& container)
    {
        const auto* built = dynamic_cast<const BEffectBase*>(container.object);
        if (built == nullptr)
            return nullptr;
        const std::int32_t classId = built->classId;
        const float rate = built->GetSampleRate();
        const int in = built->GetNumChannelsIn();
        const int out = built->GetNumChannelsOut();
        const float outLevel = built->outLevel;
        const float dryLevel = built->dryLevel;
        const bool active = container.active;
        auto* effect = container.Create<BEffectPassThrough>();
        if (effect == nullptr)
            return nullptr;
        container.active = active;
        effect->classId = classId;
        effect->Initialize(rate);
        effect->SetNumChannelsIn(in);
        effect->SetNumChannelsOut(out);
        effect->SetOutLevel(outLevel);
        effect->dryLevel = dryLevel;
        effect->AnticipateVolumeSmoothing();
        return effect;
    }

    void ensure(BInsertBus*& slot, int index)
    {
        if (slot != nullptr)
            return;
        slot = BPoolNew<BInsertBus>();
        slot->Init(program, index);
        m_owned.push_back(slot);
    }

    int m_savedCPUs;
    std::vector<BInsertBus*> m_owned;
};

} // namespace tessora::test
