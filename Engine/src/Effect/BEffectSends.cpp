/*
 * Holds a target and a current level for the sends and side chains, while Process leaves the audio
 * alone. CopyCoefficients brings in new targets; Reset and AnticipateVolumeSmoothing make the
 * current levels jump to them.
 */
#include "Engine/Effect/BEffectSends.h"

BEffectSends::BEffectSends() noexcept {
    for (int i = 0; i < kNumSends; ++i) {
        targetLevel[i] = 1.0f;
        currentLevel[i] = 1.0f;
    }
    for (int i = 0; i < kNumSideChains; ++i) {
        sideChainTarget[i] = 1.0f;
        sideChainCurrent[i] = 1.0f;
    }
}

void BEffectSends::CopyCoefficients(BSoundObj* from) {
    auto* other = dynamic_cast<BEffectSends*>(from);
    if (other == nullptr || other == this)
        return;
    for (int i = 0; i < kNumSends; ++i)
        targetLevel[i] = other->targetLevel[i];
    for (int i = 0; i < kNumSideChains; ++i)
        sideChainTarget[i] = other->sideChainTarget[i];
    BEffectBase::CopyCoefficients(from);
    // The exchange clears the other object's flag, so one request causes one jump here. It has to
    // follow the copying of the targets, or the jump would land on the old ones.
    if (other->m_jumpPending.exchange(false, std::memory_order_acq_rel))
        jumpToTargets();
}

void BEffectSends::Reset() {
    BEffectBase::Reset();
    jumpToTargets();
}

void BEffectSends::CopyCoeffVolumeSmooting(BSoundObj* from) {
    BEffectBase::CopyCoeffVolumeSmooting(from);
    auto* other = dynamic_cast<BEffectSends*>(from);
    if (other == nullptr || other == this)
        return;
    for (int i = 0; i < kNumSends; ++i)
        currentLevel[i] = other->currentLevel[i];
    for (int i = 0; i < kNumSideChains; ++i)
        sideChainCurrent[i] = other->sideChainCurrent[i];
}

void BEffectSends::AnticipateVolumeSmoothing() {
    BEffectBase::AnticipateVolumeSmoothing();
    jumpToTargets();
    // Pairs with the exchange in CopyCoefficients, through which the object that copies from this
    // one jumps too.
    m_jumpPending.store(true, std::memory_order_release);
}

void BEffectSends::jumpToTargets() noexcept {
    for (int i = 0; i < kNumSends; ++i)
        currentLevel[i] = targetLevel[i];
    for (int i = 0; i < kNumSideChains; ++i)
        sideChainCurrent[i] = sideChainTarget[i];
}

// The chain feeds the sends itself (the signal is left untouched here).
void BEffectSends::Process(BProcessData&, bool) {}
