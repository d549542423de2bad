// The level tags 411..428 of the parameter dispatchers: volume, pan and tune of groups and
// instruments, the groups' free parameter slots, insert-bus volume and pan, slot-container volume,
// pan and CPU usage and the slots' aux send levels. Each case reads or writes one float; writes
// only store (no allocation, no lock), so they are safe on the audio thread.

#include "Parameters/BEngineParameters.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BSoundObj.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kLn2 = 0.6931472f;

// Tune is stored as a pitch ratio; its natural value is in octaves.
float octavesOf(float ratio) noexcept { return std::log(ratio) / kLn2; }

bool isAuxSendTag(BParTag tag) noexcept { return tag >= parAuxSend1 && tag <= parAuxSend4; }

// Aux send level of the slot the program index names; null past the 64 slots or without a multi.
float* auxSendLevel(const ep::Objects& o, BParTag tag) noexcept {
    if (o.engine == nullptr || o.engine->bank == nullptr || o.outputChannel >= 0 || o.programIdx < 0 ||
        o.programIdx >= BEngine::kNumProgramIndexes)
        return nullptr;
    return &o.engine->bank->auxSendLevels[o.programIdx / BEngine::kProgramsPerSlot][tag - parAuxSend1];
}

// The insert bus of tags 418 and 419: generic indexes 3..18 name insert buses 0..15; the main bus
// and the main-effects bus, which the frame also selects, have no bus volume or pan.
constexpr int kFirstInsertBusNumber = 3;

BInsertBus* insertBusOf(const ep::Objects& o) noexcept {
    const int b = o.busNumber - kFirstInsertBusNumber;
    return b >= 0 && b < BProgram::kNumInsertBuses ? o.bus : nullptr;
}

bool validFreeParam(int index) noexcept { return index >= 0 && index < BGroup::kNumFreeParams; }

// The four bytes a write to a free parameter slot stores: the value unconverted; a typed text
// stores its number, since the bytes of its pointer mean nothing to the group.
float freeParamBits(const ep::WriteContext& w) noexcept {
    if (w.conv.Rep() == BParProperties::repDisplay)
        return w.value.GetS() != nullptr ? BSoundObj::DisplayToNat_Identity(w.value.GetS()) : 0.0f;
    return w.value.GetF();
}

void countEdit(const ep::Objects& o) noexcept {
    if (o.program != nullptr)
        o.program->editCounter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

namespace ep {

bool IsLevelTag(BParTag tag) noexcept { return tag >= parVolume && tag <= parAuxSend4; }

bool IsSlotLevelTag(BParTag tag) noexcept { return tag >= parContainerVolume && tag <= parAuxSend4; }

bool GetGroupLevelPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    switch (conv.Tag()) {
    case parVolume:
        out = conv.Answer(BGroup::LoadLevel(o.group->volume));
        return true;
    case parPan:
        out = conv.Answer(BGroup::LoadLevel(o.group->pan));
        return true;
    case parTune:
        out = conv.Answer(octavesOf(o.group->tune));
        return true;
    case parFreeParam:
        out = validFreeParam(o.objectIdx) ? conv.Raw(o.group->freeParams[o.objectIdx]) : conv.Missing();
        return true;
    case parContainerCPUUsage:
        // A group has no load reading: -1, shown as "off".
        out = conv.Answer(-1.0f);
        return true;
    default:
        return false;
    }
}

void SetGroupLevelPar(const Objects& o, const WriteContext& w) noexcept {
    switch (w.conv.Tag()) {
    case parVolume:
        countEdit(o);
        BGroup::StoreLevel(o.group->volume, w.conv.SetUni(w.value, nullptr));
        break;
    case parPan:
        BGroup::StoreLevel(o.group->pan, w.conv.SetUni(w.value, nullptr));
        break;
    case parTune:
        countEdit(o);
        o.group->tune = std::exp2(w.conv.SetUni(w.value, nullptr));
        break;
    case parFreeParam:
        if (validFreeParam(o.objectIdx))
            o.group->freeParams[o.objectIdx] = freeParamBits(w);
        break;
    default:
        break;
    }
}

bool GetInstrumentLevelPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const BParTag tag = conv.Tag();
    switch (tag) {
    case parVolume:
        out = o.program != nullptr ? conv.Answer(o.program->volume) : conv.Missing();
        return true;
    case parPan:
        out = o.program != nullptr ? conv.Answer(o.program->pan) : conv.Missing();
        return true;
    case parTune:
        out = o.program != nullptr ? conv.Answer(octavesOf(o.program->tune)) : conv.Missing();
        return true;
    case parBusVolume:
        out = insertBusOf(o) != nullptr ? conv.Answer(o.bus->volume) : conv.Missing();
        return true;
    case parBusPan:
        out = insertBusOf(o) != nullptr ? conv.Answer(o.bus->pan) : conv.Missing();
        return true;
    case parContainerVolume:
        out = o.container != nullptr ? conv.Answer(o.container->volume) : conv.Missing();
        return true;
    case parContainerPan:
        out = o.container != nullptr ? conv.Answer(o.container->pan) : conv.Missing();
        return true;
    case parContainerCPUUsage:
        out = o.container != nullptr ? conv.Answer(o.container->shownLoad) : conv.Missing();
        return true;
    default:
        break;
    }
    if (isAuxSendTag(tag)) {
        const float* level = auxSendLevel(o, tag);
        out = level != nullptr ? conv.Answer(*level) : conv.Missing();
        return true;
    }
    return false;
}

void SetInstrumentLevelPar(const Objects& o, const WriteContext& w) noexcept {
    const BParTag tag = w.conv.Tag();
    switch (tag) {
    case parVolume:
        if (o.program != nullptr)
            o.program->volume = w.conv.SetUni(w.value, nullptr);
        break;
    case parPan:
        if (o.program != nullptr)
            o.program->pan = w.conv.SetUni(w.value, nullptr);
        break;
    case parTune:
        if (o.program != nullptr)
            o.program->tune = std::exp2(w.conv.SetUni(w.value, nullptr));
        break;
    case parBusVolume:
        if (BInsertBus* bus = insertBusOf(o))
            bus->volume = w.conv.SetUni(w.value, nullptr);
        break;
    case parBusPan:
        if (BInsertBus* bus = insertBusOf(o))
            bus->pan = w.conv.SetUni(w.value, nullptr);
        break;
    case parContainerVolume:
        if (o.container != nullptr)
            o.container->volume = w.conv.SetUni(w.value, nullptr);
        break;
    case parContainerPan:
        if (o.container != nullptr)
            o.container->pan = w.conv.SetUni(w.value, nullptr);
        break;
    default:
        // The CPU-usage reading is read-only.
        if (isAuxSendTag(tag))
            if (float* level = auxSendLevel(o, tag))
                *level = w.conv.SetUni(w.value, nullptr);
        break;
    }
}

} // namespace ep
