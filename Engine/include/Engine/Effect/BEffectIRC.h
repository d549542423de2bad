#pragma once
// BEffectIRC: the convolution effect (effect type 45). An edit-only object: it keeps the
// settings SetIRC gives it (the impulse-response file and how to shape it) for the convolution
// engine that loads and runs the response; the signal passes through. Pool-allocated, owned by a
// BSoundObjContainer; SetIRC on the control thread (it copies the file name). The value
// conversions (natural value, unity value, display text) are stateless and callable from any
// thread.

#include "Core/BFileName.h"
#include "Engine/Effect/BEffectPassThrough.h"

class BEffectIRC : public BEffectPassThrough {
public:
    // Pre-delay 0..300 ms.
    static float NatToUnity_PDl(float x);
    static float UnityToNat_PDl(float u);
    // Impulse size 0.5..1.5.
    static float NatToUnity_Len(float x);
    static float UnityToNat_Len(float u);
    // Equaliser frequency 20 Hz..20 kHz, logarithmic, clamped.
    static float NatToUnity_EQFreq(float x);
    static float UnityToNat_EQFreq(float u);

    static constexpr int kNumEnvPoints = 8;

    // The early (ER) and late (LR) parts of the response each have a length ratio and a
    // low-pass and high-pass frequency; the envelope has eight times and levels.
    struct Settings {
        BFileName irFile;
        float sampleRateDecFactor = 0.0f;
        int convolutionBlockSize = 0;
        float preDelay = 0.0f;
        float lengthRatioER = 0.0f;
        float freqLowPassER = 0.0f;
        float freqHighPassER = 0.0f;
        float lengthRatioLR = 0.0f;
        float freqLowPassLR = 0.0f;
        float freqHighPassLR = 0.0f;
        bool reverse = false;
        bool autoGain = false;
        bool preserveLengthIR = false;
        bool bypassLatencyCompensation = false;
        float erLrCrossPoint = 0.0f;
        bool envActive = false;
        float envTime[kNumEnvPoints] = {};
        float envLevel[kNumEnvPoints] = {};
    };

    // [control]
    void SetIRC(const BFileName& irFile, float sampleRateDecFactor, int convolutionBlockSize, float preDelay,
                float lengthRatioER, float freqLowPassER, float freqHighPassER, float lengthRatioLR,
                float freqLowPassLR, float freqHighPassLR, bool reverse, bool autoGain, bool preserveLengthIR,
                bool bypassLatencyCompensation, float erLrCrossPoint, bool envActive,
                const float (&envTime)[kNumEnvPoints], const float (&envLevel)[kNumEnvPoints]);
    const Settings& GetSettings() const noexcept { return m_settings; }

    bool CanDoDryWet() const override { return true; }

private:
    Settings m_settings;
};
