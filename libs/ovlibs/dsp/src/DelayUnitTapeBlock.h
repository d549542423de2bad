#pragma once
// The delay unit's Tape block, inline: the multi-mode delay's Tape loop expands it with its own
// chain around the reads, so that the chain's frames, the reads and the saturators' stages of a
// block interleave without calls.

#include "dsp/DelayUnit.h"

#include "DelayLineVariableSpeedBlock.h"
#include "DelayUnitRead.h"
#include "TapeDelaySaturatorInline.h"

#include <algorithm>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace OV::DSP {

// Inline into the owner's block: there the chain's values that the frames carry stay in
// registers; through a call they went through the closures' references in memory.
template <bool Rides, class In, class Out, class Ride>
__attribute__((target("avx2,fma"), always_inline)) inline int
DelayUnit::runTapeBlock(const float* wow, const float* flutter, int frames, In&& in, Out&& out, Ride& ride) noexcept
{
    using DelayLineVariableSpeedDetail::pairOf;
    using DelayLineVariableSpeedDetail::second;
    // The line rate rests: readSpeed's fade steps change nothing.
    gainA = gainRampA.current;
    gainB = gainRampB.current;
    const float fade = static_cast<float>(rateFade.current);
    // The lines' per-line states in lanes through the block.
    DelayLineVariableSpeedDetail::PairLanes lanes;
    if (!speedLineLeft.holdPair(speedLineRight, lanes))
        return 0;
    // tapeHead and the increment of every frame, four at a time (wow and flutter are read up to a
    // multiple of four frames), then the heads of all of them. One speed and one factor: both
    // channels' increments have the same bits, and the lines stay in step.
    DelayLineVariableSpeedDetail::BlockHeads<kTapeBlockFrames> plan;
    // The wow and flutter each frame adds to both inputs.
    alignas(16) float signal[kTapeBlockFrames];
    {
        const __m128 amount = _mm_set1_ps(wowSignalAmount);
        for (int i = 0; i < frames; i += 4)
            _mm_store_ps(signal + i,
                         _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(wow + i), _mm_set1_ps(0.01f)), _mm_load_ps(flutter + i)),
                                    amount));
        const __m256d depth = _mm256_set1_pd(0.1 * modDepth);
        const __m256d rate = _mm256_set1_pd(lineRate);
        const __m256d swing = _mm256_set1_pd(std::min(4.0, speedLeft) * 2.0 * flutterDepth);
        const __m256d speed = _mm256_set1_pd(std::min(50.5, speedLeft));
        for (int i = 0; i < frames; i += 4) {
            const __m256d factor =
                _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(depth, _mm256_cvtps_pd(_mm_load_ps(wow + i))));
            _mm256_storeu_pd(plan.increment + i + 1, _mm256_mul_pd(factor, speed));
            _mm256_storeu_pd(plan.distance + i + 1,
                             _mm256_add_pd(rate, _mm256_mul_pd(swing, _mm256_cvtps_pd(_mm_load_ps(flutter + i)))));
        }
    }
    // planPair moves the heads for every planned frame ahead: the pipeline must run all of them.
    static_assert(kTapeBlockFrames <= TapeDelaySaturatorDetail::kBlockFrames);
    const int planned = speedLineLeft.planPair(frames, plan);
    // The unit's gains and cross mix on both channels' lanes.
    const __m128 gain = _mm_set1_ps(gainA * gainB);
    const __m128 direct = _mm_set1_ps(directGain), cross = _mm_set1_ps(crossGain);
    // The write-side low-passes' coefficients (a1, a2, a3; lanes left and right) each frame's
    // write meets: designInputFilters of the frames before it.
    __m128 filters[kTapeBlockFrames][3];
    // At a steady speed (nearly every block) no design changes them, and every frame takes the
    // first one's.
    bool designs = false;
    {
        const __m128 xl = _mm_set1_ps(inputFilterLeft.x), xr = _mm_set1_ps(inputFilterRight.x);
        for (int i = 0; i < planned; i += 4) {
            const __m256d increment = _mm256_loadu_pd(plan.increment + i + 1);
            const __m128 x =
                _mm256_cvtpd_ps(_mm256_min_pd(_mm256_mul_pd(_mm256_set1_pd(0.8), increment), _mm256_set1_pd(0.9999999)));
            const int live = planned - i >= 4 ? 15 : (1 << (planned - i)) - 1;
            designs |= (~_mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(x, xl), _mm_cmpeq_ps(x, xr))) & live) != 0;
        }
        const auto take = [this](__m128* f) __attribute__((always_inline)) {
            f[0] = pairOf(inputFilterLeft.a1, inputFilterRight.a1);
            f[1] = pairOf(inputFilterLeft.a2, inputFilterRight.a2);
            f[2] = pairOf(inputFilterLeft.a3, inputFilterRight.a3);
        };
        take(filters[0]);
        if (designs)
            for (int i = 0; i < planned; ++i) {
                take(filters[i]);
                designInputFilters(plan.increment[i + 1], plan.increment[i + 1]);
            }
    }
    // writeSpeedLines, each frame with the low-passes and heads its read met: the pipeline runs
    // the low-passes on its outputs, back writes what they give.
    StateVariableFilter& fl = inputFilterLeft;
    StateVariableFilter& fr = inputFilterRight;
    TapeDelaySaturatorDetail::FollowingFilter follow{
        pairOf(fl.ic1eq, fr.ic1eq), pairOf(fl.ic2eq, fr.ic2eq),     pairOf(fl.input, fr.input),
        pairOf(fl.error, fr.error), pairOf(fl.bandOut, fr.bandOut), pairOf(fl.lowOut, fr.lowOut),
        filters,                    designs,
        &ride};
    // The usual block, its coefficients at rest (no designs on either side), every read inside
    // the line unwrapped and every write the usual one, in a copy of its own.
    const auto run = [&](auto steady) __attribute__((target("avx2,fma"), always_inline)) {
        constexpr bool kSteady = decltype(steady)::value;
        const auto front = [&](int i, __m128& x) __attribute__((always_inline)) {
            // The plan ends before a read that would meet the block's earlier writes.
            if (!kSteady && i >= planned)
                return false;
            x = _mm_add_ps(in(i), _mm_set1_ps(signal[i]));
            speedLineLeft.template readCubicPairPlanned<kSteady>(speedLineRight, plan, i, lanes);
            const __m128 v = _mm_mul_ps(_mm_mul_ps(lanes.read, _mm_set1_ps(fade)), gain);
            out(i, _mm_add_ps(_mm_mul_ps(direct, v), _mm_mul_ps(cross, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)))));
            return true;
        };
        const auto back = [&](int i, __m128 y) __attribute__((target("avx2,fma"), always_inline)) {
            speedLineLeft.template writePairPlanned<kSteady>(speedLineRight, y, plan.writeHead(i), lanes);
        };
        // Every frame planned: front's test never ends the block.
        return TapeDelaySaturatorDetail::pairPipeline<Rides, kSteady>(tapeSaturatorLeft, tapeSaturatorRight,
                                                                       kSteady ? planned : frames, follow, front, back);
    };
    const bool steady = !designs && !plan.designs && plan.inside && plan.plainWrites;
    int n;
    if constexpr (Rides)
        n = steady ? run(std::true_type{}) : run(std::false_type{});
    else
        n = run(std::false_type{});
    speedLineLeft.releasePair(speedLineRight, lanes);
    fl.ic1eq = _mm_cvtss_f32(follow.ic1);
    fr.ic1eq = second(follow.ic1);
    fl.ic2eq = _mm_cvtss_f32(follow.ic2);
    fr.ic2eq = second(follow.ic2);
    fl.input = _mm_cvtss_f32(follow.input);
    fr.input = second(follow.input);
    fl.error = _mm_cvtss_f32(follow.error);
    fr.error = second(follow.error);
    fl.bandOut = _mm_cvtss_f32(follow.band);
    fr.bandOut = second(follow.band);
    fl.lowOut = _mm_cvtss_f32(follow.low);
    fr.lowOut = second(follow.low);
    return n;
}

} // namespace OV::DSP
#endif
