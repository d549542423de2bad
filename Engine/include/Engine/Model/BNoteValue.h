#pragma once
// BNoteValue: the tempo-synchronisation state of one time or rate parameter (synchronised or
// not, and to which note length). It never stores the owning parameter, which sits beside it in
// the parameter block. BNoteValueSpeed is the one a group's machine speed owns. Owned by its
// parameter block; edited on the control thread.

#include <cstdint>

namespace OV::GP {
class Stream;
}

class BNoteValue {
public:
    // Note units 1..21 in quarter-note beats; index 0 means not synchronised.
    static constexpr int kNumUnits = 21;
    static float UnitBeats(int unit) noexcept; // 0 for an index outside 1..21
    // Note units 0..22 as note lengths: triplet flag, denominator exponent d (a note of 1/2^d of
    // a whole note) and multiplier; multiplier 0 (units 0 and 22) is a free-running rate.
    static constexpr int kNumMusicalValues = 23;
    static const std::int32_t musicalValueTable[kNumMusicalValues][3];

    BNoteValue() = default;
    BNoteValue(const BNoteValue&) = default;
    BNoteValue& operator=(const BNoteValue&) = default;
    virtual ~BNoteValue() = default;

    // The natural value of a count and the count of a natural value; 0 here, the time and
    // frequency kinds convert.
    virtual float GetReal(float value, float tempo) const;
    virtual float GetAbstract(float value, float tempo) const;
    virtual float convertNoteToUni(float count) const;
    virtual float convertUniToNote(float unity) const;

    // Beats per unit 1.0, not synchronised, whole counts, no fine unit; the rest stays.
    void ResetParameters() noexcept;
    void SetNoteValueRaw(float beats) noexcept { beatsPerUnit = beats; }
    float GetNoteValueRaw() const noexcept { return synchronised ? beatsPerUnit : 1.0f; }
    // 0 when not synchronised; else the unit whose beats match (within 1e-6), 9 (one beat) when none.
    int GetNoteValue() const noexcept;
    static bool acceptedByScript(int unit) noexcept;
    static bool acceptedByScriptForModPack(int unit) noexcept;
    // Chooses unit (0 or out of range: free running); value is the owning parameter, which
    // becomes the saved count or the saved free value. Choosing the unit already in use does
    // nothing, so a free value survives a round trip through a unit.
    void setNoteValue2(int unit, float& value) noexcept;

    // Real time and frequency of a count, and the count of a time or frequency, at tempo (bpm;
    // below 0.1 taken as 120). Unsynchronised they return their argument. Limits apply to the
    // result in order lower, then upper.
    float GetTimeMs(float count, float tempo, float lower, float upper) const noexcept;
    float GetFreqHz(float count, float tempo, float lower, float upper) const noexcept;
    float GetNumNotesTime(float ms, float tempo) const noexcept;
    float GetNumNotesFreq(float hz, float tempo) const noexcept;

    // Chunk body: the note-value block that parameter bodies embed. Full form: f32 note length
    // (-1.0 when free), f32 saved free value, f32 saved count, bool legacy (range) flag. Older
    // bodies hold the short form, the note length alone, which also sets the legacy flag.
    // Synchronised on reading exactly when the note length is above 1e-9.
    void WriteSer(OV::GP::Stream& stream) const;
    void ReadSer(OV::GP::Stream& stream);
    void ReadSerShort(OV::GP::Stream& stream);

    bool synchronised = false;
    float beatsPerUnit = 1.0f;
    bool legacy = false;
    float savedFreeValue = 0.0f;
    float savedCount = 1.0f;
    bool wholeCount = true;
    bool fineUnit = false;
};

// A synchronised time parameter (ms): counts 1..12 span the unity range upwards.
class BNoteValueTime : public BNoteValue {
public:
    explicit BNoteValueTime(float lowerMs = 0.0f, float upperMs = 0.0f) noexcept : lower(lowerMs), upper(upperMs) {}

    float GetReal(float value, float tempo) const override { return GetTimeMs(value, tempo, lower, upper); }
    float GetAbstract(float value, float tempo) const override { return GetNumNotesTime(value, tempo); }
    float convertNoteToUni(float count) const override { return (count - 1.0f) / 11.0f; }
    float convertUniToNote(float unity) const override { return 11.0f * unity + 1.0f; }

    // Limits of the real value, set by the owning parameter block.
    float lower = 0.0f;
    float upper = 0.0f;
};

// A synchronised rate parameter (Hz): longer notes (slower rates) at the bottom of the range.
class BNoteValueFreq : public BNoteValue {
public:
    explicit BNoteValueFreq(float lowerHz = 0.0f, float upperHz = 0.0f) noexcept : lower(lowerHz), upper(upperHz) {}

    float GetReal(float value, float tempo) const override { return GetFreqHz(value, tempo, lower, upper); }
    float GetAbstract(float value, float tempo) const override { return GetNumNotesFreq(value, tempo); }
    float convertNoteToUni(float count) const override { return (12.0f - count) / 11.0f; }
    float convertUniToNote(float unity) const override { return 12.0f - 11.0f * unity; }

    float lower = 0.0f;
    float upper = 0.0f;
};

// The machine-speed note value of a group: not synchronised, value 1.0 by default. Synchronised,
// the speed plays the reference length (the group's reference zone) in count note units: speed =
// reference length / note length, within the limits. Counts 1..12 span the unity range
// downwards, since longer notes mean slower speeds.
class BNoteValueSpeed : public BNoteValue {
public:
    float GetReal(float value, float tempo) const override;
    float GetAbstract(float value, float tempo) const override;
    float convertNoteToUni(float count) const override { return (12.0f - count) / 11.0f; }
    float convertUniToNote(float unity) const override { return 12.0f - 11.0f * unity; }

    float value = 1.0f;
    float lower = 0.0f;
    float upper = 8.0f;
    // ms; set from BEngine::GetReferenceLengthMS before a synchronised speed is converted.
    float referenceLengthMs = 1000.0f;
};
