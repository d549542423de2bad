#pragma once
// BEffectTRVGEQ: the console equaliser (effect type 27) over the core OV::DSP::CSL::G_EQ. Its
// natural values are the core's unity values; the conversions between them and display text go
// through the core (real format), callable from any thread (the core's shared records keep the
// last converted value). The running object takes the block's twelve values at once through the
// core's setGModeParameters and keeps them in a parameter mirror by the core's parameter indexes
// (0 HF gain, 1 HF frequency, 2 HF switch, 3..5 HMF gain, frequency, Q, 6..8 LMF gain,
// frequency, Q, 9 LF gain, 10 LF frequency, 11 LF switch). Pool-allocated, owned by a
// BSoundObjContainer; threads as BEffectBase; the signal passes through until the core
// processes.

#include "Engine/Effect/BEffectPassThrough.h"

#include "dsp/G_EQ.h"

class BEffectTRVGEQ : public BEffectPassThrough {
public:
    static constexpr unsigned kNumMirrored = 12;

    // [control] The equaliser's magnitude over `count` points spread evenly over ten octaves
    // from about 21.5 Hz (f = 2^(10 j / count + 4.4285)) at the object's sample rate: the
    // product of |H| of the core's active sections of channel 0 at each point; every value 1
    // with no section active.
    void GetMagnitudeResponse(double* values, int count) const;

    // The mirror: the value last applied at a core index; 0 for an index past the mirror.
    float getParameter(unsigned index) const { return index < kNumMirrored ? m_mirror[index] : 0.0f; }
    // [control] Records a value applied to the core; an index past the mirror is ignored.
    void setParameterMirror(unsigned index, float value) noexcept
    {
        if (index < kNumMirrored)
            m_mirror[index] = value;
    }
    // [audio] From the template: the base's coefficients, the core's sections and values, the mirror.
    void CopyCoefficients(BSoundObj* from) override;

    OV::DSP::CSL::G_EQ core;
    // The object's own rate; open for the display, which may draw the response at another.
    using BSoundObj::sampleRate;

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

private:
    float m_mirror[kNumMirrored] = {};
};
