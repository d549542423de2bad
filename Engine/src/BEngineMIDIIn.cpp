// MIDI intake: MIDI-in events, external notes and the external modulators driven by channel
// messages.

#include "Engine/BEngine.h"

#include "Engine/BBank.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/BControllerEvent.h"
#include "Engine/BExternalModSource.h"
#include "Engine/BGroup.h"
#include "Engine/BMIDIInEvent.h"
#include "Engine/BParExternalMod.h"
#include "Engine/BProgram.h"
#include "Engine/BProgramContainer.h"

namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kController = 0xB0;
constexpr int kProgramChange = 0xC0;
constexpr int kMaxDataByte = 127;

// Whether a channel setting (0 omni, n = channel index n - 1) accepts channel index `channel`.
bool settingAccepts(int setting, int channel) noexcept { return setting == 0 || setting == channel + 1; }

// A controller value reaches the bindings of that controller in every slot, or in the slot of
// the event's target instrument; each binding filters by its own channel setting.
void controllerToBindings(const BEngine& engine, const BEngine::EventAddress& address, int controller, int value)
{
    if (controller < 0 || controller > kMaxDataByte || value < 0 || value > kMaxDataByte)
        return;
    const float unity = static_cast<float>(value) / static_cast<float>(kMaxDataByte);
    int first = 0;
    int last = BEngine::kNumSlots - 1;
    if (address.program >= 0) {
        if (address.program >= BEngine::kNumProgramIndexes)
            return;
        first = last = address.program / BEngine::kProgramsPerSlot;
    }
    for (int slot = first; slot <= last; ++slot) {
        BProgramContainer* container = engine.GetContainer(slot);
        if (container != nullptr && container->kind != BProgramContainer::kEmpty)
            container->ReceiveMIDIAutomation(slot, address.channel, controller, unity);
    }
}

} // namespace

bool BEngine::MIDIIn(BMIDIInEvent* event)
{
    if (event == nullptr || suspendCount.load(std::memory_order_acquire) > 0)
        return true;
    const EventAddress address{event->channel, event->targetProgram, event->targetGroup, event->isSoft};
    switch (event->status) {
    case kNoteOn:
        // A note-on of velocity 0 is a release; releases come with the note queue.
        if (event->data2 > 0)
            ExternalNoteOn(address, event->data1, event->data2, event->time, event->customPars[0],
                           event->customPars[1], event->customPars[2], event->customPars[3]);
        break;
    case kController:
        controllerToBindings(*this, address, event->data1, event->data2);
        break;
    case kProgramChange:
        ProgramChange(event->channel, event->data1);
        break;
    case kNoteOff:
    default:
        break;
    }
    return true;
}

void BEngine::ExternalNoteOn(EventAddress address, int note, int velocity, int time, int par0, int par1, int par2,
                             int par3)
{
    (void)time;
    (void)par0;
    (void)par1;
    (void)par2;
    (void)par3;
    if (bank == nullptr)
        return;
    if (address.program >= 0) {
        // One instrument, no channel test. Until the note queue exists, a note reaches an
        // instrument through its slot's dispatch, so only the instrument the slot plays.
        if (address.program >= kNumProgramIndexes)
            return;
        const int slot = address.program / kProgramsPerSlot;
        const BProgramContainer* container = GetContainer(slot);
        if (container == nullptr || container->suspendCount.load(std::memory_order_acquire) > 0)
            return;
        if (ExternalNoteProgram(slot) == address.program)
            NoteOn(slot, note, velocity);
        return;
    }
    for (int slot = 0; slot < kNumSlots; ++slot) {
        const BProgramContainer* container = GetContainer(slot);
        if (container == nullptr || container->suspendCount.load(std::memory_order_acquire) > 0)
            continue;
        if (ExternalNoteProgram(slot) < 0)
            continue; // empty slot, or a bank whose current position holds nothing
        if (!settingAccepts(bank->midiChannels[slot], address.channel))
            continue;
        NoteOn(slot, note, velocity);
    }
}

float BEngine::DoExtModulationUsingModLookupTable(int programIdx, BControllerEvent* event)
{
    if (event == nullptr)
        return 0.0f;
    BExternalModSource::eSource kind = BExternalModSource::none;
    int controller = 0;
    float value = 0.0f;
    switch (event->status) {
    case BControllerEvent::kPitchBend:
        kind = BExternalModSource::pitchBend;
        value = static_cast<float>((event->value * 128 + event->number) - 8192) / 8192.0f;
        break;
    case BControllerEvent::kChannelPressure:
        kind = BExternalModSource::channelPressure;
        value = static_cast<float>(event->number & 0x7F) / 127.0f;
        break;
    case BControllerEvent::kController:
        kind = BExternalModSource::midiController;
        controller = event->number;
        value = static_cast<float>(event->value & 0x7F) / 127.0f;
        break;
    default:
        return 0.0f;
    }
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr || bank == nullptr)
        return 0.0f;
    const int slotSetting = bank->midiChannels[programIdx / kProgramsPerSlot];
    const auto range = program->getExtModulatorRange(kind, controller);
    int lastGroup = -1;
    bool lastPassed = false;
    for (auto it = range.first; it != range.second; ++it) {
        const int groupIdx = std::get<2>(*it);
        const int modIdx = std::get<3>(*it);
        BGroup* group = program->GetGroup(groupIdx);
        if (group == nullptr)
            continue;
        // Entries are sorted by group, so a group's filter result is reused for its next entries.
        if (groupIdx != lastGroup) {
            lastGroup = groupIdx;
            if (event->group >= 0)
                lastPassed = event->group == groupIdx;
            else
                lastPassed = settingAccepts(group->midiChannel < 0 ? slotSetting : group->midiChannel, event->channel);
        }
        if (!lastPassed)
            continue;
        const BParExternalMod* block = group->extMods.Get(modIdx);
        if (block == nullptr || block->bypass || block->source != kind)
            continue;
        if (kind == BExternalModSource::midiController && block->ccNumber != controller)
            continue;
        if (auto* mod = dynamic_cast<BContMod*>(group->modTemplates[BGroup::kNumIntMods + modIdx].object))
            mod->value = value;
    }
    return value;
}
