#pragma once
// The master clocks that tie the host's transport to the JACK transport while a JACK device with
// timeline synchronisation is open (the device puts them in place with injectMasterClock and gives
// the previous clock back when it closes; the JackClient keeps that previous clock as its cached
// clock).
//
// JackSyncedMasterClock: the program is JACK's timebase master. The cached clock keeps the tempo
// and position; every request is forwarded to it. The host's tick of this clock ticks the cached
// clock once per JACK cycle (starting or stopping it when another client rolled or stopped the
// transport) and shows its block; JackTimebaseMasterCallback, which JACK calls right after the
// block, publishes the cached clock's bar, beat, tick, meter and tempo to every JACK client.
//
// JackSyncedSlaveClock: follows the JACK transport. tick reads JACK's transport state and position
// each block; the host's own tempo, meter, locate and loop requests have no effect, start and stop
// go to the JACK transport.
//
// Threads: tick and the timebase callback run on JACK's process thread (tick inside the host's
// block, under its processing lock); the setters come from the control thread and reach the
// cached clock, whose own requests make that safe. Each forwarding call holds its own reference
// to the cached clock for the duration of the call.

#include "abFramework/MasterClock.h"

#include <jack/transport.h>

#include <cstdint>

namespace OV::AB {

class JackClient;
class JackSyncedSlaveClock;

class JackSyncedMasterClock : public MasterClock {
public:
    JackSyncedMasterClock(InterfaceBase* interface, JackClient& client) noexcept;

    void onSampleRateChanged() override;
    void setTempo(float bpm) noexcept override;
    void setMeter(std::uint32_t numerator, std::uint32_t denominator) noexcept override;
    float getCurrentOrRequestedTempo() const noexcept override;
    std::uint32_t getCurrentOrRequestedNumerator() const noexcept override;
    std::uint32_t getCurrentOrRequestedDenominator() const noexcept override;
    // [control] Rolls the JACK transport; the timebase callback then starts the cached clock.
    void doStart() noexcept override;
    void doStop(bool reset) noexcept override;
    void doLocate(const BeatTickTime& time) noexcept override;
    void setBarStart(const BeatTickTime& time) noexcept override;
    void setLoopActive(bool active) noexcept override;
    void setLoopBegin(const BeatTickTime& time) noexcept override;
    void setLoopEnd(const BeatTickTime& time) noexcept override;
    void setSyncMode(eSyncMode) noexcept override {}
    // [audio] Brings the cached clock in line with the JACK transport, ticks it into the client's
    // throw-away buffer and shows its block; writes no events of its own.
    void tick(EventBuffer& input, EventBuffer& midiOut, EventBuffer& instrument, std::uint32_t flags,
              std::uint32_t frames, std::uint64_t timeNs) override;
    std::uint32_t getMasterClockDelayCompensation() const noexcept override;
    void setMasterClockDelayCompensation(std::uint32_t milliseconds) noexcept override;
    double getMasterClockDelayCompensationSamples() const noexcept override;
    double getTicksPerSample() const noexcept override;

private:
    JackClient& m_client;
};

class JackSyncedSlaveClock : public MasterClock {
public:
    JackSyncedSlaveClock(InterfaceBase* interface, JackClient& client) noexcept;

    void onSampleRateChanged() override {}
    void setTempo(float) noexcept override {}
    void setMeter(std::uint32_t, std::uint32_t) noexcept override {}
    float getCurrentOrRequestedTempo() const noexcept override { return m_tempo; }
    std::uint32_t getCurrentOrRequestedNumerator() const noexcept override { return m_meterNumerator; }
    std::uint32_t getCurrentOrRequestedDenominator() const noexcept override { return m_meterDenominator; }
    // [control] Roll or stop the JACK transport (the reset flag is not used).
    void doStart() noexcept override;
    void doStop(bool reset) noexcept override;
    void doLocate(const BeatTickTime&) noexcept override {}
    void setBarStart(const BeatTickTime&) noexcept override {}
    void setLoopActive(bool) noexcept override {}
    void setLoopBegin(const BeatTickTime&) noexcept override {}
    void setLoopEnd(const BeatTickTime&) noexcept override {}
    void setSyncMode(eSyncMode) noexcept override {}
    // [audio] The JACK transport's state and position for this block.
    void tick(EventBuffer& input, EventBuffer& midiOut, EventBuffer& instrument, std::uint32_t flags,
              std::uint32_t frames, std::uint64_t timeNs) override;
    std::uint32_t getMasterClockDelayCompensation() const noexcept override { return 0; }
    void setMasterClockDelayCompensation(std::uint32_t) noexcept override {}
    double getMasterClockDelayCompensationSamples() const noexcept override { return 0.0; }
    double getTicksPerSample() const noexcept override { return m_ticksPerSample; }

private:
    friend void jackPositionToABTransport(JackSyncedSlaveClock& clock, const jack_position_t& position,
                                          std::uint32_t frames) noexcept;
    jack_client_t* transportHandle() noexcept;

    JackClient& m_client;
    double m_ticksPerSample = 0.0;
    jack_client_t* m_transportClient = nullptr;
};

// [audio] JACK's position as the clock's tempo, meter and block (start, and end after frames when
// the clock runs). A position without valid bar, beat and tick leaves the clock's musical time as
// it was.
void jackPositionToABTransport(JackSyncedSlaveClock& clock, const jack_position_t& position,
                               std::uint32_t frames) noexcept;

// [audio] JACK's timebase callback while the program is timebase master (argument: the JackClient):
// publishes the cached clock's place.
void JackTimebaseMasterCallback(jack_transport_state_t state, jack_nframes_t frames, jack_position_t* position,
                                int newPosition, void* arg);

} // namespace OV::AB
