// The dynamics and console effect tags of the parameter dispatchers: compressor (171..174),
// tape saturator (177..179), Attakor (182..184), feedback compressor (187..193), Trovik G-EQ
// (196..205), Trovik Bus Comp (208..213) and limiter (216, 217). One float per tag in the sub-block
// of its effect type; the same cases serve group insert slots, bus slots and output channels, so
// both level switches call them with the slot the frame found. Reads answer only a slot of the
// tag's own type; writes store into whatever slot is addressed (a dormant copy in a slot of
// another type). Writes only store (the frame rebuilds), so they are safe on the audio thread.

#include "Parameters/BEngineParameters.h"

#include "Engine/Parameters/BParFX.h"

#include <cstdint>

namespace {

constexpr std::int32_t kBusCompAttack = 210;
// The bus compressor's attack, release and ratio snap to six positions. An attack written on a
// boundary between two of them lands on the upper one: a knob meant to sit on a boundary often
// arrives a rounding error below it.
constexpr float kBoundaryRaise = 0.000001f;

struct Field {
    BParFX::EffectType type = BParFX::typeNone;
    float* value = nullptr;
};

// The effect type a tag belongs to and its float in the slot; no value for any other tag.
Field fieldOf(BParFX& fx, std::int32_t tag) noexcept {
    using T = BParFX;
    BParFXCompressor& c = fx.compressor;
    BParFXTape& tp = fx.tape;
    BParFXTrans& tr = fx.trans;
    BParFXFBComp& fb = fx.fbComp;
    BParFXTRVGEQ& eq = fx.consoleEQ;
    BParFXTRVGBusComp& bc = fx.busComp;
    switch (tag) {
    case 171: return {T::typeCompressor, &c.comp_attack};
    case 172: return {T::typeCompressor, &c.comp_decay};
    case 173: return {T::typeCompressor, &c.threshold};
    case 174: return {T::typeCompressor, &c.ratio};
    case 177: return {T::typeTape, &tp.tape_gain};
    case 178: return {T::typeTape, &tp.tape_warmth};
    case 179: return {T::typeTape, &tp.tape_rolloff};
    case 182: return {T::typeTransient, &tr.trans_atk};
    case 183: return {T::typeTransient, &tr.trans_sus};
    case 184: return {T::typeTransient, &tr.trans_gain};
    case 187: return {T::typeFBComp, &fb.fbcomp_ingain};
    case 188: return {T::typeFBComp, &fb.fbcomp_makeupgain};
    case 189: return {T::typeFBComp, &fb.fbcomp_atk};
    case 190: return {T::typeFBComp, &fb.fbcomp_rel};
    case 191: return {T::typeFBComp, &fb.fbcomp_ratio};
    case 192: return {T::typeFBComp, &fb.fbcomp_mix};
    case 193: return {T::typeFBComp, &fb.fbcomp_kettlor_macro};
    case 196: return {T::typeConsoleEQ, &eq.trvgeq_lf_gain};
    case 197: return {T::typeConsoleEQ, &eq.trvgeq_lf_freq};
    case 198: return {T::typeConsoleEQ, &eq.trvgeq_lmf_gain};
    case 199: return {T::typeConsoleEQ, &eq.trvgeq_lmf_freq};
    case 200: return {T::typeConsoleEQ, &eq.trvgeq_lmf_q};
    case 201: return {T::typeConsoleEQ, &eq.trvgeq_hmf_gain};
    case 202: return {T::typeConsoleEQ, &eq.trvgeq_hmf_freq};
    case 203: return {T::typeConsoleEQ, &eq.trvgeq_hmf_q};
    case 204: return {T::typeConsoleEQ, &eq.trvgeq_hf_gain};
    case 205: return {T::typeConsoleEQ, &eq.trvgeq_hf_freq};
    case 208: return {T::typeBusComp, &bc.trvgbcomp_threshold};
    case 209: return {T::typeBusComp, &bc.trvgbcomp_makeup};
    case 210: return {T::typeBusComp, &bc.trvgbcomp_attack};
    case 211: return {T::typeBusComp, &bc.trvgbcomp_release};
    case 212: return {T::typeBusComp, &bc.trvgbcomp_ratio};
    case 213: return {T::typeBusComp, &bc.trvgbcomp_mix};
    case 216: return {T::typeLimiter, &fx.limiter.lim_in_gain};
    case 217: return {T::typeLimiter, &fx.limiter.lim_release};
    default: return {};
    }
}

bool inRange(std::int32_t v, std::int32_t lo, std::int32_t hi) noexcept { return v >= lo && v <= hi; }

} // namespace

namespace ep {

bool IsDynamicsTag(BParTag t) noexcept {
    const std::int32_t tag = t;
    return inRange(tag, 171, 174) || inRange(tag, 177, 179) || inRange(tag, 182, 184) || inRange(tag, 187, 193) ||
           inRange(tag, 196, 205) || inRange(tag, 208, 213) || inRange(tag, 216, 217);
}

bool GetDynamicsPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const Field f = o.fx != nullptr ? fieldOf(*o.fx, conv.Tag()) : Field{};
    if (f.value == nullptr || o.fx->effectType != f.type)
        out = conv.Missing();
    else
        out = conv.Answer(*f.value);
    return true;
}

void SetDynamicsPar(const Objects& o, const WriteContext& w, WriteResult&) noexcept {
    if (o.fx == nullptr)
        return;
    const Field f = fieldOf(*o.fx, w.conv.Tag());
    if (f.value == nullptr)
        return;
    const BParProperties::rep_mode rep = w.conv.Rep();
    if (w.conv.Tag() == kBusCompAttack && (rep == BParProperties::repNatural || rep == BParProperties::repUnity)) {
        *f.value = w.conv.SetUni(BParVal(w.value.GetF() + kBoundaryRaise), nullptr);
        return;
    }
    *f.value = w.conv.SetUni(w.value, nullptr);
}

} // namespace ep
