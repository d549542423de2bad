#include "Engine/Machine/BToneMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// The DC filter runs its feedback over pairs of frames, which rounds otherwise than one frame at
// a time. Against the recursion in double precision (the same coefficients), its error stays
// within the frame-by-frame float filter's (and a margin), and does not grow over a long run,
// also at 192 kHz, where the poles lie closest to 1. Block lengths that leave a tail and three
// channels (a pair and a single) take every path, and the AVX2 and SSE2 forms agree bit for bit.
TEST(BToneMachine, DCFilterPairsStayWithTheSerialRecursion) {
    struct Row {
        float rate;
        int channels;
        int block;
        int seconds;
    } rows[] = {{22050.0f, 1, 1024, 60}, {44100.0f, 2, 517, 20}, {192000.0f, 3, 1024, 20}, {192000.0f, 2, 33, 4}};
    for (const Row& row : rows) {
        BToneMachine machine;
        machine.Initialize(row.rate);
        machine.dcFilter = true;
        BToneMachine::DCFilter narrow = machine.dcFilterState;
        const auto& k = machine.dcFilterState;
        const int frames = static_cast<int>(row.rate) * row.seconds;
        struct Ref {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            float fx1 = 0, fx2 = 0, fy1 = 0, fy2 = 0;
        };
        std::vector<Ref> ref(static_cast<std::size_t>(row.channels));
        // Errors against the double recursion, per quarter of the run: the filter's and the
        // frame-by-frame float filter's.
        double paired[4] = {};
        double serial[4] = {};
        bool same = true;
        std::uint32_t state = 99u;
        const auto width = static_cast<std::size_t>(row.channels);
        std::vector<std::vector<float>> in(width, std::vector<float>(1024));
        std::vector<std::vector<float>> wide = in, other = in;
        std::vector<float*> out(width), otherOut(width);
        BProcessData data;
        for (int start = 0; start < frames; start += row.block) {
            const int n = std::min(row.block, frames - start);
            for (std::size_t c = 0; c < width; ++c) {
                for (int i = 0; i < n; ++i) {
                    state = state * 1664525u + 1013904223u;
                    const double noise = static_cast<double>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) / (1 << 23);
                    // Noise, a large offset and a slow swing that the filter must follow.
                    in[c][i] = static_cast<float>(0.3 * noise + 0.5 + 0.4 * std::sin((start + i) * 1e-4 * (c + 1.0)));
                }
                wide[c] = other[c] = in[c];
                out[c] = wide[c].data();
                otherOut[c] = other[c].data();
            }
            audioSide([&] {
                machine.DoDCFiltering(data, n, row.channels, out.data());
                narrow.Run(otherOut.data(), row.channels, n, false);
            });
            for (std::size_t c = 0; c < width; ++c)
                for (int i = 0; i < n; ++i) {
                    Ref& r = ref[c];
                    const double x = in[c][i];
                    const double y = k.b0 * x + k.b1 * r.x1 + k.b2 * r.x2 + k.a1 * r.y1 + k.a2 * r.y2;
                    r.x2 = r.x1;
                    r.x1 = x;
                    r.y2 = r.y1;
                    r.y1 = y;
                    const float fx = in[c][i];
                    const float fy = k.b0 * fx + k.b1 * r.fx1 + k.b2 * r.fx2 + k.a1 * r.fy1 + k.a2 * r.fy2;
                    r.fx2 = r.fx1;
                    r.fx1 = fx;
                    r.fy2 = r.fy1;
                    r.fy1 = fy;
                    const auto quarter = static_cast<std::size_t>(4LL * (start + i) / frames);
                    paired[quarter] = std::max(paired[quarter], std::fabs(wide[c][i] - y));
                    serial[quarter] = std::max(serial[quarter], std::fabs(static_cast<double>(fy) - y));
                    same = same && std::bit_cast<std::uint32_t>(wide[c][i]) == std::bit_cast<std::uint32_t>(other[c][i]);
                }
        }
        const std::string what = std::to_string(row.rate) + " Hz, " + std::to_string(row.channels) +
                                 " channels, blocks of " + std::to_string(row.block);
        EXPECT_TRUE(same) << what;
        const double serialMax = *std::max_element(std::begin(serial), std::end(serial));
        for (int q = 0; q < 4; ++q)
            EXPECT_LE(paired[q], 1.25 * serialMax + 1e-6) << what << ", quarter " << q;
        EXPECT_LE(paired[3], 2.0 * paired[0] + 1e-6) << what << ": the error grows";
    }
}

} // namespace
