#pragma once
// BFilterTemplateIDSPCore<Core>: a core-backed engine filter short of its type mapping. Binds the
// two generic filter controls (cutoff and resonance, normalised) and their modulation buffers to
// the core's parameter indices, and forwards the display conversion and the magnitude response
// to the core. The concrete class (BFilterSV1, BFilterLadder, ...) adds setTypeFromTessoraEnum
// and its own setters. Threads as BFilterBase_IDSPCore.
//
// What a filter core declares (checked by IDSPFilterCore):
//   static constexpr unsigned kNumParameters, kCutoffIndex, kResonanceIndex (both below
//   kNumParameters); the tParameters enumeration with static UnityToNat / NatToUnity
//   (index, value); getMagnitudeResponse(double* out, int count) on the display grid, or, for the
//   extended-range cores, getMagnitudeResponse(double* out, int count, bool flag).

#include "Engine/Effect/IDSPCoreWrapper.h"
#include "Engine/Filter/BFilterBase_IDSPCore.h"

#include <cmath>
#include <concepts>

template <class C>
concept IDSPFilterCore =
    std::derived_from<C, OV::FXPLUGIN::IDSPCore4Tessora> &&
    requires(float x) {
        { C::kNumParameters } -> std::convertible_to<unsigned>;
        { C::kCutoffIndex } -> std::convertible_to<unsigned>;
        { C::kResonanceIndex } -> std::convertible_to<unsigned>;
        { C::NatToUnity(static_cast<typename C::tParameters>(C::kCutoffIndex), x) } -> std::convertible_to<float>;
    } && (C::kCutoffIndex < C::kNumParameters) && (C::kResonanceIndex < C::kNumParameters) &&
    (requires(C& c, double* out, int count) { c.getMagnitudeResponse(out, count); } ||
     requires(C& c, double* out, int count) { c.getMagnitudeResponse(out, count, true); });

template <IDSPFilterCore Core>
class BFilterTemplateIDSPCore : public OV::IDSPCoreWrapper<Core, BFilterBase_IDSPCore> {
public:
    static constexpr unsigned kCutoffIndex = Core::kCutoffIndex;
    static constexpr unsigned kResonanceIndex = Core::kResonanceIndex;
    // The extended-range cores answer the three-argument response only.
    static constexpr bool kExtendedResponse = requires(Core& c, double* out, int count) {
        c.getMagnitudeResponse(out, count, true);
    };

    // Cutoff first, then resonance, each to the core and into the stored values.
    void setFilter(float cutoff, float resonance) override
    {
        this->setParameter(kCutoffIndex, cutoff);
        this->setParameter(kResonanceIndex, resonance);
    }
    void setModDataCutoff(float* data, bool constant) override { this->attachModulation(kCutoffIndex, data, constant); }
    void setModDataReso(float* data, bool constant) override { this->attachModulation(kResonanceIndex, data, constant); }

    float GetCurCutoffUnity() const override { return this->m_paramValues[kCutoffIndex]; }
    float GetCurQUnity() const override { return this->m_paramValues[kResonanceIndex]; }

    // The core's own law, used when a cutoff is typed in Hz. Finite as the base promises: a
    // frequency the law cannot map (0 Hz on a logarithmic law) reads as the nearer end.
    float GetCuttofDisplay2UnityInt(float hz) const override
    {
        const float u = Core::NatToUnity(static_cast<typename Core::tParameters>(kCutoffIndex), hz);
        if (std::isnan(u))
            return 0.0f;
        if (std::isinf(u))
            return u < 0.0f ? 0.0f : 1.0f;
        return u;
    }

    using BFilterBase::GetMagnitudeResponse;
    // [control] The core's response on the display grid (the extended-range form with true).
    void GetMagnitudeResponse(double* out, int count) override
    {
        if constexpr (kExtendedResponse)
            this->m_core.getMagnitudeResponse(out, count, true);
        else
            this->m_core.getMagnitudeResponse(out, count);
    }
    void GetMagnitudeResponse(double* out, int count, bool flag)
        requires kExtendedResponse
    {
        this->m_core.getMagnitudeResponse(out, count, flag);
    }
};
