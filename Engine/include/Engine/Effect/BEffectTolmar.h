#pragma once
// BEffectTolmar: the Tolmar amplifier model (effect type 17). A two-channel tube amplifier as a
// circuit at four times the host rate: a shared first triode, a lead and a rhythm channel of two
// triodes each, two shared triodes, a tone stack with post gain, a further triode, a long-tail
// phase splitter and a push-pull power pair inside a negative feedback loop with presence and
// resonance, fed by a supply that sags with the current and ripples at mains frequency. Tubes are
// stage tables (BAmpModelTables.h); coupling networks are bilinear RC networks with a grid-
// conduction branch; the coefficients come from BTolmarDesign.h. Four higher-order filters run in
// double precision; three of them change their coefficients by crossfading from the outgoing set.
//
// Pool-allocated, owned by a BSoundObjContainer; a group's object is copied byte for byte into
// every voice, so all state is inline (no heap pointer). SetTolmar runs on the control thread
// between blocks on a template or edit object: it writes stored controls, smoothing targets and
// redesign requests. The audio thread applies them: working copies take them through
// CopyCoefficients, and the heavy redesigns run at the next 32-sample control tick whose
// crossfade has ended. Tables are written by Initialize only.

#include "Engine/Effect/BAmpModelTables.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BTolmarDesign.h"

#include "dsp/SmoothingToolbox.h"

#include <cstdint>

class BEffectTolmar : public BEffectBase {
public:
    // The values of SetTolmar, in the order of its arguments.
    struct Values {
        bool leadChannel = false;
        bool voicing1 = false; // input level high
        bool voicing2 = false; // bright
        bool voicing3 = false; // crunch
        float rhythm = 0.0f; // pre-gain of the rhythm channel
        float lead = 0.0f; // pre-gain of the lead channel
        float bass = 0.0f;
        float mid = 0.0f;
        float treble = 0.0f;
        float postGain = 0.0f;
        float resonance = 0.0f;
        float presence = 0.0f;
        bool mono = false;
    };

    static constexpr int kChannels = 16;
    static constexpr int kTailFrames = 2048;

    // The three crossfaded filters, as indices of their redesign requests.
    enum Redesign { kToneStack = 0, kLeadFilter = 1, kFeedbackFilter = 2, kRedesigns = 3 };

    BEffectTolmar() noexcept = default;
    ~BEffectTolmar() override = default;

    // [control] Prepares the tables and every coefficient for the rate, the default controls,
    // then Reset.
    void Initialize(float rate) override;
    // [control] The rate's coefficients; the tables stay.
    void UpdateSampleRate(float rate) override;
    // [control] Circuit states to their rest values, the crossfaded filters redesigned, toolbox
    // on its targets.
    void Reset() override;
    // [audio] Levels, toolbox targets (not the crossfades), stored controls, pot values and the
    // redesign requests of another Tolmar.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    // [audio]
    void SetHasSignal(bool signal) override;
    bool GetHasSignal() const override;
    bool ReplacesWholeOutput() const override { return true; }

    // [control] Switches as given, floats 0..1.
    void SetTolmar(bool leadChannel, bool inputHigh, bool bright, bool crunch, float preGainRhythm, float preGainLead,
                   float bass, float mid, float treble, float postGain, float resonance, float presence,
                   bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [control] The single design steps behind SetTolmar (target writes, immediate).
    void setParamLeadChannel(bool lead) noexcept;
    void setParamPresence(float v) noexcept;
    void setParamResponse(float r) noexcept;
    void setStage1Filters() noexcept;
    void setStage2RhythmFilters() noexcept;
    void SetSampleRate(float rate) noexcept;
    // [audio] The redesigns (run at control ticks, and at Reset and SetSampleRate).
    void setStage2LeadFilter() noexcept;
    void setToneStack() noexcept;
    void setFbkFilter() noexcept;
    void setStage8Filter() noexcept;
    void setNlFlt1() noexcept;

    // Smoothed coefficients, vector v (0..6) lane k (0..3).
    float Target(int v, int k) const noexcept { return m_tb.targets[4 * v + k]; }
    float Current(int v, int k) const noexcept { return m_tb.current[4 * v + k]; }
    bool Pending(Redesign r) const noexcept { return m_pending[r]; }
    bool Mono() const noexcept { return m_mono; }
    // The discretised tone stack currently in use.
    const tolmar::Coefficients4& ToneStack() const noexcept { return m_filter[kToneStack].main; }

    // Bilinear-transformed coupling network lane: y = n0 x + s1; conduction above W V.
    struct NetLane {
        float n[3] = {}, d[3] = {}, q[3] = {};
        float invW = 0, WV = 0, cg = 0, Rg = 0, ZV = 0;
    };

    // Per-channel circuit state. Four-lane quantities are kept as the lanes of the model's
    // vectors: networks Y, Z, W, the low-passes F, L, L3, L4, L5, and the stage groups.
    struct Channel {
        OV::DSP::AmpTables::Oversampler4x os;
        // The four high-order filters' histories as the kernels keep them, one row per ring slot
        // (slot 3 - d holds age d between samples), one column per filter: the stage-2 lead
        // filter, stage 8, the tone stack, the feedback filter (the outgoing designs' column 1
        // stays zero). The fused kernels keep stage 8's outputs times the stage's input gain.
        double ringX[4][4] = {}, ringY[4][4] = {}, ringXo[4][4] = {}, ringYo[4][4] = {};
        alignas(16) float yS1[4] = {};
        alignas(16) float yS2[4] = {};
        alignas(16) float zS[4] = {};
        alignas(16) float wS[4] = {};
        alignas(16) float F[4] = {};
        alignas(16) float L[4] = {};
        alignas(16) float A[4] = {}; // network X outputs
        alignas(16) float L3[4] = {};
        alignas(16) float L4[4] = {};
        alignas(16) float L5[4] = {};
        alignas(16) float g1[4] = {}; // group 1 table outputs (before the supply factor)
        alignas(16) float g3[4] = {}; // group 3 outputs
        alignas(16) float g4[4] = {}; // group 4 outputs: stage 2 rhythm, stage 6, currents IA, IB
        alignas(16) float E[4] = {};
        alignas(16) float R[4] = {};
        float s2RRaw = 0, s4 = 0, leadDrive = 0;
        // The feedback tap; the fused kernels keep it, as the feedback filter's inputs, before its
        // constant scale.
        float tap = 0;
        float phase = 0, vc = 0;
    };

protected:
    bool FrameModulated() const noexcept override { return true; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    friend struct TolmarTestAccess;
    using Toolbox = OV::AB::SmoothingToolbox<26>;

    // One crossfaded (or, for stage 8, plain) filter: the coefficients in use and the outgoing set.
    struct Filter {
        tolmar::Coefficients4 main, out;
    };

    void setTarget(int v, int k, float value) noexcept { m_tb.setTarget(4 * v + k, value); }
    float c(float hz) const noexcept;
    void handOver(Redesign r, int crossfadeLane) noexcept;
    void onControlRate() noexcept;
    // Whether the next control tick can change what the kernels read (a ramp runs, starts or ends,
    // or a redesign waits).
    bool tickChangesRender() const noexcept;
    void requestRedesign(Redesign r) noexcept;
    void ProcessInt(BProcessData& data, int offset, int count) noexcept;
    // One channel, or two side by side (b non-null), over `count` samples.
    void processChannels(Channel* a, Channel* b, Toolbox& tb, const float* inA, float* outA, const float* inB,
                         float* outB, int count) noexcept;

    OV::DSP::TOLMAR::WaveShapingTables::TolmarStage1 m_stage1;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarStage2Rhythm m_stage2Rhythm;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarStage2Lead m_stage2Lead;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarStage3Rhythm m_stage3Rhythm;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarStage3Lead m_stage3Lead;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarStage4 m_stage4;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarStage5 m_stage5;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarStage6 m_stage6;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarStage8 m_stage8;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarSplitter1 m_splitter1;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarSplitter2 m_splitter2;
    OV::DSP::TOLMAR::WaveShapingTables::TolmarPowerTube m_powerTube;

    // Lookup groups (gains, fractions, bounds; segments are read from this object's own tables).
    OV::DSP::AmpTables::StageLanes m_g1, m_g2, m_g3, m_g4;
    float m_fb1 = 0.0f, m_fb8 = 0.0f, m_fb2R = 0.0f;
    float m_powerBias = 0.0f;

    Channel m_ch[kChannels];
    Toolbox m_tb;
    Filter m_filter[kRedesigns];
    tolmar::Coefficients4 m_filter8;
    bool m_pending[kRedesigns] = {};
    // Raised with every request; a working copy whose count differs from its source's redesigns,
    // so that a request reaches every copy taken from the source, not just the first one.
    std::uint32_t m_generation[kRedesigns] = {};

    Values m_values;
    bool m_mono = false, m_lead = false, m_inputHigh = false, m_bright = false, m_crunch = false;
    float m_preRhythm = 0.0f, m_preLead = 0.0f, m_bass = 0.0f, m_mid = 0.0f, m_treble = 0.0f;
    float m_postGain = 0.0f, m_resonance = 0.0f, m_presence = -1.0f;
    float m_potLead = 0.0f, m_potBass = 0.0f, m_potPost = 0.0f, m_potResonance = 0.0f, m_potPresence = 0.0f;
    float m_response = 0.5f;

    // Rate-dependent coefficients.
    float m_fs4 = 176400.0f;
    double m_kz = 352800.0;
    NetLane m_netY[4], m_netZ[4], m_netW[4];
    // The networks as the kernels load them, each coefficient's four lanes in a row: Z's
    // splitter lanes, Z's stage-4 lane, W, Y.
    float m_netRows[4][48] = {};
    float m_cF[2] = {};  // feedback low-passes, lanes 2 and 3
    float m_cL3[2] = {}; // mixing low-passes, lanes 2 and 3
    float m_cL4[2] = {}; // shelf corners, lanes 2 and 3
    float m_cL5[3] = {}; // low-passes L5, lanes 1 to 3
    float m_cLadder[4] = {};
    float m_kCharge = 0.0f, m_kLoad = 0.0f;
    float m_rail = 520.0f;

    int m_tail = 0;
    // [audio] Within one block: the frames whose rendering waits for the next chunk, so that the
    // ticks that change nothing the kernels read do not split the kernel's loop (each split costs
    // the loop's set-up and the circuit's chains draining), and the ticks that wait for them.
    int m_heldOffset = 0, m_heldFrames = 0, m_heldTicks = 0;
    // [test] The baseline kernel also where the processor runs the fused one.
    bool m_baselineOnly = false;
    // [test] The AVX2 kernels (lone channel and pair) also where the processor runs their AVX-512
    // builds.
    bool m_avx2Only = false;
    // [test] Every chunk rendered at once, none held for the next.
    bool m_renderEachChunk = false;
};
