// FXFDelay: styles, the analogue and vintage qualities, the routing and its gains.
#include "dsp/FXFDelay.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

namespace {

// Splits the range 0 to 1 into n equal steps. With n = 5, 0.5 gives floor(2.5) = 2, and 1.0 gives
// 5, which is limited to 4. The negated comparison sends NaN to 0 along with negative values, and
// the 1.0e6 limit keeps the integer conversion defined for huge input.
std::int32_t choice(float x, int n) noexcept
{
    const float f = std::floor(x * static_cast<float>(n));
    if (!(f >= 0.0f))
        return 0;
    return std::min(n - 1, static_cast<std::int32_t>(std::min(f, 1.0e6f)));
}

struct VintageQuality {
    double rateFactor;
    float tone;
    int interpolation;
    bool nearest;
    float cutoffScale;
};

// Indexed by the choice made from rawParams[104]. The rate factor doubles from row to row, and
// only row 0 reads with nearest instead of a higher interpolation setting.
constexpr VintageQuality kVintage[4] = {
    {0.125, 0.651f, 0, true, 1.0f},
    {0.25, 0.1f, 2, false, 0.4f},
    {0.5, 0.31f, 2, false, 0.73f},
    {1.0, 1.0f, 2, false, 1.2f},
};

constexpr double kBBDClock[4] = {0.5, 0.5, 1.0, 1.0};

} // namespace

void FXFDelay::startSwitchFade(SwitchFade fade, float target) noexcept
{
    switchFades[fade].setTarget(0, target);
}

void FXFDelay::updateAnyPending() noexcept
{
    anyPending = routingPending || modulationModePending || stylePending || vintageQualityPending ||
                 analogQualityPending || dryModulationPending || placementPending;
}

// Usually runs twice for one change. With stylePending set it only starts the fade-out and leaves
// appliedStyle alone; once the fade has ended, processMovingSmoothing clears the flag and calls
// again, and the body runs. The choice is read afresh each time, so the latest request wins. When
// suspended the change is made at once.
void FXFDelay::setStyle() noexcept
{
    wakeCores();
    const std::int32_t s = choice(rawParams[89], 5);
    if (s == appliedStyle)
        return;
    if (stylePending && !m_suspended) {
        startSwitchFade(kStyleFade, 0.0f);
        return;
    }
    appliedStyle = s;
    style = static_cast<std::uint32_t>(s);
    // Only styles 1 to 3 have a delay unit style of the same number; 0 and 4 both run the units as
    // Modern.
    const DelayUnit::Styles u = (s >= 1 && s <= 3) ? static_cast<DelayUnit::Styles>(s) : DelayUnit::Modern;
    diffusionSelected = s == Diffusion;
    updateLowCPUModeState();
    perSampleTimeUpdate = (s >= 1 && s <= 3) || (modulationMode == 6 && pitchLatencyCompensation);
    for (DelayUnit* d : delayUnits)
        d->setStyle(u, false);
    // Uses the pending target and not the ramped value, because outside Modern slot 36 is not
    // forwarded and a half-finished value could otherwise stick.
    setSineRate(s == Diffusion ? 0.0f : paramSmoother.pendingTargets[36]);
    for (FXFDelayFXUnit* f : fxUnits)
        f->diffuserOn = s == Diffusion;
    resetDelayLines();
    for (Limiter* l : limiters)
        l->setParameter(4, 0.0f);
    for (ModernSaturator& m : modernSaturators) {
        m.lowPass.reset();
        m.highPass.reset();
    }
    for (StateVariableFilter& f : vintageFilters)
        f.reset();
    setSingleDelayTime();
    setDualADelayTime();
    setDualBDelayTime();
    if (s == Tape)
        setTimeGlideCoefficients(1000.0, 0.00005);
    else
        setTimeGlideCoefficients(150.0, 0.0001);
    if (s == Analogue)
        setTriangleRates(paramSmoother.pendingTargets[37]);
    else if (s == Vintage)
        setTriangleRates(paramSmoother.pendingTargets[42]);
}

// Follows the same two passes as setStyle: fade out while the flag is set, apply on the second
// call.
void FXFDelay::setAnalogQuality() noexcept
{
    const std::int32_t q = choice(rawParams[95], 4);
    if (q == appliedAnalogQuality)
        return;
    if (analogQualityPending && !m_suspended) {
        startSwitchFade(kAnalogQualityFade, 0.0f);
        return;
    }
    appliedAnalogQuality = q;
    for (DelayUnit* d : delayUnits) {
        d->bbdClockFactor = kBBDClock[q];
        d->updateTargetLineRate();
        // The modes run opposite to the quality choice: choice 0 selects mode 3 and choice 3
        // selects mode 0.
        d->setAnalogMode(static_cast<BBDSaturator::eBBDSaturatorModes>(3 - q));
    }
}

void FXFDelay::setVintageQuality() noexcept
{
    const std::int32_t q = choice(rawParams[104], 4);
    if (q == appliedVintageQuality)
        return;
    if (vintageQualityPending && !m_suspended) {
        startSwitchFade(kVintageQualityFade, 0.0f);
        return;
    }
    appliedVintageQuality = q;
    const VintageQuality& v = kVintage[q];
    vintageCutoffScale = v.cutoffScale;
    for (DelayUnit* d : delayUnits) {
        d->vintageNearest = v.nearest;
        d->setSpeedLineInterpolation(v.interpolation);
        d->setVintageTone(v.tone);
    }
    for (DelayUnit* d : delayUnits) {
        d->vintageRateFactor = v.rateFactor;
        d->updateTargetLineRate();
    }
    // Comes last because the filters read vintageCutoffScale and the units' targetLineRate, both
    // renewed above.
    setVintageDigitalFilters();
}

// Derives each side's cutoff from line rate over delay length, so longer delays sound darker. A
// rate of 2000 and a delay of 10000 give 0.2; with a scale of 1, x is 0.3142 and g about 0.3249.
void FXFDelay::setVintageDigitalFilters() noexcept
{
    float dL, dR, rate;
    if (dualOn) {
        dL = static_cast<float>(std::max(delayUnits[6]->delaySamplesLeft, delayUnits[3]->delaySamplesLeft));
        dR = static_cast<float>(std::max(delayUnits[6]->delaySamplesRight, delayUnits[3]->delaySamplesRight));
        rate = static_cast<float>(delayUnits[3]->targetLineRate);
    } else {
        dL = static_cast<float>(delayUnits[0]->delaySamplesLeft);
        dR = static_cast<float>(delayUnits[0]->delaySamplesRight);
        rate = static_cast<float>(delayUnits[0]->targetLineRate);
    }
    const float d[2] = {dL, dR};
    for (int side = 0; side < 2; ++side) {
        // A zero delay takes the upper limit and avoids the division. The limits apply before the
        // scale, so nu can reach 0.8 * 1.2 = 0.96.
        const float ratio = d[side] > 0.0f ? rate / d[side] : 0.8f;
        const float nu = std::min(0.8f, std::max(0.05f, ratio)) * vintageCutoffScale;
        const float x = static_cast<float>(M_PI * static_cast<double>(nu) * 0.5);
        // This is the series of tan(x) up to the fifth power. It is close for small x and falls
        // well below the true tangent as nu nears 1.
        const float g = x + x * x * x * 0.33333334f + x * x * x * x * x * 0.13333334f;
        StateVariableFilter& f = vintageFilters[side];
        f.damp = 1.2f;
        f.g = g;
        f.a1 = 1.0f / (1.0f + g * (g + f.damp));
        f.a2 = f.a1 * g;
        f.a3 = f.a2 * g;
    }
}

namespace {

// gainA mirrors the ramp's current value, so it is refreshed in case start has moved it.
void startGain(DelayUnit& u, float target) noexcept
{
    u.gainRampA.start(target);
    u.gainA = u.gainRampA.current;
}

} // namespace

// Reads the smoothed feedback, so it can be called on each frame of a ramp. In ping-pong the input
// enters one side, unit 1 runs at unity and only unit 2 carries the feedback; in stereo both carry
// it, unless lowCPUSingle holds unit 1 at unity.
void FXFDelay::setSinglePingPongMode() noexcept
{
    const double fb = paramSmoother.values[6];
    const float loop = static_cast<float>(s_fMaxFeedbackFactor * fb);
    if (delayRouting == SinglePingPongLeft) {
        pingPongInputGains[0] = 1.0f;
        pingPongInputGains[1] = 0.0f;
    } else if (delayRouting == SinglePingPongRight) {
        pingPongInputGains[0] = 0.0f;
        pingPongInputGains[1] = 1.0f;
    } else {
        pingPongInputGains[0] = pingPongInputGains[1] = 1.0f;
    }
    if (delayRouting == SinglePingPongLeft || delayRouting == SinglePingPongRight) {
        startGain(*delayUnits[1], 1.0f);
        startGain(*delayUnits[2], loop);
        for (int i = 0; i < 3; ++i) {
            // In floating point this cosine is about 6e-17 and not exactly 0, so do not test
            // directGain for equality with zero.
            delayUnits[i]->directGain = static_cast<float>(std::cos(M_PI / 2.0));
            delayUnits[i]->crossGain = static_cast<float>(std::sin(M_PI / 2.0));
        }
    } else {
        startGain(*delayUnits[2], loop);
        startGain(*delayUnits[1], lowCPUSingle ? 1.0f : loop);
        for (int i = 0; i < 3; ++i) {
            delayUnits[i]->directGain = 1.0f;
            delayUnits[i]->crossGain = 0.0f;
        }
    }
}

// The balance lowers one side and leaves the other at full feedback: at 0.75 A gets half of fb, at
// 0.25 B does, and at 0.5 both get all of it. In a low-CPU mode unit 4 or 7 goes to unity while 5
// and 8 keep the scaled feedback.
void FXFDelay::setDualOutputGains() noexcept
{
    const double fb = paramSmoother.values[6];
    const double b = rawParams[33];
    double gA = fb, gB = fb;
    if (b > 0.5)
        gA = fb * 2.0 * (1.0 - b);
    else
        gB = fb * 2.0 * b;
    startGain(*delayUnits[4], lowCPUDualA ? 1.0f : static_cast<float>(s_fMaxFeedbackFactor * gA));
    startGain(*delayUnits[7], lowCPUDualB ? 1.0f : static_cast<float>(s_fMaxFeedbackFactor * gB));
    startGain(*delayUnits[5], static_cast<float>(s_fMaxFeedbackFactor * gA));
    startGain(*delayUnits[8], static_cast<float>(s_fMaxFeedbackFactor * gB));
}

// The dual switch takes precedence, so the ping-pong switches have no effect while it is on.
std::uint32_t FXFDelay::decodeRouting() const noexcept
{
    if (dualOn)
        return parallelOn ? DualParallel : DualSerial;
    if (pingPongOn)
        return pingPongSideOn ? SinglePingPongLeft : SinglePingPongRight;
    return SingleStereo;
}

void FXFDelay::requestRouting() noexcept
{
    routingPending = true;
    anyPending = true;
    const std::uint32_t r = decodeRouting();
    requestedRouting = r;
    if (r != delayRouting) {
        if (m_suspended) {
            delayRouting = r;
            // Applied here: nothing is left pending that would clear the lines later without a
            // fade.
            routingPending = false;
            updateAnyPending();
            setSingleDelayTime();
            setSinglePingPongMode();
        } else {
            // If the choice returns to the current routing during this fade-out, the request stays
            // pending on purpose: its completion is what starts the fade back up.
            startSwitchFade(kRoutingFade, 0.0f);
        }
    } else if (switchFades[kRoutingFade].pendingTargets[0] != 0.0f) {
        // Nothing to change and no fade-out under way: a request left pending would clear the
        // delay lines at the end of some later fade-in, without a fade.
        routingPending = false;
        updateAnyPending();
    }
    updateLowCPUModeState();
}

// Decodes the switches again, so changes made during the fade are included. The lines are cleared
// even when the routing turns out unchanged.
void FXFDelay::completeRouting() noexcept
{
    const std::uint32_t r = decodeRouting();
    requestedRouting = r;
    if (r != delayRouting) {
        delayRouting = r;
        setSingleDelayTime();
        setSinglePingPongMode();
    }
    resetDelayLines();
}

} // namespace OV::DSP
