// The source-mode tags 2..16 and the insert-slot tags 20..22 of the parameter dispatchers. Tags
// 2..15 are machine settings of the group's source-mode block that only some source modes use; a
// mode that does not use a tag makes it missing and leaves writes (and the rebuild) out. Tag 9,
// the speed, converts through its note value. Tags 20..22 belong to every effect of an insert
// chain: on/off, output gain and the effect's load. The loads (16, 22) are read only. Writes only
// store (no allocation, no lock), so they are safe on the audio thread.

#include "Parameters/BEngineParameters.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BSoundObj.h"

#include <cmath>
#include <cstdint>

namespace {

using Mode = BParSrcMode::eSrcMode;

constexpr std::uint32_t bit(Mode m) noexcept { return 1u << m; }

constexpr std::uint32_t kToneAndTime = bit(BParSrcMode::srcToneMachine) | bit(BParSrcMode::srcTimeMachine);
constexpr std::uint32_t kWavetable = bit(BParSrcMode::srcWavetable);
constexpr std::uint32_t kSpeedModes = kToneAndTime | kWavetable | bit(BParSrcMode::srcBeatMachine) |
                                      bit(BParSrcMode::srcTimeMachine2) | bit(BParSrcMode::srcS1200Machine) |
                                      bit(BParSrcMode::srcMP60Machine) | bit(BParSrcMode::srcTimeMachinePro);

constexpr int kInsertOn = 20;
constexpr int kInsertOutputGain = 21;
constexpr int kInsertLoad = 22;

// The machine settings of tags 2..15: the source modes that use each, and its float field (the
// transient size, tag 13, is the one integer field and has none here).
struct SourceField {
    std::uint32_t modes;
    float BParSrcMode::*field;
};

constexpr SourceField kSourceFields[] = {
    {kToneAndTime, &BParSrcMode::smooth},                              // 2
    {kToneAndTime, &BParSrcMode::formantShift},                        // 3
    {kWavetable, &BParSrcMode::form},                                  // 4
    {kWavetable, &BParSrcMode::position},                              // 5
    {kWavetable, &BParSrcMode::inharmonic},                            // 6
    {kWavetable, &BParSrcMode::phase},                                 // 7
    {kWavetable, &BParSrcMode::phaseRandom},                           // 8
    {kSpeedModes, &BParSrcMode::speed},                                // 9
    {kToneAndTime, &BParSrcMode::grainLength},                         // 10
    {bit(BParSrcMode::srcBeatMachine), &BParSrcMode::sliceAttack},     // 11
    {bit(BParSrcMode::srcBeatMachine), &BParSrcMode::sliceRelease},    // 12
    {bit(BParSrcMode::srcTimeMachine2), nullptr},                      // 13
    {bit(BParSrcMode::srcTimeMachinePro), &BParSrcMode::envelopeOrder}, // 14
    {bit(BParSrcMode::srcTimeMachinePro), &BParSrcMode::envelopeFactor}, // 15
};

const SourceField& sourceField(BParTag tag) noexcept { return kSourceFields[tag - parSrcSmooth]; }

bool usesTag(const BParSrcMode& src, BParTag tag) noexcept {
    return src.mode >= 0 && src.mode < 32 && (sourceField(tag).modes >> src.mode & 1u) != 0;
}

bool isMachineSetting(BParTag tag) noexcept { return tag >= parSrcSmooth && tag <= parSrcEnvelopeFactor; }

// A speed synchronised in whole note counts travels in unity without the bipolar mapping.
bool countingSpeed(const BParSrcMode& src) noexcept { return src.speedNote.synchronised && !src.speedNote.legacy; }

BParVal speedAnswer(const BParSrcMode& src, const EP_ValueConverter& conv) noexcept {
    float speed = src.speed;
    // The pro machine cannot play slower than 1 %, so no lower speed is shown.
    if (conv.Rep() == BParProperties::repDisplay && src.mode == BParSrcMode::srcTimeMachinePro && speed < 0.01f)
        speed = 0.01f;
    const BParVal v = conv.GetUni(speed, &src.speedNote);
    if (conv.Rep() == BParProperties::repUnity && !countingSpeed(src))
        return BParVal(v.GetF() * 0.5f + 0.5f);
    return v;
}

void writeSpeed(const ep::Objects& o, const ep::WriteContext& w, BParSrcMode& src) noexcept {
    src.speedNote.referenceLengthMs = o.engine != nullptr ? o.engine->GetReferenceLengthMS(o.programIdx, o.groupIdx)
                                                          : src.speedNote.referenceLengthMs;
    // The frame mapped a bipolar unity value to -1..1; a count takes the plain unity value.
    const BParVal in = w.conv.Rep() == BParProperties::repUnity && countingSpeed(src)
                           ? BParVal((w.value.GetF() + 1.0f) * 0.5f)
                           : w.value;
    src.speed = w.conv.SetUni(in, &src.speedNote);
}

// The integer part of v + 0.5, kept inside the field's range (a cast of a float past it is
// undefined); no number leaves the field as it was.
void storeRounded(float v, std::int32_t& field) noexcept {
    if (std::isnan(v))
        return;
    const double r = std::trunc(static_cast<double>(v) + 0.5);
    if (r >= 2147483647.0)
        field = INT32_MAX;
    else if (r <= -2147483648.0)
        field = INT32_MIN;
    else
        field = static_cast<std::int32_t>(r);
}

bool holdsEffect(const BParFX* fx) noexcept { return fx != nullptr && fx->effectType != BParFX::typeNone; }

// Whether the address names an insert slot at all, empty or not: the group's slots 0..7, the
// slots of an existing bus, or an output channel's slot (which the frame has checked).
bool namesSlot(const ep::Objects& o) noexcept {
    if (o.fx != nullptr)
        return true;
    if (o.group != nullptr)
        return o.objectIdx >= 0 && o.objectIdx < BGroup::kNumFX;
    return o.bus != nullptr && o.objectIdx >= 0 && o.objectIdx < BInsertBus::kNumSlots;
}

// The bool member of a value: its first byte, read through the int member, since callers that
// pass a number leave other bytes there. A typed text switches on for a number other than 0 (the
// bytes of its pointer mean nothing to the slot).
bool incomingOn(const ep::WriteContext& w) noexcept {
    if (w.conv.Rep() == BParProperties::repDisplay) {
        char* text = w.value.GetS();
        return text != nullptr && BSoundObj::DisplayToNat_Identity(text) != 0.0f;
    }
    return (static_cast<std::uint32_t>(w.value.GetI()) & 0xFFu) != 0;
}

// The on state in every representation but the display text, which must stay a text.
BParVal onAnswer(bool on, const EP_ValueConverter& conv) noexcept {
    if (conv.Rep() == BParProperties::repDisplay)
        return BParVal(EP_ValueConverter::EmptyText());
    return BParVal(on);
}

// A group's loads read -1 while none of its voices plays.
bool groupIdle(const ep::Objects& o) noexcept {
    return o.group != nullptr && o.group->playingVoices.load(std::memory_order_relaxed) <= 0;
}

bool getInsertSlotPar(const ep::Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    switch (static_cast<int>(conv.Tag())) {
    case kInsertOn:
        if (!namesSlot(o))
            out = conv.Missing();
        else
            out = onAnswer(!holdsEffect(o.fx) || !o.fx->bypass, conv);
        return true;
    case kInsertOutputGain:
        out = holdsEffect(o.fx) ? conv.Answer(o.fx->outputLevel) : conv.Missing();
        return true;
    case kInsertLoad:
        out = holdsEffect(o.fx) ? conv.Answer(groupIdle(o) ? -1.0f : o.fx->shownLoad) : conv.Missing();
        return true;
    default:
        return false;
    }
}

void setInsertSlotPar(const ep::Objects& o, const ep::WriteContext& w) noexcept {
    if (!holdsEffect(o.fx))
        return;
    switch (static_cast<int>(w.conv.Tag())) {
    case kInsertOn:
        o.fx->bypass = !incomingOn(w);
        break;
    case kInsertOutputGain:
        o.fx->outputLevel = w.conv.SetUni(w.value, nullptr);
        break;
    default:
        break; // the load is read only
    }
}

} // namespace

namespace ep {

bool IsSourceTag(BParTag tag) noexcept {
    return (tag >= parSrcSmooth && tag <= parSrcLast) || (tag >= kInsertOn && tag <= kInsertLoad);
}

bool GetSourcePar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const BParTag tag = conv.Tag();
    if (tag >= kInsertOn)
        return getInsertSlotPar(o, conv, out);
    if (o.group == nullptr) {
        // The instrument level has only the machine load, and never a reading.
        if (tag != parSrcLast)
            return false;
        const BParProperties::rep_mode rep = conv.Rep();
        out = rep == BParProperties::repNatural || rep == BParProperties::repUnity ? BParVal(-1.0f) : conv.Missing();
        return true;
    }
    const BParSrcMode& src = o.group->srcMode;
    if (tag == parSrcLast) {
        out = conv.Answer(groupIdle(o) ? -1.0f : src.machineLoad);
        return true;
    }
    if (!usesTag(src, tag)) {
        out = conv.Missing();
        return true;
    }
    if (tag == parSrcSpeed)
        out = speedAnswer(src, conv);
    else if (tag == parSrcTransientSize)
        out = conv.Answer(static_cast<float>(src.transientSize));
    else
        out = conv.Answer(src.*sourceField(tag).field);
    return true;
}

void SetSourcePar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    const BParTag tag = w.conv.Tag();
    if (tag >= kInsertOn) {
        setInsertSlotPar(o, w);
        return;
    }
    if (o.group == nullptr || !isMachineSetting(tag))
        return;
    BParSrcMode& src = o.group->srcMode;
    if (!usesTag(src, tag)) {
        result.skipRebuild = true; // the group is left as it was
        return;
    }
    if (tag == parSrcSpeed)
        writeSpeed(o, w, src);
    else if (tag == parSrcTransientSize)
        storeRounded(w.conv.SetUni(w.value, nullptr), src.transientSize);
    else
        src.*sourceField(tag).field = w.conv.SetUni(w.value, nullptr);
}

} // namespace ep
