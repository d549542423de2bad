#include "Engine/Machine/BGrainMachine.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"
#include "Engine/Machine/BToneMachine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GrainMachineTestSupport.h"

namespace {

using tessora::test::GrainRig;
using tessora::test::Marker;

TEST(BGrainMachine, IndexSearchByPosition) {
    GrainRig rig;
    rig.SetMarkers({{0}, {100}, {200}, {300}}, 400);
    BTimeMachine2 machine;
    machine.grainInfo = &rig.info;
    struct Row {
        int pos;
        int start;
        bool containing;
        bool loop;
        int expected;
    } rows[] = {
        {50, 0, false, false, 0},  // halfway: the lower marker
        {51, 0, false, false, 1},
        {150, 3, true, false, 1},  // the grain holding it, searched back from 3
        {199, 0, true, false, 1},
        {250, 0, false, false, 2}, // nearest is the last marker: never that one
        {350, 0, false, false, 3}, // beyond the last marker, no loop
        {350, 0, false, true, 0},  // ... with a loop
        {400, 0, false, true, 3},  // at the table length, loop or not
        {-5, 2, true, false, 0},
    };
    for (const Row& row : rows) {
        machine.loopStart = row.loop ? 0 : -1;
        machine.loopEnd = row.loop ? 100 : -1;
        EXPECT_EQ(machine.GetGrainIdxFromSamplePos(row.pos, row.start, row.containing), row.expected)
            << row.pos << " from " << row.start;
    }
    BTimeMachine2 noTable;
    EXPECT_EQ(noTable.GetGrainIdxFromSamplePos(10, 0, true), -1);
}

// The span a look-up answer holds for is what lets a slow target's repetitions be counted
// without a look-up per step: it must never reach a frame whose answer differs.
TEST(BGrainMachine, AnAnswerHoldsExactlyOverItsSpan) {
    const struct {
        const char* what;
        std::vector<Marker> markers;
        bool loop;
    } tables[] = {
        {"sorted", {{0}, {100}, {200}, {300}}, false},
        {"sorted, looped", {{0}, {100}, {200}, {300}}, true},
        {"unsorted with repeats", {{250}, {40}, {40}, {390}, {7}}, false},
        {"unsorted, looped", {{300}, {10}, {200}, {60}}, true},
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(table.what);
        GrainRig rig;
        rig.SetMarkers(table.markers, 400);
        BTimeMachine2 machine;
        machine.grainInfo = &rig.info;
        machine.loopStart = table.loop ? 0 : -1;
        machine.loopEnd = table.loop ? 100 : -1;
        for (const bool containing : {false, true}) {
            for (int start = 0; start < static_cast<int>(table.markers.size()); ++start) {
                for (int pos = -3; pos < 404; ++pos) {
                    const int answer = machine.GetGrainIdxFromSamplePos(pos, start, containing);
                    const int last = machine.GrainIdxSameUpTo(pos, start, containing);
                    ASSERT_GE(last, pos);
                    for (int q = pos; q <= std::min(last, 420); ++q)
                        ASSERT_EQ(machine.GetGrainIdxFromSamplePos(q, start, containing), answer)
                            << "from " << pos << " (start " << start << ") the span ends at " << last;
                }
            }
        }
    }
    // Long enough to matter: inside a grain of a sorted table it reaches the midpoint.
    GrainRig rig;
    rig.SetMarkers({{0}, {100}, {200}, {300}}, 400);
    BTimeMachine2 machine;
    machine.grainInfo = &rig.info;
    EXPECT_EQ(machine.GrainIdxSameUpTo(101, 1, false), 150);
    EXPECT_EQ(machine.GrainIdxSameUpTo(151, 1, false), 200);
}

TEST(BGrainMachine, ResetTakesTheNearestMarkerButNotTheLast) {
    GrainRig rig;
    rig.SetMarkers({{0}, {600}, {1200}}, 2000);
    BTimeMachine machine;
    machine.grainInfo = &rig.info;
    machine.loopStart = 5;
    machine.endReached = true;
    machine.Reset(1000.75);
    EXPECT_EQ(machine.grainIndex, 1);
    EXPECT_EQ(machine.grainPos[0], 600);
    EXPECT_FLOAT_EQ(machine.grainFrac[0], 0.75f);
    EXPECT_EQ(machine.endPos, 2000);
    EXPECT_EQ(machine.loopStart, -1);
    EXPECT_FALSE(machine.endReached);
    EXPECT_TRUE(machine.firstGrain);
    EXPECT_EQ(machine.grainLength[0], 0.0f) << "the first fill starts a real grain at once";
    machine.Reset(2500.0);
    EXPECT_EQ(machine.grainIndex, 2);
    EXPECT_EQ(machine.grainPos[0], 1200);
}

// A loop end before the target sends the next grain back to the loop start.
TEST(BGrainMachine, LoopEndBeforeTheTargetWrapsAtTheNextGrain) {
    GrainRig rig;
    rig.SetMarkers({{0}, {100}, {200}, {300}}, 400);
    BTimeMachine2 machine;
    rig.Attach(machine);
    machine.endPos = 400;
    machine.loopStart = 100;
    machine.loopEnd = 200;
    machine.targetPos = 250.0;
    ASSERT_TRUE(machine.AdvanceToNextGrain());
    EXPECT_TRUE(machine.wrapped);
    EXPECT_EQ(machine.targetPos, 100.0);
    EXPECT_EQ(machine.grainPos[0], 100);
}

TEST(BGrainMachine, FadeCurves) {
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(0.25f), 4.0f * 0.25f * 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(0.75f), 1.0f - 4.0f * 0.25f * 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(3.0f), 1.0f);
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(-1.0f), 0.0f);
}

// Degenerate tables and speeds: every grain machine ends its fills (no endless loop), reads
// nothing outside the table or the sample and writes only finite values.
TEST(BGrainMachine, DegenerateTablesAndSpeedsStaySound) {
    struct Table {
        const char* name;
        std::vector<Marker> markers;
        int length;
    } tables[] = {
        {"no markers", {}, 4000},
        {"one marker", {{0}}, 4000},
        {"zero-length segments", {{0}, {0}, {0}, {500}, {500}, {500}}, 4000},
        {"table longer than the sample", {{0}, {3000}, {900000}}, 1000000},
        {"markers past the table", {{0}, {5000}, {6000}}, 4000},
        {"negative and huge positions", {{-100000, 1.0f}, {INT_MIN}, {INT_MAX, 0.9f}}, INT_MAX},
        {"odd values", {{0, std::nanf("")}, {100, 1e30f}, {200, -1e30f}, {300, 0.9f}}, 400},
        {"zero length", {{0}, {100}}, 0},
    };
    struct Machine {
        const char* name;
        std::function<std::unique_ptr<BGrainMachine>()> make;
        std::function<void(BGrainMachine&, GrainRig&, int&)> fill;
    };
    auto fillOf = [](auto* tag) {
        using M = std::remove_pointer_t<decltype(tag)>;
        return [](BGrainMachine& m, GrainRig& rig, int& frames) {
            static_cast<M&>(m).FillBufferResampled_fwd(*rig.data, rig.voice, rig.out, 1.25f, frames);
        };
    };
    Machine machines[] = {
        {"time grid", [] { return std::make_unique<BTimeMachine>(); }, fillOf(static_cast<BTimeMachine*>(nullptr))},
        {"time markers",
         [] {
             auto m = std::make_unique<BTimeMachine>();
             m->hiQuality = true;
             return m;
         },
         fillOf(static_cast<BTimeMachine*>(nullptr))},
        {"time 2", [] { return std::make_unique<BTimeMachine2>(); }, fillOf(static_cast<BTimeMachine2*>(nullptr))},
        {"tone",
         [] {
             auto m = std::make_unique<BToneMachine>();
             m->period = 64;
             return m;
         },
         fillOf(static_cast<BToneMachine*>(nullptr))},
    };
    const double speeds[] = {0.0, 1.0, 8.0};
    for (const Table& table : tables)
        for (const Machine& kind : machines)
            for (double speed : speeds) {
                GrainRig rig;
                rig.UseSine(441.0, 4000, 2);
                rig.SetMarkers(table.markers, table.length);
                std::unique_ptr<BGrainMachine> machine = kind.make();
                machine->Initialize(44100.0f);
                machine->SetSpeed(speed);
                rig.Attach(*machine);
                machine->endPos = 4000;
                std::vector<float> rendered;
                rig.Render(*machine, 8 * GrainRig::kBlock,
                           [&](int& frames) { kind.fill(*machine, rig, frames); }, &rendered);
                const std::string what = std::string(table.name) + ", " + kind.name + ", speed " + std::to_string(speed);
                for (float x : rendered)
                    ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 4.0f) << what;
                EXPECT_TRUE(std::isfinite(machine->GetCurTargetPos())) << what;
            }
}

} // namespace
