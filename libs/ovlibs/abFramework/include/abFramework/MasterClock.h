#pragma once
// OV::AB::MasterClock: the tempo and transport source of the stand-alone host. The host owns one
// current clock, ticks it once per processed block on the audio thread and installs it as the
// interface's transport; tick writes the block's tempo and transport events for the instrument
// and, for clocks that send MIDI clock, for the MIDI outputs.
//
// The base's setters act on the transport at once; a clock that is set from other threads while
// it ticks (MasterClockMidi) takes them as requests and applies them inside tick.
// Musical time: 240,000 ticks per beat, one MIDI clock 10,000 ticks, one song-position unit
// (a sixteenth) 60,000 ticks.

#include "abFramework/Event.h"
#include "abFramework/SyncedClock.h"

#include <atomic>
#include <cstdint>

namespace OV::AB {

class EventBuffer;

// Musical time as one tick count (240,000 a beat) and back; whole beats carry and borrow.
inline std::int64_t totalTicks(const BeatTickTime& time) noexcept
{
    return std::int64_t{time.beat} * BeatTickTime::kTicksPerBeat + time.tick;
}
BeatTickTime beatTickFromTicks(std::int64_t ticks) noexcept;
// The song position (sixteenths) of time: 0 before beat 0.
std::uint32_t songPositionOf(const BeatTickTime& time) noexcept;
// A copy of event carrying time's song position in its data bytes and the ticks below a
// sixteenth in its extra field.
MidiEvent withSongPosition(const MidiEvent& event, const BeatTickTime& time) noexcept;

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

// The stand-alone program's clock: an internal tempo clock that can send MIDI clock, song
// position, start and stop to the MIDI outputs (mode 2) or follow MIDI clock from an input
// (mode 1). Its own position runs on in every block, also while stopped; the exposed positions
// move only while running.
//
// Threads: the setters and getters run on any thread and only store a requested value and raise
// its bit in the atomic request word (the value before the bit, with release); tick [audio]
// takes the whole word with one exchange and applies what it names. Everything else, the follow
// mode and its statistics included, is the audio thread's.
class MasterClockMidi : public MasterClock {
public:
    enum RequestBits : std::uint32_t {
        kRequestTempo = 0x01,
        kRequestMeter = 0x02,
        kRequestStartStop = 0x04,
        kRequestLoop = 0x08,
        kRequestLocate = 0x10,
        kRequestBarStart = 0x20,
    };

    // Tempo estimate over the last four beats of incoming MIDI clock (96 clocks), with the
    // smoothed place of every clock. Audio thread only.
    class SyncStats {
    public:
        static constexpr std::uint32_t kRingSize = 96;
        static constexpr std::uint32_t kNoMinimum = 1000000;

        struct Entry {
            std::int64_t arrival = 0;  // us
            std::int64_t smoothed = 0; // us
            std::uint32_t interval = 0; // us since the clock before
            std::int32_t intervalError = 0; // mean - interval
            std::int32_t deviation = 0; // arrival - predicted
            std::uint32_t frameOffset = 0;
        };

        // Clears everything; the estimate starts at tempo, no start or stop is pending.
        void reset(float tempo) noexcept;
        // [audio] Adds a clock (time in us, frame offset in its block).
        void pushClock(const Event& clock) noexcept;

        float getEstimatedTempo() const noexcept { return m_estimatedTempo; }
        double getMeanInterval() const noexcept { return m_meanInterval; }
        double getStandardDeviation() const noexcept { return m_standardDeviation; }
        std::uint32_t getMinInterval() const noexcept { return m_minInterval; }
        std::uint32_t getMaxInterval() const noexcept { return m_maxInterval; }
        // Intervals in the window.
        std::uint32_t getCount() const noexcept;
        bool hasClocks() const noexcept { return m_clocks != 0; }
        std::uint32_t getCurrentIndex() const noexcept { return m_currentIndex; }
        // The entry of the latest clock.
        const Entry& latest() const noexcept { return m_ring[m_previousIndex]; }

        // Follow-mode state kept with the statistics.
        std::int32_t m_startIndex = -1;
        std::int32_t m_stopIndex = -1;
        BeatTickTime m_songPosition;

    private:
        // Sums, minimum and maximum over the intervals of the window's entries except skip.
        void recomputeSummary(std::uint32_t skip) noexcept;
        void updateEstimate() noexcept;

        Entry m_ring[kRingSize];
        std::uint32_t m_sumIntervals = 0;
        double m_sumSquares = 0.0; // ms^2
        std::uint32_t m_minInterval = kNoMinimum;
        std::uint32_t m_maxInterval = 0;
        double m_meanInterval = 0.0;
        double m_standardDeviation = 0.0;
        std::int32_t m_errorSum = 0;
        std::int32_t m_errorTrend = 0;
        std::int32_t m_deviationSum = 0;
        std::int32_t m_deviationTrend = 0;
        float m_estimatedTempo = 120.0f;
        std::uint32_t m_windowStart = 0;
        std::uint32_t m_previousIndex = 0;
        std::uint32_t m_currentIndex = 0;
        std::uint32_t m_clocks = 0; // since the reset, saturating
    };

    MasterClockMidi(InterfaceBase* interface, float tempo = 120.0f) noexcept;

    void onSampleRateChanged() override;
    void setTempo(float bpm) noexcept override;
    void setMeter(std::uint32_t numerator, std::uint32_t denominator) noexcept override;
    float getCurrentOrRequestedTempo() const noexcept override;
    std::uint32_t getCurrentOrRequestedNumerator() const noexcept override;
    std::uint32_t getCurrentOrRequestedDenominator() const noexcept override;
    void doStart() noexcept override;
    void doStop(bool reset) noexcept override;
    void doLocate(const BeatTickTime& time) noexcept override;
    void setBarStart(const BeatTickTime& time) noexcept override;
    void setLoopActive(bool active) noexcept override;
    void setLoopBegin(const BeatTickTime& time) noexcept override;
    void setLoopEnd(const BeatTickTime& time) noexcept override;
    void tick(EventBuffer& input, EventBuffer& midiOut, EventBuffer& instrument, std::uint32_t flags,
              std::uint32_t frames, std::uint64_t timeNs) override;
    void setMasterClockDelayCompensation(std::uint32_t milliseconds) noexcept override;
    double getTicksPerSample() const noexcept override { return m_ticksPerSample; }
    void copyStateFrom(const MasterClock& other) noexcept override;

    // [audio] The follow mode's block: applies the incoming song position, start, continue,
    // stop and clock messages and leaves the current, block-start and block-end positions set.
    void advanceClockSlaved(const EventBuffer& input, BeatTickTime& blockStart) noexcept;

    const BeatTickTime& getCurrentPosition() const noexcept { return m_current; }
    const BeatTickTime& getSavedPosition() const noexcept { return m_saved; }
    std::uint32_t getClockCounter() const noexcept { return m_clockCounter; }
    const SyncStats& getSyncStats() const noexcept { return m_stats; }
    std::uint32_t getPendingRequests() const noexcept { return m_requests.load(std::memory_order_acquire); }

private:
    void raise(std::uint32_t bits) noexcept { m_requests.fetch_or(bits, std::memory_order_acq_rel); }
    void updateTicksPerSample() noexcept;
    // Moves the current position on by frames at the ticks per sample, carrying the fraction.
    void advanceInternally(std::uint32_t frames) noexcept;
    std::int64_t compensationTicks() const noexcept;
    // The instrument frames of a device block (through the interface's converter when it has one).
    std::uint32_t instrumentFramesOf(std::uint32_t frames) const noexcept;

    BeatTickTime m_current;
    BeatTickTime m_saved;
    std::uint32_t m_clockCounter = 0;
    double m_ticksPerSample = 0.0;
    double m_tickRemainder = 0.0;
    bool m_midiStartPending = false;
    bool m_instrumentStartPending = false;
    std::uint32_t m_deviceFrames = 0; // this block's, for the follow mode

    std::atomic<std::uint32_t> m_requests{0};
    float m_requestedTempo;
    std::uint32_t m_requestedNumerator = 4;
    std::uint32_t m_requestedDenominator = 4;
    bool m_requestedRunning = false;
    bool m_requestedLoopActive = false;
    BeatTickTime m_requestedLocate;
    BeatTickTime m_requestedBarStart;
    BeatTickTime m_requestedLoopBegin;
    BeatTickTime m_requestedLoopEnd;

    SyncStats m_stats;
};

} // namespace OV::AB
