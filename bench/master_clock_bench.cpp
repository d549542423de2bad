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

#include "BenchPool.h"
#include "ConstantVoiceEngine.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BInstrument.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "abFramework/EventBuffer.h"
#include "abFramework/IInstrument.h"
#include "abFramework/InterfaceQSA.h"
#include "abFramework/MasterClock.h"
#include "abFramework/QSA/AudioDevice.h"
#include "abFramework/QSA/Drivers.h"
#include "gp/AtomicRegularAllocator.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kVoices = 64;
constexpr std::uint32_t kFrames = 64;
constexpr unsigned kRate = 48000;
constexpr std::uint32_t kHostMidiFlags = 7; // the host interface's MIDI flags at construction

class BenchDriver : public OV::QSA::BaseDriver {
public:
    using BaseDriver::BaseDriver;
    std::string getName() override { return "Bench"; }
    bool init() override { return true; }
    void deInit() override {}
};

class BenchDevice : public OV::QSA::AudioDevice {
public:
    using AudioDevice::AudioDevice;
    std::string getName() override { return "Bench"; }
    bool open() override { return true; }
    void close() override {}
    bool start() override { return true; }
    void stop() override {}
    bool isOpen() override { return true; }
    bool isRunning() override { return true; }
    bool getNumOutputs(unsigned& count) override { return (count = 2), true; }
    bool getNumInputs(unsigned& count) override { return (count = 0), true; }
    bool getSampleRateList(std::vector<unsigned>& rates) override { return rates.assign({kRate}), true; }
    bool getSampleRate(unsigned& rate) override { return (rate = kRate), true; }
    bool setSampleRate(unsigned) override { return false; }
    bool getClockList(std::vector<std::string>&) override { return false; }
    bool getClock(unsigned&) override { return false; }
    bool setClock(unsigned) override { return false; }
    bool hasSelectableClock() override { return false; }
    bool getBufferSize(unsigned& frames) override { return (frames = kFrames), true; }
    bool setBufferSize(unsigned&) override { return false; }
    bool hasSelectableBufferSize() override { return false; }
    bool getSelectableBufferSizeRange(unsigned&, unsigned&) override { return false; }
    bool getLatency(unsigned& input, unsigned& output) override { return (input = output = 0), true; }
    bool getDeviceOutputLatency(unsigned& frames) override { return (frames = 0), true; }
    bool hasControlPanel() override { return false; }
    bool openControlPanel(OV::UIA::WindowBase&) override { return false; }
};

class BenchHost : public OV::AB::InterfaceQSA {
public:
    using InterfaceQSA::InterfaceQSA;
    void mapStraight()
    {
        for (std::size_t i = 0; i < m_outputMapping.size(); ++i)
            m_outputMapping[i] = static_cast<std::int32_t>(i);
    }
};

struct DeviceSide {
    DeviceSide(unsigned channels, std::uint32_t frames) : samples(channels, std::vector<float>(frames))
    {
        for (auto& c : samples)
            pointers.push_back(c.data());
        output.setExternalChannels(pointers.data(), channels, frames);
        input.setExternalChannels(nullptr, 0, frames);
    }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    OV::AB::AudioBlock input;
    OV::AB::AudioBlock output;
};

class FlatInstrument : public OV::AB::IInstrument {
public:
    explicit FlatInstrument(OV::AB::InterfaceBase* host) : IInstrument(host, 512) {}
    void processAudio() override
    {
        OV::AB::AudioBlockArray& out = getOutputBlocks();
        for (std::size_t b = 0; b < out.size(); ++b)
            for (std::uint32_t c = 0; c < out[b]->getNumChannels(); ++c)
                if (float* s = out[b]->getChannel(c))
                    for (std::uint32_t i = 0; i < out.getFrames(); ++i)
                        s[i] = 0.25f;
    }
    void onIOConfigChanged() override {}
    void onIOStateChanged() override {}
    void onSampleRateChanged(unsigned) override {}
    void onAudioReset() override {}
    bool doesSupportSampleRate(unsigned rate) override { return rate == kRate; }
};

// Puts a host's clock in mode 2 and running; the next block applies it.
void runSendingClock(OV::AB::MasterClock& clock)
{
    clock.setSyncMode(OV::AB::MasterClock::kSyncSendMidi);
    clock.doStart();
}

using ConstantVoiceInstrument = tessora::bench::ConstantVoices<BInstrument>;

// The instrument behind the host interface at kRate playing kVoices voices, and a MIDI clock of
// its own on the same interface with its own event buffers.
class Scene {
public:
    explicit Scene(benchmark::State& state)
        : m_savedCPUs(BOptions::numCPUsUsed), m_savedSync(BOptions::syncToExtTempo), host(0, 2), driver(host),
          device(driver), side(2, kFrames)
    {
        tessora::bench::EnsureGlobalPool();
        platform::MainQueue::instance().markCurrentThreadAsMain();
        BOptions::numCPUsUsed = 1;
        BOptions::syncToExtTempo = true;
        instrument = new ConstantVoiceInstrument(&host);
        instrument->defaultsInitialised = true;
        host.setInstrument(instrument);
        if (!host.init()) {
            state.SkipWithError("the instrument does not start");
            instrument = nullptr;
            return;
        }
        host.doMute(true);
        host.notifySampleRateChange(kRate);
        host.doMute(false);
        host.mapStraight();
        BBank* bank = instrument->GetBank();
        bank->masterVolume = bank->appliedMasterVolume = 1.0f;
        if (bank->NewProgram(0) != BBank::Result::ok) {
            state.SkipWithError("no program");
            return;
        }
        BProgram* program = instrument->GetProgram(0);
        program->SetNumChannels(2);
        m_sample.MarkAudioLoaded(true);
        instrument->voices.Alloc(kVoices);
        for (int i = 0; i < kVoices; ++i) {
            BVoice* voice = instrument->voices.Insert(nullptr);
            if (voice == nullptr) {
                state.SkipWithError("the voice pool is full");
                return;
            }
            voice->Reset();
            voice->program = program;
            voice->programIdx = 0;
            voice->output = 0;
            voice->sample = &m_sample;
        }
        runSendingClock(*host.getMasterClock());
        clock = std::make_unique<OV::AB::MasterClockMidi>(&host, 120.0f);
        runSendingClock(*clock);
        ready = true;
    }
    ~Scene()
    {
        clock.reset();
        m_in.removeAll();
        m_out.removeAll();
        m_instrument.removeAll();
        if (instrument != nullptr) {
            instrument->voices.Clear();
            host.deInit();
        }
        BOptions::numCPUsUsed = m_savedCPUs;
        BOptions::syncToExtTempo = m_savedSync;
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
    void hostBlock()
    {
        host.onProcessAudio(device, side.input, m_timeUs, side.output, m_timeUs);
        m_timeUs += kFrames * 1000000u / kRate;
    }
    bool reachedDevice() const { return side.samples[0][kFrames - 1] != 0.0f; }

private:
    int m_savedCPUs;
    bool m_savedSync;
    BSample m_sample{BFileName{}};
    OV::GP::Atomic::RegularAllocator m_pool{OV::AB::InterfaceBase::kEventNodeSize, 64, 64, 0};
    OV::AB::EventBuffer m_in{m_pool};
    OV::AB::EventBuffer m_out{m_pool};
    OV::AB::EventBuffer m_instrument{m_pool};
    std::uint64_t m_timeNs = 1000000000;
    std::uint64_t m_timeUs = 1000000;

public:
    BenchHost host;
    BenchDriver driver;
    BenchDevice device;
    DeviceSide side;
    ConstantVoiceInstrument* instrument = nullptr; // owned by the host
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
    host.setInstrument(new FlatInstrument(&host));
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
