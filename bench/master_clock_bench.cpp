// The program's MIDI clock in mode 2 (running, sending MIDI clock) against the host interface's
// device callback for the same 64-frame block at 48 kHz: the clock's tick should cost at most 2 %
// of onProcessAudio.
//
// BM_ClockTickMode2: MasterClockMidi::tick alone, with the host's tick flags, its events cleared
// each block as the host does. BM_OnProcessAudioVoices: one device callback of the host interface
// with the instrument playing 64 voices that write a constant (the host's own clock ticking in
// mode 2 inside it). BM_TickOverProcessAudio: both in turn on one scene, timed block by block
// (counters tick_ns, host_ns and their ratio tick/host). BM_OnProcessAudioFlat: the callback with
// a flat instrument that only writes a constant, the cheapest block a host can have.

#include "HostBench.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/MasterClock.h"
#include "gp/AtomicRegularAllocator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace {

using namespace tessora::bench;

constexpr std::uint32_t kFrames = kHostFrames;
constexpr unsigned kRate = kHostRate;
constexpr std::uint32_t kHostMidiFlags = 7; // the host interface's MIDI flags at construction

// Puts a host's clock in mode 2 and running; the next block applies it.
void runSendingClock(OV::AB::MasterClock& clock)
{
    clock.setSyncMode(OV::AB::MasterClock::kSyncSendMidi);
    clock.doStart();
}

// The instrument behind the host interface playing 64 voices, the host's clock sending MIDI
// clock, and a MIDI clock of its own on the same interface with its own event buffers.
class Scene {
public:
    explicit Scene(benchmark::State& state) : voices(state)
    {
        if (!voices.ready)
            return;
        runSendingClock(*voices.host.getMasterClock());
        clock = std::make_unique<OV::AB::MasterClockMidi>(&voices.host, 120.0f);
        runSendingClock(*clock);
        ready = true;
    }
    ~Scene()
    {
        clock.reset();
        m_in.removeAll();
        m_out.removeAll();
        m_instrument.removeAll();
    }

    // [audio] One tick of the clock of its own, its events cleared as the host clears them.
    void tick()
    {
        platform::RealtimeScope realtime;
        clock->tick(m_in, m_out, m_instrument, kHostMidiFlags, kFrames, m_timeNs);
        m_out.removeAll();
        m_instrument.removeAll();
        m_timeNs += std::uint64_t{kFrames} * 1000000000u / kRate;
    }
    void hostBlock() { voices.hostBlock(m_timeUs); }
    bool reachedDevice() const { return voices.reachedDevice(); }

private:
    OV::GP::Atomic::RegularAllocator m_pool{OV::AB::InterfaceBase::kEventNodeSize, 64, 64, 0};
    OV::AB::EventBuffer m_in{m_pool};
    OV::AB::EventBuffer m_out{m_pool};
    OV::AB::EventBuffer m_instrument{m_pool};
    std::uint64_t m_timeNs = 1000000000;
    std::uint64_t m_timeUs = 1000000;

public:
    VoicesBehindTheHost voices;
    std::unique_ptr<OV::AB::MasterClockMidi> clock;
    bool ready = false;
};

void BM_ClockTickMode2(benchmark::State& state)
{
    Scene scene(state);
    if (!scene.ready)
        return;
    for (auto _ : state) {
        scene.tick();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    if (!scene.clock->isRunning() || scene.clock->getSyncMode() != OV::AB::MasterClock::kSyncSendMidi)
        state.SkipWithError("the clock is not running in mode 2");
}

void BM_OnProcessAudioVoices(benchmark::State& state)
{
    Scene scene(state);
    if (!scene.ready)
        return;
    for (auto _ : state) {
        scene.hostBlock();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    if (!scene.reachedDevice())
        state.SkipWithError("the voices did not reach the device");
}

void BM_TickOverProcessAudio(benchmark::State& state)
{
    Scene scene(state);
    if (!scene.ready)
        return;
    using Clock = std::chrono::steady_clock;
    double tickNs = 0.0;
    double hostNs = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        scene.tick();
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        scene.hostBlock();
        benchmark::ClobberMemory();
        const Clock::time_point end = Clock::now();
        tickNs += std::chrono::duration<double, std::nano>(middle - start).count();
        hostNs += std::chrono::duration<double, std::nano>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["tick_ns"] = tickNs / n;
    state.counters["host_ns"] = hostNs / n;
    state.counters["ratio"] = hostNs > 0.0 ? tickNs / hostNs : 0.0;
}

void BM_OnProcessAudioFlat(benchmark::State& state)
{
    BenchHost host(0, 2);
    BenchDriver driver(host);
    BenchDevice device(driver);
    host.setInstrument(new FlatInstrument(&host, kRate));
    host.init();
    host.doMute(true);
    host.notifySampleRateChange(kRate);
    host.doMute(false);
    host.mapStraight();
    runSendingClock(*host.getMasterClock());
    DeviceSide side(2, kFrames);
    std::uint64_t time = 1000000;
    for (auto _ : state) {
        host.onProcessAudio(device, side.input, time, side.output, time);
        time += kFrames * 1000000u / kRate;
        benchmark::DoNotOptimize(side.samples[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    host.deInit();
}

BENCHMARK(BM_ClockTickMode2)->UseRealTime();
BENCHMARK(BM_OnProcessAudioVoices)->UseRealTime();
BENCHMARK(BM_TickOverProcessAudio)->UseRealTime();
BENCHMARK(BM_OnProcessAudioFlat)->UseRealTime();

} // namespace
