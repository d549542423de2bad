#pragma once
// OV::DSP::Diffuser: the stereo nested all-pass diffuser. Eight lattice all-pass stages in series,
// each with slowly modulated delay lines per channel and a slight rotation between the channels;
// either eight AllPassNested<2> stages (two lines per channel, one lattice nested in another) or
// eight AllPassNested<1> stages (one line per channel). Two quadrature LFOs move the line lengths
// between (size - 2 depth) and size times their maximum lengths, and reverse direction at random
// every quarter second.
// Owned by value by an effect unit of the multi-mode delay, which feeds it one stereo frame at a
// time and sets its parameters between frames on the thread that runs it. The rings are
// allocated once, at construction [control]; processing allocates nothing.

#include "dsp/AlignedObject.h"
#include "dsp/ComplexResonator.h"
#include "dsp/IDSPCore.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace OV::DSP {

class Diffuser : public OV::FXPLUGIN::IDSPCore, public ov::memory::aligned_object<64> {
public:
    static constexpr int kNumStages = 8;
    static constexpr unsigned kNumParameters = 4;
    enum Parameter : unsigned { kDiffusion = 0, kSize = 1, kModulation = 2, kNested = 3 };

    using Frame = std::array<float, 2>;

    // One all-pass stage with N delay lines per channel: lines 0..N-1 belong to the left channel
    // (for N = 2 line a, then line b), lines N..2N-1 to the right one. Runs as the state-space step
    // w = M1 d + M2 x, y = M3 d + D x over the lines' outputs d of the previous sample.
    template <int N>
    class AllPassNested {
    public:
        static constexpr int kLines = 2 * N;
        using Lengths = std::array<std::int32_t, kLines>;

        AllPassNested();

        // (Re)builds the lines for these maximum lengths: zeroed rings of the next power of two
        // that holds the length and the interpolator's extra sample, delays at the maximum,
        // matrices zero (the stage is silent until setCoeff). [control]
        void setMaxSize(const Lengths& maxLengths);
        // Lattice coefficients for the angle theta (s = sin, c = cos). [audio]
        void setCoeff(float theta) noexcept;
        // Line lengths as factors of their maximum lengths: left line of the channel, then
        // right (N = 1), or line a, then line b in both channels (N = 2). [audio]
        void setDelayFactors(float first, float second) noexcept;
        // Lines and w, d, y to zero. [control, audio]
        void clear() noexcept;
        // [audio]
        Frame process(const Frame& x) noexcept;

        std::int32_t maxLength(int line) const noexcept { return m_maxLength[line]; }
        std::int32_t delay(int line) const noexcept { return m_delay[line]; }
        float fraction(int line) const noexcept { return m_fraction[line]; }
        std::size_t ringSize(int line) const noexcept { return m_ring[line].size(); }

    private:
        using Vec = std::array<float, kLines>;

        std::array<std::vector<float>, kLines> m_ring;
        std::array<std::int32_t, kLines> m_write{};
        std::array<std::int32_t, kLines> m_mask{};
        Lengths m_maxLength{};
        std::array<std::int32_t, kLines> m_delay{};
        Vec m_fraction{};
        // Column-major: m_m1[j] is column j of M1, m_m2[j] column j of M2, m_m3[k] row k of M3.
        std::array<Vec, kLines> m_m1{};
        std::array<Vec, 2> m_m2{};
        std::array<Vec, 2> m_m3{};
        float m_direct = 0.0f;
        std::array<Vec, kLines> m_rotation{};
        Vec m_w{};
        Vec m_d{};
        Frame m_y{};
    };

    // flag: chooses the second table of line lengths (the multi-mode delay builds every diffuser
    // with false).
    explicit Diffuser(bool alternateLengths = false);

    bool onInit() override { return true; }
    void onDeInit() override {}
    bool onSetSampleRate(float sampleRate, int framesPerControlPeriod) override;
    void onResume() override { m_suspended = false; }
    void onSuspend() override { m_suspended = true; }
    void onReset() override;
    // Two channels in and out; in place allowed. [audio]
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override {}
    unsigned getNumInputChannels() const override { return 2; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    // [audio]
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    bool isSuspended() const noexcept { return m_suspended; }
    bool isNested() const noexcept { return m_nested; }
    const AllPassNested<2>& nestedStage(int stage) const noexcept { return m_nestedStages[stage]; }
    const AllPassNested<1>& simpleStage(int stage) const noexcept { return m_simpleStages[stage]; }
    const ComplexResonator& lfo(int index) const noexcept { return m_lfo[index]; }
    std::uint32_t seed() const noexcept { return m_seed; }

private:
    void setLfoFrequencies() noexcept;
    void applyCoefficients() noexcept;
    bool drawReversal() noexcept;

    float m_sampleRate = 1.0f;
    bool m_suspended = false;
    std::int32_t m_reverseInterval = 0;
    std::int32_t m_reverseCountdown = 0;
    std::uint32_t m_seed = 0;
    double m_reverseProbability = 0.5;
    float m_diffusion = 0.0f;
    float m_theta = 0.0f;
    float m_size = 0.0f;
    float m_modulation = 0.0f;
    bool m_nested = false;
    float m_depth = 0.0f;
    float m_centre = 0.0f;
    std::array<AllPassNested<2>, kNumStages> m_nestedStages;
    std::array<AllPassNested<1>, kNumStages> m_simpleStages;
    std::array<ComplexResonator, 2> m_lfo{};
};

} // namespace OV::DSP
