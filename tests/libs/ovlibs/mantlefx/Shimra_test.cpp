// The flanger core: its internal rate and latency per host rate, the echo of its voice at the
// period of its pitch measured at the output, how its chord, mode and parameters apply while
// suspended and while running, its LFO's tempo sync and reset, and its display texts.

#include "mantlefx/Shimra.h"

#include "CoreRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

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

// The output's bits over settings (at rest, thru-zero, ramps of the pitch alone and of
// several parameters, a reset while running), host rates and call sizes: a fingerprint of each
// run, so that a change of the render paths that moves any bit shows. (Scan mode starts from a random
// phase; the same-output tables across the render paths cover it.)
TEST(Shimra, OutputBitsHoldOverSettingsRatesAndCallSizes)
{
    constexpr std::size_t kFrames = 3000;
    const Stereo in = noise(kFrames, 0.5f, 7);
    const auto fingerprint = [&](int setting, float rate, unsigned call) {
        auto core = makeShimra(rate);
        for (const auto& [index, value] : {std::pair{Shimra::Amount, 0.7f}, std::pair{Shimra::Feedback, 0.5f},
                                           std::pair{Shimra::Mix, 0.6f}, std::pair{Shimra::Width, 0.5f},
                                           std::pair{Shimra::Voices, 1.0f}, std::pair{Shimra::Damping, 0.4f},
                                           std::pair{Shimra::Pitch, 0.5f}, std::pair{Shimra::Offset, 0.5f},
                                           std::pair{Shimra::Rate, 0.6f}, std::pair{Shimra::Sync, 1.0f}})
            core->setParameter(index, value);
        if (setting == 1)
            core->setParameter(Shimra::Mode, 0.5f);
        start(*core);
        Stereo out(kFrames);
        std::uint64_t hash = 14695981039346656037ull;
        for (std::size_t at = 0; at < kFrames; at += call) {
            if (at <= 1000 && at + call > 1000 && setting == 2)
                core->setParameter(Shimra::Pitch, 0.56f);
            if (at <= 1500 && at + call > 1500 && setting == 2) {
                core->setParameter(Shimra::Amount, 0.3f);
                core->setParameter(Shimra::Mix, 0.9f);
                core->setParameter(Shimra::Feedback, 0.8f);
            }
            if (at <= 1200 && at + call > 1200 && setting == 3)
                core->onReset();
            if (at % 32 < call || call >= 32)
                core->processControlRate();
            const unsigned n = static_cast<unsigned>(std::min<std::size_t>(call, kFrames - at));
            const float* ip[2] = {in.left.data() + at, in.right.data() + at};
            float* op[2] = {out.left.data() + at, out.right.data() + at};
            core->processAudio(ip, op, n, nullptr, 0);
        }
        for (std::size_t i = 0; i < kFrames; ++i)
            for (float v : {out.left[i], out.right[i]})
                hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ull;
        return hash;
    };
    const float rates[] = {44100.0f, 96000.0f, 192000.0f};
    const unsigned calls[] = {1, 31, 32, 33, 1000};
    // Taken from the render paths as they stood. Without ramps (at rest, thru-zero) the bits do
    // not depend on the call size: one value a rate.
    const std::uint64_t steady[2][3] = {
        {0x9f7e56ee81b03eacull, 0xfadd6009e5330f58ull, 0xd101d2eac6bb2ea4ull},
        {0x443f4c5a9b7f07dull, 0xdb336cd726824fdfull, 0x1fbcd8b0227deb71ull},
    };
    const std::uint64_t ramped[2][3][5] = {
        {{0x80be276cb6b12020ull, 0x2e7235e329673cb1ull, 0x5c2a2460bbed86eull, 0x705bc85abc326d24ull, 0x652383a5900edcd7ull},
         {0x9e831db94a6a1e64ull, 0xded32ac729f4cc8aull, 0xee754cd67da7ec2aull, 0x9f1c9982da74763ull, 0x5303af5f0d42c538ull},
         {0x738356c9a1872dedull, 0x5fb96401e84ae94dull, 0xde9e300ac48f4aebull, 0x7e19d2de67b81871ull, 0x6c502bbd549ebe04ull}},
        {{0x74bad6bd09519f81ull, 0x4e34845df17a2514ull, 0x130749ba8aca23c2ull, 0x6aec54b732229b4cull, 0xc084846c40c84f23ull},
         {0xc51446ba0b1b0486ull, 0xf053c059082622f8ull, 0xcf879c61e14adfacull, 0x1529dcb9ab36ad10ull, 0xf9eac550c62103ceull},
         {0xb16ba2e81a14ffbdull, 0x18652f6056932153ull, 0x87c30570e9aed619ull, 0x11187776b26a5873ull, 0x4a9579da2082a28ull}},
    };
    for (int setting = 0; setting < 4; ++setting)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c) {
                const std::uint64_t expected = setting < 2 ? steady[setting][r] : ramped[setting - 2][r][c];
                EXPECT_EQ(fingerprint(setting, rates[r], calls[c]), expected)
                    << "setting " << setting << " at " << rates[r] << ", calls of " << calls[c] << ": 0x" << std::hex
                    << fingerprint(setting, rates[r], calls[c]) << "ull";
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
