#pragma once
// BInstrument: one sampler instance as the host layer sees it. It is the engine itself (BEngine,
// its first base), the instrument the host interface drives (OV::AB::IInstrument, with 512 host
// automation parameters) and an event target that receives its 10-second statistics timer. The
// application creates it on the stand-alone host interface and hands it to that interface,
// which owns it from then on (InterfaceBase::deInit deletes it).
//
// Threads: processAudio runs on the device thread only, guarded against re-entry by a flag (not
// a lock), and allocates nothing. setParameterValue runs on the thread that delivers host
// parameter changes and on the device thread for the parameter events of a block. The name,
// value and info queries run on the host's threads and read the bindings without a lock.
// onAudioReset, init, deInit and the configuration notices run on the main thread.

#include "Engine/EngineCore/BEngine.h"

#include "abFramework/IInstrument.h"
#include "uia/EventTarget.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class BAutomationObject;
class BEngineKeyboardUI;
namespace OV::AB {
class InterfaceQSA;
class SyncedClock;
class Transport;
} // namespace OV::AB

class BInstrument : public BEngine, public OV::AB::IInstrument, public OV::UIA::EventTarget {
public:
    static constexpr int kNumHostAutomationParameters = 512;
    // Host parameters the engine takes changes for (the automation mask's width).
    static constexpr int kNumHostParameterAddresses = 1024;
    static constexpr float kOverloadThreshold = 85.0f;
    static constexpr std::uint32_t kStatisticsPeriodMs = 10000;
    // A binding the host moved less than this long ago reads back what the host set.
    static constexpr std::int64_t kHostTouchHoldMs = 501;
    static constexpr std::uint32_t kMaxSubBlockFrames = 1024;

    // [main] The engine, the instrument interface on `interface` and the event target; takes
    // the interface's master clock and transport, switches its clipping on and its overload
    // detection off, and counts the instance in the usage statistics.
    explicit BInstrument(OV::AB::InterfaceBase* interface);
    ~BInstrument() override;

    // ---- engine operations --------------------------------------------------------------------
    // [audio] A 40-byte MIDI event (port -1) at `frame` of the current host block, to the host.
    void SendMIDI(int status, int data1, int data2, unsigned int frame) override;
    // [any thread] Through the instrument interface to the host: touch, change, release.
    void SendHostAutomation(std::uint16_t parameter, float value, HostAutomationAction action,
                            OV::AB::eThread thread) override;
    void EnableABOverloadDetection(bool enable) override;
    // ---- stand-alone I/O (BInstrumentIO.cpp) ----
    static constexpr int kNumMidiInPorts = 4;
    // At most this many device outputs are offered to the engine's outputs.
    static constexpr int kMaxPhysChannels = kMaxOutputChannels;
    // [main] Per engine MIDI port: the name of the first MIDI input the host assigned to it,
    // followed by " + others" when there are more; "not available" when there is none.
    void IO_GetMIDIInChannelNames(std::array<std::string, kNumMidiInPorts>& names);
    // [main] Once the defaults are set up: connects host channel i to device output i when the
    // multi's routing uses channel i and the device has it, every other channel to none; records
    // that in outputConnected and tells the form manager. Mutes the interface meanwhile.
    void UpdateOutputConnection() override;
    // [main] "<channel + 1> - <device name of the output>"; the name is empty for an unnamed one.
    std::string IO_GetPhysChannelOutName(int channel);
    // [main] The device's outputs, at most kMaxPhysChannels; 0 when it cannot tell.
    int IO_GetNumPhysChannels() const;
    // ---- end of stand-alone I/O ----
    bool GetShowProgressDialog() override { return true; }
    float IO_GetCPUUsage() override;

    // ---- instrument interface -----------------------------------------------------------------
    bool init() override;
    void deInit() override;
    // [audio] One host block over the output block array and the interface's block events.
    void processAudio() override;
    void onIOConfigChanged() override;
    void onIOStateChanged() override {}
    void onSampleRateChanged(unsigned rate) override;
    // [main] Mutes the interface and suspends the engine, resets the master effects and clears
    // the output channel buffers, then resumes and unmutes.
    void onAudioReset() override;
    void onAudioProcessingStart() override;
    void onAudioProcessingStop() override;
    void onProcessModeChanged(OV::AB::eProcessMode mode) override;
    bool doesSupportSampleRate(unsigned) override { return true; }
    bool onCPUOverload() override { return false; }
    std::uint32_t getLatency() const override { return 0; }
    bool getOutputBusProperties(unsigned bus, OV::AB::BusProperties& properties) const override;
    void getProgramName(int program, std::string& name) const override;
    void getParameterName(unsigned parameter, int maxLength, std::string& name) const override;
    bool getParameterInfo(unsigned parameter, OV::AB::ParameterInfo& info) const override;
    float getParameterValue(unsigned parameter) const override;
    void setParameterValue(unsigned parameter, float value, OV::AB::eThread thread) override;
    bool getParameterAsString(unsigned parameter, float value, std::string& text) const override;
    bool getMidiPortNames(std::map<int, std::string>& names, bool output) const override;
    // ---- host chunks (BInstrumentChunks.cpp) ----
    // [any thread] The whole multi as a preset-item repository at the stream's position, with
    // background loading held off meanwhile; false, with nothing written, while a patch loads or
    // when saving fails. The preset flag is not used.
    bool getChunk(OV::GP::MemoryStream& stream, bool isPreset) const override;
    // [any thread; the load runs on the GUI thread, the caller waits for it] Empties the multi
    // and loads the block from the stream's position: a repository through LoadPatchMem (its
    // result), otherwise a plain patch image through LoadPatchMemInt, or kept until the dialogs
    // object exists (true either way). Throws std::runtime_error when no semaphore can be had.
    bool setChunk(OV::GP::MemoryStream& stream, bool isPreset) override;
    // [control] A repository with the snapshot of the hardware-integration instrument: kOVSSuccess,
    // or kOVSFailure without that instrument or when packing or saving fails.
    int getPresetChunkOVS(OV::GP::MemoryStream& stream) const override;
    // [control] A preset reference (OVSChunkHeader, AbsolutePresetReference) loaded through
    // loadOVSPreset: kOVSWrongHeader unless the header's second word is 1 (nothing else
    // happens then), kOVSFailure for an unreadable reference or a failed load, kOVSSuccess, or
    // kOVSLoadedWithResult1.
    int setPresetChunkOVS(OV::GP::MemoryStream& stream) override;
    // ---- end of host chunks ----

    // [main] The statistics timer's tick reports the slots in use; always true.
    bool onEvent(std::uint32_t eventId, void* eventData) override;

    // [audio] Once per host block: drives the master clock from the master tempo unless the
    // external tempo is followed, and tells the engine when the transport's tempo moved.
    void DoSyncTempo(unsigned frames);

    // ---- block arithmetic (pure) --------------------------------------------------------------
    // A host block of more than kMaxSubBlockFrames runs as ceil(frames / 1024) sub-blocks of
    // ceil(frames / count) frames, the last taking what remains.
    struct SubBlockSplit {
        std::uint32_t count = 1;
        std::uint32_t length = 0;
    };
    static SubBlockSplit SplitHostBlock(std::uint32_t frames) noexcept;
    // Beats from a to b (ticks of kTicksPerBeat); negative when b lies before a, which callers
    // treat as an empty span.
    static double BeatsBetween(std::int32_t aBeat, std::int32_t aTick, std::int32_t bBeat, std::int32_t bTick) noexcept;
    // A position in beats as beat and tick (rounded to the nearest tick, carried and borrowed);
    // from 2^31 beats on, beat 0x7FFFFFFF tick 0.
    static void SplitBeatPosition(double position, std::int32_t& beat, std::int32_t& tick) noexcept;

    // ---- host parameters ----------------------------------------------------------------------
    // The binding that stands for host parameter p: the first binding of the first slot (in slot
    // order) that holds an instrument and has one for p; null when p is unassigned.
    BAutomationObject* FindHostBinding(unsigned parameter) const noexcept;

    // The output channel count the host interface reported last (onIOConfigChanged).
    std::uint32_t numOutputChannels() const noexcept { return m_numOutputChannels; }
    OV::UIA::HEventTimer statisticsTimer() const noexcept { return m_statisticsTimer; }
    // Whether a block is inside processAudio right now.
    bool isInsideProcessAudio() const noexcept { return m_insideProcessAudio; }

    // The hardware keyboard display, built by init when the host has a hardware keyboard; null
    // otherwise.
    BEngineKeyboardUI* keyboardDisplay() const noexcept { return m_keyboardDisplay.get(); }

    // Test seam, null in the product: called on the device thread just before each sub-block
    // runs with its length, when its transport record and outputFrameOffset are set.
    using SubBlockObserver = void (*)(void* context, const BInstrument& instrument, std::uint32_t frames);
    SubBlockObserver subBlockObserver = nullptr;
    void* subBlockObserverContext = nullptr;

private:
    // [audio] One engine block of `frames` frames at the current output frame offset.
    void runSubBlock(float** channels, std::uint32_t frames);
    // [audio] The block's host events: MIDI to the intake, parameter changes to the bindings;
    // first those held from blocks that were held off, at the block's first frame.
    void readHostEvents();
    // [audio] A block held off while a synced job runs on another thread: silence on every host
    // channel, its host events kept for the next block, nothing of the engine touched.
    void heldOffBlock(OV::AB::AudioBlockArray& outputs) noexcept;
    // [audio] Hands take(event, frame) the block's MIDI and parameter events that the engine
    // takes, in order.
    template <class Take>
    void forEachHostEvent(Take&& take);
    // Slots whose container holds at least one instrument.
    std::uint32_t slotsInUse() const noexcept;
    // [audio] Takes the host's current transport (and, in the stand-alone host, master) clock.
    void followHostClock() noexcept;

    OV::AB::InterfaceQSA* m_qsa = nullptr;
    OV::AB::SyncedClock* m_masterClock = nullptr;
    OV::AB::SyncedClock* m_transportClock = nullptr;
    OV::AB::Transport* m_followedTransport = nullptr; // what m_transportClock was taken from
    std::uint32_t m_numOutputChannels = 0;
    OV::UIA::HEventTimer m_statisticsTimer = nullptr;
    // [audio] Set while a block runs; a block that finds it set returns at once.
    bool m_insideProcessAudio = false;
    // [audio] Host events of held-off blocks, in arrival order, for the next block that runs.
    // Bounded: past the capacity they are dropped and counted, as a full event pool drops them.
    struct HeldHostEvent {
        std::uint32_t kind;
        std::int32_t port;
        std::uint32_t word;
    };
    static constexpr std::size_t kMaxHeldHostEvents = 256;
    std::array<HeldHostEvent, kMaxHeldHostEvents> m_heldHostEvents{};
    std::size_t m_numHeldHostEvents = 0;

public:
    // Host events dropped because the held events filled up (read by tests and diagnostics).
    std::atomic<std::uint32_t> droppedHeldHostEvents{0};

private:
    // Set once the stand-alone output configuration is loaded (the first bus query).
    mutable bool m_outputDefaultsLoaded = false;
    std::unique_ptr<BEngineKeyboardUI> m_keyboardDisplay;
};
