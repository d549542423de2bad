#pragma once
// The delay unit's Tape block, inline: the multi-mode delay's Tape loop expands it with its own
// chain around the reads, so that the chain's frames, the reads and the saturators' stages of a
// block interleave without calls.

#include "dsp/DelayUnit.h"

#include "DelayUnitRead.h"
#include "TapeDelaySaturatorInline.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace OV::DSP {

template <class In, class Out>
__attribute__((target("avx2,fma"))) inline int DelayUnit::runTapeBlock(const float* wow, const float* flutter,
                                                                       int frames, In&& in, Out&& out) noexcept
{
    using DelayLineVariableSpeedDetail::pairOf;
    using DelayLineVariableSpeedDetail::second;
    // The line rate rests: readSpeed's fade steps change nothing.
    gainA = gainRampA.current;
    gainB = gainRampB.current;
    const float fade = static_cast<float>(rateFade.current);
    const std::int32_t mask = speedLineLeft.mask;
    const std::int32_t startHead = speedLineLeft.integerPosition;
    const std::int32_t startSteps = std::max(speedLineLeft.steps, 0);
    // The lines' per-line states in lanes through the block.
    DelayLineVariableSpeedDetail::PairLanes lanes;
    if (!speedLineLeft.holdPair(speedLineRight, lanes))
        return 0;
    // The unit's gains and cross mix on both channels' lanes.
    const __m128 gain = _mm_set1_ps(gainA * gainB);
    const __m128 direct = _mm_set1_ps(directGain), cross = _mm_set1_ps(crossGain);
    // What each frame's write meets, kept by its read: the heads and the write-side low-passes'
    // coefficients (a1, a2, a3; lanes left and right).
    DelayLineVariableSpeed::WriteHead heads[kTapeBlockFrames];
    __m128 filters[kTapeBlockFrames][3];
    const auto front = [&](int i, float& inLeft, float& inRight) __attribute__((always_inline)) {
        if (i >= frames)
            return false;
        double factor, distance;
        tapeHead(wow[i], flutter[i], factor, distance);
        // The block's writes up to this frame's fill the positions that end at the write head:
        // this read, whole - 12 ... whole + 2 at most, stays clear of all of them (the test of
        // readCubicPairWithWrite, for every write so far). A block's write head moves a few
        // thousand positions at most, well inside a line (at least the rate long): the masked
        // distance it has moved does not wrap.
        const std::int32_t head = speedLineLeft.integerPosition;
        const std::int32_t reach = ((head - startHead) & mask) + startSteps;
        const std::int32_t gap = (head - (speedLineLeft.readWhole(distance) + 2)) & mask;
        if (!(reach <= gap && gap <= mask - (DelayLineVariableSpeedDetail::kMaxFilteredPerRead + 1)))
            return false;
        heads[i] = speedLineLeft.writeHead();
        filters[i][0] = pairOf(inputFilterLeft.a1, inputFilterRight.a1);
        filters[i][1] = pairOf(inputFilterLeft.a2, inputFilterRight.a2);
        filters[i][2] = pairOf(inputFilterLeft.a3, inputFilterRight.a3);
        float l, r;
        in(i, l, r);
        const float w = (wow[i] * 0.01f + flutter[i]) * wowSignalAmount;
        inLeft = l + w;
        inRight = r + w;
        // One speed and one factor: both channels' increments have the same bits, and the lines
        // stay in step.
        const double increment = factor * std::min(50.5, speedLeft);
        speedLineLeft.readCubicPairHeld(speedLineRight, distance, lanes);
        speedLineLeft.advanceInline(increment);
        designInputFilters(increment, increment);
        const __m128 v = _mm_mul_ps(_mm_mul_ps(lanes.read, _mm_set1_ps(fade)), gain);
        const __m128 g = _mm_add_ps(_mm_mul_ps(direct, v), _mm_mul_ps(cross, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1))));
        out(i, _mm_cvtss_f32(g), second(g));
        return true;
    };
    // writeSpeedLines, each frame with the low-passes and heads its read met.
    StateVariableFilter& fl = inputFilterLeft;
    StateVariableFilter& fr = inputFilterRight;
    __m128 ic1 = pairOf(fl.ic1eq, fr.ic1eq), ic2 = pairOf(fl.ic2eq, fr.ic2eq);
    __m128 input = pairOf(fl.input, fr.input), error = pairOf(fl.error, fr.error);
    __m128 band = pairOf(fl.bandOut, fr.bandOut), low = pairOf(fl.lowOut, fr.lowOut);
    const auto back = [&](int i, __m128 y) __attribute__((always_inline)) {
        input = y;
        DelayLineVariableSpeedDetail::filterTick(input, filters[i][0], filters[i][1], filters[i][2], ic1, ic2, error,
                                                 band, low);
        speedLineLeft.writePairHeld(speedLineRight, low, heads[i], lanes);
    };
    const int n = TapeDelaySaturatorDetail::pairPipeline(tapeSaturatorLeft, tapeSaturatorRight, frames, front, back);
    speedLineLeft.releasePair(speedLineRight, lanes);
    fl.ic1eq = _mm_cvtss_f32(ic1);
    fr.ic1eq = second(ic1);
    fl.ic2eq = _mm_cvtss_f32(ic2);
    fr.ic2eq = second(ic2);
    fl.input = _mm_cvtss_f32(input);
    fr.input = second(input);
    fl.error = _mm_cvtss_f32(error);
    fr.error = second(error);
    fl.bandOut = _mm_cvtss_f32(band);
    fr.bandOut = second(band);
    fl.lowOut = _mm_cvtss_f32(low);
    fr.lowOut = second(low);
    return n;
}

} // namespace OV::DSP
#endif
