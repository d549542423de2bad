// External modulation: a due controller event updates the channel state scripts read, drives
// MIDI automation, runs the instrument's controller callbacks and sets the external modulators
// of its groups. Audio thread only.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Voice/BVoice.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BZone.h"
#include "Engine/Voice/BNoteOnLookupTable.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Misc/BExtMod.h"
#include "Engine/Script/BScriptParser.h"
#include "gp/SharedAudioObjectBase.h"

namespace {

constexpr int kMaxDataByte = 127;

bool settingAccepts(int setting, int channel) noexcept { return setting == 0 || setting == channel + 1; }

void setBit(std::uint64_t (&set)[2], int bit) noexcept { set[bit >> 6] |= std::uint64_t{1} << (bit & 63); }

// The group filter of external modulation: the event's target group, or with none a group
// listening on the event's channel by its own setting or, when it follows the slot, the slot's.
bool groupAccepts(const BGroup& group, int groupIdx, const BControllerEvent& event, int slotSetting) noexcept
{
    if (event.group >= 0)
        return event.group == groupIdx;
    if (event.group != -1)
        return false;
    return settingAccepts(group.midiChannel < 0 ? slotSetting : group.midiChannel, event.channel);
}

// The running modulator of external-modulator slot modIdx when its block is enabled and listens
// to `kind` (and for controllers to `controller`); null otherwise.
BContMod* listeningModulator(BGroup& group, int modIdx, BExternalModSource::eSource kind, int controller) noexcept
{
    const BParExternalMod* block = group.extMods.Get(modIdx);
    if (block == nullptr || block->bypass || block->source != kind)
        return nullptr;
    if (kind == BExternalModSource::midiController && block->ccNumber != controller)
        return nullptr;
    return dynamic_cast<BContMod*>(group.modTemplates[BGroup::kNumIntMods + modIdx].object);
}

// An external message takes effect at once in the group's modulator; an external source also
// holds it as its pending value and runs again when it was waiting for its first value.
void applyNow(BContMod& mod, float value) noexcept
{
    mod.targetValue = value;
    mod.value = value;
    mod.pendingChunk = -1;
    mod.settled = false;
    if (auto* ext = dynamic_cast<BExtMod*>(&mod))
        ext->SetHeld(value);
}

// Every playing voice of the group (newest first, up to the first that no longer plays) takes the
// value in its copy of external-modulator slot modIdx, from the 32-frame chunk of the block in
// which the event falls. A copy of another source (a voice not yet brought up to date with a
// rebuilt template) is left alone.
void applyToVoices(BGroup& group, int modIdx, std::int32_t classId, float value, std::int32_t time) noexcept
{
    const std::int32_t chunk = time / 32768;
    for (BVoice* voice = group.firstVoice; voice != nullptr && voice->active; voice = voice->groupNext) {
        auto* mod = dynamic_cast<BContMod*>(voice->objects[BGroup::kNumIntMods + modIdx]);
        if (mod == nullptr || mod->classId != classId)
            continue;
        mod->targetValue = value;
        mod->pendingChunk = chunk;
        mod->settled = false;
        if (chunk == 0)
            mod->value = value;
        if (auto* ext = dynamic_cast<BExtMod*>(mod))
            ext->Schedule(value, chunk);
    }
}

// Instrument script callback for a controller event's status; 0 for none.
int callbackFor(int status) noexcept
{
    switch (status) {
    case BControllerEvent::kController:
    case BControllerEvent::kChannelPressure:
    case BControllerEvent::kPitchBend:
        return BScriptParser::kOnController;
    case BControllerEvent::kPolyPressure:
        return BScriptParser::kOnPolyPressure;
    case BControllerEvent::kRPN:
        return BScriptParser::kOnRPN;
    case BControllerEvent::kNRPN:
        return BScriptParser::kOnNRPN;
    default:
        return 0;
    }
}

} // namespace

void BEngine::ExtModulation(BControllerEvent* event)
{
    if (event == nullptr || bank == nullptr || event->program < 0 || event->program >= kNumProgramIndexes)
        return;
    const int slot = event->program / kProgramsPerSlot;
    BProgramContainer* container = GetContainer(slot);
    if (container == nullptr || bank->slotFlags[slot].effectiveMute != 0 ||
        container->suspendCount.load(std::memory_order_acquire) > 0)
        return;
    if (container->midiActivity != 2)
        container->midiActivity = 1;

    const int channel = event->channel;
    if (channel >= 0 && channel < kNumMIDIChannels) {
        MIDIChannelState& state = midiChannelState[channel];
        const int number = event->number;
        switch (event->status) {
        case BControllerEvent::kPolyPressure:
            if (number >= 0 && number < 128)
                state.polyPressure[number] = event->value;
            break;
        case BControllerEvent::kController:
            if (number >= 0 && number <= kMaxDataByte) {
                state.controllers[number] = static_cast<std::uint8_t>(event->value);
                setBit(state.touchedControllers, number);
                container->ReceiveMIDIAutomation(slot, channel, number & 0x7F,
                                                 static_cast<float>(event->value & 0x7F) / 127.0f);
                if (event->source == -1)
                    setBit(midiLearnMask, number);
            }
            break;
        case BControllerEvent::kChannelPressure:
            state.pressure = number;
            state.pressureTouched = true;
            break;
        case BControllerEvent::kPitchBend:
            state.pitchBend = (event->value * 128 + number) - 8192;
            state.pitchBendTouched = true;
            break;
        default:
            break; // program change and parameter numbers keep no channel state
        }
    }

    BProgram* program = GetProgram(event->program);
    if (program == nullptr)
        return;
    if (const int callback = callbackFor(event->status); callback != 0) {
        for (int s = event->scriptSlot + 1; s < BProgram::kNumScriptSlots; ++s) {
            if (s < 0)
                continue;
            BScriptParser* parser = program->GetScriptParser(s);
            if (parser != nullptr && !program->scriptPars[s].bypass)
                parser->RunCallback(callback, event);
            if (event->ignoreMark >= 0)
                return;
        }
    }
    if (event->ignoreMark >= 0)
        return;

    if (event->status == BControllerEvent::kController && program->midiSniffer.controllerNumber == -1) {
        program->midiSniffer.controllerNumber = event->number & 0x7F;
        program->midiSniffer.controllerValue = event->value & 0x7F;
    }
    if (event->status == BControllerEvent::kPolyPressure)
        DoExtModulationPolyAfertouch(event->program, event);
    else
        DoExtModulationUsingModLookupTable(event->program, event);
}

void BEngine::ResetParameterNumber(int channel) noexcept
{
    if (channel >= 0 && channel < kNumMIDIChannels)
        midiIntake[channel].parameterNumber = -1;
}

bool BEngine::IO_MIDIAutComingIn(int controller) const noexcept
{
    if (controller < 0 || controller > kMaxDataByte)
        return false;
    return (midiLearnMask[controller >> 6] >> (controller & 63)) & 1u;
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
        // Entries are sorted by group within a run, so a group's filter result serves its next
        // entries.
        if (groupIdx != lastGroup) {
            lastGroup = groupIdx;
            lastPassed = groupAccepts(*group, groupIdx, *event, slotSetting);
        }
        if (!lastPassed)
            continue;
        if (BContMod* mod = listeningModulator(*group, modIdx, kind, controller)) {
            applyNow(*mod, value);
            applyToVoices(*group, modIdx, mod->classId, value, event->time);
        }
    }
    return value;
}

float BEngine::DoExtModulationPolyAfertouch(int programIdx, BControllerEvent* event)
{
    if (event == nullptr || event->status != BControllerEvent::kPolyPressure || bank == nullptr)
        return 0.0f;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return 0.0f;
    const int note = event->number;
    const float value = static_cast<float>(event->value & 0x7F) / 127.0f;
    const int slotSetting = bank->midiChannels[programIdx / kProgramsPerSlot];
    // The use ends on every exit, handing the table over when a writer waits for it.
    OV::GP::SharedAudioObjectUse<BNoteOnLookupTable> table(program->noteOnLookupTable);
    if (!table)
        return 0.0f;
    // Every zone on the note: a group with several zones there is visited once per zone.
    BNoteOnLookupTable::ZoneRun run = table->KeyRun(note);
    for (int zoneIdx = 0; run.Next(zoneIdx);) {
        const BZone* zone = program->GetZone(zoneIdx);
        if (zone == nullptr)
            continue;
        const int groupIdx = zone->groupIdx;
        BGroup* group = program->GetGroup(groupIdx);
        if (group == nullptr || !groupAccepts(*group, groupIdx, *event, slotSetting))
            continue;
        for (int m = 0; m < BGroup::kNumExtMods; ++m) {
            if (BContMod* mod = listeningModulator(*group, m, BExternalModSource::polyAftertouch, 0)) {
                applyNow(*mod, value);
                applyToVoices(*group, m, mod->classId, value, event->time);
            }
        }
    }
    return 0.0f;
}
