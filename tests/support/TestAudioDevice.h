#pragma once
// An in-memory audio driver and device for tests of the stand-alone host: no hardware, no
// thread of its own. A test sets what the device reports (name, channel counts, sample rates,
// buffer size, latencies) and how it fails (open, start, setSampleRate), then drives the
// device's callback by hand with runBlock, which does what a driver's audio callback does.
//
// Installing: TestAudioDriver::install() makes every AudioEngine that registers its drivers
// from then on also get one "Test" driver (through AudioEngine::setDriverHook); a test with
// its own hook calls TestAudioDriver::addTo(engine) from it. The devices listed in
// TestAudioDriver::initialDevices() are registered by the driver's init; later ones come and
// go with plug/unplug, which register and unregister them through the driver list, so the
// engine hears onAudioDeviceAdded/Removed as it would on a hot-plug.
//
// RecordingAudioEngine is a bare engine for tests of devices and drivers without the host
// interface: it answers every callback and remembers what it was told.
//
// Threads: configure and plug on the test's main thread; runBlock on whatever thread plays
// the audio thread (open/running flags are atomic so queries from other threads are safe).

#include "abFramework/AudioBlock.h"
#include "abFramework/QSA/Drivers.h"
#include "platform/RealtimeScope.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OV::QSA::Test {

struct TestAudioDeviceConfig {
    std::string name = "Test Device";
    unsigned inputs = 2;
    unsigned outputs = 2;
    std::vector<unsigned> rates{44100, 48000, 88200, 96000};
    unsigned rate = 48000;
    unsigned bufferSize = 512;
    unsigned minBufferSize = 32;
    unsigned maxBufferSize = 2048;
    unsigned inputLatency = 0;
    unsigned outputLatency = 0;
    bool selectableBufferSize = true;
    bool controlPanel = false;
    // Failure switches.
    bool failOpen = false;
    bool failStart = false;
    bool refuseSampleRate = false;
};

class TestAudioDevice : public AudioDeviceOS<int> {
public:
    TestAudioDevice(BaseDriver& driver, int handle, TestAudioDeviceConfig config)
        : AudioDeviceOS<int>(driver), config(std::move(config)), m_handle(handle)
    {
    }
    ~TestAudioDevice() override { ++s_deleted; }

    // What the device reports; change only while it is not running.
    TestAudioDeviceConfig config;
    // Called by runBlock for each input channel before onProcessAudio (inside its RealtimeScope:
    // no allocation); default: zeros.
    std::function<void(unsigned channel, float* samples, unsigned frames)> inputFill;

    int handle() const noexcept { return m_handle; }
    unsigned openCount() const noexcept { return m_openCount; }
    unsigned startCount() const noexcept { return m_startCount; }
    unsigned stopCount() const noexcept { return m_stopCount; }
    unsigned controlPanelCount() const noexcept { return m_panelCount; }
    // Devices of this type deleted so far (whole process).
    static unsigned deletedCount() noexcept { return s_deleted.load(); }

    // [audio] One callback: fills the input arrays, calls onProcessAudio inside a RealtimeScope
    // and leaves the output arrays for the test to read. False (nothing done) when not running.
    bool runBlock(std::uint64_t inputTime, std::uint64_t outputTime)
    {
        if (!m_running.load(std::memory_order_acquire))
            return false;
        platform::RealtimeScope realtime;
        const unsigned frames = getInputBlock().getFrames();
        for (unsigned c = 0; c < getInputChannelCapacity() && c < config.inputs; ++c) {
            float* samples = getInputBuffers()[c];
            if (samples == nullptr)
                continue;
            if (inputFill)
                inputFill(c, samples, frames);
            else
                std::fill(samples, samples + frames, 0.0f);
        }
        onProcessAudio(inputTime, outputTime);
        return true;
    }
    const float* outputChannel(unsigned channel) const noexcept
    {
        return channel < getOutputChannelCapacity() ? getOutputBuffers()[channel] : nullptr;
    }
    // An outside change of the nominal rate (as a hardware listener reports it).
    void changeRateExternally(unsigned rate)
    {
        config.rate = rate;
        if (m_open.load())
            onSampleRateChanged();
    }

    // ---- AudioDevice ----
    std::string getName() override { return config.name; }
    bool open() override
    {
        if (m_open.load() || config.failOpen)
            return false;
        ++m_openCount;
        m_open.store(true);
        return true;
    }
    void close() override
    {
        if (m_open.load() && !m_running.load())
            m_open.store(false);
    }
    bool start() override
    {
        if (!m_open.load() || m_running.load() || config.failStart)
            return false;
        if (!createProcessBuffer())
            return false;
        ++m_startCount;
        m_running.store(true, std::memory_order_release);
        return true;
    }
    void stop() override
    {
        if (m_running.load()) {
            ++m_stopCount;
            m_running.store(false, std::memory_order_release);
        }
    }
    bool isOpen() override { return m_open.load(); }
    bool isRunning() override { return m_running.load(); }
    bool getNumOutputs(unsigned& count) override { return report(count, config.outputs); }
    bool getNumInputs(unsigned& count) override { return report(count, config.inputs); }
    bool getSampleRateList(std::vector<unsigned>& rates) override
    {
        rates.clear();
        if (!m_open.load())
            return false;
        rates = config.rates;
        return true;
    }
    bool getSampleRate(unsigned& rate) override
    {
        if (!m_open.load()) {
            rate = 48000;
            return false;
        }
        rate = config.rate;
        return true;
    }
    bool setSampleRate(unsigned rate) override
    {
        if (!m_open.load() || m_running.load() || rate == 0 || config.refuseSampleRate)
            return false;
        if (std::find(config.rates.begin(), config.rates.end(), rate) == config.rates.end())
            return false;
        config.rate = rate;
        return true;
    }
    bool getClockList(std::vector<std::string>& names) override
    {
        names.clear();
        if (!m_open.load())
            return false;
        names.push_back("Internal");
        return true;
    }
    bool getClock(unsigned& index) override { return report(index, 0u); }
    bool setClock(unsigned index) override { return m_open.load() && index == 0; }
    bool hasSelectableClock() override { return false; }
    bool getBufferSize(unsigned& frames) override { return report(frames, config.bufferSize); }
    bool setBufferSize(unsigned& frames) override
    {
        if (!m_open.load() || m_running.load() || !config.selectableBufferSize)
            return false;
        if (frames < config.minBufferSize || frames > config.maxBufferSize)
            return false;
        config.bufferSize = frames;
        return true;
    }
    bool hasSelectableBufferSize() override { return config.selectableBufferSize; }
    bool getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum) override
    {
        minimum = maximum = 0;
        if (!m_open.load() || !config.selectableBufferSize)
            return false;
        minimum = config.minBufferSize;
        maximum = config.maxBufferSize;
        return true;
    }
    bool getLatency(unsigned& input, unsigned& output) override
    {
        report(input, config.inputLatency);
        return report(output, config.outputLatency);
    }
    bool getDeviceOutputLatency(unsigned& frames) override { return report(frames, config.outputLatency); }
    bool hasControlPanel() override { return config.controlPanel; }
    bool openControlPanel(OV::UIA::WindowBase&) override
    {
        ++m_panelCount;
        return config.controlPanel;
    }

    // ---- DeviceListItem ----
    bool matchesOSHandle(const int& handle) override { return handle == m_handle; }

private:
    bool report(unsigned& out, unsigned value)
    {
        out = m_open.load() ? value : 0;
        return m_open.load();
    }

    int m_handle;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_running{false};
    unsigned m_openCount = 0;
    unsigned m_startCount = 0;
    unsigned m_stopCount = 0;
    unsigned m_panelCount = 0;
    static inline std::atomic<unsigned> s_deleted{0};
};

class TestAudioDriver : public AudioDriver<int> {
public:
    static constexpr const char* kName = "Test";

    using AudioDriver<int>::AudioDriver;

    // The devices every new Test driver registers in its init, in order.
    static std::vector<TestAudioDeviceConfig>& initialDevices()
    {
        static std::vector<TestAudioDeviceConfig> configs{TestAudioDeviceConfig{}};
        return configs;
    }
    // Every engine that registers its drivers from now on gets a Test driver (last).
    static void install() { AudioEngine::setDriverHook(&addTo); }
    static void uninstall() { AudioEngine::setDriverHook(nullptr); }
    static void addTo(AudioEngine& engine) { engine.addAudioDriver(new TestAudioDriver(engine)); }
    // The engine's Test driver, or null.
    static TestAudioDriver* of(AudioEngine& engine)
    {
        for (BaseDriver* driver : engine.getAudioDrivers())
            if (auto* test = dynamic_cast<TestAudioDriver*>(driver))
                return test;
        return nullptr;
    }

    std::string getName() override { return kName; }
    bool init() override
    {
        for (const TestAudioDeviceConfig& config : initialDevices())
            plug(config);
        return true;
    }

    // Registers a new device (the engine hears onAudioDeviceAdded); the list owns it.
    TestAudioDevice* plug(TestAudioDeviceConfig config = {})
    {
        auto* device = new TestAudioDevice(*this, m_nextHandle++, std::move(config));
        registerDevice(device);
        return device;
    }
    // Unregisters and deletes the device (the engine hears onAudioDeviceRemoved first).
    void unplug(TestAudioDevice* device) { unregisterDeviceByOSHandle(device->handle()); }
    // The registered device of that name, or null.
    TestAudioDevice* device(const std::string& name)
    {
        std::lock_guard<std::recursive_mutex> guard(listMutex());
        for (Item* item : items()) {
            auto* device = static_cast<TestAudioDevice*>(item->getDeviceInstance());
            if (device->config.name == name)
                return device;
        }
        return nullptr;
    }
    TestAudioDevice* device(std::size_t index)
    {
        std::lock_guard<std::recursive_mutex> guard(listMutex());
        for (Item* item : items())
            if (index-- == 0)
                return static_cast<TestAudioDevice*>(item->getDeviceInstance());
        return nullptr;
    }

private:
    int m_nextHandle = 1;
};

class RecordingAudioEngine : public AudioEngine {
public:
    ~RecordingAudioEngine() override { deInit(); }

    // Audio thread: atomics only.
    std::atomic<unsigned> blocks{0};
    std::atomic<std::uint64_t> lastInputTime{0};
    std::atomic<std::uint64_t> lastOutputTime{0};
    std::atomic<unsigned> lastFrames{0};
    // Main thread.
    std::vector<AudioDevice*> added;
    std::vector<AudioDevice*> removed;
    std::vector<MidiDevice*> midiAdded;
    std::vector<MidiDevice*> midiRemoved;
    std::vector<unsigned> rateChanges;
    // Runs inside onAudioDeviceRemoved, while the device still exists.
    std::function<void(AudioDevice&)> onRemoved;

    void onProcessAudio(AudioDevice&, const OV::AB::AudioBlock& input, std::uint64_t inputTime,
                        OV::AB::AudioBlock&, std::uint64_t outputTime) override
    {
        lastInputTime.store(inputTime);
        lastOutputTime.store(outputTime);
        lastFrames.store(input.getFrames());
        blocks.fetch_add(1);
    }
    void onProcessMidiSysEx(MidiDevice&, const std::shared_ptr<OV::AB::MidiSysExEvent>&) override {}
    void onProcessMidi(MidiDevice&, const OV::AB::MidiEvent&) override {}
    void onSampleRateChanged(AudioDevice&, unsigned rate) override { rateChanges.push_back(rate); }
    void onBufferSizeChanged(AudioDevice&, unsigned) override {}
    void onAudioDeviceAdded(AudioDevice& device) override { added.push_back(&device); }
    void onAudioDeviceRemoved(AudioDevice& device) override
    {
        removed.push_back(&device);
        if (onRemoved)
            onRemoved(device);
    }
    void onMidiDeviceAdded(MidiDevice& device) override { midiAdded.push_back(&device); }
    void onMidiDeviceRemoved(MidiDevice& device) override { midiRemoved.push_back(&device); }
    bool getNumApplicationOutputs(unsigned& count) override
    {
        count = 2;
        return true;
    }
    bool getNumApplicationInputs(unsigned& count) override
    {
        count = 0;
        return true;
    }
    bool getApplicationOutputChannelName(unsigned index, std::string& name) override
    {
        name = "Out " + std::to_string(index + 1);
        return true;
    }
    bool getApplicationInputChannelName(unsigned, std::string& name) override
    {
        name.clear();
        return false;
    }

    // Open for tests: registerDrivers without init.
    using AudioEngine::registerDrivers;
};

} // namespace OV::QSA::Test
