/*
 * Filters two channels with one state-variable filter each, sweeping each cutoff by a triangle LFO
 * that is evaluated per sample. Parameter changes set a base note, the largest sweep around it and
 * the damping, and processAudio combines these with the LFO phases to retune both filters before
 * each tick. A new response type is crossfaded: setParameter posts a request, stepTypeFade starts
 * and counts the fade, processAudio blends the two responses, and completeTypeFade makes the
 * incoming type the active one. stepTypeFade has to run once per blockSize samples, or the fade's
 * count and its per-sample slope drift apart.
 */
#include "dsp/ModulatedFilter.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

namespace {

constexpr float kFadeSeconds = 0.04f;
// Notes 15 and 135 are about 19.4 Hz and 19.9 kHz by the formula in retune.
constexpr float kLowestNote = 15.0f;
constexpr float kHighestNote = 135.0f;
// Integrator states below this (-400 dB) are cleared, so a decaying tail never reaches the
// denormal range, where every filter tick would cost many times a normal one.
constexpr float kStateFloor = 1e-20f;

// Values used for coefficients and indices stay inside 0..1 (a NaN counts as 0); the raw value
// is still what getParameter returns.
inline float unitRange(float v) noexcept
{
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
}

// Valid after the filter's tick for the same x, since it combines that tick's outputs. High is x -
// band - low, so low minus high becomes band + 2 low - x: with x = 1, band = 0.3 and low = 0.5,
// high is 0.2 and the difference 0.3.
inline float response(std::int32_t type, const StateVariableFilter& f, float x) noexcept
{
    const float band = f.damp * f.bandOut;
    switch (type) {
    case ModulatedFilter::kLowPass: return f.lowOut;
    case ModulatedFilter::kHighPass: return x - band - f.lowOut;
    case ModulatedFilter::kBandPass: return band;
    case ModulatedFilter::kLowMinusHigh: return band + 2.0f * f.lowOut - x;
    case ModulatedFilter::kNotch: return x - band;
    case ModulatedFilter::kHighMinusLow: return -(band + 2.0f * f.lowOut - x);
    default: return x;
    }
}

inline void flushStates(StateVariableFilter& f) noexcept
{
    if (std::fabs(f.ic1eq) < kStateFloor)
        f.ic1eq = 0.0f;
    if (std::fabs(f.ic2eq) < kStateFloor)
        f.ic2eq = 0.0f;
}

// Triangle of a phase in -1..1: 1 at 0, -1 at the ends.
inline float triangle(double phase) noexcept
{
    return std::clamp(1.0f - 2.0f * std::fabs(static_cast<float>(phase)), -1.0f, 1.0f);
}

} // namespace

ModulatedFilter::ModulatedFilter() noexcept
{
    for (LFOHelper* lfo : {&lfoLeft, &lfoRight})
        lfo->configureStandardRange();
    filterLeft.factor = 1.0f;
    filterRight.factor = 1.0f;
}

bool ModulatedFilter::onInit()
{
    lfoLeft.smoothCorrection = true;
    lfoRight.smoothCorrection = true;
    typeFade.current = typeFade.step = typeFade.target = 0.0f;
    typeFade.startRequested.exchange(false);
    typeFade.running.exchange(false);
    typeFade.remaining = typeFade.ticks = 0;
    typeFade.perSample = 0.0f;
    return true;
}

bool ModulatedFilter::onSetSampleRate(float rate, int blockSize)
{
    if (!(rate > 0.0f) || blockSize <= 0)
        return false;
    sampleRate = rate;
    for (LFOHelper* lfo : {&lfoLeft, &lfoRight}) {
        if (lfo->rate != static_cast<double>(rate)) {
            lfo->rate = rate;
            lfo->setFrequency(true, 0.0f);
            // The increment is per tick, so it follows the rate; an LFO no rate was set for
            // (increment 0) keeps standing still.
            if (lfo->phaseIncrement != 0.0)
                lfo->phaseIncrement = 2.0 * lfo->frequency / lfo->rate;
        }
    }
    // At 48 kHz with blocks of 64 this gives 30 ticks and a slope of 1/1920 per sample. A block
    // longer than about two fade times would round to 0 ticks, hence the minimum of 1, which also
    // keeps the division below finite.
    const int ticks = static_cast<int>(rate * kFadeSeconds / static_cast<float>(blockSize) + 0.5f);
    typeFade.ticks = std::max(1, ticks);
    typeFade.perSample = 1.0f / static_cast<float>(typeFade.ticks * blockSize);
    return true;
}

void ModulatedFilter::onReset()
{
    filterLeft.reset();
    filterRight.reset();
}

void ModulatedFilter::retune(StateVariableFilter& filter, float note) const noexcept
{
    // A cutoff set before the rate is known is not lost: baseNote keeps it, and processAudio
    // retunes from there.
    if (!(sampleRate > 0.0f))
        return;
    const auto f = static_cast<float>(440.0 * std::exp2((static_cast<double>(note) - 69.0) / 12.0));
    filter.g = tanApprox(static_cast<float>(3.141592653589793 * static_cast<double>(f) / sampleRate));
    filter.computeCoefficients();
}

void ModulatedFilter::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    params[index] = value;
    const float v = unitRange(value);
    switch (index) {
    case kCutoff:
        baseNote = 120.0f * v + kLowestNote;
        // The distance to the nearer limit, so a full sweep never leaves 15..135: v = 0.25 gives
        // note 45 and a range of 30, sweeping 15..75, while v = 0 or 1 leaves no sweep.
        depthRange = std::min(kHighestNote - baseNote, baseNote - kLowestNote);
        retune(filterLeft, baseNote);
        retune(filterRight, baseNote);
        break;
    case kResonance: {
        // The cap keeps damping above zero: v = 1 gives 0.01, v = 0 gives 2.
        const float damp = 2.0f - 2.0f * std::min(v, 0.995f);
        filterLeft.damp = damp;
        filterRight.damp = damp;
        filterLeft.computeCoefficients();
        filterRight.computeCoefficients();
        break;
    }
    case kType: {
        // Six equal steps: v = 0.5 gives 3, and v = 1 would give 6, so it is capped at 5.
        const auto t = std::min(static_cast<std::int32_t>(std::floor(6.0f * v)), 5);
        // Changing incomingType during a fade would make the blend jump, so the change waits; a
        // later one replaces it, and the last one wins.
        if (typeFade.running.load(std::memory_order_acquire)) {
            pendingType = t;
            typeChangePending.exchange(true);
        } else {
            incomingType = t;
            typeFade.target = 0.0f;
            typeFade.startRequested.exchange(true);
        }
        break;
    }
    case kRate:
        lfoLeft.setFrequency(static_cast<double>(v));
        lfoRight.setFrequency(static_cast<double>(v));
        break;
    case kDepth: break;
    case kSync:
        syncOn = value > 0.5f;
        lfoLeft.setTempoSync(syncOn);
        lfoRight.setTempoSync(syncOn);
        break;
    default: {
        // The offset comes out equal to v: 0.5 becomes 0.75, then 1.5, then 0.5. A full cycle
        // spans 2, so v = 1 sets the right channel half a cycle from the left.
        const double y = 2.0 * std::clamp(0.5 * static_cast<double>(v) + 0.5, -1.0, 1.0);
        lfoRight.phaseOffset = y >= 0.5 ? y - 1.0 : y + 1.0;
        break;
    }
    }
}

float ModulatedFilter::getParameter(unsigned index) const
{
    switch (index) {
    case kRate:
        if (lfoLeft.tempoSynced)
            return static_cast<float>(lfoLeft.inverted ? lfoLeft.syncPosition : 1.0 - lfoLeft.syncPosition);
        return static_cast<float>(lfoLeft.freePosition);
    case kSweepReadBack: return suspended ? 0.0f : (lfoValue + 1.0f) / 2.0f;
    default: return index < kNumParameters ? params[index] : 0.0f;
    }
}

void ModulatedFilter::completeTypeFade() noexcept
{
    activeType = incomingType;
    typeFade.step = 0.0f;
    // At the fade's end the output is wholly the incoming type; swapping the types and returning
    // current to 1 together keeps it continuous.
    typeFade.target = typeFade.current = 1.0f;
    if (typeChangePending.exchange(false)) {
        incomingType = pendingType;
        typeFade.target = 0.0f;
        typeFade.startRequested.exchange(true);
    }
}

void ModulatedFilter::stepTypeFade() noexcept
{
    TypeFade& fade = typeFade;
    if (fade.startRequested.exchange(false)) {
        fade.step = (fade.target - fade.current) * fade.perSample;
        // With current already at the target, as after onInit where both are 0, there is nothing
        // to ramp, so the first type set takes over at once.
        if (fade.step * fade.step < 1e-15f) {
            fade.step = 0.0f;
            fade.current = fade.target;
        }
        if (fade.step != 0.0f) {
            fade.remaining = fade.ticks;
            fade.running.exchange(true);
            return;
        }
        completeTypeFade();
        return;
    }
    if (!fade.running.load(std::memory_order_acquire))
        return;
    if (--fade.remaining > 0)
        return;
    fade.current = fade.target;
    fade.step = 0.0f;
    fade.running.exchange(false);
    completeTypeFade();
}

void ModulatedFilter::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                   unsigned)
{
    if (!(sampleRate > 0.0f)) {
        // No rate, no coefficients: pass the input on untouched.
        for (int ch = 0; ch < 2; ++ch)
            if (out[ch] != in[ch])
                std::copy(in[ch], in[ch] + frames, out[ch]);
        return;
    }
    // Types and fade state are taken once per call, so a change made by stepTypeFade shows from
    // the next call on.
    const std::int32_t type = activeType;
    const std::int32_t incoming = incomingType;
    const bool fading = typeFade.running.load(std::memory_order_acquire);
    const float depth = unitRange(params[kDepth]);
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    for (unsigned s = 0; s < frames; ++s) {
        // The step is 0 outside a fade, so current then stays put.
        typeFade.current += typeFade.step;
        lfoLeft.advance();
        lfoRight.advance();
        const float triLeft = triangle(lfoLeft.phase);
        const float triRight = triangle(lfoRight.offsetPhase());
        lfoValue = triLeft;
        retune(filterLeft, baseNote + depthRange * depth * triLeft);
        retune(filterRight, baseNote + depthRange * depth * triRight);
        // Both inputs are read before either output is written, so processing in place works.
        const float xL = inL[s];
        const float xR = inR[s];
        filterLeft.tick(xL);
        filterRight.tick(xR);
        flushStates(filterLeft);
        flushStates(filterRight);
        float yL = response(type, filterLeft, xL);
        float yR = response(type, filterRight, xR);
        if (fading) {
            const float c = typeFade.current;
            yL = yL * c + (1.0f - c) * response(incoming, filterLeft, xL);
            yR = yR * c + (1.0f - c) * response(incoming, filterRight, xR);
        }
        outL[s] = yL;
        outR[s] = yR;
    }
}

void ModulatedFilter::onBPMChanged(double bpm)
{
    lfoLeft.onBPMChanged(bpm);
    lfoRight.onBPMChanged(bpm);
}

void ModulatedFilter::onPositionChanged(double position, bool playing)
{
    lfoLeft.onPositionChanged(position, playing);
    lfoRight.onPositionChanged(position, playing);
}

} // namespace OV::DSP
