#pragma once
// BEffectSends: the send-levels effect (type 12). It is not processed itself: the bus chain
// reads its levels and ramps its output into the send effects and the side-chain input. Per send
// slot a target level (from the block) and a current level (ramped by the audio path), and the
// same for the side-chain feed. Pool-allocated, owned by a BSoundObjContainer; targets are set on
// the control thread, current levels belong to the audio thread.

#include "Engine/Effect/BEffectBase.h"

#include <atomic>

class BEffectSends : public BEffectBase {
public:
    static constexpr int kNumSends = 8;

    BEffectSends() noexcept;

    void CopyCoefficients(BSoundObj* from) override;
    // [control] The current levels take the targets at once; the object that copies this one's
    // coefficients next does the same instead of ramping.
    void AnticipateVolumeSmoothing() override;
    void Process(BProcessData& data, bool replace) override;

    float targetLevel[kNumSends];
    float currentLevel[kNumSends];
    float sideChainTarget = 1.0f;
    float sideChainCurrent = 1.0f;

private:
    void jumpToTargets() noexcept;
    std::atomic<bool> m_jumpPending{false};
};
