#pragma once
// BEffectSends: the send-levels effect (type 12). It is not processed itself: the bus chain or
// the voice path reads its levels and ramps its input into the send effects and the side-chain
// inputs. Per send slot a target level (from the block) and a current level (ramped by the audio
// path), and the same for the 17 side-chain feeds (insert buses 0..15, then the main bus).
// Pool-allocated, owned by a BSoundObjContainer (a voice's copy lives in its voice-object block);
// targets are set on the control thread, current levels belong to the audio thread.

#include "Engine/Effect/BEffectBase.h"

#include <atomic>

class BEffectSends : public BEffectBase {
public:
    static constexpr int kNumSends = 8;
    static constexpr int kNumSideChains = 17;
    // The side-chain feed of the instrument's main bus; 0..15 feed insert buses 0..15.
    static constexpr int kMainBusSideChain = 16;

    BEffectSends() noexcept;

    // [audio] The base's copy, then the send and side-chain targets.
    void CopyCoefficients(BSoundObj* from) override;
    // [control] The base's Reset, then every current level takes its target.
    void Reset() override;
    // [control] Takes over the other's current out, dry, send and side-chain levels.
    void CopyCoeffVolumeSmooting(BSoundObj* from) override;
    // [control] The current levels take the targets at once; the object that copies this one's
    // coefficients next does the same instead of ramping.
    void AnticipateVolumeSmoothing() override;
    void Process(BProcessData& data, bool replace) override;

    float targetLevel[kNumSends];
    float currentLevel[kNumSends];
    float sideChainTarget[kNumSideChains];
    float sideChainCurrent[kNumSideChains];

private:
    void jumpToTargets() noexcept;
    std::atomic<bool> m_jumpPending{false};
};
