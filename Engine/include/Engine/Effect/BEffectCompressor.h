#pragma once
// BEffectCompressor: the compressor (effect type 2) with three gain models: classic and enhanced
// (sample-by-sample envelope compressors, optionally linked by the channels' average) and pro
// (32-frame look-ahead, peak hold, soft knee, release, two-pole attack filter, automatic make-up,
// always linked). Pool-allocated, owned by a BSoundObjContainer. SetCompressor writes
// coefficients only (plain stores); the state belongs to Process, Reset and Initialize. Voice
// copies take the coefficients through CopyCoefficients and keep their own state. The pro model
// delays by 32 frames and reports no latency for it.

#include "Engine/Effect/BEffectPassThrough.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

class BEffectCompressor : public BEffectPassThrough {
public:
    // ---- conversions of the parameter property table (stateless, any thread) ----
    // Attack 1..1000 ms.
    static float NatToUnity_Atk(float x);
    static float UnityToNat_Atk(float u);
    // Release 50..2500 ms.
    static float NatToUnity_Dcy(float x);
    static float UnityToNat_Dcy(float u);
    // Threshold -68..-3 dB.
    static float NatToUnity_Threshold(float x);
    static float UnityToNat_Threshold(float u);
    // The natural ratio is the inverse ratio, 1 (1:1) down to 1/25 (1:25); unity 0 is 1:1.
    static float NatToUnity_Ratio(float x);
    static float UnityToNat_Ratio(float u);
    // "1: 4.0".
    static void NatToDisplay_Ratio(float x, char* text);
    // "1:4" and "4" give 0.25; a negative ratio gives 1 (1:1); a text without a number gives an
    // infinite value, which NatToUnity_Ratio reads as 1:1.
    static float DisplayToNat_Ratio(char* text);

    // The values of SetCompressor, in the order of its arguments.
    struct Values {
        float threshold = 0.0f; // dB
        float ratio = 0.0f; // inverse ratio: 1 is 1:1
        float attack = 0.0f; // ms
        float release = 0.0f; // ms
        std::int32_t model = 0; // 0 classic, 1 enhanced, 2 pro
        bool stereoLink = false;
    };

    enum eModel : std::int32_t { kClassic = 0, kEnhanced = 1, kPro = 2 };
    static constexpr int kChannels = 16;
    static constexpr int kRing = 32;

    // ---- shared with the limiter: the pro model's fast approximations (any thread) ----
    // log2 from the float's exponent e and fraction m: e + m (1.34625 - 0.346247 m).
    static float FastLog2(float x) noexcept;
    // 2^x as 2^n (1 + f (0.708 + 0.248 f)), n the nearest integer.
    static float FastExp2(float x) noexcept;
    // The two-pole low pass of the attack filter at cutoff `fc` (limited to sr/24576..sr/2.125):
    // b0 = b2, b1, feed-back a1, a2 (y = b0 u + b1 u1 + b2 u2 + a1 y1 + a2 y2).
    struct LowPass {
        float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    static LowPass ProLowPass(float fc, float sampleRate) noexcept;
    // The 33-sample peak hold: the maximum of the newest value and the 32 before it, kept in a
    // 32-entry ring. Exact, and without reading back the entry just written: the ring is read in
    // chunks of 32, the older chunk as running maxima from each position to its end (`suffix`),
    // the newer one as a running maximum (`prefix`). All zero is a valid (silent) state.
    struct PeakHold {
        float ring[kRing] = {};
        float suffix[kRing] = {};
        float prefix = 0.0f;
        int pos = 0;
        float Push(float v) noexcept
        {
            pos = (pos + 1) & (kRing - 1);
            float before = prefix;
            if (pos == 0) {
                float m = ring[kRing - 1];
                suffix[kRing - 1] = m;
                for (int k = kRing - 2; k >= 0; --k)
                    suffix[k] = m = std::max(m, ring[k]);
                before = -3.402823466e+38f;
            }
            const float held = std::max(std::max(v, before), suffix[pos]);
            prefix = std::max(before, v);
            ring[pos] = v;
            return held;
        }
    };

    BEffectCompressor() noexcept = default;

    // [control] Stores the linear threshold, model and link and derives the selected model's
    // coefficients; the state stays, so the envelopes continue smoothly.
    void SetCompressor(float threshold, float ratio, float attack, float release, std::int32_t model,
                       bool stereoLink) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [control] Rate, Reset, then the pro state cleared and set up for the rate.
    void Initialize(float rate) override;
    // [control] Clears classic and enhanced state, current gains and read-out smoothing; keeps
    // the pro rings and filter states.
    void Reset() override;
    // [audio] The bases' levels and bypass, then the coefficients (never state).
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] The common frame: the selected model over the block into the scratch channels,
    // then the out stage.
    void Process(BProcessData& data, bool replace) override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override
    {
        (void)left;
        Process(data, true);
        return false;
    }

    // [any] The linear gain applied to the last sample of channel c (1 outside 0..15).
    float GetCurrentGain(int c) const noexcept { return c >= 0 && c < kChannels ? m_gain[c] : 1.0f; }
    // [audio, by the read-out collector once per block] Gain reduction 0 (none) to 1 (20 dB or
    // more): every read-out smoothing value moves a fifth of the way to channel c's current gain,
    // and channel c's value is read in dB. 0 outside 0..15.
    float getGainReduction(int channel) noexcept;
    // Read-out smoothing values, written only by the read-out collector.
    float readOutSmoothing[kChannels] = {};

private:
    void processClassic(BProcessData& data, int channels, int start, int count) noexcept;
    void processEnhanced(BProcessData& data, int channels, int start, int count) noexcept;
    void processPro(BProcessData& data, int channels) noexcept;
    void initializePro() noexcept;

    Values m_values;
    float m_threshold = 0.0f; // linear
    bool m_link = false;
    std::int32_t m_model = kClassic;
    // classic
    double m_clAtk = 0.0, m_clRel = 0.0;
    double m_clTrig[kChannels] = {}, m_clEnv[kChannels] = {};
    float m_clFullGain = 0.0f;
    // enhanced
    float m_enAtk = 0.0f, m_enRel = 0.0f, m_enDrive = 0.0f;
    float m_enS[kChannels] = {}, m_enM[kChannels] = {}, m_enP[kChannels] = {};
    float m_gain[kChannels] = {};
    // pro
    float m_prGainReduction = 0.0f;
    int m_prPos[kChannels] = {};
    float m_prThresholdDb = 0.0f;
    float m_prOver = 0.0f;
    float m_prReleased = 0.0f;
    float m_prRelease = 0.0f;
    LowPass m_prFilter;
    float m_prU1 = 0.0f, m_prU2 = 0.0f, m_prY1 = 0.0f, m_prY2 = 0.0f;
    float m_prSlope = 0.0f;
    float m_prMakeUp = 0.0f, m_prTotalMakeUp = 0.0f;
    float m_prRings[kChannels][kRing] = {};
    PeakHold m_prHold;
};

// Inline: the pro model and the limiter call them for every sample.
inline float BEffectCompressor::FastLog2(float x) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const float e = static_cast<float>(static_cast<int>((bits >> 23) & 0xFFu) - 127);
    const float m = static_cast<float>(bits & 0x7FFFFFu) * (1.0f / 8388608.0f);
    return e + m * (1.34625f - 0.346247f * m);
}

inline float BEffectCompressor::FastExp2(float x) noexcept
{
    x = std::clamp(x, -126.0f, 127.0f);
    // The nearest integer by truncation of x +- 0.5 (no rounding-mode call on the audio path).
    const int n = static_cast<int>(x + (x >= 0.0f ? 0.5f : -0.5f));
    const float f = x - static_cast<float>(n);
    const std::uint32_t bits = static_cast<std::uint32_t>(n + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return scale * (1.0f + f * (0.708f + 0.248f * f));
}
