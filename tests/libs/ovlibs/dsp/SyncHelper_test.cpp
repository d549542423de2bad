/*
 * Exercises tempo-synced and free-running frequency selection, and the LFO phase built on top of
 * it. Nearly all tests start from one helper template that sets range, sample rate, tempo and sync
 * mode, then drive the public fields and calls directly. In sync mode an input picks one of 22
 * note cells and the tempo turns that note into hertz; in free mode a curve maps the input. The
 * LFO tests then check that the phase increment follows those changes and that a song position
 * pulls the phase into line.
 */
#include "dsp/LFOHelper.h"
#include "dsp/SyncHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using OV::DSP::LFOHelper;
using OV::DSP::SyncHelper;

// Width of one note's cell in syncPosition: notes 13 to 34 share the range 0..1 equally.
constexpr double kNoteStep = 1.0 / 22.0;

// Works for either helper type, as both offer these members. The rate is a plain field, so it is
// assigned before the calls that may derive values from it.
template <class T>
T standard(bool synced, double bpm = 120.0)
{
    T h;
    h.configureStandardRange();
    h.rate = 48000.0;
    h.onBPMChanged(bpm);
    h.setTempoSync(synced);
    return h;
}

TEST(SyncHelper, NoteValuesFollowTheTempo)
{
    struct Row {
        int t;
        double cyclesPerBeat;
    };
    // Three notes further on the rate halves: 13, 16 and 19 give 8, 4 and 2 cycles per beat.
    // Between them lie a triplet (1.5 times the next straight note) and a dotted note (2/3 of the
    // previous one).
    const Row rows[] = {
        {13, 8.0},  {14, 6.0},     {15, 16.0 / 3},  {16, 4.0},    {17, 3.0},     {18, 8.0 / 3},
        {19, 2.0},  {20, 1.5},     {21, 4.0 / 3},   {22, 1.0},    {23, 0.75},    {24, 2.0 / 3},
        {25, 0.5},  {26, 0.375},   {27, 1.0 / 3},   {28, 0.25},   {29, 0.1875},  {30, 1.0 / 6},
        {31, 0.125}, {32, 0.09375}, {33, 1.0 / 12}, {34, 0.0625},
    };
    // 90 BPM is 1.5 beats per second, hence the factor below: note 22, at one cycle per beat, runs
    // at 1.5 Hz.
    SyncHelper h = standard<SyncHelper>(true, 90.0);
    for (const Row& r : rows)
        EXPECT_NEAR(h.noteFrequency(r.t), r.cyclesPerBeat * 1.5, 1e-6) << r.t;
    // Dotted notes use the stored single-precision 2/3, a little above the exact fraction.
    EXPECT_GT(h.noteFrequency(24), 1.0);
}

TEST(SyncHelper, SyncedParameterSelectsNoteAndCell)
{
    struct Row {
        const char* name;
        double x;
        double hz;
        double position;
    };
    // The position runs against the input, position = 1 - x. Input 0.5 gives 0.5 * 22 = 11, so
    // note 13 + 11 = 24, at 2/3 cycle per beat and two beats per second.
    const Row rows[] = {
        {"dotted quarter in the middle", 0.5, 2.0 * static_cast<double>(2.0f / 3.0f), 0.5},
        {"0 is the slowest note, not one past it", 0.0, 0.125, 1.0},
        {"1 is the fastest note", 1.0, 16.0, 0.0},
    };
    for (const Row& r : rows) {
        SyncHelper h = standard<SyncHelper>(true);
        // The fastest note reaches 8 * 2 = 16 Hz at 120 BPM, so the upper limit has to lie above
        // that for the last row.
        h.maxSyncFrequency = 20.0;
        h.setFrequency(r.x);
        EXPECT_DOUBLE_EQ(h.frequency, r.hz) << r.name;
        EXPECT_NEAR(h.syncPosition, r.position, 1e-6) << r.name;
    }
}

TEST(SyncHelper, SlowerTempoWalksThePositionIntoTheRange)
{
    SyncHelper h = standard<SyncHelper>(true);
    h.setFrequency(0.0);
    ASSERT_DOUBLE_EQ(h.frequency, 0.125);
    ASSERT_DOUBLE_EQ(h.syncPosition, 1.0);
    h.onBPMChanged(60.0);
    // 4/1 at 60 BPM is below the range: 4/1, 2/1 dotted and 4/1 triplet are skipped up to 2/1,
    // and the position ends just inside the upper edge of that note's cell.
    EXPECT_DOUBLE_EQ(h.frequency, 0.0625);
    // 2/1 is note 31, index 18, so its cell spans 18/22 to 19/22. The tempo change moves only the
    // position there; the frequency checked above is still that of 4/1, 0.0625 * 1 Hz.
    EXPECT_NEAR(h.syncPosition, 19.0 / 22.0 - static_cast<double>(1e-5f), 1e-12);
    // The next update selects 2/1 from there.
    h.setFrequency(1.0 - h.syncPosition);
    EXPECT_DOUBLE_EQ(h.frequency, 0.125);
}

TEST(SyncHelper, TempoOfZeroOrLessOrHugeNeverHangs)
{
    // Every note is below the range at tempo 0 or less and above it at a huge tempo: the search
    // stops at the ends of the list with the position inside 0..1.
    const double tempos[] = {0.0, -120.0, -1e300, 1e300, std::numeric_limits<double>::denorm_min()};
    for (double bpm : tempos) {
        for (double x : {0.0, 0.37, 1.0}) {
            LFOHelper h = standard<LFOHelper>(true);
            h.setFrequency(x);
            h.onBPMChanged(bpm);
            h.setTempoAndPos(static_cast<float>(bpm / 60.0), 3.0f, true);
            EXPECT_GE(h.syncPosition, 0.0) << bpm << " " << x;
            EXPECT_LE(h.syncPosition, 1.0) << bpm << " " << x;
            EXPECT_TRUE(std::isfinite(h.phaseIncrement)) << bpm;
            for (int i = 0; i < 100; ++i)
                h.advance();
            EXPECT_GE(h.phase, -1.0) << bpm;
            EXPECT_LT(h.phase, 1.0) << bpm;
        }
    }
    // A range narrower than one note step: the search does not turn back and forth.
    SyncHelper narrow = standard<SyncHelper>(true);
    // At 120 BPM the neighbouring notes 24 and 25 run at about 1.33 and 1.0 Hz, so no note falls
    // between these limits.
    narrow.minSyncFrequency = 1.1;
    narrow.maxSyncFrequency = 1.2;
    narrow.setFrequency(0.5);
    EXPECT_GE(narrow.syncPosition, 0.0);
    EXPECT_LE(narrow.syncPosition, 1.0);
}

TEST(SyncHelper, TempoChangeKeepsTheNoteValue)
{
    SyncHelper h = standard<SyncHelper>(true);
    h.setFrequency(0.5);
    h.onBPMChanged(150.0);
    EXPECT_NEAR(h.frequency, 2.5 * 2.0 / 3.0, 1e-6);
    // The first argument is in beats per second, so 1.0 means 60 BPM and the dotted quarter drops
    // to 2/3 Hz.
    h.setTempoAndPos(1.0f, 0.0f, false);
    EXPECT_NEAR(h.frequency, 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(h.syncPosition, 0.5, 1e-6);
    // The same tempo again changes nothing.
    h.syncPosition = 0.51;
    // 0.51 lies in the same cell as 0.5 but differs from it, so a position rewritten for an
    // unchanged tempo would show.
    h.setTempoAndPos(1.0f, 0.0f, false);
    EXPECT_DOUBLE_EQ(h.syncPosition, 0.51);
}

TEST(SyncHelper, FreeCurvesAndTheirInverses)
{
    struct Row {
        const char* name;
        int curve;
        double p;
        double x;
        double hz;
    };
    // The lower limit is held in single precision; a plain 0.1 would differ from it by more than
    // the tight tolerances allow.
    const double lo = static_cast<double>(0.1f);
    // The period curves interpolate seconds, not hertz, and run backwards: input 0.5 lies midway
    // between 10 s and 0.1 s, giving 5.05 s or about 0.198 Hz, while input 1 gives 0.1 s.
    const Row rows[] = {
        {"linear", SyncHelper::kLinear, 2.0, 0.5, (lo + 10.0) / 2},
        {"power", SyncHelper::kPower, 2.0, 0.5, lo + (10.0 - lo) * 0.25},
        {"exponential", SyncHelper::kExponential, 10.0, 0.5, lo * 10.0},
        {"pitch: geometric middle", SyncHelper::kPitch, 2.0, 0.5, std::sqrt(lo * 10.0)},
        {"pitch power", SyncHelper::kPitchPower, 2.0, 0.5, lo * std::pow(10.0 / lo, 0.25)},
        {"period", SyncHelper::kPeriod, 2.0, 0.5, 1.0 / (0.1 + 0.5 * (1.0 / lo - 0.1))},
        {"period power", SyncHelper::kPeriodPower, 2.0, 0.5, 1.0 / (0.1 + 0.25 * (1.0 / lo - 0.1))},
        {"period at 1", SyncHelper::kPeriod, 2.0, 1.0, 10.0},
    };
    // Inversion mirrors the input. 0.5 is its own mirror, so the last row is the one that moves:
    // input 0 must then give 10 Hz.
    for (bool inverted : {false, true}) {
        for (const Row& r : rows) {
            SyncHelper h = standard<SyncHelper>(false);
            h.curve = r.curve;
            h.curveParameter = r.p;
            h.inverted = inverted;
            const double x = inverted ? 1.0 - r.x : r.x;
            EXPECT_NEAR(h.calcFreqFromInput(x), r.hz, 1e-9 * r.hz) << r.name << inverted;
            EXPECT_NEAR(h.calcNormalizedFreqFromFreq(r.hz), x, 1e-9) << r.name << inverted;
            h.setFrequency(x);
            EXPECT_NEAR(h.freePosition, x, 1e-9) << r.name << inverted;
        }
    }
    SyncHelper h = standard<SyncHelper>(false);
    h.curve = SyncHelper::kMapping;
    // Direction 0 turns an input into hertz, any other value turns hertz back into an input. The
    // 25 Hz result shows that this conversion does not clamp to the 10 Hz limit.
    h.mappingFunction = [](int direction, float v) { return direction == 0 ? v * 100.0f : v / 100.0f; };
    EXPECT_NEAR(h.calcFreqFromInput(0.25), 25.0, 1e-6);
    EXPECT_NEAR(h.calcNormalizedFreqFromFreq(25.0), 0.25, 1e-6);
    h.curve = 8;
    EXPECT_EQ(h.calcFreqFromInput(0.5), 0.0);
}

TEST(SyncHelper, NearestNoteAndClamping)
{
    SyncHelper h = standard<SyncHelper>(true);
    EXPECT_EQ(h.calcNoteFromFreq(2.0), 22);
    EXPECT_EQ(h.calcNoteFromFreq(1.9), 22);
    EXPECT_EQ(h.calcNoteFromFreq(1.6), 23) << "nearer 1.5 than 2";
    EXPECT_EQ(h.calcNoteFromFreq(1.75), 23) << "an exact middle goes to the slower note";
    EXPECT_EQ(h.calcNoteFromFreq(100.0), 13);
    EXPECT_EQ(h.calcNoteFromFreq(0.001), 34);
    // A first note after the last makes the list empty, which is reported as -1 instead of a note
    // number.
    h.firstNote = 5;
    h.lastNote = 4;
    EXPECT_EQ(h.calcNoteFromFreq(1.0), -1);

    SyncHelper f = standard<SyncHelper>(false);
    f.setFrequencyHz(50.0);
    EXPECT_DOUBLE_EQ(f.frequency, 10.0);
    EXPECT_DOUBLE_EQ(f.freePosition, 1.0);
    // Entering sync keeps the current frequency and places the position at the centre of a cell,
    // here index 3, so 3.5 / 22.
    f.setTempoSync(true);
    EXPECT_DOUBLE_EQ(f.frequency, 10.0);
    EXPECT_DOUBLE_EQ(f.syncPosition, 3 * kNoteStep + 0.5 * kNoteStep) << "1/16 dotted at 120 BPM";
    // The lower limit holds in sync mode too, and the clamped value is kept as it is, not rounded
    // to a note.
    f.setFrequencyHz(0.01);
    EXPECT_DOUBLE_EQ(f.frequency, static_cast<double>(0.1f));
}

TEST(LFOHelper, DerivedValuesFollowEveryChange)
{
    LFOHelper h = standard<LFOHelper>(true);
    h.setFrequency(0.5);
    EXPECT_NEAR(h.cyclesPerBeat, 2.0 / 3.0, 1e-6);
    // A cycle spans 2 in phase, from -1 up to 1, so each sample advances by twice the frequency
    // over the rate.
    EXPECT_DOUBLE_EQ(h.phaseIncrement, 2.0 * h.frequency / 48000.0);
    h.onBPMChanged(60.0);
    EXPECT_DOUBLE_EQ(h.phaseIncrement, 2.0 * h.frequency / 48000.0);
    EXPECT_NEAR(h.cyclesPerBeat, 2.0 / 3.0, 1e-6);
    h.setTempoSync(false);
    h.setFrequencyHz(4.0);
    EXPECT_DOUBLE_EQ(h.phaseIncrement, 8.0 / 48000.0);
}

TEST(LFOHelper, PositionLocksThePhase)
{
    struct Row {
        const char* name;
        double position;
        double phase;
        double target;
        double expectedError;
    };
    // With one cycle per beat the target is twice the fraction of the position, wrapped: 1.55
    // gives 1.1, then -0.9. From 0.9 the direct way is -1.8, so the error becomes +0.2 across the
    // wrap.
    const Row rows[] = {
        {"a quarter beat ahead", 1.25, 0.4, 0.5, 0.1},
        {"across the wrap, the shorter way", 1.55, 0.9, -0.9, 0.2},
        {"backwards", 1.1, 0.6, 0.2, -0.4},
        {"on the beat", 7.0, 0.0, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        LFOHelper h = standard<LFOHelper>(true);
        h.setFrequency(1.0 - 9.5 * kNoteStep); // the quarter note: one cycle per beat
        ASSERT_DOUBLE_EQ(h.cyclesPerBeat, 1.0);
        // Stops the free run, so that any phase movement below comes from the correction alone.
        h.phaseIncrement = 0.0;

        // Copied before smoothing is switched on, so this one takes the target phase at once.
        LFOHelper jump = h;
        jump.phase = r.phase;
        jump.onPositionChanged(r.position, true);
        EXPECT_NEAR(jump.phase, r.target, 1e-9) << r.name;

        h.smoothCorrection = true;
        h.phase = r.phase;
        h.onPositionChanged(r.position, false);
        EXPECT_FALSE(h.correcting) << "not playing: " << r.name;
        h.onPositionChanged(r.position, true);
        EXPECT_NEAR(h.phaseError, r.expectedError, 1e-9) << r.name;
        const int steps = h.correctionSteps;
        // A correction moves about 0.0002 per tick: an error of 0.1 takes about 500 ticks, 0.4
        // about 2000. The tolerance of one tick allows for rounding.
        EXPECT_NEAR(steps, std::fabs(r.expectedError) / 0.0002, 1.0) << r.name;
        for (int i = 0; i < steps + 1; ++i)
            h.advance();
        EXPECT_FALSE(h.correcting) << r.name;
        EXPECT_NEAR(h.phase, r.target, 1e-9) << r.name;
    }
}

TEST(LFOHelper, AdvanceWrapsAndLeavingSyncDropsTheCorrection)
{
    LFOHelper h = standard<LFOHelper>(false);
    h.setFrequencyHz(10.0);
    h.rate = 100.0;
    // Assigning the rate does not update the increment. Setting the same frequency again does,
    // giving 2 * 10 / 100 = 0.2.
    h.setFrequencyHz(10.0);
    ASSERT_DOUBLE_EQ(h.phaseIncrement, 0.2);
    for (int i = 0; i < 10; ++i)
        h.advance();
    EXPECT_NEAR(h.phase, 0.0, 1e-9) << "one cycle in ten ticks";
    h.phase = 0.95;
    h.phaseOffset = 0.5;
    // The offset is in phase units: 0.95 + 0.5 = 1.45 wraps to -0.55.
    EXPECT_NEAR(h.offsetPhase(), -0.55, 1e-12);

    LFOHelper s = standard<LFOHelper>(true);
    s.smoothCorrection = true;
    s.setFrequency(0.5);
    s.onPositionChanged(0.3, true);
    ASSERT_TRUE(s.correcting);
    // A correction still pending when sync ends must not resume when sync returns.
    s.setTempoSync(false);
    s.setTempoSync(true);
    EXPECT_FALSE(s.correcting);
    s.positionFollowOff = true;
    s.onPositionChanged(0.3, true);
    EXPECT_FALSE(s.correcting);
}

} // namespace
