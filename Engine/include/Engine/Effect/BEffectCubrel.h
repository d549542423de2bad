#pragma once
// BEffectCubrel: the Cubrel amplifier model (effect type 18). A two-channel valve amplifier as a
// circuit at four times the host rate: an input triode shared by a normal and a brilliant
// channel, a second gain stage and a treble/bass network on the brilliant channel, a long-tailed
// phase inverter whose outputs blend through a tone cut, a push-pull power pair with cathode
// bias, a tremolo that moves the power grids' bias, and a supply with mains ripple whose sagging
// node voltages scale every stage. The four preamp stages run as the four lanes of one vector,
// each lane reading its own stage table (BAmpModelTables.h). The supply, whose corners lie below
// 6 Hz, scales the stages and the power pair with the node voltages the step before left; the
// power grids' bias follows the sensed current as just updated. Channels run in pairs, two
// circuits interleaved in one loop.
//
// Pool-allocated, owned by a BSoundObjContainer; a group's object is copied byte for byte into
// every voice, so all state is inline (no heap pointer). SetCubrel runs on the control thread
// between blocks on a template or edit object and writes only targets, filter corners and the
// tremolo rate; the smoothed values move at the next 32-sample control tick, and working copies
// take the settings through CopyCoefficients. Tables are written by Initialize only.

#include "Engine/Effect/BAmpModelTables.h"
#include "Engine/Effect/BEffectBase.h"

#include "dsp/SmoothingToolbox.h"

#include <cstdint>

class BEffectCubrel : public BEffectBase {
public:
    // The values of SetCubrel as given, in the order of its arguments.
    struct Values {
        float normalVolume = 0.0f;
        float brilliantVolume = 0.0f;
        float bass = 0.0f;
        float treble = 0.0f;
        float toneCut = 0.0f;
        float tremoloSpeed = 0.0f;
        float tremoloDepth = 0.0f;
        bool mono = false;
    };

    static constexpr int kChannels = 16;
    // Frames the model reports signal for after its input fell silent.
    static constexpr int kTailFrames = 2048;

    // Indices of the smoothed values.
    enum Smoothed {
        kDirectA = 0, kDirectB, kLowA, kLowB,
        kBrilliantGain, kTrebleFlat, kNormalGain, kHeld7,
        kBrightTerm, kTrebleHigh, kBassGain, kHeld11,
        kTremoloAmount,
        kNumSmoothed
    };

    // Per-lane coefficient vectors of the circuit.
    struct Coefficients {
        alignas(16) float coupling[4] = {};
        alignas(16) float anode[4] = {};
        alignas(16) float cathode[4] = {};
        alignas(16) float toneA[4] = {};
        alignas(16) float toneB[4] = {};
        alignas(16) float powerSense[4] = {};
        alignas(16) float grid[4] = {};
        alignas(16) float supply[4] = {};
    };

    // Per-channel circuit state, four lanes per vector: lane 0 the input stage, lane 1 the
    // brilliant channel's second stage, lanes 2 and 3 the phase inverter halves.
    struct ChannelState {
        OV::DSP::AmpTables::Oversampler4x os; // input and output histories
        alignas(16) float feed[4] = {};        // lanes 1-3: stage inputs from the previous step
        alignas(16) float coupling[4] = {};    // stage-input high-pass state
        alignas(16) float inScale[4] = {};     // 1 / stage supply
        alignas(16) float outScale[4] = {};    // stage supply
        alignas(16) float powerInScale[4] = {};
        alignas(16) float powerOutScale[4] = {};
        alignas(16) float anode[4] = {};
        alignas(16) float cathode[4] = {};     // cathodes (lanes 0-1), tone-cut low-pass (2-3)
        alignas(16) float toneA[4] = {};
        alignas(16) float toneB[4] = {};
        alignas(16) float powerSense[4] = {};  // lane 0 total current, lane 2 current difference
        alignas(16) float grid[4] = {};
        alignas(16) float supply[4] = {};      // choke term, output DC, second and third nodes
        alignas(16) float supplyNode[4] = {};  // lane 0: first filter node
        float ripplePhase = 0.0f;
        float reservoir = 0.0f;
        float tremoloPhase = 0.0f;
        float tremoloSign = 1.0f;
    };

    BEffectCubrel() noexcept;
    ~BEffectCubrel() override = default;

    // [control] Prepares the tables and every coefficient for the rate, all controls at 0.5,
    // then Reset.
    void Initialize(float rate) override;
    // [control] The rate's coefficients; the tables stay.
    void UpdateSampleRate(float rate) override;
    // [control] Circuit states to the supply's resting state, smoothed values on their targets.
    void Reset() override;
    // [audio] Levels, the smoothed targets, mono, tone corners and tremolo rate of another Cubrel.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    // [audio]
    void SetHasSignal(bool signal) override;
    bool GetHasSignal() const override;
    bool ReplacesWholeOutput() const override { return true; }

    // [control] All controls 0..1.
    void SetCubrel(float normalVolume, float brilliantVolume, float bass, float treble, float toneCut,
                   float tremoloSpeed, float tremoloDepth, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }
    // [control] Every rate-dependent value.
    void SetSampleRate(float rate) noexcept;

    float Target(int i) const noexcept { return m_tb.targets[i]; }
    float Current(int i) const noexcept { return m_tb.current[i]; }
    bool Mono() const noexcept { return m_mono; }
    float TremoloRate() const noexcept { return m_tremoloRate; }
    const Coefficients& Coeffs() const noexcept { return m_k; }
    const ChannelState& Channel(int c) const noexcept { return m_ch[c]; }

protected:
    bool FrameModulated() const noexcept override { return true; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    friend struct CubrelTestAccess;
    friend struct CubrelKernel;
    using Toolbox = OV::AB::SmoothingToolbox<kNumSmoothed>;

    float coef(float pitch) const noexcept;
    void setTreble(float treble) noexcept;
    void setBass(float bass) noexcept;
    void ProcessInt(BProcessData& data, int offset, int count) noexcept;
    // Renders channel a over ioa and, where b is not null, channel b over iob on the same ramp;
    // ramping false while the smoothers hold still.
    void processChannels(ChannelState* a, ChannelState* b, Toolbox& tb, float* ioa, float* iob, int count,
                         bool ramping) noexcept;

    int m_tail = 0;
    bool m_mono = true;
    // Tests run the baseline loop on processors that have the fused one.
    bool m_baselineOnly = false;
    // Tests run the AVX2 loop on processors that have its AVX-512 build.
    bool m_avx2Only = false;
    ChannelState m_ch[kChannels];

    OV::DSP::CUBREL::WaveShapingTables::IntoA1a m_intoA1a;
    OV::DSP::CUBREL::WaveShapingTables::A1atoK2a m_a1atoK2a;
    OV::DSP::CUBREL::WaveShapingTables::MixtoA5B m_mixtoA5B;
    OV::DSP::CUBREL::WaveShapingTables::MixtoA5A m_mixtoA5A;
    OV::DSP::CUBREL::WaveShapingTables::G89toI89 m_g89toI89;

    float m_fs4 = 176400.0f;
    float m_invFs4 = 1.0f / 176400.0f;
    float m_coefScale = 6.283f / 176400.0f;
    float m_treble = 0.5f;
    float m_bass = 0.5f;
    float m_supplyPitch = -8.64f;
    float m_chargeGainDb = 0.0f;
    float m_tremoloRate = 4.5f;
    float m_tremoloIncrement = 0.0f;
    float m_inputTrim = 1.0f;
    float m_outputGain = 0.00042556907f;

    Toolbox m_tb;

    Coefficients m_k;
    OV::DSP::AmpTables::StageLanes m_stages; // the four preamp stages
    alignas(16) float m_feedbackGain[4] = {};
    float m_chargeCoef = 0.0f;
    float m_dischargeCoef = 0.0f;
    float m_rippleIncrement = 0.0f;

    Values m_values;
};
