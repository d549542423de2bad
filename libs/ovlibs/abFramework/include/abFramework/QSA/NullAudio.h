#pragma once
// The "Null" audio driver: one device with 2 inputs and 2 outputs that renders without hardware,
// so that the program always has a device and tests can take its output. The device runs on a
// thread of its own paced by absolute CLOCK_MONOTONIC deadlines (or as fast as it can while
// freewheeling); its inputs are silent; each output block can be handed to a tap.
//
// For tests the driver can be unplugged and replugged: the change is posted as event 11023 to
// the driver's own handle and carried out on the main thread, exactly as a hot-plug would be
// (unplug unregisters the device; replug registers a new device object of the same name).
//
// Threads: construction, init, deInit, events and device operations on the main thread; the
// device's render thread; setPlugged and setFreewheel from any thread.

#include "abFramework/QSA/Drivers.h"

#include "platform/Thread.h"
#include "uia/AsyncEventTarget.h"
#include "uia/EventTarget.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OV::QSA {

class NullAudioDriver;

class NullAudioDevice : public AudioDeviceOS<unsigned> {
public:
    static constexpr unsigned kChannels = 2;
    static constexpr unsigned kMinBufferSize = 32;
    static constexpr unsigned kMaxBufferSize = 2048;
    static constexpr unsigned kDefaultBufferSize = 512;

    // Receives every output block on the render thread, after the engine has filled it; must
    // not allocate, lock or wait.
    class OutputTap {
    public:
        virtual ~OutputTap() = default;
        // [audio]
        virtual void onOutputBlock(const float* const* channels, unsigned numChannels, unsigned frames,
                                   std::uint64_t outputTime) noexcept = 0;
    };

    NullAudioDevice(NullAudioDriver& driver, unsigned handle);
    // Ends the render thread when it still runs.
    ~NullAudioDevice() override;

    static const std::vector<unsigned>& supportedRates();

    std::string getName() override { return "Null"; }
    bool open() override;
    void close() override;
    bool start() override;
    void stop() override;
    bool isOpen() override { return m_open; }
    bool isRunning() override { return m_running; }
    bool getNumOutputs(unsigned& count) override;
    bool getNumInputs(unsigned& count) override;
    bool getSampleRateList(std::vector<unsigned>& rates) override;
    bool getSampleRate(unsigned& rate) override;
    bool setSampleRate(unsigned rate) override;
    bool getClockList(std::vector<std::string>&) override { return false; }
    bool getClock(unsigned&) override { return false; }
    bool setClock(unsigned) override { return false; }
    bool hasSelectableClock() override { return false; }
    bool getBufferSize(unsigned& frames) override;
    bool setBufferSize(unsigned& frames) override;
    bool hasSelectableBufferSize() override { return true; }
    bool getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum) override;
    // One block each way.
    bool getLatency(unsigned& input, unsigned& output) override;
    bool getDeviceOutputLatency(unsigned& frames) override;
    bool hasControlPanel() override { return false; }
    bool openControlPanel(OV::UIA::WindowBase&) override { return false; }

    bool matchesOSHandle(const unsigned& handle) override { return handle == m_handle; }
    unsigned getHandle() const noexcept { return m_handle; }

    // [stopped] The tap (not owned; null removes it). False while running.
    bool setOutputTap(OutputTap* tap);
    // [any thread] Blocks rendered since start.
    std::uint64_t getBlockCount() const noexcept { return m_blocks.load(std::memory_order_relaxed); }

private:
    static void renderEntry(void* self);
    void renderLoop() noexcept;

    NullAudioDriver& m_nullDriver;
    unsigned m_handle;
    bool m_open = false;
    bool m_running = false;
    unsigned m_sampleRate = 48000;
    unsigned m_bufferSize = kDefaultBufferSize;
    OutputTap* m_tap = nullptr;
    platform::ThreadId m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<std::uint64_t> m_blocks{0};
};

class NullAudioDriver : public AudioDriver<unsigned>, public OV::UIA::AsyncEventTarget<OV::UIA::EventTarget> {
public:
    static constexpr std::uint32_t kDeviceListChanged = 11023;

    explicit NullAudioDriver(AudioEngine& engine);
    ~NullAudioDriver() override = default;

    std::string getName() override { return "Null"; }
    // Registers the device (unless unplugged). True.
    bool init() override;
    void deInit() override;
    // 11023 brings the device list in line with the plugged switch, on the main thread one
    // main-queue turn later (outside the event's delivery).
    bool onEvent(std::uint32_t eventId, void* eventData) override;

    // [any thread] Unplugs (false) or replugs (true) the device; carried out on the main thread.
    void setPlugged(bool plugged);
    bool isPlugged() const noexcept { return m_plugged.load(std::memory_order_acquire); }
    // [any thread] Render without sleeping, as fast as the engine allows.
    void setFreewheel(bool freewheel) noexcept { m_freewheel.store(freewheel, std::memory_order_release); }
    bool isFreewheeling() const noexcept { return m_freewheel.load(std::memory_order_acquire); }

    // The registered device, or null (unplugged). Main thread.
    NullAudioDevice* getDevice();

private:
    void updateCurrentDeviceList();

    std::atomic<bool> m_plugged{true};
    std::atomic<bool> m_freewheel{false};
    unsigned m_deviceHandle = 0; // 0: none registered
    unsigned m_nextHandle = 1;
    bool m_initialised = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // expires with the driver
};

} // namespace OV::QSA
