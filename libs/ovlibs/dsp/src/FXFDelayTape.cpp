// FXFDelay: the Tape style's reduced single chain in blocks of frames. A unit of its own: in the
// frame loops' unit it moved GCC's inlining in the Modern loop, which ran 2-3 % slower.
#include "dsp/FXFDelay.h"

#include "dsp/ExpTable.h"

#include "DelayUnitTapeBlock.h"
#include "FXFDelayFrameInline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace OV::DSP {

#if defined(__x86_64__) || defined(__i386__)
bool FXFDelay::tapeBlockFits(const FrameConstants& k) const noexcept
{
    // What processFrame would pass by or hold still in every frame of the block.
    const bool compensating = (modulationMode == 6 || modulationMode == 7) && pitchLatencyCompensation;
    return style == Tape && k.smoothingRests && !k.postHook && !k.dryHook && k.outerHeld[0] &&
           delayRouting <= SinglePingPongLeft && timeGlidesAtRest && !compensating &&
           !(perSampleTimeUpdate && !timeGlidesTaken) && &delayUnits[1]->wowFlutterLFO == &wowFlutter[0] &&
           delayUnits[1]->tapeBlockReady();
}

bool FXFDelay::takeGlidesAtRest() noexcept
{
    // processSingleChain's test and update of the flags. An arrived glide would have the frame
    // set the delay times: that frame runs by itself.
    const bool compensating = (modulationMode == 6 || modulationMode == 7) && pitchLatencyCompensation;
    if (!(delayRouting <= SinglePingPongLeft && smoothingRests() &&
          FXFDelayFrameDetail::singleGlidesRest(timeGlides, paramSmoother.values.data(), compensating)))
        return false;
    const bool taking = perSampleTimeUpdate && !timeGlidesTaken;
    if (taking)
        for (int i = 0; i <= 5; ++i)
            if (timeGlides[i].arrived)
                return false;
    timeGlidesAtRest = true;
    timeGlidesTaken = timeGlidesTaken || taking;
    return true;
}

__attribute__((target("avx2,fma"))) unsigned FXFDelay::processTapeBlock(float* left, float* right, unsigned frames,
                                                                          const FrameConstants& k) noexcept
{
    DelayUnit& entry = *delayUnits[0];
    DelayUnit& unit = *delayUnits[1];
    DelayUnit& second = *delayUnits[2];
    WowFlutterLFO& lfo = wowFlutter[0];
    constexpr int kMax = DelayUnit::kTapeBlockFrames;
    const int wanted = static_cast<int>(std::min<unsigned>(frames, kMax));
    alignas(32) float wow[kMax], flutter[kMax];
    const float* s = paramSmoother.values.data();
    const float g = k.switchGain;
    const float tapeGain = 1.0f + 2.0f * s[40];
    const float entryGain = entry.gainRampA.current;
    const float secondGain = second.gainRampA.current;
    const bool stereo = delayRouting == SingleStereo;
    const float tap = s[45];
    // The chain's work that no frame carries to the next, four frames at a time with the same
    // operations in every lane: the gained inputs, their mid and the entry unit's input.
    alignas(32) float xL[kMax], xR[kMax], mid[kMax];
    // Per lane 2i + c, channel c of frame i: entryGain x the entry unit's input, and the chain's
    // output before the output stage.
    alignas(32) float fed[2 * kMax], o[2 * kMax];
    const float gain = s[0], pingPongLeft = pingPongInputGains[0], pingPongRight = pingPongInputGains[1];
    const auto enter = [&](auto l, auto r, auto& x, auto& y, auto& m, auto& a, auto& b) __attribute__((always_inline)) {
        x = l * gain;
        y = r * gain;
        a = g * x;
        b = g * y;
        a *= g;
        b *= g;
        a *= tapeGain;
        b *= tapeGain;
        m = (a + b) * 0.5f;
        if (!stereo) {
            a = m * pingPongLeft;
            b = m * pingPongRight;
        }
    };
    int i = 0;
    for (; i + 4 <= wanted; i += 4) {
        __m128 x, y, m, a, b;
        enter(_mm_loadu_ps(left + i), _mm_loadu_ps(right + i), x, y, m, a, b);
        _mm_store_ps(xL + i, x);
        _mm_store_ps(xR + i, y);
        _mm_store_ps(mid + i, m);
        a *= entryGain;
        b *= entryGain;
        _mm_store_ps(fed + 2 * i, _mm_unpacklo_ps(a, b));
        _mm_store_ps(fed + 2 * i + 4, _mm_unpackhi_ps(a, b));
    }
    for (; i < wanted; ++i) {
        float a, b;
        enter(left[i], right[i], xL[i], xR[i], mid[i], a, b);
        fed[2 * i] = entryGain * a;
        fed[2 * i + 1] = entryGain * b;
    }
    // The frames' recurrences that take nothing from the loop unit, in one pass where their
    // chains overlap: the wow and flutter, the ducker's gain, the output stage's LFOs and the
    // input meters. Rerun from their states before the block where it ends early.
    alignas(32) float duck[kMax];
    const WowFlutterLFO before = lfo;
    const Ducker duckerBefore = ducker;
    const TriLFO triBefore[2] = {triLfo1, triLfo2};
    const SineLFO sineBefore = sineLfo;
    const LevelMeter metersBefore[2] = {levelMeters[0], levelMeters[1]};
    // followInputMeters with both envelopes kept in one register from frame to frame: through
    // the fields each frame packed and split them again on the envelopes' chain.
    LevelMeter& meterL = levelMeters[0];
    LevelMeter& meterR = levelMeters[1];
    const __m128d meterAttack = _mm_set_pd(meterR.attack, meterL.attack);
    const __m128d meterRelease = _mm_set_pd(meterR.release, meterL.release);
    __m128d meters = _mm_set_pd(meterR.envelope, meterL.envelope);
    // Without damping (ducking off) an envelope at +0 stays +0 on both branches, the coefficients
    // finite and not negative: every frame's gain is the 0 dB entry, and of the comparisons only
    // the last frame's is kept.
    const auto plain = [](double c) { return std::isfinite(c) && !std::signbit(c); };
    const bool duckerRests = std::bit_cast<std::uint64_t>(ducker.envelope) == 0 && ducker.dampingDB == 0.0 &&
                             plain(ducker.attack) && plain(ducker.release);
    // A triangle of increment 0 stands still after one step: the next adds a zero to the value
    // that step left or clamped, and clamps as it did. The Tape style sets no rate, so they have
    // none unless Analogue or Vintage ran before.
    const bool trianglesRest = triLfo1.increment == 0.0f && triLfo2.increment == 0.0f;
    const auto step = [&](int j, auto ducks, auto triangles) __attribute__((target("avx2,fma"), always_inline)) {
        lfo.process();
        wow[j] = lfo.wow;
        flutter[j] = lfo.flutter;
        if constexpr (decltype(ducks)::value) {
            if (std::fabs(mid[j]) >= ducker.threshold) {
                ducker.envelope = (ducker.envelope - ducker.dampingDB) * ducker.attack + ducker.dampingDB;
                ducker.active = true;
            } else {
                ducker.envelope *= ducker.release;
                ducker.active = false;
            }
            duck[j] =
                ducker.envelope == 0.0 ? AB::ExpTable::m_fExpTable[1200][0] : AB::ExpTable::dBToGain(ducker.envelope);
        }
        if constexpr (decltype(triangles)::value) {
            triLfo1.process();
            triLfo2.process();
        }
        sineLfo.process();
        const __m128d v = _mm_cvtps_pd(_mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_unpacklo_ps(_mm_set_ss(xL[j]), _mm_set_ss(xR[j]))));
        const __m128d k = _mm_blendv_pd(meterRelease, meterAttack, _mm_cmpgt_pd(v, meters));
        meters = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(meters, v), k), v);
    };
    const auto steps = [&](int count) __attribute__((target("avx2,fma"), always_inline)) {
        const auto run = [&](auto ducks, auto triangles) __attribute__((target("avx2,fma"), always_inline)) {
            for (int j = 0; j < count; ++j)
                step(j, ducks, triangles);
        };
        if (count > 0 && trianglesRest) {
            triLfo1.process();
            triLfo2.process();
        }
        if (duckerRests) {
            if (trianglesRest)
                run(std::false_type{}, std::false_type{});
            else
                run(std::false_type{}, std::true_type{});
            if (count > 0)
                ducker.active = std::fabs(mid[count - 1]) >= ducker.threshold;
            std::fill_n(duck, count, AB::ExpTable::m_fExpTable[1200][0]);
        } else if (trianglesRest) {
            run(std::true_type{}, std::false_type{});
        } else {
            run(std::true_type{}, std::true_type{});
        }
    };
    steps(wanted);
    // The unit reads them up to a multiple of four frames.
    for (i = wanted; i < ((wanted + 3) & ~3); ++i)
        wow[i] = flutter[i] = 0.0f;
    const auto pair = [](float a, float b) { return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b)); };
    const auto lane1 = [](__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); };
    // A glide at rest stays so through the block: its steps would change nothing.
    Glide<float>& glide = modernSaturationGlide;
    const bool gliding = glide.moving || std::abs(glide.target - glide.current) > glide.threshold;
    // Inserts that only run their low cut keep its state in lanes through the block.
    FXFDelayFXUnit& insertIn = *fxUnits[0];
    FXFDelayFXUnit& insertOut = *fxUnits[1];
    const bool cutIn = !k.insertPasses[0] && k.insertSettled[0] && insertIn.settledRunsLowCutOnly();
    const bool cutOut = !k.insertPasses[1] && k.insertSettled[1] && insertOut.settledRunsLowCutOnly();
    FXFDelayFXUnitDetail::LowCutLanes lowCutIn, lowCutOut;
    lowCutIn.load(insertIn);
    lowCutOut.load(insertOut);
    // At f = 0 the output insert's low cut gives its input back and the block takes nothing from
    // its states: it rides beside the unit's band-pass, on the chain's outputs stored in order.
    alignas(16) float rideInputs[2 * kMax + 4];
    TapeDelaySaturatorDetail::RidingFilter ride{lowCutOut.a1,
                                                lowCutOut.a2,
                                                lowCutOut.a3,
                                                lowCutOut.ic1,
                                                lowCutOut.ic2,
                                                lowCutOut.input,
                                                lowCutOut.error,
                                                lowCutOut.band,
                                                lowCutOut.low,
                                                FXFDelayFXUnitDetail::kTinyState,
                                                rideInputs,
                                                cutOut && lowCutOut.f == 0.0f};
    const bool riding = ride.on;
    // An insert that passes gives its frames back as they are: through runInsert each frame
    // stored both channels for the call's references, tested the flag in memory and packed them
    // again.
    const bool passes[2] = {k.insertPasses[0], k.insertPasses[1]};
    const auto insert = [&](int at, FXFDelayFXUnitDetail::LowCutLanes& cut, bool lanes, __m128 x)
        __attribute__((always_inline)) {
            if (lanes)
                return cut.tick(x);
            if (passes[at])
                return x;
            float l = _mm_cvtss_f32(x), r = lane1(x);
            runInsert(at, l, r, k);
            return pair(l, r);
        };
    // The reduced chain: both outer units hand on what they hold. The inserts keep no state of
    // the units': each runs its frames in order here.
    const __m128 chainGain = _mm_set1_ps(g), heldGain = _mm_set1_ps(secondGain), tapGain = _mm_set1_ps(tap);
    __m128 held = pair(second.heldInputLeft, second.heldInputRight);
    __m128 fromEntry = _mm_setzero_ps();
    // The usual block (no glide, the input insert passing, the output one riding) in a copy of
    // its own: without the others' tests and states in its frames.
    const bool usual = !gliding && !cutIn && passes[0] && riding;
    const auto run = [&](auto fixed) __attribute__((target("avx2,fma"), always_inline)) {
        constexpr bool kUsual = decltype(fixed)::value;
        const auto chainIn = [&](int i) __attribute__((always_inline)) {
            if (!kUsual && gliding)
                glide.step();
            const __m128 x = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(fed + 2 * i)));
            const __m128 y = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(heldGain, held), x), chainGain);
            fromEntry = kUsual ? y : insert(0, lowCutIn, cutIn, y);
            return fromEntry;
        };
        const auto chainOut = [&](int i, __m128 y) __attribute__((always_inline)) {
            const __m128 x = _mm_mul_ps(y, chainGain);
            held = kUsual || riding ? x : insert(1, lowCutOut, cutOut, x);
            _mm_store_sd(reinterpret_cast<double*>(rideInputs + 2 * i), _mm_castps_pd(held));
            _mm_store_sd(reinterpret_cast<double*>(o + 2 * i),
                         _mm_castps_pd(_mm_add_ps(_mm_mul_ps(fromEntry, tapGain), held)));
        };
        return unit.runTapeBlock<kUsual>(wow, flutter, wanted, chainIn, chainOut, ride);
    };
    const int n = usual ? run(std::true_type{}) : run(std::false_type{});
    if (cutIn)
        lowCutIn.store(insertIn);
    if (riding) {
        lowCutOut.ic1 = ride.ic1;
        lowCutOut.ic2 = ride.ic2;
        lowCutOut.input = ride.input;
        lowCutOut.error = ride.error;
        lowCutOut.band = ride.band;
        lowCutOut.low = ride.low;
    }
    if (cutOut)
        lowCutOut.store(insertOut);
    if (n < wanted) {
        lfo = before;
        ducker = duckerBefore;
        triLfo1 = triBefore[0];
        triLfo2 = triBefore[1];
        sineLfo = sineBefore;
        meters = _mm_set_pd(metersBefore[1].envelope, metersBefore[0].envelope);
        steps(n);
    }
    meterL.envelope = _mm_cvtsd_f64(meters);
    meterR.envelope = _mm_cvtsd_f64(_mm_unpackhi_pd(meters, meters));
    if (n == 0)
        return 0;
    {
        // The entry unit holds the last frame's input.
        float x, y, m;
        enter(left[n - 1], right[n - 1], x, y, m, entry.heldInputLeft, entry.heldInputRight);
    }
    entry.gainA = entryGain;
    entry.gainB = entry.gainRampB.current;
    second.gainA = secondGain;
    second.gainB = second.gainRampB.current;
    second.heldInputLeft = _mm_cvtss_f32(held);
    second.heldInputRight = lane1(held);

    // The output stage, four frames at a time with the same operations in every lane.
    const float dryL = s[7], dryR = s[8], width = s[48];
    const float dryGain = s[2] * g, outGain = s[1] * g;
    const auto leave = [&](auto oL, auto oR, auto gain, auto inL, auto inR, auto& l, auto& r)
        __attribute__((always_inline)) {
            l = s[9] * (oL * s[3]) * gain;
            r = (s[3] * oR) * s[10] * gain;
            l *= g;
            r *= g;
            const auto dL = inL * dryGain * dryL;
            const auto dR = inR * dryGain * dryR;
            const auto m = (l + r) * 0.5f;
            const auto side = 2.0f * (width * ((l - r) * 0.5f));
            l = (m + side + dL) * g;
            r = (m - side + dR) * g;
            l *= outGain;
            r *= outGain;
        };
    for (i = 0; i + 4 <= n; i += 4) {
        const __m128 a = _mm_load_ps(o + 2 * i), b = _mm_load_ps(o + 2 * i + 4);
        __m128 l, r;
        leave(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)),
              _mm_load_ps(duck + i), _mm_load_ps(xL + i), _mm_load_ps(xR + i), l, r);
        _mm_storeu_ps(left + i, l);
        _mm_storeu_ps(right + i, r);
    }
    for (; i < n; ++i)
        leave(o[2 * i], o[2 * i + 1], duck[i], xL[i], xR[i], left[i], right[i]);
    return static_cast<unsigned>(n);
}
void FXFDelay::processTapeFrames(float* left, float* right, unsigned frames) noexcept
{
    // Blocks wherever the chain allows them, the frames between one by one. Where a block's
    // first read would meet its writes, the frames run one by one to the end of the call.
    for (unsigned i = 0; i < frames;) {
        // The first frame of a call finds the time glides at rest or not. With the smoothing at
        // rest nothing in a frame moves them before its test, which is then taken here, as the
        // frame would take it, and the block starts with that frame; a lone frame runs by itself
        // (a block of one overlaps nothing).
        if (!timeGlidesAtRest && (frames - i < 2 || !takeGlidesAtRest())) {
            processTapeFramesOneByOne(left + i, right + i, 1);
            ++i;
            continue;
        }
        const FrameConstants k = frameConstants();
        if (tapeBlockFits(k)) {
            const unsigned n = processTapeBlock(left + i, right + i, frames - i, k);
            if (n == 0) {
                processTapeFramesOneByOne(left + i, right + i, frames - i);
                return;
            }
            i += n;
        } else {
            processTapeFramesOneByOne(left + i, right + i, 1);
            ++i;
        }
    }
}
#else
void FXFDelay::processTapeFrames(float* left, float* right, unsigned frames) noexcept
{
    processTapeFramesOneByOne(left, right, frames);
}

bool FXFDelay::tapeBlockFits(const FrameConstants&) const noexcept
{
    return false;
}

bool FXFDelay::takeGlidesAtRest() noexcept
{
    return false;
}

unsigned FXFDelay::processTapeBlock(float*, float*, unsigned, const FrameConstants&) noexcept
{
    return 0;
}
#endif

} // namespace OV::DSP
