#pragma once
// OV::DSP::CSL::G_BusComp: the console bus compressor core, 11 normalised parameters, 10 the
// current gain reduction (read only). Embedded in its effect object and driven by it (threads as
// IDSPCore4Tessora); with a key its inputs are the audio channels, then two key channels. Its
// static parameter conversions read the static table sDummyFXParam, one entry per parameter,
// filled at library start-up (threshold and make-up carry curves), shared by every instance; a
// conversion stores the normalised value in the entry (relaxed atomic accesses, so conversions
// on several threads do not race). The stepped parameters (attack, release, ratio) take six
// steps with fixed labels.

#include "dsp/CSLFXParameter.h"
#include "dsp/GainReductionCore.h"

namespace OV::DSP::CSL {

class G_BusComp : public GainReductionCore<11, 10> {
public:
    enum eParameters : int { kThreshold = 0, kMakeup = 1 };
    using Parameter = eParameters;
    // One table entry per parameter.
    static constexpr int kNumRecords = 11;
    static constexpr int kNumSteps = 6;

    // minimum + u (maximum - minimum) of the entry (threshold -20..20 dB, make-up -5..20 dB,
    // 2..4 0..5, the rest 0..1); stores u in the entry. The entry's curve is not used. -1 for an
    // index without an entry.
    static float UnityToNat(eParameters index, float u);
    static float UnityToNat(int index, float u) { return UnityToNat(static_cast<eParameters>(index), u); }
    // The inverse clamped to 0..1; stores it. -1 for an index without an entry.
    static float NatToUnity(eParameters index, float x);
    static float NatToUnity(int index, float x) { return NatToUnity(static_cast<eParameters>(index), x); }
    // The value the entry holds (2.0 for entries 2..4 until their first conversion); -1 for an
    // index without an entry.
    static float LastUnity(int index);

    // The curves of threshold and make-up, over the knots FXParameter<11>::s_fNormValues.
    static constexpr double s_cfThreshCurve[11] = {-18.6, -14.88, -11.16, -7.44, -3.72, 0.0,
                                                   3.72,  7.44,   11.16,  14.88, 18.6};
    static constexpr double s_cfMakeupCurve[11] = {-5.25, -2.625, 0.0,    2.625,  5.25, 7.875,
                                                   10.5,  13.125, 15.75, 18.375, 21.0};
    // Filled at library start-up.
    static FXParameter<11> sDummyFXParam[kNumRecords];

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
