/*
 * Converts between note lengths and times, frequencies or speeds at a given tempo. The unit is
 * held as a number of beats, and a count multiplies it; while the value is not synchronised, the
 * conversions hand their input back unchanged and apply no limits. Changing the unit swaps the
 * caller's value between a remembered count and a remembered free value, so both survive a switch
 * back and forth.
 */
#include "Engine/Model/BNoteValue.h"

#include <cmath>

namespace {

// Beats of units 1..21, stored as single-precision values.
constexpr float kUnitBeats[BNoteValue::kNumUnits] = {
    64.0f,       32.0f,        16.0f, 8.0f,          4.0f, 8.0f / 3.0f,  2.0f,
    4.0f / 3.0f, 1.0f,         2.0f / 3.0f, 1.5f,     0.5f, 1.0f / 3.0f,  0.75f,
    0.25f,       1.0f / 6.0f,  0.125f, 1.0f / 12.0f, 0.0625f, 1.0f / 24.0f, 1.0f / 64.0f,
};

// Table entry 8, which is 1.0 beat, because units are numbered from 1.
constexpr int kOneBeatUnit = 9;
constexpr int kFineUnit = 21;

// Seconds of one unit; a host that reports no tempo counts as 120 bpm.
float unitSeconds(float beats, float tempo) noexcept {
    if (tempo < 0.1f)
        tempo = 120.0f;
    // One beat at 120 bpm gives 1 * 60 / 120 = 0.5 seconds.
    return beats * 60.0f / tempo;
}

// The upper limit is tested last, so it wins if the two limits cross.
float limited(float v, float lower, float upper) noexcept {
    if (v < lower)
        v = lower;
    if (v > upper)
        v = upper;
    return v;
}

} // namespace

float BNoteValue::UnitBeats(int unit) noexcept {
    if (unit < 1 || unit > kNumUnits)
        return 0.0f;
    return kUnitBeats[unit - 1];
}

const std::int32_t BNoteValue::musicalValueTable[kNumMusicalValues][3] = {
    {0, 0, 0}, {0, 0, 16}, {0, 0, 8}, {0, 0, 4}, {0, 0, 2}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1},
    {1, 1, 1}, {0, 2, 1},  {1, 2, 1}, {0, 3, 3}, {0, 3, 1}, {1, 3, 1}, {0, 4, 3}, {0, 4, 1},
    {1, 4, 1}, {0, 5, 1},  {1, 5, 1}, {0, 6, 1}, {1, 6, 1}, {0, 8, 1}, {0, 0, 0},
};

float BNoteValue::GetReal(float, float) const { return 0.0f; }
float BNoteValue::GetAbstract(float, float) const { return 0.0f; }
float BNoteValue::convertNoteToUni(float) const { return 0.0f; }
float BNoteValue::convertUniToNote(float) const { return 0.0f; }

// The remembered count and free value and the legacy mark are not touched here.
void BNoteValue::ResetParameters() noexcept {
    beatsPerUnit = 1.0f;
    synchronised = false;
    wholeCount = true;
    fineUnit = false;
}

// Unit 0 stands for a free value. The stored beats are matched with a small tolerance, and a
// length that fits no table entry is reported as unit 9, one beat.
int BNoteValue::GetNoteValue() const noexcept {
    if (!synchronised)
        return 0;
    for (int unit = 1; unit <= kNumUnits; ++unit)
        if (std::fabs(kUnitBeats[unit - 1] - beatsPerUnit) < 1e-6f)
            return unit;
    return kOneBeatUnit;
}

bool BNoteValue::acceptedByScript(int unit) noexcept {
    // The range check also keeps the shift below defined, as a negative count or one of 32 and
    // more would not be.
    if (unit < 0 || unit > 22)
        return false;
    // Accepts 0, 5 to 10, 12, 13 and 15 to 22; refused are 1 to 4, 11 and 14.
    constexpr unsigned kMask = (1u << 0) | (0x3Fu << 5) | (1u << 12) | (1u << 13) | (0xFFu << 15);
    return (kMask >> unit & 1u) != 0;
}

bool BNoteValue::acceptedByScriptForModPack(int unit) noexcept {
    if (unit < 0 || unit > 22)
        return false;
    // The last group is two bits shorter than in acceptedByScript: it ends at 20, so 21 and 22 are
    // refused.
    constexpr unsigned kMask = (1u << 0) | (0x3Fu << 5) | (1u << 12) | (1u << 13) | (0x3Fu << 15);
    return (kMask >> unit & 1u) != 0;
}

void BNoteValue::setNoteValue2(int unit, float& value) noexcept {
    // Choosing the current unit again must leave the value and both remembered values alone.
    if (GetNoteValue() == unit)
        return;
    // Applies once, at the first real change of unit: a synchronised count is brought into 1 to 12
    // before it is remembered.
    if (legacy) {
        if (synchronised)
            value = limited(value, 1.0f, 12.0f);
        legacy = false;
    }
    // Tests the old state, so it must run before synchronised changes. A free 300 is remembered
    // when unit 9 is chosen and comes back with unit 0; going from one unit to another carries the
    // count over.
    if (synchronised)
        savedCount = value;
    else
        savedFreeValue = value;
    if (unit >= 1 && unit <= kNumUnits) {
        synchronised = true;
        beatsPerUnit = kUnitBeats[unit - 1];
        // Choosing another unit later does not clear this mark; ResetParameters does.
        if (unit == kFineUnit)
            fineUnit = true;
        value = savedCount;
    } else {
        synchronised = false;
        value = savedFreeValue;
    }
}

float BNoteValue::GetTimeMs(float count, float tempo, float lower, float upper) const noexcept {
    if (!synchronised)
        return count;
    const float c = count < 1.0f && wholeCount ? 1.0f : count;
    // Unit 9 with count 2 at 120 bpm gives 0.5 * 2 * 1000 = 1000 ms before the limits.
    return limited(unitSeconds(beatsPerUnit, tempo) * c * 1000.0f, lower, upper);
}

float BNoteValue::GetFreqHz(float count, float tempo, float lower, float upper) const noexcept {
    if (!synchronised)
        return count;
    const float c = count < 1.0f && wholeCount ? 1.0f : count;
    // A count of 0 without whole counts divides by zero; the infinite result is cut to the upper
    // limit.
    return limited(1.0f / (unitSeconds(beatsPerUnit, tempo) * c), lower, upper);
}

float BNoteValue::GetNumNotesTime(float ms, float tempo) const noexcept {
    if (!synchronised)
        return ms;
    // At 120 bpm, 750 ms are 1.5 one-beat notes, which whole counts round to 2.
    float n = ms / (unitSeconds(beatsPerUnit, tempo) * 1000.0f);
    if (wholeCount) {
        n = std::round(n);
        if (n < 1.0f)
            n = 1.0f;
    }
    return n;
}

float BNoteValue::GetNumNotesFreq(float hz, float tempo) const noexcept {
    if (!synchronised)
        return hz;
    float n = (1.0f / hz) / unitSeconds(beatsPerUnit, tempo);
    if (wholeCount) {
        // 5 Hz at 120 bpm and one beat is 0.2 / 0.5 = 0.4 notes; this truncates 0.9 to 0, and the
        // next test raises it to 1.
        n = std::trunc(n + 0.5f);
        if (n <= 0.0f)
            n = 1.0f;
    }
    return n;
}

float BNoteValueSpeed::GetReal(float count, float tempo) const {
    if (!synchronised)
        return count;
    const float c = count < 1.0f && wholeCount ? 1.0f : count;
    // With a reference length of 2000 ms, two beats at 120 bpm last 1000 ms and give speed 2.
    const float noteMs = unitSeconds(beatsPerUnit, tempo) * c * 1000.0f;
    // A note of no length (count 0 without whole counts) plays as fast as allowed.
    return limited(noteMs > 0.0f ? referenceLengthMs / noteMs : upper, lower, upper);
}

float BNoteValueSpeed::GetAbstract(float speed, float tempo) const {
    if (!synchronised)
        return speed;
    // A stopped speed takes the longest count the unity range holds, not an infinite one.
    constexpr float kLongestCount = 12.0f;
    const float noteMs = unitSeconds(beatsPerUnit, tempo) * 1000.0f;
    float n = speed > 0.0f && noteMs > 0.0f ? referenceLengthMs / (speed * noteMs) : kLongestCount;
    // A tiny positive speed can still overflow the division, which the test above does not catch.
    if (!std::isfinite(n))
        n = kLongestCount;
    if (wholeCount) {
        n = std::round(n);
        if (n < 1.0f)
            n = 1.0f;
    }
    return n;
}
