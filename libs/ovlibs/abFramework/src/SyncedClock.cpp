#include "abFramework/SyncedClock.h"

namespace OV::AB {

void SyncedClock::setTempo(float bpm) noexcept
{
    if (bpm != m_tempo) {
        m_tempo = bpm;
        m_changeMask |= kTempoChanged;
    }
}

void SyncedClock::setMeter(std::uint32_t numerator, std::uint32_t denominator) noexcept
{
    if (numerator != m_meterNumerator || denominator != m_meterDenominator) {
        m_meterNumerator = numerator;
        m_meterDenominator = denominator;
        m_changeMask |= kMeterChanged;
    }
}

void SyncedClock::doStart() noexcept
{
    if (!m_running) {
        m_running = true;
        m_changeMask |= kStartStopChanged;
    }
}

void SyncedClock::doStop(bool rewind) noexcept
{
    const bool wasRunning = m_running;
    if (wasRunning) {
        m_running = false;
        m_changeMask |= kStartStopChanged;
    }
    if (!wasRunning || rewind) {
        if (m_position.beat != 0 || m_position.tick != 0) {
            m_position = BeatTickTime{};
            m_changeMask |= kPositionChanged;
        }
    }
}

void SyncedClock::doLocate(const BeatTickTime& time) noexcept
{
    if (!m_position.samePlace(time))
        m_changeMask |= kPositionChanged;
    m_position = time;
}

void SyncedClock::setLoopActive(bool active) noexcept
{
    if (active != m_loopActive) {
        m_loopActive = active;
        m_changeMask |= kLoopChanged;
    }
}

} // namespace OV::AB
