#pragma once
// BEffectStrumel: the Strumel amplifier model (effect type 15), a clean valve amplifier at four
// times the host rate: an input stage, a bright shelf, a treble/mid/bass tone stack before the
// volume control, a second gain stage, a phase inverter with fixed negative feedback from the
// output, a push-pull power pair and a power supply that sags with the output current and ripples
// at mains frequency. The four small stages run as the four lanes of one vector, the two power
// valves as two lanes of another; all valve curves come from the shared waveshaping table set.
// Polyphonic channels run in pairs, two circuits interleaved in one loop.
// Valve noise from a 32-bit shift register enters the first two stages.
//
// Pool-allocated, owned by a BSoundObjContainer; a group's object is copied byte for byte into
// every voice, so all state is inline (the table pointers point at static constant data).
// SetStrumel runs on the control thread between blocks on a template or edit object and writes
// smoother targets; the audio thread ramps to them at 32-frame control ticks, and working copies
// take them through CopyCoefficients.

#include "Engine/Effect/BAmpModelTables.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BWaveshapingTables.h"

#include "dsp/SmoothingToolbox.h"

#include <cstdint>

class BEffectStrumel : public BEffectBase {
public:
    // The values of SetStrumel, in the order of its arguments.
    struct Values {
        float volume = 0.0f;
        float treble = 0.0f;
        float mid = 0.0f;
        float bass = 0.0f;
        bool bright = false;
        bool polyphonic = false; // false: the inputs are mixed to one channel
    };

    static constexpr int kChannels = 16;
    // Frames the model reports signal for after its input fell silent.
    static constexpr int kTailFrames = 2048;
    // Smoothed values, by index.
    enum { kMid = 1, kBright = 2, kTreble = 3, kFeedback = 4, kBass = 5, kVolume = 7 };

    BEffectStrumel() noexcept = default;
    ~BEffectStrumel() override = default;

    // [control] Tables, constants and the rate's coefficients; leaves every channel at rest.
    void Initialize(float rate) override;
    // [control] The rate's fixed coefficients; the bass and volume corners follow the next
    // SetStrumel, the supply the next Initialize.
    void UpdateSampleRate(float rate) override;
    // [control] Every channel to its resting state, the smoother on its targets.
    void Reset() override;
    // [audio] The base's levels, the smoother targets, the corners, bright and mono.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    // [audio]
    void SetHasSignal(bool signal) override;
    bool GetHasSignal() const override;
    bool ReplacesWholeOutput() const override { return true; }

    // [control] Controls 0..1 as they stand; polyphonic false mixes the inputs to one channel.
    void SetStrumel(float volume, float treble, float mid, float bass, bool bright, bool polyphonic) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [control] Clears the smoother, takes the tables and sets the constants.
    void AddInitialize() noexcept;
    // [control] The rate's ramp length and fixed coefficients.
    void SetSampleRate(float rate) noexcept;
    // [audio] Renders `count` frames from `offset` into the scratch channels.
    void ProcessInt(BProcessData& data, int offset, int count, bool) noexcept;

    float Target(int i) const noexcept { return m_tb.targets[i]; }
    float Current(int i) const noexcept { return m_tb.current[i]; }
    float BassCorner() const noexcept { return m_kToneLowB[1]; }
    float VolumeCorner() const noexcept { return m_kToneLowB[3]; }
    float Kw() const noexcept { return m_kw; }
    float SupplyDrain() const noexcept { return m_kd; }
    float RippleIncrement() const noexcept { return m_rippleInc; }
    bool Mono() const noexcept { return m_bMono; }

    // One channel's circuit; four-lane vectors in the lane order the processing uses.
    struct Channel {
        OV::DSP::AmpTables::Oversampler4x os; // input history and sub-step output history
        alignas(16) float aTone[4];
        alignas(16) float aCoupling[4];
        alignas(16) float aInScale[4];
        alignas(16) float aOutScale[4];
        alignas(16) float aPowerInScale[4];
        alignas(16) float aPowerOutScale[4];
        alignas(16) float aAnode[4];
        alignas(16) float aCathode[4];
        alignas(16) float aToneLowA[4];
        alignas(16) float aToneLowB[4];
        alignas(16) float aSplitCoupling[4];
        alignas(16) float aFeedbackLow[4]; // lane 0: the valve-current difference, low-passed
        alignas(16) float aSupplyB[4]; // choke term F, inert, node M2, node M3
        alignas(16) float aSupplyA[4]; // node N
        float fRipplePhase;
        float fReservoir;
        std::uint64_t uNoise;
        // A lone channel's sub-steps in its last block with a power valve's grid below the
        // valve's curve, both valves counted (a measure only: the loop is some 0.7 % faster with
        // the count than without).
        std::uint32_t uCutOff = 0;
    };
    const Channel& ChannelState(int c) const noexcept { return m_ch[c]; }

protected:
    bool FrameModulated() const noexcept override { return true; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    friend struct StrumelTestAccess;
    friend struct StrumelKernel;
    using Toolbox = OV::AB::SmoothingToolbox<8>;
    using Pair = OV::DSP::WaveshapingTables::Pair;

    void restChannels(float q) noexcept;
    // Renders channel a over ioa and, where b is not null, channel b over iob on the same ramp.
    void processChannels(Channel* a, Channel* b, Toolbox& tb, float* ioa, float* iob, int count) noexcept;

    std::int32_t m_tail = 0;
    bool m_bMono = true;
    float m_kw = 0.0f;
    float m_brightPoly = 0.0f;
    float m_brightFactor = 0.0f;
    Toolbox m_tb;
    alignas(16) float m_noiseGain[4] = {};
    alignas(16) float m_kCoupling[4] = {};
    alignas(16) float m_gain[4] = {};
    alignas(16) float m_offset[4] = {};
    alignas(16) float m_kAnode[4] = {};
    alignas(16) float m_cathodeFactor[4] = {};
    alignas(16) float m_kCathode[4] = {};
    alignas(16) float m_kToneLowA[4] = {};
    alignas(16) float m_kToneLowB[4] = {};
    alignas(16) float m_kSplitCoupling[4] = {};
    alignas(16) float m_kSupply[4] = {};
    const Pair* m_stage[4] = {};
    const Pair* m_power[2] = {};
    float m_powerGain = 0.0f;
    float m_powerBias = 0.0f;
    float m_powerOffset = 0.0f;
    float m_feedbackCoef = 0.0f;
    float m_peak = 0.0f;
    float m_rippleInc = 0.0f;
    float m_kc = 0.0f;
    float m_kd = 0.0f;
    Channel m_ch[kChannels] = {};
    Values m_values;
    // [test] The baseline kernel also where the processor runs the fused one.
    bool m_baselineOnly = false;
    // [test] The AVX2 kernel also where the processor runs its AVX-512 build.
    bool m_avx2Only = false;
};
