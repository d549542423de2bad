#pragma once
// ov::mantlefx::utility::TempoSyncableLFO<T>: the LFO of the phaser and flanger cores. A phase
// accumulator (0..1) that runs free in Hz or locked to the tempo as note values per cycle, and
// can be steered to the phase a song position implies without jumping: the steering moves the
// phase by at most one catch-up step (half a cycle per second) per tick and spreads the rest.
// Each tick hands out the phase shaped by the owner's shaper.
//
// PhaseOscillator holds the phase mechanics alone (the chorus voices' LFOs use it without sync).
//
// Owned by value by one core; used on the thread that runs it. Nothing allocates.

#include <cmath>
#include <cstdint>
#include <limits>

namespace ov::mantlefx::utility {

enum TempoSyncMode : std::int32_t {
    Straight = 0,
    Dotted = 1,
    Triplet = 2,
    Quintuplet = 3,
    Septuplet = 4,
    Unset = 5,
};

namespace tempo_sync_converters::detail {
inline constexpr double s_frequencyConstants[6] = {1.0, 0.6666666666666666, 1.5, 1.25, 1.75, 0.0};
// No range check: the callers pass modes 0..5.
inline double getFrequencyConstantForMode(TempoSyncMode mode) noexcept
{
    return s_frequencyConstants[mode];
}
} // namespace tempo_sync_converters::detail

namespace randomnumbers {
// [control] A number in 0..1 (1.0 included) from a process-wide minimal-standard generator seeded
// once from /dev/urandom; throws what std::random_device throws when the device cannot be read.
// The one-time set-up is thread-safe, the draws are not synchronised.
float getRandomNumberInRange0to1();
} // namespace randomnumbers

// Phase, increment and the bounded catch-up toward a target phase.
class PhaseOscillator {
public:
    explicit PhaseOscillator(double startPhase = 0.0) noexcept : m_startPhase(startPhase), m_phase(startPhase) {}

    // Ticks per second; rates of 0 or below are ignored. Completes a pending catch-up at once.
    void setTickRate(double rate) noexcept
    {
        if (!(rate > 0.0))
            return;
        m_tickPeriod = 1.0 / rate;
        m_highestFrequency = 1.0 / m_tickPeriod;
        m_phaseIncrement = m_currentFrequency * m_tickPeriod;
        m_catchUpStep = 0.5 * m_tickPeriod;
        m_phase = wrapOnce(m_phase + m_catchUpDirection * m_catchUpRemaining);
        m_catchUpRemaining = 0.0;
        m_catchUpDirection = 1.0;
    }
    // Takes f when 0 <= f <= the tick rate (a NaN fails both tests); true when taken.
    bool acceptFrequency(double f) noexcept
    {
        if (!(f >= 0.0 && f <= m_highestFrequency))
            return false;
        m_currentFrequency = f;
        m_phaseIncrement = m_tickPeriod * f;
        return true;
    }
    // The phase plus offset, wrapped once into 0..1, as the shaper sees it.
    double shaperInput() const noexcept
    {
        double x = m_phase + m_phaseOffset;
        if (!(x < 1.0))
            x -= 1.0;
        return x;
    }
    // One step: increment plus at most one catch-up step.
    void advance() noexcept
    {
        const double c = m_catchUpStep < m_catchUpRemaining ? m_catchUpStep : m_catchUpRemaining;
        m_catchUpRemaining -= c;
        m_phase = wrapOnce(m_phase + m_phaseIncrement + c * m_catchUpDirection);
    }
    // Toward target t the shorter way round: at once when closer than one catch-up step,
    // otherwise the part below one step now and whole steps over the following ticks.
    void steerTo(double t) noexcept
    {
        double d = t - m_phase;
        if (d > 0.5)
            d -= 1.0;
        else if (d < -0.5)
            d += 1.0;
        if (m_catchUpStep > std::fabs(d)) {
            m_phase = t;
            m_catchUpRemaining = 0.0;
            m_catchUpDirection = 1.0;
            return;
        }
        const double direction = std::signbit(d) ? -1.0 : 1.0;
        m_catchUpDirection = direction;
        const double m = std::fmod(d, m_catchUpStep * direction);
        m_phase = wrapOnce(m_phase + m);
        m_catchUpRemaining = std::fabs(d - m);
    }
    // Back at the start phase with no catch-up.
    void restart() noexcept
    {
        m_phase = m_startPhase;
        m_catchUpRemaining = 0.0;
        m_catchUpDirection = 1.0;
    }
    void setPhase(double phase) noexcept
    {
        m_phase = phase;
        m_catchUpRemaining = 0.0;
        m_catchUpDirection = 1.0;
    }
    void setPhaseOffset(double offset) noexcept { m_phaseOffset = offset; }
    // The two values advance moves, put back by an owner that ran the steps itself.
    void setRunState(double phase, double catchUpRemaining) noexcept
    {
        m_phase = phase;
        m_catchUpRemaining = catchUpRemaining;
    }

    double getStartPhase() const noexcept { return m_startPhase; }
    double getPhase() const noexcept { return m_phase; }
    double getPhaseIncrement() const noexcept { return m_phaseIncrement; }
    double getTickPeriod() const noexcept { return m_tickPeriod; }
    double getCurrentFrequency() const noexcept { return m_currentFrequency; }
    double getCatchUpRemaining() const noexcept { return m_catchUpRemaining; }
    double getCatchUpDirection() const noexcept { return m_catchUpDirection; }
    double getCatchUpStep() const noexcept { return m_catchUpStep; }
    double getPhaseOffset() const noexcept { return m_phaseOffset; }

    static double wrapOnce(double p) noexcept
    {
        if (p > 1.0)
            p -= 1.0;
        else if (p < 0.0)
            p += 1.0;
        return p;
    }

private:
    double m_startPhase;
    double m_phase;
    double m_phaseIncrement = 0.0;
    double m_tickPeriod = 0.0;
    // 1 / tick period, the highest frequency taken; a free or synced LFO whose inputs were
    // marked tests it on every tick.
    double m_highestFrequency = std::numeric_limits<double>::infinity();
    double m_currentFrequency = 0.0;
    double m_catchUpRemaining = 0.0;
    double m_catchUpDirection = 1.0;
    double m_catchUpStep = 1.0; // until the first setTickRate
    double m_phaseOffset = 0.0;
};

template <class T>
class TempoSyncableLFO {
public:
    using Shaper = T (*)(T);
    static T identity(T phase) noexcept { return phase; }

    explicit TempoSyncableLFO(double startPhase = 0.0, Shaper shaper = &identity) noexcept
        : m_osc(startPhase), m_shaper(shaper)
    {
    }

    // One step: the shaped phase as it was before the step.
    T tick() noexcept
    {
        updateFrequency();
        const T value = m_shaper(static_cast<T>(m_osc.shaperInput()));
        m_osc.advance();
        return value;
    }

    // Steers a synced LFO to the phase the position (in beats) implies; nothing while free.
    void setSongPosition(double beats) noexcept
    {
        if (m_freeRunning)
            return;
        if (m_inputsChanged) {
            m_frequencies[0] = syncedFrequency();
            m_osc.acceptFrequency(m_frequencies[0]);
        }
        double t = (1.0 / m_tempo) * (beats * 60.0) * m_frequencies[0];
        t -= std::floor(t);
        if (t < 0.0)
            t += 1.0;
        if (!(t >= 0.0 && t <= 1.0))
            return;
        m_osc.steerTo(t);
    }

    void setTickRate(double rate) noexcept { m_osc.setTickRate(rate); }
    void setFreeRunningFrequency(double hz) noexcept
    {
        m_frequencies[1] = hz;
        if (m_freeRunning)
            m_inputsChanged = true;
    }
    void setSyncMode(TempoSyncMode mode) noexcept { storeSynced(m_syncMode, mode); }
    void setSyncNumerator(int n) noexcept { storeSynced(m_syncNumerator, static_cast<std::int32_t>(n)); }
    void setSyncDenominator(int d) noexcept { storeSynced(m_syncDenominator, static_cast<std::int32_t>(d)); }
    void setTempo(double bpm) noexcept { storeSynced(m_tempo, bpm); }

    // Switches between free (true) and synced; a switch to free steers back to the start phase.
    void setFreeRunning(bool freeRunning) noexcept
    {
        if (isFreeRunning() == freeRunning)
            return;
        m_freeRunning = freeRunning ? 1 : 0;
        if (freeRunning)
            steerToStartPhase();
        m_inputsChanged = true;
    }
    // A synced LFO restarts at phase 0; a free one keeps its phase.
    void resetPhase() noexcept
    {
        if (!m_freeRunning)
            m_osc.setPhase(0.0);
    }

    // ---- the parts the phaser drives one by one ----
    // The way of running alone, without steering (the caller steers).
    void setFreeRunningFlag(bool freeRunning) noexcept { m_freeRunning = freeRunning ? 1 : 0; }
    void markInputsChanged() noexcept { m_inputsChanged = true; }
    // To the start phase when it lies in 0..1.
    void steerToStartPhase() noexcept
    {
        const double s = m_osc.getStartPhase();
        if (s >= 0.0 && s <= 1.0)
            m_osc.steerTo(s);
    }
    // The first step of tick: while the inputs are marked changed, the frequency in force is
    // recomputed and taken when acceptable. The mark stays, so a rejected value is taken as soon
    // as it becomes acceptable.
    void updateFrequency() noexcept
    {
        if (!m_inputsChanged)
            return;
        if (!m_freeRunning)
            m_frequencies[0] = syncedFrequency();
        m_osc.acceptFrequency(m_frequencies[m_freeRunning]);
    }

    // constant x denominator x tempo / (240 x numerator): NaN or 0 without a numerator or mode.
    double syncedFrequency() const noexcept
    {
        return 1.0 / ((static_cast<double>(m_syncNumerator) * 4.0 * 60.0) /
                      (tempo_sync_converters::detail::getFrequencyConstantForMode(m_syncMode) *
                       static_cast<double>(m_syncDenominator) * m_tempo));
    }

    bool isFreeRunning() const noexcept { return m_freeRunning != 0; }
    bool inputsChanged() const noexcept { return m_inputsChanged; }
    double getSyncedFrequency() const noexcept { return m_frequencies[0]; }
    double getFreeRunningFrequency() const noexcept { return m_frequencies[1]; }
    double getCurrentFrequency() const noexcept { return m_osc.getCurrentFrequency(); }
    double getPhase() const noexcept { return m_osc.getPhase(); }
    double getTempo() const noexcept { return m_tempo; }
    TempoSyncMode getSyncMode() const noexcept { return m_syncMode; }
    int getSyncNumerator() const noexcept { return m_syncNumerator; }
    int getSyncDenominator() const noexcept { return m_syncDenominator; }
    const PhaseOscillator& oscillator() const noexcept { return m_osc; }
    PhaseOscillator& oscillator() noexcept { return m_osc; }

private:
    template <class V>
    void storeSynced(V& field, V value) noexcept
    {
        field = value;
        if (!m_freeRunning)
            m_inputsChanged = true;
    }

    TempoSyncMode m_syncMode = Unset;
    std::int32_t m_syncNumerator = 0;
    std::int32_t m_syncDenominator = 0;
    double m_tempo = 120.0;
    std::int32_t m_freeRunning = 1;
    double m_frequencies[2] = {0.0, 0.0};
    bool m_inputsChanged = false;
    PhaseOscillator m_osc;
    Shaper m_shaper;
};

} // namespace ov::mantlefx::utility
