#include "dsp/ExpTable.h"
#include "dsp/TranDes.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

using OV::DSP::TranDes;

constexpr int kTick = 32;
constexpr float kPi = 3.14159265f;

// A core at `rate`, initialised the way its effect wrapper does it.
std::unique_ptr<TranDes> makeCore(float rate, unsigned channels = 2, bool resume = true)
{
    auto core = std::make_unique<TranDes>();
    core->setNumInputChannels(channels);
    core->setNumOutputChannels(channels);
    core->onInit();
    core->onSetSampleRate(rate, kTick);
    core->onReset();
    for (unsigned p = 0; p < 3; ++p)
        core->setParameter(p, 0.5f);
    core->setParameter(TranDes::kFade, 0.0f);
    if (resume)
        core->onResume();
    return core;
}

// Runs the core over whole channels in 32-frame control steps, as the wrapper does; `before`
// runs at the start of every step (parameter changes of that step).
struct Runner {
    TranDes& core;
    long long frame = 0;

    template <class Before>
    void run(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, Before before)
    {
        const std::size_t frames = in.empty() ? 0 : in[0].size();
        // Fixed arrays: the runner itself allocates nothing under the real-time guard.
        std::array<const float*, 32> ip{};
        std::array<float*, 32> op{};
        std::size_t pos = 0;
        while (pos < frames) {
            const std::size_t m = std::min<std::size_t>(kTick - frame % kTick, frames - pos);
            if (frame % kTick == 0) {
                before(frame);
                core.processControlRate();
            }
            for (std::size_t c = 0; c < in.size(); ++c)
                ip[c] = in[c].data() + pos;
            for (std::size_t c = 0; c < out.size(); ++c)
                op[c] = out[c].data() + pos;
            core.processAudio(ip.data(), op.data(), static_cast<unsigned>(m), nullptr, 0);
            pos += m;
            frame += static_cast<long long>(m);
        }
    }
    void run(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out)
    {
        run(in, out, [](long long) {});
    }
};

std::vector<std::vector<float>> buffers(std::size_t channels, std::size_t frames, float fill = 0.0f)
{
    return std::vector<std::vector<float>>(channels, std::vector<float>(frames, fill));
}

// A tone of a tenth of the rate whose amplitude steps from `from` to `to` (linear) at `step`;
// its 10-sample period makes a window of 10 samples an exact level measure.
std::vector<std::vector<float>> steppedTone(std::size_t channels, std::size_t frames, std::size_t step, float from,
                                            float to)
{
    auto b = buffers(channels, frames);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            b[c][i] = (i < step ? from : to) * std::sin(2.0f * kPi * static_cast<float>(i) / 10.0f + 0.3f);
    return b;
}

// Gain in dB of out over in, per 10-sample window starting at `first`.
std::vector<double> windowGainDb(const std::vector<float>& in, const std::vector<float>& out, std::size_t first)
{
    std::vector<double> g;
    for (std::size_t w = first; w + 10 <= in.size(); w += 10) {
        double ei = 0.0, eo = 0.0;
        for (std::size_t i = w; i < w + 10; ++i) {
            ei += static_cast<double>(in[i]) * in[i];
            eo += static_cast<double>(out[i]) * out[i];
        }
        g.push_back(10.0 * std::log10(eo / ei));
    }
    return g;
}

// The core's 10 Hz high-pass, written out one frame at a time: v[n] = u[n] + c u[n-1], y[n] = v[n]
// + c^2 v[n-2] + c^4 y[n-4] with u = b0 x + b1 x[n-1] and c = -a1, each power a float plus the
// float of its remainder.
struct HighPass {
    explicit HighPass(const TranDes::Coefficients& k) : b0(k.dcB0), b1(k.dcB1), c(-k.dcA1)
    {
        const double cd = c, p2 = cd * cd, p4 = p2 * p2;
        split(p2, c2, c2Low);
        split(p4, c4, c4Low);
    }
    static void split(double v, float& high, float& low)
    {
        high = static_cast<float>(v);
        low = static_cast<float>(v - high);
    }
    float b0, b1, c, c2 = 0, c2Low = 0, c4 = 0, c4Low = 0;

    struct State {
        float y[4] = {}, v[2] = {}, u1 = 0, x1 = 0; // y[0], v[0]: the frame before
    };
    float step(State& s, float x) const
    {
        const float u = b0 * x + b1 * s.x1;
        const float v = u + c * s.u1;
        const float w = (v + c2Low * s.v[1]) + c2 * s.v[1];
        const float y = (w + c4Low * s.y[3]) + c4 * s.y[3];
        s.x1 = x;
        s.u1 = u;
        s.v[1] = s.v[0];
        s.v[0] = v;
        s.y[3] = s.y[2];
        s.y[2] = s.y[1];
        s.y[1] = s.y[0];
        s.y[0] = y;
        return y;
    }
};

// --- display conversions and parameter values ---------------------------------------------

TEST(TranDesConversions, DisplayValuesAndInverses)
{
    struct Row {
        TranDes::eParameters p;
        float unity;
        float display;
    };
    const Row rows[] = {
        {TranDes::kGain, 0.5f, 0.0f},     {TranDes::kGain, 0.0f, -24.0f},   {TranDes::kGain, 1.0f, 6.0f},
        {TranDes::kGain, 0.25f, -12.0f},  {TranDes::kGain, 0.75f, 3.0f},    {TranDes::kAttack, 1.0f, 100.0f},
        {TranDes::kAttack, 0.5f, 0.0f},   {TranDes::kSustain, 0.0f, -100.0f}, {TranDes::kSustain, 0.75f, 50.0f},
        {TranDes::kAttack, 1.25f, 150.0f}, // no clamping either way
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "parameter " << r.p << " unity " << r.unity);
        EXPECT_FLOAT_EQ(TranDes::UnityToDisp(r.p, r.unity), r.display);
        EXPECT_FLOAT_EQ(TranDes::DispToUnity(r.p, r.display), r.unity);
    }
    for (unsigned p = TranDes::kClip; p <= TranDes::kFade; ++p) {
        EXPECT_EQ(TranDes::UnityToDisp(static_cast<TranDes::eParameters>(p), 0.7f), -1.0f);
        EXPECT_EQ(TranDes::DispToUnity(static_cast<TranDes::eParameters>(p), 3.0f), -1.0f);
    }
}

TEST(TranDesParameters, InternalAmountsSwitchesAndStoredValues)
{
    auto core = makeCore(44100.0f);
    struct Row {
        unsigned index;
        float value;
        int slot;
        float internal;
    };
    const Row rows[] = {
        {TranDes::kAttack, 1.0f, 0, 120.0f},  {TranDes::kAttack, 0.0f, 0, -120.0f}, {TranDes::kSustain, 0.0f, 1, -115.0f},
        {TranDes::kSustain, 1.0f, 1, 115.0f}, {TranDes::kGain, 0.0f, 2, -24.0f},    {TranDes::kGain, 0.25f, 2, -12.0f},
        {TranDes::kGain, 0.5f, 2, 0.0f},      {TranDes::kGain, 0.75f, 2, 3.0f},     {TranDes::kGain, 1.0f, 2, 6.0f},
    };
    for (const Row& r : rows) {
        core->setParameter(r.index, r.value);
        EXPECT_FLOAT_EQ(core->targetValue(r.slot), r.internal) << r.index << " " << r.value;
        EXPECT_EQ(core->getParameter(r.index), r.value);
    }
    // Stored as given, never clamped; index 8 and above store nothing.
    core->setParameter(TranDes::kGain, 1.5f);
    EXPECT_EQ(core->getParameter(TranDes::kGain), 1.5f);
    core->setParameter(8, 0.9f);
    EXPECT_EQ(core->getParameter(8), 0.0f);

    // A switch at exactly 0.5 is off: with attack at its maximum and attack off, a loud onset
    // passes like plain gain.
    auto on = makeCore(44100.0f, 1);
    auto off = makeCore(44100.0f, 1);
    for (TranDes* c : {on.get(), off.get()})
        c->setParameter(TranDes::kAttack, 1.0f);
    on->setParameter(TranDes::kAttackOff, 0.5f);
    off->setParameter(TranDes::kAttackOff, 0.51f);
    auto in = steppedTone(1, 4000, 2000, 0.01f, 0.3f);
    auto a = buffers(1, 4000), b = buffers(1, 4000);
    Runner{*on}.run(in, a);
    Runner{*off}.run(in, b);
    EXPECT_GT(windowGainDb(in[0], a[0], 2000)[1], windowGainDb(in[0], b[0], 2000)[1] + 3.0);
}

// --- sample rate ----------------------------------------------------------------------------

TEST(TranDesSampleRate, ReferenceCoefficientsAndRampLengths)
{
    auto core = makeCore(44100.0f);
    const TranDes::Coefficients k = core->coefficients();
    EXPECT_NEAR(k.dcB0, 0.999288f, 1e-6f);
    EXPECT_EQ(k.dcB1, -k.dcB0);
    EXPECT_NEAR(k.dcA1, -0.998576f, 1e-6f);
    EXPECT_NEAR(k.trB0, 0.999715f, 1e-6f);
    EXPECT_NEAR(k.trA1, -0.999430f, 1e-6f);
    EXPECT_NEAR(k.lpB0, 0.0209273f, 1e-7f);
    EXPECT_EQ(k.lpB1, k.lpB0);
    EXPECT_NEAR(k.lpA1, -0.958145f, 1e-6f);
    EXPECT_NEAR(k.fastFall, 0.000238146f, 1e-9f);
    EXPECT_NEAR(k.bodyRise, 0.0314352f, 1e-7f);
    EXPECT_NEAR(k.tailFall, 9.24566e-6f, 1e-11f);
    EXPECT_NEAR(k.fastRise, 1.332f, 1e-3f) << "unclamped below about 58.7 kHz";

    struct Row {
        float rate;
        int ticks;
    };
    for (const Row r : {Row{44100.0f, 28}, Row{48000.0f, 30}, Row{96000.0f, 60}, Row{100.0f, 1}}) {
        core->onSetSampleRate(r.rate, kTick);
        EXPECT_EQ(core->rampTicks(), r.ticks) << r.rate;
    }
}

// A rate of 0 (or any rate that is not a positive number) and a control block of 0 leave every
// coefficient finite; the core keeps its last good rate and processes finite audio.
TEST(TranDesSampleRate, NoRateGivesAnInfiniteCoefficient)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float first;
        float second;
        int block;
        float expectRate;
    };
    const Row rows[] = {
        {0.0f, 0.0f, kTick, 44100.0f}, {48000.0f, 0.0f, kTick, 48000.0f}, {48000.0f, -1.0f, kTick, 48000.0f},
        {nan, nan, kTick, 44100.0f},   {inf, 48000.0f, 0, 48000.0f},      {30.0f, 30.0f, kTick, 30.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.first << " then " << r.second << " block " << r.block);
        TranDes core;
        core.setNumInputChannels(1);
        core.setNumOutputChannels(1);
        core.onInit();
        core.onSetSampleRate(r.first, r.block);
        core.onSetSampleRate(r.second, r.block);
        EXPECT_EQ(core.sampleRate(), r.expectRate);
        const TranDes::Coefficients k = core.coefficients();
        for (float v : {k.dcB0, k.dcB1, k.dcA1, k.trB0, k.trB1, k.trA1, k.lpB0, k.lpB1, k.lpA1, k.fastRise, k.fastFall,
                        k.bodyRise, k.tailFall})
            EXPECT_TRUE(std::isfinite(v)) << v;
        EXPECT_GE(core.rampTicks(), 1);
        core.onReset();
        core.onResume();
        auto in = steppedTone(1, 256, 128, 0.1f, 0.5f);
        auto out = buffers(1, 256);
        Runner{core}.run(in, out);
        for (float v : out[0])
            ASSERT_TRUE(std::isfinite(v));
    }
}

// --- lifecycle, unity path, clip and fade ---------------------------------------------------

TEST(TranDesLifecycle, SilentUntilResumedThenTheInputThroughTheHighPass)
{
    auto core = makeCore(44100.0f, 2, false);
    auto in = steppedTone(2, 512, 0, 0.4f, 0.4f);
    auto out = buffers(2, 512, 7.0f);
    Runner runner{*core};
    runner.run(in, out);
    for (const auto& ch : out)
        for (float v : ch)
            ASSERT_EQ(v, 0.0f) << "a fresh core is silent until it resumes";
    EXPECT_FALSE(core->hasOutputSignal());

    core->onReset();
    core->onResume();
    EXPECT_TRUE(core->hasOutputSignal());
    runner.run(in, out);
    // Attack, sustain and gain at 0.5: 0 dB exactly, so the output is the 10 Hz high-pass.
    const HighPass dc(core->coefficients());
    for (int c = 0; c < 2; ++c) {
        HighPass::State state;
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_EQ(out[c][i], dc.step(state, in[c][i])) << "channel " << c << " frame " << i;
    }
}

// The high-pass runs four frames per step of its recursion. Against the single-step recursion
// in double precision (the same float coefficients and inputs), over 20 s of full-scale noise,
// a low tone and a tone near half the rate in turn, in calls of uneven length: the error stays
// below 2^-17 (about -102 dB of full scale; measured 2.7e-6 to 4.4e-6), at most twice the
// single-step float form's own (1.8e-6 to 4.2e-6), and does not grow from the first quarter of
// the run to the last.
TEST(TranDesLifecycle, HighPassStaysWithinTheDoublePrecisionRecursion)
{
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        const std::size_t frames = static_cast<std::size_t>(20.0f * rate);
        auto core = makeCore(rate, 1);
        core->setParameter(TranDes::kClip, 0.0f);
        auto in = buffers(1, frames);
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f;
            // Each second: noise, the low tone, the high tone.
            const std::size_t second = static_cast<std::size_t>(rate);
            const std::size_t part = (i % second) * 3 / second;
            const double t = static_cast<double>(i) / rate;
            in[0][i] = part == 0   ? noise
                       : part == 1 ? static_cast<float>(std::sin(2.0 * 3.141592653589793 * 23.0 * t))
                                   : static_cast<float>(std::sin(2.0 * 3.141592653589793 * 0.49 * rate * t));
        }
        auto out = buffers(1, frames);
        Runner runner{*core};
        std::uint32_t cut = 3;
        for (std::size_t pos = 0; pos < frames;) {
            cut = cut * 1103515245u + 12345u;
            const std::size_t m = std::min<std::size_t>(1 + (cut >> 16) % 97, frames - pos);
            std::vector<std::vector<float>> inPart{std::vector<float>(in[0].begin() + pos, in[0].begin() + pos + m)};
            auto outPart = buffers(1, m);
            runner.run(inPart, outPart);
            std::copy(outPart[0].begin(), outPart[0].end(), out[0].begin() + pos);
            pos += m;
        }
        const TranDes::Coefficients k = core->coefficients();
        double x1 = 0.0, y1 = 0.0;
        float fx1 = 0.0f, fy1 = 0.0f;
        double worst = 0.0, firstQuarter = 0.0, lastQuarter = 0.0, singleStep = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double x = in[0][i];
            const double y = static_cast<double>(k.dcB0) * x + static_cast<double>(k.dcB1) * x1 -
                             static_cast<double>(k.dcA1) * y1;
            x1 = x;
            y1 = y;
            const float fy = k.dcB0 * in[0][i] + k.dcB1 * fx1 - k.dcA1 * fy1;
            fx1 = in[0][i];
            fy1 = fy;
            const double error = std::fabs(out[0][i] - y);
            worst = std::max(worst, error);
            if (i < frames / 4)
                firstQuarter = std::max(firstQuarter, error);
            if (i >= frames - frames / 4)
                lastQuarter = std::max(lastQuarter, error);
            singleStep = std::max(singleStep, std::fabs(fy - y));
        }
        EXPECT_LT(worst, 0x1p-17);
        EXPECT_LE(worst, 2.0 * singleStep);
        EXPECT_LE(lastQuarter, 2.0 * firstQuarter);
    }
}

// The clip bounds what leaves the output filter; the filter goes on from its unclipped value,
// so the samples after a clipped stretch equal those of an unclipped core.
TEST(TranDesLifecycle, ClipBoundsTheOutputButNotTheFilterState)
{
    auto clipped = makeCore(44100.0f, 1);
    auto open = makeCore(44100.0f, 1);
    open->setParameter(TranDes::kClip, 0.0f);
    auto in = steppedTone(1, 2048, 1024, 1.6f, 0.2f);
    auto a = buffers(1, 2048), b = buffers(1, 2048);
    Runner{*clipped}.run(in, a);
    Runner{*open}.run(in, b);
    float maxOpen = 0.0f;
    for (std::size_t i = 0; i < a[0].size(); ++i) {
        ASSERT_LE(std::fabs(a[0][i]), 0.9999f);
        maxOpen = std::max(maxOpen, std::fabs(b[0][i]));
        if (std::fabs(b[0][i]) <= 0.9999f)
            ASSERT_EQ(a[0][i], b[0][i]) << i;
        else
            ASSERT_EQ(std::fabs(a[0][i]), 0.9999f) << i;
    }
    EXPECT_GT(maxOpen, 1.2f);
}

TEST(TranDesLifecycle, SuspendMutesAtOnceOrFadesOverTheRamp)
{
    struct Row {
        const char* name;
        float rate;
        float fade;
        int fadeFrames; // frames until silence after the suspending tick
    };
    const Row rows[] = {{"fade off", 44100.0f, 0.0f, 0}, {"fade on 44.1 kHz", 44100.0f, 1.0f, 896},
                        {"fade on 48 kHz", 48000.0f, 1.0f, 960}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto core = makeCore(r.rate, 1, false);
        core->setParameter(TranDes::kFade, r.fade);
        core->onResume();
        auto in = buffers(1, 4096, 0.0f);
        for (std::size_t i = 0; i < in[0].size(); ++i)
            in[0][i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        auto out = buffers(1, 4096);
        Runner runner{*core};
        // Suspended at the start of the step at frame 1024, after a full fade-in.
        runner.run(in, out, [&](long long frame) {
            if (frame == 1024)
                core->onSuspend();
        });
        EXPECT_FALSE(core->hasOutputSignal());
        std::size_t lastSound = 0;
        for (std::size_t i = 1024; i < out[0].size(); ++i)
            if (out[0][i] != 0.0f)
                lastSound = i;
        if (r.fadeFrames == 0) {
            EXPECT_EQ(lastSound, 0u) << "silent from the next sample";
        } else {
            // The fade factor steps down once per frame and is exactly 0 when the ramp ends.
            EXPECT_GE(lastSound, 1024u + r.fadeFrames - 2);
            EXPECT_LT(lastSound, 1024u + r.fadeFrames);
            EXPECT_NEAR(std::fabs(out[0][1024 + r.fadeFrames / 2]),
                        0.5f * std::fabs(in[0][1024 + r.fadeFrames / 2]), 0.02f);
        }
        EXPECT_EQ(core->currentValue(7), 0.0f);
        EXPECT_FALSE(core->isRamping());
    }
}

TEST(TranDesLifecycle, FadeInOnResumeAndSettingsMadeWhileSuspendedApplyAtOnce)
{
    auto core = makeCore(44100.0f, 1, false);
    core->setParameter(TranDes::kFade, 1.0f);
    core->setParameter(TranDes::kGain, 0.0f); // -24 dB, while suspended: no ramp
    EXPECT_EQ(core->currentValue(2), -24.0f);
    core->onResume();
    EXPECT_EQ(core->activeGain(), 1.0f);
    auto in = buffers(1, 1024, 0.0f);
    for (std::size_t i = 0; i < in[0].size(); ++i)
        in[0][i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    auto out = buffers(1, 1024);
    Runner{*core}.run(in, out);
    EXPECT_EQ(core->currentValue(7), 1.0f) << "faded in over 896 frames";
    EXPECT_LT(std::fabs(out[0][10]), 0.01f * 0.5f);

    // Running: a change glides over the ramp and lands exactly on its target.
    core->setParameter(TranDes::kGain, 1.0f);
    Runner runner{*core, 1024};
    auto half = buffers(1, 448);
    auto halfOut = buffers(1, 448);
    runner.run(half, halfOut);
    EXPECT_TRUE(core->isRamping());
    EXPECT_NEAR(core->currentValue(2), -9.0f, 0.01f);
    runner.run(half, halfOut);
    auto tick = buffers(1, kTick), tickOut = buffers(1, kTick);
    runner.run(tick, tickOut); // the tick that ends the ramp
    EXPECT_EQ(core->currentValue(2), 6.0f);
    EXPECT_FALSE(core->isRamping());
}

TEST(TranDesLifecycle, CloneCopiesSettingsButNotRunningState)
{
    auto src = makeCore(44100.0f);
    src->setParameter(TranDes::kAttack, 0.9f);
    src->setParameter(TranDes::kSustain, 0.2f);
    src->setParameter(TranDes::kGain, 0.25f);
    src->setParameter(TranDes::kSmooth, 1.0f);
    src->setParameter(TranDes::kClip, 0.0f);
    auto dst = makeCore(48000.0f, 2, false);
    dst->clone(src.get());
    for (unsigned p = 0; p < 8; ++p)
        EXPECT_EQ(dst->getParameter(p), src->getParameter(p)) << p;
    EXPECT_FLOAT_EQ(dst->targetValue(0), src->targetValue(0));
    EXPECT_FLOAT_EQ(dst->targetValue(2), -12.0f);
    EXPECT_EQ(dst->targetValue(7), 1.0f) << "the fade target of a running core";
    EXPECT_TRUE(dst->isSuspended());
    EXPECT_EQ(dst->activeGain(), 0.0f);
    EXPECT_EQ(dst->currentValue(2), 0.0f) << "current values stay";
    EXPECT_EQ(dst->sampleRate(), 48000.0f);
    dst->clone(dst.get()); // harmless
}

// --- channels -------------------------------------------------------------------------------

// The per-channel state holds 16 channels: more inputs or outputs than that, or more inputs than
// outputs, never make the core read or write past min(inputs, outputs, 16).
TEST(TranDesChannels, ProcessesAtMostTheSmallerCountAndSixteen)
{
    struct Row {
        unsigned inputs;
        unsigned outputs;
        unsigned processed;
    };
    for (const Row r : {Row{3, 2, 2}, Row{2, 5, 2}, Row{20, 20, 16}, Row{16, 16, 16}, Row{0, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << r.inputs << " in, " << r.outputs << " out");
        auto core = makeCore(44100.0f, 0);
        core->setNumInputChannels(r.inputs);
        core->setNumOutputChannels(r.outputs);
        EXPECT_EQ(core->getNumInputChannels(), r.inputs);
        // Exactly the arrays the counts name, so the address sanitizer sees any overrun.
        auto in = steppedTone(r.inputs, 64, 0, 0.3f, 0.3f);
        auto out = buffers(r.outputs, 64, 5.0f);
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (auto& c : in)
            ip.push_back(c.data());
        for (auto& c : out)
            op.push_back(c.data());
        core->processControlRate();
        core->processAudio(r.inputs ? ip.data() : nullptr, op.data(), 64, nullptr, 0);
        for (unsigned c = 0; c < r.outputs; ++c)
            for (float v : out[c])
                if (c < r.processed)
                    ASSERT_NE(v, 5.0f) << "channel " << c;
                else
                    ASSERT_EQ(v, 5.0f) << "channel " << c << " is not written";
    }
}

TEST(TranDesChannels, InPlaceEqualsSeparateBuffersAndOneLevelServesAllChannels)
{
    auto a = makeCore(44100.0f);
    auto b = makeCore(44100.0f);
    for (TranDes* c : {a.get(), b.get()}) {
        c->setParameter(TranDes::kAttack, 0.95f);
        c->setParameter(TranDes::kSustain, 0.8f);
        c->setParameter(TranDes::kClip, 0.0f); // the loud channel would clip
    }
    auto in = steppedTone(2, 3000, 1500, 0.05f, 0.5f);
    for (float& v : in[1])
        v *= 0.01f; // a quiet second channel gets the loud one's gain
    auto out = buffers(2, 3000);
    auto inPlace = in;
    Runner{*a}.run(in, out);
    Runner{*b}.run(inPlace, inPlace);
    EXPECT_EQ(out, inPlace);
    const auto g0 = windowGainDb(in[0], out[0], 1500);
    const auto g1 = windowGainDb(in[1], out[1], 1500);
    for (std::size_t w = 0; w < 20; ++w)
        EXPECT_NEAR(g0[w], g1[w], 0.05) << w;

    // One channel runs forms of its own, eight frames at a time: in place as well.
    auto m = makeCore(44100.0f, 1);
    auto mInPlace = makeCore(44100.0f, 1);
    std::vector<std::vector<float>> mono = {in[0]}, monoOut = buffers(1, 3000), monoInPlace = mono;
    Runner{*m}.run(mono, monoOut);
    Runner{*mInPlace}.run(monoInPlace, monoInPlace);
    EXPECT_EQ(monoOut, monoInPlace);
}

// --- detector and gain ----------------------------------------------------------------------

TEST(TranDesDetector, ExactSilenceGivesNoNotANumber)
{
    for (float smooth : {0.0f, 1.0f}) {
        auto core = makeCore(44100.0f);
        core->setParameter(TranDes::kSmooth, smooth);
        core->setParameter(TranDes::kAttack, 1.0f);
        core->setParameter(TranDes::kSustain, 0.0f);
        auto in = buffers(2, 44100, 0.0f);
        auto out = buffers(2, 44100, 1.0f);
        Runner{*core}.run(in, out);
        for (const auto& ch : out)
            for (float v : ch)
                ASSERT_EQ(v, 0.0f);
        EXPECT_TRUE(std::isfinite(core->envTransient()));
        // Sound after a second of silence is still finite.
        auto tone = steppedTone(2, 2000, 0, 0.5f, 0.5f);
        Runner{*core, 44100}.run(tone, out);
        for (const auto& ch : out)
            for (float v : ch)
                ASSERT_TRUE(std::isfinite(v));
    }
}

// Each term switch removes exactly its term: with both off the gain is the plain output gain
// whatever attack and sustain say, in normal and smooth detection alike.
TEST(TranDesDetector, TermSwitchesRemoveTheirTermsOnly)
{
    auto in = steppedTone(1, 6000, 3000, 0.03f, 0.4f);
    auto render = [&](float attack, float sustain, float attackOff, float sustainOff, float smooth) {
        auto core = makeCore(44100.0f, 1);
        core->setParameter(TranDes::kAttack, attack);
        core->setParameter(TranDes::kSustain, sustain);
        core->setParameter(TranDes::kAttackOff, attackOff);
        core->setParameter(TranDes::kSustainOff, sustainOff);
        core->setParameter(TranDes::kSmooth, smooth);
        auto out = buffers(1, in[0].size());
        Runner{*core}.run(in, out);
        return out[0];
    };
    for (float smooth : {0.0f, 1.0f}) {
        SCOPED_TRACE(smooth);
        EXPECT_EQ(render(1.0f, 0.0f, 1, 1, smooth), render(0.5f, 0.5f, 0, 0, smooth)) << "both off";
        EXPECT_EQ(render(1.0f, 0.5f, 1, 0, smooth), render(0.0f, 0.5f, 1, 0, smooth)) << "attack off";
        EXPECT_EQ(render(0.5f, 1.0f, 0, 1, smooth), render(0.5f, 0.0f, 0, 1, smooth)) << "sustain off";
        EXPECT_NE(render(1.0f, 0.5f, 0, 0, smooth), render(0.0f, 0.5f, 0, 0, smooth));
        EXPECT_NE(render(0.5f, 1.0f, 0, 0, smooth), render(0.5f, 0.0f, 0, 0, smooth));
    }
}

// Attack measured on a 10 dB step up and release (sustain) on a 10 dB step down. Positive
// amounts lift the onset or hold the tail, negative ones duck them. The attack term is the
// transient follower's (peak within 5 ms, half gone within tens of ms); the sustain term follows
// the body's 50 ms fall and then the tail's 1.7 s one, so it peaks near 100 ms and is gone
// within about three seconds. Afterwards the gain is steady again.
TEST(TranDesDetector, AttackAndReleaseOnTenDecibelSteps)
{
    constexpr float kRate = 44100.0f;
    constexpr std::size_t kStep = 22050;
    const float low = 0.1f, high = low * std::pow(10.0f, 0.5f);
    struct Row {
        const char* name;
        bool up;
        float attack;
        float sustain;
        float sign;         // of the change in gain after the step
        double peakMaxMs;   // the largest change comes within this time
        double halfMinMs;   // half of it gone after at least ...
        double halfMaxMs;   // ... and at most this time
        double settledMs;   // steady from here on
    };
    const Row rows[] = {
        {"attack +100 %", true, 1.0f, 0.5f, +1.0f, 5.0, 1.0, 60.0, 250.0},
        {"attack -100 %", true, 0.0f, 0.5f, -1.0f, 5.0, 1.0, 60.0, 250.0},
        {"sustain +100 %", false, 0.5f, 1.0f, +1.0f, 200.0, 300.0, 3000.0, 3500.0},
        {"sustain -100 %", false, 0.5f, 0.0f, -1.0f, 200.0, 300.0, 3000.0, 3500.0},
    };
    auto windowOf = [&](double ms) { return kStep / 10 + static_cast<std::size_t>(ms * kRate / 1000.0 / 10.0); };
    auto msOf = [&](std::size_t windows) { return static_cast<double>(windows) * 10.0 * 1000.0 / kRate; };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::size_t frames = kStep + static_cast<std::size_t>((r.settledMs + 500.0) * kRate / 1000.0);
        auto core = makeCore(kRate, 1);
        core->setParameter(TranDes::kAttack, r.attack);
        core->setParameter(TranDes::kSustain, r.sustain);
        core->setParameter(TranDes::kClip, 0.0f);
        auto in = r.up ? steppedTone(1, frames, kStep, low, high) : steppedTone(1, frames, kStep, high, low);
        auto out = buffers(1, frames);
        Runner{*core}.run(in, out);
        const auto g = windowGainDb(in[0], out[0], 0);
        const double before = g[kStep / 10 - 2];
        const std::size_t at = kStep / 10;
        const double steady = g[windowOf(r.settledMs)];
        EXPECT_NEAR(steady, before, 0.5) << "the same steady gain at both levels";
        EXPECT_NEAR(g.back(), steady, 0.1) << "settled";

        double peak = 0.0;
        std::size_t peakAt = at;
        for (std::size_t w = at; w < windowOf(r.peakMaxMs); ++w)
            if (std::fabs(g[w] - steady) > std::fabs(peak)) {
                peak = g[w] - steady;
                peakAt = w;
            }
        EXPECT_GT(peak * r.sign, 3.0) << "at least 3 dB of shaping";
        EXPECT_LT(peakAt + 1, windowOf(r.peakMaxMs)) << "the largest change inside its window";
        std::size_t half = peakAt;
        while (half < g.size() && std::fabs(g[half] - steady) > std::fabs(peak) / 2)
            ++half;
        EXPECT_GT(msOf(half - peakAt), r.halfMinMs);
        EXPECT_LT(msOf(half - peakAt), r.halfMaxMs);
    }
}

TEST(TranDesDetector, GainTableLimits)
{
    // Gain +6 dB with the maximum sustain on a held level stays finite and bounded by 2^20.
    auto core = makeCore(44100.0f, 1);
    core->setParameter(TranDes::kClip, 0.0f);
    core->setParameter(TranDes::kGain, 1.0f);
    core->setParameter(TranDes::kAttack, 1.0f);
    core->setParameter(TranDes::kSustain, 1.0f);
    auto in = steppedTone(1, 8000, 4000, 2.9f, 0.0005f); // peak up to the table's end, then below its start
    auto out = buffers(1, 8000);
    Runner{*core}.run(in, out);
    for (std::size_t i = 0; i < out[0].size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[0][i]));
        ASSERT_LE(std::fabs(out[0][i]), 1048576.0f * 3.0f) << i;
    }
}

// --- the optimised passes against the frame-by-frame description ----------------------------

// The per-frame processing written out plainly, one frame at a time, with the core's own
// coefficients and smoothed values. The core runs its frames in passes and partly four at a
// time; every variant must give the same samples, bit for bit.
struct Reference {
    Reference(const TranDes& core, int channels) : k(core.coefficients()), dc(k), nc(channels) {}
    TranDes::Coefficients k;
    HighPass dc;
    int nc;
    float rate = 44100.0f;
    HighPass::State det[3], outState[3];
    float trX1 = 0, trY1 = 0, lpX1 = 0, lpY1 = 0;
    float fast = 0.262f, slow = 0.425f, transient = 0, peak = 0.403f, body = 0.403f, tail = 0.63f;

    static float coefficient(float t, float r) { return 0.693147f / (t * r); }

    // One frame of nc channels; A, S, G and F are the smoothed values of this frame.
    void frame(const float* x, float* y, unsigned mode, float A, float S, float G, float F)
    {
        const bool smooth = mode & TranDes::kModeSmooth;
        float pk = 0.0f;
        for (int c = 0; c < nc; ++c) {
            const float v = dc.step(det[c], x[c]);
            pk = std::max(pk, std::fabs(v));
        }
        float e;
        if (pk >= 0.0005f && pk <= 3.0f) {
            const int j = static_cast<int>(pk * 10000.0f);
            const float* T = TranDes::s_cfmapVectorPower0p1;
            e = T[j] + (T[j + 1] - T[j]) * (pk * 10000.0f - static_cast<float>(j));
        } else {
            e = std::pow(pk, 0.1f);
        }
        const float a = 0.7f * e;
        auto follow = [&](float& E, float riseT, float fallT) {
            const float d = a - E;
            E = E + (d > 0.0f ? coefficient(riseT, rate) : coefficient(fallT, rate)) * d;
        };
        follow(fast, smooth ? 3.13e-5f : 1.18e-5f, 0.066f);
        follow(slow, smooth ? 0.008124f : 0.00677f, 0.066f);
        float d = fast - slow;
        if (d > (smooth ? 0.0732f : 0.0744f))
            d = d * (smooth ? 1.9843f : 1.1417f);
        d = d + (smooth ? -0.111f : -0.0504f);
        d = std::min(0.12f, std::max(0.0f, d));
        const float hp = k.trB0 * d + k.trB1 * trX1 - k.trA1 * trY1;
        trX1 = d;
        trY1 = hp;
        const float r = smooth ? std::min(10000.0f, std::max(0.0f, hp)) : std::fabs(hp);
        if (r > transient)
            transient = r;
        else
            transient += (r - transient) * coefficient(smooth ? 0.007795f : 0.008031f, rate);
        float tEnv = transient;
        if (smooth) {
            const float lp = k.lpB0 * transient + k.lpB1 * lpX1 - k.lpA1 * lpY1;
            lpX1 = transient;
            lpY1 = lp;
            tEnv = lp;
        }
        if (a > peak)
            peak = a;
        else
            peak += (a - peak) * coefficient(0.05f, rate);
        follow(body, 0.0005f, 0.05f);
        follow(tail, 0.00012f, 1.7f);
        const float u = std::min(10000.0f, std::max(0.0f, peak - body - 0.04f));
        const float s = std::min(10000.0f, std::max(0.0f, tail - body - u));
        float dB = G;
        if (!(mode & TranDes::kModeAttackOff))
            dB = dB + A * tEnv;
        if (!(mode & TranDes::kModeSustainOff))
            dB = dB + S * s - 0.33f * S * tEnv;
        const float xi = dB * 9.965784f + 1200.0f;
        const int h = static_cast<int>(std::clamp(xi, -10.0f, 3000.0f));
        const auto& t = OV::AB::ExpTable::m_fExpTable;
        const float g = h >= 2400 ? t[2400][0] : h < 0 ? 0.0f : t[h][0] + (xi - static_cast<float>(h)) * t[h][1];
        for (int c = 0; c < nc; ++c) {
            const float v = x[c] * g;
            float o = dc.step(outState[c], v);
            if (mode & TranDes::kModeClip)
                o = std::min(0.9999f, std::max(-0.9999f, o));
            y[c] = o * F;
        }
    }
};

// The forms of every switch set for each instruction set the processor has, to run beside the
// form it picks: the baseline, AVX (three-operand) and AVX-512VL builds.
template <std::size_t... M>
constexpr auto baselineForms(std::index_sequence<M...>)
{
    return std::array{&TranDes::processAudio<static_cast<unsigned>(M)>...};
}

#if defined(__x86_64__) || defined(__i386__)
template <std::size_t... M>
constexpr auto vexForms(std::index_sequence<M...>)
{
    return std::array{&TranDes::processAudioVex<static_cast<unsigned>(M)>...};
}

template <std::size_t... M>
constexpr auto evexForms(std::index_sequence<M...>)
{
    return std::array{&TranDes::processAudioEvex<static_cast<unsigned>(M)>...};
}
#endif

using Forms = decltype(baselineForms(std::make_index_sequence<TranDes::kNumModes>{}));

std::vector<std::pair<const char*, const Forms*>> forcedForms()
{
    static constexpr Forms kBaseline = baselineForms(std::make_index_sequence<TranDes::kNumModes>{});
    std::vector<std::pair<const char*, const Forms*>> forced = {{"baseline form", &kBaseline}};
#if defined(__x86_64__) || defined(__i386__)
    static constexpr Forms kVex = vexForms(std::make_index_sequence<TranDes::kNumModes>{});
    static constexpr Forms kEvex = evexForms(std::make_index_sequence<TranDes::kNumModes>{});
    if (__builtin_cpu_supports("avx"))
        forced.push_back({"AVX form", &kVex});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        forced.push_back({"AVX-512VL form", &kEvex});
#endif
    return forced;
}

TEST(TranDesPasses, EveryVariantEqualsTheFrameByFrameProcessing)
{
    const auto forced = forcedForms();
    // Noise bursts over a tone with steps in level and parameter changes that ramp, in chunks
    // of uneven length (1 to 32 frames, never crossing a tick), on one, two and three channels
    // (the core has a form of its own for each of one and two). The loud steps leave the tail
    // follower high, so that the sustain term drives the gain past the table's lower end and,
    // once the sustain is raised, past its upper end.
    constexpr std::size_t kFrames = 6000;
    auto in = buffers(3, kFrames);
    std::uint32_t seed = 99;
    for (std::size_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f;
        constexpr float kLevels[] = {0.05f, 0.6f, 1.0e15f, 0.0002f};
        const float level = kLevels[(i / 700) % 4];
        in[0][i] = level * (0.7f * std::sin(0.07f * static_cast<float>(i)) + 0.3f * noise);
        in[1][i] = 0.5f * in[0][i] + 0.1f * level * noise;
        in[2][i] = -0.8f * in[1][i];
    }
    for (unsigned run = 0; run < 3 * 32; ++run) {
        const int nc = 1 + static_cast<int>(run / 32);
        const unsigned mode = run % 32;
        SCOPED_TRACE(testing::Message() << "channels " << nc << ", switches " << mode);
        auto core = makeCore(44100.0f, static_cast<unsigned>(nc), false);
        std::vector<std::unique_ptr<TranDes>> forms;
        std::vector<TranDes*> all = {core.get()};
        for (std::size_t f = 0; f < forced.size(); ++f) {
            forms.push_back(makeCore(44100.0f, static_cast<unsigned>(nc), false));
            all.push_back(forms.back().get());
        }
        for (TranDes* c : all) {
            c->setParameter(TranDes::kSmooth, (mode & 1) ? 1.0f : 0.0f);
            c->setParameter(TranDes::kAttackOff, (mode & 2) ? 1.0f : 0.0f);
            c->setParameter(TranDes::kSustainOff, (mode & 4) ? 1.0f : 0.0f);
            c->setParameter(TranDes::kFade, (mode & 8) ? 1.0f : 0.0f);
            c->setParameter(TranDes::kClip, (mode & 16) ? 1.0f : 0.0f);
            c->setParameter(TranDes::kAttack, 0.9f);
            c->setParameter(TranDes::kSustain, 0.25f);
            c->setParameter(TranDes::kGain, 0.6f);
            c->onResume();
        }
        Reference ref(*core, nc);
        const unsigned switches = ((mode & 1) ? TranDes::kModeSmooth : 0u) | ((mode & 2) ? TranDes::kModeAttackOff : 0u) |
                                  ((mode & 4) ? TranDes::kModeSustainOff : 0u) |
                                  ((mode & 16) ? TranDes::kModeClip : 0u);
        std::size_t pos = 0;
        std::uint32_t cut = mode + 1;
        long long frame = 0;
        while (pos < kFrames) {
            if (frame % kTick == 0) {
                for (TranDes* c : all) {
                    if (frame == 1600)
                        c->setParameter(TranDes::kAttack, 0.1f);
                    if (frame == 3200)
                        c->setParameter(TranDes::kSustain, 0.95f);
                    if (frame == 4800)
                        c->onSuspend();
                    c->processControlRate();
                }
            }
            cut = cut * 1103515245u + 12345u;
            const std::size_t left = kTick - frame % kTick;
            const std::size_t m = std::min<std::size_t>({1 + (cut >> 16) % left, left, kFrames - pos});
            // The smoothed values this chunk starts from, and their steps, as the core has them.
            float A = core->currentValue(0), S = core->currentValue(1), G = core->currentValue(2);
            float F7 = core->currentValue(7);
            const bool ramping = core->isRamping();
            const float incA = core->stepValue(0), incS = core->stepValue(1), incG = core->stepValue(2);
            const float inc7 = core->stepValue(7);
            const float active = core->activeGain();
            float out[3][kTick];
            const float* ip[3] = {in[0].data() + pos, in[1].data() + pos, in[2].data() + pos};
            float* op[3] = {out[0], out[1], out[2]};
            core->processAudio(ip, op, static_cast<unsigned>(m), nullptr, 0);
            float formOut[3][3][kTick];
            const unsigned form =
                (ramping ? TranDes::kModeRamp : 0u) | switches | ((mode & 8) ? TranDes::kModeFade : 0u);
            for (std::size_t f = 0; f < forced.size(); ++f) {
                float* fp[3] = {formOut[f][0], formOut[f][1], formOut[f][2]};
                (forms[f].get()->*(*forced[f].second)[form])(ip, fp, static_cast<unsigned>(m));
            }
            for (std::size_t i = 0; i < m; ++i) {
                if (ramping) {
                    A += incA;
                    S += incS;
                    G += incG;
                    F7 += inc7;
                }
                const float x[3] = {in[0][pos + i], in[1][pos + i], in[2][pos + i]};
                float y[3];
                ref.frame(x, y, switches, A, S, G, (mode & 8) ? F7 : active);
                for (int c = 0; c < nc; ++c) {
                    ASSERT_EQ(out[c][i], y[c]) << "channel " << c << ", frame " << pos + i;
                    for (std::size_t f = 0; f < forced.size(); ++f)
                        ASSERT_EQ(formOut[f][c][i], y[c]) << forced[f].first << ", channel " << c << ", frame " << pos + i;
                }
            }
            pos += m;
            frame += static_cast<long long>(m);
        }
    }
}

// A not-a-number at the first frame of a block, in the form the core picks and in every forced
// form: from there the high-passes hold it, the detector reads it as silence and the clip turns
// it into its lower limit (max() gives the limit for a not-a-number), each as the frame-by-frame
// processing does; without the clip it stays a not-a-number of its sign.
TEST(TranDesPasses, NotANumberAtABlocksFirstFrameAsTheFrameByFrameProcessing)
{
    struct Case {
        unsigned channels, block;
        bool clip;
        float nan;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Blocks of 8 or more start in the one-channel form's groups of eight, shorter ones in the
    // groups of four, those below 4 frames frame by frame.
    const Case cases[] = {{1, 32, true, nan},  {1, 8, true, -nan},   {1, 5, true, nan}, {1, 3, true, -nan},
                          {1, 32, false, -nan}, {2, 32, true, nan}, {2, 3, false, nan}};
    const auto forced = forcedForms();
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.channels << " channels, blocks of " << k.block << ", clip " << k.clip
                                        << ", sign " << std::signbit(k.nan));
        const unsigned mode = k.clip ? TranDes::kModeClip : 0u;
        // The core's own pick first, then each forced form.
        for (std::size_t f = 0; f <= forced.size(); ++f) {
            SCOPED_TRACE(f == 0 ? "picked form" : forced[f - 1].first);
            auto core = makeCore(44100.0f, k.channels, false);
            core->setParameter(TranDes::kClip, k.clip ? 1.0f : 0.0f);
            core->setParameter(TranDes::kAttack, 0.9f);
            core->setParameter(TranDes::kSustain, 0.25f);
            core->onResume();
            Reference ref(*core, static_cast<int>(k.channels));
            const float A = core->currentValue(0), S = core->currentValue(1), G = core->currentValue(2);
            std::uint32_t seed = 7;
            for (unsigned b = 0; b < 6; ++b) {
                float in[2][kTick] = {}, out[2][kTick] = {};
                for (unsigned i = 0; i < k.block; ++i)
                    for (unsigned c = 0; c < k.channels; ++c) {
                        seed = seed * 1664525u + 1013904223u;
                        in[c][i] = 0.4f * static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f;
                    }
                if (b == 3)
                    in[k.channels - 1][0] = k.nan;
                const float* ip[2] = {in[0], in[1]};
                float* op[2] = {out[0], out[1]};
                if (f == 0)
                    core->processAudio(ip, op, k.block, nullptr, 0);
                else
                    (core.get()->*(*forced[f - 1].second)[mode])(ip, op, k.block);
                for (unsigned i = 0; i < k.block; ++i) {
                    const float x[3] = {in[0][i], in[1][i], 0.0f};
                    float y[3];
                    ref.frame(x, y, mode, A, S, G, core->activeGain());
                    for (unsigned c = 0; c < k.channels; ++c)
                        ASSERT_EQ(bits(out[c][i]), bits(y[c])) << "channel " << c << ", frame " << b * k.block + i;
                }
            }
        }
    }
}

// One and two channels run the AVX-512 build only where its peak and transient followers choose
// as the max() of the other builds does, which takes fall coefficients of at most 0.5. At 40 Hz
// the transient follower's is above 2, and the core has to run as the AVX build; at 48 kHz the
// builds agree.
TEST(TranDesPasses, FewChannelsRunAsTheAvxBuildWhereTheFollowersNeedTheirMax)
{
#if defined(__x86_64__) || defined(__i386__)
    if (!__builtin_cpu_supports("avx"))
        GTEST_SKIP() << "no AVX";
    static constexpr auto kVex = vexForms(std::make_index_sequence<TranDes::kNumModes>{});
    constexpr std::size_t kFrames = 2048;
    auto in = buffers(2, kFrames);
    std::uint32_t seed = 5;
    for (std::size_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float level = (i / 256) % 2 ? 0.8f : 0.01f;
        in[0][i] = level * static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f;
        in[1][i] = 0.5f * in[0][(i + 7) % kFrames];
    }
    for (const unsigned channels : {1u, 2u})
        for (const float rate : {40.0f, 48000.0f}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << rate << " Hz");
            auto core = makeCore(rate, channels);
            auto form = makeCore(rate, channels);
            for (TranDes* c : {core.get(), form.get()}) {
                c->setParameter(TranDes::kAttack, 0.9f);
                c->setParameter(TranDes::kSustain, 0.25f);
            }
            for (std::size_t pos = 0; pos < kFrames; pos += kTick) {
                core->processControlRate();
                form->processControlRate();
                const unsigned mode = (core->isRamping() ? TranDes::kModeRamp : 0u) | TranDes::kModeClip;
                float out[2][kTick], formOut[2][kTick];
                const float* ip[2] = {in[0].data() + pos, in[1].data() + pos};
                float* op[2] = {out[0], out[1]};
                float* fp[2] = {formOut[0], formOut[1]};
                core->processAudio(ip, op, kTick, nullptr, 0);
                (form.get()->*kVex[mode])(ip, fp, kTick);
                for (unsigned c = 0; c < channels; ++c)
                    for (int i = 0; i < kTick; ++i)
                        ASSERT_EQ(out[c][i], formOut[c][i]) << "channel " << c << ", frame " << pos + i;
            }
        }
#else
    GTEST_SKIP() << "one build only";
#endif
}

// --- interface answers and real-time use -----------------------------------------------------

TEST(TranDesInterface, AnswersOfTheCoreInterface)
{
    auto core = std::make_unique<TranDes>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(core.get()) % 64, 0u);
    EXPECT_EQ(core->getNumInputChannels(), 0u) << "until the wrapper sets the counts";
    EXPECT_EQ(core->getNumOutputChannels(), 0u);
    EXPECT_TRUE(core->setNumInputChannels(4));
    EXPECT_EQ(core->getNumInputChannels(), 4u);
    EXPECT_FALSE(core->wantsMIDI());
    EXPECT_FALSE(core->wantsBPMChangeNotification());
    EXPECT_FALSE(core->wantsPositionChangeNotification());
    core->onBPMChanged(133.0);
    core->onPositionChanged(12.5, true);
    EXPECT_EQ(core->getLatency(), 0u);
    EXPECT_TRUE(core->onInit());
    EXPECT_TRUE(core->onSetSampleRate(44100.0f, kTick));
    EXPECT_TRUE(core->isSuspended());
    EXPECT_EQ(core->getParameter(TranDes::kClip), 0.0f) << "the clip is on, but no value was given";
    core->onResume();
    EXPECT_TRUE(core->hasOutputSignal());
    core->switchToAudioTailProcessingMode();
    EXPECT_FALSE(core->hasOutputSignal());
    EXPECT_EQ(core->activeGain(), 0.0f);
}

TEST(TranDesInterface, StaticTablesAreFilledBeforeAnyCore)
{
    const float* t = TranDes::s_cfmapVectorPower0p1;
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[10000], 1.0f);
    EXPECT_FLOAT_EQ(t[5], std::pow(0.0005f, 0.1f));
    EXPECT_FLOAT_EQ(t[31000], std::pow(3.1f, 0.1f));
}

TEST(TranDesInterface, NoAllocationOrLockOnTheAudioPath)
{
    auto core = makeCore(48000.0f);
    auto in = steppedTone(2, 4096, 2048, 0.05f, 0.6f);
    auto out = buffers(2, 4096);
    platform::RealtimeScope realtime;
    for (unsigned mode = 0; mode < 32; ++mode) {
        core->setParameter(TranDes::kSmooth, (mode & 1) ? 1.0f : 0.0f);
        core->setParameter(TranDes::kAttackOff, (mode & 2) ? 1.0f : 0.0f);
        core->setParameter(TranDes::kSustainOff, (mode & 4) ? 1.0f : 0.0f);
        core->setParameter(TranDes::kFade, (mode & 8) ? 1.0f : 0.0f);
        core->setParameter(TranDes::kClip, (mode & 16) ? 1.0f : 0.0f);
        core->setParameter(TranDes::kAttack, static_cast<float>(mode) / 31.0f);
        Runner{*core}.run(in, out);
    }
}

} // namespace
