/*
 * Converts between a control position, a frequency in Hz and, in tempo sync, an entry of a note
 * list scaled by beatsPerSecond. The setters store frequency first, then call the two-argument
 * setFrequency, which reads it and writes freePosition or syncPosition without changing frequency.
 * syncPosition counts from the start of the list, so unless inverted is set it runs opposite to
 * the control value. A tempo change in sync sends the stored position back through setFrequency to
 * get the new frequency.
 */
#include "dsp/SyncHelper.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

namespace {

constexpr double kLn2 = 0.69314718055994529;
// Offset that puts a position searched towards faster notes just inside its cell's upper edge
// (the single-precision 1e-5).
constexpr double kCellEdge = static_cast<double>(1e-5f);

// MIDI-style pitch of a frequency: 69 at 440 Hz, 12 per octave.
double pitchOf(double hz) { return 12.0 * std::log(hz / 440.0) / kLn2 + 69.0; }

double hzOfPitch(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

// std::clamp without its precondition: a range given upside down yields lo.
double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

void SyncHelper::configureStandardRange() noexcept
{
    minFrequency = minSyncFrequency = static_cast<double>(0.1f);
    maxFrequency = maxSyncFrequency = 10.0;
    curve = kPitch;
    curveParameter = 2.0;
    firstNote = 13;
    lastNote = 34;
    // Count and step must follow the two note limits: 34 - 13 + 1 = 22 cells, each 1/22 wide.
    // noteAtPosition uses the count and setFrequency the step, so a mismatch would make them
    // disagree on where a cell begins.
    noteCount = 22;
    noteStep = 1.0 / 22.0;
    inverted = false;
}

double SyncHelper::noteFrequency(std::int32_t t) const noexcept
{
    // Entries with remainder 1 halve every three indices: 13 gives 8 x beatsPerSecond, 22 gives 1
    // x and 34 gives 1/16 x.
    const std::int32_t q = (22 - t) / 3;
    const std::int32_t r = ((t % 3) + 3) % 3;
    if (r == 1)
        return std::ldexp(1.0, q) * beatsPerSecond;
    // Integer division truncates towards zero, so the exponent needs a correction that depends on
    // the side of 22. This branch rounds down (t = 23: 0 becomes -1), the dotted one rounds up (t
    // = 21: 0 becomes 1).
    if (r == 2)
        return std::ldexp(1.0, t <= 22 ? q : q - 1) * beatsPerSecond * tripletFactor;
    return std::ldexp(1.0, t >= 22 ? q : q + 1) * beatsPerSecond * dottedFactor;
}

std::int32_t SyncHelper::noteAtPosition(double position) const noexcept
{
    if (position == 1.0)
        return lastNote;
    const double t = std::trunc(position * noteCount + firstNote);
    // Positions outside 0..1 (or not a number) select the list's ends rather than notes the
    // list does not hold.
    if (!(t >= firstNote))
        return firstNote;
    if (t >= lastNote)
        return lastNote;
    return static_cast<std::int32_t>(t);
}

double SyncHelper::calcFreqFromInput(double x) const
{
    const double lo = minFrequency;
    const double hi = maxFrequency;
    const double p = curveParameter;
    const double xi = inverted ? 1.0 - x : x;
    switch (curve) {
    case kLinear:
        return lo + (hi - lo) * xi;
    case kPower:
        return lo + (hi - lo) * std::pow(xi, p);
    case kExponential:
        // The upper limit plays no part here: the top of the range is lo x p^2.
        return lo * std::pow(p, 2.0 * xi);
    case kPitch:
        // Linear in pitch, so equal steps of x give equal frequency ratios; halfway between 0.1
        // and 10 Hz lies 1 Hz.
        return hzOfPitch(pitchOf(lo) + (pitchOf(hi) - pitchOf(lo)) * xi);
    case kPitchPower:
        return hzOfPitch(pitchOf(lo) + (pitchOf(hi) - pitchOf(lo)) * std::pow(xi, p));
    case kMapping:
        // The mapping gets x itself, not xi, so inverted has no effect on it. Its first argument
        // selects the direction: 0 for position to Hz, 1 for Hz to position.
        return mappingFunction != nullptr ? static_cast<double>(mappingFunction(0, static_cast<float>(x))) : 0.0;
    case kPeriod:
    case kPeriodPower: {
        double y = inverted ? x : 1.0 - x;
        if (curve == kPeriodPower)
            y = std::pow(y, p);
        return 1.0 / (1.0 / hi + y * (1.0 / lo - 1.0 / hi));
    }
    default:
        return 0.0;
    }
}

double SyncHelper::calcNormalizedFreqFromFreq(double hz) const
{
    const double lo = minFrequency;
    const double hi = maxFrequency;
    const double p = curveParameter;
    double y = 0.0;
    switch (curve) {
    case kLinear:
        y = (hz - lo) / (hi - lo);
        break;
    case kPower:
        y = std::pow((hz - lo) / (hi - lo), 1.0 / p);
        break;
    case kExponential:
        y = 0.5 * std::log10(hz / lo) / std::log10(p);
        break;
    case kPitch:
        y = (pitchOf(hz) - pitchOf(lo)) / (pitchOf(hi) - pitchOf(lo));
        break;
    case kPitchPower:
        y = std::pow((pitchOf(hz) - pitchOf(lo)) / (pitchOf(hi) - pitchOf(lo)), 1.0 / p);
        break;
    case kMapping:
        return mappingFunction != nullptr ? static_cast<double>(mappingFunction(1, static_cast<float>(hz))) : 0.0;
    case kPeriod:
    case kPeriodPower:
        y = (1.0 / hz - 1.0 / hi) / (1.0 / lo - 1.0 / hi);
        if (curve == kPeriodPower)
            y = std::pow(y, 1.0 / p);
        return inverted ? y : 1.0 - y;
    default:
        return 0.0;
    }
    return inverted ? 1.0 - y : y;
}

int SyncHelper::calcNoteFromFreq(double hz) const
{
    if (firstNote > lastNote)
        return hz > 0.0 && firstNote != 0 ? -1 : 0;
    auto listed = [this](std::int32_t t) {
        const double f = noteFrequency(t);
        // In free mode, notes beyond the frequency range count as lying on its edge.
        return tempoSynced ? f : clampTo(f, minFrequency, maxFrequency);
    };
    std::int32_t t = firstNote;
    double ft = listed(t);
    double previous = 0.0;
    // Relies on frequencies falling as the index rises; stops at the first note not above hz, or
    // at the last one.
    while (!(hz >= ft) && t < lastNote) {
        previous = ft;
        ft = listed(++t);
    }
    // Picks the nearer neighbour by distance in Hz: between 6 and 4, 5.5 goes back to the 6 (1.5 >
    // 0.5). A tie stays on the later note.
    if (t != firstNote && hz - ft > previous - hz)
        return t - 1;
    return t;
}

void SyncHelper::setFrequency(bool snap, float hint)
{
    if (!tempoSynced) {
        // A NaN from the inverse curve ends as 0, since clampTo then returns its lower bound.
        freePosition = clampTo(calcNormalizedFreqFromFreq(frequency), 0.0, 1.0);
        return;
    }
    const std::int32_t n = calcNoteFromFreq(frequency);
    // The note's cell in list positions: note 24 of the standard list covers 0.5 to about 0.545. A
    // hint inside it is kept, so a control does not jump to the middle; only the last cell
    // includes its upper border, for position 1.0.
    const double lo = (n - firstNote) * noteStep;
    const double mid = lo + 0.5 * noteStep;
    const double hi = lo + noteStep;
    const double h = hint;
    double pos = mid;
    if (snap)
        pos = n == firstNote ? 0.0 : (n == lastNote ? 1.0 : mid);
    else if (lo <= h && (h < hi || (n == lastNote && h <= hi)))
        pos = h;
    syncPosition = pos;

    // Step through the list until a note lies inside the synced range. The search stays inside
    // the list and never turns back, so it ends after at most one pass over the list, also when
    // no note fits (a tempo of 0 or below, a range narrower than a note step).
    bool movedFaster = false;
    bool movedSlower = false;
    std::int32_t t = noteAtPosition(pos);
    double ft = noteFrequency(t);
    // The first step away from position 1.0 can stay on the last note, hence one more.
    const std::int32_t maxSteps = std::max(lastNote - firstNote + 2, 0);
    for (std::int32_t step = 0; step < maxSteps; ++step) {
        // A lower position means an earlier, faster note.
        if (ft < minSyncFrequency && !movedSlower && t > firstNote) {
            pos -= noteStep;
            movedFaster = true;
        } else if (ft > maxSyncFrequency && !movedFaster && t < lastNote) {
            pos += noteStep;
            movedSlower = true;
        } else {
            break;
        }
        syncPosition = pos;
        t = noteAtPosition(pos);
        ft = noteFrequency(t);
    }
    if (snap || (!movedFaster && !movedSlower))
        return;
    // Without snapping, the position rests on the border through which the search entered the
    // cell. For note 24 that is 0.5 coming from faster notes, or just under 0.545 coming from
    // slower ones; exactly on the upper border, noteAtPosition would pick note 25.
    const std::int32_t m = calcNoteFromFreq(ft);
    const double lowerEdge = (m - firstNote) * noteStep;
    const double upperEdge = (m + 1 - firstNote) * noteStep - kCellEdge;
    if (!inverted)
        syncPosition = movedSlower ? lowerEdge : upperEdge;
    else
        syncPosition = movedSlower ? upperEdge : lowerEdge;
}

void SyncHelper::setFrequency(double normalised)
{
    if (!tempoSynced) {
        frequency = calcFreqFromInput(normalised);
        setFrequency(true, 0.0f);
        return;
    }
    const double p = inverted ? normalised : 1.0 - normalised;
    frequency = noteFrequency(noteAtPosition(p));
    setFrequency(false, static_cast<float>(p));
}

void SyncHelper::setFrequencyHz(double hz)
{
    frequency = tempoSynced ? clampTo(hz, minSyncFrequency, maxSyncFrequency) : clampTo(hz, minFrequency, maxFrequency);
    // In sync the hint of 0 matches only the first note's cell; other notes get the middle of
    // theirs.
    setFrequency(!tempoSynced, 0.0f);
}

void SyncHelper::setTempoSync(bool on)
{
    // Repeating the current mode must not snap a position held inside a cell to its middle.
    if (on == tempoSynced)
        return;
    tempoSynced = on;
    frequency = on ? clampTo(frequency, minSyncFrequency, maxSyncFrequency) : clampTo(frequency, minFrequency, maxFrequency);
    setFrequency(true, 0.0f);
}

void SyncHelper::reselectNote()
{
    // setFrequency applies the same reversal again, so the list position survives (0.25 goes in as
    // 0.75 and returns as 0.25) while frequency takes the new tempo.
    if (tempoSynced)
        setFrequency(inverted ? syncPosition : 1.0 - syncPosition);
}

void SyncHelper::onBPMChanged(double bpm)
{
    // A tempo that is not a number would stick in every later frequency and phase.
    if (!std::isfinite(bpm))
        return;
    beatsPerSecond = bpm / 60.0;
    reselectNote();
}

void SyncHelper::setTempoAndPos(float tempo, float /*position*/, bool /*playing*/)
{
    // This tempo is already in beats per second, unlike the per-minute value onBPMChanged divides
    // by 60.
    const double bps = tempo;
    if (!std::isfinite(bps) || bps == beatsPerSecond)
        return;
    beatsPerSecond = bps;
    if (!tempoSynced)
        return;
    if (!inverted)
        syncPosition = 1.0 - syncPosition;
    setFrequency(syncPosition);
}

} // namespace OV::DSP
