// The slot's automation lookup: which bindings a MIDI controller or a host parameter drives, the
// walk over them across slots, and the parameter system's start-up.

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "Core/BOptions.h"

#include <algorithm>
#include <mutex>

namespace {

// The lists store pointers into the automation array, so they must be rebuilt whenever that array
// moves or loses elements. Bindings whose address is beyond the last list are left out.
void addToLists(BProgramContainer& container, BHeapArray<BAutomationObject>& automation) {
    // Bindings of another mode are left out; the lists after them still fill.
    for (BAutomationObject& object : automation) {
        if (object.adressMode == BAutomationObject::addrMidiCtrl) {
            if (object.adress < BProgramContainer::kNumMidiControllers)
                container.midiAutomationLists[object.adress].push_back(&object);
        } else if (object.adressMode == BAutomationObject::addrHostPar) {
            if (object.adress < BProgramContainer::kNumHostParameters)
                container.hostAutomationLists[object.adress].push_back(&object);
        }
    }
}

bool holdsInstrument(const BProgramContainer& container) {
    return std::any_of(container.programList.begin(), container.programList.end(),
                       [&](std::int16_t position) { return container.GetProgram(position) != nullptr; });
}

// Refills the lists in a fixed order: the container's own bindings, then for each program its own
// followed by those of its groups. The lock spans clearing and filling, so
// IO_FindNextAutomationObjectRef, which takes the same mutex, never sees them half filled.
void rebuildLists(BProgramContainer& container) {
    std::lock_guard<std::recursive_mutex> hold(container.mutex);
    container.ClearAutomationLists();
    addToLists(container, container.automation);
    for (std::int16_t position : container.programList) {
        BProgram* program = container.GetProgram(position);
        if (program == nullptr)
            continue;
        addToLists(container, program->automation);
        for (BGroup* group : program->groups)
            if (group != nullptr)
                addToLists(container, group->automation);
    }
}

} // namespace

void BProgramContainer::ClearAutomationLists() noexcept {
    for (BAutomationList& list : midiAutomationLists) {
        // The count covers both sets of lists, so at zero the host lists need no visit either.
        // Nothing here changes it, so the early exit relies on the lists keeping it current as
        // they are cleared.
        if (m_filledAutomationLists == 0)
            return;
        list.clear();
    }
    for (BAutomationList& list : hostAutomationLists) {
        if (m_filledAutomationLists == 0)
            return;
        list.clear();
    }
}

// A repeated call keeps the existing key table but sets the default volume from the options again.
void BEngine::InitParameterSystem() {
    BAutomationObject::staticInit();
    BParProperties::ReplaceDefaultValue(parVolume, BOptions::GetDefaultVolume());
}

// Frees the key table, so references obtained from it must not be used afterwards. A later
// InitParameterSystem builds a new one.
void BEngine::DeinitParameterSystem() {
    BAutomationObject::staticDeinit();
}

// Slot -1 rebuilds every slot, and slots without a container are skipped.
void BEngine::UpdateAutomationEngine(int slot) {
    if (slot == -1) {
        for (int s = 0; s < kNumSlots; ++s)
            if (BProgramContainer* container = GetContainer(s))
                rebuildLists(*container);
        return;
    }
    if (BProgramContainer* container = GetContainer(slot))
        rebuildLists(*container);
}

// Start with a null previous and pass each result back in to get the next one; null marks the end.
// The previous binding is read, so it must still exist.
BAutomationObject* BEngine::IO_FindNextAutomationObjectRef(const BAutomationObject* previous, int address,
                                                           int addressMode) {
    if (addressMode != BAutomationObject::addrMidiCtrl && addressMode != BAutomationObject::addrHostPar)
        return nullptr;
    const int numLists = addressMode == BAutomationObject::addrMidiCtrl ? BProgramContainer::kNumMidiControllers
                                                                        : BProgramContainer::kNumHostParameters;
    if (address < 0 || address >= numLists)
        return nullptr;
    int slot = 0;
    if (previous != nullptr) {
        if (previous->programIdx >= kNumProgramIndexes)
            return nullptr;
        // The program index tells the slot to resume in: with 8 programs per slot, index 17 would
        // give slot 2. Negative indexes count as slot 0.
        slot = std::max(0, previous->programIdx / kProgramsPerSlot);
    }
    for (; slot < kNumSlots; ++slot) {
        BProgramContainer* container = GetContainer(slot);
        if (container == nullptr)
            continue;
        std::lock_guard<std::recursive_mutex> hold(container->mutex);
        // A slot without any instrument is passed over, even if its container has bindings of its
        // own.
        if (!holdsInstrument(*container))
            continue;
        const BAutomationList& list = addressMode == BAutomationObject::addrMidiCtrl
                                          ? container->midiAutomationLists[address]
                                          : container->hostAutomationLists[address];
        auto next = list.begin();
        if (previous != nullptr) {
            // The previous binding's own slot continues after it; later slots start at their head.
            const auto at = std::find(list.begin(), list.end(), previous);
            // If the previous binding is no longer in the list, the rest of this slot is skipped;
            // starting again at the head could repeat bindings already returned.
            next = at != list.end() ? at + 1 : list.end();
            previous = nullptr;
        }
        // The lock ends with the return, so the pointer is good only as long as the array holding
        // the binding stays unchanged.
        if (next != list.end())
            return *next;
    }
    return nullptr;
}
