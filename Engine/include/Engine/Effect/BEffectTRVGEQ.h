#pragma once
// BEffectTRVGEQ: the console equaliser over the core OV::DSP::CSL::G_EQ. Its natural values are
// the core's unity values; the conversions between them and display text go through the core
// (real format). Callable from any thread; the core's shared records keep the last converted
// value. The running object joins this class with its subsystem.

#include "dsp/G_EQ.h"

class BEffectTRVGEQ {
public:
    // [control] The equaliser's magnitude over `count` points spread evenly over ten octaves
    // from about 21.5 Hz (f = 2^(10 j / count + 4.4285)): the product of |H| of the core's active
    // sections of channel 0 at each point; every value 1 with no section active.
    void GetMagnitudeResponse(double* values, int count) const;

    OV::DSP::CSL::G_EQ core;
    float sampleRate = 44100.0f;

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
