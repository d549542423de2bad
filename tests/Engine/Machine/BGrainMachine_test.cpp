/*
 * Checks how the grain machines find, start and crossfade grains, first one method at a time and
 * then over whole rendered stretches. A machine reads its markers through grainInfo, so each case
 * fills the GrainRig's table and attaches it before the call under test. The crossfade is compared
 * bit for bit with a plain loop, while the full fills are judged by finite, bounded output or by a
 * hash of it. BProcessData keeps fade phases from one fade to the next, so two tests pass one
 * record through many cases to show that leftovers change nothing.
 */
#include "Engine/Machine/BGrainMachine.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"
#include "Engine/Machine/BToneMachine.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GrainMachineTestSupport.h"

namespace {

using tessora::test::GrainRig;
using tessora::test::Marker;

// The two search modes differ between markers. Without containing the nearest marker wins and a
// tie goes down, so 50 gives marker 0 and 51 gives marker 1. With containing the grain around the
// position wins, so 199 still gives marker 1 although 200 is nearer.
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
        // -1 in both fields stands for no loop. The bounds 0 and 100 only switch looping on, and
        // that alone turns the answer for 350 from 3 into 0.
        machine.loopStart = row.loop ? 0 : -1;
        machine.loopEnd = row.loop ? 100 : -1;
        EXPECT_EQ(machine.GetGrainIdxFromSamplePos(row.pos, row.start, row.containing), row.expected)
            << row.pos << " from " << row.start;
    }
    // With no grain info attached the look-up answers -1 instead of an index, so a result has to
    // be checked before it is used to index the table.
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
                // The range starts below the first marker and runs past the table length of 400,
                // so positions outside the table at both ends are covered for each start index and
                // both search modes.
                for (int pos = -3; pos < 404; ++pos) {
                    const int answer = machine.GetGrainIdxFromSamplePos(pos, start, containing);
                    const int last = machine.GrainIdxSameUpTo(pos, start, containing);
                    ASSERT_GE(last, pos);
                    // The span is inclusive, so last itself must still give the same answer. The
                    // cap at 420 bounds the work if a span reaches far beyond the table; pos stops
                    // at 403, so at least one frame is compared each time. A span that is too
                    // short would pass here, which is why two lengths are pinned below.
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
    // From 101 the nearest marker is 100. The midpoint to 200 is 150 and a tie goes to the lower
    // marker, so 150 is the last frame with this answer. From 151 the answer is the marker at 200,
    // and the span is expected to end on that marker.
    EXPECT_EQ(machine.GrainIdxSameUpTo(101, 1, false), 150);
    EXPECT_EQ(machine.GrainIdxSameUpTo(151, 1, false), 200);
}

// 1000 is nearer to 1200 than to 600, but 1200 is the last marker, so the grain starts at 600. The
// fraction .75 of the position is not lost by this: it goes to grainFrac unchanged.
TEST(BGrainMachine, ResetTakesTheNearestMarkerButNotTheLast) {
    GrainRig rig;
    rig.SetMarkers({{0}, {600}, {1200}}, 2000);
    BTimeMachine machine;
    machine.grainInfo = &rig.info;
    // Stale values from an earlier run: Reset has to clear both the loop start and the end flag,
    // or a reused machine would loop or stop at once.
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
    // Beyond the last marker the rule that avoids it no longer applies: 2500 takes index 2 at
    // 1200, even though the position also exceeds the table length of 2000.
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
    // The target lies 50 frames past the loop end. The wrap drops that overshoot: the target
    // becomes exactly 100, not 150, and the new grain starts on the marker there.
    machine.targetPos = 250.0;
    ASSERT_TRUE(machine.AdvanceToNextGrain());
    EXPECT_TRUE(machine.wrapped);
    EXPECT_EQ(machine.targetPos, 100.0);
    EXPECT_EQ(machine.grainPos[0], 100);
}

// The curve is 4x³ up to one half and 1 - 4(1 - x)³ above it, so 0.25 gives 0.0625, 0.75 gives
// 0.9375 and both halves meet at 0.5. Phases outside 0 to 1 are clamped; the upper formula would
// otherwise give 33 at a phase of 3.
TEST(BGrainMachine, FadeCurves) {
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(0.25f), 4.0f * 0.25f * 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(0.75f), 1.0f - 4.0f * 0.25f * 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(3.0f), 1.0f);
    EXPECT_FLOAT_EQ(BGrainMachine::CubicFade(-1.0f), 0.0f);
}

// The crossfade against the plain serial form it must equal bit for bit: phase += step after
// each frame, the gains and the mix per frame. The steps cover fade lengths of real grains,
// steps whose rounding ties, tiny and huge ones, phases that are negative, zero, past 1 or not
// finite, per-frame step scales, short and long runs, and a sweep of arbitrary steps and phases.
TEST(BGrainMachine, CrossfadeEqualsTheSerialPhaseSum) {
    // Comparing bit patterns tells 0 from -0 and lets a NaN match an identical NaN, neither of
    // which a float comparison does.
    auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    auto runs = std::make_unique<BProcessData>();
    const float* noScale = nullptr;
    std::vector<float> scale(1024);
    // The factors cycle through seven values from 0.5 to 2, a period that does not line up with
    // groups of two, four or eight frames, so a factor applied to the wrong frame shows up.
    for (int i = 0; i < 1024; ++i)
        scale[i] = 0.5f + static_cast<float>(i % 7) * 0.25f;
    auto check = [&](float start, float step, int frames, int channels, const float* stepScale, bool cubic) {
        // The three-channel cases carry a tail weight of 0 and the others a weight of 1, so the
        // weight is varied without another loop.
        const float w = channels == 3 ? 0.0f : 1.0f;
        std::vector<std::vector<float>> outs(channels, std::vector<float>(frames));
        std::vector<std::vector<float>> tails(channels, std::vector<float>(frames));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i) {
                // The channel number shifts the waves, so output and tail differ from channel to
                // channel and a mixed-up channel cannot pass.
                outs[c][i] = std::sin(0.01f * static_cast<float>(i + 100 * c));
                tails[c][i] = std::cos(0.013f * static_cast<float>(i + 37 * c));
            }
        // CrossfadeTail works in place on outs, so the reference result and an untouched input for
        // the second pass are copied before it runs.
        auto expected = outs;
        const auto original = outs;
        float phase = start;
        for (int i = 0; i < frames; ++i) {
            const float g = cubic ? BGrainMachine::CubicFade(phase) : BGrainMachine::LinearFade(phase);
            // The weight goes into the tail gain before the tail is multiplied by it. Regrouping
            // these products, or adding the step before the gain is taken, can change the last bit
            // and so the reference.
            const float h = (1.0f - g) * w;
            for (int c = 0; c < channels; ++c)
                expected[c][i] = expected[c][i] * g + tails[c][i] * h;
            phase += stepScale != nullptr ? step * stepScale[i] : step;
        }
        std::vector<float*> o;
        std::vector<const float*> t;
        for (int c = 0; c < channels; ++c) {
            o.push_back(outs[c].data());
            t.push_back(tails[c].data());
        }
        const float got =
            BGrainMachine::CrossfadeTail(o.data(), t.data(), channels, frames, start, step, stepScale, w, cubic);
        SCOPED_TRACE(::testing::Message() << "step " << step << " from " << start << ", " << frames << " frames, "
                                          << channels << " channels" << (stepScale != nullptr ? ", scaled" : ""));
        // The returned phase is the one after the last frame, which a caller hands to the next
        // call to continue the same fade.
        ASSERT_EQ(bits(got), bits(phase));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(bits(outs[c][i]), bits(expected[c][i])) << c << ":" << i;
        if (stepScale != nullptr)
            return;
        // Through one thread record for all cases, in three calls: a fade from 0 starts a phase
        // run or reads one, the later calls continue on it, other steps push runs out.
        auto pieces = original;
        // For 128 frames the pieces are 42, 43 and 43 long. For a single frame the cuts are 0, 0,
        // 0 and 1, so two calls get no frames and must hand the phase back unchanged.
        const int cuts[] = {0, frames / 3, 2 * frames / 3, frames};
        float p = start;
        for (int k = 0; k < 3; ++k) {
            std::vector<float*> po;
            std::vector<const float*> pt;
            for (int c = 0; c < channels; ++c) {
                po.push_back(pieces[c].data() + cuts[k]);
                pt.push_back(tails[c].data() + cuts[k]);
            }
            // Each piece starts from the phase the piece before returned, so one wrong bit there
            // would spread through the rest of the fade.
            p = BGrainMachine::CrossfadeTail(po.data(), pt.data(), channels, cuts[k + 1] - cuts[k], p, step, nullptr,
                                             w, cubic, runs.get());
        }
        ASSERT_EQ(bits(p), bits(phase)) << "through the runs";
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(bits(pieces[c][i]), bits(expected[c][i])) << "through the runs, " << c << ":" << i;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 2^-25 is half the spacing of floats between 0.5 and 1, so adding it to a phase in that range
    // is a rounding tie. 1e-40 is subnormal, and the negative step runs the fade backwards.
    std::vector<float> steps = {1.0f / 441.0f, 1.0f / 200.0f, 1.0f / 50.0f, 1.0f / 3.0f, 1.0f, 1.0f / 1024.0f,
                                0x1p-25f, 0x1.8p-24f, 0x1.8p-20f, 1e-9f, 1e-40f, 0.0f, 3.0f, 1e30f, -1.0f / 300.0f,
                                inf, nan};
    // k takes the values 1, 4, 13, 40, 121, 364, 1093 and 3280. The factor just above 1 moves each
    // step off the plain reciprocal.
    for (int k = 1; k <= 4096; k = k * 3 + 1)
        steps.push_back(1.0f / static_cast<float>(k) * 1.0000001f);
    const float phases[] = {0.0f, -0.0f, 0.25f, 0.999f, 1.0f, 7.5f, -0.3f, 1e-35f, 3e38f, inf, nan};
    for (const float step : steps)
        for (const float start : phases)
            for (const int frames : {1, 3, 4, 127, 128, 300, 1024})
                for (const int channels : {1, 2, 3})
                    for (const bool cubic : {true, false}) {
                        check(start, step, frames, channels, noScale, cubic);
                        if (frames == 300)
                            check(start, step, frames, channels, scale.data(), cubic);
                    }
    // Arbitrary steps and phases, as grains of every length give them.
    std::uint32_t seed = 12345;
    // The unsigned arithmetic wraps by definition, and the fixed seed makes the generator repeat
    // its sequence from run to run.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int n = 0; n < 3000; ++n) {
        // Even cases take the reciprocal of a length from 1 to 5000. Odd ones scale an integer of
        // up to 24 bits by 2^-24 down to 2^-53, which a float holds exactly and which stays below
        // 1.
        const float step = n % 2 == 0 ? 1.0f / static_cast<float>(1 + next() % 5000)
                                      : std::ldexp(static_cast<float>(1 + next() % 0xFFFFFF), -24 - static_cast<int>(next() % 30));
        // A third of the cases start from 0, the phase a run of stored phases begins with. The
        // curve choice changes every two cases, so both curves meet both kinds of step.
        const float start = n % 3 == 0 ? 0.0f : static_cast<float>(next() % 1000000) / 1e6f;
        check(start, step, 128 + static_cast<int>(next() % 897), 2, noScale, n % 4 < 2);
    }
    // The runs were taken: fades from 0 of a step seen before read their phases.
    int held = 0;
    // Equal output alone cannot tell whether the record was used at all, so its slots are counted
    // too: each has to hold more than one entry by now.
    for (const std::int32_t count : runs->fadeRunCount)
        held += count > 1 ? 1 : 0;
    EXPECT_EQ(held, BProcessData::kFadeRuns);
}

// Degenerate tables and speeds: every grain machine ends its fills (no endless loop), reads
// nothing outside the table or the sample and writes only finite values.
TEST(BGrainMachine, DegenerateTablesAndSpeedsStaySound) {
    struct Table {
        const char* name;
        std::vector<Marker> markers;
        // The length handed to the table, which may be shorter or longer than the sample of 4000
        // frames.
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
    // The tag pointer is null and only carries the type; it is never dereferenced. The cast to M
    // is valid only while make and fill in one row name the same class.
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
    // At speed 0 the target stands still, so a fill has to end by its frame count and not by
    // reaching the end of the sample.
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
                // Set after Attach so that the end is the sample's real length, whatever the table
                // claims, such as 1000000.
                machine->endPos = 4000;
                std::vector<float> rendered;
                rig.Render(*machine, 8 * GrainRig::kBlock,
                           [&](int& frames) { kind.fill(*machine, rig, frames); }, &rendered);
                const std::string what = std::string(table.name) + ", " + kind.name + ", speed " + std::to_string(speed);
                // The bound also catches finite but wild values, such as the 1e30 entries of one
                // table would give if they reached the output.
                for (float x : rendered)
                    ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 4.0f) << what;
                EXPECT_TRUE(std::isfinite(machine->GetCurTargetPos())) << what;
            }
}


// Rendered output, fingerprinted, of the paths whose crossfades step with a ratio or come in
// pairs: the resampled time machines (the fade phase following the source) and the tone
// machine. Values from the renderer that summed every fade's phases itself; several voices
// share one thread record, so that their fades meet each other's phase runs.
TEST(BGrainMachine, ResampledAndToneFadesAreFingerprinted) {
    struct Row {
        const char* name;
        int machine; // 0 grid, 2 pitch marks, 3 tone
        float ratio;
        int block;
        // The hash covers exact float bits, so a different rounding order, block size or noise
        // sequence changes it even where the sound seems the same.
        std::uint64_t expected;
    } rows[] = {
        {"grid, full smoothing, a fifth up", 0, 1.5f, 1024, 18312192105808913974ull},
        {"pitch marks, a fifth up", 2, 1.5f, 1024, 7430374261113882079ull},
        {"pitch marks, lower, odd blocks", 2, 0.8f, 700, 4800945246289291221ull},
        {"tone, own rate", 3, 1.0f, 1024, 14621587077285044737ull},
        {"tone, resampled, odd blocks", 3, 1.26f, 517, 5503980837611265304ull},
    };
    auto shared = std::make_unique<BProcessData>();
    for (const Row& row : rows) {
        GrainRig rig;
        // The rig renders with the shared record while shared holds the rig's own. The swap after
        // the render must undo this before the rig goes out of scope, or the phase runs would be
        // destroyed with it.
        rig.data.swap(shared);
        const int frames = 44100;
        std::vector<float> planar(2 * static_cast<std::size_t>(frames));
        std::uint32_t state = 777u;
        for (float& x : planar) {
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits of the state, shifted down by 2^23, give noise from -1 to just
            // below 1, and a float holds each value exactly.
            x = static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
        }
        rig.UseFrames(planar, frames, 2);
        rig.MarkPeriods(220.0, frames);
        BTimeMachine time;
        BTimeMachine2 time2;
        BToneMachine tone;
        BGrainMachine& m = row.machine == 0   ? static_cast<BGrainMachine&>(time)
                           : row.machine == 2 ? static_cast<BGrainMachine&>(time2)
                                              : tone;
        m.Initialize(44100.0f);
        // Comes after Initialize because the grain length is stored in frames and depends on the
        // sample rate. The settings on time and tone touch only the rows that play those objects.
        time.SetPreferredGrainLengthMS(7.0f);
        time.smoothing = 1.0f;
        time.fullSmoothing = true;
        tone.smoothing = 0.6f;
        tone.period = 157;
        m.SetSpeed(0.9);
        rig.Attach(m);
        std::uint64_t hash = 1469598103934665603ull;
        auto mix = [&](std::uint32_t v) {
            hash ^= v;
            hash *= 1099511628211ull;
        };
        const int got = rig.Render(
            m, frames,
            [&](int& n) {
                // The fill lowers n to the frames it left undone, so the request is kept and asked
                // - n is what was produced.
                const int asked = n;
                if (row.machine == 0)
                    time.FillBufferResampled_fwd(*rig.data, rig.voice, rig.out, row.ratio, n);
                else if (row.machine == 2)
                    time2.FillBufferResampled_fwd(*rig.data, rig.voice, rig.out, row.ratio, n);
                else if (row.ratio != 1.0f)
                    tone.FillBufferResampled_fwd(*rig.data, rig.voice, rig.out, row.ratio, n);
                else
                    tone.FillBufferFast_fwd(*rig.data, rig.voice, rig.out, n);
                // The channels are hashed one after the other within a block, and the frame count
                // follows, so the way the output is cut into blocks is part of the fingerprint.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < asked - n; ++i)
                        mix(std::bit_cast<std::uint32_t>(rig.out[c][i]));
                mix(static_cast<std::uint32_t>(asked - n));
            },
            nullptr, row.block);
        rig.data.swap(shared);
        // Guards against a render that stops early, where the hash would cover only a small part
        // of the second of audio.
        EXPECT_GT(got, frames / 2) << row.name;
        EXPECT_EQ(hash, row.expected) << row.name;
    }
}

} // namespace
