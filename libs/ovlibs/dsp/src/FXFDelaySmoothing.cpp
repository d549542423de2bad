// FXFDelay: per-frame smoothing, the control-rate step and the deferred switches.
#include "dsp/FXFDelay.h"

#include <cmath>
#include <limits>

namespace OV::DSP {

// Advances the smoothers and switch fades first, so the values forwarded and the fade states
// tested further down belong to this frame. A slot is forwarded only while its delta is non-zero,
// which keeps resting slots from calling setters. Pending switches come last and run once their
// fade has reached kEnded.
void FXFDelay::processMovingSmoothing() noexcept
{
    timeGlidesAtRest = false;
    timeGlidesTaken = false;
    paramSmoother.onProcessSample();
    diffusionSizeSmoother.onProcessSample();
    diffusionSmoother.onProcessSample();
    modernSaturationGlide.step();
    for (auto& f : switchFades)
        f.onProcessSample();

    if (paramSmoother.ramping) {
        const float* v = paramSmoother.values.data();
        const float* d = paramSmoother.deltas.data();
        const float fs = internalRate;
        if (d[4] != 0.0f)
            for (FXFDelayFXUnit* u : fxUnits)
                u->applyLowCutRule(v[4]);
        if (d[5] != 0.0f)
            for (FXFDelayFXUnit* u : fxUnits)
                u->setHSFilterCutoff(v[5]);
        if (d[27] != 0.0f) {
            freqShifter.setParameter(3, v[27]);
            for (FXFDelayFXUnit* u : fxUnits)
                u->freqShifter.setParameter(3, v[27]);
        }
        if (d[28] != 0.0f) {
            freqShifter.setParameter(2, v[28]);
            for (FXFDelayFXUnit* u : fxUnits)
                u->freqShifter.setParameter(2, v[28]);
        }
        if (d[30] != 0.0f)
            for (FXFDelayFXUnit* u : fxUnits)
                u->freqShifter.setParameter(0, v[30]);
        if (d[31] != 0.0f)
            for (FXFDelayFXUnit* u : fxUnits)
                u->freqShifter.setParameter(1, v[31]);
        // setSineRate serves several styles, so slot 36 drives it only in Modern. A change made
        // under another style is not lost, because setStyle picks up the slot's pending target.
        if (d[36] != 0.0f && style == Modern)
            setSineRate(v[36]);
        // The two triangle LFOs are shared: slot 37 sets their rate in Analogue and slot 42 in
        // Vintage, so each needs its style test or it would overwrite the other. With a rate of 1
        // and an internalRate of 48000 the increment is 4 / 48000, about 0.0000833.
        if (d[37] != 0.0f && style == Analogue) {
            for (TriLFO* t : {&triLfo1, &triLfo2})
                t->increment = 4.0f * v[37] / fs;
        }
        // The depth setters name the style they belong to, so unlike the LFO rates they need no
        // test of the current style.
        if (d[38] != 0.0f)
            for (DelayUnit* u : delayUnits)
                u->setModDepthForStyle(DelayUnit::Analogue, v[38]);
        if (d[39] != 0.0f)
            for (DelayUnit* u : delayUnits)
                u->setTapeAge(v[39]);
        if (d[40] != 0.0f)
            for (DelayUnit* u : delayUnits)
                u->setTapeSaturation(v[40]);
        // The cube gives fine control at the low end: a slot value of 0.5 becomes a depth of
        // 0.125, while 0 and 1 stay as they are.
        if (d[41] != 0.0f)
            for (DelayUnit* u : delayUnits)
                u->setModDepthForStyle(DelayUnit::Tape, v[41] * v[41] * v[41]);
        if (d[42] != 0.0f && style == Vintage) {
            for (TriLFO* t : {&triLfo1, &triLfo2})
                t->increment = 4.0f * v[42] / fs;
        }
        if (d[43] != 0.0f) {
            for (DelayUnit* u : delayUnits)
                u->setModDepthForStyle(DelayUnit::Vintage, v[43]);
            setVintageDigitalFilters();
        }
        if (d[44] != 0.0f)
            for (FXFDelayFXUnit* u : fxUnits)
                u->diffuser.setParameter(2, v[44]);
        // Both gain sets are renewed whatever the routing is. completeRouting does not recompute
        // the dual gains, so skipping them here would leave them stale after a switch to a dual
        // routing.
        if (d[6] != 0.0f) {
            setSinglePingPongMode();
            setDualOutputGains();
        }
        // Each pair is a smoother slot followed by the filter parameter it feeds, so slot 32 goes
        // to parameter 4 and slot 35 to parameter 0.
        const int filterSlots[4][2] = {{32, 4}, {33, 1}, {34, 6}, {35, 0}};
        for (const auto& fsl : filterSlots) {
            if (d[fsl[0]] == 0.0f)
                continue;
            modFilter.setParameter(static_cast<unsigned>(fsl[1]), v[fsl[0]]);
            for (FXFDelayFXUnit* u : fxUnits)
                u->modFilter.setParameter(static_cast<unsigned>(fsl[1]), v[fsl[0]]);
        }
    }

    if (diffusionSizeSmoother.ramping) {
        // Thins out the diffuser size updates: with a reload of 4, the counts 4, 3 and 2 pass and
        // the fourth frame sends the value. A count of 0 fires as well, and the reload then
        // replaces the decremented count. The ramp's last value may fall between two updates, so
        // processControlRate sends it separately.
        const std::uint32_t before = smoothingCount--;
        if (before <= 1) {
            smoothingCount = smoothingReload;
            for (FXFDelayFXUnit* u : fxUnits)
                u->diffuser.setParameter(0, diffusionSizeSmoother.values[0]);
        }
    }
    if (diffusionSmoother.ramping) {
        if (diffusionSmoother.deltas[0] != 0.0f)
            for (FXFDelayFXUnit* u : fxUnits)
                u->diffuser.setParameter(1, diffusionSmoother.values[0]);
        if (diffusionSmoother.deltas[1] != 0.0f) {
            const float v = diffusionSmoother.values[1];
            for (DelayUnit* u : delayUnits) {
                // The offset reaches back by the modulation depth in samples plus a margin of 2: a
                // range of 100 at depth 0.5 gives -52. endSmoothing uses the same formula, so
                // change both together.
                u->modOffset = -(u->modRangeSamples * v + 2.0f);
                u->setModDepthForStyle(DelayUnit::Modern, v);
            }
        }
    }

    // anyPending caches the OR of all the pending flags, so code that changes one of them must
    // refresh it or this exit goes wrong.
    if (!anyPending)
        return;
    const auto ended = [this](SwitchFade f) { return switchFades[f].state == SmoothingToolbox<1>::kEnded; };
    // Clears the flag before the switch is carried out. setStyle and the two quality setters treat
    // a set flag as a request to fade out, so with it still set they would start another fade and
    // return without switching.
    const auto apply = [](bool& pending, SwitchFade f) {
        pending = false;
        return f;
    };
    // The argument is evaluated before the body, so apply has already cleared the flag when
    // updateAnyPending recomputes the total.
    const auto fadeBack = [this](SwitchFade f) {
        startSwitchFade(f, 1.0f);
        updateAnyPending();
    };
    if (routingPending && ended(kRoutingFade)) {
        fadeBack(apply(routingPending, kRoutingFade));
        completeRouting();
    }
    if (modulationModePending && ended(kModulationModeFade)) {
        fadeBack(apply(modulationModePending, kModulationModeFade));
        setModulationMode();
    }
    if (stylePending && ended(kStyleFade)) {
        fadeBack(apply(stylePending, kStyleFade));
        setStyle();
    }
    if (vintageQualityPending && ended(kVintageQualityFade)) {
        fadeBack(apply(vintageQualityPending, kVintageQualityFade));
        setVintageQuality();
    }
    if (analogQualityPending && ended(kAnalogQualityFade)) {
        fadeBack(apply(analogQualityPending, kAnalogQualityFade));
        setAnalogQuality();
    }
    if (dryModulationPending && ended(kDryModulationFade)) {
        fadeBack(apply(dryModulationPending, kDryModulationFade));
        modulateDry = rawParams[42] >= 0.5f;
        setModulationMode();
        setDryModulationFunc();
    }
    // The placement flags are taken from the raw parameters only here, once the fade has ended,
    // and not when the parameter changes. anyInFeedback is derived from all seven, so a new
    // placement flag must join that expression too.
    if (placementPending && ended(kPlacementFade)) {
        fadeBack(apply(placementPending, kPlacementFade));
        phaserInFeedback = rawParams[67] >= 0.5f;
        flangerInFeedback = rawParams[60] >= 0.5f;
        chorusInFeedback = rawParams[53] >= 0.5f;
        freqShifterInFeedback = rawParams[71] >= 0.5f;
        filterInFeedback = rawParams[80] >= 0.5f;
        pitchShifterInFeedback = rawParams[85] >= 0.5f;
        microShifterInFeedback = rawParams[88] >= 0.5f;
        anyInFeedback = phaserInFeedback || flangerInFeedback || chorusInFeedback || freqShifterInFeedback ||
                        filterInFeedback || pitchShifterInFeedback || microShifterInFeedback;
        setModulationMode();
    }
}

// The cores whose idle control steps only count down: one list for the test that lets them
// rest and for the catch-up, so that the two cannot disagree.
namespace {
template <class Delay, class F>
void forEachCountingCore(Delay& d, F&& f)
{
    for (auto* u : d.fxUnits) {
        f(u->phaser);
        f(u->chorusFlangerLeft);
        f(u->chorusFlangerRight);
    }
    f(d.phaser);
    f(d.chorusFlangerL);
    f(d.chorusFlangerR);
    for (auto* l : d.limiters)
        f(*l);
}
} // namespace

// Tests startRequested besides the state, since a requested ramp may not have left kIdle yet. A
// core that would do more than count keeps the whole set awake.
bool FXFDelay::coresIdle() const noexcept
{
    // Our own smoothers and switches at rest too: moving, they set the cores' parameters.
    if (anyPending || paramSmoother.startRequested || paramSmoother.state != SmoothingToolbox<kNumSlots>::kIdle ||
        diffusionSmoother.startRequested || diffusionSmoother.state != SmoothingToolbox<2>::kIdle ||
        diffusionSizeSmoother.startRequested || diffusionSizeSmoother.state != SmoothingToolbox<1>::kIdle)
        return false;
    for (const auto& f : switchFades)
        if (f.startRequested || f.state != SmoothingToolbox<1>::kIdle)
            return false;
    // The pitch and micro shifters are not in the counting list and get no catch-up, so they must
    // report their own step idle before it may be skipped.
    for (const FXFDelayFXUnit* u : fxUnits)
        if (!u->pitchShifter.controlStepIdle() || !u->microShifter.controlStepIdle())
            return false;
    if (!pitchShifter.controlStepIdle() || !microShifter.controlStepIdle())
        return false;
    bool onlyCount = true;
    forEachCountingCore(*this, [&onlyCount](const auto& c) { onlyCount = onlyCount && c.controlStepsOnlyCount(); });
    return onlyCount;
}

// Pays back the skipped steps: after 500 resting steps each listed core is told to count 500 at
// once. Call it before changing a core's parameters, as setStyle does, so that its counters are
// current. It does nothing when the cores are awake.
void FXFDelay::wakeCores() noexcept
{
    if (!coresResting)
        return;
    const std::int32_t n = coresRestingSteps;
    coresResting = false;
    coresRestingSteps = 0;
    forEachCountingCore(*this, [n](auto& c) { c.countControlSteps(n); });
}

void FXFDelay::processControlRate()
{
    // One more increment would overflow the signed counter, which is undefined behaviour. Waking
    // settles the count, this step then takes the full branch, and the cores may rest again at its
    // end.
    if (coresResting && coresRestingSteps == std::numeric_limits<std::int32_t>::max())
        wakeCores();
    if (coresResting) {
        ++coresRestingSteps;
        // The filter's type fade is started through an atomic flag: its step runs always.
        for (FXFDelayFXUnit* u : fxUnits)
            u->modFilter.ModulatedFilter::processControlRate();
        modFilter.ModulatedFilter::processControlRate();
    } else {
        // The cores by their own types, in the order of the units' and our core lists: the empty and
        // header-defined steps inline, the rest a direct call each, none through the vtable.
        for (FXFDelayFXUnit* u : fxUnits) {
            u->freqShifter.FreqShifter::processControlRate();
            u->modFilter.ModulatedFilter::processControlRate();
            u->diffuser.Diffuser::processControlRate();
            u->phaser.StonedPhaser::processControlRate();
            u->pitchShifter.PitchShifter::processControlRate();
            u->microShifter.MicroShifter::processControlRate();
            u->chorusFlangerLeft.ChorusFlangerTCSCF::processControlRate();
            u->chorusFlangerRight.ChorusFlangerTCSCF::processControlRate();
        }
        phaser.StonedPhaser::processControlRate();
        chorusFlangerL.ChorusFlangerTCSCF::processControlRate();
        chorusFlangerR.ChorusFlangerTCSCF::processControlRate();
        freqShifter.FreqShifter::processControlRate();
        pitchShifter.PitchShifter::processControlRate();
        microShifter.MicroShifter::processControlRate();
        modFilter.ModulatedFilter::processControlRate();
    }
    paramSmoother.onControlRate();
    diffusionSmoother.onControlRate();
    // The step from ramping to ended is seen only by comparing the state before and after. At that
    // moment the final size is sent, because the per-frame countdown may have skipped it, and the
    // count is reloaded so the next ramp starts with a full interval.
    const std::int32_t before = diffusionSizeSmoother.state;
    diffusionSizeSmoother.onControlRate();
    if (before == SmoothingToolbox<1>::kRamping && diffusionSizeSmoother.state == SmoothingToolbox<1>::kEnded) {
        smoothingCount = smoothingReload;
        for (FXFDelayFXUnit* u : fxUnits)
            u->diffuser.setParameter(0, diffusionSizeSmoother.values[0]);
    }
    // The limiters are in the counting list as well, so while resting their step is covered by
    // coresRestingSteps and must not also run here.
    if (!coresResting)
        for (Limiter* l : limiters)
            l->Limiter::processControlRate();
    for (auto& f : switchFades)
        f.onControlRate();
    // Judged after everything has stepped, so the decision sees the states this step leaves
    // behind. Resting takes effect from the next call.
    if (!coresResting)
        coresResting = coresIdle();
}

// Puts every ramp handled here at its target without waiting for frames.
void FXFDelay::endSmoothing() noexcept
{
    paramSmoother.setAllToFinalValue();
    diffusionSizeSmoother.setAllToFinalValue();
    for (auto& f : switchFades)
        f.setAllToFinalValue();
    for (Glide<double>& g : timeGlides)
        g.settle();
    modernSaturationGlide.settle();
    // The units' own gain and bypass ramps too: a suspended core's change is in place at once,
    // or a chain entering the low-CPU state would swallow the first 80 ms of input on resume.
    for (DelayUnit* u : delayUnits) {
        u->bypassRamp.settle();
        u->gainRampA.settle();
        u->gainRampB.settle();
        // gainA and gainB are copies of the ramps' current values, so they have to be read again
        // after the ramps settle.
        u->gainA = u->gainRampA.current;
        u->gainB = u->gainRampB.current;
        // A length change made while suspended is in place at once, without a crossfade from
        // the old read position (which would let the input through undelayed on resume).
        if (u->style == DelayUnit::Modern) {
            // The exchange also consumes the pending flag, so the same length change is not
            // started again as a crossfade later.
            if (u->delayChangePending.exchange(false) || u->delayCrossfade.isActive()) {
                // Old and new read positions are made equal and whole: a delay of 480.4 samples
                // gives -480 for both. With the crossfade set to 1.0 no trace of the former
                // position remains.
                u->newReadOffsetLeft = u->readOffsetLeft = -std::round(u->delaySamplesLeft);
                u->newReadOffsetRight = u->readOffsetRight = -std::round(u->delaySamplesRight);
                u->modOffset = -(u->modDepthPerStyle[DelayUnit::Modern] * u->modRangeSamples + 2.0f);
                u->delayCrossfade.setTo(1.0);
            }
        }
    }
    for (FXFDelayFXUnit* u : fxUnits)
        u->bypassRamp.settle();
}

// Sends a raw value again only where getParameter reports something different, so parameters
// already in agreement are not set a second time.
void FXFDelay::updateSmootherDependentValues() noexcept
{
    static constexpr unsigned kIndices[] = {2,   3,   70, 68, 69, 91, 96, 97, 100, 101, 102,
                                            105, 106, 111, 5, 72, 73, 76, 78, 109, 110, 92};
    for (unsigned i : kIndices) {
        const float raw = rawParams[i];
        // Written as a negated equality so that a NaN on either side counts as different.
        if (!(getParameter(i) == raw))
            setParameter(i, raw);
    }
}

} // namespace OV::DSP
