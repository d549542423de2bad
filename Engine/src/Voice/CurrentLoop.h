#pragma once
// The bodies of BVoice::CurrentLoop and BVoice::ActiveLoopPoints for the voice's hot paths, which
// inline them: a public member is not inlined under -fPIC, and the sampler fetch asks for the
// loop points at every pass (the out-of-line call cost about a percent of a 64-frame block).

#include "Engine/Model/BLoopSet.h"

#include <algorithm>
#include <cstdint>

inline const BLoop* CurrentLoopOf(const BLoopSet* loopSet, std::int32_t activeLoop) noexcept
{
    if (loopSet == nullptr || activeLoop < 0 || activeLoop >= BLoopSet::kNumLoops)
        return nullptr;
    return &loopSet->loops[activeLoop];
}

// Start and length of `loop` kept inside a sample of n frames and at least 4 frames long. Stored
// starts and lengths come from files, hence the 64-bit arithmetic; a negative start counts from
// frame 0, so its length cannot reach past the sample's end either.
inline void ClampedLoopOf(const BLoop& loop, std::int32_t n, std::int32_t& start, std::int32_t& length) noexcept
{
    constexpr std::int32_t kMinLoopFrames = 4;
    const long long s = std::max<long long>(0, std::min<long long>(loop.loopStart, n - kMinLoopFrames));
    const long long len = std::max<long long>(kMinLoopFrames, std::min<long long>(loop.loopLength, n - s));
    start = static_cast<std::int32_t>(s);
    length = static_cast<std::int32_t>(len);
}

// The clamped loop's start and end (exclusive) in playback coordinates for a voice playing in
// `direction`.
inline void DirectionCorrectedLoopOf(const BLoop& loop, std::int32_t n, int direction, std::int32_t& start,
                                     std::int32_t& end) noexcept
{
    std::int32_t s = 0, length = 0;
    ClampedLoopOf(loop, n, s, length);
    if (direction < 0) {
        start = n - (s + length);
        end = n - s;
    } else {
        start = s;
        end = s + length;
    }
}

// BVoice::ActiveLoopPoints for the voice's loop set, current loop and play direction.
inline const BLoop* ActiveLoopPointsOf(const BLoopSet* loopSet, std::int32_t activeLoop, int direction,
                                       std::int32_t n, std::int32_t& start, std::int32_t& end) noexcept
{
    const BLoop* loop = CurrentLoopOf(loopSet, activeLoop);
    if (loop == nullptr || (loop->GetLoopMode() & ~BLoop::eLoopAlternatingFlag) <= 2)
        return nullptr;
    DirectionCorrectedLoopOf(*loop, n, direction, start, end);
    return loop;
}
