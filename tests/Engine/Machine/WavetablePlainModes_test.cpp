// The warp modes without the inharmonic shift at their worked values: the sync windows over the
// whole result, the level choice that only the sync modes raise, the display's warp function
// against the kernels' read phase, the plain kernels against the shifted ones where the shift is
// nil, and the modulation ramp as the kernel receives it.

#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Machine/Wavetable/WavetableOscillator.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Osc = ov::moldari::dsp::WavetableOscillator;
namespace wt = ov::moldari::dsp::wavetable;
namespace wk = ov::moldari::dsp::wavetable_kernel;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Two frames: a saw and a square, each 2048 samples.
wt::WavetableData SawAndSquare()
{
    std::vector<float> audio(2 * wt::kFrameLength);
    for (std::size_t m = 0; m < wt::kFrameLength; ++m) {
        audio[m] = static_cast<float>(m) / 1024.0f - 1.0f;
        audio[wt::kFrameLength + m] = m < wt::kFrameLength / 2 ? 0.8f : -0.8f;
    }
    return wt::createWaveTable(audio.data(), audio.size());
}

// An oscillator on the heap (its sinc scratch is 64 KiB) at `rate`, with one call per sample.
struct Kernel {
    explicit Kernel(double rate = 44100.0)
    {
        osc->setSampleRate(rate);
        osc->reset(0.0f, 0.0f);
    }
    template <Osc::Quality Q, wt::WarpMode W, Osc::InharmonicMode H = Osc::Plain>
    float Call(const wt::WavetableData& table, float hz, float pos, float warp, float inh = 0.5f)
    {
        const Osc::Quality q = Q;
        const wt::WarpMode w = W;
        const bool on = H == Osc::Inharmonic;
        const Osc::wtOscillatorParams p{&table, &q, &w, &warp, &pos, &hz, &on, &inh};
        return audioSide([&] { return osc->sample<Q, W, H>(p); });
    }
    std::unique_ptr<Osc> osc = std::make_unique<Osc>();
};

void ExpectSameState(const Osc& a, const Osc& b, const char* what, int i)
{
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.phase), std::bit_cast<std::uint32_t>(b.phase)) << what << " " << i;
    EXPECT_EQ(a.phaseIncrement, b.phaseIncrement) << what << " " << i;
    EXPECT_EQ(a.mipLevel, b.mipLevel) << what << " " << i;
    EXPECT_EQ(a.mipLevelNext, b.mipLevelNext) << what << " " << i;
    EXPECT_EQ(a.mipFraction, b.mipFraction) << what << " " << i;
}

// ---- sync windows ----

// Sync 2 fades the outer quarters, Sync 3 the whole cycle; both multiply the finished sample,
// which Sync 1 (same read phase and levels, no window) gives unwindowed. Phase 0 and 1 give 0
// whatever the table holds.
template <Osc::Quality Q>
void CheckSyncWindows(const wt::WavetableData& table)
{
    struct Row {
        float z;
        float sync2;
        float sync3;
    };
    const Row rows[] = {{0.0f, 0.0f, 0.0f},          {0.0625f, 0.0625f, 0.0078125f}, {0.125f, 0.5f, 0.0625f},
                        {0.1875f, 0.9375f, 0.2109375f}, {0.25f, 1.0f, 0.5f},         {0.375f, 1.0f, 0.9375f},
                        {0.5f, 1.0f, 1.0f},          {0.625f, 1.0f, 0.9375f},        {0.75f, 1.0f, 0.5f},
                        {0.8125f, 0.9375f, 0.2109375f}, {0.875f, 0.5f, 0.0625f},     {0.9375f, 0.0625f, 0.0078125f},
                        {1.0f, 0.0f, 0.0f}};
    for (const float u : {0.0f, 0.4f, 1.0f})
        for (const Row& r : rows) {
            Kernel plain;
            Kernel two;
            Kernel three;
            plain.osc->phase = two.osc->phase = three.osc->phase = r.z;
            const float s = plain.Call<Q, wt::Sync1>(table, 700.0f, 0.3f, u);
            const float e2 = two.Call<Q, wt::Sync2>(table, 700.0f, 0.3f, u);
            const float e3 = three.Call<Q, wt::Sync3>(table, 700.0f, 0.3f, u);
            EXPECT_EQ(e2, s * r.sync2) << "quality " << Q << " u " << u << " z " << r.z;
            EXPECT_EQ(e3, s * r.sync3) << "quality " << Q << " u " << u << " z " << r.z;
            if (r.sync2 == 0.0f) {
                EXPECT_EQ(e2, 0.0f);
                EXPECT_EQ(e3, 0.0f);
            }
            ExpectSameState(*two.osc, *plain.osc, "sync 2", 0);
            ExpectSameState(*three.osc, *plain.osc, "sync 3", 0);
        }
}

TEST(WavetablePlainModes, SyncWindowsMultiplyTheFinishedSample)
{
    const wt::WavetableData table = SawAndSquare();
    CheckSyncWindows<Osc::LoFi>(table);
    CheckSyncWindows<Osc::Medium>(table);
    CheckSyncWindows<Osc::High>(table);
    CheckSyncWindows<Osc::Best>(table);
}

// ---- level choice ----

// The level pair and blend by frequency, from the plain period: 21.6 Hz at 44.1 kHz is a period
// of 2041.6666 (levels 0 and 1), 21.5 Hz one above 2047 (level 0 alone); the sync modes divide
// the period by 15u + 1 (u = 0.5: 8.5, u = 1: 16).
TEST(WavetablePlainModes, LevelChoiceByPeriod)
{
    const wt::WavetableData table = SawAndSquare();
    struct Row {
        float hz;
        float u;
        bool sync;
        std::uint64_t lower, upper;
        float blend;
    };
    const Row rows[] = {
        {21.6f, 0.0f, false, 0, 1, 0.014972475f},
        {21.5f, 0.0f, false, 0, 0, 0.0f},
        {21.6f, 1.0f, false, 0, 1, 0.014972475f}, // Mirror at u = 1 keeps the plain choice
        {440.0f, 0.0f, true, 13, 14, 0.0368f},    // period 100.227
        {440.0f, 1.0f, true, 24, 25, 0.8679f},    // 100.227 / 16 = 6.2642
        {110.0f, 0.5f, true, 16, 17, 0.2834f},    // 400.909 / 8.5 = 47.166
    };
    for (const Row& r : rows) {
        Kernel k;
        if (r.sync)
            k.Call<Osc::Medium, wt::Sync2>(table, r.hz, 0.0f, r.u);
        else
            k.Call<Osc::Medium, wt::Mirror>(table, r.hz, 0.0f, r.u);
        EXPECT_EQ(k.osc->mipLevel, r.lower) << r.hz << " u " << r.u;
        EXPECT_EQ(k.osc->mipLevelNext, r.upper) << r.hz << " u " << r.u;
        EXPECT_NEAR(k.osc->mipFraction, r.blend, r.sync ? 1e-4f : 2e-6f) << r.hz << " u " << r.u;
    }
    Kernel k;
    k.Call<Osc::LoFi, wt::Linear>(table, 21.6f, 0.0f, 0.0f);
    EXPECT_NEAR(1.0f / k.osc->phaseIncrement, 2041.6666f, 1e-3f);
}

// Every mode but Sync and PWM chooses the levels for the unwarped period: the whole kernel state
// after a call is that of warp amount 0, although parts of the cycle read faster.
template <wt::WarpMode W>
void CheckUnraisedLevels(const wt::WavetableData& table)
{
    for (const float hz : {30.0f, 440.0f, 5000.0f})
        for (const float u : {0.25f, 1.0f}) {
            Kernel a;
            Kernel b;
            a.osc->phase = b.osc->phase = 1e-6f;
            for (int i = 0; i < 64; ++i) {
                a.Call<Osc::Best, W>(table, hz, 0.5f, u);
                b.Call<Osc::Best, W>(table, hz, 0.5f, 0.0f);
                ExpectSameState(*a.osc, *b.osc, "warped", i);
            }
        }
}

template <std::size_t... I>
void CheckUnraisedModes(const wt::WavetableData& table, std::index_sequence<I...>)
{
    constexpr wt::WarpMode kModes[] = {wt::BendPlus, wt::BendMinus, wt::BendMinusPlus, wt::AsymPlus, wt::AsymMinus,
                                       wt::AsymMinusPlus, wt::Flip, wt::Mirror, wt::Quantize};
    (CheckUnraisedLevels<kModes[I]>(table), ...);
}

TEST(WavetablePlainModes, OnlySyncRaisesTheLevelChoice)
{
    const wt::WavetableData table = SawAndSquare();
    CheckUnraisedModes(table, std::make_index_sequence<9>());
    // Bend - at full warp reads far ahead near the cycle's start: t = 0.000001 at about 0.00064.
    EXPECT_NEAR(wk::Warp<wt::BendMinus>::readPhase(0.000001f, 1.0f), 0.00064f, 5e-6f);
    EXPECT_NEAR(wk::Warp<wt::BendMinus>::readPhase(0.999999f, 1.0f), 0.99936f, 5e-6f);
}

// ---- the display's warp against the kernels' ----

template <wt::WarpMode W>
void CheckReadPhaseGrid()
{
    for (int j = 0; j < 64; ++j) {
        const float u = static_cast<float>(j) / 63.0f;
        for (int i = 0; i < 4096; ++i) {
            const float t = static_cast<float>(i) / 4095.0f;
            const float kernel = wk::Warp<W>::readPhase(t, u);
            const float display = wt::phaseShapping(t, W, u);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(kernel), std::bit_cast<std::uint32_t>(display))
                << "mode " << W << " t " << t << " u " << u;
        }
    }
}

template <std::size_t... I>
void CheckReadPhaseGrids(std::index_sequence<I...>)
{
    (CheckReadPhaseGrid<static_cast<wt::WarpMode>(I + 2)>(), ...);
}

TEST(WavetablePlainModes, DisplayWarpIsTheKernelsReadPhaseBitForBit)
{
    CheckReadPhaseGrids(std::make_index_sequence<12>());
}

// The sync remainder and Quantize's rounding are fmodf(x, 1) and roundf without the calls: the
// same bits, signed zeros, halves, large and non-finite values included.
TEST(WavetablePlainModes, RemainderAndRoundingAreTheLibrarysToTheBit)
{
    std::vector<float> xs = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.0f, -2.0f, 2.5f, -2.5f, 0.49999997f,
                             -0.49999997f, 15.999999f, 8388607.5f, -8388607.5f, 8388608.0f, 3e9f, -3e9f, 1e30f,
                             kInf, -kInf, std::numeric_limits<float>::denorm_min(), -1e-40f};
    for (int i = 0; i < 20000; ++i)
        xs.push_back((static_cast<float>(i) - 10000.0f) * 0.0123457f);
    for (const float x : xs) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(wt::warp_detail::fractionOf(x)),
                  std::bit_cast<std::uint32_t>(std::fmod(x, 1.0f)))
            << x;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(wt::warp_detail::roundHalfAway(x)),
                  std::bit_cast<std::uint32_t>(std::round(x)))
            << x;
    }
    EXPECT_TRUE(std::isnan(wt::warp_detail::fractionOf(kNaN)));
    EXPECT_TRUE(std::isnan(wt::warp_detail::roundHalfAway(kNaN)));
}

// Quantize's step count saturates where 2^e leaves int64 (e = 76 at u = -4): the phase is then
// held to a step count of 2^63, a NaN amount likewise; the display function stays defined for
// any amount in every mode.
TEST(WavetablePlainModes, DisplayWarpIsDefinedForAnyAmount)
{
    EXPECT_EQ(wt::phaseShapping(0.5f, wt::Quantize, -4.0f), 0.5f + (-0.00001f));
    EXPECT_EQ(wt::phaseShapping(0.25f, wt::Quantize, -1e30f), 0.25f + (-0.00001f));
    EXPECT_EQ(wt::phaseShapping(0.5f, wt::Quantize, kNaN), 0.5f + (-0.00001f));
    EXPECT_EQ(wt::phaseShapping(0.25f, wt::Quantize, 1.0f), 0.49999f);
    for (int mode = 0; mode < wt::kNumWarpModes; ++mode)
        for (const float u : {-kInf, -1e30f, -4.0f, -0.5f, 1.5f, 9.0f, 1e30f, kInf, kNaN})
            for (const float t : {0.0f, 0.3f, 0.5f, 0.9f, 1.0f})
                (void)wt::phaseShapping(t, static_cast<wt::WarpMode>(mode), u); // the sanitizer watches
}

// ---- plain against shifted ----

// At inharmonic amount 0.5 the shift is nil: with quadrature frames and DC values of 0 the shifted
// kernel's result is its main read unchanged (sin 0.25 cycle rounds to 1), so both renderings give
// the same samples, phases and level pairs.
template <Osc::Quality Q, wt::WarpMode W>
void CheckPlainAgainstShifted(const wt::WavetableData& table)
{
    for (const float hz : {27.5f, 440.0f, 3000.0f, 19000.0f})
        for (const float u : {0.0f, 0.35f, 1.0f}) {
            Kernel plain;
            Kernel shifted;
            for (int i = 0; i < 128; ++i) {
                const float a = plain.Call<Q, W, Osc::Plain>(table, hz, 0.6f, u);
                const float b = shifted.Call<Q, W, Osc::Inharmonic>(table, hz, 0.6f, u, 0.5f);
                ASSERT_EQ(a, b) << "quality " << Q << " mode " << W << " hz " << hz << " u " << u << " sample " << i;
                ExpectSameState(*plain.osc, *shifted.osc, "shifted", i);
            }
        }
}

template <Osc::Quality Q, std::size_t... I>
void CheckPlainAgainstShiftedModes(const wt::WavetableData& table, std::index_sequence<I...>)
{
    (CheckPlainAgainstShifted<Q, static_cast<wt::WarpMode>(I + 2)>(table), ...);
}

TEST(WavetablePlainModes, PlainAndNilShiftReadTheSame)
{
    wt::WavetableData table = SawAndSquare();
    for (auto& frame : table.quadratureFrameTables)
        std::fill(frame.begin(), frame.end(), 0.0f);
    std::fill(table.frameDC.begin(), table.frameDC.end(), 0.0f);
    const auto modes = std::make_index_sequence<12>();
    CheckPlainAgainstShiftedModes<Osc::LoFi>(table, modes);
    CheckPlainAgainstShiftedModes<Osc::Medium>(table, modes);
    CheckPlainAgainstShiftedModes<Osc::High>(table, modes);
    CheckPlainAgainstShiftedModes<Osc::Best>(table, modes);
}

// ---- the modulation ramp as the kernel receives it ----

// At 44.1 kHz the modulation ramp is one control step long. From the set warp 0, buffer values
// 0.5, 0.5, 0.25 over 96 samples hand the kernel j / 64 for samples j < 32, 0.5 from sample 32
// to 64, then 0.5 - (i - 64) / 128: each sample gets the lane's value before its advance, which is
// the lane after a block of i samples of the same buffer.
TEST(WavetablePlainModes, ModulationRampPerSample)
{
    BSample sample{BFileName("ramp.wav", false)};
    std::vector<float> audio(4 * wt::kFrameLength);
    for (std::size_t m = 0; m < audio.size(); ++m)
        audio[m] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(m % 2048) / 2048.0));
    ASSERT_TRUE(sample.SetAudioF32(audio.data(), static_cast<int>(audio.size()), 1, 44100));
    ASSERT_TRUE(sample.wavetableInfo.CreateWaveTable(&sample));
    BVoice voice;
    voice.sample = &sample;
    auto data = std::make_unique<BProcessData>();
    const float buffer[3] = {0.5f, 0.5f, 0.25f};
    for (const wt::WarpMode mode : {wt::Linear, wt::Sync2, wt::Mirror, wt::Quantize}) {
        for (int i = 0; i < 96; ++i) {
            auto m = std::make_unique<BWavetableMachine>();
            m->Initialize(44100.0f);
            m->wavetableInfo = &sample.wavetableInfo;
            m->SetWarpMode(mode);
            m->SetInterpolationQuality(1);
            m->Reset(0.0);
            m->SetFrequency(440.0f);
            m->SetWarpModData(buffer);
            std::vector<float> out(96);
            float* outs[16] = {out.data()};
            int frames = i;
            audioSide([&] { m->FillBufferFast_fwd(*data, voice, outs, frames, nullptr); });
            const float expected = i < 32    ? static_cast<float>(i) * 0.015625f
                                   : i <= 64 ? 0.5f
                                             : 0.5f - static_cast<float>(i - 64) * 0.0078125f;
            ASSERT_EQ(m->GetModulationRamp().current[BWavetableMachine::warpAmount], expected)
                << "mode " << mode << " sample " << i;
        }
    }
}

// The intake limit is fmax(fmin(x, 1), 0): NaN gives 1, -0 stays -0, infinities go to the nearer
// end; each buffer's value reaches its lane's target so.
TEST(WavetablePlainModes, IntakeLimitOfTheBuffers)
{
    BSample sample{BFileName("limit.wav", false)};
    std::vector<float> audio(wt::kFrameLength, 0.25f);
    ASSERT_TRUE(sample.SetAudioF32(audio.data(), static_cast<int>(audio.size()), 1, 44100));
    ASSERT_TRUE(sample.wavetableInfo.CreateWaveTable(&sample));
    BVoice voice;
    voice.sample = &sample;
    auto data = std::make_unique<BProcessData>();
    struct Row {
        float in;
        float out;
    };
    const Row rows[] = {{-0.0f, -0.0f}, {kNaN, 1.0f},  {1.5f, 1.0f},  {-0.25f, 0.0f},
                        {kInf, 1.0f},   {-kInf, 0.0f}, {0.3f, 0.3f},  {std::numeric_limits<float>::denorm_min(),
                                                                        std::numeric_limits<float>::denorm_min()}};
    for (const Row& r : rows) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(wk::limitUnit(r.in)), std::bit_cast<std::uint32_t>(r.out)) << r.in;
        auto m = std::make_unique<BWavetableMachine>();
        m->Initialize(48000.0f);
        m->wavetableInfo = &sample.wavetableInfo;
        m->Reset(0.0);
        m->SetFrequency(440.0f);
        const float buffer[1] = {r.in};
        m->SetWarpModData(buffer);
        m->SetInharmonicModData(buffer);
        m->SetWaveTablePositionModData(buffer);
        std::vector<float> out(8);
        float* outs[16] = {out.data()};
        int frames = 8;
        audioSide([&] { m->FillBufferFast_fwd(*data, voice, outs, frames, nullptr); });
        const BControlRamp& mod = m->GetModulationRamp();
        for (const int lane : {BWavetableMachine::warpAmount, BWavetableMachine::inharmonicAmount,
                               BWavetableMachine::position})
            EXPECT_EQ(std::bit_cast<std::uint32_t>(mod.targets[lane]), std::bit_cast<std::uint32_t>(r.out))
                << r.in << " lane " << lane;
    }
}

} // namespace
