// One modulation block (32 control values, a 1024-frame audio block) of the glide, the step
// modulator and the zone envelope bound to 1 and 16 targets: Generate into the block, then
// RunForAllTargetsInt with each slot running the generated form "$out := $in + $signal *
// $intensity" on a key of its own. The glide restarts before it would end, the step modulator
// wraps through 8 steps, one of them modulated in the "modulated" runs, and the zone envelope
// runs over a rising segment and loops; "zone constant" is its last point, which the renderer
// applies without generating. Every iteration is a new voice block (new serial, buffers handed
// out anew). Counters report control values per second over all targets.
#include <benchmark/benchmark.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "Core/BOptions.h"
#include "Engine/BEngine.h"
#include "Engine/BModBufferManager.h"
#include "Engine/BModWithTargets.h"
#include "Engine/BPoolNew.h"
#include "Engine/BVoice.h"
#include "Engine/BZoneLevelEnv.h"

#include "BenchPool.h"

namespace {

const char* const kScript = "on note\nhas_tail(0)\nend on\non modulate\n$out := $in + $signal * $intensity\nend on\n";
constexpr int kTicks = 32;
constexpr float kModRate = 44100.0f * 0.03125f;

struct Setup {
    std::unique_ptr<BEngine> engine;
    std::unique_ptr<BModBufferManager> manager;
    std::vector<float> buffers;
    BZoneLevelEnv rising;
    BZoneLevelEnv flat;
};

Setup& setup()
{
    static Setup s;
    static const bool ready = [] {
        tessora::bench::EnsureGlobalPool();
        BOptions::numCPUsUsed = 1;
        s.engine = std::make_unique<BEngine>();
        s.manager = std::make_unique<BModBufferManager>();
        s.buffers.assign(BModBufferManager::kNumValueBuffers * BModBufferManager::kValuesPerBuffer, 0.0f);
        s.manager->SetValueBuffers(s.buffers.data());
        const BZoneLevelEnvSegment rising[] = {{0, 0.0f, 0.25f}, {40000, 1.0f, -0.125f}, {80000, 0.0f, 0.0f}};
        s.rising.SetEnv(rising, 3);
        s.rising.loopActive = true;
        s.rising.loopStart = 0;
        s.rising.loopLength = 70000;
        const BZoneLevelEnvSegment flat[] = {{0, 0.0f, 0.0f}, {100, 0.6f, 0.0f}};
        s.flat.SetEnv(flat, 2);
        return true;
    }();
    (void)ready;
    return s;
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
        mod.env = kind == Kind::zone ? &setup().rising : &setup().flat;
        mod.blockSamples = kTicks * 32;
        mod.Reset(kind == Kind::zone ? 0 : 500);
    }
}

template <class M, int N>
void BM_Block(benchmark::State& state, Kind kind)
{
    Setup& s = setup();
    auto* mod = BPoolNew<M>();
    if (mod == nullptr) {
        state.SkipWithError("no pool block");
        return;
    }
    mod->InitializeModParser(s.engine.get());
    for (int i = 0; i < N; ++i) {
        BModTargetWithParser& slot = *mod->GetTarget(i);
        slot.targetId = BModTargetBase::targetFilterCutoff;
        slot.objIdx = static_cast<std::int8_t>(i);
        slot.intensity = 0.5f;
        slot.program.ReadScript(kScript);
        slot.program.Reset();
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
        ++stamp.renderSerial;
        s.manager->numUsed = 0;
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
        mod->RunForAllTargetsInt(s.engine.get(), &voice, constant ? nullptr : values, stamp, s.manager.get(), kTicks,
                                 counts, 16, constant || mod->WasConstant(), nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["values_per_s"] = benchmark::Counter(
        static_cast<double>(kTicks) * N * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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

BENCHMARK_MAIN();
