#pragma once
// OV::AB::InterfaceBase: the host side of one instrument, whatever the host. It owns the host-side
// block arrays, the events of the current block and those other threads post for the next one,
// the adaptation between the device rate and a rate the instrument runs at (two converters), the
// per-bus channel muting and connection masks, output clipping, the load measurement and the
// transport clock shared with the instrument. A derived host supplies the pure operations and
// calls prepareProcessAudio and processAudio once per device block, under its own block lock.
//
// Threads: processAudio, prepareProcessAudio, getNextEvent and setupAudioBlocks run on the device
// thread (or on the thread configuring the interface while no block runs). addEvent and the bus
// mask operations may be called from any thread: events go through a lock-free pool and stack,
// mask changes bump an atomic counter that the next block exchanges with 0 before applying them.
// doMute and notifySampleRateChange take the recursive lock; processAudio takes none.

#include "abFramework/ABTypes.h"
#include "abFramework/AudioBlockArray.h"
#include "abFramework/Event.h"
#include "abFramework/EventBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "gp/AtomicRegularAllocator.h"
#include "gp/AtomicStack.h"
#include "platform/RecursiveMutex.h"

namespace OV::AB {

class IInstrument;
class Transport;
class BiDirSampleRateConverter;

// One mask word per bus, each written atomically from any thread and read by the device thread.
// Resized only while no block runs.
class MaskWords {
public:
    void resize(std::size_t count);
    std::size_t size() const noexcept { return m_count; }
    std::atomic<std::uint32_t>& operator[](std::size_t i) noexcept { return m_words[i]; }
    std::uint32_t get(std::size_t i) const noexcept
    {
        return i < m_count ? m_words[i].load(std::memory_order_relaxed) : 0u;
    }

private:
    std::unique_ptr<std::atomic<std::uint32_t>[]> m_words;
    std::size_t m_count = 0;
};

class InterfaceBase {
public:
    static constexpr std::size_t kEventNodeSize = 64;
    static constexpr std::size_t kEventPoolSlots = 1000;
    static constexpr std::size_t kSecondPoolSlots = 10;
    static constexpr float kClipLimit = 1.0f;
    // A block that takes exactly its own duration reads this instant load.
    static constexpr double kLoadScale = 110.0;

    InterfaceBase(unsigned inputs, unsigned outputs);
    virtual ~InterfaceBase();
    InterfaceBase(const InterfaceBase&) = delete;
    InterfaceBase& operator=(const InterfaceBase&) = delete;

    // ---- virtual operations, in slot order ----
    virtual void enableLiveMode(bool) {}
    // [stopped] New channel counts; the blocks are rebuilt.
    virtual void updateIOConfiguration(unsigned inputs, unsigned outputs);
    // [main] False when no instrument is set or its init fails.
    virtual bool init();
    // [main] Deletes the instrument.
    virtual void deInit();
    // [any thread] Running and not muted.
    virtual bool isAudioRunning() const;
    virtual bool sendMidiEvent(MidiEvent* event) = 0;
    virtual void touchAutomationParameter(unsigned index, eThread thread) = 0;
    virtual void changeAutomationParameter(unsigned index, float value, eThread thread) = 0;
    virtual void releaseAutomationParameter(unsigned index, eThread thread) = 0;
    virtual std::uint32_t getAutomationParameterStateFor(unsigned) const { return 0; }
    virtual bool useOutputParameters() const { return false; }
    virtual bool writeOutputParameter(unsigned, float) { return false; }
    virtual bool useBypassParameter() const { return false; }
    virtual void onProcessModeChanged(eProcessMode mode);
    virtual void onProgramChange() = 0;
    virtual void onProgramNameChange(int program) = 0;
    virtual void onPresetDataChange() = 0;
    // parameter -1: all parameters.
    virtual void onParameterInfoChange(long parameter, eParameterInfoChange kind) = 0;
    virtual void onLatencyChanged() = 0;
    virtual bool getHostSupportsOQS1() const { return false; }
    virtual bool notifyOQS1Host(unsigned, void*, unsigned long) { return false; }
    virtual bool getHostSupportsMicroOPI() const { return getHostSupportsOQS1(); }
    virtual bool notifyMicroOPIHost(unsigned kind, void* data, unsigned long size)
    {
        return notifyOQS1Host(kind, data, size);
    }
    // [stopped] Rebuild array with one block per bus the instrument reports, until the
    // interface's channel count is reached.
    virtual void setupInputAudioBlocks(AudioBlockArray& array);
    virtual void setupOutputAudioBlocks(AudioBlockArray& array);
    // [stopped] One mask word per bus of the own arrays; new words 0.
    virtual void updateConnectedStates();
    virtual bool getInterfaceTimeInfo(TimeInfo& info) = 0;
    virtual bool getVendorSpecificPropertyInfo(unsigned number, unsigned long& size, bool& settable);
    virtual bool getVendorSpecificProperty(unsigned number, void* data);
    virtual bool setVendorSpecificProperty(unsigned number, const void* data, unsigned long size);

    // ---- block path [audio] ----
    // Moves the events posted from other threads into the block events, time-scaled while
    // converting. The host calls it after inserting its own events, before processAudio.
    void prepareProcessAudio(std::uint32_t frames) noexcept;
    // One device block: masks, rate conversion, the instrument's processAudio, clipping, load.
    // The host output array's frame count is the block length.
    void processAudio();
    // Reads the block event at frame after the interface's event cursor (see EventBuffer).
    bool getNextEvent(std::uint32_t frame, Event& event, std::int32_t& nextFrame) noexcept;

    // ---- events [any thread] ----
    // Posts an event for the next block. Throws std::bad_alloc when the pool cannot grow.
    void addEvent(const Event& event);
    EventBuffer& getBlockEvents() noexcept { return m_blockEvents; }

    // ---- bus channels [any thread; effective from the next block] ----
    // channel -1 addresses the whole bus.
    void muteOutputBusChannel(unsigned bus, int channel, bool mute);
    void connectInputBusChannel(unsigned bus, int channel, bool connected);
    void connectOutputBusChannel(unsigned bus, int channel, bool connected);
    // [audio or stopped]
    void applyInputBusStates() noexcept;
    void applyOutputBusStates() noexcept;
    // [stopped]
    void setupAudioBlocks();
    void setupIO();

    // ---- control ----
    void doMute(bool mute);
    void enableClipping(bool on) noexcept { m_clipping = on; }
    void enableOverloadDetection(bool on, float threshold) noexcept;
    // [stopped, main] The device runs at deviceRate now; picks the instrument rate.
    void notifySampleRateChange(unsigned deviceRate);
    unsigned findSampleRateFactor(unsigned deviceRate, std::uint32_t& numerator, std::uint32_t& denominator) const;
    bool doesSupportSampleRate(unsigned rate) const;
    void onOPISlotNameChanged() { notifyOQS1Host(6, nullptr, 0); }
    // A rate factor imposed by a host: instrument rate = device rate x numerator / denominator.
    void setForcedFactor(bool on, std::uint32_t numerator, std::uint32_t denominator) noexcept;

    // ---- access ----
    IInstrument* getInstrument() const noexcept { return m_instrument; }
    // [main] Takes ownership; deInit deletes it.
    void setInstrument(IInstrument* instrument) noexcept { m_instrument = instrument; }
    const std::shared_ptr<Transport>& getTransport() const noexcept { return m_transport; }
    void setTransport(std::shared_ptr<Transport> transport) { m_transport = std::move(transport); }
    unsigned getNumInputs() const noexcept { return m_numInputs; }
    unsigned getNumOutputs() const noexcept { return m_numOutputs; }
    unsigned getDeviceSampleRate() const noexcept { return m_deviceRate; }
    unsigned getInstrumentSampleRate() const noexcept { return m_instrumentRate; }
    bool isConverting() const noexcept { return m_converting; }
    bool isEventScaling() const noexcept { return m_eventScaling; }
    double getEventTimeFactor() const noexcept { return m_eventTimeFactor; }
    std::uint32_t getFactorNumerator() const noexcept { return m_factorNumerator; }
    std::uint32_t getFactorDenominator() const noexcept { return m_factorDenominator; }
    bool isUnsupportedRate() const noexcept { return m_unsupportedRate; }
    std::uint32_t getConvertedFrames() const noexcept { return m_convertedFrames; }
    // [audio] The instrument frames of the next device block of hostFrames (the input converter's
    // count while converting).
    std::uint32_t getInstrumentFramesFor(std::uint32_t hostFrames) const noexcept;
    float getSmoothedLoad() const noexcept { return m_smoothedLoad.load(std::memory_order_relaxed); }
    float getInstantLoad() const noexcept { return m_instantLoad.load(std::memory_order_relaxed); }
    bool isClipping() const noexcept { return m_clipping; }
    bool isInitialised() const noexcept { return m_initialised; }
    std::uint32_t getMuteCount() const noexcept { return m_muteCount.load(std::memory_order_relaxed); }
    AudioBlockArray* getHostInputs() const noexcept { return m_hostInputs; }
    AudioBlockArray* getHostOutputs() const noexcept { return m_hostOutputs; }
    AudioBlockArray* getInstrumentInputs() const noexcept { return m_instrumentInputs; }
    AudioBlockArray* getInstrumentOutputs() const noexcept { return m_instrumentOutputs; }
    std::uint32_t getOutputStateChanges() const noexcept { return m_outputStateChanges.load(std::memory_order_relaxed); }
    std::uint32_t getInputStateChanges() const noexcept { return m_inputStateChanges.load(std::memory_order_relaxed); }
    std::uint32_t getOutputMutedMask(unsigned bus) const noexcept;

protected:
    // Nodes of the block events come from and go back to this pool.
    using Allocator = OV::GP::Atomic::RegularAllocator;

    void applyMasks(AudioBlockArray* array, const MaskWords& muted,
                    const MaskWords& disconnected) noexcept;
    // Changes one mask word for channel (-1 = all); true when it changed.
    static bool changeMaskWord(std::atomic<std::uint32_t>& word, int channel, bool set) noexcept;
    // [audio] The converting part of processAudio for hostFrames device frames.
    void convertBlock(std::uint32_t hostFrames);
    void setupConverters();
    void setupBlocks(AudioBlockArray& array, bool input);
    // The instrument takes rate directly or through one of the factors.
    bool supportsRateItself(unsigned rate) const;
    void measureLoad(std::uint64_t elapsedTicks, std::uint32_t frames) noexcept;

    // Fields: written on the thread that configures the interface unless noted.
    std::uint32_t m_numOutputs;
    std::uint32_t m_numInputs;
    std::uint32_t m_reserved0 = 7;
    std::int32_t m_reserved1 = -1;
    Allocator m_eventAllocator;
    EventStack m_pendingEvents;
    EventBuffer m_blockEvents; // device thread
    Allocator m_secondAllocator;
    EventStack m_secondPending;
    EventBuffer m_secondEvents;
    std::uint32_t m_instrumentRate = 44100;
    std::uint32_t m_deviceRate = 44100;
    std::unique_ptr<BiDirSampleRateConverter> m_converters;
    std::uint32_t m_converterInputs = 0;
    std::uint32_t m_converterOutputs = 0;
    std::uint32_t m_convertedFrames = 0; // device thread
    std::shared_ptr<Transport> m_transport;
    platform::RecursiveMutex m_lock;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint32_t> m_muteCount{0};
    IInstrument* m_instrument = nullptr;
    bool m_initialised = false;
    bool m_forcedFactor = false;
    std::uint32_t m_forcedNumerator = 1;
    std::uint32_t m_forcedDenominator = 1;
    bool m_converting = false;
    std::uint32_t m_factorNumerator = 1;
    std::uint32_t m_factorDenominator = 1;
    bool m_unsupportedRate = true;
    std::atomic<float> m_smoothedLoad{0.0f}; // device thread writes, any thread reads
    std::atomic<float> m_instantLoad{0.0f};
    float m_loadFactor;
    bool m_overloadDetection = false;
    float m_overloadThreshold = 0.0f;
    std::uint32_t m_overloadBlocks = 0;
    std::int32_t m_overloadCountdown = 0;
    bool m_clipping = false;
    AudioBlockArray m_ownInputs;
    AudioBlockArray m_ownOutputs;
    AudioBlockArray* m_hostInputs = nullptr;
    AudioBlockArray* m_hostOutputs = nullptr;
    AudioBlockArray* m_instrumentInputs = nullptr;
    AudioBlockArray* m_instrumentOutputs = nullptr;
    // One word per bus; bit c = channel c. Any thread writes (atomically), the device thread reads.
    MaskWords m_inputMuted;
    MaskWords m_outputMuted;
    MaskWords m_inputDisconnected;
    MaskWords m_outputDisconnected;
    std::atomic<std::uint32_t> m_inputStateChanges{0};
    std::atomic<std::uint32_t> m_outputStateChanges{0};
    bool m_eventScaling = false;
    double m_eventTimeFactor = 1.0;
    BufferedEvent* m_eventCursor = nullptr; // device thread
};

} // namespace OV::AB
