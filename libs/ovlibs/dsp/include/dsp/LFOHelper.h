#pragma once
// OV::DSP::LFOHelper: a SyncHelper that also owns an LFO phase in -1..1 (one cycle spans 2). It
// keeps the per-tick phase increment up to date with the frequency and, in tempo-synced mode,
// locks the phase to the host's song position, gliding there in steps of 0.0002 per tick when
// smoothCorrection is set instead of jumping.
//
// Owned by value by one modulation core (the phaser, each chorus and flanger, the modulated
// filter's two sides) and used only on the thread that runs it. The owner sets `rate` to its tick
// rate and calls advance() once per tick before it reads the phase.

#include "dsp/SyncHelper.h"

#include <cmath>
#include <cstdint>

namespace OV::DSP {

class LFOHelper : public SyncHelper {
public:
    static constexpr double kCorrectionStep = 0.0002;

    LFOHelper() noexcept = default;
    ~LFOHelper() override = default;

    using SyncHelper::setFrequency;

    void onBPMChanged(double bpm) override;
    // [audio] Re-locks the phase to the song position while synced and playing.
    void onPositionChanged(double position, bool playing) override;
    void setTempoSync(bool on) override;
    void setTempoAndPos(float beatsPerSecond, float position, bool playing) override;
    void setFrequency(double normalised) override;
    void setFrequencyHz(double hz) override;

    // [audio] One tick: the pending position correction, then the increment; the phase stays in
    // -1..1 whatever the sign or size of the increment.
    void advance() noexcept
    {
        if (correcting) {
            if (correctionSteps < 2) {
                phase += phaseError;
                correcting = false;
            } else {
                phase += correctionStep;
                phaseError -= correctionStep;
                --correctionSteps;
            }
        }
        phase = wrap(phase + phaseIncrement);
    }
    // The second output: phase + phaseOffset, wrapped once.
    double offsetPhase() const noexcept
    {
        const double p = phase + phaseOffset;
        return p > 1.0 ? p - 2.0 : p;
    }

    double cyclesPerBeat = 0.0;
    double phase = 0.0;
    double phaseIncrement = 0.0;
    double phaseOffset = 0.0;
    double phaseError = 0.0;
    double correctionStep = 0.0;
    std::int32_t correctionSteps = 0;
    bool smoothCorrection = false;
    bool correcting = false;
    bool positionFollowOff = false;

private:
    // Into -1..1: one subtraction (or addition) of a cycle for the usual increments, a remainder
    // for increments of more than a cycle, so that no increment can keep it looping.
    static double wrap(double p) noexcept
    {
        if (p >= 1.0)
            p -= 2.0;
        else if (p < -1.0)
            p += 2.0;
        if (p >= 1.0 || p < -1.0) {
            p = std::fmod(p + 1.0, 2.0);
            if (p < 0.0)
                p += 2.0;
            p -= 1.0;
            if (p >= 1.0)
                p = -1.0;
        }
        return p;
    }
    // Increment, and cycles per beat while synced.
    void updateDerived() noexcept;
};

} // namespace OV::DSP
