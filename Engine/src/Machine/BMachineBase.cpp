/*
 * Plays one sample through a fractional read position, blending neighbouring frames linearly.
 * Start picks the sample; Process then renders a block into dstBuf at the fixed m_rate, while
 * PlayFrames writes into the caller's buffers at a ratio passed per call. Both advance the same
 * m_position and clear m_sample once it passes the end, so a null m_sample means nothing is
 * playing.
 */
#include "Engine/Machine/BMachineBase.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

// The base is default-constructed and its fields are assigned in the body, so a field added to
// either class must be added here too. Pointers are copied as they are: both objects then render
// into the same dstBuf targets and update the same load reading.
BMachineBase::BMachineBase(const BMachineBase& other) noexcept
    : BSoundObj(),
      grainInfo(other.grainInfo),
      wavetableInfo(other.wavetableInfo),
      addSpeedRatio(other.addSpeedRatio),
      speed(other.speed),
      speedModulation(other.speedModulation),
      speedModulationData(other.speedModulationData),
      cachedSpeedModulation(other.cachedSpeedModulation),
      cachedSpeedFactor(other.cachedSpeedFactor),
      sourceMode(other.sourceMode),
      sliceTempo(other.sliceTempo),
      referenceTempo(other.referenceTempo),
      endLimit(other.endLimit),
      m_sample(other.m_sample),
      m_position(other.m_position),
      m_rate(other.m_rate),
      m_loadReading(other.m_loadReading),
      randomState(other.randomState)
{
    classId = other.classId;
    serial = other.serial;
    sampleRate = other.sampleRate;
    blockSize = other.blockSize;
    numChannelsIn = other.numChannelsIn;
    numChannelsOut = other.numChannelsOut;
    std::copy(std::begin(other.srcBuf), std::end(other.srcBuf), srcBuf);
    std::copy(std::begin(other.dstBuf), std::end(other.dstBuf), dstBuf);
}

void BMachineBase::Initialize(float rate)
{
    BSoundObj::Initialize(rate);
    addSpeedRatio = 1.0;
}

bool BMachineBase::IsUseable() const
{
    if (grainInfo != nullptr && grainInfo->HasSliceList())
        return true;
    return wavetableInfo != nullptr && wavetableInfo->HasInfo();
}

// Moves only the read position. A finished sample stays finished, since m_sample is left alone;
// NaN, infinite and negative positions become 0.
void BMachineBase::Reset(double position) noexcept
{
    m_position = std::isfinite(position) && position > 0.0 ? position : 0.0;
}

float BMachineBase::EffectiveSpeed() noexcept
{
    // A NaN never equals itself, so it is recomputed every time (and never cached as a value).
    if (!(speedModulation == cachedSpeedModulation)) {
        // Modulation 0.5 gives a factor of 2, -0.5 gives 0.5 and 0 gives 1. Only this factor is
        // cached, so changes to speed or addSpeedRatio take effect on the next call.
        cachedSpeedFactor = static_cast<float>(std::pow(4.0, static_cast<double>(speedModulation)));
        cachedSpeedModulation = speedModulation;
    }
    return static_cast<float>(static_cast<double>(cachedSpeedFactor) *
                              (static_cast<double>(speed) * addSpeedRatio));
}

void BMachineBase::UpdateSpeedModulation(int framesDone) noexcept
{
    if (speedModulationData == nullptr)
        return;
    // One modulation value covers 32 frames: frame 70 reads index 2. Frames past the table keep
    // using its last value.
    const int index = std::clamp(framesDone / 32, 0, kModulationValues - 1);
    const float value = speedModulationData[index];
    // A NaN would make the target position NaN, which no frame index can be taken from.
    speedModulation = std::isnan(value) ? 0.0f : std::clamp(value, -kSpeedModulationLimit, kSpeedModulationLimit);
}

float BMachineBase::NextRandom() noexcept
{
    // xorshift32: a few cycles, no shared state.
    std::uint32_t x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    // The top 24 bits fit a float exactly, so the result is at least 0 and stays below 1. A
    // randomState of 0 would produce 0 forever.
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

void BMachineBase::Start(const BSample* sample, int start, double rate) {
    // Cleared first, so a rejected sample or start frame leaves the machine silent instead of
    // continuing the old sound. The pointer is kept for later blocks, so the sample must stay
    // valid while it plays.
    m_sample = nullptr;
    m_position = 0.0;
    m_rate = rate > 0.0 && std::isfinite(rate) ? rate : 1.0;
    if (sample == nullptr || !sample->IsAudioLoaded() || start < 0 || start >= sample->numFrames)
        return;
    m_sample = sample;
    m_position = start;
}

// Returns 0 when no reading is wanted, which ReportLoad takes as nothing to measure.
std::uint64_t BMachineBase::LoadClockStart() const noexcept {
    return m_loadReading != nullptr ? platform::Clock::nowNanoseconds() : 0;
}

void BMachineBase::ReportLoad(std::uint64_t start) noexcept {
    if (m_loadReading == nullptr || start == 0 || sampleRate <= 0.0f || blockSize <= 0)
        return;
    // Load is the share of the block's playing time spent rendering: 480 frames at 48000 Hz last
    // 10 ms, so 1 ms of work gives 0.1. A negative stored reading marks that none has been taken
    // yet.
    const double blockNs = static_cast<double>(blockSize) * 1e9 / static_cast<double>(sampleRate);
    const double elapsed = static_cast<double>(platform::Clock::nowNanoseconds() - start);
    const auto load = static_cast<float>(elapsed / blockNs);
    // The same smoothing as the effect slots' readings; the first block starts it.
    const float previous = *m_loadReading;
    *m_loadReading = previous < 0.0f ? load : previous * 0.95f + load * 0.05f;
}

void BMachineBase::Process(BProcessData&, bool replace) {
    const std::uint64_t start = LoadClockStart();
    const int frames = blockSize;
    const int channels = numChannelsOut;
    for (int f = 0; f < frames; ++f) {
        const BSample* s = m_sample;
        const int last = s != nullptr ? s->numFrames - 1 : -1;
        const int i = static_cast<int>(m_position);
        const float frac = static_cast<float>(m_position - i);
        for (int c = 0; c < channels; ++c) {
            float* out = dstBuf[c];
            if (out == nullptr)
                continue;
            float x = 0.0f;
            // Outputs beyond the sample's channels repeat its last one, so mono reaches every
            // output. Without a sample x stays 0, which clears the buffer when replacing and
            // leaves it unchanged when adding.
            if (s != nullptr && s->numChannels > 0)
                x = heldFrame(*s, std::min(c, s->numChannels - 1), i, last, frac);
            out[f] = replace ? x : out[f] + x;
        }
        if (s != nullptr) {
            m_position += m_rate;
            if (m_position > last)
                m_sample = nullptr;
        }
    }
    ReportLoad(start);
}

float BMachineBase::heldFrame(const BSample& sample, int channel, int frame, int last, float frac) noexcept
{
    if (const float* in = sample.PeekChannelData(channel)) {
        const float a = in[frame];
        // The last frame has no successor, so 0 stands in rather than reading beyond it. Values
        // 0.2 and 0.6 at frac 0.25 give 0.3.
        const float b = frame + 1 <= last ? in[frame + 1] : 0.0f;
        return a + (b - a) * frac;
    }
    if (!sample.HoldsStoredFrames())
        return 0.0f;
    const float a = sample.StoredValue(frame, channel);
    const float b = frame + 1 <= last ? sample.StoredValue(frame + 1, channel) : 0.0f;
    return a + (b - a) * frac;
}

int BMachineBase::FillChannels() const noexcept
{
    return m_sample != nullptr ? std::clamp(m_sample->numChannels, 0, kMaxFillChannels) : 0;
}

// Returns the number of frames written, which is below the request when the sample ends early. The
// remaining output is left untouched for the caller to handle.
int BMachineBase::PlayFrames(float* const* outputs, int channels, double ratio, const float* perFrame, int frames,
                             int offset) noexcept
{
    int done = 0;
    for (; done < frames; ++done) {
        const BSample* s = m_sample;
        if (s == nullptr || s->numChannels <= 0)
            break;
        // endLimit is exclusive: a limit of 100 on a 480-frame sample makes 99 the last frame
        // played.
        const int last = std::min(s->numFrames, endLimit) - 1;
        // Checked before each read, because Reset or a lowered endLimit may have put the position
        // out of range between calls.
        if (m_position > last || m_position < 0.0) {
            m_sample = nullptr;
            break;
        }
        const int i = static_cast<int>(m_position);
        const float frac = static_cast<float>(m_position - i);
        for (int c = 0; c < channels; ++c) {
            float* out = outputs[c];
            if (out == nullptr)
                continue;
            out[offset + done] = heldFrame(*s, std::min(c, s->numChannels - 1), i, last, frac);
        }
        const double step = perFrame != nullptr ? ratio * perFrame[done] : ratio;
        // A zero, negative or non-finite step holds the position, so the same point is written
        // again and playback never runs backwards.
        m_position += step > 0.0 && std::isfinite(step) ? step : 0.0;
    }
    return done;
}
