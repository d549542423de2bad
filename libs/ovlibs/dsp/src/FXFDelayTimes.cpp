// FXFDelay: note values, time-mode switches, tempo and the three chains' time setters.
#include "dsp/FXFDelay.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

namespace {

// The notes of a mode run from lo + 1 to hi, eight in each synced mode; lo itself is only the zero
// point for offsets. The base note lasts 60000 / tempo ms times factor, and each step up from it
// doubles the length.
struct NoteRange {
    FXFDelay::NoteValues lo, hi;
    int base;
    double factor;
};

NoteRange rangeOf(FXFDelay::TimeModes mode) noexcept
{
    switch (mode) {
    case FXFDelay::Straight: return {0, 8, 5, 1.0};
    case FXFDelay::Dotted: return {20, 28, 25, 1.5};
    case FXFDelay::Triplet: return {10, 18, 15, 0.6666666666666666};
    default: return {0, 0, 0, 0.0};
    }
}

double clampTime(double ms) noexcept
{
    return std::min(std::max(ms, 0.0), FXFDelay::s_fMaxDelayTimeMs);
}

} // namespace

// Tempo counts base notes per minute. At 120, Straight note 5 gives 1000 / (1 * 120 / 60) = 500
// ms, note 4 gives 250 ms and note 8 gives 4000 ms. Free has no note length and returns 0.
double FXFDelay::noteDurationMs(NoteValues note, TimeModes mode) const noexcept
{
    if (mode == Free)
        return 0.0;
    const NoteRange r = rangeOf(mode);
    return 1000.0 / (std::exp2(static_cast<double>(r.base - note)) * tempo / 60.0) * r.factor;
}

FXFDelay::NoteValues FXFDelay::mapDelayTimeNormalizedToNoteValue(double x, TimeModes mode, bool limit) const noexcept
{
    const NoteRange r = rangeOf(mode);
    // Splits 0..1 into eight equal steps: Straight at 0.5 gives 0 + 1 + 4 = 5. Exactly 1.0 is
    // taken apart because the formula would give hi + 1.
    NoteValues n = x == 1.0 ? r.hi : r.lo + 1 + static_cast<NoteValues>((r.hi - r.lo) * x);
    if (mode == Free)
        return n;
    if (limit) {
        // Steps down to the longest note that fits the maximum delay at this tempo. The shortest
        // note is returned even if it is too long as well, so callers still clamp the time.
        while (noteDurationMs(n, mode) > s_fMaxDelayTimeMs) {
            --n;
            if (n <= r.lo)
                return r.lo + 1;
        }
    }
    return n;
}

FXFDelay::NoteValues FXFDelay::calculateNewNote(NoteValues note, TimeModes toMode, TimeModes fromMode) const noexcept
{
    // The offset from lo carries the position between modes: Dotted 25 has offset 5 and becomes
    // Straight 5 or Triplet 15.
    NoteValues offset = fromMode == Free ? 0 : note - rangeOf(fromMode).lo;
    NoteValues n = (toMode == Free ? 0 : rangeOf(toMode).lo) + offset;
    if (toMode == Free)
        return n;
    for (;;) {
        if (noteDurationMs(n, toMode) <= s_fMaxDelayTimeMs)
            return n;
        // Offset and note fall together, so when the offset reaches 0 the note still stands at lo
        // + 1, the shortest one, and is returned whatever its length.
        --offset;
        if (offset <= 0)
            return n;
        --n;
    }
}

// Inverse of mapDelayTimeNormalizedToNoteValue for notes lo + 1 to hi. Inner notes give the middle
// of their step, so rounding can't tip them into a neighbour: Straight 5 gives 4.5 / 8 = 0.5625,
// which maps back to 5. The outer notes give the ends of the range.
float FXFDelay::noteToRaw(NoteValues note, TimeModes mode) noexcept
{
    const NoteRange r = rangeOf(mode);
    if (note == r.hi)
        return 1.0f;
    if (note == r.lo + 1)
        return 0.0f;
    return static_cast<float>((note - r.lo - 0.5) / 8.0);
}

namespace {

// The shared body of the three time-mode switches.
struct TimeChain {
    // Slot indexes paramSmoother and holds the time in milliseconds; parameter indexes rawParams
    // and holds the normalized value. Both must describe the same chain as mode and setter.
    FXFDelay::TimeModes FXFDelay::*mode;
    int slot;
    int parameter;
    void (FXFDelay::*setter)() noexcept;
};

constexpr TimeChain kChains[3] = {
    {&FXFDelay::singleTimeMode, 17, 10, &FXFDelay::setSingleDelayTime},
    {&FXFDelay::dualATimeMode, 18, 11, &FXFDelay::setDualADelayTime},
    {&FXFDelay::dualBTimeMode, 19, 12, &FXFDelay::setDualBDelayTime},
};

void switchTimeMode(FXFDelay& d, const TimeChain& c, FXFDelay::TimeModes previous) noexcept
{
    // The mode field must already hold the new mode when this runs; the old one survives only in
    // previous.
    const FXFDelay::TimeModes now = d.*c.mode;
    const double t = d.paramSmoother.pendingTargets[c.slot];
    double result = t;
    if (now == FXFDelay::Free) {
        // A time of a quarter of the maximum gives x = 0.5 and comes back unchanged as result. The
        // factors 2 and 0.5 cancel up to half the maximum, where result stops growing.
        const double x = 2.0 * (clampTime(t) - 0.0) / (FXFDelay::s_fMaxDelayTimeMs - 0.0);
        d.rawParams[c.parameter] = static_cast<float>(x);
        result = 0.5 * clampTime(0.0 + FXFDelay::s_fMaxDelayTimeMs * x);
    } else if (previous == FXFDelay::Free) {
        const NoteRange r = rangeOf(now);
        // Finds the nearest note: the search stops at the first one not shorter than t, then goes
        // back one if that is closer. With 300 ms at 120 in Straight it stops at 500 ms, and since
        // 200 > 50 it takes 250 ms. A tie keeps the longer note.
        FXFDelay::NoteValues n = r.lo + 1;
        while (n < r.hi && d.noteDurationMs(n, now) < t)
            ++n;
        if (n > r.lo + 1 && d.noteDurationMs(n, now) - t > t - d.noteDurationMs(n - 1, now))
            --n;
        d.rawParams[c.parameter] = FXFDelay::noteToRaw(n, now);
        result = clampTime(d.noteDurationMs(n, now));
    } else {
        // The old note has to be read from the raw value before that is overwritten below. It is
        // read without the limit, as calculateNewNote shortens the note for the new mode.
        const FXFDelay::NoteValues old = d.mapDelayTimeNormalizedToNoteValue(d.rawParams[c.parameter], previous, false);
        const FXFDelay::NoteValues n = d.calculateNewNote(old, now, previous);
        d.rawParams[c.parameter] = FXFDelay::noteToRaw(n, now);
        result = clampTime(d.noteDurationMs(n, now));
    }
    // The slot is set before the setter runs, because setChainTime reads its time from there when
    // perSampleTimeUpdate is off.
    d.paramSmoother.setImmediately(c.slot, static_cast<float>(result));
    (d.*c.setter)();
}

} // namespace

void FXFDelay::switchSingleTimeMode(TimeModes previous) noexcept
{
    switchTimeMode(*this, kChains[0], previous);
}

void FXFDelay::switchDualATimeMode(TimeModes previous) noexcept
{
    switchTimeMode(*this, kChains[1], previous);
}

void FXFDelay::switchDualBTimeMode(TimeModes previous) noexcept
{
    switchTimeMode(*this, kChains[2], previous);
}

void FXFDelay::onBPMChanged(double bpm, bool fromHost) noexcept
{
    wakeCores();
    if (fromHost)
        hostTempo = bpm;
    else
        internalTempo = bpm;
    // Must come before the loop, since noteDurationMs reads tempo. A change of the source not in
    // use is stored but leaves the effective tempo as it was.
    tempo = syncToHost ? hostTempo : internalTempo;
    for (const TimeChain& c : kChains) {
        const TimeModes mode = this->*c.mode;
        if (mode == Free)
            continue;
        const NoteRange r = rangeOf(mode);
        const float x = rawParams[c.parameter];
        const NoteValues n = mapDelayTimeNormalizedToNoteValue(x, mode, true);
        paramSmoother.setImmediately(c.slot, static_cast<float>(clampTime(noteDurationMs(n, mode))));
        const NoteValues unlimited = mapDelayTimeNormalizedToNoteValue(x, mode, false);
        const double lower = (n - r.lo - 1) / 8.0;
        const double upper = (n - r.lo) / 8.0;
        const double centre = (n - r.lo - 0.5) / 8.0;
        if (unlimited == n) {
            // A raw value inside the note's step is kept as the user's position. One just below 0
            // still truncates to the first note, and is moved to that step's centre.
            const bool inside = x >= lower && (x < upper || (n == r.hi && x <= upper));
            if (!inside)
                rawParams[c.parameter] = static_cast<float>(centre);
        } else {
            // The note had to be shortened, so the raw value goes just under the upper edge of the
            // step that fits. For Straight 6 that is 0.6875 + 0.06249875 = 0.74999875, which still
            // maps to 6, while 0.75 would give 7.
            rawParams[c.parameter] = static_cast<float>(centre + 0.06249875);
        }
        if (!perSampleTimeUpdate)
            (this->*c.setter)();
    }
    for (FXPLUGIN::IDSPCore* c : modulationCores)
        if (c->wantsBPMChangeNotification())
            c->onBPMChanged(tempo);
    for (FXFDelayFXUnit* u : fxUnits)
        for (FXPLUGIN::IDSPCore* c : u->cores)
            c->onBPMChanged(tempo);
}

namespace {

// Glide fields index timeGlides, slot fields index paramSmoother, and -1 marks a value the chain
// lacks. Each chain owns three consecutive delay units from firstUnit on.
struct ChainTimes {
    int glideT, glideF, glideS, glideL;
    int slotT, slotF, slotS, slotL;
    int glideT1, glideT2;
    int firstUnit;
    bool offsets;
    int wowFlutter;
};

constexpr ChainTimes kTimes[3] = {
    {0, 1, 2, 3, 17, 21, 20, 26, 4, 5, 0, true, 0},
    {6, 7, 8, -1, 18, 23, 22, -1, 9, 10, 3, false, 1},
    {11, 12, 13, -1, 19, 25, 24, -1, 14, 15, 6, false, 2},
};

} // namespace

// The shared body of the three time setters.
static void setChainTime(FXFDelay& d, const ChainTimes& c) noexcept
{
    double t, f, s, l = 0.0;
    // With per-sample updates the glides' present values are used, so the setter follows a moving
    // time; otherwise the pending targets apply at once. A chain without an L value keeps l at 0.
    if (d.perSampleTimeUpdate) {
        t = d.timeGlides[c.glideT].current;
        f = d.timeGlides[c.glideF].current;
        s = d.timeGlides[c.glideS].current;
        if (c.glideL >= 0)
            l = d.timeGlides[c.glideL].current;
    } else {
        t = d.paramSmoother.pendingTargets[c.slotT];
        f = d.paramSmoother.pendingTargets[c.slotF];
        s = d.paramSmoother.pendingTargets[c.slotS];
        if (c.slotL >= 0)
            l = d.paramSmoother.pendingTargets[c.slotL];
    }
    // Shuffle and offset beyond their range would move a read position past the line.
    s = std::min(std::max(s, 0.0), 1.0) * FXFDelay::s_fMaxShuffleFactor;
    l = std::min(std::max(l, 0.0), 1.0);
    double fo = 0.0;
    if (t > 0.00001) {
        t = std::min(t, FXFDelay::s_fMaxDelayTimeMs);
        // Feel is centred: f = 0.5 adds nothing, 0 and 1 shift by the full s_fMaxFeelMs down or
        // up.
        fo = (2.0 * f - 1.0) * FXFDelay::s_fMaxFeelMs;
    } else {
        t = fo = l = 0.0;
    }
    // All three chains normalize against unit 0's range; the resulting position is then spread
    // over each unit's own sample range below.
    const DelayUnit& u0 = *d.delayUnits[0];
    const double span = u0.maxDelayMs - u0.minDelayMs;
    const auto norm = [&u0, span](double ms) {
        if (!(span > 0.0))
            return 0.0;
        return (std::min(std::max(ms, u0.minDelayMs), u0.maxDelayMs) - u0.minDelayMs) / span;
    };
    const double p = norm(t);
    double pE = norm(t * (1.0 + s) + fo);
    // Shuffle shortens one position by what it adds to the other, so their sum stays 2p: p = 0.4
    // and s = 0.5 give 0.2 and 0.6. Feel moves only pE.
    double pF = p * (1.0 - s);
    double pS = p * (1.0 + s);
    if ((d.modulationMode == 6 || d.modulationMode == 7) && d.pitchLatencyCompensation) {
        // Under latency compensation the times come from separate glides, even when
        // perSampleTimeUpdate is off. The second and third positions change only if a shifter sits
        // in the feedback.
        const double t1 = d.timeGlides[c.glideT1].current;
        pE = norm(t1 * (1.0 + s) + fo);
        if (d.pitchShifterInFeedback || d.microShifterInFeedback) {
            pS = norm(t1) * (1.0 + s);
            pF = norm(d.timeGlides[c.glideT2].current) * (1.0 - s);
        }
    }
    const bool pingPong = d.delayRouting == FXFDelay::SinglePingPongRight || d.delayRouting == FXFDelay::SinglePingPongLeft;
    double h[3] = {0.0, 0.0, 0.0};
    if (c.offsets && !pingPong) {
        // The offset is added on the left and subtracted on the right, so the channels move apart
        // around the same base. Ping-pong routings keep both channels equal.
        h[0] = -0.25 * l;
        h[1] = 0.5 * l;
        h[2] = -0.5 * l;
    }
    const auto unit = [](double v) { return std::min(std::max(v, 0.0), 1.0); };
    const double positions[3] = {unit(pE), unit(pF), unit(pS)};
    for (int k = 0; k < 3; ++k) {
        DelayUnit& u = *d.delayUnits[c.firstUnit + k];
        const float base = static_cast<float>(u.minDelaySamples) +
                           static_cast<float>(u.maxDelaySamples - u.minDelaySamples) * static_cast<float>(positions[k]);
        const float o = static_cast<float>(u.maxOffsetSamples) * static_cast<float>(h[k]);
        // A zero length would give an infinite write speed: one sample is the shortest delay.
        const double left = std::max(1.0, static_cast<double>(base + o));
        const double right = std::max(1.0, static_cast<double>(base - o));
        // Units whose lengths did not change are left untouched, which matters when this runs
        // often.
        if (left != u.delaySamplesLeft || right != u.delaySamplesRight)
            u.setDelaySamples(left, right);
    }
    // First units 0, 3 and 6 give limiters 1, 2 and 3. The value sent follows the longer of the
    // two positions and never falls below the floor.
    const int limiter = 1 + (c.firstUnit / 3);
    d.limiters[static_cast<std::size_t>(limiter)]->setParameter(1, static_cast<float>(std::max({pS, pF, 0.08333333333333333})));
    if (d.style == FXFDelay::Vintage) {
        d.setVintageDigitalFilters();
    } else if (d.style == FXFDelay::Tape) {
        // Longer delays get slower wow: 50 ms gives r = 1, 500 ms gives 0.1. The 10 ms floor holds
        // r at 5 or less and keeps a zero time from dividing by zero.
        const float r = static_cast<float>(50.0 / std::max(10.0, t));
        WowFlutterLFO& w = d.wowFlutter[c.wowFlutter];
        const double fs = d.internalRate > 0.0f ? d.internalRate : 44100.0;
        w.rotator1.amplitude = 1.0;
        w.rotator2.amplitude = 1.0;
        w.rotator1.setIncrement(2.0 * M_PI * w.wowBaseRate1 * r / fs);
        w.rotator2.setIncrement(2.0 * M_PI * w.wowBaseRate2 * r / fs);
        // Counted in samples and inverse to r: at 44100 Hz, r = 1 gives 176400 samples, or four
        // seconds.
        w.decayLength = static_cast<std::int32_t>(4.0 * fs / r);
    }
}

void FXFDelay::setSingleDelayTime() noexcept
{
    setChainTime(*this, kTimes[0]);
}

void FXFDelay::setDualADelayTime() noexcept
{
    setChainTime(*this, kTimes[1]);
}

void FXFDelay::setDualBDelayTime() noexcept
{
    setChainTime(*this, kTimes[2]);
}

} // namespace OV::DSP
