#include "Engine/Effect/BEffectMod.h"

#include <algorithm>
#include <iterator>

// Initialize reaches here too (BSoundObj::Initialize runs UpdateSampleRate).
void BEffectMod::UpdateSampleRate(float rate) {
    BEffectPassThrough::UpdateSampleRate(rate);
    std::fill(std::begin(m_lfoUpdateRate), std::end(m_lfoUpdateRate), sampleRate);
}
