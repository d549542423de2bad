/*
 * Copies settings between effects of this family and tells which template instance serves a given
 * channel count. CopyCoefficients changes nothing when fxsettings::CopyBase yields null for the
 * source.
 */
#include "Engine/Effect/BEffectDYX.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectDYXBase::CopySettings(const BEffectDYXBase& other) noexcept {
    morph = other.morph;
    wet = other.wet;
    morphMapIdx = other.morphMapIdx;
    linearPhase = other.linearPhase;
}

bool BEffectDYXBase::CanHandleNumChannels(int channels) const {
    if (channels < 0 || channels > 16)
        return false;
    // No instance exists for 11 channels, so 11 is matched against 12, and 0 against 1. Keep this
    // in step with the instantiations below.
    const int built = channels <= 1 ? 1 : channels == 11 ? 12 : channels;
    return built == GetDYXChannels();
}

template <int N>
void BEffectDYX<N>::CopyCoefficients(BSoundObj* from) {
    if (const BEffectDYX<N>* other = fxsettings::CopyBase(*this, from))
        CopySettings(*other);
}

template class BEffectDYX<1>;
template class BEffectDYX<2>;
template class BEffectDYX<3>;
template class BEffectDYX<4>;
template class BEffectDYX<5>;
template class BEffectDYX<6>;
template class BEffectDYX<7>;
template class BEffectDYX<8>;
template class BEffectDYX<9>;
template class BEffectDYX<10>;
template class BEffectDYX<12>;
template class BEffectDYX<13>;
template class BEffectDYX<14>;
template class BEffectDYX<15>;
template class BEffectDYX<16>;
