#pragma once
// OV::AB::MasterClock: the tempo and transport source of the stand-alone host. The host owns one
// current clock, ticks it once per processed block on the audio thread and installs it as the
// interface's transport; tick writes the block's tempo and transport events for the instrument
// (and, for clocks that send MIDI clock, for the MIDI outputs).
//
// OV::AB::MasterClockMidi is the program's internal clock: tempo and meter changes reach the
// instrument as a tempo event at the block start, and the position advances with the frames
// while running. Setters from the control thread, tick on the audio thread.

#include "abFramework/SyncedClock.h"

#include <cstdint>

namespace OV::AB {

class EventBuffer;

class MasterClock : public SyncedClock {
public:
    enum eSyncMode : std::uint32_t { kSyncInternal = 0, kSyncFollowMidi = 1, kSyncSendMidi = 2 };
    // tick flags: tempo events, transport events for the instrument.
    static constexpr std::uint32_t kTickTempoEvents = 4;
    static constexpr std::uint32_t kTickTransportEvents = 8;

    explicit MasterClock(InterfaceBase* interface, float tempo = 120.0f) noexcept;
    ~MasterClock() override = default;

    virtual void setSyncMode(eSyncMode mode) noexcept { m_requestedSyncMode = mode; }
    eSyncMode getSyncMode() const noexcept { return m_syncMode; }
    // [audio] One block: input = MIDI that arrived for the clock, midiOut = events for the MIDI
    // outputs, instrument = the engine's block events; timeNs = the block's output time.
    virtual void tick(EventBuffer& input, EventBuffer& midiOut, EventBuffer& instrument, std::uint32_t flags,
                      std::uint32_t frames, std::uint64_t timeNs) = 0;
    virtual std::uint32_t getMasterClockDelayCompensation() const noexcept { return m_delayCompensationMs; }
    virtual void setMasterClockDelayCompensation(std::uint32_t milliseconds) noexcept;
    virtual double getMasterClockDelayCompensationSamples() const noexcept { return m_delayCompensationSamples; }
    virtual double getTicksPerSample() const noexcept;
    // Takes tempo, meter, position, loop, sync mode, compensation and the running state.
    virtual void copyStateFrom(const MasterClock& other) noexcept;
    void onSampleRateChanged() override;

protected:
    unsigned sampleRate() const noexcept;

    eSyncMode m_syncMode = kSyncInternal;
    eSyncMode m_requestedSyncMode = kSyncInternal;
    std::uint32_t m_delayCompensationMs = 0;
    double m_delayCompensationSamples = 0.0;
};

class MasterClockMidi : public MasterClock {
public:
    using MasterClock::MasterClock;

    void tick(EventBuffer& input, EventBuffer& midiOut, EventBuffer& instrument, std::uint32_t flags,
              std::uint32_t frames, std::uint64_t timeNs) override;
};

} // namespace OV::AB
