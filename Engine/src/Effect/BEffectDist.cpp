#include "Engine/Effect/BEffectDist.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectDist::DampingFilter::SetDamping(float cutoff, float resonance) {
    // The targets unclamped, as the block gives them: the setters of the modulatable filter
    // would limit them to 0..1.
    cutoffUnity = cutoff;
    qUnity = resonance;
    SetFilterInt(cutoff, resonance);
    smoothCutoffUnity = cutoff;
    smoothQUnity = resonance;
}

// The filter is designed at once, so that an application before Initialize has a prototype.
BEffectDist::BEffectDist() noexcept { m_damping.Initialize(sampleRate); }

void BEffectDist::Initialize(float rate) {
    BEffectPassThrough::Initialize(rate);
    m_damping.Initialize(rate);
}

void BEffectDist::Reset() {
    BEffectPassThrough::Reset();
    BEffectBase::Reset();
    m_damping.Reset();
}

void BEffectDist::CopyCoefficients(BSoundObj* from) {
    const BEffectDist* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    drive = other->drive;
    type = other->type;
    m_damping.CopyCoefficients(const_cast<DampingFilter*>(&other->m_damping));
}
