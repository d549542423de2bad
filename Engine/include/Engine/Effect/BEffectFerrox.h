#pragma once
// BEffectFerrox: the Ferrox amplifier model (effect type 19). A high-gain valve amplifier as a
// circuit at four times the host rate: an input triode feeding a normal and an overdrive preamp
// channel, a channel mixer, a tone stack with master volume, a phase inverter and a push-pull
// power pair inside a presence/depth negative-feedback loop, and a supply whose node voltages
// sag with the load and scale every stage. Stages are the tables of BAmpModelTables.h, the
// networks between them those of BFerroxDesign.h. The sound-shaping values move through a
// 24-value smoothing toolbox; the drive low-pass and the tone stack are redesigned at control
// ticks and cross-faded from their previous design.
//
// Pool-allocated, owned by a BSoundObjContainer; a group's object is copied byte for byte into
// every voice, so all state is inline (no heap pointer). SetFerrox runs on the control thread
// between blocks on a template or edit object and only writes targets, stored values and
// redesign marks; the audio thread redesigns at the next control tick, and working copies take
// the values through CopyCoefficients. Tables are written by Initialize only.

#include "Engine/Effect/BAmpModelTables.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BFerroxDesign.h"

#include "dsp/SmoothingToolbox.h"

#include <cstdint>

class BEffectFerrox : public BEffectBase {
public:
    // The values of SetFerrox as given, in the order of its arguments.
    struct Values {
        bool channelSwitch = false; // the normal or the overdrive pre-amplifier
        float preAmpNormal = 0.0f;
        float preAmpOverdrive = 0.0f;
        float bass = 0.0f;
        float mid = 0.0f;
        float treble = 0.0f;
        float master = 0.0f;
        float presence = 0.0f;
        float depth = 0.0f;
        bool mono = false;
    };

    static constexpr int kChannels = 16;
    static constexpr int kTailFrames = 2048;
    static constexpr int kValues = 24;
    // Smoothed values that carry the two cross-fades.
    static constexpr int kDriveFade = 2;
    static constexpr int kToneFade = 16;

    using F4 = OV::DSP::FERROX::Design::F4;
    using Filter4State = OV::DSP::FERROX::Design::Filter4State;

    // Per-channel circuit state.
    struct Channel {
        OV::DSP::AmpTables::Oversampler4x os;
        F4 gridNet{}, driverNet{};
        float driverNetAux = 0.0f;           // second state of the normal channel's pot network
        F4 feedbackLow{}, shelfLow{}, shelfHigh{}; // low-passes of the feedback, shelves and stage 1 output
        F4 stageLowB{}, stageLowC{}; // low-passed group 2 and group 3 outputs
        float normalNet[4] = {};             // x[n-1], x[n-2], y[n-1], y[n-2]
        float couplingNet[2] = {};           // x[n-1], y[n-1]
        Filter4State toneStack, toneStackOld, driveLowpass, driveLowpassOld;
        F4 supplyB{};     // choke current term F, nodes M1, M2, M3
        F4 supplyRecip{}; // reciprocals of the nodes (lane 0 unused)
        float supplyN = 0.0f; // first filter node
        F4 feeds{};       // lane 0 tone-stack input, lane 2 Stage5 cathode feed
        F4 feedback{};    // lane 0 Stage1 cathode feed, lane 1 depth shelf A, lane 2 negative feedback
        F4 paths{};       // Stage4 output, normal network output, Stage1 output, Stage2 output
        float ripplePhase = 0.0f, rippleIncrement = 0.0f, ripplePeak = 0.0f, reservoir = 0.0f;
    };

    BEffectFerrox() noexcept;
    ~BEffectFerrox() override = default;

    // [control] Prepares the tables and every coefficient for the rate, then Reset.
    void Initialize(float rate) override;
    // [control] The rate's coefficients; the tables stay.
    void UpdateSampleRate(float rate) override;
    // [control] Circuit states to their rest values, the toolbox on its targets, both filters
    // designed for the stored controls.
    void Reset() override;
    // [audio] Levels, the toolbox targets and the stored controls of another Ferrox; a copy
    // whose tone or overdrive values differ from the ones it last took marks its own redesign.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    // [audio]
    void SetHasSignal(bool signal) override;
    bool GetHasSignal() const override;
    bool ReplacesWholeOutput() const override { return true; }

    // [control] All controls 0..1.
    void SetFerrox(bool channelSwitch, float preAmpNormal, float preAmpOverdrive, float bass, float mid,
                   float treble, float master, float presence, float depth, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [control] The single set-ups behind SetFerrox and SetSampleRate.
    void setParamPreampOverdrive(float v) noexcept;
    void setParamResponse(float r) noexcept;
    void setFBKPFilters() noexcept;
    void SetSampleRate(float rate) noexcept;
    // [audio] at a control tick, [control] from Reset: the redesigns.
    void setToneStack() noexcept;
    void setStage3LP6() noexcept;
    // [audio] One control tick: pending redesigns (outside a running cross-fade), then the toolbox.
    void onControlRate() noexcept;

    float Target(int i) const noexcept { return m_tb.targets[i]; }
    float Current(int i) const noexcept { return m_tb.current[i]; }
    float Increment(int i) const noexcept { return m_tb.increments[i]; }
    bool ToneStackMarked() const noexcept { return m_redesignTone; }
    bool DriveLowpassMarked() const noexcept { return m_redesignDrive; }
    const OV::DSP::FERROX::Design::Digital4& ToneStackDesign() const noexcept { return m_toneStack; }
    const OV::DSP::FERROX::Design::Digital4& DriveLowpassDesign() const noexcept { return m_driveLowpass; }
    const Channel& ChannelState(int c) const noexcept { return m_ch[c]; }
    float PowerBias() const noexcept { return m_powerBias; }
    bool Mono() const noexcept { return m_mono; }

protected:
    bool FrameModulated() const noexcept override { return true; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    friend struct FerroxTestAccess;
    using Toolbox = OV::AB::SmoothingToolbox<kValues>;

    float coef(float pitch) const noexcept;
    void setValue(int i, float v) noexcept { m_tb.setTarget(i, v); }
    void fixValue(int i, float v) noexcept;
    void computeBias() noexcept;
    void ProcessInt(BProcessData& data, int offset, int count) noexcept;
    // N channels (1 or 2) together, each on its own buffer, processed in place; kSteady while no
    // smoothed value ramps and neither filter cross-fades.
    template <int N, bool kSteady>
    void processChannels(Channel* const* chs, Toolbox& tb, float* const* io, int count) noexcept;
    // [audio] One channel or a pair, on the kernel the processor supports.
    void run(Channel* const* chs, Toolbox& tb, float* const* io, int count, bool pair) noexcept;
    static bool steady(const Toolbox& tb) noexcept;
    // The loop for N channels (1 or 2), steady or not; built into each kernel below, one function
    // per channel count.
    template <int N>
    void runKernel(Channel* const* chs, Toolbox& tb, float* const* io, int count) noexcept;
    template <int N>
    void runBase(Channel* const* chs, Toolbox& tb, float* const* io, int count) noexcept;
    template <int N>
    void runAvx2(Channel* const* chs, Toolbox& tb, float* const* io, int count) noexcept;
    template <int N>
    void runAvx512(Channel* const* chs, Toolbox& tb, float* const* io, int count) noexcept;

    int m_tail = 0;
    bool m_mono = false;
    Channel m_ch[kChannels];

    OV::DSP::FERROX::WaveShapingTables::FerroxStage1 m_stage1;
    OV::DSP::FERROX::WaveShapingTables::FerroxStage2 m_stage2;
    OV::DSP::FERROX::WaveShapingTables::FerroxStage3 m_stage3;
    OV::DSP::FERROX::WaveShapingTables::FerroxStage4 m_stage4;
    OV::DSP::FERROX::WaveShapingTables::FerroxStage5 m_stage5;
    OV::DSP::FERROX::WaveShapingTables::FerroxStage7 m_stage7;
    OV::DSP::FERROX::WaveShapingTables::FerroxSplitter1 m_splitter1;
    OV::DSP::FERROX::WaveShapingTables::FerroxSplitter2 m_splitter2;
    OV::DSP::FERROX::WaveShapingTables::FerroxPowerTube m_powerTube;

    float m_fs4 = 176400.0f;
    float m_invFs4 = 0.0f;
    float m_twoPiOverFs4 = 0.0f;

    float m_preNormal = 0.5f, m_preOverdrive = 0.0f;
    bool m_overdrive = false;
    float m_bass = 0.5f, m_mid = 0.5f, m_treble = 0.5f, m_master = 0.5f, m_presence = 0.5f, m_depth = 0.5f;
    float m_response = 0.5f;
    float m_logMaster = 0.0f, m_logBass = 0.0f, m_logNormal = 0.0f, m_logOverdrive = 0.0f;
    float m_supplyPitch = 0.0f;
    float m_biasFactor = 1.0f;
    bool m_redesignTone = false;
    bool m_redesignDrive = false;
    Toolbox m_tb;
    Values m_values;

    OV::DSP::FERROX::Design::Digital4 m_toneStack, m_toneStackOld, m_driveLowpass, m_driveLowpassOld;
    OV::DSP::FERROX::Design::GridNet m_gridNet{};
    OV::DSP::FERROX::Design::DriverNet m_driverNet{};
    OV::DSP::FERROX::Design::CouplingNet m_coupling{};
    OV::DSP::FERROX::Design::NormalNet m_normal{};

    // Lookup lanes of the three groups.
    OV::DSP::AmpTables::StageLanes m_g1, m_g2, m_g3;
    float m_fbGain1 = 0.0f, m_fbGain5 = 0.0f;
    F4 m_kFeedbackLowFixed{}, m_kStageLowB{}, m_kStageLowC{}, m_kSupply{};
    float m_kShelfHigh0 = 0.0f;
    float m_kCharge = 0.0f, m_kDischarge = 0.0f;
    float m_powerBias = 0.0f;
    // [test] The baseline kernel also where the processor runs the fused one.
    bool m_baselineOnly = false;
    // [test] The AVX2 kernel also where the processor runs its AVX-512 build.
    bool m_avx2Only = false;
};
