// One wavetable voice through the machine's block entry beside blop's band-limited saw
// (LADSPA sawtooth_fa_oa in sawtooth_1641.so, frequency as an audio input), 1024-sample blocks
// at 44.1 kHz, 440 Hz and 5 kHz, every quality with and without the inharmonic shift. Both sides
// are timed block by block in turn within each iteration; the time column is ours alone. Counters: voices_per_core (real time
// of a block over its render time), blop_voices_per_core, x_blop (ours over blop's).
// Targets, pinned to one core (taskset -c 2): without the shift Lo-Fi >= 1.2, Medium >= 0.6,
// High >= 0.12, Best >= 0.1 x_blop; with it Lo-Fi >= 0.4, Medium >= 0.25, Best >= 0.06.
//
// The warp rows render one warp mode without the shift beside plain Linear at the same quality
// (x_linear, Linear's time over the mode's): >= 0.6 at Medium, >= 0.85 at Best.
//
// The four-lane multiply/add peak row measures what the core does with independent four-lane
// single-precision multiplies and adds (no fused form: the build targets the SSE2 baseline).
// The Best rows also report peak_fraction: the useful operations of the sinc reads (2 per tap and
// read, 4 per tap of each weight build, one build per level) per second over that peak; without
// the shift at 440 Hz the target is >= 0.1.
#include "LadspaHost.h"

#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Machine/WavetableCreate.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

namespace wt = ov::moldari::dsp::wavetable;

constexpr int kBlock = 1024;
constexpr float kRate = 44100.0f;
constexpr float kPosition = 0.25f;
constexpr float kShiftAmount = 0.6f;
constexpr float kWarpAmount = 0.6f;

using Clock = std::chrono::steady_clock;

double NsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::nano>(b - a).count();
}

// Two frames, a saw and a square, blended at kPosition: every read of a pair is its own.
struct Table {
    Table()
    {
        std::vector<float> audio(2 * wt::kFrameLength);
        for (std::size_t m = 0; m < wt::kFrameLength; ++m) {
            const double t = (static_cast<double>(m) + 0.5) / static_cast<double>(wt::kFrameLength);
            audio[m] = static_cast<float>(1.0 - 2.0 * t);
            audio[wt::kFrameLength + m] = t < 0.5 ? 0.8f : -0.8f;
        }
        ok = sample.SetAudioF32(audio.data(), static_cast<int>(audio.size()), 1, 44100);
        sample.wavetableInfo.data = wt::createWaveTable(audio.data(), audio.size());
        ok = ok && sample.wavetableInfo.HasInfo();
        voice.sample = &sample;
    }

    BSample sample{BFileName("wavetable_render_bench.wav", false)};
    BVoice voice;
    bool ok = true;
};

Table& table()
{
    static Table t;
    return t;
}

// Operations per second of independent four-lane multiplies and adds: eight chains of each, so
// that neither latency nor a dependency limits the issue rate.
double MeasurePeak(double seconds)
{
    // Multipliers whose product stays near 1 and an addend below the sums' half step: the values
    // stay normal however long the loop runs. Sixteen chains in registers, kept from the
    // optimiser only at the end.
    const __m128 up = _mm_set1_ps(1.0000001f);
    const __m128 down = _mm_set1_ps(0.9999999f);
    const __m128 d = _mm_set1_ps(1e-9f);
    __m128 m0 = _mm_set1_ps(1.0f), m1 = _mm_set1_ps(2.0f), m2 = _mm_set1_ps(3.0f), m3 = _mm_set1_ps(4.0f);
    __m128 m4 = _mm_set1_ps(5.0f), m5 = _mm_set1_ps(6.0f), m6 = _mm_set1_ps(7.0f), m7 = _mm_set1_ps(8.0f);
    __m128 a0 = m0, a1 = m1, a2 = m2, a3 = m3, a4 = m4, a5 = m5, a6 = m6, a7 = m7;
    constexpr int kInner = 4096;
    std::int64_t rounds = 0;
    const auto t0 = Clock::now();
    Clock::time_point t1;
    do {
        for (int r = 0; r < kInner; ++r) {
            const __m128 k = (r & 1) != 0 ? down : up;
            m0 = _mm_mul_ps(m0, k);
            a0 = _mm_add_ps(a0, d);
            m1 = _mm_mul_ps(m1, k);
            a1 = _mm_add_ps(a1, d);
            m2 = _mm_mul_ps(m2, k);
            a2 = _mm_add_ps(a2, d);
            m3 = _mm_mul_ps(m3, k);
            a3 = _mm_add_ps(a3, d);
            m4 = _mm_mul_ps(m4, k);
            a4 = _mm_add_ps(a4, d);
            m5 = _mm_mul_ps(m5, k);
            a5 = _mm_add_ps(a5, d);
            m6 = _mm_mul_ps(m6, k);
            a6 = _mm_add_ps(a6, d);
            m7 = _mm_mul_ps(m7, k);
            a7 = _mm_add_ps(a7, d);
        }
        ++rounds;
        t1 = Clock::now();
    } while (NsBetween(t0, t1) < seconds * 1e9);
    for (__m128 v : {m0, m1, m2, m3, m4, m5, m6, m7, a0, a1, a2, a3, a4, a5, a6, a7})
        benchmark::DoNotOptimize(v);
    // Per round: 8 multiplies and 8 adds of four lanes, kInner times.
    const double ops = static_cast<double>(rounds) * kInner * 16.0 * 4.0;
    return ops / (NsBetween(t0, t1) * 1e-9);
}

double Peak()
{
    static const double peak = MeasurePeak(0.3);
    return peak;
}

// Taps of one windowed-sinc read, as the read builds them (a kernel of `halfLength` points at
// 256 per table sample, widened by the sinc ratio), averaged over the read fraction.
double MeanTaps(double halfLength, float ratio)
{
    const float spacing = ratio > 1.0f ? 256.0f / ratio : 256.0f;
    constexpr int kFractions = 256;
    double taps = 0.0;
    for (int i = 0; i < kFractions; ++i) {
        const float fraction = (static_cast<float>(i) + 0.5f) / kFractions;
        for (const float start : {fraction * spacing, (1.0f - fraction) * spacing})
            for (float x = start; static_cast<double>(static_cast<std::int64_t>(x)) < halfLength; x += spacing)
                taps += 1.0;
    }
    return taps / kFractions;
}

// Useful operations per output sample of a sinc quality at `hz`: the level pair by the period,
// per level two reads per table set (main, and quadrature with the shift) and one weight build.
double SincOpsPerSample(int quality, bool shift, float hz)
{
    const double halfLength = quality == 3 ? 2048.0 : 1024.0;
    float f = hz;
    if (shift)
        f = hz + (std::exp2f((kShiftAmount + kShiftAmount) - 1.0f) - 1.0f) * hz;
    const float increment = std::fmin(f, kRate * 0.5f) * static_cast<float>(1.0 / kRate);
    const float period = 1.0f / increment;
    std::size_t levels[2] = {0, 0};
    if (!(period > 2.0f))
        levels[0] = levels[1] = wt::kNumLevels - 1;
    else if (period < 2047.0f) {
        std::size_t j = 1;
        while (!(wt::Cutoff[j] < period))
            ++j;
        levels[0] = j - 1;
        levels[1] = j;
    }
    const double readsPerBuild = shift ? 4.0 : 2.0;
    double ops = 0.0;
    for (const std::size_t level : levels) {
        const float ratio = (static_cast<float>(wt::WTsize[level]) * increment) * 0.5f;
        const double taps = MeanTaps(halfLength, ratio);
        ops += readsPerBuild * taps * 2.0 + taps * 4.0;
    }
    return ops;
}

void Render(benchmark::State& state, int quality, bool shift, float hz)
{
    Table& t = table();
    if (!t.ok) {
        state.SkipWithError("the wavetable did not build");
        return;
    }
    bench::LadspaHost blop("sawtooth_1641.so", "sawtooth_fa_oa", static_cast<unsigned long>(kRate));
    if (!blop.ok()) {
        state.SkipWithError(blop.error().c_str());
        return;
    }
    std::vector<float> frequency(kBlock, hz);
    std::vector<float> peerOut(kBlock);
    blop.connectInput(0, frequency.data());
    blop.connectOutput(0, peerOut.data());
    blop.activate();

    auto machine = std::make_unique<BWavetableMachine>();
    machine->Initialize(kRate);
    machine->wavetableInfo = &t.sample.wavetableInfo;
    machine->SetInterpolationQuality(quality);
    machine->SetInharmonicMode(shift);
    machine->SetInharmonicFactor(shift ? kShiftAmount : 0.5f);
    machine->SetWavetablePosition(kPosition);
    machine->Reset(0.0);
    machine->SetFrequency(hz);
    auto data = std::make_unique<BProcessData>();
    std::vector<float> out0(kBlock);
    float* out[16] = {out0.data()};

    double oursNs = 0.0;
    double peerNs = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        int count = kBlock;
        machine->SetFrequency(hz);
        machine->SetWaveTablePositionModData(nullptr);
        machine->SetWarpModData(nullptr);
        machine->SetInharmonicModData(nullptr);
        machine->FillBufferFast_fwd(*data, t.voice, out, count, nullptr);
        benchmark::DoNotOptimize(out0.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        blop.run(kBlock);
        benchmark::DoNotOptimize(peerOut.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        oursNs += NsBetween(t0, t1);
        peerNs += NsBetween(t1, t2);
        ++blocks;
        state.SetIterationTime(NsBetween(t0, t1) * 1e-9);
    }
    const double blockNs = static_cast<double>(kBlock) / kRate * 1e9;
    const double oursPerBlock = oursNs / static_cast<double>(blocks);
    const double peerPerBlock = peerNs / static_cast<double>(blocks);
    state.counters["voices_per_core"] = blockNs / oursPerBlock;
    state.counters["blop_voices_per_core"] = blockNs / peerPerBlock;
    state.counters["x_blop"] = peerPerBlock / oursPerBlock;
    state.counters["ns_per_sample"] = oursPerBlock / kBlock;
    if (quality >= 2) {
        const double ops = SincOpsPerSample(quality, shift, hz);
        state.counters["ops_per_sample"] = ops;
        state.counters["peak_fraction"] = ops * kBlock / (oursPerBlock * 1e-9) / Peak();
    }
    state.SetItemsProcessed(blocks * kBlock);
}

std::unique_ptr<BWavetableMachine> PlainMachine(Table& t, int quality, int warp, float hz)
{
    auto machine = std::make_unique<BWavetableMachine>();
    machine->Initialize(kRate);
    machine->wavetableInfo = &t.sample.wavetableInfo;
    machine->SetInterpolationQuality(quality);
    machine->SetWarpMode(static_cast<BWavetableMachine::WarpMode>(warp));
    machine->SetWarpFactor(kWarpAmount);
    machine->SetWavetablePosition(kPosition);
    machine->Reset(0.0);
    machine->SetFrequency(hz);
    return machine;
}

double RenderBlockNs(BWavetableMachine& machine, BProcessData& data, BVoice& voice, float** out, float hz)
{
    const auto t0 = Clock::now();
    int count = kBlock;
    machine.SetFrequency(hz);
    machine.SetWaveTablePositionModData(nullptr);
    machine.SetWarpModData(nullptr);
    machine.SetInharmonicModData(nullptr);
    machine.FillBufferFast_fwd(data, voice, out, count, nullptr);
    benchmark::DoNotOptimize(out[0]);
    benchmark::ClobberMemory();
    return NsBetween(t0, Clock::now());
}

// One warp mode without the shift beside plain Linear at the same quality and blop's saw, the
// three timed block by block in turn. Counter x_linear: Linear's block time over this mode's.
void RenderWarp(benchmark::State& state, int quality, int warp, float hz)
{
    Table& t = table();
    if (!t.ok) {
        state.SkipWithError("the wavetable did not build");
        return;
    }
    bench::LadspaHost blop("sawtooth_1641.so", "sawtooth_fa_oa", static_cast<unsigned long>(kRate));
    if (!blop.ok()) {
        state.SkipWithError(blop.error().c_str());
        return;
    }
    std::vector<float> frequency(kBlock, hz);
    std::vector<float> peerOut(kBlock);
    blop.connectInput(0, frequency.data());
    blop.connectOutput(0, peerOut.data());
    blop.activate();
    auto warped = PlainMachine(t, quality, warp, hz);
    auto linear = PlainMachine(t, quality, wt::Linear, hz);
    auto data = std::make_unique<BProcessData>();
    std::vector<float> outWarped(kBlock);
    std::vector<float> outLinear(kBlock);
    float* outA[16] = {outWarped.data()};
    float* outB[16] = {outLinear.data()};

    double oursNs = 0.0;
    double linearNs = 0.0;
    double peerNs = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const double ours = RenderBlockNs(*warped, *data, t.voice, outA, hz);
        linearNs += RenderBlockNs(*linear, *data, t.voice, outB, hz);
        const auto t1 = Clock::now();
        blop.run(kBlock);
        benchmark::DoNotOptimize(peerOut.data());
        benchmark::ClobberMemory();
        peerNs += NsBetween(t1, Clock::now());
        oursNs += ours;
        ++blocks;
        state.SetIterationTime(ours * 1e-9);
    }
    const double blockNs = static_cast<double>(kBlock) / kRate * 1e9;
    const double oursPerBlock = oursNs / static_cast<double>(blocks);
    state.counters["voices_per_core"] = blockNs / oursPerBlock;
    state.counters["linear_voices_per_core"] = blockNs * static_cast<double>(blocks) / linearNs;
    state.counters["x_linear"] = linearNs / oursNs;
    state.counters["x_blop"] = peerNs / oursNs;
    state.SetItemsProcessed(blocks * kBlock);
}

// A machine on the bench table with the shift at kShiftAmount, the warp mode `warp` at amount
// 0.6 and `quality`, playing `hz`.
std::unique_ptr<BWavetableMachine> ShiftedMachine(int quality, int warp, float hz)
{
    auto machine = std::make_unique<BWavetableMachine>();
    machine->Initialize(kRate);
    machine->wavetableInfo = &table().sample.wavetableInfo;
    machine->SetInterpolationQuality(quality);
    machine->SetWarpMode(static_cast<BWavetableMachine::WarpMode>(warp));
    machine->SetWarpFactor(0.6f);
    machine->SetInharmonicMode(true);
    machine->SetInharmonicFactor(kShiftAmount);
    machine->SetWavetablePosition(kPosition);
    machine->Reset(0.0);
    machine->SetFrequency(hz);
    return machine;
}

// One warp mode with the shift beside Linear with the shift, same quality, block by block in
// turn within each iteration. Counters: voices_per_core (the mode's), linear_voices_per_core,
// x_linear (the mode's over Linear's). Targets, pinned to one core: x_linear >= 0.8 at Medium
// and >= 0.9 at Best for Bend +, Bend -, Bend -+, PWM, Asym +, Asym -, Asym -+ and Flip.
void WarpBesideLinear(benchmark::State& state, int quality, int warp)
{
    if (!table().ok) {
        state.SkipWithError("the wavetable did not build");
        return;
    }
    constexpr float kHz = 440.0f;
    auto mode = ShiftedMachine(quality, warp, kHz);
    auto linear = ShiftedMachine(quality, 0, kHz);
    auto data = std::make_unique<BProcessData>();
    std::vector<float> out0(kBlock);
    float* out[16] = {out0.data()};
    const auto block = [&](BWavetableMachine& m) {
        const auto t0 = Clock::now();
        int count = kBlock;
        m.SetFrequency(kHz);
        m.FillBufferFast_fwd(*data, table().voice, out, count, nullptr);
        benchmark::DoNotOptimize(out0.data());
        benchmark::ClobberMemory();
        return NsBetween(t0, Clock::now());
    };
    double modeNs = 0.0;
    double linearNs = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const double ns = block(*mode);
        linearNs += block(*linear);
        modeNs += ns;
        ++blocks;
        state.SetIterationTime(ns * 1e-9);
    }
    const double blockNs = static_cast<double>(kBlock) / kRate * 1e9;
    state.counters["voices_per_core"] = blockNs * static_cast<double>(blocks) / modeNs;
    state.counters["linear_voices_per_core"] = blockNs * static_cast<double>(blocks) / linearNs;
    state.counters["x_linear"] = linearNs / modeNs;
    state.SetItemsProcessed(blocks * kBlock);
}

void FourLanePeak(benchmark::State& state)
{
    double peak = 0.0;
    for (auto _ : state)
        peak = MeasurePeak(0.05);
    state.counters["gops_per_s"] = peak * 1e-9;
    state.counters["gops_per_s_reference"] = Peak() * 1e-9;
}

} // namespace

BENCHMARK(FourLanePeak)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, lofi_440, 0, false, 440.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, lofi_5k, 0, false, 5000.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, medium_440, 1, false, 440.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, medium_5k, 1, false, 5000.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, high_440, 2, false, 440.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, high_5k, 2, false, 5000.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, best_440, 3, false, 440.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, best_5k, 3, false, 5000.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, lofi_shift_440, 0, true, 440.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, lofi_shift_5k, 0, true, 5000.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, medium_shift_440, 1, true, 440.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, medium_shift_5k, 1, true, 5000.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, high_shift_440, 2, true, 440.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, high_shift_5k, 2, true, 5000.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, best_shift_440, 3, true, 440.0f)->UseManualTime();
BENCHMARK_CAPTURE(Render, best_shift_5k, 3, true, 5000.0f)->UseManualTime();

// Each warp mode without the shift against plain Linear, same quality, same run (x_linear).
// Targets, pinned to one core: x_linear >= 0.6 at Medium, >= 0.85 at Best.
#define TESSORA_WARP_BENCH(NAME, WARP)                                                                             \
    BENCHMARK_CAPTURE(RenderWarp, medium_##NAME##_440, 1, WARP, 440.0f)->UseManualTime();                        \
    BENCHMARK_CAPTURE(RenderWarp, best_##NAME##_440, 3, WARP, 440.0f)->UseManualTime();
TESSORA_WARP_BENCH(sync1, 1)
TESSORA_WARP_BENCH(sync2, 2)
TESSORA_WARP_BENCH(sync3, 3)
TESSORA_WARP_BENCH(bend_plus, 4)
TESSORA_WARP_BENCH(bend_minus, 5)
TESSORA_WARP_BENCH(bend_minus_plus, 6)
TESSORA_WARP_BENCH(pwm, 7)
TESSORA_WARP_BENCH(asym_plus, 8)
TESSORA_WARP_BENCH(asym_minus, 9)
TESSORA_WARP_BENCH(asym_minus_plus, 10)
TESSORA_WARP_BENCH(flip, 11)
TESSORA_WARP_BENCH(mirror, 12)
TESSORA_WARP_BENCH(quantize, 13)

// Each of modes 4 to 11 with the shift beside Linear with the shift.
BENCHMARK_CAPTURE(WarpBesideLinear, medium_bend_plus, 1, 4)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, medium_bend_minus, 1, 5)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, medium_bend_minus_plus, 1, 6)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, medium_pwm, 1, 7)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, medium_asym_plus, 1, 8)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, medium_asym_minus, 1, 9)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, medium_asym_minus_plus, 1, 10)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, medium_flip, 1, 11)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, best_bend_plus, 3, 4)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, best_bend_minus, 3, 5)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, best_bend_minus_plus, 3, 6)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, best_pwm, 3, 7)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, best_asym_plus, 3, 8)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, best_asym_minus, 3, 9)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, best_asym_minus_plus, 3, 10)->UseManualTime();
BENCHMARK_CAPTURE(WarpBesideLinear, best_flip, 3, 11)->UseManualTime();
