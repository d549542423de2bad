#pragma once
// OV::QSA::AggregatedDevice: several audio devices driven as one. Its channels are the
// sub-devices' channels side by side, in the order of the sub-device map (ordered by the
// sub-device objects' addresses); one sub-device, the master, gives the whole device its sample
// rate and buffer size. One engine callback, the aggregated cycle, serves every sub-device at
// once: the aggregated blocks point straight at the sub-devices' own sample arrays, so a cycle
// copies nothing. The aggregated device owns its sub-devices.
//
// AggregatedDeviceOS<Handle> is the form a driver lists: it matches the handle of any of its
// sub-devices. AggregationClient<Device> is a sub-device: a driver's device whose callback,
// sample-rate notification and buffer rebuild are forwarded to its aggregated device.
//
// Threads: the operations come from the main thread (through the locked wrappers);
// processSubDevice runs on each sub-device's own I/O thread, onSubDeviceSampleRateChanged on the
// sub-device's notification thread. The recursive lock is held by start, stop, channel
// activation, the sample-rate notification and every sub-device buffer rebuild; the I/O threads
// only try it, and a cycle that cannot get it is skipped. What the I/O threads share without
// the lock (the skip flags, the two cycle time stamps, the running flag, the sub-devices'
// channel presence) is atomic. The sub-device map is filled right after construction and not
// changed afterwards, so the I/O threads read it without the lock.

#include "abFramework/QSA/AudioDevice.h"
#include "abFramework/QSA/Drivers.h"
#include "abFramework/QSA/RecursiveTryMutex.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace OV::QSA {

class AggregatedDevice : public AudioDevice {
public:
    // What the aggregated device keeps for each sub-device.
    struct ClientInfos {
        // The sub-device's next output turn is already covered by a cycle. [I/O threads]
        std::atomic<bool> skipNext{false};
        // The sub-device's blocks have channels, as of the last buffer rebuild; read by the other
        // sub-devices' I/O threads, whose own blocks may be rebuilt meanwhile.
        std::atomic<bool> hasInputs{false};
        std::atomic<bool> hasOutputs{false};
        // onSlaveProcessAudio may do work (see mayDriveAsSlave); fixed at registration.
        bool drivesAsSlave = true;
    };

    // The part of a sub-device that forwards its callback here: it is handed its record once, at
    // registration, so that a turn needs no search for it.
    class Member {
    public:
        explicit Member(AggregatedDevice& aggregated) noexcept : m_aggregated(aggregated) {}
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;

        AggregatedDevice& getAggregatedDevice() const noexcept { return m_aggregated; }
        // Null until registered with the aggregated device named at construction.
        ClientInfos* getClientInfos() const noexcept { return m_infos; }

    protected:
        ~Member() = default;

    private:
        friend class AggregatedDevice;
        AggregatedDevice& m_aggregated;
        ClientInfos* m_infos = nullptr;
    };

    // determineName: the sub-devices' common name replaces name on first use.
    AggregatedDevice(BaseDriver& driver, std::string name, bool determineName);
    // Stops the device when it still runs (a derived form stops in its own destructor first), then
    // deletes every sub-device.
    ~AggregatedDevice() override;

    // ---- AudioDevice, in slot order ----
    std::string getName() override;
    bool open() override;
    void close() override;
    bool start() override;
    void stop() override;
    bool isOpen() override { return m_open.load(std::memory_order_relaxed); }
    bool isRunning() override { return m_running.load(std::memory_order_acquire); }
    // The sum over the sub-devices, at most 512; false (0) when any count fails.
    bool getNumOutputs(unsigned& count) override;
    bool getNumInputs(unsigned& count) override;
    // While running, a sub-device that gains its first active channel is started and one that
    // loses its last is stopped; losing the master's last channel restarts with a new master.
    bool setOutputChannelActive(unsigned channel, bool active) override;
    bool setInputChannelActive(unsigned channel, bool active) override;
    bool getOutputChannelName(unsigned channel, std::string& name) override;
    bool getInputChannelName(unsigned channel, std::string& name) override;
    bool getSampleRateList(std::vector<unsigned>& rates) override;
    bool getSampleRate(unsigned& rate) override;
    bool setSampleRate(unsigned rate) override;
    bool getClockList(std::vector<std::string>&) override { return false; }
    bool getClock(unsigned&) override { return false; }
    bool setClock(unsigned) override { return false; }
    bool hasSelectableClock() override { return false; }
    bool getBufferSize(unsigned& frames) override;
    bool setBufferSize(unsigned& frames) override;
    bool hasSelectableBufferSize() override;
    // The range every sub-device takes; false when one cannot answer (the others still narrow it).
    bool getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum) override;
    // The largest of the sub-devices' latencies, per direction.
    bool getLatency(unsigned& input, unsigned& output) override;
    bool getDeviceOutputLatency(unsigned& frames) override;
    bool hasControlPanel() override { return false; }
    bool openControlPanel(OV::UIA::WindowBase&) override { return false; }
    bool isDefaultOutputDevice() override;
    bool isDefaultInputDevice() override;
    // [stopped or under the lock] Points the aggregated blocks at the sub-devices' arrays.
    bool createProcessBuffer() override;

    // ---- its own operations ----
    // The first open sub-device with an active channel and at least one output becomes the
    // master and gives its rate and buffer size; every other one is no master. False: none.
    bool selectMaster();
    // [audio] A sub-device's callback (its I/O thread); runs a cycle unless the caller's turn is
    // already covered. Never waits. Inline over the caller's own type: a client passing itself
    // (a final class) has its own queries resolved without virtual calls, and a covered turn
    // costs no call at all.
    template <class SubDevice>
    void processSubDevice(SubDevice& subDevice, std::uint64_t inputTime, std::uint64_t outputTime) noexcept
    {
        processSubDevice(subDevice, findInfos(subDevice), inputTime, outputTime);
    }
    // The same with the caller's record already at hand (a Member's, from registration); a null
    // record (a device that is no sub-device of this one) does nothing.
    template <class SubDevice>
    void processSubDevice(SubDevice& subDevice, ClientInfos* own, std::uint64_t inputTime,
                          std::uint64_t outputTime) noexcept;
    // [notification thread] Stops and restarts the running sub-devices around the change and
    // tells the engine the aggregated rate.
    void onSubDeviceSampleRateChanged(AudioDevice& subDevice);
    std::string determineDeviceName();
    // Removes the aggregated device's name (and the blanks after it) from the front of a channel
    // name, when that name is the sub-devices' common name. True when it removed something.
    bool stripDeviceName(std::string& channelName);

    RecursiveTryMutex& lock() noexcept { return m_lock; }
    std::size_t getNumSubDevices() const noexcept { return m_subDevices.size(); }
    // The sub-devices in channel order.
    std::vector<AudioDevice*> getSubDevices() const;

    // Whether a sub-device of static type Device may do anything in onSlaveProcessAudio: false
    // only for a final class that keeps the base's empty one, whose calls nobody could tell from
    // none.
    template <class Device>
    static constexpr bool mayDriveAsSlave() noexcept
    {
        return !std::is_final_v<Device>
            || !std::is_same_v<decltype(&Device::onSlaveProcessAudio), void (AudioDevice::*)()>;
    }

protected:
    // Takes ownership; enters the sub-device with skipNext false, and hands a Member of this
    // device its record. Right after construction only.
    // drivesAsSlave: see mayDriveAsSlave; a cycle calls onSlaveProcessAudio only on such ones.
    void addSubDevice(AudioDevice* subDevice, bool drivesAsSlave = true);

private:
    struct Located {
        AudioDevice* device = nullptr;
        unsigned local = 0;
    };
    // The sub-device holding the aggregated channel, walking with the sub-devices' counts;
    // null when a count fails or the channel lies beyond them all.
    Located locateOutput(unsigned channel);
    Located locateInput(unsigned channel);
    // Reads the sub-device's rate and buffer size into the aggregated ones (each on success).
    void takeRateAndBufferSize(AudioDevice& subDevice);
    // Gives every sub-device the buffer size; a master that takes it reports its own back.
    void spreadBufferSize(unsigned frames);
    AudioDevice* firstSubDevice() const noexcept;
    // ---- the cycle's steps, [audio] ----
    ClientInfos* findInfos(const AudioDevice& subDevice) const noexcept;
    // The rest of a turn, after the master's calls to sub-devices with inputs. master: the
    // caller is the master and some sub-device has slave work (false when none has).
    template <class SubDevice>
    void finishTurn(SubDevice& subDevice, ClientInfos& own, bool master, std::uint64_t inputTime,
                    std::uint64_t outputTime) noexcept;
    // The master's turn when some sub-device may work in onSlaveProcessAudio: those calls first,
    // then the rest of the turn. Out of line, so that the usual turn makes no call before its
    // last step and needs no frame of its own.
    template <class SubDevice>
    [[gnu::noinline]] void driveInputSlavesAndFinishTurn(SubDevice& subDevice, ClientInfos& own,
                                                         std::uint64_t inputTime, std::uint64_t outputTime) noexcept;
    // The master's turn drives every running sub-device that has inputs, itself included.
    void driveInputSlaves() noexcept;
    // Outside a running device: the caller's outputs go silent.
    static void outputSilence(AudioDevice& subDevice) noexcept;
    // Which of a turn's times are its own stamps, the earliest input or latest output so far.
    static constexpr unsigned kStampInput = 1;
    static constexpr unsigned kStampOutput = 2;
    void storeStamps(std::uint64_t inputTime, std::uint64_t outputTime, unsigned stamps) noexcept;
    // The turn is not covered: the engine call (when the lock is free) and the skip flags. The
    // times are the cycle's, taken over from the stamps and the turn's own in registers: a store
    // just before the lock's compare-and-swap would hold it up until the store has drained. A
    // cycle that cannot run leaves the turn's own stamps for the next one.
    void runCycle(ClientInfos& own, bool master, std::uint64_t inputTime, std::uint64_t outputTime,
                  unsigned stamps) noexcept;
    static bool hasActiveChannel(AudioDevice& device);
    static bool hasActiveOutput(AudioDevice& device);
    static bool hasActiveInput(AudioDevice& device);

    std::atomic<bool> m_open{false};
    std::atomic<bool> m_running{false};
    std::map<AudioDevice*, ClientInfos> m_subDevices;
    // The map flattened for the I/O threads, in the map's order: a cycle walks it without
    // chasing tree nodes.
    struct CycleEntry {
        AudioDevice* device;
        ClientInfos* infos;
    };
    std::vector<CycleEntry> m_cycleOrder;
    // The entries whose onSlaveProcessAudio may do work, in the same order: fixed with the map,
    // so the cycle's slave calls walk only these (none for the drivers' own clients).
    std::vector<CycleEntry> m_slaveOrder;
    bool m_hasSlaveWork = false; // m_slaveOrder is not empty
    unsigned m_bufferSize = 512;
    unsigned m_sampleRate = 48000;
    std::string m_name;
    bool m_determineName;
    bool m_nameIsCommon = false;
    RecursiveTryMutex m_lock;
    std::atomic<std::uint64_t> m_minInputTime{0};
    std::atomic<std::uint64_t> m_maxOutputTime{0};
    std::vector<float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
};

template <class SubDevice>
inline void AggregatedDevice::processSubDevice(SubDevice& subDevice, ClientInfos* own, std::uint64_t inputTime,
                                               std::uint64_t outputTime) noexcept
{
    if (own == nullptr) [[unlikely]]
        return;
    // Whether the caller is the master matters only for slave calls: without any, the usual
    // turn does not ask.
    if (m_hasSlaveWork) [[unlikely]] {
        if (subDevice.isMaster())
            driveInputSlavesAndFinishTurn(subDevice, *own, inputTime, outputTime);
        else
            finishTurn(subDevice, *own, false, inputTime, outputTime);
        return;
    }
    finishTurn(subDevice, *own, false, inputTime, outputTime);
}

template <class SubDevice>
void AggregatedDevice::driveInputSlavesAndFinishTurn(SubDevice& subDevice, ClientInfos& own, std::uint64_t inputTime,
                                                     std::uint64_t outputTime) noexcept
{
    driveInputSlaves();
    finishTurn(subDevice, own, true, inputTime, outputTime);
}

template <class SubDevice>
inline void AggregatedDevice::finishTurn(SubDevice& subDevice, ClientInfos& own, bool master,
                                         std::uint64_t inputTime, std::uint64_t outputTime) noexcept
{
    unsigned frames = 0;
    if (!m_running.load(std::memory_order_acquire) || !subDevice.getBufferSize(frames)) [[unlikely]] {
        outputSilence(subDevice);
        return;
    }
    // Plain loads and stores rather than read-modify-write loops: two sub-devices whose turns
    // meet within a few nanoseconds may lose one stamp for that cycle (it then gets a slightly
    // later input or earlier output time), which costs nothing audible, while a locked exchange
    // on every turn costs as much as the rest of the bookkeeping.
    std::uint64_t earliest = m_minInputTime.load(std::memory_order_relaxed);
    unsigned stamps = 0;
    if (subDevice.getInputBlock().getNumChannels() > 0 && (earliest == 0 || inputTime < earliest)) {
        earliest = inputTime;
        stamps = kStampInput;
    }
    if (subDevice.getOutputBlock().getNumChannels() == 0) {
        if (stamps != 0)
            m_minInputTime.store(earliest, std::memory_order_relaxed);
        return;
    }
    std::uint64_t latest = m_maxOutputTime.load(std::memory_order_relaxed);
    if (outputTime > latest) [[likely]] {
        latest = outputTime;
        stamps |= kStampOutput;
    }
    if (!own.skipNext.load(std::memory_order_acquire)) {
        runCycle(own, master, earliest, latest, stamps);
        return;
    }
    storeStamps(earliest, latest, stamps);
    own.skipNext.store(false, std::memory_order_release);
}

inline void AggregatedDevice::storeStamps(std::uint64_t inputTime, std::uint64_t outputTime, unsigned stamps) noexcept
{
    if ((stamps & kStampInput) != 0) [[likely]]
        m_minInputTime.store(inputTime, std::memory_order_relaxed);
    if ((stamps & kStampOutput) != 0) [[likely]]
        m_maxOutputTime.store(outputTime, std::memory_order_relaxed);
}

inline AggregatedDevice::ClientInfos* AggregatedDevice::findInfos(const AudioDevice& subDevice) const noexcept
{
    for (const CycleEntry& entry : m_cycleOrder)
        if (entry.device == &subDevice)
            return entry.infos;
    return nullptr;
}

template <class Handle>
class AggregatedDeviceOS : public AggregatedDevice, public DeviceListItem<AudioDevice, Handle> {
public:
    using AggregatedDevice::AggregatedDevice;
    // Stops here, in the most derived part, so that no sub-device's thread still calls into the
    // device while its parts are taken down.
    ~AggregatedDeviceOS() override { stop(); }

    // Enters the client (owned from now on) and remembers its list item. Before the device is used.
    template <class Client>
    void registerSubDevice(Client* client)
    {
        AudioDeviceOS<Handle>* device = client;
        m_subItems.push_back(device);
        addSubDevice(device, mayDriveAsSlave<Client>());
    }

    bool matchesOSHandle(const Handle& handle) override
    {
        for (DeviceListItem<AudioDevice, Handle>* item : m_subItems)
            if (item->matchesOSHandle(handle))
                return true;
        return false;
    }
    AudioDevice* getDeviceInstance() override { return this; }

private:
    std::vector<DeviceListItem<AudioDevice, Handle>*> m_subItems; // registration order, not owned
};

// A driver's device as a sub-device of an aggregated device (which owns it). Device's
// constructor takes the driver first; the remaining arguments follow the aggregated device.
template <class Device>
class AggregationClient final : public Device, public AggregatedDevice::Member {
public:
    template <class... Args>
    AggregationClient(BaseDriver& driver, AggregatedDevice& aggregated, Args&&... deviceArgs)
        : Device(driver, std::forward<Args>(deviceArgs)...), AggregatedDevice::Member(aggregated)
    {
    }

    // [audio]
    void onProcessAudio(std::uint64_t inputTime, std::uint64_t outputTime) override
    {
        getAggregatedDevice().processSubDevice(*this, getClientInfos(), inputTime, outputTime);
    }
    void onSampleRateChanged() override { getAggregatedDevice().onSubDeviceSampleRateChanged(*this); }
    // The client's arrays and the aggregated blocks pointing at them are rebuilt under one hold of
    // the lock: a cycle on another sub-device's thread never meets freed arrays. The result is the
    // client's own.
    bool createProcessBuffer() override
    {
        AggregatedDevice& aggregated = getAggregatedDevice();
        std::lock_guard<RecursiveTryMutex> guard(aggregated.lock());
        const bool built = Device::createProcessBuffer();
        aggregated.createProcessBuffer();
        return built;
    }
};

} // namespace OV::QSA
