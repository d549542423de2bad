// The aggregated cycle against one device's cycle, through the same engine callback: one cycle of
// an aggregated device over two sub-devices (N channels in all, half on each; the first
// sub-device's call runs the cycle, the second's is covered by it) against one device of N
// channels calling once. The engine callback is a small one (each output channel a scaled copy
// of an input channel), so the cycle's own bookkeeping shows as much as it can. Arguments:
// channels in all, frames per block.
//
// The Alsa rows do the same over the product's ALSA devices, each period as a device's stream
// thread runs it: the capture read, the queued-delay query and time stamps, the split into
// per-channel arrays (S32_LE to float), the cycle, the interleaving (float to S32_LE) and the
// playback write. The PCMs are the plug layer over ALSA's null plug-in taking S32_LE, from an
// ALSA configuration of the bench's own, so no sound card is needed; as with a card's device that
// takes S32_LE, the device moves the words itself and the plug layer converts nothing. Null never
// blocks, so the bench runs every period itself on one thread, the devices' stream threads left
// out. What a card adds beyond this (the kernel's pointer updates and the DMA buffer) is not
// reached.
#include <benchmark/benchmark.h>

#include "abFramework/AudioBlock.h"
#include "abFramework/QSA/AggregatedDevice.h"
#include "abFramework/QSA/AlsaAudio.h"
#include "abFramework/QSA/AudioEngine.h"
#include "abFramework/QSA/Drivers.h"

#include "platform/AlsaPcm.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using OV::QSA::AggregatedDeviceOS;
using OV::QSA::AggregationClient;
using OV::QSA::AudioDevice;
using OV::QSA::BaseDriver;

// A device without hardware: the benchmark calls its callback by hand.
class BenchDevice : public OV::QSA::AudioDeviceOS<unsigned> {
public:
    BenchDevice(BaseDriver& driver, unsigned channels, unsigned frames)
        : AudioDeviceOS<unsigned>(driver), m_channels(channels), m_frames(frames)
    {
    }

    std::string getName() override { return "Bench"; }
    bool open() override { return !m_open && (m_open = true); }
    void close() override { m_open = m_running ? m_open : false; }
    bool start() override
    {
        if (!m_open || m_running || !createProcessBuffer())
            return false;
        m_running = true;
        return true;
    }
    void stop() override { m_running = false; }
    bool isOpen() override { return m_open; }
    bool isRunning() override { return m_running; }
    bool getNumOutputs(unsigned& count) override { return report(count, m_channels); }
    bool getNumInputs(unsigned& count) override { return report(count, m_channels); }
    bool getSampleRateList(std::vector<unsigned>& rates) override
    {
        rates = {48000};
        return m_open;
    }
    bool getSampleRate(unsigned& rate) override { return report(rate, 48000); }
    bool setSampleRate(unsigned rate) override { return m_open && !m_running && rate == 48000; }
    bool getClockList(std::vector<std::string>&) override { return false; }
    bool getClock(unsigned&) override { return false; }
    bool setClock(unsigned) override { return false; }
    bool hasSelectableClock() override { return false; }
    bool getBufferSize(unsigned& frames) override { return report(frames, m_frames); }
    bool setBufferSize(unsigned& frames) override { return m_open && !m_running && frames == m_frames; }
    bool hasSelectableBufferSize() override { return false; }
    bool getSelectableBufferSizeRange(unsigned&, unsigned&) override { return false; }
    bool getLatency(unsigned& input, unsigned& output) override
    {
        input = output = 0;
        return m_open;
    }
    bool getDeviceOutputLatency(unsigned& frames) override { return report(frames, 0); }
    bool hasControlPanel() override { return false; }
    bool openControlPanel(OV::UIA::WindowBase&) override { return false; }
    bool matchesOSHandle(const unsigned&) override { return false; }

private:
    bool report(unsigned& out, unsigned value)
    {
        out = m_open ? value : 0;
        return m_open;
    }

    unsigned m_channels;
    unsigned m_frames;
    bool m_open = false;
    bool m_running = false;
};

class CopyEngine : public OV::QSA::AudioEngine {
public:
    // Aligned so that its inner loop sits the same way in every build: otherwise a change to
    // unrelated code can move the loop across a fetch boundary and shift both rows alike.
    __attribute__((aligned(64))) void onProcessAudio(AudioDevice&, const OV::AB::AudioBlock& input, std::uint64_t,
                                                     OV::AB::AudioBlock& output, std::uint64_t) override
    {
        ++calls;
        const unsigned inputs = input.getNumChannels();
        for (unsigned c = 0; c < output.getNumChannels(); ++c) {
            float* out = output.getChannel(c);
            if (out == nullptr || output.isChannelOff(c))
                continue;
            const float* in = inputs > 0 ? input.getChannel(c % inputs) : nullptr;
            if (in == nullptr)
                continue;
            for (unsigned f = 0; f < output.getFrames(); ++f)
                out[f] = 0.5f * in[f];
        }
    }
    void onProcessMidiSysEx(OV::QSA::MidiDevice&, const std::shared_ptr<OV::AB::MidiSysExEvent>&) override {}
    void onProcessMidi(OV::QSA::MidiDevice&, const OV::AB::MidiEvent&) override {}
    void onSampleRateChanged(AudioDevice&, unsigned) override {}
    void onBufferSizeChanged(AudioDevice&, unsigned) override {}
    void onAudioDeviceAdded(AudioDevice&) override {}
    void onAudioDeviceRemoved(AudioDevice&) override {}
    void onMidiDeviceAdded(OV::QSA::MidiDevice&) override {}
    void onMidiDeviceRemoved(OV::QSA::MidiDevice&) override {}
    bool getNumApplicationOutputs(unsigned& count) override { return (count = 2), true; }
    bool getNumApplicationInputs(unsigned& count) override { return (count = 0), true; }
    bool getApplicationOutputChannelName(unsigned, std::string&) override { return false; }
    bool getApplicationInputChannelName(unsigned, std::string&) override { return false; }

    std::uint64_t calls = 0;
};

class BenchDriver : public OV::QSA::AudioDriver<unsigned> {
public:
    using AudioDriver<unsigned>::AudioDriver;
    std::string getName() override { return "Bench"; }
};

// Every channel active, both directions.
bool activateAll(AudioDevice& device, unsigned channels)
{
    for (unsigned c = 0; c < channels; ++c)
        if (!device.setOutputChannelActive(c, true) || !device.setInputChannelActive(c, true))
            return false;
    return true;
}

void BM_OneDeviceCycle(benchmark::State& state)
{
    const auto channels = static_cast<unsigned>(state.range(0));
    const auto frames = static_cast<unsigned>(state.range(1));
    CopyEngine engine;
    BenchDriver driver(engine);
    BenchDevice device(driver, channels, frames);
    if (!device.open() || !activateAll(device, channels) || !device.start()) {
        state.SkipWithError("device did not start");
        return;
    }
    // Through the device interface, as a driver's I/O thread calls it (and as the aggregated row
    // calls its sub-devices); a call on the object itself would be bound at compile time.
    AudioDevice* callee = &device;
    benchmark::DoNotOptimize(callee);
    std::uint64_t time = 1000;
    for (auto _ : state) {
        callee->onProcessAudio(time, time + 10000);
        time += 10;
        benchmark::ClobberMemory();
    }
    device.stop();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * channels * frames);
}

void BM_AggregatedCycle(benchmark::State& state)
{
    const auto channels = static_cast<unsigned>(state.range(0));
    const auto frames = static_cast<unsigned>(state.range(1));
    CopyEngine engine;
    BenchDriver driver(engine);
    AggregatedDeviceOS<unsigned> device(driver, "Bench", false);
    auto* first = new AggregationClient<BenchDevice>(driver, device, channels / 2, frames);
    auto* second = new AggregationClient<BenchDevice>(driver, device, channels - channels / 2, frames);
    device.registerSubDevice(first);
    device.registerSubDevice(second);
    std::vector<AudioDevice*> order = device.getSubDevices();
    if (!device.open() || !activateAll(device, channels) || !device.start() || !order[0]->isRunning()
        || !order[1]->isRunning()) {
        state.SkipWithError("aggregated device did not start");
        return;
    }
    std::uint64_t time = 1000;
    for (auto _ : state) {
        // The master's turn runs the cycle; the other's turn is covered by it.
        order[0]->onProcessAudio(time, time + 10000);
        order[1]->onProcessAudio(time + 3, time + 10003);
        time += 10;
        benchmark::ClobberMemory();
    }
    device.stop();
    if (engine.calls != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("not one engine call per pair of turns");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * channels * frames);
}

// ---- over the product's ALSA devices ----

using OV::QSA::AlsaAudioDevice;

// The bench's PCMs, "tessora_bench_<channels>": the plug layer over a null PCM that takes
// S32_LE and exactly that many channels, as a card's plug device takes its interface's format
// and channels. Read through XDG_CONFIG_HOME for the whole run; the folder goes at exit.
class BenchAlsaConfig {
public:
    BenchAlsaConfig()
    {
        std::error_code error;
        char pattern[] = "/tmp/tessora-alsa-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        m_dir = pattern;
        std::filesystem::create_directories(m_dir / "alsa", error);
        std::ofstream file(m_dir / "alsa" / "asoundrc");
        for (int channels : {1, 2, 4, 8, 16, 32})
            file << "pcm.tessora_bench_" << channels << " { type plug slave { pcm { type null } format S32_LE channels "
                 << channels << " } }\n";
        file.close();
        m_ready = file.good() && ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1) == 0;
        platform::AlsaPcm::reloadConfiguration();
    }
    ~BenchAlsaConfig()
    {
        std::error_code error;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, error);
    }
    bool ready() const noexcept { return m_ready; }

private:
    std::filesystem::path m_dir;
    bool m_ready = false;
};

bool alsaReady()
{
    static const BenchAlsaConfig config;
    return config.ready();
}

platform::AlsaPcm::DeviceInfo benchPcm(unsigned channels, const char* name)
{
    return {"tessora_bench_" + std::to_string(channels), name, "Bench", "Bench"};
}

// The device runs at the block size asked for, every channel active, its stream thread left out.
bool startAlsa(AudioDevice& device, unsigned channels, unsigned frames)
{
    unsigned size = frames;
    unsigned granted = 0;
    return device.open() && device.setBufferSize(size) && activateAll(device, channels) && device.start()
        && device.getBufferSize(granted) && granted == frames;
}

void BM_AlsaOneDeviceCycle(benchmark::State& state)
{
    const auto channels = static_cast<unsigned>(state.range(0));
    const auto frames = static_cast<unsigned>(state.range(1));
    if (!alsaReady()) {
        state.SkipWithError("no ALSA configuration");
        return;
    }
    CopyEngine engine;
    BenchDriver driver(engine);
    AlsaAudioDevice device(driver, 1, benchPcm(channels, "Bench"));
    device.setCallerDriven(true);
    if (!startAlsa(device, channels, frames)) {
        state.SkipWithError("ALSA device did not start");
        return;
    }
    for (auto _ : state)
        if (!device.runPeriod()) [[unlikely]] {
            state.SkipWithError("stream ended");
            break;
        }
    device.stop();
    if (engine.calls != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("not one engine call per period");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * channels * frames);
}

void BM_AlsaAggregatedCycle(benchmark::State& state)
{
    const auto channels = static_cast<unsigned>(state.range(0));
    const auto frames = static_cast<unsigned>(state.range(1));
    if (!alsaReady()) {
        state.SkipWithError("no ALSA configuration");
        return;
    }
    CopyEngine engine;
    BenchDriver driver(engine);
    AggregatedDeviceOS<unsigned> device(driver, "Bench", false);
    const unsigned half = channels / 2;
    auto* first = new AggregationClient<AlsaAudioDevice>(driver, device, 1u, benchPcm(half, "Bench: A"));
    auto* second = new AggregationClient<AlsaAudioDevice>(driver, device, 2u, benchPcm(channels - half, "Bench: B"));
    first->setCallerDriven(true);
    second->setCallerDriven(true);
    device.registerSubDevice(first);
    device.registerSubDevice(second);
    // Each period in the sub-devices' order, as their threads wake when one clock drives them:
    // the master's runs the cycle, the other's is covered by it.
    AlsaAudioDevice* order[2] = {first, second};
    if (device.getSubDevices().front() != static_cast<AudioDevice*>(first))
        std::swap(order[0], order[1]);
    if (!startAlsa(device, channels, frames) || !order[0]->isRunning() || !order[1]->isRunning()
        || !order[0]->isMaster() || order[1]->isMaster()) {
        state.SkipWithError("aggregated ALSA device did not start");
        return;
    }
    for (auto _ : state)
        if (!order[0]->runPeriod() || !order[1]->runPeriod()) [[unlikely]] {
            state.SkipWithError("stream ended");
            break;
        }
    device.stop();
    if (engine.calls != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("not one engine call per pair of periods");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * channels * frames);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int channels : {2, 8, 32})
        for (int frames : {64, 256, 1024, 4096})
            b->Args({channels, frames});
}

BENCHMARK(BM_OneDeviceCycle)->Apply(sizes);
BENCHMARK(BM_AggregatedCycle)->Apply(sizes);
BENCHMARK(BM_AlsaOneDeviceCycle)->Apply(sizes);
BENCHMARK(BM_AlsaAggregatedCycle)->Apply(sizes);

} // namespace
