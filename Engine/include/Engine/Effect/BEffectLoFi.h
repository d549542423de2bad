#pragma once
// BEffectLoFi: the lo-fi effect (effect type 9: sample and hold, quantisation, coloured noise).
// Holds the coefficients the parameter application derives from its block; voice copies and
// processing objects take them over through CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. Written on
// the control thread into a template or edit object that the audio thread does not run.

#include "Engine/Effect/BEffectPassThrough.h"

#include <atomic>
#include <cstdint>

class BEffectLoFi : public BEffectPassThrough {
public:
    // ---- conversions of the parameter property table (stateless, any thread) ----
    // The engine's sample rate for the rate conversions, stored by the parameter reader right before
    // it converts the rate tag; 0 until then, when the conversions take 44100. No code of the effect
    // writes it. Atomic, since readers and writers sit on several threads.
    static inline std::atomic<float> tmpSampleRate{0.0f};

    // Bit depth 16 x (at least 1); above 15 bits "off".
    static void NatToDisplay_Bits(float x, char* text);
    static float DisplayToNat_Bits(char* text);
    // Sample rate as a fraction of the engine rate, shown in Hz (at least 50); "off" above 0.99.
    static void NatToDisplay_Freq(float x, char* text);
    static float DisplayToNat_Freq(char* text);

    BEffectLoFi() noexcept = default;

    // [audio] The bases' levels and bypass, then every setting below.
    void CopyCoefficients(BSoundObj* from) override;
    // [control] Clears the held samples and noise states and seeds the noise from the monotonic
    // clock, so that every reset starts another noise sequence.
    void Reset() override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override
    {
        (void)left;
        Process(data, true);
        return false;
    }
    // [audio] Also while it makes noise or its hold and noise states still ring.
    bool GetHasSignal() const override;
    // [control] Fixes the noise generator's state (tests: a repeatable sequence after Reset).
    void SetNoiseSeed(std::uint32_t seed) noexcept { m_noiseState = seed; }

    // Bit reduction: on while bits is below 0.99999; the level count 2^(16 bits) is kept from the
    // last time it was on.
    bool bitReduction = false;
    float levels = 65536.0f;
    float levelsInv = 1.0f / 65536.0f;
    // Sample-rate reduction: on while rate is below 0.99999; the hold step in samples (at least 1).
    bool rateReduction = false;
    float holdStep = 1.0f;
    float holdStepTarget = 1.0f;
    bool integerSteps = false; // hold whole samples only
    float noiseCoef = 1.0f;    // noise colour filter: 1 - 0.9 colour
    float noiseLevel = 0.0f;
    float bits = 1.0f; // as stored: bit depth / 16
    float rate = 1.0f; // as stored: fraction of the sample rate
    // Per control step the bits, rate and noise values (modulation targets 92, 93, 94),
    // connected by the modulation system; null when unmodulated.
    const float* modBits = nullptr;
    const float* modRate = nullptr;
    const float* modNoise = nullptr;
    // Frames since the last sampled value; the parameter application sets it to the hold step,
    // so that the next frame is sampled.
    float holdCounter = 0.0f;

protected:
    bool FrameModulated() const noexcept override
    {
        return modBits != nullptr || modRate != nullptr || modNoise != nullptr;
    }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    static constexpr int kStateChannels = 16; // as many as the scratch channels
    float m_held[kStateChannels] = {};
    float m_noise[kStateChannels] = {}; // one-pole low-pass state of the noise
    std::uint32_t m_noiseState = 0;
};
