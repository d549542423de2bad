#pragma once
// BEffectTRVGEQ: the console equaliser (effect type 27) over the core OV::DSP::CSL::G_EQ (16
// normalised parameters: 0 HF gain, 1 HF frequency, 2 HF switch, 3..5 HMF gain, frequency, Q,
// 6..8 LMF gain, frequency, Q, 9 LF gain, 10 LF frequency, 11 LF switch, 12..15 the core's own).
// Its natural values are the core's unity values; the conversions between them and display text
// go through the core (real format), callable from any thread (the core's conversion table is
// only read). The effect block reaches the core in one setGModeParameters call
// and the stored values directly. In groups, ten modulation targets drive the bands' gains,
// frequencies and Qs at control steps. Pool-allocated, owned by a BSoundObjContainer; threads as
// IDSPCoreWrapper.

#include "Engine/Effect/IDSPCoreWrapper.h"

#include "dsp/G_EQ.h"

class BEffectTRVGEQ : public OV::IDSPCoreWrapper<OV::DSP::CSL::G_EQ, BEffectBase> {
public:
    // The values the effect block sets: indexes 0..11.
    static constexpr unsigned kNumMirrored = 12;
    static constexpr int kNumModulationTargets = 10;
    static constexpr unsigned kNumDisplayBiquads = OV::DSP::CSL::G_EQ::kMaxSections;

    // [control] The equaliser's magnitude over `count` points spread evenly over ten octaves
    // from about 21.5 Hz (f = 2^(10 j / count + 4.4285)) at the object's sample rate: the
    // product of |H| of the core's active sections of channel 0 at each point, which it takes
    // into the display biquads; every value 1 with no section active.
    void GetMagnitudeResponse(double* values, int count);

    // [control] A stored value written without reaching the core (the block's values reach it
    // through setGModeParameters); an index past the block's twelve is ignored.
    void setParameterMirror(unsigned index, float value) noexcept
    {
        if (index < kNumMirrored)
            m_paramValues[index] = value;
    }

    // [audio] Connects (null: disconnects) modulation target 0..9 for the current block: LF
    // gain and frequency, LMF gain, frequency and Q, HMF gain, frequency and Q, HF gain and
    // frequency, in that order. A buffer holds one normalised value per control step.
    void SetModulationTarget(int target, const float* buffer, bool constant = false) noexcept;
    // The core parameter a modulation target drives; -1 outside 0..9.
    static int ModulationTargetIndex(int target) noexcept;
    // What target 0..9 is connected to this block (null and false outside 0..9).
    const float* GetModulationBuffer(int target) const noexcept
    {
        const int index = ModulationTargetIndex(target);
        return index >= 0 ? m_modData[index] : nullptr;
    }
    bool IsModulationConstant(int target) const noexcept
    {
        const int index = ModulationTargetIndex(target);
        return index >= 0 && m_modConstant[index];
    }

    // The object's own rate; open for the display, which may draw the response at another.
    using BSoundObj::sampleRate;

    // Coefficient records of the last GetMagnitudeResponse.
    OV::DSP::CSL::Biquad displayBiquads[kNumDisplayBiquads] = {};
    unsigned int numDisplayBiquads = 0;

    // HF gain -20..20 dB.
    static void UnityToDisplay_HFGain(float u, char* text);
    static float DisplayToUnity_HFGain(char* text);
    // HF frequency 1500..22000 Hz.
    static void UnityToDisplay_HFFreq(float u, char* text);
    static float DisplayToUnity_HFFreq(char* text);
    // HMF gain -20..20 dB.
    static void UnityToDisplay_HMFGain(float u, char* text);
    static float DisplayToUnity_HMFGain(char* text);
    // HMF frequency 600..7000 Hz.
    static void UnityToDisplay_HMFFreq(float u, char* text);
    static float DisplayToUnity_HMFFreq(char* text);
    // HMF Q 0.7..2.5.
    static void UnityToDisplay_HMFQ(float u, char* text);
    static float DisplayToUnity_HMFQ(char* text);
    // LMF gain -20..20 dB.
    static void UnityToDisplay_LMFGain(float u, char* text);
    static float DisplayToUnity_LMFGain(char* text);
    // LMF frequency 199.96..2500 Hz.
    static void UnityToDisplay_LMFFreq(float u, char* text);
    static float DisplayToUnity_LMFFreq(char* text);
    // LMF Q 0.7..2.5.
    static void UnityToDisplay_LMFQ(float u, char* text);
    static float DisplayToUnity_LMFQ(char* text);
    // LF gain -20..20 dB.
    static void UnityToDisplay_LFGain(float u, char* text);
    static float DisplayToUnity_LFGain(char* text);
    // LF frequency 40.02..600 Hz.
    static void UnityToDisplay_LFFreq(float u, char* text);
    static float DisplayToUnity_LFFreq(char* text);

};
