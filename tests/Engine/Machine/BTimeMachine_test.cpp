#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "GrainMachineTestSupport.h"

namespace {

using tessora::test::Cents;
using tessora::test::GrainRig;
using tessora::test::MeasureHz;

TEST(BTimeMachine, GrainLengthAndItsModulation) {
    BTimeMachine machine;
    machine.Initialize(44100.0f);
    struct Row {
        float ms;
        float modulation;
        int samples;
    } rows[] = {
        {0.1f, 0.0f, 16},   // 0.3 ms = 13 samples, raised to 16
        {500.0f, 0.0f, 4410}, // held at 100 ms
        {10.0f, 0.0f, 441},
        {10.0f, 1.0f, 4410},  // +1: the top of the range, 100 ms
        {10.0f, -1.0f, 16},   // -1: 0.3 ms, at least 16 samples
        {10.0f, 0.0005f, 441}, // below the memo's threshold
    };
    for (const Row& row : rows) {
        machine.SetPreferredGrainLengthMS(row.ms);
        EXPECT_EQ(machine.GrainLengthFor(row.modulation), row.samples) << row.ms << " ms, " << row.modulation;
    }
    EXPECT_EQ(BTimeMachine::logGrainSizeLow, static_cast<double>(static_cast<float>(std::log(0.3))));
    EXPECT_EQ(BTimeMachine::logGrainSizeRange, static_cast<double>(static_cast<float>(std::log(100.0 / 0.3))));
}

// The grid cell holding the target, the crossfade as a fraction of the grain (at least a frame),
// and the leap of the marker mode, 8 segments ahead below a quarter speed.
TEST(BTimeMachine, GridCellsCrossfadesAndMarkerLeaps) {
    GrainRig rig;
    std::vector<tessora::test::Marker> markers;
    for (int k = 0; k < 100; ++k)
        markers.push_back({k * 100, 1.0f});
    rig.SetMarkers(markers, 10000);
    struct Row {
        const char* name;
        bool hiQuality;
        float smoothing;
        double speed;
        double target;
        int grainPos;
        float grainLength;
        float fadeLength;
    } rows[] = {
        {"grid", false, 1.0f, 1.0, 2500.7, 2000, 1000.0f, 1000.0f},
        {"smooth 0 still fades a frame", false, 0.0f, 1.0, 2500.7, 2000, 1000.0f, 1.0f},
        {"half smoothing", false, 0.5f, 1.0, 999.0, 0, 1000.0f, 500.0f},
        // Whole segments from the leap target to past one grain length on.
        {"markers below a quarter speed leap 8 segments", true, 1.0f, 0.2, 250.0, 1000, 1000.0f, 1000.0f},
        {"markers at half speed leap 1.5 segments", true, 1.0f, 0.5, 250.0, 300, 1000.0f, 1000.0f},
    };
    for (const Row& row : rows) {
        BTimeMachine machine;
        machine.Initialize(44100.0f);
        machine.SetPreferredGrainLengthMS(1000.0f / 44.1f);
        machine.hiQuality = row.hiQuality;
        machine.smoothing = row.smoothing;
        machine.SetSpeed(row.speed);
        rig.Attach(machine, row.target);
        ASSERT_TRUE(machine.AdvanceToNextGrain(0.0f)) << row.name;
        EXPECT_EQ(machine.grainPos[0], row.grainPos) << row.name;
        EXPECT_EQ(machine.grainLength[0], row.grainLength) << row.name;
        EXPECT_EQ(machine.fadeLength[0], row.fadeLength) << row.name;
        EXPECT_EQ(machine.fadePhase[0], 0.0f);
    }
}

TEST(BTimeMachine2, SpeedFloorAndTransientLengths) {
    BTimeMachine2 machine;
    machine.SetSpeed(0.0);
    EXPECT_FLOAT_EQ(machine.speed, 0.01f);
    machine.SetSpeed(2.0);
    EXPECT_FLOAT_EQ(machine.speed, 2.0f);

    GrainRig rig;
    rig.SetMarkers({{0, 0.9f}, {500}, {1000}, {1500, 0.8f}, {2000}}, 2500);
    rig.Attach(machine);
    struct Row {
        int size;
        int index;
        bool copy;
        int length;
    } rows[] = {
        {100, 0, true, 500},    // the next marker at or past the limit
        {700, 0, true, 1000},
        {5000, 0, true, 1500},  // a transient on the way ends it
        {700, 1, true, 500},    // not a transient: its segment
        {700, 0, false, 500},   // transients off
    };
    for (const Row& row : rows) {
        machine.transientSize = row.size;
        machine.transientCopy = row.copy;
        EXPECT_EQ(machine.GetLengthTransient(row.index), row.length) << row.size << " at " << row.index;
    }
}

struct QualityRow {
    const char* name;
    int rate;
    int machine; // 0 grid, 1 markers, 2 pitch marks
    double speed;
    float ratio;
};

// A sine whose period is whole samples, marked at every period: the marker-following machines
// play it at its pitch times the resampling ratio, whatever the speed.
TEST(TimeMachineQuality, MarkerFollowingMachinesKeepThePitch) {
    std::vector<QualityRow> rows;
    for (int rate : {44100, 96000})
        for (int machine : {1, 2})
            for (double speed : {0.5, 1.0, 2.0})
                for (float ratio : {1.0f, 1.5f})
                    rows.push_back({"", rate, machine, speed, ratio});
    for (const QualityRow& row : rows) {
        const double hz = row.rate == 44100 ? 441.0 : 480.0; // periods of 100 and 200 samples
        GrainRig rig(row.rate);
        const int frames = row.rate * 2;
        rig.UseSine(hz, frames);
        rig.MarkPeriods(hz, frames);
        BTimeMachine time;
        BTimeMachine2 time2;
        BGrainMachine& machine = row.machine == 1 ? static_cast<BGrainMachine&>(time) : time2;
        time.hiQuality = true;
        machine.Initialize(static_cast<float>(row.rate));
        machine.SetSpeed(row.speed);
        rig.Attach(machine);
        std::vector<float> rendered;
        rig.Render(machine, row.rate / 2,
                   [&](int& n) {
                       if (row.machine == 1)
                           time.FillBufferResampled_fwd(*rig.data, rig.voice, rig.out, row.ratio, n);
                       else
                           time2.FillBufferResampled_fwd(*rig.data, rig.voice, rig.out, row.ratio, n);
                   },
                   &rendered);
        const std::string what = std::to_string(row.rate) + " Hz, machine " + std::to_string(row.machine) +
                                 ", speed " + std::to_string(row.speed) + ", ratio " + std::to_string(row.ratio);
        ASSERT_GT(rendered.size(), static_cast<std::size_t>(row.rate / 8)) << what;
        EXPECT_LT(std::fabs(Cents(MeasureHz(rendered, row.rate, 64), hz * row.ratio)), 1.0) << what;
    }
}

// The target moves at the speed: a sample of N frames ends after N / speed frames, give or take
// a grain.
TEST(TimeMachineQuality, EndsWithinAGrainOfLengthOverSpeed) {
    for (int rate : {44100, 96000})
        for (int machine : {0, 1, 2})
            for (double speed : {0.5, 1.0, 2.0}) {
                const double hz = rate == 44100 ? 441.0 : 480.0;
                const int frames = rate;
                GrainRig rig(rate);
                rig.UseSine(hz, frames);
                rig.MarkPeriods(hz, frames);
                BTimeMachine time;
                BTimeMachine2 time2;
                BGrainMachine& m = machine == 2 ? static_cast<BGrainMachine&>(time2) : time;
                time.hiQuality = machine == 1;
                m.Initialize(static_cast<float>(rate));
                time.SetPreferredGrainLengthMS(20.0f);
                m.SetSpeed(speed);
                rig.Attach(m);
                const int produced = rig.Render(m, 4 * frames, [&](int& n) {
                    if (machine == 2)
                        time2.FillBufferFast_fwd(*rig.data, rig.voice, rig.out, n);
                    else
                        time.FillBufferFast_fwd(*rig.data, rig.voice, rig.out, n);
                });
                const int period = static_cast<int>(rate / hz);
                const int grain = machine == 0 ? time.preferredGrainLength
                                  : machine == 1 ? time.preferredGrainLength + period
                                                 : period;
                const std::string what =
                    std::to_string(rate) + " Hz, machine " + std::to_string(machine) + ", speed " + std::to_string(speed);
                EXPECT_TRUE(m.endReached) << what;
                EXPECT_NEAR(produced, frames / speed, grain + 1) << what;
            }
}

// Rendered output, fingerprinted, of the copying path in every mode that crossfades, over grain
// lengths, speeds and block sizes that put the grain and its tail in different cache blocks in
// all combinations. The values were taken from the renderer that reads each grain and then its
// tail in one piece each: a change to how they are read must leave every sample as it was. Audio
// held as float channels (mixed in place) and the same frames stored in a file (read through the
// cache's blocks) give the same fingerprint. Valued rows give the markers values that move the
// marker leaps and make every seventh pitch mark a transient, for the grain look-ups and lengths.
TEST(TimeMachineQuality, CopyingPathOutputIsFingerprinted) {
    tessora::test::TempDir dir;
    struct Row {
        int rate;
        int machine; // 0 grid, 1 markers, 2 pitch marks
        double speed;
        float ms;
        float smoothing;
        int block;
        std::uint64_t expected;
        bool valued = false;
    } rows[] = {
        {44100, 0, 1.0, 20.0f, 0.5f, 1024, 16475239815714525371ull},
        {44100, 1, 1.0, 20.0f, 0.5f, 1024, 13404224337620931681ull},
        {44100, 1, 0.7, 5.0f, 1.0f, 1024, 18142273066878416903ull},
        {44100, 1, 1.6, 35.0f, 0.3f, 333, 6060911933969208355ull},
        {96000, 0, 0.5, 20.0f, 1.0f, 1000, 12224006474878970570ull},
        {96000, 1, 1.0, 20.0f, 0.5f, 1024, 11093732925709637799ull},
        {96000, 1, 2.0, 11.0f, 0.8f, 517, 8607354051292000472ull},
        {44100, 2, 1.0, 20.0f, 0.5f, 1024, 8392328181980496100ull},
        {96000, 2, 0.6, 20.0f, 0.5f, 700, 12816077605377184146ull},
        {44100, 1, 0.6, 20.0f, 0.5f, 1024, 14946870215960465132ull, true},
        {96000, 1, 1.3, 20.0f, 0.7f, 800, 10939021002167623840ull, true},
        {44100, 2, 1.0, 20.0f, 0.5f, 1024, 13133961961756273910ull, true},
        {44100, 2, 0.3, 20.0f, 0.5f, 611, 3395162496288226436ull, true},
        {96000, 2, 2.5, 20.0f, 0.5f, 1024, 16057680783575979758ull, true},
    };
    for (const Row& row : rows)
        for (bool stored : {false, true}) {
            GrainRig rig(row.rate);
            const int frames = row.rate * 2;
            // Two channels of noise from integer arithmetic alone (no library rounding in the
            // fingerprint), different at every frame, so that a frame read from the wrong place shows.
            std::vector<float> planar(2 * static_cast<std::size_t>(frames));
            std::uint32_t state = 12345u;
            for (float& x : planar) {
                state = state * 1664525u + 1013904223u;
                x = static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
            }
            if (stored)
                rig.UseStoredFrames(dir, planar, frames, 2);
            else
                rig.UseFrames(planar, frames, 2);
            if (row.valued) {
                std::vector<tessora::test::Marker> marks;
                for (int k = 0;; ++k) {
                    const int at = static_cast<int>(std::lround(k * row.rate / 220.0));
                    if (at > frames)
                        break;
                    marks.push_back({at, k % 7 == 3 ? 0.9f : 0.1f * static_cast<float>(k % 5)});
                }
                rig.SetMarkers(marks, frames);
            } else {
                rig.MarkPeriods(220.0, frames);
            }
            BTimeMachine time;
            BTimeMachine2 time2;
            BGrainMachine& m = row.machine == 2 ? static_cast<BGrainMachine&>(time2) : time;
            time.hiQuality = row.machine == 1;
            time.smoothing = row.smoothing;
            m.Initialize(static_cast<float>(row.rate));
            time.SetPreferredGrainLengthMS(row.ms);
            m.SetSpeed(row.speed);
            rig.Attach(m);
            std::uint64_t hash = 1469598103934665603ull;
            auto mix = [&](std::uint32_t v) {
                hash ^= v;
                hash *= 1099511628211ull;
            };
            int produced = 0;
            while (produced < frames && !m.endReached) {
                int n = row.block;
                audioSide([&] {
                    if (row.machine == 2)
                        time2.FillBufferFast_fwd(*rig.data, rig.voice, rig.out, n);
                    else
                        time.FillBufferFast_fwd(*rig.data, rig.voice, rig.out, n);
                });
                const int got = row.block - n;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < got; ++i)
                        mix(std::bit_cast<std::uint32_t>(rig.out[c][i]));
                mix(static_cast<std::uint32_t>(got));
                produced += got;
                if (got == 0)
                    break;
            }
            EXPECT_EQ(hash, row.expected) << row.rate << " Hz, machine " << row.machine << ", speed " << row.speed
                                          << ", " << row.ms << " ms, blocks of " << row.block
                                          << (stored ? ", stored" : ", floats");
        }
}

} // namespace
