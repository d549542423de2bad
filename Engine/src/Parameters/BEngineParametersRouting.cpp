// The group playback and routing tags of the parameter dispatchers: reverse, output, MIDI channel,
// voice group, key tracking, release triggers, amplifier split point, interpolation quality and
// the phase and panorama invert switches. They have no property entry, so values travel raw in
// BParVal whatever the representation; asked for a text they answer an empty one. Writes store a
// field and rebuild at most the instrument's insert-bus and MIDI-channel masks, without
// allocation or lock, so they are safe on the audio thread (the frame holds the group's lock; the
// mask rebuilds read the other groups unlocked). Only the reverse switch does more on the control
// side: it reloads the instrument's streamed samples, synchronously, inside the group's lock.

#include "Parameters/BEngineParameters.h"

#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"

#include <cstdint>

namespace {

constexpr int kReverse = 483;
constexpr int kOutput = 484;
constexpr int kMIDIChannel = 485;
constexpr int kVoiceGroup = 490;
constexpr int kKeyTracking = 491;
constexpr int kReleaseTrigger = 492;
constexpr int kReleaseTriggerCounter = 493;
constexpr int kReleaseTriggerNoteMono = 494;
constexpr int kAmpSplitPoint = 499;
constexpr int kInterpolationQuality = 500;

constexpr int kMaxMIDIChannel = 64;

// -1 (the instrument's output), an output channel of the multi or one of the 16 insert buses.
// Anything else names no output, and an insert-bus id past bus 15 would alias a lower bus in the
// 16-bit use mask, so such values are refused.
bool validOutput(std::int32_t output) noexcept {
    if (output == -1 || (output >= 0 && output < BOutputConfiguration::kMaxPartitions))
        return true;
    return output >= BProgram::kGroupOutputInsertBus &&
           output < BProgram::kGroupOutputInsertBus + BProgram::kNumInsertBuses;
}

// -1 (the instrument's channel), 0 (every channel) or one of the 64 channels of the four ports.
// A channel past 64 would shift past the 64-bit mask.
bool validMIDIChannel(std::int16_t channel) noexcept { return channel >= -1 && channel <= kMaxMIDIChannel; }

} // namespace

namespace ep {

bool IsRoutingTag(BParTag t) noexcept {
    const int tag = t;
    return (tag >= kReverse && tag <= kMIDIChannel) || (tag >= kVoiceGroup && tag <= kReleaseTriggerNoteMono) ||
           (tag >= kAmpSplitPoint && tag <= parGroupSwapChannels);
}

bool GetGroupRoutingPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const BGroup& g = *o.group;
    switch (static_cast<int>(conv.Tag())) {
    case kReverse: out = RawAnswer(conv, BParVal(g.reverse)); return true;
    case kOutput: out = RawAnswer(conv, BParVal(static_cast<int>(g.output))); return true;
    case kMIDIChannel: out = RawAnswer(conv, BParVal(static_cast<int>(g.midiChannel))); return true;
    case kVoiceGroup: out = RawAnswer(conv, BParVal(static_cast<int>(g.voiceGroup))); return true;
    case kKeyTracking: out = RawAnswer(conv, BParVal(g.keyTracking)); return true;
    case kReleaseTrigger: out = RawAnswer(conv, BParVal(g.releaseTrigger)); return true;
    case kReleaseTriggerCounter: out = RawAnswer(conv, BParVal(static_cast<int>(g.releaseTriggerCounter))); return true;
    case kReleaseTriggerNoteMono: out = RawAnswer(conv, BParVal(g.releaseTriggerNoteMonophonic)); return true;
    case kAmpSplitPoint: out = RawAnswer(conv, BParVal(static_cast<int>(g.fxSplitPoint))); return true;
    case kInterpolationQuality: out = RawAnswer(conv, BParVal(static_cast<int>(g.interpolationQuality))); return true;
    case parGroupInvertPolarity: out = RawAnswer(conv, BParVal(g.invertPolarity)); return true;
    case parGroupSwapChannels: out = RawAnswer(conv, BParVal(g.swapChannels)); return true;
    default: return false;
    }
}

void SetGroupRoutingPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    BGroup& g = *o.group;
    const BParVal& v = w.value;
    switch (static_cast<int>(w.conv.Tag())) {
    case kReverse:
        g.reverse = FlagOf(v);
        // The streamed samples' preload must start at the new end. Reading files would stall the
        // audio thread, so there the reload is skipped: the preload keeps the old end until the
        // next reload from the control side.
        if (!w.audioThread && o.engine != nullptr)
            o.engine->IO_ReloadStreamingSamples(BFileName(), o.programIdx);
        break;
    case kOutput:
        if (!validOutput(v.GetI()))
            break;
        g.output = v.GetI();
        if (o.program != nullptr)
            o.program->UpdateGroupRouting();
        break;
    case kMIDIChannel: {
        const auto channel = static_cast<std::int16_t>(v.GetI() & 0xFFFF);
        if (!validMIDIChannel(channel))
            break;
        g.midiChannel = channel;
        if (o.program != nullptr)
            o.program->UpdateGroupMIDIChannels();
        break;
    }
    case kVoiceGroup: g.voiceGroup = v.GetI(); break;
    case kKeyTracking: g.keyTracking = FlagOf(v); break;
    case kReleaseTrigger:
        // Release triggering runs in the instrument's generated system script.
        g.releaseTrigger = FlagOf(v);
        result.scriptsChanged = true;
        break;
    case kReleaseTriggerCounter: g.releaseTriggerCounter = v.GetI(); break;
    case kReleaseTriggerNoteMono:
        g.releaseTriggerNoteMonophonic = FlagOf(v);
        result.scriptsChanged = true;
        break;
    case kAmpSplitPoint: g.fxSplitPoint = v.GetI(); break;
    case kInterpolationQuality: g.interpolationQuality = v.GetI(); break;
    case parGroupInvertPolarity: g.invertPolarity = FlagOf(v); break;
    case parGroupSwapChannels:
        // Exchanging left and right mirrors the pan, once per change of the switch.
        if (FlagOf(v) != g.swapChannels)
            g.pan = -g.pan;
        g.swapChannels = FlagOf(v);
        break;
    default: break;
    }
    // None of these feeds the group's templates.
    result.skipRebuild = true;
}

} // namespace ep
