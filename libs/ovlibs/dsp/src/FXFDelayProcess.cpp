// FXFDelay: the audio path: block framing, one frame, the chains, the saturator.
#include "dsp/FXFDelay.h"

#include "dsp/ExpTable.h"

#include "DelayUnitRead.h"
#include "FXFDelayFXUnitFrame.h"
#include "FXFDelayFrameInline.h"
#include "FlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif


namespace OV::DSP {

namespace {

float svfLow(StateVariableFilter& f, float x) noexcept
{
    return f.tick(x);
}

float svfHigh(StateVariableFilter& f, float x) noexcept
{
    f.tick(x);
    return f.highOut();
}

} // namespace

[[gnu::always_inline]] inline void FXFDelay::limitFrame(Limiter& limiter, Limiter::InlineState& held, float& left,
                                                        float& right) noexcept
{
    float l = left * 0.5f, r = right * 0.5f;
    limiter.processFrameInPlace(held, l, r);
    left = l * 2.0f;
    right = r * 2.0f;
}

[[gnu::always_inline]] inline FXFDelay::HeldLimiters FXFDelay::holdLimiters() const noexcept
{
    return {feedbackLimiters[0].inlineState(), feedbackLimiters[1].inlineState(), feedbackLimiters[2].inlineState()};
}

[[gnu::always_inline]] inline void FXFDelay::putBackLimiters(const HeldLimiters& held) noexcept
{
    for (std::size_t i = 0; i < held.size(); ++i)
        feedbackLimiters[i].storeInlineState(held[i]);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Decided at library start, so that the audio thread never meets a static's first-use guard.
const bool s_vexMeters = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

// The samples doubled back after the limiter and the two output meters' follow, lane 0 left. The
// doubled samples and their magnitudes first, four frames at a time, so that the envelopes' loop
// holds little besides their chain; the coefficient by a blend, a step shorter on that chain than
// the masks' and/or.
__attribute__((target("avx"))) void restoreAndMeter(float* left, float* right, unsigned frames, __m128d& e,
                                                   __m128d attack, __m128d release) noexcept
{
    constexpr unsigned kSpan = 64;
    alignas(32) double magnitudes[2 * kSpan];
    for (unsigned start = 0; start < frames; start += kSpan) {
        const unsigned n = std::min(kSpan, frames - start);
        float* l = left + start;
        float* r = right + start;
        unsigned i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128 a = _mm_mul_ps(_mm_loadu_ps(l + i), _mm_set1_ps(2.0f));
            const __m128 b = _mm_mul_ps(_mm_loadu_ps(r + i), _mm_set1_ps(2.0f));
            _mm_storeu_ps(l + i, a);
            _mm_storeu_ps(r + i, b);
            const __m128 lo = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_unpacklo_ps(a, b));
            const __m128 hi = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_unpackhi_ps(a, b));
            _mm256_store_pd(magnitudes + 2 * i, _mm256_cvtps_pd(lo));
            _mm256_store_pd(magnitudes + 2 * i + 4, _mm256_cvtps_pd(hi));
        }
        for (; i < n; ++i) {
            l[i] *= 2.0f;
            r[i] *= 2.0f;
            magnitudes[2 * i] = static_cast<double>(std::fabs(l[i]));
            magnitudes[2 * i + 1] = static_cast<double>(std::fabs(r[i]));
        }
        for (i = 0; i < n; ++i) {
            const __m128d v = _mm_load_pd(magnitudes + 2 * i);
            e = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(e, v), _mm_blendv_pd(release, attack, _mm_cmpgt_pd(v, e))), v);
        }
    }
}

} // namespace
#endif

void FXFDelay::limitOutput(float* left, float* right, unsigned frames) noexcept
{
    // As limitFrame frame by frame: the limiter's block path does the same operations in the same
    // order, vectorised where the frames do not depend on each other.
    for (unsigned i = 0; i < frames; ++i) {
        left[i] *= 0.5f;
        right[i] *= 0.5f;
    }
#if defined(__x86_64__) || defined(__i386__)
    // The meters' chain beside the limiter's, in its block loop: the same steps in the same order.
    if (outputLimiter.canFollowOutputs() && frames != 0) {
        LevelMeter& ml = levelMeters[2];
        LevelMeter& mr = levelMeters[3];
        Limiter::OutputFollowers f{_mm_set_pd(mr.envelope, ml.envelope), _mm_set_pd(mr.attack, ml.attack),
                                   _mm_set_pd(mr.release, ml.release)};
        outputLimiter.processScaledAndFollow(left, right, frames, 2.0f, f);
        ml.envelope = _mm_cvtsd_f64(f.envelope);
        mr.envelope = _mm_cvtsd_f64(_mm_unpackhi_pd(f.envelope, f.envelope));
        return;
    }
#endif
    const float* in[2] = {left, right};
    float* out[2] = {left, right};
    outputLimiter.processAudio(in, out, frames, nullptr, 0);
#if defined(__SSE2__)
    // The two output meters' follow in one two-lane register, lane 0 left, the envelopes held in
    // it across the chunk.
    LevelMeter& ml = levelMeters[2];
    LevelMeter& mr = levelMeters[3];
    __m128d e = _mm_set_pd(mr.envelope, ml.envelope);
    const __m128d attack = _mm_set_pd(mr.attack, ml.attack);
    const __m128d release = _mm_set_pd(mr.release, ml.release);
#if defined(__x86_64__) || defined(__i386__)
    if (s_vexMeters) {
        restoreAndMeter(left, right, frames, e, attack, release);
    } else
#endif
    {
        for (unsigned i = 0; i < frames; ++i) {
            left[i] *= 2.0f;
            right[i] *= 2.0f;
            const __m128d v =
                _mm_set_pd(static_cast<double>(std::fabs(right[i])), static_cast<double>(std::fabs(left[i])));
            const __m128d up = _mm_cmpgt_pd(v, e);
            e = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(e, v), _mm_or_pd(_mm_and_pd(up, attack), _mm_andnot_pd(up, release))),
                           v);
        }
    }
    ml.envelope = _mm_cvtsd_f64(e);
    mr.envelope = _mm_cvtsd_f64(_mm_unpackhi_pd(e, e));
#else
    for (unsigned i = 0; i < frames; ++i) {
        left[i] *= 2.0f;
        right[i] *= 2.0f;
        levelMeters[2].follow(std::fabs(left[i]));
        levelMeters[3].follow(std::fabs(right[i]));
    }
#endif
}

void FXFDelay::applyModerStyleSaturator(float& left, float& right) noexcept
{
    float* sides[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
        ModernSaturator& s = modernSaturators[c];
        float& x = *sides[c];
        const float g = std::tanh(x * s.drive);
        const float y = svfLow(s.lowPass, g);
        const float y2 = y * y;
        const float p = s.c2 * y2 + s.c3 * y2 * y + s.c4 * y2 * y2 + s.c5 * y2 * y2 * y;
        const float h = svfHigh(s.highPass, p);
        x = (h + g) * s.makeUp;
    }
}

// Inline: three writes a chain and frame.
[[gnu::always_inline]] inline void FXFDelay::writeUnit(DelayUnit& u, float a, float b) noexcept
{
    const bool fading = u.bypassRamp.isActive();
    if (u.bypassed && !fading) {
        u.heldInputLeft = a;
        u.heldInputRight = b;
        return;
    }
    if (fading) {
        u.heldInputLeft = a;
        u.heldInputRight = b;
        const float k = 1.0f - u.bypassRamp.current;
        a *= k;
        b *= k;
    }
    if (u.style == DelayUnit::Modern)
        u.writeLength(a, b);
    else
        u.writeSpeed(a, b);
}

float FXFDelay::pitchLatencyMs(const PitchShifter& shifter) noexcept
{
    const double r = shifter.getSampleRate();
    if (!(r > 0.0))
        return 0.0f;
    const double g = std::max(shifter.readOffset(0).offset, shifter.readOffset(1).offset);
    return static_cast<float>(-1000.0 * g / r);
}

float FXFDelay::unitLatencyMs(const FXFDelayFXUnit& unit) const noexcept
{
    if (!unit.pitchShifterOn && !unit.microShifterOn)
        return 0.0f;
    return pitchLatencyMs(unit.pitchShifter);
}

void FXFDelay::seedLatencyGlides() noexcept
{
    const auto compensated = [](double t, float lambda) { return std::max(t - static_cast<double>(lambda), 0.0); };
    const bool inLoop = pitchShifterInFeedback || microShifterInFeedback;
    const float own = pitchLatencyMs(pitchShifter);
    const auto seed = [this](int glide, double v) { timeGlides[glide].setAt(v); };
    if (delayRouting >= DualSerial) {
        const double ta = paramSmoother.values[18];
        const double tb = paramSmoother.values[19];
        seed(9, compensated(ta, inLoop ? unitLatencyMs(*fxUnits[2]) : own));
        seed(14, compensated(tb, inLoop ? unitLatencyMs(*fxUnits[4]) : own));
        seed(10, inLoop ? compensated(ta, unitLatencyMs(*fxUnits[3])) : 0.0);
        seed(15, inLoop ? compensated(tb, unitLatencyMs(*fxUnits[5])) : 0.0);
    } else {
        const double t = paramSmoother.values[17];
        seed(4, compensated(t, inLoop ? unitLatencyMs(*fxUnits[0]) : own));
        seed(5, inLoop ? compensated(t, unitLatencyMs(*fxUnits[1])) : 0.0);
    }
}

template <bool TapeUnits, bool Wide>
[[gnu::always_inline]] inline void FXFDelay::runChain(int firstUnit, int firstFX, int limiter, int slot45, float inLeft, float inRight,
                        float& outLeft, float& outRight, float g, const FrameConstants& k,
                        HeldLimiters& held) noexcept
{
    DelayUnit& entry = *delayUnits[firstUnit];
    DelayUnit& first = *delayUnits[firstUnit + 1];
    DelayUnit& second = *delayUnits[firstUnit + 2];
    // The reduced chains bypass both outer units and nearly always they have settled: one test
    // for both. Nothing in the frame between here and the last write touches their flags.
    const bool outerHeld = k.outerHeld[firstUnit / 3] || entry.settledBypassWith(second);
    float qL, qR, nL, nR;
    if (outerHeld) {
        entry.heldInputLeft = inLeft;
        entry.heldInputRight = inRight;
        entry.readSettled(qL, qR);
        second.readSettled(nL, nR);
    } else {
        if (TapeUnits && entry.tapeUnitAtRest()) {
            if constexpr (Wide)
                entry.writeReadTapeWide(inLeft, inRight, qL, qR);
            else
                entry.writeReadTape(inLeft, inRight, qL, qR);
        } else {
            writeUnit(entry, inLeft, inRight);
            entry.read(qL, qR);
        }
        second.read(nL, nR);
    }
    if (style == Modern || style == Diffusion) {
        limitFrame(*limiters[static_cast<std::size_t>(limiter)], held[static_cast<std::size_t>(limiter - 1)], nL, nR);
    }
    nL = (nL + qL) * g;
    nR = (nR + qR) * g;
    runInsert(firstFX, nL, nR, k);
    if (TapeUnits && first.tapeUnitAtRest()) {
        if constexpr (Wide)
            first.writeReadTapeWide(nL, nR, qL, qR);
        else
            first.writeReadTape(nL, nR, qL, qR);
    } else {
        writeUnit(first, nL, nR);
        first.readInline(qL, qR);
    }
    qL *= g;
    qR *= g;
    runInsert(firstFX + 1, qL, qR, k);
    if (outerHeld) {
        second.heldInputLeft = qL;
        second.heldInputRight = qR;
    } else {
        writeUnit(second, qL, qR);
    }
    const float tap = paramSmoother.values[slot45];
    outLeft = nL * tap + qL;
    outRight = nR * tap + qR;
}

namespace {

// The first moving glide, or else the first that has arrived (its flag is taken).
bool glidesWantUpdate(std::array<FXFDelay::Glide<double>, FXFDelay::kNumTimeGlides>& glides, int from, int to) noexcept
{
    for (int i = from; i <= to; ++i)
        if (glides[i].moving)
            return true;
    for (int i = from; i <= to; ++i)
        if (glides[i].arrived) {
            glides[i].arrived = false;
            return true;
        }
    return false;
}

using FXFDelayFrameDetail::glideRests;
#if defined(__SSE2__)
using FXFDelayFrameDetail::glideAt;
#endif

} // namespace

template <bool TapeUnits, bool Wide>
[[gnu::always_inline]] inline void FXFDelay::processSingleChain(float& left, float& right, float& dryLeft, float& dryRight,
                                                                float& width, const FrameConstants& k,
                                                                HeldLimiters& held) noexcept
{
    const float* s = paramSmoother.values.data();
    const float g = dryLeft; // the frame's switch gain, handed in through the dry gain
    wowFlutter[0].process();
    const bool compensating = (modulationMode == 6 || modulationMode == 7) && pitchLatencyCompensation;
    // Nearly every frame the times hold still: the six glides are then passed by. The test of
    // FXFDelayFrameDetail::singleGlidesRest, written out: through the call GCC laid out the
    // Modern loop differently.
    const auto& tg = timeGlides;
#if defined(__SSE2__)
    const bool glidesRest =
        timeGlidesAtRest ||
        (!compensating &&
         tg[0].moving + tg[1].moving + tg[2].moving + tg[3].moving + tg[4].moving + tg[5].moving == 0 &&
         _mm_movemask_pd(_mm_and_pd(_mm_and_pd(_mm_and_pd(glideAt(tg[0], s[17]), glideAt(tg[1], s[21])),
                                               _mm_and_pd(glideAt(tg[2], s[20]), glideAt(tg[3], s[26]))),
                                    _mm_and_pd(glideAt(tg[4], tg[4].target), glideAt(tg[5], tg[5].target)))) == 3);
#else
    const bool glidesRest = timeGlidesAtRest ||
                            (!compensating && glideRests(tg[0], s[17]) && glideRests(tg[1], s[21]) &&
                             glideRests(tg[2], s[20]) && glideRests(tg[3], s[26]) &&
                             glideRests(tg[4], tg[4].target) && glideRests(tg[5], tg[5].target));
#endif
    timeGlidesAtRest = glidesRest;
    if (!glidesRest) {
        timeGlides[0].setTarget(s[17]);
        timeGlides[1].setTarget(s[21]);
        timeGlides[2].setTarget(s[20]);
        timeGlides[3].setTarget(s[26]);
    }
    if (compensating) {
        const double t = s[17];
        if (pitchShifterInFeedback || microShifterInFeedback) {
            timeGlides[4].setTarget(std::max(t - unitLatencyMs(*fxUnits[0]), 0.0));
            timeGlides[5].setTarget(std::max(t - unitLatencyMs(*fxUnits[1]), 0.0));
        } else {
            timeGlides[4].setTarget(std::max(t - pitchLatencyMs(pitchShifter), 0.0));
            timeGlides[5].setTarget(0.0);
        }
    }
    if (!glidesRest)
        for (int i = 0; i <= 5; ++i)
            timeGlides[i].step();
    if (perSampleTimeUpdate && !timeGlidesTaken) {
        if (glidesWantUpdate(timeGlides, 0, 5)) {
            putBackLimiters(held); // it sets a limiter's release
            setSingleDelayTime();
            held = holdLimiters();
        } else {
            timeGlidesTaken = glidesRest && !compensating;
        }
    }

    const float m = (left + right) * 0.5f;
    const auto followDucker = [this, m] {
        if (std::fabs(m) >= ducker.threshold) {
            ducker.envelope = (ducker.envelope - ducker.dampingDB) * ducker.attack + ducker.dampingDB;
            ducker.active = true;
        } else {
            ducker.envelope *= ducker.release;
            ducker.active = false;
        }
    };
    // The chain reads nothing of the ducker: the Tape loop starts its chain first.
    if constexpr (!TapeUnits)
        followDucker();
    float inL = left, inR = right;
    if (delayRouting != SingleStereo) {
        inL = m * pingPongInputGains[0];
        inR = m * pingPongInputGains[1];
    }
    float oL, oR;
    runChain<TapeUnits, Wide>(0, 0, 1, 45, inL, inR, oL, oR, g, k, held);
    if constexpr (TapeUnits)
        followDucker();
    // At rest the envelope has decayed to exactly 0 dB: the lookup would land on entry 1200 with
    // a zero fraction, whose step adds 0, so that entry is the gain.
    const float duck = ducker.envelope == 0.0 ? AB::ExpTable::m_fExpTable[1200][0]
                                              : AB::ExpTable::dBToGain(ducker.envelope);
    left = s[9] * (oL * s[3]) * duck;
    right = (s[3] * oR) * s[10] * duck;
    if (style == Vintage) {
        left = svfLow(vintageFilters[0], left);
        right = svfLow(vintageFilters[1], right);
    }
    left *= g;
    right *= g;
    if (!modulateDry && k.postHook)
        (this->*postModulationFunc)(left, right);
    dryLeft = s[7];
    dryRight = s[8];
    width = s[48];
}

template <bool TapeUnits, bool Wide>
[[gnu::always_inline]] inline void FXFDelay::processDualChains(float& left, float& right, float& dryLeft, float& dryRight,
                                                               float& width, const FrameConstants& k,
                                                               HeldLimiters& held) noexcept
{
    const float* s = paramSmoother.values.data();
    const float g = dryLeft;
    wowFlutter[1].process();
    wowFlutter[2].process();
    const bool compensating = (modulationMode == 6 || modulationMode == 7) && pitchLatencyCompensation;
    const auto& tg = timeGlides;
#if defined(__SSE2__)
    const bool glidesRest =
        timeGlidesAtRest ||
        (!compensating &&
         tg[6].moving + tg[7].moving + tg[8].moving + tg[9].moving + tg[10].moving + tg[11].moving + tg[12].moving +
                 tg[13].moving + tg[14].moving + tg[15].moving ==
             0 &&
         _mm_movemask_pd(_mm_and_pd(
             _mm_and_pd(_mm_and_pd(_mm_and_pd(glideAt(tg[6], s[18]), glideAt(tg[7], s[23])),
                                   _mm_and_pd(glideAt(tg[8], s[22]), glideAt(tg[11], s[19]))),
                        _mm_and_pd(glideAt(tg[12], s[25]), glideAt(tg[13], s[24]))),
             _mm_and_pd(_mm_and_pd(glideAt(tg[9], tg[9].target), glideAt(tg[10], tg[10].target)),
                        _mm_and_pd(glideAt(tg[14], tg[14].target), glideAt(tg[15], tg[15].target))))) == 3);
#else
    const bool glidesRest =
        timeGlidesAtRest ||
        (!compensating && glideRests(tg[6], s[18]) && glideRests(tg[7], s[23]) && glideRests(tg[8], s[22]) &&
         glideRests(tg[11], s[19]) && glideRests(tg[12], s[25]) && glideRests(tg[13], s[24]) &&
         glideRests(tg[9], tg[9].target) && glideRests(tg[10], tg[10].target) && glideRests(tg[14], tg[14].target) &&
         glideRests(tg[15], tg[15].target));
#endif
    timeGlidesAtRest = glidesRest;
    if (!glidesRest) {
        timeGlides[6].setTarget(s[18]);
        timeGlides[7].setTarget(s[23]);
        timeGlides[8].setTarget(s[22]);
        timeGlides[11].setTarget(s[19]);
        timeGlides[12].setTarget(s[25]);
        timeGlides[13].setTarget(s[24]);
    }
    if (compensating) {
        const double ta = s[18];
        const double tb = s[19];
        if (pitchShifterInFeedback || microShifterInFeedback) {
            timeGlides[9].setTarget(std::max(ta - unitLatencyMs(*fxUnits[2]), 0.0));
            timeGlides[14].setTarget(std::max(tb - unitLatencyMs(*fxUnits[4]), 0.0));
            timeGlides[10].setTarget(std::max(ta - unitLatencyMs(*fxUnits[3]), 0.0));
            timeGlides[15].setTarget(std::max(tb - unitLatencyMs(*fxUnits[5]), 0.0));
        } else {
            const float own = pitchLatencyMs(pitchShifter);
            timeGlides[9].setTarget(std::max(ta - own, 0.0));
            timeGlides[14].setTarget(std::max(tb - own, 0.0));
            timeGlides[10].setTarget(0.0);
            timeGlides[15].setTarget(0.0);
        }
    }
    if (!glidesRest)
        for (int i = 6; i <= 15; ++i)
            timeGlides[i].step();
    if (perSampleTimeUpdate && !timeGlidesTaken) {
        // Each sets a limiter's release.
        const bool a = glidesWantUpdate(timeGlides, 6, 10);
        if (a) {
            putBackLimiters(held);
            setDualADelayTime();
            held = holdLimiters();
        }
        const bool b = glidesWantUpdate(timeGlides, 11, 15);
        if (b) {
            putBackLimiters(held);
            setDualBDelayTime();
            held = holdLimiters();
        }
        timeGlidesTaken = !a && !b && glidesRest && !compensating;
    }
    float aL, aR, bL, bR;
    runChain<TapeUnits, Wide>(3, 2, 2, 46, left, right, aL, aR, g, k, held);
    if (delayRouting == DualSerial)
        runChain<TapeUnits, Wide>(6, 4, 3, 47, aL, aR, bL, bR, g, k, held);
    else
        runChain<TapeUnits, Wide>(6, 4, 3, 47, left, right, bL, bR, g, k, held);
    left = (aL * s[3]) * s[13] * dualOutputGains[0] + (bL * s[3]) * s[15] * dualOutputGains[1];
    right = (aR * s[3]) * s[14] * dualOutputGains[0] + (bR * s[3]) * s[16] * dualOutputGains[1];
    if (style == Vintage) {
        left = svfLow(vintageFilters[0], left);
        right = svfLow(vintageFilters[1], right);
    }
    if (!modulateDry && k.postHook)
        (this->*postModulationFunc)(left, right);
    dryLeft = s[11];
    dryRight = s[12];
    width = s[49];
}

FXFDelay::FrameConstants FXFDelay::frameConstants() const noexcept
{
    FrameConstants k;
    k.smoothingRests = smoothingRests();
    // The product of the switch fades, written out in the loop's order (the loop did not unroll).
    static_assert(kNumSwitchFades == 7);
    k.switchGain = (((((((1.0f * switchFades[0].values[0]) * switchFades[1].values[0]) * switchFades[2].values[0]) *
                        switchFades[3].values[0]) *
                       switchFades[4].values[0]) *
                      switchFades[5].values[0]) *
                     switchFades[6].values[0]);
    k.postHook = postModulationFunc != &FXFDelay::applyNone;
    k.dryHook = dryModulationFunc != &FXFDelay::applyNone;
    for (int c = 0; c < 3; ++c)
        k.outerHeld[c] = delayUnits[3 * c]->settledBypassWith(*delayUnits[3 * c + 2]);
    for (int i = 0; i < kNumFXUnits; ++i) {
        k.insertPasses[i] = fxUnits[i]->passesUnchanged();
        k.insertSettled[i] = fxUnits[i]->settled();
    }
    return k;
}

template <bool TapeUnits, bool Wide>
[[gnu::always_inline]] inline void FXFDelay::processFrame(float& left, float& right, FrameConstants& k,
                                                          HeldLimiters& held) noexcept
{
    // Resting smoothers and fades stay so through the frames (only the full step and the calls
    // between blocks move them), and with them the fades' product and the hooks.
    if (k.smoothingRests) {
        modernSaturationGlide.step();
    } else {
        putBackLimiters(held); // through the styles' and times' switches it sets the limiters
        processMovingSmoothing();
        k = frameConstants();
        held = holdLimiters();
    }
    // Tape units read none of the three LFOs, and nothing in the frame reads the input meters: in
    // the Tape style both wait until the chains are through, which start that much earlier.
    const bool late = TapeUnits && style == Tape;
    if (!late) {
        triLfo1.process();
        triLfo2.process();
        sineLfo.process();
    }
    const float g = k.switchGain;
    const float* s = paramSmoother.values.data();
    const float xL = left * s[0];
    const float xR = right * s[0];
    if (!late)
        followInputMeters(xL, xR);
    float l = g * xL, r = g * xR;
    if (style == Modern) {
        Glide<float>& sg = modernSaturationGlide;
        if (sg.moving || sg.arrived) {
            sg.arrived = false;
            const float v = sg.current;
            for (ModernSaturator& m : modernSaturators) {
                m.drive = ::exp10f(20.0f * v / 20.0f);
                m.makeUp = ::exp10f(20.0f * v * -0.5f / 20.0f);
            }
        }
        const float sat = sg.current;
        if (sat != 0.0f)
            applyModerStyleSaturator(l, r);
        l = sat * l + (1.0f - sat) * xL;
        r = sat * r + (1.0f - sat) * xR;
    }
    l *= g;
    r *= g;
    if (style == Tape) {
        l *= 1.0f + 2.0f * s[40];
        r *= 1.0f + 2.0f * s[40];
    }
    float gL = g, gR = 0.0f, w = 0.5f;
    if (delayRouting <= SinglePingPongLeft)
        processSingleChain<TapeUnits, Wide>(l, r, gL, gR, w, k, held);
    else
        processDualChains<TapeUnits, Wide>(l, r, gL, gR, w, k, held);
    if (late) {
        triLfo1.process();
        triLfo2.process();
        sineLfo.process();
        followInputMeters(xL, xR);
    }
    float dL = xL * (s[2] * g) * gL;
    float dR = xR * (s[2] * g) * gR;
    const float mid = (l + r) * 0.5f;
    const float side = 2.0f * (w * ((l - r) * 0.5f));
    // Most modes leave a hook empty: its call is passed by.
    if (k.dryHook)
        (this->*dryModulationFunc)(dL, dR);
    l = (mid + side + dL) * g;
    r = (mid - side + dR) * g;
    if (modulateDry && k.postHook)
        (this->*postModulationFunc)(l, r);
    l *= s[1] * g;
    r *= s[1] * g;
    left = l;
    right = r;
}

namespace {

// The frames of both paths in place, one loop with the frame inline: a call per frame saved and
// restored its registers around a body that runs once per sample.
template <bool TapeUnits, bool Wide>
[[gnu::always_inline]] inline void frameLoop(FXFDelay& d, float* left, float* right, unsigned frames) noexcept
{
    FXFDelay::FrameConstants k = d.frameConstants();
    FXFDelay::HeldLimiters held = d.holdLimiters();
    for (unsigned i = 0; i < frames; ++i)
        d.processFrame<TapeUnits, Wide>(left[i], right[i], k, held);
    d.putBackLimiters(held);
}

template <bool TapeUnits>
[[gnu::noinline]] void processFramesWith(FXFDelay& d, float* left, float* right, unsigned frames) noexcept
{
    frameLoop<TapeUnits, false>(d, left, right, frames);
}

#if defined(__x86_64__) || defined(__i386__)
// The Tape loop in AVX2 and FMA, beside the units' writeReadTapeWide: the three-operand forms drop
// the register copies of the baseline build. The library's -ffp-contract=off holds here, so the
// operations and their results are the baseline's. This loop calling the baseline units was
// slower than the baseline loop.
[[gnu::noinline]] __attribute__((target("avx2,fma"))) void processTapeFramesWide(FXFDelay& d, float* left,
                                                                              float* right,
                                                                              unsigned frames) noexcept
{
    frameLoop<true, true>(d, left, right, frames);
}
#endif

// A style switch inside the frames leaves either loop correct: the Tape one tests each unit.
void processFrames(FXFDelay& d, float* left, float* right, unsigned frames) noexcept
{
    if (d.style == FXFDelay::Tape) {
#if defined(__x86_64__) || defined(__i386__)
        if (DelayUnit::wideTape()) {
            d.processTapeFrames(left, right, frames);
            return;
        }
#endif
        processFramesWith<true>(d, left, right, frames);
    } else {
        processFramesWith<false>(d, left, right, frames);
    }
}

} // namespace

#if defined(__x86_64__) || defined(__i386__)
void FXFDelay::processTapeFramesOneByOne(float* left, float* right, unsigned frames) noexcept
{
    processTapeFramesWide(*this, left, right, frames);
}
#else
void FXFDelay::processTapeFramesOneByOne(float* left, float* right, unsigned frames) noexcept
{
    processFramesWith<true>(*this, left, right, frames);
}
#endif

void FXFDelay::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    if (in == nullptr || out == nullptr || in[0] == nullptr || out[0] == nullptr || internalRate <= 0.0f)
        return;
    DETAIL::FlushDenormals guard;
    // Parameters, tempo and control ticks come between blocks and may move the time glides.
    timeGlidesAtRest = false;
    timeGlidesTaken = false;
    // A mono host gives one channel: it feeds both sides and takes the left output.
    // A one-channel array has no second entry to look at.
    const float* inR = m_numInputChannels != 1 && in[1] != nullptr ? in[1] : in[0];
    float* outR = m_numOutputChannels != 1 && out[1] != nullptr ? out[1] : nullptr;
    if (!resampling) {
        // The output limiter runs per chunk after the frames; a mono host's right side goes to
        // the chunk buffer only.
        constexpr unsigned kChunk = 64;
        alignas(64) float chunkLeft[kChunk];
        alignas(64) float chunkRight[kChunk];
        for (unsigned start = 0; start < frames; start += kChunk) {
            const unsigned n = std::min(kChunk, frames - start);
            std::copy(in[0] + start, in[0] + start + n, chunkLeft);
            std::copy(inR + start, inR + start + n, chunkRight);
            processFrames(*this, chunkLeft, chunkRight, n);
            limitOutput(chunkLeft, chunkRight, n);
            std::copy(chunkLeft, chunkLeft + n, out[0] + start);
            if (outR != nullptr)
                std::copy(chunkRight, chunkRight + n, outR + start);
        }
    } else {
        float* bufs[2] = {internalBuffers[0].data(), internalBuffers[1].data()};
        const unsigned capacity = static_cast<unsigned>(internalBuffers[0].size());
        const unsigned n = std::min(downConverter.getOutputFramesFor(frames), capacity);
        const float* srcs[2] = {in[0], inR};
        downConverter.convert(srcs, frames, bufs, n, 2);
        processFrames(*this, bufs[0], bufs[1], n);
        limitOutput(bufs[0], bufs[1], n);
        // Both converter channels always run, so neither keeps a stale history; a mono host's
        // right side goes to scratch space behind the frames in use.
        float* right = outR;
        if (right == nullptr) {
            if (capacity < n + frames)
                return;
            right = bufs[1] + (capacity - frames);
        }
        const float* srcUp[2] = {bufs[0], bufs[1]};
        float* dsts[2] = {out[0], right};
        upConverter.convert(srcUp, n, dsts, frames, 2);
    }
    if (!tailTrackingOff) {
        const bool loopHolds = static_cast<double>(getParameter(5)) * s_fMaxFeedbackFactor >= 1.0;
        if (style == Diffusion || loopHolds) {
            // The tail of a loop that does not decay by itself is followed by its level.
            const double e = levelMeters[2].envelope;
            const double db = e > 0.0 ? 20.0 * std::log10(e) : -100.0;
            if (db <= -100.0)
                outputSignal = false;
        } else if (tailSamplesLeft >= frames) {
            tailSamplesLeft -= frames;
        } else {
            outputSignal = false;
        }
    }
}

} // namespace OV::DSP
