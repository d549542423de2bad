// The reverb and delay tags of the parameter dispatchers: the legacy reverb (355..359), the
// reverb (362..370), the Mirrin delay (373..386), the plate reverb (389..393) and the legacy delay
// (396..399). Instrument level only, on the send-or-bus slot; reads and writes need the tag's own
// effect type. The two delay times go through their note values, so a synchronised time reads and
// writes as a count of note units.

#include "Parameters/BEngineParameters.h"

#include "Engine/Parameters/BParFX.h"

#include <cstdint>

namespace {

constexpr int kMirrinTime = 373;
constexpr int kDelayTime = 396;

bool in(int v, int lo, int hi) noexcept { return v >= lo && v <= hi; }

ep::EffectFloat fieldOf(BParFX& fx, int tag) noexcept {
    constexpr std::int32_t reverb = BParFX::typeReverb, delay = BParFX::typeDelay;
    switch (tag) {
    case 355: return {reverb, &fx.reverb.preDelay};
    case 356: return {reverb, &fx.reverb.roomsize};
    case 357: return {reverb, &fx.reverb.color};
    case 358: return {reverb, &fx.reverb.stereo};
    case 359: return {reverb, &fx.reverb.filter};
    case 396: return {delay, &fx.delay.time};
    case 397: return {delay, &fx.delay.damping};
    case 398: return {delay, &fx.delay.panning};
    case 399: return {delay, &fx.delay.feedback};
    default: break;
    }
    if (in(tag, 362, 370)) {
        BParFXGlarvenReverb& g = fx.glarvenReverb;
        float* const fields[] = {&g.glr_revtime, &g.glr_size, &g.glr_damp, &g.glr_mod,    &g.glr_diff,
                                 &g.glr_predly,  &g.glr_highcut, &g.glr_lowshelf, &g.glr_stereo};
        return {BParFX::typeGlarvenReverb, fields[tag - 362]};
    }
    if (in(tag, kMirrinTime, 386)) {
        BParFXMirrinDelay& m = fx.mirrinDelay;
        float* const fields[] = {&m.mrd_time,      &m.mrd_feedback,    &m.mrd_locut,      &m.mrd_hicut,
                                 &m.mrd_saturation, &m.mrd_tapeage,    &m.mrd_tapeflutter, &m.mrd_quality,
                                 &m.mrd_depth,      &m.mrd_rate,       &m.mrd_bbdtype,     &m.mrd_diffamount,
                                 &m.mrd_diffsize,   &m.mrd_diffmovement};
        return {BParFX::typeMirrinDelay, fields[tag - kMirrinTime]};
    }
    if (in(tag, 389, 393)) {
        BParFXPlateReverb& p = fx.plateReverb;
        float* const fields[] = {&p.pr_decay, &p.pr_lowshelf, &p.pr_hidamp, &p.pr_predelay, &p.pr_stereo};
        return {BParFX::typePlateReverb, fields[tag - 389]};
    }
    return {};
}

// The note value of a delay time; null for the other tags.
const BNoteValue* noteValueOf(BParFX& fx, int tag) noexcept {
    switch (tag) {
    case kMirrinTime: return &fx.mirrinDelay.noteValue_time;
    case kDelayTime: return &fx.delay.noteValue_time;
    default: return nullptr;
    }
}

} // namespace

namespace ep {

bool IsReverbTag(BParTag tag) noexcept {
    return in(tag, 355, 359) || in(tag, 362, 370) || in(tag, kMirrinTime, 386) || in(tag, 389, 393) ||
           in(tag, kDelayTime, 399);
}

bool GetReverbPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    if (o.fx == nullptr)
        out = conv.Missing();
    else
        out = OwnTypeAnswer(conv, OwnTypeValue(*o.fx, fieldOf(*o.fx, conv.Tag())), noteValueOf(*o.fx, conv.Tag()));
    return true;
}

void SetReverbPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    if (o.fx == nullptr)
        result.endPass = true;
    else
        StoreOwnType(w, OwnTypeValue(*o.fx, fieldOf(*o.fx, w.conv.Tag())), noteValueOf(*o.fx, w.conv.Tag()), result);
}

} // namespace ep
