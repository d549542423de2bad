#pragma once
// BEffectTRVGBusComp: the console bus compressor (effect type 28) over the core
// OV::DSP::CSL::G_BusComp, and BEffectTRVGBusCompSC, its variant for bus slots that can take a
// side-chain key. Pool-allocated, owned by a BSoundObjContainer; threads as BEffectBase. The
// signal passes through the core (and the latency delay of BEffectPassThrough).

#include "Engine/Effect/BEffectPassThrough.h"

#include "dsp/G_BusComp.h"

class BEffectTRVGBusComp : public BEffectPassThrough {
public:
    BEffectTRVGBusComp() noexcept;
    ~BEffectTRVGBusComp() override = default;

    OV::DSP::CSL::G_BusComp& GetCore() noexcept { return m_core; }
    bool IsCoreReady() const noexcept { return m_coreReady; }
    // Gain-reduction read-outs for the UI; -1 until the core reports.
    float meters[2] = {-1.0f, -1.0f};

private:
    OV::DSP::CSL::G_BusComp m_core;
    bool m_coreReady = false;
};

class BEffectTRVGBusCompSC : public BEffectTRVGBusComp {
public:
    bool CanHaveExternalKey() const override { return true; }
    // The block's side-chain-input switch, given by the template update.
    bool HasExternalKey() const override { return externalKey; }
    bool externalKey = false;
};
