#include "Engine/Voice/BMultiChannelDelayBuffer.h"

#include "Voice/MixKernels.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The one or two contiguous runs that `frames` frames from `start` occupy in a ring of `length`.
struct Runs {
    int start1, count1, count2;
};

Runs splitRuns(int start, int frames, int length) noexcept {
    if (start + frames < length)
        return {start, frames, 0};
    return {start, length - start, frames - (length - start)};
}

// One block of a delay that is longer than the delay, in the ring from the read position: the
// delayed head it takes, the tail of `offset` frames it leaves, and the gap between them. Write
// and Read leave that gap cleared; past the pending frames the ring holds nothing (Read clears
// what it passes, Write extends pending over what it writes), so the gap counts only where it
// reaches into them: a steady stream leaves none, and the ring's untouched frames stay out of
// the cache.
struct BlockRuns {
    int tailAt;
    Runs head, tail, gap;
};
BlockRuns blockRuns(int from, int pending, int offset, int frames, int length) noexcept {
    int tailAt = from + frames;
    if (tailAt >= length)
        tailAt -= length;
    int gapAt = from + offset;
    if (gapAt >= length)
        gapAt -= length;
    const int gapFrames = std::clamp(pending - offset, 0, frames - offset);
    return {tailAt, splitRuns(from, offset, length), splitRuns(tailAt, offset, length),
            splitRuns(gapAt, gapFrames, length)};
}

} // namespace

BMultiChannelDelayBuffer::BMultiChannelDelayBuffer(BMultiChannelDelayBuffer&& other) noexcept
    : BMultiChannelProcessBuffer(std::move(other)), readPos(std::exchange(other.readPos, 0)) {}

BMultiChannelDelayBuffer& BMultiChannelDelayBuffer::operator=(BMultiChannelDelayBuffer&& other) noexcept {
    BMultiChannelProcessBuffer::operator=(std::move(other));
    readPos = std::exchange(other.readPos, 0);
    return *this;
}

int BMultiChannelDelayBuffer::LengthForDelay(int delay) noexcept {
    if (delay <= 0)
        return delay;
    return (delay + EngineConfig::kMaxBlockFrames + 15) / 16 * 16;
}

void BMultiChannelDelayBuffer::SetBlockSize(int) {}

void BMultiChannelDelayBuffer::Setup(int delay) {
    const std::int64_t old = static_cast<std::int64_t>(numChannels) * blockSize;
    readPos = 0;
    blockSize = LengthForDelay(delay);
    resizeStorage(old);
}

bool BMultiChannelDelayBuffer::ReallocNeeded(int channels, int delay) const noexcept {
    return static_cast<std::int64_t>(channels) * LengthForDelay(delay) !=
           static_cast<std::int64_t>(numChannels) * blockSize;
}

void BMultiChannelDelayBuffer::Write(float* const* in, int offset, int frames, bool replace) noexcept {
    const int length = blockSize;
    if (numChannels <= 0 || length <= 0 || data == nullptr || in == nullptr || frames <= 0 || offset < 0)
        return;
    // More frames than the ring holds, or an offset past a full turn, would write outside it.
    frames = std::min(frames, length);
    int start = readPos + offset;
    if (start >= length)
        start %= length;
    const Runs runs = splitRuns(start, frames, length);
    for (int c = 0; c < numChannels; ++c) {
        const float* src = in[c];
        if (src == nullptr)
            continue;
        float* ring = GetChannel(c);
        if (replace) {
            std::memcpy(ring + runs.start1, src, static_cast<std::size_t>(runs.count1) * sizeof(float));
            std::memcpy(ring, src + runs.count1, static_cast<std::size_t>(runs.count2) * sizeof(float));
        } else {
            audio_path::MixChannel(ring + runs.start1, src, runs.count1, 1.0f, false);
            audio_path::MixChannel(ring, src + runs.count1, runs.count2, 1.0f, false);
        }
    }
    validFrames = std::max(validFrames, offset + frames);
}

void BMultiChannelDelayBuffer::Read(float* const* out, int frames, bool replace) noexcept {
    const int length = blockSize;
    if (numChannels <= 0 || length <= 0 || data == nullptr || out == nullptr || frames <= 0)
        return;
    frames = std::min(frames, length);
    if (readPos >= length)
        readPos -= length;
    const Runs runs = splitRuns(readPos, frames, length);
    for (int c = 0; c < numChannels; ++c) {
        float* ring = GetChannel(c);
        float* dst = out[c];
        // Copied and cleared in the same pass: the ring's samples are touched once.
        if (dst != nullptr) {
            audio_path::TakeChannel(dst, ring + runs.start1, runs.count1, replace);
            audio_path::TakeChannel(dst + runs.count1, ring, runs.count2, replace);
        } else {
            std::memset(ring + runs.start1, 0, static_cast<std::size_t>(runs.count1) * sizeof(float));
            std::memset(ring, 0, static_cast<std::size_t>(runs.count2) * sizeof(float));
        }
    }
    readPos = runs.count2 > 0 ? runs.count2 : runs.start1 + runs.count1;
    validFrames = std::max(validFrames - frames, 0);
}

void BMultiChannelDelayBuffer::DelayInPlace(float* const* io, int offset, int frames) noexcept {
    const int length = blockSize;
    // Only a block longer than the delay, whose tail and delayed head fit the ring apart, takes
    // the short way; anything else is the plain write and read.
    if (numChannels <= 0 || length <= 0 || data == nullptr || io == nullptr || offset <= 0 || frames <= offset ||
        frames + offset > length) {
        Write(io, offset, frames, true);
        Read(io, frames);
        return;
    }
    if (readPos >= length)
        readPos -= length;
    const int from = readPos;
    const BlockRuns runs = blockRuns(from, validFrames, offset, frames, length);
    const int tailAt = runs.tailAt;
    const Runs& head = runs.head;
    const Runs& tail = runs.tail;
    const Runs& gap = runs.gap;
    for (int c = 0; c < numChannels; ++c) {
        float* ring = GetChannel(c);
        float* x = io[c];
        if (x != nullptr) {
            // The last `offset` frames wait in the ring, the rest moves up by the delay, and the
            // ring's delayed frames fill the head.
            const float* last = x + frames - offset;
            std::memcpy(ring + tail.start1, last, static_cast<std::size_t>(tail.count1) * sizeof(float));
            std::memcpy(ring, last + tail.count1, static_cast<std::size_t>(tail.count2) * sizeof(float));
            std::memmove(x + offset, x, static_cast<std::size_t>(frames - offset) * sizeof(float));
            audio_path::TakeChannel(x, ring + head.start1, head.count1, true);
            audio_path::TakeChannel(x + head.count1, ring, head.count2, true);
        } else {
            std::memset(ring + head.start1, 0, static_cast<std::size_t>(head.count1) * sizeof(float));
            std::memset(ring, 0, static_cast<std::size_t>(head.count2) * sizeof(float));
        }
        std::memset(ring + gap.start1, 0, static_cast<std::size_t>(gap.count1) * sizeof(float));
        std::memset(ring, 0, static_cast<std::size_t>(gap.count2) * sizeof(float));
    }
    // Where Read leaves it: a read ending at the ring's end stays there until the next one.
    readPos = from + frames > length ? tailAt : from + frames;
    validFrames = std::max(std::max(validFrames, offset + frames) - frames, 0);
}

void BMultiChannelDelayBuffer::DelayInto(float* const* out, float* const* in, int offset, int frames,
                                         bool replace) noexcept {
    const int length = blockSize;
    if (numChannels <= 0 || length <= 0 || data == nullptr || in == nullptr || out == nullptr || offset <= 0 ||
        frames <= 0 || frames + offset > length) {
        Write(in, offset, frames, true);
        Read(out, frames, replace);
        return;
    }
    if (readPos >= length)
        readPos -= length;
    const int from = readPos;
    if (frames <= offset) {
        // A block no longer than the delay: the frames it writes lie past the ones it reads and
        // the ring holds both apart, so each channel reads and writes in one visit.
        int writeAt = from + offset;
        if (writeAt >= length)
            writeAt -= length;
        const Runs read = splitRuns(from, frames, length);
        const Runs write = splitRuns(writeAt, frames, length);
        // Most blocks do not cross the ring's end: the second runs are then skipped.
        for (int c = 0; c < numChannels; ++c) {
            float* ring = GetChannel(c);
            if (float* y = out[c]) {
                audio_path::TakeChannel(y, ring + read.start1, read.count1, replace);
                if (read.count2 > 0)
                    audio_path::TakeChannel(y + read.count1, ring, read.count2, replace);
            } else {
                std::memset(ring + read.start1, 0, static_cast<std::size_t>(read.count1) * sizeof(float));
                std::memset(ring, 0, static_cast<std::size_t>(read.count2) * sizeof(float));
            }
            if (const float* x = in[c]) {
                std::memcpy(ring + write.start1, x, static_cast<std::size_t>(write.count1) * sizeof(float));
                if (write.count2 > 0)
                    std::memcpy(ring, x + write.count1, static_cast<std::size_t>(write.count2) * sizeof(float));
            }
        }
        readPos = read.count2 > 0 ? read.count2 : read.start1 + read.count1;
        validFrames = std::max(std::max(validFrames, offset + frames) - frames, 0);
        return;
    }
    const BlockRuns runs = blockRuns(from, validFrames, offset, frames, length);
    const int tailAt = runs.tailAt;
    const Runs& head = runs.head;
    const Runs& tail = runs.tail;
    const Runs& gap = runs.gap;
    for (int c = 0; c < numChannels; ++c) {
        float* ring = GetChannel(c);
        const float* x = in[c];
        float* y = out[c];
        // A skipped input leaves the ring's frames as they were, which the read then passes on
        // and clears; only the written frames change.
        if (x == nullptr) {
            const Runs all = splitRuns(from, frames, length);
            if (y != nullptr) {
                audio_path::TakeChannel(y, ring + all.start1, all.count1, replace);
                audio_path::TakeChannel(y + all.count1, ring, all.count2, replace);
            } else {
                std::memset(ring + all.start1, 0, static_cast<std::size_t>(all.count1) * sizeof(float));
                std::memset(ring, 0, static_cast<std::size_t>(all.count2) * sizeof(float));
            }
            continue;
        }
        // The second runs (past the ring's end) and the gap are empty in most blocks: their calls
        // are skipped.
        if (y != nullptr) {
            audio_path::TakeChannel(y, ring + head.start1, head.count1, replace);
            audio_path::TakeChannel(y + head.count1, ring, head.count2, replace);
            // The undelayed part passes at unity gain: a plain copy when it replaces.
            if (replace)
                std::memcpy(y + offset, x, static_cast<std::size_t>(frames - offset) * sizeof(float));
            else
                audio_path::MixChannel(y + offset, x, frames - offset, 1.0f, false);
        } else {
            std::memset(ring + head.start1, 0, static_cast<std::size_t>(head.count1) * sizeof(float));
            if (head.count2 > 0)
                std::memset(ring, 0, static_cast<std::size_t>(head.count2) * sizeof(float));
        }
        const float* last = x + frames - offset;
        std::memcpy(ring + tail.start1, last, static_cast<std::size_t>(tail.count1) * sizeof(float));
        if (tail.count2 > 0)
            std::memcpy(ring, last + tail.count1, static_cast<std::size_t>(tail.count2) * sizeof(float));
        if (gap.count1 > 0)
            std::memset(ring + gap.start1, 0, static_cast<std::size_t>(gap.count1) * sizeof(float));
        if (gap.count2 > 0)
            std::memset(ring, 0, static_cast<std::size_t>(gap.count2) * sizeof(float));
    }
    readPos = from + frames > length ? tailAt : from + frames;
    validFrames = std::max(std::max(validFrames, offset + frames) - frames, 0);
}

void BMultiChannelDelayBuffer::MixIn(BMultiChannelDelayBuffer& other, int frames) noexcept {
    const int length = blockSize;
    if (numChannels <= 0 || length <= 0 || other.numChannels <= 0 || other.blockSize <= 0)
        return;
    // A ring of another length would be indexed past its storage; of channels, those both have
    // are mixed.
    if (other.blockSize != length || data == nullptr || other.data == nullptr || frames <= 0)
        return;
    const int channels = std::min(numChannels, other.numChannels);
    frames = std::min(frames, length);
    if (other.validFrames == 0) {
        other.readPos += frames;
        if (other.readPos >= length)
            other.readPos -= length;
        return;
    }
    if (readPos >= length)
        readPos -= length;
    if (other.readPos >= length)
        other.readPos -= length;
    const Runs runs = splitRuns(other.readPos, frames, length);
    for (int c = 0; c < channels; ++c) {
        float* dst = GetChannel(c);
        float* src = other.GetChannel(c);
        for (int i = runs.start1; i < runs.start1 + runs.count1; ++i) {
            dst[i] += src[i];
            src[i] = 0.0f;
        }
        for (int i = 0; i < runs.count2; ++i) {
            dst[i] += src[i];
            src[i] = 0.0f;
        }
    }
    other.readPos = runs.count2 > 0 ? runs.count2 : runs.start1 + runs.count1;
    validFrames = std::max(validFrames, std::min(frames, other.validFrames));
    other.validFrames = std::max(other.validFrames - frames, 0);
}
