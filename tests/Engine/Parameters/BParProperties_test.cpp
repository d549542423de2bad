/*
 * Checks the parameter table and the helpers around it: defaults, ranges, conversions between
 * natural, unity and display form, key names and the numbering of script control tags, along with
 * two small value types. Most tests look entries up by tag and also try empty or out-of-range
 * tags, which must give neutral answers. The table is shared by the whole process, so the test
 * that replaces a default puts it back. The key test creates the static key table itself and
 * finishes with it destroyed.
 */
#include "Engine/Parameters/BAOParTagToString.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Envelope/BEnvelopeBase.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParVal.h"
#include "Engine/Model/BSoundObj.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectLoFi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct DefaultCase {
    int tag;
    float value;
};

// Defaults the resets of groups, instruments and the multi read.
TEST(BParProperties, DefaultsTheResetsRelyOn) {
    const DefaultCase cases[] = {
        {parVolume, 0.5f}, {parPan, 0.0f},          {parTune, 0.0f},           {parSrcSmooth, 1.0f},
        {parSrcInharmonic, 0.5f}, {parSrcSpeed, 1.0f}, {parSrcGrainLength, 6.0f}, {parSrcSliceAttack, 3.0f},
        {parSrcSliceRelease, 12.5f}, {parSrcTransientSize, 2048.0f}, {parSrcEnvelopeOrder, 0.25f},
        {parSrcEnvelopeFactor, 0.0f}, {parBusVolume, 1.0f}, {parContainerPan, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(BParProperties::GetDefaultValue(c.tag), c.value) << "tag " << c.tag;
    for (int tag = parFXSendLevel1; tag <= parFXSendLevel8; ++tag)
        EXPECT_FLOAT_EQ(BParProperties::GetDefaultValue(tag), 1.0f) << "tag " << tag;
    for (int tag = parFXSideChainFirst; tag <= parFXSideChainLast; ++tag)
        EXPECT_FLOAT_EQ(BParProperties::GetDefaultValue(tag), 1.0f) << "tag " << tag;
    for (int i = 0; i < 4; ++i) {
        const BParProperties& e = BParProperties::Get(parAuxSend1 + i);
        EXPECT_FLOAT_EQ(e.GetDefValueN(), 0.0f);
        // Compares the nine characters of "Aux Send " and then the digit at index 9, so for i = 2
        // the name must continue with '3'.
        EXPECT_EQ(std::strncmp(e.name, "Aux Send ", 9), 0);
        EXPECT_EQ(e.name[9], '1' + i);
    }
}

TEST(BParProperties, KeysAndEmptyEntries) {
    EXPECT_EQ(BParProperties::FindTagByKey("volume"), parVolume);
    EXPECT_EQ(BParProperties::FindTagByKey("container_pan"), parContainerPan);
    EXPECT_EQ(BParProperties::FindTagByKey("no such key"), parTagNone);
    EXPECT_EQ(BParProperties::FindTagByKey(nullptr), parTagNone);

    // Outside the table and unfilled tags read as the empty entry, never out of bounds.
    for (int tag : {-1, 0, 1, 17, 481, 100000}) {
        // Lookup works for any tag without a range check, but a caller still has to test
        // hasConversion before using an entry's function pointers, which are null in an empty
        // entry.
        EXPECT_TRUE(BParProperties::Get(tag).IsEmpty()) << tag;
        EXPECT_FALSE(BParProperties::Get(tag).hasConversion) << tag;
    }
    // Tag 17 has no entry and so no default to replace; the call reports this by returning false.
    EXPECT_FALSE(BParProperties::ReplaceDefaultValue(17, 1.0f));
    // 479 has a name but no conversion: the dispatchers refuse it.
    EXPECT_FALSE(BParProperties::Get(479).IsEmpty());
    EXPECT_FALSE(BParProperties::Get(479).hasConversion);
    EXPECT_TRUE(BParProperties::Get(parPan).bipolar);
}

TEST(BParProperties, ReplaceDefaultVolume) {
    // The old default is read first and written back at the end, because DefaultsTheResetsRelyOn
    // expects 0.5 for the volume whatever order the tests run in.
    const float before = BParProperties::GetDefaultValue(parVolume);
    ASSERT_TRUE(BParProperties::ReplaceDefaultValue(parVolume, 0.8f));
    EXPECT_FLOAT_EQ(BParProperties::GetDefaultValue(parVolume), 0.8f);
    BParProperties::ReplaceDefaultValue(parVolume, before);
}

// The code packs an object description into one integer: the category from bit 16 up, the type in
// bits 8 to 15 and the subtype in the low 8 bits. A code of -1 means there is no object.
struct MatchCase {
    const char* what;
    int tag;
    int code;
    bool fits;
};

// Category 1, modulators: Mod(2, 2) is 0x10202, kind 2 with subtype 2.
constexpr int Mod(int kind, int sub) { return (1 << 16) | (kind << 8) | sub; }
// Category 4, effects: Fx(8, 3) is 0x40803. Type and subtype must stay below 256, or they would
// spill into the field above.
constexpr int Fx(int type, int sub = 0) { return (4 << 16) | (type << 8) | sub; }

TEST(BParProperties, ParTagMatchesObject) {
    // Several rows repeat a tag with a different object to show which field decides. Tag 434 fits
    // envelope subtype 0 but not 2, and tag 25 fits effect type 8 but neither effect type 2 nor
    // the source category.
    const MatchCase cases[] = {
        {"AHDSR tag on an AHDSR envelope", 434, Mod(2, 0), true},
        {"AHDSR tag on a DBD envelope", 434, Mod(2, 2), false},
        {"DBD tag on a DBD envelope", 442, Mod(2, 2), true},
        {"glide tag on glide", 446, Mod(5, 0), true},
        {"LFO tag on an envelope", 450, Mod(2, 0), false},
        {"frequency fits any modulator", 464, Mod(4, 0), true},
        {"on/off is never a modulator tag", 431, Mod(1, 0), false},
        {"intensity category", 469, 2 << 16, true},
        {"intensity category other tag", 464, 2 << 16, false},
        {"source tag", 9, (3 << 16) | (4 << 8), true},
        {"source category effect tag", 25, 3 << 16, false},
        {"common effect tag", 21, Fx(40), true},
        {"send common tag", 328, Fx(2), true},
        {"filter tag on a filter", 25, Fx(8, 3), true},
        {"filter tag on a compressor", 25, Fx(2), false},
        {"send levels on type 12", 300, Fx(12), true},
        {"delay tag on type 44", 397, Fx(44), true},
        {"gap between ranges", 64, Fx(8), false},
        {"no object", 25, -1, false},
        {"unknown category", 25, (5 << 16) | (8 << 8), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BParProperties::ParTagMatchesObject(static_cast<BParTag>(c.tag), c.code), c.fits) << c.what;
}

TEST(BParVal, MembersReadBackAsStored) {
    EXPECT_EQ(BParVal().GetI(), 0);
    EXPECT_FLOAT_EQ(BParVal(0.25f).GetF(), 0.25f);
    EXPECT_EQ(BParVal(-7).GetI(), -7);
    EXPECT_TRUE(BParVal(true).GetB());
    char text[] = "x";
    // EXPECT_EQ compares C strings by address, so this expects the very pointer that was stored
    // and not merely equal text.
    EXPECT_EQ(BParVal(text).GetS(), text);
}

TEST(BNoteValue, UnitsAndScriptAcceptance) {
    BNoteValue v;
    EXPECT_EQ(v.GetNoteValue(), 0);
    EXPECT_FLOAT_EQ(v.GetNoteValueRaw(), 1.0f);
    v.synchronised = true;
    // One third maps to unit 13. The 0.3 that follows belongs to no unit and must give 9 instead
    // of leaving the earlier 13 in place.
    v.SetNoteValueRaw(1.0f / 3.0f);
    EXPECT_EQ(v.GetNoteValue(), 13);
    v.SetNoteValueRaw(0.3f); // matches no unit
    EXPECT_EQ(v.GetNoteValue(), 9);
    v.fineUnit = true;
    v.ResetParameters();
    EXPECT_FALSE(v.synchronised);
    EXPECT_FALSE(v.fineUnit);

    // The loop goes one step past each end of the units, and 1 to 4, 11 and 14 are holes in
    // between. The two functions differ only for units 21 and 22, which scripts accept but mod
    // packs do not.
    for (int unit = -1; unit <= 23; ++unit) {
        const bool script = unit == 0 || (unit >= 5 && unit <= 10) || unit == 12 || unit == 13 ||
                            (unit >= 15 && unit <= 22);
        EXPECT_EQ(BNoteValue::acceptedByScript(unit), script) << unit;
        EXPECT_EQ(BNoteValue::acceptedByScriptForModPack(unit), script && unit <= 20) << unit;
    }
}

} // namespace

namespace {

// ---- the whole table and its accessors ----

TEST(BParProperties, FilledEntriesCarryAllTheirParts)
{
    int filled = 0;
    for (int tag = 0; tag < BParProperties::kNumEntries; ++tag) {
        const BParProperties& e = BParProperties::Get(tag);
        if (e.IsEmpty()) {
            // An empty entry has to be empty in every field, so that code reading just one of
            // them, such as modTarget or key, also sees that nothing is there.
            EXPECT_TRUE(e.unit == nullptr && e.NatToUnity == nullptr && e.UnityToNat == nullptr &&
                        e.NatToDisplay == nullptr && e.DisplayToNat == nullptr && !e.bipolar && e.modTarget == 0 &&
                        e.defValue == 0.0f && e.key == nullptr && e.altKeys == nullptr)
                << "empty entry " << tag;
            continue;
        }
        ++filled;
        ASSERT_NE(e.unit, nullptr) << tag;
        // True only when all four function pointers are set. Since it must be true for each filled
        // tag except 479, an entry with some of its functions missing fails here.
        const bool functions = e.NatToUnity && e.UnityToNat && e.NatToDisplay && e.DisplayToNat;
        // 479 has a name and unit only, so both dispatchers refuse it.
        EXPECT_EQ(functions, tag != 479) << tag;
        EXPECT_EQ(e.hasConversion, tag != 479) << tag;
    }
    // A fixed total notices an entry dropped or added by accident; it has to change together with
    // the table.
    EXPECT_EQ(filled, 349);
    EXPECT_STREQ(BParProperties::Get(479).name, "L.Tune");
    EXPECT_STREQ(BParProperties::Get(479).unit, "st.");
    EXPECT_STREQ(BParProperties::Get(450).unit, "\xE2\x88\x9E"); // U+221E as stored
}

TEST(BParProperties, NamesAndTargetsByTag)
{
    EXPECT_STREQ(BParProperties::GetParameterName(parTagNone), "unknown");
    EXPECT_STREQ(BParProperties::GetParameterName(static_cast<BParTag>(481)), "unknown");
    EXPECT_STREQ(BParProperties::GetParameterName(static_cast<BParTag>(-3)), "unknown");
    // An unfilled tag inside the table gives a null name, while tags outside it and parTagNone
    // give "unknown". Callers have to handle null before printing.
    EXPECT_EQ(BParProperties::GetParameterName(static_cast<BParTag>(17)), nullptr);
    EXPECT_STREQ(BParProperties::GetParameterName(parVolume), "Volume");

    // A stored target of 0 means that no target is associated, and it is reported as -1, the same
    // answer as for tags outside the table.
    EXPECT_EQ(BParProperties::GetAssociatedModTarget(parSrcSmooth), -1); // target 0
    EXPECT_EQ(BParProperties::GetAssociatedModTarget(parSrcFormant), 14);
    EXPECT_EQ(BParProperties::GetAssociatedModTarget(static_cast<BParTag>(711)), -1);
    EXPECT_EQ(BParProperties::GetAssociatedModTarget(static_cast<BParTag>(0)), -1);
}

// defaultUnity is the default mapped onto the 0 to 1 control scale, while minimum and maximum are
// the natural values at the two ends of that scale.
struct RangeCase {
    int tag;
    float defaultUnity;
    float minimum;
    float maximum;
};

TEST(BParProperties, DefaultsAndEndsInEveryForm)
{
    // For bipolar entries natural 0 lies in the middle, so pan 0 becomes 0.5. Tag 433 has a curve
    // result between -1 and 1, which is halved and shifted by 0.5 to reach the same scale.
    const RangeCase cases[] = {
        {parPan, 0.5f, -1.0f, 1.0f},
        {433, BEnvelopeBase::NatToUnity_ACurve(-0.332f) * 0.5f + 0.5f, -1.0f, 1.0f},
        {parVolume, BSoundObj::NatToUnity_Gain_Pow3_12(0.5f), 0.0f, 4.0f},
        {parTune, 0.5f, -3.0f, 3.0f},
        {174, BEffectCompressor::NatToUnity_Ratio(0.25f), 1.0f, 0.04f}, // falling: the minimum is larger
        {434, BEnvelopeBase::NatToUnity_A(1.0f), 0.0f, 15000.0f},
        {parSrcSpeed, 0.5f, 0.0f, 8.0f},
    };
    for (const RangeCase& c : cases) {
        const BParProperties& e = BParProperties::Get(c.tag);
        EXPECT_NEAR(e.GetDefValueU_Uni(), c.defaultUnity, 1e-6f) << c.tag;
        EXPECT_NEAR(e.GetMinValueN(), c.minimum, 1e-3f) << c.tag;
        EXPECT_NEAR(e.GetMaxValueN(), c.maximum, 0.5f) << c.tag;
    }
    // Without functions: 0.5 for the bipolar 479, ends 0 and 1.
    const BParProperties& bare = BParProperties::Get(479);
    EXPECT_FLOAT_EQ(bare.GetDefValueU_Uni(), 0.5f);
    EXPECT_FLOAT_EQ(bare.GetMinValueN(), 0.0f);
    EXPECT_FLOAT_EQ(bare.GetMaxValueN(), 1.0f);
}

struct ScriptCase {
    int tag;
    bool isScript;
    int slot;
    int type;
    int index;
};

TEST(BParProperties, ScriptControlTags)
{
    // A tag is base + slot * 512 + index, with bases 711, 3273, 5835 and 8397 for types 2, 9, 12
    // and 13 and slots 0 to 4. So 3270 = 711 + 4 * 512 + 511 is the last tag of type 2, and 3271
    // and 3272 lie in the gap before the next base. The two INT32 limits must not wrap into a
    // valid range when a base is subtracted.
    const ScriptCase cases[] = {
        {710, false, -1, -1, -1},  {711, true, 0, 2, 0},     {1223, true, 1, 2, 0},   {3270, true, 4, 2, 511},
        {3271, false, -1, -1, -1}, {3272, false, -1, -1, -1}, {3273, true, 0, 9, 0},  {5833, false, -1, -1, -1},
        {5835, true, 0, 12, 0},    {8394, true, 4, 12, 511}, {8397, true, 0, 13, 0},  {10956, true, 4, 13, 511},
        {10957, false, -1, -1, -1}, {parVolume, false, -1, -1, -1}, {INT32_MIN, false, -1, -1, -1},
        {INT32_MAX, false, -1, -1, -1},
    };
    for (const ScriptCase& c : cases) {
        // The outputs start at 7, so a call that returned false without writing them would be
        // noticed: they have to become -1.
        int slot = 7, type = 7, index = 7;
        EXPECT_EQ(BParProperties::getScriptControlInfo(c.tag, slot, type, index), c.isScript) << c.tag;
        EXPECT_EQ(slot, c.slot) << c.tag;
        EXPECT_EQ(type, c.type) << c.tag;
        EXPECT_EQ(index, c.index) << c.tag;
    }
}

// Every entry's conversions stay defined on values and texts no control produces (the
// sanitizer builds check the undefined casts and overruns): display texts fit the buffer and
// typed text never becomes not-a-number.
TEST(BParProperties, EveryConversionCopesWithBadInput)
{
    // Six hundred digits exceed the range of both float and double, so this text tests overflow as
    // well as sheer length.
    const std::string longText(600, '7');
    const char* texts[] = {"", "abc", "nan", "inf", "-inf", "1e999", "-1e999", "k", "1:", "c", "l", "x", "-", "0",
                           longText.c_str()};
    const float values[] = {NAN, INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 0.0f, -1e-45f};
    // This static value is shared, so it is set before the walk; a conversion that reads it then
    // sees 44100 and not something left by another test.
    BEffectLoFi::tmpSampleRate.store(44100.0f);
    for (int tag = 1; tag <= parLastWithProperties; ++tag) {
        const BParProperties& e = BParProperties::Get(tag);
        // Entries without a conversion lack function pointers, and calling through them would
        // crash.
        if (!e.hasConversion)
            continue;
        for (const char* t : texts) {
            // DisplayToNat receives a writable buffer, so each call gets a fresh copy and the
            // literals are never passed directly.
            std::string copy(t);
            EXPECT_FALSE(std::isnan(e.DisplayToNat(copy.data()))) << "tag " << tag << " text " << copy.substr(0, 8);
        }
        for (float v : values) {
            // The buffer has 16 bytes more than the display size and is filled with 'x', so the
            // conversion has to write its own terminator. A text slightly too long lands in the
            // spare bytes and is caught by the length check.
            char text[BSoundObj::kDisplayTextSize + 16];
            std::memset(text, 'x', sizeof text);
            e.NatToDisplay(v, text);
            EXPECT_LT(std::strlen(text), static_cast<std::size_t>(BSoundObj::kDisplayTextSize)) << tag;
            (void)e.NatToUnity(v);
            (void)e.UnityToNat(v);
        }
    }
}

// ---- key names ----

TEST(BAutomationObjectKeys, PrimaryAlternativeAndScriptKeys)
{
    BAutomationObject::staticInit();
    const BAO_DETAIL::ParTagToString& keys = BAutomationObject::KeyTable();
    EXPECT_EQ(&keys, BAutomationObject::s_pPT2Str);
    // 333 plain keys plus three script control kinds with five slots of 512 controls each, 7680,
    // make 8013.
    EXPECT_EQ(keys.NumPrimaryKeys(), 333u + 3u * 5u * 512u);
    EXPECT_EQ(keys.NumAlternativeKeys(), 16u);

    struct Case {
        const char* key;
        int tag;
    };
    // Lookup is case-sensitive: "cutoff" is found and "Cutoff" is not. Several keys may lead to
    // one tag, as dl_return and rv_return do for 327. Script keys end at slot 4 and index 511, so
    // slot 5 or index 512 gives 0.
    const Case toTag[] = {
        {"atkCurve", 433}, {"atk_curve", 433},  {"Cutoff", 0},        {"cutoff", 25},
        {"dl_return", 327}, {"rv_return", 327}, {"compressor_output", 21}, {"rv_send", 291},
        {"pts_script_knob_0_0", 711}, {"pts_script_switch_4_511", 8394}, {"pts_script_slider_2_300", 3273 + 1024 + 300},
        {"pts_script_knob_5_0", 0}, {"pts_script_knob_0_512", 0}, {"", 0},
    };
    for (const Case& c : toTag)
        EXPECT_EQ(keys.getParTag(c.key), c.tag) << c.key;
    EXPECT_EQ(keys.getParTag(nullptr), parTagNone);

    // A null key marks a tag that has none. Tag 8397 is one of them although it is a script
    // control, and 327 yields its primary key, not one of the alternatives that also lead to it.
    const Case toKey[] = {
        {"atk_curve", 433}, {"send_effect_output_gain", 327}, {"pts_script_slider_0_0", 3273},
        {"pts_script_knob_1_0", 1223}, {nullptr, 8397}, {nullptr, 10958}, {nullptr, -1}, {nullptr, 16},
    };
    for (const Case& c : toKey) {
        if (c.key == nullptr) {
            EXPECT_EQ(keys.getStr(c.tag), nullptr) << c.tag;
        } else {
            EXPECT_STREQ(keys.getStr(c.tag), c.key) << c.tag;
        }
    }

    // Both directions agree for every tag that has a key.
    for (int tag = 0; tag < BAO_DETAIL::ParTagToString::kNumTags; ++tag) {
        // Only primary keys are visited here, since getStr does not return alternatives. Two tags
        // sharing a primary key would fail, because getParTag can give back just one of them.
        if (const char* key = keys.getStr(tag)) {
            EXPECT_EQ(keys.getParTag(key), tag) << key;
        }
    }

    // The stored form of bindings: keys where there are, decimal text elsewhere.
    EXPECT_EQ(BAutomationObject::ParTagToStr(static_cast<BParTag>(5835 + 512 * 3 + 7)), "pts_script_switch_3_7");
    EXPECT_EQ(BAutomationObject::StrToParTag("atkCurve"), 433);
    EXPECT_EQ(BAutomationObject::StrToParTag("pts_script_knob_4_511"), 3270);

    // The reference keys points to the object behind s_pPT2Str, so it must not be used after this
    // call.
    BAutomationObject::staticDeinit();
    EXPECT_EQ(BAutomationObject::s_pPT2Str, nullptr);
    BAutomationObject::staticDeinit(); // harmless twice
    // Without the start-up table the conversions still answer.
    EXPECT_EQ(BAutomationObject::StrToParTag("dl_send"), 287);
}

} // namespace
