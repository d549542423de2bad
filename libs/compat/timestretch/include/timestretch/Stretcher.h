#pragma once
// Stretcher: one time-stretch and pitch-shift instance of our own kit, in the step-wise form the
// pro time machine drives. A step takes GetFramesNeeded() input frames and is due kStepFrames
// output frames: stretch s is output time over input time, pitch p the frequency factor, and
// s x p must lie in [0.1, 10]. Inside, the input is resampled by p and then time-scaled at tempo
// 1/(s x p) with pitch kept, so the output frequency is p times the input's.
//
// Create makes and warms up every buffer, so the per-block calls (everything but Create and the
// destructor) allocate nothing afterwards; Create runs off the audio thread. One instance is used
// by one thread at a time; there is no shared state between instances.
//
// Frame counts returned are >= 0 on success and -1 for a refused call (too many frames, a null
// channel pointer). Channel arrays are deinterleaved: channels pointers of frames floats each.

#include <cstdint>
#include <memory>

namespace timestretch {

enum class Quality : std::int32_t {
    Efficient = 0, // quick seek, fastest sinc
    Pro = 1,       // full seek, medium sinc
};

class Stretcher {
public:
    // Output frames one step is due.
    static constexpr int kStepFrames = 512;
    // Input frames one ProcessData() call works through.
    static constexpr int kChunkFrames = 1024;
    // The smallest stretch a step's input bound is made for; also the largest pre-roll.
    static constexpr float kMinStretch = 0.05f;
    static constexpr int kMaxChannels = 16;

    // [control] A ready instance, or null for channels outside 1..16 or a rate outside
    // 8 kHz..384 kHz. Allocates.
    static std::unique_ptr<Stretcher> Create(int channels, float sampleRate, Quality quality);
    ~Stretcher();
    Stretcher(const Stretcher&) = delete;
    Stretcher& operator=(const Stretcher&) = delete;

    int Channels() const noexcept;
    float SampleRate() const noexcept;
    Quality GetQuality() const noexcept;

    // [audio] Sets stretch and pitch for the following steps. The stretch is taken as given
    // (written back unchanged); s x p outside [0.1, 10] or a non-positive value is refused (-1).
    int SetStretchQPitchFactor(float& stretch, float pitch) noexcept;
    // [audio] The same with the pitch as the value written back.
    int SetStretchPitchQFactor(float stretch, float& pitch) noexcept;

    // [audio] Input frames the first step (PreProcessData) takes: one step plus the pipeline's
    // fill, at most GetMaxFramesNeeded(kMinStretch, ...).
    int GetPreFramesNeeded() const noexcept;
    // [audio] Input frames the next step (ProcessData with input) takes.
    int GetFramesNeeded() const noexcept;
    // [any] A bound on GetFramesNeeded and GetPreFramesNeeded for stretches >= minStretch (at
    // least kMinStretch). maxPitch is accepted for the callers: pitch does not change the bound.
    int GetMaxFramesNeeded(float minStretch, float maxPitch) const noexcept;

    // [audio] The first step: runs the whole pipeline over frames input frames and writes what
    // is ready of the step's output to out. Returns the frames written.
    int PreProcessData(const float* const* in, int frames, float* const* out) noexcept;
    // [audio] Feeds input without expecting output for it (a pre-roll before the first step).
    // Returns 0.
    int PreFillData(const float* const* in, int frames) noexcept;
    // [audio] Frames of output before the input's first frame: 0, the output starts with it.
    int GetNumOfInitialUnusedFrames() const noexcept { return 0; }
    // [audio] Takes one step's input (copied); the work is done by the ProcessData() calls that
    // GetNumOfProcessCalls() then counts. Returns 0, or -1 when frames exceeds the step bound.
    int ProcessData(const float* const* in, int frames) noexcept;
    // [audio] One share of the pending work: 0 when something was done, 1 when nothing was left.
    int ProcessData() noexcept;
    int GetNumOfProcessCalls() const noexcept;
    // [audio] The output due so far (at most four steps' worth), once the pending calls ran.
    int GetProcessedData(float* const* out) noexcept;
    // [audio] At the end of the input: pushes silence through until the output due is ready and
    // writes it (the steps' output, then the rest of the input taken, at its stretch), at most
    // four steps' worth per call; 0 when nothing is due any more.
    int FlushBuffer(float* const* out) noexcept;
    // Output frames handed out since the last Reset.
    std::int64_t GetFramesProcessed() const noexcept;
    // [audio] The input position, in input frames since Reset, of the next output frame: the
    // sum of output frames handed out, each over the stretch it was made at.
    double GetCurrentTimePos() const noexcept;
    // [audio] Back to the state after Create (settings kept).
    void Reset() noexcept;

    // Stored, not applied: the kit keeps no formant control (it is optional for its callers).
    int SetEnvelopeFactor(float factor) noexcept;
    int SetEnvelopeOrder(int order) noexcept;
    int SetCutOffFreq(float hz) noexcept;
    float GetEnvelopeFactor() const noexcept;
    int GetEnvelopeOrder() const noexcept;

    struct Impl;

private:
    explicit Stretcher(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> m_impl;
};

} // namespace timestretch
