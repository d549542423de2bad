/*
 * Looks up which of two cached frame buffers, if either, holds a given frame for the current
 * reading direction.
 */
#include "Engine/Samples/BPCMCache.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

bool BPCMCache::ReadsReversed() const noexcept
{
    return voice != nullptr && voice->playDirection < 0;
}

std::uint64_t BPCMCache::FindFramesInBuffer(std::int32_t first, std::int32_t last) const noexcept
{
    const bool reversedReader = ReadsReversed();
    if (reversedReader) {
        const std::int32_t n = BSample::GetNumFramesChecked(voice->sample, false);
        // Reversed buffers count from the sample's end: with 1000 frames, frame 0 becomes 999.
        first = n - 1 - first;
        last = n - 1 - last;
    }
    auto find = [&](std::int32_t frame) -> std::int32_t {
        for (int b = 0; b < 2; ++b) {
            const std::int32_t start = bufferStart[b];
            if (start >= 0 && (reversed[b] != 0) == reversedReader && frame >= start && frame < start + kFrames)
                return b;
        }
        return -1;
    };
    // First's buffer index fills the low half, last's the high; a miss is 0xFFFFFFFF.
    return static_cast<std::uint32_t>(find(first)) | (std::uint64_t{static_cast<std::uint32_t>(find(last))} << 32);
}
