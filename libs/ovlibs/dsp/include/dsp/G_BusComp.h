#pragma once
// OV::DSP::CSL::G_BusComp: the console bus compressor core, 11 normalised parameters, 10 the
// current gain reduction (read only). Embedded in its effect object and driven by it (threads as
// IDSPCore4Tessora); with a key its inputs are the audio channels, then two key channels. Its
// static parameter conversions keep one record per continuous parameter {last converted unity
// value, minimum, maximum}, shared by every instance (the last value is an atomic, so conversions
// on several threads do not race); the stepped parameters (attack, release, ratio) take six steps
// with fixed labels.

#include "dsp/GainReductionCore.h"

namespace OV::DSP::CSL {

class G_BusComp : public GainReductionCore<11, 10> {
public:
    enum Parameter : int { kThreshold = 0, kMakeup = 1 };
    static constexpr int kNumRecords = 2;
    static constexpr int kNumSteps = 6;

    // Threshold -20..20 dB, make-up -5..20 dB; stores u. -1 for other indices.
    static float UnityToNat(int index, float u);
    // The inverse clamped to 0..1; stores it. -1 for other indices.
    static float NatToUnity(int index, float x);
    static float LastUnity(int index);

    // 0, 1/6, 2/6, 3/6, 4/6 or 5/6: the step below which u lies.
    static float UnityToNat_5Step(float u);
    // The label of the step UnityToNat_5Step chooses ("0.1".."30" ms, "100".."Auto" ms,
    // "1.5".."10"); text needs room for 8 bytes.
    static void UnityToDisplay_Attack(float u, char* text);
    static void UnityToDisplay_Release(float u, char* text);
    static void UnityToDisplay_Ratio(float u, char* text);
    // The step value of the label that equals text exactly; -1 for any other text.
    static float DisplayToUnity_Attack(const char* text);
    static float DisplayToUnity_Release(const char* text);
    static float DisplayToUnity_Ratio(const char* text);
};

} // namespace OV::DSP::CSL
