// The voice's loop bookkeeping: which of its zone's loops is current, where that loop lies for
// the direction the voice plays, and what follows once it has played its repetitions.

#include "Engine/Voice/BVoice.h"

#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSample.h"

#include "Voice/CurrentLoop.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr float kPreviewReleaseFadeMs = 10.0f;

// Drops the alternating flag, so a loop compares by its mode alone whether or not it alternates.
std::int32_t baseMode(const BLoop& loop) noexcept
{
    return loop.GetLoopMode() & ~BLoop::eLoopAlternatingFlag;
}

} // namespace

const BLoop* BVoice::CurrentLoop() const noexcept
{
    return CurrentLoopOf(loopSet, activeLoop);
}

bool BVoice::LoopActive() const noexcept
{
    const BLoop* loop = CurrentLoop();
    // ActiveLoopPointsOf repeats this test inline; the two must change together.
    return loop != nullptr && baseMode(*loop) > 2;
}

void BVoice::GetLoopPointsDirectionCorrected(std::int32_t& start, std::int32_t& end) const noexcept
{
    const BLoop* loop = CurrentLoop();
    if (loop == nullptr) {
        start = end = -1;
        return;
    }
    // Unlike ActiveLoopPoints, this gives points for a current loop of any mode.
    DirectionCorrectedLoopOf(*loop, BSample::GetNumFramesChecked(sample, false), playDirection, start, end);
}

const BLoop* BVoice::ActiveLoopPoints(std::int32_t n, std::int32_t& start, std::int32_t& end) const noexcept
{
    return ActiveLoopPointsOf(loopSet, activeLoop, playDirection, n, start, end);
}

// Takes the first loop from `first` onward that can still be played; when none qualifies, the
// voice is left without a current loop.
void BVoice::SetNextActiveLoop(int first, bool released) noexcept
{
    inLoop = false;
    activeLoop = kNoLoop;
    if (loopSet == nullptr)
        return;
    const std::int32_t n = BSample::GetNumFramesChecked(sample, false);
    // endPoint is an offset from the sample's last frame boundary, added in 64 bits so the sum
    // cannot overflow.
    const long long endLimit = static_cast<long long>(n) + endPoint;
    for (int i = std::max(first, 0); i < BLoopSet::kNumLoops; ++i) {
        const BLoop& loop = loopSet->loops[i];
        const std::int32_t mode = baseMode(loop);
        if (mode == BLoop::eLoopOff || (released && mode == BLoop::eLoopUntilRelease))
            continue;
        std::int32_t s = 0, length = 0;
        ClampedLoopOf(loop, n, s, length);
        if (s >= endLimit)
            continue;
        if (mode != BLoop::eLoopOneShot) {
            // The end is in playback coordinates, like the position. With n = 1000, s = 100 and
            // length = 200 it is 300 forward and 900 backward; a voice already at or past it skips
            // the loop. One-shot loops are exempt.
            const std::int32_t end = playDirection < 0 ? n - s : s + length;
            if (!(playbackPosition.AsDouble() < static_cast<double>(end)))
                continue;
        }
        activeLoop = i;
        loopRepetitions = loop.loopCount;
        // The clamped values are kept, not the stored ones, which may lie outside the sample.
        loopStartCur = s;
        loopLengthCur = length;
        return;
    }
}

void BVoice::LoopFinished() noexcept
{
    if (!isPreview) {
        // The search resumes after the finished loop, so an earlier one is not chosen again.
        SetNextActiveLoop(activeLoop >= 0 ? activeLoop + 1 : kNoLoop, !keyDown);
        return;
    }
    // A preview has no instrument to release it: its loop's end is its note-off.
    activeLoop = kNoLoop;
    inLoop = false;
    // An ending voice keeps the state and fade it already has.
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
