// The phaser, chorus and flanger cores driven as their effect wrappers drive them, at host rates
// from 44.1 to 192 kHz: a dry mix returns the input delayed by exactly the latency the wrapper
// reports; a wet mix changes the signal and stays bounded while its settings change on the
// processing thread; calls longer than the block given to onSetSampleRate give the same output
// as calls of that block; the paths built for AVX2 give the baseline paths' bits.

#include "mantlefx/Ensora.h"
#include "mantlefx/Shimra.h"
#include "mantlefx/Swirlo.h"
#include "mantlefx/WideInstructions.h"

#include "CoreRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace mantlefx_test;
using ov::mantlefx::dsp::Shimra;
using ov::mantlefx::dsp::Swirlo;
using ov::mantlefx::dsp::ensora::Ensora;
using OV::FXPLUGIN::IDSPCore;

struct CoreCase {
    const char* name;
    std::function<std::unique_ptr<IDSPCore>()> make;
    unsigned numParameters, mix, feedback, amount, sync;
    // The latency the effect wrapper reports for the core.
    std::function<int(const IDSPCore&)> latency;
    // A parameter whose changes switch the core onto another render path (none: 1000).
    unsigned pathSwitch = 1000u;
    // A parameter whose ramp alone has a render path of its own.
    unsigned loneRamp = 1000u;
    // Double-precision state that a float output can hide a last-bit difference of.
    std::function<std::vector<double>(const IDSPCore&)> state = [](const IDSPCore&) { return std::vector<double>{}; };
    // Control steps between the changes of the settings that let ramps end.
    std::function<std::size_t(float)> restSteps = [](float) { return std::size_t{48}; };
};

template <class C>
int ownLatency(const IDSPCore& core)
{
    return static_cast<int>(static_cast<const C&>(core).getInternalLatency());
}

std::vector<double> ensoraState(const IDSPCore& core)
{
    const auto& e = static_cast<const Ensora&>(core);
    std::vector<double> s;
    for (int i = 0; i < Ensora::kNumVoices; ++i) {
        const Ensora::Voice& v = e.voice(i);
        const auto line = v.lineState();
        for (int c = 0; c < 2; ++c)
            s.insert(s.end(), {v.lastOutput()[c], line.s1[c], line.s2[c]});
        s.insert(s.end(), {v.mainLFO().getPhase(), v.secondLFO().getPhase(), v.smoothedModulation()});
    }
    for (int i = 0; i < 2; ++i)
        s.insert(s.end(), {e.getShelfState(i)[0], e.getShelfState(i)[1]});
    return s;
}

std::vector<double> shimraState(const IDSPCore& core)
{
    const auto& m = static_cast<const Shimra&>(core);
    std::vector<double> s;
    for (int i = 0; i < Shimra::kNumVoices; ++i)
        s.insert(s.end(), {m.getFeedbackState(i)[0], m.getFeedbackState(i)[1], m.getScanGainState(i)});
    s.insert(s.end(), {m.getShelfS1()[0], m.getShelfS1()[1], m.getShelfS2()[0], m.getShelfS2()[1], m.getFollower(),
                       m.lfo().getPhase()});
    return s;
}

std::vector<double> swirloState(const IDSPCore& core)
{
    const auto& p = static_cast<const Swirlo&>(core);
    std::vector<double> s;
    const auto add = [&s](ov::mantlefx::dsp::DoublePair v) { s.insert(s.end(), {v[0], v[1]}); };
    for (int i = 0; i < Swirlo::kMaxStages; ++i) {
        add(p.getStageState(i, 0));
        add(p.getStageState(i, 1));
    }
    add(p.getBandState(0));
    add(p.getBandState(1));
    add(p.getDcState());
    s.push_back(p.lfo().getPhase());
    return s;
}

int ensoraLatency(const IDSPCore& core)
{
    const auto& e = static_cast<const Ensora&>(core);
    if (!e.isOversamplingActive())
        return static_cast<int>(e.getInternalLatency());
    const float ratio = e.getOversamplingRatio();
    return static_cast<int>(static_cast<float>(e.getUpConverter().getLatency()) +
                            static_cast<float>(e.getDownConverter().getLatency()) / ratio);
}

const CoreCase kCores[] = {
    {"Swirlo", [] { return std::make_unique<Swirlo>(); }, Swirlo::kNumParameters, Swirlo::kMix, Swirlo::kFeedback,
     Swirlo::kAmount, Swirlo::kSync, ownLatency<Swirlo>, 1000u, Swirlo::kNotches, swirloState,
     // Its smoothed settings ramp for 100 ms: 150 ms between changes let them end.
     [](float rate) { return static_cast<std::size_t>(0.15f * rate / 32.0f); }},
    {"Shimra", [] { return std::make_unique<Shimra>(); }, Shimra::kNumParameters, Shimra::Mix, Shimra::Feedback,
     Shimra::Amount, Shimra::Sync, ownLatency<Shimra>, Shimra::Mode, Shimra::Pitch, shimraState},
    {"Ensora", [] { return std::make_unique<Ensora>(); }, Ensora::kNumParameters, Ensora::kMix, Ensora::kFeedback,
     Ensora::kAmount, 1000u, ensoraLatency, Ensora::kMode, Ensora::kFeedback, ensoraState},
};

const float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};

// Constructed and initialised as the wrapper's Initialize leaves it, then configured while
// suspended, reset and resumed as when signal arrives. A synced LFO restarts at phase 0, so two
// cores set up alike render alike.
std::unique_ptr<IDSPCore> setUp(const CoreCase& c, float rate, std::initializer_list<std::pair<unsigned, float>> values)
{
    auto core = c.make();
    EXPECT_TRUE(core->onInit());
    EXPECT_TRUE(core->onSetSampleRate(rate, 32));
    for (unsigned i = 0; i < c.numParameters; ++i)
        core->setParameter(i, 0.0f);
    core->onBPMChanged(120.0);
    for (const auto& [index, value] : values)
        core->setParameter(index, value);
    core->onReset();
    core->onResume();
    return core;
}

TEST(ModulationEffectCores, DryMixReturnsTheInputDelayedByTheReportedLatency)
{
    for (const CoreCase& c : kCores) {
        for (float rate : kRates) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
            auto core = setUp(c, rate, {});
            // Band-limited well below the converters' edge.
            Stereo in(16384);
            const Stereo tone1 = sine(in.size(), 0.013 * rate, rate, 0.3f), tone2 = sine(in.size(), 0.071 * rate, rate, 0.2f);
            for (std::size_t i = 0; i < in.size(); ++i) {
                in.left[i] = tone1.left[i] + tone2.left[i];
                in.right[i] = tone1.left[i] - tone2.left[i];
            }
            const Stereo out = run(*core, in);
            const int latency = c.latency(*core);
            EXPECT_EQ(delayOf(in.left, out.left, 200, 1024), latency);
            EXPECT_EQ(delayOf(in.right, out.right, 200, 1024), latency);
            double error = 0.0;
            for (std::size_t i = 1024; i < in.size(); ++i)
                error = std::max({error, std::fabs(static_cast<double>(out.left[i] - in.left[i - latency])),
                                  std::fabs(static_cast<double>(out.right[i] - in.right[i - latency]))});
            // The phaser's DC blocker always filters; the others pass a direct signal untouched.
            EXPECT_LT(error, latency == 0 && std::string(c.name) != "Swirlo" ? 1e-7 : 5e-3);
        }
    }
}

TEST(ModulationEffectCores, WetOutputChangesTheSignalAndStaysBoundedWhileSettingsChange)
{
    for (const CoreCase& c : kCores) {
        for (float rate : kRates) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
            auto core = setUp(c, rate, {{c.mix, 1.0f}, {c.feedback, 1.0f}, {c.amount, 1.0f}});
            const Stereo in = noise(8192);
            Stereo out = run(*core, in);
            EXPECT_TRUE(allFinite(out, 8.0f));
            double difference = 0.0;
            for (std::size_t i = 4096; i < in.size(); ++i)
                difference = std::max(difference, std::fabs(static_cast<double>(out.left[i] - in.left[i])));
            EXPECT_GT(difference, 0.05);

            // Every parameter moved while running, on the processing thread.
            {
                platform::RealtimeScope realtime;
                for (unsigned i = 0; i < c.numParameters; ++i)
                    core->setParameter(i, 0.37f + 0.03f * static_cast<float>(i % 7));
            }
            out = run(*core, in);
            EXPECT_TRUE(allFinite(out, 8.0f));
        }
    }
}

TEST(ModulationEffectCores, CallsLongerThanTheBlockRunInPieces)
{
    for (const CoreCase& c : kCores) {
        for (float rate : {44100.0f, 192000.0f}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
            const auto make = [&] {
                auto core = setUp(c, rate, {{c.mix, 0.7f}, {c.feedback, 0.5f}, {c.amount, 0.8f}, {c.sync, 1.0f}});
                // Again, now that the phaser has taken its sync switch: the LFO restarts at 0.
                core->onSuspend();
                core->onReset();
                core->onResume();
                return core;
            };
            auto blocked = make();
            auto whole = make();
            const Stereo in = noise(3000);
            const Stereo expected = run(*blocked, in, 32, 32);
            // One call of all 3000 frames and one control step: no ramp runs, so the steps agree.
            const Stereo got = run(*whole, in, 3000, 3000);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < in.size(); ++i) {
                ASSERT_EQ(got.left[i], expected.left[i]) << "frame " << i;
                ASSERT_EQ(got.right[i], expected.right[i]) << "frame " << i;
            }
        }
    }
}

// Outputs and states of two runs to the bit.
template <class Run>
void expectSameBits(const Stereo& out, const std::vector<double>& state, const Run& other)
{
    ASSERT_EQ(state.size(), other.state.size());
    for (std::size_t i = 0; i < state.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(state[i]), std::bit_cast<std::uint64_t>(other.state[i])) << "state " << i;
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(bits(out.left[i]), bits(other.out.left[i])) << "frame " << i;
        ASSERT_EQ(bits(out.right[i]), bits(other.out.right[i])) << "frame " << i;
    }
}

// Both instruction-set paths over settings, rates, call sizes and ramps: every few control steps
// the settings move while the core runs, so the ramping paths render as well as the steady ones.
// Outputs and, where a core offers them, its double-precision states must match to the bit (but
// for the lone ramps that compute their exponentials four lanes at a time and the phaser's runs
// that fuse their multiply-adds, see below). Where AVX-512 runs, the flanger's and the chorus's
// AVX-512 and AVX2 paths give each other's bits in every case.
TEST(ModulationEffectCores, WideInstructionPathsGiveTheBaselineBits)
{
    if (!ov::mantlefx::dsp::wideInstructionsAvailable())
        GTEST_SKIP() << "the processor runs no AVX2";
    struct WideOn {
        ~WideOn()
        {
            ov::mantlefx::dsp::enableWideInstructions(true);
            ov::mantlefx::dsp::enableWiderInstructions(true);
        }
    } restore;
    struct Rendered {
        Stereo out;
        std::vector<double> state;
    };
    const auto render = [](const CoreCase& c, float rate, int setting, unsigned call, bool wide, bool wider = true) {
        ov::mantlefx::dsp::enableWideInstructions(wide);
        ov::mantlefx::dsp::enableWiderInstructions(wider);
        const float feedback = 0.3f + 0.4f * static_cast<float>(setting % 2);
        auto core = setUp(c, rate, {{c.mix, 0.6f}, {c.feedback, feedback}, {c.amount, 0.7f}, {c.sync, 1.0f}});
        core->onSuspend();
        core->onReset();
        core->onResume();
        const std::size_t every = setting >= 3 ? c.restSteps(rate) : 6;
        // Long enough for three changes.
        const Stereo in = noise(std::max<std::size_t>(4096, (3 * every + 8) * 32), 0.5f,
                                7u + static_cast<std::uint32_t>(setting));
        Stereo out(in.size());
        {
            platform::RealtimeScope realtime;
            for (std::size_t pos = 0, step = 0; pos < in.size(); pos += 32, ++step) {
                // Settings 3 and 4 change seldom, so that ramps end and the cores rest between.
                if (step % every == 3)
                    for (unsigned i = 0; i < c.numParameters; ++i)
                        // Settings 0 and 3 leave the path switch alone, so the steady paths ramp as
                        // well; setting 2 moves the amount alone, setting 5 the lone ramp, setting 6
                        // the amount with the path switch, setting 7 the mix alone.
                        if (i != c.sync && !((setting == 0 || setting == 3) && i == c.pathSwitch) &&
                            (setting != 2 || i == c.amount) && (setting != 5 || i == c.loneRamp) &&
                            (setting != 6 || i == c.amount || i == c.pathSwitch) && (setting != 7 || i == c.mix))
                            core->setParameter(
                                i, 0.5f + 0.45f * std::sin(0.7f * static_cast<float>(step + 3 * i + setting)));
                core->processControlRate();
                // The control block in calls of `call` frames, as an engine block boundary splits it.
                for (std::size_t at = pos; at < pos + 32; at += call) {
                    const unsigned n = std::min<unsigned>(call, static_cast<unsigned>(pos + 32 - at));
                    const float* ip[2] = {in.left.data() + at, in.right.data() + at};
                    float* op[2] = {out.left.data() + at, out.right.data() + at};
                    core->processAudio(ip, op, n, nullptr, 0);
                }
            }
        }
        return Rendered{out, c.state(*core)};
    };
    for (const CoreCase& c : kCores) {
        for (float rate : kRates) {
            for (const auto& [setting, call] :
                 {std::pair{0, 32u}, std::pair{1, 32u}, std::pair{1, 7u}, std::pair{0, 1u}, std::pair{2, 32u},
                  std::pair{2, 7u}, std::pair{3, 32u}, std::pair{3, 1u}, std::pair{4, 7u}, std::pair{5, 32u},
                  std::pair{5, 7u}, std::pair{6, 32u}, std::pair{7, 32u}, std::pair{7, 7u}}) {
                SCOPED_TRACE(testing::Message() << c.name << " at " << rate << ", setting " << setting << ", calls of "
                                                << call);
                const Rendered wideRun = render(c, rate, setting, call, true);
                const Rendered baselineRun = render(c, rate, setting, call, false);
                const Stereo& wide = wideRun.out;
                const Stereo& baseline = baselineRun.out;
                if ((std::string_view(c.name) == "Shimra" || std::string_view(c.name) == "Ensora") &&
                    ov::mantlefx::dsp::widerInstructionsAvailable())
                    expectSameBits(wideRun.out, wideRun.state, render(c, rate, setting, call, true, false));
                ASSERT_EQ(wideRun.state.size(), baselineRun.state.size());
                // Swirlo's wide runs fuse each product of its chain into the sum it feeds (one
                // rounding for both): its states agree to 1e-12 of their scale and its outputs to
                // a float's last place at full scale.
                if (std::string_view(c.name) == "Swirlo") {
                    double scale = 1.0;
                    for (double v : baselineRun.state)
                        scale = std::max(scale, std::fabs(v));
                    for (std::size_t i = 0; i < wideRun.state.size(); ++i)
                        ASSERT_NEAR(wideRun.state[i], baselineRun.state[i], 1e-12 * scale) << "state " << i;
                    for (std::size_t i = 0; i < wide.size(); ++i) {
                        ASSERT_NEAR(wide.left[i], baseline.left[i], 0x1p-24) << "frame " << i;
                        ASSERT_NEAR(wide.right[i], baseline.right[i], 0x1p-24) << "frame " << i;
                    }
                    continue;
                }
                // The lone pitch (Shimra) and feedback (Ensora) ramps take their exponentials and
                // logarithm from expWide, exp2Wide and logWide on the wide path, each within one
                // unit in the last place of the library's: there the states agree to 1e-14 of
                // their size and the outputs to 1e-6 (a few units in a float's last place).
                if (setting == 5) {
                    for (std::size_t i = 0; i < wideRun.state.size(); ++i)
                        ASSERT_NEAR(wideRun.state[i], baselineRun.state[i],
                                    1e-14 * std::max(1.0, std::fabs(baselineRun.state[i])))
                            << "state " << i;
                    for (std::size_t i = 0; i < wide.size(); ++i) {
                        ASSERT_NEAR(wide.left[i], baseline.left[i], 1e-6) << "frame " << i;
                        ASSERT_NEAR(wide.right[i], baseline.right[i], 1e-6) << "frame " << i;
                    }
                    continue;
                }
                for (std::size_t i = 0; i < wideRun.state.size(); ++i)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(wideRun.state[i]),
                              std::bit_cast<std::uint64_t>(baselineRun.state[i]))
                        << "state " << i;
                const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
                for (std::size_t i = 0; i < wide.size(); ++i) {
                    ASSERT_EQ(bits(wide.left[i]), bits(baseline.left[i])) << "frame " << i;
                    ASSERT_EQ(bits(wide.right[i]), bits(baseline.right[i])) << "frame " << i;
                }
            }
        }
    }
}

// The frames built without their products by exactly 1 (polarity off, every voice at full gain)
// against the baseline path, at rest in each mode and while one setting ramps: the rest and the
// chorus's mix ramp to the bit, the flanger's lone pitch ramp (its exponentials four lanes at a
// time, see above) to 1e-6; the flanger's and the chorus's AVX2 frames, where AVX-512 runs, to
// the bit.
TEST(ModulationEffectCores, WideFramesWithGainsAndPolarityAtOneGiveTheBaselineBits)
{
    if (!ov::mantlefx::dsp::wideInstructionsAvailable())
        GTEST_SKIP() << "the processor runs no AVX2";
    struct WideOn {
        ~WideOn()
        {
            ov::mantlefx::dsp::enableWideInstructions(true);
            ov::mantlefx::dsp::enableWiderInstructions(true);
        }
    } restore;
    struct Row {
        const char* name;
        std::function<std::unique_ptr<IDSPCore>()> make;
        std::vector<std::pair<unsigned, float>> values;
        unsigned ramp;
        double tolerance;
    };
    std::vector<Row> rows;
    for (const float mode : {0.1f, 0.3f, 0.6f, 0.9f})
        rows.push_back({"Ensora", [] { return std::make_unique<Ensora>(); },
                        {{Ensora::kMode, mode}, {Ensora::kVoices, 1.0f}, {Ensora::kPolarity, 0.0f},
                         {Ensora::kAmount, 0.7f}, {Ensora::kFeedback, 0.5f}, {Ensora::kMix, 0.6f},
                         {Ensora::kWidth, 0.5f}},
                        Ensora::kMix, 0.0});
    // Shimra's pitch ramp takes its exponentials within a unit in the last place; its amount and
    // mix ramps keep every bit.
    for (const float mode : {0.0f, 0.5f})
        for (const auto& [ramp, tolerance] :
             {std::pair{Shimra::Pitch, 1e-6}, std::pair{Shimra::Amount, 0.0}, std::pair{Shimra::Mix, 0.0}})
            rows.push_back({"Shimra", [] { return std::make_unique<Shimra>(); },
                            {{Shimra::Mode, mode}, {Shimra::Voices, 1.0f}, {Shimra::Invert, 0.0f},
                             {Shimra::Amount, 0.7f}, {Shimra::Feedback, 0.5f}, {Shimra::Mix, 0.6f},
                             {Shimra::Width, 0.5f}, {Shimra::Offset, 0.5f}, {Shimra::Sync, 1.0f}},
                            ramp, tolerance});
    for (const Row& row : rows)
        for (const float rate : {44100.0f, 96000.0f}) {
            SCOPED_TRACE(testing::Message() << row.name << " at " << rate << ", mode " << row.values[0].second
                                              << ", ramp of parameter " << row.ramp);
            const Stereo in = noise(8192, 0.5f, 5u);
            // The wide run, the baseline run, and the AVX2 run where AVX-512 runs.
            const bool pairs = ov::mantlefx::dsp::widerInstructionsAvailable();
            Stereo out[3];
            for (const int run : {0, 1, 2}) {
                if (run == 2 && !pairs)
                    continue;
                ov::mantlefx::dsp::enableWideInstructions(run != 1);
                ov::mantlefx::dsp::enableWiderInstructions(run != 2);
                auto core = row.make();
                ASSERT_TRUE(core->onInit());
                ASSERT_TRUE(core->onSetSampleRate(rate, 32));
                core->onBPMChanged(120.0);
                for (const auto& [index, value] : row.values)
                    core->setParameter(index, value);
                core->onReset();
                core->onResume();
                Stereo& o = out[run];
                o = Stereo(in.size());
                platform::RealtimeScope realtime;
                for (std::size_t pos = 0, step = 0; pos < in.size(); pos += 32, ++step) {
                    // Rest for the first half, then a new target at every control step.
                    if (pos >= in.size() / 2)
                        core->setParameter(row.ramp, 0.5f + 0.4f * std::sin(0.37f * static_cast<float>(step)));
                    core->processControlRate();
                    const float* ip[2] = {in.left.data() + pos, in.right.data() + pos};
                    float* op[2] = {o.left.data() + pos, o.right.data() + pos};
                    core->processAudio(ip, op, 32, nullptr, 0);
                }
            }
            EXPECT_GT(rms(out[0].left, in.size() / 4), 0.05);
            const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
            for (std::size_t i = 0; i < in.size(); ++i) {
                if (i < in.size() / 2 || row.tolerance == 0.0) {
                    ASSERT_EQ(bits(out[0].left[i]), bits(out[1].left[i])) << "frame " << i;
                    ASSERT_EQ(bits(out[0].right[i]), bits(out[1].right[i])) << "frame " << i;
                } else {
                    ASSERT_NEAR(out[0].left[i], out[1].left[i], row.tolerance) << "frame " << i;
                    ASSERT_NEAR(out[0].right[i], out[1].right[i], row.tolerance) << "frame " << i;
                }
                if (pairs) {
                    ASSERT_EQ(bits(out[0].left[i]), bits(out[2].left[i])) << "frame " << i;
                    ASSERT_EQ(bits(out[0].right[i]), bits(out[2].right[i])) << "frame " << i;
                }
            }
        }
}

} // namespace
