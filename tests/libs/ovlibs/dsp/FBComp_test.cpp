// The feedback compressor core: its conversions and curve parameters, the measured static curve
// and time behaviour, the switches, side chain and channel limits, and the faults it must not
// have (NaN from silence, infinite coefficients at rate 0, overruns past 16 channels or past the
// inputs a side chain needs).
#include "dsp/FBComp.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <functional>
#include <memory>
#include <vector>

namespace {

using OV::DSP::FBComp;

constexpr float kPi = 3.14159265358979f;

// A core as the wrapper sets it up: onInit, rate with blocks of 32, reset, resumed.
std::unique_ptr<FBComp> makeCore(float rate = 48000.0f, unsigned inputs = 2, unsigned outputs = 2)
{
    auto core = std::make_unique<FBComp>();
    core->onInit();
    core->onSetSampleRate(rate, 32);
    core->onReset();
    core->m_numInputChannels = inputs;
    core->m_numOutputChannels = outputs;
    core->onResume();
    return core;
}

using Signal = std::function<float(unsigned channel, long frame)>;

// Runs frames in control blocks of 32 under the real-time guard; returns channel outputs.
// observe(frame, core) is called after every block.
std::vector<std::vector<float>> run(FBComp& core, long frames, const Signal& signal,
                                    const std::function<void(long, const FBComp&)>& observe = {})
{
    const unsigned ins = core.getNumInputChannels(), outs = core.getNumOutputChannels();
    std::vector<std::vector<float>> in(ins, std::vector<float>(32)), out(outs, std::vector<float>(frames));
    std::vector<const float*> inPtr(ins);
    std::vector<float*> outPtr(outs);
    for (long start = 0; start < frames; start += 32) {
        for (unsigned c = 0; c < ins; ++c) {
            for (long i = 0; i < 32; ++i)
                in[c][i] = signal(c, start + i);
            inPtr[c] = in[c].data();
        }
        for (unsigned c = 0; c < outs; ++c)
            outPtr[c] = out[c].data() + start;
        {
            platform::RealtimeScope audio;
            core.processControlRate();
            core.processAudio(inPtr.data(), outPtr.data(), static_cast<unsigned>(std::min(32L, frames - start)), nullptr, 0);
        }
        if (observe)
            observe(start + 32, core);
    }
    return out;
}

Signal sine(float amplitude, float hz = 1000.0f, float rate = 48000.0f)
{
    return [=](unsigned, long n) { return amplitude * std::sin(2.0f * kPi * hz * static_cast<float>(n) / rate); };
}

float reductionDb(const FBComp& core) { return static_cast<float>(-20.0 * std::log10(core.detectorGain(0))); }

TEST(FBCompConversions, DisplayValuesAndTheirInverses)
{
    struct Case {
        int index;
        float unity, display;
    };
    const Case toDisplay[] = {{FBComp::kInGain, 0.34f, 7.0f},     {FBComp::kAttack, 0.0f, 0.1034f},
                              {FBComp::kAttack, 1.0f, 50.0f},     {FBComp::kRelease, 0.0f, 50.0f},
                              {FBComp::kRelease, 1.0f, 1200.0f},  {FBComp::kRatio, 0.15789473f, 4.0f},
                              {FBComp::kMakeUpGain, 0.84f, 2.0f}, {FBComp::kMix, 0.5f, 50.0f},
                              {FBComp::kGainReduction, 0.1f, -20.0f}, {FBComp::kHighPrecision, 1.0f, -1.0f},
                              {10, 0.5f, -1.0f}};
    for (const Case& c : toDisplay)
        EXPECT_NEAR(FBComp::UnityToDisp(c.index, c.unity), c.display, 2e-5f * std::max(1.0f, std::fabs(c.display)))
            << "index " << c.index;
    const Case toUnity[] = {{FBComp::kInGain, 0.34f, 7.0f},          {FBComp::kAttack, 0.39875662f, 20.0f},
                            {FBComp::kRatio, 0.15789473f, 4.0f},     {FBComp::kRelease, 0.13043477f, 200.0f},
                            {FBComp::kMakeUpGain, 0.84f, 2.0f},      {FBComp::kMix, 0.25f, 25.0f},
                            {FBComp::kGainReduction, 0.1f, -20.0f},  {FBComp::kStereoLink, -1.0f, 1.0f},
                            {11, -1.0f, 3.0f}};
    for (const Case& c : toUnity)
        EXPECT_NEAR(FBComp::DispToUnity(c.index, c.display), c.unity, 1e-6f) << "index " << c.index;

    EXPECT_EQ(FBComp::tableExp(0.0f), 1.0f);
    EXPECT_EQ(FBComp::tableExp(14.0f), 1048576.0f);
    EXPECT_EQ(FBComp::tableExp(-14.0f), 0.0f);
    EXPECT_EQ(FBComp::tableExp(NAN), 0.0f);
    EXPECT_NEAR(FBComp::tableExp(1.0f), std::exp(1.0f), 1e-4f);
}

TEST(FBCompParameters, ReadOutsSwitchesAndDefaults)
{
    auto core = makeCore();
    const float defaults[6] = {0.34f, 0.84f, 0.39875662f, 0.13043478f, 0.15789473f, 1.0f};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(core->getParameter(i), defaults[i]);
    EXPECT_EQ(core->getParameter(6), 1.0f);
    EXPECT_EQ(core->getParameter(7), 0.0f);
    EXPECT_EQ(core->getParameter(8), 1.0f);
    EXPECT_EQ(core->getParameter(9), 0.0f);
    EXPECT_EQ(core->getParameter(10), -1.0f);
    core->setParameter(9, 0.7f);
    EXPECT_EQ(core->getParameter(9), 0.0f) << "the read-out stores nothing";
    core->setParameter(FBComp::kSideChain, 0.5f);
    core->setParameter(FBComp::kStereoLink, 0.5f);
    EXPECT_EQ(core->getParameter(7), 0.0f) << "0.5 is off";
    EXPECT_EQ(core->getParameter(8), 0.0f);
    core->setParameter(FBComp::kInGain, 1.5f);
    EXPECT_EQ(core->getParameter(0), 1.5f) << "values are stored unclamped";

    // The interface answers: stored channel counts, no MIDI, tempo or position.
    FBComp fresh;
    EXPECT_EQ(fresh.getNumInputChannels(), 0u);
    EXPECT_EQ(fresh.getNumOutputChannels(), 0u);
    EXPECT_FALSE(fresh.wantsMIDI() || fresh.wantsBPMChangeNotification() || fresh.wantsPositionChangeNotification());
    EXPECT_EQ(fresh.getLatency(), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(core.get()) % 64, 0u);
}

// Targets 5..10 against the worked table, for ratios set while suspended (at once).
TEST(FBCompCurve, GainCurveParametersPerRatio)
{
    struct Case {
        float ratio, slope, threshold, knee, kneeGain, beta, rest;
    };
    const Case cases[] = {
        {1, 1, 0.13611f, 3.0515f, 1, 0, 0.24371f},
        {2, 3.3975f, 0.13611f, 2.1819f, 0.62650f, -1.2622f, 0.18540f},
        {4, 8.1976f, 0.25635f, 1.6107f, 0.42415f, -16.616f, 0.30151f},
        {8, 17.937f, 0.39447f, 1.2768f, 0.35529f, -290.08f, 0.42706f},
        {20, 54.966f, 0.60907f, 1.0543f, 0.49018f, -9.1410e4f, 0.62066f},
    };
    FBComp core;
    core.onInit();
    core.onSetSampleRate(48000.0f, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        core.setParameter(FBComp::kRatio, (c.ratio - 1.0f) / 19.0f);
        const float expected[6] = {c.slope, c.threshold, c.knee, c.kneeGain, c.beta, c.rest};
        for (int slot = 5; slot <= 10; ++slot) {
            EXPECT_NEAR(core.smoothedTarget(slot), expected[slot - 5], 1e-4f * std::max(1.0f, std::fabs(expected[slot - 5])))
                << "slot " << slot;
            EXPECT_EQ(core.smoothedValue(slot), core.smoothedTarget(slot)) << "suspended: at once";
        }
    }
    EXPECT_EQ(core.smoothedTarget(5), core.smoothedTarget(5)) << "no NaN";
}

// Measured static curve: steady 1 kHz sines at 48 kHz with the defaults, and the reduction rising
// with level and ratio on 10 dB steps.
TEST(FBCompMeasured, StaticCurve)
{
    struct Case {
        float level, expectedDb, tolerance;
    };
    for (const Case c : {Case{1.0f, 4.7f, 0.3f}, Case{0.5f, 0.7f, 0.2f}}) {
        auto core = makeCore();
        run(*core, 48000, sine(c.level));
        EXPECT_NEAR(reductionDb(*core), c.expectedDb, c.tolerance) << "level " << c.level;
        EXPECT_NEAR(core->getParameter(9), c.expectedDb / 20.0f, c.tolerance / 20.0f + 0.01f);
    }
    for (const float ratio : {2.0f, 4.0f, 8.0f}) {
        float previous = -1.0f;
        for (const float dB : {-30.0f, -20.0f, -10.0f, 0.0f}) {
            auto core = makeCore();
            core->setParameter(FBComp::kRatio, (ratio - 1.0f) / 19.0f);
            run(*core, 48000, sine(std::pow(10.0f, dB / 20.0f)));
            const float gr = reductionDb(*core);
            EXPECT_GE(gr, previous) << "ratio " << ratio << " at " << dB << " dB";
            previous = gr;
        }
        EXPECT_GT(previous, 1.0f) << "ratio " << ratio << " compresses at 0 dBFS";
    }
}

// Attack and release on 10 dB steps (-10 to 0 dBFS and back): the reduction grows within tens of
// milliseconds after the step up, falls back more slowly after the step down, and both follow
// their parameters.
TEST(FBCompMeasured, AttackAndReleaseOnTenDbSteps)
{
    struct Times {
        long attack, release;
    };
    auto measure = [](float attackNorm, float releaseNorm) {
        auto core = makeCore();
        core->setParameter(FBComp::kAttack, attackNorm);
        core->setParameter(FBComp::kRelease, releaseNorm);
        const long step = 96000, back = 144000;
        auto level = [&](long n) { return n < step || n >= back ? 0.316f : 1.0f; };
        std::vector<std::pair<long, float>> trace;
        run(*core, 288000, [&](unsigned, long n) { return level(n) * std::sin(2.0f * kPi * 1000.0f * n / 48000.0f); },
            [&](long n, const FBComp& c) { trace.emplace_back(n, reductionDb(c)); });
        auto at = [&](long n) {
            for (const auto& [frame, gr] : trace)
                if (frame >= n)
                    return gr;
            return trace.back().second;
        };
        const float low = at(step), high = at(back), after = at(288000);
        EXPECT_GT(high - low, 1.5f);
        EXPECT_LT(after, high) << "the reduction falls back after the step down";
        Times t{-1, -1};
        for (const auto& [frame, gr] : trace) {
            if (t.attack < 0 && frame > step && gr >= low + 0.63f * (high - low))
                t.attack = frame - step;
            if (t.release < 0 && frame > back && gr <= high - 0.63f * (high - low))
                t.release = frame - back;
        }
        EXPECT_GT(t.attack, 0);
        EXPECT_GT(t.release, 0);
        return t;
    };
    const Times defaults = measure(0.39875662f, 0.13043478f); // 20 ms, 200 ms
    EXPECT_GT(defaults.attack, 0);
    EXPECT_LT(defaults.attack, 48 * 100) << "attack settles within 100 ms";
    EXPECT_GT(defaults.release, defaults.attack);
    const Times fast = measure(0.0f, 0.0f);
    const Times slow = measure(1.0f, 1.0f);
    EXPECT_LT(fast.attack, defaults.attack);
    EXPECT_GT(slow.attack, defaults.attack);
    EXPECT_LT(fast.release, slow.release);
}

struct FeedbackRow {
    const char* name;
    float ratio, attack;
    bool four;
};
const FeedbackRow kFeedbackRows[] = {{"ratio 4", 0.15789473f, 0.39875662f, true},
                                     {"ratio 20, fastest attack", 1.0f, 0.0f, true},
                                     {"two iterations", 0.5f, 0.1f, false},
                                     {"ratio below 1", -0.04f, 0.0f, true}};

// A core set to a feedback row, with the smoothed values and filter terms its detector runs on.
struct FeedbackRun {
    std::unique_ptr<FBComp> core;
    int steps;
    float hb0, hb1, ha1;
    double c, attack, release, theta, rho, top;
    float gamma, beta, oneMinusSlope;
    float slot(int s) const { return core->smoothedValue(s); }
};

FeedbackRun startFeedbackRow(const FeedbackRow& row, float rate)
{
    FeedbackRun r;
    r.core = makeCore(rate);
    r.core->onSuspend();
    r.core->setParameter(FBComp::kHighPrecision, row.four ? 1.0f : 0.0f);
    r.core->setParameter(FBComp::kRatio, row.ratio);
    r.core->setParameter(FBComp::kAttack, row.attack);
    r.core->onReset();
    r.core->onResume();
    r.steps = row.four ? 4 : 2;
    const float a = std::tan((1.0f / rate) * 31.415928f);
    r.hb0 = 1.0f / (a + 1.0f);
    r.hb1 = -r.hb0;
    r.ha1 = (a - 1.0f) * r.hb0;
    r.c = 1.0f - FBComp::tableExp((1.0f / static_cast<float>(r.steps)) / (rate * -0.484f));
    r.attack = r.slot(2);
    r.release = r.slot(3);
    r.theta = r.slot(6);
    r.rho = r.slot(10);
    r.top = static_cast<float>(r.slot(7) * r.slot(6));
    r.gamma = r.slot(8);
    r.beta = r.slot(9);
    r.oneMinusSlope = 1.0f - r.slot(5);
    return r;
}

// Bursts of a 700 Hz sine that attack from silence, left at 1.5, right at half that.
float feedbackBurst(long n, float rate)
{
    return (n / 1200) % 2 ? 0.0f : 1.5f * std::sin(2.0f * kPi * 700.0f * n / rate);
}

// Two loud tones whose sum swells and fades: the level falls for long stretches in which the
// detector still reaches the envelope, so the attack test is taken with gains left out, bounded
// from one worked out at a higher level.
float feedbackSwell(long n, float rate)
{
    const float t = static_cast<float>(n) / rate;
    const float depth = 0.55f + 0.45f * std::sin(2.0f * kPi * 3.0f * t);
    return depth * (4.2f * std::sin(2.0f * kPi * 230.0f * t) + 2.1f * std::sin(2.0f * kPi * 52.0f * t));
}

// The bursts 46 dB louder: at ratio 20 the attack drives the gain down to the exponential table's
// floor, and the levels of neighbouring frames often lie in different branches of the law.
float feedbackSlam(long n, float rate) { return 200.0f * feedbackBurst(n, rate); }

// The feedback loop works out an iteration's gain only when the next attack test can pass, and
// takes the table steps of the last law it worked out while its level stays in them. This
// reference runs every iteration in full (in the core's grouping of the double recursion, with its
// logarithm and table exponential), and the core's detector must follow it bit for bit, frame by
// frame: on bursts that attack from silence, on loud swelling tones and on the loud bursts (whose
// levels jump across steps, exponents, branches and the table's floor) at 48 and 96 kHz, at both
// precisions, and with a ratio below 1, whose gain law rises above 1 so that only X <= 0 may skip.
TEST(FBCompFeedback, SkippedGainsMatchTheFullIteration)
{
    constexpr float ad = 1e-18f;
    struct Case {
        float rate;
        float (*signal)(long, float);
    };
    for (const Case& sc :
         {Case{48000.0f, feedbackBurst}, Case{48000.0f, feedbackSwell}, Case{96000.0f, feedbackSwell},
          Case{48000.0f, feedbackSlam}, Case{96000.0f, feedbackSlam}}) {
        for (const FeedbackRow& row : kFeedbackRows) {
            const float kRate = sc.rate;
            const FeedbackRun r = startFeedbackRow(row, kRate);
            const auto& [core, steps, hb0, hb1, ha1, c, attack, release, theta, rho, top, gamma, beta,
                         oneMinusSlope] = r;
            auto slot = [&](int s) { return r.slot(s); };
            const double keepEnv = (1.0 - release) - c, add = ad;
            const double levelRest = (rho * release + add) * 0.5 + (add * 0.5 + add);
            double L = rho, s = rho, e = rho, g = 1.0;
            float dhIn = 0.0f, dhOut = 0.0f;
            for (long n = 0; n < 9600; ++n) {
                const float burst = sc.signal(n, kRate);
                const float in0 = burst, in1 = 0.5f * burst;
                const float* ip[2] = {&in0, &in1};
                float o0, o1;
                float* op[2] = {&o0, &o1};
                core->processAudio(ip, op, 1, nullptr, 0);

                const float gIn = slot(0);
                const float d = std::max(std::max(0.0f, std::fabs(in0 * gIn + ad)), std::fabs(in1 * gIn + ad));
                const float y = hb0 * d + hb1 * dhIn - ha1 * dhOut;
                dhIn = d + ad;
                dhOut = y + ad;
                const double X = y;
                for (int k = 0; k < steps; ++k) {
                    const double v = g * X;
                    if (v >= e)
                        e = e + (v - e) * attack;
                    const double restPull = rho * release + L * c + add;
                    const double s2 = s * (1.0 - c) + (L * c + add);
                    L = (e * (keepEnv * 0.5) + (s * ((1.0 - c) * 0.5) + levelRest)) + L * ((c + c) * 0.5);
                    e = e * keepEnv + restPull;
                    s = s2;
                    if (L <= theta) {
                        g = 1.0;
                    } else if (L <= top) {
                        const double q = FBComp::levelLn(L * (1.0 / theta));
                        g = FBComp::tableExp(static_cast<float>(q * q * static_cast<double>(beta) * (q * q)));
                    } else {
                        const float lnTop = static_cast<float>(FBComp::levelLn(L * (1.0 / top)));
                        g = FBComp::tableExp(lnTop * oneMinusSlope) * gamma;
                    }
                    g = g + add;
                }
                ASSERT_EQ(core->detectorLevel(0), L) << row.name << " at " << kRate << ", frame " << n;
                ASSERT_EQ(core->detectorGain(0), g) << row.name << " at " << kRate << ", frame " << n;
            }
            if (row.ratio < 0.0f) {
                EXPECT_GT(g, 1.0) << "the law rises above 1 below ratio 1";
            }
        }
    }
}

// Within a call the gains of the frames' final levels are worked out after the detector has run
// over a stretch of frames (two at a time where they can be); calls of one frame and longer calls
// (over several such stretches) must give the same outputs, levels and gains bit for bit.
TEST(FBCompFeedback, LongCallsMatchOneFrameCalls)
{
    for (const float rate : {48000.0f, 96000.0f}) {
        for (float (*signal)(long, float) : {feedbackSwell, feedbackBurst, feedbackSlam}) {
            for (const FeedbackRow& row : kFeedbackRows) {
                for (const unsigned period : {32u, 96u}) {
                    const FeedbackRun single = startFeedbackRow(row, rate), block = startFeedbackRow(row, rate);
                    std::vector<float> in0(period), in1(period), a0(period), a1(period), b0(period), b1(period);
                    double lowestGain = 1.0;
                    for (long start = 0; start < 9600; start += period) {
                        for (unsigned i = 0; i < period; ++i) {
                            in0[i] = signal(start + i, rate);
                            in1[i] = 0.5f * in0[i];
                        }
                        single.core->processControlRate();
                        for (unsigned i = 0; i < period; ++i) {
                            const float* ip[2] = {&in0[i], &in1[i]};
                            float* op[2] = {&a0[i], &a1[i]};
                            single.core->processAudio(ip, op, 1, nullptr, 0);
                        }
                        block.core->processControlRate();
                        const float* ip[2] = {in0.data(), in1.data()};
                        float* op[2] = {b0.data(), b1.data()};
                        block.core->processAudio(ip, op, period, nullptr, 0);
                        ASSERT_EQ(a0, b0) << row.name << " at " << rate << ", calls of " << period << " from " << start;
                        ASSERT_EQ(a1, b1) << row.name << " at " << rate << ", calls of " << period << " from " << start;
                        ASSERT_EQ(single.core->detectorLevel(0), block.core->detectorLevel(0));
                        ASSERT_EQ(single.core->detectorGain(0), block.core->detectorGain(0));
                        ASSERT_EQ(single.core->getParameter(FBComp::kGainReduction),
                                  block.core->getParameter(FBComp::kGainReduction));
                        lowestGain = std::min(lowestGain, block.core->detectorGain(0));
                    }
                    if (signal == feedbackSlam && row.ratio == 1.0f) {
                        EXPECT_LT(lowestGain, 1e-6) << row.name << ": the slam reaches the table's floor";
                    }
                }
            }
        }
    }
}

// The core regroups the double-precision recursion and takes its own logarithm; this reference
// follows the plain formulas (each sum in its written order, the library's log, divisions) with
// its own state. Both loops must stay together, every frame of the bursts: the level within 1e-12
// of the reference (relative), the gain and the output within a few float steps.
TEST(FBCompFeedback, StaysWithThePlainRecursion)
{
    constexpr float kRate = 48000.0f, ad = 1e-18f;
    for (const FeedbackRow& row : kFeedbackRows) {
        const FeedbackRun r = startFeedbackRow(row, kRate);
        const auto& [core, steps, hb0, hb1, ha1, c, attack, release, theta, rho, top, gamma, beta, oneMinusSlope] = r;
        auto slot = [&](int s) { return r.slot(s); };
        const float m = std::tan(std::atan(20000.0f / (kRate + kRate)) * 2.0f * 0.5f) * 251327.42f;
        const float lb0 = m * (1.0f / (20000.0f + m)), la1 = (m - 20000.0f) * (1.0f / (20000.0f + m));
        const double add = ad;
        const float gIn = slot(0), makeUp = slot(1);
        double L = rho, s = rho, e = rho, g = 1.0;
        float dhIn = 0.0f, dhOut = 0.0f, lpIn[2] = {}, lpOut[2] = {}, hpIn[2] = {}, hpOut[2] = {};
        double worstLevel = 0.0, worstGain = 0.0;
        float worstOut = 0.0f;
        for (long n = 0; n < 9600; ++n) {
            const float in[2] = {feedbackBurst(n, kRate), 0.5f * feedbackBurst(n, kRate)};
            const float* ip[2] = {&in[0], &in[1]};
            float o[2];
            float* op[2] = {&o[0], &o[1]};
            core->processAudio(ip, op, 1, nullptr, 0);

            float x[2];
            float d = 0.0f;
            for (int ch = 0; ch < 2; ++ch) {
                x[ch] = in[ch] * gIn + ad;
                d = std::max(d, std::fabs(x[ch]));
            }
            const float y = hb0 * d + hb1 * dhIn - ha1 * dhOut;
            dhIn = d + ad;
            dhOut = y + ad;
            const double X = y;
            for (int k = 0; k < steps; ++k) {
                const double v = g * X;
                if (v >= e)
                    e = e + (v - e) * attack;
                const double e2 = e + (rho - e) * release + (L - e) * c + add;
                const double s2 = s + (L - s) * c + add;
                e = e2;
                s = s2;
                L = (e + s) * 0.5 + add;
                if (L <= theta) {
                    g = 1.0;
                } else if (L <= top) {
                    const double q = std::log(L / theta);
                    const double q2 = q * q;
                    g = FBComp::tableExp(static_cast<float>(q2 * beta * q2));
                } else {
                    g = FBComp::tableExp(static_cast<float>(std::log(L / top)) * oneMinusSlope) * gamma;
                }
                g = g + add;
            }
            for (int ch = 0; ch < 2; ++ch) {
                const float u = x[ch] * static_cast<float>(g);
                const float w = lb0 * u + lb0 * lpIn[ch] - la1 * lpOut[ch];
                lpIn[ch] = u;
                lpOut[ch] = w;
                const float h = hb0 * w + hb1 * hpIn[ch] - ha1 * hpOut[ch];
                hpIn[ch] = w + ad;
                hpOut[ch] = h + ad;
                worstOut = std::max(worstOut, std::fabs(o[ch] - h * makeUp));
            }
            worstLevel = std::max(worstLevel, std::fabs(core->detectorLevel(0) - L) / L);
            worstGain = std::max(worstGain, std::fabs(core->detectorGain(0) - g) / g);
        }
        EXPECT_LT(worstLevel, 1e-12) << row.name;
        EXPECT_LT(worstGain, 1e-6) << row.name;
        EXPECT_LT(worstOut, 1e-6f) << row.name;
    }
}

// The level logarithm against the library's in double precision: within a few units of 2^-52
// of max(|ln x|, 1) everywhere, and within 2^-47 of ln x itself close to 1, where the gain law's
// ratios start; the library's own answers at the edges.
TEST(FBCompFeedback, LevelLogarithmIsAccurate)
{
    double worst = 0.0;
    for (double x = 1.0; x < 1e6; x *= 1.0000137)
        for (const double y : {x, 1.0 / x, std::nextafter(x, 0.0), 1.0 + 1.0 / x, 1.0 - 0.5 / x}) {
            const double ref = std::log(y);
            worst = std::max(worst, std::fabs(FBComp::levelLn(y) - ref) / (std::max(std::fabs(ref), 1.0) * 0x1p-52));
        }
    EXPECT_LT(worst, 2.5);
    double worstNearOne = 0.0;
    for (double y = 1.0 - 0x1p-10; y < 1.0 + 0x1p-9; y += 0x1p-9 / 100003.7) {
        const double ref = std::log(y);
        if (ref != 0.0)
            worstNearOne = std::max(worstNearOne, std::fabs(FBComp::levelLn(y) - ref) / (std::fabs(ref) * 0x1p-52));
    }
    EXPECT_LT(worstNearOne, 32.0);
    EXPECT_EQ(FBComp::levelLn(1.0), 0.0);
    EXPECT_EQ(FBComp::levelLn(2.0), std::log(2.0));
    EXPECT_EQ(FBComp::levelLn(0.0), -HUGE_VAL);
    EXPECT_EQ(FBComp::levelLn(HUGE_VAL), HUGE_VAL);
    EXPECT_TRUE(std::isnan(FBComp::levelLn(-1.0)));
    EXPECT_TRUE(std::isnan(FBComp::levelLn(std::nan(""))));
    EXPECT_EQ(FBComp::levelLn(4e-320), std::log(4e-320));
}

// Silence (a detector of exactly 0) settles at the rest level: gain 0.9885, a small read-out,
// never a NaN, for every ratio and precision.
TEST(FBCompMeasured, SilenceRestsWithoutNaN)
{
    for (const float ratioNorm : {0.0f, 0.15789473f, 1.0f})
        for (const float precision : {0.0f, 1.0f}) {
            SCOPED_TRACE(ratioNorm);
            auto core = makeCore();
            core->onSuspend();
            core->setParameter(FBComp::kRatio, ratioNorm);
            core->setParameter(FBComp::kHighPrecision, precision);
            core->onReset(); // the detector rests at the new ratio's rest level
            core->onResume();
            const auto out = run(*core, 9600, [](unsigned, long) { return 0.0f; });
            for (const auto& ch : out)
                for (float s : ch)
                    ASSERT_TRUE(std::isfinite(s));
            const float reading = core->getParameter(9);
            ASSERT_TRUE(std::isfinite(reading));
            if (ratioNorm == 0.0f) {
                EXPECT_EQ(core->detectorGain(0), 1.0) << "ratio 1 holds the detector at rest";
                EXPECT_EQ(reading, 0.0f);
            } else {
                EXPECT_NEAR(core->detectorGain(0), 0.9885, 2e-4);
                EXPECT_NEAR(reading, 0.005f, 0.001f);
            }
        }
}

TEST(FBCompMix, DryOnlyAndRatioOne)
{
    auto core = makeCore();
    core->setParameter(FBComp::kMix, 0.0f);
    core->onSuspend();
    core->setParameter(FBComp::kMix, 0.0f); // suspended: at once
    core->onResume();
    const Signal s = sine(0.8f, 440.0f);
    const auto out = run(*core, 2048, s);
    for (long n = 0; n < 2048; ++n)
        ASSERT_EQ(out[0][n], s(0, n)) << n;

    // Ratio 1: gain 1; the output is the input times the input gain through the filters.
    auto unity = makeCore();
    unity->onSuspend();
    unity->setParameter(FBComp::kRatio, 0.0f);
    unity->setParameter(FBComp::kInGain, 0.2f);    // 0 dB
    unity->setParameter(FBComp::kMakeUpGain, 0.8f); // 0 dB
    unity->onResume();
    const auto passed = run(*unity, 9600, s);
    float peak = 0.0f;
    for (long n = 4800; n < 9600; ++n)
        peak = std::max(peak, std::fabs(passed[0][n]));
    EXPECT_NEAR(peak, 0.8f, 0.01f);
    EXPECT_EQ(unity->detectorGain(0), 1.0);
}

// The output filters (fixed low-pass, 10 Hz high-pass) measured at unity gain against the
// response of their coefficient formulas, at 44.1 and 48 kHz.
TEST(FBCompFilters, OutputResponseMatchesTheCoefficients)
{
    for (const float rate : {44100.0f, 48000.0f}) {
        const double m = std::tan(std::atan(20000.0 / (2.0 * rate))) * 251327.42;
        const double lb = m / (20000.0 + m), la = (m - 20000.0) / (20000.0 + m);
        const double a = std::tan(31.415928 / rate), hb = 1.0 / (a + 1.0), ha = (a - 1.0) * hb;
        EXPECT_NEAR(lb, rate == 48000.0f ? 0.7236038 : 0.7402272, 1e-6) << "the worked low-pass values";
        EXPECT_NEAR(la, rate == 48000.0f ? 0.4472075 : 0.4804543, 1e-6);
        for (const float hz : {10.0f, 40.0f, 1000.0f, 12000.0f, 18400.0f}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz rate, " + std::to_string(hz) + " Hz");
            auto core = makeCore(rate);
            core->onSuspend();
            core->setParameter(FBComp::kRatio, 0.0f); // gain 1
            core->setParameter(FBComp::kInGain, 0.2f);
            core->setParameter(FBComp::kMakeUpGain, 0.8f);
            core->onResume();
            const long frames = static_cast<long>(rate) * 2;
            const auto out = run(*core, frames, sine(0.5f, hz, rate));
            // The amplitude at hz over the second second (a single-bin transform).
            const double w = 2.0 * 3.141592653589793 * hz / rate;
            std::complex<double> bin = 0.0;
            for (long n = frames / 2; n < frames; ++n)
                bin += static_cast<double>(out[0][n]) * std::polar(1.0, -w * static_cast<double>(n));
            const double peak = 2.0 * std::abs(bin) / static_cast<double>(frames - frames / 2);
            const std::complex<double> z1 = std::polar(1.0, -w);
            const double h = std::abs(lb * (1.0 + z1) / (1.0 + la * z1)) * std::abs(hb * (1.0 - z1) / (1.0 + ha * z1));
            EXPECT_NEAR(20.0 * std::log10(peak / 0.5), 20.0 * std::log10(h), 0.05);
        }
    }
}

// Channels: at most min(inputs, outputs, 16) are processed; others are not touched.
TEST(FBCompChannels, ProcessesAtMostSixteen)
{
    struct Case {
        unsigned inputs, outputs, processed;
    };
    for (const Case c : {Case{20, 20, 16}, Case{3, 5, 3}, Case{5, 3, 3}, Case{1, 1, 1}}) {
        SCOPED_TRACE(c.inputs * 100 + c.outputs);
        auto core = makeCore(48000.0f, c.inputs, c.outputs);
        core->setParameter(FBComp::kStereoLink, 0.0f);
        std::vector<std::vector<float>> in(c.inputs, std::vector<float>(32, 0.5f));
        std::vector<std::vector<float>> out(c.outputs, std::vector<float>(32, -7.0f));
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (auto& v : in)
            ip.push_back(v.data());
        for (auto& v : out)
            op.push_back(v.data());
        core->processControlRate();
        core->processAudio(ip.data(), op.data(), 32, nullptr, 0);
        for (unsigned ch = 0; ch < c.outputs; ++ch)
            EXPECT_EQ(out[ch][31] != -7.0f, ch < c.processed) << "channel " << ch;
    }
}

// The side chain follows the last two inputs when they lie past the processed channels; without
// them it stays off (the detector follows the signal, every channel is written).
// Stereo runs its own loop; a third, silent channel (which moves neither the peak nor the key)
// takes the loop for any channel count, and the first two channels must come out bit for bit the
// same: linked and with a side chain, at 48 and 96 kHz, with make-up gain and part dry.
TEST(FBCompChannels, StereoMatchesTheLoopForAnyCount)
{
    for (const float rate : {48000.0f, 96000.0f}) {
        for (const bool sideChain : {false, true}) {
            SCOPED_TRACE(std::to_string(rate) + (sideChain ? " side chain" : " linked"));
            const unsigned keys = sideChain ? 2 : 0;
            auto stereo = makeCore(rate, 2 + keys, 2), three = makeCore(rate, 3 + keys, 3);
            for (FBComp* core : {stereo.get(), three.get()}) {
                core->setParameter(FBComp::kSideChain, sideChain ? 1.0f : 0.0f);
                core->setParameter(FBComp::kMix, 0.7f);
                core->setParameter(FBComp::kMakeUpGain, 0.9f);
            }
            auto signal = [&](unsigned outputs) -> Signal {
                return [=](unsigned ch, long n) {
                    const float s = feedbackSwell(n, rate);
                    if (ch >= outputs)
                        return ch == outputs ? 0.7f * s : -0.4f * s;
                    return ch == 0 ? s : ch == 1 ? -0.5f * s : 0.0f;
                };
            };
            const auto a = run(*stereo, 4800, signal(2)), b = run(*three, 4800, signal(3));
            EXPECT_EQ(a[0], b[0]);
            EXPECT_EQ(a[1], b[1]);
            EXPECT_EQ(stereo->detectorLevel(0), three->detectorLevel(0));
            EXPECT_EQ(stereo->detectorGain(0), three->detectorGain(0));
            EXPECT_GT(reductionDb(*stereo), 3.0f) << "the compressor works";
        }
    }
}

TEST(FBCompSideChain, KeyInputsDriveTheSharedDetector)
{
    struct Case {
        const char* name;
        unsigned inputs, outputs;
        float keyLevel;
        bool compressed;
    };
    const Case cases[] = {
        {"key loud, signal quiet", 4, 2, 1.0f, true},
        {"key silent: rest gain", 4, 2, 0.0f, false},
        {"no key inputs: off, follows the quiet signal", 2, 2, 1.0f, false},
        {"one channel with its key", 4, 1, 1.0f, true},
        {"a single input: no wrap", 1, 1, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto core = makeCore(48000.0f, c.inputs, c.outputs);
        core->setParameter(FBComp::kSideChain, 1.0f);
        core->setParameter(FBComp::kStereoLink, 0.0f);
        const unsigned audio = std::min(c.inputs, c.outputs);
        const auto out = run(*core, 24000, [&](unsigned ch, long n) {
            const float s = std::sin(2.0f * kPi * 1000.0f * n / 48000.0f);
            return ch < audio ? 0.05f * s : c.keyLevel * s;
        });
        for (const auto& ch : out)
            EXPECT_TRUE(std::isfinite(ch.back()));
        if (c.compressed)
            EXPECT_GT(reductionDb(*core), 2.0f);
        else
            EXPECT_NEAR(core->detectorGain(0), 0.9885, 2e-3);
        EXPECT_EQ(core->sideChainActive(), c.inputs >= c.outputs + 2);
    }
}

// While suspended a ratio change moves the curve at once; while running it glides over 20 ms.
// The precision switch ends every ramp; unlinking copies channel 0's detector; clone copies
// the settings and glides to them.
TEST(FBCompLifecycle, RampsSwitchesAndClone)
{
    auto core = makeCore();
    core->setParameter(FBComp::kRatio, 1.0f);
    EXPECT_NE(core->smoothedValue(5), core->smoothedTarget(5)) << "running: the change glides";
    long frames = 0;
    run(*core, 32 * 40, [](unsigned, long) { return 0.0f; }, [&](long n, const FBComp& c) {
        if (frames == 0 && c.smoothedValue(5) == c.smoothedTarget(5))
            frames = n;
    });
    EXPECT_GE(frames, 32 * 30) << "30 blocks of ramp after the first tick at 48 kHz";
    EXPECT_LE(frames, 32 * 31);

    core->setParameter(FBComp::kRatio, 0.0f);
    core->processControlRate();
    core->setParameter(FBComp::kHighPrecision, 1.0f);
    for (int slot = 0; slot < 11; ++slot)
        EXPECT_EQ(core->smoothedValue(slot), core->smoothedTarget(slot)) << "slot " << slot;

    // frames = 0 changes nothing.
    const double level = core->detectorLevel(0);
    core->processAudio(nullptr, nullptr, 0, nullptr, 0);
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    core->processAudio(in, out, 0, nullptr, 0);
    EXPECT_EQ(core->detectorLevel(0), level);

    auto loud = makeCore();
    run(*loud, 9600, sine(1.0f));
    loud->setParameter(FBComp::kStereoLink, 0.0f);
    for (unsigned ch = 1; ch < 16; ++ch)
        EXPECT_EQ(loud->detectorLevel(ch), loud->detectorLevel(0));

    auto copy = makeCore(44100.0f);
    copy->clone(loud.get());
    EXPECT_EQ(copy->getParameter(FBComp::kStereoLink), 0.0f);
    for (int slot = 0; slot < 11; ++slot)
        EXPECT_EQ(copy->smoothedTarget(slot), loud->smoothedTarget(slot));
    copy->clone(copy.get());
}

// A rate of 0 (or a negative one) is refused: coefficients stay finite and audio stays finite.
TEST(FBCompFaults, RateZeroGivesNoInfiniteCoefficient)
{
    for (const float rate : {0.0f, -1.0f, NAN}) {
        auto core = makeCore(rate);
        for (int slot = 0; slot < 11; ++slot)
            EXPECT_TRUE(std::isfinite(core->smoothedTarget(slot))) << slot;
        const auto out = run(*core, 4800, sine(1.0f));
        EXPECT_TRUE(std::isfinite(out[0].back()));
        EXPECT_TRUE(std::isfinite(core->getParameter(9)));
    }
}

} // namespace
