// The transparent limiter's core: its latency (measured by cross-correlation) at every kind of
// rate factor, the ceiling that no output sample passes, the exact full reduction of a lone peak
// when it leaves the delay, the side-chain key, release and glide timing, read-outs, and the
// shared building blocks it sets up for the rate.
#include "dsp/HilbertLimiter.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using OV::DSP::HilbertLimiter;
using OV::DSP::HilbertTransformer;

constexpr int kBlock = 32;

float dBToGain(float dB)
{
    return std::pow(10.0f, dB / 20.0f);
}
// The gains of the normalised threshold and ceiling.
float thresholdGain(float v)
{
    return dBToGain((1.0f - v) * 40.0f);
}
float ceilingGain(float v)
{
    return dBToGain((1.0f - v) * -39.7f - 0.35f);
}

struct Settings {
    float rate = 44100.0f;
    float threshold = 1.0f; // 0 dB
    float release = 0.1f;
    float ceiling = 1.0f; // -0.35 dB
    bool sideChain = false;
    bool shortLookAhead = false;
};

// A core set up as its effect does (suspended while the rate and the values arrive, then
// resumed), driven in control blocks of 32 frames.
struct Rig {
    std::unique_ptr<HilbertLimiter> core;
    std::vector<float> out0, out1;

    explicit Rig(const Settings& s) : core(std::make_unique<HilbertLimiter>(s.shortLookAhead))
    {
        core->onInit();
        core->onSuspend();
        core->onSetSampleRate(s.rate, kBlock);
        core->setParameter(HilbertLimiter::kThreshold, s.threshold);
        core->setParameter(HilbertLimiter::kRelease, s.release);
        core->setParameter(HilbertLimiter::kCeiling, s.ceiling);
        core->setParameter(HilbertLimiter::kSideChain, s.sideChain ? 1.0f : 0.0f);
        core->onResume();
    }

    // Audio a, b and key k0, k1 (silent when empty; absent pointers with nullKey). beforeBlock
    // runs before the control tick of each block.
    void run(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& k0 = {},
             const std::vector<float>& k1 = {}, bool nullKey = false,
             const std::function<void(std::size_t)>& beforeBlock = {})
    {
        const std::size_t frames = a.size();
        const std::vector<float> silence(frames, 0.0f);
        const float* key0 = k0.empty() ? silence.data() : k0.data();
        const float* key1 = k1.empty() ? silence.data() : k1.data();
        out0.assign(frames, 0.0f);
        out1.assign(frames, 0.0f);
        for (std::size_t pos = 0; pos < frames; pos += kBlock) {
            if (beforeBlock)
                beforeBlock(pos);
            const unsigned n = static_cast<unsigned>(std::min<std::size_t>(kBlock, frames - pos));
            const float* in[4] = {a.data() + pos, b.data() + pos, nullKey ? nullptr : key0 + pos,
                                  nullKey ? nullptr : key1 + pos};
            float* out[2] = {out0.data() + pos, out1.data() + pos};
            // The audio path allocates, locks and writes nothing: the guard aborts if it does.
            platform::RealtimeScope audio;
            core->processControlRate();
            core->processAudio(in, out, n, nullptr, 0);
        }
    }
};

std::vector<float> noise(std::size_t frames, float amplitude, std::uint32_t seed)
{
    std::vector<float> x(frames);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

std::vector<float> sine(std::size_t frames, float amplitude, float hz, float rate, float phase = 0.0f)
{
    std::vector<float> x(frames);
    for (std::size_t n = 0; n < frames; ++n)
        x[n] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(n) / rate + phase));
    return x;
}

float peakOf(const std::vector<float>& x, std::size_t from = 0)
{
    float p = 0.0f;
    for (std::size_t n = from; n < x.size(); ++n)
        p = std::max(p, std::fabs(x[n]));
    return p;
}

// The lag (0..maxLag) at which out best matches in.
int crossCorrelationLag(const std::vector<float>& in, const std::vector<float>& out, int maxLag)
{
    int best = -1;
    double bestSum = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (std::size_t n = static_cast<std::size_t>(lag); n < out.size(); ++n)
            sum += static_cast<double>(out[n]) * in[n - static_cast<std::size_t>(lag)];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// ---- latency and the delay lines ---------------------------------------------------------------

// Rate factors 3, 5, 6, 7 and 9 give windows that are not powers of two: the lines must still
// delay by exactly the reported latency (masks of a 2N-entry ring would not reach every entry).
TEST(HilbertLimiter, LatencyByCrossCorrelationIsTheReportedOne)
{
    struct Row {
        float rate;
        bool shortLookAhead;
        unsigned latency;
    };
    for (const Row r : {Row{44100.0f, false, 127}, Row{48000.0f, false, 127}, Row{88200.0f, false, 255},
                        Row{96000.0f, false, 255}, Row{176400.0f, false, 511}, Row{192000.0f, false, 511},
                        Row{44100.0f, true, 31}, Row{132300.0f, false, 383}, Row{220500.0f, false, 639},
                        Row{264600.0f, false, 767}, Row{308700.0f, false, 895}, Row{396900.0f, false, 1151},
                        Row{132300.0f, true, 95}}) {
        SCOPED_TRACE(testing::Message() << r.rate << (r.shortLookAhead ? " short" : ""));
        Settings s;
        s.rate = r.rate;
        s.shortLookAhead = r.shortLookAhead;
        Rig rig(s);
        EXPECT_EQ(rig.core->getLimiterLatency(), r.latency);
        // Quiet noise: the gain stays 1, so the output is the input, delayed, at the ceiling gain.
        const std::vector<float> a = noise(6 * r.latency + 2000, 0.1f, 7u), b = noise(a.size(), 0.1f, 8u);
        rig.run(a, b);
        EXPECT_EQ(crossCorrelationLag(a, rig.out0, static_cast<int>(r.latency) + 64), static_cast<int>(r.latency));
        EXPECT_EQ(crossCorrelationLag(b, rig.out1, static_cast<int>(r.latency) + 64), static_cast<int>(r.latency));
        const float gc = ceilingGain(1.0f);
        float worst = 0.0f;
        for (std::size_t n = r.latency; n < a.size(); ++n)
            worst = std::max({worst, std::fabs(rig.out0[n] - a[n - r.latency] * gc),
                              std::fabs(rig.out1[n] - b[n - r.latency] * gc)});
        EXPECT_LT(worst, 1e-6f) << "below the threshold the signal passes unchanged";
        EXPECT_EQ(rig.core->getParameter(HilbertLimiter::kGainReduction), 0.0f);
    }
}

TEST(HilbertLimiter, BeforeARateNothingIsDelayedAndNoGainIsRead)
{
    HilbertLimiter core(false);
    core.onInit();
    EXPECT_EQ(core.getLimiterLatency(), 0u);
    EXPECT_EQ(core.getParameter(HilbertLimiter::kFrameGain), 1.0f);
}

// ---- the limit ---------------------------------------------------------------------------------

// A lone sample of 2.0 (+6 dB) in silence leaves the delay with the gain 0.5 held over the whole
// Hann window: exactly the ceiling gain.
TEST(HilbertLimiter, ALonePeakLeavesTheDelayAtTheCeiling)
{
    for (const bool shortLookAhead : {false, true}) {
        Settings s;
        s.shortLookAhead = shortLookAhead;
        Rig rig(s);
        const unsigned latency = rig.core->getLimiterLatency();
        std::vector<float> a(4096, 0.0f);
        a[1000] = 2.0f;
        rig.run(a, std::vector<float>(a.size(), 0.0f));
        EXPECT_NEAR(rig.out0[1000 + latency], ceilingGain(1.0f), 2e-6f) << "about 0.9605, -0.35 dB";
        EXPECT_NEAR(peakOf(rig.out0), rig.out0[1000 + latency], 1e-7f);
    }
}

// No output sample passes the ceiling, whatever the signal, the settings, the rate or a threshold
// that moves while the signal plays.
TEST(HilbertLimiter, NoSampleAboveTheCeiling)
{
    struct Signal {
        const char* name;
        std::function<std::vector<float>(std::size_t, float, int)> make;
    };
    const Signal signals[] = {
        {"loud noise", [](std::size_t n, float, int c) { return noise(n, 1.5f, 3u + c); }},
        {"tones", [](std::size_t n, float rate, int c) { return sine(n, 1.2f, 60.0f + 1000.0f * c, rate, 0.3f * c); }},
        {"clicks",
         [](std::size_t n, float, int c) {
             std::vector<float> x(n, 0.0f);
             for (std::size_t k = 500 + 37 * c; k < n; k += 311)
                 x[k] = (k / 311) % 2 ? 3.0f : -1.7f;
             return x;
         }},
        {"10 dB steps",
         [](std::size_t n, float rate, int c) {
             std::vector<float> x = sine(n, 1.0f, 440.0f + 3.0f * c, rate);
             for (std::size_t k = 0; k < n; ++k)
                 x[k] *= (k / 2000) % 2 ? 3.1622777f : 0.31622777f;
             return x;
         }},
    };
    struct Setting {
        const char* name;
        float rate, threshold, release, ceiling;
        bool moveThreshold;
    };
    const Setting settings[] = {
        {"0 dB, ceiling -0.35 dB", 44100.0f, 1.0f, 0.1f, 1.0f, false},
        {"+20 dB, ceiling -12 dB, 1 ms", 48000.0f, 0.5f, 0.0f, 0.7f, false},
        {"+12 dB at 96 kHz, 500 ms", 96000.0f, 0.7f, 0.5f, 0.95f, false},
        {"+8 dB at factor 3", 132300.0f, 0.8f, 0.05f, 1.0f, false},
        {"threshold gliding to +30 dB", 44100.0f, 1.0f, 0.01f, 0.9f, true},
    };
    for (const Signal& sig : signals) {
        for (const Setting& set : settings) {
            SCOPED_TRACE(testing::Message() << sig.name << ", " << set.name);
            Settings s;
            s.rate = set.rate;
            s.threshold = set.threshold;
            s.release = set.release;
            s.ceiling = set.ceiling;
            Rig rig(s);
            const std::size_t frames = 24000;
            const std::vector<float> a = sig.make(frames, set.rate, 0), b = sig.make(frames, set.rate, 1);
            rig.run(a, b, {}, {}, false, [&](std::size_t pos) {
                if (set.moveThreshold && pos == 8000) {
                    platform::RealtimeScope audio;
                    rig.core->setParameter(HilbertLimiter::kThreshold, 0.25f);
                    rig.core->setParameter(HilbertLimiter::kRelease, 0.2f);
                }
            });
            const float limit = ceilingGain(set.ceiling) * (1.0f + 1e-5f);
            EXPECT_LE(peakOf(rig.out0), limit);
            EXPECT_LE(peakOf(rig.out1), limit);
            EXPECT_GT(std::max(peakOf(rig.out0), peakOf(rig.out1)), 0.5f * limit) << "and it is limited, not muted";
        }
    }
}

// A control block handed over in pieces, as a host may split it, gives the bits of one call: the
// vector conversions' spare lanes and the chunk's ends do not change a frame's result.
TEST(HilbertLimiter, PiecesOfABlockGiveTheBitsOfOneCall)
{
    for (const float rate : {48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        Settings s;
        s.rate = rate;
        s.threshold = 0.7f; // +12 dB: limits hard
        Rig whole(s), pieces(s);
        const std::vector<float> a = noise(6000, 1.2f, 5u), b = noise(6000, 0.8f, 6u);
        whole.run(a, b);

        const unsigned lengths[] = {1, 5, 11, 15}; // one block of 32
        const std::vector<float> silence(a.size(), 0.0f);
        std::vector<float> out0(a.size()), out1(a.size());
        for (std::size_t pos = 0; pos < a.size(); pos += kBlock) {
            platform::RealtimeScope audio;
            pieces.core->processControlRate();
            std::size_t at = pos;
            for (const unsigned length : lengths) {
                const unsigned n = static_cast<unsigned>(std::min<std::size_t>(length, a.size() - at));
                if (n == 0)
                    break;
                const float* in[4] = {a.data() + at, b.data() + at, silence.data() + at, silence.data() + at};
                float* out[2] = {out0.data() + at, out1.data() + at};
                pieces.core->processAudio(in, out, n, nullptr, 0);
                at += n;
            }
        }
        EXPECT_EQ(out0, whole.out0);
        EXPECT_EQ(out1, whole.out1);
    }
}

// A 10 dB step down after a loud part: the reduction holds and then falls with the release; the
// peak hold falls from +10 dB to 0 dB in the dB domain after ln 2 x release (the level of the
// quiet part is -10 dB), the 0.6 ms gain smoothing adds little.
TEST(HilbertLimiter, ReleaseEndsTheReductionAfterItsTime)
{
    for (const float release : {0.05f, 0.1f, 0.5f}) {
        SCOPED_TRACE(release);
        Settings s;
        s.release = release;
        Rig rig(s);
        const std::size_t loud = 8192;
        std::vector<float> a = sine(loud + static_cast<std::size_t>(2.0f * release * 44100.0f), 1.0f, 1000.0f, 44100.0f);
        for (std::size_t n = 0; n < a.size(); ++n)
            a[n] *= n < loud ? 3.1622777f : 0.31622777f;
        std::size_t ended = 0;
        std::vector<float> reduction;
        rig.run(a, a, {}, {}, false, [&](std::size_t pos) {
            reduction.push_back(rig.core->getGainReductionDb());
            if (ended == 0 && pos > loud && rig.core->getGainReductionDb() == 0.0f)
                ended = pos;
        });
        EXPECT_NEAR(reduction[loud / kBlock], -10.0f, 0.5f) << "the loud part is reduced by its excess";
        const float seconds = static_cast<float>(ended - loud) / 44100.0f;
        EXPECT_NEAR(seconds, std::log(2.0f) * release, 0.1f * release + 0.002f);
    }
}

// ---- the side chain ----------------------------------------------------------------------------

TEST(HilbertLimiter, SideChainKeyAloneDrivesTheGain)
{
    Settings s;
    s.threshold = 0.5f; // +20 dB
    s.sideChain = true;
    const std::size_t frames = 8192;
    const std::vector<float> loud = sine(frames, 0.9f, 300.0f, 44100.0f);
    const float gc = ceilingGain(1.0f);
    {
        SCOPED_TRACE("a silent key: the gain stays 1, the loud audio passes at unity");
        Rig rig(s);
        rig.run(loud, loud);
        const unsigned latency = rig.core->getLimiterLatency();
        for (std::size_t n = latency; n < frames; ++n)
            ASSERT_NEAR(rig.out0[n], loud[n - latency] * gc, 1e-6f) << n;
        EXPECT_EQ(rig.core->getParameter(HilbertLimiter::kFrameGain), 1.0f);
        EXPECT_EQ(rig.core->getParameter(HilbertLimiter::kGainReduction), 0.0f);
    }
    {
        SCOPED_TRACE("a loud key pulls quiet audio down");
        Rig rig(s);
        const std::vector<float> quiet = sine(frames, 0.01f, 300.0f, 44100.0f);
        rig.run(quiet, quiet, loud, loud);
        EXPECT_LT(peakOf(rig.out0, frames / 2), 0.2f * 0.01f * gc);
        EXPECT_GT(rig.core->getParameter(HilbertLimiter::kGainReduction), 0.4f);
    }
}

// Without the two key inputs the switch stays off: the audio drives the gain, as with the switch
// off (no missing channel is read).
TEST(HilbertLimiter, SideChainWithoutKeyInputsStaysOff)
{
    Settings off;
    off.threshold = 0.5f;
    Settings on = off;
    on.sideChain = true;
    const std::vector<float> a = noise(6000, 0.8f, 11u), b = noise(6000, 0.6f, 12u);
    Rig reference(off), keyless(on);
    reference.run(a, b);
    keyless.run(a, b, {}, {}, true);
    EXPECT_EQ(keyless.core->getParameter(HilbertLimiter::kSideChain), 1.0f);
    EXPECT_EQ(keyless.out0, reference.out0);
    EXPECT_EQ(keyless.out1, reference.out1);
    EXPECT_GT(keyless.core->getParameter(HilbertLimiter::kGainReduction), 0.3f);
}

// ---- edge values -------------------------------------------------------------------------------

// -1e-12 at unity gain makes the detector exactly 0 (the anti-denormal offset cancels): its level
// must not be -inf, which would turn the followers into NaN for good.
TEST(HilbertLimiter, ADetectorOfExactlyZeroYieldsNoNaN)
{
    Rig rig(Settings{});
    std::vector<float> x(4096, -1e-12f);
    for (std::size_t n = 2048; n < x.size(); ++n)
        x[n] = 2.0f * std::sin(0.05f * static_cast<float>(n));
    rig.run(x, x);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_TRUE(std::isfinite(rig.out0[n]) && std::isfinite(rig.out1[n])) << n;
    EXPECT_TRUE(std::isfinite(rig.core->getGainReductionDb()));
    EXPECT_LE(peakOf(rig.out0), ceilingGain(1.0f) * (1.0f + 1e-5f)) << "and the limit still works afterwards";
    EXPECT_GT(rig.core->getParameter(HilbertLimiter::kGainReduction), 0.1f);
}

TEST(HilbertLimiter, RateZeroGivesFiniteCoefficientsAndOutput)
{
    Settings s;
    s.rate = 0.0f;
    Rig rig(s);
    const std::vector<float> x = noise(1024, 2.0f, 5u);
    rig.run(x, x);
    for (float v : rig.out0)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(rig.core->getLimiterLatency(), 127u);
}

// ---- parameters, glide and read-outs -----------------------------------------------------------

TEST(HilbertLimiter, ParametersAreStoredAndMappedAsReceived)
{
    HilbertLimiter core(false);
    core.onInit();
    EXPECT_EQ(core.getParameter(HilbertLimiter::kThreshold), 1.0f);
    EXPECT_EQ(core.getParameter(HilbertLimiter::kRelease), 0.01f);
    EXPECT_EQ(core.getParameter(HilbertLimiter::kCeiling), 1.0f);
    EXPECT_EQ(core.getParameter(HilbertLimiter::kInputMeter), 0.0f) << "-40 after onInit, read as 0";
    EXPECT_EQ(core.getParameter(HilbertLimiter::kOutputMeter), 0.0f);
    core.onSetSampleRate(44100.0f, kBlock);

    struct Row {
        unsigned index;
        float value, readBack;
    };
    for (const Row r : {Row{3, 0.5f, 0.0f}, Row{3, 0.51f, 1.0f}, Row{3, 0.0f, 0.0f}, Row{0, 1.7f, 1.7f},
                        Row{2, -0.5f, -0.5f}, Row{1, 0.25f, 0.25f}}) {
        core.setParameter(r.index, r.value);
        EXPECT_EQ(core.getParameter(r.index), r.readBack) << r.index << " = " << r.value;
    }
    core.setParameter(HilbertLimiter::kRelease, 0.0f);
    EXPECT_EQ(core.getReleaseTime(), 0.001f);
    core.setParameter(HilbertLimiter::kRelease, 0.5f);
    EXPECT_EQ(core.getReleaseTime(), 0.5f);
    core.setParameter(9, 0.3f);
    for (unsigned index : {8u, 9u, 100u})
        EXPECT_EQ(core.getParameter(index), 0.0f);
}

// The frame-gain read-out shows the last frame of a full block; the reduction read-out is the
// follower's reduction / -40 dB, limited to 0..1; the meters follow the raw input and the output.
TEST(HilbertLimiter, ReadOuts)
{
    Settings s;
    s.threshold = 0.5f;
    Rig rig(s);
    EXPECT_EQ(rig.core->getParameter(HilbertLimiter::kFrameGain), 1.0f);
    const std::vector<float> loud(16, 0.5f);
    const float* in[4] = {loud.data(), loud.data(), loud.data(), loud.data()};
    float o0[kBlock], o1[kBlock];
    float* out[2] = {o0, o1};
    rig.core->processControlRate();
    rig.core->processAudio(in, out, 16, nullptr, 0);
    EXPECT_EQ(rig.core->getParameter(HilbertLimiter::kFrameGain), 1.0f) << "a short block leaves the last entry";

    // +14 dB samples after the threshold gain; the analytic magnitude of a constant is larger
    // (both branches pass it), so the follower path reduces more than the samples ask.
    const std::vector<float> x(20000, 0.5f);
    rig.run(x, x);
    const float gr = rig.core->getGainReductionDb();
    EXPECT_LT(gr, -13.97f);
    EXPECT_NEAR(rig.core->getParameter(HilbertLimiter::kFrameGain), dBToGain(gr), 1e-5f);
    EXPECT_FLOAT_EQ(rig.core->getParameter(HilbertLimiter::kGainReduction), gr / -40.0f);
    EXPECT_FLOAT_EQ(rig.core->getParameter(HilbertLimiter::kInputMeter), 0.5f);
    // The output still sinks as the magnitude follower rises; the meter falls behind it.
    EXPECT_GE(rig.core->getParameter(HilbertLimiter::kOutputMeter), std::fabs(rig.out0.back()));
    EXPECT_LE(rig.core->getParameter(HilbertLimiter::kOutputMeter), peakOf(rig.out0));

    Settings hot;
    hot.threshold = 0.0f; // +40 dB: a reduction beyond 40 dB reads 1
    Rig hotRig(hot);
    hotRig.run(std::vector<float>(8000, 2.0f), std::vector<float>(8000, 2.0f));
    EXPECT_LT(hotRig.core->getGainReductionDb(), -40.0f);
    EXPECT_EQ(hotRig.core->getParameter(HilbertLimiter::kGainReduction), 1.0f);
    EXPECT_EQ(hotRig.core->getParameter(HilbertLimiter::kInputMeter), 1.0f) << "limited to 1";
}

// A suspended core takes a new threshold at once; a running one glides to it linearly over L
// control ticks (28 at 44.1 kHz, 30 at 48 kHz), landing exactly on it.
TEST(HilbertLimiter, ThresholdGlidesWhileRunningAndJumpsWhileSuspended)
{
    for (const auto& [rate, ticks] : {std::pair{44100.0f, 28}, std::pair{48000.0f, 30}}) {
        SCOPED_TRACE(rate);
        Settings s;
        s.rate = rate;
        Rig rig(s);
        rig.core->onSuspend();
        rig.core->setParameter(HilbertLimiter::kThreshold, 0.75f);
        EXPECT_EQ(rig.core->smoother().getValue(0), thresholdGain(0.75f));
        rig.core->onResume();

        rig.core->setParameter(HilbertLimiter::kThreshold, 0.5f);
        EXPECT_EQ(rig.core->smoother().getValue(0), thresholdGain(0.75f)) << "nothing moves before the tick";
        const std::vector<float> quiet(static_cast<std::size_t>(kBlock * ticks), 0.001f);
        rig.run(std::vector<float>(quiet.begin(), quiet.begin() + kBlock * (ticks / 2)),
                std::vector<float>(quiet.begin(), quiet.begin() + kBlock * (ticks / 2)));
        const float middle = rig.core->smoother().getValue(0);
        EXPECT_NEAR(middle, 0.5f * (thresholdGain(0.75f) + thresholdGain(0.5f)), 1e-4f);
        rig.run(std::vector<float>(quiet.begin(), quiet.begin() + kBlock * (ticks - ticks / 2)),
                std::vector<float>(quiet.begin(), quiet.begin() + kBlock * (ticks - ticks / 2)));
        EXPECT_NEAR(rig.core->smoother().getValue(0), thresholdGain(0.5f), 1e-5f);
    }
}

// ---- interface answers and the shared pieces ---------------------------------------------------

// Tempo, song position, onReset and onDeInit change nothing of what the core outputs.
TEST(HilbertLimiter, NotificationsResetAndDeInitLeaveTheSignalAlone)
{
    Settings s;
    s.threshold = 0.6f;
    const std::vector<float> a = noise(4000, 0.9f, 21u), b = noise(4000, 0.7f, 22u);
    Rig plain(s), poked(s);
    plain.run(a, b);
    poked.run(a, b, {}, {}, false, [&](std::size_t pos) {
        if (pos % 640 == 0) {
            poked.core->onBPMChanged(97.0);
            poked.core->onPositionChanged(3.5, true);
            poked.core->onReset();
            poked.core->onDeInit();
        }
    });
    EXPECT_EQ(plain.out0, poked.out0);
    EXPECT_EQ(plain.out1, poked.out1);

    const HilbertLimiter& core = *plain.core;
    EXPECT_EQ(core.getNumInputChannels(), 4u);
    EXPECT_EQ(core.getNumOutputChannels(), 2u);
    EXPECT_FALSE(core.wantsMIDI());
    EXPECT_FALSE(core.wantsBPMChangeNotification());
    EXPECT_FALSE(core.wantsPositionChangeNotification());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plain.core.get()) % 64, 0u) << "64-byte aligned on the heap";
}

TEST(HilbertLimiter, ConstructionGivesTheHannFilterAOneSecondPeriodAtTheDesignRate)
{
    const HilbertLimiter core(false);
    EXPECT_EQ(core.hannFilter().windowSize(), 32);
    EXPECT_EQ(core.hannFilter().ringSize(), 64);
    EXPECT_EQ(core.hannFilter().period(), 44100);
    EXPECT_EQ(core.hannFilter().offset(), 44068);
    EXPECT_EQ(core.hilbert().getCoefficient(6, 1), 0.0f); // warp 0 until a rate is set
    EXPECT_TRUE(core.isSuspended());
}

TEST(HilbertLimiter, RateSetsWindowPeriodHilbertDelaysAndLines)
{
    struct Row {
        bool shortBase;
        float rate;
        int window, period, delay, audioLine;
    };
    for (const Row r : {Row{false, 44100.0f, 128, 44100, 1, 256}, Row{false, 48000.0f, 128, 48000, 1, 256},
                        Row{false, 32000.0f, 128, 32000, 1, 256}, Row{false, 96000.0f, 256, 96000, 2, 512},
                        Row{false, 192000.0f, 512, 192000, 4, 1024},
                        Row{false, 132300.0f, 384, 132300, 3, 1024},
                        Row{false, 705600.0f, 2048, 705600, 8, 4096},
                        Row{false, 396900.0f, 1152, 396900, 8, 4096}, Row{true, 44100.0f, 32, 44100, 1, 64}}) {
        SCOPED_TRACE(r.rate);
        HilbertLimiter core(r.shortBase);
        core.onInit();
        core.onSetSampleRate(r.rate, 32);
        EXPECT_EQ(core.getWindow(), r.window);
        EXPECT_EQ(core.hannFilter().windowSize(), r.window);
        EXPECT_EQ(core.hannFilter().period(), r.period);
        EXPECT_EQ(core.hannFilter().offset(), r.period - r.window);
        EXPECT_EQ(core.audioLineSize(), r.audioLine);
        for (int s = 0; s < HilbertTransformer::kNumSections; ++s)
            EXPECT_EQ(core.hilbert().getSectionDelay(s), r.delay);
        EXPECT_FLOAT_EQ(core.hilbert().getCoefficient(6, 1), -0.89f) << "warp -0.89";
        EXPECT_EQ(core.getParameter(HilbertLimiter::kFrameGain), 1.0f);
    }
}

} // namespace

// The limiter frame by frame in its plain form (libm's logarithm and exponential, the
// followers as (value - x) c + x with the comparison, the window maximum by a scan), beside the
// core in control blocks: the core's vector conversions and regrouped recursions stay within a
// small bound of it, on noise bursts that limit hard, release and fall silent.
TEST(HilbertLimiter, StaysWithThePlainFrameByFrameForm)
{
    struct Row {
        float rate;
        float threshold;
        float release;
        bool shortLookAhead;
    };
    const Row rows[] = {{44100.0f, 0.85f, 0.05f, false}, {48000.0f, 0.7f, 0.2f, false},
                        {96000.0f, 0.9f, 0.01f, false}, {44100.0f, 0.6f, 0.001f, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        Settings s;
        s.rate = row.rate;
        s.threshold = row.threshold;
        s.release = row.release;
        s.ceiling = 0.9f;
        s.shortLookAhead = row.shortLookAhead;
        Rig rig(s);

        const int factor = std::max(static_cast<int>(row.rate / 44100.0f), 1);
        const int n = factor * (row.shortLookAhead ? 32 : 128);
        auto c = [&](float t) { return 1.0f - 1.0f / (t * row.rate); };
        const float gIn = thresholdGain(row.threshold), gCeil = ceilingGain(s.ceiling);
        const float magRise = c(0.014f), magFall = c(0.003f), peakFall = c(row.release), smooth = c(0.0006f);
        HilbertTransformer hilbert(-0.89f);
        hilbert.setDelay(std::min(factor, 8));
        OV::DSP::HannFilter hann(n);
        hann.setPeriod(std::max(n, static_cast<int>(row.rate)));
        std::vector<float> audioL(2 * n), audioR(2 * n), levelL(n), levelR(n);
        float magL = 0.0f, magR = 0.0f, peak = 0.0f, gainSmooth = 0.0f;
        auto follow = [](float& v, float x, float rise, float fall) { v = (v - x) * (x > v ? rise : fall) + x; };
        auto dB = [](float x) { return 20.0f * std::log10(std::max(x, FLT_MIN)); };

        const int frames = 3 * static_cast<int>(row.rate) / 2;
        std::vector<float> in0(frames), in1(frames), want0(frames), want1(frames);
        std::uint32_t seed = 99u;
        for (int i = 0; i < frames; ++i) {
            const int phase = (i / (static_cast<int>(row.rate) / 8)) % 4;
            const float level = phase == 0 ? 1.5f : phase == 1 ? 0.2f : phase == 2 ? 0.0f : 0.9f;
            seed = seed * 1664525u + 1013904223u;
            in0[i] = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            seed = seed * 1664525u + 1013904223u;
            in1[i] = 0.5f * level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        for (int i = 0; i < frames; ++i) {
            const int w = i % (2 * n), lw = i % n;
            audioL[w] = in0[i] * gIn + 1e-12f;
            audioR[w] = in1[i] * gIn + 1e-12f;
            const float dL = audioL[w], dR = audioR[w];
            levelL[lw] = dB(std::fabs(dL));
            levelR[lw] = dB(std::fabs(dR));
            const HilbertTransformer::Output h = hilbert.process(dL, dR);
            follow(magL, std::sqrt(h.first.a * h.first.a + h.first.b * h.first.b), magRise, magFall);
            follow(magR, std::sqrt(h.second.a * h.second.a + h.second.b * h.second.b), magRise, magFall);
            const float e = dB(std::max(std::fabs(dR), std::max(std::fabs(dL), std::max(magL, magR))));
            peak = e > peak ? e : (peak - e) * peakFall + e;
            gainSmooth = (gainSmooth - peak) * smooth + peak;
            const float gr = std::min(0.0f - gainSmooth, 0.0f);
            const float maxL = *std::max_element(levelL.begin(), levelL.end());
            const float maxR = *std::max_element(levelR.begin(), levelR.end());
            const float g1 = gr + maxL > 0.0f ? -maxL : gr;
            const float g2 = g1 + maxR > 0.0f ? -maxR : g1;
            const float gOut = gCeil * static_cast<float>(hann.process(dBToGain(g2)));
            const int r = (i - (n - 1) + 2 * n) % (2 * n);
            want0[i] = audioL[r] * gOut;
            want1[i] = audioR[r] * gOut;
        }

        rig.run(in0, in1);
        float worst = 0.0f;
        for (int i = 0; i < frames; ++i)
            worst = std::max({worst, std::fabs(rig.out0[i] - want0[i]), std::fabs(rig.out1[i] - want1[i])});
        EXPECT_LT(worst, 2e-5f);
    }
}
