#pragma once
// ModulatableDSPCoreWrapper: an effect object around a core whose parameters are values 0..1 by
// index (the modulation-effect cores, the transparent limiter and Boostane GT). Applying a block
// goes through a cache of the last value per core parameter: a value equal to the cached one is
// not sent again. For the cores whose LFO rate can follow the host tempo the engine hands it the
// block's rate and note unit. Traits name the core type, its number of parameter indexes and,
// for the tempo-synced cores, the ids of the rate. Pool-allocated, owned by a
// BSoundObjContainer; parameters on the editing side while the object is applied, a core's
// pending values taken at the start of each processed block.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEngine;

template <class Traits>
class ModulatableDSPCoreWrapper : public BEffectPassThrough {
public:
    using Core = typename Traits::Core;
    static constexpr unsigned kNumCoreParameters = Traits::kNumCoreParameters;

    // Builds the core and runs its onInit() where it has one (IsCoreReady tells the outcome).
    ModulatableDSPCoreWrapper() noexcept;

    // [control] A free rate (unit 0, 22 or outside 0..22) reaches the core as its position; a
    // note unit as sync on, denominator, count and triplet; and the engine's tempo. Every value
    // sent is limited to 0..1 (the tempo excepted). Nothing for a core without a synced rate.
    void setSyncableLFORate(BEngine* engine, float rate, std::int32_t noteUnit) noexcept;

    // [control] Sends value to core parameter index unless the cache holds exactly that value
    // (a NaN never does): the core takes it limited to 0..1 (NaN as 0), the cache unlimited.
    // True when it was sent. Indexes past the cache are ignored. The cache of a fresh object
    // holds 0, so a first 0 is not sent and the core keeps its own initial value.
    bool setCachedParameter(unsigned index, float value) noexcept;
    // The cached value; 0 for an index past the cache.
    float getCachedParameter(unsigned index) const noexcept
    {
        return index < kNumCoreParameters ? m_cache[index] : 0.0f;
    }

    Core& GetCore() noexcept { return m_core; }
    const Core& GetCore() const noexcept { return m_core; }
    bool IsCoreReady() const noexcept { return m_coreReady; }

    // A side-chain key can be routed in only while the side-chain flag is set (the side-chain
    // variants set it; the others leave it clear).
    bool CanHaveExternalKey() const override { return sideChain; }
    bool sideChain = false;
    // The core's own mode, as read back after its mode switch was sent (the transparent limiter
    // and Boostane GT).
    bool modeFlag = false;

    void CopyCoefficients(BSoundObj* from) override;
    void Process(BProcessData& data, bool replace) override;

private:
    enum Quantity { kFreeRate, kSyncOn, kCount, kDenominator, kTriplet, kNumQuantities };
    void send(Quantity quantity, unsigned id, float value) noexcept;

    // Embedded first, right after the effect base.
    Core m_core;
    bool m_coreReady = false;
    float m_cache[kNumCoreParameters] = {};
    float m_sent[kNumQuantities];
    double m_sentTempo;
};
