/*
 * Delays audio channels through a ring in which blockSize is the ring's length and readPos the
 * next frame to take. Write places frames at an offset ahead of readPos, Read takes frames from
 * readPos, zeroes what it passes and moves on, and MixIn drains one ring into another of the same
 * shape. validFrames tracks how far ahead of readPos data may lie, which lets MixIn skip an empty
 * ring. Setup has to size the ring before samples can flow.
 */
#include "Engine/BMultiChannelDelayBuffer.h"

#include "MixKernels.h"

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
    // For length 176, start 170 and 10 frames this gives 6 frames at 170 and 4 at index 0. A range
    // ending exactly at length also comes here, with count2 at 0.
    return {start, length - start, frames - (length - start)};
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
    // Leaves room for one full block beyond the delay and rounds up to a multiple of 16: with a
    // block limit of 64, say, a delay of 100 gives 179 / 16 * 16 = 176.
    return (delay + EngineConfig::kMaxBlockFrames + 15) / 16 * 16;
}

// blockSize is the ring length in this class, so a block size set from outside must not change it.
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
    // readPos may equal length after a read that ended at the ring's edge, so even offset 0 can
    // need wrapping.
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
            // Adds to what the ring already holds, which relies on Read having zeroed the frames
            // it passed.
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
            // Cleared even without a destination, otherwise later mixing writes would add to stale
            // samples.
            std::memset(ring + runs.start1, 0, static_cast<std::size_t>(runs.count1) * sizeof(float));
            std::memset(ring, 0, static_cast<std::size_t>(runs.count2) * sizeof(float));
        }
    }
    // May be left equal to length; the next call that uses it wraps it.
    readPos = runs.count2 > 0 ? runs.count2 : runs.start1 + runs.count1;
    validFrames = std::max(validFrames - frames, 0);
}

void BMultiChannelDelayBuffer::MixIn(BMultiChannelDelayBuffer& other, int frames) noexcept {
    const int length = blockSize;
    if (numChannels <= 0 || length <= 0 || other.numChannels <= 0 || other.blockSize <= 0)
        return;
    // Rings of another shape would be indexed past their storage.
    if (other.numChannels != numChannels || other.blockSize != length || data == nullptr ||
        other.data == nullptr || frames <= 0)
        return;
    frames = std::min(frames, length);
    if (other.validFrames == 0) {
        // An empty source has nothing to add, but its read position still moves so that it keeps
        // pace.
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
    for (int c = 0; c < numChannels; ++c) {
        float* dst = GetChannel(c);
        float* src = other.GetChannel(c);
        // Samples keep their ring index, taken from the other ring's readPos; this ring's readPos
        // doesn't advance.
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
