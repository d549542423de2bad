// The stand-alone host's device callback (InterfaceQSA::onProcessAudio): the gate, MIDI intake,
// the clock, binding the engine's blocks to the device's buffers, the instrument call, clipping
// and MIDI output.
//
// BM_DeviceRate, BM_HalfRate, BM_GenericRatio: a flat instrument with events posted for every
// block, at the device rate and converting (whole-number and generic ratios), 16 to 4096 frames.
//
// Side by side, one instrument behind the host interface with 64 voices that write a constant,
// 64 frames: BM_EngineProcessAlone runs the block through BEngine::Process as the instrument's
// block does (EnterProcess, Process, FinishThreadSyncing) into the device's buffers;
// BM_OnProcessAudio runs it as one device callback. The second should cost at most 1.05 times
// the first.

#include "HostBench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace {

using namespace tessora::bench;

constexpr std::uint32_t kFrames = kHostFrames;

void deviceBlock(benchmark::State& state, unsigned deviceRate, unsigned instrumentRate)
{
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    BenchHost host(0, 8);
    BenchDriver driver(host);
    BenchDevice device(driver);
    host.setInstrument(new FlatInstrument(&host, instrumentRate));
    host.init();
    host.enableClipping(true);
    host.doMute(true);
    host.notifySampleRateChange(deviceRate);
    host.doMute(false);
    host.mapStraight();
    DeviceSide side(8, frames);
    std::uint64_t time = 1000000;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < 8; ++i)
            host.addEvent(OV::AB::Event::midi((i * 37) % frames, 0x90, 60, 100));
        host.onProcessAudio(device, side.input, time, side.output, time);
        time += 1000;
        benchmark::DoNotOptimize(side.samples[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    host.deInit();
}

void BM_DeviceRate(benchmark::State& state) { deviceBlock(state, 48000, 0); }
void BM_HalfRate(benchmark::State& state) { deviceBlock(state, 96000, 48000); }
void BM_GenericRatio(benchmark::State& state) { deviceBlock(state, 44100, 48000); }

BENCHMARK(BM_DeviceRate)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(BM_HalfRate)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(BM_GenericRatio)->RangeMultiplier(4)->Range(16, 4096);

// ---- 64 voices, 64 frames: the host around the engine ----------------------------------------

// The engine's own block, as the instrument's block runs it, into the device's buffers.
void BM_EngineProcessAlone(benchmark::State& state)
{
    VoicesBehindTheHost scene(state);
    if (!scene.ready)
        return;
    for (auto _ : state) {
        scene.engineBlock();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    if (!scene.reachedDevice())
        state.SkipWithError("the voices did not reach the device");
}

// The same block as one device callback of the host interface.
void BM_OnProcessAudio(benchmark::State& state)
{
    VoicesBehindTheHost scene(state);
    if (!scene.ready)
        return;
    std::uint64_t time = 1000000;
    for (auto _ : state) {
        scene.hostBlock(time);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    if (!scene.reachedDevice())
        state.SkipWithError("the voices did not reach the device");
}

// Both of the above in turn on one scene, timed block by block, so that the load of the rest of
// the machine falls on both alike: counters engine_ns, host_ns and their ratio host/engine.
void BM_HostOverEngine(benchmark::State& state)
{
    VoicesBehindTheHost scene(state);
    if (!scene.ready)
        return;
    std::uint64_t time = 1000000;
    double engineNs = 0.0;
    double hostNs = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        scene.engineBlock();
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        scene.hostBlock(time);
        benchmark::ClobberMemory();
        const Clock::time_point end = Clock::now();
        engineNs += std::chrono::duration<double, std::nano>(middle - start).count();
        hostNs += std::chrono::duration<double, std::nano>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_ns"] = engineNs / n;
    state.counters["host_ns"] = hostNs / n;
    state.counters["ratio"] = engineNs > 0.0 ? hostNs / engineNs : 0.0;
}

BENCHMARK(BM_EngineProcessAlone)->UseRealTime();
BENCHMARK(BM_OnProcessAudio)->UseRealTime();
BENCHMARK(BM_HostOverEngine)->UseRealTime();

} // namespace
