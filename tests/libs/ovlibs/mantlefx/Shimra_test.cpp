// The flanger core: its internal rate and latency per host rate, the echo of its voice at the
// period of its pitch measured at the output, how its chord, mode and parameters apply while
// suspended and while running, its LFO's tempo sync and reset, and its display texts.

#include "mantlefx/Shimra.h"

#include "CoreRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>

namespace {

using namespace mantlefx_test;
using ov::mantlefx::dsp::Shimra;

std::unique_ptr<Shimra> makeShimra(float rate)
{
    auto core = std::make_unique<Shimra>();
    EXPECT_TRUE(core->onInit());
    EXPECT_TRUE(core->onSetSampleRate(rate, 32));
    for (unsigned i = 0; i < Shimra::kNumParameters; ++i)
        core->setParameter(i, 0.0f);
    core->onBPMChanged(120.0);
    return core;
}

void start(Shimra& core)
{
    core.onReset();
    core.onResume();
}

TEST(Shimra, InternalRateBlockRampsAndLatencyFollowTheHostRate)
{
    const struct {
        float host, internal;
        int block, parameterSteps, chordSteps, latency;
    } rows[] = {
        {22050.0f, 44100.0f, 64, 10, 7, 16}, {44100.0f, 88200.0f, 64, 21, 14, 16},
        {48000.0f, 96000.0f, 64, 23, 15, 16}, {88200.0f, 88200.0f, 32, 41, 28, 0},
        {96000.0f, 96000.0f, 32, 45, 30, 0},  {192000.0f, 96000.0f, 16, 90, 60, 32},
        {352800.0f, 44100.0f, 4, 165, 110, 128}, {384000.0f, 48000.0f, 4, 180, 120, 128},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        auto core = makeShimra(row.host);
        EXPECT_FLOAT_EQ(core->getShimraInternalRate(), row.internal);
        EXPECT_EQ(core->getShimraInternalBlock(), row.block);
        EXPECT_EQ(core->parameterSmoother().rampTicks, row.parameterSteps);
        EXPECT_EQ(core->chordSmoother().rampTicks, row.chordSteps);
        EXPECT_EQ(core->getInternalLatency(), row.latency);
        EXPECT_EQ(core->isResampling(), row.host != row.internal);
        EXPECT_DOUBLE_EQ(core->voice(0).getSampleRate(), row.internal);
    }
}

// One voice, no modulation, feedback or damping: the wet output is half the input plus half the
// input one pitch period later.
TEST(Shimra, VoiceEchoesTheInputOnePitchPeriodLater)
{
    constexpr double kPitch = 220.0; // Pitch 45 / 96
    for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        auto core = makeShimra(rate);
        core->setParameter(Shimra::Pitch, 45.0f / 96.0f);
        core->setParameter(Shimra::Mix, 1.0f);
        start(*core);
        ASSERT_NEAR(core->getPitch(), kPitch, 0.02);
        Stereo in(4096);
        in.left[100] = 1.0f;
        in.right[100] = -1.0f;
        const Stereo out = run(*core, in);
        const auto peakIn = [&](std::size_t from, std::size_t to) {
            std::size_t best = from;
            for (std::size_t i = from; i < to; ++i)
                if (std::fabs(out.left[i]) > std::fabs(out.left[best]))
                    best = i;
            return best;
        };
        const std::size_t direct = peakIn(0, 300);
        const std::size_t echo = peakIn(direct + 20, 4096);
        EXPECT_EQ(direct, 100u + static_cast<std::size_t>(core->getInternalLatency()));
        // The tap reads the line one frame short of its base delay, at the internal rate.
        const double internal = core->getShimraInternalRate();
        EXPECT_NEAR(static_cast<double>(echo - direct), (internal / core->getPitch() - 1.0) * rate / internal, 1.0);
        // A resampled impulse spreads over 1 / ratio frames; the echo reads between frames.
        const double scale = std::min(1.0, internal / rate);
        EXPECT_NEAR(out.left[direct], 0.5 * scale, 0.08 * scale);
        EXPECT_GT(out.left[echo], 0.3 * scale);
        EXPECT_NEAR(out.right[echo], -out.left[echo], 1e-6) << "width 0: no crosstalk";
    }
}

TEST(Shimra, ParameterValuesReachTheirDependentValues)
{
    auto core = makeShimra(44100.0f);
    EXPECT_EQ(core->getChord(), Shimra::Major);
    EXPECT_EQ(core->getMode(), Shimra::Standard);
    EXPECT_EQ(core->getScanShape(), 0);
    EXPECT_DOUBLE_EQ(core->getInputGain(), 1.0) << "feedback 0";
    EXPECT_DOUBLE_EQ(core->getFeedbackGain(0), 0.0);
    EXPECT_DOUBLE_EQ(core->getShelfGain(), 1.0) << "a flat shelf";

    const struct {
        float voices;
        double gains[4];
    } voiceRows[] = {{0.0f, {1, 0, 0, 0}}, {1.0f / 3.0f, {1, 1, 0, 0}}, {0.5f, {1, 1, std::sqrt(0.5), 0}}, {1.0f, {1, 1, 1, 1}}};
    for (const auto& row : voiceRows) {
        core->setParameter(Shimra::Voices, row.voices);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(core->getVoiceGain(i), row.gains[i], 1e-6) << row.voices << " voice " << i;
    }
    for (const auto& [width, minus] : {std::pair{0.0f, 0.0}, std::pair{0.05f, 0.25}, std::pair{0.1f, 0.5}, std::pair{1.0f, 0.5}}) {
        core->setParameter(Shimra::Width, width);
        EXPECT_NEAR(core->getMinusPathWeight(), minus, 1e-7) << width;
        EXPECT_NEAR(core->getPlusPathWeight(), 1.0 - minus, 1e-7) << width;
    }
    core->setParameter(Shimra::Feedback, 1.0f);
    EXPECT_GT(core->getFeedbackGain(0), 0.9);
    EXPECT_NEAR(core->getInputGain(), std::pow(1.0 - core->getFeedbackGain(0), 0.25), 1e-12);
    EXPECT_NEAR(core->getShelfGain(), std::max(0.1, 1.0 - core->getFeedbackGain(0)), 1e-12);

    for (const auto& [value, chord] : {std::pair{0.999f, Shimra::Unison}, std::pair{1.0f, Shimra::Unison},
                                       std::pair{0.5f, Shimra::Whole}, std::pair{0.0f, Shimra::Major}}) {
        core->setParameter(Shimra::Chord, value);
        EXPECT_EQ(core->getChord(), chord) << value;
    }
    // Voice i's delay is one period of the pitch times its chord ratio.
    core->setParameter(Shimra::Chord, 18.0f / 24.0f + 0.01f);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(core->voice(i).getDelayTime(), 1.0 / (core->getPitch() * (i == 0 ? 1.0 : Shimra::chordRatios(Shimra::Octave)[i - 1])),
                    1e-9);
}

// The feedback gain is 0.999 sin(pi f / 2) to the power 2^(-(96 p - 48) / 12): to the bit, at
// the ends of the pitch range where 96 p - 48 is exact and past them, where it is not.
TEST(Shimra, FeedbackGainFollowsThePitchToTheBit)
{
    auto core = makeShimra(44100.0f);
    core->setParameter(Shimra::Feedback, 0.5f);
    const double base = std::log(0.999 * std::sin(std::numbers::pi * 0.5 / 2.0));
    for (const float pitch : {0.5f, 1.0f, 0.0f, -0.0f, -0.25f, 0x1p-29f, std::nextafter(0x1p-29f, 0.0f), -0x1.234p-40f,
                              1e-45f, 0x1p20f, std::nextafter(0x1p20f, 1e30f), 3e7f}) {
        core->setParameter(Shimra::Pitch, pitch);
        const double p = pitch;
        const double expected = std::exp(base / std::exp2((p * 96.0 - 48.0) / 12.0));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(core->getFeedbackGain(0)), std::bit_cast<std::uint64_t>(expected))
            << pitch;
    }
}

// Suspended, a chord or mode change applies at once; running, the chord glides over about
// 10 ms and the mode weights cross-fade over the parameter ramp.
TEST(Shimra, ChordAndModeGlideWhileRunning)
{
    auto core = makeShimra(44100.0f);
    core->setParameter(Shimra::Amount, 1.0f);
    core->setParameter(Shimra::Mode, 0.5f); // Thru Zero, at once
    EXPECT_EQ(core->parameterSmoother().values[Shimra::kThruZeroLane], 1.0f);
    start(*core);

    const double before = core->voice(3).getDelayTime();
    core->setParameter(Shimra::Chord, 18.0f / 24.0f + 0.01f);
    core->setParameter(Shimra::Mode, 1.0f); // Scan
    EXPECT_EQ(core->voice(3).getDelayTime(), before) << "nothing moves before the next control step";
    const Stereo in = noise(32);
    const int chordSteps = core->chordSmoother().rampTicks;
    const int parameterSteps = core->parameterSmoother().rampTicks;
    std::vector<double> delays;
    for (int tick = 0; tick < parameterSteps + 1; ++tick) {
        run(*core, in);
        delays.push_back(core->voice(3).getDelayTime());
        if (tick + 1 < parameterSteps) {
            EXPECT_GT(core->parameterSmoother().values[Shimra::kScanLane], 0.0f);
            EXPECT_LT(core->parameterSmoother().values[Shimra::kScanLane], 1.0f);
        }
    }
    const double target = 1.0 / (core->getPitch() * 8.0);
    for (int tick = 1; tick + 1 < chordSteps; ++tick)
        EXPECT_LT(delays[tick], delays[tick - 1]) << "gliding down, tick " << tick;
    EXPECT_NEAR(delays[chordSteps], target, 1e-12);
    EXPECT_EQ(core->parameterSmoother().values[Shimra::kScanLane], 1.0f);
    EXPECT_EQ(core->getDepthFactor(), 0.0) << "scan: the delays stand still";

    // The same chord again starts nothing.
    core->setParameter(Shimra::Chord, 18.0f / 24.0f + 0.02f);
    EXPECT_FALSE(core->chordSmoother().startRequested);
}

TEST(Shimra, LfoFollowsTheTempoAndRestartsWhenSyncedOnReset)
{
    auto core = makeShimra(44100.0f);
    core->setParameter(Shimra::Sync, 1.0f);
    core->setParameter(Shimra::SyncNumerator, 0.0f);        // 1
    core->setParameter(Shimra::SyncDenominator, 2.0f / 7.0f + 0.01f); // 4
    core->setParameter(Shimra::SyncMode, 0.0f);             // Straight
    start(*core);
    run(*core, noise(64));
    EXPECT_NEAR(core->lfo().getCurrentFrequency(), 2.0, 1e-12) << "a quarter at 120 BPM";
    core->onBPMChanged(90.0);
    run(*core, noise(64));
    EXPECT_NEAR(core->lfo().getCurrentFrequency(), 1.5, 1e-12);

    core->onReset();
    EXPECT_EQ(core->lfo().getPhase(), 0.0);
    EXPECT_DOUBLE_EQ(core->getFollower(), 1.0) << "-triangle(0): on its target";

    core->setParameter(Shimra::Sync, 0.0f);
    run(*core, noise(6400));
    const double phase = core->lfo().getPhase();
    core->onReset();
    EXPECT_EQ(core->lfo().getPhase(), phase) << "a free LFO runs on through a reset";
}

// Values beyond 1 select the last choice of a discrete setting, infinity as well: converted to
// an int before its clamp, an infinite value used to index past the chord table.
TEST(Shimra, ChoicesBeyondTheirRangeTakeTheLastChoice)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const float v : {1.0f, 1e20f, inf}) {
        SCOPED_TRACE(v);
        auto core = makeShimra(44100.0f);
        for (const unsigned index : {Shimra::Chord, Shimra::Mode, Shimra::ScanMode, Shimra::SyncMode,
                                     Shimra::SyncNumerator, Shimra::SyncDenominator})
            core->setParameter(index, v);
        EXPECT_EQ(core->getChord(), Shimra::Unison);
        EXPECT_EQ(core->getMode(), Shimra::Scan);
        EXPECT_EQ(core->getScanShape(), 2);
        EXPECT_EQ(core->lfo().getSyncNumerator(), 64);
        EXPECT_EQ(core->lfo().getSyncDenominator(), 64);
        EXPECT_EQ(core->getParameterString(Shimra::Chord, v), "Unison");
        EXPECT_EQ(core->getParameterString(Shimra::SyncMode, v), "Septuplet");
        EXPECT_EQ(core->getParameterString(Shimra::SyncNumerator, v), "64");
        EXPECT_EQ(core->getParameterString(Shimra::SyncDenominator, v), "64");
        start(*core);
        EXPECT_TRUE(allFinite(run(*core, noise(2048)), 8.0f));
    }
}

// A pitch or rate that is NaN or infinite reaches the power's integer part as it is; under the
// sanitizer build this shows that its conversion is defined.
TEST(Shimra, NonFinitePitchesAndRatesRender)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const float v : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        SCOPED_TRACE(v);
        auto core = makeShimra(44100.0f);
        core->setParameter(Shimra::Pitch, v);
        core->setParameter(Shimra::Rate, v);
        start(*core);
        EXPECT_EQ(run(*core, noise(512)).left.size(), 512u);
    }
}

TEST(Shimra, DisplayTexts)
{
    const Shimra core;
    const struct {
        unsigned index;
        float value;
        const char* text;
    } rows[] = {
        {Shimra::Pitch, 0.5f, "C3"},        {Shimra::Pitch, 0.0f, "C-1"},        {Shimra::Pitch, 1.0f, "C7"},
        {Shimra::Rate, 0.0f, "0.006 Hz"},   {Shimra::Rate, 1.0f, "16.352 Hz"},   {Shimra::Voices, 0.0f, "1.00"},
        {Shimra::SyncNumerator, 1.0f, "64"}, {Shimra::SyncDenominator, 1.0f, "64"}, {Shimra::Invert, 0.5f, "On"},
        {Shimra::Invert, 0.49f, "Off"},     {Shimra::Chord, 0.999f, "Unison"},   {Shimra::Chord, 0.0f, "Major"},
        {Shimra::Chord, 9.5f / 24.0f, "Quartal"}, {Shimra::Mode, 0.5f, "Thru Zero"}, {Shimra::ScanMode, 1.0f, "Saw Down"},
        {Shimra::SyncMode, 0.5f, "Triplet"}, {Shimra::Mix, 0.25f, "25.0 %"},     {20, 0.5f, "50.0 %"},
        {Shimra::Pitch, std::numeric_limits<float>::quiet_NaN(), "C-1"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(core.getParameterString(row.index, row.value), row.text) << row.index << " " << row.value;
    // Past int's range the note holds at its ends (the sanitizer build shows no undefined conversion).
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(core.getParameterString(Shimra::Pitch, inf), core.getParameterString(Shimra::Pitch, 1e30f));
    EXPECT_EQ(core.getParameterString(Shimra::Pitch, -inf), core.getParameterString(Shimra::Pitch, -1e30f));
}

} // namespace
