#pragma once
// OV::AB::InterfaceQSA: the stand-alone host's interface between its one instrument (which sees
// it as its InterfaceBase) and the machine's audio and MIDI devices (reached as the audio engine
// of the drivers, through the locked device wrappers). It restores and stores the audio and MIDI
// set-up in the "ZE2 " preferences, maps engine channels to device channels, runs the instrument
// from the device callback (onProcessAudio), carries MIDI between the devices' threads and the
// audio thread through lock-free queues, ticks the master clock, follows devices that come and
// go and forwards its notifications (15708-15713) to registered handlers on the main thread.
//
// Threads: set-up, selection, storing and channel mapping on the main thread, each muting the
// interface (doMute waits for the block in progress) while it works; onProcessAudio on the
// device's audio thread, which only try-locks the processing lock and renders silence when it
// cannot have it or the interface is muted; onProcessMidi on a MIDI device's receive thread;
// device notifications on whatever thread the driver reports from.

#include "abFramework/InterfaceBase.h"
#include "abFramework/MasterClock.h"
#include "abFramework/MidiEventQueue.h"
#include "abFramework/QSA/AudioEngine.h"
#include "abFramework/QSA/LockedDevices.h"
#include "gp/AtomicRegularAllocator.h"
#include "uia/AsyncEventTarget.h"
#include "uia/EventTarget.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace OV::AB {

// One stored MIDI device entry ("ZE2 MidiDevice<n> ...").
struct MidiDeviceInfo {
    std::string uniqueID;
    std::string name;
    std::uint32_t type = 0;
    std::int32_t portID = -1;
    bool matched = false;
};

class InterfaceQSA : public InterfaceBase,
                     public OV::QSA::AudioEngine,
                     public OV::UIA::AsyncEventTarget<OV::UIA::EventTarget> {
public:
    // Notifications posted to the interface itself and forwarded to the handlers.
    enum : std::uint32_t {
        kNotifyAudioDeviceAdded = 15708,
        kNotifyAudioDeviceRemoved = 15709,
        kNotifyAudioDeviceChanged = 15710,
        kNotifyMidiDeviceAdded = 15711,
        kNotifyMidiDeviceRemoved = 15712,
        kNotifyLast = 15713,
    };
    // A device as the lists name it: a number given when the driver announces it, never reused.
    using DeviceID = std::uint64_t;

    struct tMidiDeviceState {
        std::string name;
        std::string uniqueID;
        bool running = false;
    };

    InterfaceQSA(unsigned inputs, unsigned outputs);
    ~InterfaceQSA() override;

    // ---- InterfaceBase ----
    bool init() override;
    void deInit() override;
    // [engine, audio] Queued for the MIDI outputs of the current block; dropped when full.
    bool sendMidiEvent(MidiEvent* event) override;
    void touchAutomationParameter(unsigned, eThread) override {}
    void changeAutomationParameter(unsigned, float, eThread) override {}
    void releaseAutomationParameter(unsigned, eThread) override {}
    void onProgramChange() override {}
    void onProgramNameChange(int) override {}
    void onPresetDataChange() override {}
    void onParameterInfoChange(long, eParameterInfoChange) override {}
    void onLatencyChanged() override {}
    bool getInterfaceTimeInfo(TimeInfo& info) override;

    // ---- set-up (main thread) ----
    // True when the stored audio device was opened and started.
    virtual bool restoreSetup();
    virtual void restoreMidiSetup();
    virtual void restoreMasterClockSetup();
    virtual void storeSetup();
    bool loadChannelConfigFromFile(const std::string& path);
    bool loadChannelConfigFromRegistry();
    bool loadChannelConfig(const std::optional<std::string>& storedName = std::nullopt);
    bool loadChannelConfigFromString(const std::string& text);
    bool storeChannelConfigToRegistry();
    bool storeChannelConfig();
    // The mapping as configuration text ("I0 1,O1 3," or "none").
    std::string channelConfigToString() const;
    // device channel -1: not mapped. False when index is beyond the engine's channels.
    bool setChannelMapping(unsigned index, std::int32_t channel, bool output);
    std::int32_t getChannelMapping(unsigned index, bool output) const;
    bool setSampleRate(unsigned rate);
    // The device's rates the engine supports, in the device's order; empty without a device.
    void getSampleRateList(std::vector<unsigned>& rates);
    static bool isDefaultMasterClockDelayCompensationConfigurationEnabled() noexcept { return s_bMCDCCfgEnabled; }

    // ---- devices (main thread) ----
    void audioDeviceGetDriverList(std::vector<std::string>& drivers);
    // Empty driver: every device.
    void audioDeviceGetIDList(std::map<DeviceID, std::string>& devices, const std::string& driver);
    bool audioDeviceSelectByID(DeviceID id, bool start);
    void midiDeviceGetList(std::vector<LockedMidiDevice*>& devices);
    void registerNotificationHandler(OV::UIA::EventTarget* handler);
    void unregisterNotificationHandler(OV::UIA::EventTarget* handler);
    LockedAudioDevice& audioDevice() noexcept { return *m_pLockedAudioDevice; }
    std::int64_t getOutputLatencyUs() const noexcept { return m_outputLatencyUs.load(std::memory_order_relaxed); }

    // ---- EventTarget: the interface's own notifications, on the main thread ----
    bool onEvent(std::uint32_t eventId, void* eventData) override;

    // ---- AudioEngine ----
    void onProcessAudio(OV::QSA::AudioDevice& device, const AudioBlock& input, std::uint64_t inputTime,
                        AudioBlock& output, std::uint64_t outputTime) override;
    void onProcessMidiSysEx(OV::QSA::MidiDevice& device, const std::shared_ptr<MidiSysExEvent>& event) override;
    void onProcessMidi(OV::QSA::MidiDevice& device, const MidiEvent& event) override;
    void onSampleRateChanged(OV::QSA::AudioDevice& device, unsigned rate) override;
    void onBufferSizeChanged(OV::QSA::AudioDevice& device, unsigned size) override;
    void onAudioDeviceAdded(OV::QSA::AudioDevice& device) override;
    void onAudioDeviceRemoved(OV::QSA::AudioDevice& device) override;
    void onAudioDeviceChanged(OV::QSA::AudioDevice& device) override;
    void onMidiDeviceAdded(OV::QSA::MidiDevice& device) override;
    void onMidiDeviceRemoved(OV::QSA::MidiDevice& device) override;
    bool getNumApplicationOutputs(unsigned& count) override;
    bool getNumApplicationInputs(unsigned& count) override;
    bool getApplicationOutputChannelName(unsigned index, std::string& name) override;
    bool getApplicationInputChannelName(unsigned index, std::string& name) override;
    std::shared_ptr<MasterClock> getMasterClock() override;
    std::shared_ptr<MasterClock> injectMasterClock(std::shared_ptr<MasterClock> clock) override;

    // ---- MIDI and clocks ----
    void midiDeviceStartStopApplyPortID(std::vector<MidiDeviceInfo>& entries, bool start, bool stopOthers,
                                        bool applyPortIds, bool createMissing);
    // [main] Waits for the block in progress.
    void switchClock(std::shared_ptr<MasterClock> clock);
    void setExternalSync(bool on);
    bool isExternalSync() const noexcept { return m_bExternalSync.load(std::memory_order_relaxed); }
    std::shared_ptr<MasterClock> getMidiClock() const { return m_pMidiClock; }
    // Always empty: the network tempo link is not built.
    std::shared_ptr<MasterClock> getLinkClock() const { return m_pLinkClock; }
    const std::vector<tMidiDeviceState>& midiDeviceStates() const noexcept { return m_midiDeviceStates; }

protected:
    // [audio] Internal steps of onProcessAudio.
    void prepareProcessAudio(std::uint32_t frames, std::uint64_t inputTime, std::uint64_t outputTime) noexcept;
    void finishProcessAudio(std::uint64_t outputTime) noexcept;
    // [audio] Under the processing lock: one processed block of onProcessAudio.
    void processBlock(const AudioBlock& input, std::uint64_t inputTime, AudioBlock& output, std::uint64_t outputTime,
                      std::uint32_t frames) noexcept;
    void processInputEvent(const MidiEvent& event) noexcept;
    // switchClock with the processing lock held (the audio thread's block holds it).
    void switchClockLocked(std::shared_ptr<MasterClock> clock);
    // [control] The tempo-link clock places its blocks m_outputLatencyUs later on the session.
    void applyOutputLatencyToLinkClock();
    // Deletes every MIDI device wrapper, head first (no device thread may use them any more).
    void deleteMidiWrappers();
    // Appends to the wrapper list (readers walk it meanwhile); one appending thread at a time.
    void appendMidiWrapper(LockedMidiDevice* wrapper);
    // Queues note-offs and sustain-offs for what a departing MIDI input still held down.
    void endHeldNotes(const OV::QSA::MidiDevice& device);
    // Posts a notification to the interface's own handle (delivered on the main thread).
    void postNotification(std::uint32_t eventId);
    OV::QSA::AudioDevice* currentDevice() const noexcept { return m_pLockedAudioDevice->getAudioDevice(); }
    // Per-product form first, then the preference keys.
    void storeChannelConfigAnywhere();
    // After a deferred load: activates every device channel now mapped in that direction and
    // deactivates those that only `before` mapped.
    void applyChannelActivation(const std::vector<std::int32_t>& before, bool output);

    struct KnownDevice {
        OV::QSA::AudioDevice* device;
        DeviceID id;
    };

    std::vector<OV::UIA::EventTarget*> m_notificationHandlers;
    std::recursive_mutex m_notificationMutex;
    std::vector<KnownDevice> m_audioDevices;
    DeviceID m_nextDeviceID = 1;
    std::shared_timed_mutex m_deviceListMutex;
    std::shared_timed_mutex m_audioDeviceMutex;
    std::shared_timed_mutex m_midiDeviceMutex;
    std::unique_ptr<LockedAudioDevice> m_pLockedAudioDevice;
    std::atomic<LockedMidiDevice*> m_pMidiDevices{nullptr};
    std::vector<std::int32_t> m_inputMapping;
    std::vector<std::int32_t> m_outputMapping;
    // While a whole configuration is loaded, setChannelMapping leaves the device's channels alone;
    // the load then changes only the channels whose state differs (see loadChannelConfigFromString).
    bool m_deferChannelActivation = false;
    // [audio] Per engine channel, the device buffer it is bound to while a block runs (null
    // outside one); sized at construction, so the engine's blocks never point at freed memory.
    std::vector<float*> m_boundInputs;
    std::vector<float*> m_boundOutputs;
    std::atomic<bool> m_bInitialised{false};
    std::atomic<bool> m_bExternalSync{false};
    std::shared_ptr<MasterClock> m_pMasterClock;
    std::mutex m_masterClockMutex; // with the processing lock, guards replacing m_pMasterClock
    std::shared_ptr<MasterClock> m_pMidiClock;
    std::shared_ptr<MasterClock> m_pPendingClock;
    std::shared_ptr<MasterClock> m_pLinkClock;
    std::uint64_t m_blockStartTime = 0;
    std::uint32_t m_blockFrames = 0;
    std::atomic<std::int64_t> m_outputLatencyUs{0};
    MidiEventQueue m_midiInputQueue;
    MidiEventQueue m_midiOutputQueue;
    MidiEventQueue m_deferredMidiQueue;
    OV::GP::Atomic::RegularAllocator m_qsaEventAllocator;
    EventBuffer m_clockEvents;
    EventBuffer m_midiOutEvents;
    EventBuffer m_deviceSendEvents;
    std::function<void(OV::QSA::MidiDevice&, const std::shared_ptr<MidiSysExEvent>&)> m_sysExHandler;
    // The notes and sustain pedals each MIDI input holds down, so that an input that goes away
    // ends them. One slot per input that sent a note (claimed by its receive thread, read and
    // freed when the input is removed); inputs beyond the slots are not followed.
    struct HeldNotes {
        std::atomic<const OV::QSA::MidiDevice*> device{nullptr};
        std::atomic<std::uint64_t> notes[16][2] = {};
        std::atomic<std::uint32_t> sustain{0};
    };
    static constexpr std::size_t kHeldNoteSlots = 16;
    HeldNotes m_heldNotes[kHeldNoteSlots];
    std::vector<tMidiDeviceState> m_midiDeviceStates;

    static inline std::string s_strChannelConfigRegistryProduct;
    static constexpr bool s_bMCDCCfgEnabled = false;
};

// The settings dialog's operations on the host's set-up.
namespace QSAAccess {
unsigned getCurrentSamplerate(InterfaceQSA& host);
void selectFirstDevice(InterfaceQSA& host, const std::string& driver);
std::string getCurrentDriver(InterfaceQSA& host);
std::string getCurrentDevice(InterfaceQSA& host);
void setDeviceByID(InterfaceQSA& host, InterfaceQSA::DeviceID id);
bool setSamplerate(InterfaceQSA& host, unsigned rate);
void setBufferSize(InterfaceQSA& host, unsigned size);
unsigned getCurrentBufferSizeValue(InterfaceQSA& host);
// deviceChannelPlusOne 0: not connected.
bool setMappedChannel(InterfaceQSA& host, unsigned engineChannel, unsigned deviceChannelPlusOne, bool input);
unsigned getInternalChannelsCount(InterfaceQSA& host, bool input);
unsigned getPhysicalChannelsCount(InterfaceQSA& host, bool input);
void openASIOPanel(InterfaceQSA& host, OV::UIA::WindowBase* window);
bool isDeviceUnplugged(InterfaceQSA& host);
bool isDeviceRunning(InterfaceQSA& host);
bool hasControlPanel(InterfaceQSA& host);
void setClockOffset(InterfaceQSA& host, std::int32_t milliseconds);
std::uint32_t getCurrentClockOffset(InterfaceQSA& host);
} // namespace QSAAccess

} // namespace OV::AB
