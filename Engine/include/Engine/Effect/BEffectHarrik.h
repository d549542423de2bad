#pragma once
// BEffectHarrik: the Harrik amplifier model (effect type 16). A tube amplifier as a circuit at
// four times the host rate: an optional boost triode, two preamp triodes, a tone stack with
// master volume, a presence shelf, a long-tail phase splitter, a push-pull power pair and a
// power supply that sags with the output current and ripples at mains frequency. Each tube is a
// stage table (BAmpModelTables.h); each coupling network a bilinear-transformed RC network with
// a piecewise-linear grid-conduction branch. Every sound-shaping coefficient moves through a
// 21-value smoothing toolbox, whose targets the setters write.
//
// Pool-allocated, owned by a BSoundObjContainer; a group's object is copied byte for byte into
// every voice, so all state is inline (no heap pointer). SetHarrik runs on the control thread
// between blocks on a template or edit object and only writes targets and flags; the audio thread
// applies them at the next 32-sample control tick, and working copies take them through
// CopyCoefficients. Tables are written by Initialize only.

#include "Engine/Effect/BAmpModelTables.h"
#include "Engine/Effect/BEffectBase.h"

#include "dsp/SmoothingToolbox.h"

#include <cstdint>

class BEffectHarrik : public BEffectBase {
public:
    // The values of SetHarrik as given, in the order of its arguments.
    struct Values {
        bool voicing = false; // the boost switch
        float preAmp = 0.0f;
        float master = 0.0f;
        float bass = 0.0f;
        float mid = 0.0f;
        float treble = 0.0f;
        float presence = 0.0f;
        bool mono = false;
    };

    static constexpr int kChannels = 16;
    // Frames the model reports signal for after its input fell silent.
    static constexpr int kTailFrames = 2048;

    BEffectHarrik() noexcept;
    ~BEffectHarrik() override = default;

    // [control] Prepares the tables and every coefficient for the rate, then Reset.
    void Initialize(float rate) override;
    // [control] The rate's coefficients; the tables stay.
    void UpdateSampleRate(float rate) override;
    // [control] Circuit states to their rest values, toolbox on its targets.
    void Reset() override;
    // [audio] Levels, the toolbox targets and the stored controls of another Harrik.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    // [audio]
    void SetHasSignal(bool signal) override;
    bool GetHasSignal() const override;
    bool ReplacesWholeOutput() const override { return true; }

    // [control] All controls 0..1; master above 0.95 acts as 0.95. Boost off takes the boost
    // stage out of the path and raises the output gain by 4 dB.
    void SetHarrik(bool boost, float preVolume, float master, float bass, float mid, float treble,
                   float presence, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [control] The single controls behind SetHarrik.
    void setParamPreVolume(float p) noexcept;
    // r 0..1: the supply's speed, b = 48r - 24 semitones. No user control changes it.
    void setParamResponse(float r) noexcept;
    void setEQFilters() noexcept;
    void setPresenceFilters() noexcept;
    void SetSampleRate(float rate) noexcept;

    // Targets of the smoothed coefficients, vector v (0..5) lane k (0..3).
    float Target(int v, int k) const noexcept { return m_tb.targets[4 * v + k]; }
    float Current(int v, int k) const noexcept { return m_tb.current[4 * v + k]; }
    bool Mono() const noexcept { return m_mono; }
    bool Boost() const noexcept { return m_boost; }
    float Master() const noexcept { return m_master; }

    // One bilinear-transformed coupling network lane: y = n0 x + s1; conduction above W V.
    struct NetLane {
        float n[3] = {}, d[3] = {}, q[3] = {};
        float invW = 0, WV = 0, cg = 0, Rg = 0, ZV = 0;
    };
    // Four lanes of one network side by side, as the processing reads them.
    struct NetVec {
        alignas(16) float n0[4] = {}, n1[4] = {}, n2[4] = {}, d1[4] = {}, d2[4] = {}, q1[4] = {}, q2[4] = {};
        alignas(16) float invW[4] = {}, WV[4] = {}, cg[4] = {};
        // Conducting: out gains alpha y + beta, the grid current is cg y + gamma.
        alignas(16) float alpha[4] = {}, beta[4] = {}, gamma[4] = {};
        void setLane(int k, const NetLane& l) noexcept;
    };

    // Per-channel circuit state; four-lane groups in the lane order the processing uses.
    struct Channel {
        OV::DSP::AmpTables::Oversampler4x os;
        alignas(16) float aS1[4] = {}, aS2[4] = {}; // network A (boost grid twice, stage-1 grid, stage-2 grid)
        alignas(16) float bS1[4] = {};              // network B (power grids P and N, splitter grid, -)
        alignas(16) float y[4] = {};                // smoothed stage outputs
        alignas(16) float d[4] = {};                // network X low-passes
        alignas(16) float e[4] = {};                // presence and tone high-passes
        alignas(16) float out[4] = {};              // splitter outputs P, N; power currents IP, IN
        alignas(16) float ladder[4] = {};           // e0, e1, e2 and the boost stage's feedback gain
        alignas(16) float recip[4] = {};            // 1/e0, 1/e1, 1/e2, 1/feedback gain
        alignas(16) float x[4] = {};                 // network X outputs of the last sub-step
        float midD = 0, midS = 0;                   // mid filter
        float prevInput = 0, tone1 = 0, tone2 = 0;   // sub-step input and tone branches, one sub-step back
        float phase = 0, vc = 0, supD = 0, supS = 0; // ripple, reservoir, supply filter (supS = S2)
    };

protected:
    bool FrameModulated() const noexcept override { return true; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    using Toolbox = OV::AB::SmoothingToolbox<21>;

    void setTarget(int v, int k, float value) noexcept { m_tb.setTarget(4 * v + k, value); }
    float onePole(float hz) const noexcept;
    NetLane designA2(float pot) const noexcept;
    void ProcessInt(BProcessData& data, int offset, int count) noexcept;
    // Runs one channel, or two side by side when `second` is given, in place on io0 (and io1).
    void processChannel(Channel& ch, Channel* second, Toolbox& tb, float* io0, float* io1, int count) noexcept;
    // Whether this processor runs two channels in one pass.
    static bool PairsInOnePass() noexcept;

    OV::DSP::HARRIK::WaveShapingTables::BoostStage m_boostStage;
    OV::DSP::HARRIK::WaveShapingTables::Stage1 m_stage1;
    OV::DSP::HARRIK::WaveShapingTables::Stage2 m_stage2;
    OV::DSP::HARRIK::WaveShapingTables::SplitterP m_splitterP;
    OV::DSP::HARRIK::WaveShapingTables::SplitterN m_splitterN;
    OV::DSP::HARRIK::WaveShapingTables::PowerTube m_powerTube;

    // Lookup lanes: (boost, boost, stage 1, stage 2) and (splitter P, splitter N, power, power).
    OV::DSP::AmpTables::StageLanes m_pre;
    OV::DSP::AmpTables::StageLanes m_post;
    float m_powerBias = 0.0f; // index units before the 1/484 normalisation

    Channel m_ch[kChannels];
    Toolbox m_tb;

    Values m_values;
    float m_preVolume = 0.5f, m_bass = 0.5f, m_mid = 0.5f, m_treble = 0.5f, m_presence = 0.5f;
    float m_master = 0.5f;
    bool m_boost = false;
    bool m_mono = true;
    float m_response = -24.0f; // semitones

    // Rate-dependent coefficients.
    float m_fs4 = 176400.0f;
    float m_kz = 352800.0f;
    NetVec m_netA;
    NetVec m_netB;
    bool m_recomputeA2 = true;
    float m_cY[4] = {};
    float m_cX23[2] = {};
    float m_cPresence = 0.0f;
    float m_cPower = 0.0f;
    float m_cSplitter = 0.0f;
    float m_cSupply = 0.0f;
    float m_cLadder = 0.0f;
    float m_kCharge = 0.0f;
    float m_kLoad = 0.0f;
    float m_rail = 413.0f;

    int m_tail = 0;
    // Tests run the baseline loop on processors that have the wide one.
    bool m_baselineOnly = false;
    // And a lone channel's AVX2 loop on processors that have the AVX-512 one.
    bool m_avx2Only = false;
    friend struct HarrikTestAccess;
};
