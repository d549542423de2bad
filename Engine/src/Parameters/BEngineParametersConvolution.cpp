// The convolution tags 402..408 of the parameter dispatchers, at the instrument level only, on the
// send-or-bus slot (and an output channel's slots). Reads and writes need a convolution slot.
// A write stores the value at once but asks for the rebuild only when the caller says final:
// rebuilding reloads and reshapes the impulse, far too slow to follow every step of a drag.

#include "Parameters/BEngineParameters.h"

#include "Engine/Parameters/BParFX.h"

namespace {

ep::EffectFloat fieldOf(BParFX& fx, int tag) noexcept {
    BParFXIRC& irc = fx.irc;
    float* value = nullptr;
    switch (tag) {
    case 402: value = &irc.preDelay; break;
    case 403: value = &irc.lengthRatio_ER; break;
    case 404: value = &irc.freqLowPass_ER; break;
    case 405: value = &irc.freqHighPass_ER; break;
    case 406: value = &irc.lengthRatio_LR; break;
    case 407: value = &irc.freqLowPass_LR; break;
    case 408: value = &irc.freqHighPass_LR; break;
    default: return {};
    }
    return {BParFX::typeConvolution, value};
}

} // namespace

namespace ep {

bool IsConvolutionTag(BParTag tag) noexcept { return tag >= 402 && tag <= 408; }

bool GetConvolutionPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    out = OwnTypeAnswer(conv, o.fx != nullptr ? OwnTypeValue(*o.fx, fieldOf(*o.fx, conv.Tag())) : nullptr);
    return true;
}

void SetConvolutionPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    float* value = o.fx != nullptr ? OwnTypeValue(*o.fx, fieldOf(*o.fx, w.conv.Tag())) : nullptr;
    if (StoreOwnType(w, value, nullptr, result))
        result.noRebuildYet = true;
}

} // namespace ep
