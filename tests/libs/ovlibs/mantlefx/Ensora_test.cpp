// The chorus core: its voices echo the input at the mode's delay measured at the output, at
// host rates that run it directly and resampled; its parameter values reach the gains they set;
// the mode's voice values apply at once while suspended and cross-fade over 100 ms while
// running; its display texts.

#include "mantlefx/Ensora.h"
#include "mantlefx/WideInstructions.h"

#include "CoreRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace mantlefx_test;
using ov::mantlefx::dsp::ensora::Ensora;

std::unique_ptr<Ensora> makeEnsora(float rate)
{
    auto core = std::make_unique<Ensora>();
    EXPECT_TRUE(core->onInit());
    EXPECT_TRUE(core->onSetSampleRate(rate, 32));
    for (unsigned i = 0; i < Ensora::kNumParameters; ++i)
        core->setParameter(i, 0.0f);
    return core;
}

// Mode "Synth" at delay factor 1 (parameter 0.18): voices 0 and 1 at 3 ms, the only ones audible
// with voices 0; both with no feedback add their echo to the direct signal.
TEST(Ensora, VoicesEchoTheInputAtTheModesDelay)
{
    for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        auto core = makeEnsora(rate);
        core->setParameter(Ensora::kDelay, 0.18f);
        core->setParameter(Ensora::kRate, 0.5f);
        core->setParameter(Ensora::kMix, 1.0f);
        core->onReset();
        core->onResume();
        Stereo in(8192);
        in.left[200] = 1.0f;
        in.right[200] = 1.0f;
        const Stereo out = run(*core, in);
        std::size_t direct = 0, echo = 0;
        for (std::size_t i = 0; i < 400; ++i)
            if (std::fabs(out.left[i]) > std::fabs(out.left[direct]))
                direct = i;
        for (std::size_t i = direct + 20; i < out.size(); ++i)
            if (std::fabs(out.left[i]) > std::fabs(out.left[echo]))
                echo = i;
        // The modulation adds up to about 3 frames at the internal rate, the voice filter 2.
        const double perInternal = rate / core->getInternalSampleRate();
        const double lag = static_cast<double>(echo - direct) - 0.003 * rate;
        EXPECT_GE(lag, -1.5 * perInternal);
        EXPECT_LE(lag, 7.0 * perInternal);
        // Two voices' direct paths at half gain; a resampled impulse spreads over 1 / ratio frames.
        const double scale = core->getInternalSampleRate() / rate;
        EXPECT_NEAR(out.left[direct], 0.707 * scale, 0.03 * scale);
        const auto energy = [&](std::size_t centre) {
            double e = 0.0;
            const std::size_t half = static_cast<std::size_t>(8.0 * perInternal);
            for (std::size_t i = centre - half; i <= centre + half; ++i)
                e += static_cast<double>(out.left[i]) * out.left[i];
            return e;
        };
        // The echo went through each voice's 5 kHz low-pass.
        EXPECT_GT(energy(echo) / energy(direct), 0.05);
        EXPECT_TRUE(allFinite(out, 2.0f));
    }
}

TEST(Ensora, ParameterValuesReachTheirGains)
{
    auto core = makeEnsora(48000.0f);
    core->setParameter(Ensora::kFeedback, 1.0f);
    EXPECT_NEAR(core->getFeedbackGain(0), 0.999, 1e-9);
    EXPECT_NEAR(core->getInputGain(), std::pow(1.0 - std::pow(0.99, 4.0), 0.25), 1e-9);
    EXPECT_NEAR(core->getInputGain(), 0.4455, 1e-4);
    EXPECT_NEAR(core->getShelfGain(), 0.2, 1e-12);
    // Longer voices feed back less: b^(T_i / T_0).
    EXPECT_NEAR(core->getFeedbackGain(6), std::pow(0.999, 0.013 / 0.003), 1e-6);

    core->setParameter(Ensora::kVoices, 0.0f);
    EXPECT_NEAR(core->getVoiceNormalisation(), 0.5, 1e-12);
    EXPECT_EQ(core->getVoiceGain(2), 0.0);
    core->setParameter(Ensora::kVoices, 1.0f);
    EXPECT_NEAR(core->getVoiceNormalisation(), std::sqrt(1.8) / 6.0, 1e-12);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(core->getVoiceGain(i), 1.0) << i;
    EXPECT_EQ(core->getVoiceGain(6), 0.0) << "the seventh voice only feeds back";

    core->setParameter(Ensora::kMix, 0.25f);
    EXPECT_DOUBLE_EQ(core->getWetGain(), 0.25);
    EXPECT_DOUBLE_EQ(core->getDryGain(), 0.75);
}

TEST(Ensora, ModeValuesApplyAtOnceSuspendedAndCrossFadeRunning)
{
    auto core = makeEnsora(44100.0f);
    for (const auto& [value, mode] : {std::pair{1.0f, Ensora::kUniversal}, std::pair{0.49f, Ensora::kEnsemble},
                                      std::pair{0.5f, Ensora::kDimension}, std::pair{0.0f, Ensora::kSynth}}) {
        core->setParameter(Ensora::kMode, value);
        EXPECT_EQ(core->getCurrentMode(), mode) << value;
        for (int g = 0; g < Ensora::kNumGroups; ++g)
            EXPECT_EQ(core->getModeValue(g, 3), Ensora::modeTable(mode, g, 3)) << "group " << g;
    }
    // Running, Ensemble -> Synth: the mode parameter ramps over 20 ms and crosses into Synth
    // halfway; from there every voice value glides over 100 ms.
    core->setParameter(Ensora::kMode, 0.3f);
    core->onReset();
    core->onResume();
    ASSERT_FLOAT_EQ(core->getModeValue(8, 0), 0.3f);
    core->setParameter(Ensora::kMode, 0.2f);
    const Stereo in = noise(32);
    const int steps = core->modeSmoother().rampTicks;
    EXPECT_EQ(steps, 138) << "100 ms of 32-frame steps at 44.1 kHz";
    const float perTick = 0.1f / static_cast<float>(steps);
    int moving = 0;
    float previous = core->getModeValue(8, 0);
    for (int tick = 0; tick < core->getSmoother().rampTicks + steps + 2; ++tick) {
        run(*core, in);
        const float now = core->getModeValue(8, 0);
        EXPECT_GE(now, previous) << tick;
        EXPECT_LE(now - previous, 1.01f * perTick) << "no jump, tick " << tick;
        moving += now > previous ? 1 : 0;
        previous = now;
    }
    EXPECT_GE(moving, steps - 1);
    EXPECT_FLOAT_EQ(core->getModeValue(8, 0), 0.4f);
    EXPECT_FLOAT_EQ(core->getModeValue(0, 6), 0.013f) << "every group arrives";
    EXPECT_FALSE(core->modeSmoother().ramping);

    // Within the same mode the parameter moves but the voice values do not.
    core->setParameter(Ensora::kMode, 0.1f);
    for (int tick = 0; tick < 40; ++tick)
        run(*core, in);
    EXPECT_FALSE(core->modeSmoother().ramping);
    EXPECT_FLOAT_EQ(core->getModeValue(8, 0), 0.4f);
}

// While its mode holds still the core runs the voices' modulation several voices at a time; a
// mode lane that moves within one mode (no new voice values) runs it voice by voice. Both must
// give the same output to the bit: second LFOs on and off, LFOs still catching up after a mode
// change, a feedback or rate ramp on top, and cross feedback on and off.
TEST(Ensora, VoicesModulateAlikeWhetherOrNotTheModeLaneMoves)
{
    struct Case {
        float mode, low, high;
        int ramped;
        float crossFeedback;
    };
    const Case cases[] = {
        {0.3f, 0.26f, 0.49f, Ensora::kFeedback, 0.0f}, // Ensemble: second LFOs on six voices
        {0.1f, 0.01f, 0.24f, Ensora::kRate, 1.0f},     // Synth: second LFOs on two voices
        {0.6f, 0.51f, 0.74f, Ensora::kAmount, 0.0f},   // Dimension: no second LFO
        {0.9f, 0.76f, 0.99f, Ensora::kDelay, 0.5f},    // Universal
    };
    const Stereo in = noise(96000, 0.5f, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::unique_ptr<Ensora> cores[2];
        for (auto& core : cores) {
            core = makeEnsora(44100.0f);
            core->setParameter(Ensora::kMode, 0.0f);
            core->setParameter(Ensora::kAmount, 0.7f);
            core->setParameter(Ensora::kRate, 0.6f);
            core->setParameter(Ensora::kDelay, 0.3f);
            core->setParameter(Ensora::kVoices, 1.0f);
            core->setParameter(Ensora::kWidth, 0.5f);
            core->setParameter(Ensora::kFeedback, 0.5f);
            core->setParameter(Ensora::kCrossFeedback, c.crossFeedback);
            core->setParameter(Ensora::kMix, 0.7f);
            core->onReset();
            core->onResume();
            // A mode change while running: the LFOs steer toward phase 0 over the first second.
            core->setParameter(Ensora::kMode, c.mode);
        }
        Stereo out[2] = {Stereo(in.size()), Stereo(in.size())};
        {
            platform::RealtimeScope realtime;
            float phase = 0.0f;
            for (std::size_t pos = 0; pos < in.size(); pos += 32) {
                phase += 0.37f;
                for (int k = 0; k < 2; ++k) {
                    if (pos >= 8192)
                        cores[k]->setParameter(static_cast<unsigned>(c.ramped), 0.5f + 0.3f * std::sin(phase));
                    // From 0.1 s on, past the cross-fade, the second core's mode lane moves.
                    if (k == 1 && pos >= 4410)
                        cores[k]->setParameter(Ensora::kMode, pos % 64 == 0 ? c.low : c.high);
                    cores[k]->processControlRate();
                    const float* i[2] = {in.left.data() + pos, in.right.data() + pos};
                    float* o[2] = {out[k].left.data() + pos, out[k].right.data() + pos};
                    cores[k]->processAudio(i, o, 32, nullptr, 0);
                }
            }
        }
        ASSERT_EQ(cores[1]->getCurrentMode(), cores[0]->getCurrentMode());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < in.size(); ++i)
            differing += (out[0].left[i] != out[1].left[i]) + (out[0].right[i] != out[1].right[i]);
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(rms(out[0].left, 48000), 0.05);
    }
}

// A caller that runs more frames per control step than the step holds: every ramp stops on its
// end once its frames are done and holds there until the control steps catch up, so the mode's
// cross-fade cannot run past its voice values (a modulation smoothing above 1 used to turn the
// output into NaN).
TEST(Ensora, RampsHoldTheirEndWhenCallsOutrunTheControlSteps)
{
    auto core = makeEnsora(44100.0f);
    core->setParameter(Ensora::kAmount, 0.9f);
    core->setParameter(Ensora::kPolarity, 1.0f);
    core->setParameter(Ensora::kMix, 0.7f);
    core->onReset();
    core->onResume();
    const Stereo in = noise(256 * 40);
    run(*core, in, 256, 256);
    core->setParameter(Ensora::kMode, 1.0f);
    const Stereo out = run(*core, noise(256 * 100, 0.5f, 7), 256, 256);
    EXPECT_TRUE(allFinite(out, 4.0f));
    // 100 steps of 256 frames outrun the 4416 frames of the cross-fade, not its 138 steps: still
    // ramping by the count of steps, but held on the new mode's values.
    ASSERT_TRUE(core->modeSmoother().ramping);
    for (int g = 0; g < Ensora::kNumGroups; ++g)
        for (int v = 0; v < Ensora::kNumVoices; ++v) {
            const float target = Ensora::modeTable(Ensora::kUniversal, g, v);
            EXPECT_NEAR(core->getModeValue(g, v), target, 1e-6f * (1.0f + std::fabs(target))) << g << " " << v;
        }
    const float held = core->getModeValue(8, 0);
    run(*core, noise(256 * 4, 0.5f, 9), 256, 256);
    EXPECT_EQ(core->getModeValue(8, 0), held);
}

// A mode value beyond 1 selects the last mode, infinity as well: converted to an int before its
// clamp, an infinite value used to index past the mode table.
// Calls of many frames at once and calls of odd lengths, each with its control step, at rest in
// each mode: the wide path gives the baseline's bits.
TEST(Ensora, LongCallsAtRestGiveTheBaselineBits)
{
    if (!ov::mantlefx::dsp::wideInstructionsAvailable())
        GTEST_SKIP() << "the processor runs no AVX2";
    struct WideOn {
        ~WideOn() { ov::mantlefx::dsp::enableWideInstructions(true); }
    } restore;
    const Stereo in = noise(6000, 0.5f, 11);
    for (const float mode : {0.1f, 0.3f, 0.6f, 0.9f})
        for (const unsigned call : {1000u, 33u, 100u}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", calls of " << call);
            Stereo out[2];
            for (const bool wide : {true, false}) {
                ov::mantlefx::dsp::enableWideInstructions(wide);
                auto core = makeEnsora(44100.0f);
                core->setParameter(Ensora::kMode, mode);
                core->setParameter(Ensora::kAmount, 0.8f);
                core->setParameter(Ensora::kRate, 0.7f);
                core->setParameter(Ensora::kVoices, 0.8f);
                core->setParameter(Ensora::kWidth, 0.6f);
                core->setParameter(Ensora::kFeedback, 0.6f);
                core->setParameter(Ensora::kCrossFeedback, mode < 0.5f ? 0.0f : 0.7f);
                core->setParameter(Ensora::kMix, 0.7f);
                core->onReset();
                core->onResume();
                out[wide ? 0 : 1] = run(*core, in, call, call);
            }
            EXPECT_GT(rms(out[0].left, 2000), 0.05);
            for (std::size_t i = 0; i < in.size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0].left[i]), std::bit_cast<std::uint32_t>(out[1].left[i]))
                    << "frame " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0].right[i]), std::bit_cast<std::uint32_t>(out[1].right[i]))
                    << "frame " << i;
            }
        }
}

// A feedback ramp alone, its targets on both sides of 0.41 (below it the output shelf moves with
// the feedback, above it its gain stays at its bound), in calls shorter and longer than the runs
// the AVX-512 frames take their gains and shelf for: after every call the AVX-512 and the AVX2
// paths leave the same output bits and the same doubles in the gains and the states.
TEST(Ensora, FeedbackRampsGiveTheAVX2BitsOnTheAVX512Path)
{
    if (!ov::mantlefx::dsp::widerInstructionsAvailable())
        GTEST_SKIP() << "the processor runs no AVX-512";
    struct WideOn {
        ~WideOn() { ov::mantlefx::dsp::enableWiderInstructions(true); }
    } restore;
    struct Row {
        float rate, mode, low, high;
        unsigned call;
    };
    const Row rows[] = {
        {44100.0f, 0.3f, 0.05f, 0.8f, 32}, {44100.0f, 0.1f, 0.0f, 0.5f, 7}, {96000.0f, 0.6f, 0.3f, 1.0f, 13},
        {48000.0f, 0.9f, 0.35f, 0.45f, 1}, {44100.0f, 0.6f, 0.2f, 0.9f, 20},
    };
    const Stereo in = noise(4000, 0.5f, 17);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "rate " << row.rate << ", mode " << row.mode << ", calls of " << row.call);
        std::vector<std::uint64_t> bits[2];
        for (const bool wider : {true, false}) {
            ov::mantlefx::dsp::enableWiderInstructions(wider);
            auto core = makeEnsora(row.rate);
            core->setParameter(Ensora::kMode, row.mode);
            core->setParameter(Ensora::kAmount, 0.6f);
            core->setParameter(Ensora::kRate, 0.5f);
            core->setParameter(Ensora::kVoices, 1.0f);
            core->setParameter(Ensora::kFeedback, row.low);
            core->setParameter(Ensora::kCrossFeedback, row.mode < 0.5f ? 0.0f : 0.4f);
            core->setParameter(Ensora::kMix, 0.6f);
            core->onReset();
            core->onResume();
            Stereo out(in.size());
            std::vector<std::uint64_t>& b = bits[wider ? 0 : 1];
            // Room for the most calls (of one frame each): the guard below allows no allocation.
            b.reserve(in.size() * 36);
            const auto take = [&](double v) { b.push_back(std::bit_cast<std::uint64_t>(v)); };
            platform::RealtimeScope realtime;
            for (std::size_t pos = 0, step = 0; pos < in.size(); pos += 32, ++step) {
                // A new target at every control step: the ramp never ends.
                const float t = 0.5f + 0.5f * std::sin(0.3f * static_cast<float>(step));
                core->setParameter(Ensora::kFeedback, row.low + (row.high - row.low) * t);
                core->processControlRate();
                for (std::size_t at = pos; at < pos + 32; at += row.call) {
                    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(row.call, pos + 32 - at));
                    const float* ip[2] = {in.left.data() + at, in.right.data() + at};
                    float* op[2] = {out.left.data() + at, out.right.data() + at};
                    core->processAudio(ip, op, n, nullptr, 0);
                    for (unsigned k = 0; k < n; ++k)
                        b.push_back(std::bit_cast<std::uint32_t>(out.left[at + k]) |
                                    std::uint64_t{std::bit_cast<std::uint32_t>(out.right[at + k])} << 32);
                    take(core->getInputGain());
                    take(core->getShelfGain());
                    for (int i = 0; i < Ensora::kNumVoices; ++i) {
                        take(core->getFeedbackGain(i));
                        const auto line = core->voice(i).lineState();
                        take(line.s1[0]);
                        take(line.s2[1]);
                        take(core->voice(i).lastOutput()[0]);
                    }
                    for (int i = 0; i < 2; ++i) {
                        take(core->getShelfState(i)[0]);
                        take(core->getShelfState(i)[1]);
                    }
                }
            }
            EXPECT_GT(rms(out.left, 2000), 0.05);
        }
        ASSERT_EQ(bits[0].size(), bits[1].size());
        for (std::size_t i = 0; i < bits[0].size(); ++i)
            ASSERT_EQ(bits[0][i], bits[1][i]) << "value " << i;
    }
}

// The wide frames keep the voices' state between calls at rest and in amount or feedback ramps:
// every change that reaches the voices or the core's settings between such calls drops what they
// keep, so each step below gives the baseline's bits (a value set while suspended, a reset, an
// amount ramp and then a feedback ramp between stretches at rest).
TEST(Ensora, WideFramesFollowChangesBetweenCalls)
{
    if (!ov::mantlefx::dsp::wideInstructionsAvailable())
        GTEST_SKIP() << "the processor runs no AVX2";
    struct WideOn {
        ~WideOn() { ov::mantlefx::dsp::enableWideInstructions(true); }
    } restore;
    struct Change {
        unsigned parameter;
        float value;
    };
    const Change changes[] = {
        {Ensora::kAmount, 0.3f},   {Ensora::kRate, 0.9f},  {Ensora::kDelay, 0.6f},         {Ensora::kVoices, 0.4f},
        {Ensora::kWidth, 0.1f},    {Ensora::kFeedback, 0.9f}, {Ensora::kCrossFeedback, 0.5f}, {Ensora::kPolarity, 1.0f},
        {Ensora::kMix, 0.3f},      {Ensora::kMode, 0.6f},
    };
    const Stereo in = noise(1600, 0.5f, 13);
    for (const Change& c : changes) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.parameter);
        std::vector<float> out[2];
        for (const bool wide : {true, false}) {
            ov::mantlefx::dsp::enableWideInstructions(wide);
            auto core = makeEnsora(44100.0f);
            core->setParameter(Ensora::kMode, 0.3f);
            core->setParameter(Ensora::kAmount, 0.8f);
            core->setParameter(Ensora::kRate, 0.4f);
            core->setParameter(Ensora::kVoices, 1.0f);
            core->setParameter(Ensora::kWidth, 0.6f);
            core->setParameter(Ensora::kFeedback, 0.5f);
            core->setParameter(Ensora::kMix, 0.7f);
            core->onReset();
            core->onResume();
            const auto stretch = [&](unsigned call) {
                const Stereo o = run(*core, in, call, 32);
                out[wide ? 0 : 1].insert(out[wide ? 0 : 1].end(), o.left.begin(), o.left.end());
                out[wide ? 0 : 1].insert(out[wide ? 0 : 1].end(), o.right.begin(), o.right.end());
            };
            stretch(32);
            // Suspended, a value takes effect at once through its handler alone.
            core->onSuspend();
            stretch(32);
            core->setParameter(c.parameter, c.value);
            stretch(32);
            core->onResume();
            core->onReset();
            stretch(7);
            core->setParameter(Ensora::kAmount, 0.4f);
            stretch(32);
            core->setParameter(Ensora::kFeedback, 0.2f);
            stretch(32);
            stretch(32);
        }
        ASSERT_EQ(out[0].size(), out[1].size());
        for (std::size_t i = 0; i < out[0].size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0][i]), std::bit_cast<std::uint32_t>(out[1][i])) << "sample " << i;
    }
}

// The wide frames keep their state between calls in one pack for the AVX2 and the AVX-512 frames:
// a core whose calls take turns on the two, through ramps and at rest, gives the bits of a core
// that stays on AVX-512.
TEST(Ensora, CallsMayTakeTurnsOnTheAVX2AndTheAVX512Frames)
{
    if (!ov::mantlefx::dsp::widerInstructionsAvailable())
        GTEST_SKIP() << "the processor runs no AVX-512";
    struct WideOn {
        ~WideOn() { ov::mantlefx::dsp::enableWiderInstructions(true); }
    } restore;
    // Each change ramps over the 20 ms control period and comes to rest within its stretch.
    const Stereo in = noise(2048, 0.5f, 23);
    const std::pair<unsigned, float> changes[] = {{Ensora::kWidth, 0.8f},    {Ensora::kWidth, 0.2f},
                                                  {Ensora::kFeedback, 0.7f}, {Ensora::kAmount, 0.2f},
                                                  {Ensora::kMix, 0.3f},      {Ensora::kWidth, 0.6f}};
    for (const float crossFeedback : {0.0f, 0.4f}) {
        SCOPED_TRACE(testing::Message() << "cross feedback " << crossFeedback);
        std::vector<float> out[2];
        for (const bool alternate : {false, true}) {
            auto core = makeEnsora(44100.0f);
            core->setParameter(Ensora::kMode, 0.3f);
            core->setParameter(Ensora::kAmount, 0.6f);
            core->setParameter(Ensora::kVoices, 1.0f);
            core->setParameter(Ensora::kWidth, 0.5f);
            core->setParameter(Ensora::kFeedback, 0.3f);
            core->setParameter(Ensora::kCrossFeedback, crossFeedback);
            core->setParameter(Ensora::kMix, 0.5f);
            core->onReset();
            core->onResume();
            Stereo o(in.size());
            unsigned call = 0;
            for (const auto& [parameter, value] : changes) {
                core->setParameter(parameter, value);
                {
                    platform::RealtimeScope realtime;
                    for (std::size_t pos = 0; pos < in.size(); pos += 32, ++call) {
                        // One call in three on AVX-512: the first call at rest falls on either.
                        ov::mantlefx::dsp::enableWiderInstructions(!alternate || call % 3 == 0);
                        core->processControlRate();
                        const float* i[2] = {in.left.data() + pos, in.right.data() + pos};
                        float* po[2] = {o.left.data() + pos, o.right.data() + pos};
                        core->processAudio(i, po, 32, nullptr, 0);
                    }
                }
                out[alternate].insert(out[alternate].end(), o.left.begin(), o.left.end());
                out[alternate].insert(out[alternate].end(), o.right.begin(), o.right.end());
            }
        }
        ASSERT_EQ(out[0].size(), out[1].size());
        for (std::size_t i = 0; i < out[0].size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0][i]), std::bit_cast<std::uint32_t>(out[1][i])) << "sample " << i;
    }
}

TEST(Ensora, ModeValuesBeyondTheRangeTakeTheLastMode)
{
    for (const float v : {1.0f, 1e20f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(v);
        Ensora core;
        ASSERT_TRUE(core.onInit());
        ASSERT_TRUE(core.onSetSampleRate(44100.0f, 32));
        core.setParameter(Ensora::kMode, v);
        EXPECT_EQ(core.getCurrentMode(), Ensora::kUniversal);
        EXPECT_EQ(core.getParameterString(Ensora::kMode, v), "Universal");
    }
}

TEST(Ensora, DisplayTexts)
{
    const Ensora core;
    const struct {
        unsigned index;
        float value;
        const char* text;
    } rows[] = {
        {Ensora::kRate, 1.0f, "7.65 Hz"},   {Ensora::kRate, 0.0f, "0.25 Hz"},     {Ensora::kDelay, 0.0f, "x 0.10"},
        {Ensora::kAmount, 0.0f, "1.0 %"},   {Ensora::kAmount, 1.0f, "100.0 %"},   {Ensora::kVoices, 0.5f, "2.00"},
        {Ensora::kMode, 1.0f, "Universal"}, {Ensora::kMode, 0.49f, "Ensemble"},   {Ensora::kCrossFeedback, 0.5f, "On"},
        {Ensora::kPolarity, 0.2f, "Off"},   {Ensora::kWidth, 0.333f, "33.3 %"},   {12, 0.5f, "50.0 %"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(core.getParameterString(row.index, row.value), row.text) << row.index << " " << row.value;
}

} // namespace
