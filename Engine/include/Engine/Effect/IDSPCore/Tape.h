#pragma once
// OV::TESSORAFX::Tape: the tape saturation core: gain, warmth, high-frequency roll-off and a
// quality switch. Per channel pair: fixed input filters at the base rate, an oversampled chain
// (input filters, a table-driven soft limiter, roll-off and output shaping) between an up- and a
// down-converter, and a base-rate playback stage with the warmth boost of the low end. The
// oversampled sections run on 4-lane vectors (two channels x two cascaded sections), the second
// section of a stage taking the first one's output of the previous sample.
//
// Ownership: embedded by value in BEffectTape (IDSPCoreWrapper); owns all its state, nothing on
// the heap. Threads as IDSPCore4Tessora: lifecycle and setters between blocks ([control]),
// processControlRate / processAudio on the owner's processing thread ([audio]): no lock, no
// allocation. The conversions and the table are stateless, any thread.

#include "Engine/Effect/IDSPCore/SampleRateConverter.h"

#include "dsp/IDSPCore.h"
#include "dsp/SmoothingToolbox.h"

#include <array>

namespace OV::TESSORAFX {

class Tape : public FXPLUGIN::IDSPCore4Tessora {
public:
    enum tParameters : int { kGain = 0, kWarmth = 1, kHFRolloff = 2, kSwitch = 3 };

    static constexpr unsigned kNumParameters = 4;
    static constexpr unsigned kMaxFrames = 128; // one chunk; longer calls run in chunks
    static constexpr unsigned kMaxChannels = 16;
    static constexpr unsigned kMaxPairs = kMaxChannels / 2;
    static constexpr unsigned kMaxFactor = 4;
    static constexpr int kTableSize = 4098;
    // Small signals pass the limiter with gain 1: the curve's slope at 0 is 1 / kTableScale.
    static constexpr float kTableScale = 1395.189f;

    // The soft-limiting curve over |driven sample| 0..4097: monotonic, 0 at 0, 1.0 from 4095 on.
    static const std::array<double, kTableSize> s_aWavetable;

    Tape();

    // Gain 0..48 dB, warmth -3..3 dB, high-frequency roll-off 12000..20000 Hz; -1 otherwise.
    static float UnityToNat(int index, float u);
    // The inverse, without clamping; -1 for other parameters.
    static float NatToUnity(int index, float x);

    // 300 x 10^(dB / 20), through the exponential table.
    static float DriveForGainDb(float gainDb) noexcept;
    // The limiter on one sample at drive d: unity gain for small x, at most kTableScale / d.
    static float Saturate(float x, float drive) noexcept;
    // Oversampling factors at a sample rate: 2 and 4 up to 50 kHz, 1 and 2 above.
    static void FactorsForRate(float sampleRate, int& low, int& high) noexcept;

    bool onInit() override;
    void onDeInit() override;
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onReset() override;
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override;
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    void clone(const IDSPCore4Tessora* other) override;

    // Between onInit and onDeInit.
    bool isInitialised() const noexcept { return m_bInitialised; }
    // Read-outs of the state the processing follows.
    int GetLowFactor() const noexcept { return m_iLowFactor; }
    int GetHighFactor() const noexcept { return m_iHighFactor; }
    int GetActiveFactor() const noexcept { return m_iActiveFactor; }
    bool IsQualityActive() const noexcept { return m_bActiveQuality; }
    bool IsQualityRequested() const noexcept { return m_bRequestedQuality; }
    float GetDrive() const noexcept { return m_fDrive; }
    float GetWarmthGain() const noexcept { return m_fWarmthGain; }
    float GetAppliedRolloff() const noexcept { return m_fAppliedRolloff; }
    // The converter of the active factor (for checks of the set-up).
    const UTIL::SampleRateConverter& GetUpsampler() const noexcept;
    const UTIL::SampleRateConverter& GetDownsampler() const noexcept;

    // One biquad (second terms 0 for first-order sections): y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
    struct Section {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    struct SectionState {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

private:
    // Four lanes of coefficients of the transposed direct form.
    struct Quad {
        alignas(16) float b0[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        alignas(16) float b1[4] = {};
        alignas(16) float b2[4] = {};
        alignas(16) float a1[4] = {};
        alignas(16) float a2[4] = {};
        void set(unsigned firstLane, const Section& s) noexcept;
    };
    // Per channel pair; the sections of a pipelined stage pair hand over through `hand`.
    struct PairState {
        SectionState baseIn[2][2];  // HP2, PEAK
        SectionState baseOut[2][3]; // LS1, HP1, LP1
        float handBaseIn[2] = {};
        // The oversampled chain as four 4-lane stages (see processPair): per stage the two
        // transposed-form states, and what the next sample takes over from the last one (the
        // stage's output; in stage 1's slot the limiter's).
        alignas(16) float over[4][2][4] = {};
        alignas(16) float overOut[4][4] = {};
        float handBaseOut[2] = {};
    };

    void setUpDriveSmoother() noexcept;
    void calculateStaticCoefficients() noexcept;
    void calculateRolloff(float r) noexcept;
    void recomputeFromRaw() noexcept;
    void processPair(const float* inL, const float* inR, float* outL, float* outR, unsigned frames, unsigned pair,
                     bool last) noexcept;

    bool m_bInitialised = false;
    float m_fRawGain = 0.0f;
    float m_fRawRolloff = 1.0f;
    float m_fRawWarmth = 0.5f;
    bool m_bRequestedQuality = false;
    bool m_bActiveQuality = false;
    float m_fGainDb = 0.0f;
    float m_fDrive = 300.0f;
    float m_fWarmthDb = 0.0f;
    float m_fWarmthGain = 1.0f;
    float m_fAppliedRolloff = 1.0f;
    bool m_bRolloffChanged = true;

    PairState m_pairs[kMaxPairs];

    alignas(16) float m_fBase[2][kMaxFrames] = {};
    alignas(16) float m_fOver[2][kMaxFrames * kMaxFactor] = {};
    alignas(16) float m_fDown[2][kMaxFrames] = {};

    AB::SmoothingToolbox<4> m_driveSmoother;  // lane 0 drive, lane 1 roll-off
    AB::SmoothingToolbox<4> m_warmthSmoother; // lane 0 warmth gain

    int m_iLowFactor = 2;
    int m_iHighFactor = 4;
    int m_iActiveFactor = 2;
    float m_fSampleRate = -1.0f;
    int m_iBlockSize = -1;

    UTIL::SampleRateConverter m_upLow, m_upHigh, m_downLow, m_downHigh;

    Section m_baseIn[2];  // HP2 25 Hz (oversampled design), PEAK 17 Hz
    Section m_overIn[3];  // LP2 26 kHz, PEAK 26 kHz or SHELF1 20 kHz, LP2 26 kHz
    Section m_rolloff[2]; // LP2 r x 10000 + 10000, LP2 r x 8000 + 12000
    Section m_diff;       // DIFF 1000 Hz
    Section m_lp3200;     // LP2 3200 Hz
    Section m_baseOut[3]; // LS1 80 Hz, HP1 20 Hz, LP1 55 Hz
    // Lanes (left, right) x (first, second section) of the oversampled stages: LP2 and the
    // peak or shelf; LP2 and roll-off 1; DIFF and roll-off 2; LP2 3200 Hz (twice).
    Quad m_over[4];
};

} // namespace OV::TESSORAFX
