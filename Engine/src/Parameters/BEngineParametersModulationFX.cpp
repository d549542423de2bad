// The Swirlo (234..242), Shimra (245..254) and Ensora (257..263) tags of the parameter
// dispatchers, on the bus slots of the instrument level only. The two LFO rates follow their note
// values; the Swirlo's rate and centre are shown and typed as frequencies over ranges that its
// mode switch selects; notches and pitch keep their derived counts in step.

#include "Parameters/BEngineParameters.h"

#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BSoundObj.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// These five tags are the ones the getter and setter treat apart, for a note value, a frequency
// text or a derived count; the other tags pass through the converter unchanged.
constexpr int kSwirloRate = 234;
constexpr int kSwirloCenter = 235;
constexpr int kSwirloNotches = 239;
constexpr int kShimraPitch = 246;
constexpr int kShimraRate = 247;

// Pairs the address of a tag's float with the effect type that owns it, without checking what type
// the slot holds. Both callers hand the pair to OwnTypeValue and take null as "no such value
// here".
ep::EffectFloat fieldOf(BParFX& fx, int tag) noexcept {
    constexpr std::int32_t swirlo = BParFX::typeSwirlo, shimra = BParFX::typeShimra, ensora = BParFX::typeEnsora;
    BParFXSwirlo& sw = fx.swirlo;
    BParFXShimra& sh = fx.shimra;
    BParFXEnsora& en = fx.ensora;
    switch (tag) {
    case 234: return {swirlo, &sw.swirlo_rate};
    case 235: return {swirlo, &sw.swirlo_center};
    case 236: return {swirlo, &sw.swirlo_spread};
    case 237: return {swirlo, &sw.swirlo_feedback};
    case 238: return {swirlo, &sw.swirlo_mix};
    case 239: return {swirlo, &sw.swirlo_notches};
    case 240: return {swirlo, &sw.swirlo_amount};
    case 241: return {swirlo, &sw.swirlo_stereo};
    case 242: return {swirlo, &sw.swirlo_modmix};
    case 245: return {shimra, &sh.shimra_amount};
    case 246: return {shimra, &sh.shimra_pitch};
    case 247: return {shimra, &sh.shimra_rate};
    case 248: return {shimra, &sh.shimra_width};
    case 249: return {shimra, &sh.shimra_mix};
    case 250: return {shimra, &sh.shimra_voices};
    case 251: return {shimra, &sh.shimra_feedback};
    case 252: return {shimra, &sh.shimra_damping};
    case 253: return {shimra, &sh.shimra_detune};
    case 254: return {shimra, &sh.shimra_offset};
    case 257: return {ensora, &en.ensora_amount};
    case 258: return {ensora, &en.ensora_rate};
    case 259: return {ensora, &en.ensora_delay};
    case 260: return {ensora, &en.ensora_voices};
    case 261: return {ensora, &en.ensora_width};
    case 262: return {ensora, &en.ensora_feedback};
    case 263: return {ensora, &en.ensora_mix};
    default: return {};
    }
}

// The pitch ranges of the Swirlo's rate and centre: pitch = position x span + low, limited to
// low..high when typed. The mode switch selects the second set.
struct PitchRange {
    // In each set below span equals high - low, so positions 0..1 cover low..high exactly. Pitch
    // 69 is 440 Hz and 12 steps make an octave.
    double span, low, high;
};
// In frequencies, about 0.008 to 26 Hz with the switch off and up to about 4978 Hz with it on.
PitchRange rateRange(bool mode) noexcept { return mode ? PitchRange{231.0, -120.0, 111.0} : PitchRange{140.0, -120.0, 20.0}; }
// The stored position does not move with the switch, only its meaning: 0.5 is pitch 75 (about 622
// Hz) when off and pitch 80 (about 831 Hz) when on.
PitchRange centerRange(bool mode) noexcept { return mode ? PitchRange{220.0, -30.0, 190.0} : PitchRange{90.0, 30.0, 120.0}; }

// 2^x by a quartic around the nearest integer, as the effect computes its frequencies.
double pow2(double x) noexcept {
    // Rounding to nearest keeps f within -0.5..0.5, where the quartic is close: x = 3.5 gives i =
    // 4, f = -0.5 and about 0.70713 x 16 = 11.3141, against an exact 11.3137.
    const double i = std::round(x);
    const double f = x - i;
    return std::ldexp(1.0 + f * (0.6929876 + f * (0.24042428 + f * (0.05657042 + f * 0.009428403))), static_cast<int>(i));
}

// Writes into the converter's text buffer. The range must be the one for the current mode, or the
// text names another frequency than the position stands for.
BParVal showPitch(float position, const PitchRange& r) noexcept {
    const double pitch = position * r.span + r.low;
    char* text = EP_ValueConverter::dBuf();
    BSoundObj::NatToDisplay_Real(static_cast<float>(440.0 * pow2((pitch - 69.0) / 12.0)), text);
    return BParVal(text);
}

// Inverse of showPitch: 880 Hz typed for the centre with the switch off is pitch 81, hence (81 -
// 30) / 90 = 0.567.
float typedPitch(char* text, const PitchRange& r) noexcept {
    const double hz = text != nullptr ? BSoundObj::DisplayToNat_Real(text) : 0.0;
    // The floor keeps log2 finite for zero or negative input. Null text counts as 0 Hz and so ends
    // at position 0.
    double pitch = 12.0 * std::log2(std::max(hz, 1e-30) / 440.0) + 69.0;
    // The comparisons also turn a NaN into the low end.
    pitch = pitch >= r.low ? std::min(pitch, r.high) : r.low;
    return std::clamp(static_cast<float>((pitch - r.low) / r.span), 0.0f, 1.0f);
}

// A NaN fails the comparison and becomes 0, like a negative value.
float unit(float v) noexcept { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

} // namespace

namespace ep {

// Keep these ranges in step with fieldOf: a tag accepted here without a case there reads as
// missing and its write ends the pass.
bool IsModulationFXTag(BParTag tag) noexcept {
    return (tag >= 234 && tag <= 242) || (tag >= 245 && tag <= 254) || (tag >= 257 && tag <= 263);
}

bool GetModulationFXPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const float* value = o.fx != nullptr ? OwnTypeValue(*o.fx, fieldOf(*o.fx, conv.Tag())) : nullptr;
    const bool display = conv.Rep() == BParProperties::repDisplay;
    // This test must come first: a non-null value also proves that o.fx is present, which the
    // later branches dereference.
    if (value == nullptr)
        out = conv.Missing();
    else if (conv.Rep() == BParProperties::repExists)
        out = BParVal(true);
    else if (conv.Tag() == kSwirloRate && display && !o.fx->swirlo.noteValue_rate.synchronised)
        out = showPitch(*value, rateRange(o.fx->swirlo.switch1));
    else if (conv.Tag() == kSwirloRate)
        out = conv.GetUni(*value, &o.fx->swirlo.noteValue_rate);
    else if (conv.Tag() == kShimraRate)
        out = conv.GetUni(*value, &o.fx->shimra.noteValue_rate);
    else if (conv.Tag() == kSwirloCenter && display)
        out = showPitch(*value, centerRange(o.fx->swirlo.switch1));
    else
        out = conv.Answer(*value);
    // True also when the answer is the missing one.
    return true;
}

void SetModulationFXPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    float* value = o.fx != nullptr ? OwnTypeValue(*o.fx, fieldOf(*o.fx, w.conv.Tag())) : nullptr;
    if (value == nullptr) {
        result.endPass = true;
        return;
    }
    const bool display = w.conv.Rep() == BParProperties::repDisplay;
    BParFXSwirlo& swirlo = o.fx->swirlo;
    switch (static_cast<int>(w.conv.Tag())) {
    // Same split as in the getter, so a shown text can be typed back: frequency when free-running,
    // note value when synchronised.
    case kSwirloRate:
        if (display && !swirlo.noteValue_rate.synchronised)
            *value = typedPitch(w.value.GetS(), rateRange(swirlo.switch1));
        else
            *value = w.conv.SetUni(w.value, &swirlo.noteValue_rate);
        break;
    case kShimraRate: *value = w.conv.SetUni(w.value, &o.fx->shimra.noteValue_rate); break;
    case kSwirloCenter:
        *value = display ? typedPitch(w.value.GetS(), centerRange(swirlo.switch1)) : w.conv.SetUni(w.value, nullptr);
        break;
    case kSwirloNotches:
        *value = unit(w.conv.SetUni(w.value, nullptr));
        // Must follow the store, since the count is derived from the new position, already limited
        // to 0..1.
        swirlo.ApplyNotches();
        break;
    case kShimraPitch:
        *value = unit(w.conv.SetUni(w.value, nullptr));
        // Store first, then derive, as for the notches.
        o.fx->shimra.ApplyPitch();
        break;
    default: *value = w.conv.SetUni(w.value, nullptr); break;
    }
}

} // namespace ep
