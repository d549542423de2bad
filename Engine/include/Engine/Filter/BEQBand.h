#pragma once
// BEQBand: one peaking (bell) band of the 1- to 3-band equaliser: its unity values, its glide
// state, its two-pole coefficients, the filter state of up to 16 channels and the modulation
// buffers borrowed for one block. A plain record inside its equaliser (BFilterBase_MEQ), which
// drives it on the render thread that processes the equaliser; the insert chain writes the
// modulation fields and the modulation system reads the targets between blocks.
//
// Inside the equaliser every value is a unity value: frequency 0..1 (20 Hz..20 kHz), bandwidth
// 0..1 (1/3..3 octaves), gain -1..1 (-18..+18 dB). Their laws run through the fast power-of-two
// and logarithm approximations below, not through the parameter table's display conversions
// (the static *_FreqPrecise / *_BW / *_Gain functions, stateless and callable from any thread).

#include "Engine/Filter/BFilterBase.h"

class BEQBand {
public:
    static constexpr int kMaxChannels = 16;
    // SetBandInt flag bits: which of the three values are given.
    static constexpr unsigned char kSetFreq = 1;
    static constexpr unsigned char kSetBandwidth = 2;
    static constexpr unsigned char kSetGain = 4;
    // Modulation slots, in the order of the modulation targets of a band.
    enum ModSlot { kModFreq = 0, kModBandwidth = 1, kModGain = 2, kNumModSlots = 3 };
    // Glides end once the current values are this close to their targets (unity values).
    static constexpr double kFreqGlideEpsilon = 1e-4;
    static constexpr double kGainGlideEpsilon = 1e-5;
    // A band whose applied gain is below this in magnitude (0 dB) is skipped.
    static constexpr float kActiveGain = 1.0f / 1048576.0f;

    // x1, x2: the last two inputs; y1, y2: the last two outputs.
    struct State {
        float x1, x2, y1, y2;
    };

    BEQBand() noexcept = default;
    virtual ~BEQBand();

    // [audio] Takes another band's targets, applied values and bandwidth; its coefficients only
    // while this band is unmodulated and already within the glide epsilons of the new targets
    // (otherwise the next blocks' glide gets there). Current values, state and modulation stay.
    virtual void CopyCoefficients(BEQBand* other);

    // [audio] Applies unity values and recomputes the coefficients. The values are clamped (a NaN
    // reads as the lower end, a NaN gain as 0 dB); a value whose flag bit is clear is taken from
    // the applied one; with no bit set nothing changes.
    void SetBandInt(float freq, float bandwidth, float gain, unsigned char flags);

    // [audio] Whether the band takes part in processing: a gain off 0 dB or any modulation.
    bool IsActive() const noexcept;
    bool IsModulated() const noexcept;
    bool IsGliding() const noexcept;
    // [audio] The insert chain's modulation of one value for the coming block; null = none.
    void SetModulation(ModSlot slot, float* data, bool constant) noexcept;
    void ClearState() noexcept;

    // Fast approximations, single precision, valid over the ranges the band uses: 2^x (inputs
    // are limited to -126..127.99 so that the bit pattern stays a normal float) and log2(a) for
    // a >= 1.
    static float FastExp2(float x) noexcept;
    static float FastLog2(float a) noexcept;
    // Unity value -> Hz, octaves, dB (the laws SetBandInt applies).
    static float UnityToHz(float u) noexcept;
    static float UnityToOctaves(float v) noexcept;
    static float UnityToDB(float g) noexcept;
    // Hz, octaves, dB -> unity value (SetBand's laws); the fast pair does not invert exactly:
    // 1000 Hz comes back as about 1002.9 Hz.
    static float HzToUnity(float hz) noexcept;
    static float OctavesToUnity(float octaves) noexcept;
    static float DBToUnity(float dB) noexcept;
    // What a reset makes of a unity frequency target: through Hz and back, clamped to 0..1.
    static float FreqRoundTrip(float u) noexcept;

    // Band frequency 20 Hz..20 kHz, logarithmic, unclamped either way. A frequency at or below 0 has no
    // logarithm; it reads as the smallest positive one, so the unity value stays finite.
    static float NatToUnity_FreqPrecise(float x);
    static float UnityToNat_FreqPrecise(float u);
    // Bandwidth 1/3..3 octaves.
    static float NatToUnity_BW(float x);
    static float UnityToNat_BW(float u);
    // Band gain -18..18 dB.
    static float NatToUnity_Gain(float x);
    static float UnityToNat_Gain(float u);

    float sampleRate = 44100.0f;
    float freqTarget = 0.0f;
    float gainTarget = 0.0f;
    float freqCurrent = 0.0f;
    float gainCurrent = 0.0f;
    // Values of the current coefficients; -1 until the first SetBandInt.
    float freqApplied = -1.0f;
    float bandwidth = -1.0f;
    float gainApplied = -1.0f;
    State state[kMaxChannels] = {};
    // y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2.
    BZCoef2Pole<float> coef;
    float* modData[kNumModSlots] = {};
    // True when the slot has no buffer this block or its buffer is constant over the block.
    bool modConst[kNumModSlots] = {};
    // The frequency target the last reset re-applied from, -1 before the first. A reset sends the
    // target through SetBand's Hz conversion and back; the pair gains about 0.3 % per pass, so
    // repeated resets would walk the band away (1000 Hz became 1341 Hz after 100 resets). A reset
    // that finds the target still as the previous reset left it starts from this value instead,
    // so every reset after a setting gives what the first gave.
    float freqResetOrigin = -1.0f;
};
