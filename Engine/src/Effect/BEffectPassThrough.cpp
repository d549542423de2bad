#include "Engine/Effect/BEffectPassThrough.h"

#include "Core/BPoolMem.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "Voice/MixKernels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

BEffectPassThrough::~BEffectPassThrough() { releaseDelay(); }

void BEffectPassThrough::releaseDelay() noexcept {
    if (m_ring != nullptr && BPoolMem::globalPoolMem != nullptr)
        BPoolMem::globalPoolMem->Free(m_ring);
    m_ring = nullptr;
    m_ringChannels = 0;
    m_writePos = 0;
}

bool BEffectPassThrough::allocDelay() noexcept {
    releaseDelay();
    const int channels = std::max(numChannelsIn, numChannelsOut);
    if (m_latency <= 0 || channels <= 0)
        return true;
    if (BPoolMem::globalPoolMem == nullptr)
        return false;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(channels) * static_cast<std::size_t>(m_latency);
    m_ring = static_cast<float*>(BPoolMem::globalPoolMem->Alloc(bytes));
    if (m_ring == nullptr)
        return false;
    std::memset(m_ring, 0, bytes);
    m_ringChannels = channels;
    return true;
}

void BEffectPassThrough::SetLatency(int frames) {
    m_latency = std::clamp(frames, 0, kMaxLatency);
    if (!allocDelay())
        m_latency = 0;
}

void BEffectPassThrough::Reset() {
    if (m_ring != nullptr)
        std::memset(m_ring, 0, sizeof(float) * static_cast<std::size_t>(m_ringChannels) * m_latency);
    m_writePos = 0;
}

void BEffectPassThrough::PrepareChannels(int channels, SyncedThreadingJobManager* manager) {
    channels = std::clamp(channels, 0, kMaxChannels);
    // Only a wider layout reallocates (from the global pool, on this thread); the audio path
    // meets the new ring only through the swap, and the delayed signal restarts then.
    float* ring = nullptr;
    if (m_latency > 0 && m_ringChannels < channels && BPoolMem::globalPoolMem != nullptr) {
        const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(channels) * static_cast<std::size_t>(m_latency);
        ring = static_cast<float*>(BPoolMem::globalPoolMem->Alloc(bytes));
        if (ring != nullptr)
            std::memset(ring, 0, bytes);
    }
    float* old = ring != nullptr ? m_ring : nullptr;
    auto apply = [&] {
        SetNumChannels(channels);
        if (ring != nullptr) {
            m_ring = ring;
            m_ringChannels = channels;
            m_writePos = 0;
        }
    };
    RunSyncedJob(manager, apply);
    if (old != nullptr)
        BPoolMem::globalPoolMem->Free(old);
}

void BEffectPassThrough::CopyCoefficients(BSoundObj* from) {
    auto* other = dynamic_cast<BEffectPassThrough*>(from);
    if (other == nullptr || other == this || other->classId != classId)
        return;
    m_outputLevel = other->m_outputLevel;
    bypass = other->bypass;
}

namespace {

// The delay line is a ring of `length` samples; these move `count` of them (at most length) from
// or to position `at` on, as at most two contiguous runs. The second run is left out when the
// first reaches the end of the count: a call for no samples still costs a call into the kernel.
void mixFromLine(float* dst, const float* line, int length, int at, int count, float gain, bool replace) noexcept {
    const int first = std::min(count, length - at);
    audio_path::MixChannel(dst, line + at, first, gain, replace);
    if (first < count)
        audio_path::MixChannel(dst + first, line, count - first, gain, replace);
}

// A null source writes silence.
void writeLine(float* line, int length, int at, const float* src, int count) noexcept {
    const int first = std::min(count, length - at);
    const std::size_t firstBytes = static_cast<std::size_t>(first) * sizeof(float);
    const std::size_t restBytes = static_cast<std::size_t>(count - first) * sizeof(float);
    if (src != nullptr) {
        std::memcpy(line + at, src, firstBytes);
        if (restBytes > 0)
            std::memcpy(line, src + first, restBytes);
    } else {
        std::memset(line + at, 0, firstBytes);
        if (restBytes > 0)
            std::memset(line, 0, restBytes);
    }
}

// One channel of a block longer than the delay, replacing: its head leaves through the line's
// samples, the rest of it goes straight through, and its last `length` frames stay in the line
// from `next` on. In place, the block's last frames are held aside while its head moves up by
// the delay, so that the line is read (by then in cache) only after that move.
[[gnu::always_inline]] inline void passLongChannel(float* out, const float* in, float* ring, int length, int pos,
                                                   int next, int frames, float level) noexcept {
    const int rest = frames - length;
    if (in == out) {
        float held[EngineConfig::kMaxBlockFrames];
        std::memcpy(held, out + rest, static_cast<std::size_t>(length) * sizeof(float));
        std::memmove(out + length, out, static_cast<std::size_t>(rest) * sizeof(float));
        audio_path::ScaleChannel(out + length, rest, level);
        mixFromLine(out, ring, length, pos, length, level, true);
        writeLine(ring, length, next, held, length);
        return;
    }
    mixFromLine(out, ring, length, pos, length, level, true);
    if (in != nullptr)
        audio_path::MixChannel(out + length, in, rest, level, true);
    else
        std::memset(out + length, 0, static_cast<std::size_t>(rest) * sizeof(float));
    writeLine(ring, length, next, in != nullptr ? in + rest : nullptr, length);
}

// Asks for the first cache lines of a run of samples ahead of its use: the delay line of a
// channel is touched once per block and is rarely still in the first-level cache then.
inline void prefetchRun(const float* samples, int count) noexcept {
    constexpr int kLineFloats = 16;
    constexpr int kMostLines = 4;
    for (int i = 0, lines = 0; i < count && lines < kMostLines; i += kLineFloats, ++lines)
        __builtin_prefetch(samples + i);
}

} // namespace

void BEffectPassThrough::Process(BProcessData& data, bool replace) {
    const int frames = blockSize;
    if (frames <= 0)
        return;
    const int channels = numChannelsOut;
    const int length = m_latency;
    // Blocks whose every channel has delay memory and an input of its own: an insert chain's (in
    // place) and a send or master effect's (into another buffer). Each channel meets the line in
    // at most two runs, from the write position to the line's end, then from its start. Every
    // other block goes through the general path, out of line so that this one keeps its state in
    // registers.
    if (m_ring == nullptr || m_ringChannels < channels || numChannelsIn < channels) {
        processGeneral(data, replace);
        return;
    }
    const float level = m_outputLevel;
    const int pos = m_writePos;
    // What each channel reads first (its run of the line, and its input from the frames that
    // enter the line on) is asked for before the first channel's work, which then hides the wait.
    const int kept = frames > length ? frames - length : 0;
    for (int c = 0; c < channels; ++c) {
        prefetchRun(m_ring + static_cast<std::size_t>(c) * length + pos, std::min(frames, length - pos));
        if (const float* in = srcBuf[c]) {
            prefetchRun(in + kept, frames - kept);
            // A long block's move reads its first line first, besides its end.
            if (kept > 0)
                __builtin_prefetch(in);
        }
    }
    if (frames > length) {
        if (!replace) {
            processGeneral(data, replace);
            return;
        }
        processLong(level, pos);
        return;
    }
    const int head = std::min(frames, length - pos);
    const int tail = frames - head;
    // Most blocks meet the line in one run (the delay a multiple of the block): that loop carries
    // nothing of the second.
    auto channelsThrough = [&](auto twoRunsTag) {
        constexpr bool kTwoRuns = decltype(twoRunsTag)::value;
        float* ring = m_ring;
        for (int c = 0; c < channels; ++c, ring += length) {
            float* out = dstBuf[c];
            if (out == nullptr)
                continue;
            const float* in = srcBuf[c];
            if (in == out) {
                // In place: the line and the channel exchange their samples.
                audio_path::SwapChannel(ring + pos, out, head, level, replace);
                if constexpr (kTwoRuns)
                    audio_path::SwapChannel(ring, out + head, tail, level, replace);
                continue;
            }
            if (in != nullptr) {
                audio_path::PassChannel(out, ring + pos, in, head, level, replace);
                if constexpr (kTwoRuns)
                    audio_path::PassChannel(out + head, ring, in + head, tail, level, replace);
                continue;
            }
            // A null source writes silence into the line.
            audio_path::MixChannel(out, ring + pos, head, level, replace);
            if constexpr (kTwoRuns)
                audio_path::MixChannel(out + head, ring, tail, level, replace);
            std::memset(ring + pos, 0, static_cast<std::size_t>(head) * sizeof(float));
            if constexpr (kTwoRuns)
                std::memset(ring, 0, static_cast<std::size_t>(tail) * sizeof(float));
        }
    };
    if (tail > 0)
        channelsThrough(std::true_type{});
    else
        channelsThrough(std::false_type{});
    // (pos + frames) mod length, as the block is no longer than the line.
    m_writePos = tail > 0 ? tail : (pos + frames == length ? 0 : pos + frames);
}

bool BEffectPassThrough::ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) {
    const int frames = blockSize;
    const int channels = numChannelsOut;
    const int length = m_latency;
    // The lean path's long blocks at unity: every channel's output is its line, then its input
    // (in place or into a buffer of its own).
    bool leave = frames > length && length > 0 && m_outputLevel == 1.0f && m_ring != nullptr && channels > 0 &&
                 channels <= BDeferredDelay::kMaxChannels && m_ringChannels >= channels && numChannelsIn >= channels;
    for (int c = 0; c < channels && leave; ++c)
        leave = dstBuf[c] != nullptr && srcBuf[c] != nullptr;
    if (!leave) {
        BEffectPassThrough::Process(data, true);
        return false;
    }
    left.lines = m_ring;
    for (int c = 0; c < channels; ++c) {
        left.in[c] = srcBuf[c];
        left.out[c] = dstBuf[c];
    }
    left.channels = channels;
    left.length = length;
    left.at = m_writePos;
    left.frames = frames;
    m_writePos = (m_writePos + frames) % length;
    return true;
}

void BDeferredDelay::settle() noexcept {
    const int next = (at + frames) % length;
    float* line = lines;
    for (int c = 0; c < channels; ++c, line += length)
        passLongChannel(out[c], in[c], line, length, at, next, frames, 1.0f);
    lines = nullptr;
}

void BDeferredDelay::commit() noexcept {
    const int next = (at + frames) % length;
    float* line = lines;
    for (int c = 0; c < channels; ++c, line += length)
        writeLine(line, length, next, in[c] + frames - length, length);
    lines = nullptr;
}

void BEffectPassThrough::processLong(float level, int pos) noexcept {
    const int frames = blockSize;
    const int length = m_latency;
    const int next = (pos + frames) % length;
    float* ring = m_ring;
    for (int c = 0; c < numChannelsOut; ++c, ring += length)
        if (float* out = dstBuf[c])
            passLongChannel(out, srcBuf[c], ring, length, pos, next, frames, level);
    m_writePos = next;
}

void BEffectPassThrough::processGeneral(BProcessData&, bool replace) noexcept {
    const int frames = blockSize;
    const int channels = numChannelsOut;
    if (frames <= 0)
        return;
    const int length = m_latency;
    const float level = m_outputLevel;
    // What every channel shares, worked out once per block (a bus runs this for every block).
    float* const line = length > 0 ? m_ring : nullptr;
    const int ringChannels = line != nullptr ? std::min(m_ringChannels, channels) : 0;
    const int pos = m_writePos;
    const int next = line != nullptr ? (pos + frames) % length : 0;
    // A block no longer than the delay meets the line in at most two runs: from the write
    // position to the line's end, then from its start.
    const int head = ringChannels > 0 ? std::min(frames, length - pos) : 0;
    const int lastIn = numChannelsIn - 1;
    // Without delay memory, a unity block that replaces in place leaves every channel as it is
    // (the loops below would copy each one onto itself): a zero-latency object in a chain.
    if (line == nullptr && replace && level == 1.0f && lastIn >= 0) {
        bool unchanged = true;
        for (int k = 0; k < channels && unchanged; ++k)
            unchanged = dstBuf[k] == nullptr || dstBuf[k] == srcBuf[std::min(k, lastIn)];
        if (unchanged)
            return;
    }
    int c = 0;
    // An insert chain's block: every delayed channel in place, the block no longer than the
    // delay. These channels take the exchange below without the per-channel case analysis; the
    // first one that does not goes on through the general loop.
    if (frames <= length && lastIn >= ringChannels - 1) {
        const int tail = frames - head;
        for (; c < ringChannels; ++c) {
            float* io = dstBuf[c];
            if (io == nullptr || srcBuf[c] != io)
                break;
            float* ring = line + static_cast<std::size_t>(c) * length;
            audio_path::SwapChannel(ring + pos, io, head, level, replace);
            if (tail > 0)
                audio_path::SwapChannel(ring, io + head, tail, level, replace);
        }
    }
    for (; c < channels; ++c) {
        // Output channel c takes input channel c, or the last one when the layout widens.
        const float* in = lastIn >= 0 ? srcBuf[std::min(c, lastIn)] : nullptr;
        float* out = dstBuf[c];
        if (out == nullptr)
            continue;
        if (c >= ringChannels) {
            if (in != nullptr)
                audio_path::MixChannel(out, in, frames, level, replace);
            else if (replace)
                std::memset(out, 0, static_cast<std::size_t>(frames) * sizeof(float));
            continue;
        }
        float* ring = line + static_cast<std::size_t>(c) * length;

        // Frame f of the block goes into the line at (m_writePos + f) mod length and comes out
        // `length` frames later. A block longer than the delay passes its head straight through
        // and leaves only its last `length` frames in the line.
        if (frames > length && replace) {
            passLongChannel(out, in, ring, length, pos, next, frames, level);
            continue;
        }
        if (in != out) {
            if (frames > length) {
                mixFromLine(out, ring, length, pos, length, level, replace);
                if (in != nullptr)
                    audio_path::MixChannel(out + length, in, frames - length, level, replace);
                else if (replace)
                    std::memset(out + length, 0, static_cast<std::size_t>(frames - length) * sizeof(float));
                writeLine(ring, length, next, in != nullptr ? in + frames - length : nullptr, length);
            } else {
                mixFromLine(out, ring, length, pos, frames, level, replace);
                writeLine(ring, length, pos, in, frames);
            }
        } else if (frames <= length) {
            // In place: the line and the channel exchange their samples, in the two runs.
            audio_path::SwapChannel(ring + pos, out, head, level, replace);
            if (head < frames)
                audio_path::SwapChannel(ring, out + head, frames - head, level, replace);
        } else {
            // In place, adding: the line and the channel exchange runs of at most the delay, so
            // within one run every sample is read before it is overwritten.
            int at = pos;
            for (int done = 0; done < frames;) {
                const int n = std::min(frames - done, length - at);
                audio_path::SwapChannel(ring + at, out + done, n, level, replace);
                done += n;
                at += n;
                if (at == length)
                    at = 0;
            }
        }
    }
    if (line != nullptr)
        m_writePos = next;
}
