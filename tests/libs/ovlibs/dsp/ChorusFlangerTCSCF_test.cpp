/*
 * Drives the chorus and flanger core through its public calls and checks the audio, the parameter
 * read-back and the LFO, mode and smoother state it exposes. Most tests get a running core from
 * makeCore and feed it through Runner, which alternates one control step with one period of audio.
 * Whether the core is suspended matters throughout: a mode set while suspended applies at once,
 * while in a running core it waits for a fade. Noise comes from fixed seeds, so each run sees the
 * same samples.
 */
#include "dsp/ChorusFlangerTCSCF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using OV::DSP::ChorusFlangerTCSCF;
// Serves both as the period announced to onSetSampleRate and as the number of frames between
// control steps. The two have to agree, or ramps and fades counted in periods would last a
// different time than the tests expect.
constexpr int kPeriod = 32;

struct Params {
    float rate = 0.5f, depth = 0.5f, amount = 0.5f, stereo = 0.5f, sync = 0.0f, mode = 0.0f, offset = 0.0f;
};

// Brought up as an owner does: init, rate, reset, parameters while suspended, resume.
std::unique_ptr<ChorusFlangerTCSCF> makeCore(float rate, const Params& p)
{
    auto core = std::make_unique<ChorusFlangerTCSCF>();
    EXPECT_TRUE(core->onInit());
    EXPECT_TRUE(core->onSetSampleRate(rate, kPeriod));
    core->onReset();
    // The core is still suspended here, so the mode is taken directly and no fade is left pending
    // when a test begins.
    core->setParameter(ChorusFlangerTCSCF::kMode, p.mode);
    core->setParameter(ChorusFlangerTCSCF::kRate, p.rate);
    core->setParameter(ChorusFlangerTCSCF::kDepth, p.depth);
    core->setParameter(ChorusFlangerTCSCF::kAmount, p.amount);
    core->setParameter(ChorusFlangerTCSCF::kStereo, p.stereo);
    // Sync comes after the rate on purpose: switching it on keeps the frequency already set,
    // whereas a rate set under sync selects a note. With the order reversed, a synced core would
    // start on a note instead of at 1 Hz.
    core->setParameter(ChorusFlangerTCSCF::kSync, p.sync);
    core->setParameter(ChorusFlangerTCSCF::kDelayOffset, p.offset);
    core->onResume();
    return core;
}

// Control step, then one period of audio, as the owners drive it.
struct Runner {
    // Holds only a reference, so the core must outlive the runner. The outputs are replaced on
    // each run, while the core's delay line and LFO carry on from the last one.
    explicit Runner(ChorusFlangerTCSCF& c) : core(c) {}
    ChorusFlangerTCSCF& core;
    std::vector<float> outL, outR;

    void run(const std::vector<float>& inL, const std::vector<float>& inR)
    {
        outL.assign(inL.size(), 0.0f);
        outR.assign(inL.size(), 0.0f);
        for (std::size_t pos = 0; pos < inL.size(); pos += kPeriod) {
            // The last block may be short but still gets a full control step: 1000 frames make 31
            // blocks of 32 and one of 8, so 32 steps. Both inputs must have the same length, since
            // only inL is measured.
            const unsigned n = static_cast<unsigned>(std::min<std::size_t>(kPeriod, inL.size() - pos));
            core.processControlRate();
            const float* in[2] = {inL.data() + pos, inR.data() + pos};
            float* out[2] = {outL.data() + pos, outR.data() + pos};
            core.processAudio(in, out, n, nullptr, 0);
        }
    }
    void runSilence(std::size_t frames)
    {
        const std::vector<float> z(frames, 0.0f);
        run(z, z);
    }
};

std::vector<float> noise(std::size_t n, std::uint32_t seed, float amplitude)
{
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        // Reading the 32 bits as signed gives -2^31 to 2^31 - 1, which the factor scales to plus
        // or minus the amplitude.
        x = static_cast<float>(static_cast<std::int32_t>(seed)) * (amplitude / 2147483648.0f);
    }
    return v;
}

// --- parameters -------------------------------------------------------------------------------

struct ModeRow {
    float value;
    std::int32_t mode;
};

class ChorusModeDecoding : public ::testing::TestWithParam<ModeRow> {};

TEST_P(ChorusModeDecoding, ValueSelectsModeAtOnceWhileSuspended)
{
    // Built by hand rather than with makeCore, because onResume must not have been called: in a
    // running core the change would be pending and currentMode would still give the old mode.
    ChorusFlangerTCSCF core;
    core.onInit();
    core.onSetSampleRate(48000.0f, kPeriod);
    core.setParameter(ChorusFlangerTCSCF::kMode, GetParam().value);
    EXPECT_EQ(core.currentMode(), GetParam().mode);
    EXPECT_FALSE(core.isModeChangePending());
    EXPECT_EQ(core.getParameter(ChorusFlangerTCSCF::kMode), GetParam().value);
}

// The upper edge of each third belongs to the lower mode: 1/3 gives 0 and 2/3 gives 1. A value
// above 1 falls back to mode 0 and is not clamped to mode 2, though it still reads back as it was
// set.
INSTANTIATE_TEST_SUITE_P(Values, ChorusModeDecoding,
                         ::testing::Values(ModeRow{0.0f, 0}, ModeRow{1.0f / 3.0f, 0}, ModeRow{0.4f, 1},
                                           ModeRow{0.6666667f, 1}, ModeRow{0.7f, 2}, ModeRow{1.0f, 2},
                                           ModeRow{1.5f, 0}));

TEST(ChorusParameters, StoredValuesReadBackAndUnknownIndicesAreIgnored)
{
    Params p;
    p.depth = 0.3f;
    p.amount = 0.7f;
    p.stereo = 0.2f;
    p.offset = 0.9f;
    auto core = makeCore(48000.0f, p);
    core->setParameter(99, 0.5f);
    // The LFO value is an output, so writing to it is tried together with the unknown index; the
    // reads below check that neither write disturbed a stored value.
    core->setParameter(ChorusFlangerTCSCF::kLfoReadBack, 0.5f);
    EXPECT_EQ(core->getParameter(ChorusFlangerTCSCF::kDepth), 0.3f);
    EXPECT_EQ(core->getParameter(ChorusFlangerTCSCF::kAmount), 0.7f);
    EXPECT_EQ(core->getParameter(ChorusFlangerTCSCF::kStereo), 0.2f);
    EXPECT_EQ(core->getParameter(ChorusFlangerTCSCF::kDelayOffset), 0.9f);
    EXPECT_EQ(core->getParameter(99), 0.0f);
    // Free rate: the curve position of the frequency; x = 0.5 is the geometric middle, 1 Hz.
    EXPECT_NEAR(core->getParameter(ChorusFlangerTCSCF::kRate), 0.5f, 1e-6f);
    EXPECT_NEAR(core->lfo().frequency, 1.0, 1e-7);
}

TEST(ChorusParameters, SyncedRateReadsBackItsNotePositionAndTheLfoValueOnlyWhileRunning)
{
    Params p;
    p.sync = 1.0f;
    p.rate = 0.5f;
    auto core = makeCore(48000.0f, p);
    // Switching to sync keeps 1 Hz (the half note at 120 BPM); the rate parameter then selects
    // its note: x = 0.5 is the dotted quarter.
    EXPECT_NEAR(core->lfo().frequency, 1.0, 1e-7);
    core->setParameter(ChorusFlangerTCSCF::kRate, 0.5f);
    // 120 BPM is two beats a second and a dotted quarter lasts 1.5 beats, so 2 / 1.5 = 1.333 Hz.
    // The ratio is deliberately the float 2/3 widened to double: the double 2/3 would be about
    // 4e-8 off after doubling, more than the 1e-9 allowed.
    EXPECT_NEAR(core->lfo().frequency, 2.0 * static_cast<double>(2.0f / 3.0f), 1e-9);
    EXPECT_NEAR(core->getParameter(ChorusFlangerTCSCF::kRate), 0.5f, 1e-6f);
    Runner r(*core);
    r.runSilence(1000);
    const float lfo = core->getParameter(ChorusFlangerTCSCF::kLfoReadBack);
    EXPECT_GT(lfo, 0.0f);
    EXPECT_LE(lfo, 1.0f);
    // The read-back is the magnitude of the phase, which is signed in the LFO itself; this is why
    // it stays between 0 and 1.
    EXPECT_NEAR(lfo, std::fabs(core->lfo().phase), 1e-6);
    core->onSuspend();
    EXPECT_EQ(core->getParameter(ChorusFlangerTCSCF::kLfoReadBack), 0.0f);
    // Halving the tempo keeps the note: the frequency halves.
    core->onBPMChanged(60.0);
    // One beat a second over 1.5 beats gives 0.667 Hz. The core is suspended at this point, so the
    // tempo must take effect without any audio running.
    EXPECT_NEAR(core->lfo().frequency, static_cast<double>(2.0f / 3.0f), 1e-9);
}

TEST(ChorusParameters, RateOrPeriodThatIsNotPositiveIsRefused)
{
    ChorusFlangerTCSCF core;
    core.onInit();
    // Without a rate there is no line yet: silence, not whatever the output held.
    float inL[4] = {0.5f, 0.5f, 0.5f, 0.5f}, outL[4] = {9.0f, 9.0f, 9.0f, 9.0f}, outR[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    const float* in[2] = {inL, inL};
    float* out[2] = {outL, outR};
    core.processAudio(in, out, 4, nullptr, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(outL[i] == 0.0f && outR[i] == 0.0f) << i;
    EXPECT_TRUE(core.onSetSampleRate(48000.0f, kPeriod));
    EXPECT_FALSE(core.onSetSampleRate(0.0f, kPeriod));
    // NaN fails every comparison, so a test for rate <= 0 would let it through; only a check that
    // demands rate > 0 refuses it.
    EXPECT_FALSE(core.onSetSampleRate(std::nanf(""), kPeriod));
    EXPECT_FALSE(core.onSetSampleRate(48000.0f, 0));
    // 66.72 samples: the three refused calls have left the accepted 48 kHz in place.
    EXPECT_EQ(core.staticDelaySamples(), 48000.0f * 0.00139f);
}

// --- delay and stereo ---------------------------------------------------------------------------

struct DelayRow {
    const char* name;
    float rate;
    float mode; // parameter value
    float offset;
    float seconds; // base delay
};

class ChorusStaticDelay : public ::testing::TestWithParam<DelayRow> {};

// Depth 0 holds the delay at fs x base x (1 + 0.5 x offset): an impulse comes back there, at any
// LFO phase.
TEST_P(ChorusStaticDelay, ImpulseReturnsAtTheBaseDelayWhateverTheLfoPhase)
{
    const DelayRow& row = GetParam();
    Params p;
    p.depth = 0.0f;
    p.rate = 1.0f;
    p.amount = row.mode < 0.5f ? 1.0f : 0.0f; // line input 0.9 in chorus mode; no dry cancel in the others
    p.mode = row.mode;
    p.offset = row.offset;
    p.stereo = 0.0f;
    auto core = makeCore(row.rate, p);
    // For chorus48 this is 48000 x 0.0044 = 211.2 samples, and full offset stretches it by half to
    // 316.8. The delay may be fractional, so the echo is spread over neighbouring samples and the
    // peak is allowed to lie 2 away.
    const float expected = row.rate * row.seconds * (1.0f + 0.5f * row.offset);
    EXPECT_FLOAT_EQ(core->staticDelaySamples(), expected);

    Runner r(*core);
    std::vector<std::vector<float>> responses;
    for (int shot = 0; shot < 2; ++shot) {
        const std::size_t len = static_cast<std::size_t>(expected) + 64;
        std::vector<float> in(len, 0.0f);
        in[0] = 1.0f;
        r.run(in, in);
        // The search starts at 10 to pass over the direct impulse at sample 0, which could be
        // larger than the echo. The shortest delay in the rows is about 67 samples, so no echo is
        // missed.
        std::size_t peak = 10;
        for (std::size_t i = 10; i < len; ++i)
            if (std::fabs(r.outL[i]) > std::fabs(r.outL[peak]))
                peak = i;
        EXPECT_NEAR(static_cast<float>(peak), expected, 2.0f) << row.name;
        responses.push_back(r.outL);
        // At 10 Hz, 0.137 s is 1.37 cycles, so the second impulse meets the LFO elsewhere in its
        // cycle. Any modulation left at depth 0 would make the two responses differ.
        r.runSilence(static_cast<std::size_t>(row.rate * 0.137f)); // a different LFO phase, line drained
    }
    ASSERT_EQ(responses[0].size(), responses[1].size());
    for (std::size_t i = 0; i < responses[0].size(); ++i)
        ASSERT_NEAR(responses[0][i], responses[1][i], 1e-6f) << row.name << " at " << i;
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ChorusStaticDelay,
                         ::testing::Values(DelayRow{"chorus48", 48000.0f, 0.0f, 0.0f, 0.0044f},
                                           DelayRow{"chorus48offset", 48000.0f, 0.0f, 1.0f, 0.0044f},
                                           DelayRow{"dryCancel96", 96000.0f, 0.5f, 0.5f, 0.00139f},
                                           DelayRow{"flanger48", 48000.0f, 1.0f, 0.0f, 0.00139f},
                                           DelayRow{"flanger96offset", 96000.0f, 1.0f, 1.0f, 0.00139f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChorusStereo, WidthZeroGivesEqualSidesAndWidthOneGivesTheDirectPathOnTheRight)
{
    const auto in = noise(4800, 7u, 0.5f);
    const auto inR = noise(4800, 8u, 0.5f);
    {
        Params p;
        p.stereo = 0.0f;
        p.mode = 1.0f;
        p.amount = 0.8f;
        auto core = makeCore(48000.0f, p);
        Runner r(*core);
        r.run(in, inR);
        // Exact equality although the two inputs are different noise: with no width, both sides
        // have to come from the same mono sum.
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(r.outL[i], r.outR[i]) << i;
    }
    {
        // Mode 1 with amount 0 cancels nothing: the direct path N is the mono input x itself.
        Params p;
        // Half the parameter's travel is already enough to leave the right side with the direct
        // path alone, as the comparison with the mono sum below checks.
        p.stereo = 0.5f;
        p.mode = 0.5f;
        p.amount = 0.0f;
        auto core = makeCore(48000.0f, p);
        Runner r(*core);
        r.run(in, inR);
        float wetDiff = 0.0f;
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_NEAR(r.outR[i], (in[i] + inR[i]) * 0.5f, 1e-6f) << i;
            wetDiff = std::max(wetDiff, std::fabs(r.outL[i] - r.outR[i]));
        }
        EXPECT_GT(wetDiff, 0.01f); // the left side carries the line
    }
}

// --- LFO ----------------------------------------------------------------------------------------

TEST(ChorusLfo, SquareWaveFlipsTwicePerCycle)
{
    for (const float rate : {48000.0f, 96000.0f}) {
        Params p;
        p.rate = 1.0f; // 10 Hz
        auto core = makeCore(rate, p);
        Runner r(*core);
        int flips = 0;
        float last = core->squareValue();
        const std::vector<float> z(1, 0.0f);
        // One frame per call, so that no flip can hide inside a block; the control step still
        // comes only every kPeriod frames. Ten cycles with two flips each give 20, and one more or
        // less is allowed because a flip may fall on either edge of the second.
        for (int i = 0; i < static_cast<int>(rate); ++i) { // one second: ten cycles
            if (i % kPeriod == 0)
                core->processControlRate();
            float oL, oR;
            const float* in[2] = {z.data(), z.data()};
            float* out[2] = {&oL, &oR};
            core->processAudio(in, out, 1, nullptr, 0);
            if (core->squareValue() != last)
                ++flips;
            last = core->squareValue();
        }
        EXPECT_NEAR(flips, 20, 1) << rate;
    }
}

// --- mode changes -------------------------------------------------------------------------------

TEST(ChorusModeChange, RunningChangeFadesOutSwitchesAndFadesBackInWithinTwoSmoothingTimes)
{
    for (const float rate : {48000.0f, 96000.0f}) {
        Params p;
        p.mode = 1.0f;
        auto core = makeCore(rate, p);
        Runner r(*core);
        r.runSilence(kPeriod * 4);
        ASSERT_EQ(core->currentMode(), ChorusFlangerTCSCF::kFlanger);
        core->setParameter(ChorusFlangerTCSCF::kMode, 0.0f);
        EXPECT_TRUE(core->isModeChangePending());
        EXPECT_EQ(core->currentMode(), ChorusFlangerTCSCF::kFlanger);

        // The 20 ms smoothing time in periods, rounded: 0.02 x 48000 / 32 = 30, and 60 at 96 kHz.
        // The fade out takes about that long, and the fade in as long again.
        const int smoothingPeriods = static_cast<int>(0.02f * rate / kPeriod + 0.5f);
        int switchedAt = -1, backAt = -1;
        float minLevel = 1.0f;
        // The limit of four smoothing times only ends the loop if the level never comes back;
        // backAt then stays -1 and the assertion below fails.
        for (int period = 0; period < 4 * smoothingPeriods && backAt < 0; ++period) {
            r.runSilence(kPeriod);
            const float level = core->smoother().current[ChorusFlangerTCSCF::kEffectLevel];
            minLevel = std::min(minLevel, level);
            if (switchedAt < 0 && core->currentMode() == ChorusFlangerTCSCF::kChorus)
                switchedAt = period;
            // An exact comparison works only because the smoother lands on its target instead of
            // merely approaching it. The same goes for the minimum of exactly 0, which shows that
            // the fade reached silence.
            if (switchedAt >= 0 && level == 1.0f)
                backAt = period;
        }
        EXPECT_EQ(minLevel, 0.0f);
        ASSERT_GE(switchedAt, 0);
        EXPECT_NEAR(switchedAt, smoothingPeriods, 2);
        ASSERT_GE(backAt, 0);
        EXPECT_LE(backAt, 2 * smoothingPeriods + 2);
        EXPECT_FALSE(core->isModeChangePending());
    }
}

TEST(ChorusModeChange, PendingChangeAtSuspendIsTakenOnResumeWithTheEffectAtFullLevel)
{
    // Used to resume with the effect level parked on the fade's target of 0 and the change never
    // taken: the core stayed silent.
    Params p;
    p.mode = 1.0f;
    auto core = makeCore(48000.0f, p);
    Runner r(*core);
    r.runSilence(kPeriod * 2);
    core->setParameter(ChorusFlangerTCSCF::kMode, 0.5f);
    // Three periods are far short of the 30 that the fade needs, so the suspend arrives with the
    // level partly down and the old mode still active.
    r.runSilence(kPeriod * 3);
    core->onSuspend();
    core->onResume();
    EXPECT_EQ(core->currentMode(), ChorusFlangerTCSCF::kDryCancel);
    EXPECT_FALSE(core->isModeChangePending());
    EXPECT_EQ(core->smoother().current[ChorusFlangerTCSCF::kEffectLevel], 1.0f);
    const auto in = noise(960, 3u, 0.5f);
    r.run(in, in);
    float peak = 0.0f;
    for (float v : r.outL)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);
}

// --- call patterns ------------------------------------------------------------------------------

// The owners run the core one frame per call and in place; that must sound exactly like blocks
// into separate buffers, through a ramp and a mode change.
TEST(ChorusCalls, FrameByFrameInPlaceMatchesBlocks)
{
    for (const float mode : {0.0f, 0.5f, 1.0f}) {
        Params p;
        p.mode = mode;
        p.depth = 0.8f;
        p.rate = 0.9f;
        auto block = makeCore(48000.0f, p);
        auto frame = makeCore(48000.0f, p);
        const auto inL = noise(9600, 31u, 0.5f);
        const auto inR = noise(9600, 32u, 0.5f);
        std::vector<float> outL(inL.size()), outR(inL.size());
        // These buffers start as copies of the input and are overwritten with the output, one
        // frame at a time.
        std::vector<float> ioL = inL, ioR = inR;
        for (std::size_t pos = 0; pos < inL.size(); pos += kPeriod) {
            // 3200 is 100 whole periods, so the loop is sure to hit it. Both cores get the change
            // before the same control step, and the 6400 frames left, 133 ms, cover the fade out
            // and back in.
            if (pos == 3200) {
                for (auto* core : {block.get(), frame.get()}) {
                    core->setParameter(ChorusFlangerTCSCF::kAmount, 0.2f);
                    core->setParameter(ChorusFlangerTCSCF::kMode, mode < 0.5f ? 1.0f : 0.0f);
                }
            }
            block->processControlRate();
            const float* in[2] = {inL.data() + pos, inR.data() + pos};
            float* out[2] = {outL.data() + pos, outR.data() + pos};
            block->processAudio(in, out, kPeriod, nullptr, 0);
            frame->processControlRate();
            for (std::size_t i = pos; i < pos + kPeriod; ++i) {
                // Input and output are the same address, so the core must have read a sample
                // before it writes there.
                float* io[2] = {ioL.data() + i, ioR.data() + i};
                frame->processAudio(io, io, 1, nullptr, 0);
            }
        }
        for (std::size_t i = 0; i < inL.size(); ++i) {
            // Equality is exact, not approximate: the result may not depend on how the frames are
            // divided among calls, so all state has to advance per frame or per control step,
            // never per call.
            ASSERT_EQ(ioL[i], outL[i]) << mode << " at " << i;
            ASSERT_EQ(ioR[i], outR[i]) << mode << " at " << i;
        }
    }
}

// --- robustness ---------------------------------------------------------------------------------

struct LongRow {
    const char* name;
    float rate;
    float mode;
};

class ChorusLongNoise : public ::testing::TestWithParam<LongRow> {};

// Sixty seconds of noise with every parameter moved about: always finite and bounded; then the
// silent tail never leaves a subnormal in the output.
TEST_P(ChorusLongNoise, StaysFiniteAndBoundedThenDecaysWithoutSubnormals)
{
    const LongRow& row = GetParam();
    Params p;
    p.mode = row.mode;
    p.amount = 1.0f;
    p.depth = 1.0f;
    p.rate = 1.0f;
    p.offset = 1.0f;
    p.stereo = 1.0f;
    auto core = makeCore(row.rate, p);
    Runner r(*core);
    // A tenth of a second, so 600 chunks make the sixty seconds. At both rates it is a whole
    // number of periods, 150 or 300, which keeps the control steps evenly spaced.
    const std::size_t chunk = static_cast<std::size_t>(row.rate / 10.0f);
    std::uint32_t seed = 99u;
    float peak = 0.0f;
    for (int c = 0; c < 600; ++c) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, and 24
        // bits fit a float exactly.
        const float v = static_cast<float>(seed >> 8) / 16777216.0f;
        switch (c % 5) {
        case 0: core->setParameter(ChorusFlangerTCSCF::kRate, v); break;
        case 1: core->setParameter(ChorusFlangerTCSCF::kDepth, v); break;
        // Reached at c = 2, 7, 12 and so on; only where c is a multiple of 3, first at 12, does
        // the amount take the random value. Two settings in three hold it at full.
        case 2: core->setParameter(ChorusFlangerTCSCF::kAmount, c % 3 ? 1.0f : v); break;
        case 3: core->setParameter(ChorusFlangerTCSCF::kDelayOffset, v); break;
        default: core->setParameter(ChorusFlangerTCSCF::kStereo, v); break;
        }
        const auto inL = noise(chunk, seed, 1.0f);
        const auto inR = noise(chunk, seed ^ 0x5555u, 1.0f);
        r.run(inL, inR);
        for (std::size_t i = 0; i < chunk; ++i) {
            ASSERT_TRUE(std::isfinite(r.outL[i]) && std::isfinite(r.outR[i])) << row.name << " chunk " << c;
            peak = std::max({peak, std::fabs(r.outL[i]), std::fabs(r.outR[i])});
        }
    }
    EXPECT_LT(peak, 16.0f) << row.name;
    // The parameter values 0, 0.5 and 1 stand for modes 0, 1 and 2; the 0.01 guards the
    // truncation. The sweep leaves the mode alone, so it must be the one the core began with.
    EXPECT_EQ(core->currentMode(), static_cast<std::int32_t>(row.mode * 2.0f + 0.01f));
    // Five seconds of silence let the feedback and filters die away. Exact zeros are allowed, but
    // subnormals are not, as many processors handle them far more slowly.
    for (int c = 0; c < 50; ++c) {
        r.runSilence(chunk);
        for (std::size_t i = 0; i < chunk; ++i) {
            ASSERT_NE(std::fpclassify(r.outL[i]), FP_SUBNORMAL) << row.name << " tail chunk " << c;
            ASSERT_NE(std::fpclassify(r.outR[i]), FP_SUBNORMAL) << row.name << " tail chunk " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ChorusLongNoise,
                         ::testing::Values(LongRow{"chorus48", 48000.0f, 0.0f}, LongRow{"dryCancel48", 48000.0f, 0.5f},
                                           LongRow{"flanger48", 48000.0f, 1.0f},
                                           LongRow{"flanger96", 96000.0f, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChorusRobustness, DelayOfOneSampleAtAVeryLowRateReadsInsideTheLine)
{
    // At 400 Hz the flanger's delay is held at one sample; the first interpolation point used to
    // sit just below position 0 of the line (the address sanitizer build reports such a read).
    // The filters are not meant for such a rate, so only the reads are checked, not the sound.
    Params p;
    p.mode = 1.0f;
    p.depth = 0.0f;
    auto core = makeCore(400.0f, p);
    // 400 x 0.00139 is only 0.556 samples, so this value shows the lower limit of one sample at
    // work.
    EXPECT_EQ(core->staticDelaySamples(), 1.0f);
    Runner r(*core);
    const auto in = noise(400, 5u, 0.5f);
    r.run(in, in);
    EXPECT_EQ(r.outL.size(), in.size());
}

} // namespace
