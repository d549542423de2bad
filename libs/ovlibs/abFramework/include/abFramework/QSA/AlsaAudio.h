#pragma once
// The ALSA audio driver and its devices. A sound card's PCM devices share the card's clock: a
// card with more than one PCM device becomes one aggregated device (AggregatedDeviceOS) whose
// sub-devices are AggregationClient<AlsaAudioDevice>, one per PCM device, named after the card;
// a card with one PCM device, "default" and the plug-ins stand alone as one
// OV::QSA::AlsaAudioDevice each (playback and capture of the device linked when ALSA can). A
// device is listed only when it has outputs, a card device when any of its members has; a
// capture-only PCM device takes part in its card's device. A device streams 32-bit floats
// through the plug layer on a real-time thread of its own, converting between the interleaved
// periods and the device's per-channel arrays, and calls onProcessAudio once per period.
//
// Hot-plug: a watch on /dev/snd (none when it does not exist) posts event 11023 to the driver's
// own event handle; on the main thread the driver re-enumerates: gone devices are unregistered,
// new ones are probed by open and close and registered when they have outputs. A card device is
// remembered by its first member: it goes when that member goes, and the members that remain are
// not listed again until they come back themselves.
//
// Threads: construction, init, deInit, enumeration and every device operation on the main thread
// (the device operations through the locked wrappers); each running device's stream thread;
// the driver's watch thread only posts.

#include "abFramework/QSA/AggregatedDevice.h"
#include "abFramework/QSA/Drivers.h"

#include "platform/AlsaPcm.h"
#include "platform/Thread.h"
#include "uia/AsyncEventTarget.h"
#include "uia/EventTarget.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Inotify;
}

namespace OV::QSA {

class AlsaAudioDevice : public AudioDeviceOS<unsigned> {
public:
    // One interleaved hardware buffer: byteSize bytes of 32-bit samples, channels per frame;
    // floats, or with s32 S32_LE words, each held by its bits in a float's place (a stream whose
    // device takes S32 itself: the split and the interleaving convert as the plug layer would).
    struct InterleavedBuffer {
        float* data = nullptr;
        unsigned channels = 0;
        unsigned byteSize = 0;
        bool s32 = false;
    };

    // The buffer size a device starts with (frames per period).
    static constexpr unsigned kDefaultBufferSize = 512;
    // Periods of playback buffer.
    static constexpr unsigned kPeriods = 2;

    AlsaAudioDevice(BaseDriver& driver, unsigned handle, platform::AlsaPcm::DeviceInfo info);
    // Ends the stream thread when it still runs.
    ~AlsaAudioDevice() override;

    std::string getName() override;
    bool open() override;
    void close() override;
    bool start() override;
    void stop() override;
    bool isOpen() override { return m_open; }
    // [any thread] The sub-devices of a card device read each other's state on their threads.
    bool isRunning() override { return m_running.load(std::memory_order_acquire); }
    bool getNumOutputs(unsigned& count) override;
    bool getNumInputs(unsigned& count) override;
    bool getSampleRateList(std::vector<unsigned>& rates) override;
    bool getSampleRate(unsigned& rate) override;
    bool setSampleRate(unsigned rate) override;
    bool getClockList(std::vector<std::string>& names) override;
    bool getClock(unsigned& index) override;
    bool setClock(unsigned index) override;
    bool hasSelectableClock() override { return false; }
    // Inline: an aggregation client's every turn asks it.
    bool getBufferSize(unsigned& frames) override
    {
        frames = m_open ? m_bufferSize : 0;
        return m_open;
    }
    bool setBufferSize(unsigned& frames) override;
    bool hasSelectableBufferSize() override { return true; }
    bool getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum) override;
    bool getLatency(unsigned& input, unsigned& output) override;
    bool getDeviceOutputLatency(unsigned& frames) override;
    bool hasControlPanel() override { return false; }
    bool openControlPanel(OV::UIA::WindowBase& parent) override;
    bool isDefaultOutputDevice() override;
    bool isDefaultInputDevice() override;

    bool matchesOSHandle(const unsigned& handle) override { return handle == m_handle; }

    unsigned getHandle() const noexcept { return m_handle; }
    const std::string& getPcmId() const noexcept { return m_info.id; }
    // Whether playback and capture were started as one (snd_pcm_link accepted); while running.
    bool isLinked() const noexcept { return m_linked; }
    // [any thread] Periods lost to an xrun and recovered since start.
    unsigned getRecoveredXruns() const noexcept { return m_xruns.load(std::memory_order_relaxed); }
    // [any thread] The stream ended on an error it could not recover from.
    bool hasStreamFailed() const noexcept { return m_streamFailed.load(std::memory_order_acquire); }

    // [audio] The two halves of one cycle. copyInput fills the input block from the buffers (a
    // 2-channel buffer split into two channels at once, others channel by channel; a buffer
    // without data uses no channels) and marks the channels as carrying signal; false when a
    // channel array is missing, which ends the cycle. copyOutput interleaves the output block
    // into the buffers (a buffer without data still uses its channels); false likewise.
    static bool copyInput(OV::AB::AudioBlock& block, const InterleavedBuffer* buffers, unsigned count) noexcept;
    static bool copyOutput(const OV::AB::AudioBlock& block, InterleavedBuffer* buffers, unsigned count) noexcept;

    // [audio] One cycle as the stream thread runs it: input, onProcessAudio, output. Null or
    // count-0 buffers skip that direction.
    void processAudio(const InterleavedBuffer* input, unsigned inputCount, std::uint64_t inputTime,
                      InterleavedBuffer* output, unsigned outputCount, std::uint64_t outputTime) noexcept;

    // [stopped] Whether start leaves the stream thread out, so that the caller runs every period
    // itself with runPeriod: for measuring the driver's per-period work on a PCM that never
    // blocks (ALSA's null plug-in), where a stream thread of its own would spin.
    void setCallerDriven(bool callerDriven) noexcept { m_callerDriven = callerDriven; }
    // [audio] One turn of the stream: waits for or reads the period, runs the cycle (inside a
    // RealtimeScope), writes the period. False when the stream should end. While running, on the
    // stream thread, or on the one caller of a caller-driven device.
    bool runPeriod() noexcept;

private:
    static void streamEntry(void* self);
    void streamLoop() noexcept;
    // [audio] Reads or writes one whole period; false when the stream should end.
    bool readPeriod() noexcept;
    bool writePeriod() noexcept;
    bool recoverFrom(platform::AlsaPcm& pcm, long error) noexcept;
    void closeStreams() noexcept;

    unsigned m_handle;
    platform::AlsaPcm::DeviceInfo m_info;
    bool m_open = false;
    std::atomic<bool> m_running{false};
    unsigned m_numInputs = 0;
    unsigned m_numOutputs = 0;
    unsigned m_bufferSize = kDefaultBufferSize;
    unsigned m_sampleRate = 48000;
    unsigned m_minBufferSize = 0;
    unsigned m_maxBufferSize = 0;
    std::vector<unsigned> m_rates;

    platform::AlsaPcm m_playback;
    platform::AlsaPcm m_capture;
    bool m_linked = false;
    std::vector<float> m_playbackData; // one period, interleaved
    std::vector<float> m_captureData;
    platform::ThreadId m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_streamFailed{false};
    std::atomic<unsigned> m_xruns{0};
    std::atomic<unsigned> m_outputDelay{0}; // frames queued before the last period, per the stream thread
    bool m_callerDriven = false;
    // The stream's shape, fixed by start for runPeriod.
    bool m_duplex = false;
    bool m_playing = false;
    InterleavedBuffer m_streamInput;
    InterleavedBuffer m_streamOutput;
    std::uint64_t m_periodUs = 0;
};

class AlsaAudioDriver : public AudioDriver<unsigned>, public OV::UIA::AsyncEventTarget<OV::UIA::EventTarget> {
public:
    static constexpr std::uint32_t kDeviceListChanged = 11023;

    explicit AlsaAudioDriver(AudioEngine& engine);
    ~AlsaAudioDriver() override;

    std::string getName() override { return "ALSA"; }
    // Enumerates, then watches the sound-device folder. True.
    bool init() override;
    // Ends the watch, then removes (announcing) and deletes every device.
    void deInit() override;
    // 11023 re-enumerates on the main thread, one main-queue turn later (outside the event's
    // delivery); other codes are not handled.
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void updateCurrentDeviceList();

    // Enumerated devices that share a clock: a card's PCM devices, or one device of no card.
    struct DeviceGroup {
        std::string card;                 // empty: a device of no card, standing alone
        std::string cardName;
        std::vector<std::size_t> members; // indices into the enumerated list, in its order
    };
    // The groups in the order of their first members; devices of one card form one group
    // wherever they stand in the list.
    static std::vector<DeviceGroup> groupByCard(const std::vector<platform::AlsaPcm::DeviceInfo>& devices);

    // [stopped] The folder whose entries coming and going mean devices came or went; /dev/snd
    // unless a test sets another before init.
    void setWatchFolder(std::string folder) { m_watchFolder = std::move(folder); }
    bool isWatching() const noexcept { return m_watchThread.valid(); }

private:
    unsigned handleFor(const std::string& pcmId);
    // Builds, probes and registers a card device of these members; false when it has no outputs.
    bool registerCardDevice(const DeviceGroup& group, const std::vector<platform::AlsaPcm::DeviceInfo>& devices,
                            const std::vector<unsigned>& handles);
    void startWatch();
    void stopWatch() noexcept;
    static void watchEntry(void* self);
    void watchLoop();

    std::string m_watchFolder = "/dev/snd";
    std::map<std::string, unsigned> m_handles; // PCM id -> handle, never reused for another id
    unsigned m_nextHandle = 1;
    std::vector<unsigned> m_knownDevices;
    std::vector<unsigned> m_groupedDevices; // handles that belong to a card device
    std::unique_ptr<platform::Inotify> m_inotify;
    platform::ThreadId m_watchThread;
    std::atomic<bool> m_watchStop{false};
    std::atomic<bool> m_changePosted{false};
    bool m_initialised = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // expires with the driver
};

} // namespace OV::QSA
