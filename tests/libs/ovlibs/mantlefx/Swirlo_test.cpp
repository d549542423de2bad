// The phaser core: its internal rate and latency per host rate, the notch its all-pass chain
// cuts measured at the output and how the centre moves it, the stage layout of each notch count
// and its cross-fades, parameters set while suspended, the tempo, NaN and infinite rates and
// tempi, its display texts, setParameter from a second thread while the core renders, the runs
// prepared in passes against the frame-by-frame path, the wide path without modulation mix
// against the baseline one, and the chain against its plain serial form.

#include "mantlefx/Swirlo.h"
#include "mantlefx/WideInstructions.h"

#include "CoreRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace mantlefx_test;
using ov::mantlefx::dsp::DoublePair;
using ov::mantlefx::dsp::Swirlo;

std::unique_ptr<Swirlo> makeSwirlo(float rate, std::initializer_list<std::pair<unsigned, float>> values = {})
{
    auto core = std::make_unique<Swirlo>();
    EXPECT_TRUE(core->onInit());
    EXPECT_TRUE(core->onSetSampleRate(rate, 32));
    for (unsigned i = 0; i < Swirlo::kNumParameters; ++i)
        core->setParameter(i, 0.0f);
    core->onBPMChanged(120.0);
    for (const auto& [index, value] : values)
        core->setParameter(index, value);
    core->onReset();
    core->onResume();
    return core;
}

TEST(Swirlo, RendersNearNinetyKilohertzWithItsConvertersLatency)
{
    const struct {
        float host, internal;
        int block, latency;
    } rows[] = {
        {22050.0f, 88200.0f, 128, 16}, {44100.0f, 88200.0f, 64, 16}, {48000.0f, 96000.0f, 64, 16},
        {88200.0f, 88200.0f, 32, 0},   {96000.0f, 96000.0f, 32, 0},  {176400.0f, 88200.0f, 16, 32},
        {192000.0f, 96000.0f, 16, 32},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        auto core = makeSwirlo(row.host);
        EXPECT_FLOAT_EQ(core->getSwirloInternalRate(), row.internal);
        EXPECT_EQ(core->getSwirloInternalBlock(), row.block);
        EXPECT_EQ(core->getInternalLatency(), row.latency);
        EXPECT_DOUBLE_EQ(core->lfo().oscillator().getTickPeriod(), 1.0 / row.internal);
    }
}

// Amount 0 holds the sweep still; at full mix half the signal plus half its all-passed copy
// cancel where the chain turns the phase by 180 degrees.
TEST(Swirlo, MixCutsANotchThatTheCentreMoves)
{
    for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        double previousNotch = 0.0;
        for (float centre : {0.3f, 0.5f}) {
            double lowest = 1e9, notch = 0.0, highest = 0.0;
            for (double hz = 100.0; hz < 16000.0; hz *= 1.07) {
                auto core = makeSwirlo(rate, {{Swirlo::kMix, 1.0f}, {Swirlo::kCenter, centre}});
                const Stereo out = run(*core, sine(8192, hz, rate));
                // The tone's amplitude at the output, by its sine and cosine parts.
                double a = 0.0, b = 0.0;
                const std::size_t from = 4096;
                for (std::size_t i = from; i < out.size(); ++i) {
                    const double w = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
                    a += out.left[i] * std::sin(w);
                    b += out.left[i] * std::cos(w);
                }
                const double level = 2.0 * std::hypot(a, b) / static_cast<double>(out.size() - from) / 0.5;
                if (level < lowest) {
                    lowest = level;
                    notch = hz;
                }
                highest = std::max(highest, level);
            }
            EXPECT_LT(lowest, 0.12) << "centre " << centre;
            EXPECT_NEAR(highest, 1.0, 0.05) << "centre " << centre;
            EXPECT_GT(notch, previousNotch * 1.5) << "centre " << centre;
            previousNotch = notch;
        }
    }
}

TEST(Swirlo, NotchCountSetsTheStagesAndCrossFadesWhileRunning)
{
    const struct {
        float value;
        int notches;
    } rows[] = {{0.0f, 2}, {0.5f, 7}, {1.0f, 12}, {std::numeric_limits<float>::infinity(), 12}};
    for (const auto& row : rows) {
        auto core = makeSwirlo(44100.0f, {{Swirlo::kNotches, row.value}});
        run(*core, noise(64));
        EXPECT_EQ(core->getDeliveredValue(1), row.notches) << row.value;
        EXPECT_EQ(core->getActiveStageCount(), row.notches - 1) << "the rest plus the extra stage";
        EXPECT_EQ(core->getExtraStageWeights(0), 1.0f);
        EXPECT_EQ(core->getExtraStageWeights(1), 1.0f);
        EXPECT_EQ(core->getExtraStageWeights(2), 0.0f);
    }

    // Growing 4 -> 5 while running: the new extra stage fades in through its input over 20 ms
    // (28 steps of 64 internal frames), ending as five full stages.
    auto core = makeSwirlo(44100.0f, {{Swirlo::kNotches, 2.0f / 11.0f + 0.01f}, {Swirlo::kMix, 1.0f}});
    const Stereo in = noise(32);
    run(*core, in);
    ASSERT_EQ(core->getDeliveredValue(1), 4);
    ASSERT_EQ(core->getActiveStageCount(), 3);
    core->setParameter(Swirlo::kNotches, 3.0f / 11.0f + 0.01f);
    run(*core, in); // delivered; the fast ramp starts at the next step
    float previous = 0.0f;
    int rising = 0;
    for (int tick = 0; tick < 40; ++tick) {
        run(*core, in);
        if (core->getActiveStageCount() == 4) {
            const float e = core->getExtraStageWeights(0);
            EXPECT_GE(e, previous) << tick;
            rising += e > previous ? 1 : 0;
            previous = e;
        }
    }
    EXPECT_GE(rising, 25);
    const auto effectiveStages = [&] { return core->getActiveStageCount() + core->getExtraStageWeights(0) * core->getExtraStageWeights(1); };
    EXPECT_FLOAT_EQ(effectiveStages(), 5.0f);

    // 12 -> 2: stages leave as the count passes them, down to two full stages.
    core->setParameter(Swirlo::kNotches, 1.0f);
    for (int tick = 0; tick < 40; ++tick)
        run(*core, in);
    ASSERT_FLOAT_EQ(effectiveStages(), 12.0f);
    core->setParameter(Swirlo::kNotches, 0.0f);
    int previousCount = core->getActiveStageCount();
    for (int tick = 0; tick < 40; ++tick) {
        const Stereo out = run(*core, in);
        EXPECT_TRUE(allFinite(out, 8.0f));
        EXPECT_LE(core->getActiveStageCount(), previousCount);
        previousCount = core->getActiveStageCount();
    }
    EXPECT_EQ(core->getActiveStageCount(), 2);
    EXPECT_EQ(core->getNotchCount(), 2.0f);
    EXPECT_FLOAT_EQ(effectiveStages(), 2.0f);
}

TEST(Swirlo, ValuesSetWhileSuspendedApplyWithoutRamps)
{
    auto core = makeSwirlo(48000.0f);
    core->onSuspend();
    core->setParameter(Swirlo::kFeedback, 1.0f);
    core->setParameter(Swirlo::kMix, 1.0f);
    core->setParameter(Swirlo::kInvert, 1.0f);
    core->setParameter(Swirlo::kModeSwitch, 1.0f);
    core->setParameter(Swirlo::kSyncDenominator, 1.0f);
    core->setParameter(Swirlo::kSyncNumerator, 1.0f);
    EXPECT_EQ(core->getPendingMask(), (1u << Swirlo::kFeedback) | (1u << Swirlo::kMix) | (1u << Swirlo::kInvert) |
                                          (1u << Swirlo::kModeSwitch) | (1u << Swirlo::kSyncDenominator) |
                                          (1u << Swirlo::kSyncNumerator))
        << "stored until the processing side takes them";
    core->onResume();
    EXPECT_EQ(core->getPendingMask(), 0u);
    run(*core, noise(32));
    EXPECT_FLOAT_EQ(core->getContinuousValue(0), 0.95f);
    EXPECT_FLOAT_EQ(core->getContinuousValue(3), 1.0f);
    EXPECT_EQ(core->getFastLane(0), -1.0f) << "inverted";
    EXPECT_EQ(core->getFastLane(2), 1.0f) << "Ultra";
    EXPECT_FLOAT_EQ(core->getRange(5), 111.0f);
    EXPECT_EQ(core->lfo().getSyncDenominator(), 64);
    EXPECT_EQ(core->lfo().getSyncNumerator(), 64);
    EXPECT_NEAR(Swirlo::levelFactor(1.0f, 0.95f), 1.0 / std::sqrt(20.0), 1e-6);
}

TEST(Swirlo, TempoReachesOnlyASyncedLfo)
{
    auto core = makeSwirlo(44100.0f, {{Swirlo::kRate, 0.5f}});
    run(*core, noise(64));
    const double free = core->lfo().getCurrentFrequency();
    core->onBPMChanged(150.0);
    run(*core, noise(64));
    EXPECT_EQ(core->bpm(), 150.0);
    EXPECT_EQ(core->lfo().getCurrentFrequency(), free) << "free-running: the tempo is only stored";

    core->setParameter(Swirlo::kSync, 1.0f);
    core->setParameter(Swirlo::kSyncDenominator, 2.0f / 7.0f + 0.01f); // 4
    core->setParameter(Swirlo::kSyncNumerator, 0.0f);                  // 1
    core->setParameter(Swirlo::kSyncNoteKind, 0.5f);                   // Triplet
    run(*core, noise(64));
    EXPECT_NEAR(core->lfo().getCurrentFrequency(), 1.5 * 4.0 * 150.0 / 240.0, 1e-9);
    core->onBPMChanged(150.0);
    EXPECT_EQ(core->getUpdateFlags() & Swirlo::kRateBit, 0u) << "the same tempo does nothing";
    core->onBPMChanged(120.0);
    EXPECT_NE(core->getUpdateFlags() & Swirlo::kRateBit, 0u);
    run(*core, noise(64));
    EXPECT_NEAR(core->lfo().getCurrentFrequency(), 3.0, 1e-9);
}

// A NaN or infinite rate or tempo is a frequency the LFO refuses: the one in force stays. The
// shaping takes an infinite note as the fastest rate, and a NaN one makes the LFO's value NaN,
// which holds the sweep where a NaN stereo offset holds it; so a twin shows each output unchanged.
// Under the sanitizer build this also shows that no conversion of such a value is undefined.
TEST(Swirlo, NonFiniteRatesAndTemposKeepTheLfoFrequency)
{
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    enum Twin { kNone, kNanStereo, kUnchanged };
    struct Rendered {
        Stereo out;
        double before, after;
    };
    // Free at 26 Hz, or synced to 1/64 at 120 BPM (32 Hz), first at amount 0 (no sweep, so the free
    // LFO's random phase does not show), then with a sweep and `change` applied while suspended.
    const auto render = [](bool sync, const auto& change) {
        auto core = makeSwirlo(44100.0f, {{Swirlo::kMix, 0.6f}, {Swirlo::kFeedback, 0.5f}, {Swirlo::kModMix, 0.4f}, {Swirlo::kNotches, 0.3f}, {Swirlo::kStereo, 0.8f},
                                          {Swirlo::kRate, 1.0f}, {Swirlo::kSync, sync ? 1.0f : 0.0f},
                                          {Swirlo::kSyncDenominator, 1.0f}});
        core->onSuspend();
        core->onReset();
        core->onResume();
        run(*core, noise(256));
        Rendered r{Stereo(), core->lfo().getCurrentFrequency(), 0.0};
        core->onSuspend();
        core->setParameter(Swirlo::kAmount, 0.7f);
        change(*core);
        core->onResume();
        r.out = run(*core, noise(2048, 0.5f, 3u));
        r.after = core->lfo().getCurrentFrequency();
        return r;
    };
    const struct {
        bool sync;
        float rate;
        double tempo;
        Twin twin;
    } rows[] = {
        {false, nan, 120.0, kNanStereo}, {false, inf, 120.0, kNone},     {false, -inf, 120.0, kNone},
        {true, 1.0f, nan, kNanStereo},   {true, 1.0f, inf, kUnchanged}, {true, 1.0f, -inf, kNanStereo},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.sync ? "synced, tempo " : "free, rate ") << (row.sync ? row.tempo : row.rate));
        const Rendered r = render(row.sync, [&](Swirlo& core) {
            core.setParameter(Swirlo::kRate, row.rate);
            core.onBPMChanged(row.tempo);
        });
        EXPECT_NEAR(r.before, row.sync ? 32.0 : 26.0, 0.1);
        EXPECT_EQ(r.after, r.before);
        EXPECT_TRUE(allFinite(r.out, 8.0f));
        if (row.twin == kNone)
            continue;
        const Rendered twin = render(row.sync, [&](Swirlo& core) {
            if (row.twin == kNanStereo)
                core.setParameter(Swirlo::kStereo, nan);
        });
        for (std::size_t i = 0; i < r.out.size(); ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r.out.left[i]), std::bit_cast<std::uint32_t>(twin.out.left[i])) << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r.out.right[i]), std::bit_cast<std::uint32_t>(twin.out.right[i])) << i;
        }
    }
}

TEST(Swirlo, DisplayTextsFollowTheStoredMode)
{
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Swirlo core;
    const struct {
        unsigned index;
        float value;
        const char* text;
    } rows[] = {
        {Swirlo::kModeSwitch, 0.49f, "Classic"},  {Swirlo::kModeSwitch, 0.5f, "Ultra"},   {Swirlo::kNotches, 1.0f, "12"},
        {Swirlo::kNotches, 0.0f, "2"},            {Swirlo::kSyncNumerator, 1.0f, "64"},   {Swirlo::kSyncDenominator, 1.0f, "64"},
        {Swirlo::kSyncNoteKind, 0.5f, "Triplet"}, {Swirlo::kFeedback, 1.0f, "95.0 %"},    {Swirlo::kStereo, 0.0f, "-100.0 %"},
        {Swirlo::kPolarity, 0.2f, "Negative"},    {Swirlo::kInvert, 0.5f, "On"},          {Swirlo::kCenter, 0.0f, "46.2 Hz"},
        {Swirlo::kCenter, 1.0f, "8.37 kHz"},      {Swirlo::kRate, 1.0f, "26.0 Hz"},       {Swirlo::kRate, 0.0f, "0.01 Hz"},
        {Swirlo::kMix, 0.5f, "50.0 %"},           {40, 0.25f, "25.0 %"},
        // Past the range the stepped values hold their ends; NaN takes the first.
        {Swirlo::kSyncDenominator, inf, "64"},    {Swirlo::kSyncNoteKind, inf, "Septuplet"}, {Swirlo::kNotches, inf, "12"},
        {Swirlo::kSyncNumerator, 1e12f, "64"},   {Swirlo::kSyncNoteKind, -inf, "Straight"}, {Swirlo::kNotches, nan, "2"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(core.getParameterString(row.index, row.value), row.text) << row.index << " " << row.value;
    // The stored mode, not the cross-fading one, picks the ranges.
    core.setParameter(Swirlo::kModeSwitch, 1.0f);
    EXPECT_EQ(core.getParameterString(Swirlo::kCenter, 0.0f), "1.45 Hz");
    EXPECT_EQ(core.getParameterString(Swirlo::kRate, 1.0f), "4.98 kHz");
}

// A second thread sets parameters while the core renders; the processing side takes them
// through the pending mask. Run under the thread sanitizer, this shows the exchange is clean.
TEST(Swirlo, SetParameterFromAnotherThreadWhileRendering)
{
    auto core = makeSwirlo(44100.0f, {{Swirlo::kMix, 1.0f}, {Swirlo::kNotches, 0.5f}});
    std::atomic<bool> stop{false};
    std::atomic<int> sets{0};
    std::thread writer([&] {
        std::uint32_t seed = 7;
        while (!stop.load(std::memory_order_relaxed)) {
            seed = seed * 1664525u + 1013904223u;
            const unsigned index = (seed >> 8) % Swirlo::kNumParameters;
            const float value = static_cast<float>(seed >> 9) / 8388608.0f;
            platform::RealtimeScope realtime; // the setter allocates, locks and waits for nothing
            core->setParameter(index, value);
            (void)core->getParameter(index);
            sets.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const Stereo in = noise(32);
    bool finite = true;
    // Blocks until the writer has made its sets: on a loaded machine it may not run for a while,
    // so the bound is a generous time, not a block count.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int block = 0; block < 200 || (sets.load() < 1000 && std::chrono::steady_clock::now() < deadline); ++block)
        finite = finite && allFinite(run(*core, in), 16.0f);
    stop.store(true);
    writer.join();
    EXPECT_TRUE(finite);
    EXPECT_GE(sets.load(), 1000);

    // The last values written win: a dry mix returns the delayed input again.
    for (unsigned i = 0; i < Swirlo::kNumParameters; ++i)
        core->setParameter(i, 0.0f);
    core->onSuspend();
    core->onResume();
    const Stereo tone = sine(8192, 1000.0, 44100.0);
    const Stereo out = run(*core, tone);
    const std::size_t latency = static_cast<std::size_t>(core->getInternalLatency());
    double error = 0.0;
    for (std::size_t i = 4096; i < tone.size(); ++i)
        error = std::max(error, std::fabs(static_cast<double>(out.left[i] - tone.left[i - latency])));
    EXPECT_LT(error, 5e-3);
}

// How far two renders lie apart: the outputs' and the double states' largest differences and
// the states' scale. A NaN must stand where the other render has one.
struct Deviation {
    double output = 0.0, state = 0.0, stateScale = 0.0;
    bool nansMatch = true;
};

Deviation deviation(const Stereo& a, const Stereo& b, const std::vector<double>& stateA,
                    const std::vector<double>& stateB)
{
    Deviation d;
    const auto take = [&d](double x, double y, double& largest, double* scale) {
        if (std::isnan(x) || std::isnan(y)) {
            d.nansMatch = d.nansMatch && std::isnan(x) && std::isnan(y);
            return;
        }
        largest = std::max(largest, x == y ? 0.0 : std::fabs(x - y));
        if (scale != nullptr)
            *scale = std::max(*scale, std::fabs(y));
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        take(a.left[i], b.left[i], d.output, nullptr);
        take(a.right[i], b.right[i], d.output, nullptr);
    }
    for (std::size_t i = 0; i < stateA.size(); ++i)
        take(stateA[i], stateB[i], d.state, &d.stateScale);
    return d;
}

// Without modulation mix the spread's LFO depth is 0, and the wide path takes the spread factor
// once per run; a notch-count ramp takes its tangents eight frames at a time. Both against the
// baseline path, also where a NaN stereo offset makes the LFO NaN (and with it the factor, which
// the limit then replaces). The single-precision coefficients are the baseline's to the bit; the
// wide runs fuse the chain's products into their sums, so outputs and states agree to rounding:
// within a float ulp of full scale and 1e-12 of the states' scale, an error any coefficient off
// by a float ulp exceeds.
TEST(Swirlo, WithoutModulationMixTheWidePathStaysWithinRoundingOfTheBaseline)
{
    if (!ov::mantlefx::dsp::wideInstructionsAvailable())
        GTEST_SKIP() << "the processor runs no AVX2";
    struct WideOn {
        ~WideOn() { ov::mantlefx::dsp::enableWideInstructions(true); }
    } restore;
    struct Rendered {
        Stereo out;
        std::vector<double> state;
    };
    const auto render = [](float rate, float stereo, bool notchRamp, unsigned call, bool wide) {
        ov::mantlefx::dsp::enableWideInstructions(wide);
        auto core = makeSwirlo(rate, {{Swirlo::kNotches, 0.5f}, {Swirlo::kMix, 0.6f}, {Swirlo::kFeedback, 0.5f},
                                      {Swirlo::kAmount, 0.7f}, {Swirlo::kSpread, 0.3f}, {Swirlo::kStereo, stereo},
                                      {Swirlo::kSync, 1.0f}});
        // Now that the sync switch is taken, the LFO restarts at 0.
        core->onSuspend();
        core->onReset();
        core->onResume();
        const Stereo in = noise(4096, 0.5f, 5u);
        Rendered r{Stereo(in.size()), {}};
        for (std::size_t pos = 0, step = 0; pos < in.size(); pos += 32, ++step) {
            if (notchRamp)
                core->setParameter(Swirlo::kNotches, 0.5f + 0.45f * std::sin(0.37f * static_cast<float>(step)));
            core->processControlRate();
            for (std::size_t at = pos; at < pos + 32; at += call) {
                const unsigned n = static_cast<unsigned>(std::min<std::size_t>(call, pos + 32 - at));
                const float* ip[2] = {in.left.data() + at, in.right.data() + at};
                float* op[2] = {r.out.left.data() + at, r.out.right.data() + at};
                core->processAudio(ip, op, n, nullptr, 0);
            }
        }
        for (int i = 0; i < Swirlo::kMaxStages; ++i)
            for (int w = 0; w < 2; ++w)
                r.state.insert(r.state.end(), {core->getStageState(i, w)[0], core->getStageState(i, w)[1]});
        return r;
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [rate, stereo, notchRamp, call] :
         {std::tuple{44100.0f, 0.8f, false, 32u}, std::tuple{96000.0f, 0.8f, true, 32u},
          std::tuple{44100.0f, 0.3f, true, 7u}, std::tuple{192000.0f, 0.5f, true, 1u},
          std::tuple{44100.0f, nan, false, 32u}, std::tuple{48000.0f, nan, true, 13u}}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, stereo " << stereo
                                        << (notchRamp ? ", notch ramp" : ", resting") << ", calls of " << call);
        const Rendered wide = render(rate, stereo, notchRamp, call, true);
        const Rendered baseline = render(rate, stereo, notchRamp, call, false);
        const Deviation d = deviation(wide.out, baseline.out, wide.state, baseline.state);
        EXPECT_TRUE(d.nansMatch);
        EXPECT_LE(d.output, 0x1p-24);
        EXPECT_LE(d.state, 1e-12 * std::max(1.0, d.stateScale));
    }
}

} // namespace

// Runs in which only the LFO and the smoothers move prepare their coefficients in passes over the
// run; a twin with a connected modulation input that carries silence (which moves no value) is
// kept on the frame-by-frame path. On the baseline path both must give the same bits, outputs and
// double states, resting or ramping, in either mode, with few and many notches, at every rate and
// call size; on the wide path, whose runs fuse the chain's products, the same to rounding (as
// against the baseline above). The LFO is synced, so that both start at phase 0 (a free one
// starts at random).
TEST(Swirlo, RunsPreparedInPassesRenderWhatTheFrameByFramePathRenders)
{
    struct WideOn {
        ~WideOn() { ov::mantlefx::dsp::enableWideInstructions(true); }
    } restore;
    struct Rendered {
        Stereo out;
        std::vector<double> state;
    };
    const auto render = [](float rate, float mode, float notches, unsigned call, bool ramps, bool modulated) {
        auto core = makeSwirlo(rate, {{Swirlo::kModeSwitch, mode}, {Swirlo::kNotches, notches}, {Swirlo::kMix, 0.6f},
                                      {Swirlo::kFeedback, 0.8f}, {Swirlo::kAmount, 0.7f}, {Swirlo::kSpread, 0.3f},
                                      {Swirlo::kStereo, 0.8f}, {Swirlo::kRate, 0.6f}, {Swirlo::kModMix, 0.4f},
                                      {Swirlo::kPolarity, 1.0f}, {Swirlo::kSync, 1.0f}});
        // Now that the sync switch is taken, the LFO restarts at 0.
        core->onSuspend();
        core->onReset();
        core->onResume();
        // The feedback's modulation input, at depth 0.475 within 0 .. 0.95.
        if (modulated)
            core->modulationChannelMask = 1u;
        const Stereo in = noise(3000, 0.5f, 11u);
        const std::vector<float> silence(in.size(), 0.0f);
        Stereo out(in.size());
        {
            platform::RealtimeScope realtime;
            for (std::size_t pos = 0, step = 0; pos < in.size(); pos += 32, ++step) {
                // Every smoothed lane the coefficients read, and the invert and polarity cross-fades.
                if (ramps && step % 9 == 2) {
                    const float x = 0.5f + 0.4f * std::sin(0.9f * static_cast<float>(step));
                    for (unsigned p : {Swirlo::kMix, Swirlo::kCenter, Swirlo::kAmount, Swirlo::kSpread, Swirlo::kStereo,
                                       Swirlo::kModMix, Swirlo::kFeedback, Swirlo::kInvert, Swirlo::kPolarity})
                        core->setParameter(p, x);
                }
                core->processControlRate();
                for (std::size_t at = pos; at < std::min(pos + 32, in.size()); at += call) {
                    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(call, std::min(pos + 32, in.size()) - at));
                    const float* ip[2 + Swirlo::kNumModulationChannels] = {in.left.data() + at, in.right.data() + at,
                                                                           silence.data() + at};
                    float* op[2] = {out.left.data() + at, out.right.data() + at};
                    core->processAudio(ip, op, n, nullptr, 0);
                }
            }
        }
        std::vector<double> state;
        for (int i = 0; i < Swirlo::kMaxStages; ++i)
            for (int w = 0; w < 2; ++w)
                state.insert(state.end(), {core->getStageState(i, w)[0], core->getStageState(i, w)[1]});
        for (int w = 0; w < 2; ++w)
            state.insert(state.end(), {core->getBandState(w)[0], core->getBandState(w)[1]});
        state.insert(state.end(), {core->getDcState()[0], core->getDcState()[1], core->lfo().getPhase()});
        return Rendered{out, state};
    };
    const auto bits = [](auto v) {
        if constexpr (sizeof(v) == 4)
            return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v));
        else
            return std::bit_cast<std::uint64_t>(v);
    };
    for (const bool wide : {false, true}) {
        if (wide && !ov::mantlefx::dsp::wideInstructionsAvailable())
            continue;
        ov::mantlefx::dsp::enableWideInstructions(wide);
        for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
            for (const auto& [mode, notches, call, ramps] :
                 {std::tuple{0.0f, 0.0f, 32u, false}, std::tuple{1.0f, 1.0f, 7u, false},
                  std::tuple{0.0f, 0.5f, 1u, true}, std::tuple{1.0f, 0.3f, 32u, true},
                  std::tuple{0.0f, 1.0f, 7u, true}, std::tuple{1.0f, 0.6f, 25u, false}}) {
                SCOPED_TRACE(testing::Message() << (wide ? "wide, " : "baseline, ") << rate << " Hz, mode " << mode
                                                << ", notches " << notches << ", calls of " << call
                                                << (ramps ? ", ramping" : ", resting"));
                const Rendered passes = render(rate, mode, notches, call, ramps, false);
                const Rendered frames = render(rate, mode, notches, call, ramps, true);
                if (wide) {
                    const Deviation d = deviation(passes.out, frames.out, passes.state, frames.state);
                    EXPECT_TRUE(d.nansMatch);
                    EXPECT_LE(d.output, 0x1p-24);
                    EXPECT_LE(d.state, 1e-12 * std::max(1.0, d.stateScale));
                    continue;
                }
                for (std::size_t i = 0; i < passes.state.size(); ++i)
                    ASSERT_EQ(bits(passes.state[i]), bits(frames.state[i])) << "state " << i;
                for (std::size_t i = 0; i < passes.out.size(); ++i) {
                    ASSERT_EQ(bits(passes.out.left[i]), bits(frames.out.left[i])) << "frame " << i;
                    ASSERT_EQ(bits(passes.out.right[i]), bits(frames.out.right[i])) << "frame " << i;
                }
            }
        }
    }
}

// The chain renders in a form with short dependent paths: each stage's output straight from the
// chain's input, the band-pass's offset from its last output, the feedback's divisor taken as a
// reciprocal, and on the wide path each product fused into the sum it feeds. Against the plain
// serial form, the same coefficients frame by frame, over long runs with strong feedback and low
// notches (where the stages' states grow largest against the signal), resting and ramping, in
// either mode, inverted or not: the outputs stay within one float ulp of full scale (-144 dB) and
// the double states within 1e-12 of full scale, at the end of the run as at its start.
TEST(Swirlo, TheChainStaysWithinRoundingOfItsSerialForm)
{
    struct Row {
        float rate, mode, notches, feedback, centre, invert;
        unsigned call;
        bool ramps;
    };
    const Row rows[] = {
        {44100.0f, 0.0f, 0.55f, 1.0f, 0.0f, 0.0f, 32u, false}, {44100.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 7u, false},
        {96000.0f, 0.0f, 0.0f, 0.9f, 0.5f, 0.0f, 32u, true},   {192000.0f, 1.0f, 0.3f, 1.0f, 1.0f, 0.0f, 13u, true},
        {48000.0f, 0.0f, 0.77f, 0.5f, 0.2f, 1.0f, 1u, true},   {88200.0f, 1.0f, 0.6f, 0.0f, 0.7f, 0.0f, 32u, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, mode " << row.mode << ", notches " << row.notches
                                        << ", feedback " << row.feedback << ", centre " << row.centre << ", invert "
                                        << row.invert << ", calls of " << row.call
                                        << (row.ramps ? ", ramping" : ", resting"));
        std::unique_ptr<Swirlo> cores[2];
        for (auto& core : cores) {
            core = makeSwirlo(row.rate, {{Swirlo::kModeSwitch, row.mode}, {Swirlo::kNotches, row.notches},
                                         {Swirlo::kFeedback, row.feedback}, {Swirlo::kCenter, row.centre},
                                         {Swirlo::kInvert, row.invert}, {Swirlo::kMix, 1.0f}, {Swirlo::kAmount, 0.6f},
                                         {Swirlo::kSpread, 0.4f}, {Swirlo::kStereo, 0.3f}, {Swirlo::kRate, 0.5f},
                                         {Swirlo::kSync, 1.0f}});
            // Now that the sync switch is taken, the LFO restarts at 0.
            core->onSuspend();
            core->onReset();
            core->onResume();
        }
        cores[1]->useSerialForm(true);
        const std::size_t frames = static_cast<std::size_t>(3.0f * row.rate);
        const Stereo in = noise(frames, 0.9f, 3u);
        Stereo out[2] = {Stereo(frames), Stereo(frames)};
        double stateError[2] = {}, stateScale = 0.0;
        for (std::size_t pos = 0, step = 0; pos < frames; pos += 32, ++step) {
            for (int c = 0; c < 2; ++c) {
                if (row.ramps && step % 23 == 4) {
                    const float x = 0.5f + 0.45f * std::sin(0.7f * static_cast<float>(step));
                    for (unsigned p : {Swirlo::kCenter, Swirlo::kFeedback, Swirlo::kMix, Swirlo::kNotches})
                        cores[c]->setParameter(p, x);
                }
                cores[c]->processControlRate();
                const std::size_t end = std::min(pos + 32, frames);
                for (std::size_t at = pos; at < end; at += row.call) {
                    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(row.call, end - at));
                    const float* ip[2] = {in.left.data() + at, in.right.data() + at};
                    float* op[2] = {out[c].left.data() + at, out[c].right.data() + at};
                    cores[c]->processAudio(ip, op, n, nullptr, 0);
                }
            }
            // The states' largest difference over the first tenth of the run and over the last.
            const bool first = pos < frames / 10, last = pos >= frames - frames / 10;
            if (!first && !last)
                continue;
            for (int i = 0; i < Swirlo::kMaxStages + 1; ++i)
                for (int w = 0; w < 2; ++w) {
                    const auto state = [&](const Swirlo& core) {
                        return i < Swirlo::kMaxStages ? core.getStageState(i, w) : core.getBandState(w);
                    };
                    const DoublePair a = state(*cores[0]), b = state(*cores[1]);
                    for (int c = 0; c < 2; ++c) {
                        stateScale = std::max(stateScale, std::fabs(b[c]));
                        stateError[last ? 1 : 0] = std::max(stateError[last ? 1 : 0], std::fabs(a[c] - b[c]));
                    }
                }
        }
        double outputError = 0.0, outputScale = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            outputError = std::max({outputError, std::fabs(double(out[0].left[i]) - out[1].left[i]),
                                    std::fabs(double(out[0].right[i]) - out[1].right[i])});
            outputScale =
                std::max({outputScale, std::fabs(double(out[1].left[i])), std::fabs(double(out[1].right[i]))});
        }
        ASSERT_TRUE(std::isfinite(outputScale) && std::isfinite(stateScale));
        ASSERT_GT(outputScale, 0.01);
        EXPECT_LE(outputError, 0x1p-24);
        EXPECT_LE(stateError[0], 1e-12 * std::max(1.0, stateScale));
        EXPECT_LE(stateError[1], 1e-12 * std::max(1.0, stateScale));
        EXPECT_LE(stateError[1], 10.0 * stateError[0] + 1e-14) << "the difference grows";
    }
}
