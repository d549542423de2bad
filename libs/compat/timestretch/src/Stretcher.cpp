#include "timestretch/Stretcher.h"

#include <SoundTouch.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace timestretch {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Debian's SoundTouch is built with fast math, so loading it turns on flush-to-zero and
// denormals-are-zero for the whole process. Every program that links it would start every thread
// that way, and code that must keep denormals (sample conversion, the wavetable clamps) would
// quietly lose them. The library's start-up code runs before this program's, so this undoes it
// once; the render threads set their own float environment.
[[maybe_unused]] const bool kStandardFloatEnvironment = [] {
    _mm_setcsr(_mm_getcsr() & ~0x8040u);
    return true;
}();
#endif

// Fixed sequence, seek and overlap lengths: with them SoundTouch stops allocating once it has
// run over the tempo range (measured over tempo 0.1..10, tempo jumps every block and clear);
// its automatic lengths would resize its buffers as the tempo moves.
constexpr int kSequenceMs = 40;
constexpr int kSeekMs = 15;
constexpr int kOverlapMs = 8;
// Resampler output per call; the loop around it takes any ratio.
constexpr int kResampledFrames = 1024;
// Output SoundTouch may hold: reached once at creation, never grown on the audio thread. One
// resampled piece at the lowest tempo (0.1) makes ten times its length.
constexpr unsigned kOutputReserve = 48 * 1024;
constexpr unsigned kOutputHeadroom = 12 * kResampledFrames;
// At most this many steps' output is handed out by one call.
constexpr int kMaxStepsOut = 4;
// Silence chunks one flush may push before it gives up.
constexpr int kMaxFlushChunks = 64;
constexpr float kMinProduct = 0.1f;
constexpr float kMaxProduct = 10.0f;

int maxStepInput() noexcept
{
    return static_cast<int>(std::ceil(Stretcher::kStepFrames / Stretcher::kMinStretch));
}

} // namespace

struct Stretcher::Impl {
    int channels = 0;
    float rate = 0.0f;
    Quality quality = Quality::Efficient;
    soundtouch::SoundTouch tempo;
    SRC_STATE* resampler = nullptr;

    float stretch = 1.0f;
    float pitch = 1.0f;
    float envFactor = 0.0f;
    int envOrder = 0;
    float cutOff = 0.0f;

    // The step's input, interleaved, and how far the pending calls have worked through it.
    std::vector<float> staged;
    int stagedFrames = 0;
    int stagedDone = 0;
    std::vector<float> resampled;
    std::vector<float> received;
    std::vector<float> silence;

    // Fraction of an input frame carried between steps, so that input advances by exactly
    // kStepFrames / stretch per step on average.
    double carry = 0.0;
    // Output frames the steps so far are due and not yet handed out.
    std::int64_t owed = 0;
    std::int64_t handedOut = 0;
    // Output the input taken so far makes in all (input frames x stretch): what a flush drains to.
    double inputDue = 0.0;
    double timePos = 0.0;

    ~Impl()
    {
        if (resampler != nullptr)
            src_delete(resampler);
    }

    double tempoFactor() const noexcept { return 1.0 / (static_cast<double>(stretch) * pitch); }

    // The resampler shifts by the pitch (1/p output frames per input frame); the stretch then
    // restores the duration at tempo 1/(s x p) with pitch kept.
    void run(const float* interleaved, int frames) noexcept
    {
        SRC_DATA d{};
        d.data_in = interleaved;
        d.input_frames = frames;
        d.src_ratio = 1.0 / pitch;
        d.end_of_input = 0;
        while (d.input_frames > 0) {
            d.data_out = resampled.data();
            d.output_frames = kResampledFrames;
            if (src_process(resampler, &d) != 0)
                return;
            // Held output beyond the reserve is dropped rather than grown into: only a caller
            // that stops fetching gets there.
            if (tempo.numSamples() > kOutputReserve - kOutputHeadroom)
                tempo.receiveSamples(tempo.numSamples() - (kOutputReserve - kOutputHeadroom));
            if (d.output_frames_gen > 0)
                tempo.putSamples(resampled.data(), static_cast<unsigned>(d.output_frames_gen));
            if (d.input_frames_used == 0 && d.output_frames_gen == 0)
                return;
            d.data_in += d.input_frames_used * channels;
            d.input_frames -= d.input_frames_used;
        }
    }

    void stage(const float* const* in, int frames) noexcept
    {
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                staged[static_cast<std::size_t>(f * channels + c)] = in[c][f];
        stagedFrames = frames;
        stagedDone = 0;
    }

    bool runChunk() noexcept
    {
        if (stagedDone >= stagedFrames)
            return false;
        const int n = std::min(kChunkFrames, stagedFrames - stagedDone);
        run(staged.data() + static_cast<std::size_t>(stagedDone) * channels, n);
        stagedDone += n;
        return true;
    }

    void dueStep(int inputFrames) noexcept
    {
        owed += kStepFrames;
        inputDue += inputFrames * static_cast<double>(stretch);
        carry = std::clamp(carry + kStepFrames / static_cast<double>(stretch) - inputFrames, 0.0, 0.999999);
    }

    int fetch(float* const* out) noexcept
    {
        const std::int64_t ready = tempo.numSamples();
        const int n = static_cast<int>(std::min<std::int64_t>({owed, ready, kMaxStepsOut * kStepFrames}));
        if (n <= 0)
            return 0;
        const int got = static_cast<int>(tempo.receiveSamples(received.data(), static_cast<unsigned>(n)));
        for (int f = 0; f < got; ++f)
            for (int c = 0; c < channels; ++c)
                out[c][f] = received[static_cast<std::size_t>(f * channels + c)];
        owed -= got;
        handedOut += got;
        timePos += got / static_cast<double>(stretch);
        return got;
    }

    void reset() noexcept
    {
        tempo.clear();
        src_reset(resampler);
        stagedFrames = stagedDone = 0;
        carry = 0.0;
        owed = handedOut = 0;
        inputDue = 0.0;
        timePos = 0.0;
    }
};

Stretcher::Stretcher(std::unique_ptr<Impl> impl) noexcept : m_impl(std::move(impl)) {}
Stretcher::~Stretcher() = default;

std::unique_ptr<Stretcher> Stretcher::Create(int channels, float sampleRate, Quality quality)
{
    if (channels < 1 || channels > kMaxChannels || !(sampleRate >= 8000.0f && sampleRate <= 384000.0f))
        return nullptr;
    auto impl = std::make_unique<Impl>();
    Impl& k = *impl;
    k.channels = channels;
    k.rate = sampleRate;
    k.quality = quality;
    int error = 0;
    k.resampler = src_new(quality == Quality::Pro ? SRC_SINC_MEDIUM_QUALITY : SRC_SINC_FASTEST, channels, &error);
    if (k.resampler == nullptr)
        return nullptr;
    k.tempo.setChannels(static_cast<unsigned>(channels));
    k.tempo.setSampleRate(static_cast<unsigned>(std::lround(sampleRate)));
    // Pitch and rate stay 1: each setPitch or setRate reallocates inside SoundTouch.
    k.tempo.setSetting(SETTING_USE_QUICKSEEK, quality == Quality::Pro ? 0 : 1);
    k.tempo.setSetting(SETTING_USE_AA_FILTER, 0);
    k.tempo.setSetting(SETTING_SEQUENCE_MS, kSequenceMs);
    k.tempo.setSetting(SETTING_SEEKWINDOW_MS, kSeekMs);
    k.tempo.setSetting(SETTING_OVERLAP_MS, kOverlapMs);
    k.tempo.setTempo(1.0);

    const auto ch = static_cast<std::size_t>(channels);
    k.staged.assign(static_cast<std::size_t>(maxStepInput()) * ch, 0.0f);
    k.resampled.assign(static_cast<std::size_t>(kResampledFrames) * ch, 0.0f);
    k.received.assign(static_cast<std::size_t>(kMaxStepsOut * kStepFrames) * ch, 0.0f);
    k.silence.assign(static_cast<std::size_t>(kChunkFrames) * ch, 0.0f);

    // Grow SoundTouch's output buffer to its reserve: at tempo 0.1 without fetching.
    k.tempo.setTempo(0.1);
    for (int i = 0; i < 64 && k.tempo.numSamples() < kOutputReserve; ++i)
        k.tempo.putSamples(k.silence.data(), static_cast<unsigned>(kChunkFrames / 2));
    k.tempo.clear();
    k.tempo.setTempo(1.0);

    std::unique_ptr<Stretcher> stretcher(new Stretcher(std::move(impl)));
    // Warm-up: run the step pattern over the extremes of tempo and pitch, with jumps, so that
    // SoundTouch's buffers reach their working sizes here and not on the audio thread.
    std::vector<float> zeros(static_cast<std::size_t>(maxStepInput()), 0.0f);
    std::vector<float> sink(static_cast<std::size_t>(kMaxStepsOut * kStepFrames), 0.0f);
    std::vector<const float*> in(ch, zeros.data());
    std::vector<float*> out(ch, sink.data());
    struct Setting {
        float stretch, pitch;
    };
    static constexpr Setting kWarm[] = {{0.1f, 1.0f}, {10.0f, 1.0f}, {0.1f, 50.0f}, {20.0f, 0.01f}, {1.0f, 1.0f}};
    for (const Setting& first : kWarm) {
        for (const Setting& next : {kWarm[0], kWarm[1]}) {
            float s = first.stretch;
            stretcher->SetStretchQPitchFactor(s, first.pitch);
            stretcher->PreProcessData(in.data(), stretcher->GetPreFramesNeeded(), out.data());
            for (int step = 0; step < 4; ++step) {
                const Setting& now = step % 2 == 0 ? first : next;
                s = now.stretch;
                stretcher->SetStretchQPitchFactor(s, now.pitch);
                stretcher->ProcessData(in.data(), stretcher->GetFramesNeeded());
                while (stretcher->ProcessData() == 0) {
                }
                stretcher->GetProcessedData(out.data());
            }
            stretcher->FlushBuffer(out.data());
            stretcher->Reset();
        }
    }
    float unity = 1.0f;
    stretcher->SetStretchQPitchFactor(unity, 1.0f);
    return stretcher;
}

int Stretcher::Channels() const noexcept { return m_impl->channels; }
float Stretcher::SampleRate() const noexcept { return m_impl->rate; }
Quality Stretcher::GetQuality() const noexcept { return m_impl->quality; }

int Stretcher::SetStretchQPitchFactor(float& stretch, float pitch) noexcept
{
    const float w = stretch * pitch;
    if (!(stretch > 0.0f) || !(pitch > 0.0f) || !(w >= kMinProduct * 0.999f && w <= kMaxProduct * 1.001f))
        return -1;
    m_impl->stretch = stretch;
    m_impl->pitch = pitch;
    m_impl->tempo.setTempo(m_impl->tempoFactor());
    return 0;
}

int Stretcher::SetStretchPitchQFactor(float stretch, float& pitch) noexcept
{
    float s = stretch;
    return SetStretchQPitchFactor(s, pitch);
}

int Stretcher::GetFramesNeeded() const noexcept
{
    const Impl& k = *m_impl;
    // A float stretch of 0.1 is a hair above it: the tolerance keeps 5,120 from being 5,119.
    const double need = std::floor(k.carry + kStepFrames / static_cast<double>(k.stretch) + 1e-4);
    return std::clamp(static_cast<int>(need), 1, maxStepInput());
}

int Stretcher::GetPreFramesNeeded() const noexcept
{
    const Impl& k = *m_impl;
    // One step, plus what the resampler and the stretch hold before the first output, plus one
    // input sequence so that a sequence's worth of output is ready beyond the step.
    auto& tempo = const_cast<soundtouch::SoundTouch&>(k.tempo);
    const double held = tempo.getSetting(SETTING_INITIAL_LATENCY) + tempo.getSetting(SETTING_NOMINAL_INPUT_SEQUENCE);
    const double need = kStepFrames / static_cast<double>(k.stretch) + k.pitch * (held + 64.0);
    return std::clamp(static_cast<int>(std::ceil(need)), 1, maxStepInput());
}

int Stretcher::GetMaxFramesNeeded(float minStretch, float) const noexcept
{
    const float s = std::max(minStretch, kMinStretch);
    return std::max(static_cast<int>(std::ceil(kStepFrames / s)), maxStepInput());
}

int Stretcher::PreProcessData(const float* const* in, int frames, float* const* out) noexcept
{
    Impl& k = *m_impl;
    if (in == nullptr || out == nullptr || frames < 0 || frames > maxStepInput())
        return -1;
    k.stage(in, frames);
    while (k.runChunk()) {
    }
    k.dueStep(frames);
    return k.fetch(out);
}

int Stretcher::PreFillData(const float* const* in, int frames) noexcept
{
    Impl& k = *m_impl;
    if (in == nullptr || frames < 0 || frames > maxStepInput())
        return -1;
    k.stage(in, frames);
    while (k.runChunk()) {
    }
    return 0;
}

int Stretcher::ProcessData(const float* const* in, int frames) noexcept
{
    Impl& k = *m_impl;
    if (in == nullptr || frames < 0 || frames > maxStepInput())
        return -1;
    for (int c = 0; c < k.channels; ++c)
        if (in[c] == nullptr)
            return -1;
    // Work left of an earlier step is done first: its input comes before this one's.
    while (k.runChunk()) {
    }
    k.stage(in, frames);
    k.dueStep(frames);
    return 0;
}

int Stretcher::ProcessData() noexcept { return m_impl->runChunk() ? 0 : 1; }

int Stretcher::GetNumOfProcessCalls() const noexcept
{
    const Impl& k = *m_impl;
    return (k.stagedFrames - k.stagedDone + kChunkFrames - 1) / kChunkFrames;
}

int Stretcher::GetProcessedData(float* const* out) noexcept
{
    if (out == nullptr)
        return -1;
    while (m_impl->runChunk()) {
    }
    return m_impl->fetch(out);
}

int Stretcher::FlushBuffer(float* const* out) noexcept
{
    Impl& k = *m_impl;
    if (out == nullptr)
        return -1;
    while (k.runChunk()) {
    }
    // The steps' output is due first, then what the pipeline still holds of the input.
    k.owed = std::max<std::int64_t>(k.owed, static_cast<std::int64_t>(std::llround(k.inputDue)) - k.handedOut);
    if (k.owed <= 0)
        return 0;
    const std::int64_t want = std::min<std::int64_t>(k.owed, kMaxStepsOut * kStepFrames);
    for (int i = 0; i < kMaxFlushChunks && k.tempo.numSamples() < want; ++i)
        k.run(k.silence.data(), kChunkFrames);
    const int got = k.fetch(out);
    if (got == 0)
        k.owed = 0; // nothing comes out any more: the end is reached
    return got;
}

std::int64_t Stretcher::GetFramesProcessed() const noexcept { return m_impl->handedOut; }
double Stretcher::GetCurrentTimePos() const noexcept { return m_impl->timePos; }
void Stretcher::Reset() noexcept { m_impl->reset(); }

int Stretcher::SetEnvelopeFactor(float factor) noexcept
{
    m_impl->envFactor = factor;
    return 0;
}

int Stretcher::SetEnvelopeOrder(int order) noexcept
{
    m_impl->envOrder = order;
    return 0;
}

int Stretcher::SetCutOffFreq(float hz) noexcept
{
    m_impl->cutOff = hz;
    return 0;
}

float Stretcher::GetEnvelopeFactor() const noexcept { return m_impl->envFactor; }
int Stretcher::GetEnvelopeOrder() const noexcept { return m_impl->envOrder; }

} // namespace timestretch
