#pragma once
// An in-process loopback MIDI driver for tests: one input and one output device that behave like
// the ALSA sequencer's, without a sequencer. A test feeds raw bytes into the input (they go
// through the device's MidiParser and reach the engine's onProcessMidi exactly as on the real
// receive path) and reads back what the host sent to the output. Install it once per test
// program (LoopbackMidiDriver::install()) and every engine gets one from its registerDrivers.
//
// Threads: feed on any one test thread at a time (it stands for the sequencer's receive thread);
// sendEvents on the audio thread: it copies into storage reserved at start and only try-locks, so
// it never allocates or waits (a busy lock or a full list counts a drop); sendSysExEvent and the
// reading side on any thread. Unplug and replug on the main (test) thread.

#include "abFramework/Event.h"
#include "abFramework/EventBuffer.h"
#include "abFramework/MidiParser.h"
#include "abFramework/MidiSysExEvent.h"
#include "abFramework/QSA/AudioEngine.h"
#include "abFramework/QSA/Drivers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessora::test {

class LoopbackMidiDevice : public OV::QSA::MidiDeviceOS<unsigned> {
public:
    static constexpr std::size_t kSentCapacity = 4096;

    LoopbackMidiDevice(OV::QSA::BaseDriver& driver, eType type, unsigned handle, std::string uniqueID, std::string name)
        : OV::QSA::MidiDeviceOS<unsigned>(driver, type), m_handle(handle), m_uniqueID(std::move(uniqueID)),
          m_name(std::move(name))
    {
        m_sent.reserve(kSentCapacity);
        m_sentSysEx.reserve(kSentCapacity);
        if (type != kInput)
            return;
        // The real receive path: the same parser callbacks as the ALSA input's.
        connectParserToEngine();
    }

    std::string getName() override { return m_name; }
    std::string getUniqueID() override { return m_uniqueID; }
    bool open() override
    {
        if (m_open)
            return false;
        m_open = true;
        return true;
    }
    bool close() override
    {
        if (!m_open || m_running)
            return false;
        m_open = false;
        return true;
    }
    bool start() override
    {
        if (!m_open || m_running)
            return false;
        if (m_type == kInput) {
            std::lock_guard<std::mutex> guard(m_feedMutex);
            m_parser.reset();
        }
        m_running = true;
        return true;
    }
    bool stop() override
    {
        if (!m_running)
            return false;
        m_running = false;
        return true;
    }
    bool isOpen() override { return m_open; }
    bool isRunning() override { return m_running; }

    // [audio]
    bool sendEvents(OV::AB::EventBuffer& events) override
    {
        if (m_type != kOutput || !m_running)
            return false;
        std::unique_lock<std::mutex> lock(m_sentMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            m_dropped.fetch_add(events.count(), std::memory_order_relaxed);
            return true;
        }
        for (const OV::AB::BufferedEvent* node = events.first(); node != nullptr; node = node->next) {
            if (m_sent.size() == m_sent.capacity()) {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            m_sent.push_back(static_cast<const OV::AB::Event&>(*node));
        }
        m_sentCount.store(m_sent.size(), std::memory_order_release);
        return true;
    }
    bool sendSysExEvent(const std::shared_ptr<OV::AB::MidiSysExEvent>& event) override
    {
        if (m_type != kOutput || !m_running || !event)
            return false;
        std::unique_lock<std::mutex> lock(m_sentMutex, std::try_to_lock);
        if (!lock.owns_lock() || m_sentSysEx.size() == m_sentSysEx.capacity()) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        m_sentSysEx.push_back(event);
        return true;
    }

    bool matchesOSHandle(const unsigned& handle) override { return handle == m_handle; }
    unsigned handle() const noexcept { return m_handle; }

    // ---- test side ----
    // Raw bytes arriving at an input at timeUs (microseconds of OV::AB::AudioTime). False (and
    // nothing parsed) unless this is a running input, as a port that is not subscribed hears nothing.
    bool feed(const std::uint8_t* bytes, std::uint32_t count, std::uint64_t timeUs)
    {
        if (m_type != kInput || !m_running)
            return false;
        std::lock_guard<std::mutex> guard(m_feedMutex);
        m_parser.parseData(bytes, count, timeUs, true);
        return true;
    }
    bool feed(const std::vector<std::uint8_t>& bytes, std::uint64_t timeUs)
    {
        return feed(bytes.data(), static_cast<std::uint32_t>(bytes.size()), timeUs);
    }

    // Copies of the events sent so far, in sending order.
    std::vector<OV::AB::Event> sentEvents()
    {
        std::lock_guard<std::mutex> guard(m_sentMutex);
        return std::vector<OV::AB::Event>(m_sent.begin(), m_sent.end());
    }
    std::vector<std::shared_ptr<OV::AB::MidiSysExEvent>> sentSysEx()
    {
        std::lock_guard<std::mutex> guard(m_sentMutex);
        return m_sentSysEx;
    }
    void clearSent()
    {
        std::lock_guard<std::mutex> guard(m_sentMutex);
        m_sent.clear();
        m_sentSysEx.clear();
        m_sentCount.store(0, std::memory_order_release);
    }
    std::size_t sentCount() const noexcept { return m_sentCount.load(std::memory_order_acquire); }
    // Events lost to a busy lock or a full list.
    std::size_t droppedCount() const noexcept { return m_dropped.load(std::memory_order_relaxed); }
    // Polls until at least count events were sent or timeout passed; true when they were.
    bool waitForSent(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (sentCount() < count) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    const unsigned m_handle;
    const std::string m_uniqueID;
    const std::string m_name;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_running{false};
    std::mutex m_feedMutex;
    std::mutex m_sentMutex;
    std::vector<OV::AB::Event> m_sent;
    std::vector<std::shared_ptr<OV::AB::MidiSysExEvent>> m_sentSysEx;
    std::atomic<std::size_t> m_sentCount{0};
    std::atomic<std::size_t> m_dropped{0};
};

class LoopbackMidiDriver : public OV::QSA::MidiDriver<unsigned> {
public:
    static constexpr const char* kDriverName = "Loopback MIDI";
    static constexpr const char* kInputName = "Loopback MIDI In";
    static constexpr const char* kOutputName = "Loopback MIDI Out";
    static constexpr const char* kInputUniqueID = "loopback-midi-in";
    static constexpr const char* kOutputUniqueID = "loopback-midi-out";

    using OV::QSA::MidiDriver<unsigned>::MidiDriver;

    // Every engine created from now on gets its own loopback driver.
    static void install() noexcept { OV::QSA::AudioEngine::setDriverHook(&addTo); }
    static void uninstall() noexcept { OV::QSA::AudioEngine::setDriverHook(nullptr); }
    static void addTo(OV::QSA::AudioEngine& engine) { engine.addMidiDriver(new LoopbackMidiDriver(engine)); }
    // The loopback driver of engine, or null.
    static LoopbackMidiDriver* of(OV::QSA::AudioEngine& engine)
    {
        for (OV::QSA::BaseDriver* driver : engine.getMidiDrivers())
            if (auto* loopback = dynamic_cast<LoopbackMidiDriver*>(driver))
                return loopback;
        return nullptr;
    }

    std::string getName() override { return kDriverName; }
    bool init() override
    {
        plug(OV::QSA::MidiDevice::kInput);
        plug(OV::QSA::MidiDevice::kOutput);
        return true;
    }

    // The listed input (output) device, or null while it is unplugged.
    LoopbackMidiDevice* input() { return find(OV::QSA::MidiDevice::kInput); }
    LoopbackMidiDevice* output() { return find(OV::QSA::MidiDevice::kOutput); }

    // Takes the device away as a hot-unplug does: reported removed, then deleted.
    void unplug(OV::QSA::MidiDevice::eType type)
    {
        if (LoopbackMidiDevice* device = find(type))
            unregisterDeviceByOSHandle(device->handle());
    }
    // Lists a new device object with the same unique id and name under a fresh handle, as the
    // sequencer does when a device comes back; reported added.
    LoopbackMidiDevice* plug(OV::QSA::MidiDevice::eType type)
    {
        const bool isInput = type == OV::QSA::MidiDevice::kInput;
        auto* device = new LoopbackMidiDevice(*this, type, m_nextHandle++, isInput ? kInputUniqueID : kOutputUniqueID,
                                              isInput ? kInputName : kOutputName);
        registerDevice(device);
        return device;
    }

private:
    LoopbackMidiDevice* find(OV::QSA::MidiDevice::eType type)
    {
        std::lock_guard<std::recursive_mutex> guard(listMutex());
        for (Item* item : items()) {
            OV::QSA::MidiDevice* device = item->getDeviceInstance();
            if (device->getType() == type)
                if (auto* loopback = dynamic_cast<LoopbackMidiDevice*>(device))
                    return loopback;
        }
        return nullptr;
    }

    std::atomic<unsigned> m_nextHandle{1};
};

} // namespace tessora::test
