// The console bus compressor: its stepped and curved parameters, the measured static curve and
// the attack and release on 10 dB steps, the auto release, link and meter link, the key inputs
// (only when both exist), channel counts up to the 16 it holds, clone, degenerate input and
// rates, its interface answers and its display conversions.
#include "dsp/G_BusComp.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using OV::DSP::CSL::G_BusComp;
using OV::DSP::CSL::G_BusComp_State;
using P = G_BusComp;

// Step j sits at j/6, written as the exact float at which the step begins.
// StepConversionsRoundTrip compares against these values for equality, so rounding a literal
// differently would move a boundary or break the match.
constexpr float kStep[6] = {0.0f, 0.16666666f, 0.33333334f, 0.5f, 0.6666667f, 0.8333333f};

// Works on amplitudes, so the factor is 20: a gain of 0.5 reads as about -6.02 dB. A gain of zero
// gives minus infinity, and not-a-number passes through.
double dbOf(double a) { return 20.0 * std::log10(a); }
double ampOf(double db) { return std::pow(10.0, db / 20.0); }

// A core as its wrapper sets it up: channels, rate, then every parameter.
std::unique_ptr<G_BusComp> makeCore(float rate, unsigned inputs, unsigned outputs, int attack = 0, int release = 0,
                                    int ratio = 3, float threshold = 0.5f, float makeup = 0.2f, float mix = 1.0f)
{
    // The rate goes in before the attack and release steps, because their coefficients depend on
    // it. Channel counts must also be set here: a new core has none and would process nothing.
    auto core = std::make_unique<G_BusComp>();
    core->setNumInputChannels(inputs);
    core->setNumOutputChannels(outputs);
    core->onInit();
    core->onSetSampleRate(rate, 32);
    core->onReset();
    core->setParameter(P::kThreshold, threshold);
    // The default 0.2 is a gain of exactly one in the tests that measure dB, so what they read is
    // reduction alone. A different makeup would shift every measured gain by the same number of
    // dB.
    core->setParameter(P::kMakeup, makeup); // 0 dB
    core->setParameter(P::kAttack, kStep[attack]);
    core->setParameter(P::kRelease, kStep[release]);
    core->setParameter(P::kRatio, kStep[ratio]);
    core->setParameter(P::kLink, 1.0f);
    core->setParameter(P::kExternalKey, 0.0f);
    core->setParameter(P::kMix, mix);
    // A core is suspended after construction and reports no output signal until this call, as
    // InterfaceAnswers checks.
    core->onResume();
    return core;
}

// Runs a constant (DC) level on every channel in 32-frame control blocks; returns the last
// output of channel 0 relative to its input, in dB.
struct Runner {
    // Only a reference is held, so the core must outlive the runner. Envelope and meters live in
    // the core, so a second call to run continues from where the first left off; the step tests
    // rely on this to settle at one level and then jump to another.
    G_BusComp& core;
    unsigned channels;
    std::vector<std::vector<float>> in, out;
    explicit Runner(G_BusComp& c, unsigned ch) : core(c), channels(ch), in(ch, std::vector<float>(32)), out(ch, std::vector<float>(32)) {}

    // Per-frame gain of channel 0 (output / input) over the frames run.
    std::vector<double> run(const std::vector<double>& levels, unsigned frames)
    {
        // One gain is collected per frame, so index i is frame i of this call and back() is the
        // settled gain if the run was long enough.
        std::vector<double> gains;
        gains.reserve(frames);
        std::vector<const float*> ip(channels);
        std::vector<float*> op(channels);
        for (unsigned c = 0; c < channels; ++c) {
            ip[c] = in[c].data();
            op[c] = out[c].data();
        }
        for (unsigned done = 0; done < frames; done += 32) {
            // The last block is shorter when frames is not a multiple of 32, so exactly the
            // requested number of gains comes back. With 100 frames the blocks are 32, 32, 32 and
            // 4.
            const unsigned n = std::min(32u, frames - done);
            for (unsigned c = 0; c < channels; ++c)
                std::fill(in[c].begin(), in[c].end(), static_cast<float>(levels[c % levels.size()]));
            // The control-rate call precedes the audio of each block, including the short last
            // one.
            core.processControlRate();
            core.processAudio(ip.data(), op.data(), n, nullptr, 0);
            // The level is narrowed to float first, so the division uses the value that was really
            // fed in. Dividing by the unrounded double would leave a small error, and the exact
            // comparison with 1.0 in MixZeroIsTheInputAndSilenceReleases would fail. For a zero
            // input there is no ratio, and the raw output is stored instead.
            const double x = static_cast<float>(levels[0]);
            for (unsigned i = 0; i < n; ++i)
                gains.push_back(x != 0.0 ? out[0][i] / x : out[0][i]);
        }
        return gains;
    }
};

// ---- parameters ----

TEST(G_BusComp, StepsSelectTheirTimesRatiosAndCompensation)
{
    // Each coefficient leaves 80 % of the distance after the nominal time: coefficient = 0.8^(1 /
    // frames). For 0.1 ms at 44100 Hz that is 4.41 frames, and 0.8^(1/4.41) is about 0.95066.
    const double attackCoef[6] = {0.9506593858937247, 0.9832749611892357, 0.9949528354804231,
                                  0.9983147734335689, 0.999494133546177,  0.9998313494073022};
    // The same rule applies to the release times: 12.5 ms is 551.25 frames, giving about 0.999595.
    // The last entry is smaller than the one before it because step 5 has a 75 ms base time, not a
    // longer one.
    const double releaseCoef[6] = {0.9995952863607285, 0.9997301727046414, 0.9997976227020788,
                                   0.99989880623095,   0.9999494018353878, 0.9999325363494511};
    const double attackMs[6] = {0.1, 0.3, 1, 3, 10, 30};
    // These are the times the detector runs with, not the texts shown to the user: the first step
    // is displayed as 100 but runs at 12.5 ms. Step 5 is the auto release and keeps 75 ms as its
    // own time.
    const double releaseMs[6] = {12.5, 18.75, 25, 50, 100, 75};
    const double ratio[6] = {1.5, 2, 3, 4, 5, 10};
    // The compensation in dB is added to the threshold, so it depends on the ratio: at ratio 4 a
    // threshold of -20 dB acts at -24 dB.
    const double comp[6] = {-12, -9, -5, -4, -3.3, -0.2};
    G_BusComp core;
    core.onSetSampleRate(44100.0f, 32);
    for (int j = 0; j < 6; ++j) {
        SCOPED_TRACE(j);
        core.setParameter(P::kAttack, kStep[j]);
        core.setParameter(P::kRelease, kStep[j]);
        core.setParameter(P::kRatio, kStep[j]);
        // No channel count has been set on this core, yet every state must carry the settings.
        // Parameters are written to all states, so channels added later start out right.
        for (const G_BusComp_State& s : core.m_States) {
            EXPECT_EQ(s.m_fAttackMs, attackMs[j]);
            EXPECT_NEAR(s.m_fAttackCoef, attackCoef[j], 1e-15);
            // The auto release's slow rise uses the attack time plus 90 ms, for example 91 ms for
            // a 1 ms attack. A tolerance of 0.0 demands the identical double.
            EXPECT_NEAR(s.m_fAutoRiseCoef, G_BusComp_State::coefficient(attackMs[j] + 90.0, 44100.0), 0.0);
            EXPECT_DOUBLE_EQ(s.m_fReleaseMs, releaseMs[j]);
            EXPECT_NEAR(s.m_fReleaseCoef, releaseCoef[j], 1e-15);
            EXPECT_EQ(s.m_bAutoRelease, j == 5);
            EXPECT_DOUBLE_EQ(1.0 / s.m_fInvRatio, ratio[j]);
            // The slope is negative because the detector works on the compressed level. At ratio 4
            // an input 10 dB over the threshold settles 2.5 dB over it, and the slope of -3 turns
            // that 2.5 dB into the 7.5 dB of reduction that holds it there.
            EXPECT_DOUBLE_EQ(s.m_fSlope, 1.0 - ratio[j]);
            EXPECT_EQ(s.m_fThresholdComp, comp[j]);
        }
        EXPECT_FLOAT_EQ(core.getParameter(P::kAttack), 5.0f * kStep[j]) << "natural value, no table";
    }
    // Values outside 0..1 take the end steps.
    core.setParameter(P::kAttack, -0.5f);
    // State 15 is the last one, so this also shows that the clamped value reached the whole array.
    EXPECT_EQ(core.m_States[15].m_fAttackMs, 0.1);
    core.setParameter(P::kAttack, 1.0f);
    EXPECT_EQ(core.m_States[15].m_fAttackMs, 30.0);
}

TEST(G_BusComp, ThresholdMakeupAndMix)
{
    G_BusComp core;
    core.onSetSampleRate(48000.0f, 32);
    // Ratio 4, threshold 0.5: -20 dB, compensation -4 dB, effective -24 dB.
    core.setParameter(P::kRatio, kStep[3]);
    core.setParameter(P::kThreshold, 0.5f);
    // The reference stays bound to the state inside the core, so each later expectation reads the
    // values left by the latest setParameter.
    const G_BusComp_State& s = core.m_States[7];
    EXPECT_NEAR(s.m_fThresholdDb, -20.0, 1e-12);
    EXPECT_NEAR(s.m_fThresholdLin, ampOf(-24.0), 1e-12);
    // The detector compares in the log domain, so the threshold is stored there too, using the
    // same function and scale. Detector and threshold must keep the same scale, or the curve would
    // shift.
    EXPECT_DOUBLE_EQ(s.m_fThresholdLog, G_BusComp_State::log2Limited(ampOf(-24.0) * 0.0078125));
    core.setParameter(P::kThreshold, 0.0f);
    // The ends lie 18.6 dB on either side of the -20 dB centre. The natural value for the same
    // parameter runs linearly from -20 to 20, so it can't be read as the threshold in dB.
    EXPECT_NEAR(s.m_fThresholdDb, -38.6, 1e-9);
    core.setParameter(P::kThreshold, 1.0f);
    EXPECT_NEAR(s.m_fThresholdDb, -1.4, 1e-9);
    EXPECT_FLOAT_EQ(core.getParameter(P::kThreshold), 20.0f) << "natural value without the curve";

    core.setParameter(P::kMakeup, 1.0f);
    // Full makeup gives 21 dB although the natural value at 1.0 is 20, so the gain follows its own
    // curve. Only at 0.2 do both read 0.
    EXPECT_NEAR(dbOf(s.m_fMakeup), 21.0, 1e-9);
    core.setParameter(P::kMakeup, 0.2f);
    EXPECT_NEAR(s.m_fMakeup, 1.0, 1e-12);

    struct Row {
        unsigned index;
        float v;
        double wet, dry;
    };
    // The rows run in order and build on each other. Mix sets both gains, wet = m and dry = 1 - m
    // after clamping to 0..1, while wet and dry change one gain each. The last mix row leaves wet
    // 0 and dry 1, so the wet row expects dry still at 1, and the dry rows expect wet still at
    // 0.4.
    const Row rows[] = {{P::kMix, 0.25f, 0.25, 0.75}, {P::kMix, 1.5f, 1.0, 0.0}, {P::kMix, -1.0f, 0.0, 1.0},
                        {P::kWet, 0.4f, 0.4, 1.0},    {P::kDry, 2.0f, 0.4, 1.0}, {P::kDry, 0.3f, 0.4, 0.3}};
    for (const Row& r : rows) {
        core.setParameter(r.index, r.v);
        EXPECT_NEAR(s.m_fWet, r.wet, 1e-7) << r.index << " " << r.v;
        EXPECT_NEAR(s.m_fDry, r.dry, 1e-7) << r.index << " " << r.v;
    }
    // Index 11 is the first one past the parameters. Setting it, or one far beyond, must be
    // ignored, and reading it gives 0.
    core.setParameter(11, 0.9f);
    core.setParameter(1000, 0.9f);
    EXPECT_EQ(core.getParameter(11), 0.0f);
}

// ---- processing ----

TEST(G_BusComp, BeforeAnyParameterTheOutputIsTwiceTheInput)
{
    // The core is used straight after construction with only channels and rate set, and without
    // onResume. ChannelCounts depends on the same factor of two to tell which channels were
    // written.
    G_BusComp core;
    core.setNumInputChannels(2);
    core.setNumOutputChannels(2);
    core.onSetSampleRate(44100.0f, 32);
    const float a[4] = {0.5f, -0.25f, 1.0f, 0.0f};
    const float b[4] = {0.1f, 0.2f, -0.3f, 0.4f};
    float o0[4], o1[4];
    const float* in[2] = {a, b};
    float* out[2] = {o0, o1};
    core.processAudio(in, out, 4, nullptr, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o0[i], 2.0f * a[i]);
        EXPECT_EQ(o1[i], 2.0f * b[i]);
    }
    EXPECT_EQ(core.getParameter(P::kGainReduction), 0.0f);
}

// A constant level x dB above the effective threshold settles (x - T) / ratio above it.
TEST(G_BusComp, StaticCurveMeasured)
{
    struct Row {
        int ratio;
        double r, compDb;
        double inDb;
    };
    // Worked for ratio 4 at -3 dB in: the threshold is -20 - 4 = -24 dB, the input is 21 dB above
    // it, and the output settles at -24 + 21/4 = -18.75 dB. The last row lies 6 dB below the
    // threshold and must pass unchanged.
    const Row rows[] = {{0, 1.5, -12, -10}, {1, 2, -9, -10}, {2, 3, -5, -6}, {3, 4, -4, -3}, {4, 5, -3.3, 0}, {5, 10, -0.2, 0},
                        {3, 4, -4, -30}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.r);
        auto core = makeCore(48000.0f, 1, 1, 2, 2, row.ratio);
        Runner run(*core, 1);
        const double level = ampOf(row.inDb);
        // A full second is run with a 1 ms attack, so the last gain is the settled one.
        const std::vector<double> g = run.run({level}, 48000);
        const double threshold = -20.0 + row.compDb;
        const double above = row.inDb - threshold;
        const double expectedOut = above > 0.0 ? threshold + above / row.r : row.inDb;
        EXPECT_NEAR(row.inDb + dbOf(g.back()), expectedOut, 0.01);
    }
}

// After a 10 dB step up the reduction approaches its settled value; inside the loop each attack
// coefficient acts ratio times: after the attack time 0.8^ratio of the distance is left. Release
// with the level 10 dB below the threshold is open-loop: after the release time 80 % is left.
TEST(G_BusComp, AttackAndReleaseOnTenDecibelSteps)
{
    constexpr float kRate = 48000.0f;
    // Steps 0 and 1 are left out: 0.1 and 0.3 ms are only about 5 and 14 frames at this rate, too
    // coarse for the tolerance below to mean much.
    for (int attack : {2, 3, 4, 5}) {
        for (int ratio : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "attack " << attack << " ratio " << ratio);
            auto core = makeCore(kRate, 1, 1, attack, 4, ratio);
            const double threshold = -20.0 + core->m_States[0].m_fThresholdComp;
            Runner run(*core, 1);
            // A level exactly at the threshold needs no reduction, so the step that follows starts
            // from 0 dB and the distance can be measured from there.
            run.run({ampOf(threshold)}, 4800);
            const std::vector<double> g = run.run({ampOf(threshold + 10.0)}, 96000);
            const double settled = -dbOf(g.back());
            const unsigned t = static_cast<unsigned>(std::lround(core->m_States[0].m_fAttackMs * kRate / 1000.0));
            // The share of the settled reduction still missing after the attack time. At ratio 2
            // the step settles at 5 dB, and 0.8^2 = 0.64 of it, 3.2 dB, is still to come, so about
            // 1.8 dB has been reached. At ratio 1.5 about 0.72 is left.
            const double left = (settled - -dbOf(g[t])) / settled;
            const double r = 1.0 / core->m_States[0].m_fInvRatio;
            EXPECT_NEAR(left, std::pow(0.8, r), 0.03);
        }
    }
    for (int release : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "release " << release);
        auto core = makeCore(kRate, 1, 1, 0, release, 3);
        // Ratio step 3 is 4:1 with -4 dB compensation, so the effective threshold is -24 dB. A
        // level 10 dB above it settles at 10 - 10/4 = 7.5 dB of reduction.
        const double threshold = -24.0;
        Runner run(*core, 1);
        const double start = -dbOf(run.run({ampOf(threshold + 10.0)}, 48000).back());
        EXPECT_NEAR(start, 7.5, 0.01);
        const std::vector<double> g = run.run({ampOf(threshold - 10.0)}, 48000);
        const unsigned t = static_cast<unsigned>(std::lround(core->m_States[0].m_fReleaseMs * kRate / 1000.0));
        // Frame t + 1 is the first whose gain comes from t release steps.
        EXPECT_NEAR(-dbOf(g[t]) / start, 0.8, 0.002);
        // One second holds 48000 / t release times. The 100 ms step has 10 of them, which leaves
        // 0.8^10, about 0.107. An exponent that grew with the ratio, as in the attack, would miss
        // this value.
        EXPECT_NEAR(-dbOf(g.back()) / start, std::pow(0.8, 48000.0 / t), 0.002) << "open loop to the end";
    }
}

TEST(G_BusComp, AutoReleaseIsSlowerAfterSustainedReduction)
{
    // Frames until the reduction is back to half after a burst of `burst` frames at +20 dB.
    auto halfTime = [](unsigned burst) {
        auto core = makeCore(48000.0f, 1, 1, 2, 5, 3);
        Runner run(*core, 1);
        // -4 dB is 20 dB above the effective threshold of -24 dB and would settle at 15 dB of
        // reduction. The start value is measured because a short burst may end before that, and
        // the search below looks for half of what was really reached.
        const double start = -dbOf(run.run({ampOf(-4.0)}, burst).back());
        const std::vector<double> g = run.run({ampOf(-44.0)}, 96000);
        for (std::size_t i = 0; i < g.size(); ++i)
            if (-dbOf(g[i]) < 0.5 * start)
                return static_cast<double>(i);
        // If the gain never recovers halfway within two seconds, this huge count makes the
        // comparisons below fail instead of passing by accident.
        return 1e9;
    };
    // 480 frames are 10 ms, short against the 91 ms rise that a 1 ms attack gives the auto
    // release; 96000 frames are two seconds, long enough to build it up fully.
    const double shortBurst = halfTime(480);
    const double sustained = halfTime(96000);
    EXPECT_LT(shortBurst, 0.6 * sustained);
    EXPECT_LT(sustained, 48000.0);
}

// processAudio against evaluate and apply called frame by frame, on noise with a loud burst, in
// each mode: the same signal and meters to rounding.
TEST(G_BusComp, BlocksMatchTheFrameByFrameHalves)
{
    struct Row {
        const char* name;
        bool link, meterLink, key, autoRelease;
    };
    const Row rows[] = {{"linked", true, true, false, false},
                        {"unlinked, meter link off", false, false, false, false},
                        {"unlinked, meter link on", false, true, false, true},
                        {"keyed", true, true, true, false},
                        {"keyed, auto release", false, true, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Three processed channels, plus two more inputs for the key pair in the keyed rows.
        // Without those extra inputs the key switch would have no effect.
        const unsigned inputs = r.key ? 5 : 3;
        auto block = makeCore(48000.0f, inputs, 3, 1, r.autoRelease ? 5 : 2, 4, 0.3f, 0.5f, 0.8f);
        auto frame = makeCore(48000.0f, inputs, 3, 1, r.autoRelease ? 5 : 2, 4, 0.3f, 0.5f, 0.8f);
        // Both cores must get identical settings, since any difference would show up as a mismatch
        // between the two ways of processing.
        for (G_BusComp* core : {block.get(), frame.get()}) {
            core->setParameter(P::kLink, r.link ? 1.0f : 0.0f);
            core->setParameter(P::kExternalKey, r.key ? 1.0f : 0.0f);
            core->setMeterLink(r.meterLink);
        }
        constexpr unsigned kFrames = 4800;
        std::vector<std::vector<float>> in(inputs, std::vector<float>(kFrames)), out(3, std::vector<float>(kFrames));
        std::uint32_t x = 99;
        for (unsigned c = 0; c < inputs; ++c)
            for (unsigned t = 0; t < kFrames; ++t) {
                // A fixed seed makes the noise the same on every run. The unsigned multiplication
                // wraps modulo 2^32 by definition, so there is no overflow to worry about.
                x = x * 1664525u + 1013904223u;
                const float burst = (t > 1000 && t < 2500) ? 1.0f : 0.05f;
                // Reading the bits as signed and dividing by 2^31 gives a value from -1 to 1. Each
                // channel is 0.3 louder than the one before, so the unlinked rows get different
                // gains per channel.
                in[c][t] = burst * (static_cast<float>(static_cast<std::int32_t>(x)) / 2147483648.0f) * (1.0f + 0.3f * c);
            }
        // One exact zero in the middle of the noise takes the detector to its log floor for a
        // single frame when that channel is heard directly.
        in[0][3000] = 0.0f;
        // Uneven pieces, as host blocks cut control blocks.
        for (unsigned done = 0, step = 7; done < kFrames; done += step, step = step % 40 + 13) {
            std::vector<const float*> ipAt;
            std::vector<float*> opAt;
            for (auto& v : in)
                ipAt.push_back(v.data() + done);
            for (auto& v : out)
                opAt.push_back(v.data() + done);
            // The loop advances by the piece just processed and only then picks the next size: 7,
            // 20, 33, 46, 19, 32 and so on. The minimum trims the last piece so that it ends at
            // kFrames.
            block->processAudio(ipAt.data(), opAt.data(), std::min(step, kFrames - done), nullptr, 0);
        }
        double worst = 0.0;
        for (unsigned t = 0; t < kFrames; ++t) {
            double f[3];
            // With the key on, all three detectors get the same mean of the last two inputs. The
            // mean is formed in float and widened afterwards, so it carries float rounding.
            for (unsigned c = 0; c < 3; ++c)
                f[c] = r.key ? static_cast<double>((in[inputs - 2][t] + in[inputs - 1][t]) * 0.5f) : in[c][t];
            // evaluate must come first: it updates envelopes and gains from the detector signal,
            // and apply then uses those gains.
            frame->evaluate(f, 3);
            // The buffer held the detector signal, which in the keyed rows is not the audio. It is
            // refilled before apply, which changes it in place.
            for (unsigned c = 0; c < 3; ++c)
                f[c] = in[c][t];
            frame->apply(f, 3);
            // The error is relative, with 1e-3 added to the divisor so that the zero sample does
            // not divide by zero and very quiet samples do not inflate the result.
            for (unsigned c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(static_cast<float>(f[c]) - out[c][t]) / (std::fabs(f[c]) + 1e-3));
        }
        EXPECT_LT(worst, 1e-6);
        for (unsigned c = 0; c < 3; ++c) {
            EXPECT_NEAR(block->m_Meters[c].read(), frame->m_Meters[c].read(), 1e-9) << c;
            EXPECT_NEAR(block->m_States[c].m_fEnvelope, frame->m_States[c].m_fEnvelope, 1e-12) << c;
        }
        EXPECT_NEAR(block->m_fMinGain, frame->m_fMinGain, 1e-12);
        // The meter counts in log10 of the gain, so 0.05 is 1 dB. Without this check two cores
        // that did nothing at all would also match.
        EXPECT_GT(block->m_Meters[0].read(), 0.05) << "it compressed";
    }
}

TEST(G_BusComp, MixZeroIsTheInputAndSilenceReleases)
{
    auto core = makeCore(44100.0f, 2, 2, 0, 0, 5, 0.5f, 0.2f, 0.0f);
    Runner run(*core, 2);
    const std::vector<double> g = run.run({0.9, -0.7}, 4410);
    for (double v : g)
        ASSERT_EQ(v, 1.0) << "dry only";
    // 0.5 on the meter is 10 dB of reduction. The detectors keep working although none of the
    // compressed signal reaches the output.
    EXPECT_GT(core->getParameter(P::kGainReduction), 0.5f) << "the meter keeps running";

    // Silence sits at the log floor, below every threshold: the gain returns to 1.
    EXPECT_EQ(G_BusComp_State::log2Limited(0.0), -0.75);
    // Everything at or below 2^-24 gives the same floor, -0.75, so a zero never produces minus
    // infinity. Not-a-number is sent to the floor as well, which keeps it out of the envelope.
    EXPECT_EQ(G_BusComp_State::log2Limited(0x1p-25), -0.75);
    EXPECT_EQ(G_BusComp_State::log2Limited(0x1p-24), -0.75);
    EXPECT_EQ(G_BusComp_State::log2Limited(1.0), 0.0);
    EXPECT_EQ(G_BusComp_State::log2Limited(std::nan("")), -0.75);
    core->setParameter(P::kMix, 1.0f);
    // The single level is reused for both channels. One second is 80 of the 12.5 ms release times,
    // and 0.8^80 leaves about 2e-8 of the envelope.
    run.run({0.0}, 44100);
    EXPECT_LT(core->m_States[0].m_fEnvelope, 1e-8);
    EXPECT_NEAR(core->m_States[0].m_fGain, 1.0, 1e-6);
}

TEST(G_BusComp, LinkAndMeterLink)
{
    struct Row {
        const char* name;
        bool link, meterLink;
        bool sameGain, metersShowMin;
    };
    // Linking the channels makes gains and meters agree. Meter link alone leaves the gains
    // separate but shows the strongest reduction on both meters.
    const Row rows[] = {{"linked", true, true, true, true},
                        {"meter link only", false, true, false, true},
                        {"neither", false, false, false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto core = makeCore(48000.0f, 2, 2, 0, 0, 3);
        core->setParameter(P::kLink, r.link ? 1.0f : 0.0f);
        core->setMeterLink(r.meterLink);
        const float loud[32] = {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f,
                                0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f,
                                0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
        float quiet[32];
        // The quiet channel is 20 dB below the loud one but still about 3 dB over the -24 dB
        // threshold. Alone it is reduced by some 2.3 dB, against about 17.3 dB for the loud one,
        // so the two gains are easy to tell apart.
        std::fill(std::begin(quiet), std::end(quiet), 0.09f);
        float o0[32], o1[32];
        const float* in[2] = {loud, quiet};
        float* out[2] = {o0, o1};
        for (int b = 0; b < 1500; ++b)
            core->processAudio(in, out, 32, nullptr, 0);
        const double g0 = o0[31] / 0.9, g1 = o1[31] / 0.09;
        EXPECT_LT(g0, 0.5);
        if (r.sameGain) {
            EXPECT_NEAR(g1, g0, 1e-6);
        } else {
            EXPECT_GT(g1, 1.5 * g0);
        }
        const double m0 = core->m_Meters[0].read(), m1 = core->m_Meters[1].read();
        EXPECT_NEAR(m0, -std::log10(g0), 0.01);
        if (r.metersShowMin) {
            // Exact equality is required because both meters must be fed the same minimum gain at
            // every step, not merely end up close.
            EXPECT_EQ(m1, m0);
        } else {
            EXPECT_NEAR(m1, -std::log10(g1), 0.01);
        }
        // The parameter reads the first channel's meter, which here is also the one with the
        // larger reduction.
        EXPECT_FLOAT_EQ(core->getParameter(P::kGainReduction), static_cast<float>(m0));
    }
}

// The key is read from the two inputs after the processed channels, and only when both exist.
TEST(G_BusComp, KeyOnlyFromTwoInputsPastTheChannels)
{
    struct Row {
        const char* name;
        unsigned inputs, outputs;
        bool keyed; // detectors hear the key (loud) rather than the quiet audio
    };
    const Row rows[] = {
        {"stereo with key pair", 4, 2, true},
        {"mono with key pair", 3, 1, true},
        {"no room for a key: the audio", 2, 2, false},
        {"one input, no key pair: the audio", 1, 1, false},
        {"sixteen channels leave no room", 16, 16, false},
        {"fourteen channels and the pair", 16, 14, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto core = makeCore(48000.0f, r.inputs, r.outputs, 0, 0, 3);
        core->setParameter(P::kExternalKey, 1.0f);
        std::vector<std::vector<float>> in(r.inputs, std::vector<float>(32, 0.05f)), out(r.outputs, std::vector<float>(32));
        // The processed channels are the smaller of the two counts, and the key pair starts right
        // after them: with 4 inputs and 2 outputs it is inputs 2 and 3. When n equals the input
        // count nothing is left over, and the loop below fills nothing.
        const unsigned n = std::min(r.inputs, r.outputs);
        for (unsigned c = n; c < r.inputs; ++c)
            std::fill(in[c].begin(), in[c].end(), c + 1 == r.inputs ? 0.8f : 1.0f);
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (auto& v : in)
            ip.push_back(v.data());
        for (auto& v : out)
            op.push_back(v.data());
        for (int b = 0; b < 1500; ++b)
            core->processAudio(ip.data(), op.data(), 32, nullptr, 0);
        for (unsigned c = 0; c < n; ++c) {
            // The audio at 0.05 is about -26 dB, under the -24 dB threshold, so a gain below 0.5
            // can only come from the key.
            const double gain = out[c][31] / 0.05;
            if (r.keyed) {
                EXPECT_LT(gain, 0.5) << c;
            } else {
                EXPECT_NEAR(gain, 1.0, 1e-6) << c << ": 0.05 is below the threshold";
            }
        }
    }
    // Key on: detectors hear the key's mean, (1.0 + 0.8) / 2, as an audio level of 0.9 would.
    auto keyed = makeCore(48000.0f, 4, 2, 0, 0, 3);
    keyed->setParameter(P::kExternalKey, 1.0f);
    auto plain = makeCore(48000.0f, 2, 2, 0, 0, 3);
    Runner plainRun(*plain, 2);
    // Reference gain from an unkeyed core fed 0.9 directly. The keyed core must reach the same
    // gain although its audio is far quieter.
    const double expected = plainRun.run({0.9}, 48000).back();
    float a[32], k0[32], k1[32], o0[32], o1[32];
    std::fill(std::begin(a), std::end(a), 0.05f);
    std::fill(std::begin(k0), std::end(k0), 1.0f);
    std::fill(std::begin(k1), std::end(k1), 0.8f);
    const float* in[4] = {a, a, k0, k1};
    float* out[2] = {o0, o1};
    for (int b = 0; b < 1500; ++b)
        keyed->processAudio(in, out, 32, nullptr, 0);
    EXPECT_NEAR(o0[31] / 0.05, expected, 1e-6);
    EXPECT_NEAR(o1[31] / 0.05, expected, 1e-6);
}

TEST(G_BusComp, ChannelCounts)
{
    struct Row {
        const char* name;
        unsigned inputs, outputs, written;
    };
    const Row rows[] = {{"none", 0, 2, 0}, {"one in, two out", 1, 2, 1}, {"two in, one out", 2, 1, 1},
                        {"sixteen", 16, 16, 16}, {"twenty: the first sixteen", 20, 20, 16}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        G_BusComp core;
        core.setNumInputChannels(r.inputs);
        core.setNumOutputChannels(r.outputs);
        core.onSetSampleRate(44100.0f, 32);
        // The outputs start at -7, a value the core would not produce from 0.25, so a channel left
        // untouched is visible.
        std::vector<std::vector<float>> in(r.inputs, std::vector<float>(8, 0.25f)), out(r.outputs, std::vector<float>(8, -7.0f));
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (auto& v : in)
            ip.push_back(v.data());
        for (auto& v : out)
            op.push_back(v.data());
        {
            // The scope covers only the processing call; the buffers and pointer lists are
            // allocated before it opens.
            platform::RealtimeScope realtime;
            core.processAudio(ip.data(), op.data(), 8, nullptr, 0);
        }
        for (unsigned c = 0; c < r.outputs; ++c)
            EXPECT_EQ(out[c][7], c < r.written ? 0.5f : -7.0f) << c;
        if (r.written == 0) {
            // With no channel to take a gain from, the minimum reads 100.0 and not a gain of one.
            EXPECT_EQ(core.m_fMinGain, 100.0);
        }
    }
}

TEST(G_BusComp, CloneTakesSettingsNotHistory)
{
    // Every setting differs from what makeCore gives the target, as do the link and key switches
    // set next. An equal value after the clone can therefore only have been copied.
    auto source = makeCore(48000.0f, 1, 1, 1, 3, 4, 0.3f, 0.6f, 0.7f);
    source->setParameter(P::kLink, 0.0f);
    source->setParameter(P::kExternalKey, 1.0f);
    Runner srcRun(*source, 1);
    srcRun.run({0.9}, 9600);
    // The rates differ on purpose. The clone takes the coefficients as computed for 48000 Hz,
    // while the target keeps its own 44100 Hz.
    auto target = makeCore(44100.0f, 1, 1);
    target->setMeterLink(false);
    target->clone(source.get());
    const G_BusComp_State& s = source->m_States[3];
    const G_BusComp_State& t = target->m_States[3];
    EXPECT_EQ(t.m_fThresholdLog, s.m_fThresholdLog);
    EXPECT_EQ(t.m_fAttackCoef, s.m_fAttackCoef);
    EXPECT_EQ(t.m_fReleaseCoef, s.m_fReleaseCoef);
    EXPECT_EQ(t.m_fSlope, s.m_fSlope);
    EXPECT_EQ(t.m_fMakeup, s.m_fMakeup);
    EXPECT_EQ(t.m_fWet, s.m_fWet);
    EXPECT_EQ(t.m_fDry, s.m_fDry);
    EXPECT_FALSE(target->m_bLink);
    EXPECT_TRUE(target->m_bExternalKey);
    EXPECT_FALSE(target->m_bMeterLink) << "not copied";
    EXPECT_EQ(t.m_fSampleRate, 44100.0) << "not copied";
    EXPECT_EQ(target->m_States[0].m_fEnvelope, 0.0) << "history stays the target's";
    EXPECT_NE(source->m_States[0].m_fEnvelope, 0.0);
    // The target still reports its own threshold of 0.5, natural value 0, although its detectors
    // now run with the source's 0.3. Running settings and stored parameter values are separate
    // after a clone.
    EXPECT_FLOAT_EQ(target->getParameter(P::kThreshold), 0.0f) << "stored values stay";
    EXPECT_EQ(target->getParameter(P::kGainReduction), 0.0f);
    // Converges to the source's settled gain with its own history.
    Runner tgtRun(*target, 1);
    // The settled gain depends on threshold, ratio and makeup, not on the path taken there, so two
    // different histories must meet.
    EXPECT_NEAR(tgtRun.run({0.9}, 48000).back(), srcRun.run({0.9}, 48000).back(), 1e-4);
    // A null source must be accepted and ignored.
    target->clone(nullptr);
}

TEST(G_BusComp, DegenerateInputAndRatesStayFinite)
{
    // A rate of 0: no infinite coefficient, the envelope follows at once.
    for (float rate : {0.0f, -44100.0f}) {
        auto core = makeCore(rate, 1, 1, 3, 3, 3);
        EXPECT_EQ(core->m_States[0].m_fAttackCoef, 0.0);
        EXPECT_EQ(core->m_States[0].m_fReleaseCoef, 0.0);
        EXPECT_TRUE(std::isfinite(core->m_Meters[0].m_fGRMeterDelta));
        Runner run(*core, 1);
        for (double v : run.run({0.9}, 64))
            EXPECT_TRUE(std::isfinite(v));
    }
    // Zero, not-a-number and infinite input: the detectors stay finite, and the NaN does not
    // remain in the gain once the input is clean again.
    auto core = makeCore(48000.0f, 1, 1, 2, 2, 3);
    Runner run(*core, 1);
    // The order matters, because one core runs through all levels: the clean 0.5 comes last and
    // has to recover from the bad values before it.
    for (double level : {0.0, std::nan(""), HUGE_VAL, 0.5}) {
        run.run({level}, 256);
        EXPECT_TRUE(std::isfinite(core->m_States[0].m_fEnvelope)) << level;
        EXPECT_TRUE(std::isfinite(core->m_States[0].m_fGain)) << level;
        EXPECT_TRUE(std::isfinite(core->m_Meters[0].read())) << level;
    }
    // Only now is the output itself checked. During the bad input it can't be, since not-a-number
    // times a finite gain is still not-a-number.
    EXPECT_TRUE(std::isfinite(run.run({0.5}, 32).back()));
}

TEST(G_BusComp, InterfaceAnswers)
{
    G_BusComp core;
    EXPECT_EQ(core.getNumInputChannels(), 0u);
    EXPECT_EQ(core.getNumOutputChannels(), 0u);
    EXPECT_FALSE(core.wantsMIDI());
    EXPECT_FALSE(core.wantsBPMChangeNotification());
    EXPECT_FALSE(core.wantsPositionChangeNotification());
    EXPECT_EQ(core.getLatency(), 0u);
    EXPECT_TRUE(core.onInit());
    EXPECT_FALSE(core.hasOutputSignal()) << "suspended after construction";
    core.onResume();
    EXPECT_TRUE(core.hasOutputSignal());
    // Tail processing has the same effect on the answer as never having been resumed.
    core.switchToAudioTailProcessingMode();
    EXPECT_FALSE(core.hasOutputSignal());
    EXPECT_TRUE(core.setNumInputChannels(3));
    EXPECT_EQ(core.getNumInputChannels(), 3u);
    // The core asks for neither notification, but a caller may send them anyway and they must do
    // no harm.
    core.onBPMChanged(120.0);
    core.onPositionChanged(4.0, true);
    EXPECT_TRUE(core.onSetSampleRate(96000.0f, 32));
    EXPECT_EQ(core.m_States[15].m_fSampleRate, 96000.0);
    // Parameter changes and clone allocate nothing.
    {
        // Declared before the scope, so it is constructed before the scope opens and destroyed
        // after it closes. Only the parameter calls and the clone fall inside.
        G_BusComp other;
        platform::RealtimeScope realtime;
        for (unsigned i = 0; i < 12; ++i)
            core.setParameter(i, 0.7f);
        core.clone(&other);
    }
    // A reset keeps the running values.
    core.m_States[0].m_fEnvelope = 0.25;
    core.m_Meters[0].m_fCurrentValue = 0.5;
    core.onReset();
    EXPECT_EQ(core.m_States[0].m_fEnvelope, 0.25);
    EXPECT_EQ(core.getParameter(P::kGainReduction), 0.5f);
}

// ---- conversions ----

// The range conversions store their value in the shared start-up table; other suites read its
// start values, so the tests here put them back.
struct TableValuesKept {
    double saved[P::kNumRecords];
    TableValuesKept()
    {
        for (int i = 0; i < P::kNumRecords; ++i)
            saved[i] = P::sDummyFXParam[i].loadValue();
    }
    // Restoring in the destructor also covers a test that leaves early on a failed assertion.
    ~TableValuesKept()
    {
        for (int i = 0; i < P::kNumRecords; ++i)
            P::sDummyFXParam[i].storeValue(saved[i]);
    }
};

TEST(G_BusComp, StepConversionsRoundTrip)
{
    struct Row {
        const char* name;
        void (*toText)(float, char*);
        float (*toUnity)(const char*);
        const char* labels[6];
    };
    const Row rows[] = {
        {"attack", P::UnityToDisplay_Attack, P::DisplayToUnity_Attack, {"0.1", "0.3", "1", "3", "10", "30"}},
        {"release", P::UnityToDisplay_Release, P::DisplayToUnity_Release, {"100", "200", "400", "800", "1600", "Auto"}},
        {"ratio", P::UnityToDisplay_Ratio, P::DisplayToUnity_Ratio, {"1.5", "2", "3", "4", "5", "10"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int j = 0; j < 6; ++j) {
            // Five characters hold the longest labels, "1600" and "Auto", with their terminator. A
            // longer label would overrun the buffers here and in the thread test.
            char text[5];
            r.toText(kStep[j], text);
            EXPECT_STREQ(text, r.labels[j]);
            EXPECT_EQ(r.toUnity(text), kStep[j]);
        }
        // A value between steps is shown as the step it falls in, so reading the text back gives
        // that step and not the value: 0.49 as a release shows "400" and returns 1/3.
        for (float v : {-1.0f, 0.1f, 0.1666666f, 0.3f, 0.49f, 0.51f, 0.7f, 0.9f, 1.0f, 2.0f, NAN}) {
            char text[5];
            r.toText(v, text);
            EXPECT_EQ(r.toUnity(text), P::UnityToNat_5Step(v)) << v;
        }
        // The text must match a label completely, including case and spaces. The answer -1 lies
        // outside 0..1, so it can't be taken for a step.
        for (const char* bad : {"", "0", "auto", "1.50", " 2", "30 ", "100000"})
            EXPECT_EQ(r.toUnity(bad), -1.0f) << bad;
        EXPECT_EQ(r.toUnity(nullptr), -1.0f);
    }
    struct StepRow {
        float v, step;
    };
    // A step begins at its own value, inclusive: 0.33333334 is already step 2, while the next
    // float below it is still step 1. Not-a-number ends up on the last step.
    const StepRow steps[] = {{-0.1f, 0.0f},         {0.0f, 0.0f},           {std::nextafter(kStep[1], 0.0f), 0.0f},  {0.16666666f, kStep[1]},
                             {0.33333331f, kStep[1]}, {0.33333334f, kStep[2]}, {0.4999f, kStep[2]}, {0.5f, kStep[3]},
                             {0.6666667f, kStep[4]}, {0.8333333f, kStep[5]},  {1.0f, kStep[5]},    {NAN, kStep[5]}};
    for (const StepRow& s : steps)
        EXPECT_EQ(P::UnityToNat_5Step(s.v), s.step) << s.v;
}

TEST(G_BusComp, RangeConversions)
{
    // Must be declared before the first range conversion, or it would save values the test itself
    // had already changed.
    const TableValuesKept kept;
    // The ranges are linear: threshold -20 + 40u, makeup -5 + 25u, ratio 5u. So 0.25 gives -10,
    // and a makeup of 0 maps back to 5/25 = 0.2. Natural values outside the range are clamped to 0
    // or 1, and an unknown index answers -1.
    EXPECT_FLOAT_EQ(P::UnityToNat(P::kThreshold, 0.25f), -10.0f);
    EXPECT_FLOAT_EQ(P::UnityToNat(P::kMakeup, 1.0f), 20.0f);
    EXPECT_FLOAT_EQ(P::UnityToNat(P::kRatio, 0.5f), 2.5f);
    EXPECT_FLOAT_EQ(P::NatToUnity(P::kMakeup, 0.0f), 0.2f);
    EXPECT_EQ(P::NatToUnity(P::kThreshold, 99.0f), 1.0f);
    EXPECT_EQ(P::NatToUnity(P::kThreshold, -99.0f), 0.0f);
    EXPECT_EQ(P::UnityToNat(11, 0.5f), -1.0f);
    EXPECT_EQ(P::UnityToNat(-1, 0.5f), -1.0f);
}

TEST(G_BusComp, StaticConversionsOnSeveralThreads)
{
    auto convert = [](float u) {
        // Each thread writes into its own text buffer, so the shared start-up table is what the
        // two have in common.
        char text[5];
        for (int i = 0; i < 2000; ++i) {
            P::UnityToDisplay_Release(u, text);
            (void)P::DisplayToUnity_Release(text);
            (void)P::NatToUnity(P::kMakeup, P::UnityToNat(P::kMakeup, u));
            (void)P::UnityToNat_5Step(u);
        }
    };
    // Created before the threads start and destroyed after both are joined, so saving and
    // restoring never overlap with their conversions.
    const TableValuesKept kept;
    // The two inputs differ, so the threads store different values in the same table entry: 0.2
    // falls in the release step "200" and 0.9 in "Auto".
    std::thread a(convert, 0.2f);
    std::thread b(convert, 0.9f);
    a.join();
    b.join();
    char text[5];
    P::UnityToDisplay_Release(0.9f, text);
    EXPECT_STREQ(text, "Auto");
}

} // namespace
