// One modulation block (32 control values, a 1024-frame audio block) of the glide, the step
// modulator and the zone envelope bound to 1 and 16 targets: Generate into the block, then
// RunForAllTargetsInt with each slot running the generated form "$out := $in + $signal *
// $intensity" on a key of its own. The glide restarts before it would end, the step modulator
// wraps through 8 steps, one of them modulated in the "modulated" runs, and the zone envelope
// runs over a rising segment and loops; "zone constant" is its last point, which the renderer
// applies without generating. Every iteration is a new voice block (new serial, buffers handed
// out anew). Counters report control values per second over all targets.
#include <benchmark/benchmark.h>

#include <type_traits>
#include <vector>

#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZoneLevelEnv.h"

#include "ModBenchSupport.h"

namespace {

constexpr int kTicks = 32;
constexpr float kModRate = 44100.0f * 0.03125f;

// The zone envelopes the zone modulator runs over: a rising segment that loops, and a flat end.
struct ZoneEnvs {
    BZoneLevelEnv rising;
    BZoneLevelEnv flat;
};

ZoneEnvs& zoneEnvs()
{
    static ZoneEnvs z;
    static const bool ready = [] {
        const BZoneLevelEnvSegment rising[] = {{0, 0.0f, 0.25f}, {40000, 1.0f, -0.125f}, {80000, 0.0f, 0.0f}};
        z.rising.SetEnv(rising, 3);
        z.rising.loopActive = true;
        z.rising.loopStart = 0;
        z.rising.loopLength = 70000;
        const BZoneLevelEnvSegment flat[] = {{0, 0.0f, 0.0f}, {100, 0.6f, 0.0f}};
        z.flat.SetEnv(flat, 2);
        return true;
    }();
    (void)ready;
    return z;
}

enum class Kind { glide, steps, stepsModulated, zone, zoneConstant };

template <class M>
void Configure(M& mod, Kind kind, float* stepInput)
{
    if constexpr (std::is_base_of_v<BGlide, M>) {
        mod.Initialize(kModRate);
        mod.timeMs = 200.0f;
        mod.SetDistance(7.0f);
    } else if constexpr (std::is_base_of_v<BArp32Step, M>) {
        mod.Initialize(kModRate);
        mod.SetNumSteps(8);
        for (int i = 0; i < 8; ++i)
            mod.SetStepValue(i, 0.125f * static_cast<float>(i));
        mod.phaseIncrement = 0.37;
        if (kind == Kind::stepsModulated)
            mod.SetModDataStep(3, stepInput);
    } else {
        mod.Initialize(kModRate);
        mod.env = kind == Kind::zone ? &zoneEnvs().rising : &zoneEnvs().flat;
        mod.blockSamples = kTicks * 32;
        mod.Reset(kind == Kind::zone ? 0 : 500);
    }
}

template <class M, int N>
void BM_Block(benchmark::State& state, Kind kind)
{
    tessora::bench::ModBenchSetup& s = tessora::bench::ModSetup();
    auto* mod = tessora::bench::NewAddSignalModulator<M>(s.engine.get());
    if (mod == nullptr) {
        state.SkipWithError("no pool block");
        return;
    }
    std::vector<float> stepInput(kTicks, 0.3f);
    Configure(*mod, kind, stepInput.data());
    mod->PrepareTargetsForNote();
    BVoice voice;
    BDSPTimeStamp stamp;
    const std::int16_t counts[16] = {};
    float values[kTicks] = {};
    int blocks = 0;
    for (auto _ : state) {
        s.NewVoiceBlock(stamp);
        if constexpr (std::is_base_of_v<BGlide, M>) {
            // 200 ms per semitone over 7: restart well before the glide would end.
            if (++blocks == 40) {
                blocks = 0;
                mod->SetDistance(7.0f);
            }
        }
        const bool constant = mod->StaysConstant();
        if (!constant)
            mod->Generate(values, kTicks);
        s.RunTargets(*mod, voice, constant ? nullptr : values, stamp, kTicks, counts, 16,
                     constant || mod->WasConstant());
        benchmark::ClobberMemory();
    }
    tessora::bench::ReportValuesPerSecond(state, kTicks, N);
    BPoolDelete(mod);
}

template <int N>
void BM_Glide(benchmark::State& state)
{
    BM_Block<BGlideWithTargets<N>, N>(state, Kind::glide);
}
template <int N>
void BM_Steps(benchmark::State& state)
{
    BM_Block<BArp32StepWithTargets<N>, N>(state, Kind::steps);
}
template <int N>
void BM_StepsModulated(benchmark::State& state)
{
    BM_Block<BArp32StepWithTargets<N>, N>(state, Kind::stepsModulated);
}
template <int N>
void BM_Zone(benchmark::State& state)
{
    BM_Block<BZEnvModWithTargets<N>, N>(state, Kind::zone);
}
template <int N>
void BM_ZoneConstant(benchmark::State& state)
{
    BM_Block<BZEnvModWithTargets<N>, N>(state, Kind::zoneConstant);
}

BENCHMARK_TEMPLATE(BM_Glide, 1);
BENCHMARK_TEMPLATE(BM_Glide, 16);
BENCHMARK_TEMPLATE(BM_Steps, 1);
BENCHMARK_TEMPLATE(BM_Steps, 16);
BENCHMARK_TEMPLATE(BM_StepsModulated, 1);
BENCHMARK_TEMPLATE(BM_StepsModulated, 16);
BENCHMARK_TEMPLATE(BM_Zone, 1);
BENCHMARK_TEMPLATE(BM_Zone, 16);
BENCHMARK_TEMPLATE(BM_ZoneConstant, 1);
BENCHMARK_TEMPLATE(BM_ZoneConstant, 16);

} // namespace
