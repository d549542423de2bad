#pragma once
// OV::AB::MasterClock: the tempo and transport source of the stand-alone host. The host owns one
// current clock, ticks it once per processed block on the audio thread and installs it as the
// interface's transport; tick writes the block's tempo and transport events for the instrument
// and, for clocks that send MIDI clock, for the MIDI outputs.
//
// Setters are requests from any thread; a clock applies them inside tick on the audio thread.
// Musical time: 240,000 ticks per beat, one MIDI clock 10,000 ticks, one song-position unit
// (a sixteenth) 60,000 ticks.

#include "abFramework/Event.h"
#include "abFramework/SyncedClock.h"

#include <cstdint>

namespace OV::AB {

class EventBuffer;

// A block's stretch of musical time.
struct BeatTickRange {
    BeatTickTime start;
    BeatTickTime end;
    std::uint32_t frames = 0;
    double framesPerBeat = 0.0;
};

// The system real-time messages a clock writes (port -1: all MIDI outputs).
namespace midi_event {
extern const MidiEvent clock;
extern const MidiEvent start;
extern const MidiEvent resume;
extern const MidiEvent stop;
extern const MidiEvent songPos;
} // namespace midi_event

class MasterClock : public SyncedClock {
public:
    enum eSyncMode : std::uint32_t { kSyncInternal = 0, kSyncFollowMidi = 1, kSyncSendMidi = 2 };
    // tick flags: tempo events, transport events for the instrument.
    static constexpr std::uint32_t kTickTempoEvents = 4;
    static constexpr std::uint32_t kTickTransportEvents = 8;

    explicit MasterClock(InterfaceBase* interface, float tempo = 120.0f) noexcept;
    ~MasterClock() override = default;

    void onSampleRateChanged() override;
    void setTempo(float bpm) noexcept override;
    void setMeter(std::uint32_t numerator, std::uint32_t denominator) noexcept override;
    virtual float getCurrentOrRequestedTempo() const noexcept;
    virtual std::uint32_t getCurrentOrRequestedNumerator() const noexcept;
    virtual std::uint32_t getCurrentOrRequestedDenominator() const noexcept;
    void doStart() noexcept override;
    void doStop(bool reset) noexcept override;
    void doLocate(const BeatTickTime& time) noexcept override;
    void setBarStart(const BeatTickTime& time) noexcept override;
    void setLoopActive(bool active) noexcept override;
    void setLoopBegin(const BeatTickTime& time) noexcept override;
    void setLoopEnd(const BeatTickTime& time) noexcept override;
    virtual void setSyncMode(eSyncMode mode) noexcept { m_requestedSyncMode = mode; }
    // [audio] One block: input = MIDI that arrived for the clock, midiOut = events for the MIDI
    // outputs, instrument = the engine's block events; timeNs = the block's output time
    // (steady clock).
    virtual void tick(EventBuffer& input, EventBuffer& midiOut, EventBuffer& instrument, std::uint32_t flags,
                      std::uint32_t frames, std::uint64_t timeNs) = 0;
    virtual std::uint32_t getMasterClockDelayCompensation() const noexcept { return m_delayCompensationMs; }
    virtual void setMasterClockDelayCompensation(std::uint32_t milliseconds) noexcept;
    virtual double getMasterClockDelayCompensationSamples() const noexcept { return m_delayCompensationSamples; }
    virtual double getTicksPerSample() const noexcept;
    // Takes tempo, meter, position, loop, sync mode, compensation and the running state.
    virtual void copyStateFrom(const MasterClock& other) noexcept;

    eSyncMode getSyncMode() const noexcept { return m_syncMode; }

    // [audio] Clock events over range into events (toMidiOutputs: every clock, port -1; else only
    // while running and at beat 0 or later, each with its song position), crossing the loop when
    // it is active. Returns the ticks to take off the position for the loop wraps.
    static std::int64_t generateClockEvents(const BeatTickRange& range, EventBuffer& events, bool toMidiOutputs,
                                            bool running, bool loopActive, const BeatTickTime& loopBegin,
                                            const BeatTickTime& loopEnd) noexcept;

protected:
    unsigned sampleRate() const noexcept;

    eSyncMode m_syncMode = kSyncInternal;
    eSyncMode m_requestedSyncMode = kSyncInternal;
    std::uint32_t m_delayCompensationMs = 0;
    double m_delayCompensationSamples = 0.0;
};

class MasterClockMidi : public MasterClock {
public:
    MasterClockMidi(InterfaceBase* interface, float tempo = 120.0f) noexcept;

    void tick(EventBuffer& input, EventBuffer& midiOut, EventBuffer& instrument, std::uint32_t flags,
              std::uint32_t frames, std::uint64_t timeNs) override;
};

} // namespace OV::AB
