/*
 * Reads modulators from the tagged text format and checks fields, counts and conversions
 * afterwards. An external modulator takes a list of target row lists and its own tag list; an
 * internal one takes a third list whose code picks the LFO, envelope, follower, step or glide
 * block. Tags are applied in list order, and the version tags then decide whether older values are
 * converted. The modulator and its sub-block carry separate versions, so one can be converted
 * while the other stands as read. The return value counts recognised tags, which does not always
 * mean that a value was stored.
 */
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"

#include "Core/BT2PrsVTagListList.h"

#include "../MultiTestPool.h"
#include "TagLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

namespace {

using Pairs = tessora::test::TagListBuilder::Pairs;

// The builder owns the lists whose addresses the tests pass on. Its V2 takes an optional code
// after the pairs, which the internal modulator uses to choose the sub-block.
class ModPrsV2Test : public ::testing::Test {
protected:
    // Called before every test, so the pool call has to tolerate being repeated.
    void SetUp() override { tessora::test::EnsureGlobalPool(); }

    static bool Finite(float v) { return std::isfinite(v); }

    tessora::test::TagListBuilder tags;
};

// ---- Target rows ----------------------------------------------------------------------------------

TEST_F(ModPrsV2Test, RowKeysSetTheirFields)
{
    // The predicate gets both the row and the whole target list, because a row's name is kept in
    // the list's names array and not in the row.
    struct Case {
        const char* key;
        const char* value;
        std::function<bool(const BModTarget&, const BParModTargetList&)> holds;
    };
    // A known target name also sets bit 0x08. Bit 0x10 is added to whatever the flags tag gives,
    // so "6" is stored as 6 | 0x10. The value "yes" is matched exactly: "Yes" reads as no, yet its
    // tag is still counted.
    const Case cases[] = {
        {"target", "pitch", [](const BModTarget& t, auto&) { return t.targetId == 6 && (t.flags & 0x08) != 0; }},
        {"intensity", "-0.25", [](const BModTarget& t, auto&) { return t.intensity == -0.25f; }},
        {"slotIdx", "7", [](const BModTarget& t, auto&) { return t.slotIdx == 7; }},
        {"flags", "6", [](const BModTarget& t, auto&) { return t.flags == (6 | 0x10); }},
        {"smoothingCoef", "-20", [](const BModTarget& t, auto&) { return t.delay == -20; }},
        {"targetObjIdx", "3", [](const BModTarget& t, auto&) { return t.objIdx == 3; }},
        {"name", "Wobble", [](auto&, const BParModTargetList& l) { return std::strcmp(l.names[1], "Wobble") == 0; }},
        {"tableOpen", "yes", [](const BModTarget& t, auto&) { return t.assignFlag; }},
        {"tableOpen", "Yes", [](const BModTarget& t, auto&) { return !t.assignFlag; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + "=" + k.value);
        BParExternalMod mod;
        // The index tag and the tested key make 2. Index 1 then gives a row count of 1 + 1 = 2,
        // although nothing was said about row 0.
        EXPECT_EQ(mod.BParModBase::PrsSetValues(&tags.V2Rows({{{"index", "1"}, {k.key, k.value}}})), 2);
        EXPECT_EQ(mod.targetList.count, 2);
        const BModTarget& row = mod.targetList.targets[1];
        EXPECT_TRUE(k.holds(row, mod.targetList));
        // Every row the text gives keeps its stored intensity.
        EXPECT_NE(row.flags & 0x10, 0);
        // Row 0 is covered by the count but was not addressed, so it keeps its empty target.
        EXPECT_EQ(mod.targetList.targets[0].targetId, 0);
    }
}

TEST_F(ModPrsV2Test, RowTagsAreFoundInAnyOrderAndTheLastOfTwoWins)
{
    BParExternalMod mod;
    // The first list mixes an unknown key, a repeated version and a repeated intensity, so it
    // checks the lookup, the counting and the overwriting in one pass.
    const int n = mod.BParModBase::PrsSetValues(&tags.V2Rows({{{"index", "0"},
                                                                {"tableOpen", "yes"},
                                                                {"unknownKey", "1"},
                                                                {"version", "1.0"},
                                                                {"version", "1.1"},
                                                                {"intensity", "0.5"},
                                                                {"target", "noSuchTarget"},
                                                                {"intensity", "0.75"}},
                                                               {{"slotIdx", "4"}, {"index", "1"}}}));
    // Eight tags in the first list less the unknown key make 7. The unmatched target name counts
    // because its key is known; the oldest format does not count it.
    EXPECT_EQ(n, 7 + 2); // all but the unknown key, an unknown target name included
    const BModTarget& row = mod.targetList.targets[0];
    EXPECT_EQ(row.intensity, 0.75f);
    EXPECT_TRUE(row.assignFlag);
    EXPECT_EQ(row.targetId, 0); // the unknown name leaves the target
    // Tags before "index" address no row yet.
    EXPECT_EQ(mod.targetList.targets[1].slotIdx, -1);
    EXPECT_EQ(mod.targetList.count, 2);
}

// The count is the last list's index plus one, held within 0 to 16. It is not the highest index,
// as in the oldest format.
TEST_F(ModPrsV2Test, TheLastRowListSetsTheCountWithinSixteen)
{
    struct Case {
        std::initializer_list<const char*> indices;
        int count;
    };
    // Indices 2 then 0 leave a count of 1. The 99 is cut to 16 and the -5 to 0. The last case
    // would overflow a 32-bit integer if one were added before the limit is applied.
    const Case cases[] = {{{"0", "1", "2"}, 3}, {{"2", "0"}, 1}, {{"99"}, 16}, {{"-5"}, 0}, {{"3", "2147483647"}, 16}};
    for (const Case& k : cases) {
        BParExternalMod mod;
        BT2PrsVTagListList lists;
        // Every index, also those outside the list, brings an intensity, a table step and a curve
        // point. Each kind of write must thus be held back or kept in range for a bad row.
        for (const char* index : k.indices)
            lists.lists.push_back(&tags.V2({{"index", index}, {"intensity", "-2"}, {"t3", "0.5"}, {"x1", "0.5"}}));
        mod.BParModBase::PrsSetValues(&lists);
        EXPECT_EQ(mod.targetList.count, k.count) << *k.indices.begin();
    }
    // A list without "index" addresses no row: its tags are counted, nothing is written.
    BParExternalMod mod;
    // Without an index all three tags still count as recognised. The return value says nothing
    // about whether a row was reached.
    EXPECT_EQ(mod.BParModBase::PrsSetValues(&tags.V2Rows({{{"intensity", "-2"}, {"t3", "0.5"}, {"x1", "0.5"}}})), 3);
    for (const BModTarget& row : mod.targetList.targets) {
        // These are the values of a fresh row. The null pointers show that a table or curve is
        // only created once a row is addressed.
        EXPECT_EQ(row.intensity, 1.0f);
        EXPECT_EQ(row.table, nullptr);
        EXPECT_EQ(row.curve, nullptr);
    }
    EXPECT_EQ(mod.targetList.count, 0);
}

// The name is held for the length of one call and given to each addressed row. That is why row 1
// gets "Lead" although its name tag stands before the index, and why row 2 inherits it.
TEST_F(ModPrsV2Test, TheRowNameLastReadNamesLaterRowsToo)
{
    BParExternalMod mod;
    mod.BParModBase::PrsSetValues(&tags.V2Rows({{{"index", "0"}},
                                                {{"name", "Lead"}, {"index", "1"}},
                                                {{"index", "2"}}}));
    EXPECT_STREQ(mod.targetList.names[0], ""); // nothing read yet in this call
    EXPECT_STREQ(mod.targetList.names[1], "Lead");
    EXPECT_STREQ(mod.targetList.names[2], "Lead");
}

TEST_F(ModPrsV2Test, NoRowListsChangeNothing)
{
    BParExternalMod mod;
    // An empty set of lists and a null pointer both leave this 2 alone. That differs from a single
    // list without an index, which ends with a count of 0.
    mod.targetList.count = 2;
    BT2PrsVTagListList none;
    EXPECT_EQ(mod.BParModBase::PrsSetValues(&none), 0);
    EXPECT_EQ(mod.BParModBase::PrsSetValues(nullptr), 0);
    EXPECT_EQ(mod.targetList.count, 2);
    EXPECT_STREQ(mod.targetList.names[0], "<none>");
}

// ---- Tables and curves ------------------------------------------------------------------------------

TEST_F(ModPrsV2Test, TableStepsBetweenTwoGivenOnesAreFilledOnTheirLine)
{
    // The steps between two given ones are interpolated: from 0.0 at step 0 to 1.0 at step 4 each
    // step adds 0.25.
    BParExternalMod mod;
    EXPECT_EQ(mod.BParModBase::PrsSetValues(
                  &tags.V2Rows({{{"index", "0"}, {"t0", "0.0"}, {"t4", "1.0"}, {"tableActive", "no"}}})),
              4);
    const BModTarget& row = mod.targetList.targets[0];
    ASSERT_NE(row.table, nullptr);
    // A step tag switches the row to table mode and marks it changed, even when "tableActive"
    // turns the table itself off.
    EXPECT_TRUE(row.tableMode);
    EXPECT_TRUE(row.changed);
    EXPECT_FALSE(row.table->IsActive());
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(row.table->steps[i], expected[i]) << i;
    // Only the steps named in the text are marked as set. The filled ones carry a value but stay
    // unmarked, so the two can still be told apart.
    EXPECT_TRUE(row.table->IsSet(0) && row.table->IsSet(4));
    EXPECT_FALSE(row.table->IsSet(2));
    // A new table starts as the line i / 128, and steps after the last given one keep it.
    EXPECT_FLOAT_EQ(row.table->steps[5], 5.0f / 128.0f); // beyond the last given: the reset line
}

TEST_F(ModPrsV2Test, TableStepsGivenDownwardsAreNotFilledAndIndicesStayInTheTable)
{
    BParExternalMod mod;
    // Filling happens only towards a higher step than the one before. A step number outside the
    // table is moved to the nearest end, so t200 writes step 127 and t-3 writes step 0.
    mod.BParModBase::PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"t4", "1.0"}, {"t0", "0.0"}},
                                                {{"index", "1"}, {"t200", "0.5"}, {"t-3", "0.125"}}}));
    const BModTable& down = *mod.targetList.targets[0].table;
    EXPECT_TRUE(down.IsActive()); // "tableActive" absent
    // Steps 1 to 3 are still on the starting line, for example 2 / 128 at step 2, although both
    // neighbours were given.
    for (int i = 1; i < 4; ++i)
        EXPECT_FLOAT_EQ(down.steps[i], i / 128.0f) << i;
    const BModTable& ends = *mod.targetList.targets[1].table;
    EXPECT_EQ(ends.steps[127], 0.5f);
    EXPECT_EQ(ends.steps[0], 0.125f);
    // Step 127 was read before step 0, so nothing was filled and the starting line gives 64 / 128
    // = 0.5. A fill between the two ends would have put about 0.31 here.
    EXPECT_FLOAT_EQ(ends.steps[64], 0.5f);
}

TEST_F(ModPrsV2Test, TableValuesBeyondTheFloatRangeStayFinite)
{
    BParExternalMod mod;
    // The 1e300 and -1e39 do not fit a float and are held at its limits. The span from -3e38 to
    // the largest float is itself beyond the float range, so the fill must not form that
    // difference in floats.
    mod.BParModBase::PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"t0", "-3e38"}, {"t8", "1e300"}, {"t10", "-1e39"}}}));
    const BModTable& table = *mod.targetList.targets[0].table;
    for (int i = 0; i <= 10; ++i)
        EXPECT_TRUE(Finite(table.steps[i])) << i;
    EXPECT_EQ(table.steps[8], std::numeric_limits<float>::max());
    // Step 4 is halfway between -3e38 and about 3.4e38, which gives roughly 2e37. The positive
    // sign shows that the fill worked on the real values and was not merely kept finite.
    EXPECT_GT(table.steps[4], 0.0f);
}

// A point number raises the curve's count to that number plus one. x40 is moved to the last point,
// 31, which makes the count 32 and leaves the points between at whatever the curve started with.
TEST_F(ModPrsV2Test, CurvePointsGrowTheCountAndStayWithinThirtyTwo)
{
    BParExternalMod mod;
    const int n = mod.BParModBase::PrsSetValues(
        &tags.V2Rows({{{"index", "0"}, {"x1", "0.5"}, {"y1", "0.25"}, {"c1", "-2"}, {"x40", "1"},
                       {"curveActive", "no"}}}));
    EXPECT_EQ(n, 6);
    const BModTarget& row = mod.targetList.targets[0];
    ASSERT_NE(row.curve, nullptr);
    // A curve point turns table mode off. Marking the row changed and switching the curve inactive
    // work as they do for tables.
    EXPECT_FALSE(row.tableMode);
    EXPECT_TRUE(row.changed);
    EXPECT_FALSE(row.curve->IsActive());
    EXPECT_EQ(row.curve->count, 32);
    EXPECT_EQ(row.curve->points[1].x, 0.5f);
    EXPECT_EQ(row.curve->points[1].y, 0.25f);
    EXPECT_EQ(row.curve->points[1].c, -2.0f);
    EXPECT_EQ(row.curve->points[31].x, 1.0f);
}

TEST_F(ModPrsV2Test, ARowWithTableAndCurveEndsOnItsCurve)
{
    BParExternalMod mod;
    // The table is created by the first step tag and kept. The curve points that follow clear
    // table mode, so the row holds both and uses the mode of the curve.
    mod.BParModBase::PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"t0", "1"}, {"x0", "0"}, {"x1", "1"}}}));
    const BModTarget& row = mod.targetList.targets[0];
    EXPECT_NE(row.table, nullptr);
    EXPECT_EQ(row.curve->count, 2);
    EXPECT_FALSE(row.tableMode);
}

// ---- External modulator -----------------------------------------------------------------------------

TEST_F(ModPrsV2Test, ExternalKeysSetTheirFields)
{
    struct Case {
        const char* key;
        const char* value;
        std::function<bool(const BParExternalMod&)> holds;
    };
    // The texts for type and source are a fixed vocabulary, matched exactly, and some differ from
    // the names in the code: "rlsTrigCounter" selects the release trigger counter. Two keys are
    // accepted without a stored value to check: the legacy behaviour key, and the name, which
    // leaves the modulator's name empty.
    const Case cases[] = {
        {"type", "zenvMod", [](auto& m) { return m.kind == BParExternalMod::kindZoneEnvelope; }},
        {"type", "extMod", [](auto& m) { return m.kind == BParExternalMod::kindExternal; }},
        {"source", "pitchBend", [](auto& m) { return m.source == BExternalModSource::pitchBend; }},
        {"source", "polyAfterTouch", [](auto& m) { return m.source == BExternalModSource::polyAftertouch; }},
        {"source", "monoAfterTouch", [](auto& m) { return m.source == BExternalModSource::channelPressure; }},
        {"source", "midiCC", [](auto& m) { return m.source == BExternalModSource::midiController; }},
        {"source", "velocity", [](auto& m) { return m.source == BExternalModSource::velocity; }},
        {"source", "keyPos", [](auto& m) { return m.source == BExternalModSource::keyPosition; }},
        {"source", "releaseVelocity", [](auto& m) { return m.source == BExternalModSource::releaseVelocity; }},
        {"source", "rlsTrigCounter", [](auto& m) { return m.source == BExternalModSource::releaseTriggerCounter; }},
        {"source", "constVal", [](auto& m) { return m.source == BExternalModSource::constant; }},
        {"source", "randomValUni", [](auto& m) { return m.source == BExternalModSource::randomUnipolar; }},
        {"source", "randomValBi", [](auto& m) { return m.source == BExternalModSource::randomBipolar; }},
        {"ccNumber", "74", [](auto& m) { return m.ccNumber == 74; }},
        {"bypass", "yes", [](auto& m) { return m.bypass; }},
        {"simulateT2EnvTimeModulation", "yes", [](auto& m) { return m.simulateT2EnvTimeModulation; }},
        {"classID", "12", [](auto& m) { return m.classId == 12; }},
        {"initialValue", "-40", [](auto& m) { return m.initialValue == -40; }},
        {"legacyStatModBehaviour", "whatever", [](auto&) { return true; }},
        {"name", "Mine", [](auto& m) { return std::strcmp(m.name, "") == 0; }}, // version 1.1: no generated name
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + "=" + k.value);
        BParExternalMod mod;
        // Version 1.1 keeps the conversions for older modulators out of the way. Under an old
        // version classID 12 would end as -1 and the initial value would be rescaled. The null
        // pointer stands for a modulator without target rows.
        EXPECT_EQ(mod.PrsSetValues(nullptr, &tags.V2({{k.key, k.value}, {"version", "1.1"}}), 0), 2);
        EXPECT_EQ(mod.version, 0x0101);
        EXPECT_TRUE(k.holds(mod));
    }
}

TEST_F(ModPrsV2Test, ExternalEnumeratedValuesOutsideTheirNamesAreSkipped)
{
    BParExternalMod mod;
    // Velocity and the zone envelope kind are both preset, but the reader treats them differently:
    // an unmatched source leaves velocity, while the kind is put back to external before any tag
    // is looked at.
    mod.source = BExternalModSource::velocity;
    mod.kind = BParExternalMod::kindZoneEnvelope;
    const int n = mod.PrsSetValues(nullptr, &tags.V2({{"source", "PitchBend"}, {"type", "lfo"}, {"bypass", "yes"}}), 0);
    // Only the bypass counts. For source and type an unmatched value makes the whole tag
    // uncounted, unlike an unknown target name in a row.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(mod.source, BExternalModSource::velocity);
    EXPECT_EQ(mod.kind, BParExternalMod::kindExternal); // set before reading
    EXPECT_TRUE(mod.bypass);
}

// Version 1.0 is already current for an external modulator, so everything stays as written: the
// negative intensity, the bipolar table step, the class id and the initial value.
TEST_F(ModPrsV2Test, CurrentExternalModulatorsKeepWhatTheyReadAndGenerateNoNames)
{
    BParExternalMod mod;
    const int n = mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"intensity", "-0.5"}, {"t0", "-1"}}}),
                                   &tags.V2({{"source", "pitchBend"}, {"initialValue", "50"}, {"classID", "4"},
                                             {"delay", "30"}, {"version", "1.0"}}),
                                   0);
    EXPECT_EQ(n, 3 + 5);
    EXPECT_EQ(mod.initialValue, 50);
    EXPECT_EQ(mod.classId, 4);
    EXPECT_FALSE(mod.simulateT2EnvTimeModulation);
    const BModTarget& row = mod.targetList.targets[0];
    EXPECT_EQ(row.intensity, -0.5f);
    // The modulator's delay tag is counted, but it is handed down to the rows only when an older
    // modulator is converted.
    EXPECT_EQ(row.delay, 0);
    EXPECT_EQ(row.table->steps[0], -1.0f);
    EXPECT_STREQ(mod.name, "");
    EXPECT_FALSE(mod.nameIsGenerated);
    EXPECT_EQ(mod.targetList.autoNameMask, 0);
}

// Versions are read as hexadecimal digits, so "0.f0" is 0x00F0 and lies below 1.0. The conversions
// run after both lists are read, since the rows need the source and the delay from the modulator's
// own list.
TEST_F(ModPrsV2Test, OldExternalModulatorsAreConvertedToTodaysMeaning)
{
    BParExternalMod mod;
    mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"target", "pitch"}, {"intensity", "-0.5"}, {"t0", "-1"},
                                    {"t2", "1"}},
                                   {{"index", "1"}, {"target", "volume"}, {"intensity", "0.5"}, {"flags", "2"}}}),
                     &tags.V2({{"source", "pitchBend"}, {"initialValue", "50"}, {"classID", "4"}, {"delay", "12.7"},
                               {"version", "0.f0"}}),
                     0);
    // 50 * 127 / 100 is 63.5, cut to 63.
    EXPECT_EQ(mod.initialValue, 63); // percent to 0..127
    EXPECT_EQ(mod.classId, -1);
    EXPECT_TRUE(mod.simulateT2EnvTimeModulation);
    const BModTarget& bent = mod.targetList.targets[0];
    // The sign moves out of the intensity: -0.5 becomes 0.5 with the invert bit set.
    EXPECT_EQ(bent.intensity, 0.5f);
    EXPECT_EQ(bent.flags & 0x0E, 0x06); // inverted; the lookup bit moved to the intensity-variant bit
    // The modulator's smoothing of 12.7 is cut to 12 and copied to both rows.
    EXPECT_EQ(bent.delay, 12);
    // Each step v becomes (v + 1) / 2. Step 1 was filled with 0, halfway between -1 and 1, and so
    // ends at 0.5.
    EXPECT_FLOAT_EQ(bent.table->steps[0], 0.0f); // bipolar source: -1..1 to 0..1
    EXPECT_FLOAT_EQ(bent.table->steps[1], 0.5f);
    EXPECT_FLOAT_EQ(bent.table->steps[2], 1.0f);
    const BModTarget& level = mod.targetList.targets[1];
    EXPECT_EQ(level.flags & BModTarget::kFlagInvert, 0); // a positive intensity clears the stored bit
    EXPECT_EQ(level.delay, 12);
    // The flag stays false although the name was generated, so it cannot be used to tell where the
    // name came from.
    EXPECT_FALSE(mod.nameIsGenerated);
    EXPECT_STRNE(mod.name, ""); // generated
}

TEST_F(ModPrsV2Test, OldExternalInitialValues)
{
    struct Case {
        const char* initial;
        const char* target;
        const char* source;
        int expected;
    };
    // The percentage is multiplied by 127, wrapped to 16 bits and then divided by 100. For 300 the
    // product 38100 wraps to -27436 and gives -274; for 1000 it is 127000, which wraps to -4072
    // and gives -40. A -1 means "none" and is kept, except where the first row's target does not
    // know it.
    const Case cases[] = {
        {"100", "volume", "velocity", 127},
        {"-1", "sendLevel7", "velocity", 0},   // a send level knows no "none"
        {"-1", "intensity", "velocity", -1},   // an intensity target read by name: its variant
        {"-1", "volume", "velocity", -1},
        {"200", "volume", "velocity", 254},   // no range check, as before
        {"300", "volume", "velocity", -274},  // the product wraps at 16 bits
        {"1000", "volume", "velocity", -40},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.initial) + " " + k.target);
        BParExternalMod mod;
        mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"target", k.target}}}),
                         &tags.V2({{"source", k.source}, {"initialValue", k.initial}, {"version", "0.ff"}}), 0);
        EXPECT_EQ(mod.initialValue, k.expected);
    }
    // Intensity 21 without the variant bit: the bit comes from the row's stored flags alone.
    BParExternalMod mod;
    // The flags tag stands after the target and overwrites the lookup bit that the name had just
    // set. No bit is left to move to the intensity variant, so -1 becomes 0, whereas the same
    // target without a flags tag kept -1 above.
    mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"target", "intensity"}, {"flags", "0"}}}),
                     &tags.V2({{"initialValue", "-1"}, {"version", "0.90"}}), 0);
    EXPECT_EQ(mod.initialValue, 0);
}

TEST_F(ModPrsV2Test, OldExternalSmoothingIsHeldInSixteenBits)
{
    // 1e39 is even beyond the float range and must reach the same limit as 1e9. The absolute value
    // allows one check for both signs: 32767 upwards and 32768 downwards.
    for (const char* delay : {"1e9", "-1e9", "1e39"}) {
        BParExternalMod mod;
        mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}}}), &tags.V2({{"delay", delay}, {"version", "0.90"}}), 0);
        EXPECT_EQ(std::abs(mod.targetList.targets[0].delay), delay[0] == '-' ? 32768 : 32767) << delay;
    }
}

TEST_F(ModPrsV2Test, OldUnipolarTablesStayAsTheyAre)
{
    BParExternalMod mod;
    mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"t0", "0.25"}}}),
                     &tags.V2({{"source", "velocity"}, {"version", "0.90"}}), 0);
    EXPECT_EQ(mod.targetList.targets[0].table->steps[0], 0.25f);
}

// ---- Internal modulator -----------------------------------------------------------------------------

TEST_F(ModPrsV2Test, InternalKeysSetTheirFields)
{
    struct Case {
        const char* key;
        const char* value;
        std::function<bool(const BParInternalMod&)> holds;
    };
    // For "legacyVolumeEnvBehaviour" the tag is counted, but the field is expected to stay false
    // even when the text says yes.
    const Case cases[] = {
        {"routersOpen", "yes", [](auto& m) { return m.routersOpen; }},
        {"bypass", "yes", [](auto& m) { return m.bypass; }},
        {"retrigger", "no", [](auto& m) { return !m.retrigger; }},
        {"classID", "9", [](auto& m) { return m.classId == 9; }},
        {"name", "Sweep", [](auto& m) { return std::strcmp(m.name, "Sweep") == 0; }},
        {"simulateT2DFDVolModulation", "yes", [](auto& m) { return m.simulateT2DFDVolModulation; }},
        {"legacyVolumeEnvBehaviour", "yes", [](auto& m) { return !m.legacyVolumeEnvBehaviour; }},
        // The modulator's own rate reaches only old sub-blocks.
        {"frequency", "3", [](auto& m) { return m.lfo.frequency != 3.0f; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + "=" + k.value);
        // The LFO has version 0.72, which is new enough to keep its own rate. The modulator's
        // "frequency" is therefore recognised and counted but does not arrive in the LFO.
        BParInternalMod mod;
        const int n = mod.PrsSetValues(nullptr, &tags.V2({{k.key, k.value}, {"version", "1.0"}}),
                                       &tags.V2({{"type", "sine"}, {"version", "0.72"}}, 20), 0);
        // Two tags from the modulator's list and two from the sub-block's. Code 20 makes the
        // sub-block an LFO, whatever the tags say.
        EXPECT_EQ(n, 2 + 2);
        EXPECT_EQ(mod.version, 0x0100);
        EXPECT_EQ(mod.kind, BParInternalMod::kindLFO);
        EXPECT_TRUE(k.holds(mod));
    }
}

TEST_F(ModPrsV2Test, TheKindCodePicksTheSubBlock)
{
    // The code carried by the third list alone decides the kind, from 20 for the LFO to 24 for the
    // glide. The type tag inside only sets the form of the chosen block.
    struct Case {
        int code;
        std::int32_t kind;
        Pairs list;
    };
    const Case cases[] = {
        {20, BParInternalMod::kindLFO, {{"type", "random"}}},
        {21, BParInternalMod::kindEnvelope, {{"type", "dbd"}}},
        {22, BParInternalMod::kindFollower, {{"type", "envF"}}},
        {23, BParInternalMod::kindStep, {{"type", "_32step"}}},
        {24, BParInternalMod::kindGlide, {{"type", "time"}}},
    };
    for (const Case& k : cases) {
        BParInternalMod mod;
        EXPECT_EQ(mod.PrsSetValues(nullptr, &tags.V2({{"version", "1.0"}}), &tags.V2(k.list, k.code), 0), 2);
        EXPECT_EQ(mod.kind, k.kind) << k.code;
    }
    // One object is read as three kinds in a row. After each read the modulator's flat fields must
    // match the block just read, since they are copies and not views of it.
    BParInternalMod mod;
    // The row lists and the modulator's own list may both be null; the sub-block is still read.
    mod.PrsSetValues(nullptr, nullptr, &tags.V2({{"type", "random"}}, 20), 0);
    EXPECT_EQ(mod.lfoWaveform, BParLFO::random); // the flat selectors follow
    mod.PrsSetValues(nullptr, nullptr, &tags.V2({{"type", "dbd"}}, 21), 0);
    EXPECT_EQ(mod.envType, BParEnv::dbd);
    mod.PrsSetValues(nullptr, nullptr, &tags.V2({{"type", "time"}}, 24), 0);
    EXPECT_EQ(mod.glideKind, BParGlide::time);
}

TEST_F(ModPrsV2Test, AnUnknownKindCodeCountsOnlyTheTargetLists)
{
    // A code outside the known ones stops the read after the target rows. The bypass tag is not
    // counted, the preset kind stays, and the LFO keeps its own starting version.
    BParInternalMod mod;
    mod.kind = BParInternalMod::kindEnvelope;
    const int n = mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"intensity", "-1"}}}), &tags.V2({{"bypass", "yes"}}),
                                   &tags.V2({{"type", "sine"}}, 19), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(mod.kind, BParInternalMod::kindEnvelope);
    EXPECT_EQ(mod.lfo.version, BParLFO::kStructVersion);
    // The sign is still in the intensity, which shows that the conversion step was not reached.
    EXPECT_EQ(mod.targetList.targets[0].intensity, -1.0f); // no conversion either
}

// Below 0x60 the LFO's rate belongs to the modulator and overrides the block's own. Below 0x70 the
// start phase is the old one: 0.75 for a triangle and 0.5 for a sine. From 0x70 on, both are taken
// from the block.
TEST_F(ModPrsV2Test, OldLfosTakeTheModulatorsRateAndTheirOldPhase)
{
    BParInternalMod mod;
    // Set to false so that the conversion has something to change; an LFO at 0x70 keeps the false,
    // as the last part shows.
    mod.lfo.normalizeMultiLFO = false;
    mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}}}), &tags.V2({{"version", "0.70"}}),
                     &tags.V2({{"type", "triangle"}, {"version", "0.50"}, {"frequency", "7"}}, 20), 0);
    // The LFO's own 7 is replaced by the modulator's rate even though that list holds none, so the
    // rate becomes 0.
    EXPECT_EQ(mod.lfo.frequency, 0.0f); // the modulator's list gave none
    EXPECT_EQ(mod.lfo.startPhase, 0.75f);
    EXPECT_TRUE(mod.lfo.normalizeMultiLFO);
    EXPECT_EQ(mod.lfoStartPhase, 0.75f);

    BParInternalMod synced;
    // Rate, pulse width and note value come together from the modulator's list. Version "0.5f" is
    // 0x005F, the last one that works this way.
    synced.PrsSetValues(nullptr,
                        &tags.V2({{"frequency", "3"}, {"pulseWidth", "0.25"}, {"noteValue_frequency", "2"},
                                  {"version", "0.70"}}),
                        &tags.V2({{"type", "sine"}, {"version", "0.5f"}}, 20), 0);
    EXPECT_EQ(synced.lfo.frequency, 3.0f);
    EXPECT_EQ(synced.lfo.pulseWidth, 0.25f);
    EXPECT_TRUE(synced.lfo.noteFrequency.synchronised);
    EXPECT_TRUE(synced.lfo.noteFrequency.legacy);
    EXPECT_EQ(synced.lfo.noteFrequency.beatsPerUnit, 2.0f);
    EXPECT_EQ(synced.lfo.startPhase, 0.5f);
    // The flat copy is taken after the conversion; taken before, it would still show the block's
    // earlier rate.
    EXPECT_EQ(synced.lfoFrequency, 3.0f);

    // 0x60 to 0x6F: the LFO's own rate stands, the phase is still the old one.
    BParInternalMod middle;
    middle.PrsSetValues(nullptr, &tags.V2({{"frequency", "3"}, {"version", "0.70"}}),
                        &tags.V2({{"type", "sine"}, {"version", "0.6f"}, {"frequency", "5"}}, 20), 0);
    EXPECT_EQ(middle.lfo.frequency, 5.0f);
    EXPECT_EQ(middle.lfo.startPhase, 0.5f);

    BParInternalMod current;
    current.lfo.normalizeMultiLFO = false;
    // Version 0.70 is the first whose start phase is used as written, so the 0.1 must survive.
    current.PrsSetValues(nullptr, &tags.V2({{"version", "0.70"}}),
                         &tags.V2({{"type", "sine"}, {"version", "0.70"}, {"startPhase", "0.1"}}, 20), 0);
    EXPECT_EQ(current.lfo.startPhase, 0.1f);
    EXPECT_FALSE(current.lfo.normalizeMultiLFO);
}

TEST_F(ModPrsV2Test, OldRectangleLfosTurnTheirRowsOver)
{
    BParInternalMod mod;
    // The modulator is current and only the LFO is old. The turning over therefore hangs on the
    // sub-block's version, and both rows gain the invert bit whatever the sign of their intensity.
    mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"intensity", "0.5"}}, {{"index", "1"}, {"intensity", "-0.5"}}}),
                     &tags.V2({{"version", "1.0"}}), &tags.V2({{"type", "rectangle"}, {"version", "0.60"}}, 20), 0);
    EXPECT_EQ(mod.targetList.targets[0].flags & BModTarget::kFlagInvert, BModTarget::kFlagInvert);
    EXPECT_EQ(mod.targetList.targets[1].flags & BModTarget::kFlagInvert, BModTarget::kFlagInvert);
    EXPECT_EQ(mod.targetList.targets[1].intensity, -0.5f); // a current modulator keeps its sign
}

// Three conditions must meet for the division by three: a decay-break-decay envelope, a pitch
// target and a modulator below 0x70. Each part of the test breaks one of them, starting with the
// volume row.
TEST_F(ModPrsV2Test, OldDecayBreakDecayEnvelopesBendPitchAThird)
{
    BParInternalMod mod;
    mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"target", "pitch"}, {"intensity", "-0.9"}},
                                   {{"index", "1"}, {"target", "volume"}, {"intensity", "0.9"}}}),
                     &tags.V2({{"version", "0.6f"}}), &tags.V2({{"type", "dbd"}, {"version", "1.0"}}, 21), 0);
    // -0.9 gives up its sign to the invert bit and is then divided by three, leaving 0.3.
    EXPECT_FLOAT_EQ(mod.targetList.targets[0].intensity, 0.3f);
    EXPECT_NE(mod.targetList.targets[0].flags & BModTarget::kFlagInvert, 0);
    EXPECT_FLOAT_EQ(mod.targetList.targets[1].intensity, 0.9f);
    EXPECT_TRUE(mod.simulateT2DFDVolModulation);
    EXPECT_EQ(mod.classId, -1);

    BParInternalMod later;
    later.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"target", "pitch"}, {"intensity", "-0.9"}}}),
                       &tags.V2({{"version", "0.70"}}), &tags.V2({{"type", "dbd"}}, 21), 0);
    // At 0x70 the division is gone, but the sign is still moved out of the intensity: the two
    // conversions end at different versions.
    EXPECT_FLOAT_EQ(later.targetList.targets[0].intensity, 0.9f);

    BParInternalMod ahdsr;
    ahdsr.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"target", "pitch"}, {"intensity", "0.9"}, {"t0", "-1"}}}),
                       &tags.V2({{"version", "0.60"}}), &tags.V2({{"type", "ahdsr"}}, 21), 0);
    EXPECT_FLOAT_EQ(ahdsr.targetList.targets[0].intensity, 0.9f);
    // An envelope does not go below zero, so its table is not squeezed from -1..1 to 0..1 even in
    // an old modulator.
    EXPECT_EQ(ahdsr.targetList.targets[0].table->steps[0], -1.0f); // unipolar: not mapped
}

TEST_F(ModPrsV2Test, OldStepModulatorsTakeTheModulatorsRate)
{
    BParInternalMod mod;
    // "0.7f" is the last step block version that takes its rate from the modulator: the 4 replaces
    // the block's own 9. The modulator's current version 1.0 has no say in this.
    mod.PrsSetValues(nullptr, &tags.V2({{"frequency", "4"}, {"version", "1.0"}}),
                     &tags.V2({{"type", "_32step"}, {"version", "0.7f"}, {"frequency", "9"}}, 23), 0);
    EXPECT_EQ(mod.arp.frequency, 4.0f);
    EXPECT_FALSE(mod.arp.noteFrequency.synchronised);
    EXPECT_EQ(mod.stepFrequency, 4.0f);
    // The flat version is the sub-block's, not the modulator's 0x0100.
    EXPECT_EQ(mod.stepVersion, 0x007F);

    BParInternalMod current;
    current.PrsSetValues(nullptr, &tags.V2({{"frequency", "4"}, {"version", "1.0"}}),
                         &tags.V2({{"type", "_32step"}, {"version", "0.80"}, {"frequency", "9"}}, 23), 0);
    // From 0.80 on the block's own rate stands and the modulator's 4 is ignored.
    EXPECT_EQ(current.arp.frequency, 9.0f);
}

// For internal modulators these conversions end at 0x80, while external ones still convert at
// 0xFF. The stored name and class id are dropped in an old modulator and kept in a current one.
TEST_F(ModPrsV2Test, OldInternalModulatorsMapBipolarTablesAndGenerateNames)
{
    BParInternalMod mod;
    mod.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"target", "pitch"}, {"t0", "-1"}}}),
                     &tags.V2({{"name", "Mine"}, {"classID", "5"}, {"version", "0.7f"}}),
                     &tags.V2({{"type", "sine"}, {"version", "0.72"}}, 20), 0);
    EXPECT_FLOAT_EQ(mod.targetList.targets[0].table->steps[0], 0.0f);
    EXPECT_EQ(mod.classId, -1);
    // The name comes from the kind, and the row's from the name.
    EXPECT_STRNE(mod.name, "Mine");
    EXPECT_STRNE(mod.name, "");
    // Compares only as many characters as the modulator's name has, since the row's name begins
    // with it and may go on.
    EXPECT_EQ(std::strncmp(mod.targetList.names[0], mod.name, std::strlen(mod.name)), 0);
    EXPECT_FALSE(mod.nameIsGenerated);

    BParInternalMod current;
    current.PrsSetValues(&tags.V2Rows({{{"index", "0"}, {"name", "Row"}}}),
                         &tags.V2({{"name", "Mine"}, {"classID", "5"}, {"version", "0.80"}}),
                         &tags.V2({{"type", "sine"}}, 20), 0);
    EXPECT_STREQ(current.name, "Mine");
    EXPECT_STREQ(current.targetList.names[0], "Row");
    EXPECT_EQ(current.classId, 5);
    // The bit for row 0 is clear, so a row name read from the text is not marked as an automatic
    // one.
    EXPECT_EQ(current.targetList.autoNameMask & 1, 0);
}

// ---- Source structs ---------------------------------------------------------------------------------

TEST_F(ModPrsV2Test, SourceStructKeysSetTheirFields)
{
    // The code picks the sub-block and the key is then looked up inside it. The predicate looks at
    // the whole modulator, so one table can cover all five kinds.
    struct Case {
        int code;
        const char* key;
        const char* value;
        std::function<bool(const BParInternalMod&)> holds;
    };
    // Numbers out of range are moved to the nearest limit here: a release end of 99 becomes 31 and
    // -7 becomes -1, a loop start of -2 becomes 0, and 1000 steps become 32. Envelope keys are
    // read whatever the envelope's type, so "decay1" works without a type tag. A note value of 0
    // or 1e-10 does not synchronise.
    const Case cases[] = {
        {20, "type", "multi", [](auto& m) { return m.lfo.waveform == BParLFO::multi; }},
        {20, "type", "sawtooth", [](auto& m) { return m.lfo.waveform == BParLFO::sawtooth; }},
        {20, "delay", "120", [](auto& m) { return m.lfo.delay == 120.0f; }},
        {20, "frequency", "2.5", [](auto& m) { return m.lfo.frequency == 2.5f; }},
        {20, "pulseWidth", "0.3", [](auto& m) { return m.lfo.pulseWidth == 0.3f; }},
        {20, "startPhase", "0.2", [](auto& m) { return m.lfo.startPhase == 0.2f; }},
        {20, "normalizeMultiLFO", "no", [](auto& m) { return !m.lfo.normalizeMultiLFO; }},
        {20, "noteValue_frequency", "4", [](auto& m) { return m.lfo.noteFrequency.beatsPerUnit == 4.0f; }},
        {20, "noteValue_delay", "0", [](auto& m) { return !m.lfo.noteDelay.synchronised && m.lfo.noteDelay.legacy; }},
        {20, "levelSine", "0.1", [](auto& m) { return m.lfo.levels[0] == 0.1f; }},
        {20, "levelRandom", "0.5", [](auto& m) { return m.lfo.levels[4] == 0.5f; }},
        {21, "type", "qz7", [](auto& m) { return m.env.envType == BParEnv::qz7; }},
        {21, "atkCurving", "-0.5", [](auto& m) { return m.env.envAHDSR.atkCurve == -0.5f; }},
        {21, "attack", "10", [](auto& m) { return m.env.envAHDSR.attack == 10.0f; }},
        {21, "decay", "11", [](auto& m) { return m.env.envAHDSR.decay == 11.0f; }},
        {21, "hold", "12", [](auto& m) { return m.env.envAHDSR.hold == 12.0f; }},
        {21, "release", "13", [](auto& m) { return m.env.envAHDSR.release == 13.0f; }},
        {21, "sustain", "0.6", [](auto& m) { return m.env.envAHDSR.sustain == 0.6f; }},
        {21, "noteOffLessMode", "yes", [](auto& m) { return m.env.envAHDSR.noteOffLessMode; }},
        {21, "notevalue_attack", "3", [](auto& m) { return m.env.envAHDSR.noteAttack.synchronised; }},
        {21, "notevalue_release", "3", [](auto& m) { return m.env.envAHDSR.noteRelease.synchronised; }},
        {21, "decay1", "20", [](auto& m) { return m.env.envDBD.decay1 == 20.0f; }},
        {21, "break", "0.4", [](auto& m) { return m.env.envDBD.breakLevel == 0.4f; }},
        {21, "decay2", "30", [](auto& m) { return m.env.envDBD.decay2 == 30.0f; }},
        {21, "notevalue_decay2", "5", [](auto& m) { return m.env.envDBD.noteDecay2.beatsPerUnit == 5.0f; }},
        {21, "releaseEnd", "5", [](auto& m) { return m.env.envQZ7.releaseEnd == 5; }},
        {21, "releaseEnd", "99", [](auto& m) { return m.env.envQZ7.releaseEnd == 31; }},
        {21, "releaseEnd", "-7", [](auto& m) { return m.env.envQZ7.releaseEnd == -1; }},
        {21, "loopStart", "-2", [](auto& m) { return m.env.envQZ7.loopStart == 0; }},
        {21, "loopEnd", "40", [](auto& m) { return m.env.envQZ7.loopEnd == 31; }},
        {21, "level31", "0.7", [](auto& m) { return m.env.envQZ7.stages[31].level == 0.7f; }},
        {21, "notevalue_grid", "2", [](auto& m) { return m.env.envQZ7.noteGrid.synchronised; }},
        {22, "type", "anything", [](auto&) { return true; }},
        {22, "attack", "1", [](auto& m) { return m.envF.attack == 1.0f; }},
        {22, "decay", "2", [](auto& m) { return m.envF.release == 2.0f; }},
        {22, "gain", "3", [](auto& m) { return m.envF.gainBoost == 3.0f; }},
        {22, "adaptionSpeed", "4", [](auto& m) { return m.envF.adaption == 4.0f; }},
        {23, "snapTo12", "yes", [](auto& m) { return m.arp.snapTo12; }},
        {23, "numSteps", "8", [](auto& m) { return m.arp.numSteps == 8; }},
        {23, "numSteps", "1000", [](auto& m) { return m.arp.numSteps == 32; }},
        {23, "numSteps", "-3", [](auto& m) { return m.arp.numSteps == 0; }},
        {23, "singleTrigger", "yes", [](auto& m) { return m.arp.singleTrigger; }},
        {23, "step_31", "0.9", [](auto& m) { return m.arp.steps[31] == 0.9f; }},
        {23, "noteValue_frequency", "6", [](auto& m) { return m.arp.noteFrequency.beatsPerUnit == 6.0f; }},
        {24, "type", "time", [](auto& m) { return m.glide.type == BParGlide::time; }},
        {24, "coef", "0.8", [](auto& m) { return m.glide.coef == 0.8f; }},
        {24, "notevalue_coef", "1e-10", [](auto& m) { return !m.glide.noteCoef.synchronised; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.code) + " " + k.key + "=" + k.value);
        BParInternalMod mod;
        // Preset to true so that the "no" case has to change it.
        mod.lfo.normalizeMultiLFO = true;
        // All versions are 1.0, so values arrive unconverted: an adaption speed of 4 stays 4
        // instead of becoming 12.
        const int n = mod.PrsSetValues(nullptr, &tags.V2({{"version", "1.0"}}),
                                       &tags.V2({{k.key, k.value}, {"version", "1.0"}}, k.code), 0);
        EXPECT_EQ(n, 1 + 2);
        EXPECT_TRUE(k.holds(mod));
    }
}

TEST_F(ModPrsV2Test, SourceStructsSkipUnknownTagsAndTypesOutsideTheirNames)
{
    BParLFO lfo;
    lfo.ResetParameters();
    // Two of four tags count. "Sine" has the wrong letter case and is passed over without stopping
    // the read, so the later "random" takes effect.
    EXPECT_EQ(lfo.PrsSetValues(&tags.V2({{"type", "Sine"}, {"bogus", "1"}, {"delay", "5"}, {"type", "random"}})), 2);
    EXPECT_EQ(lfo.waveform, BParLFO::random);
    EXPECT_EQ(lfo.delay, 5.0f);

    BParArp arp;
    // Not a type the reader knows. It is replaced by the 32 step type before the tags are read,
    // and the unmatched "_16step" then changes nothing.
    arp.type = 7;
    EXPECT_EQ(arp.PrsSetValues(&tags.V2({{"type", "_16step"}, {"numSteps", "4"}})), 1);
    EXPECT_EQ(arp.type, BParArp::type32Step); // set before reading
    EXPECT_EQ(arp.PrsSetValues(nullptr), 0);
}

TEST_F(ModPrsV2Test, TagsInReverseOrderAreAllRead)
{
    BParGlide glide;
    // Tags are found wherever they stand, so a list in reverse order gives the same block and the
    // same count as one in the usual order.
    EXPECT_EQ(glide.PrsSetValues(&tags.V2({{"notevalue_coef", "2"}, {"coef", "0.5"}, {"version", "0.40"}, {"type", "time"}})),
              4);
    EXPECT_EQ(glide.type, BParGlide::time);
    EXPECT_EQ(glide.coef, 0.5f);
    EXPECT_EQ(glide.version, 0x0040);
    EXPECT_TRUE(glide.noteCoef.synchronised);

    BParArp arp;
    // The steps come as 3, 1, 2, which the reader must take without relying on a rising order.
    EXPECT_EQ(arp.PrsSetValues(&tags.V2({{"step_3", "0.3"}, {"step_1", "0.1"}, {"step_2", "0.2"}})), 3);
    EXPECT_EQ(arp.steps[1], 0.1f);
    EXPECT_EQ(arp.steps[3], 0.3f);
}

TEST_F(ModPrsV2Test, ASecondVersionRightBehindTheFirstIsTheOneThatCounts)
{
    struct Case {
        const char* first;
        const char* second;
        std::uint16_t version;
    };
    // The block starts at 0x0051.
    const Case cases[] = {{"1.0", "1.2", 0x0102}, {"1.0", "word", 0x0051}, {"word", "0.90", 0x0090}, {"1.0", "0.0", 0x0051}};
    for (const Case& k : cases) {
        BParGlide glide;
        glide.ResetParameters();
        // Both tags count, including the one that was passed over and one that cannot be read.
        EXPECT_EQ(glide.PrsSetValues(&tags.V2({{"version", k.first}, {"version", k.second}})), 2);
        EXPECT_EQ(glide.version, k.version) << k.first << " " << k.second;
    }
    BParGlide glide;
    glide.ResetParameters();
    // With another tag between them the two versions are no longer a pair; each is applied when
    // its turn comes.
    EXPECT_EQ(glide.PrsSetValues(&tags.V2({{"version", "1.0"}, {"coef", "1"}, {"version", "0.90"}})), 3);
    EXPECT_EQ(glide.version, 0x0090); // not adjacent: read in turn, the last wins
}

TEST_F(ModPrsV2Test, EnvelopeStagesAreReadInAnyOrder)
{
    BParEnv env;
    env.ResetParameters();
    // Time, level and slope of a stage may come in any order or be left out. time99 lies past
    // stage 31 and is neither stored nor counted, unlike a table step, which is moved to the
    // nearest end.
    EXPECT_EQ(env.PrsSetValues(&tags.V2({{"time0", "10"}, {"level0", "0.5"}, {"slope0", "-1"}, {"time1", "20"},
                                         {"slope2", "3"}, {"time2", "30"}, {"time99", "1"}})),
              6);
    const BParEnv_QZ7& q = env.envQZ7;
    EXPECT_EQ(q.stages[0].time, 10.0f);
    EXPECT_EQ(q.stages[0].level, 0.5f);
    EXPECT_EQ(q.stages[0].slope, -1.0f);
    EXPECT_EQ(q.stages[1].time, 20.0f);
    EXPECT_EQ(q.stages[2].slope, 3.0f);
    EXPECT_EQ(q.stages[2].time, 30.0f);
}

// A follower below version 0.60 turns its speed into 6 * log2(speed), as the oldest format does: 4
// gives 12. Speeds of zero or less have no logarithm and stay.
TEST_F(ModPrsV2Test, OldFollowersConvertTheirAdaptationSpeed)
{
    struct Case {
        const char* version;
        const char* speed;
        float expected;
    };
    const Case cases[] = {{"0.50", "4.0", 12.0f}, {"0.50", "0.0", 0.0f}, {"0.50", "-2", -2.0f},
                          {"0.60", "4.0", 4.0f},  {"0.50", "1e39", 6.0f * std::log2(std::numeric_limits<float>::max())}};
    for (const Case& k : cases) {
        BParEnvF envF;
        envF.ResetParameters();
        envF.PrsSetValues(&tags.V2({{"version", k.version}, {"adaptionSpeed", k.speed}}));
        // The tolerance grows with the expected value, and the small constant keeps it above zero
        // when 0 is expected.
        EXPECT_NEAR(envF.adaption, k.expected, 1e-3f * std::fabs(k.expected) + 1e-5f) << k.version << " " << k.speed;
    }
    // Also without any tag: the reset version decides.
    BParEnvF envF;
    envF.ResetParameters();
    // Presetting the version makes the block an old one without any tag. An empty list must still
    // run the conversion: 6 * log2(2) = 6.
    envF.version = 0x0050;
    envF.adaption = 2.0f;
    envF.PrsSetValues(&tags.V2({}));
    EXPECT_FLOAT_EQ(envF.adaption, 6.0f);
}

} // namespace
