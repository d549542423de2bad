#pragma once
// OV::TESSORAFX::UTIL::SampleRateConverter: raises or lowers the rate of up to 16 channels by a
// small integer factor R (2 to 5), for cores that run a non-linear stage oversampled. A polyphase
// FIR over a fixed 16-tap-per-phase Kaiser-windowed sinc (beta 8), latency 8 samples of the lower
// rate. All state lives in the object (no allocation); every channel slot keeps its own history, so
// one converter serves all channel pairs of a core in turn through `firstChannel`. Distinct from the
// engine's general converter OV::AB::SampleRateConverter.
//
// Ownership: held by value by one core. Threads: `init`, `deInit` and `resetAllChannels` between
// blocks ([control], or from the core's onReset/onSetSampleRate); `convert` on the core's
// processing thread ([audio]): no lock, no allocation.
//
// Calls: up by L, outFrames = inFrames x L; down by M, inFrames = outFrames x M. The output count
// drives the loop and the state (phase within an input sample, inputs missing in a period) carries
// over between calls, so calls of any size form one continuous stream per slot.

#include <cstdint>

namespace OV::TESSORAFX::UTIL {

class SampleRateConverter {
public:
    enum tMode : int32_t {
        kModeIdle = 0,
        kModeCopy = 1,
        kModeUp = 2,     // up by L
        kModeDown = 3,   // down by M
        kModeDouble = 4, // up by 2
        kModeHalf = 5,   // down by 2
    };

    static constexpr unsigned kMaxChannels = 16;
    static constexpr unsigned kTaps = 16;
    static constexpr unsigned kMaxPhases = 4; // non-trivial phases: R is at most 5
    static constexpr unsigned kMaxFactor = kMaxPhases + 1;
    static constexpr unsigned kDelay = 8; // phase 0 is a pure delay of 8 lower-rate samples
    static constexpr unsigned kHistorySize = kMaxPhases * kTaps + kDelay;

    SampleRateConverter();
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    // [control] Sets the converter up for sourceRate x upFactor / downFactor with `channels` slots
    // (at most 16; callers use 16). Returns at once when all four equal the stored values, keeping
    // the histories. A new set-up designs the filter and clears every slot. Exactly one factor
    // should be 1; a pair such as 6/2 is not reduced. A factor of 0 or an R above 5 leaves the
    // converter idle (the history store holds 4 non-trivial phases).
    void init(float sourceRate, unsigned int upFactor, unsigned int downFactor, unsigned int channels);
    // [audio] Converts numChannels channels; channel c uses slot firstChannel + c. Slots at or past
    // the channel capacity are not written. Idle, or without channel slots: writes nothing.
    void convert(const float* const* in, unsigned int inFrames, float* const* out, unsigned int outFrames,
                 unsigned int numChannels, unsigned int firstChannel);
    // [control] Every slot back to silence; filter and ratio stay.
    void resetAllChannels();
    // [control] Idle: mode 0, no channel slots, source rate 0.
    void deInit();

    int32_t getMode() const { return m_iMode; }
    unsigned getChannelCapacity() const { return m_uChannelCapacity; }
    float getSourceRate() const { return m_fSourceRate; }
    float getTargetRate() const { return m_fTargetRate; }
    unsigned getUpFactor() const { return m_uUpFactor; }
    unsigned getDownFactor() const { return m_uDownFactor; }
    float getRatio() const { return m_fRatio; }
    unsigned getFactor() const { return m_uFactor; }
    float getLatencySeconds() const { return m_fLatency; }
    int32_t getLatencySamples() const { return m_iLatencySamples; }
    // The 16 coefficients of phase p (1 .. R - 1); phase 0 is a pure delay and has none.
    const float* getPhaseCoefficients(unsigned p) const { return m_fCoefs[p - 1]; }

    // The windowed-sinc prototype h(t) over t in [-8, 8] lower-rate samples, h(0) = 1: the one the
    // framework converter designs from too (abFramework/KaiserSinc.h).
    static double prototype(double t);
    // The modified Bessel function of order 0 (Abramowitz and Stegun 9.8.1, 9.8.2).
    static double besselI0(double x);

private:
    bool isDown() const;
    void designFilter();
    void clearHistories();
    void convertUp(unsigned slot);
    void convertDown(unsigned slot);

    int32_t m_iMode = kModeIdle;
    uint32_t m_uChannelCapacity = 0;
    float m_fSourceRate = 0.0f;
    float m_fTargetRate = 0.0f;
    uint32_t m_uUpFactor = 0;
    uint32_t m_uDownFactor = 0;
    float m_fRatio = 0.0f;
    float m_fLatency = 0.0f;
    int32_t m_iLatencySamples = 0;
    uint32_t m_uFirstChannel = 0;
    uint32_t m_uEndChannel = 0;
    uint32_t m_uInputFrames = 0;
    uint32_t m_uOutputFrames = 0;
    const float* m_pInput[kMaxChannels] = {};
    float* m_pOutput[kMaxChannels] = {};
    float* m_pHistory[kMaxChannels] = {};
    alignas(16) float m_fCoefs[kMaxPhases][kTaps] = {};
    // Per slot: kMaxPhases x 16 tap sums or tap histories, then the 8-sample delay line.
    alignas(16) float m_fHistories[kMaxChannels][kHistorySize] = {};
    // Up: 1 when the next output starts a new input sample. Down: inputs still missing in the
    // current period (0: a completed period waits for an output frame).
    int32_t m_iNewSample[kMaxChannels] = {};
    float m_fPhasePos[kMaxChannels] = {};
    // Up: the last input read. Down: the running output sum of the current period.
    float m_fLastValue[kMaxChannels] = {};
    float m_fOutputGain = 0.0f;
    uint32_t m_uFactor = 0;
};

} // namespace OV::TESSORAFX::UTIL
