#pragma once
// OV::DSP::TranDes: the transient designer core. One level detector over all channels feeds six
// envelope followers; from them a transient signal (the level rising faster than its slower
// average) and a sustain signal (the level lingering after its body decayed) give one gain in dB
// per sample: attack x transient + sustain x sustain + output gain. The gained signal passes a
// 10 Hz high-pass, an optional clip at +-0.9999 and an output factor that mutes (or, with the
// fade switch, fades) the core while it is suspended.
//
// Embedded by value in its effect wrapper and called by one thread at a time: lifecycle and
// sample-rate calls [control], setParameter / processControlRate / processAudio [audio]. Nothing
// here locks, allocates or throws. The static conversions read only their arguments and may be
// called from any thread; the static tables are filled before main and only read afterwards.

#include "dsp/AlignedObject.h"
#include "dsp/IDSPCore.h"
#include "dsp/SmoothingToolbox.h"

#include <cstdint>

namespace OV::DSP {

// The AVX-512 form's target; GCC builds it without the straight-line vectoriser (see
// processAudioEvex), clang has no such attribute.
#if defined(__clang__)
#define TRANDES_EVEX_TARGET __attribute__((target("avx,avx512f,avx512vl")))
#else
#define TRANDES_EVEX_TARGET __attribute__((target("avx,avx512f,avx512vl"), optimize("no-tree-slp-vectorize")))
#endif

class TranDes : public FXPLUGIN::IDSPCore4Tessora, public ov::memory::aligned_object<64> {
public:
    enum eParameters : unsigned {
        kAttack = 0,
        kSustain = 1,
        kGain = 2,
        kClip = 3,
        kAttackOff = 4,
        kSustainOff = 5,
        kSmooth = 6,
        kFade = 7,
    };
    static constexpr unsigned kNumParameters = 8;
    static constexpr unsigned kMaxChannels = 16;

    // The switch set of one processAudio<Modes> variant.
    enum Modes : unsigned {
        kModeRamp = 1,
        kModeSmooth = 2,
        kModeAttackOff = 4,
        kModeSustainOff = 8,
        kModeFade = 16,
        kModeClip = 32,
    };
    static constexpr unsigned kNumModes = 64;

    // x^0.1 for x = 0 .. 3.1 in steps of 1e-4.
    static constexpr int kPowerTableSize = 31001;
    alignas(64) static float s_cfmapVectorPower0p1[kPowerTableSize];

    TranDes() noexcept;
    ~TranDes() override = default;

    // [control]
    bool onInit() override;
    void onDeInit() override {}
    // [control] A rate that is not a positive finite number keeps the last good one (44.1 kHz
    // before any), and a control block below 1 frame counts as 1, so no coefficient turns
    // infinite; every filter is designed below half the rate.
    bool onSetSampleRate(float sampleRate, int controlBlock) override;
    // [control]/[audio] (the wrapper resumes on signal and suspends into the tail).
    void onResume() override;
    void onSuspend() override;
    // [control] Filter and follower states only.
    void onReset() override;
    // [audio] min(inputs, outputs, 16) channels; the events are ignored.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // [audio] One tick of the parameter smoother.
    void processControlRate() override { m_Smoother.onControlRate(); }
    bool wantsMIDI() const override { return false; }
    // [audio] Indices 0-7; a larger one stores nothing.
    void setParameter(unsigned index, float value) override;
    // The value last given (0 for an index above 7).
    float getParameter(unsigned index) const override { return index < kNumParameters ? m_afParams[index] : 0.0f; }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    // [audio] Another transient designer's settings (parameters, targets, switches).
    void clone(const IDSPCore4Tessora* other) override;

    // Attack and sustain -100..100 %, gain -24..+6 dB (cuts and boosts scaled apart); -1 for the
    // switches. Neither clamps.
    static float UnityToDisp(eParameters p, float unity) noexcept;
    static float DispToUnity(eParameters p, float display) noexcept;

    // The per-sample loop of one switch set (a value of Modes bits), and the same loop built for
    // AVX (the three-operand encoding; no fused multiply-add, so the same results) and for
    // AVX-512VL (32 vector registers, which spare the one-channel followers' loop most of its
    // spills, and a masked add in place of the peak and transient followers' max(); the same
    // results where their fall coefficients are at most 0.5, above 178 Hz).
    template <unsigned M>
    void processAudio(const float* const* in, float* const* out, unsigned frames) noexcept;
    template <unsigned M>
    __attribute__((target("avx"))) void processAudioVex(const float* const* in, float* const* out,
                                                        unsigned frames) noexcept;
    // The AVX-512 form builds without the straight-line vectoriser: it packs the followers' scalar
    // stores into vectors with shuffles that take the pipes of the one-channel followers' chain
    // (measured 1-2 % faster on one and two channels without).
    template <unsigned M>
    TRANDES_EVEX_TARGET void processAudioEvex(const float* const* in, float* const* out, unsigned frames) noexcept;
    // The AVX-512 form of one channel only, everything inlined: the wide detector, the gains and
    // the wide output, calls in the shared forms, run inside it, so no call, spill or reload lies
    // between one call's followers and the next's.
    template <unsigned M>
    TRANDES_EVEX_TARGET __attribute__((flatten)) void processAudioEvexMono(const float* const* in, float* const* out,
                                                                           unsigned frames) noexcept;

    // Fills the power table; later calls do nothing. The start-up initialiser and the
    // constructor call it, so no audio call ever meets a guard.
    static void initTables() noexcept;

    // Read-outs for tests and meters: the smoother slots and the followers.
    float currentValue(int slot) const noexcept { return m_Smoother.current[slot]; }
    float targetValue(int slot) const noexcept { return m_Smoother.targets[slot]; }
    float stepValue(int slot) const noexcept { return m_Smoother.increments[slot]; }
    bool isRamping() const noexcept { return m_Smoother.active; }
    float envTransient() const noexcept { return m_fEnvTransient; }
    float activeGain() const noexcept { return m_fActiveGain; }
    float sampleRate() const noexcept { return m_fSampleRate; }
    int rampTicks() const noexcept { return m_Smoother.rampSteps; }
    struct Coefficients {
        float dcB0, dcB1, dcA1, trB0, trB1, trA1, lpB0, lpB1, lpA1;
        float fastRise, fastFall, bodyRise, tailFall;
    };
    Coefficients coefficients() const noexcept
    {
        return {m_fDcB0, m_fDcB1, m_fDcA1, m_fTrB0, m_fTrB1, m_fTrA1, m_fLpB0, m_fLpB1,
                m_fLpA1, m_fFastRise, m_fFastFall, m_fBodyRise, m_fTailFall};
    }

private:
    using Variant = void (TranDes::*)(const float* const*, float* const*, unsigned) noexcept;
    static const Variant s_variants[kNumModes];
    static const Variant s_variantsVex[kNumModes];
    static const Variant s_variantsEvex[kNumModes];
    static const Variant s_variantsEvexMono[kNumModes];
    // s_variantsVex where the processor has AVX, chosen once in the constructor; for one channel
    // s_variantsEvexMono and for two s_variantsEvex where it has AVX-512F and VL too and the rate
    // is above 178 Hz (set with it). More channels keep the AVX build, not measured with the other.
    const Variant* m_variants = s_variants;
    const Variant* m_fewChannelVariants = s_variants;
    const Variant* m_monoVariants = s_variants;
    bool m_bEvex = false;

    void setEnvelopesToRest() noexcept;
    // The switches' Modes bits, kept with them so that each call only adds the ramp's.
    void updateSwitches() noexcept;

    // The 10 Hz high-passes run y[n] = u[n] + c y[n-1] (u = b0 x + b1 x[n-1], c = -a1) four
    // frames ahead, so that four frames share one step of the recursion:
    // v[n] = u[n] + c u[n-1], y[n] = v[n] + c^2 v[n-2] + c^4 y[n-4]. The powers are split into a
    // float and the float of its remainder, which keeps the pole and zero where the single-step
    // form has them.
    struct HighPass4 {
        float b0, b1, c, c2, c2Low, c4, c4Low;
    };
    // One channel's state: y[n-4..n-1], v[n-4..n-1], u[n-1] and x[n-1].
    struct alignas(16) HighPassState {
        float y[4];
        float v[4];
        float u1;
        float x1;
    };

    // The body of the processAudio<M> forms, and its three passes over one chunk (TranDes.cpp);
    // all inlined, so each form builds them for its own instruction set (Vex: the AVX and
    // AVX-512VL forms).
    static constexpr unsigned kChunk = 64;
    // NC: 1 for the one-channel form, else 0 (the channel count as set).
    template <unsigned M, bool Vex, bool Evex, unsigned NC = 0>
    __attribute__((always_inline)) void run(const float* const* in, float* const* out,
                                            unsigned frames) noexcept;
    template <unsigned NC>
    __attribute__((always_inline)) void detect(const float* const* in, unsigned pos, unsigned count, unsigned n,
                                               float* level) noexcept;
    // Mono: for the one-channel form, which inlines the gains of eight frames too.
    template <unsigned M, bool Vex, bool Evex, bool Mono = false>
    __attribute__((always_inline)) void shape(const float* level, unsigned count, float* gain,
                                              float* factor) noexcept;
    // One channel's high-pass over count frames: in4(i) / in1(i) give the inputs of frames
    // i..i+3 / i, out4(i, y) / out1(i, y) take the results. in4Before(i, x1) may give the inputs
    // of frames i-1..i+2 for i >= 4 (returning true), else they are shuffled from the vectors.
    template <class In4, class In4Before, class In1, class Out4, class Out1>
    __attribute__((always_inline)) void highPass(HighPassState& state, unsigned count, In4 in4,
                                                 In4Before in4Before, In1 in1, Out4 out4,
                                                 Out1 out1) const noexcept;
#if defined(__x86_64__) || defined(__i386__)
    // The groups of four frames of detect<2> and output<2, Clip> for the AVX forms: both
    // channels' high-passes side by side in one eight-lane vector (the first channel in the low
    // half), per lane the same operations as highPass, half the instructions. They take whole
    // groups only and leave the states as highPass leaves them there, so that detect and output
    // take the remaining frames. Calls rather than inline code: code with eight-lane vectors
    // cannot be inlined through the forms' shared, baseline-built body. highPassPair is the
    // pair's recursion.
    template <class In8, class Out8>
    __attribute__((target("avx"), always_inline)) void highPassPair(HighPassState& first, HighPassState& second,
                                                                    unsigned count, In8 in8,
                                                                    Out8 out8) const noexcept;
    __attribute__((target("avx"), noinline)) void detectPair(const float* const* in, unsigned pos, unsigned count,
                                                             float* level) noexcept;
    template <bool Clip>
    __attribute__((target("avx"), noinline)) void outputPair(const float* const* in, float* const* out,
                                                             unsigned pos, unsigned count, const float* gain,
                                                             const float* factor) noexcept;
    // The groups of eight frames of detect<1> and output<1, Clip> for the AVX-512VL forms: one
    // channel's high-pass eight frames wide, the feed-forward terms in eight lanes and the
    // recursion in its two halves, per lane the same operations as highPass. As the pair's, they
    // take whole groups only and leave the state as highPass leaves it there; they return the
    // frames done. detectWide gives the compressed levels too.
    template <class In8, class Out8>
    __attribute__((target("avx,avx512f,avx512vl"), always_inline)) unsigned highPassWide(HighPassState& state,
                                                                                         unsigned count, In8 in8,
                                                                                         Out8 out8) const noexcept;
    __attribute__((target("avx,avx512f,avx512vl"), noinline)) unsigned detectWide(const float* src, unsigned count,
                                                                                  float* level) noexcept;
    template <bool Clip>
    __attribute__((target("avx,avx512f,avx512vl"), noinline)) unsigned outputWide(const float* src, float* dst,
                                                                                  unsigned count, const float* gain,
                                                                                  const float* factor) noexcept;
    // Their bodies, which the one-channel form inlines.
    __attribute__((target("avx,avx512f,avx512vl"))) unsigned detectWideBody(const float* src, unsigned count,
                                                                            float* level) noexcept;
    template <bool Clip>
    __attribute__((target("avx,avx512f,avx512vl"))) unsigned outputWideBody(const float* src, float* dst,
                                                                            unsigned count, const float* gain,
                                                                            const float* factor) noexcept;
#endif
    template <unsigned NC, bool Clip>
    __attribute__((always_inline)) void output(const float* const* in, float* const* out, unsigned pos,
                                               unsigned count, unsigned n, const float* gain,
                                               const float* factor) noexcept;

    float m_fSampleRate = 0.0f;
    float m_fSamplePeriod = 0.0f;
    float m_afParams[kNumParameters] = {};
    bool m_bClip = true;
    bool m_bAttackOff = false;
    bool m_bSustainOff = false;
    bool m_bSmooth = false;
    bool m_bFade = false;
    unsigned m_uSwitches = kModeClip;
    float m_fActiveGain = 0.0f;

    float m_fDcB0 = 0.0f, m_fDcB1 = 0.0f, m_fDcA1 = 0.0f;
    HighPass4 m_DcStep = {};
    HighPassState m_aDetState[kMaxChannels] = {};
    HighPassState m_aOutState[kMaxChannels] = {};
    float m_fTrB0 = 0.0f, m_fTrB1 = 0.0f, m_fTrA1 = 0.0f;
    float m_fTrX1 = 0.0f, m_fTrY1 = 0.0f;
    float m_fLpB0 = 0.0f, m_fLpB1 = 0.0f, m_fLpA1 = 0.0f;
    float m_fLpX1 = 0.0f, m_fLpY1 = 0.0f;

    float m_fFastRise = 0.0f;
    float m_fFastRiseSmooth = 0.0f;
    float m_fFastFall = 0.0f;
    float m_fFastFallSmooth = 0.0f;
    float m_fSlowRise = 0.0f;
    float m_fSlowRiseSmooth = 0.0f;
    float m_fSlowFall = 0.0f;
    float m_fSlowFallSmooth = 0.0f;
    float m_fTransientFall = 0.0f;
    float m_fTransientFallSmooth = 0.0f;
    float m_fPeakFall = 0.0f;
    float m_fBodyRise = 0.0f;
    float m_fBodyFall = 0.0f;
    float m_fTailRise = 0.0f;
    float m_fTailFall = 0.0f;
    // The four followers' coefficients in their lanes, without and with smooth detection.
    alignas(16) float m_afRise[2][4] = {};
    alignas(16) float m_afFall[2][4] = {};

    // The fast, slow, body and tail followers in the lanes of the vector that runs them: one load
    // and one store carry them from call to call, where four scalar moves and the shuffles that
    // join them would lengthen the followers' chain.
    alignas(16) float m_afEnv[4] = {};
    float m_fEnvTransient = 0.0f;
    float m_fEnvPeak = 0.0f;

    AB::SmoothingToolbox<8> m_Smoother;
};

} // namespace OV::DSP
