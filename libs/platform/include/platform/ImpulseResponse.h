#pragma once
// The impulse-response processor of the convolution effect: a layer of our own with the calls the
// effect makes on the time-stretch kit's impulse-response interface. It is always present.
//
// A prepared response is the file's response
//   1. resampled from its file rate to the target rate (libsamplerate),
//   2. cut at the cross point into an early and a late part, each stretched in time at pitch 1
//      by its own ratio (librubberband, offline),
//   3. filtered: each part by its own low-pass and high-pass (second-order Butterworth sections);
//      the filters run over the whole joined response and hand over from the early to the late
//      ones around the joint, so the joint carries no filter restart,
//   4. reversed (optional),
//   5. shaped by an envelope of points (level in dB, time as a fraction 0..1 of the length),
//      linear in dB between the points (optional),
//   6. with automatic gain, scaled back to the energy of the resampled response, so that
//      stretching, filtering and the envelope change its colour and shape but not its loudness.
//
// Units: the cross point (kParamCrossPoint) is in milliseconds of the resampled response; a
// negative one lets the processor choose (kAutoCrossPointMs, at most the whole response). Filter
// frequencies are in Hz: a low-pass at or above kOpenLowPassHz or the target rate's Nyquist band,
// and a high-pass at or below kOpenHighPassHz, are open (pass everything), so the parameter
// range's ends leave the response untouched. A stretch ratio of 1 leaves its part untouched.
//
// Threads: runs on the thread that calls it (the thread that applies the effect's values, never
// the audio thread); an instance is used by one thread at a time. It allocates.

#include <memory>
#include <vector>

namespace platform::ir {

// Results of the calls: 0 or one of these.
enum Result : int {
    kOk = 0,
    kErrInvalidArgument = -1,
    kErrNotInitialized = -2,
    kErrNoImpulseResponse = -3,
    kErrTooLong = -4,
};

// Parameter ids of SetParameter / GetParameter.
enum Param : int {
    kParamCrossPoint = 101,  // ms; < 0: automatic. Read back: the effective cross point (ms)
    kParamAutoGain = 104,    // 1 on, 0 off
    kParamReverse = 105,     // 1 on, 0 off
    kParamTargetRate = 109,  // Hz of the prepared response; <= 0: the rate Initialize was given
};

// Filter types of CreateFilter; parts of CreateFilter and SetStretchnPitch.
enum FilterType : int { kLowPass = 0, kHighPass = 1 };
enum Part : int { kEarly = 0, kLate = 1 };

constexpr float kAutoCrossPointMs = 80.0f;
constexpr float kOpenLowPassHz = 20000.0f;
constexpr float kOpenHighPassHz = 20.0f;
constexpr int kMaxChannels = 16;
// Frames of a prepared response per channel at most (about three minutes at 48 kHz): a longer
// one is refused (kErrTooLong) rather than allocated.
constexpr long kMaxFrames = 1L << 23;

struct EnvelopePoint {
    float level = 0.0f; // dB
    float time = 0.0f;  // 0..1 of the response's length
};

class espaceIf {
public:
    static std::unique_ptr<espaceIf> CreateInstance();
    // Frees the instance (its filters with it) and nulls the pointer.
    static void DestroyInstance(std::unique_ptr<espaceIf>& instance) noexcept { instance.reset(); }

    // Rate of the engine, channels of the response (1..kMaxChannels), frames per processing call
    // (kept for the interface; the whole response is prepared at once).
    int Initialize(int sampleRate, int channels, int maxBlockFrames);
    // Copies frames x channels of in[c][0 .. frames) (channels: at most those of Initialize);
    // values that are not finite count as 0. fileRate: the rate the response is played at.
    int SetImpulseResponse(const float* const* in, int frames, int channels, float fileRate);
    // Values take effect at the next ApplyParameterChanges.
    int SetParameter(int param, float value);
    float GetParameter(int param) const;
    int ApplyParameterChanges();
    // Prepares the response with the applied values; the buffers are not used (null).
    int Process(float* const* in = nullptr, float* const* out = nullptr, int frames = 0);

    // A filter of `type` on `part`; its id (>= 0) or a negative Result. Open until set.
    int CreateFilter(int type, int part);
    // Frequency in Hz, gain in dB (unused by the low- and high-pass), order in second-order
    // sections (1..4; others count as 1).
    int SetFilterParameter(int filter, float frequency, float gainDb, float order);
    int DestroyFilter(int filter);
    // Time-stretch ratio (output length / input length, clamped to 0.25..4) of a part; the pitch
    // stays 1 whatever is given.
    int SetStretchnPitch(float stretch, float pitch, int part);
    // Up to 16 points; the envelope applies while any is set (count 0 removes it).
    int SetEnvelope(const EnvelopePoint* points, int count);

    // Copies the prepared response into out[c] for c < *channels (as prepared); *length is the
    // capacity of each array on entry and the frames written on return (the response cut to it).
    int GetProcessImpulseResponse(float* const* out, int* length, int* channels) const;
    // Frames and channels of the prepared response.
    int GetPreparedLength() const noexcept { return m_prepared.empty() ? 0 : static_cast<int>(m_prepared[0].size()); }
    int GetPreparedChannels() const noexcept { return static_cast<int>(m_prepared.size()); }

private:
    espaceIf() = default;

    struct Settings {
        float crossPointMs = -1.0f;
        bool autoGain = false;
        bool reverse = false;
        float targetRate = 0.0f;
        float stretch[2] = {1.0f, 1.0f};
        std::vector<EnvelopePoint> envelope;
    };
    struct Filter {
        bool used = false;
        int type = kLowPass;
        int part = kEarly;
        float frequency = -1.0f; // not set: open
        int order = 1;
    };

    float targetRate(const Settings& s) const noexcept { return s.targetRate > 0.0f ? s.targetRate : m_rate; }
    int resampleInput(float rate);

    int m_rate = 0;
    int m_channels = 0;
    Settings m_pending;
    Settings m_applied;
    std::vector<Filter> m_filters;
    std::vector<std::vector<float>> m_input;
    float m_fileRate = 0.0f;
    // The input at the rate m_resampledRate (kept while the target rate stays).
    std::vector<std::vector<float>> m_resampled;
    float m_resampledRate = 0.0f;
    std::vector<std::vector<float>> m_prepared;
    float m_effectiveCrossPointMs = -1.0f;
};

} // namespace platform::ir
