// Tempo-synchronised note values and their conversion by the dispatchers' value converter.

#include "Engine/Model/BNoteValue.h"
#include "Engine/Parameters/EP_ValueConverter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Rep = BParProperties::rep_mode;
constexpr BParTag kAttackTag = static_cast<BParTag>(171); // a time in ms, typed as a plain number
constexpr BParTag kSpeedTag = parSrcSpeed;                // shown as a percentage

// Goes through setNoteValue2 so that the result is synchronised the way choosing a unit makes it;
// the count handed back lands in a local and is dropped. The limits 0 and 1e9 are wide enough not
// to clamp the conversions below.
BNoteValueTime syncedTime(int unit)
{
    BNoteValueTime nv;
    nv.lower = 0.0f;
    nv.upper = 1e9f;
    float value = 0.0f;
    nv.setNoteValue2(unit, value);
    return nv;
}

// At one beat per unit, 120 bpm makes a count worth 500 ms. The last row fixes the order of the
// limits: 500 is first raised to 600 and then cut to 100.
TEST(BNoteValue, TimesAndFrequenciesOfCounts)
{
    BNoteValue nv;
    nv.synchronised = true;
    nv.beatsPerUnit = 1.0f;
    struct Row {
        const char* name;
        bool wholeCount;
        float count, tempo, lower, upper, ms;
    };
    const Row rows[] = {
        {"whole count raises 0.5 to 1", true, 0.5f, 120.0f, 0.0f, 1e6f, 500.0f},
        {"fractional count kept", false, 0.5f, 120.0f, 0.0f, 1e6f, 250.0f},
        {"tempo below 0.1 counts as 120", true, 2.0f, 0.05f, 0.0f, 1e6f, 1000.0f},
        {"lower limit", true, 1.0f, 120.0f, 600.0f, 1e6f, 600.0f},
        {"upper wins when the limits cross", true, 1.0f, 120.0f, 600.0f, 100.0f, 100.0f},
    };
    for (const Row& row : rows) {
        nv.wholeCount = row.wholeCount;
        EXPECT_FLOAT_EQ(nv.GetTimeMs(row.count, row.tempo, row.lower, row.upper), row.ms) << row.name;
    }
    nv.wholeCount = true;
    // Four beats at 120 bpm last 2 s, hence 0.5 Hz. The way back rounds to a whole count and stops
    // at 1: 1400 ms is 2.8 beats and becomes 3, while 10 ms is 0.02 beats and becomes 1.
    EXPECT_FLOAT_EQ(nv.GetFreqHz(4.0f, 120.0f, 0.0f, 100.0f), 0.5f);
    EXPECT_FLOAT_EQ(nv.GetNumNotesTime(1400.0f, 120.0f), 3.0f);
    EXPECT_FLOAT_EQ(nv.GetNumNotesTime(10.0f, 120.0f), 1.0f);
    EXPECT_FLOAT_EQ(nv.GetNumNotesFreq(0.5f, 120.0f), 4.0f);
    EXPECT_FLOAT_EQ(nv.GetNumNotesFreq(1000.0f, 120.0f), 1.0f);
    nv.wholeCount = false;
    EXPECT_FLOAT_EQ(nv.GetNumNotesTime(750.0f, 120.0f), 1.5f);

    // Not synchronised by default, so neither tempo nor limits apply: 123 lies below the lower
    // limit of 200 and is still not raised.
    BNoteValue free;
    EXPECT_EQ(free.GetTimeMs(123.0f, 120.0f, 200.0f, 300.0f), 123.0f) << "free values pass unchanged";
    EXPECT_EQ(free.GetNumNotesFreq(7.0f, 120.0f), 7.0f);
}

// The note lengths of the rate setters must name the same durations as the units' beats.
TEST(BNoteValue, MusicalValuesAgreeWithTheUnitsBeats)
{
    for (int unit = 1; unit <= BNoteValue::kNumUnits; ++unit) {
        const auto& row = BNoteValue::musicalValueTable[unit];
        // Entry [2] counts notes of length 1 / 2^[1], and a non-zero [0] shortens them to two
        // thirds. One note with [1] = 3 gives 1 * 4 / 8 = 0.5 beats, or 0.333 as a triplet. The
        // table and UnitBeats have to change together.
        const double beats = row[2] * 4.0 / (1 << row[1]) * (row[0] != 0 ? 2.0 / 3.0 : 1.0);
        EXPECT_NEAR(beats, BNoteValue::UnitBeats(unit), 1e-6) << "unit " << unit;
    }
    EXPECT_EQ(BNoteValue::musicalValueTable[0][2], 0) << "free running";
    EXPECT_EQ(BNoteValue::musicalValueTable[22][2], 0) << "free running";
}

TEST(BNoteValue, ChoosingUnitsSavesAndRestoresTheParameter)
{
    // The parameter is swapped only when crossing between free and synchronised: entering unit 12
    // stores 350 in savedFreeValue and hands out the saved count, and returning to 0 brings the
    // 350 back.
    BNoteValue nv;
    float value = 350.0f;
    nv.setNoteValue2(12, value);
    EXPECT_TRUE(nv.synchronised);
    EXPECT_FLOAT_EQ(nv.beatsPerUnit, 0.5f);
    EXPECT_EQ(value, 1.0f) << "a fresh note value's saved count";
    value = 5.0f;
    nv.setNoteValue2(7, value);
    EXPECT_EQ(value, 5.0f) << "between units the count stays";
    EXPECT_EQ(nv.GetNoteValue(), 7);
    nv.setNoteValue2(0, value);
    EXPECT_FALSE(nv.synchronised);
    EXPECT_EQ(value, 350.0f);

    // Choosing the unit already in use changes nothing, not even the saved values.
    value = 99.0f;
    nv.setNoteValue2(0, value);
    EXPECT_EQ(value, 99.0f);
    EXPECT_EQ(nv.savedFreeValue, 350.0f);

    nv.setNoteValue2(21, value);
    EXPECT_TRUE(nv.fineUnit);
    value = 3.0f;
    nv.setNoteValue2(23, value);
    EXPECT_FALSE(nv.synchronised) << "out-of-range units fall back to free running";

    BNoteValue legacy;
    legacy.synchronised = true;
    legacy.legacy = true;
    legacy.beatsPerUnit = 1.0f;
    value = 40.0f;
    legacy.setNoteValue2(5, value);
    EXPECT_FALSE(legacy.legacy);
    EXPECT_EQ(legacy.savedCount, 12.0f) << "a legacy count is limited to 1..12 first";

    BNoteValue odd;
    odd.synchronised = true;
    // No unit lasts 0.3 beats, and the answer is not the nearest one: unit 12 has 0.5 beats, yet
    // unit 9 comes back, which is worth a whole beat (its count 1.5 makes 750 ms at 120 bpm in a
    // later test).
    odd.beatsPerUnit = 0.3f;
    EXPECT_EQ(odd.GetNoteValue(), 9);
}

TEST(EPValueConverter, CountingTimeValues)
{
    const BNoteValueTime nv = syncedTime(9);
    const EP_ValueConverter uni(kAttackTag, BParProperties::repUnity, 120.0f);
    // Counts 1..12 spread evenly over unity: 4 becomes (4 - 1) / 11 = 0.2727. Back again, 0.2727 *
    // 11 + 1 = 3.9997 has to be rounded to return the same count.
    EXPECT_NEAR(uni.GetUni(4.0f, &nv).GetF(), 3.0f / 11.0f, 1e-6f);
    EXPECT_EQ(uni.SetUni(BParVal(0.2727f), &nv), 4.0f);
    const EP_ValueConverter text(kAttackTag, BParProperties::repDisplay, 120.0f);
    EXPECT_STREQ(text.GetUni(4.0f, &nv).GetS(), "   4");
    struct Row {
        const char* typed;
        float count;
    };
    for (Row row : {Row{"4", 4.0f}, Row{"15", 12.0f}, Row{"0", 1.0f}, Row{"abc", 1.0f}}) {
        std::string typed = row.typed;
        EXPECT_EQ(text.SetUni(BParVal(typed.data()), &nv), row.count) << row.typed;
    }
    // The speed tag shows percentages: its typed count is scaled back.
    std::string four = "4";
    EXPECT_EQ(EP_ValueConverter(kSpeedTag, BParProperties::repDisplay, 120.0f).SetUni(BParVal(four.data()), &nv), 4.0f);

    BNoteValueFreq freq;
    freq.synchronised = true;
    // Frequencies run the other way, since a longer count means a slower rate: 1 maps to unity 1
    // and 12 to unity 0. Count 40 would come out negative and is held at 0.
    EXPECT_FLOAT_EQ(uni.GetUni(1.0f, &freq).GetF(), 1.0f);
    EXPECT_FLOAT_EQ(uni.GetUni(12.0f, &freq).GetF(), 0.0f);
    EXPECT_FLOAT_EQ(uni.GetUni(40.0f, &freq).GetF(), 0.0f) << "unity is clamped";
}

TEST(EPValueConverter, FreeAndLegacyNoteValuesConvertThroughRealTime)
{
    const BParProperties& entry = BParProperties::Get(kAttackTag);
    BNoteValueTime free;
    free.lower = 0.0f;
    free.upper = 1e9f;
    const EP_ValueConverter uni(kAttackTag, BParProperties::repUnity, 120.0f);
    EXPECT_FLOAT_EQ(uni.GetUni(50.0f, &free).GetF(), entry.NatToUnity(50.0f));
    EXPECT_FLOAT_EQ(uni.SetUni(BParVal(0.5f), &free), entry.UnityToNat(0.5f));

    // A legacy synchronised count converts through milliseconds: 1.5 beats at 120 bpm = 750 ms.
    BNoteValueTime legacy = syncedTime(9);
    // Set after the unit was chosen, because setNoteValue2 clears the legacy flag. With wholeCount
    // off, the 1.5 keeps its fraction.
    legacy.legacy = true;
    legacy.wholeCount = false;
    EXPECT_FLOAT_EQ(uni.GetUni(1.5f, &legacy).GetF(), entry.NatToUnity(750.0f));
    EXPECT_STREQ(EP_ValueConverter(kAttackTag, BParProperties::repDisplay, 120.0f).GetUni(1.5f, &legacy).GetS(), "1.5");
    EXPECT_FLOAT_EQ(EP_ValueConverter(kAttackTag, BParProperties::repNatural, 120.0f).SetUni(BParVal(750.0f), &legacy),
                    1.5f);
}

TEST(EPValueConverter, AnswersByRepresentation)
{
    struct Row {
        int rep;
        bool textAnswer;
        bool existsAnswer;
    };
    // Representations 1 and 2 answer with numbers, 3 with text and 4 with existence; 9 gets the
    // same numeric 0 as the first two.
    for (Row row : {Row{1, false, false}, Row{2, false, false}, Row{3, true, false}, Row{4, false, true}, Row{9, false, false}}) {
        const EP_ValueConverter conv(parPan, static_cast<Rep>(row.rep), 120.0f);
        if (row.textAnswer) {
            for (const BParVal v : {conv.Missing(), conv.NoCase(), conv.Raw(5)})
                EXPECT_STREQ(v.GetS(), "") << row.rep;
        }
        if (row.existsAnswer) {
            EXPECT_FALSE(conv.Missing().GetB());
            EXPECT_TRUE(conv.NoCase().GetB());
            EXPECT_TRUE(conv.Raw(5).GetB());
        }
        if (!row.textAnswer && !row.existsAnswer) {
            EXPECT_EQ(conv.Missing().GetF(), 0.0f);
            EXPECT_EQ(conv.NoCase().GetF(), 0.0f);
        }
    }
    // The bipolar mapping of the standard answer: pan -1..1 shown as 0..1.
    EXPECT_FLOAT_EQ(EP_ValueConverter(parPan, BParProperties::repUnity, 120.0f).Answer(-1.0f).GetF(), 0.0f);
    EXPECT_FLOAT_EQ(EP_ValueConverter(parPan, BParProperties::repUnity, 120.0f).Answer(0.0f).GetF(), 0.5f);
    // Under representation 9 the setter ignores the 0.7 and answers 0, and it needs no note value
    // to do so.
    EXPECT_EQ(EP_ValueConverter(parPan, static_cast<Rep>(9), 120.0f).SetUni(BParVal(0.7f), nullptr), 0.0f);
}

} // namespace
