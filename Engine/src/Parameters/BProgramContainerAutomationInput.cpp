// Automation values from MIDI controllers and host parameters entering a slot.

#include "Engine/Model/BProgramContainer.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"

#include <mutex>

namespace {

// The slot container's own parameters (volume, pan, aux levels...), which a bank's MIDI
// bindings reach whichever instrument is current.
constexpr int kFirstContainerTag = 421;
constexpr int kLastContainerTag = 429;

bool isContainerTag(BParTag tag) noexcept
{
    const int t = static_cast<int>(tag);
    return t >= kFirstContainerTag && t <= kLastContainerTag;
}

} // namespace

void BProgramContainer::ReceiveMIDIAutomation(int slot, int channel, int controller, float value)
{
    if (controller < 0 || controller >= kNumMidiControllers || channel < 0 || channel > 63)
        return;
    if (suspendCount.load(std::memory_order_acquire) > 0)
        return;
    const int current = kind == kBank ? slot * kMaxPrograms + curProgramChangeNum.load(std::memory_order_relaxed) : -1;
    // The audio thread never waits for an editor rebuilding the lists: a busy list drops the value.
    std::unique_lock<std::recursive_mutex> guard(mutex, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    const BBank* bank = engine != nullptr ? engine->GetBank() : nullptr;
    for (BAutomationObject* binding : midiAutomationLists[controller]) {
        if (binding == nullptr)
            continue;
        if (kind == kBank && binding->programIdx != current && !isContainerTag(binding->parTag))
            continue;
        // The binding listens where its group does, else where the slot of its program does.
        int setting = 0;
        const BProgram* program = engine != nullptr ? engine->GetProgram(binding->programIdx) : nullptr;
        const BGroup* group = program != nullptr && binding->groupIdx >= 0 ? program->GetGroup(binding->groupIdx) : nullptr;
        if (group != nullptr && group->midiChannel >= 0) {
            setting = group->midiChannel;
        } else if (bank != nullptr) {
            const int bindingSlot = binding->programIdx >= BEngine::kNumProgramIndexes
                                        ? binding->programIdx - BEngine::kNumProgramIndexes
                                        : binding->programIdx / kMaxPrograms;
            if (bindingSlot >= 0 && bindingSlot < BEngine::kNumSlots)
                setting = bank->midiChannels[bindingSlot];
        }
        if (setting != 0 && setting != channel + 1)
            continue;
        binding->SetFromExternal(value);
    }
}

void BProgramContainer::ReceiveHostAutomation(int slot, int parameter, float value)
{
    if (parameter < 0 || parameter >= kNumHostParameters)
        return;
    if (suspendCount.load(std::memory_order_acquire) > 0)
        return;
    const int current = kind == kBank ? slot * kMaxPrograms + curProgramChangeNum.load(std::memory_order_relaxed) : -1;
    std::unique_lock<std::recursive_mutex> guard(mutex, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    for (BAutomationObject* binding : hostAutomationLists[parameter]) {
        if (binding == nullptr)
            continue;
        if (kind == kBank && binding->programIdx != current)
            continue;
        binding->SetFromExternal(value);
    }
}
