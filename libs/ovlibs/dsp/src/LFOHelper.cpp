/*
 * Locks an oscillator phase, kept in a cycle 2 wide, to a song position. The setters run the base
 * class first and then recompute the derived rates that the position lock reads; a new position
 * either sets the phase at once or plans a stepped correction.
 */
#include "dsp/LFOHelper.h"

#include <cmath>

namespace OV::DSP {

void LFOHelper::updateDerived() noexcept
{
    // At a tempo of 0 there are no beats to count cycles over; 0 keeps the position lock finite.
    if (tempoSynced)
        cyclesPerBeat = beatsPerSecond != 0.0 ? frequency / beatsPerSecond : 0.0;
    phaseIncrement = rate > 0.0 ? 2.0 * frequency / rate : 0.0;
}

void LFOHelper::onBPMChanged(double bpm)
{
    SyncHelper::onBPMChanged(bpm);
    updateDerived();
}

void LFOHelper::onPositionChanged(double position, bool playing)
{
    if (!tempoSynced || !playing || positionFollowOff)
        return;
    const double x = position * cyclesPerBeat + 100.0;
    // The fractional part, 1.0 for a whole x whose floor is odd (ties of x - 0.5 go even).
    const double f = x - std::nearbyint(x - 0.5);
    // Maps the cycle fraction to -1..1: 0.25 gives 0.5, while 0.75 gives 1.5 and wraps to -0.5.
    double target = 2.0 * f;
    if (target > 1.0)
        target -= 2.0;
    if (!std::isfinite(target))
        return;
    if (!smoothCorrection) {
        phase = target;
        return;
    }
    double d = target - phase;
    if (!std::isfinite(d)) {
        phase = target;
        correcting = false;
        return;
    }
    // Takes the shorter way round the cycle: from 0.9 to -0.9, d is -1.8 and becomes 0.2.
    if (std::fabs(d) >= 1.0)
        d += d > 0.0 ? -2.0 : 2.0;
    phaseError = d;
    // Truncation turns an error under one step into 0 steps, and the phase then snaps to the
    // target.
    correctionSteps = static_cast<std::int32_t>(std::fabs(d) / kCorrectionStep);
    if (correctionSteps != 0) {
        correctionStep = d > 0.0 ? kCorrectionStep : -kCorrectionStep;
        correcting = true;
    } else {
        phase = target;
        correcting = false;
    }
}

void LFOHelper::setTempoSync(bool on)
{
    if (!tempoSynced)
        correcting = false;
    SyncHelper::setTempoSync(on);
    updateDerived();
}

void LFOHelper::setTempoAndPos(float tempo, float position, bool playing)
{
    SyncHelper::setTempoAndPos(tempo, position, playing);
    // Must come before the position update, which multiplies by cyclesPerBeat.
    updateDerived();
    onPositionChanged(static_cast<double>(position), playing);
}

void LFOHelper::setFrequency(double normalised)
{
    SyncHelper::setFrequency(normalised);
    updateDerived();
}

void LFOHelper::setFrequencyHz(double hz)
{
    SyncHelper::setFrequencyHz(hz);
    updateDerived();
}

} // namespace OV::DSP
