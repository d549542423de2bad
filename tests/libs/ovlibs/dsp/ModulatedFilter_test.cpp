// The modulated filter: its six responses, the parameter decoding, the sweep's range and stereo
// phase, the free and tempo-locked LFO, the crossfaded type change, long noise, decaying tails
// and the faults it guards against.
#include "dsp/ModulatedFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace {

using OV::DSP::ModulatedFilter;

constexpr double kPi = 3.141592653589793;
constexpr float kRate = 48000.0f;

struct Settings {
    float cutoff = 0.5f, resonance = 0.29289f, type = 0.0f, rate = 0.5f, depth = 0.0f, sync = 0.0f, phase = 0.0f;
};

// Brought up as the effect unit does; the first type after construction takes effect at the
// first control tick.
void prepare(ModulatedFilter& f, const Settings& s, float rate = kRate)
{
    f.onInit();
    f.onSetSampleRate(rate, 32);
    f.onReset();
    f.onResume();
    f.setParameter(ModulatedFilter::kCutoff, s.cutoff);
    f.setParameter(ModulatedFilter::kResonance, s.resonance);
    f.setParameter(ModulatedFilter::kType, s.type);
    f.setParameter(ModulatedFilter::kSync, s.sync);
    f.setParameter(ModulatedFilter::kRate, s.rate);
    f.setParameter(ModulatedFilter::kDepth, s.depth);
    f.setParameter(ModulatedFilter::kStereoPhase, s.phase);
}

// 32-frame control periods; `each` runs after every frame (frame index, left, right).
template <class Each>
void run(ModulatedFilter& f, const std::vector<float>& inL, const std::vector<float>& inR, Each each)
{
    for (std::size_t t = 0; t < inL.size(); ++t) {
        if (t % 32 == 0)
            f.processControlRate();
        float l = inL[t], r = inR[t];
        const float* in[2] = {&inL[t], &inR[t]};
        float* out[2] = {&l, &r};
        f.processAudio(in, out, 1, nullptr, 0);
        each(t, l, r);
    }
}

std::vector<float> sine(double hz, std::size_t frames, float rate = kRate)
{
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate));
    return v;
}

std::vector<float> noise(std::size_t frames, unsigned seed)
{
    std::minstd_rand gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(frames);
    for (float& x : v)
        x = d(gen);
    return v;
}

struct Response {
    double gain;        // output RMS over input RMS
    double correlation; // sign of the output against the input
};

Response measure(const Settings& s, double hz)
{
    ModulatedFilter f;
    prepare(f, s);
    const std::size_t frames = 48000;
    const auto in = sine(hz, frames);
    double inPower = 0.0, outPower = 0.0, cross = 0.0;
    run(f, in, in, [&](std::size_t t, float l, float) {
        if (t >= frames / 2) {
            inPower += static_cast<double>(in[t]) * in[t];
            outPower += static_cast<double>(l) * l;
            cross += static_cast<double>(l) * in[t];
        }
    });
    return {std::sqrt(outPower / inPower), cross / std::sqrt(inPower * outPower + 1e-300)};
}

TEST(ModulatedFilter, EachTypeGivesItsResponseAroundTheCutoff)
{
    // Cutoff 0.5 is note 75 (622.25 Hz); resonance 0.29289 gives damping 1.41422 (Q 0.707).
    const double fc = 440.0 * std::exp2(6.0 / 12.0);
    const struct {
        const char* name;
        float type;
        double below, at, above; // gains at fc / 16, fc, 16 fc
        int signBelow;           // +1 in phase, -1 inverted, 0 not checked
    } rows[] = {
        {"low-pass", 0.0f, 1.0, 0.7071, 0.0, 1},
        {"high-pass", 1.5f / 6.0f, 0.0, 0.7071, 1.0, 0},
        {"band-pass", 2.5f / 6.0f, 0.088, 1.0, 0.088, 0},
        {"low minus high", 3.5f / 6.0f, 1.0, 1.4142, 1.0, 1},
        {"notch", 4.5f / 6.0f, 1.0, 0.0, 1.0, 1},
        {"high minus low", 1.0f, 1.0, 1.4142, 1.0, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Settings s;
        s.type = r.type;
        const Response below = measure(s, fc / 16.0), at = measure(s, fc), above = measure(s, fc * 16.0);
        EXPECT_NEAR(below.gain, r.below, 0.02);
        EXPECT_NEAR(at.gain, r.at, 0.02);
        EXPECT_NEAR(above.gain, r.above, 0.02);
        if (r.signBelow != 0) {
            EXPECT_GT(below.correlation * r.signBelow, 0.9);
        }
    }
}

TEST(ModulatedFilter, ParametersDecodeToNoteRangeDampingAndType)
{
    const struct {
        float cutoff;
        float baseNote, range;
    } notes[] = {{0.0f, 15.0f, 0.0f}, {0.25f, 45.0f, 30.0f}, {0.5f, 75.0f, 60.0f}, {1.0f, 135.0f, 0.0f}};
    for (const auto& n : notes) {
        ModulatedFilter f;
        prepare(f, Settings{.cutoff = n.cutoff});
        EXPECT_FLOAT_EQ(f.getBaseNote(), n.baseNote) << n.cutoff;
        EXPECT_FLOAT_EQ(f.getDepthRange(), n.range) << n.cutoff;
    }
    const struct {
        float resonance, damp;
    } damps[] = {{0.0f, 2.0f}, {0.5f, 1.0f}, {1.0f, 2.0f - 2.0f * 0.995f}};
    for (const auto& d : damps) {
        ModulatedFilter f;
        prepare(f, Settings{.resonance = d.resonance});
        EXPECT_EQ(f.getFilter(0).damp, d.damp);
        EXPECT_EQ(f.getFilter(1).damp, d.damp);
    }
    EXPECT_GT(2.0f - 2.0f * 0.995f, 0.0099f); // Q about 100, never an undamped section
    const struct {
        float value;
        int type;
    } types[] = {{0.0f, 0}, {0.17f, 1}, {0.5f, 3}, {0.83f, 4}, {0.999f, 5}, {1.0f, 5}};
    for (const auto& t : types) {
        ModulatedFilter f;
        prepare(f, Settings{.type = t.value});
        f.processControlRate();
        EXPECT_EQ(f.getActiveType(), t.type) << t.value;
        EXPECT_FALSE(f.isTypeFadeRunning());
    }
}

// Note of a filter's prewarped coefficient, by the inverse of the retuning.
double noteOf(float g, float rate)
{
    // Invert tanApprox by bisection, then the note.
    double lo = 0.0, hi = 2.0;
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (lo + hi);
        (OV::DSP::tanApprox(static_cast<float>(mid)) < g ? lo : hi) = mid;
    }
    const double f = 0.5 * (lo + hi) * rate / kPi;
    return 69.0 + 12.0 * std::log2(f / 440.0);
}

TEST(ModulatedFilter, TheSweepStaysInsideTheNoteRange)
{
    const struct {
        float cutoff, depth;
        double low, high;
    } rows[] = {
        {0.0f, 1.0f, 15.0, 15.0}, {0.5f, 1.0f, 15.0, 135.0}, {0.5f, 0.5f, 45.0, 105.0},
        {0.9f, 1.0f, 111.0, 135.0}, {1.0f, 1.0f, 135.0, 135.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.cutoff);
        ModulatedFilter f;
        prepare(f, Settings{.cutoff = r.cutoff, .rate = 0.5f, .depth = r.depth}); // 1 Hz
        const std::vector<float> silence(60000, 0.0f);
        double low = 1e9, high = -1e9;
        run(f, silence, silence, [&](std::size_t, float, float) {
            const double n = noteOf(f.getFilter(0).g, kRate);
            low = std::min(low, n);
            high = std::max(high, n);
        });
        EXPECT_NEAR(low, r.low, 0.01);
        EXPECT_NEAR(high, r.high, 0.01);
    }
}

TEST(ModulatedFilter, StereoPhaseMovesTheRightSweepAhead)
{
    // 1 Hz sweep: a cycle is 48000 frames; stereo phase v moves the right LFO v half-cycles.
    const struct {
        float phase;
        std::size_t lead;
    } rows[] = {{0.0f, 0}, {0.5f, 12000}, {1.0f, 24000}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.phase);
        ModulatedFilter f;
        prepare(f, Settings{.rate = 0.5f, .depth = 1.0f, .phase = r.phase});
        const std::vector<float> silence(72000, 0.0f);
        std::vector<float> gLeft, gRight;
        run(f, silence, silence, [&](std::size_t, float, float) {
            gLeft.push_back(f.getFilter(0).g);
            gRight.push_back(f.getFilter(1).g);
        });
        for (std::size_t t = 0; t + r.lead < gLeft.size(); t += 7)
            ASSERT_NEAR(gRight[t], gLeft[t + r.lead], 1e-3f * gLeft[t + r.lead]) << t;
    }
}

// Frames between the first two maxima of the read-back.
double sweepPeriod(ModulatedFilter& f, std::size_t frames)
{
    const std::vector<float> silence(frames, 0.0f);
    std::vector<std::size_t> peaks;
    float prev2 = -1.0f, prev = -1.0f;
    run(f, silence, silence, [&](std::size_t t, float, float) {
        const float now = f.getParameter(ModulatedFilter::kSweepReadBack);
        if (t > 1 && prev > prev2 && prev >= now && prev > 0.99f)
            peaks.push_back(t - 1);
        prev2 = prev;
        prev = now;
    });
    return peaks.size() < 2 ? 0.0 : static_cast<double>(peaks[1] - peaks[0]);
}

TEST(ModulatedFilter, TheLfoRunsFreeOrOnTheTempo)
{
    {
        // Free, 1 Hz; the rate read-back is the free position.
        ModulatedFilter f;
        prepare(f, Settings{.rate = 0.5f, .depth = 1.0f});
        EXPECT_NEAR(f.getParameter(ModulatedFilter::kRate), 0.5f, 1e-6f);
        EXPECT_NEAR(sweepPeriod(f, 100000), 48000.0, 2.0);
    }
    {
        // Synced at 120 BPM: 0.5 is the dotted quarter (1.333 Hz); at 60 BPM it runs half as fast.
        ModulatedFilter f;
        prepare(f, Settings{.rate = 0.5f, .depth = 1.0f, .sync = 1.0f});
        f.onBPMChanged(120.0);
        EXPECT_NEAR(f.getParameter(ModulatedFilter::kRate), 0.5f, 1e-6f);
        EXPECT_NEAR(sweepPeriod(f, 80000), 36000.0, 2.0);
        f.onBPMChanged(60.0);
        EXPECT_NEAR(sweepPeriod(f, 160000), 72000.0, 2.0);
    }
}

TEST(ModulatedFilter, ASongPositionIsReachedByAGlideOnBothSides)
{
    // Synced quarter notes at 120 BPM (one cycle per beat, 2 Hz); the position lock glides at
    // 0.0002 per frame on top of the sweep and then holds the locked phase.
    ModulatedFilter f;
    prepare(f, Settings{.rate = 0.56f, .depth = 1.0f, .sync = 1.0f, .phase = 0.5f});
    f.onBPMChanged(120.0);
    const std::vector<float> silence(1000, 0.0f);
    run(f, silence, silence, [](std::size_t, float, float) {});
    const double before = f.getLfo(0).phase;
    f.onPositionChanged(1.25, true); // target phase 0.5
    const double increment = f.getLfo(0).phaseIncrement;
    ASSERT_NEAR(increment, 2.0 * 2.0 / kRate, 1e-12);
    std::vector<double> phases;
    const std::vector<float> more(8000, 0.0f);
    run(f, more, more, [&](std::size_t, float, float) { phases.push_back(f.getLfo(0).phase); });
    // One frame in, the phase has moved by at most one glide step beyond the sweep.
    EXPECT_LE(std::fabs(phases[0] - before - increment), 0.0002 + 1e-12);
    auto wrapped = [](double p) { return p - 2.0 * std::floor((p + 1.0) / 2.0); };
    const double locked = wrapped(0.5 + 8000.0 * increment);
    EXPECT_NEAR(phases.back(), locked, 1e-9);
    EXPECT_NEAR(f.getLfo(1).phase, locked, 1e-9);
}

TEST(ModulatedFilter, ATypeChangeCrossfadesOver40Milliseconds)
{
    // Low-pass active; a change to high-pass blends the two responses of the same section,
    // the old one's weight falling from 1 to 0 over 60 ticks of 32 frames.
    const Settings s{.type = 0.0f};
    ModulatedFilter faded, lowPass, highPass;
    prepare(faded, s);
    prepare(lowPass, s);
    prepare(highPass, Settings{.type = 1.5f / 6.0f});
    const auto in = noise(32 * 100, 11);
    const std::vector<float> warm(320, 0.0f);
    for (ModulatedFilter* f : {&faded, &lowPass, &highPass})
        run(*f, warm, warm, [](std::size_t, float, float) {});
    faded.setParameter(ModulatedFilter::kType, 1.5f / 6.0f);
    std::vector<float> out(in.size()), lp(in.size()), hp(in.size());
    std::vector<bool> fading(in.size());
    run(faded, in, in, [&](std::size_t t, float l, float) {
        out[t] = l;
        fading[t] = faded.isTypeFadeRunning();
    });
    run(lowPass, in, in, [&](std::size_t t, float l, float) { lp[t] = l; });
    run(highPass, in, in, [&](std::size_t t, float l, float) { hp[t] = l; });
    for (std::size_t t = 0; t < in.size(); ++t) {
        const float weight = t < 1920 ? 1.0f - static_cast<float>(t + 1) / 1920.0f : 0.0f;
        ASSERT_NEAR(out[t], lp[t] * weight + (1.0f - weight) * hp[t], 5e-4f) << t;
        ASSERT_EQ(fading[t], t < 1920) << t;
    }
    EXPECT_EQ(faded.getActiveType(), ModulatedFilter::kHighPass);
}

TEST(ModulatedFilter, ChangesDuringAFadeWaitAndOnlyTheLastIsFadedTo)
{
    const struct {
        const char* name;
        std::vector<float> during; // type values set while the first fade runs
        std::vector<int> sequence; // active types in the order they appear
    } rows[] = {
        {"none", {}, {0, 1}},
        {"one", {4.5f / 6.0f}, {0, 1, 4}},
        {"two, the second replaces the first", {2.5f / 6.0f, 4.5f / 6.0f}, {0, 1, 4}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ModulatedFilter f;
        prepare(f, Settings{.type = 0.0f});
        f.processControlRate();
        f.setParameter(ModulatedFilter::kType, 1.5f / 6.0f);
        std::vector<int> seen{f.getActiveType()};
        float in[2][32] = {}, out[2][32];
        for (int tick = 0; tick < 200; ++tick) {
            f.processControlRate();
            if (tick == 10)
                for (float v : r.during)
                    f.setParameter(ModulatedFilter::kType, v);
            const float* ip[2] = {in[0], in[1]};
            float* op[2] = {out[0], out[1]};
            f.processAudio(ip, op, 32, nullptr, 0);
            if (f.getActiveType() != seen.back())
                seen.push_back(f.getActiveType());
        }
        EXPECT_EQ(seen, r.sequence);
        EXPECT_FALSE(f.isTypeFadeRunning());
    }
}

TEST(ModulatedFilter, TheReadBacksFollowTheState)
{
    ModulatedFilter f;
    f.onInit();
    f.onSetSampleRate(kRate, 32);
    f.setParameter(ModulatedFilter::kDepth, 0.3f);
    f.setParameter(ModulatedFilter::kRate, 0.5f);
    EXPECT_EQ(f.getParameter(ModulatedFilter::kDepth), 0.3f);
    EXPECT_EQ(f.getParameter(ModulatedFilter::kSweepReadBack), 0.0f); // suspended
    EXPECT_EQ(f.getParameter(8), 0.0f);
    f.onResume();
    f.setParameter(ModulatedFilter::kStereoPhase, 0.0f);
    std::vector<float> silence(12000, 0.0f);
    run(f, silence, silence, [](std::size_t, float, float) {});
    // A quarter cycle of 1 Hz from phase 0: phase 0.5, where the triangle 1 - 2 x 0.5 is 0.
    EXPECT_NEAR(f.getParameter(ModulatedFilter::kSweepReadBack), 0.5f, 1e-3f);
    f.onSuspend();
    EXPECT_EQ(f.getParameter(ModulatedFilter::kSweepReadBack), 0.0f);
}

TEST(ModulatedFilter, ARateChangeKeepsTheSweepFrequency)
{
    // The LFO's increment is per frame, so a new rate rescales it (the sweep stays at 1 Hz).
    const struct {
        float from, to;
    } rows[] = {{48000.0f, 96000.0f}, {96000.0f, 44100.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.to);
        ModulatedFilter f;
        prepare(f, Settings{.rate = 0.5f, .depth = 1.0f}, r.from);
        f.onSuspend();
        f.onSetSampleRate(r.to, 32);
        f.onReset();
        f.onResume();
        EXPECT_NEAR(sweepPeriod(f, static_cast<std::size_t>(2.2 * r.to)), r.to, 2.0);
    }
    // An LFO that was never given a rate keeps standing still.
    ModulatedFilter still;
    still.onInit();
    still.onSetSampleRate(kRate, 32);
    still.onSetSampleRate(96000.0f, 32);
    EXPECT_EQ(still.getLfo(0).phaseIncrement, 0.0);
}

TEST(ModulatedFilter, LongNoiseWithChangingSettingsStaysFinite)
{
    ModulatedFilter f;
    prepare(f, Settings{.depth = 1.0f});
    std::minstd_rand gen(13);
    std::uniform_real_distribution<float> u(0.0f, 1.0f), x(-1.0f, 1.0f);
    float in[2][32], out[2][32];
    double bpm = 120.0;
    // 60 s; a new value for one parameter every control period, a tempo change now and then.
    for (long block = 0; block < 60L * 48000 / 32; ++block) {
        for (int i = 0; i < 32; ++i) {
            in[0][i] = x(gen);
            in[1][i] = x(gen);
        }
        f.setParameter(static_cast<unsigned>(block % 7), u(gen));
        if (block % 1000 == 0) {
            bpm = 40.0 + 200.0 * u(gen);
            f.onBPMChanged(bpm);
            f.onPositionChanged(static_cast<double>(block) * 32.0 / 48000.0 * bpm / 60.0, true);
        }
        const float* ip[2] = {in[0], in[1]};
        float* op[2] = {out[0], out[1]};
        f.processControlRate();
        f.processAudio(ip, op, 32, nullptr, 0);
        for (int i = 0; i < 32; ++i) {
            ASSERT_TRUE(std::isfinite(out[0][i]) && std::fabs(out[0][i]) < 1e4f) << block;
            ASSERT_TRUE(std::isfinite(out[1][i]) && std::fabs(out[1][i]) < 1e4f) << block;
        }
    }
}

bool normalOrZero(float v)
{
    return v == 0.0f || std::fabs(v) >= FLT_MIN;
}

TEST(ModulatedFilter, TailsDecayToExactZerosWithoutDenormals)
{
    // Without flush-to-zero: a second of signal, then silence. Every state and output stays off
    // the denormal range (which is what would make silence cost more than the signal did) and
    // the tail ends in exact zeros.
    const struct {
        const char* name;
        Settings s;
    } rows[] = {
        {"low-pass at the lowest note", Settings{.cutoff = 0.0f, .resonance = 0.0f, .type = 0.0f}},
        {"resonant band-pass", Settings{.cutoff = 0.5f, .resonance = 1.0f, .type = 2.5f / 6.0f}},
        {"swept high-pass", Settings{.cutoff = 0.5f, .resonance = 0.5f, .type = 1.5f / 6.0f, .rate = 1.0f, .depth = 1.0f}},
        {"swept notch, right half a cycle on", Settings{.cutoff = 0.3f, .resonance = 0.5f, .type = 4.5f / 6.0f, .depth = 1.0f, .phase = 1.0f}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ModulatedFilter f;
        prepare(f, r.s);
        std::vector<float> in = noise(48000, 17);
        in.resize(6 * 48000, 0.0f);
        std::size_t lastNonZero = 0;
        run(f, in, in, [&](std::size_t t, float l, float rr) {
            for (int ch = 0; ch < 2; ++ch) {
                const auto& s = f.getFilter(ch);
                ASSERT_TRUE(normalOrZero(s.ic1eq) && normalOrZero(s.ic2eq)) << t;
                ASSERT_TRUE(normalOrZero(s.lowOut) && normalOrZero(s.bandOut)) << t;
            }
            ASSERT_TRUE(normalOrZero(l) && normalOrZero(rr)) << t;
            if (l != 0.0f || rr != 0.0f)
                lastNonZero = t;
        });
        EXPECT_LT(lastNonZero, in.size() - 48000);
    }
}

TEST(ModulatedFilter, WildValuesAndMissingSetUpNeverPoisonTheOutput)
{
    const struct {
        const char* name;
        unsigned index;
        float value;
    } rows[] = {
        {"NaN cutoff", ModulatedFilter::kCutoff, std::nanf("")},
        {"NaN resonance", ModulatedFilter::kResonance, std::nanf("")},
        {"NaN type", ModulatedFilter::kType, std::nanf("")},
        {"negative type", ModulatedFilter::kType, -3.0f},
        {"NaN rate", ModulatedFilter::kRate, std::nanf("")},
        {"NaN depth", ModulatedFilter::kDepth, std::nanf("")},
        {"NaN stereo phase", ModulatedFilter::kStereoPhase, std::nanf("")},
        {"huge cutoff", ModulatedFilter::kCutoff, 1e9f},
        {"huge depth", ModulatedFilter::kDepth, 1e9f},
    };
    const auto in = noise(9600, 19);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ModulatedFilter f;
        prepare(f, Settings{.depth = 1.0f});
        f.setParameter(r.index, r.value);
        EXPECT_TRUE(r.value != r.value || f.getParameter(r.index) == r.value); // raw value kept
        run(f, in, in, [&](std::size_t t, float l, float rr) {
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(rr)) << t;
        });
        EXPECT_GE(f.getActiveType(), 0);
        EXPECT_LE(f.getActiveType(), 5);
    }
    // Tempos of 0 or less while synced: the sweep stays finite (and the call returns).
    for (const double bpm : {0.0, -60.0}) {
        ModulatedFilter f;
        prepare(f, Settings{.depth = 1.0f, .sync = 1.0f});
        f.onBPMChanged(bpm);
        f.onPositionChanged(3.5, true);
        run(f, in, in, [&](std::size_t t, float l, float rr) {
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(rr)) << bpm << " " << t;
        });
    }
    // Never given a rate: no coefficients, so the input passes untouched.
    ModulatedFilter bare;
    bare.onInit();
    bare.setParameter(ModulatedFilter::kCutoff, 0.5f);
    bare.onResume();
    run(bare, in, in, [&](std::size_t t, float l, float) { ASSERT_EQ(l, in[t]) << t; });
}

} // namespace
