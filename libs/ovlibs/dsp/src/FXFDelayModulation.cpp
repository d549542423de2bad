// FXFDelay: the modulation modes, their placement and the two hooks.
#include "dsp/FXFDelay.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

// Placement decides which hook a mode may use: setPostModulationFunc takes modes that answer false
// here, setDryModulationFunc those that answer true. Mode 0 is never in feedback.
bool FXFDelay::modeInFeedback(std::uint32_t mode) const noexcept
{
    switch (mode) {
    case 1: return phaserInFeedback;
    case 2: return flangerInFeedback;
    case 3: return chorusInFeedback;
    case 4: return freqShifterInFeedback;
    case 5: return filterInFeedback;
    case 6: return pitchShifterInFeedback;
    case 7: return microShifterInFeedback;
    default: return false;
    }
}

// Chorus and flanger share one function because they run on the same two cores; setModulationMode
// tells them apart through core parameter 5.
FXFDelay::ModulationFunc FXFDelay::modeFunction(std::uint32_t mode) const noexcept
{
    switch (mode) {
    case 1: return &FXFDelay::applyPhaser;
    case 2:
    case 3: return &FXFDelay::applyChorusFlanger;
    case 4: return &FXFDelay::applyFreqShifter;
    case 5: return &FXFDelay::applyModFilter;
    case 6: return &FXFDelay::applyPitchShifter;
    case 7: return &FXFDelay::applyMicroShifter;
    default: return &FXFDelay::applyNone;
    }
}

// The hook is reset to applyNone first, so a mode that is off or sits in the feedback path leaves
// no earlier effect in place.
void FXFDelay::setPostModulationFunc() noexcept
{
    postModulationFunc = &FXFDelay::applyNone;
    if (modulationMode >= 1 && modulationMode <= 7 && !modeInFeedback(modulationMode))
        postModulationFunc = modeFunction(modulationMode);
}

// Needs the opposite placement to the post hook, so once both setters have run at most one of the
// two hooks carries an effect.
void FXFDelay::setDryModulationFunc() noexcept
{
    dryModulationFunc = &FXFDelay::applyNone;
    if (modulateDry && modulationMode >= 1 && modulationMode <= 7 && modeInFeedback(modulationMode))
        dryModulationFunc = modeFunction(modulationMode);
}

// The raw value splits into eight equal bands: 0.4 gives 3.2 and so mode 3, and 1.0 gives 8,
// limited to 7. Negative values and NaN fall to mode 0. On a running core with the switch pending,
// the call only starts a fade; the change itself needs a call with the flag cleared.
void FXFDelay::setModulationMode() noexcept
{
    wakeCores();
    const float f = std::floor(rawParams[46] * 8.0f);
    const std::uint32_t mode = f >= 0.0f ? static_cast<std::uint32_t>(std::min(f, 7.0f)) : 0u;
    // The same mode with nothing placed in feedback changes nothing, unless the units still carry
    // an effect in their loops: clearing the last placement flag must take it out again.
    if (static_cast<std::int32_t>(mode) == lastModulationMode && !anyInFeedback && !fxUnitsCarryMode)
        return;
    // Returning before lastModulationMode is updated matters: otherwise the later call would see
    // the same mode and could leave early without switching.
    if (modulationModePending && !m_suspended) {
        startSwitchFade(kModulationModeFade, 0.0f);
        return;
    }
    lastModulationMode = static_cast<std::int32_t>(mode);
    modulationMode = mode;
    switch (mode) {
    case 1: phaser.onReset(); break;
    case 2:
    case 3: {
        const bool flanger = mode == 2;
        chorusFlangerL.onReset();
        chorusFlangerR.onReset();
        // The cores may still hold the other mode's values, so entering either mode reloads its
        // whole set from the raw parameters.
        const auto both = [this](unsigned p, float v) {
            chorusFlangerL.setParameter(p, v);
            chorusFlangerR.setParameter(p, v);
        };
        both(5, flanger ? 1.0f : 0.0f);
        if (flanger) {
            both(1, rawParams[54]);
            both(2, rawParams[55]);
            both(4, rawParams[57]);
            both(0, rawParams[56]);
        } else {
            both(2, rawParams[47]);
            both(1, rawParams[48]);
            both(4, rawParams[50]);
            both(0, rawParams[49]);
        }
        // Parameter 7 is 0 on the left and takes the raw value only on the right, which is how the
        // two sides come to differ.
        chorusFlangerL.setParameter(7, 0.0f);
        chorusFlangerR.setParameter(7, flanger ? rawParams[59] : rawParams[52]);
        // The units are loaded whether or not the mode sits in feedback. Mix and flanger feedback
        // go through the units' own setters instead of parameter 2.
        for (FXFDelayFXUnit* u : fxUnits) {
            const auto pair = [u](unsigned p, float v) {
                u->chorusFlangerLeft.setParameter(p, v);
                u->chorusFlangerRight.setParameter(p, v);
            };
            if (flanger) {
                pair(1, rawParams[54]);
                u->setFlangerFeedback(rawParams[55]);
                pair(4, rawParams[57]);
                pair(0, rawParams[56]);
                u->chorusFlangerLeft.setParameter(7, 0.0f);
                u->chorusFlangerRight.setParameter(7, rawParams[59]);
            } else {
                u->setChorusMix(rawParams[47]);
                pair(1, rawParams[48]);
                pair(4, rawParams[50]);
                pair(0, rawParams[49]);
                u->chorusFlangerLeft.setParameter(7, 0.0f);
                u->chorusFlangerRight.setParameter(7, rawParams[52]);
            }
        }
        break;
    }
    case 4: freqShifter.onReset(); break;
    case 5: modFilter.onReset(); break;
    case 6: pitchShifter.onReset(); break;
    case 7: microShifter.onReset(); break;
    default: break;
    }
    // A core is reset only when its fader stands at exactly 0. Resetting one that is still fading
    // out would cut its state while it can be heard.
    const auto fadeIn = [](FXFDelayFXUnit::Fader& fader, FXPLUGIN::IDSPCore& core, bool on) {
        if (on && fader.current == 0.0f)
            core.onReset();
        FXFDelayFXUnit::startFader(fader, on ? 1.0f : 0.0f);
    };
    // Every effect is visited, not just the new one, so that the previous mode's fader is sent to
    // 0.
    for (FXFDelayFXUnit* u : fxUnits) {
        fadeIn(u->phaserFade, u->phaser, mode == 1 && phaserInFeedback);
        fadeIn(u->freqShifterFade, u->freqShifter, mode == 4 && freqShifterInFeedback);
        fadeIn(u->filterFade, u->modFilter, mode == 5 && filterInFeedback);
        u->setChorusMode(mode == 3 && chorusInFeedback);
        u->setFlangerMode(mode == 2 && flangerInFeedback);
        u->pitchShifterOn = mode == 6 && pitchShifterInFeedback;
        fadeIn(u->pitchFade, u->pitchShifter, u->pitchShifterOn);
        u->microShifterOn = mode == 7 && microShifterInFeedback;
        fadeIn(u->microFade, u->microShifter, u->microShifterOn);
    }
    // Remembered for the early return above: when the last placement flag is cleared, this is what
    // still lets the call through to remove the effect.
    fxUnitsCarryMode = mode >= 1 && modeInFeedback(mode);
    perSampleTimeUpdate = (style != Modern && style != Diffusion) || (mode == 6 && pitchLatencyCompensation);
    // Both setters read modulationMode, so they must follow its assignment.
    setPostModulationFunc();
    setDryModulationFunc();
}

// Gives the hooks a target that does nothing, so they can be called without a null test.
void FXFDelay::applyNone(float&, float&) noexcept {}

namespace {

// Runs a block of one frame. Input is copied to locals so the core never reads and writes the same
// memory.
void stereoFrame(FXPLUGIN::IDSPCore& core, float& left, float& right) noexcept
{
    float inL = left, inR = right, outL = 0.0f, outR = 0.0f;
    const float* in[2] = {&inL, &inR};
    float* out[2] = {&outL, &outR};
    core.processAudio(in, out, 1, nullptr, 0);
    left = outL;
    right = outR;
}

// Feeds the sample to both channels and keeps only the first output.
float monoFrame(FXPLUGIN::IDSPCore& core, float x) noexcept
{
    float a = x, b = x, oa = 0.0f, ob = 0.0f;
    const float* in[2] = {&a, &b};
    float* out[2] = {&oa, &ob};
    core.processAudio(in, out, 1, nullptr, 0);
    return oa;
}

} // namespace

void FXFDelay::applyPhaser(float& left, float& right) noexcept
{
    stereoFrame(phaser, left, right);
}

void FXFDelay::applyChorusFlanger(float& left, float& right) noexcept
{
    const float l = monoFrame(chorusFlangerL, left);
    const float r = monoFrame(chorusFlangerR, right);
    left = l;
    right = r;
}

// The two values are pushed on every frame from the smoother, so a change of direction glides. The
// clamp also turns NaN into 0.
void FXFDelay::applyFreqShifter(float& left, float& right) noexcept
{
    const auto unit = [](float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; };
    freqShifter.setParameter(0, unit(paramSmoother.values[30]));
    freqShifter.setParameter(1, unit(paramSmoother.values[31]));
    stereoFrame(freqShifter, left, right);
}

void FXFDelay::applyModFilter(float& left, float& right) noexcept
{
    stereoFrame(modFilter, left, right);
}

void FXFDelay::applyPitchShifter(float& left, float& right) noexcept
{
    stereoFrame(pitchShifter, left, right);
}

void FXFDelay::applyMicroShifter(float& left, float& right) noexcept
{
    stereoFrame(microShifter, left, right);
}

} // namespace OV::DSP
