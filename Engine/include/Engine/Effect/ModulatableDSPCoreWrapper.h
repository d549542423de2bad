#pragma once
// ModulatableDSPCoreWrapper: an effect object around a modulation-effect core whose LFO rate can
// follow the host tempo. The engine hands it the block's rate and note unit whenever it applies
// the block; the wrapper sends the core only the values that changed since it last sent them.
// Traits name the core type and its parameter ids. Pool-allocated, owned by a
// BSoundObjContainer; setSyncableLFORate on the editing side while the object is applied, the
// core's pending values taken at the start of each processed block.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEngine;

template <class Traits>
class ModulatableDSPCoreWrapper : public BEffectPassThrough {
public:
    using Core = typename Traits::Core;

    ModulatableDSPCoreWrapper() noexcept;

    // A free rate (unit 0, 22 or outside 0..22) reaches the core as its position; a note unit as
    // sync on, denominator, count and triplet; and the engine's tempo. Every value sent is
    // limited to 0..1 (the tempo excepted).
    void setSyncableLFORate(BEngine* engine, float rate, std::int32_t noteUnit) noexcept;

    Core& GetCore() noexcept { return m_core; }
    const Core& GetCore() const noexcept { return m_core; }

    void CopyCoefficients(BSoundObj* from) override;
    void Process(BProcessData& data, bool replace) override;

private:
    enum Quantity { kFreeRate, kSyncOn, kCount, kDenominator, kTriplet, kNumQuantities };
    void send(Quantity quantity, unsigned id, float value) noexcept;

    Core m_core;
    float m_sent[kNumQuantities];
    double m_sentTempo;
};
