#pragma once
// ov::mantlefx::dsp::Shimra: the flanger core. Four modulated delay voices whose delay times
// follow a pitch and a chord voicing, with feedback, damping, stereo width, a thru-zero mode and
// a scan mode in which the LFO sweeps across the voices instead of modulating their delays. It
// runs at twice the host rate below 88.2 kHz (its own converter pair) and manages its eighteen
// parameters itself: indices 0..10 ramp over about 15 ms while running, the chord glides over
// 10 ms and the mode cross-fades over the parameter ramp; while suspended everything applies at
// once.
//
// Ownership: a member of its effect wrapper; owns its voices (4 x 2 MiB of delay line, allocated
// by the constructor), converters, buffers, smoothers and LFO.
// Threads: one thread at a time. Construction, onInit, onSetSampleRate (allocates the internal
// buffers), onReset, onSuspend/onResume and onDeInit on the control side ([control]);
// processAudio, processControlRate, setParameter and the tempo and position notifications on the
// owner's processing thread ([audio]), allocating nothing and taking no lock.

#include "dsp/SmoothingToolbox.h"
#include "mantlefx/DoublePair.h"
#include "mantlefx/FlangerVoice.h"
#include "mantlefx/ModulatableDSPCore.h"
#include "mantlefx/Rotator.h"
#include "mantlefx/TempoSyncableLFO.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ov::mantlefx::dsp {

class Shimra : public ModulatableDSPCore<2, 2, 0> {
public:
    enum Parameters : unsigned int {
        Amount = 0,
        Rate = 1,
        Pitch = 2,
        Voices = 3,
        Width = 4,
        Damping = 5,
        Feedback = 6,
        Invert = 7,
        Mix = 8,
        Detune = 9,
        Offset = 10,
        Chord = 11,
        Mode = 12,
        ScanMode = 13,
        SyncMode = 14,
        Sync = 15,
        SyncNumerator = 16,
        SyncDenominator = 17,
    };
    static constexpr unsigned int kNumParameters = 18;
    // The tempo-synced rate as the effect wrapper addresses it.
    static constexpr unsigned int kFreeRate = Rate, kSyncOn = Sync, kCount = SyncNumerator,
                                  kDenominator = SyncDenominator, kTriplet = SyncMode;

    enum Modes : int { Standard = 0, ThruZero = 1, Scan = 2 };
    enum Chords : int {
        Major, Major7, Minor, Minor7, Add2, Sus2, Sus4, N3rd, Dom7, Quartal, MajMin, Cluster,
        Whole, Min3rd, Maj3rd, Fourth, Tritone, Fifth, Octave, Harm, Even, Odd, Inharm, Unison,
    };
    static constexpr int kNumChords = 24;
    static constexpr int kNumVoices = 4;
    // Smoother lanes beyond the ramped parameters 0..10.
    static constexpr int kThruZeroLane = 11, kScanLane = 12;

    using Voice = shimra::FlangerVoice<DoublePair, 44100>;
    using Smoother13 = OV::DSP::SmoothingToolbox<13>;
    using Smoother4 = OV::DSP::SmoothingToolbox<4>;

    // [control] Throws std::bad_alloc (delay lines) and the random device's error.
    Shimra();
    ~Shimra() override;

    bool onInit() override;
    void onDeInit() override;
    // [control] Internal rate: x2 below 88.2 kHz, x1 to 176.4 kHz, then x0.5, x0.25, x0.125.
    // Processing takes longer calls than maxFrames in pieces of maxFrames.
    bool onSetSampleRate(float sampleRate, int maxFrames) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override;
    void processAudio(const float* const* inputs, float* const* outputs, unsigned int frames, const MidiEvent* events,
                      unsigned int eventCount) override;
    void processControlRate() override;
    bool wantsMIDI() const override { return false; }
    // Indexes from 18 on are ignored.
    void setParameter(unsigned int index, float value) override;
    float getParameter(unsigned int index) const override
    {
        return index < kNumParameters ? m_parameterValues[index] : 0.0f;
    }
    bool wantsBPMChangeNotification() const override { return true; }
    void onBPMChanged(double bpm) override;
    bool wantsPositionChangeNotification() const override { return true; }
    void onPositionChanged(double position, bool playing) override;
    // Host-rate frames: twice the up-converter's latency while resampling, else 0.
    std::int64_t getInternalLatency() const override;
    std::string getParameterString(unsigned int index, float value) const override;

    // ---- read-outs (the wrapper's latency, tests) ----
    bool isResampling() const noexcept { return m_resampling; }
    float getShimraInternalRate() const noexcept { return m_internalRate; }
    int getShimraInternalBlock() const noexcept { return m_internalBlock; }
    int getChord() const noexcept { return m_chord; }
    int getMode() const noexcept { return m_mode; }
    int getScanShape() const noexcept { return m_scanShape; }
    double getPitch() const noexcept { return m_pitch; }
    double getInputGain() const noexcept { return m_inputGain[0]; }
    double getFeedbackGain(int voice) const noexcept { return m_feedbackGains[voice]; }
    double getVoiceGain(int voice) const noexcept { return m_voiceGains[voice]; }
    double getScanGainTarget(int voice) const noexcept { return m_scanGainTargets[voice]; }
    double getDepthFactor() const noexcept { return m_depthFactor; }
    double getShelfGain() const noexcept { return m_shelfGain[0]; }
    double getPlusPathWeight() const noexcept { return m_plusPathWeight; }
    double getMinusPathWeight() const noexcept { return m_minusPathWeight; }
    double getFollower() const noexcept { return m_follower; }
    DoublePair getFeedbackState(int voice) const noexcept { return m_feedbackStates[voice]; }
    double getScanGainState(int voice) const noexcept { return m_scanGainStates[voice]; }
    DoublePair getShelfS1() const noexcept { return m_shelfS1; }
    DoublePair getShelfS2() const noexcept { return m_shelfS2; }
    double bpm() const noexcept { return m_lastTempo; }
    const Voice& voice(int i) const noexcept { return m_voices[i]; }
    const utility::TempoSyncableLFO<double>& lfo() const noexcept { return m_lfo; }
    const Smoother13& parameterSmoother() const noexcept { return m_parameterSmoother; }
    const Smoother4& chordSmoother() const noexcept { return m_chordSmoother; }
    static const float (&chordRatios(int chord))[3];

private:
    void setParameterDirect(unsigned int index, float value) noexcept;
    void setModeParameter(int mode) noexcept;
    void setChordSmoothingTargetValues(int chord) noexcept;
    void setScanModeVoiceGains(double voices, double lfoValue) noexcept;
    void setVoiceDelayTimes() noexcept;
    void setFeedbackGains(double feedback) noexcept;
    void updateLowShelf() noexcept;
    void updateShelfCoefficients() noexcept;
    void copyScanTargetsToStates() noexcept;
    template <bool Wide>
    void render(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    // render built for the baseline instruction set and for AVX2 (WideInstructions.h).
    void renderBaseline(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    void renderWide(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    std::uint32_t movingLanes() const noexcept;
    void rampStep(std::uint32_t moving) noexcept;
    void stepAmountAhead(unsigned int count, double* depth, double* corner, double* g, double* a1) noexcept;
    void stepMixAhead(unsigned int count, double* dry, double* wetScale) noexcept;
    struct PitchFrames;
    void stepPitchAhead(unsigned int count, PitchFrames& frames) noexcept;
    void stepPitchAheadWider(unsigned int count, PitchFrames& frames) noexcept;
    bool stepPitchLaneAhead(unsigned int count, double* pitch, double* octaves) noexcept;
    // The AVX2 build of render for voices that advance together (they are set up and reset
    // alike): two voices per register, with a build for a call in which nothing but the signal,
    // the LFO and the states moves (no ramp, not in scan mode, the voices' gains still).
    struct WideSettings;
    bool voicesAligned() const noexcept;
    bool steadyCall() const noexcept;
    bool gainsStayStill() const noexcept;
    // All settings, or (voices false) those that are not the voices' own.
    void loadWideSettings(WideSettings& settings, bool voices) const noexcept;
    // A ramp of the pitch alone (nothing else moves, not in scan mode).
    bool lonePitchRamp() const noexcept;
    // A ramp of the amount or of the mix alone (nothing else moves, not in scan mode).
    bool loneAmountOrMixRamp() const noexcept;
    template <bool Steady, bool ThruZero, bool Plain>
    void renderVoicePairs(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    void renderVoicePairsWide(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    void renderVoicePairsPlainWide(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    // The same with the four voices in one AVX-512 register, with a build for a lone pitch ramp.
    template <bool Steady, bool ThruZero, bool Plain, bool LonePitch>
    void renderVoiceQuads(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    void renderVoiceQuadsWide(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    // renderVoiceQuads for a call that ramps (not steady, not a lone pitch ramp).
    template <bool Plain>
    void renderRampingQuads(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept;
    // lonePitch: lonePitchRamp(), as the caller found it.
    void renderVoiceQuadsPlainWide(const float* const* inputs, float* const* outputs, unsigned int frames,
                                   bool lonePitch) noexcept;
    void renderIn(bool wide, bool wider, const float* const* inputs, float* const* outputs,
                  unsigned int frames) noexcept
    {
        if (wider && voicesAligned())
            renderVoiceQuadsWide(inputs, outputs, frames);
        else if (wide && voicesAligned())
            renderVoicePairsWide(inputs, outputs, frames);
        else if (wide)
            renderWide(inputs, outputs, frames);
        else
            renderBaseline(inputs, outputs, frames);
    }
    float lane(int i) const noexcept { return m_parameterSmoother.values[i]; }

    double m_follower = 0.0;
    double m_followerCoefficient = 0.0;
    Smoother13 m_parameterSmoother;
    Smoother4 m_chordSmoother;
    float m_parameterValues[kNumParameters] = {};
    int m_chord = kNumChords;
    int m_mode = 3;
    int m_scanShape = 3;
    double m_dryGain = 0.0, m_wetGain = 0.0;
    DoublePair m_feedbackStates[kNumVoices] = {};
    Rotator m_outputRotatorA, m_outputRotatorB, m_feedbackRotatorA, m_feedbackRotatorB;
    DoublePair m_inputGain = {1.0, 1.0};
    double m_polarity = 0.0;
    double m_plusPathWeight = 1.0, m_minusPathWeight = 0.0;
    Voice m_voices[kNumVoices];
    DoublePair m_shelfCorner = {0.0, 0.0};
    DoublePair m_shelfGain = {1.0, 1.0};
    DoublePair m_lowPassWeight = {0.0, 0.0};
    DoublePair m_bandPassWeight = {0.0, 0.0};
    DoublePair m_piOverRate = {1.0, 1.0};
    DoublePair m_shelfG = {0.0, 0.0}, m_shelfA1 = {0.0, 0.0};
    DoublePair m_shelfS1 = {0.0, 0.0}, m_shelfS2 = {0.0, 0.0};
    double m_voiceGains[kNumVoices] = {};
    double m_scanGainTargets[kNumVoices] = {};
    double m_feedbackGains[kNumVoices] = {};
    double m_scanGainStates[kNumVoices] = {};
    double m_scanCoefficient = 0.0;
    double m_lastTempo = 0.0;
    utility::TempoSyncableLFO<double> m_lfo;
    double m_depthFactor = 0.0;
    double m_detuneAmount = 0.0;
    double m_pitch = 1.0;
    // The feedback value whose log(0.999 sin(pi f / 2)) is held (NaN: none yet).
    double m_feedbackForLog = std::numeric_limits<double>::quiet_NaN();
    double m_logFeedbackBase = 0.0;
    // The shelf gain whose roots are held (NaN: none yet).
    double m_shelfGainForRoots = std::numeric_limits<double>::quiet_NaN();
    double m_shelfQuarterRoot = 1.0;
    OV::AB::SampleRateConverter m_up;
    OV::AB::SampleRateConverter m_down;
    std::vector<float> m_buffers[2];
    bool m_resampling = false;
    float m_internalRate = 0.0f;
    int m_internalBlock = 0;
    int m_maxFrames = 0;
};

} // namespace ov::mantlefx::dsp
