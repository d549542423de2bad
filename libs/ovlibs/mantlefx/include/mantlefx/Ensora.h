#pragma once
// ov::mantlefx::dsp::ensora::Ensora: the stereo chorus core. Seven modulated delay voices feed
// back through an optional orthogonal mixing matrix; six of them are placed in the stereo field
// by rotators, and four voicing modes ("Synth", "Ensemble", "Dimension", "Universal") set 63 voice
// values that cross-fade over 100 ms when the mode changes. It runs on the base's internal rate
// (the power of two times the host rate nearest 44.1 kHz) with the base's ten smoothed
// parameters: 0 amount, 1 rate, 2 delay, 3 voices, 4 width, 5 feedback, 6 cross feedback,
// 7 polarity, 8 mix, 9 mode.
//
// Ownership: a member of its effect wrapper; owns its voices (7 x 1 MiB of delay line) and the
// wide frames' packed copy of their state, both allocated by the constructor. Threads as
// ModulatableDSPCore: processing allocates nothing. While the pack holds, the voices' run state
// lives in it and reaches the voices where they are read, voice() included: that read-out writes
// them, so it belongs to the processing thread or a stopped core.

#include "dsp/SmoothingToolbox.h"
#include "mantlefx/ChorusVoice.h"
#include "mantlefx/DoublePair.h"
#include "mantlefx/ModulatableDSPCore.h"
#include "mantlefx/Rotator.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace ov::mantlefx::dsp::ensora {

class Ensora : public ModulatableDSPCore<2, 2, 10> {
public:
    static constexpr unsigned int kNumParameters = 10;
    enum Parameter : unsigned int {
        kAmount = 0, kRate = 1, kDelay = 2, kVoices = 3, kWidth = 4, kFeedback = 5, kCrossFeedback = 6,
        kPolarity = 7, kMix = 8, kMode = 9,
    };
    enum Mode : int { kSynth = 0, kEnsemble = 1, kDimension = 2, kUniversal = 3 };
    static constexpr int kNumVoices = 7;
    static constexpr int kNumGroups = 9;
    using Voice = ChorusVoice<DoublePair, 22050>;
    using ModeSmoother = OV::DSP::SmoothingToolbox<63>;

    // [control] Throws std::bad_alloc.
    Ensora();
    ~Ensora() override;

    bool onInit() override;
    void onSuspend() override;
    void onReset() override;
    void processControlRate() override;
    void setDefaultParameterValues() override;
    void processAudioInternal(const float* const* inputs, float* const* outputs, unsigned int frames) override;
    bool onSetSampleRateInternal(float internalRate, float ratio, int internalBlockSize) override;
    std::int64_t getInternalLatency() const override { return 0; }
    std::string getParameterString(unsigned int index, float value) const override;

    // ---- read-outs (tests) ----
    int getCurrentMode() const noexcept { return m_currentMode; }
    double getInputGain() const noexcept { return m_inputGain; }
    double getShelfGain() const noexcept { return m_shelfGain[0]; }
    double getVoiceNormalisation() const noexcept { return m_voiceNormalisation; }
    double getVoiceGain(int i) const noexcept { return m_voiceGains[i]; }
    double getFeedbackGain(int i) const noexcept { return m_feedbackGains[i]; }
    double getDryGain() const noexcept { return m_dryGain; }
    double getWetGain() const noexcept { return m_wetGain; }
    // Current (ramping) mode value of a group and voice.
    float getModeValue(int group, int voice) const noexcept { return m_modeSmoother.values[group * kNumVoices + voice]; }
    const Voice& voice(int i) const noexcept
    {
        syncVoices();
        return m_voices[i];
    }
    // The low shelf's two states.
    DoublePair getShelfState(int i) const noexcept { return i == 0 ? m_shelfS1 : m_shelfS2; }
    const ModeSmoother& modeSmoother() const noexcept { return m_modeSmoother; }
    static float modeTable(int mode, int group, int voice) noexcept;

private:
    void mixFrame(const float* const* inputs, float* const* outputs, unsigned int f, DoublePair* in) noexcept;
    void setParameterHandlers();
    void handleParameterAmount() noexcept;
    void handleParameterRate() noexcept;
    void handleParameterDelay() noexcept;
    void handleParameterVoices() noexcept;
    void handleParameterWidth() noexcept;
    void handleParameterFeedback() noexcept;
    void handleParameterCrossFeedback() noexcept;
    void handleParameterMode() noexcept;
    void updateLowShelf() noexcept;
    void updateDelayRatios() noexcept;
    void setModeSmoothingTargetValues() noexcept;
    void updateModeDependentValues() noexcept;
    // [audio] processAudioInternal while the mode does not move.
    void renderSteady(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    // renderSteady built for the baseline instruction set and for AVX2 (WideInstructions.h).
    void renderSteadyBaseline(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    void renderSteadyWide(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    // kAmountHere: the amount ramps alone, its handler's steps inlined. kFeedbackHere: the
    // feedback ramps alone, its handler run ahead of the frames.
    bool rampsAlone(unsigned int parameter) const noexcept;
    // renderSteadyWideFrames for the feedback ramp alone, at rest, and for the other ramps.
    void renderFeedbackRampWide(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    void renderRestWide(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    void renderRampWide(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    // The same frames built for AVX-512 (WideInstructions.h), with four voices' mixing, filters
    // and reads per register: its 32 registers hold the frames' state that spills on AVX2.
    void renderRestWider(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    void renderRampWider(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    void renderAmountRampWider(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    void renderFeedbackRampWider(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    // kWider: built for AVX-512 (its frames at rest take four voices per register).
    template <bool kRamping, bool kAmountHere, bool kFeedbackHere, bool kWider>
    void renderSteadyWideFrames(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    float modeValue(int group, int voice) const noexcept { return getModeValue(group, voice); }
    // Whatever changes the voices or the settings the wide frames take from the core drops the
    // pack those frames keep of them (settings alone: only the core's values moved); the voices
    // first take their run state from it.
    void invalidatePack(bool voicesToo = true) noexcept
    {
        m_packedSettingsValid = false;
        if (voicesToo) {
            syncVoices();
            m_packedVoicesValid = false;
        }
    }
    // The calls that keep the pack leave the voices' run state (their oscillators' phases, the
    // smoothed modulation, the lines' filter states, write position and last reads) in it alone:
    // this hands it to the voices wherever they are read.
    void syncVoices() const noexcept
    {
        if (m_voicesBehind)
            writeBackVoices();
    }
    void writeBackVoices() const noexcept;

    ModeSmoother m_modeSmoother;
    int m_currentMode = 4;
    double m_feedbackGains[kNumVoices] = {};
    double m_voiceGains[kNumVoices] = {};
    double m_matrix[kNumVoices] = {};
    // Cross feedback 0: each voice feeds back only itself.
    bool m_matrixIsIdentity = true;
    // Mutable: their run state may wait in the pack (syncVoices).
    mutable DoublePair m_previousOutputs[kNumVoices] = {};
    Rotator m_rotators[kNumVoices];
    mutable Voice m_voices[kNumVoices];
    double m_voiceNormalisation = 0.0;
    double m_inputGain = 0.0;
    double m_polaritySign = 0.0;
    double m_dryGain = 0.0;
    double m_wetGain = 0.0;
    double m_delayFactor = 0.0;
    // The low shelf on the wet sum.
    DoublePair m_shelfCorner = {0.0, 0.0};
    DoublePair m_shelfGain = {1.0, 1.0};
    DoublePair m_shelfLowPassGain = {0.0, 0.0};
    DoublePair m_shelfBandGain = {0.0, 0.0};
    DoublePair m_piOverRate = {0.0, 0.0};
    // What the shelf coefficients were last computed from (with m_shelfCorner and m_shelfGain).
    double m_shelfPiOverRate = std::numeric_limits<double>::quiet_NaN();
    // T_i / T_0 of the mode's current delays, and the delays they came from.
    double m_delayRatios[kNumVoices] = {};
    float m_delayRatioSources[kNumVoices] = {};
    bool m_delayRatiosTaken = false;
    DoublePair m_shelfG = {0.0, 0.0}, m_shelfH = {0.0, 0.0};
    DoublePair m_shelfS1 = {0.0, 0.0}, m_shelfS2 = {0.0, 0.0};
    double m_rate = 44100.0;
    struct PackedVoices;
    std::unique_ptr<PackedVoices> m_pack;
    bool m_packedVoicesValid = false;
    bool m_packedSettingsValid = false;
    // The voices' run state is the pack's, not yet written back.
    mutable bool m_voicesBehind = false;
};

} // namespace ov::mantlefx::dsp::ensora
