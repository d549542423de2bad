#pragma once
// OV::TESSORAFX::FilterFormant: the vowel core of the "Formant I" and "Formant II" filters
// (BFilterFormant). Three band-pass resonators tuned to the first three formants of a vowel run
// in the lanes 0-2 of one four-lane vector per channel and are summed; talk moves through the
// five vowels of the type, size scales every formant frequency (0.5 to 2), sharpness narrows the
// bands and raises their level. All twelve smoothed values (frequency, resonance, level per lane)
// ramp together over about 15 ms of control steps. Embedded in its wrapper; lifecycle and
// parameter calls between blocks, processControlRate / processAudio on the thread that processes
// the owner. The static conversion is stateless, any thread.

#include "Engine/Filter/IDSPCore/FilterCoreCommon.h"
#include "dsp/SmoothingToolbox.h"

namespace OV::TESSORAFX {

class FilterFormant : public FilterCoreBase {
public:
    enum tParameters : int { kTalk = 0, kSize = 1, kSharpness = 2, kType = 3 };
    enum tFilterTypes : int { kFormant1 = 0, kFormant2 = 1 };

    // The wrapper's contract: talk sits in the cutoff slot, sharpness in the resonance slot.
    static constexpr unsigned kNumParameters = 4, kCutoffIndex = 0, kResonanceIndex = 2;
    static constexpr int kMaxChannels = 16;
    static constexpr int kVowelsPerType = 5;
    static constexpr int kRows = 10;
    // The last talk position: row i + 1 always exists.
    static constexpr float kMaxPosition = 8.999999f;
    // Resonator angles are held below this (about 0.987 of Nyquist). Past pi a band-pass has no
    // stable design and the polynomial sine turns negative, which makes the poles leave the unit
    // circle; that happens only when a raised size meets a low sample rate (below about 19 kHz).
    static constexpr float kMaxOmega = 3.1f;
    // Coefficients are redesigned every this many samples.
    static constexpr unsigned kDesignInterval = 4;
    // About 15 ms of control steps.
    static constexpr float kRampSeconds = 0.015f;

    // Vowel tables: rows 0-4 are the vowels of type 0, rows 5-9 those of type 1.
    static const float s_cfaFreqTable[kRows][3];
    static const float s_cfaResoTable[kRows][3];
    static const float s_cfaLevelTable[kRows][3];

    // A typed cutoff has no meaning for a vowel: every parameter maps to 0. (The core has no
    // UnityToNat.)
    static float NatToUnity(int, float) { return 0.0f; }

    // Size factor: 0.5 + u below u = 0.5, 2 u from there (0.5 .. 1 .. 2).
    static float sizeFactor(float u) noexcept;
    // Sharpness s = (2 - u) u; resonance factor 0.9 + 0.10000002 s, level factor 5 (s^2 + 1).
    static float resonanceFactor(float u) noexcept;
    static float levelFactor(float u) noexcept;

    FilterFormant() noexcept;

    bool onInit() override;
    // [control] Ignored for a rate or period that is not positive.
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    // [control] Every smoothed value on its target at once.
    void onResume() override;
    // [control] Clears the resonator states of every channel.
    void onReset() override;
    // [audio] Every input channel (at most 16) into the output channel of the same index;
    // in-place processing is allowed. Events are ignored.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // [audio] processAudio without SIMD: what runs where SSE2 is missing, and the reference the
    // four-lane vector loop is held to.
    void processAudioPortable(const float* const* in, float* const* out, unsigned frames) noexcept;
    // [audio] One step of the twelve-value smoother.
    void processControlRate() override;
    // Indices above 3 are ignored. Values outside 0..1 act as the nearer end.
    void setParameter(unsigned index, float value) override;
    // The stored value for 0-2, the type (0 or 1) for 3, -1 above.
    float getParameter(unsigned index) const override;
    // Parameters, type, factors, vowel and targets of another formant core, ramped to.
    void clone(const IDSPCore4Tessora* other) override;

    // Limited to 0..1; ramps to the new vowel set like any other parameter.
    void setFilterType(int type) noexcept;
    int getFilterType() const noexcept { return m_type; }

    // [control] The display response (linear magnitudes) on the grid 2^(4.4285 + 10 i / points)
    // Hz, designed from the unsmoothed vowel at the running rate and evaluated as if the rate
    // were 44100.27 Hz.
    void getMagnitudeResponse(double* out, int points) const;

    // Running state, for display and inspection. Lanes 0-2 are the formants, lane 3 stays 0.
    using Smoother = OV::AB::SmoothingToolbox<12>;
    const Smoother& getSmoother() const noexcept { return m_smooth; }
    const float* getVowelFrequency() const noexcept { return m_vowelFreq; }
    const float* getVowelResonance() const noexcept { return m_vowelReso; }
    const float* getVowelLevel() const noexcept { return m_vowelLevel; }
    float getSizeFactor() const noexcept { return m_sizeFactor; }
    float getResonanceFactor() const noexcept { return m_resoFactor; }
    float getLevelFactor() const noexcept { return m_levelFactor; }
    // b0, b2, a1, a2 (four lanes each) of the last design.
    const float* getCoefficients(int which) const noexcept { return m_coef[which]; }
    int getRampSteps() const noexcept { return m_smooth.rampSteps; }

    // One band-pass design: b0 z^0 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2, for lanes 0..3.
    static void design(const float* omega, const float* resonance, float* b0, float* b2, float* a1,
                       float* a2) noexcept;

private:
    // The vowel of the current talk and type at the current rate, then new targets.
    void computeVowel() noexcept;
    void setTargets() noexcept;

    float m_params[kNumParameters] = {};
    int m_type = kFormant1;
    float m_sizeFactor = 1.0f;
    float m_resoFactor = 1.0f;
    float m_levelFactor = 1.0f;
    alignas(16) float m_vowelFreq[4] = {};
    alignas(16) float m_vowelReso[4] = {};
    alignas(16) float m_vowelLevel[4] = {};
    Smoother m_smooth;
    // b0, b2, a1, a2; shared by all channels (each channel sees the same ramp).
    alignas(16) float m_coef[4][4] = {};
    // Per channel: w1 and w2 of each lane.
    alignas(16) float m_state[kMaxChannels][2][4] = {};
    float m_rate = -1.0f;
    float m_rateRecip = -1.0f;
    int m_period = -1;
};

} // namespace OV::TESSORAFX
