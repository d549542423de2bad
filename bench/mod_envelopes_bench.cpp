// One modulation block (32 control values, a 1024-frame audio block) of each envelope bound to
// 1, 4 and 16 targets: Generate into the block, then RunForAllTargetsInt with each slot running
// the generated form "$out := $in + $signal * $intensity" on a key of its own. The envelopes
// are set up to move (attack, first decay, a looping multi-stage run) and are reset whenever
// they would finish, so every iteration generates; "sustain" is the constant block the
// renderer runs without generating. Every iteration is a new voice block (new serial, buffers
// handed out anew). Counters report control values per second over all targets.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Engine/Voice/BVoice.h"

#include "ModBenchSupport.h"

namespace {

constexpr int kTicks = 32;
constexpr float kModRate = 44100.0f * 0.03125f;

void Configure(BEnvelopeAHDSR& env, bool sustain)
{
    env.Initialize(kModRate);
    if (sustain)
        env.SetValues(0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 200.0f);
    else
        env.SetValues(-0.5f, 5000.0f, 0.0f, 500.0f, 0.5f, 200.0f);
}

void Configure(BEnvelopeDBD& env, bool)
{
    env.Initialize(kModRate);
    env.SetValues(5000.0f, 0.3f, 5000.0f);
}

void Configure(BEnvelopeQZ7& env, bool)
{
    env.Initialize(kModRate);
    const float levels[] = {1.0f, 0.2f, 0.7f, 0.0f};
    const float slopes[] = {0.3f, 0.5f, 0.7f, 0.5f};
    for (int i = 0; i < 4; ++i)
        env.SetStage(i, BEnvelopeQZ7::kSetLevel | BEnvelopeQZ7::kSetTime | BEnvelopeQZ7::kSetCurve, levels[i], 80.0f,
                     slopes[i]);
    env.lastPoint = 3;
    env.loopStart = 0;
    env.loopEnd = 2;
}

template <class M, int N>
void BM_EnvelopeBlock(benchmark::State& state, bool sustain)
{
    tessora::bench::ModBenchSetup& s = tessora::bench::ModSetup();
    auto* mod = tessora::bench::NewAddSignalModulator<M>(s.engine.get());
    if (mod == nullptr) {
        state.SkipWithError("no pool block");
        return;
    }
    constexpr int n = N;
    Configure(*mod, sustain);
    mod->Reset(0);
    mod->PrepareTargetsForNote();
    BVoice voice;
    BDSPTimeStamp stamp;
    const std::int16_t counts[16] = {};
    float values[kTicks] = {};
    for (auto _ : state) {
        s.NewVoiceBlock(stamp);
        // A moving run restarts before it would settle into its sustain or its end.
        if (!sustain && (mod->IsFinished() || mod->StaysConstant()))
            mod->Reset(0);
        const bool constant = mod->StaysConstant();
        if (!constant)
            mod->Generate(values, kTicks);
        s.RunTargets(*mod, voice, constant ? nullptr : values, stamp, kTicks, counts, 0, constant);
        benchmark::ClobberMemory();
    }
    tessora::bench::ReportValuesPerSecond(state, kTicks, n);
    BPoolDelete(mod);
}

template <int N>
void BM_AHDSR(benchmark::State& state)
{
    BM_EnvelopeBlock<BEnvelopeAHDSRWithTargets<N>, N>(state, false);
}
template <int N>
void BM_AHDSRSustain(benchmark::State& state)
{
    BM_EnvelopeBlock<BEnvelopeAHDSRWithTargets<N>, N>(state, true);
}
template <int N>
void BM_DBD(benchmark::State& state)
{
    BM_EnvelopeBlock<BEnvelopeDBDWithTargets<N>, N>(state, false);
}
template <int N>
void BM_MultiStage(benchmark::State& state)
{
    BM_EnvelopeBlock<BEnvelopeQZ7WithTargets<N>, N>(state, false);
}

BENCHMARK_TEMPLATE(BM_AHDSR, 1);
BENCHMARK_TEMPLATE(BM_AHDSR, 4);
BENCHMARK_TEMPLATE(BM_AHDSR, 16);
BENCHMARK_TEMPLATE(BM_AHDSRSustain, 1);
BENCHMARK_TEMPLATE(BM_AHDSRSustain, 4);
BENCHMARK_TEMPLATE(BM_AHDSRSustain, 16);
BENCHMARK_TEMPLATE(BM_DBD, 1);
BENCHMARK_TEMPLATE(BM_DBD, 4);
BENCHMARK_TEMPLATE(BM_DBD, 16);
BENCHMARK_TEMPLATE(BM_MultiStage, 1);
BENCHMARK_TEMPLATE(BM_MultiStage, 4);
BENCHMARK_TEMPLATE(BM_MultiStage, 16);

} // namespace
