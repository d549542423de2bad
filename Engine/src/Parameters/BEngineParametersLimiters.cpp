// The transparent limiter's (229..231) and the Boostane GT's (266..272) tags of the parameter
// dispatchers. They reach only the insert slots that the instrument level addresses (bus slots);
// at the group level they have no case. A slot of another effect type is neither read nor
// written, and its bus is not rebuilt.

#include "Parameters/BEngineParameters.h"

#include "Engine/Parameters/BParFX.h"

#include <cstdint>

namespace {

ep::EffectFloat fieldOf(BParFX& fx, int tag) noexcept {
    BParFXHilbertLimiter& l = fx.hilbertLimiter;
    BParFXBoostane& b = fx.boostane;
    constexpr std::int32_t limiter = BParFX::typeHilbertLimiter;
    constexpr std::int32_t boostane = BParFX::typeBoostane;
    switch (tag) {
    case 229: return {limiter, &l.hilbertlimiter_threshold};
    case 230: return {limiter, &l.hilbertlimiter_release};
    case 231: return {limiter, &l.hilbertlimiter_ceiling};
    case 266: return {boostane, &b.boostane_input_trim};
    case 267: return {boostane, &b.boostane_saturation};
    case 268: return {boostane, &b.boostane_compressor};
    case 269: return {boostane, &b.boostane_character};
    case 270: return {boostane, &b.boostane_mix};
    case 271: return {boostane, &b.boostane_attack};
    case 272: return {boostane, &b.boostane_release};
    default: return {};
    }
}

} // namespace

namespace ep {

bool IsLimiterTag(BParTag tag) noexcept { return (tag >= 229 && tag <= 231) || (tag >= 266 && tag <= 272); }

bool GetLimiterPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    out = OwnTypeAnswer(conv, o.fx != nullptr ? OwnTypeValue(*o.fx, fieldOf(*o.fx, conv.Tag())) : nullptr);
    return true;
}

void SetLimiterPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    StoreOwnType(w, o.fx != nullptr ? OwnTypeValue(*o.fx, fieldOf(*o.fx, w.conv.Tag())) : nullptr, nullptr, result);
}

} // namespace ep
