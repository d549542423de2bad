#pragma once
// ALSA PCM streams, the stand-in for CoreAudio devices: the list of PCM devices ("default" and
// each card's PCM devices), a probe of what one stream of a device offers, and one open stream
// of 32-bit float samples (FLOAT_LE, interleaved) through the plug layer with its start, read,
// write, xrun recovery and linking. Only this layer includes the ALSA headers.
//
// Threads: listDevices and probe on the main thread; a stream is configured on the main thread
// while it is stopped and then read and written by its one audio thread. Never two threads on
// one stream at once: ALSA's own per-stream mutexes are turned off for the process (unless
// LIBASOUND_THREAD_SAFE is set). wait, avail, read, write and recover may block inside ALSA (the
// stream's pacing) and lock what a plug-in locks itself, so the audio thread calls them outside
// its RealtimeScope.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class AlsaPcm {
public:
    enum class Direction { Playback, Capture };

    struct DeviceInfo {
        std::string id;   // what snd_pcm_open takes ("default", "plughw:CARD=Id,DEV=0")
        std::string name; // display name; "default" for the default device
        // The sound card the PCM device belongs to (its id and display name); empty for devices
        // of no card ("default", plug-ins). The PCM devices of one card share its clock.
        std::string card{};
        std::string cardName{};
        bool operator==(const DeviceInfo&) const = default;
    };

    // The devices of this machine: "default" first, then each card's PCM devices in card and
    // device order (through the plug layer, so every device takes float samples). Cards whose
    // control cannot be opened are left out. A test source, when set, answers instead.
    static std::vector<DeviceInfo> listDevices();
    using DeviceListSource = std::vector<DeviceInfo> (*)();
    // Null restores the machine's list. For tests whose machine cannot plug devices.
    static void setDeviceListSource(DeviceListSource source) noexcept;

    // Forgets ALSA's loaded configuration, so that the next open reads the files again (ALSA reads
    // them once per process). For tests that point HOME at a folder with their own .asoundrc;
    // call it while no other thread opens a PCM. Open streams keep the configuration they use.
    static void reloadConfiguration();

    // The sample rates a device may be asked for, in this order.
    static const std::vector<unsigned>& standardRates();

    struct Capabilities {
        unsigned channels = 0;       // at most kMaxChannels; a plug-in that takes any count: 2
        std::vector<unsigned> rates; // the standard rates the device runs at without resampling
        unsigned minPeriod = 0;      // period sizes in frames
        unsigned maxPeriod = 0;
    };
    static constexpr unsigned kMaxChannels = 512;
    // Opens one direction of the device without channel or rate conversion, reads what it
    // offers and closes it again. False when it cannot be opened or takes no float samples.
    static bool probe(const std::string& id, Direction direction, Capabilities& out);

    AlsaPcm() noexcept = default;
    ~AlsaPcm();
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // 0 or a negative error number (as every int result below). Non-blocking; the plug layer
    // converts to what the device takes.
    int open(const std::string& id, Direction direction);
    void close() noexcept;
    bool isOpen() const noexcept { return m_pcm != nullptr; }

    // The samples a configured stream carries.
    enum class Format { Float, S32 };

    // [stopped] Interleaved at exactly rate (resampled by the plug layer when the device runs at
    // another rate), periodFrames per period (the nearest size the device takes) and about
    // `periods` periods of buffer. The sizes granted are read back below. FLOAT_LE, unless the
    // device itself takes S32_LE at this rate and channel count and not FLOAT_LE: then S32_LE,
    // with nothing of the plug layer in between, for the caller to convert (the plug layer's
    // conversion cost about as much as the rest of a small period).
    int configure(unsigned channels, unsigned rate, unsigned periodFrames, unsigned periods);
    Format format() const noexcept { return m_format; }
    unsigned periodFrames() const noexcept { return m_periodFrames; }
    unsigned bufferFrames() const noexcept { return m_bufferFrames; }
    unsigned channels() const noexcept { return m_channels; }

    int prepare() noexcept;
    int start() noexcept;
    int drop() noexcept;
    // Starts this stream together with other (and stops them together); -ENOSYS from plug-ins
    // that cannot (the JACK plug-in): the streams then run apart.
    int link(AlsaPcm& other) noexcept;
    int unlink() noexcept;
    bool isLinked() const noexcept { return m_linked; }

    // [audio] Waits up to timeoutMs for the stream to be ready: 1 ready, 0 timeout, < 0 error.
    int wait(int timeoutMs) noexcept;
    // [audio] Frames that can be read or written now, or a negative error.
    long avail() noexcept;
    // [audio] Frames moved (possibly fewer than asked, 0 when it would block) or a negative
    // error (-EPIPE xrun, -ESTRPIPE suspended). The samples are in the stream's format (an S32
    // stream's words held by their bits in floats' places).
    long readInterleaved(float* samples, unsigned frames) noexcept;
    long writeInterleaved(const float* samples, unsigned frames) noexcept;
    // [audio] snd_pcm_recover, silently: 0 when the stream was brought back (prepared again).
    int recover(int error) noexcept;
    // Frames between the application and the hardware, or a negative error.
    int delay(long& frames) noexcept;
    bool isRunningState() const noexcept;

    static std::string errorText(int error);

private:
    // Opens m_id with the mode's flags beside non-blocking.
    int openWith(int mode);
    // The hardware and software parameters in one format; 0 or a negative error.
    int applyParameters(bool s32, unsigned channels, unsigned rate, unsigned periodFrames, unsigned periods);

    void* m_pcm = nullptr; // snd_pcm_t
    std::string m_id;
    Direction m_direction = Direction::Playback;
    Format m_format = Format::Float;
    bool m_direct = false; // opened without the plug layer's automatic conversions
    unsigned m_periodFrames = 0;
    unsigned m_bufferFrames = 0;
    unsigned m_channels = 0;
    bool m_linked = false;
};

} // namespace platform
