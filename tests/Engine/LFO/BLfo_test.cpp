#include "Engine/LFO/BLfoChaotic.h"
#include "Engine/LFO/BLfoMulti.h"
#include "Engine/LFO/BLfoMultiDigital.h"
#include "Engine/LFO/BLfoRectangle.h"
#include "Engine/LFO/BLfoSawTooth.h"
#include "Engine/LFO/BLfoSine.h"
#include "Engine/LFO/BLfoTriangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr float kControlRate = 44100.0f * 0.03125f;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The random sources draw from a fixed clock here, so every run hears the same sequence.
class LfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = BLfoBase::seedClock;
        BLfoBase::seedClock = []() noexcept -> std::uint32_t { return 12345u; };
    }
    void TearDown() override { BLfoBase::seedClock = saved; }

    // Initialised at the control rate, reset for a note, at `cycles` per tick from phase 0.
    template <class Lfo>
    static void Start(Lfo& lfo, double increment)
    {
        lfo.Initialize(kControlRate);
        lfo.phaseIncrement = increment;
        lfo.Reset(0);
    }
    static std::vector<float> Run(BLfoBase& lfo, int count)
    {
        std::vector<float> values(count);
        lfo.Generate(values.data(), count);
        return values;
    }

    BLfoBase::SeedClock saved = nullptr;
};

double triangle(double x) { return x < 0.25 ? 4 * x : x < 0.75 ? 2 - 4 * x : 4 * x - 4; }

TEST_F(LfoTest, WaveformsAtKnownPhases)
{
    struct Row {
        const char* name;
        std::function<std::unique_ptr<BLfoBase>()> make;
        std::function<double(double)> wave;
    } rows[] = {
        {"sine", [] { return std::make_unique<BLfoSine>(); }, [](double x) { return std::sin(kTwoPi * x); }},
        {"triangle", [] { return std::make_unique<BLfoTriangle>(); }, triangle},
        {"sawtooth", [] { return std::make_unique<BLfoSawTooth>(); }, [](double x) { return 1 - 2 * x; }},
        {"rectangle", [] { return std::make_unique<BLfoRectangle>(); }, [](double x) { return x < 0.5 ? 1.0 : -1.0; }},
    };
    for (const Row& row : rows) {
        auto lfo = row.make();
        lfo->Initialize(kControlRate);
        lfo->phaseIncrement = 0.125;
        lfo->startPhase = 1.0 / 16;
        lfo->Reset(0);
        // Two cycles at phases 1/16, 3/16, ...: clear of the edges of the band-limited shapes.
        const std::vector<float> values = Run(*lfo, 16);
        for (int k = 0; k < 16; ++k) {
            const double x = std::fmod(1.0 / 16 + k * 0.125, 1.0);
            EXPECT_NEAR(values[k], row.wave(x), 2e-3) << row.name << " at phase " << x;
        }
        EXPECT_NEAR(lfo->phase, 1.0 / 16, 1e-12) << row.name;
    }
}

TEST_F(LfoTest, FrequencyInputFollowsTheModulationScaleAndClampsItsEnds)
{
    struct Row {
        float input;
        double hz;
    } rows[] = {
        {-0.5f, 0.010414}, {0.0f, 0.010414}, {0.5f, std::exp(9.923201 * 0.5 - 4.5639)}, {1.0f, 212.6}, {3.0f, 212.6},
    };
    for (const Row& row : rows) {
        BLfoSine lfo;
        Start(lfo, 0.0);
        std::vector<float> input(4, row.input);
        lfo.freqModInput = input.data();
        Run(lfo, 4);
        // The fast power of two is within half a percent of the exponential.
        EXPECT_NEAR(lfo.phaseIncrement * kControlRate, row.hz, row.hz * 5e-3) << row.input;
        EXPECT_NEAR(lfo.phase, std::fmod(4 * lfo.phaseIncrement, 1.0), 1e-9) << row.input;
    }

    // The increment follows the input tick by tick: a faster second half moves the phase further.
    BLfoSine lfo;
    Start(lfo, 0.0);
    const float input[4] = {0.2f, 0.2f, 0.6f, 0.6f};
    lfo.freqModInput = const_cast<float*>(input);
    Run(lfo, 4);
    const double slow = BLfoBase::UnityToNat_Freq(0.2f) / kControlRate;
    const double fast = BLfoBase::UnityToNat_Freq(0.6f) / kControlRate;
    EXPECT_NEAR(lfo.phase, 2 * slow + 2 * fast, 1e-6);
    EXPECT_NEAR(lfo.phaseIncrement, fast, 1e-7);
}

TEST_F(LfoTest, PulseWidthInputSetsTheWidthWithinItsLimits)
{
    struct Row {
        float input;
        float width;
    } rows[] = {{-2.0f, 0.05f}, {-1.0f, 0.05f}, {0.0f, 0.5f}, {0.5f, 0.725f}, {1.0f, 0.95f}, {7.0f, 0.95f}};
    for (const Row& row : rows) {
        BLfoRectangle lfo;
        Start(lfo, 0.01);
        float input[2] = {row.input, row.input};
        lfo.pwModInput = input;
        const std::vector<float> values = Run(lfo, 2);
        EXPECT_NEAR(lfo.pulseWidth, row.width, 1e-6) << row.input;
        EXPECT_NEAR(values[1], BLfoBase::ReadLTable_rect(0.01, row.width), 1e-6) << row.input;
    }

    // Width 0.25 from the input turns the pulse negative after a quarter cycle.
    BLfoRectangle lfo;
    Start(lfo, 0.125);
    lfo.startPhase = 1.0 / 16;
    lfo.Reset(0);
    std::vector<float> input(8, -5.0f / 9.0f);
    lfo.pwModInput = input.data();
    const std::vector<float> values = Run(lfo, 8);
    const float expected[8] = {1, 1, -1, -1, -1, -1, -1, -1};
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(values[k], expected[k], 5e-3) << k;
}

TEST_F(LfoTest, FadeInRisesFromSilenceOverItsLength)
{
    constexpr int kLength = 10;
    BLfoRectangle plain, faded;
    for (BLfoRectangle* lfo : {&plain, &faded}) {
        lfo->Initialize(kControlRate);
        lfo->phaseIncrement = 0.001;
        lfo->startPhase = 0.25; // a steady +1 to scale
    }
    faded.fadeLength = kLength;
    faded.fadeFactor = static_cast<float>(std::pow(4.333333, 1.0 / kLength));
    plain.Reset(0);
    faded.Reset(0);

    const std::vector<float> reference = Run(plain, 16);
    // Split over two blocks: the fade carries on where the first block left it.
    std::vector<float> values = Run(faded, 4);
    const std::vector<float> rest = Run(faded, 12);
    values.insert(values.end(), rest.begin(), rest.end());

    EXPECT_NEAR(values[0], 0.0f, 1e-6f);
    for (int k = 1; k < kLength; ++k) {
        const double gain = 0.3 * std::pow(4.333333, double(k) / kLength) - 0.3;
        EXPECT_NEAR(values[k] / reference[k], gain, 1e-4) << k;
        EXPECT_GT(values[k], values[k - 1]) << k;
    }
    for (int k = kLength; k < 16; ++k)
        EXPECT_EQ(values[k], reference[k]) << k;
    EXPECT_EQ(faded.fadeRemaining, 0);

    // Without a fade length a reset note is never scaled.
    BLfoSine sine;
    Start(sine, 0.1);
    sine.startPhase = 0.25;
    sine.Reset(0);
    EXPECT_NEAR(Run(sine, 1)[0], 1.0f, 1e-4f);
}

TEST_F(LfoTest, StartPhaseInputOverridesTheStartPhaseOnceAfterReset)
{
    BLfoSine lfo;
    Start(lfo, 0.0);
    lfo.startPhase = 0.5;
    lfo.Reset(0);
    EXPECT_EQ(lfo.phase, 0.5);

    const float input = 0.25f;
    lfo.startPhaseInput = &input;
    EXPECT_NEAR(Run(lfo, 1)[0], 1.0f, 1e-4f);
    lfo.phase = 0.75; // a running LFO is not pulled back by the input
    EXPECT_NEAR(Run(lfo, 1)[0], -1.0f, 1e-4f);

    lfo.Reset(0); // a new note picks it up again
    EXPECT_NEAR(Run(lfo, 1)[0], 1.0f, 1e-4f);
}

TEST_F(LfoTest, ShortBlockMovesThePhaseBackToItsTrueEnd)
{
    struct Row {
        int shortfall;
        double start;
        double end;
    } rows[] = {
        {0, 0.0, 0.4},   // whole ticks: no correction
        {16, 0.0, 0.35}, // half a tick short
        {31, 0.0, 0.4 - 0.1 * 31 / 32},
        {16, 0.7, 0.05},  // wrapped past 1 in the block, still ahead of 0
        {16, 0.61, 0.96},             // corrected below 0: back into the previous cycle
    };
    for (const Row& row : rows) {
        BLfoTriangle lfo;
        Start(lfo, 0.1);
        lfo.phase = row.start;
        lfo.blockShortfall = row.shortfall;
        Run(lfo, 4);
        EXPECT_NEAR(lfo.phase, row.end, 1e-9) << row.shortfall << " from " << row.start;
    }
}

TEST_F(LfoTest, RandomChangesTwicePerCycleAndRepeatsFromItsSeed)
{
    BLfoChaotic lfo;
    Start(lfo, 1.0 / 64);
    lfo.phase = lfo.startPhase = 0.01 / 64;
    const std::vector<float> values = Run(lfo, 64 * 4);
    int changes = 0;
    for (std::size_t k = 1; k < values.size(); ++k) {
        changes += values[k] != values[k - 1];
        EXPECT_GE(values[k], -1.0f);
        EXPECT_LT(values[k], 1.0f);
    }
    EXPECT_EQ(changes, 4 * 2 - 1); // the draws at 0.5, 1.0, ... inside four cycles
    EXPECT_NE(values[0], values[32]);
    EXPECT_EQ(values[40], values[63]);

    // The same clock gives the same sequence; every note reseeds from it.
    BLfoChaotic again;
    Start(again, 1.0 / 64);
    again.phase = 0.01 / 64;
    EXPECT_EQ(Run(again, 64 * 4), values);
    lfo.Reset(0);
    lfo.phase = 0.01 / 64;
    EXPECT_EQ(Run(lfo, 64 * 4), values);

    // Another clock, another sequence.
    BLfoBase::seedClock = []() noexcept -> std::uint32_t { return 777u; };
    BLfoChaotic other;
    Start(other, 1.0 / 64);
    EXPECT_NE(other.randomValue, values[0]);
}

struct MixRow {
    const char* name;
    float BLfoMulti::*level;
    std::function<double(double)> wave; // the shape at unit level, as the mix adds it
};

const MixRow kMixRows[] = {
    {"sine", &BLfoMulti::levelSine, [](double x) { return -std::sin(kTwoPi * x); }},
    {"sawtooth", &BLfoMulti::levelSawtooth, [](double x) { return -(1 - 2 * std::fmod(2 * x, 1.0)); }},
    {"triangle", &BLfoMulti::levelTriangle, [](double x) { return triangle(std::fmod(x + 0.75, 1.0)); }},
    {"rectangle", &BLfoMulti::levelRectangle, [](double x) { return x < 0.5 ? -1.0 : 1.0; }},
};

// The same member in the digital LFO as in the band-limited one.
float& digitalLevel(BLfoMultiDigital& lfo, float BLfoMulti::*level)
{
    if (level == &BLfoMulti::levelSine)
        return lfo.levelSine;
    if (level == &BLfoMulti::levelSawtooth)
        return lfo.levelSawtooth;
    if (level == &BLfoMulti::levelTriangle)
        return lfo.levelTriangle;
    return lfo.levelRectangle;
}

TEST_F(LfoTest, MultiLfosMixTheirShapesAlike)
{
    for (const MixRow& row : kMixRows) {
        BLfoMulti multi;
        BLfoMultiDigital digital;
        Start(multi, 0.125);
        Start(digital, 0.125);
        multi.levelSine = multi.levelSawtooth = multi.levelTriangle = multi.levelRectangle = multi.levelRandom = 0;
        digital.levelSine = digital.levelSawtooth = digital.levelTriangle = digital.levelRectangle = 0;
        digital.levelRandom = 0;
        multi.*row.level = 0.5f;
        digitalLevel(digital, row.level) = 0.5f;
        multi.phase = digital.phase = 1.0 / 32; // clear of the edges of the doubled sawtooth
        const std::vector<float> a = Run(multi, 8);
        const std::vector<float> b = Run(digital, 8);
        for (int k = 0; k < 8; ++k) {
            const double x = 1.0 / 32 + k * 0.125;
            EXPECT_NEAR(a[k], 0.5 * row.wave(x), 2e-3) << row.name << " band-limited at " << x;
            EXPECT_NEAR(b[k], 0.5 * row.wave(x), 2e-3) << row.name << " digital at " << x;
        }
    }

    // The random share changes at each half cycle like the random LFO.
    BLfoMultiDigital digital;
    Start(digital, 0.25);
    digital.levelSine = digital.levelSawtooth = digital.levelTriangle = digital.levelRectangle = 0;
    digital.levelRandom = 1;
    digital.phase = 0.01;
    const std::vector<float> values = Run(digital, 8);
    for (int k = 0; k < 8; k += 2)
        EXPECT_EQ(values[k], values[k + 1]) << k;
    EXPECT_NE(values[1], values[2]);
}

TEST_F(LfoTest, NormalizeScalesOnlyALoudMix)
{
    struct Row {
        float levels[5]; // sine, sawtooth, triangle, rectangle, random
        double scale;
    } rows[] = {
        {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1 / 2.5},
        {{-1.0f, 0.0f, 0.5f, 0.0f, 0.5f}, 1 / 2.0}, // magnitudes count
        {{0.3f, 0.2f, 0.1f, 0.1f, 0.1f}, 1.0},     // below 1: left alone
    };
    for (const Row& row : rows) {
        BLfoMulti plain, scaled;
        for (BLfoMulti* lfo : {&plain, &scaled}) {
            Start(*lfo, 0.07);
            lfo->levelSine = row.levels[0];
            lfo->levelSawtooth = row.levels[1];
            lfo->levelTriangle = row.levels[2];
            lfo->levelRectangle = row.levels[3];
            lfo->levelRandom = row.levels[4];
            lfo->SeedRandom(99);
        }
        scaled.normalize = true;
        const std::vector<float> a = Run(plain, 20);
        const std::vector<float> b = Run(scaled, 20);
        for (int k = 0; k < 20; ++k)
            EXPECT_NEAR(b[k], a[k] * row.scale, 1e-6) << row.scale << " at " << k;
    }
}

// A voice's copy keeps its own draws: CopyState takes the position (phase and fade-in) and
// CopyCoefficients the rate, neither the random value, the draw state nor the next draw's phase;
// the multi-wave LFOs also keep their levels and normalisation.
TEST_F(LfoTest, CopiesBetweenRandomLfosLeaveTheReceiversDraws)
{
    const auto keepsDraws = []<class Lfo>(Lfo& from, Lfo& to, auto prepare) {
        for (Lfo* lfo : {&from, &to}) {
            Start(*lfo, 0.3);
            prepare(*lfo, lfo == &from);
        }
        to.SeedRandom(4242);
        to.phaseIncrement = 0.1;
        Run(from, 5);
        const std::uint32_t state = to.randomState;
        const float value = to.randomValue;
        const double trigger = to.switchPhase;
        to.CopyState(&from);
        to.CopyCoefficients(&from);
        EXPECT_EQ(to.phase, from.phase);
        EXPECT_EQ(to.fadeRemaining, from.fadeRemaining);
        EXPECT_EQ(to.phaseIncrement, 0.3);
        EXPECT_EQ(to.randomState, state);
        EXPECT_EQ(to.randomValue, value);
        EXPECT_EQ(to.switchPhase, trigger);
        EXPECT_NE(Run(to, 12), Run(from, 12)) << "each draws from its own state";
    };
    BLfoChaotic chaotic[2];
    keepsDraws(chaotic[0], chaotic[1], [](BLfoChaotic&, bool) {});
    BLfoMulti multi[2];
    keepsDraws(multi[0], multi[1], [](BLfoMulti& lfo, bool from) {
        lfo.levelSine = from ? 0.25f : 0.0f;
        lfo.levelSawtooth = lfo.levelTriangle = lfo.levelRectangle = 0;
        lfo.levelRandom = 1;
        lfo.normalize = from;
    });
    EXPECT_EQ(multi[1].levelSine, 0.0f);
    EXPECT_FALSE(multi[1].normalize);
}

} // namespace
