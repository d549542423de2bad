// The voice's loop bookkeeping: which of its zone's loops is current, where that loop lies for
// the direction the voice plays, and what follows once it has played its repetitions.

#include "Engine/Voice/BVoice.h"

#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSample.h"

#include "Voice/CurrentLoop.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::int32_t kMinLoopFrames = 4;
constexpr float kPreviewReleaseFadeMs = 10.0f;

std::int32_t baseMode(const BLoop& loop) noexcept
{
    return loop.GetLoopMode() & ~BLoop::eLoopAlternatingFlag;
}

// Start and length of `loop` kept inside a sample of n frames and at least 4 frames long. Stored
// starts and lengths come from files, hence the 64-bit arithmetic; a negative start counts from
// frame 0, so its length cannot reach past the sample's end either.
void clampedLoop(const BLoop& loop, std::int32_t n, std::int32_t& start, std::int32_t& length) noexcept
{
    const long long s = std::max<long long>(0, std::min<long long>(loop.loopStart, n - kMinLoopFrames));
    const long long len = std::max<long long>(kMinLoopFrames, std::min<long long>(loop.loopLength, n - s));
    start = static_cast<std::int32_t>(s);
    length = static_cast<std::int32_t>(len);
}

} // namespace

const BLoop* BVoice::CurrentLoop() const noexcept
{
    return CurrentLoopOf(loopSet, activeLoop);
}

bool BVoice::LoopActive() const noexcept
{
    const BLoop* loop = CurrentLoop();
    return loop != nullptr && baseMode(*loop) > 2;
}

namespace {

void directionCorrected(const BLoop& loop, std::int32_t n, int direction, std::int32_t& start,
                        std::int32_t& end) noexcept
{
    std::int32_t s = 0, length = 0;
    clampedLoop(loop, n, s, length);
    if (direction < 0) {
        start = n - (s + length);
        end = n - s;
    } else {
        start = s;
        end = s + length;
    }
}

} // namespace

void BVoice::GetLoopPointsDirectionCorrected(std::int32_t& start, std::int32_t& end) const noexcept
{
    const BLoop* loop = CurrentLoop();
    if (loop == nullptr) {
        start = end = -1;
        return;
    }
    directionCorrected(*loop, BSample::GetNumFramesChecked(sample, false), playDirection, start, end);
}

const BLoop* BVoice::ActiveLoopPoints(std::int32_t n, std::int32_t& start, std::int32_t& end) const noexcept
{
    const BLoop* loop = CurrentLoopOf(loopSet, activeLoop);
    if (loop == nullptr || baseMode(*loop) <= 2)
        return nullptr;
    directionCorrected(*loop, n, playDirection, start, end);
    return loop;
}

void BVoice::SetNextActiveLoop(int first, bool released) noexcept
{
    inLoop = false;
    activeLoop = kNoLoop;
    if (loopSet == nullptr)
        return;
    const std::int32_t n = BSample::GetNumFramesChecked(sample, false);
    const long long endLimit = static_cast<long long>(n) + endPoint;
    for (int i = std::max(first, 0); i < BLoopSet::kNumLoops; ++i) {
        const BLoop& loop = loopSet->loops[i];
        const std::int32_t mode = baseMode(loop);
        if (mode == BLoop::eLoopOff || (released && mode == BLoop::eLoopUntilRelease))
            continue;
        std::int32_t s = 0, length = 0;
        clampedLoop(loop, n, s, length);
        if (s >= endLimit)
            continue;
        if (mode != BLoop::eLoopOneShot) {
            const std::int32_t end = playDirection < 0 ? n - s : s + length;
            if (!(playbackPosition.AsDouble() < static_cast<double>(end)))
                continue;
        }
        activeLoop = i;
        loopRepetitions = loop.loopCount;
        loopStartCur = s;
        loopLengthCur = length;
        return;
    }
}

void BVoice::LoopFinished() noexcept
{
    if (!isPreview) {
        SetNextActiveLoop(activeLoop >= 0 ? activeLoop + 1 : kNoLoop, !keyDown);
        return;
    }
    // A preview has no instrument to release it: its loop's end is its note-off.
    activeLoop = kNoLoop;
    inLoop = false;
    if (state == kEnding)
        return;
    keyDown = false;
    released = true;
    state = kFadingOut;
    fadeMs = kPreviewReleaseFadeMs;
    fadePosition = 0;
    endAfterFade = true;
    fadeStartOffset = 0;
    stopPosition = -1;
    fadeStopRequested = true;
}
