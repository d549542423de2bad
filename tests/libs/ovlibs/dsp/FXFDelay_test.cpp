// The multi-mode delay core: lifecycle and rates, the tail, note values and tempo, the per-unit
// delay lengths (offsets, shuffle), routing and loop gains, modulation placement, measured echoes
// (spacing, decay, ping-pong, the same times at every host rate), width and ducking, channel
// counts above 48 kHz, and long silence after signal under the real-time guard.
#include "dsp/FXFDelay.h"
#include "dsp/RandomSeed.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using OV::DSP::FXFDelay;

constexpr int kPeriod = 32;

// A running core at the rate: unity gains, wet only (or the mix given), free time in ms.
struct Delay {
    std::unique_ptr<FXFDelay> core = std::make_unique<FXFDelay>();
    float rate;

    explicit Delay(float r, int channels = 2) : rate(r)
    {
        ov::random::detail::seed_factory<unsigned int>::setSeed(77u);
        core->setNumInputChannels(static_cast<unsigned>(channels));
        core->setNumOutputChannels(static_cast<unsigned>(channels));
        core->onInit();
        core->onSetSampleRate(r, kPeriod);
        core->onReset();
        set(0, 0.762405f); // input gain 1
        set(1, 0.762405f); // output gain 1
        set(4, 1.0f);      // wet only
        set(17, 0.5f);     // feel neutral
        for (unsigned balance : {18u, 28u, 31u})
            set(balance, 0.5f);
        set(19, 0.5f);
        set(20, 0.5f);
        set(22, 0.5f);
        set(34, 0.5f);
        set(35, 0.5f);
        set(36, 0.5f);
        set(37, 0.5f);
        set(32, 0.5f);
        set(33, 0.5f);
    }
    void set(unsigned i, float v) { core->setParameter(i, v); }
    void timeMs(double ms) { set(10, static_cast<float>(ms / 2000.0)); }
    // Running, after the units' 80 ms bypass fades of the set-up have settled.
    void resume()
    {
        core->onResume();
        std::vector<float> l(static_cast<std::size_t>(rate * 0.15f), 0.0f), r(l.size(), 0.0f);
        run(l, r);
    }

    // Renders frames of (left, right) input in control periods.
    void run(std::vector<float>& l, std::vector<float>& r)
    {
        std::vector<float> ol(l.size()), orr(r.size());
        for (std::size_t pos = 0; pos < l.size(); pos += kPeriod) {
            const unsigned n = static_cast<unsigned>(std::min<std::size_t>(kPeriod, l.size() - pos));
            const float* in[2] = {l.data() + pos, r.data() + pos};
            float* out[2] = {ol.data() + pos, orr.data() + pos};
            core->processControlRate();
            core->processAudio(in, out, n, nullptr, 0);
        }
        l.swap(ol);
        r.swap(orr);
    }
};

// In place (the output buffers may be the input buffers); allocates nothing.
void runInPlace(FXFDelay& core, std::vector<float>& l, std::vector<float>& r)
{
    for (std::size_t pos = 0; pos < l.size(); pos += kPeriod) {
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>(kPeriod, l.size() - pos));
        const float* in[2] = {l.data() + pos, r.data() + pos};
        float* out[2] = {l.data() + pos, r.data() + pos};
        core.processControlRate();
        core.processAudio(in, out, n, nullptr, 0);
    }
}

// Sample indices of local peaks above the floor, at least gap apart.
std::vector<std::size_t> peaks(const std::vector<float>& x, float floor, std::size_t gap)
{
    std::vector<std::size_t> found;
    std::size_t i = 0;
    while (i < x.size()) {
        if (std::fabs(x[i]) > floor) {
            std::size_t best = i;
            for (std::size_t j = i; j < std::min(x.size(), i + gap / 2); ++j)
                if (std::fabs(x[j]) > std::fabs(x[best]))
                    best = j;
            found.push_back(best);
            i = best + gap / 2;
        } else {
            ++i;
        }
    }
    return found;
}

// The energy of a window around each index.
float energyAt(const std::vector<float>& x, std::size_t at, std::size_t half)
{
    double e = 0.0;
    for (std::size_t j = at > half ? at - half : 0; j < std::min(x.size(), at + half); ++j)
        e += static_cast<double>(x[j]) * x[j];
    return static_cast<float>(std::sqrt(e));
}

TEST(FXFDelayLifecycle, SameRateAndBlockChangeNothing)
{
    Delay d(96000.0f);
    d.timeMs(300.0);
    const double before = d.core->delayUnit1.delaySamplesLeft;
    const float* buffer = d.core->internalBuffers[0].data();
    d.core->delayUnit1.delaySamplesLeft = 1234.0; // would be recomputed by a real set-up
    EXPECT_TRUE(d.core->onSetSampleRate(96000.0f, kPeriod));
    EXPECT_EQ(d.core->delayUnit1.delaySamplesLeft, 1234.0);
    EXPECT_EQ(d.core->internalBuffers[0].data(), buffer);
    EXPECT_GT(before, 0.0);
}

TEST(FXFDelayLifecycle, RatesAndDivider)
{
    struct Row {
        float rate;
        bool resampling;
        float internal;
    };
    const Row rows[] = {{44100.0f, false, 44100.0f}, {48000.0f, false, 48000.0f}, {50000.0f, true, 50000.0f},
                        {88200.0f, true, 44100.0f},  {96000.0f, true, 48000.0f},  {176400.0f, true, 44100.0f},
                        {192000.0f, true, 48000.0f}};
    for (const Row& r : rows) {
        Delay d(r.rate);
        EXPECT_EQ(d.core->resampling, r.resampling) << r.rate;
        EXPECT_FLOAT_EQ(d.core->internalRate, r.internal) << r.rate;
        EXPECT_EQ(d.core->internalBuffers[0].empty(), !r.resampling) << r.rate;
    }
    Delay d(96000.0f);
    EXPECT_EQ(d.core->paramSmoother.rampTicks, 60) << "block 32 at 96 kHz: 16 internal frames a step";
}

TEST(FXFDelayLifecycle, SuspendResumeAndSignal)
{
    FXFDelay core;
    EXPECT_FALSE(core.hasOutputSignal());
    core.onInit();
    core.onSetSampleRate(44100.0f, kPeriod);
    core.onResume();
    EXPECT_TRUE(core.hasOutputSignal());
    EXPECT_FALSE(core.isSuspended());
    core.onSuspend();
    EXPECT_FALSE(core.hasOutputSignal());
    EXPECT_TRUE(core.tailTrackingOff);
    // A second suspend only clears the signal flag and stops tail tracking.
    core.switchToAudioTailProcessingMode();
    core.paramSmoother.setImmediately(17, 1.0f);
    core.paramSmoother.setTarget(17, 2.0f);
    core.onSuspend();
    EXPECT_FALSE(core.hasOutputSignal());
    EXPECT_TRUE(core.tailTrackingOff);
    EXPECT_TRUE(core.paramSmoother.startRequested) << "no second endSmoothing";
}

TEST(FXFDelayTail, LengthFromFeedbackAndTime)
{
    Delay d(44100.0f);
    d.timeMs(200.0);
    d.set(5, 0.0f);
    d.core->switchToAudioTailProcessingMode();
    EXPECT_EQ(d.core->tailSamplesLeft, 2u * static_cast<std::uint64_t>(44100.0 * 225.0 * static_cast<double>(0.001f)));
    d.set(5, 0.5f / 1.2f);
    d.core->switchToAudioTailProcessingMode();
    const double repeats = -11.512925 / std::log(0.5);
    EXPECT_NEAR(static_cast<double>(d.core->tailSamplesLeft), 2.0 * 44100.0 * 0.225 * repeats, 4.0);
}

// The countdown runs in host frames: the tail lasts the same time at dividers 1, 2 and 4.
TEST(FXFDelayTail, SameDurationAtEveryDivider)
{
    for (float rate : {44100.0f, 88200.0f, 176400.0f}) {
        Delay d(rate);
        d.timeMs(100.0);
        d.set(5, 0.0f);
        d.resume();
        d.core->switchToAudioTailProcessingMode();
        std::size_t frames = 0;
        std::vector<float> l(kPeriod, 0.0f), r(kPeriod, 0.0f);
        while (d.core->hasOutputSignal() && frames < static_cast<std::size_t>(rate)) {
            d.run(l, r);
            frames += kPeriod;
        }
        EXPECT_NEAR(static_cast<double>(frames) / rate, 2.0 * 0.125, 0.002) << rate;
    }
}

// A loop that does not decay by itself keeps the tail while it sounds and ends it when silent.
TEST(FXFDelayTail, HoldingLoopFollowsLevel)
{
    Delay d(44100.0f);
    d.timeMs(50.0);
    d.set(5, 1.0f);
    d.resume();
    std::vector<float> l(4410, 0.0f), r(4410, 0.0f);
    l[0] = r[0] = 0.5f;
    d.run(l, r);
    d.core->switchToAudioTailProcessingMode();
    std::vector<float> sl(44100, 0.0f), sr(44100, 0.0f);
    d.run(sl, sr);
    EXPECT_TRUE(d.core->hasOutputSignal()) << "the loop still rings";
    float peak = 0.0f;
    for (float v : sl)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(peak, 5.0f) << "loop gain 1.2 held by the feedback limiter";

    Delay quiet(44100.0f);
    quiet.set(5, 1.0f);
    quiet.resume();
    quiet.core->switchToAudioTailProcessingMode();
    std::vector<float> ql(kPeriod, 0.0f), qr(kPeriod, 0.0f);
    quiet.run(ql, qr);
    EXPECT_FALSE(quiet.core->hasOutputSignal()) << "nothing in the loop: nothing to wait for";
}

// A loop of gain 1.2 fed by a held tone grows until its feedback limiters hold it near their
// limit of 2.0; without them it would sit at the hard clip of 5.0. (A lone impulse does not get
// there: the followers' 5 ms rise never sees a single sample.) The output gain of about -19 dB
// keeps the output limiter out of the way, so the output shows the loop's level.
TEST(FXFDelayTail, FeedbackLimitersHoldTheLoopBelowTheClip)
{
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, float>> routing;
        std::vector<int> limiters;
        float chains; // summed at the output
    };
    const Case cases[] = {
        {"single, reduced", {}, {1}, 1.0f},
        {"ping-pong", {{7, 1.0f}}, {1}, 1.0f},
        {"dual parallel", {{9, 1.0f}, {6, 1.0f}}, {2, 3}, 2.0f},
    };
    constexpr float kOutputGain = 0.11235f; // raw 0.4
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Delay d(44100.0f);
        d.timeMs(50.0);
        d.set(5, 1.0f);
        d.set(1, 0.4f);
        for (auto [i, v] : c.routing)
            d.set(i, v);
        d.resume();
        std::vector<float> l(22050), r(22050);
        for (std::size_t i = 0; i < l.size(); ++i) {
            l[i] = 0.5f * std::sin(0.0627f * static_cast<float>(i));
            r[i] = 0.5f * std::sin(0.0627f * static_cast<float>(i) + 1.0f);
        }
        d.run(l, r);
        std::vector<float> sl(44100, 0.0f), sr(44100, 0.0f);
        d.run(sl, sr);
        float peak = 0.0f;
        for (std::size_t i = sl.size() / 2; i < sl.size(); ++i)
            peak = std::max({peak, std::fabs(sl[i]), std::fabs(sr[i])});
        const float clipped = c.chains * 5.0f * kOutputGain;
        EXPECT_GT(peak, 0.3f * clipped) << "the loop holds";
        EXPECT_LT(peak, 0.6f * clipped) << "held near the limit, below the clip";
        for (int k : c.limiters) {
            const OV::DSP::Limiter& lim = *d.core->limiters[static_cast<std::size_t>(k)];
            EXPECT_GT(std::max(lim.fastEnvelope(), lim.slowEnvelope()), 0.5f) << "limiter " << k << " limits";
        }
    }
}

TEST(FXFDelayTimes, NotesAndTempo)
{
    Delay d(44100.0f);
    d.core->tempo = 100.0;
    EXPECT_EQ(d.core->mapDelayTimeNormalizedToNoteValue(0.5, FXFDelay::Straight, true), 5);
    EXPECT_DOUBLE_EQ(d.core->noteDurationMs(5, FXFDelay::Straight), 600.0);
    EXPECT_EQ(d.core->mapDelayTimeNormalizedToNoteValue(1.0, FXFDelay::Straight, true), 7);
    EXPECT_EQ(d.core->calculateNewNote(5, FXFDelay::Dotted, FXFDelay::Straight), 25);
    EXPECT_DOUBLE_EQ(d.core->noteDurationMs(25, FXFDelay::Dotted), 900.0);
    d.core->tempo = 20.0;
    EXPECT_EQ(d.core->mapDelayTimeNormalizedToNoteValue(1.0, FXFDelay::Straight, true), 5);

    // A tempo notification at 100 with x = 1: limited to a whole note, raw value rewritten.
    d.core->singleTimeMode = FXFDelay::Straight;
    d.core->rawParams[10] = 1.0f;
    d.core->onBPMChanged(100.0, true);
    EXPECT_FLOAT_EQ(d.core->paramSmoother.values[17], 2400.0f);
    EXPECT_FLOAT_EQ(d.core->rawParams[10], 0.87499875f);

    // Below 0.9375 BPM even a 64th is longer than 4000 ms: code 1, slot clamped.
    d.core->rawParams[10] = 0.5f;
    d.core->syncToHost = true;
    d.core->onBPMChanged(0.9, true);
    EXPECT_EQ(d.core->mapDelayTimeNormalizedToNoteValue(0.5, FXFDelay::Straight, true), 1);
    EXPECT_FLOAT_EQ(d.core->paramSmoother.values[17], 4000.0f);
}

TEST(FXFDelayTimes, ModeSwitches)
{
    Delay d(44100.0f);
    d.core->tempo = 100.0;
    // Free 550 ms to Straight: 600 is the first at or above and nearer than 300.
    d.core->paramSmoother.setImmediately(17, 550.0f);
    d.core->singleTimeMode = FXFDelay::Straight;
    d.core->switchSingleTimeMode(FXFDelay::Free);
    EXPECT_FLOAT_EQ(d.core->paramSmoother.values[17], 600.0f);
    EXPECT_FLOAT_EQ(d.core->rawParams[10], 0.5625f);
    // A synced 3000 ms to Free: 2000 ms and raw value 1.5.
    d.core->paramSmoother.setImmediately(17, 3000.0f);
    d.core->singleTimeMode = FXFDelay::Free;
    d.core->switchSingleTimeMode(FXFDelay::Straight);
    EXPECT_FLOAT_EQ(d.core->paramSmoother.values[17], 2000.0f);
    EXPECT_FLOAT_EQ(d.core->rawParams[10], 1.5f);
}

TEST(FXFDelayTimes, OffsetsMoveTheLoopUnits)
{
    Delay d(44100.0f);
    d.timeMs(500.0);
    const double base = d.core->delayUnit1.delaySamplesLeft;
    EXPECT_EQ(d.core->delayUnit0.delaySamplesLeft, base) << "feel 0.5, shuffle 0: all three alike";
    EXPECT_EQ(d.core->delayUnit2.delaySamplesRight, base);
    d.core->paramSmoother.setImmediately(26, 1.0f);
    d.core->setSingleDelayTime();
    const double ms = 44100.0 / 1000.0;
    EXPECT_NEAR(d.core->delayUnit1.delaySamplesLeft - base, 25.0 * ms, 1.0);
    EXPECT_NEAR(d.core->delayUnit1.delaySamplesRight - base, -25.0 * ms, 1.0);
    EXPECT_NEAR(d.core->delayUnit2.delaySamplesLeft - base, -25.0 * ms, 1.0);
    EXPECT_NEAR(d.core->delayUnit0.delaySamplesLeft - base, -12.5 * ms, 1.0);
}

// Shuffle and offsets past their range, and the longest time with the largest feel, stay within
// the lines.
TEST(FXFDelayTimes, OutOfRangeShapingStaysInTheLines)
{
    Delay d(44100.0f);
    d.core->paramSmoother.setImmediately(17, 4000.0f);
    d.core->paramSmoother.setImmediately(21, 1.0f);
    for (float extreme : {1.0f, 3.0f, 50.0f}) {
        d.core->paramSmoother.setImmediately(20, extreme);
        d.core->paramSmoother.setImmediately(26, extreme);
        d.core->setSingleDelayTime();
        for (int u = 0; u < 3; ++u) {
            const OV::DSP::DelayUnit& unit = *d.core->delayUnits[u];
            const double limit = unit.maxDelaySamples + 0.5 * unit.maxOffsetSamples;
            EXPECT_LE(unit.delaySamplesLeft, limit) << extreme << " unit " << u;
            EXPECT_LE(unit.delaySamplesRight, limit) << extreme << " unit " << u;
        }
    }
}

TEST(FXFDelayRouting, DecodeAndLoopGains)
{
    struct Row {
        bool dual, parallel, pingPong, side;
        std::uint32_t routing;
    };
    const Row rows[] = {{false, false, false, false, 0}, {false, true, false, true, 0},
                        {false, false, true, false, 1},  {false, false, true, true, 2},
                        {true, false, true, true, 3},    {true, true, false, false, 4},
                        {true, true, true, true, 4}};
    for (const Row& r : rows) {
        Delay d(44100.0f);
        d.set(9, r.dual ? 1.0f : 0.0f);
        d.set(6, r.parallel ? 1.0f : 0.0f);
        d.set(7, r.pingPong ? 1.0f : 0.0f);
        d.set(8, r.side ? 1.0f : 0.0f);
        EXPECT_EQ(d.core->delayRouting, r.routing);
        EXPECT_FALSE(d.core->routingPending) << "applied while suspended";
    }
    Delay d(44100.0f);
    d.set(16, 0.0f);
    d.set(5, 1.0f);
    d.core->singleShuffleSet = true; // a chain that runs whole
    d.core->updateLowCPUModeState();
    EXPECT_FLOAT_EQ(d.core->delayUnit1.gainRampA.target, 1.2f);
    EXPECT_FLOAT_EQ(d.core->delayUnit2.gainRampA.target, 1.2f);
}

// A routing write that changes nothing starts no fade and leaves nothing pending that would
// clear the lines later without one.
TEST(FXFDelayRouting, WriteWithoutChangeLeavesNothingPending)
{
    Delay d(44100.0f);
    d.timeMs(100.0);
    d.set(5, 0.5f);
    d.resume();
    std::vector<float> l(4410, 0.0f), r(4410, 0.0f);
    l[0] = r[0] = 1.0f;
    d.run(l, r);
    d.set(8, 1.0f); // side switch while ping-pong is off
    EXPECT_FALSE(d.core->routingPending);
    EXPECT_EQ(d.core->switchFades[FXFDelay::kRoutingFade].startRequested, false);
    std::vector<float> l2(44100 / 2, 0.0f), r2(44100 / 2, 0.0f);
    d.run(l2, r2);
    EXPECT_GT(energyAt(l2, l2.size() / 2, l2.size() / 2), 1e-3f) << "the echoes were not cleared";
}

TEST(FXFDelayModulation, PlacementAndHooks)
{
    Delay d(44100.0f);
    d.core->rawParams[46] = 0.125f; // phaser
    d.core->phaserInFeedback = d.core->anyInFeedback = true;
    d.core->setModulationMode();
    EXPECT_EQ(d.core->modulationMode, 1u);
    EXPECT_EQ(d.core->postModulationFunc, &FXFDelay::applyNone) << "heard only in the repeats";
    EXPECT_EQ(d.core->dryModulationFunc, &FXFDelay::applyNone);
    EXPECT_FLOAT_EQ(d.core->fxUnit0.phaserFade.target, 1.0f);
    // Clearing the last placement flag without a mode change takes the phaser out of the loops.
    d.core->phaserInFeedback = d.core->anyInFeedback = false;
    d.core->setModulationMode();
    EXPECT_FLOAT_EQ(d.core->fxUnit0.phaserFade.target, 0.0f);
    EXPECT_EQ(d.core->postModulationFunc, &FXFDelay::applyPhaser);
    // Modulate dry with the effect in feedback: the dry hook runs it.
    d.core->phaserInFeedback = d.core->anyInFeedback = true;
    d.core->modulateDry = true;
    d.core->setModulationMode();
    EXPECT_EQ(d.core->dryModulationFunc, &FXFDelay::applyPhaser);
    struct Row {
        float x;
        std::uint32_t mode;
    };
    for (const Row& r : {Row{0.0f, 0}, Row{0.125f, 1}, Row{0.999f, 7}, Row{1.0f, 7}}) {
        d.core->rawParams[46] = r.x;
        d.core->setModulationMode();
        EXPECT_EQ(d.core->modulationMode, r.mode) << r.x;
    }
}

// Moving slots reach the units through the per-frame triggers.
TEST(FXFDelaySmoothing, TriggersFollowMovingSlots)
{
    Delay d(44100.0f);
    d.resume();
    d.core->paramSmoother.setTarget(41, 0.5f); // tape flutter
    d.core->paramSmoother.setTarget(38, 0.3f); // analogue depth
    std::vector<float> l(4410, 0.0f), r(4410, 0.0f);
    d.run(l, r);
    for (const OV::DSP::DelayUnit* u : d.core->delayUnits) {
        EXPECT_NEAR(u->modDepthPerStyle[OV::DSP::DelayUnit::Tape], 0.125f, 1e-5f);
        EXPECT_NEAR(u->modDepthPerStyle[OV::DSP::DelayUnit::Analogue], 0.3f, 1e-5f);
    }
    // A deferred style switch: silent at the moment it applies, then back to full level.
    d.core->rawParams[89] = 0.4f;
    d.core->stylePending = d.core->anyPending = true;
    d.core->setStyle();
    EXPECT_EQ(d.core->style, 0u) << "waits for its fade";
    d.run(l, r);
    EXPECT_EQ(d.core->style, 2u);
    EXPECT_FALSE(d.core->stylePending);
    d.run(l, r);
    EXPECT_FLOAT_EQ(d.core->switchFades[FXFDelay::kStyleFade].values[0], 1.0f);
}

// A deferred switch's fade to silence moves the output on every frame, also inside a control
// period, and reaches silence where the switch applies.
TEST(FXFDelaySmoothing, SwitchFadeMovesFrameByFrame)
{
    Delay d(44100.0f);
    d.set(4, 0.0f); // dry only: the fade alone moves the output
    d.timeMs(1000.0);
    d.resume();
    std::vector<float> l(kPeriod * 8, 0.25f), r(l.size(), 0.25f);
    d.run(l, r);
    const float steady = l.back();
    ASSERT_GT(steady, 0.1f);
    d.set(89, 0.4f); // Tape, behind the style fade
    l.assign(kPeriod * 64, 0.25f);
    r.assign(l.size(), 0.25f);
    d.run(l, r);
    bool silent = false;
    int inside = 0;
    for (std::size_t block = 0; block + kPeriod <= l.size() && !silent; block += kPeriod) {
        const float first = l[block];
        const float last = l[block + kPeriod - 1];
        if (first < 0.9f * steady && last > 0.1f * steady) {
            // Well inside the 25 ms fade: each period falls by several per cent.
            EXPECT_LT(last, first * 0.98f) << "frame " << block;
            ++inside;
        }
        for (std::size_t i = block; i < block + kPeriod; ++i)
            silent = silent || l[i] == 0.0f;
    }
    EXPECT_TRUE(silent) << "the switch applies at silence";
    EXPECT_GE(inside, 10) << "periods inside the fade";
    EXPECT_EQ(d.core->style, 2u);
}

// Echoes of an impulse: spacing and per-pass decay in the whole single chain.
TEST(FXFDelayEchoes, SpacingAndDecay)
{
    const float fb = 0.5f;
    Delay d(44100.0f);
    d.timeMs(100.0);
    d.set(5, fb);
    d.core->singleShuffleSet = true;
    d.core->updateLowCPUModeState();
    d.resume();
    std::vector<float> l(44100, 0.0f), r(44100, 0.0f);
    l[64] = r[64] = 1.0f;
    d.run(l, r);
    const std::vector<std::size_t> p = peaks(l, 0.05f, 2000);
    ASSERT_GE(p.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_NEAR(static_cast<double>(p[i] - p[i - 1]), 4410.0, 3.0) << i;
    const float g = 1.2f * fb;
    for (std::size_t i = 2; i < 4; ++i)
        EXPECT_NEAR(energyAt(l, p[i], 200) / energyAt(l, p[i - 1], 200), g, 0.05f) << i;
}

// Straight after set-up the low-CPU chain gives its first echo in full: the units' bypass fades
// of a suspended core are in place at once (they used to swallow the first 80 ms of input).
TEST(FXFDelayEchoes, ReducedChainRightAfterResume)
{
    Delay d(48000.0f);
    d.timeMs(100.0);
    d.core->onResume();
    EXPECT_TRUE(d.core->lowCPUSingle);
    std::vector<float> l(9600, 0.0f), r(9600, 0.0f);
    l[0] = r[0] = 1.0f;
    d.run(l, r);
    const std::vector<std::size_t> p = peaks(l, 0.05f, 2000);
    ASSERT_FALSE(p.empty());
    EXPECT_NEAR(static_cast<double>(p[0]), 4800.0, 3.0);
    EXPECT_GT(std::fabs(l[p[0]]), 0.9f);
}

// The same echo times at every host rate.
TEST(FXFDelayEchoes, SameTimesAtEveryRate)
{
    for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
        Delay d(rate);
        d.timeMs(80.0);
        d.set(5, 0.5f);
        d.resume();
        std::vector<float> l(static_cast<std::size_t>(rate * 0.3f), 0.0f), r(l.size(), 0.0f);
        l[64] = r[64] = 1.0f;
        d.run(l, r);
        const std::vector<std::size_t> p = peaks(l, 1e-3f, static_cast<std::size_t>(rate * 0.04f));
        ASSERT_GE(p.size(), 2u) << rate;
        EXPECT_NEAR((static_cast<double>(p[1]) - static_cast<double>(p[0])) / rate * 1000.0, 80.0, 0.3) << rate;
    }
}

// In the line-speed styles the times glide frame by frame: a time written to a running delay
// whose times have long been at rest still reaches the loop unit, in the reduced chain and the
// full one, and so does a tempo change of a synced time (set at once, without a ramp of the
// smoothers), in Vintage and Tape.
TEST(FXFDelayTimes, TimeChangeWhileRunningReachesTheLoopUnit)
{
    struct Row {
        float style;
        bool full, synced;
    };
    for (const Row& row : {Row{0.6f, false, false}, Row{0.6f, true, false}, Row{0.4f, false, true},
                           Row{0.6f, true, true}}) {
        Delay d(44100.0f);
        d.set(89, row.style);
        d.set(5, 0.5f);
        if (row.synced) {
            d.core->syncToHost = true;
            d.core->onBPMChanged(120.0, true);
            d.set(13, 0.0f);  // straight notes
            d.set(10, 0.5f);  // a quarter: 500 ms at 120 BPM
        } else {
            d.timeMs(100.0);
        }
        if (row.full) {
            d.core->singleShuffleSet = true;
            d.core->updateLowCPUModeState();
        }
        d.resume();
        const double before = row.synced ? 22050.0 : 4410.0;
        std::vector<float> l(22050, 0.0f), r(l.size(), 0.0f);
        d.run(l, r);
        const std::string what = std::to_string(row.style) + (row.full ? " full" : " reduced") +
                                 (row.synced ? " synced" : " free");
        EXPECT_NEAR(d.core->delayUnits[1]->delaySamplesLeft, before, 1.0) << what;
        if (row.synced)
            d.core->onBPMChanged(240.0, true);
        else
            d.timeMs(50.0);
        l.assign(88200, 0.0f);
        r.assign(l.size(), 0.0f);
        d.run(l, r);
        EXPECT_NEAR(d.core->delayUnits[1]->delaySamplesLeft, before / 2.0, 1.0) << what;
        EXPECT_NEAR(d.core->delayUnits[1]->delaySamplesRight, before / 2.0, 1.0) << what;
    }
}

TEST(FXFDelayEchoes, PingPongAlternates)
{
    Delay d(44100.0f);
    d.timeMs(100.0);
    d.set(5, 0.6f);
    d.set(7, 1.0f); // input to the right
    d.resume();
    std::vector<float> l(44100, 0.0f), r(44100, 0.0f);
    l[64] = r[64] = 1.0f;
    d.run(l, r);
    std::vector<float> sum(l.size());
    for (std::size_t i = 0; i < l.size(); ++i)
        sum[i] = std::fabs(l[i]) + std::fabs(r[i]);
    const std::vector<std::size_t> p = peaks(sum, 0.05f, 2000);
    ASSERT_GE(p.size(), 4u);
    bool right = energyAt(r, p[0], 100) > energyAt(l, p[0], 100);
    for (std::size_t i = 1; i < 4; ++i) {
        const bool now = energyAt(r, p[i], 100) > energyAt(l, p[i], 100);
        EXPECT_NE(now, right) << "echo " << i;
        right = now;
    }
}

// The Diffusion style as the effect sets it up (the nested switch written, which gives the
// diffusers their coefficients): the amount and size written to a running core reach the
// diffusers through their own smoothers, and an impulse comes back as a smeared echo whose
// passes die away. Amount 0 leaves each pass a clean copy of the impulse.
TEST(FXFDelayEchoes, DiffusionSmearsAndDecays)
{
    struct Row {
        float amount, size;
    };
    for (const Row& row : {Row{0.0f, 0.5f}, Row{0.6f, 0.9f}, Row{0.8f, 0.2f}}) {
        Delay d(44100.0f);
        d.timeMs(200.0);
        d.set(5, 0.5f);
        d.set(89, 0.8f);  // Diffusion
        d.set(112, 1.0f); // nested
        d.resume();
        d.set(109, row.amount);
        d.set(110, row.size);
        std::vector<float> l(static_cast<std::size_t>(0.3f * d.rate), 0.0f), r(l.size(), 0.0f);
        d.run(l, r); // past the 200 ms size ramp
        for (const OV::DSP::FXFDelayFXUnit* u : d.core->fxUnits) {
            EXPECT_EQ(u->diffuser.getParameter(OV::DSP::Diffuser::kDiffusion), row.amount);
            EXPECT_FLOAT_EQ(u->diffuser.getParameter(OV::DSP::Diffuser::kSize), 0.95f * row.size + 0.05f);
        }
        // Half-second windows: the diffusers spread each pass over far more than the 200 ms
        // between passes, so a window holds the smeared energy of a few of them.
        const std::size_t window = static_cast<std::size_t>(0.5f * d.rate);
        l.assign(window * 6, 0.0f);
        r.assign(l.size(), 0.0f);
        l[0] = r[0] = 1.0f;
        d.run(l, r);
        std::vector<float> energy, peak;
        for (std::size_t k = 0; k < 6; ++k) {
            double e = 0.0;
            float top = 0.0f;
            for (std::size_t i = k * window; i < (k + 1) * window; ++i) {
                e += static_cast<double>(l[i]) * l[i];
                top = std::max(top, std::fabs(l[i]));
            }
            energy.push_back(static_cast<float>(std::sqrt(e)));
            peak.push_back(top);
        }
        ASSERT_GT(energy[0], 0.3f) << "amount " << row.amount;
        for (std::size_t k = 2; k < energy.size(); ++k)
            EXPECT_LT(energy[k], 0.9f * energy[k - 1]) << "amount " << row.amount << " window " << k;
        if (row.amount == 0.0f)
            EXPECT_NEAR(peak[0], 1.0f, 1e-3f) << "clean echoes";
        else
            EXPECT_LT(peak[0], 0.5f * energy[0]) << "amount " << row.amount << ": smeared";
    }
}

// The Tape style gives the same output, meters, ducker and LFOs, bit for bit, whatever the host's
// block size: in periods of 32 frames the loop runs its frames in blocks (the loop unit's reads of
// a block ahead of its saturators and writes), in periods of one internal frame each frame on its
// own. At a long delay, at the capped tape speed of a very short one, in ping-pong, above 48 kHz;
// with the ducker taking the output down while the input sounds and letting it up after, at rest
// with its threshold alone, or off; with the loop's filters on, or the low cut alone, from the
// start or switched on halfway (it runs while off); with the triangles still (as the Tape style
// leaves them) or running at the rate Analogue gave them; with an input hot enough that the
// saturators' filter clamps its shaper's input; with the tape at rest (no flutter, wow or
// filters), where the blocks take their usual form. A time change halfway moves the glides.
TEST(FXFDelayTape, SameOutputForEveryHostBlockSize)
{
    struct Row {
        const char* name;
        float rate;
        double ms;
        bool pingPong;
        unsigned split; // host frames per call that give one internal frame
        // The ducker: 0 off, 1 its threshold alone (it follows the input at rest, without
        // damping), 2 threshold and damping.
        int ducker = 0;
        bool highCut = true;
        bool lowCutLate = false;
        float seconds = 0.6f;
        bool triangles = false;
        float level = 0.3f; // the input's peak
        float age = 0.6f, wow = 0.5f, lowCut = 0.3f;
    };
    const Row rows[] = {{"apart", 44100.0f, 400.0, false, 1},
                        {"capped speed", 44100.0f, 0.5, false, 1},
                        {"ping-pong", 44100.0f, 250.0, true, 1},
                        {"at 96 kHz", 96000.0f, 300.0, false, 2},
                        {"ducking", 44100.0f, 100.0, false, 1, 2},
                        {"threshold alone", 44100.0f, 100.0, false, 1, 1},
                        {"low cut alone", 44100.0f, 200.0, false, 1, 0, false},
                        {"low cut late", 44100.0f, 200.0, false, 1, 0, false, true},
                        // Below 1.25 positions a frame the write-side low-passes follow the speed.
                        {"slow tape", 44100.0f, 850.0, false, 1, 0, true, false, 1.5f},
                        {"triangles running", 44100.0f, 300.0, false, 1, 0, true, false, 0.6f, true},
                        {"hot input", 44100.0f, 200.0, false, 1, 0, true, false, 0.6f, false, 4.0f},
                        // No flutter, wow or filters: the tape's speed rests, and the blocks take
                        // their usual form (the output insert's low cut riding along).
                        {"at rest", 44100.0f, 400.0, false, 1, 0, false, false, 0.6f, false, 0.3f, 0.0f, 0.0f, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> out[2][2];
        double meters[2][4];
        // The ducker's and the LFOs' states after every period.
        std::vector<std::array<double, 9>> held[2];
        for (int k = 0; k < 2; ++k) {
            ov::random::detail::seed_factory<unsigned int>::setSeed(77u);
            Delay d(row.rate);
            if (row.triangles) {
                d.set(89, 0.2f); // Analogue sets the triangles' rate, which Tape keeps
                d.set(96, 0.5f);
            }
            d.set(89, 0.4f);  // Tape
            ASSERT_EQ(d.core->triLfo1.increment != 0.0f, row.triangles);
            d.set(100, row.age); // age
            d.set(101, 0.7f);    // saturation
            d.set(102, row.wow); // wow depth
            d.set(103, 1.0f);    // noise
            d.set(5, 0.6f);
            d.set(2, row.lowCutLate ? 0.0f : row.lowCut); // low cut and high cut: the loop's inserts filter
            if (row.highCut)
                d.set(3, 0.6f);
            d.set(7, row.pingPong ? 1.0f : 0.0f);
            if (row.ducker > 0)
                d.set(23, 0.9f); // threshold 0.1
            if (row.ducker > 1)
                d.set(24, 0.5f); // -30 dB
            d.timeMs(row.ms);
            d.resume();
            const std::size_t frames = static_cast<std::size_t>(row.rate * row.seconds) / kPeriod * kPeriod;
            std::vector<float> l(frames, 0.0f), r(frames, 0.0f);
            std::uint32_t x = 99u;
            for (std::size_t i = 0; i < frames / 3; ++i) {
                x = x * 1664525u + 1013904223u;
                l[i] = static_cast<float>(static_cast<std::int32_t>(x)) * (row.level / 2147483648.0f);
                r[i] = 0.5f * l[(i * 7) % (i + 1)];
            }
            out[k][0].assign(frames, 0.0f);
            out[k][1].assign(frames, 0.0f);
            held[k].resize(frames / kPeriod);
            const unsigned step = k == 0 ? kPeriod : row.split;
            platform::RealtimeScope audio;
            for (std::size_t pos = 0; pos < frames; pos += kPeriod) {
                if (pos == frames / 2) {
                    d.timeMs(row.ms * 0.7);
                    if (row.lowCutLate)
                        d.set(2, 0.3f);
                }
                d.core->processControlRate();
                for (std::size_t at = pos; at < pos + kPeriod; at += step) {
                    const float* in[2] = {l.data() + at, r.data() + at};
                    float* o[2] = {out[k][0].data() + at, out[k][1].data() + at};
                    d.core->processAudio(in, o, step, nullptr, 0);
                }
                const FXFDelay& c = *d.core;
                held[k][pos / kPeriod] = {c.ducker.envelope,   double(c.ducker.active), c.triLfo1.value,
                                          c.triLfo1.direction, c.triLfo2.value,         c.triLfo2.direction,
                                          c.sineLfo.x,         c.sineLfo.y,             c.sineLfo.output};
            }
            for (int m = 0; m < 4; ++m)
                meters[k][m] = d.core->levelMeters[m].envelope;
        }
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ(meters[0][m], meters[1][m]) << "meter " << m;
        for (std::size_t p = 0; p < held[0].size(); ++p)
            ASSERT_EQ(held[0][p], held[1][p]) << "ducker and LFOs, period " << p;
        double heard = 0.0;
        for (std::size_t i = 0; i < out[0][0].size(); ++i) {
            ASSERT_EQ(out[0][0][i], out[1][0][i]) << "left, frame " << i;
            ASSERT_EQ(out[0][1][i], out[1][1][i]) << "right, frame " << i;
            heard += std::fabs(out[0][0][i]);
        }
        EXPECT_GT(heard, 10.0);
    }
}

TEST(FXFDelayOutput, WidthAndDucking)
{
    struct Row {
        float width;
        float sideFactor;
    };
    for (const Row& w : {Row{0.0f, 0.0f}, Row{0.5f, 1.0f}, Row{1.0f, 2.0f}}) {
        Delay d(44100.0f);
        d.timeMs(20.0);
        d.set(22, w.width);
        d.resume();
        std::vector<float> l(4410, 0.0f), r(4410, 0.0f);
        l[64] = 1.0f; // left only
        d.run(l, r);
        const std::vector<std::size_t> p = peaks(l, 1e-3f, 400);
        const std::vector<std::size_t> pr = peaks(r, 1e-6f, 400);
        if (w.width == 0.0f) {
            ASSERT_FALSE(p.empty());
            EXPECT_FLOAT_EQ(l[p[0]], r[p[0]]) << "mono";
            continue;
        }
        ASSERT_FALSE(p.empty());
        const float mid = (l[p[0]] + r[p[0]]) * 0.5f;
        const float side = (l[p[0]] - r[p[0]]) * 0.5f;
        EXPECT_NEAR(side, w.sideFactor * mid, 1e-4f) << w.width;
    }
    // A ducker deep enough gives gain 0 while the input sounds.
    Delay d(44100.0f);
    d.timeMs(20.0);
    d.set(5, 0.5f);
    d.set(23, 1.0f); // threshold 0.001
    d.core->ducker.dampingDB = -130.0;
    d.resume();
    std::vector<float> l(8820, 0.5f), r(8820, 0.5f);
    d.run(l, r);
    EXPECT_LT(d.core->ducker.envelope, -120.5);
    EXPECT_EQ(l.back(), 0.0f);
}

// One channel or four above 48 kHz: the core converts its two lanes only (run under ASan).
TEST(FXFDelayChannels, MonoAndWideAboveFortyEightKilohertz)
{
    for (int channels : {1, 4}) {
        Delay d(96000.0f, channels);
        d.timeMs(50.0);
        d.set(5, 0.5f);
        d.resume();
        std::vector<std::vector<float>> in(static_cast<std::size_t>(channels), std::vector<float>(kPeriod, 0.0f));
        std::vector<std::vector<float>> out(in);
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (int c = 0; c < channels; ++c) {
            ip.push_back(in[static_cast<std::size_t>(c)].data());
            op.push_back(out[static_cast<std::size_t>(c)].data());
        }
        in[0][0] = 1.0f;
        float energy = 0.0f;
        for (int block = 0; block < 300; ++block) {
            d.core->processControlRate();
            d.core->processAudio(ip.data(), op.data(), kPeriod, nullptr, 0);
            in[0][0] = 0.0f;
            for (float v : out[0]) {
                ASSERT_TRUE(std::isfinite(v));
                energy += v * v;
            }
        }
        EXPECT_GT(energy, 1e-4f) << channels << " channels echo";
    }
}

// Sixty seconds of silence after signal: finite, no denormal output, in every style, under the
// real-time guard.
TEST(FXFDelayLongRun, SilenceAfterSignal)
{
    for (float style : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f}) {
        Delay d(44100.0f);
        d.set(89, style);
        d.timeMs(250.0);
        d.set(5, 0.7f);
        d.resume();
        std::vector<float> l(44100), r(44100);
        for (std::size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = 0.5f * std::sin(0.03f * static_cast<float>(i));
        {
            platform::RealtimeScope guard;
            runInPlace(*d.core, l, r);
        }
        bool clean = true;
        std::vector<float> sl(44100), sr(44100);
        for (int second = 0; second < 60 && clean; ++second) {
            std::fill(sl.begin(), sl.end(), 0.0f);
            std::fill(sr.begin(), sr.end(), 0.0f);
            {
                platform::RealtimeScope guard;
                runInPlace(*d.core, sl, sr);
            }
            for (float v : sl)
                clean = clean && std::isfinite(v) && std::fpclassify(v) != FP_SUBNORMAL;
        }
        EXPECT_TRUE(clean) << "style " << style;
    }
}

} // namespace
