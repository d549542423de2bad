#include "Engine/Machine/BToneMachine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "GrainMachineTestSupport.h"

namespace {

using tessora::test::Cents;
using tessora::test::GrainRig;
using tessora::test::MeasureHz;

// The period sets the pitch: engine rate over the integer period (a 440 Hz note at 44.1 kHz has
// a period of 100 and plays 441 Hz), whatever the speed at which the target moves.
TEST(BToneMachine, PlaysTheRateOverItsIntegerPeriod) {
    for (int rate : {44100, 96000})
        for (double speed : {0.5, 1.0, 2.0}) {
            GrainRig rig(rate);
            const int frames = rate * 2;
            rig.UseSine(440.0, frames);
            rig.MarkPeriods(440.0, frames);
            BToneMachine machine;
            machine.Initialize(static_cast<float>(rate));
            machine.SetSpeed(speed);
            machine.period = static_cast<int>(std::trunc(rate / 440.0 + 0.5));
            rig.Attach(machine);
            std::vector<float> rendered;
            rig.Render(machine, rate / 2,
                       [&](int& n) { machine.FillBufferFast_fwd(*rig.data, rig.voice, rig.out, n); }, &rendered);
            const std::string what = std::to_string(rate) + " Hz, speed " + std::to_string(speed);
            ASSERT_EQ(rendered.size(), static_cast<std::size_t>(rate / 2)) << what;
            const double target = static_cast<double>(rate) / machine.period;
            EXPECT_LT(std::fabs(Cents(MeasureHz(rendered, rate, machine.period), target)), 1.0) << what;
            if (rate == 44100) {
                EXPECT_EQ(target, 441.0);
            }
        }
}

// The source runs out after length / speed frames of target motion.
TEST(BToneMachine, EndsWhenTheTargetLeavesTheTable) {
    GrainRig rig;
    rig.UseSine(441.0, 44100);
    rig.MarkPeriods(441.0, 44100);
    BToneMachine machine;
    machine.Initialize(44100.0f);
    machine.SetSpeed(2.0);
    machine.period = 100;
    rig.Attach(machine);
    const int produced = rig.Render(machine, 4 * 44100, [&](int& n) {
        machine.FillBufferFast_fwd(*rig.data, rig.voice, rig.out, n);
    });
    EXPECT_TRUE(machine.endReached);
    EXPECT_NEAR(produced, 22050, 100);
}

// A pitch factor of 0 is taken as 0.001: grains a thousand periods long, cut at the table end.
// Without motion the morph stays on the current period.
TEST(BToneMachine, PitchFactorFloorAndStillTarget) {
    GrainRig rig;
    rig.UseSine(441.0, 20000);
    rig.MarkPeriods(441.0, 20000);
    BToneMachine machine;
    machine.Initialize(44100.0f);
    machine.SetSpeed(0.0);
    machine.period = 100;
    rig.Attach(machine, 1000.0);
    EXPECT_EQ(machine.nextGrainIndex, -1);
    EXPECT_EQ(machine.periodStart, BToneMachine::kNotStarted);
    std::vector<float> zeros(BMachineBase::kModulationValues, 0.0f);
    machine.pitchModulationData = zeros.data();
    int frames = 256;
    audioSide([&] { machine.FillBufferFast_fwd(*rig.data, rig.voice, rig.out, frames); });
    EXPECT_EQ(frames, 0);
    EXPECT_FLOAT_EQ(machine.pitchFactor, 0.001f);
    EXPECT_LE(machine.grainPos[0] + machine.grainLength[0], 20000.0f);
    EXPECT_GT(machine.grainLength[0], 10000.0f);
    EXPECT_EQ(machine.nextGrainIndex, machine.grainIndex);
    EXPECT_EQ(machine.morphStep, 0.0f);
    EXPECT_EQ(machine.GetCurTargetPos(), 1000.0);
}

// The DC filter: off leaves the block alone; on removes a constant offset and passes the band.
TEST(BToneMachine, DCFilterRemovesTheOffsetOnly) {
    auto run = [](bool on, const std::function<float(int)>& signal, int frames) {
        BToneMachine machine;
        machine.Initialize(44100.0f);
        machine.dcFilter = on;
        BProcessData data;
        std::vector<float> block(1024);
        float* out[1] = {block.data()};
        std::vector<float> all;
        for (int start = 0; start < frames; start += 1024) {
            for (int i = 0; i < 1024; ++i)
                block[i] = signal(start + i);
            audioSide([&] { machine.DoDCFiltering(data, 1024, 1, out); });
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    };
    const auto dc = [](int) { return 1.0f; };
    const auto tone = [](int i) { return static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 44100.0)); };
    const auto nyquist = [](int i) { return i % 2 == 0 ? 1.0f : -1.0f; };

    EXPECT_EQ(run(false, dc, 1024).back(), 1.0f);
    EXPECT_LT(std::fabs(run(true, dc, 44100).back()), 1e-3f);
    const std::vector<float> band = run(true, tone, 8192);
    float peak = 0.0f;
    for (std::size_t i = 4096; i < band.size(); ++i)
        peak = std::max(peak, std::fabs(band[i]));
    EXPECT_NEAR(peak, 1.0f, 0.01f);
    EXPECT_NEAR(std::fabs(run(true, nyquist, 8192).back()), 1.0f, 1e-3f);

    BToneMachine machine;
    machine.Initialize(44100.0f);
    BToneMachine copy;
    copy.CopyCoefficients(&machine);
    EXPECT_EQ(copy.dcFilterState.b0, machine.dcFilterState.b0);
    EXPECT_EQ(copy.dcFilterState.a2, machine.dcFilterState.a2);
}

} // namespace

namespace {

// Rendered output, fingerprinted, over periods, speeds, smoothings and block sizes that put the
// periods, their tails and the next pair across cache blocks and the sample's end, the morph
// rising at several rates. The values were taken from the renderer that copied every period and
// tail and stepped the morph weight frame by frame: audio held as float channels (mixed in
// place) and the same frames stored in a file (read through the cache's blocks) give the same
// fingerprint, and the read window ends where the copying reads left it.
TEST(BToneMachine, CopyingPathOutputIsFingerprinted) {
    tessora::test::TempDir dir;
    struct Row {
        int rate;
        int channels;
        int period;
        double speed;
        float smoothing;
        int block;
        std::uint64_t expected;
    } rows[] = {
        {44100, 2, 100, 1.0, 0.5f, 1024, 3270290906385338867ull},
        {44100, 1, 157, 0.9, 0.6f, 517, 7737205007866767500ull},
        {44100, 2, 16, 2.5, 1.0f, 1024, 4801941502116493706ull},
        {96000, 2, 218, 1.0, 0.5f, 700, 5619183086536959661ull},
        {96000, 3, 333, 0.25, 0.1f, 1024, 16137230845811653658ull},
        {44100, 2, 90, 1.7, 0.8f, 33, 14861804876871680076ull},
    };
    for (const Row& row : rows)
        for (bool stored : {false, true}) {
            GrainRig rig(row.rate);
            const int frames = row.rate;
            // Noise from integer arithmetic alone, different at every frame and channel, so that
            // a frame read from the wrong place shows.
            std::vector<float> planar(static_cast<std::size_t>(row.channels) * frames);
            std::uint32_t state = 4242u;
            for (float& x : planar) {
                state = state * 1664525u + 1013904223u;
                x = static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
            }
            if (stored)
                rig.UseStoredFrames(dir, planar, frames, row.channels);
            else
                rig.UseFrames(planar, frames, row.channels);
            rig.MarkPeriods(220.0, frames);
            BToneMachine tone;
            tone.Initialize(static_cast<float>(row.rate));
            tone.smoothing = row.smoothing;
            tone.period = row.period;
            tone.SetSpeed(row.speed);
            rig.Attach(tone);
            tone.endPos = frames;
            std::uint64_t hash = 1469598103934665603ull;
            auto mix = [&](std::uint32_t v) {
                hash ^= v;
                hash *= 1099511628211ull;
            };
            rig.Render(
                tone, 5 * frames,
                [&](int& n) {
                    const int asked = n;
                    tone.FillBufferFast_fwd(*rig.data, rig.voice, rig.out, n);
                    for (int c = 0; c < row.channels; ++c)
                        for (int i = 0; i < asked - n; ++i)
                            mix(std::bit_cast<std::uint32_t>(rig.out[c][i]));
                    mix(static_cast<std::uint32_t>(asked - n));
                    const auto& window = rig.cache.ReadWindow(rig.cache.readerSlot);
                    mix(static_cast<std::uint32_t>(window.first));
                    mix(static_cast<std::uint32_t>(window.Last()));
                },
                nullptr, row.block);
            EXPECT_TRUE(tone.endReached);
            EXPECT_EQ(hash, row.expected) << row.rate << " Hz, " << row.channels << " channels, period " << row.period
                                          << ", speed " << row.speed << ", blocks of " << row.block
                                          << (stored ? ", stored" : ", float-held");
        }
}

} // namespace
