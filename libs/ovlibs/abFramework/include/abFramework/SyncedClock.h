#pragma once
// OV::AB::SyncedClock: the transport clock of a host (tempo, meter, running, loop and position in
// beats and ticks). Every setter records what changed in a change mask; a master clock's tick
// sets the block's positions and what changed in it. Written by the host's device thread and
// by the instrument inside the block; read by the instrument.

#include "abFramework/Transport.h"

#include <cstdint>

namespace OV::AB {

class InterfaceBase;

struct BeatTickTime {
    static constexpr std::int32_t kTicksPerBeat = 240000;

    std::int32_t beat = 0;
    std::int32_t tick = 0;
    double beats = 0.0;

    bool samePlace(const BeatTickTime& other) const noexcept { return beat == other.beat && tick == other.tick; }
};

class SyncedClock : public Transport {
public:
    enum ChangeBits : std::uint32_t {
        kTempoChanged = 0x01,
        kMeterChanged = 0x02,
        kStartStopChanged = 0x04,
        kLoopChanged = 0x08,
        kPositionChanged = 0x10,
    };

    explicit SyncedClock(InterfaceBase* interface = nullptr) noexcept : m_interface(interface) {}

    ~SyncedClock() override = default;

    virtual void setTempo(float bpm) noexcept;
    virtual void setMeter(std::uint32_t numerator, std::uint32_t denominator) noexcept;
    virtual void doStart() noexcept;
    // Stops; a stopped clock, or rewind, moves the position to beat 0 tick 0.
    virtual void doStop(bool rewind) noexcept;
    virtual void doLocate(const BeatTickTime& time) noexcept;
    virtual void setLoopActive(bool active) noexcept;
    virtual void setBarStart(const BeatTickTime& time) noexcept { m_barStart = time; }
    virtual void setLoopBegin(const BeatTickTime& time) noexcept { m_loopBegin = time; }
    virtual void setLoopEnd(const BeatTickTime& time) noexcept { m_loopEnd = time; }

    float getTempo() const noexcept { return m_tempo; }
    std::uint32_t getMeterNumerator() const noexcept { return m_meterNumerator; }
    std::uint32_t getMeterDenominator() const noexcept { return m_meterDenominator; }
    bool isRunning() const noexcept { return m_running; }
    bool isLoopActive() const noexcept { return m_loopActive; }
    const BeatTickTime& getPosition() const noexcept { return m_position; }
    const BeatTickTime& getBarStart() const noexcept { return m_barStart; }
    const BeatTickTime& getLoopBegin() const noexcept { return m_loopBegin; }
    const BeatTickTime& getLoopEnd() const noexcept { return m_loopEnd; }
    const BeatTickTime& getEndPosition() const noexcept { return m_endPosition; }
    std::uint32_t getEndFrames() const noexcept { return m_endFrames; }
    InterfaceBase* getInterface() const noexcept { return m_interface; }
    std::uint32_t getChangeMask() const noexcept { return m_changeMask; }
    void clearChangeMask() noexcept { m_changeMask = 0; }

protected:
    float m_tempo = 120.0f;
    std::uint32_t m_meterNumerator = 4;
    std::uint32_t m_meterDenominator = 4;
    bool m_running = false;
    bool m_loopActive = false;
    BeatTickTime m_position;
    BeatTickTime m_barStart;
    BeatTickTime m_loopBegin;
    BeatTickTime m_loopEnd;
    BeatTickTime m_endPosition;
    std::uint32_t m_endFrames = 0;
    InterfaceBase* m_interface;
    std::uint32_t m_reserved0 = 0;
    std::uint32_t m_reserved1 = 0;
    std::uint32_t m_changeMask = 0;
};

} // namespace OV::AB
