#include "abFramework/QSA/AlsaAudio.h"

#include "abFramework/MidiParser.h"

#include "platform/Clock.h"
#include "platform/Inotify.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"
#include "platform/ThreadPolicy.h"
#include "uia/AsyncEventTargetImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace OV::QSA {

namespace {

// The Mach priority of an audio I/O thread; ThreadPolicy maps it to SCHED_FIFO where allowed.
constexpr int kStreamPriority = 96;
// How long the stream thread waits for ALSA before it looks at its stop request again.
constexpr int kWaitSliceMs = 100;

constexpr unsigned kMinSelectableBuffer = 16;
constexpr unsigned kMaxSelectableBuffer = 8192;

std::uint64_t nowMicroseconds() noexcept
{
    return OV::AB::AudioTime::fromSystemTime(platform::Clock::nowNanoseconds());
}

std::uint64_t framesToMicroseconds(std::uint64_t frames, unsigned rate) noexcept
{
    return rate == 0 ? 0 : frames * 1000000u / rate;
}

// Frames per pass when more than two channels are split out of or woven into an interleaved
// period: each pass's share of the period stays in the first-level cache while every channel
// visits it. A whole-period pass per channel reads a large period (32 channels of 4096 frames,
// 512 KiB) from further out once for every channel, which cost as much as ALSA's conversion.
constexpr unsigned kPassFrames = 64;

// S32_LE words to samples and back, four at a time (a stream whose device takes S32 itself, the
// words held by their bits in floats' places), to the bit as the plug layer converts: a word
// scaled by 2^-31; a sample scaled by 2^31 and truncated, from 1 up the largest word, from -1
// down (and NaN) the smallest, which is what the truncating conversion gives for every value out
// of range. By intrinsics: out of range a C++ conversion is undefined, and GCC vectorises
// neither form. The splits and weaves below take the conversion as a parameter, keepSamples4
// for float streams, whose samples they only move.
inline __m128 wordsToSamples4(__m128 words) noexcept
{
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_castps_si128(words)), _mm_set1_ps(0x1p-31f));
}

inline __m128 samplesToWords4(__m128 samples) noexcept
{
    const __m128i words = _mm_cvttps_epi32(_mm_mul_ps(samples, _mm_set1_ps(0x1p31f)));
    // From 1 up the conversion gives the smallest word; its complement is the largest.
    return _mm_castsi128_ps(_mm_xor_si128(words, _mm_castps_si128(_mm_cmpge_ps(samples, _mm_set1_ps(1.0f)))));
}

template <__m128 (*Convert)(__m128)>
void convertSamples(const float* src, float* dst, std::size_t count) noexcept
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(dst + i, Convert(_mm_loadu_ps(src + i)));
    for (; i < count; ++i)
        _mm_store_ss(dst + i, Convert(_mm_load_ss(src + i)));
}

inline __m128 keepSamples4(__m128 samples) noexcept
{
    return samples;
}

// A pair's period into its two channels and back, each sample through Convert.
template <__m128 (*Convert)(__m128)>
void splitPair(const float* src, float* left, float* right, unsigned frames) noexcept
{
    unsigned f = 0;
    for (; f + 4 <= frames; f += 4) {
        const __m128 a = _mm_loadu_ps(src + 2 * f);
        const __m128 b = _mm_loadu_ps(src + 2 * f + 4);
        _mm_storeu_ps(left + f, Convert(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
        _mm_storeu_ps(right + f, Convert(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    for (; f < frames; ++f) {
        _mm_store_ss(left + f, Convert(_mm_load_ss(src + 2 * f)));
        _mm_store_ss(right + f, Convert(_mm_load_ss(src + 2 * f + 1)));
    }
}

template <__m128 (*Convert)(__m128)>
void weavePair(const float* left, const float* right, float* dst, unsigned frames) noexcept
{
    unsigned f = 0;
    for (; f + 4 <= frames; f += 4) {
        const __m128 l = Convert(_mm_loadu_ps(left + f));
        const __m128 r = Convert(_mm_loadu_ps(right + f));
        _mm_storeu_ps(dst + 2 * f, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(dst + 2 * f + 4, _mm_unpackhi_ps(l, r));
    }
    for (; f < frames; ++f) {
        _mm_store_ss(dst + 2 * f, Convert(_mm_load_ss(left + f)));
        _mm_store_ss(dst + 2 * f + 1, Convert(_mm_load_ss(right + f)));
    }
}

// Channels [first, first + count) of the block from the period of n channels per frame, each
// sample through Convert. Four channels at a time by 4x4 transposes of four frames, the rest one
// by one: a strided copy of one channel after another cost more than the rest of the period.
template <__m128 (*Convert)(__m128)>
void splitChannels(OV::AB::AudioBlock& block, unsigned first, const float* src, unsigned n, unsigned count,
                   unsigned frames) noexcept
{
    const std::size_t stride = n;
    for (unsigned start = 0; start < frames; start += kPassFrames) {
        const unsigned end = std::min(frames, start + kPassFrames);
        unsigned j = 0;
        for (; j + 4 <= count; j += 4) {
            float* out[4] = {block.getChannel(first + j), block.getChannel(first + j + 1),
                             block.getChannel(first + j + 2), block.getChannel(first + j + 3)};
            unsigned f = start;
            for (; f + 4 <= end; f += 4) {
                const float* row = src + f * stride + j;
                __m128 r0 = _mm_loadu_ps(row);
                __m128 r1 = _mm_loadu_ps(row + stride);
                __m128 r2 = _mm_loadu_ps(row + 2 * stride);
                __m128 r3 = _mm_loadu_ps(row + 3 * stride);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_storeu_ps(out[0] + f, Convert(r0));
                _mm_storeu_ps(out[1] + f, Convert(r1));
                _mm_storeu_ps(out[2] + f, Convert(r2));
                _mm_storeu_ps(out[3] + f, Convert(r3));
            }
            for (; f < end; ++f)
                for (unsigned k = 0; k < 4; ++k)
                    _mm_store_ss(out[k] + f, Convert(_mm_load_ss(src + f * stride + j + k)));
        }
        for (; j < count; ++j) {
            float* out = block.getChannel(first + j);
            for (unsigned f = start; f < end; ++f)
                _mm_store_ss(out + f, Convert(_mm_load_ss(src + f * stride + j)));
        }
    }
}

template <__m128 (*Convert)(__m128)>
void weaveChannels(const OV::AB::AudioBlock& block, unsigned first, float* dst, unsigned n, unsigned count,
                   unsigned frames) noexcept
{
    const std::size_t stride = n;
    for (unsigned start = 0; start < frames; start += kPassFrames) {
        const unsigned end = std::min(frames, start + kPassFrames);
        unsigned j = 0;
        for (; j + 4 <= count; j += 4) {
            const float* in[4] = {block.getChannel(first + j), block.getChannel(first + j + 1),
                                  block.getChannel(first + j + 2), block.getChannel(first + j + 3)};
            unsigned f = start;
            for (; f + 4 <= end; f += 4) {
                __m128 r0 = Convert(_mm_loadu_ps(in[0] + f));
                __m128 r1 = Convert(_mm_loadu_ps(in[1] + f));
                __m128 r2 = Convert(_mm_loadu_ps(in[2] + f));
                __m128 r3 = Convert(_mm_loadu_ps(in[3] + f));
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                float* row = dst + f * stride + j;
                _mm_storeu_ps(row, r0);
                _mm_storeu_ps(row + stride, r1);
                _mm_storeu_ps(row + 2 * stride, r2);
                _mm_storeu_ps(row + 3 * stride, r3);
            }
            for (; f < end; ++f)
                for (unsigned k = 0; k < 4; ++k)
                    _mm_store_ss(dst + f * stride + j + k, Convert(_mm_load_ss(in[k] + f)));
        }
        for (; j < count; ++j) {
            const float* in = block.getChannel(first + j);
            for (unsigned f = start; f < end; ++f)
                _mm_store_ss(dst + f * stride + j, Convert(_mm_load_ss(in + f)));
        }
    }
}

// How many of the block's channels from first on have arrays, up to count.
unsigned channelsWithArrays(const OV::AB::ConstAudioBlock& block, unsigned first, unsigned count) noexcept
{
    unsigned k = 0;
    while (k < count && block.getChannel(first + k) != nullptr)
        ++k;
    return k;
}

} // namespace

// ---- device ----

AlsaAudioDevice::AlsaAudioDevice(BaseDriver& driver, unsigned handle, platform::AlsaPcm::DeviceInfo info)
    : AudioDeviceOS<unsigned>(driver), m_handle(handle), m_info(std::move(info))
{
}

AlsaAudioDevice::~AlsaAudioDevice()
{
    // The host stops the device it uses before the driver deletes it; a device deleted while
    // still running must not leave its thread behind.
    if (m_running)
        stop();
}

std::string AlsaAudioDevice::getName()
{
    return m_info.name.empty() ? std::string("Unknown") : m_info.name;
}

bool AlsaAudioDevice::open()
{
    if (m_open)
        return false;
    m_numOutputs = 0;
    m_numInputs = 0;
    // A capture-only device opens too: it takes part in its card's device; standing alone it is
    // not listed, having no outputs.
    platform::AlsaPcm::Capabilities playback;
    const bool hasPlayback = platform::AlsaPcm::probe(m_info.id, platform::AlsaPcm::Direction::Playback, playback);
    platform::AlsaPcm::Capabilities capture;
    const bool hasCapture = platform::AlsaPcm::probe(m_info.id, platform::AlsaPcm::Direction::Capture, capture);
    if (!hasPlayback && !hasCapture)
        return false;
    m_numOutputs = hasPlayback ? std::min(playback.channels, kMaxChannels) : 0;
    m_numInputs = hasCapture ? std::min(capture.channels, kMaxChannels) : 0;
    const platform::AlsaPcm::Capabilities& leading = hasPlayback ? playback : capture;

    // A capture side that runs at none of the playback's rates is left out: both run at one rate.
    m_rates.clear();
    for (unsigned rate : leading.rates)
        if (!hasPlayback || m_numInputs == 0
            || std::find(capture.rates.begin(), capture.rates.end(), rate) != capture.rates.end())
            m_rates.push_back(rate);
    if (m_rates.empty() && hasPlayback && m_numInputs > 0 && !playback.rates.empty()) {
        m_numInputs = 0;
        m_rates = playback.rates;
    }
    // A device that runs at no standard rate itself gets every standard rate through the plug
    // layer's resampling.
    if (m_rates.empty())
        m_rates = platform::AlsaPcm::standardRates();
    if (std::find(m_rates.begin(), m_rates.end(), m_sampleRate) == m_rates.end())
        m_sampleRate = std::find(m_rates.begin(), m_rates.end(), 48000u) != m_rates.end() ? 48000u : m_rates.front();

    // Both directions run with one period size: the sizes both take.
    unsigned minPeriod = leading.minPeriod;
    unsigned maxPeriod = leading.maxPeriod;
    if (hasPlayback && m_numInputs > 0) {
        minPeriod = std::max(minPeriod, capture.minPeriod);
        maxPeriod = std::min(maxPeriod, capture.maxPeriod);
    }
    m_minBufferSize = std::clamp(minPeriod, kMinSelectableBuffer, kMaxSelectableBuffer);
    m_maxBufferSize = std::clamp(maxPeriod, m_minBufferSize, kMaxSelectableBuffer);
    m_bufferSize = std::clamp(m_bufferSize, m_minBufferSize, m_maxBufferSize);
    m_open = true;
    return true;
}

void AlsaAudioDevice::close()
{
    if (!m_open || m_running)
        return;
    m_open = false;
}

bool AlsaAudioDevice::start()
{
    if (!m_open || m_running)
        return false;
    using Direction = platform::AlsaPcm::Direction;
    if (m_numOutputs > 0) {
        if (m_playback.open(m_info.id, Direction::Playback) < 0)
            return false;
        if (m_playback.configure(m_numOutputs, m_sampleRate, m_bufferSize, kPeriods) < 0) {
            closeStreams();
            return false;
        }
        // The period the device granted is the block size; the capture side must match it.
        m_bufferSize = m_playback.periodFrames();
        if (m_numInputs > 0) {
            if (m_capture.open(m_info.id, Direction::Capture) < 0
                || m_capture.configure(m_numInputs, m_sampleRate, m_bufferSize, kPeriods) < 0
                || m_capture.periodFrames() != m_bufferSize)
                m_capture.close(); // runs as an output-only device this time
        }
    } else {
        // Capture only: the captured periods pace the stream.
        if (m_capture.open(m_info.id, Direction::Capture) < 0)
            return false;
        if (m_capture.configure(m_numInputs, m_sampleRate, m_bufferSize, kPeriods) < 0) {
            closeStreams();
            return false;
        }
        m_bufferSize = m_capture.periodFrames();
    }
    if (!createProcessBuffer()) {
        closeStreams();
        return false;
    }
    m_playbackData.assign(static_cast<std::size_t>(m_bufferSize) * m_numOutputs, 0.0f);
    m_captureData.assign(static_cast<std::size_t>(m_bufferSize) * std::max(1u, m_numInputs), 0.0f);

    const bool playing = m_playback.isOpen();
    m_linked = playing && m_capture.isOpen() && m_playback.link(m_capture) == 0;
    // Playback starts once its buffer is full: queue silence for the whole buffer.
    bool ok = (!playing || m_playback.prepare() >= 0) && (!m_capture.isOpen() || m_linked || m_capture.prepare() >= 0);
    // Zeros: silence as floats and as S32 words alike.
    std::vector<float> silence(static_cast<std::size_t>(m_playback.bufferFrames()) * m_numOutputs, 0.0f);
    unsigned queued = 0;
    while (ok && playing && queued < m_playback.bufferFrames()) {
        const long n = m_playback.writeInterleaved(silence.data() + static_cast<std::size_t>(queued) * m_numOutputs,
                                                   m_playback.bufferFrames() - queued);
        if (n <= 0)
            break;
        queued += static_cast<unsigned>(n);
    }
    if (ok && playing && !m_playback.isRunningState())
        ok = m_playback.start() >= 0;
    if (ok && m_capture.isOpen() && !m_linked && !m_capture.isRunningState())
        ok = m_capture.start() >= 0;
    if (!ok) {
        closeStreams();
        return false;
    }

    m_stopRequested.store(false, std::memory_order_relaxed);
    m_streamFailed.store(false, std::memory_order_relaxed);
    m_xruns.store(0, std::memory_order_relaxed);
    m_outputDelay.store(0, std::memory_order_relaxed);
    m_duplex = m_capture.isOpen();
    m_playing = playing;
    using Format = platform::AlsaPcm::Format;
    m_streamInput = {m_captureData.data(), m_capture.channels(),
                     static_cast<unsigned>(m_bufferSize * m_capture.channels() * sizeof(float)),
                     m_capture.format() == Format::S32};
    m_streamOutput = {m_playbackData.data(), m_numOutputs,
                      static_cast<unsigned>(m_bufferSize * m_numOutputs * sizeof(float)),
                      m_playback.format() == Format::S32};
    m_periodUs = framesToMicroseconds(m_bufferSize, m_sampleRate);
    m_running = true;
    if (m_callerDriven)
        return true;
    if (!platform::startThread(&AlsaAudioDevice::streamEntry, this, 0, m_thread)) {
        m_running = false;
        closeStreams();
        return false;
    }
    return true;
}

void AlsaAudioDevice::stop()
{
    if (!m_running)
        return;
    m_stopRequested.store(true, std::memory_order_release);
    if (m_thread.valid())
        platform::joinThread(m_thread);
    m_thread = platform::ThreadId{};
    closeStreams();
    m_running = false;
}

void AlsaAudioDevice::closeStreams() noexcept
{
    m_playback.drop();
    m_capture.drop();
    m_playback.unlink();
    m_capture.unlink();
    m_playback.close();
    m_capture.close();
    m_linked = false;
}

bool AlsaAudioDevice::getNumOutputs(unsigned& count)
{
    count = m_open ? m_numOutputs : 0;
    return m_open;
}

bool AlsaAudioDevice::getNumInputs(unsigned& count)
{
    count = m_open ? m_numInputs : 0;
    return m_open;
}

bool AlsaAudioDevice::getSampleRateList(std::vector<unsigned>& rates)
{
    rates.clear();
    if (!m_open)
        return false;
    rates = m_rates;
    return true;
}

bool AlsaAudioDevice::getSampleRate(unsigned& rate)
{
    if (!m_open) {
        rate = 48000;
        return false;
    }
    rate = m_sampleRate;
    return true;
}

bool AlsaAudioDevice::setSampleRate(unsigned rate)
{
    if (!m_open || rate == 0 || m_running)
        return false;
    if (rate == m_sampleRate)
        return true;
    if (std::find(m_rates.begin(), m_rates.end(), rate) == m_rates.end())
        return false;
    m_sampleRate = rate;
    return true;
}

bool AlsaAudioDevice::getClockList(std::vector<std::string>&)
{
    return false;
}

bool AlsaAudioDevice::getClock(unsigned&)
{
    return false;
}

bool AlsaAudioDevice::setClock(unsigned)
{
    return false;
}

bool AlsaAudioDevice::setBufferSize(unsigned& frames)
{
    if (!m_open || m_running || frames < m_minBufferSize || frames > m_maxBufferSize)
        return false;
    m_bufferSize = frames;
    return true;
}

bool AlsaAudioDevice::getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum)
{
    if (!m_open)
        return false;
    minimum = m_minBufferSize;
    maximum = m_maxBufferSize;
    return true;
}

bool AlsaAudioDevice::getLatency(unsigned& input, unsigned& output)
{
    input = 0;
    output = 0;
    if (!m_open)
        return false;
    if (m_numInputs > 0)
        input = m_bufferSize;
    if (m_numOutputs > 0)
        getDeviceOutputLatency(output);
    return true;
}

bool AlsaAudioDevice::getDeviceOutputLatency(unsigned& frames)
{
    frames = 0;
    if (!m_open)
        return false;
    if (m_numOutputs == 0)
        return true;
    // While running, what the stream thread measured last: the PCM belongs to that thread.
    const unsigned measured = m_running ? m_outputDelay.load(std::memory_order_relaxed) : 0;
    if (measured > 0) {
        frames = measured;
        return true;
    }
    frames = m_running ? m_playback.bufferFrames() : m_bufferSize * kPeriods;
    return true;
}

bool AlsaAudioDevice::openControlPanel(OV::UIA::WindowBase&)
{
    return false;
}

bool AlsaAudioDevice::isDefaultOutputDevice()
{
    return m_info.id == "default";
}

bool AlsaAudioDevice::isDefaultInputDevice()
{
    return m_info.id == "default" && m_numInputs > 0;
}

bool AlsaAudioDevice::copyInput(OV::AB::AudioBlock& block, const InterleavedBuffer* buffers, unsigned count) noexcept
{
    const unsigned channels = block.getNumChannels();
    if (block.isInactive() || buffers == nullptr || count == 0 || channels == 0 || !block.hasChannelPointers())
        return true;
    const unsigned capacity = block.getFrames();
    unsigned dest = 0;
    for (unsigned b = 0; b < count && dest < channels; ++b) {
        const InterleavedBuffer& buffer = buffers[b];
        if (buffer.data == nullptr || buffer.channels == 0)
            continue;
        const unsigned n = buffer.channels;
        const unsigned frames = std::min(buffer.byteSize / n / 4u, capacity);
        const float* src = buffer.data;
        if (n == 2 && dest + 1 < channels) {
            float* left = block.getChannel(dest);
            float* right = block.getChannel(dest + 1);
            if (left == nullptr || right == nullptr)
                return false;
            if (buffer.s32)
                splitPair<wordsToSamples4>(src, left, right, frames);
            else
                splitPair<keepSamples4>(src, left, right, frames);
            dest += 2;
        } else if (n == 1) {
            // A mono device (one of a card's devices, say): a plain copy, which the strided loop
            // below does not become.
            float* out = block.getChannel(dest);
            if (out == nullptr)
                return false;
            if (buffer.s32)
                convertSamples<wordsToSamples4>(src, out, frames);
            else
                std::copy(src, src + frames, out);
            ++dest;
        } else {
            // The channels before a missing array are filled, as a channel-by-channel split
            // would leave them.
            const unsigned wanted = std::min(n, channels - dest);
            const unsigned present = channelsWithArrays(block, dest, wanted);
            if (buffer.s32)
                splitChannels<wordsToSamples4>(block, dest, src, n, present, frames);
            else
                splitChannels<keepSamples4>(block, dest, src, n, present, frames);
            if (present < wanted)
                return false;
            dest += wanted;
        }
    }
    for (unsigned c = 0; c < channels; ++c)
        block.clearConstant(c);
    return true;
}

bool AlsaAudioDevice::copyOutput(const OV::AB::AudioBlock& block, InterleavedBuffer* buffers, unsigned count) noexcept
{
    const unsigned channels = block.getNumChannels();
    if (block.isInactive() || buffers == nullptr || count == 0 || channels == 0 || !block.hasChannelPointers())
        return true;
    const unsigned capacity = block.getFrames();
    unsigned source = 0;
    for (unsigned b = 0; b < count && source < channels; ++b) {
        InterleavedBuffer& buffer = buffers[b];
        const unsigned n = buffer.channels;
        if (buffer.data != nullptr && n > 0) {
            const unsigned total = buffer.byteSize / n / 4u;
            const unsigned frames = std::min(total, capacity);
            float* dst = buffer.data;
            if (n == 2 && source + 1 < channels) {
                const float* left = block.getChannel(source);
                const float* right = block.getChannel(source + 1);
                if (left == nullptr || right == nullptr)
                    return false;
                if (buffer.s32)
                    weavePair<samplesToWords4>(left, right, dst, frames);
                else
                    weavePair<keepSamples4>(left, right, dst, frames);
            } else if (n == 1) {
                const float* in = block.getChannel(source);
                if (in == nullptr)
                    return false;
                if (buffer.s32)
                    convertSamples<samplesToWords4>(in, dst, frames);
                else
                    std::copy(in, in + frames, dst);
            } else {
                const unsigned wanted = std::min(n, channels - source);
                const unsigned present = channelsWithArrays(block, source, wanted);
                if (buffer.s32)
                    weaveChannels<samplesToWords4>(block, source, dst, n, present, frames);
                else
                    weaveChannels<keepSamples4>(block, source, dst, n, present, frames);
                if (present < wanted)
                    return false;
            }
            // Frames beyond the device arrays stay silent rather than repeating stale samples (a
            // zero is silence as a float and as a word).
            if (total > frames)
                std::memset(dst + static_cast<std::size_t>(frames) * n, 0,
                            static_cast<std::size_t>(total - frames) * n * sizeof(float));
        }
        source += n;
    }
    return true;
}

void AlsaAudioDevice::processAudio(const InterleavedBuffer* input, unsigned inputCount, std::uint64_t inputTime,
                                   InterleavedBuffer* output, unsigned outputCount, std::uint64_t outputTime) noexcept
{
    if (!m_running.load(std::memory_order_acquire))
        return;
    if (!copyInput(m_inputBlock, input, inputCount))
        return;
    onProcessAudio(inputTime, outputTime);
    copyOutput(m_outputBlock, output, outputCount);
}

void AlsaAudioDevice::streamEntry(void* self)
{
    static_cast<AlsaAudioDevice*>(self)->streamLoop();
}

bool AlsaAudioDevice::recoverFrom(platform::AlsaPcm& pcm, long error) noexcept
{
    if (pcm.recover(static_cast<int>(error)) < 0) {
        m_streamFailed.store(true, std::memory_order_release);
        return false;
    }
    m_xruns.fetch_add(1, std::memory_order_relaxed);
    // A capture stream that is not linked does not restart by itself.
    if (&pcm == &m_capture && !m_linked && !pcm.isRunningState())
        pcm.start();
    return true;
}

bool AlsaAudioDevice::readPeriod() noexcept
{
    const unsigned channels = m_capture.channels();
    unsigned got = 0;
    while (got < m_bufferSize) {
        if (m_stopRequested.load(std::memory_order_acquire))
            return false;
        const long n = m_capture.readInterleaved(m_captureData.data() + static_cast<std::size_t>(got) * channels,
                                                 m_bufferSize - got);
        if (n < 0) {
            if (!recoverFrom(m_capture, n))
                return false;
        } else if (n == 0) {
            const int w = m_capture.wait(kWaitSliceMs);
            if (w < 0 && !recoverFrom(m_capture, w))
                return false;
        } else {
            got += static_cast<unsigned>(n);
        }
    }
    return true;
}

bool AlsaAudioDevice::writePeriod() noexcept
{
    const unsigned channels = m_numOutputs;
    unsigned put = 0;
    while (put < m_bufferSize) {
        if (m_stopRequested.load(std::memory_order_acquire))
            return false;
        const long n = m_playback.writeInterleaved(m_playbackData.data() + static_cast<std::size_t>(put) * channels,
                                                   m_bufferSize - put);
        if (n < 0) {
            if (!recoverFrom(m_playback, n))
                return false;
        } else if (n == 0) {
            const int w = m_playback.wait(kWaitSliceMs);
            if (w < 0 && !recoverFrom(m_playback, w))
                return false;
        } else {
            put += static_cast<unsigned>(n);
        }
    }
    return true;
}

void AlsaAudioDevice::streamLoop() noexcept
{
    platform::ThreadPolicy::setCurrentThreadName("Tessora ALSA");
    platform::ThreadPolicy::applyToCurrentThread(kStreamPriority); // a refused policy runs on as it is

    while (!m_stopRequested.load(std::memory_order_acquire))
        if (!runPeriod())
            break;
}

bool AlsaAudioDevice::runPeriod() noexcept
{
    if (m_duplex) {
        if (!readPeriod())
            return false;
    } else if (m_playing) {
        // Output only: the stream's pace is the playback buffer draining.
        const long room = m_playback.avail();
        if (room < 0)
            return recoverFrom(m_playback, room);
        if (static_cast<unsigned long>(room) < m_bufferSize) {
            const int w = m_playback.wait(kWaitSliceMs);
            return w >= 0 || recoverFrom(m_playback, w);
        }
    } else {
        return false; // neither direction open
    }
    long queued = 0;
    if (!m_playing || m_playback.delay(queued) < 0 || queued < 0)
        queued = 0;
    m_outputDelay.store(static_cast<unsigned>(queued), std::memory_order_relaxed);
    const std::uint64_t now = nowMicroseconds();
    // The captured period began one period ago; this output sounds after what is queued.
    const std::uint64_t inputTime = m_duplex && now > m_periodUs ? now - m_periodUs : 0;
    const std::uint64_t outputTime = now + framesToMicroseconds(static_cast<std::uint64_t>(queued), m_sampleRate);
    {
        platform::RealtimeScope realtime;
        processAudio(m_duplex ? &m_streamInput : nullptr, m_duplex ? 1u : 0u, inputTime,
                     m_playing ? &m_streamOutput : nullptr, m_playing ? 1u : 0u, outputTime);
    }
    return !m_playing || writePeriod();
}

// ---- driver ----

AlsaAudioDriver::AlsaAudioDriver(AudioEngine& engine) : AudioDriver<unsigned>(engine) {}

AlsaAudioDriver::~AlsaAudioDriver()
{
    stopWatch();
}

bool AlsaAudioDriver::init()
{
    m_initialised = true;
    updateCurrentDeviceList();
    startWatch();
    return true;
}

void AlsaAudioDriver::deInit()
{
    stopWatch();
    m_initialised = false;
    AudioDriver<unsigned>::deInit();
    m_knownDevices.clear();
    m_groupedDevices.clear();
}

bool AlsaAudioDriver::onEvent(std::uint32_t eventId, void*)
{
    if (eventId != kDeviceListChanged)
        return false;
    m_changePosted.store(false, std::memory_order_release);
    // Registering announces devices to the engine, which posts notifications of its own: inside
    // this delivery that would take the driver list's lock under the event registry's, the
    // opposite of the order in which every registration takes them. One main-queue turn later
    // neither is held.
    platform::MainQueue::instance().post([this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.lock() && m_initialised)
            updateCurrentDeviceList();
    });
    return true;
}

unsigned AlsaAudioDriver::handleFor(const std::string& pcmId)
{
    auto [it, inserted] = m_handles.try_emplace(pcmId, m_nextHandle);
    if (inserted)
        ++m_nextHandle;
    return it->second;
}

namespace {

template <class T>
bool contains(const std::vector<T>& list, const T& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

template <class T>
void eraseValue(std::vector<T>& list, const T& value)
{
    auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end())
        list.erase(it);
}

} // namespace

std::vector<AlsaAudioDriver::DeviceGroup>
AlsaAudioDriver::groupByCard(const std::vector<platform::AlsaPcm::DeviceInfo>& devices)
{
    std::vector<DeviceGroup> groups;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const platform::AlsaPcm::DeviceInfo& info = devices[i];
        DeviceGroup* group = nullptr;
        if (!info.card.empty())
            for (DeviceGroup& g : groups)
                if (g.card == info.card)
                    group = &g;
        if (group == nullptr) {
            groups.push_back(DeviceGroup{info.card, info.cardName, {}});
            group = &groups.back();
        }
        group->members.push_back(i);
    }
    return groups;
}

void AlsaAudioDriver::updateCurrentDeviceList()
{
    // Enumerated devices, each PCM id once, with their handles.
    std::vector<platform::AlsaPcm::DeviceInfo> devices;
    std::vector<unsigned> handles;
    for (platform::AlsaPcm::DeviceInfo& info : platform::AlsaPcm::listDevices()) {
        const unsigned handle = handleFor(info.id);
        if (contains(handles, handle))
            continue; // listed twice
        handles.push_back(handle);
        devices.push_back(std::move(info));
    }
    std::vector<unsigned> current;
    std::vector<unsigned> added;
    for (unsigned handle : handles) {
        current.push_back(handle);
        if (contains(m_knownDevices, handle))
            eraseValue(m_knownDevices, handle);
        else
            added.push_back(handle);
    }
    // What is left of the known devices is gone; a card device goes with any of its members.
    for (unsigned gone : m_knownDevices) {
        eraseValue(m_groupedDevices, gone);
        unregisterDeviceByOSHandle(gone);
    }

    const std::vector<DeviceGroup> groups = groupByCard(devices);
    std::vector<const DeviceGroup*> newGroups;
    for (const DeviceGroup& group : groups) {
        if (group.members.size() < 2)
            continue;
        for (std::size_t j = 0; j < group.members.size(); ++j) {
            const unsigned handle = handles[group.members[j]];
            if (contains(added, handle))
                eraseValue(added, handle);
            else if (!contains(m_groupedDevices, handle))
                unregisterDeviceByOSHandle(handle); // it stood alone before
            if (j > 0)
                eraseValue(current, handle); // a card device is remembered by its first member
            else if (!contains(m_groupedDevices, handle))
                newGroups.push_back(&group);
        }
    }

    for (unsigned handle : added) {
        const auto at = std::find(handles.begin(), handles.end(), handle);
        auto* device = new AlsaAudioDevice(*this, handle, devices[static_cast<std::size_t>(at - handles.begin())]);
        unsigned outputs = 0;
        if (device->open()) {
            device->getNumOutputs(outputs);
            device->close();
        }
        if (outputs == 0) {
            // Probed again at the next enumeration.
            delete device;
            eraseValue(current, handle);
            continue;
        }
        registerDevice(device);
    }
    for (const DeviceGroup* group : newGroups)
        if (!registerCardDevice(*group, devices, handles))
            eraseValue(current, handles[group->members.front()]);
    m_knownDevices = std::move(current);
}

bool AlsaAudioDriver::registerCardDevice(const DeviceGroup& group,
                                         const std::vector<platform::AlsaPcm::DeviceInfo>& devices,
                                         const std::vector<unsigned>& handles)
{
    // Named after the card; the channels keep their PCM devices' names, which tell them apart.
    auto* device = new AggregatedDeviceOS<unsigned>(*this, group.cardName, false);
    for (std::size_t index : group.members) {
        auto* client = new AggregationClient<AlsaAudioDevice>(*this, *device, handles[index], devices[index]);
        m_groupedDevices.push_back(handles[index]);
        device->registerSubDevice(client);
    }
    unsigned outputs = 0;
    if (device->open()) {
        device->getNumOutputs(outputs);
        device->close();
    }
    if (outputs == 0) {
        delete device;
        return false;
    }
    registerDevice(device);
    return true;
}

void AlsaAudioDriver::startWatch()
{
    if (m_watchThread.valid())
        return;
    auto inotify = std::make_unique<platform::Inotify>();
    if (!inotify->valid())
        return;
    const std::uint32_t mask = platform::Inotify::kCreated | platform::Inotify::kDeleted | platform::Inotify::kMovedFrom
                               | platform::Inotify::kMovedTo | platform::Inotify::kAttributes;
    if (inotify->addWatch(m_watchFolder, mask) < 0)
        return; // no sound-device folder (containers): nothing to watch
    m_inotify = std::move(inotify);
    m_watchStop.store(false, std::memory_order_relaxed);
    if (!platform::startThread(&AlsaAudioDriver::watchEntry, this, 0, m_watchThread)) {
        m_watchThread = platform::ThreadId{};
        m_inotify.reset();
    }
}

void AlsaAudioDriver::stopWatch() noexcept
{
    if (!m_watchThread.valid())
        return;
    m_watchStop.store(true, std::memory_order_release);
    m_inotify->wake();
    platform::joinThread(m_watchThread);
    m_watchThread = platform::ThreadId{};
    m_inotify.reset();
}

void AlsaAudioDriver::watchEntry(void* self)
{
    static_cast<AlsaAudioDriver*>(self)->watchLoop();
}

void AlsaAudioDriver::watchLoop()
{
    platform::ThreadPolicy::setCurrentThreadName("Tessora ALSA hp");
    std::vector<platform::Inotify::Event> events;
    while (!m_watchStop.load(std::memory_order_acquire)) {
        events.clear();
        const platform::Inotify::WaitResult result = m_inotify->wait(-1, events);
        if (result == platform::Inotify::WaitResult::Error)
            break;
        if (result != platform::Inotify::WaitResult::Events || m_watchStop.load(std::memory_order_acquire))
            continue;
        // One re-enumeration covers every node a card adds or removes at once.
        if (!m_changePosted.exchange(true, std::memory_order_acq_rel))
            OV::UIA::AsyncEventTargetImpl::postEvent(getHandle(), kDeviceListChanged);
    }
}

} // namespace OV::QSA
