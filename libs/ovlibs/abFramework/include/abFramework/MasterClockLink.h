#pragma once
// OV::AB::MasterClockLink: the master clock that shares tempo and beat phase with other programs on
// the local network through the Ableton Link kit. Each block it reads the session's tempo and the
// beat at the block's output time, starts the transport on a beat in phase with the session and,
// in mode 2, sends MIDI clock, song position, start, continue and stop to the MIDI outputs.
// Joining the network (enabling the session) is not this clock's business: it also works alone.
//
// Time: tick receives the block's time in the audio time base (steady clock); the kit keeps its
// own clock (CLOCK_MONOTONIC_RAW on Linux), which runs at a slightly different rate. Every block
// maps the audio time onto the kit's clock with the two clocks' offset read in that block, so the
// mapping never grows stale over a long run.
//
// Threads: the setters (tempo, meter, start, stop, locate, bar start) run on any thread and only
// post a request to a lock-free pool of 128 nodes (a full pool drops the request); tick alone
// drains it, on the audio thread, and applies it to the captured session state. The loop setters,
// the sync mode and copyStateFrom write the clock directly (the host calls copyStateFrom while no
// block runs). The output latency is atomic. The kit's own network threads live as long as the clock.

#include "abFramework/IndexedPoolQueue.h"
#include "abFramework/MasterClock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace OV::AB {

class MasterClockLink : public MasterClock {
public:
    // One request: only the values that were given are present.
    struct TransportStateChange {
        std::optional<std::uint32_t> numerator;
        std::optional<std::uint32_t> denominator;
        std::optional<bool> running;
        std::optional<BeatTickTime> locate;
        std::optional<BeatTickTime> barStart;
        std::optional<bool> resetPosition;
        std::optional<std::uint32_t> reserved0;
        std::optional<std::uint32_t> reserved1;
        std::optional<float> tempo;
    };

    // Many producers, one consumer; a full pool drops the request.
    using RequestQueue = IndexedPoolQueue<TransportStateChange, 128>;

    // Where a start with other participants lands: the start beat rounded up to a whole beat and
    // to a multiple of the quantum's whole beats, and the beat to request (earlier by the delay
    // compensation, in mode 2); a compensation longer than what is left of the quantum at the
    // block time moves the start one quantum later.
    struct StartPlacement {
        BeatTickTime start;
        BeatTickTime requested;
    };
    static StartPlacement placeStartWithParticipants(const BeatTickTime& start, double quantum, bool sendMidi,
                                                     std::int64_t compensationTicks, std::int64_t ticksToQuantum) noexcept;
    // The same for a locate while a start is pending: only the compensation.
    static StartPlacement placeLocateWithParticipants(const BeatTickTime& start, double quantum,
                                                      std::int64_t compensationTicks, std::int64_t ticksToQuantum) noexcept;
    // Alone: up to the next sixteenth and, with a compensation, the beat that much earlier.
    static StartPlacement placeStartAlone(const BeatTickTime& start, std::int64_t compensationTicks) noexcept;

    MasterClockLink(InterfaceBase* interface, float tempo = 120.0f);
    ~MasterClockLink() override;

    void onSampleRateChanged() override {}
    void setTempo(float bpm) noexcept override;
    void setMeter(std::uint32_t numerator, std::uint32_t denominator) noexcept override;
    float getCurrentOrRequestedTempo() const noexcept override { return m_tempo; }
    std::uint32_t getCurrentOrRequestedNumerator() const noexcept override { return m_meterNumerator; }
    std::uint32_t getCurrentOrRequestedDenominator() const noexcept override { return m_meterDenominator; }
    void doStart() noexcept override;
    void doStop(bool reset) noexcept override;
    void doLocate(const BeatTickTime& time) noexcept override;
    void setBarStart(const BeatTickTime& time) noexcept override;
    void setLoopActive(bool active) noexcept override;
    void setLoopBegin(const BeatTickTime& time) noexcept override;
    void setLoopEnd(const BeatTickTime& time) noexcept override;
    // 2 stays 2; any other mode is 0 (following incoming MIDI clock is not offered).
    void setSyncMode(eSyncMode mode) noexcept override;
    // [audio] Writes only to midiOut; timeNs is the block's output time (steady clock).
    void tick(EventBuffer& input, EventBuffer& midiOut, EventBuffer& instrument, std::uint32_t flags,
              std::uint32_t frames, std::uint64_t timeNs) override;
    void setMasterClockDelayCompensation(std::uint32_t milliseconds) noexcept override;
    double getMasterClockDelayCompensationSamples() const noexcept override;
    double getTicksPerSample() const noexcept override;
    void copyStateFrom(const MasterClock& other) noexcept override;

    // [any] The audio device's output latency; blocks are placed that much later on the session.
    void setDeviceOutputLatency(std::int64_t microseconds) noexcept
    {
        m_deviceOutputLatency.store(microseconds, std::memory_order_relaxed);
    }
    // [control] Clears the kit's host-time filter.
    void resetHostTimeFilter();

    // [any] Queues one request for the next block; false when the pool is full and it is dropped.
    bool post(const TransportStateChange& change) noexcept;
    // Requests dropped because the pool was full.
    std::uint32_t droppedRequests() const noexcept { return m_dropped.load(std::memory_order_relaxed); }
    // [audio] The last block's session beats at its start and end.
    const BeatTickTime& getBlockStartBeat() const noexcept { return m_blockStartBeat; }
    const BeatTickTime& getBlockEndBeat() const noexcept { return m_blockEndBeat; }
    bool isStartPending() const noexcept { return m_startPending; }
    const BeatTickTime& getStartBeat() const noexcept { return m_startBeat; }

protected:
    // [audio] The kit's clock minus the audio time base, both read now (microseconds).
    virtual std::int64_t linkClockOffset() const noexcept;

private:
    struct Kit;
    struct Context;

    void apply(const TransportStateChange& change, Context& context, std::int64_t t0) noexcept;
    void sendMidiClockEvents(EventBuffer& midiOut, std::uint32_t frames) noexcept;
    std::int64_t compensationTicks() const noexcept;
    double quantum() const noexcept;
    std::uint32_t blockFrames(std::uint32_t frames) const noexcept;

    RequestQueue m_requests;
    std::unique_ptr<Kit> m_kit;
    BeatTickTime m_blockStartBeat;
    BeatTickTime m_blockEndBeat;
    BeatTickTime m_midiClockPosition;
    double m_midiClockRemainder = 0.0;
    bool m_startPending = false;
    BeatTickTime m_startBeat;
    bool m_midiStartPending = false;
    bool m_positionReset = false;
    std::atomic<std::int64_t> m_deviceOutputLatency{0};
    std::atomic<std::uint32_t> m_dropped{0};
};

} // namespace OV::AB
