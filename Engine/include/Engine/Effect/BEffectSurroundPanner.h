#pragma once
// BEffectSurroundPanner: the surround panner (type 6, class id 0x40600). It spreads its input
// channels over the channels of a speaker set-up; until the panning law comes, each output
// channel takes input channel (c mod inputs). Its output channel count (set by the caller from
// the bus or group layout) decides a group's channel count. Pool-allocated, owned by a BSoundObjContainer; threads as BEffectBase.

#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BSurroundField.h"

#include <cstdint>

class BEffectSurroundPanner : public BEffectBase {
public:
    static constexpr int kNumSetups = BSurroundField::kNumPresets;

    // Output channels of a speaker set-up (its speakers); 0 outside 0..41.
    static int ChannelsOfSetup(int setup) noexcept;

    // ---- conversions (any thread) ----
    // Size 0.1..1.
    static float NatToUnity_Size(float x);
    static float UnityToNat_Size(float u);
    // LFE gain -36..36 dB.
    static float NatToUnity_Gain(float x);
    static float UnityToNat_Gain(float u);
    // Offset angle -1..1 shown as -180..180.
    static void NatToDisplay_Azi(float x, char* text);
    static float DisplayToNat_Azi(char* text);

    // Set-ups outside 0..41 are ignored.
    void SetSpeakerSetup(int setup) noexcept;
    int GetSpeakerSetup() const noexcept { return m_setup; }
    void CopyCoefficients(BSoundObj* from) override;
    void Process(BProcessData& data, bool replace) override;

private:
    std::int32_t m_setup = 0;
};
