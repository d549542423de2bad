// The delay core's peak limiter: its followers and gain measured on level steps, the hard clip,
// the switches and parameter mappings, its lifecycle, side-chain detection only with key inputs,
// and finite coefficients before a sample rate is known.
#include "dsp/Limiter.h"

#include "dsp/Convolver_FFTW.h"
#include "dsp/FastLn.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using OV::DSP::Limiter;

// Set up as the delay core does: its parameter set, rate, resumed.
std::unique_ptr<Limiter> makeLimiter(float rate = 48000.0f, float release = 0.5f)
{
    auto lim = std::make_unique<Limiter>();
    lim->onSetSampleRate(rate, 32);
    lim->setParameter(0, 1.0f);
    lim->setParameter(1, release);
    lim->setParameter(2, 1.0f);
    lim->setParameter(3, 0.0f);
    lim->setParameter(4, 0.0f);
    lim->onResume();
    return lim;
}

struct Frames {
    std::vector<float> left, right;
};

// Frame by frame as the delay calls it (in place), control ticks every 32 frames; four input
// channels only when key(n) is given.
Frames run(Limiter& lim, long frames, const std::function<float(long)>& audio,
           const std::function<float(long)>& key = {})
{
    Frames out{std::vector<float>(frames), std::vector<float>(frames)};
    platform::RealtimeScope realtime;
    for (long n = 0; n < frames; ++n) {
        if (n % 32 == 0)
            lim.processControlRate();
        float l = audio(n), r = audio(n);
        if (key) {
            const float kl = key(n), kr = key(n);
            const float* in[4] = {&l, &r, &kl, &kr};
            float* o[2] = {&l, &r};
            lim.processAudio(in, o, 1, nullptr, 0);
        } else {
            const float* in[2] = {&l, &r}; // exactly two: a read of in[2] is an overrun
            float* o[2] = {&l, &r};
            lim.processAudio(in, o, 1, nullptr, 0);
        }
        out.left[n] = l;
        out.right[n] = r;
    }
    return out;
}

TEST(LimiterMeasured, ConstantLevelSettlesAtZeroDb)
{
    auto lim = makeLimiter();
    const Frames out = run(*lim, 48000, [](long) { return 2.0f; });
    EXPECT_NEAR(out.left.back(), 1.0f, 1e-3f);
    EXPECT_NEAR(lim->fastEnvelope(), 6.0206f, 0.01f);
    // 5 ms rise: after 5 ms about 63 % of the 6 dB are taken.
    const float at5ms = -20.0f * std::log10(out.left[240] / 2.0f);
    EXPECT_NEAR(at5ms, 0.632f * 6.0206f, 0.3f);
}

// 10 dB steps of level: up (attack, 5 ms or at once) and down again (release as set); the gain
// reduction follows the fast follower; no output sample exceeds the detector's 0 dB by more
// than the attack lets through, and none ever exceeds the clip.
TEST(LimiterMeasured, AttackAndReleaseOnTenDbSteps)
{
    struct Case {
        const char* name;
        float instant;
        float release; // normalised, 6 s at 1
        long attack63, release63; // frames to 63 % of the step at 48 kHz, +-10 %
    };
    const Case cases[] = {
        {"5 ms attack, 0.3 s release", 0.0f, 0.05f, 240, 14400},
        {"instant attack, 0.6 s release", 1.0f, 0.1f, 0, 28800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lim = makeLimiter(48000.0f, c.release);
        lim->setParameter(4, c.instant);
        const float low = std::pow(10.0f, 0.25f), high = std::pow(10.0f, 0.75f); // +5 dB, +15 dB
        const long up = 48000, down = 96000, end = 240000;
        const Frames out = run(*lim, end, [&](long n) { return n >= up && n < down ? high : low; });
        auto gr = [&](long n) { return 20.0f * std::log10((n >= up && n < down ? high : low) / out.left[n]); };
        EXPECT_NEAR(gr(up - 1), 5.0f, 0.05f);
        EXPECT_NEAR(gr(down - 1), 15.0f, 0.05f);
        long attack = -1, release = -1;
        for (long n = up; n < down && attack < 0; ++n)
            if (gr(n) >= 5.0f + 0.632f * 10.0f)
                attack = n - up;
        for (long n = down; n < end && release < 0; ++n)
            if (gr(n) <= 15.0f - 0.632f * 10.0f)
                release = n - down;
        EXPECT_NEAR(attack, c.attack63, c.attack63 / 10 + 1);
        EXPECT_NEAR(release, c.release63, c.release63 / 10);
        for (long n = 0; n < end; ++n)
            ASSERT_LE(std::fabs(out.left[n]), Limiter::kClip) << n;
    }
}

// The clip at +-2.5 exactly, with the key's input gain on the audio (side chain, +40 dB).
TEST(LimiterMeasured, ClipsBeyondTwoAndAHalfExactly)
{
    struct Case {
        float in, out;
    };
    auto lim = makeLimiter();
    lim->setKeyInputsProvided(true);
    lim->onSuspend();
    lim->setParameter(0, 0.0f); // +40 dB on key and audio
    lim->setParameter(3, 1.0f);
    lim->onResume();
    for (const Case c : {Case{0.01f, 1.0f}, Case{0.03f, 2.5f}, Case{-0.03f, -2.5f}, Case{1.0f, 2.5f}, Case{-1e6f, -2.5f}}) {
        const Frames out = run(*lim, 64, [&](long) { return c.in; }, [](long) { return 0.0f; });
        EXPECT_NEAR(out.left.back(), c.out, 0.02f) << c.in;
        if (std::fabs(c.out) == Limiter::kClip) {
            EXPECT_EQ(out.right.back(), c.out) << c.in;
        }
    }
    // Random loud audio never exceeds the ceiling.
    unsigned seed = 1;
    const Frames noise = run(*lim, 20000, [&](long) {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 50.0f;
    }, [](long) { return 0.0f; });
    for (float s : noise.left)
        ASSERT_LE(std::fabs(s), Limiter::kClip);
}

TEST(LimiterParameters, MappingsSwitchesAndReadBack)
{
    auto lim = makeLimiter();
    lim->setParameter(3, 0.5f);
    lim->setParameter(4, 0.5f);
    EXPECT_EQ(lim->getParameter(3), 0.0f) << "side chain: above 0.5";
    EXPECT_EQ(lim->getParameter(4), 1.0f) << "instant attack: from 0.5";
    lim->setParameter(1, 0.0f);
    EXPECT_FLOAT_EQ(lim->releaseTime(), 0.001f);
    lim->setParameter(1, 1.0f);
    EXPECT_FLOAT_EQ(lim->releaseTime(), 6.0f);
    EXPECT_EQ(lim->getParameter(1), 1.0f);
    lim->setParameter(2, 0.25f);
    EXPECT_EQ(lim->getParameter(2), 0.25f);
    EXPECT_EQ(lim->getParameter(5), 0.0f);
    lim->setParameter(7, 0.3f);

    // Suspended: +40 dB at once; running: a glide of whole control blocks (30 at 48 kHz).
    lim->onSuspend();
    lim->setParameter(0, 0.0f);
    EXPECT_NEAR(lim->inputGain(), 100.0f, 0.05f);
    lim->onResume();
    lim->setParameter(0, 1.0f);
    EXPECT_NEAR(lim->inputGain(), 100.0f, 0.05f);
    run(*lim, 32 * 15, [](long) { return 0.0f; });
    EXPECT_GT(lim->inputGain(), 1.5f);
    EXPECT_LT(lim->inputGain(), 99.0f);
    run(*lim, 32 * 16, [](long) { return 0.0f; });
    EXPECT_EQ(lim->inputGain(), 1.0f);

    Limiter fresh;
    EXPECT_EQ(fresh.getNumInputChannels(), 4u);
    EXPECT_EQ(fresh.getNumOutputChannels(), 2u);
    EXPECT_FALSE(fresh.wantsMIDI() || fresh.wantsBPMChangeNotification() || fresh.wantsPositionChangeNotification());
    EXPECT_TRUE(fresh.isSuspended());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lim.get()) % 64, 0u);
}

TEST(LimiterLifecycle, InitSilenceAndReset)
{
    // After onInit alone the gains are 0 until parameters 0 and 2 are set and a tick runs.
    Limiter lim;
    lim.onInit();
    lim.onSetSampleRate(44100.0f, 32);
    const Frames silent = run(lim, 64, [](long) { return 0.7f; });
    EXPECT_EQ(silent.left.back(), 0.0f);
    lim.setParameter(0, 1.0f);
    lim.setParameter(2, 1.0f);
    lim.onResume();
    const Frames on = run(lim, 64, [](long) { return 0.7f; });
    EXPECT_FLOAT_EQ(on.left.back(), 0.7f);

    // Silence: both followers toward -240 dB, gain 1, nothing not finite.
    auto quiet = makeLimiter(48000.0f, 0.0f);
    const Frames zeros = run(*quiet, 48000, [](long) { return 0.0f; });
    EXPECT_LT(quiet->fastEnvelope(), -200.0f);
    EXPECT_TRUE(std::isfinite(quiet->slowEnvelope()));
    const Frames after = run(*quiet, 32, [](long) { return 0.5f; });
    EXPECT_EQ(after.left[0], 0.5f);

    // onReset between two calls changes nothing.
    auto a = makeLimiter(), b = makeLimiter();
    auto loud = [](long n) { return 3.0f * std::sin(0.01f * n); };
    run(*a, 4800, loud);
    run(*b, 4800, loud);
    b->onReset();
    EXPECT_EQ(run(*a, 480, loud).left, run(*b, 480, loud).left);
}

// Side-chain detection reads inputs 2 and 3 once the caller passes them; with the two channels
// the delay passes it stays off, and never reads past them.
TEST(LimiterSideChain, OnlyWithKeyInputs)
{
    struct Case {
        const char* name;
        bool keyInputs;
        float expected;
    };
    for (const Case c : {Case{"key loud: audio reduced", true, 0.01f}, Case{"no key inputs: detects the audio", false, 1.0f}}) {
        SCOPED_TRACE(c.name);
        auto lim = makeLimiter();
        lim->setKeyInputsProvided(c.keyInputs);
        lim->setParameter(3, 1.0f);
        const Frames out = c.keyInputs ? run(*lim, 48000, [](long) { return 0.5f; }, [](long) { return 100.0f; })
                                       : run(*lim, 48000, [](long) { return 0.5f; });
        EXPECT_NEAR(out.left.back() / 0.5f, c.expected, c.expected * 0.05f);
    }
}

// A detector that cancels the 1e-12 offset exactly (magnitude 0) used to give ln(0) = -inf and
// NaN followers for good; it is held at the -240 dB floor. Not-a-number input does not poison the
// followers either.
TEST(LimiterFaults, DetectorOfExactlyZeroGivesNoNaN)
{
    for (const float value : {-1e-12f, std::numeric_limits<float>::quiet_NaN()}) {
        auto lim = makeLimiter();
        run(*lim, 64, [&](long) { return value; });
        EXPECT_TRUE(std::isfinite(lim->fastEnvelope())) << value;
        EXPECT_TRUE(std::isfinite(lim->slowEnvelope())) << value;
        EXPECT_EQ(run(*lim, 32, [](long) { return 0.5f; }).left.back(), 0.5f) << value;
    }
}

// Blocks of any length give the frame-by-frame result (the block path works in groups of four
// frames), with normal and instant attack, with and without side-chain detection, across a ramp
// of the input gain and with a burst loud enough to take the gain below the table.
TEST(LimiterBlocks, BlockAndFrameCallsAgree)
{
    struct Mode {
        bool instant, sideChain;
    };
    for (const Mode mode : {Mode{false, false}, Mode{true, false}, Mode{false, true}, Mode{true, true}}) {
        auto byFrame = makeLimiter(), byBlock = makeLimiter();
        for (Limiter* lim : {byFrame.get(), byBlock.get()}) {
            lim->setParameter(0, 0.8f);
            lim->setParameter(4, mode.instant ? 1.0f : 0.0f);
            lim->setParameter(3, mode.sideChain ? 1.0f : 0.0f);
            lim->setKeyInputsProvided(true);
        }
        constexpr long kFrames = 32 * 40;
        auto signal = [](long n) {
            return (n >= 700 && n < 760 ? 1e7f : 4.0f) * std::sin(0.02f * n) * std::sin(0.0005f * n);
        };
        auto key = [](long n) { return (n >= 900 && n < 960 ? 1e7f : 3.0f) * std::sin(0.013f * n + 1.0f); };
        std::vector<float> l(kFrames), r(kFrames), kl(kFrames), kr(kFrames);
        for (long n = 0; n < kFrames; ++n) {
            l[n] = r[n] = signal(n);
            kl[n] = kr[n] = key(n);
        }
        std::vector<float> fl = l, fr = r;
        const unsigned lengths[] = {7, 25, 32, 1, 31, 3, 29, 32};
        long n = 0;
        for (unsigned block = 0; n < kFrames; ++block) {
            if (block == 10) { // a ramp, under way across the next blocks
                byBlock->setParameter(0, 0.95f);
                byFrame->setParameter(0, 0.95f);
            }
            byBlock->processControlRate();
            byFrame->processControlRate();
            for (long f = n; f < n + 32; ++f) {
                const float* in[4] = {&fl[f], &fr[f], &kl[f], &kr[f]};
                float* io[2] = {&fl[f], &fr[f]};
                byFrame->processAudio(in, io, 1, nullptr, 0);
            }
            for (long done = 0; done < 32;) {
                const unsigned len = std::min<unsigned>(lengths[block % 8], 32 - done);
                const float* in[4] = {l.data() + n, r.data() + n, kl.data() + n, kr.data() + n};
                float* io[2] = {l.data() + n, r.data() + n};
                byBlock->processAudio(in, io, len, nullptr, 0);
                n += len;
                done += len;
            }
        }
        for (long i = 0; i < kFrames; ++i) {
            ASSERT_EQ(l[i], fl[i]) << i << " instant " << mode.instant << " side chain " << mode.sideChain;
            ASSERT_EQ(r[i], fr[i]) << i << " instant " << mode.instant << " side chain " << mode.sideChain;
        }
    }
}

// The inline form on a held state, taken and put back around runs of frames of varying length,
// gives the one-frame call's bits in the samples and both followers: through level swings into
// and out of limiting (the gain's entry moving both ways and held), bursts past the table's end,
// infinite and not-a-number samples, and parameter changes, a ramp and control ticks between the
// runs.
TEST(LimiterBlocks, HeldInlineFormMatchesTheOneFrameCall)
{
    struct Case {
        const char* name;
        float rate;
        bool instant;
    };
    for (const Case c : {Case{"48 kHz", 48000.0f, false}, Case{"instant attack", 96000.0f, true},
                         Case{"22.05 kHz", 22050.0f, false}, Case{"192 kHz, instant", 192000.0f, true}}) {
        auto byCall = makeLimiter(c.rate, 0.02f), held = makeLimiter(c.rate, 0.02f);
        for (Limiter* lim : {byCall.get(), held.get()})
            lim->setParameter(4, c.instant ? 1.0f : 0.0f);
        constexpr long kFrames = 32 * 200;
        const auto sample = [](long n, float phase) {
            if (n >= 2000 && n < 2040)
                return 3e7f * std::sin(0.1f * static_cast<float>(n) + phase);
            if (n == 3001)
                return phase > 0.0f ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
            if (n == 3500)
                return std::numeric_limits<float>::quiet_NaN();
            if (n >= 4000 && n < 4400)
                return 0.0f;
            const float swing = 0.2f + 6.0f * std::fabs(std::sin(0.0021f * static_cast<float>(n)));
            return swing * std::sin(0.05f * static_cast<float>(n) + phase);
        };
        const long runs[] = {1, 7, 32, 3, 29, 64, 2, 31};
        long n = 0;
        for (unsigned run = 0; n < kFrames; ++run) {
            if (run == 40) { // a ramp of the input gain, under way across the next runs
                held->setParameter(0, 0.7f);
                byCall->setParameter(0, 0.7f);
            }
            if (run == 90) {
                held->setParameter(1, 0.3f);
                byCall->setParameter(1, 0.3f);
            }
            if (n % 32 == 0) {
                held->processControlRate();
                byCall->processControlRate();
            }
            const long end = std::min({n + runs[run % 8], kFrames, (n / 32 + 1) * 32});
            Limiter::InlineState state = held->inlineState();
            for (; n < end; ++n) {
                float l = sample(n, 0.0f), r = sample(n, 1.0f);
                float cl = l, cr = r;
                held->processFrameInPlace(state, l, r);
                const float* in[2] = {&cl, &cr};
                float* out[2] = {&cl, &cr};
                byCall->processAudio(in, out, 1, nullptr, 0);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(l), std::bit_cast<std::uint32_t>(cl)) << c.name << " frame " << n;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(cr)) << c.name << " frame " << n;
            }
            held->storeInlineState(state);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(held->fastEnvelope()), std::bit_cast<std::uint32_t>(byCall->fastEnvelope()))
                << c.name << " frame " << n;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(held->slowEnvelope()), std::bit_cast<std::uint32_t>(byCall->slowEnvelope()))
                << c.name << " frame " << n;
            ASSERT_EQ(held->inputGain(), byCall->inputGain()) << c.name << " frame " << n;
        }
        EXPECT_GT(held->inputGain(), 3.9f) << c.name << ": the ramp ran to +12 dB";
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The fused call against the block call, then the scale and the followers frame by frame: the
// same bits in the samples and both envelopes, over lengths that leave every tail and a limiting
// stretch (left and right apart, so that a swapped lane shows).
TEST(LimiterBlocks, ScaledAndFollowedAsBlockThenFollowers)
{
    if (!makeLimiter()->canFollowOutputs())
        GTEST_SKIP() << "no AVX-512VL";
    for (const bool instant : {false, true}) {
        auto fused = makeLimiter(), plain = makeLimiter();
        for (Limiter* lim : {fused.get(), plain.get()}) {
            lim->setParameter(0, 0.8f);
            lim->setParameter(4, instant ? 1.0f : 0.0f);
        }
        constexpr long kFrames = 32 * 40;
        std::vector<float> l(kFrames), r(kFrames);
        for (long n = 0; n < kFrames; ++n) {
            l[n] = (n >= 700 && n < 760 ? 1e7f : 4.0f) * std::sin(0.02f * n) * std::sin(0.0005f * n);
            r[n] = 3.0f * std::sin(0.013f * n + 1.0f);
        }
        std::vector<float> pl = l, pr = r;
        const double attack[2] = {0.25, 0.5}, release[2] = {0.999, 0.99};
        Limiter::OutputFollowers f{_mm_setzero_pd(), _mm_set_pd(attack[1], attack[0]),
                                   _mm_set_pd(release[1], release[0])};
        double env[2] = {0.0, 0.0};
        const unsigned lengths[] = {7, 25, 32, 1, 31, 3, 4, 8, 13, 19};
        long n = 0;
        for (unsigned block = 0; n < kFrames; ++block) {
            if (block == 10) {
                fused->setParameter(0, 0.95f);
                plain->setParameter(0, 0.95f);
            }
            fused->processControlRate();
            plain->processControlRate();
            for (long done = 0; done < 32;) {
                const unsigned len = std::min<unsigned>(lengths[(block + done) % 10], 32 - done);
                fused->processScaledAndFollow(l.data() + n, r.data() + n, len, 2.0f, f);
                const float* in[2] = {pl.data() + n, pr.data() + n};
                float* io[2] = {pl.data() + n, pr.data() + n};
                plain->processAudio(in, io, len, nullptr, 0);
                for (long i = n; i < n + len; ++i) {
                    float* side[2] = {&pl[i], &pr[i]};
                    for (int c = 0; c < 2; ++c) {
                        *side[c] *= 2.0f;
                        const double v = std::fabs(*side[c]);
                        env[c] = (env[c] - v) * (v > env[c] ? attack[c] : release[c]) + v;
                    }
                }
                n += len;
                done += len;
            }
            ASSERT_EQ(_mm_cvtsd_f64(f.envelope), env[0]) << n << " instant " << instant;
            ASSERT_EQ(_mm_cvtsd_f64(_mm_unpackhi_pd(f.envelope, f.envelope)), env[1]) << n << " instant " << instant;
        }
        for (long i = 0; i < kFrames; ++i) {
            ASSERT_EQ(l[i], pl[i]) << i << " instant " << instant;
            ASSERT_EQ(r[i], pr[i]) << i << " instant " << instant;
        }
    }
}
#endif

TEST(LimiterLevel, FastLnIsAccurate)
{
    float worst = 0.0f;
    for (float x = 1e-12f; x < 1e6f; x *= 1.0137f) {
        const double exact = std::log(static_cast<double>(x));
        worst = std::max(worst, static_cast<float>(std::fabs(OV::DSP::fastLn(x) - exact) / std::max(1.0, std::fabs(exact))));
#if defined(__SSE2__)
        float lanes[4];
        _mm_storeu_ps(lanes, OV::DSP::fastLn4(_mm_set1_ps(x)));
        ASSERT_EQ(lanes[2], OV::DSP::fastLn(x)) << x;
        ASSERT_EQ(_mm_cvtss_f32(OV::DSP::fastLn1(_mm_set_ss(x))), OV::DSP::fastLn(x)) << x;
#endif
    }
    EXPECT_LT(worst, 3e-7f);
    EXPECT_EQ(OV::DSP::fastLn(1.0f), 0.0f);
}

// The detector level against 20 log10 in double precision, over the whole detector range and
// beyond (the -240 dB floor up to far past any gain), with the frame, one-lane and four-lane forms
// giving the same bits; +inf stays finite.
TEST(LimiterLevel, LevelDbWithinAUnitAndAHalfOfDoublePrecision)
{
    double worst = 0.0;
    for (float x = 1e-12f; x < 1e12f; x = std::nextafter(x * 1.00071f, INFINITY)) {
        const double exact = 20.0 * std::log10(static_cast<double>(x));
        const float level = Limiter::levelDb(x);
        const float ulp = std::nextafter(std::fabs(static_cast<float>(exact)), INFINITY) - std::fabs(static_cast<float>(exact));
        worst = std::max(worst, (std::fabs(level - exact) - 3e-7) / ulp);
#if defined(__SSE2__)
        float lanes[4];
        _mm_storeu_ps(lanes, Limiter::levelDb4(_mm_setr_ps(1.0f, x, 0.5f, x)));
        ASSERT_EQ(lanes[1], level) << x;
        ASSERT_EQ(lanes[3], level) << x;
        ASSERT_EQ(_mm_cvtss_f32(Limiter::levelDb1(_mm_set_ss(x))), level) << x;
#endif
    }
    EXPECT_LT(worst, 1.5);
    EXPECT_EQ(Limiter::levelDb(1.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(Limiter::levelDb(INFINITY)));
}

// The limiting gain against the shared table's dBToGain(-top) from 0 dB to past the table's end
// (its own line between entries, so the only difference is rounding), 1 exactly at or below 0 dB,
// 0 past the end and for not a number; the frame path's two lanes give the same bits.
TEST(LimiterLevel, LimitingGainFollowsTheSharedTable)
{
    double worst = 0.0;
    for (float top = 1e-6f; top < 125.0f; top = std::nextafter(top * 1.0001f + 1e-4f, INFINITY)) {
        const float gain = Limiter::limitingGain(top), table = Limiter::dBToGain(-top);
        if (table == 0.0f) {
            ASSERT_EQ(gain, 0.0f) << top;
        } else {
            worst = std::max(worst, std::fabs(static_cast<double>(gain) - table) / table);
        }
#if defined(__SSE2__)
        float lanes[4];
        _mm_storeu_ps(lanes, Limiter::gainAbove(_mm_set1_ps(top)));
        ASSERT_EQ(lanes[0], gain) << top;
        ASSERT_EQ(lanes[1], gain) << top;
#endif
    }
    EXPECT_LT(worst, 2.5e-6);
    EXPECT_EQ(Limiter::limitingGain(130.0f), 0.0f);
    for (const float top : {0.0f, -0.0f, -3.0f, -500.0f})
        EXPECT_EQ(Limiter::limitingGain(top), 1.0f) << top;
    EXPECT_EQ(Limiter::limitingGain(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// Over a long loud run (40 s, a level swinging through the limiting range) the followers and the
// output stay within a fixed distance of the same formula run serially with each frame's level
// taken from 20 log10 in double precision, in every quarter of the run: the level's error does not
// build up. Every call form: one frame, inline, blocks, and instant attack.
TEST(LimiterLevel, FollowersStayNearTheSerialFormWithExactLevels)
{
    struct Case {
        const char* name;
        float rate;
        int framesPerCall; // 0: processFrameInPlace
        bool instant;
    };
    for (const Case c : {Case{"one frame", 48000.0f, 1, false}, Case{"inline", 96000.0f, 0, false},
                         Case{"blocks", 44100.0f, 32, false}, Case{"instant attack", 48000.0f, 1, true}}) {
        // +6 dB in, set before the resume so that no ramp runs.
        auto lim = std::make_unique<Limiter>();
        lim->onSetSampleRate(c.rate, 32);
        lim->setParameter(0, 0.85f);
        lim->setParameter(1, 0.05f);
        lim->setParameter(2, 1.0f);
        lim->setParameter(4, c.instant ? 1.0f : 0.0f);
        lim->onResume();
        const float gIn = lim->inputGain();
        const auto coefficient = [&](float seconds) { return 1.0f - 1.0f / (seconds * c.rate); };
        const float fastRise = coefficient(0.005f), fastFall = coefficient(lim->releaseTime());
        const float slowRise = coefficient(15.0f), slowFall = coefficient(3.0f);
        const long frames = static_cast<long>(40.0f * c.rate);
        std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
        unsigned seed = 1;
        for (long n = 0; n < frames; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            const float swing = 0.6f + 0.5f * std::sin(6.2831853f * static_cast<float>(n) / (7.3f * c.rate));
            inL[n] = swing * (1.5f * std::sin(0.03f * static_cast<float>(n)) + noise);
            inR[n] = swing * (1.2f * std::sin(0.021f * static_cast<float>(n) + 1.0f) - noise);
        }
        float fast = 0.0f, slow = 0.0f;
        double worstFast[4] = {}, worstSlow[4] = {}, worstOut[4] = {};
        for (long n = 0; n < frames; n += std::max(c.framesPerCall, 1)) {
            if (n % 32 == 0)
                lim->processControlRate();
            const long len = std::max(c.framesPerCall, 1);
            if (c.framesPerCall == 0) {
                outL[n] = inL[n];
                outR[n] = inR[n];
                Limiter::InlineState held = lim->inlineState();
                lim->processFrameInPlace(held, outL[n], outR[n]);
                lim->storeInlineState(held);
            } else {
                const float* in[2] = {inL.data() + n, inR.data() + n};
                float* out[2] = {outL.data() + n, outR.data() + n};
                lim->processAudio(in, out, static_cast<unsigned>(len), nullptr, 0);
            }
            for (long i = n; i < n + len; ++i) {
                const float peak = std::max({std::fabs(inR[i] * gIn + 1e-12f), std::fabs(inL[i] * gIn + 1e-12f), 1e-12f});
                const auto level = static_cast<float>(20.0 * std::log10(static_cast<double>(peak)));
                if (c.instant)
                    fast = level > fast ? level : (fast - level) * fastFall + level;
                else
                    fast = (fast - level) * (level > fast ? fastRise : fastFall) + level;
                slow = (slow - level) * (level > slow ? slowRise : slowFall) + level;
                const float gain = Limiter::dBToGain(std::min(0.0f - std::max(slow, fast), 0.0f));
                const int q = static_cast<int>(4 * i / frames);
                worstOut[q] = std::max(worstOut[q], static_cast<double>(std::fabs(outL[i] - std::clamp(inL[i] * gain, -2.5f, 2.5f))));
            }
            const int q = static_cast<int>(4 * n / frames);
            worstFast[q] = std::max(worstFast[q], static_cast<double>(std::fabs(lim->fastEnvelope() - fast)));
            worstSlow[q] = std::max(worstSlow[q], static_cast<double>(std::fabs(lim->slowEnvelope() - slow)));
        }
        EXPECT_GT(fast, 0.0f) << c.name << ": the run limits";
        for (int q = 0; q < 4; ++q) {
            EXPECT_LT(worstFast[q], 2e-4) << c.name << " quarter " << q << " (dB)";
            EXPECT_LT(worstSlow[q], 2e-3) << c.name << " quarter " << q << " (dB)";
            EXPECT_LT(worstOut[q], 3e-5) << c.name << " quarter " << q;
        }
    }
}

// Before a rate is known (rate 0, or a refused one) no coefficient is infinite: output stays finite.
TEST(LimiterFaults, RateZeroGivesNoInfiniteCoefficient)
{
    for (const float rate : {0.0f, -48000.0f}) {
        Limiter lim;
        lim.setParameter(1, 0.5f); // computed before any rate
        lim.onSetSampleRate(rate, 32);
        lim.setParameter(0, 1.0f);
        lim.setParameter(2, 1.0f);
        lim.onResume();
        const Frames out = run(lim, 256, [](long n) { return n % 2 ? 4.0f : 0.0f; });
        for (float s : out.left)
            ASSERT_TRUE(std::isfinite(s));
        EXPECT_TRUE(std::isfinite(lim.fastEnvelope()));
    }
}

// The convolver's destructor, through its base, releases it with nothing of its own.
TEST(ConvolverFFTWAnswers, DestroysThroughItsBase)
{
    std::unique_ptr<OV::DSP::EffectBase> convolver = std::make_unique<OV::DSP::Convolver_FFTW>();
    EXPECT_TRUE(std::has_virtual_destructor_v<OV::DSP::EffectBase>);
    convolver.reset();
}

} // namespace
