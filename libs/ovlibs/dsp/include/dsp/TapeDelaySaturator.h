#pragma once
// OV::DSP::TapeDelaySaturator: the Tape style's input stage: hiss (additive and modulating the
// signal), a one-pole low-pass whose cutoff falls as the level rises (high-frequency loss of a
// driven tape), a sine saturator, and an age-dependent band-pass. One channel, one sample per
// call; a plain value owned by a delay unit, run on its audio thread. The unit sets age, drive,
// makeup and the noise switch and then calls updateTerms; construction seeds the noise from the
// system's random device (control side).

#include "dsp/MinStdNoise.h"
#include "dsp/SineSaturator.h"
#include "dsp/StateVariableFilter.h"

namespace OV::DSP {

class TapeDelaySaturator {
public:
    TapeDelaySaturator() noexcept;

    // [control] Stores the rate and recomputes the rate-dependent coefficients and the terms.
    void setSampleRate(float fs) noexcept;
    // [audio] Band-pass damping from the age, noise modulation depth and noise level.
    void updateTerms() noexcept;
    // [audio] States to silence (filter, envelope, noise low-pass, band-pass, both saturators).
    void reset() noexcept;
    // [audio] One sample.
    float process(float x) noexcept;
    // [audio] One sample on each of two saturators (a unit's channels), as process on each.
    static void processPair(TapeDelaySaturator& left, TapeDelaySaturator& right, float& l, float& r) noexcept;
    // [audio] processPair in two halves, for an owner that places other work between them: the
    // first takes (l, r) up to the level-dependent filter, the second finishes the frame and gives
    // what processPair would. Nothing else runs the two saturators in between.
    static void processPairFront(TapeDelaySaturator& left, TapeDelaySaturator& right, float l, float r) noexcept;
    static void processPairBack(TapeDelaySaturator& left, TapeDelaySaturator& right, float& l, float& r) noexcept;
    // The halves in their AVX and FMA form, without the test of the processor, are inline in the
    // library's private TapeDelaySaturatorInline.h, for the delay unit's wide Tape frame.

    SineSaturator<4> levelShaper;  // shapes the level-dependent coefficient and the filter
    SineSaturator<4> outputShaper; // the output saturation
    float s = 0.0f;                // level-dependent one-pole state
    float noiseLevel = 0.0f;
    float noiseModulationDepth = 0.0f;
    float drive = 1.0f;
    float makeup = 1.0f;
    float age = 0.0f;
    float sampleRate = 44100.0f;
    bool noiseOn = true;
    float envelope = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    StateVariableFilter bandPass;
    float noiseLowpass = 0.0f;
    float noiseCoefficient = 0.0f;
    MinStdNoise noise;
    // What the first half of a frame hands the second: the filter's coefficient, the state
    // update's shaper input, and the output shaper's input.
    float frontGain = 0.0f;
    float frontUpdate = 0.0f;
    float frontOutput = 0.0f;

private:
    template <int N>
    static void run(TapeDelaySaturator* const* sat, float* x) noexcept;
    template <int N>
    static void runFront(TapeDelaySaturator* const* sat, const float* x) noexcept;
    template <int N>
    static void runBack(TapeDelaySaturator* const* sat, float* x) noexcept;
};

} // namespace OV::DSP
