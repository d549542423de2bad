/*
 * Looks for a better end for a loop, searching forward from the current end for a spot whose audio
 * resembles the audio at the loop start. Candidates must cross the start's level on channel 0,
 * then Score compares up to 512 frames with the reference window. The result is an absolute frame,
 * or -1 for an invalid request; the loop itself is not changed.
 */
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kReferenceFrames = 512;
constexpr std::int64_t kMinSearchFrames = 256;
// Weights fall slowly with distance from the joint: after 511 steps a frame still counts about
// 0.36 of the first.
constexpr double kWeightDecay = 0.998;

// One value through the per-frame accessor; frames that cannot be read count as silence.
float FrameValue(const BSample& sample, std::int64_t frame, int channel)
{
    if (frame < 0 || frame >= sample.numFrames)
        return 0.0f;
    float v = 0.0f;
    const int f = static_cast<int>(frame);
    return sample.GetFrameRegionF32(f, f + 1, channel, channel + 1, &v) ? v : 0.0f;
}

// Weighted correlation of the audio from `pos` with the reference window: single-precision
// products summed in double, so long windows of small values keep their resolution.
double Score(const BSample& sample, std::int64_t pos, int channel, const float* ref, int n)
{
    double sum = 0.0;
    double w = 1.0;
    for (int j = 0; j < n; ++j) {
        const float product = FrameValue(sample, pos + j, channel) * ref[j];
        sum += static_cast<double>(product) * w;
        w *= kWeightDecay;
    }
    return sum;
}

} // namespace

int BZone::FindLoopAC(bool enable, bool confirm, int loopIdx, int searchRange) const
{
    if (!enable || !confirm || sample == nullptr || loopIdx < 0 || loopIdx >= BLoopSet::kNumLoops)
        return -1;
    const BSample& smp = *sample;
    const BLoop& loop = loops.loops[loopIdx];
    // 64-bit throughout: loop fields come from files and may be anything.
    const std::int64_t s = loop.loopStart;
    const std::int64_t len = loop.loopLength;
    const std::int64_t frames = smp.numFrames;
    const std::int64_t currentEnd = s + len;

    const int n = static_cast<int>(std::min<std::int64_t>(frames - s, kReferenceFrames));
    // Leaves room for a full window after the last candidate. With 10000 frames, start 1000 and
    // length 4000, at most 10000 - 5000 - 512 = 4488 frames are searched.
    const std::int64_t range = std::min<std::int64_t>(searchRange, frames - currentEnd - n);
    if (n <= 0 || range < kMinSearchFrames)
        return static_cast<int>(currentEnd);

    const float level = FrameValue(smp, s, 0);
    const bool stereo = smp.numChannels == 2;
    float ref0[kReferenceFrames];
    float ref1[kReferenceFrames];
    for (int j = 0; j < n; ++j) {
        ref0[j] = FrameValue(smp, s + j, 0);
        ref1[j] = stereo ? FrameValue(smp, s + j, 1) : 0.0f;
    }

    double best0 = -1e36;
    double best1 = -1e36;
    std::int64_t winner = 0;
    for (std::int64_t c = len + 1; c < len + range; ++c) {
        const std::int64_t p = s + c;
        const float a = FrameValue(smp, p - 1, 0);
        const float b = FrameValue(smp, p, 0);
        // Meeting the start's level in either direction, or resting on it, keeps the step at the
        // jump small. It also spares the costly Score call for other frames.
        const bool crosses = (a > level && level >= b) || (a < level && level <= b) || (a == level && level == b);
        if (!crosses)
            continue;
        const double s0 = Score(smp, p, 0, ref0, n);
        if (!(s0 > best0))
            continue;
        // In stereo a candidate must beat the best of both channels. If the second channel fails,
        // best0 keeps its old value too, so the two bests belong to the same winner.
        if (stereo) {
            const double s1 = Score(smp, p, 1, ref1, n);
            if (!(s1 > best1))
                continue;
            best1 = s1;
        }
        best0 = s0;
        winner = c;
    }
    // If no candidate was accepted, winner is still 0 and this returns the loop start.
    return static_cast<int>(s + winner);
}
