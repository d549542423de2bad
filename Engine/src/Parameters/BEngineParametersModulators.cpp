// The modulator tags of the parameter dispatchers: the on switch of an internal modulator
// (431), the AHDSR and DBD envelope values, glide speed, LFO values, envelope-follower values,
// frequency and pulse width (433..465), and the intensity (469) of one target row of an internal
// or external modulator, of which (with the row's invert flag 697, BEngineParametersModRows.cpp)
// the frame composes the signed intensities 472 and 473. A tag answers only on a present modulator of the kind (envelope
// type, LFO waveform) it belongs to; elsewhere it reads as missing and writes nothing, and the
// group is then not rebuilt. The frame matches the modulator of each other edited group by
// class id. Writes only store into the block (no allocation, no lock), so they are safe on the
// audio thread.

#include "Parameters/BEngineParameters.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTarget.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BSoundObj.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kNumRows = BParModTargetList::kNumTargets;

bool inRange(std::int32_t v, std::int32_t lo, std::int32_t hi) noexcept { return v >= lo && v <= hi; }

// The float a tag names in a block and its note value (null for values without tempo sync); no
// value when the block's kind, envelope type or LFO waveform does not carry the tag.
struct Field {
    float* value = nullptr;
    BNoteValue* note = nullptr;
};

Field fieldOf(BParInternalMod& mod, BParTag tag) noexcept {
    const bool ahdsr = mod.kind == BParInternalMod::kindEnvelope && mod.envType == BParInternalMod::envAHDSR;
    const bool dbd = mod.kind == BParInternalMod::kindEnvelope && mod.envType == BParInternalMod::envDBD;
    const bool lfo = mod.kind == BParInternalMod::kindLFO;
    const bool follower = mod.kind == BParInternalMod::kindFollower;
    BParEnv_AHDSR& a = mod.env.envAHDSR;
    BParEnv_DBD& d = mod.env.envDBD;
    switch (static_cast<std::int32_t>(tag)) {
    case 433:
        return ahdsr ? Field{&a.atkCurve, nullptr} : Field{};
    case 434:
        return ahdsr ? Field{&a.attack, &a.noteAttack} : Field{};
    case 435:
        return ahdsr ? Field{&a.hold, &a.noteHold} : Field{};
    case 436:
        return ahdsr ? Field{&a.decay, &a.noteDecay} : Field{};
    case 437:
        return ahdsr ? Field{&a.sustain, nullptr} : Field{};
    case 438:
        return ahdsr ? Field{&a.release, &a.noteRelease} : Field{};
    case 441:
        return dbd ? Field{&d.decay1, &d.noteDecay1} : Field{};
    case 442:
        return dbd ? Field{&d.breakLevel, nullptr} : Field{};
    case 443:
        return dbd ? Field{&d.decay2, &d.noteDecay2} : Field{};
    case 446:
        return mod.kind == BParInternalMod::kindGlide ? Field{&mod.glide.coef, &mod.glide.noteCoef} : Field{};
    case 449:
        return lfo ? Field{&mod.lfo.delay, &mod.lfo.noteDelay} : Field{};
    case 450:
        // The flat LFO members are the ones the editor and the stored body use.
        return lfo ? Field{&mod.lfoStartPhase, nullptr} : Field{};
    case 458:
        return follower ? Field{&mod.envF.attack, nullptr} : Field{};
    case 459:
        return follower ? Field{&mod.envF.release, nullptr} : Field{};
    case 460:
        return follower ? Field{&mod.envF.gainBoost, nullptr} : Field{};
    case 461:
        return follower ? Field{&mod.envF.adaption, nullptr} : Field{};
    case 464:
        if (lfo)
            return Field{&mod.lfoFrequency, &mod.lfoFreqNote};
        if (mod.kind == BParInternalMod::kindStep)
            return Field{&mod.stepFrequency, &mod.stepFreqNote};
        return Field{};
    case 465:
        return lfo ? Field{&mod.lfoPulseWidth, nullptr} : Field{};
    default:
        break;
    }
    // The mix levels exist only in the mixed waveforms.
    if (inRange(tag, 451, 455) && lfo && (mod.lfoWaveform == BParLFO::multi || mod.lfoWaveform == BParLFO::multiDigital))
        return Field{&mod.lfo.levels[tag - 451], nullptr};
    return Field{};
}

// The internal modulator of tags 431..465: object indexes 0..15 only.
BParInternalMod* internalOf(const ep::Objects& o) noexcept {
    return inRange(o.objectIdx, 0, BGroup::kNumIntMods - 1) ? o.intMod : nullptr;
}

// The target list of a row tag: 0..15 an internal modulator, 16..47 external modulator - 16.
// A reference (kind 6) is read but never edited.
BParModTargetList* rowsOf(const ep::Objects& o, bool forWrite) noexcept {
    if (inRange(o.objectIdx, 0, BGroup::kNumIntMods - 1)) {
        if (o.intMod == nullptr || (forWrite && o.intMod->kind == BParInternalMod::kindXRef))
            return nullptr;
        return &o.intMod->targetList;
    }
    if (inRange(o.objectIdx, BGroup::kNumIntMods, BGroup::kNumMods - 1) && o.extMod != nullptr)
        return &o.extMod->targetList;
    return nullptr;
}

// Rows as readers name them: the generic index 0..15, else row 0.
int readRow(int genericIdx) noexcept { return inRange(genericIdx, 0, kNumRows - 1) ? genericIdx : 0; }

// Rows as writers name them: 0..15, or 16..31 for row - 16 with the intensity snapped to whole
// semitones; else row 0.
int writeRow(int genericIdx, bool& snap) noexcept {
    snap = inRange(genericIdx, kNumRows, 2 * kNumRows - 1);
    if (snap)
        return genericIdx - kNumRows;
    return readRow(genericIdx);
}

// Pitch and formant shift show their intensity in semitones (12 to the octave of intensity 1).
bool inSemitones(const BModTarget& row) noexcept {
    return row.targetId == BModTargetBase::targetPitch || row.targetId == BModTargetBase::targetFormantShift;
}

BParVal intensityText(const BModTarget& row) noexcept {
    const float value = row.intensity * (inSemitones(row) ? 12.0f : 100.0f);
    char* text = EP_ValueConverter::dBuf();
    const double v = static_cast<double>(value);
    if (value >= 1000.0f)
        std::snprintf(text, EP_ValueConverter::kBufSize, "%5.1fk", v / 1000.0);
    else if (value >= 1.0f)
        std::snprintf(text, EP_ValueConverter::kBufSize, "%5.1f", v);
    else
        std::snprintf(text, EP_ValueConverter::kBufSize, "%5.2f", v);
    return BParVal(text);
}

// A typed intensity is read in the unit it is shown in: semitones for pitch and formant shift,
// percent otherwise, then kept within the tag's range as any typed value.
float typedIntensity(const EP_ValueConverter& conv, const BParVal& value, const BModTarget& row) noexcept {
    const BParProperties& entry = conv.Entry();
    char* text = value.GetS();
    float v = text != nullptr && entry.DisplayToNat != nullptr ? entry.DisplayToNat(text) : 0.0f;
    if (inSemitones(row))
        v *= 100.0f / 12.0f;
    const float lo = entry.UnityToNat(0.0f);
    const float hi = entry.UnityToNat(1.0f);
    if (!(v >= lo))
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

float snappedToSemitone(float v) noexcept {
    return (v >= 0.0f ? std::trunc(v * 12.0f + 0.5f) : std::trunc(v * 12.0f - 0.5f)) / 12.0f;
}

// The state an on-switch write asks for. Natural and unity values alike carry a bool, as for the
// effect on switches and as switch bindings send it: its byte is the low byte of the int32 member
// (read through the int, since callers passing a number leave other bytes there). Texts are
// numbers, on from 0.5 as for script switches.
bool switchOf(const ep::WriteContext& w) noexcept {
    switch (w.conv.Rep()) {
    case BParProperties::repNatural:
    case BParProperties::repUnity:
        return ep::FlagOf(w.value);
    case BParProperties::repDisplay:
        return w.value.GetS() != nullptr && BSoundObj::DisplayToNat_Identity(w.value.GetS()) >= 0.5f;
    default:
        return false;
    }
}

// A switch read: the bool as natural and as unity value (switch bindings read it so), no text.
BParVal switchAnswer(const EP_ValueConverter& conv, bool on) noexcept {
    switch (conv.Rep()) {
    case BParProperties::repNatural:
    case BParProperties::repUnity:
        return BParVal(on);
    default:
        return conv.Raw(0);
    }
}

} // namespace

namespace ep {

bool IsModulatorParTag(BParTag tag) noexcept {
    switch (static_cast<std::int32_t>(tag)) {
    case parModOn:
    case parModGlide:
    case parModFrequency:
    case parModPulseWidth:
    case parModTargetIntensity:
        return true;
    default:
        return inRange(tag, parModAHDSRFirst, parModAHDSRLast) || inRange(tag, parModDBDFirst, parModDBDLast) ||
               inRange(tag, parModLFOFirst, parModLFOLast) || inRange(tag, parModFollowerFirst, parModFollowerLast);
    }
}

bool GetGroupModulatorPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const BParTag tag = conv.Tag();
    if (tag == parModTargetIntensity) {
        BParModTargetList* rows = rowsOf(o, false);
        if (rows == nullptr) {
            out = conv.Missing();
            return true;
        }
        const BModTarget& row = rows->targets[readRow(o.genericIdx)];
        out = conv.Rep() == BParProperties::repDisplay ? intensityText(row) : conv.Answer(row.intensity);
        return true;
    }
    BParInternalMod* mod = internalOf(o);
    if (mod == nullptr) {
        out = conv.Missing();
        return true;
    }
    if (tag == parModOn) {
        out = switchAnswer(conv, !mod->bypass);
        return true;
    }
    const Field field = fieldOf(*mod, tag);
    if (field.value == nullptr)
        out = conv.Missing();
    else
        out = field.note != nullptr ? conv.GetUni(*field.value, field.note) : conv.Answer(*field.value);
    return true;
}

void SetGroupModulatorPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    const BParTag tag = w.conv.Tag();
    // A group whose modulator is missing or of another kind is left as it is, without rebuild.
    result.skipRebuild = true;
    if (tag == parModTargetIntensity) {
        BParModTargetList* rows = rowsOf(o, true);
        if (rows == nullptr)
            return;
        bool snap = false;
        BModTarget& row = rows->targets[writeRow(o.genericIdx, snap)];
        float v = w.conv.Rep() == BParProperties::repDisplay ? typedIntensity(w.conv, w.value, row)
                                                             : w.conv.SetUni(w.value, nullptr);
        if (snap && inSemitones(row))
            v = snappedToSemitone(v);
        row.intensity = v;
        result.skipRebuild = false;
        return;
    }
    BParInternalMod* mod = internalOf(o);
    if (mod == nullptr || mod->kind == BParInternalMod::kindXRef)
        return;
    if (tag == parModOn) {
        mod->bypass = !switchOf(w);
        result.skipRebuild = false;
        return;
    }
    const Field field = fieldOf(*mod, tag);
    if (field.value == nullptr)
        return;
    *field.value = w.conv.SetUni(w.value, field.note);
    result.skipRebuild = false;
}

} // namespace ep
