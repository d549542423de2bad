/*
 * Checks how a normalised parameter write to the delay core becomes working state: gains, delay
 * times, filter settings, effect switches and read-back values. setParameter keeps the raw number
 * and passes a derived one to a smoother slot, a delay unit or an effect. While the core is
 * suspended the result lands at once; after resume() many writes leave only a pending target or a
 * pending switch behind a fade. Tests therefore compare the current slot with the pending slot,
 * and build a fresh Core per table row so that no earlier write colours the result. The groups
 * follow the parameter index, then cover the common end step, cloning and use inside a realtime
 * scope.
 */
#include "dsp/FXFDelay.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>
#include <algorithm>

namespace {

using OV::DSP::DelayUnit;
using OV::DSP::FXFDelay;

// A core brought up as the effect wrapper does; suspended until resume().
struct Core {
    // Core owns the delay; operator-> and d.get() only lend a raw pointer, so the Core must
    // outlive whatever uses it.
    std::unique_ptr<FXFDelay> d = std::make_unique<FXFDelay>();
    explicit Core(float rate = 48000.0f)
    {
        // The setup calls run in this order: init, then sample rate with a block length of 32,
        // then reset. echoEnergy() feeds blocks of the same 32 frames.
        d->onInit();
        d->onSetSampleRate(rate, 32);
        d->onReset();
    }
    FXFDelay* operator->() { return d.get(); }
    void resume() { d->onResume(); }
    // The smoothed value as it stands now. On a running core it lags behind a write, so tests that
    // expect an instant result must read it while suspended.
    float slot(int j) const { return d->paramSmoother.getValue(j); }
    // The target a write has queued but the smoother has not yet taken up. A running core that
    // accepted a write shows the new number here while slot() still gives the old one.
    float pendingSlot(int j) const { return d->paramSmoother.pendingTargets[j]; }
};

// ---- display conversions

TEST(FXFDelayParameters, DisplayValues)
{
    struct Row {
        unsigned index;
        float x, display;
    };
    // Most rows pin an end or the middle of a range. Index 91 at 0.5 shows 1.0, the geometric
    // middle of the 0.1 to 10 range that RateLaw checks, so that scale is logarithmic; index 0 at
    // 0.5 shows 50.
    const Row rows[] = {{2, 0.5f, 100.0f},  {2, 0.0f, 10.0f},    {3, 1.0f, 20000.0f}, {3, 0.0f, 200.0f},
                        {5, 1.0f, 120.0f},  {10, 1.0f, 2000.0f}, {91, 0.5f, 1.0f},    {96, 0.0f, 0.1f},
                        {105, 1.0f, 10.0f}, {110, 0.0f, 1.0f},   {111, 1.0f, 10.0f},  {0, 0.5f, 50.0f},
                        {89, 0.2f, 20.0f}};
    // The tolerance is relative above 1 and absolute below it: a display of 20000 may be off by
    // 0.2, one of 0.1 by 0.00001.
    for (const Row& r : rows)
        EXPECT_NEAR(FXFDelay::UnityToDisp(r.index, r.x), r.display, 1e-5f * std::max(1.0f, r.display))
            << "index " << r.index << " x " << r.x;
}

TEST(FXFDelayParameters, DisplayConversionsInvertEachOtherWithoutClamping)
{
    // The input 1.25 lies outside the 0 to 1 range on purpose. A clamp in either direction would
    // return 1.0 and break the round trip.
    for (unsigned i = 0; i < 117; ++i)
        for (float x : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f, 1.25f}) {
            const float back = FXFDelay::DispToUnity(i, FXFDelay::UnityToDisp(i, x));
            EXPECT_NEAR(back, x, 2e-6f) << "index " << i << " x " << x;
        }
}

// ---- raw store and read-backs

TEST(FXFDelayParameters, StoreRawKeepsTheValueAndAppliesNothing)
{
    Core c;
    c.resume();
    // Slots 0 and 17 stand for a level and a delay time. Comparing them before and after shows
    // that storing raw values starts no handler.
    const float before0 = c.slot(0), before17 = c.slot(17);
    for (unsigned i = 0; i < 117; ++i) {
        // These indices are left out of the comparison because a read may give a computed value,
        // such as a meter, the ducker state or the tempo, instead of the stored number. 49 and 56
        // are skipped below as their read depends on the modulation mode.
        const bool readBack = (i >= 38 && i <= 41) || i == 45 || i == 51 || i == 58 || i == 63 || i == 65 || i == 74 ||
                              i == 75 || i == 94 || i == 99 || i == 108 || i >= 113;
        // Each index gets its own value, 0.3 for index 0 up to 0.416 for 116, so a write that
        // landed on a neighbour would show. The exact comparison works because both sides evaluate
        // the same float expression.
        c->storeRawParameter(i, 0.3f + 0.001f * static_cast<float>(i));
        if (!readBack && i != 49 && i != 56) {
            EXPECT_EQ(c->getParameter(i), 0.3f + 0.001f * static_cast<float>(i)) << "index " << i;
        }
    }
    EXPECT_EQ(c.slot(0), before0);
    EXPECT_EQ(c.slot(17), before17);
    EXPECT_FALSE(c->paramSmoother.startRequested);
    EXPECT_FALSE(c->anyPending);
}

TEST(FXFDelayParameters, LevelMetersAndDuckerReadBacks)
{
    Core c;
    // Meter envelopes are linear and are read as decibels: 1.0 gives 0 dB and 0.1 gives -20 dB.
    // Zero has no finite logarithm, so the read-back must return the floor of -100 instead.
    c->levelMeters[0].envelope = 0.0;
    c->levelMeters[2].envelope = 1.0;
    c->levelMeters[3].envelope = 0.1;
    EXPECT_EQ(c->getParameter(113), -100.0f);
    EXPECT_NEAR(c->getParameter(115), 0.0f, 1e-6f);
    EXPECT_NEAR(c->getParameter(116), -20.0f, 1e-5f);

    struct Row {
        double envelopeDb;
        float gain;
    };
    // The ducker envelope, unlike the meters, is already in decibels. Index 40 turns it into a
    // linear gain (-6.0206 dB gives 0.5), 41 returns the decibels and 39 the share of a 60 dB
    // range, so -20 dB reads as 0.333.
    const Row rows[] = {{0.0, 1.0f}, {-6.0206, 0.5f}, {-20.0, 0.1f}, {-121.0, 0.0f}};
    for (const Row& r : rows) {
        c->ducker.envelope = r.envelopeDb;
        EXPECT_NEAR(c->getParameter(40), r.gain, 2e-4f) << r.envelopeDb;
        // The -121 dB row checks only that the gain reads as zero; the decibel and range
        // read-backs are compared just for audible gains.
        if (r.gain > 0.0f) {
            EXPECT_NEAR(c->getParameter(41), static_cast<float>(r.envelopeDb), 2e-3f);
            EXPECT_NEAR(c->getParameter(39), static_cast<float>(r.envelopeDb / -60.0), 1e-4f);
        }
    }
    c->ducker.active = true;
    EXPECT_EQ(c->getParameter(38), 1.0f);
    c->ducker.active = false;
    EXPECT_EQ(c->getParameter(38), 0.0f);
}

// ---- levels, feedback, routing (0 ... 9)

TEST(FXFDelayParameters, GainLaw)
{
    struct Row {
        float x, gain, tolerance;
    };
    // The input and output levels share one law: 0 is true silence, 0.762405 is unity and 1.0 is
    // about +12 dB. echoEnergy() relies on the unity point.
    const Row rows[] = {{0.0f, 0.0f, 1e-6f}, {0.762405f, 1.0f, 1e-4f}, {1.0f, 3.98113f, 1e-4f}};
    for (const Row& r : rows) {
        Core c;
        c->setParameter(0, r.x);
        c->setParameter(1, r.x);
        EXPECT_NEAR(c.slot(0), r.gain, r.tolerance) << r.x;
        EXPECT_NEAR(c.slot(1), r.gain, r.tolerance) << r.x;
    }
}

TEST(FXFDelayParameters, DryWetAndBalanceLaws)
{
    struct Row {
        unsigned index;
        float x;
        int slotA;
        float a, b;
    };
    // Two laws are mixed here. Dry/wet (index 4) holds one side at full level and lowers the
    // other, so 0.25 gives dry 1.0 and wet 0.5. The balances keep a sum of 2, with gains 2(1 - x)
    // and 2x, so 0.25 gives 1.5 and 0.5.
    const Row rows[] = {{4, 0.5f, 2, 1.0f, 1.0f},  {4, 0.0f, 2, 1.0f, 0.0f},  {4, 1.0f, 2, 0.0f, 1.0f},
                        {4, 0.25f, 2, 1.0f, 0.5f}, {19, 0.5f, 7, 1.0f, 1.0f}, {20, 0.0f, 9, 2.0f, 0.0f},
                        {34, 1.0f, 11, 0.0f, 2.0f}, {35, 0.25f, 13, 1.5f, 0.5f}, {36, 0.75f, 15, 0.5f, 1.5f}};
    for (const Row& r : rows) {
        Core c;
        c->setParameter(r.index, r.x);
        // A law fills two neighbouring slots, and slotA names the first of them.
        EXPECT_FLOAT_EQ(c.slot(r.slotA), r.a) << "index " << r.index << " x " << r.x;
        EXPECT_FLOAT_EQ(c.slot(r.slotA + 1), r.b) << "index " << r.index << " x " << r.x;
    }
}

TEST(FXFDelayParameters, FeedbackRampsWhileRunningAndSetsLoopGainsWhileSuspended)
{
    Core c;
    c->setParameter(5, 1.0f);
    EXPECT_EQ(c.slot(6), 1.0f);
    // Full feedback is a loop gain of 1.2 on the second loop unit of the single chain.
    EXPECT_FLOAT_EQ(c->delayUnits[2]->gainRampA.target, 1.2f);

    Core running;
    running.resume();
    running->setParameter(5, 0.5f);
    // On a running core the write only queues the target and asks for a start; the slot itself
    // stays at 0 until the smoother moves, which avoids a jump in level.
    EXPECT_EQ(running.pendingSlot(6), 0.5f);
    EXPECT_EQ(running.slot(6), 0.0f);
    EXPECT_TRUE(running->paramSmoother.startRequested);
}

TEST(FXFDelayParameters, FiltersReachTheFXUnitsOnlyWhileSuspended)
{
    Core c;
    c->setParameter(2, 0.5f);
    c->setParameter(3, 0.25f);
    // Every FX unit must be visited, since each carries its own copy of the filter settings.
    for (auto* u : c->fxUnits) {
        EXPECT_EQ(u->lowCutCutoff, 0.5f);
        EXPECT_EQ(u->lowCutFade.target, 1.0f);
        EXPECT_EQ(u->highShelfCutoff, 0.25f);
    }
    c->setParameter(2, 0.0f); // exactly 0 fades the low cut out
    for (auto* u : c->fxUnits)
        EXPECT_EQ(u->lowCutFade.target, 0.0f);

    Core running;
    running.resume();
    running->setParameter(2, 0.5f);
    EXPECT_EQ(running.pendingSlot(4), 0.5f);
    // Running, the new cutoff waits in the smoother slot, so the unit must not hold it yet.
    EXPECT_NE(running->fxUnits[0]->lowCutCutoff, 0.5f);
}

TEST(FXFDelayParameters, RoutingFromTheFourSwitches)
{
    struct Row {
        float dual, parallel, pingPong, side;
        std::uint32_t routing;
    };
    // Dual decides first: with it on, parallel picks 4 over 3 and ping-pong is ignored. With it
    // off, ping-pong gives 1, or 2 with the side switch, and parallel has no effect. The last row
    // sets the threshold: 0.5 counts as on and 0.49 as off, so it yields 4.
    const Row rows[] = {{0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 1, 0, 1}, {0, 0, 1, 1, 2},
                        {1, 0, 0, 0, 3}, {1, 0, 1, 1, 3}, {1, 1, 0, 0, 4}, {1, 1, 1, 1, 4},
                        {1, 1, 1, 0, 4}, {0.5f, 0.5f, 0.49f, 0, 4}};
    for (const Row& r : rows) {
        Core c;
        c->setParameter(9, r.dual);
        c->setParameter(6, r.parallel);
        c->setParameter(7, r.pingPong);
        c->setParameter(8, r.side);
        EXPECT_EQ(c->delayRouting, r.routing) << r.dual << r.parallel << r.pingPong << r.side;
        // Applied at once: nothing is left to complete later.
        EXPECT_FALSE(c->routingPending);
    }
}

TEST(FXFDelayParameters, RunningRoutingChangeWaitsForItsFade)
{
    Core c;
    c.resume();
    c->setParameter(9, 1.0f);
    EXPECT_EQ(c->delayRouting, 0u);
    EXPECT_TRUE(c->routingPending);
    EXPECT_TRUE(c->anyPending);
    // The old routing stays in force while the fade heads for zero, so the switch itself can take
    // place in silence.
    EXPECT_EQ(c->switchFades[0].pendingTargets[0], 0.0f);
    EXPECT_TRUE(c->switchFades[0].startRequested);
}

// A write that leaves the routing as it is used to leave routingPending set with the fade at rest,
// so the delay lines were cleared at full level the next time that fade ended.
TEST(FXFDelayParameters, RoutingWriteWithoutChangeLeavesNothingPending)
{
    Core c;
    c.resume();
    // Cleared first so that only the two writes below could raise it again.
    c->switchFades[0].startRequested = false;
    c->setParameter(8, 1.0f); // ping-pong side while ping-pong is off
    c->setParameter(6, 1.0f); // parallel while dual is off
    EXPECT_EQ(c->delayRouting, 0u);
    EXPECT_FALSE(c->routingPending);
    EXPECT_FALSE(c->switchFades[0].startRequested);
}

// Energy of the wet output of a 100 ms single delay after one impulse, with an optional switch
// write 40 ms after it, run as the wrapper runs the core (control step, then 32 frames).
double echoEnergy(int writeIndex, float writeValue)
{
    Core c;
    // The settings come before resume(), while writes still land at once, so the run starts with
    // finished ramps.
    c->setParameter(0, 0.762405f); // unity input and output gain
    c->setParameter(1, 0.762405f);
    c->setParameter(4, 1.0f); // wet only
    c->setParameter(3, 1.0f);
    // 17 is absent from this list because it gets a value off its neutral 0.5 just below.
    for (unsigned neutral : {18u, 19u, 20u, 22u, 28u, 31u, 32u, 33u, 34u, 35u, 36u, 37u})
        c->setParameter(neutral, 0.5f);
    c->setParameter(17, 0.6f); // a little feel: the chain runs in full, as after a side switch
    // The side switch starts on, so that a later write of 0 to index 8 really changes the stored
    // value while the routing, with ping-pong off, stays the same.
    c->setParameter(8, 1.0f);
    c->setParameter(10, 0.05f); // 100 ms
    c->setParameter(5, 0.0f);
    c.resume();
    std::vector<float> inL(32), inR(32), outL(32), outR(32);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    double energy = 0.0;
    // 48000 / 32 / 4 is 375 blocks, or 12000 frames. The impulse enters at block 3 and its echo
    // comes 4800 frames, or 150 blocks, later, well inside the run.
    for (int block = 0; block < 48000 / 32 / 4; ++block) { // 250 ms
        std::fill(inL.begin(), inL.end(), 0.0f);
        std::fill(inR.begin(), inR.end(), 0.0f);
        if (block == 3) {
            inL[0] = 1.0f;
            inR[0] = 1.0f;
        }
        // 60 blocks of 32 frames are 1920 frames, or 40 ms, so the write falls while the echo is
        // still travelling through the line. A negative index means no write and gives the
        // reference run.
        if (block == 3 + 60 && writeIndex >= 0)
            c->setParameter(static_cast<unsigned>(writeIndex), writeValue);
        // The control step has to precede the audio of its block, as it is what takes up pending
        // targets and switches.
        c->processControlRate();
        c->processAudio(in, out, 32, nullptr, 0);
        for (int n = 0; n < 32; ++n)
            energy += static_cast<double>(outL[n]) * outL[n] + static_cast<double>(outR[n]) * outR[n];
    }
    return energy;
}

// A switch write that does not change the routing must not clear the echo already in the line.
TEST(FXFDelayParameters, RoutingWriteWithoutChangeKeepsTheEchoInTheLine)
{
    const double plain = echoEnergy(-1, 0.0f);
    // Guards the comparisons below: if the reference run were silent, a cleared line would match
    // it and the test would prove nothing.
    ASSERT_GT(plain, 0.1);
    EXPECT_NEAR(echoEnergy(8, 0.0f), plain, plain * 1e-3) << "ping-pong side while ping-pong is off";
    EXPECT_NEAR(echoEnergy(6, 1.0f), plain, plain * 1e-3) << "parallel while dual is off";
}

// ---- delay times, modes, shaping (10 ... 31)

TEST(FXFDelayParameters, DelayTimeFreeAndSynced)
{
    struct Row {
        float mode, tempoParam, x;
        float slotMs, raw;
    };
    // The internal tempo runs from 20 to 300 BPM as 20 + 280x, so 80/280 gives 100 BPM.
    const float bpm100 = 80.0f / 280.0f;
    // Free time is 2000x ms. Synced time comes from the note: a quarter at 100 BPM lasts 60000 /
    // 100 = 600 ms, and at 20 BPM 3000 ms. In the last row the requested note is too long, so the
    // stored raw value is also pulled back, to just under 5/8, and a read-back differs from what
    // was written.
    const Row rows[] = {
        {1.0f, bpm100, 1.0f, 2000.0f, 1.0f},   // free: half the longest time
        {1.0f, bpm100, 0.25f, 500.0f, 0.25f},  // free
        {0.0f, bpm100, 0.5f, 600.0f, 0.5f},    // straight, note 5 at 100 BPM
        {0.0f, bpm100, 0.55f, 600.0f, 0.55f},  // same note, raw kept
        {0.0f, 0.0f, 1.0f, 3000.0f, 0.62499875f}, // 20 BPM: limited to note 5
    };
    for (const Row& r : rows) {
        Core c;
        // Sync to host goes off before the tempo write, because the internal tempo is only stored
        // while the host leads. Tempo and mode precede the time, so it is worked out under the
        // row's conditions.
        c->setParameter(44, 0.0f);
        c->setParameter(43, r.tempoParam);
        c->setParameter(13, r.mode);
        c->setParameter(10, r.x);
        EXPECT_NEAR(c.slot(17), r.slotMs, 0.01f) << "mode " << r.mode << " x " << r.x;
        EXPECT_FLOAT_EQ(c->getParameter(10), r.raw) << "mode " << r.mode << " x " << r.x;
    }
}

TEST(FXFDelayParameters, RunningFreeTimeRampsSyncedTimeJumps)
{
    Core c;
    c.resume();
    c->setParameter(10, 1.0f);
    EXPECT_EQ(c.pendingSlot(17), 2000.0f);
    EXPECT_NE(c.slot(17), 2000.0f);
    c->setParameter(13, 0.0f);
    c->setParameter(10, 0.5f);
    // No tempo is written here, so the expected 600 ms rests on the core starting at 100 BPM. A
    // synced time goes straight to the slot instead of ramping.
    EXPECT_NEAR(c.slot(17), 600.0f, 0.01f);
}

TEST(FXFDelayParameters, TimeModeQuantisation)
{
    struct Row {
        float x;
        FXFDelay::TimeModes mode;
    };
    // The range is cut into four equal parts by truncation: 0.74 * 4 = 2.96 gives mode 2, Triplet.
    // 1.0 would give 4 and has to be held at the last mode, Free.
    const Row rows[] = {{0.0f, FXFDelay::Straight}, {0.25f, FXFDelay::Dotted},  {0.74f, FXFDelay::Triplet},
                        {0.5f, FXFDelay::Triplet},  {0.99f, FXFDelay::Free},    {1.0f, FXFDelay::Free}};
    for (const Row& r : rows) {
        Core c;
        c->setParameter(13, r.x);
        c->setParameter(14, r.x);
        c->setParameter(15, r.x);
        EXPECT_EQ(c->singleTimeMode, r.mode) << r.x;
        EXPECT_EQ(c->dualATimeMode, r.mode) << r.x;
        EXPECT_EQ(c->dualBTimeMode, r.mode) << r.x;
    }
}

TEST(FXFDelayParameters, LevelBalanceKeepsTheLoopGain)
{
    struct Row {
        float x, entry, first, second;
        bool neutral;
    };
    // The gains of the two loop units are reciprocal, so moving the balance leaves the product,
    // and with it the decay of the repeats, unchanged. The entry gain is the smaller of 1 and the
    // second gain: at 0.25 it is 0.5, which cancels the first unit's 2.0.
    const Row rows[] = {{0.25f, 0.5f, 2.0f, 0.5f, false},
                        {0.0f, 0.11220353f, 8.912509f, 0.11220353f, false},
                        {0.5f, 1.0f, 1.0f, 1.0f, true},
                        {0.75f, 1.0f, 0.5f, 2.0f, false}};
    for (unsigned index : {18u, 28u, 31u})
        for (const Row& r : rows) {
            Core c;
            c->setParameter(index, r.x);
            // The chains lie one after another in delayUnits, three units apiece, so this is the
            // entry unit of the chain that the index controls; the two loop units follow it.
            const int first = index == 18 ? 0 : (index == 28 ? 3 : 6);
            EXPECT_NEAR(c->delayUnits[first]->gainRampB.target, r.entry, 1e-4f) << index << " " << r.x;
            EXPECT_NEAR(c->delayUnits[first + 1]->gainRampB.target, r.first, 1e-3f) << index << " " << r.x;
            EXPECT_NEAR(c->delayUnits[first + 2]->gainRampB.target, r.second, 1e-4f) << index << " " << r.x;
            EXPECT_NEAR(c->delayUnits[first + 1]->gainRampB.target * c->delayUnits[first + 2]->gainRampB.target, 1.0f,
                        1e-5f);
        }
}

TEST(FXFDelayParameters, ChainShapingSetsNeutralityOnlyOffItsNeutralValue)
{
    Core c;
    // Neutral is 0 for the shuffle and offset but 0.5 for the feel, so the three flags need
    // different values to stay clear.
    c->setParameter(16, 0.0f);
    c->setParameter(17, 0.5f);
    c->setParameter(21, 0.0f);
    EXPECT_FALSE(c->singleShuffleSet);
    EXPECT_FALSE(c->singleFeelSet);
    EXPECT_FALSE(c->singleOffsetSet);
    // The smallest visible step off 0.5 must count, so the test for neutral is exact and has no
    // tolerance.
    c->setParameter(17, 0.5000001f);
    EXPECT_TRUE(c->singleFeelSet);
    // NaN compares unequal to any number, so it falls on the not-neutral side.
    c->setParameter(26, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(c->dualAShuffleSet);
    c->setParameter(30, 0.2f);
    EXPECT_TRUE(c->dualBFeelSet);
    EXPECT_EQ(c.slot(25), 0.2f);
}

// ---- ducker and tempo (23 ... 25, 42 ... 45)

TEST(FXFDelayParameters, DuckerSettings)
{
    Core c;
    c->setParameter(23, 1.0f);
    // Full travel is -60 dB, held as the linear value 0.001, whereas the damping below is held in
    // decibels.
    EXPECT_NEAR(c->ducker.threshold, 0.001, 1e-9);
    c->setParameter(24, 0.5f);
    EXPECT_NEAR(c->ducker.dampingDB, -30.0, 1e-6);
    const double fs = c->ducker.sampleRate;
    c->setParameter(25, 0.0f);
    // The per-sample factor is chosen so that 5 % remains after the release time: raised to the
    // power fs * 0.2 it gives 0.05. The control spans 0.2 to 7.5 seconds, counted at the ducker's
    // own sample rate.
    EXPECT_NEAR(c->ducker.release, std::pow(0.05, 1.0 / (fs * 0.2)), 1e-9);
    c->setParameter(25, 1.0f);
    EXPECT_NEAR(c->ducker.release, std::pow(0.05, 1.0 / (fs * 7.5)), 1e-9);
}

TEST(FXFDelayParameters, InternalTempoAndSyncToHost)
{
    Core c;
    c->setParameter(44, 0.0f);
    c->setParameter(43, 0.0f);
    EXPECT_FLOAT_EQ(c->getParameter(45), 20.0f);
    c->setParameter(43, 1.0f);
    EXPECT_FLOAT_EQ(c->getParameter(45), 300.0f);
    c->onBPMChanged(120.0, true);
    c->setParameter(44, 1.0f);
    EXPECT_FLOAT_EQ(c->getParameter(45), 120.0f);
    c->setParameter(43, 0.0f); // only stored while synced to the host
    EXPECT_FLOAT_EQ(c->getParameter(45), 120.0f);
    c->setParameter(44, 0.0f);
    // The tempo stored while the host was leading takes effect now, so switching sync off needs no
    // second write of index 43.
    EXPECT_FLOAT_EQ(c->getParameter(45), 20.0f);
}

// ---- modulation effects (46 ... 88)

TEST(FXFDelayParameters, ModulationModeQuantisation)
{
    struct Row {
        float x;
        std::uint32_t mode;
    };
    // Eight equal steps by truncation: 0.124 * 8 = 0.992 is still mode 0, while 0.4 * 8 = 3.2
    // gives 3, the chorus used by later tests. 1.0 is held at 7.
    const Row rows[] = {{0.0f, 0}, {0.124f, 0}, {0.125f, 1}, {0.4f, 3}, {0.99f, 7}, {1.0f, 7}};
    for (const Row& r : rows) {
        Core c;
        c->setParameter(46, r.x);
        EXPECT_EQ(c->modulationMode, r.mode) << r.x;
    }
}

TEST(FXFDelayParameters, ChorusAndFlangerWriteAllFourteenCores)
{
    Core c;
    c->setParameter(52, 0.25f);
    // One write sets both sides, but the left stays at 0 and only the right takes the value, which
    // gives the offset between channels. The shared pair and the pairs in the six FX units make up
    // the fourteen cores.
    EXPECT_EQ(c->chorusFlangerL.getParameter(7), 0.0f);
    EXPECT_EQ(c->chorusFlangerR.getParameter(7), 0.25f);
    for (auto* u : c->fxUnits) {
        EXPECT_EQ(u->chorusFlangerLeft.getParameter(7), 0.0f);
        EXPECT_EQ(u->chorusFlangerRight.getParameter(7), 0.25f);
    }
    c->setParameter(54, 0.6f); // the flanger depth lands on the shared cores at once
    EXPECT_EQ(c->chorusFlangerL.getParameter(1), 0.6f);
    EXPECT_EQ(c->fxUnits[5]->chorusFlangerRight.getParameter(1), 0.6f);
}

TEST(FXFDelayParameters, RateReadBackFollowsTheActiveMode)
{
    Core c;
    c->setParameter(49, 0.3f);
    c->setParameter(56, 0.7f);
    EXPECT_EQ(c->getParameter(49), 0.3f);
    EXPECT_EQ(c->getParameter(56), 0.7f);
    c->setParameter(46, 0.4f); // chorus
    // With chorus active, index 49 reports the rate the core really uses; 56 belongs to an
    // inactive mode and still returns its raw value.
    EXPECT_EQ(c->getParameter(49), c->chorusFlangerL.getParameter(0));
    EXPECT_EQ(c->getParameter(56), 0.7f);
}

TEST(FXFDelayParameters, EnumeratedEffectSettings)
{
    struct Row {
        unsigned index;
        float x, expected;
        // A plain function pointer is enough because the reader lambdas capture nothing.
        float (*read)(Core&);
    };
    const auto phaserFeedback = [](Core& c) { return c->phaser.getParameter(3); };
    const auto pitchLeft = [](Core& c) { return c->pitchShifter.getParameter(1); };
    const auto pitchRight = [](Core& c) { return c->fxUnits[4]->pitchShifter.getParameter(2); };
    const auto microWidth = [](Core& c) { return c->microShifter.getParameter(2); };
    const auto microGain = [](Core& c) { return c->fxUnits[0]->microShifter.getParameter(4); };
    const auto phaserStereo = [](Core& c) { return c->fxUnits[2]->phaser.getParameter(7); };
    // The stepping differs: 83 truncates to 24ths, so 0.99 * 24 = 23.76 reads as 23/24 and only
    // 1.0 reaches the top, while 62 is already at full value at 0.99. Index 87 feeds both a width,
    // where 0.4 gives 0.7, and a gain, so it is read twice.
    const Row rows[] = {
        {62, 0.99f, 1.0f, phaserFeedback}, {62, 0.8f, 0.8f, phaserFeedback}, {62, 1.0f, 1.0f, phaserFeedback}, {62, 0.0f, 0.0f, phaserFeedback},
        {83, 0.5f, 0.5f, pitchLeft},       {83, 0.99f, 23.0f / 24.0f, pitchLeft}, {83, 1.0f, 1.0f, pitchLeft},
        {84, 0.0f, 0.0f, pitchRight},      {87, 1.0f, 1.0f, microWidth},      {87, 0.4f, 0.7f, microWidth},
        {87, 0.0f, 1.0f, microGain},       {87, 0.7f, 0.76f, microGain},      {66, 1.0f, 1.0f, phaserStereo},
        {66, 0.0f, 0.5f, phaserStereo}};
    for (const Row& r : rows) {
        Core c;
        c->setParameter(r.index, r.x);
        EXPECT_NEAR(r.read(c), r.expected, 1e-6f) << "index " << r.index << " x " << r.x;
    }
}

TEST(FXFDelayParameters, ShifterDirection)
{
    struct Row {
        float x, left, right;
    };
    // Five equal steps select a pair of directions: 0.39 * 5 = 1.95 gives the second pair, 0.45 *
    // 5 = 2.25 the third. The last pair puts both sides at 0.5, so the values are not just on or
    // off.
    const Row rows[] = {{0.1f, 0, 0}, {0.39f, 1, 1}, {0.45f, 0, 1}, {0.7f, 1, 0}, {1.0f, 0.5f, 0.5f}};
    for (const Row& r : rows) {
        Core c;
        c->setParameter(69, r.x);
        EXPECT_EQ(c.slot(30), r.left) << r.x;
        EXPECT_EQ(c.slot(31), r.right) << r.x;
        EXPECT_EQ(c->fxUnits[3]->freqShifter.getParameter(0), r.left) << r.x;
        EXPECT_EQ(c->fxUnits[3]->freqShifter.getParameter(1), r.right) << r.x;
    }
}

TEST(FXFDelayParameters, SuspendedOnlyEffectSettingsWaitForTheSmootherWhileRunning)
{
    Core c;
    c.resume();
    c->setParameter(68, 0.8f);
    EXPECT_EQ(c.pendingSlot(28), 0.8f);
    EXPECT_NE(c->fxUnits[0]->freqShifter.getParameter(2), 0.8f);
    Core s;
    s->setParameter(68, 0.8f);
    EXPECT_EQ(s->fxUnits[0]->freqShifter.getParameter(2), 0.8f);
    EXPECT_EQ(s->freqShifter.getParameter(2), 0.8f);
}

TEST(FXFDelayParameters, FilterCutoffReachesEveryFilterOnlyWhileSuspended)
{
    Core s;
    s->setParameter(78, 0.45f);
    EXPECT_EQ(s->modFilter.getParameter(0), 0.45f);
    for (auto* u : s->fxUnits)
        EXPECT_EQ(u->modFilter.getParameter(0), 0.45f);
    Core r;
    r.resume();
    r->setParameter(78, 0.45f);
    EXPECT_EQ(r.pendingSlot(35), 0.45f);
    EXPECT_NE(r->fxUnits[0]->modFilter.getParameter(0), 0.45f);
}

TEST(FXFDelayParameters, PitchPresetAndLatencyCompensation)
{
    Core c;
    c->setParameter(82, 0.2f);
    EXPECT_FALSE(c->pitchLatencyCompensation);
    c->setParameter(82, 0.5f);
    EXPECT_TRUE(c->pitchLatencyCompensation);
    EXPECT_FALSE(c->perSampleTimeUpdate); // Modern, mode none
    c->setParameter(89, 0.4f);            // Tape
    c->setParameter(82, 0.0f);
    EXPECT_TRUE(c->perSampleTimeUpdate);
}

TEST(FXFDelayParameters, PlacementSwitchWaitsForItsFadeWhileRunning)
{
    Core c;
    c.resume();
    c->setParameter(53, 1.0f);
    // The flag must keep its old value while the fade runs down, since the effect changes place
    // only once it is silent.
    EXPECT_FALSE(c->chorusInFeedback);
    EXPECT_TRUE(c->placementPending);
    EXPECT_EQ(c->switchFades[6].pendingTargets[0], 0.0f);
    Core s;
    s->setParameter(67, 1.0f);
    s->setParameter(88, 1.0f);
    EXPECT_TRUE(s->phaserInFeedback);
    EXPECT_TRUE(s->microShifterInFeedback);
    EXPECT_TRUE(s->anyInFeedback);
}

// Clearing the last in-feedback flag used to leave the effect running inside the loops when the
// mode stayed the same.
TEST(FXFDelayParameters, ClearingTheLastPlacementTakesTheEffectOutOfTheLoop)
{
    Core c;
    c->setParameter(46, 0.4f); // chorus
    c->setParameter(53, 1.0f);
    for (auto* u : c->fxUnits)
        EXPECT_TRUE(u->chorusOn);
    c->setParameter(53, 0.0f);
    EXPECT_FALSE(c->anyInFeedback);
    for (auto* u : c->fxUnits)
        EXPECT_FALSE(u->chorusOn);
}

// ---- styles (89 ... 116)

TEST(FXFDelayParameters, StyleQuantisation)
{
    struct Row {
        float x;
        std::uint32_t style;
    };
    // Five styles by truncation, so 0.4 gives 2, which is Tape. 0.8 and 1.0 share the last style.
    const Row rows[] = {{0.0f, 0}, {0.2f, 1}, {0.4f, 2}, {0.6f, 3}, {0.8f, 4}, {1.0f, 4}};
    for (const Row& r : rows) {
        Core c;
        c->setParameter(89, r.x);
        EXPECT_EQ(c->style, r.style) << r.x;
    }
}

TEST(FXFDelayParameters, RateLaw)
{
    struct Row {
        float x, hz;
    };
    // The law is 0.1 * 100^x Hz, which puts 1 Hz at the middle of the travel. The tolerance below
    // scales with the rate, so the low end is held as tightly as the high end.
    const Row rows[] = {{0.0f, 0.1f}, {0.5f, 1.0f}, {1.0f, 10.0f}};
    for (const Row& r : rows)
        for (auto [index, slot] : {std::pair{91u, 36}, std::pair{96u, 37}, std::pair{105u, 42}}) {
            Core c;
            c->setParameter(index, r.x);
            EXPECT_NEAR(c.slot(slot), r.hz, r.hz * 1e-5f) << index << " " << r.x;
        }
}

TEST(FXFDelayParameters, ModernRateReachesTheSineOnlyInModern)
{
    Core c;
    c->setParameter(89, 0.4f); // Tape
    const double before = c->sineLfo.increment;
    c->setParameter(91, 1.0f);
    EXPECT_NEAR(c.slot(36), 10.0f, 1e-4f);
    EXPECT_EQ(c->sineLfo.increment, before);
    Core m;
    m->setParameter(91, 1.0f);
    // The increment is an angle in radians per sample at the internal rate, so it has to be worked
    // out from internalRate and not from the host rate.
    EXPECT_NEAR(m->sineLfo.increment, 2.0 * M_PI * 10.0 / m->internalRate, 1e-6);
}

TEST(FXFDelayParameters, TapeSettingsReachEveryUnit)
{
    Core c;
    c->setParameter(100, 0.25f);
    c->setParameter(102, 0.5f);
    EXPECT_FLOAT_EQ(c.slot(39), 0.5f);
    for (auto* u : c->delayUnits) {
        EXPECT_NEAR(u->tapeAge, 0.5, 1e-6);
        // The tape depth is not stored linearly: 0.5 arrives as 0.125.
        // DepthWriteChangesOnlyUnitsInThatStyle expects the same number.
        EXPECT_FLOAT_EQ(u->modDepthPerStyle[DelayUnit::Tape], 0.125f);
    }
    c.resume();
    c->setParameter(103, 0.7f);
    for (auto* u : c->delayUnits)
        EXPECT_TRUE(u->tapeNoiseOn);
}

TEST(FXFDelayParameters, DepthWriteChangesOnlyUnitsInThatStyle)
{
    Core c;
    c->setParameter(102, 0.5f);
    c->setParameter(92, 0.3f);
    for (auto* u : c->delayUnits) {
        ASSERT_EQ(u->style, DelayUnit::Modern);
        EXPECT_NEAR(u->modDepth, 0.3, 1e-6);
        // The offset is negative and covers the full swing, depth times range, plus 2 samples. It
        // has to be recomputed whenever the depth changes.
        EXPECT_FLOAT_EQ(u->modOffset, -(0.3f * u->modRangeSamples + 2.0f));
        // The Modern write must leave the kept Tape depth alone, as the style change below brings
        // it back without a new write.
        EXPECT_FLOAT_EQ(u->modDepthPerStyle[DelayUnit::Tape], 0.125f);
    }
    c->setParameter(89, 0.4f); // Tape: its depth was kept
    for (auto* u : c->delayUnits)
        EXPECT_NEAR(u->modDepth, 0.125, 1e-6);
}

TEST(FXFDelayParameters, StereoAndDiffusionSwitches)
{
    Core c;
    c->setParameter(93, 1.0f);
    c->setParameter(98, 0.49f);
    for (auto* u : c->delayUnits) {
        EXPECT_TRUE(u->stereoModModern);
        EXPECT_FALSE(u->stereoModAnalogue);
        EXPECT_EQ(u->stereoModRamp.target, 1.0f);
    }
    for (auto [x, v] : {std::pair{0.49f, 0.0f}, std::pair{0.5f, 1.0f}}) {
        c->setParameter(112, x);
        for (auto* u : c->fxUnits)
            EXPECT_EQ(u->diffuser.getParameter(3), v) << x;
    }
    c->setParameter(111, 0.4f);
    EXPECT_EQ(c->fxUnits[1]->diffuser.getParameter(2), 0.4f);
}

TEST(FXFDelayParameters, ModernSaturationDriveAndMakeUp)
{
    Core c;
    c->setParameter(90, 1.0f);
    for (const auto& s : c->modernSaturators) {
        // Make-up gain is 1 over the square root of the drive: a drive of 10 gives 0.316, so it
        // takes back half of the drive in decibels.
        EXPECT_NEAR(s.drive, 10.0f, 1e-5f);
        EXPECT_NEAR(s.makeUp, 0.31622776f, 1e-6f);
    }
    EXPECT_EQ(c->modernSaturationGlide.target, 1.0f);
}

// A suspended core applies deferred switches at once; a pending flag left behind used to rerun the
// switch at full level when its fade next ended.
TEST(FXFDelayParameters, SuspendedDeferredSwitchesLeaveNothingPending)
{
    for (unsigned index : {9u, 42u, 46u, 53u, 60u, 88u, 89u, 95u, 104u})
        for (float x : {1.0f, 0.0f, 0.6f}) {
            Core c;
            c->setParameter(index, x);
            EXPECT_FALSE(c->anyPending) << "index " << index << " x " << x;
        }
}

// ---- common end step, clone

TEST(FXFDelayParameters, IndexWithoutHandlerStillEndsTheRampsWhileSuspended)
{
    Core c;
    c.resume();
    c->setParameter(0, 1.0f);
    EXPECT_NE(c.slot(0), c.pendingSlot(0));
    // The flag is set directly, without a suspend call, so only the end step of the next
    // setParameter can finish the waiting ramp.
    c->m_suspended = true;
    // Index 38 is a read-back, so the 0.7 changes nothing the reader sees: getParameter(38) still
    // reports the idle ducker.
    c->setParameter(38, 0.7f);
    EXPECT_NEAR(c.slot(0), 3.98113f, 1e-4f);
    EXPECT_EQ(c->getParameter(38), 0.0f);
}

TEST(FXFDelayParameters, CloneAppliesOnlyDifferences)
{
    Core a, b;
    b.resume();
    b->paramSmoother.startRequested = false;
    b->clone(a.d.get());
    EXPECT_FALSE(b->paramSmoother.startRequested); // nothing differed: no handler ran

    a->setParameter(5, 0.5f);
    a->setParameter(10, 0.25f);
    b->clone(a.d.get());
    EXPECT_EQ(b->getParameter(5), 0.5f);
    EXPECT_EQ(b.pendingSlot(6), 0.5f);
    EXPECT_EQ(b.pendingSlot(17), 500.0f);
    EXPECT_GT(b->tailSamplesLeft, 0u);

    // A NaN on either side counts as different.
    a->storeRawParameter(22, std::numeric_limits<float>::quiet_NaN());
    b->storeRawParameter(22, std::numeric_limits<float>::quiet_NaN());
    // The clone before this one raised the flag, so it has to be cleared for the NaN case to show
    // anything.
    b->paramSmoother.startRequested = false;
    b->clone(a.d.get());
    EXPECT_TRUE(b->paramSmoother.startRequested);
}

TEST(FXFDelayParameters, SetParameterRunsUnderTheRealtimeGuard)
{
    // The core is built and resumed before the scope opens, because make_unique allocates memory.
    // The inner braces end the scope before the next core is built.
    Core c;
    c.resume();
    {
        platform::RealtimeScope realtime;
        for (unsigned i = 0; i < 117; ++i)
            for (float x : {0.0f, 0.3f, 0.77f, 1.0f})
                c->setParameter(i, x);
        for (unsigned i = 0; i < 117; ++i)
            (void)c->getParameter(i);
    }
    // The second pass is needed because a suspended core applies writes and switches at once,
    // along other paths than a running one.
    Core suspended;
    {
        platform::RealtimeScope realtime;
        for (unsigned i = 0; i < 117; ++i)
            for (float x : {0.0f, 0.3f, 0.77f, 1.0f})
                suspended->setParameter(i, x);
    }
}

} // namespace
