// The wavetable kernel: phase increment and band limit, frame and read places, the reads at the
// four qualities on tables of known content, the inharmonic shift and the sync windows, and the
// holds for inputs outside their ranges.

#include "Engine/Machine/Wavetable/WavetableOscillator.h"

#include "../AudioSide.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

using Osc = ov::moldari::dsp::WavetableOscillator;
namespace wt = ov::moldari::dsp::wavetable;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A table of `frames` frames whose every stored sample (guards included) is `value`, quadrature
// frames of `quadrature` and DC values of `dc`.
wt::WavetableData ConstantTable(int frames, float value, float quadrature = 0.0f, float dc = 0.0f)
{
    wt::WavetableData d;
    for (int f = 0; f < frames; ++f) {
        d.frameTables.emplace_back(wt::kMipMapLength, value);
        d.quadratureFrameTables.emplace_back(wt::kMipMapLength, quadrature);
        d.frameDC.push_back(dc);
    }
    return d;
}

// One kernel call with the given values; the oscillator is a heap object (its sinc scratch is
// 64 KiB) made at 44.1 kHz unless said otherwise.
struct Kernel {
    explicit Kernel(double rate = 44100.0)
    {
        osc->setSampleRate(rate);
        osc->reset(0.0f, 0.0f);
    }
    template <Osc::Quality Q, wt::WarpMode W, Osc::InharmonicMode H>
    float Call(const wt::WavetableData& table, float hz, float pos = 0.0f, float warp = 0.0f, float inh = 0.5f)
    {
        const Osc::Quality q = Q;
        const wt::WarpMode w = W;
        const bool on = H == Osc::Inharmonic;
        const Osc::wtOscillatorParams p{&table, &q, &w, &warp, &pos, &hz, &on, &inh};
        return audioSide([&] { return osc->sample<Q, W, H>(p); });
    }
    std::unique_ptr<Osc> osc = std::make_unique<Osc>();
};

// 440 Hz at 44.1 kHz: period 100.22728 picks (13, 14) with fraction 0.036796201; at phase 0.3 both
// 256-sample levels read at indices 23912 and 24208 with fraction 0.80000305 and half step
// 1.2770975. Levels 2 and 3 (4096 and 2048 samples) place the same phase apart.
TEST(WavetableKernel, PlacesOfARead)
{
    const wt::WavetableData table = ConstantTable(1, 0.0f);
    Kernel k;
    k.Call<Osc::Medium, wt::Linear, Osc::Plain>(table, 440.0f);
    EXPECT_EQ(k.osc->phaseIncrement, 0.0099773239f);
    EXPECT_EQ(k.osc->mipLevel, 13u);
    EXPECT_EQ(k.osc->mipLevelNext, 14u);
    EXPECT_EQ(k.osc->mipFraction, 0.036796201f);
    Osc::mipMapReadIndeces at = k.osc->readPlaces(table, 0.3f, 0.0f);
    EXPECT_EQ(at.readIndex, 23912u);
    EXPECT_EQ(at.readIndexNext, 24208u);
    EXPECT_EQ(at.readFraction, 0.80000305f);
    EXPECT_EQ(at.readFractionNext, 0.80000305f);
    EXPECT_EQ(at.sincRatio, 1.2770975f);
    EXPECT_EQ(at.sincRatioNext, 1.2770975f);

    k.osc->mipLevel = 2;
    k.osc->mipLevelNext = 3;
    at = k.osc->readPlaces(table, 0.3f, 0.0f);
    EXPECT_EQ(at.readIndex, 9520u);
    EXPECT_EQ(at.readFraction, 0.80004883f);
    EXPECT_EQ(at.readIndexNext, 13042u);
    EXPECT_EQ(at.readFractionNext, 0.40002441f);
}

TEST(WavetableKernel, FramePairFromThePosition)
{
    struct Row {
        int frames;
        float position;
        std::uint64_t a, b;
        float fraction;
    };
    const Row rows[] = {{4, 0.5f, 1, 2, 0.5f}, {5, 0.5f, 2, 3, 0.0f}, {5, 0.6f, 2, 3, 0.40000010f},
                        {5, 1.0f, 4, 4, 0.0f}, {5, 0.0f, 0, 1, 0.0f}, {1, 0.7f, 0, 0, 0.0f}};
    for (const Row& r : rows) {
        const wt::WavetableData table = ConstantTable(r.frames, 0.0f);
        Kernel k;
        const Osc::mipMapReadIndeces at = k.osc->readPlaces(table, 0.0f, r.position);
        EXPECT_EQ(at.frameIndex, r.a) << r.frames << " @" << r.position;
        EXPECT_EQ(at.frameIndexNext, r.b) << r.frames << " @" << r.position;
        EXPECT_EQ(at.frameFraction, r.fraction) << r.frames << " @" << r.position;
    }
}

// A table of one constant c reads c at Lo-Fi and Medium; the sinc kernels are not scaled to unit
// gain: 0.90354 c at High and 1.000056 c at Best (at fraction 0, ratio at most 1).
TEST(WavetableKernel, ConstantTablesAtEachQuality)
{
    const float c = 0.75f;
    const wt::WavetableData table = ConstantTable(2, c);
    Kernel k;
    const float hz = 10.0f; // period 4410: both levels 0, ratio below 1
    EXPECT_EQ((k.Call<Osc::LoFi, wt::Linear, Osc::Plain>(table, hz)), c);
    k.osc->phase = 0.0f;
    EXPECT_EQ((k.Call<Osc::Medium, wt::Linear, Osc::Plain>(table, hz)), c);
    k.osc->phase = 0.0f;
    EXPECT_NEAR((k.Call<Osc::High, wt::Linear, Osc::Plain>(table, hz)) / c, 0.90354f, 2e-5f);
    k.osc->phase = 0.0f;
    EXPECT_NEAR((k.Call<Osc::Best, wt::Linear, Osc::Plain>(table, hz)) / c, 1.000056f, 2e-6f);
}

// Band limit, phase advance and wrap, and the level pair at the ends of the range.
TEST(WavetableKernel, IncrementPhaseAndLevelsAtTheEdges)
{
    const wt::WavetableData table = ConstantTable(1, 0.5f);
    {
        Kernel k;
        k.Call<Osc::LoFi, wt::Linear, Osc::Plain>(table, 30000.0f);
        EXPECT_EQ(k.osc->phaseIncrement, 0.5f) << "limited to half the rate";
        EXPECT_EQ(k.osc->mipLevel, 28u);
        EXPECT_EQ(k.osc->mipLevelNext, 28u);
    }
    {
        Kernel k;
        k.osc->phase = 0.4f;
        const float first = k.Call<Osc::Best, wt::Linear, Osc::Plain>(table, 0.0f);
        EXPECT_EQ(k.osc->phase, 0.4f) << "frequency 0 holds the phase";
        EXPECT_EQ(k.osc->mipLevel, 0u);
        EXPECT_EQ(k.osc->mipLevelNext, 0u);
        EXPECT_EQ(k.osc->mipFraction, 0.0f);
        EXPECT_EQ((k.Call<Osc::Best, wt::Linear, Osc::Plain>(table, 0.0f)), first);
    }
    {
        Kernel k;
        k.osc->phase = 0.995f;
        k.Call<Osc::LoFi, wt::Linear, Osc::Plain>(table, 440.0f);
        EXPECT_EQ(k.osc->phase, 0.0049773455f);
        // A sum of exactly 1 stays 1 for one sample, then wraps.
        k.osc->phase = 0.75f;
        k.Call<Osc::LoFi, wt::Linear, Osc::Plain>(table, 11025.0f);
        EXPECT_EQ(k.osc->phase, 1.0f);
        k.Call<Osc::LoFi, wt::Linear, Osc::Plain>(table, 11025.0f);
        EXPECT_EQ(k.osc->phase, 0.25f);
    }
}

// Inharmonic amount 0.5 right after reset plays the unshifted frame (up to 4.4e-8 of the
// quadrature); 1 runs the table at 2f and moves the shift phase by f per second, wrapping it
// above 1; 0 runs it at f/2 and lets the shift phase fall below 0, 8 turns back whenever it
// passes -16: from then on it stays at magnitudes 8 to 16, where every step rounds alike.
TEST(WavetableKernel, InharmonicShiftFrequencies)
{
    std::vector<float> saw(2048);
    for (int i = 0; i < 2048; ++i)
        saw[static_cast<std::size_t>(i)] = static_cast<float>(i) / 1024.0f - 1.0f;
    const wt::WavetableData table = wt::createWaveTable(saw.data(), saw.size());
    {
        Kernel shifted;
        Kernel plain;
        for (int i = 0; i < 500; ++i) {
            const float a = shifted.Call<Osc::Medium, wt::Linear, Osc::Inharmonic>(table, 220.0f, 0.0f, 0.0f, 0.5f);
            const float b = plain.Call<Osc::Medium, wt::Linear, Osc::Plain>(table, 220.0f);
            ASSERT_NEAR(a, b, 1e-6f) << i;
        }
        EXPECT_EQ(shifted.osc->shiftPhase, 0.25f);
    }
    {
        Kernel k(48000.0);
        const float inc = k.osc->inverseSampleRate;
        k.Call<Osc::LoFi, wt::Linear, Osc::Inharmonic>(table, 100.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(k.osc->phaseIncrement, 200.0f * inc);
        EXPECT_EQ(k.osc->shiftPhase, 0.25f + 100.0f * inc);
        k.osc->shiftPhase = 0.999f;
        k.Call<Osc::LoFi, wt::Linear, Osc::Inharmonic>(table, 100.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(k.osc->shiftPhase, (0.999f + 100.0f * inc) - 1.0f);
    }
    {
        Kernel k;
        for (int i = 0; i < 2000; ++i)
            k.Call<Osc::LoFi, wt::Linear, Osc::Inharmonic>(table, 440.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(k.osc->phaseIncrement, 220.0f * k.osc->inverseSampleRate);
        EXPECT_LT(k.osc->shiftPhase, -9.0f) << "no wrap from below before -16";
    }
    {
        // 1 kHz at 48 kHz, amount 0: steps of -1/96 turn; the step that passes -16 lands 8
        // turns higher, exactly, and the fall goes on from there.
        Kernel k(48000.0);
        const float step = -500.0f * k.osc->inverseSampleRate;
        float expected = 0.25f;
        for (int i = 0; i < 4000; ++i) {
            k.Call<Osc::LoFi, wt::BendPlus, Osc::Inharmonic>(table, 1000.0f, 0.0f, 0.3f, 0.0f);
            expected = expected + step;
            if (expected < -16.0f)
                expected = expected + 8.0f;
            ASSERT_EQ(k.osc->shiftPhase, expected) << i;
            ASSERT_GE(k.osc->shiftPhase, -16.0f) << i;
            if (i > 1600) { // past the first fall to -16
                ASSERT_LE(k.osc->shiftPhase, -8.0f) << i;
            }
        }
        k.osc->shiftPhase = -15.995f;
        k.Call<Osc::LoFi, wt::Flip, Osc::Inharmonic>(table, 1000.0f, 0.0f, 0.3f, 0.0f);
        EXPECT_EQ(k.osc->shiftPhase, (-15.995f + step) + 8.0f);
        EXPECT_GT(k.osc->shiftPhase, -9.0f);
    }
}

// The kernels of Bend, PWM, Asym and Flip read at phaseShapping's phase, bit for bit, over a
// 4096 x 64 grid of phases and amounts in [0, 1], and never outside [0, 1]: both the shape itself
// and the shape as the kernel takes it, in its two steps around the shift's calls.
TEST(WavetableKernel, ReadPhaseIsTheDisplayedWarp)
{
    const auto grid = []<wt::WarpMode W>(std::integral_constant<wt::WarpMode, W>) {
        using Warp = ov::moldari::dsp::wavetable_kernel::Warp<W>;
        auto osc = std::make_unique<Osc>();
        for (int j = 0; j < 64; ++j) {
            const float u = static_cast<float>(j) / 63.0f;
            for (int i = 0; i < 4096; ++i) {
                const float t = static_cast<float>(i) / 4095.0f;
                const float r = Warp::readPhase(t, u);
                const std::uint32_t want = std::bit_cast<std::uint32_t>(wt::phaseShapping(t, W, u));
                ASSERT_EQ(std::bit_cast<std::uint32_t>(r), want) << W << " t " << t << " u " << u;
                ASSERT_TRUE(r >= 0.0f && r <= 1.0f) << W << " t " << t << " u " << u << " -> " << r;
                const float steps = osc->shapeAfter<W>(osc->shapeAhead<W>(t, u), t, u);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(steps), want) << W << " t " << t << " u " << u;
            }
        }
    };
    grid(std::integral_constant<wt::WarpMode, wt::BendPlus>{});
    grid(std::integral_constant<wt::WarpMode, wt::BendMinus>{});
    grid(std::integral_constant<wt::WarpMode, wt::BendMinusPlus>{});
    grid(std::integral_constant<wt::WarpMode, wt::PWM>{});
    grid(std::integral_constant<wt::WarpMode, wt::AsymPlus>{});
    grid(std::integral_constant<wt::WarpMode, wt::AsymMinus>{});
    grid(std::integral_constant<wt::WarpMode, wt::AsymMinusPlus>{});
    grid(std::integral_constant<wt::WarpMode, wt::Flip>{});
}

// PWM chooses its levels for (15u + 1) times the increment; the other shapes of this family
// keep Linear's choice. Every mode advances the phase by the unscaled increment.
TEST(WavetableKernel, PwmRaisesTheLevelChoice)
{
    using ov::moldari::dsp::wavetable_kernel::Warp;
    const float periods[] = {100.0f, 21.0526314f, 11.7647057f, 8.16326523f, 6.25f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Warp<wt::PWM>::period(0.01f, 0.25f * static_cast<float>(i)), periods[i]) << i;
    EXPECT_EQ(Warp<wt::BendPlus>::period(0.01f, 1.0f), 100.0f);

    const wt::WavetableData table = ConstantTable(1, 0.0f);
    for (const float u : {0.0f, 0.25f, 0.5f, 1.0f}) {
        Kernel pwm;
        pwm.Call<Osc::High, wt::PWM, Osc::Inharmonic>(table, 300.0f, 0.0f, u, 0.7f);
        Osc expected;
        expected.selectMipMapLevels(1.0f / (((u * 15.0f) + 1.0f) * pwm.osc->phaseIncrement));
        EXPECT_EQ(pwm.osc->mipLevel, expected.mipLevel) << u;
        EXPECT_EQ(pwm.osc->mipLevelNext, expected.mipLevelNext) << u;
        EXPECT_EQ(pwm.osc->mipFraction, expected.mipFraction) << u;
        EXPECT_EQ(pwm.osc->phase, pwm.osc->phaseIncrement) << u;
    }
    Kernel linear;
    linear.Call<Osc::Medium, wt::Linear, Osc::Inharmonic>(table, 300.0f, 0.0f, 0.0f, 0.7f);
    for (const float u : {0.5f, 1.0f}) {
        Kernel bend;
        bend.Call<Osc::Medium, wt::BendMinusPlus, Osc::Inharmonic>(table, 300.0f, 0.0f, u, 0.7f);
        Kernel flip;
        flip.Call<Osc::Medium, wt::Flip, Osc::Inharmonic>(table, 300.0f, 0.0f, u, 0.7f);
        for (const Kernel* k : {&bend, &flip}) {
            EXPECT_EQ(k->osc->mipLevel, linear.osc->mipLevel) << u;
            EXPECT_EQ(k->osc->mipFraction, linear.osc->mipFraction) << u;
        }
    }
}

// The last phase below the pulse's end reads below 1: at every level the Lo-Fi read stays on
// the level's last stored sample, never the guard after it.
TEST(WavetableKernel, PwmPulseEndStaysInsideTheCycle)
{
    const wt::WavetableData table = ConstantTable(1, 0.0f);
    Osc osc;
    for (int j = 0; j <= 64; ++j) {
        const float u = static_cast<float>(j) / 64.0f;
        const float width = u * -0.9375f + 1.0f;
        const float r = wt::phaseShapping(std::nextafter(width, 0.0f), wt::PWM, u);
        ASSERT_LT(r, 1.0f) << u;
        ASSERT_GT(r, 0.999f) << u;
        ASSERT_EQ(wt::phaseShapping(width, wt::PWM, u), 0.0f) << u;
        for (std::uint64_t level = 0; level < wt::kNumLevels; ++level) {
            osc.mipLevel = level;
            osc.mipLevelNext = level;
            const Osc::mipMapReadIndeces at = osc.readPlaces(table, r, 0.0f);
            ASSERT_LT(at.readIndex, wt::WTstartPos[level] + wt::WTsize[level]) << u << " level " << level;
        }
    }
}

// Sync 3's bell and Sync 2's outer quarters multiply the result, DC included, by the phase on
// entry; Sync 1 has no window.
TEST(WavetableKernel, SyncWindows)
{
    const wt::WavetableData table = ConstantTable(1, 1.0f, 0.0f, 1.0f); // output 1 before the gain
    struct Row {
        float z;
        float sync2;
        float sync3;
    };
    const Row rows[] = {{0.0f, 0.0f, 0.0f},         {0.0625f, 0.0625f, 0.0078125f}, {0.125f, 0.5f, 0.0625f},
                        {0.25f, 1.0f, 0.5f},        {0.5f, 1.0f, 1.0f},             {0.75f, 1.0f, 0.5f},
                        {0.875f, 0.5f, 0.0625f},    {0.9375f, 0.0625f, 0.0078125f}, {1.0f, 0.0f, 0.0f}};
    for (const Row& r : rows) {
        Kernel k;
        k.osc->phase = r.z;
        EXPECT_EQ((k.Call<Osc::LoFi, wt::Sync2, Osc::Inharmonic>(table, 100.0f, 0.0f, 0.3f)), r.sync2) << r.z;
        k.osc->phase = r.z;
        EXPECT_EQ((k.Call<Osc::LoFi, wt::Sync3, Osc::Inharmonic>(table, 100.0f, 0.0f, 0.3f)), r.sync3) << r.z;
        k.osc->phase = r.z;
        EXPECT_EQ((k.Call<Osc::LoFi, wt::Sync1, Osc::Inharmonic>(table, 100.0f, 0.0f, 0.3f)), 1.0f) << r.z;
    }
}

// Sync at warp 0 reads where Linear reads, with the same levels; at warp 1 the level choice is
// made for 16 times the rate (period 32 reads levels chosen for period 2) while the phase
// advances by the unraised increment.
TEST(WavetableKernel, SyncRaisesTheLevelChoice)
{
    std::vector<float> saw(2048);
    for (int i = 0; i < 2048; ++i)
        saw[static_cast<std::size_t>(i)] = static_cast<float>(i) / 1024.0f - 1.0f;
    const wt::WavetableData table = wt::createWaveTable(saw.data(), saw.size());
    Kernel sync;
    Kernel linear;
    for (int i = 0; i < 300; ++i) {
        const float a = sync.Call<Osc::Best, wt::Sync1, Osc::Plain>(table, 330.0f);
        const float b = linear.Call<Osc::Best, wt::Linear, Osc::Plain>(table, 330.0f);
        ASSERT_EQ(a, b) << i;
    }
    Kernel k;
    k.Call<Osc::Medium, wt::Sync1, Osc::Plain>(table, 1400.0f, 0.0f, 1.0f); // period 31.5
    EXPECT_EQ(k.osc->mipLevel, 28u);
    EXPECT_EQ(k.osc->mipLevelNext, 28u);
    EXPECT_EQ(k.osc->phase, k.osc->phaseIncrement);
    EXPECT_EQ(k.osc->phaseIncrement, 1400.0f * k.osc->inverseSampleRate);
}

// Inputs outside their ranges are held: no read leaves a frame (the address sanitizer watches
// the exact-size frames), the phase stays in [0, 1], the levels in 0..28, and the output finite.
TEST(WavetableKernel, OutOfRangeInputsAreHeld)
{
    std::vector<float> saw(4096);
    for (std::size_t i = 0; i < saw.size(); ++i)
        saw[i] = static_cast<float>(i % 2048) / 1024.0f - 1.0f;
    const wt::WavetableData table = wt::createWaveTable(saw.data(), saw.size());
    struct Row {
        const char* what;
        float hz, pos, warp, inh;
    };
    const Row rows[] = {
        {"NaN frequency", kNaN, 0.5f, 0.5f, 0.5f},       {"negative frequency", -300.0f, 0.5f, 0.5f, 0.5f},
        {"infinite frequency", kInf, 0.5f, 0.5f, 0.9f},  {"minus infinity", -kInf, 0.5f, 0.5f, 0.5f},
        {"position NaN", 300.0f, kNaN, 0.5f, 0.5f},      {"position 7", 300.0f, 7.0f, 0.5f, 0.5f},
        {"position -3", 300.0f, -3.0f, 0.5f, 0.5f},      {"warp NaN", 300.0f, 0.5f, kNaN, 0.5f},
        {"warp -2", 300.0f, 0.5f, -2.0f, 0.5f},          {"warp 1.12219", 300.0f, 0.5f, 1.12219f, 0.5f},
        {"inharmonic NaN", 300.0f, 0.5f, 0.5f, kNaN},    {"inharmonic 200", 300.0f, 0.5f, 0.5f, 200.0f},
        {"inharmonic -inf", 300.0f, 0.5f, 0.5f, -kInf},
    };
    for (const Row& r : rows) {
        Kernel k;
        for (int i = 0; i < 400; ++i) {
            const float y[] = {
                k.Call<Osc::Best, wt::Sync1, Osc::Inharmonic>(table, r.hz, r.pos, r.warp, r.inh),
                k.Call<Osc::Medium, wt::Mirror, Osc::Inharmonic>(table, r.hz, r.pos, r.warp, r.inh),
                k.Call<Osc::High, wt::Quantize, Osc::Plain>(table, r.hz, r.pos, r.warp, r.inh),
                k.Call<Osc::LoFi, wt::PWM, Osc::Inharmonic>(table, r.hz, r.pos, r.warp, r.inh),
                k.Call<Osc::High, wt::BendMinusPlus, Osc::Inharmonic>(table, r.hz, r.pos, r.warp, r.inh),
                k.Call<Osc::Best, wt::AsymPlus, Osc::Inharmonic>(table, r.hz, r.pos, r.warp, r.inh),
                k.Call<Osc::Medium, wt::Flip, Osc::Inharmonic>(table, r.hz, r.pos, r.warp, r.inh),
            };
            for (const float v : y)
                ASSERT_TRUE(std::isfinite(v)) << r.what;
            ASSERT_TRUE(k.osc->phase >= 0.0f && k.osc->phase <= 1.0f) << r.what << " " << k.osc->phase;
            ASSERT_LE(k.osc->mipLevel, 28u) << r.what;
            ASSERT_LE(k.osc->mipLevelNext, 28u) << r.what;
        }
    }
    // A held value renders as the value it is held at.
    Kernel a;
    Kernel b;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ((a.Call<Osc::Medium, wt::Mirror, Osc::Inharmonic>(table, 300.0f, kNaN, -0.5f, 3.0f)),
                  (b.Call<Osc::Medium, wt::Mirror, Osc::Inharmonic>(table, 300.0f, 1.0f, 0.0f, 1.0f)));
}

// A negative start phase counts back from the cycle's end; one that would round up to 1 and a NaN
// start at 0. The shift oscillator restarts at a quarter cycle.
TEST(WavetableKernel, StartPhaseInsideTheCycle)
{
    struct Row {
        float start;
        float expected;
    };
    const Row rows[] = {{0.25f, 0.25f}, {-0.25f, 0.75f}, {-1.5f, 0.5f}, {-1e-9f, 0.0f}, {kNaN, 0.0f}, {3.0f, 0.0f}};
    for (const Row& r : rows) {
        Osc osc;
        osc.shiftPhase = -4.0f;
        osc.reset(r.start, 0.0f);
        EXPECT_EQ(osc.phase, r.expected) << r.start;
        EXPECT_EQ(osc.shiftPhase, 0.25f);
    }
    Osc osc;
    for (int i = 0; i < 100; ++i) {
        osc.reset(-0.3f, 5.0f);
        ASSERT_TRUE(osc.phase >= 0.0f && osc.phase < 1.0f) << osc.phase;
    }
}

} // namespace
