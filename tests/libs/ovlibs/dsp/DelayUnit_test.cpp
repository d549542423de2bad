// The delay unit in its four styles: echo times against distance / speed
// at 44.1 to 192 kHz, the Modern crossfade on a delay change, style changes
// that clear or keep the lines, bypass, the analogue voicings' read
// interpolation, the tape settings, and a long silence after signal. Audio-path
// calls run inside a real-time scope, so any allocation or lock aborts the
// test.
#include "dsp/DelayUnit.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

using OV::DSP::AlignedFloatVector;
using OV::DSP::BBDSaturator;
using OV::DSP::DelayUnit;

const char* styleName(DelayUnit::Styles s)
{
    switch (s) {
    case DelayUnit::Modern: return "Modern";
    case DelayUnit::Analogue: return "Analogue";
    case DelayUnit::Tape: return "Tape";
    case DelayUnit::Vintage: return "Vintage";
    }
    return "?";
}

// The owner's side of one unit: its LFOs (left at rest unless a test moves
// them) and the per-sample contract of the multi-mode delay.
struct Rig {
    OV::DSP::TriLFO triLeft, triRight;
    OV::DSP::SineLFO sine;
    OV::DSP::WowFlutterLFO wowFlutter;
    std::unique_ptr<DelayUnit> unit = std::make_unique<DelayUnit>(triLeft, triRight, sine, wowFlutter);

    // A unit in a style with the delay at delaySamples and unity gains, rate
    // switch completed.
    void setUp(DelayUnit::Styles style, float fs, double delaySamples, double maxMs = 1000.0)
    {
        DelayUnit& u = *unit;
        u.bbdClockFactor = 1.0;
        u.vintageRateFactor = 0.5;
        u.init(0.0, maxMs, fs, 50.0);
        u.gainRampA.setTo(1.0f);
        u.gainRampB.setTo(1.0f);
        u.setDelaySamples(delaySamples, delaySamples);
        u.setStyle(style, true);
        u.reset(true);
        run(std::vector<float>(std::size_t(0.05 * fs), 0.0f));
    }

    void frame(float inL, float inR, float& outL, float& outR)
    {
        DelayUnit& u = *unit;
        if (!u.bypassed || u.bypassRamp.isActive()) {
            if (u.bypassRamp.isActive()) {
                u.heldInputLeft = inL;
                u.heldInputRight = inR;
                inL *= 1.0f - u.bypassRamp.current;
                inR *= 1.0f - u.bypassRamp.current;
            }
            if (u.style == DelayUnit::Modern)
                u.writeLength(inL, inR);
            else
                u.writeSpeed(inL, inR);
        } else {
            u.heldInputLeft = inL;
            u.heldInputRight = inR;
        }
        u.read(outL, outR);
    }

    // Mono in, left out (right kept in lastRight).
    std::vector<float> run(const std::vector<float>& in)
    {
        std::vector<float> out(in.size());
        platform::RealtimeScope audio;
        for (std::size_t i = 0; i < in.size(); ++i)
            frame(in[i], in[i], out[i], lastRight);
        return out;
    }
    float lastRight = 0.0f;
};

std::vector<float> noiseBurst(std::size_t burst, std::size_t total, unsigned seed)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-0.25f, 0.25f);
    std::vector<float> v(total, 0.0f);
    for (std::size_t i = 0; i < burst; ++i)
        v[i] = d(g);
    return v;
}

// The lag at which the output correlates best with the input.
int echoLag(const std::vector<float>& in, const std::vector<float>& out, int from, int to)
{
    int best = from;
    double bestValue = -1.0;
    for (int lag = std::max(0, from); lag <= to; ++lag) {
        double c = 0.0;
        for (std::size_t i = 0; i + std::size_t(lag) < out.size() && i < 4096; ++i)
            c += double(in[i]) * out[i + std::size_t(lag)];
        if (std::abs(c) > bestValue) {
            bestValue = std::abs(c);
            best = lag;
        }
    }
    return best;
}

// The delay heard: Modern reads round(D) behind; the line-speed styles read
// distance / speed behind, with speed = lineRate / D and distance = lineRate
// (Tape) or lineRate + 1.
double expectedEcho(DelayUnit::Styles style, double fs, double D)
{
    switch (style) {
    case DelayUnit::Modern: return std::round(D);
    case DelayUnit::Tape: return D;
    case DelayUnit::Analogue: return D * (fs * 0.25 + 1.0) / (fs * 0.25);
    case DelayUnit::Vintage: return D * (fs * 0.5 + 1.0) / (fs * 0.5);
    }
    return 0.0;
}

TEST(DelayUnit, EchoTimeFollowsTheStyleFormulaAtEveryRate)
{
    struct Row {
        DelayUnit::Styles style;
        double ms;
        double tolerance; // samples: the write-side filters; Analogue: seconds (its band-pass, about 0.1 ms)
    };
    const Row rows[] = {
        {DelayUnit::Modern, 250.0, 0.0},     {DelayUnit::Modern, 33.3, 0.0},      {DelayUnit::Tape, 250.0, 3.0},
        {DelayUnit::Tape, 120.0, 3.0},       {DelayUnit::Vintage, 250.0, 3.0},    {DelayUnit::Vintage, 80.0, 3.0},
        {DelayUnit::Analogue, 250.0, 0.00015}, {DelayUnit::Analogue, 100.0, 0.00015},
    };
    for (const double fs : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << styleName(r.style) << " " << r.ms << " ms at " << fs);
            Rig rig;
            const double D = r.ms * 0.001 * fs;
            rig.setUp(r.style, float(fs), D, 300.0);
            const auto in = noiseBurst(4096, std::size_t(D + 8192), 7);
            const auto out = rig.run(in);
            const double expected = expectedEcho(r.style, fs, D);
            const int lag = echoLag(in, out, int(expected) - 400, int(expected) + 400);
            // Analogue's band-pass shifts the correlation peak by a time, not a
            // sample count.
            const double tol = r.style == DelayUnit::Analogue ? r.tolerance * fs : r.tolerance + 0.5;
            EXPECT_NEAR(lag, expected, tol);
        }
    }
}

// A delay change in Modern crossfades over half the new delay, at least 2 ms; the new echo sits
// at round(D) + 2 (the modulation offset, at depth 0) once the crossfade has ended. Regression:
// fades shorter than about 1000 samples (the 1, 3 and 40 ms rows) used to stop one step short of
// 0, stay active for ever and block every later delay change.
TEST(DelayUnit, ModernDelayChangeCrossfadesOverHalfTheNewDelay)
{
    struct Row {
        double newMs;
        double fadeMs;
    };
    for (const float fs : {44100.0f, 48000.0f}) {
        for (const Row r : {Row{1000.0, 500.0}, Row{1.0, 2.0}, Row{3.0, 2.0}, Row{40.0, 20.0}}) {
            SCOPED_TRACE(::testing::Message() << r.newMs << " ms at " << fs);
            Rig rig;
            rig.setUp(DelayUnit::Modern, fs, 0.1 * fs, 1100.0);
            DelayUnit& u = *rig.unit;
            const double D = r.newMs * 0.001 * fs;
            u.setDelaySamples(D, D);
            std::size_t activeFor = 0;
            float l = 0, rr = 0;
            {
                platform::RealtimeScope audio;
                rig.frame(0.0f, 0.0f, l, rr);
                EXPECT_TRUE(u.delayCrossfade.isActive());
                EXPECT_FALSE(u.delayChangePending.load());
                while (u.delayCrossfade.isActive() && activeFor < 10 * std::size_t(fs)) {
                    rig.frame(0.0f, 0.0f, l, rr);
                    ++activeFor;
                }
                rig.frame(0.0f, 0.0f, l, rr); // the frame that takes the done flag
            }
            // It ends up to threshold x length samples early.
            EXPECT_NEAR(double(activeFor), r.fadeMs * 0.001 * fs, 2.0 + 0.001 * r.fadeMs * 0.001 * fs);
            EXPECT_EQ(u.readOffsetLeft, -std::round(D));
            EXPECT_EQ(u.delayCrossfade.current, 1.0);

            const auto in = noiseBurst(2048, std::size_t(D + 4096), 3);
            const auto out = rig.run(in);
            EXPECT_EQ(echoLag(in, out, 0, int(D) + 100), int(std::round(D)) + 2);
        }
    }
}

TEST(DelayUnit, ModernChangeDuringACrossfadeWaitsForItsEnd)
{
    Rig rig;
    const float fs = 48000.0f;
    rig.setUp(DelayUnit::Modern, fs, 4800.0);
    DelayUnit& u = *rig.unit;
    u.setDelaySamples(9600.0, 9600.0);
    rig.run(std::vector<float>(100, 0.0f));
    ASSERT_TRUE(u.delayCrossfade.isActive());
    u.setDelaySamples(2400.0, 2400.0);
    rig.run(std::vector<float>(1000, 0.0f));
    EXPECT_TRUE(u.delayChangePending.load()) << "still pending while the first crossfade runs";
    EXPECT_EQ(u.newReadOffsetLeft, -9600.0);
    rig.run(std::vector<float>(std::size_t(0.1 * fs), 0.0f)); // the 100 ms fade ends
    EXPECT_FALSE(u.delayChangePending.load());
    EXPECT_EQ(u.readOffsetLeft, -9600.0);
    EXPECT_EQ(u.newReadOffsetLeft, -2400.0);
    EXPECT_TRUE(u.delayCrossfade.isActive());
}

// Modern modulation only ever lengthens the delay: with depth d the read sits between 2 and
// 2 a + 2 samples beyond round(D) (a = d x 8 ms), and in stereo the right side follows the
// quadrature output. A ramp input makes the delay readable sample by sample (the cubic read is
// exact on it).
TEST(DelayUnit, ModernModulationLengthensTheDelayWithinItsRange)
{
    Rig rig;
    const float fs = 44100.0f;
    const double D = 2205.0;
    rig.setUp(DelayUnit::Modern, fs, D);
    DelayUnit& u = *rig.unit;
    u.stereoModModern = true;
    u.setModDepthForStyle(DelayUnit::Modern, 0.5f);
    u.setStyle(DelayUnit::Modern, false);
    u.setDelaySamples(D, D); // sets the modulation offset for the depth
    rig.sine.setIncrement(2.0 * M_PI * 5.0 / fs);
    const double a = 0.5 * 0.008 * fs;
    double lo = 1e9, hi = -1e9, maxSideDifference = 0.0;
    const double step = 1e-5;
    {
        platform::RealtimeScope audio;
        for (int n = 0; n < 3 * int(fs); ++n) {
            rig.sine.process();
            float l, r;
            rig.frame(float(n * step), float(n * step), l, r);
            if (n < int(fs)) // the delay-change and stereo fades
                continue;
            const double dl = n - l / step;
            const double dr = n - r / step;
            lo = std::min(lo, dl);
            hi = std::max(hi, dl);
            maxSideDifference = std::max(maxSideDifference, std::abs(dl - dr));
        }
    }
    EXPECT_GE(lo, D + 2.0 - 0.1);
    EXPECT_LE(hi, D + 2.0 * a + 2.0 + 0.1);
    EXPECT_LT(lo, D + 2.0 + 2.0);
    EXPECT_GT(hi, D + 2.0 * a + 2.0 - 2.0);
    EXPECT_GT(maxSideDifference, a) << "the right side runs a quarter period apart";
}

// Output gains multiply, and the stereo matrix mixes the sides.
TEST(DelayUnit, GainsAndStereoMatrixShapeTheOutput)
{
    struct Row {
        float gainA, gainB, direct, cross;
    };
    for (const Row r : {Row{1.0f, 1.0f, 1.0f, 0.0f}, Row{0.5f, 0.5f, 1.0f, 0.0f}, Row{1.0f, 0.8f, 0.0f, 1.0f},
                        Row{1.0f, 1.0f, 0.5f, 0.5f}}) {
        Rig rig;
        rig.setUp(DelayUnit::Modern, 44100.0f, 100.0);
        DelayUnit& u = *rig.unit;
        u.gainRampA.setTo(r.gainA);
        u.gainRampB.setTo(r.gainB);
        u.directGain = r.direct;
        u.crossGain = r.cross;
        float l = 0, rr = 0;
        {
            platform::RealtimeScope audio;
            for (int i = 0; i < 300; ++i)
                rig.frame(0.5f, -0.25f, l, rr);
        }
        const float g = r.gainA * r.gainB;
        EXPECT_NEAR(l, g * (r.direct * 0.5f + r.cross * -0.25f), 1e-6f);
        EXPECT_NEAR(rr, g * (r.direct * -0.25f + r.cross * 0.5f), 1e-6f);
    }
}

bool allZero(const AlignedFloatVector& b)
{
    return std::all_of(b.begin(), b.end(), [](float v) { return v == 0.0f; });
}

// Rows: from a style with echoes in the line to another, with clearLines set.
TEST(DelayUnit, StyleChangeClearsTheLinesOnlyWhereTheStyleDoes)
{
    struct Row {
        DelayUnit::Styles from, to;
        bool cleared;
    };
    for (const Row r :
         {Row{DelayUnit::Analogue, DelayUnit::Tape, true}, Row{DelayUnit::Tape, DelayUnit::Analogue, true},
          Row{DelayUnit::Tape, DelayUnit::Vintage, false}, Row{DelayUnit::Modern, DelayUnit::Vintage, false},
          Row{DelayUnit::Vintage, DelayUnit::Modern, false}}) {
        SCOPED_TRACE(::testing::Message() << styleName(r.from) << " -> " << styleName(r.to));
        Rig rig;
        rig.setUp(r.from, 44100.0f, 4410.0, 300.0);
        rig.run(noiseBurst(2000, 2000, 1));
        ASSERT_FALSE(allZero(rig.unit->bufferLeft));
        {
            platform::RealtimeScope audio;
            rig.unit->setStyle(r.to, true);
        }
        EXPECT_EQ(allZero(rig.unit->bufferLeft) && allZero(rig.unit->bufferRight), r.cleared);
        EXPECT_EQ(rig.unit->style, r.to);
    }
}

// A style change to a line-speed style fades the output out, switches the rate
// at silence and fades back in (about 5 ms each way).
TEST(DelayUnit, LineRateSwitchesAtSilenceBehindAFade)
{
    Rig rig;
    const float fs = 44100.0f;
    rig.setUp(DelayUnit::Tape, fs, 2205.0, 300.0);
    DelayUnit& u = *rig.unit;
    EXPECT_EQ(u.lineRate, double(fs));
    u.vintageRateFactor = 0.25;
    u.setStyle(DelayUnit::Vintage, false);
    EXPECT_EQ(u.targetLineRate, 0.25 * fs);
    EXPECT_EQ(u.lineRate, double(fs)) << "not under running audio";
    int toSwitch = 0;
    double minimum = 1.0;
    {
        platform::RealtimeScope audio;
        float l, r;
        while (u.lineRate != u.targetLineRate && toSwitch < 44100) {
            rig.frame(0.0f, 0.0f, l, r);
            ++toSwitch;
            if (u.lineRate != u.targetLineRate)
                minimum = std::min(minimum, u.rateFade.current);
        }
    }
    EXPECT_GT(minimum, 0.0);
    EXPECT_NEAR(toSwitch, 0.005 * fs * 1.6, 0.005 * fs) << "about 5 ms to 95 %, then to the threshold";
    EXPECT_EQ(u.rateFade.target, 1.0);
    EXPECT_NEAR(u.speedLeft, 0.25 * fs / 2205.0, 1e-9);
}

TEST(DelayUnit, BypassCrossfadesToTheHeldInputAndClearsTheLinesOnce)
{
    Rig rig;
    const float fs = 44100.0f;
    rig.setUp(DelayUnit::Modern, fs, 441.0);
    DelayUnit& u = *rig.unit;
    u.gainRampA.setTo(0.5f);
    rig.run(noiseBurst(4000, 4000, 2));
    ASSERT_FALSE(allZero(u.bufferLeft));

    u.bypassed = true;
    u.bypassRamp.start(1.0f);
    const std::vector<float> dc(std::size_t(0.1 * fs), 0.8f);
    const auto out = rig.run(dc);
    // After 80 ms (3528 samples): gainA times the held input, and the lines are
    // empty.
    EXPECT_NEAR(out.back(), 0.4f, 1e-6f);
    EXPECT_NEAR(out[3600], 0.4f, 1e-6f);
    EXPECT_NE(out[1000], 0.4f);
    EXPECT_TRUE(allZero(u.bufferLeft));
    EXPECT_FALSE(u.bypassRamp.done.load()) << "the clear is taken once";

    // Un-bypassing crossfades back from the held input to the (now empty) delay
    // output.
    u.bypassed = false;
    u.bypassRamp.start(0.0f);
    const auto back = rig.run(std::vector<float>(std::size_t(0.1 * fs), 0.8f));
    EXPECT_NEAR(back[0], 0.4f, 0.01f);
    EXPECT_GT(back[1000], 0.05f);
    EXPECT_LT(back[1000], 0.4f);
    EXPECT_FALSE(u.bypassRamp.isActive());
}

TEST(DelayUnit, AnalogueModesChooseTheReadInterpolation)
{
    for (const int mode : {0, 1, 2, 3}) {
        Rig rig;
        rig.setUp(DelayUnit::Analogue, 44100.0f, 4410.0, 300.0);
        rig.unit->setAnalogMode(static_cast<BBDSaturator::eBBDSaturatorModes>(mode));
        const int expected = mode == 0 ? 2 : 1;
        EXPECT_EQ(rig.unit->speedLineLeft.interpolation, expected) << mode;
        EXPECT_EQ(rig.unit->speedLineRight.interpolation, expected) << mode;
        EXPECT_EQ(rig.unit->bbdOutLeft.mode, mode);
    }
}

TEST(DelayUnit, TapeSettingsSetNoiseFlutterAndWow)
{
    struct Row {
        float age, noise;
        bool on;
        float flutterDepth, wow;
    };
    for (const Row r : {Row{0.0f, 0.5f, true, 0.0f, 0.0f}, Row{1.0f, 0.49f, false, 500.0f, 0.25f},
                        Row{0.5f, 1.0f, true, 62.5f, 0.125f}}) {
        Rig rig;
        DelayUnit& u = *rig.unit;
        u.init(0.0, 300.0, 44100.0f, 50.0);
        {
            platform::RealtimeScope audio;
            u.setTapeNoise(r.noise);
            u.setTapeAge(r.age);
            u.setAnalogMode(BBDSaturator::Mode2);
            u.setVintageTone(0.5f);
            u.updateTargetLineRate();
        }
        EXPECT_EQ(u.tapeNoiseOn, r.on) << r.noise;
        EXPECT_EQ(u.tapeSaturatorLeft.noiseOn, r.on);
        EXPECT_FLOAT_EQ(u.flutterDepth, r.flutterDepth);
        EXPECT_FLOAT_EQ(u.wowSignalAmount, r.wow);
        if (r.age == 0.0f && r.on) {
            EXPECT_FLOAT_EQ(u.tapeSaturatorRight.noiseLevel, 2e-5f);
        }
    }
    Rig rig;
    rig.unit->setTapeSaturation(1.0f);
    EXPECT_FLOAT_EQ(rig.unit->tapeSaturatorLeft.drive, 6.0f);
    EXPECT_FLOAT_EQ(rig.unit->tapeSaturatorLeft.makeup, 1.0f / 6.0f);
}

// The Tape depth the owner writes (the cube of the flutter parameter: 0.5 gives
// 0.125) becomes the modulation depth of a unit in Tape only, and wow moves the
// tape speed by 0.1 x depth x wow.
TEST(DelayUnit, StyleDepthDrivesOnlyUnitsInThatStyle)
{
    Rig rig;
    rig.setUp(DelayUnit::Tape, 44100.0f, 4410.0, 300.0);
    DelayUnit& u = *rig.unit;
    u.setModDepthForStyle(DelayUnit::Tape, 0.5f * 0.5f * 0.5f);
    EXPECT_EQ(u.modDepth, 0.125);
    u.setModDepthForStyle(DelayUnit::Vintage, 0.9f);
    EXPECT_EQ(u.modDepth, 0.125);

    // A constant wow of 1 shortens the echo by the factor 1 + 0.1 x 0.125.
    rig.wowFlutter.wow = 1.0f;
    rig.run(std::vector<float>(8000, 0.0f));
    const auto in = noiseBurst(4096, 4410 + 8192, 9);
    const auto out = rig.run(in);
    EXPECT_NEAR(echoLag(in, out, 3800, 4800), 4410.0 / 1.0125, 3.0);
}

// Each write-side low-pass is designed from its own channel's increment every frame, as
// setFrequency(min(0.9999999, 0.8 x increment)) gives it, whether both channels' speeds move
// (wow, stereo triangles, unequal delays) or neither does.
TEST(DelayUnit, WriteSideFiltersFollowEachChannelsIncrement)
{
    struct Row {
        DelayUnit::Styles style;
        double left, right;
        float depth;
    };
    for (const Row r : {Row{DelayUnit::Tape, 4410.0, 4410.0, 0.5f}, Row{DelayUnit::Tape, 900.0, 30000.0, 1.0f},
                        Row{DelayUnit::Analogue, 2000.0, 7000.0, 1.0f}, Row{DelayUnit::Vintage, 3000.0, 3000.0, 0.0f}}) {
        Rig rig;
        rig.setUp(r.style, 44100.0f, r.left, 1000.0);
        DelayUnit& u = *rig.unit;
        u.stereoModAnalogue = true;
        u.setStyle(r.style, false);
        u.setModDepthForStyle(r.style, r.depth);
        u.setDelaySamples(r.left, r.right);
        const auto in = noiseBurst(3000, 3000, 5);
        for (int i = 0; i < 3000; ++i) {
            rig.wowFlutter.wow = std::sin(0.003f * static_cast<float>(i));
            rig.triLeft.value = std::sin(0.002f * static_cast<float>(i));
            rig.triRight.value = std::cos(0.005f * static_cast<float>(i));
            float l, rr;
            rig.frame(in[static_cast<std::size_t>(i)], -in[static_cast<std::size_t>(i)], l, rr);
            for (const auto& [f, line] : {std::pair{&u.inputFilterLeft, &u.speedLineLeft},
                                          std::pair{&u.inputFilterRight, &u.speedLineRight}}) {
                OV::DSP::StateVariableFilter want;
                want.damp = 1.4f;
                want.factor = 0.5f;
                want.setFrequency(static_cast<float>(std::min(0.9999999, 0.8 * line->increment)));
                ASSERT_EQ(f->x, want.x) << styleName(r.style) << " frame " << i;
                ASSERT_EQ(f->g, want.g) << styleName(r.style) << " frame " << i;
                ASSERT_EQ(f->a1, want.a1) << styleName(r.style) << " frame " << i;
                ASSERT_EQ(f->a2, want.a2) << styleName(r.style) << " frame " << i;
                ASSERT_EQ(f->a3, want.a3) << styleName(r.style) << " frame " << i;
            }
        }
    }
}

// While both channels share one delay their lines move in step and are read, moved and written
// together; each channel must still hear exactly what its own line gives when the other channel's
// delay differs (the lines then run apart): the same bits, through wow, flutter, a delay change
// that makes the read head jump, the saturators' noise, and switches of the read variant while
// the lines are in step (a unit that kept reading both lines as a cubic pair after a switch to
// linear or nearest reads would part from the lone line).
TEST(DelayUnit, LinesInStepGiveEachChannelWhatItsOwnLineGives)
{
    constexpr int kFrames = 26000;
    for (const auto style : {DelayUnit::Tape, DelayUnit::Analogue}) {
        // Both channels at d (in step); the left at d beside another delay; both at d until the
        // left moves elsewhere (the lines part while in step).
        const double d = 2205.0, later = 1300.0;
        struct Case {
            double left, right, laterLeft, laterRight;
        };
        const Case cases[3] = {{d, d, later, later}, {d, 3100.0, later, 2900.0}, {d, d, 2000.0, later}};
        Rig rigs[3];
        for (int k = 0; k < 3; ++k) {
            DelayUnit& u = *rigs[k].unit;
            // The same noise in every rig; the set-up's silence drives the saturators alike.
            u.tapeSaturatorLeft.noise.seed(11u);
            u.tapeSaturatorRight.noise.seed(12u);
            u.bbdInLeft.noise.seed(13u);
            u.bbdInRight.noise.seed(14u);
            rigs[k].setUp(style, 44100.0f, cases[k].left, 300.0);
            u.setAnalogMode(BBDSaturator::Mode0);
            u.setTapeAge(0.7f);
            u.setTapeSaturation(0.8f);
            u.setModDepthForStyle(style, 0.6f);
            u.setDelaySamples(cases[k].left, cases[k].right);
            u.reset(true);
        }
        const auto x = noiseBurst(6000, kFrames, 3);
        const auto y = noiseBurst(6000, kFrames, 4);
        std::vector<float> out[3][2];
        for (auto& o : out)
            o[0] = o[1] = std::vector<float>(kFrames);
        {
            platform::RealtimeScope audio;
            for (int i = 0; i < kFrames; ++i) {
                for (int k = 0; k < 3; ++k) {
                    DelayUnit& u = *rigs[k].unit;
                    if (i == 9000)
                        u.setDelaySamples(cases[k].laterLeft, cases[k].laterRight);
                    // Away from cubic and back: Analogue by its mode, Tape through nearest Vintage.
                    if (i == 14000 && style == DelayUnit::Analogue)
                        u.setAnalogMode(BBDSaturator::Mode1);
                    if (i == 14000 && style == DelayUnit::Tape) {
                        u.vintageNearest = true;
                        u.setStyle(DelayUnit::Vintage, false);
                    }
                    if (i == 20000 && style == DelayUnit::Analogue)
                        u.setAnalogMode(BBDSaturator::Mode0);
                    if (i == 20000 && style == DelayUnit::Tape)
                        u.setStyle(DelayUnit::Tape, false);
                }
                for (int k = 0; k < 3; ++k) {
                    rigs[k].wowFlutter.wow = std::sin(0.004f * static_cast<float>(i));
                    rigs[k].wowFlutter.flutter = 0.5f + 0.5f * std::sin(0.03f * static_cast<float>(i));
                    const auto n = static_cast<std::size_t>(i);
                    rigs[k].frame(x[n], y[n], out[k][0][n], out[k][1][n]);
                }
            }
        }
        double heard = 0.0, apart = 0.0;
        for (int i = 0; i < kFrames; ++i) {
            const auto n = static_cast<std::size_t>(i);
            ASSERT_EQ(out[0][0][n], out[1][0][n]) << styleName(style) << " left, frame " << i;
            ASSERT_EQ(out[0][1][n], out[2][1][n]) << styleName(style) << " right, frame " << i;
            heard += std::fabs(out[0][0][n]);
            apart += std::fabs(out[0][0][n] - out[0][1][n]);
        }
        EXPECT_GT(heard, 10.0) << styleName(style);
        EXPECT_GT(apart, 10.0) << styleName(style) << ": the channels carry different signals";
    }
}

// writeReadTape, and its AVX2 form where the processor has it, against the owner's write and read
// one after the other, bit for bit: with the heads far apart (the common case), with a line one
// tape length long so that the read sits on the write head, at the capped speed of a very short
// delay, and across a delay change that parts the lines.
TEST(DelayUnit, WriteReadTapeGivesTheWriteThenTheRead)
{
    struct Row {
        const char* name;
        float fs;
        double maxMs;
        double delay;
    };
    const Row rows[] = {{"apart", 44100.0f, 300.0, 2205.0},
                        {"read on the write head", 32768.0f, 10.0, 2205.0},
                        {"capped speed", 44100.0f, 300.0, 3.0},
                        {"apart at 96 kHz", 96000.0f, 300.0, 4800.0}};
    constexpr int kFrames = 12000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rigs[3];
        for (Rig& rig : rigs) {
            DelayUnit& u = *rig.unit;
            u.tapeSaturatorLeft.noise.seed(11u);
            u.tapeSaturatorRight.noise.seed(12u);
            rig.setUp(DelayUnit::Tape, row.fs, row.delay, row.maxMs);
            u.setTapeAge(0.7f);
            u.setTapeSaturation(0.8f);
            u.setModDepthForStyle(DelayUnit::Tape, 0.6f);
        }
        const auto x = noiseBurst(kFrames, kFrames, 5);
        std::vector<float> out[3][2];
        for (auto& o : out)
            o[0] = o[1] = std::vector<float>(kFrames);
        bool combined = false, wide = false;
        {
            platform::RealtimeScope audio;
            for (int i = 0; i < kFrames; ++i) {
                const auto n = static_cast<std::size_t>(i);
                for (int k = 0; k < 3; ++k) {
                    Rig& rig = rigs[k];
                    DelayUnit& u = *rig.unit;
                    if (i == 6000)
                        u.setDelaySamples(row.delay * 0.5, row.delay * 0.75);
                    rig.wowFlutter.wow = std::sin(0.004f * static_cast<float>(i));
                    rig.wowFlutter.flutter = 0.5f + 0.5f * std::sin(0.03f * static_cast<float>(i));
                    const float r = 0.5f * x[(n * 7) % x.size()];
                    if (k == 1 && u.tapeUnitAtRest()) {
                        u.writeReadTape(x[n], r, out[k][0][n], out[k][1][n]);
                        combined = true;
                    } else if (k == 2 && u.tapeUnitAtRest() && DelayUnit::wideTape()) {
                        u.writeReadTapeWide(x[n], r, out[k][0][n], out[k][1][n]);
                        wide = true;
                    } else {
                        rig.frame(x[n], r, out[k][0][n], out[k][1][n]);
                    }
                }
            }
        }
        EXPECT_TRUE(combined);
        EXPECT_EQ(wide, DelayUnit::wideTape());
        double heard = 0.0;
        for (int i = 0; i < kFrames; ++i) {
            const auto n = static_cast<std::size_t>(i);
            ASSERT_EQ(out[0][0][n], out[1][0][n]) << "left, frame " << i;
            ASSERT_EQ(out[0][1][n], out[1][1][n]) << "right, frame " << i;
            ASSERT_EQ(out[0][0][n], out[2][0][n]) << "wide left, frame " << i;
            ASSERT_EQ(out[0][1][n], out[2][1][n]) << "wide right, frame " << i;
            heard += std::fabs(out[0][0][n]);
        }
        EXPECT_GT(heard, 10.0);
    }
}

// The owner's audio block runs with flush-to-zero and denormals-are-zero set,
// as every core of the library does; the unit relies on it and must not clear
// it.
class FlushDenormals
{
public:
    FlushDenormals() noexcept : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(m_saved); }

private:
    unsigned m_saved;
};

// One minute of silence after an echoing burst, fed back as the owner's loop
// does, under the owner's denormal guard: the output decays to silence or the
// style's hiss, never to a not-a-number and never into subnormal values (which
// stall the arithmetic).
TEST(DelayUnit, SilenceAfterSignalStaysFiniteAndFreeOfSubnormals)
{
    for (const auto style : {DelayUnit::Modern, DelayUnit::Analogue, DelayUnit::Tape, DelayUnit::Vintage}) {
        SCOPED_TRACE(styleName(style));
        Rig rig;
        const float fs = 44100.0f;
        rig.setUp(style, fs, 0.1 * fs, 300.0);
        rig.unit->setTapeNoise(0.0f);
        const auto burst = noiseBurst(4410, 4410, 4);
        float fbL = 0.0f, fbR = 0.0f;
        std::size_t subnormal = 0;
        bool finite = true;
        float last = 0.0f;
        {
            platform::RealtimeScope audio;
            FlushDenormals ftz;
            for (std::size_t i = 0; i < std::size_t(61 * fs); ++i) {
                const float x = i < burst.size() ? burst[i] : 0.0f;
                float l, r;
                rig.frame(x + 0.7f * fbL, x + 0.7f * fbR, l, r);
                fbL = l;
                fbR = r;
                finite = finite && std::isfinite(l) && std::isfinite(r);
                if (std::fpclassify(l) == FP_SUBNORMAL || std::fpclassify(r) == FP_SUBNORMAL)
                    ++subnormal;
                last = l;
            }
        }
        EXPECT_TRUE(finite);
        EXPECT_EQ(subnormal, 0u);
        EXPECT_LT(std::abs(last), 1e-3f);
    }
}

TEST(DelayUnit, BufferLengthsArePowersOfTwoCoveringTheLimits)
{
    struct Row {
        float fs;
        double maxMs;
        std::size_t n;
    };
    for (const Row r : {Row{44100.0f, 5500.0, 262144}, Row{48000.0f, 5500.0, 524288}, Row{44100.0f, 10.0, 65536},
                        Row{96000.0f, 1000.0, 131072}}) {
        Rig rig;
        rig.unit->init(0.0, r.maxMs, r.fs, 50.0);
        EXPECT_EQ(rig.unit->bufferLeft.size(), r.n) << r.fs << " " << r.maxMs;
        EXPECT_EQ(rig.unit->speedLineLeft.mask, std::int32_t(r.n - 1));
        EXPECT_EQ(rig.unit->lengthLineRight.size, std::int32_t(r.n));
    }
    // Two units on the owner's shared pair write into the same buffers.
    OV::DSP::TriLFO a, b;
    OV::DSP::SineLFO s;
    OV::DSP::WowFlutterLFO w;
    AlignedFloatVector left, right;
    DelayUnit u1(a, b, s, w, left, right), u2(a, b, s, w, left, right);
    u1.init(0.0, 100.0, 44100.0f, 50.0);
    u2.init(0.0, 100.0, 44100.0f, 50.0);
    EXPECT_EQ(&u1.bufferLeft, &left);
    EXPECT_EQ(left.size(), 65536u);
    u1.writeLength(0.5f, 0.25f);
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(u2.bufferRight[0], 0.25f);
}

} // namespace
