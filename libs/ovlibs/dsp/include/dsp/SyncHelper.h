#pragma once
// OV::DSP::SyncHelper: turns a normalised rate parameter (0..1) into a frequency in Hz, either
// freely along one of eight curves between two limits, or tempo-synced as one note value of a
// list (straight, dotted and triplet, note index t: 22 is one cycle per beat, higher is slower),
// and keeps the parameter's position consistent when the tempo or the mode changes.
//
// One belongs to one core (directly or as an LFOHelper) and is called only by it, on the thread
// that runs the core; the owner sets the range, curve and note list after construction (see
// configureStandardRange). Nothing here allocates or locks.

#include "dsp/TempoTap.h"
#include "dsp/TimeInfoListener.h"

#include <cstdint>

namespace OV::DSP {

class SyncHelper : public TimeInfoListener {
public:
    // Free-mode curves.
    enum Curve : std::int32_t {
        kLinear = 0,       // min + (max - min) x
        kPower = 1,        // min + (max - min) x^p
        kExponential = 2,  // min p^(2x)
        kPitch = 3,        // a straight line in pitch between min and max
        kPitchPower = 4,   // as kPitch over x^p
        kMapping = 5,      // the owner's mappingFunction
        kPeriod = 6,       // a straight line in period
        kPeriodPower = 7,  // as kPeriod over y^p
    };
    // direction 0: normalised to Hz; 1: Hz to normalised.
    using MappingFunction = float (*)(int direction, float value);

    SyncHelper() noexcept = default;
    ~SyncHelper() override = default;

    // The set-up every modulation core of the library uses: both ranges 0.1 .. 10 Hz, the pitch
    // curve (parameter 2), notes 13 (1/32) .. 34 (4/1), not inverted.
    void configureStandardRange() noexcept;

    int getTimeInfoAspects() const override { return 3; }
    // [audio] Keeps the selected note value at the new tempo (synced mode).
    void onBPMChanged(double bpm) override;

    // [audio] Switches between free and synced mode, keeping the frequency inside the new
    // mode's range.
    virtual void setTempoSync(bool on);
    virtual bool isTempoSynced() const { return tempoSynced; }
    // [audio] Tempo in beats per second, song position in beats, playing flag. SyncHelper reads
    // only the tempo.
    virtual void setTempoAndPos(float beatsPerSecond, float position, bool playing);
    // [audio] The rate parameter as a normalised value.
    virtual void setFrequency(double normalised);
    // [audio] A frequency in Hz, clamped to the current mode's range.
    virtual void setFrequencyHz(double hz);

    // Frequency of the free-mode curve at x in 0..1.
    double calcFreqFromInput(double x) const;
    // The inverse of calcFreqFromInput (not clamped).
    double calcNormalizedFreqFromFreq(double hz) const;
    // The note index of the list nearest to hz (an exact middle goes to the slower note).
    int calcNoteFromFreq(double hz) const;
    // Places freePosition (free mode) or syncPosition (synced mode) for the current frequency;
    // in synced mode without snap the position stays at hint while that lies in the note's cell.
    // The frequency itself is not changed.
    void setFrequency(bool snap, float hint);

    // Frequency of note index t at the current tempo.
    double noteFrequency(std::int32_t t) const noexcept;

    double rate = 1.0;
    double frequency = 1.0;
    double beatsPerSecond = 2.0;
    bool tempoSynced = false;
    double syncPosition = 0.0;
    double freePosition = 0.0;
    double maxSyncFrequency = 0.0;
    double maxFrequency = 0.0;
    double minSyncFrequency = 0.0;
    double minFrequency = 0.0;
    std::int32_t curve = kLinear;
    bool inverted = false;
    double curveParameter = 0.0;
    std::int32_t firstNote = 0;
    std::int32_t lastNote = 0;
    std::int32_t noteCount = 0;
    double noteStep = 0.0;
    TempoTap tempoTap;
    MappingFunction mappingFunction = nullptr;
    double dottedFactor = static_cast<double>(2.0f / 3.0f);
    double tripletFactor = 1.5;

protected:
    // The list entry that a normalised position in the list selects (1.0 exactly: the last).
    std::int32_t noteAtPosition(double position) const noexcept;
    // Re-selects the stored note position at a changed tempo (synced mode).
    void reselectNote();
};

} // namespace OV::DSP
