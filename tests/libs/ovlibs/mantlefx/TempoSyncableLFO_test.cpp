// The tempo-syncable LFO measured at its ticks: synced rates by note kind, numerator,
// denominator and tempo; frequencies it refuses; steering to a song position in bounded steps;
// the switch back to free running; resets; the random start phases.

#include "mantlefx/TempoSyncableLFO.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ov::mantlefx::utility::TempoSyncableLFO;
using ov::mantlefx::utility::TempoSyncMode;
namespace randomnumbers = ov::mantlefx::utility::randomnumbers;

// Cycles per second counted over `seconds` of ticks at `rate`: phase wraps (the identity shaper
// hands out the phase).
double measuredHz(TempoSyncableLFO<double>& lfo, double rate, double seconds)
{
    int wraps = 0;
    double previous = lfo.tick();
    const int ticks = static_cast<int>(rate * seconds);
    for (int i = 0; i < ticks; ++i) {
        const double v = lfo.tick();
        if (v < previous)
            ++wraps;
        previous = v;
    }
    return wraps / seconds;
}

TempoSyncableLFO<double> synced(TempoSyncMode mode, int numerator, int denominator, double bpm, double rate)
{
    TempoSyncableLFO<double> lfo(0.0);
    lfo.setTickRate(rate);
    lfo.setFreeRunning(false);
    lfo.setSyncMode(mode);
    lfo.setSyncNumerator(numerator);
    lfo.setSyncDenominator(denominator);
    lfo.setTempo(bpm);
    return lfo;
}

TEST(TempoSyncableLFO, SyncedRateFollowsNoteValueKindAndTempo)
{
    using enum TempoSyncMode;
    const struct {
        TempoSyncMode mode;
        int numerator, denominator;
        double bpm, hz;
    } rows[] = {
        {Straight, 1, 4, 120.0, 2.0},   {Dotted, 1, 4, 120.0, 4.0 / 3.0}, {Triplet, 1, 4, 120.0, 3.0},
        {Quintuplet, 1, 4, 120.0, 2.5}, {Septuplet, 1, 4, 120.0, 3.5},    {Straight, 3, 8, 90.0, 1.0},
        {Straight, 1, 64, 60.0, 16.0},  {Straight, 64, 1, 240.0, 1.0 / 64.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.mode << " " << row.numerator << "/" << row.denominator << " at " << row.bpm);
        auto lfo = synced(row.mode, row.numerator, row.denominator, row.bpm, 1000.0);
        lfo.tick();
        EXPECT_NEAR(lfo.getCurrentFrequency(), row.hz, 1e-12);
        if (row.hz >= 1.0) {
            EXPECT_NEAR(measuredHz(lfo, 1000.0, 8.0), row.hz, 0.2);
        }
    }
}

TEST(TempoSyncableLFO, RefusesFrequenciesAboveTheTickRateOrNotANumber)
{
    TempoSyncableLFO<double> lfo(0.25);
    lfo.setTickRate(44100.0);
    lfo.setFreeRunningFrequency(3.0);
    lfo.tick();
    ASSERT_DOUBLE_EQ(lfo.getCurrentFrequency(), 3.0);
    for (double refused : {50000.0, -1.0, std::nan("")}) {
        lfo.setFreeRunningFrequency(refused);
        lfo.tick();
        EXPECT_DOUBLE_EQ(lfo.getCurrentFrequency(), 3.0) << refused;
    }
    // A refused value is taken once the tick rate allows it: the inputs stay marked.
    lfo.setFreeRunningFrequency(50000.0);
    lfo.tick();
    lfo.setTickRate(192000.0);
    lfo.tick();
    EXPECT_DOUBLE_EQ(lfo.getCurrentFrequency(), 50000.0);
    // A synced LFO without numerator or mode has no frequency to take.
    TempoSyncableLFO<double> unset(0.0);
    unset.setTickRate(1000.0);
    unset.setFreeRunningFrequency(5.0);
    unset.tick();
    unset.setFreeRunning(false);
    unset.tick();
    EXPECT_DOUBLE_EQ(unset.getCurrentFrequency(), 5.0);
}

TEST(TempoSyncableLFO, SongPositionSteersThePhaseInBoundedSteps)
{
    // Song position 4 beats at 120 BPM, synced at 0.25 Hz (two whole notes per cycle).
    constexpr double kRate = 44100.0;
    auto lfo = synced(TempoSyncMode::Straight, 4, 1, 120.0, kRate);
    lfo.tick();
    ASSERT_NEAR(lfo.getCurrentFrequency(), 0.125, 1e-12);
    lfo.setSyncNumerator(2); // 0.25 Hz
    lfo.oscillator().setPhase(0.49);
    lfo.setSongPosition(4.0); // target 4 x 60 / 120 x 0.25 = 0.5
    const double step = 0.5 / kRate;
    EXPECT_NEAR(std::fmod(lfo.getPhase() - 0.49, step), 0.0, 1e-12) << "the part below one step at once";
    EXPECT_NEAR(lfo.getPhase() - 0.49 + lfo.oscillator().getCatchUpRemaining(), 0.01, 1e-12);
    EXPECT_NEAR(lfo.oscillator().getCatchUpRemaining() / step, 882.0, 1.0) << "about 20 ms of catch-up";

    // The catch-up adds one step per tick on top of the increment until it is used up.
    const double increment = lfo.oscillator().getPhaseIncrement();
    double before = lfo.getPhase();
    lfo.tick();
    EXPECT_NEAR(lfo.getPhase() - before, increment + step, 1e-15);
    for (int i = 0; i < 900; ++i)
        lfo.tick();
    EXPECT_EQ(lfo.oscillator().getCatchUpRemaining(), 0.0);
    before = lfo.getPhase();
    lfo.tick();
    EXPECT_NEAR(lfo.getPhase() - before, increment, 1e-15);

    // Closer than one step: snaps exactly.
    auto snap = synced(TempoSyncMode::Straight, 2, 1, 120.0, kRate);
    snap.tick();
    snap.oscillator().setPhase(0.5 - 0.1 * step);
    snap.setSongPosition(4.0);
    EXPECT_EQ(snap.getPhase(), 0.5);
    EXPECT_EQ(snap.oscillator().getCatchUpRemaining(), 0.0);

    // Across the wrap the shorter way is forwards.
    auto wrap = synced(TempoSyncMode::Straight, 2, 1, 120.0, 10.0); // steps of 0.05
    wrap.tick();
    wrap.oscillator().setPhase(0.95);
    wrap.setSongPosition(0.4); // target 0.4 x 60 / 120 x 0.25 = 0.05
    EXPECT_EQ(wrap.oscillator().getCatchUpDirection(), 1.0);
    const double moved = wrap.getPhase() < 0.5 ? wrap.getPhase() + 1.0 : wrap.getPhase();
    EXPECT_NEAR(moved + wrap.oscillator().getCatchUpRemaining(), 1.05, 1e-12);

    // A new tick rate lands a pending catch-up at once.
    lfo.oscillator().setPhase(0.2);
    lfo.setSongPosition(4.0);
    ASSERT_GT(lfo.oscillator().getCatchUpRemaining(), 0.0);
    lfo.setTickRate(48000.0);
    EXPECT_NEAR(lfo.getPhase(), 0.5, 1e-12);
    EXPECT_EQ(lfo.oscillator().getCatchUpRemaining(), 0.0);
}

TEST(TempoSyncableLFO, FreeRunningIgnoresPositionsAndResetsAndReturnsToItsStartPhase)
{
    TempoSyncableLFO<double> lfo(0.3);
    lfo.setTickRate(1000.0);
    lfo.setFreeRunningFrequency(1.0);
    for (int i = 0; i < 250; ++i)
        lfo.tick();
    const double phase = lfo.getPhase();
    lfo.setSongPosition(3.0);
    lfo.resetPhase();
    EXPECT_EQ(lfo.getPhase(), phase) << "a free LFO keeps its phase";

    lfo.setSyncMode(TempoSyncMode::Straight);
    lfo.setSyncNumerator(1);
    lfo.setSyncDenominator(4);
    lfo.setFreeRunning(false);
    lfo.resetPhase();
    EXPECT_EQ(lfo.getPhase(), 0.0) << "a synced one restarts at 0";
    lfo.tick();
    EXPECT_NEAR(lfo.getCurrentFrequency(), 2.0, 1e-12) << "the other frequency takes over at the next tick";

    // Back to free: steered toward the start phase 0.3, one step (0.0005) per tick.
    lfo.setFreeRunning(true);
    EXPECT_NEAR(lfo.getPhase() + lfo.oscillator().getCatchUpRemaining(), 0.3, 1e-12);
    lfo.tick();
    EXPECT_NEAR(lfo.getCurrentFrequency(), 1.0, 1e-12);
}

TEST(TempoSyncableLFO, ShaperSeesThePhaseWrappedOnce)
{
    TempoSyncableLFO<double> lfo(1.0, [](double p) { return 10.0 * p; });
    lfo.setTickRate(100.0);
    EXPECT_EQ(lfo.tick(), 0.0) << "a phase of exactly 1 is shaped as 0";
}

TEST(TempoSyncableLFO, RandomStartPhasesLieInZeroToOneAndDiffer)
{
    float lo = 2.0f, hi = -1.0f;
    for (int i = 0; i < 10000; ++i) {
        const float r = randomnumbers::getRandomNumberInRange0to1();
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_LT(lo, 0.01f);
    EXPECT_GT(hi, 0.99f);
}

} // namespace
