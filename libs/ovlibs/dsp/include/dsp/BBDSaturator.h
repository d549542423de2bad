#pragma once
// OV::DSP::BBDSaturator: the two halves of a bucket-brigade delay around the Analogue style's
// line. BBDSaturatorIn compresses 2:1 (level in dB halved), adds clock noise, saturates and
// band-limits before the line; BBDSaturatorOut band-passes after it and expands 1:2, undoing the
// compression. eBBDSaturatorModes selects one of four voicings. One channel each, one sample per
// call; plain values owned by a delay unit and run on its audio thread. Construction seeds the
// input stage's noise from the system's random device (control side).

#include "dsp/MinStdNoise.h"
#include "dsp/SineSaturator.h"
#include "dsp/StateVariableFilter.h"

#include <cstdint>

namespace OV::DSP {

struct BBDSaturator {
    enum eBBDSaturatorModes : std::int32_t { Mode0 = 0, Mode1 = 1, Mode2 = 2, Mode3 = 3 };

    class BBDSaturatorIn {
    public:
        BBDSaturatorIn() noexcept;
        // [control/audio] The voicing's filters and gains at the stored rate; other values only
        // store the mode.
        void setMode(eBBDSaturatorModes newMode) noexcept;
        // [control] Stores the rate and re-applies the mode.
        void setSampleRate(float fs) noexcept;
        // [audio] Envelopes and filter states to silence; the saturators' histories stay.
        void reset() noexcept;
        // [audio] One sample.
        float process(float x) noexcept;

        SineSaturator<4> saturator;
        float envelope = 0.0f; // dB
        float envelopeCoefficient = 0.0f;
        StateVariableFilter filter1;
        StateVariableFilter filter2;
        MinStdNoise noise;
        float sampleRate = 44100.0f;
        eBBDSaturatorModes mode = Mode0;
        float gainEnvelope = 0.0f; // dB, the envelope the next sample's gain is taken from
        float squarePrevious = 0.0f;
        float squarePreviousAntiderivative = 0.0f;
        float drive = 0.5f;
        float postGain = 2.0f;
        float squareCoefficient = 0.125f;
        float noiseLevel = 0.016f;
    };

    class BBDSaturatorOut {
    public:
        BBDSaturatorOut() noexcept;
        void setMode(eBBDSaturatorModes newMode) noexcept;
        void setSampleRate(float fs) noexcept;
        void reset() noexcept;
        // [audio] One sample of the faded line output.
        float process(float x) noexcept;

        float envelope = 0.0f; // dB
        float envelopeCoefficient = 0.0f;
        StateVariableFilter filter;
        float sampleRate = 44100.0f;
        eBBDSaturatorModes mode = Mode0;
    };
};

} // namespace OV::DSP
