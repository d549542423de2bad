#pragma once
// Block sample-rate converter for de-interleaved multichannel float audio. One object converts a
// fixed channel count from one rate to another; all channels share one phase state and are
// converted together, so consecutive calls form one continuous stream per channel.
//
// Set-up picks a path: a pass-through for equal rates, polyphase filters on a 16-tap
// Kaiser-windowed sinc for whole-number ratios (own variants for doubling and halving), and a
// Farrow-structure interpolator on a piecewise-polynomial kernel for every other ratio.
//
// Ownership: held by value by the audio object that converts (host interface, effect cores,
// analysis). Threads: `init`, `deInit`, `resetAllChannels` and the constructor/destructor run
// while the owner does not process ([control] or [stopped]); `convert` and `updateStatus` run on
// the owner's processing thread ([audio]) and allocate nothing, take no lock.
//
// Frame accounting: output frame k of a stream sits at input time k * source / target minus the
// latency. A call is given, for its output frames, the input frames they need; the owner computes
// that count from the step and phase state (`getOutputFramesFor` does it for an input count).
// Input beyond what the outputs need is not kept; missing input never reads past the caller's
// buffers.

#include <cstdint>

namespace OV::AB {

class AudioBlockArray;

class SampleRateConverter {
public:
    // Kernel choice of the generic path; every caller in the system uses 2.
    enum eQuality : uint32_t {
        eQualityLow = 0,    // 4 points, cubic
        eQualityMedium = 1, // 6 points, cubic
        eQualityHigh = 2,   // 8 points, quintic
    };

    // Conversion kinds, chosen by `init`.
    enum eKind : int32_t {
        eKindNone = 0,
        eKindGeneric = 1,
        eKindPassThrough = 2,
        eKindIntegerUp = 3,
        eKindIntegerDown = 4,
        eKindDouble = 5,
        eKindHalve = 6,
    };

    // A symmetric interpolation kernel in rows: row r is the polynomial in |x| (coefficient of
    // |x|^0 first) for |x| in [r, r + 1); the kernel is 0 from |x| = numPoints / 2 on.
    struct InterpolCoefficients {
        uint32_t numPoints;
        uint32_t degree;
        const float* rows; // numPoints / 2 rows of degree + 1 floats

        float evaluate(float x) const;
        // The kernel of a quality; null for a quality outside 0..2.
        static const InterpolCoefficients* forQuality(eQuality quality);
    };

    // Frames of silence in the shared zero buffer.
    static constexpr uint32_t kZeroBufferFrames = 8192;
    // Live converters, and the silence they share (allocated by the first, freed by the last);
    // constructors and destructors change them under one lock.
    static uint32_t s_uInstances;
    static float* s_pfZeroBuffer;

    SampleRateConverter();
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    // [control] Sets up for the rate pair and channel count; returns at once when both rates and
    // the channel count are unchanged (the quality is not compared). Throws std::bad_alloc when a
    // buffer cannot be allocated; what was allocated stays owned and `deInit` frees it.
    void init(float sourceRate, float targetRate, unsigned int numChannels, eQuality quality);
    // [control] Frees every buffer; back to kind 0 with no channels and rates 0.
    void deInit();
    // [control] Back to silence with the same set-up: histories and held values zeroed, pending
    // 1, phase 0.
    void resetAllChannels();

    // [audio] Converts inFrames frames of each channel into outFrames frames. One channel taken
    // one frame up by four, or four frames down by four, runs a lean path with the same result
    // (the oversampling cores do it once per frame). The pass-through copies
    // min(inFrames, outFrames) frames of the first numChannels channels; the other kinds
    // convert the set-up channels (at most numChannels of them), or only advance the accounting
    // when there are none.
    void convert(const float* const* input, unsigned int inFrames, float* const* output, unsigned int outFrames,
                 unsigned int numChannels);
    // [audio] Converts the channels of the input blocks into the output blocks of the same index;
    // inFrames -1 takes the input array's frame count, the output array's frame count gives the
    // output frames. Silent or missing channels are skipped and restart from silence.
    void convert(const AudioBlockArray& input, AudioBlockArray& output, int inFrames = -1);
    // [audio] Advances pending and phase for the stored call frame counts without audio.
    void updateStatus();
    // [audio] Stores the frame counts that `updateStatus` accounts for.
    void setCallFrames(unsigned int inFrames, unsigned int outFrames)
    {
        m_uCallInFrames = inFrames;
        m_uCallOutFrames = outFrames;
    }

    // Output frames that converting inFrames input frames yields from the current state:
    // ceil(((inFrames + 1 - pending) * modulus - phase) / (wholeStep * modulus + fractionalStep)),
    // in double precision; 0 when that is not positive, inFrames for the pass-through.
    unsigned int getOutputFramesFor(unsigned int inFrames) const;

    eKind getKind() const { return static_cast<eKind>(m_iKind); }
    unsigned int getNumChannels() const { return m_uNumChannels; }
    float getSourceRate() const { return m_fSourceRate; }
    float getTargetRate() const { return m_fTargetRate; }
    float getRatio() const { return m_fRatio; }
    // Input frames per output frame = wholeStep + fractionalStep / phaseModulus.
    unsigned int getWholeStep() const { return m_uWholeStep; }
    float getFractionalStep() const { return m_fFractionalStep; }
    float getPhaseModulus() const { return m_fPhaseModulus; }
    // Delay of the output against the input in input frames, rounded; the exact value.
    unsigned int getLatency() const { return m_uLatencyFrames; }
    float getExactLatency() const { return m_fLatency; }
    int getPending() const { return m_iPending; }
    float getPhase() const { return m_fPhase; }
    // Generic kind: taps per output frame and polynomial degree; integer kinds: the ratio N.
    unsigned int getNumTaps() const { return m_uTaps; }
    unsigned int getDegree() const { return m_uDegree; }
    unsigned int getIntegerRatio() const { return m_uN; }
    unsigned int getCallChannels() const { return m_uCallChannels; }
    unsigned int getCallInFrames() const { return m_uCallInFrames; }
    unsigned int getCallOutFrames() const { return m_uCallOutFrames; }

private:
    // [audio] The lean path of one channel and one whole group by four (1 frame up into 4, or 4
    // frames down into 1); false when the call or the state is another case.
    bool convertOneGroup(const float* in, unsigned int inFrames, float* out, unsigned int outFrames);
    void init_intrat();
    void init_generic(eQuality quality);
    void allocateChannelState(unsigned int historyFloats);
    void runProcess();
    void process_intratUP();
    void process_intratDOUBLE();
    void process_intratDOWN();
    void process_intratHALF();
    void process_generic();
    void zeroChannelState(unsigned int channel);

    int32_t m_iKind = eKindNone;
    uint32_t m_uNumChannels = 0;
    float m_fSourceRate = 0.0f;
    float m_fTargetRate = 0.0f;
    float m_fRatio = 0.0f;
    uint32_t m_uWholeStep = 0;
    float m_fFractionalStep = 0.0f;
    float m_fPhaseModulus = 0.0f;
    uint32_t m_uLatencyFrames = 0;
    float m_fLatency = 0.0f;
    uint32_t m_uCallChannels = 0;
    uint32_t m_uCallInFrames = 0;
    uint32_t m_uCallOutFrames = 0;
    // Per call: read position, write position, history and held value of each active channel;
    // a null input reads as silence.
    const float** m_ppIn = nullptr;
    float** m_ppOut = nullptr;
    float** m_ppHistory = nullptr;
    float** m_ppHeld = nullptr;
    // Integer kinds: N - 1 rows of 16 taps; generic kind: the scratch row of tap weights.
    float* m_pfCoefficients = nullptr;
    float** m_ppHistories = nullptr; // one per set-up channel
    uint32_t m_uHistoryVectors = 0;  // history length in vectors of four floats
    int32_t m_iPending = 1;
    float m_fPhase = 0.0f;
    uint32_t m_uTaps = 0;
    uint32_t m_uDegree = 0;
    float m_fInvTargetRate = 0.0f;
    float* m_pfFarrow = nullptr;
    float* m_pfHeld = nullptr; // one per set-up channel
    float m_fGain = 0.0f;
    uint32_t m_uN = 0;
};

// The two converters of a host interface: host rate to instrument rate on the input side,
// instrument rate back to host rate on the output side.
class BiDirSampleRateConverter {
public:
    SampleRateConverter input;
    SampleRateConverter output;
};

} // namespace OV::AB
