// The surround panner's tags 220..226 of the parameter dispatchers: offsets, LFE volume, size and
// divergence of an effect slot holding the surround panner (type 6), at the group level (the
// group's insert slot) and at the instrument level (the bus slot). The frame rebuilds the slot's
// templates after a write, which hands the block to the running panner.

#include "Parameters/BEngineParameters.h"

#include "Engine/Parameters/BParFX.h"

namespace {

float* fieldOf(BParFXSurroundPanner& p, int tag) noexcept {
    switch (tag) {
    case 220: return &p.sp_offset_distance;
    case 221: return &p.sp_offset_azimuth;
    case 222: return &p.sp_offset_x;
    case 223: return &p.sp_offset_y;
    case 224: return &p.sp_lfe_volume;
    case 225: return &p.sp_size;
    case 226: return &p.sp_divergence;
    default: return nullptr;
    }
}

} // namespace

namespace ep {

bool IsSurroundTag(BParTag tag) noexcept { return tag >= 220 && tag <= 226; }

bool GetSurroundPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    if (o.fx == nullptr || o.fx->effectType != BParFX::typeSurroundPanner) {
        out = conv.Missing();
        return true;
    }
    if (conv.Rep() == BParProperties::repExists) {
        out = BParVal(true);
        return true;
    }
    out = conv.Answer(*fieldOf(o.fx->surroundPanner, conv.Tag()));
    return true;
}

void SetSurroundPar(const Objects& o, const WriteContext& w, WriteResult&) noexcept {
    // Stored whatever the slot's type, like the other effect values.
    if (o.fx != nullptr)
        *fieldOf(o.fx->surroundPanner, w.conv.Tag()) = w.conv.SetUni(w.value, nullptr);
}

} // namespace ep
