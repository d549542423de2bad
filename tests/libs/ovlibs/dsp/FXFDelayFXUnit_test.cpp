// The delay's effects insert: set-up of its stages, the chain order and blending (checked frame
// by frame against the stages driven directly), each stage faded in and out, the fader time, the
// 80 ms bypass with its reset, the chorus/flanger switches, the shelf and low-cut responses, long
// noise, silence after signal, and the audio path under the real-time guard.
#include "dsp/FXFDelayFXUnit.h"
#include "dsp/RandomSeed.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using OV::DSP::FXFDelayFXUnit;
using OV::FXPLUGIN::IDSPCore;
using Slot = FXFDelayFXUnit::FadeSlot;

constexpr float kPi = 3.14159265358979f;
// The same number is handed to setSampleRate and used as the spacing of the controlTick calls in
// the tests, so changing it moves both together.
constexpr int kPeriod = 32;

// Units built after the same seed get identical diffusers, so two of them can be compared.
std::unique_ptr<FXFDelayFXUnit> makeUnit(float rate, unsigned seed = 1234u)
{
    // The seed goes in before the constructor runs, and again on every call, so the second unit of
    // a pair starts from the same point and does not carry on from where the first one left the
    // seed state.
    ov::random::detail::seed_factory<unsigned int>::setSeed(seed);
    auto unit = std::make_unique<FXFDelayFXUnit>(false);
    unit->setSampleRate(rate, kPeriod);
    return unit;
}

// Stage settings that make every effect plainly audible (the owner's parameter code sets these).
void voice(FXFDelayFXUnit& u)
{
    u.phaser.setParameter(OV::DSP::StonedPhaser::kMix, 1.0f);
    u.phaser.setParameter(OV::DSP::StonedPhaser::kFeedback, 0.6f);
    u.phaser.setParameter(OV::DSP::StonedPhaser::kRate, 0.6f);
    for (auto* c : {&u.chorusFlangerLeft, &u.chorusFlangerRight}) {
        c->setParameter(OV::DSP::ChorusFlangerTCSCF::kDepth, 0.7f);
        c->setParameter(OV::DSP::ChorusFlangerTCSCF::kRate, 0.6f);
    }
    u.setChorusMix(0.8f);
    // All nineteen parameters go to mid position first and the two that matter are written after
    // it. Moving the loop below them would overwrite the shift and the mix with 0.5.
    for (unsigned i = 0; i < 19; ++i)
        u.pitchShifter.setParameter(i, 0.5f);
    u.pitchShifter.setParameter(0, 0.75f); // +6 semitones
    u.pitchShifter.setParameter(6, 1.0f);  // mix
    // The two shifts sit 0.45 either side of the middle, so left and right are moved in opposite
    // directions and a swap of the channels would show in the comparisons.
    u.microShifter.setParameter(OV::DSP::MicroShifter::kShiftLeft, 0.95f);
    u.microShifter.setParameter(OV::DSP::MicroShifter::kShiftRight, 0.05f);
    u.microShifter.setParameter(OV::DSP::MicroShifter::kMix, 1.0f);
    u.microShifter.setParameter(OV::DSP::MicroShifter::kGain, 0.5f);
    u.microShifter.setParameter(OV::DSP::MicroShifter::kWidth, 0.5f);
    u.modFilter.setParameter(OV::DSP::ModulatedFilter::kCutoff, 0.35f);
    u.modFilter.setParameter(OV::DSP::ModulatedFilter::kResonance, 0.5f);
    u.modFilter.setParameter(OV::DSP::ModulatedFilter::kDepth, 0.5f);
    u.modFilter.setParameter(OV::DSP::ModulatedFilter::kRate, 0.4f);
    u.freqShifter.setParameter(OV::DSP::FreqShifter::kFrequency, 0.7f);
    u.freqShifter.setParameter(OV::DSP::FreqShifter::kMix, 1.0f);
    u.freqShifter.setParameter(OV::DSP::FreqShifter::kLeftBlend, 1.0f);
    u.freqShifter.setParameter(OV::DSP::FreqShifter::kRightBlend, 0.0f);
    u.diffuser.setParameter(OV::DSP::Diffuser::kDiffusion, 0.8f);
    u.diffuser.setParameter(OV::DSP::Diffuser::kModulation, 0.5f);
}

// Switching a stage as the owner does (Diffuser: the style's flag; the others: their faders).
enum class Stage { HighShelf, LowCut, Phaser, Chorus, Flanger, Pitch, Micro, Filter, FreqShifter, Diffuser };

// The shelf and the low cut have no on flag: an end of the cutoff range means out, 1.0 for the
// shelf and 0.0 for the low cut. With 0.2 the shelf lands at 19800 * 0.2 + 200 = 4160 Hz. The
// diffuser is a plain flag without a fader, so it comes in and drops out within one frame.
void switchStage(FXFDelayFXUnit& u, Stage s, bool on)
{
    switch (s) {
    case Stage::HighShelf: u.setHSFilterCutoff(on ? 0.2f : 1.0f); break;
    case Stage::LowCut: u.applyLowCutRule(on ? 0.7f : 0.0f); break;
    case Stage::Chorus: u.setChorusMode(on); break;
    case Stage::Flanger: u.setFlangerMode(on); break;
    case Stage::Diffuser: u.diffuserOn = on; break;
    case Stage::Phaser: FXFDelayFXUnit::startFader(u.phaserFade, on ? 1.0f : 0.0f); break;
    case Stage::Pitch: FXFDelayFXUnit::startFader(u.pitchFade, on ? 1.0f : 0.0f); break;
    case Stage::Micro: FXFDelayFXUnit::startFader(u.microFade, on ? 1.0f : 0.0f); break;
    case Stage::Filter: FXFDelayFXUnit::startFader(u.filterFade, on ? 1.0f : 0.0f); break;
    case Stage::FreqShifter: FXFDelayFXUnit::startFader(u.freqShifterFade, on ? 1.0f : 0.0f); break;
    }
}

// Flanger is left out because it shares one pair of cores and one fader with Chorus. The long run
// indexes this array modulo 9, so a new entry needs that number changed as well.
const Stage kAllStages[] = {Stage::HighShelf, Stage::LowCut, Stage::Phaser, Stage::Chorus, Stage::Pitch,
                            Stage::Micro,     Stage::Filter, Stage::FreqShifter, Stage::Diffuser};

// Control-rate work is separate from process and has to be driven by the caller. Where two units
// are compared, both must get this call at the same frame or their modulation drifts apart.
void controlTick(FXFDelayFXUnit& u)
{
    for (IDSPCore* c : u.cores)
        c->processControlRate();
}

// The seed is fixed, so every new instance yields the same sequence in the range -0.5 to 0.5.
// Tests that feed two units from two instances depend on this.
struct Noise {
    std::minstd_rand rng{48271u};
    std::uniform_real_distribution<float> dist{-0.5f, 0.5f};
    float operator()() { return dist(rng); }
};

// The chain of the effects insert written out from its description, run on a twin unit's own
// stages: one frame, stages through processAudio with one frame each, blends as described.
void describedFrame(FXFDelayFXUnit& u, float& left, float& right)
{
    // Faders and ramp step before any stage runs, so the blends below use this frame's value.
    // Stepping them at the end would put the twin one frame behind the unit.
    for (auto* f : u.fadeSlots)
        f->advance();
    u.bypassRamp.advance();
    // takeDone stands first in the condition, so the arrival is consumed even when the ramp has
    // come back to wet. The reset follows only an arrival at dry, where unitOff is still set.
    if (u.bypassRamp.takeDone() && u.unitOff)
        u.reset();
    // With the ramp at rest and the unit off the stages do not run at all. Their state therefore
    // stays as the reset left it until the unit is switched on again. The arrival frame leaves
    // here too, just after its reset.
    if (!u.bypassRamp.isActive() && u.unitOff)
        return;
    // The dry frame has to be kept before the first stage, since left and right are overwritten
    // all the way down the chain.
    const float dryL = left, dryR = right;
    // A stage at fade 0 is skipped, not run and muted, so its internal state stands still while it
    // is out. The core writes to wl and wr because left and right are still needed as the dry part
    // of the blend.
    auto stereo = [&](IDSPCore& core, float f) {
        if (f == 0.0f)
            return;
        float wl = 0.0f, wr = 0.0f;
        const float* in[2] = {&left, &right};
        float* out[2] = {&wl, &wr};
        core.processAudio(in, out, 1, nullptr, 0);
        // At f = 0.25 the result is 0.75 of the input plus 0.25 of the stage. The comparison with
        // the unit is exact, so a rewrite that is only algebraically equal, such as left + f * (wl
        // - left), may round differently and count as a mismatch.
        left = (1.0f - f) * left + f * wl;
        right = (1.0f - f) * right + f * wr;
    };
    if (float f = u.highShelfFade.current; f != 0.0f) {
        left = f * u.highShelfLeft.tick(left) + (1.0f - f) * left;
        right = f * u.highShelfRight.tick(right) + (1.0f - f) * right;
    }
    // The low cut is ticked whatever its fade, so its state follows the signal while it is out.
    // The return value is dropped because bandOut and lowOut are read from the filter afterwards.
    u.lowCutLeft.tick(left);
    u.lowCutRight.tick(right);
    if (float f = u.lowCutFade.current; f != 0.0f) {
        // The high-pass output is the input minus damp times the band minus the low, with damp
        // fixed at 2, which is Q 0.5. Both uses of left on the right-hand side are the filter's
        // input, as the assignment comes last.
        left = f * (left - 2.0f * u.lowCutLeft.bandOut - u.lowCutLeft.lowOut) + (1.0f - f) * left;
        right = f * (right - 2.0f * u.lowCutRight.bandOut - u.lowCutRight.lowOut) + (1.0f - f) * right;
    }
    stereo(u.phaser, u.phaserFade.current);
    if (float f = u.chorusFlangerFade.current; f != 0.0f) {
        // One core serves the left channel and another the right. The channel is fed to both
        // inputs of its core and only the first output is kept; the second slot merely gives the
        // core somewhere to write.
        float a[2], b[2];
        const float* inL[2] = {&left, &left};
        float* outL[2] = {&a[0], &a[1]};
        u.chorusFlangerLeft.processAudio(inL, outL, 1, nullptr, 0);
        const float* inR[2] = {&right, &right};
        float* outR[2] = {&b[0], &b[1]};
        u.chorusFlangerRight.processAudio(inR, outR, 1, nullptr, 0);
        left = (1.0f - f) * left + f * a[0];
        right = (1.0f - f) * right + f * b[0];
    }
    stereo(u.pitchShifter, u.pitchFade.current);
    stereo(u.microShifter, u.microFade.current);
    stereo(u.modFilter, u.filterFade.current);
    stereo(u.freqShifter, u.freqShifterFade.current);
    if (u.diffuserOn) {
        // The diffuser runs in place, with the same pointers for input and output, and its result
        // replaces the frame without a blend.
        float* io[2] = {&left, &right};
        u.diffuser.processAudio(io, io, 1, nullptr, 0);
    }
    // The ramp counts towards dry: 0 is the full chain, 1 the untouched input, and 0.25 gives
    // three quarters chain and one quarter dry.
    if (u.bypassRamp.isActive()) {
        const float r = u.bypassRamp.current;
        left = left * (1.0f - r) + dryL * r;
        right = right * (1.0f - r) + dryR * r;
    }
}

// ---- Set-up ----------------------------------------------------------------------------------

TEST(FXFDelayFXUnitSetup, SampleRateBringsEveryStageUpResumedWithTheUnitsValues)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        auto u = makeUnit(rate);
        EXPECT_FALSE(u->phaser.isSuspended());
        EXPECT_FALSE(u->chorusFlangerLeft.isSuspended());
        EXPECT_FALSE(u->chorusFlangerRight.isSuspended());
        EXPECT_FALSE(u->freqShifter.isSuspended());
        EXPECT_FALSE(u->modFilter.isSuspended());
        EXPECT_FALSE(u->diffuser.isSuspended());
        EXPECT_FALSE(u->pitchShifter.isSuspended());
        EXPECT_FALSE(u->microShifter.isSuspended());
        // The expected size works out at 0.525 and is compared exactly, so it is written as the
        // formula in float arithmetic.
        EXPECT_EQ(u->diffuser.getParameter(OV::DSP::Diffuser::kSize), 0.95f * 0.5f + 0.05f);
        EXPECT_EQ(u->phaser.getParameter(OV::DSP::StonedPhaser::kPolarity), 0.0f);
        EXPECT_EQ(u->phaser.getParameter(OV::DSP::StonedPhaser::kColour), 1.0f);
        EXPECT_EQ(u->phaser.getParameter(OV::DSP::StonedPhaser::kRangeLow), 0.1f);
        EXPECT_EQ(u->phaser.getParameter(OV::DSP::StonedPhaser::kRangeHigh), 0.9f);
        EXPECT_EQ(u->phaser.getParameter(OV::DSP::StonedPhaser::kStages), 0.25f);
        EXPECT_EQ(u->phaser.stageCount(), 5);
        // The ramp length is in frames: 3528 at 44100, 3840 at 48000 and 7680 at 96000.
        EXPECT_EQ(u->bypassRamp.total, static_cast<int>(std::lround(rate * 0.08f)));
        EXPECT_EQ(u->bypassRamp.threshold, 0.001f);
        for (auto* f : u->fadeSlots) {
            EXPECT_EQ(f->current, 0.0f);
            EXPECT_EQ(f->threshold, 0.001f);
        }
    }
}

TEST(FXFDelayFXUnitSetup, CoresAndFadeSlotsAreInTheirFixedOrder)
{
    auto u = makeUnit(48000.0f);
    // The arrays are compared by address, so this pins which member sits at which index, not
    // merely its type.
    const IDSPCore* cores[] = {&u->freqShifter,  &u->modFilter,    &u->diffuser,          &u->phaser,
                               &u->pitchShifter, &u->microShifter, &u->chorusFlangerLeft, &u->chorusFlangerRight};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(u->cores[i], cores[i]) << i;
    // Slot order is not chain order: freqShifterFade comes before filterFade here, while the
    // filter runs before the frequency shifter in the chain.
    const FXFDelayFXUnit::Fader* faders[] = {&u->highShelfFade, &u->lowCutFade,  &u->phaserFade,      &u->chorusFlangerFade,
                                             &u->pitchFade,     &u->microFade,   &u->freqShifterFade, &u->filterFade};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(u->fadeSlots[i], faders[i]) << i;
}

// Without a rate every fader step and the bypass step would be infinite, and the stages have no
// buffers: such a unit passes frames through, and a bad rate keeps the previous set-up.
TEST(FXFDelayFXUnitSetup, UnpreparedOrBadRatePassesFramesThroughOrKeepsTheSetUp)
{
    // This unit is built without makeUnit because that helper would give it a valid rate. Only a
    // zero and a negative rate reach it, and the switches are then thrown on top of that state.
    ov::random::detail::seed_factory<unsigned int>::setSeed(9u);
    auto fresh = std::make_unique<FXFDelayFXUnit>(false);
    fresh->setSampleRate(0.0f, kPeriod);
    fresh->setSampleRate(-48000.0f, kPeriod);
    fresh->setUnitOff(true);
    for (Stage s : kAllStages)
        switchStage(*fresh, s, true);
    Noise noise;
    for (int n = 0; n < 500; ++n) {
        const float inL = noise(), inR = noise();
        float l = inL, r = inR;
        fresh->process(l, r);
        ASSERT_TRUE(l == inL && r == inR);
    }

    auto u = makeUnit(48000.0f);
    // The coefficient is kept from the good set-up so that the rejected calls can be shown to
    // leave the fader timing alone.
    const float coefficient = u->phaserFade.coefficient;
    u->setSampleRate(0.0f, kPeriod);
    // A good rate with a zero period is refused as well, so both arguments have to be positive for
    // the call to take effect.
    u->setSampleRate(48000.0f, 0);
    EXPECT_EQ(u->sampleRate, 48000.0f);
    EXPECT_EQ(u->phaserFade.coefficient, coefficient);
    for (Stage s : kAllStages)
        switchStage(*u, s, true);
    for (int n = 0; n < 4800; ++n) {
        float l = noise(), r = noise();
        u->process(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
    }
}

// ---- Chain order and blending ------------------------------------------------------------------

struct ChainRow {
    std::string name;
    // Pairs of frame number and action. They must be listed in rising frame order, because the
    // runner only looks at the next one: an entry placed after a later frame would not run in
    // time.
    std::vector<std::pair<int, std::function<void(FXFDelayFXUnit&)>>> events;
};

// The stage is captured by value, so the returned action stays valid after this call ends and can
// be applied to the unit and then to its twin.
std::function<void(FXFDelayFXUnit&)> on(Stage s) { return [s](FXFDelayFXUnit& u) { switchStage(u, s, true); }; }
std::function<void(FXFDelayFXUnit&)> off(Stage s) { return [s](FXFDelayFXUnit& u) { switchStage(u, s, false); }; }
std::function<void(FXFDelayFXUnit&)> allOn()
{
    return [](FXFDelayFXUnit& u) {
        for (Stage s : kAllStages)
            switchStage(u, s, true);
    };
}
std::function<void(FXFDelayFXUnit&)> unitOff(bool o) { return [o](FXFDelayFXUnit& u) { u.setUnitOff(o); }; }

TEST(FXFDelayFXUnitChain, OneFrameAtATimeEqualsTheDescribedChain)
{
    // Single-stage rows run 6000 frames in and 6000 out, 125 ms each at 48000. The phaser row
    // turns round after 200 frames, about 4 ms, while its fade is still moving. With the ramp at
    // 3840 frames, switching off at 2000 reaches dry and resets before 7000, whereas switching off
    // at 0 and back on at 900 turns the ramp round before it arrives.
    const std::vector<ChainRow> rows = {
        {"nothing in", {}},
        {"high shelf", {{0, on(Stage::HighShelf)}, {6000, off(Stage::HighShelf)}}},
        {"low cut", {{0, on(Stage::LowCut)}, {6000, off(Stage::LowCut)}}},
        {"phaser", {{0, on(Stage::Phaser)}, {6000, off(Stage::Phaser)}}},
        {"chorus", {{0, on(Stage::Chorus)}, {6000, off(Stage::Chorus)}}},
        {"flanger", {{0, on(Stage::Flanger)}, {6000, off(Stage::Flanger)}}},
        {"pitch", {{0, on(Stage::Pitch)}, {6000, off(Stage::Pitch)}}},
        {"micro", {{0, on(Stage::Micro)}, {6000, off(Stage::Micro)}}},
        {"filter", {{0, on(Stage::Filter)}, {6000, off(Stage::Filter)}}},
        {"frequency shifter", {{0, on(Stage::FreqShifter)}, {6000, off(Stage::FreqShifter)}}},
        {"diffuser", {{0, on(Stage::Diffuser)}, {6000, off(Stage::Diffuser)}}},
        {"all, one leaving mid-way", {{0, allOn()}, {3000, off(Stage::Phaser)}, {3200, on(Stage::Phaser)}}},
        {"all, unit off and on", {{0, allOn()}, {2000, unitOff(true)}, {7000, unitOff(false)}}},
        {"unit off at once", {{0, allOn()}, {0, unitOff(true)}, {900, unitOff(false)}, {1500, unitOff(true)}}},
    };
    constexpr int kFrames = 12000;
    for (const ChainRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto unit = makeUnit(48000.0f);
        auto twin = makeUnit(48000.0f);
        voice(*unit);
        voice(*twin);
        Noise noise;
        std::size_t next = 0;
        double difference = 0.0;
        int mismatches = 0;
        for (int n = 0; n < kFrames; ++n) {
            // A loop and not a single test, because a row may hold two events for the same frame;
            // they run in the order listed, before the control tick and the audio of that frame.
            while (next < row.events.size() && row.events[next].first == n) {
                row.events[next].second(*unit);
                row.events[next].second(*twin);
                ++next;
            }
            if (n % kPeriod == 0) {
                controlTick(*unit);
                controlTick(*twin);
            }
            const float inL = noise(), inR = noise();
            float l = inL, r = inR, el = inL, er = inR;
            unit->process(l, r);
            describedFrame(*twin, el, er);
            // The comparison is exact, and a NaN on either side counts as a mismatch too. Counting
            // instead of asserting gives one failure per row and lets the remaining rows run.
            mismatches += (l != el) + (r != er);
            difference += std::fabs(l - inL) + std::fabs(r - inR);
        }
        EXPECT_EQ(mismatches, 0);
        if (!row.events.empty()) {
            EXPECT_GT(difference, 1.0) << "the row must change the signal to test anything";
        }
    }
}

// ---- Each stage in and out -----------------------------------------------------------------------

TEST(FXFDelayFXUnitStages, EachStageChangesTheSignalAndLeavesItUntouchedOnceFadedOut)
{
    const Stage stages[] = {Stage::HighShelf, Stage::LowCut, Stage::Phaser, Stage::Chorus,      Stage::Flanger,
                            Stage::Pitch,     Stage::Micro,  Stage::Filter, Stage::FreqShifter, Stage::Diffuser};
    for (Stage s : stages) {
        SCOPED_TRACE(static_cast<int>(s));
        auto u = makeUnit(48000.0f);
        voice(*u);
        Noise noise;
        switchStage(*u, s, true);
        double changed = 0.0;
        for (int n = 0; n < 9600; ++n) {
            if (n % kPeriod == 0)
                controlTick(*u);
            const float inL = noise(), inR = noise();
            float l = inL, r = inR;
            u->process(l, r);
            // The first 4800 frames, 100 ms, are left out so that the fade-in does not dilute the
            // average.
            if (n >= 4800)
                changed += std::fabs(l - inL) + std::fabs(r - inR);
        }
        // The average is the change per frame summed over both channels. Noise in the range -0.5
        // to 0.5 has a mean magnitude of 0.25 per channel, so 0.02 is 4 percent of the input's
        // 0.5.
        EXPECT_GT(changed / 4800.0, 0.02);
        switchStage(*u, s, false);
        // The faders reach their threshold well within 200 ms; from then on the frame is untouched.
        int touched = 0;
        for (int n = 0; n < 19200; ++n) {
            if (n % kPeriod == 0)
                controlTick(*u);
            const float inL = noise(), inR = noise();
            float l = inL, r = inR;
            u->process(l, r);
            if (n >= 9600)
                touched += (l != inL) + (r != inR);
        }
        EXPECT_EQ(touched, 0);
        // The whole set of slots is checked, so a switch that moved some other stage's fader and
        // left it up would fail here.
        for (auto* f : u->fadeSlots)
            EXPECT_EQ(f->current, 0.0f);
    }
}

TEST(FXFDelayFXUnitStages, WithEverythingOutTheLowCutStillRuns)
{
    auto u = makeUnit(44100.0f);
    // The cutoff is written directly and the filters updated, without applyLowCutRule, since that
    // would start the fader. The low cut then has a working corner but stays out of the output,
    // and only its state can show that it runs.
    u->lowCutCutoff = 0.5f;
    u->updateLowCutFilters();
    Noise noise;
    for (int n = 0; n < 1000; ++n) {
        const float inL = noise(), inR = noise();
        float l = inL, r = inR;
        u->process(l, r);
        ASSERT_EQ(l, inL);
        ASSERT_EQ(r, inR);
    }
    EXPECT_NE(u->lowCutLeft.ic1eq, 0.0f);
    EXPECT_NE(u->lowCutRight.ic2eq, 0.0f);
}

// Gain of a sine through the unit once the stage is fully in.
double sineGain(FXFDelayFXUnit& u, float rate, float hz)
{
    double inPower = 0.0, outPower = 0.0;
    // One second of signal. Only the second half is measured, which leaves the fade and the
    // filter's own transient out of the result; at 20 Hz that half still holds ten whole cycles.
    const int frames = static_cast<int>(rate);
    for (int n = 0; n < frames; ++n) {
        const float x = 0.5f * std::sin(2.0f * kPi * hz * static_cast<float>(n) / rate);
        float l = x, r = x;
        u.process(l, r);
        if (n >= frames / 2) {
            inPower += static_cast<double>(x) * x;
            outPower += static_cast<double>(l) * l;
        }
    }
    // The ratio of the power sums needs no division by the frame count. For a stage that is out
    // the two sums are identical and the gain is exactly 1.
    return std::sqrt(outPower / inPower);
}

TEST(FXFDelayFXUnitStages, ShelfAndLowCutResponses)
{
    struct Row {
        const char* name;
        std::function<void(FXFDelayFXUnit&)> set;
        float hz;
        // Both bounds are inclusive, so a row with 1.0 and 1.0 demands a signal passed through
        // unchanged.
        double low, high;
    };
    // The shelf's -10 dB is a gain of 0.316. The low cut at Q 0.5 has the gain x * x / (1 + x *
    // x), where x is the frequency over the corner: 0.5 at x = 1, 0.0385 at x = 0.2 and 0.9996 at
    // x = 50, which is where the bounds come from.
    const Row rows[] = {
        // -10 dB above the shelf, unity well below it.
        {"shelf 200 Hz, at 8 kHz", [](FXFDelayFXUnit& u) { u.setHSFilterCutoff(0.0f); }, 8000.0f, 0.30, 0.34},
        {"shelf 200 Hz, at 20 Hz", [](FXFDelayFXUnit& u) { u.setHSFilterCutoff(0.0f); }, 20.0f, 0.97, 1.01},
        {"shelf at 1.0 is out", [](FXFDelayFXUnit& u) { u.setHSFilterCutoff(1.0f); }, 8000.0f, 1.0, 1.0},
        // Second order at Q 0.5: -6 dB at the corner, about -28 dB a factor 5 below it.
        {"low cut 100 Hz, at 100 Hz", [](FXFDelayFXUnit& u) { u.applyLowCutRule(0.5f); }, 100.0f, 0.48, 0.52},
        {"low cut 100 Hz, at 20 Hz", [](FXFDelayFXUnit& u) { u.applyLowCutRule(0.5f); }, 20.0f, 0.0, 0.045},
        {"low cut 100 Hz, at 5 kHz", [](FXFDelayFXUnit& u) { u.applyLowCutRule(0.5f); }, 5000.0f, 0.99, 1.001},
        {"low cut at 0 is out", [](FXFDelayFXUnit& u) { u.applyLowCutRule(0.0f); }, 20.0f, 1.0, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto u = makeUnit(48000.0f);
        row.set(*u);
        const double g = sineGain(*u, 48000.0f, row.hz);
        EXPECT_GE(g, row.low);
        EXPECT_LE(g, row.high);
    }
}

TEST(FXFDelayFXUnitStages, ShelfAndLowCutSwitchAtTheEndsOfTheirRanges)
{
    auto u = makeUnit(48000.0f);
    // Just under the end of the range the shelf must still count as in; only 1.0 itself takes it
    // out.
    u->setHSFilterCutoff(0.999f);
    EXPECT_EQ(u->highShelfFade.target, 1.0f);
    EXPECT_TRUE(u->highShelfFade.active);
    // 19980.2 Hz, the shelf's prewarped g.
    const float a = ::exp10f(-0.25f);
    const float u0 = static_cast<float>(3.141592653589793 * (19800.0 * static_cast<double>(0.999f) + 200.0) / 48000.0);
    EXPECT_NEAR(u->highShelfLeft.filter.g, tanApprox(u0) * std::sqrt(a), 1e-4f);
    u->setHSFilterCutoff(1.0f);
    EXPECT_EQ(u->highShelfFade.target, 0.0f);
    // The low cut switches at the other end: the smallest step above 0 already brings it in.
    u->applyLowCutRule(1e-6f);
    EXPECT_EQ(u->lowCutFade.target, 1.0f);
    u->applyLowCutRule(0.0f);
    EXPECT_EQ(u->lowCutFade.target, 0.0f);
    // Damp is 1/Q, so 2 means Q 0.5. The high-pass sum in describedFrame has this 2 written in and
    // must change with it.
    EXPECT_EQ(u->lowCutLeft.damp, 2.0f);
}

// ---- Faders ----------------------------------------------------------------------------------------

TEST(FXFDelayFXUnitFaders, EveryFaderCovers95PercentIn25Ms)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        auto u = makeUnit(rate);
        // The faders are started directly, on silent input and without voice, because their timing
        // does not depend on the signal or on stage settings.
        for (auto* f : u->fadeSlots)
            FXFDelayFXUnit::startFader(*f, 1.0f);
        // One span is 1200 frames at 48000 and 2400 at 96000. Each rate has to give the same 0.95,
        // which fails if the coefficient is not worked out from the rate.
        const int n25 = static_cast<int>(std::lround(0.025 * rate));
        float l = 0.0f, r = 0.0f;
        for (int n = 0; n < n25; ++n)
            u->process(l, r);
        for (auto* f : u->fadeSlots)
            EXPECT_NEAR(f->current, 0.95f, 0.002f);
        // An approach that leaves 0.05 after one span leaves 0.000125 after three, already under
        // the 0.001 threshold. Five spans in total therefore leave ample room for the snap to
        // exactly 1.0.
        for (int n = 0; n < n25 * 4; ++n)
            u->process(l, r);
        for (auto* f : u->fadeSlots) {
            EXPECT_EQ(f->current, 1.0f);
            EXPECT_FALSE(f->active);
        }
    }
}

TEST(FXFDelayFXUnitFaders, ResetEndsMovingFadersAtOnce)
{
    auto u = makeUnit(48000.0f);
    FXFDelayFXUnit::startFader(u->phaserFade, 1.0f);
    float l = 0.1f, r = 0.1f;
    // One frame is enough to get the fader moving without letting it arrive, which the following
    // assertion confirms before the reset is tried.
    u->process(l, r);
    ASSERT_TRUE(u->phaserFade.active);
    u->reset();
    // The reset takes a moving fader forward to its target and not back to 0, so a stage being
    // switched on stays on across a reset.
    EXPECT_EQ(u->phaserFade.current, 1.0f);
    EXPECT_FALSE(u->phaserFade.active);
    EXPECT_TRUE(u->phaserFade.done);
}

// ---- Bypass ----------------------------------------------------------------------------------------

// A unit fading out equals a twin that stays on, blended with the dry frame by the ramp; on arrival
// the unit resets and passes the frame; fading back in it equals the twin reset at that frame.
TEST(FXFDelayFXUnitBypass, FadesOutToDryResetsOnceAndFadesBackInFromTheResetState)
{
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        auto unit = makeUnit(rate);
        auto twin = makeUnit(rate);
        for (auto* u : {unit.get(), twin.get()}) {
            voice(*u);
            for (Stage s : {Stage::HighShelf, Stage::LowCut, Stage::Phaser, Stage::Chorus, Stage::Filter})
                switchStage(*u, s, true);
        }
        Noise noise;
        // The twin runs the frame unless the unit has just arrived at dry or passes frames through.
        auto frame = [&](bool twinRuns, auto&& check) {
            const float inL = noise(), inR = noise();
            float l = inL, r = inR, tl = inL, tr = inR;
            // The unit runs first because the decision about the twin depends on where the ramp
            // stands after this frame. When the twin is skipped, tl and tr keep the input values.
            unit->process(l, r);
            if (twinRuns && (unit->bypassRamp.isActive() || !unit->unitOff))
                twin->process(tl, tr);
            check(inL, inR, l, r, tl, tr);
        };
        // The stage faders need not have settled by the end of this loop: the twin's faders move
        // in step with the unit's, and equality holds during the fades as well.
        for (int n = 0; n < 4800; ++n)
            frame(true, [](float, float, float l, float r, float tl, float tr) { ASSERT_TRUE(l == tl && r == tr); });

        unit->setUnitOff(true);
        bool sawHalf = false;
        int frames = 0;
        while (unit->bypassRamp.isActive()) {
            frame(true, [&](float inL, float inR, float l, float r, float tl, float tr) {
                // On the arrival frame the ramp is no longer active and the twin has not run, so
                // the blend formula does not apply.
                if (!unit->bypassRamp.isActive())
                    return; // the arrival frame, checked below
                const float x = unit->bypassRamp.current;
                ASSERT_EQ(l, tl * (1.0f - x) + inL * x);
                ASSERT_EQ(r, tr * (1.0f - x) + inR * x);
                // The ramp moves by 1/3528 or 1/7680 per frame, so several frames fall within
                // 0.001 of the middle. Seeing one shows that the ramp passes through the middle
                // and does not jump.
                sawHalf |= std::fabs(x - 0.5f) < 0.001f;
            });
            // An ASSERT inside the lambda leaves only the lambda, and the loop goes on. This one
            // stands in the test body, so it ends the test if the ramp has not arrived within 100
            // ms.
            ASSERT_LT(++frames, static_cast<int>(rate * 0.1f));
        }
        EXPECT_TRUE(sawHalf);
        // 80 ms, less the last thousandth that the threshold cuts short.
        EXPECT_NEAR(frames, rate * 0.08f * 0.999f, 2.0f);
        EXPECT_EQ(unit->bypassRamp.current, 1.0f);
        // The flag is already taken by process on the arrival frame, which is what keeps the reset
        // from being repeated on the frames that follow.
        EXPECT_FALSE(unit->bypassRamp.done.load());
        // The unit reset its stages on arrival; the twin, which skipped that frame, is cleared too.
        twin->reset();
        // The twin is held still here, as the unit's stages are while it is off; running it would
        // move its state away from the reset one.
        for (int n = 0; n < 1000; ++n)
            frame(false, [](float inL, float inR, float l, float r, float, float) { ASSERT_TRUE(l == inL && r == inR); });

        unit->setUnitOff(false);
        // The second condition covers a ramp that is at rest but not yet at 0. The last pass
        // through the loop is the frame on which the ramp arrives at wet.
        while (unit->bypassRamp.isActive() || unit->bypassRamp.current != 0.0f) {
            frame(true, [&](float inL, float inR, float l, float r, float tl, float tr) {
                const float x = unit->bypassRamp.isActive() ? unit->bypassRamp.current : 0.0f;
                if (unit->bypassRamp.isActive()) {
                    ASSERT_EQ(l, tl * (1.0f - x) + inL * x);
                    ASSERT_EQ(r, tr * (1.0f - x) + inR * x);
                } else {
                    // Once the ramp has arrived at 0 there is no blend left, so the unit has to
                    // match the twin to the bit.
                    ASSERT_TRUE(l == tl && r == tr);
                }
            });
        }
        for (int n = 0; n < 100; ++n)
            frame(true, [](float, float, float l, float r, float tl, float tr) { ASSERT_TRUE(l == tl && r == tr); });
    }
}

// ---- Chorus/flanger switches -------------------------------------------------------------------------

TEST(FXFDelayFXUnitChorus, ChorusMixAndFlangerFeedbackAreOneOperation)
{
    auto a = makeUnit(48000.0f);
    auto b = makeUnit(48000.0f);
    a->setChorusMix(0.37f);
    b->setFlangerFeedback(0.37f);
    for (auto* u : {a.get(), b.get()}) {
        EXPECT_EQ(u->chorusFlangerLeft.getParameter(OV::DSP::ChorusFlangerTCSCF::kAmount), 0.37f);
        EXPECT_EQ(u->chorusFlangerRight.getParameter(OV::DSP::ChorusFlangerTCSCF::kAmount), 0.37f);
        u->setChorusMode(true);
    }
    // Two generators with the same seed hand both units the same input, although each unit draws
    // its own samples.
    Noise na, nb;
    for (int n = 0; n < 4800; ++n) {
        if (n % kPeriod == 0) {
            controlTick(*a);
            controlTick(*b);
        }
        float l1 = na(), r1 = na(), l2 = nb(), r2 = nb();
        a->process(l1, r1);
        b->process(l2, r2);
        ASSERT_TRUE(l1 == l2 && r1 == r2) << n;
    }
}

// Noise is left in the lines of a pair that faded out; switching it back on either keeps or clears
// them, which silence at the input shows.
TEST(FXFDelayFXUnitChorus, SwitchingOnClearsThePairOnlyWhenFullyOut)
{
    struct Row {
        const char* name;
        // At 48000 these are about 4 ms, with the fader still on its way down, and one full
        // second, by which time it has snapped to 0.
        int fadeOutFrames; // frames processed between off and on again
        bool expectCleared;
    };
    const Row rows[] = {{"still fading out", 200, false}, {"fully out", 48000, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto u = makeUnit(48000.0f);
        voice(*u);
        u->setChorusMode(true);
        Noise noise;
        for (int n = 0; n < 9600 + row.fadeOutFrames; ++n) {
            if (n == 9600)
                u->setChorusMode(false);
            if (n % kPeriod == 0)
                controlTick(*u);
            float l = noise(), r = noise();
            u->process(l, r);
        }
        // Checks that the row really is in the state its name claims before the switch is thrown.
        EXPECT_EQ(u->chorusFlangerFade.current == 0.0f, row.expectCleared);
        u->setChorusMode(true);
        double energy = 0.0;
        // Input is silent and no other stage is in, so whatever comes out was left in the pair.
        // The fader has only begun to rise over these 64 frames, hence the low limit of 1e-3 for
        // the uncleared case.
        for (int n = 0; n < 64; ++n) {
            float l = 0.0f, r = 0.0f;
            u->process(l, r);
            energy += std::fabs(l) + std::fabs(r);
        }
        // A cleared pair gives only the cores' anti-denormal offsets.
        if (row.expectCleared)
            EXPECT_LT(energy, 1e-12);
        else
            EXPECT_GT(energy, 1e-3);
    }
}

TEST(FXFDelayFXUnitChorus, ChorusOffWithFlangerOnKeepsThePairInModeZero)
{
    auto u = makeUnit(48000.0f);
    u->setFlangerMode(true);
    EXPECT_EQ(u->chorusFlangerLeft.getParameter(OV::DSP::ChorusFlangerTCSCF::kMode), 1.0f);
    // Chorus off writes mode 0 to both cores even though the flanger is still on. The fade target
    // stays at 1 because flangerOn still holds the pair in.
    u->setChorusMode(false);
    EXPECT_TRUE(u->flangerOn);
    EXPECT_FALSE(u->chorusOn);
    EXPECT_EQ(u->chorusFlangerFade.target, 1.0f);
    EXPECT_EQ(u->chorusFlangerLeft.getParameter(OV::DSP::ChorusFlangerTCSCF::kMode), 0.0f);
    EXPECT_EQ(u->chorusFlangerRight.getParameter(OV::DSP::ChorusFlangerTCSCF::kMode), 0.0f);
    // Only when both flags are off does the shared fader head for 0.
    u->setFlangerMode(false);
    EXPECT_EQ(u->chorusFlangerFade.target, 0.0f);
}

// ---- Long runs ------------------------------------------------------------------------------------

bool denormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

TEST(FXFDelayFXUnitLongRun, NoiseStaysFiniteAndSilenceAfterItLeavesNoDenormals)
{
    constexpr float kRate = 48000.0f;
    auto u = makeUnit(kRate);
    voice(*u);
    for (Stage s : kAllStages)
        switchStage(*u, s, true);
    Noise noise;
    // The 480000 noise frames hold seven switching points, from 36000 to 468000 in steps of 72000,
    // so entries 0 to 6 of kAllStages are picked in turn.
    const int noiseFrames = static_cast<int>(kRate) * 10;
    const int silenceFrames = static_cast<int>(kRate) * 20;
    int bad = 0, subnormal = 0;
    for (int n = 0; n < noiseFrames + silenceFrames; ++n) {
        if (n % kPeriod == 0)
            controlTick(*u);
        // Stages toggle every 1.5 s while the noise runs, so fades run at loud levels too.
        if (n < noiseFrames && n % 72000 == 36000)
            switchStage(*u, kAllStages[(n / 72000) % 9], (n / 36000) % 4 == 1);
        const bool loud = n < noiseFrames;
        // Doubling the noise takes it to the range -1 to 1, twice the level used in the other
        // tests.
        float l = loud ? 2.0f * noise() : 0.0f, r = loud ? 2.0f * noise() : 0.0f;
        u->process(l, r);
        bad += !std::isfinite(l) + !std::isfinite(r);
        // Subnormals are counted only in the last ten seconds, after feedback and filter tails
        // have had ten seconds of silence to decay.
        if (n >= noiseFrames + silenceFrames / 2)
            subnormal += denormal(l) + denormal(r);
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(subnormal, 0);
    // The filter states are looked at directly, since a state could hold a subnormal while the
    // output shows none.
    for (const auto* f : {&u->lowCutLeft, &u->lowCutRight, &u->highShelfLeft.filter, &u->highShelfRight.filter}) {
        EXPECT_FALSE(denormal(f->ic1eq));
        EXPECT_FALSE(denormal(f->ic2eq));
    }
}

// ---- Real time -------------------------------------------------------------------------------------

TEST(FXFDelayFXUnitRealtime, NoAllocationOrLockOnTheAudioPath)
{
    auto u = makeUnit(48000.0f);
    voice(*u);
    Noise noise;
    // The guard starts after building and voicing the unit, so that set-up is outside it. Being
    // declared last, it is also destroyed first, which puts the freeing of the unit outside it
    // too.
    platform::RealtimeScope realtime;
    for (int n = 0; n < 48000; ++n) {
        if (n % kPeriod == 0)
            controlTick(*u);
        // Every 4000 frames, about 83 ms, all ten stages switch together: on at 0, off at 4000, on
        // at 8000 and so on. Parameter changes are thereby held to the same rule as the audio.
        if (n % 4000 == 0) {
            const bool o = (n / 4000) % 2 == 0;
            for (Stage s : {Stage::HighShelf, Stage::LowCut, Stage::Phaser, Stage::Chorus, Stage::Flanger, Stage::Pitch,
                            Stage::Micro, Stage::Filter, Stage::FreqShifter, Stage::Diffuser})
                switchStage(*u, s, o);
            u->setChorusMix(0.3f);
        }
        // The ramp takes 3840 frames, so dry is reached near 23840 and the reset happens inside
        // process, under the guard, well before the unit comes back at 30000.
        if (n == 20000)
            u->setUnitOff(true);
        if (n == 30000)
            u->setUnitOff(false);
        float l = noise(), r = noise();
        u->process(l, r);
    }
    // A direct reset is made while the guard is still alive, so it must not allocate or lock
    // either.
    u->reset();
}

} // namespace
