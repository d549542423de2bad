// Host and MIDI automation bindings: creating and removing them, reporting parameter changes back
// to them, and refreshing their current values.

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Support/BHeapArray.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParVal.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

using Bindings = BHeapArray<BAutomationObject>;

// The slot-level tags whose bindings the slot container keeps.
constexpr int kFirstContainerTag = 422;
constexpr int kLastContainerTag = 428;
// Host parameter numbers of the lookup; MIDI bindings use the first 128 of them.
constexpr int kMaxAddress = BProgramContainer::kNumHostParameters - 1;

// The script-control tags of one script slot (knobs, sliders, switches), 512 per kind.
constexpr int kScriptKindBases[] = {711, 3273, 5835};
constexpr int kScriptSlotStride = 512;
constexpr int kNumScriptSlotsWithTags = 5;

bool isContainerTag(BParTag tag) noexcept
{
    return tag >= kFirstContainerTag && tag <= kLastContainerTag;
}

// The array a binding of this address belongs to, with its slot.
struct Owner {
    Bindings* array = nullptr;
    BProgramContainer* container = nullptr;
    BProgram* program = nullptr; // null for the container's own bindings
    int slot = -1;
};

Owner findOwner(const BEngine& engine, int programIdx, int groupIdx, BParTag tag) noexcept
{
    Owner owner;
    if (programIdx < 0 || programIdx >= BEngine::kNumProgramIndexes)
        return owner;
    owner.slot = programIdx / BEngine::kProgramsPerSlot;
    owner.container = engine.GetContainer(owner.slot);
    if (owner.container == nullptr)
        return owner;
    if (isContainerTag(tag)) {
        owner.array = &owner.container->automation;
        return owner;
    }
    owner.program = engine.GetProgram(programIdx);
    if (owner.program == nullptr)
        return owner;
    if (groupIdx >= 0) {
        if (BGroup* group = owner.program->GetGroup(groupIdx))
            owner.array = &group->automation;
        return owner;
    }
    owner.array = &owner.program->automation;
    return owner;
}

bool holdsInstrument(const BProgramContainer& container) noexcept
{
    return std::any_of(container.programList.begin(), container.programList.end(),
                       [&](std::int16_t position) { return container.GetProgram(position) != nullptr; });
}

// The bound parameter's unity value now; 1 or 0 for switches.
float readCurrentValue(BEngine& engine, const BAutomationObject& binding)
{
    const BParVal value = engine.IO_GetEnginePar(binding.programIdx, binding.parTag, BParProperties::repUnity,
                                                 binding.objIdx, binding.groupIdx, binding.chainIdx);
    if (binding.switchMode >= 1)
        return value.GetB() ? 1.0f : 0.0f;
    const float f = value.GetF();
    return std::isfinite(f) ? f : 0.0f;
}

void refresh(BEngine& engine, Bindings& bindings)
{
    for (BAutomationObject& binding : bindings) {
        binding.currentValue = readCurrentValue(engine, binding);
        binding.takeOverState = BAutomationObject::takeOverUnknown;
    }
}

void refreshInstrument(BEngine& engine, BProgram& program)
{
    refresh(engine, program.automation);
    for (BGroup* group : program.groups)
        if (group != nullptr)
            refresh(engine, group->automation);
}

void refreshSlot(BEngine& engine, BProgramContainer& container)
{
    refresh(engine, container.automation);
    for (std::int16_t position : container.programList)
        if (BProgram* program = container.GetProgram(position))
            refreshInstrument(engine, *program);
}

// An empty array for the owner's bindings: same pool and growth.
void prepareLike(const Bindings& model, Bindings& fresh)
{
    fresh.UsePool(model.GetPool());
    fresh.SetMinCapacity(model.MinCapacity());
}

// Swaps fresh in for the owner's array between two audio blocks and rebuilds the slot's lookup
// lists, all under the container's mutex: a receiver that tries the mutex meanwhile drops its
// value instead of walking lists into the old array. `fill` copies the surviving bindings into
// fresh inside the job, so value fields the audio thread writes are read while it is between
// blocks, and none of its updates is lost; fresh already holds its elements, so the job only
// assigns. fresh then holds the old bindings, freed by the caller on its own thread.
template <class Fill>
void install(BEngine& engine, const Owner& owner, Bindings& fresh, Fill fill)
{
    std::lock_guard<std::recursive_mutex> hold(owner.container->mutex);
    RunSyncedJob(&engine, [&] {
        fill();
        owner.array->Swap(fresh);
    });
    engine.UpdateAutomationEngine(owner.slot);
}

// Installs the owner's bindings without those `drop` names. Nothing happens when no memory can be
// had for the new array.
template <class Drop>
void installWithout(BEngine& engine, const Owner& owner, Drop drop)
{
    const Bindings& bindings = *owner.array;
    Bindings fresh;
    prepareLike(bindings, fresh);
    const int kept = static_cast<int>(std::count_if(bindings.begin(), bindings.end(),
                                                    [&](const BAutomationObject& b) { return !drop(b); }));
    if (fresh.New(kept) != Bindings::kNewOk)
        return;
    install(engine, owner, fresh, [&] {
        int next = 0;
        for (const BAutomationObject& binding : bindings)
            if (!drop(binding))
                fresh[next++] = binding;
    });
}

void tellHostParametersChanged(const BEngine& engine)
{
    if (OV::AB::InterfaceBase* host = engine.GetInterface())
        host->onParameterInfoChange(-1, OV::AB::eParameterInfoAll);
}

// Whether the binding's object and bus (instrument level) fit a reported or removed address.
bool addressFits(const BAutomationObject& binding, int objectIdx, int genericIdx) noexcept
{
    return (binding.objIdx < 0 || binding.objIdx == objectIdx) && (binding.groupIdx >= 0 || binding.chainIdx == genericIdx);
}

} // namespace

void BEngine::NewAutomationObject(int programIdx, int groupIdx, int objectIdx, int genericIdx, BParTag tag,
                                  int addressMode, int address)
{
    if (address < 0 || address > kMaxAddress)
        return;
    // The controller lookup has 128 lists: a larger controller number could never be reached.
    if (addressMode == BAutomationObject::addrMidiCtrl && address >= BProgramContainer::kNumMidiControllers)
        return;
    const Owner owner = findOwner(*this, programIdx, groupIdx, tag);
    if (owner.container == nullptr || !holdsInstrument(*owner.container) || owner.array == nullptr)
        return;
    if (owner.program != nullptr)
        owner.program->changed.store(true, std::memory_order_relaxed);
    for (const BAutomationObject& b : *owner.array)
        if (b.adress == address && b.adressMode == addressMode && b.parTag == tag && b.groupIdx == groupIdx &&
            b.chainIdx == genericIdx && b.programIdx == programIdx && b.objIdx == objectIdx)
            return;

    Bindings fresh;
    prepareLike(*owner.array, fresh);
    const int count = owner.array->Count();
    if (fresh.New(count + 1) != Bindings::kNewOk)
        return;
    BAutomationObject& binding = fresh[count];
    binding.adress = static_cast<std::uint16_t>(address);
    binding.adressMode = addressMode;
    binding.engine = this;
    binding.programIdx = programIdx;
    binding.groupIdx = groupIdx;
    binding.objIdx = objectIdx;
    binding.chainIdx = genericIdx;
    binding.parTag = tag;
    binding.switchMode = BAutomationObject::ValueKindOf(tag);
    binding.currentValue = readCurrentValue(*this, binding);
    binding.takeOverState = BAutomationObject::takeOverUnknown;
    const float current = binding.currentValue;

    install(*this, owner, fresh, [&] {
        for (int i = 0; i < count; ++i)
            fresh[i] = (*owner.array)[i];
    });
    SetAutomationSoftValue(current, programIdx, groupIdx, objectIdx, genericIdx, tag, hostAutomationGesture,
                           OV::AB::eThreadMain);
}

void BEngine::RemoveAutomationObject(int programIdx, int groupIdx, int objectIdx, int genericIdx, BParTag tag,
                                     int addressMode, int address)
{
    const Owner owner = findOwner(*this, programIdx, groupIdx, tag);
    if (owner.array == nullptr)
        return;
    const BAutomationObject* target = nullptr;
    for (const BAutomationObject& b : *owner.array)
        if (b.parTag == tag && b.adressMode == addressMode && b.adress == address && addressFits(b, objectIdx, genericIdx)) {
            target = &b;
            break;
        }
    if (target == nullptr)
        return;
    installWithout(*this, owner, [&](const BAutomationObject& b) { return &b == target; });
    tellHostParametersChanged(*this);
}

void BEngine::RemoveScriptGeneratedAutomations(int programIdx, int scriptSlot)
{
    const Owner owner = findOwner(*this, programIdx, -1, parTagNone);
    if (owner.array == nullptr)
        return;
    const auto made = [&](const BAutomationObject& b) { return b.scriptGenerated && b.objIdx == scriptSlot; };
    if (std::none_of(owner.array->begin(), owner.array->end(), made))
        return;
    installWithout(*this, owner, made);
}

void BEngine::RemoveScriptAutObjects(int programIdx, int scriptSlot, bool keepExisting)
{
    const Owner owner = findOwner(*this, programIdx, -1, parTagNone);
    if (owner.array == nullptr)
        return;
    // Only slots 0..4 have script-control tags; for any other slot the ranges are empty, so a
    // negative slot cannot reach down into the effect and modulator tags.
    const bool hasTags = scriptSlot >= 0 && scriptSlot < kNumScriptSlotsWithTags;
    const auto ofSlot = [&](BParTag tag) {
        if (!hasTags)
            return false;
        for (int base : kScriptKindBases) {
            const int first = base + kScriptSlotStride * scriptSlot;
            if (tag >= first && tag < first + kScriptSlotStride)
                return true;
        }
        return false;
    };
    // Decided once per binding before the job: scriptObjectExists asks the script parser, which
    // has no place inside a job on the audio thread.
    std::vector<const BAutomationObject*> dropped;
    for (const BAutomationObject& b : *owner.array)
        if (ofSlot(b.parTag) && !(keepExisting && scriptObjectExists(b.programIdx, b.objIdx, b.parTag)))
            dropped.push_back(&b);
    installWithout(*this, owner, [&](const BAutomationObject& b) {
        return std::find(dropped.begin(), dropped.end(), &b) != dropped.end();
    });
    tellHostParametersChanged(*this);
}

void BEngine::SetAutomationSoftValue(float value, int programIdx, int groupIdx, int objectIdx, int genericIdx,
                                     BParTag tag, HostAutomationAction action, OV::AB::eThread thread)
{
    const Owner owner = findOwner(*this, programIdx, groupIdx, tag);
    if (owner.array == nullptr)
        return;
    bool hostSent = false;
    for (BAutomationObject& binding : *owner.array) {
        const bool host = binding.adressMode == BAutomationObject::addrHostPar;
        if (host && binding.adress >= kNumStaticPluginParameters)
            continue;
        if (binding.parTag != tag || !addressFits(binding, objectIdx, genericIdx))
            continue;
        // The binding keeps the parameter's own unity value, which SetFromExternal compares its
        // mapped controller value against; the host gets the value's place within the range.
        float position = 0.0f;
        if (std::isnan(value)) {
            binding.currentValue = readCurrentValue(*this, binding);
            position = binding.switchMode >= 1 ? binding.currentValue
                                               : BAutomationObject::doUnRange(binding, binding.currentValue);
        } else if (binding.switchMode >= 1) {
            binding.currentValue = std::clamp(value, 0.0f, 1.0f);
            position = binding.currentValue;
        } else {
            binding.currentValue = std::clamp(value, 0.0f, 1.0f);
            const float t = (value - binding.rangeFrom) / (binding.rangeTo - binding.rangeFrom);
            position = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
        }
        binding.takeOverState = BAutomationObject::takeOverUnknown;
        if (host && !hostSent) {
            hostSent = true;
            binding.lastExternalValue = position;
            SendHostAutomation(binding.adress, position, action, thread);
        }
    }
}

void BEngine::InitializeAutomationSoftValues(int programIdx, bool allOfSlot)
{
    if (programIdx < 0) {
        for (int slot = 0; slot < kNumSlots; ++slot)
            if (BProgramContainer* container = GetContainer(slot))
                refreshSlot(*this, *container);
        return;
    }
    if (allOfSlot) {
        if (BProgramContainer* container = GetContainer(programIdx / kProgramsPerSlot))
            refreshSlot(*this, *container);
        return;
    }
    if (BProgram* program = GetProgram(programIdx))
        refreshInstrument(*this, *program);
}
