#pragma once
// BEffectMirrinDelay: the Mirrin delay (effect type 43) over the core OV::DSP::FXFDelay. Its
// conversions, named by the parameter property table: the time on its own, the other natural
// values as the core's unity values shown through the core (real format); stateless, callable
// from any thread. The running object embeds the core, whose raw parameters the block stores
// (its delay mode choosing which), and keeps the block's unity values in tag order as last
// applied (SetCoreParameter); until the core processes, the signal passes through.
// Pool-allocated, owned by a BSoundObjContainer; both stores while the object is applied, not
// while it processes.

#include "Engine/Effect/BEffectPassThrough.h"

#include "dsp/FXFDelay.h"

class BEffectMirrinDelay : public BEffectPassThrough {
public:
    // The core's values, in the order of their tags 373..386.
    enum CoreParameter : int {
        kTime,
        kFeedback,
        kLowCut,
        kHighCut,
        kSaturation,
        kTapeAge,
        kTapeFlutter,
        kQuality,
        kDepth,
        kRate,
        kBBDType,
        kDiffAmount,
        kDiffSize,
        kDiffMovement,
        kNumCoreParameters
    };

    // [control] A unity value of the core; the time on the scale of NatToUnity_Time. Indices
    // outside the list are ignored (read back as 0).
    void SetCoreParameter(int index, float unity) noexcept;
    float GetCoreParameter(int index) const noexcept;

    OV::DSP::FXFDelay& GetCore() noexcept { return m_delay; }
    const OV::DSP::FXFDelay& GetCore() const noexcept { return m_delay; }

    bool CanDoDryWet() const override { return true; }
    void CopyCoefficients(BSoundObj* from) override;

    // Delay time 0..2000 ms (half the core's longest time); no lower clamp.
    static float NatToUnity_Time(float x);
    static float UnityToNat_Time(float u);
    // Low cut 10..1000 Hz.
    static void UnityToDisplay_Lowcut(float u, char* text);
    static float DisplayToUnity_Lowcut(char* text);
    // High cut 200..20000 Hz.
    static void UnityToDisplay_Highcut(float u, char* text);
    static float DisplayToUnity_Highcut(char* text);
    // Feedback 0..120 %.
    static void UnityToDisplay_Feedback(float u, char* text);
    static float DisplayToUnity_Feedback(char* text);
    // Modulation rate 0.1..10 Hz.
    static void UnityToDisplay_Rate(float u, char* text);
    static float DisplayToUnity_Rate(char* text);
    // Diffusion size 1..10.
    static void UnityToDisplay_DiffSize(float u, char* text);
    static float DisplayToUnity_DiffSize(char* text);
    // Diffusion movement 0..10.
    static void UnityToDisplay_DiffMovement(float u, char* text);
    static float DisplayToUnity_DiffMovement(char* text);
    // Labels of the quality ("Crunch", "Low", "Medium", "High") and bucket-brigade type ("Grunge",
    // "Dark", "Warm", "Clean") in four quarters; typed in as percentages.
    static void NatToDisplay_Quality(float x, char* text);
    static void NatToDisplay_BBD(float x, char* text);

private:
    // Embedded first, right after the effect base.
    OV::DSP::FXFDelay m_delay;
    float m_core[kNumCoreParameters] = {};
};
