#pragma once
// BEffectMirrinDelay: the Mirrin delay (effect type 43) over the core OV::DSP::FXFDelay. Its
// conversions, named by the parameter property table: the time on its own, the other natural
// values as the core's unity values shown through the core (real format); stateless, callable
// from any thread. The block stores its values raw in the template's core (its delay mode
// choosing which) and keeps them in tag order as last applied (SetCoreParameter); a running copy
// takes them when it copies the template's coefficients (the core applies each raw value that
// differs from its own). Every Initialize puts the core's fixed defaults in place. The core's
// tail keeps the effect reporting signal after its input stops; the dry signal mixes through the
// base's dry level. Pool-allocated, owned by a BSoundObjContainer; threads as IDSPCoreWrapper,
// except that the core takes its smoothers and its delay memory (about 25 MB at 48 kHz) from the
// general heap when it is built, re-rated and destroyed: the slot builders make and free these
// objects off the audio thread only (BuiltOffAudioThread).

#include "Engine/Effect/IDSPCoreWrapper.h"

#include "dsp/FXFDelay.h"

#include <cstdint>

class BEffectMirrinDelay : public OV::IDSPCoreWrapper<OV::DSP::FXFDelay, BEffectBase> {
public:
    // The effect type (BParFX::typeMirrinDelay).
    static constexpr std::int32_t kEffectType = 43;

    // Whether a slot builder on the audio thread must leave a slot alone: its block asks for this
    // effect, or it holds one of these objects (effect type `heldType`, 0 for none). Such a slot
    // keeps what it holds until the next rebuild on the control side.
    static constexpr bool BuiltOffAudioThread(std::int32_t wantedType, std::int32_t heldType) noexcept
    {
        return wantedType == kEffectType || heldType == kEffectType;
    }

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

    // [control] The wrapper's Initialize, then the core's fixed defaults through setParameter
    // (stored as the wrapper's values too).
    void Initialize(float rate) override;

    bool CanDoDryWet() const override { return true; }
    // [audio] The wrapper's copy (the core applies the template's differing raw values), then the
    // values in tag order.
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
    float m_blockValues[kNumCoreParameters] = {};
};
