#pragma once
// OV::AB::InterfaceQSA: the stand-alone host's interface to its one instrument. It supplies the
// host operations of InterfaceBase, owns the master clock (also installed as the interface's
// transport) and runs device blocks: under its block lock it applies overload protection, copies
// the device inputs in, fills the block events, calls prepareProcessAudio and processAudio and
// copies the host outputs out.
//
// Threads: processDeviceBlock on the device thread; it only tries the block lock and renders
// silence while the configuring thread holds it (prepareBlocks, sample-rate and IO changes).
// MIDI the instrument sends goes into a bounded single-producer ring (device thread writes, any
// one reader drains with takeSentMidi); a full ring drops the event and counts it.

#include "abFramework/InterfaceBase.h"
#include "abFramework/SyncedClock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/RecursiveMutex.h"

namespace OV::AB {

class InterfaceQSA : public InterfaceBase {
public:
    // The host's transport clock: the device thread advances it by each block.
    class MasterClock : public SyncedClock {
    public:
        explicit MasterClock(InterfaceBase* interface) noexcept : SyncedClock(interface) {}
        // [audio] Before a block: its end position, frames at sampleRate on from the position
        // while running (the position itself while stopped).
        void advance(std::uint32_t frames, std::uint32_t sampleRate) noexcept;
        // [audio] After the block: the position moves to the end; the change mask is cleared.
        void finishBlock() noexcept;
    };

    static constexpr std::size_t kSentMidiCapacity = 256;

    InterfaceQSA(unsigned inputs, unsigned outputs);
    ~InterfaceQSA() override;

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
    // Under the block lock; the host-side blocks keep their prepared size.
    bool init() override;
    void deInit() override;
    void updateIOConfiguration(unsigned inputs, unsigned outputs) override;

    // [stopped] Gives every host-side block buffers for maxFrames device frames; device blocks
    // longer than that are not processed.
    void prepareBlocks(std::uint32_t maxFrames);
    // [stopped] notifySampleRateChange and prepareBlocks under the block lock.
    void changeSampleRate(unsigned deviceRate);

    // [audio] One device block: inputs/outputs hold one pointer per channel (outputs may hold
    // null entries). False (outputs silent) when the block was skipped: lock busy, not running,
    // muted, overloaded, or longer than the prepared size.
    bool processDeviceBlock(const float* const* inputs, float* const* outputs, std::uint32_t frames);

    MasterClock& getMasterClock() noexcept { return *m_masterClock; }
    void setExternalSync(bool on) noexcept { m_externalSync.store(on, std::memory_order_relaxed); }
    bool isExternalSync() const noexcept { return m_externalSync.load(std::memory_order_relaxed); }

    // [any one thread] Takes the oldest MIDI event the instrument sent; false when none.
    bool takeSentMidi(MidiEvent& event) noexcept;
    std::uint32_t droppedSentMidi() const noexcept { return m_droppedMidi.load(std::memory_order_relaxed); }
    std::uint32_t skippedBlocks() const noexcept { return m_skippedBlocks.load(std::memory_order_relaxed); }
    std::uint32_t preparedFrames() const noexcept { return m_preparedFrames; }

    platform::RecursiveMutex& blockLock() noexcept { return m_blockLock; }

private:
    // The overload protection of the block entry; false when the block must not be processed.
    bool passesOverloadProtection(std::uint32_t frames);
    void silence(float* const* outputs, std::uint32_t frames) const noexcept;

    std::shared_ptr<MasterClock> m_masterClock;
    platform::RecursiveMutex m_blockLock;
    std::atomic<bool> m_externalSync{false};
    std::uint32_t m_preparedFrames = 0;
    std::array<MidiEvent, kSentMidiCapacity> m_sentMidi{};
    std::atomic<std::uint32_t> m_sentWrite{0};
    std::atomic<std::uint32_t> m_sentRead{0};
    std::atomic<std::uint32_t> m_droppedMidi{0};
    std::atomic<std::uint32_t> m_skippedBlocks{0};
};

} // namespace OV::AB
