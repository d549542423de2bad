#include "Engine/BNoteValue.h"
#include "Engine/BParProperties.h"
#include "Engine/BParVal.h"

#include <gtest/gtest.h>

#include <cstring>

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
        EXPECT_TRUE(BParProperties::Get(tag).IsEmpty()) << tag;
        EXPECT_FALSE(BParProperties::Get(tag).hasConversion) << tag;
    }
    EXPECT_FALSE(BParProperties::ReplaceDefaultValue(17, 1.0f));
    // 479 has a name but no conversion: the dispatchers refuse it.
    EXPECT_FALSE(BParProperties::Get(479).IsEmpty());
    EXPECT_FALSE(BParProperties::Get(479).hasConversion);
    EXPECT_TRUE(BParProperties::Get(parPan).bipolar);
}

TEST(BParProperties, ReplaceDefaultVolume) {
    const float before = BParProperties::GetDefaultValue(parVolume);
    ASSERT_TRUE(BParProperties::ReplaceDefaultValue(parVolume, 0.8f));
    EXPECT_FLOAT_EQ(BParProperties::GetDefaultValue(parVolume), 0.8f);
    BParProperties::ReplaceDefaultValue(parVolume, before);
}

struct MatchCase {
    const char* what;
    int tag;
    int code;
    bool fits;
};

constexpr int Mod(int kind, int sub) { return (1 << 16) | (kind << 8) | sub; }
constexpr int Fx(int type, int sub = 0) { return (4 << 16) | (type << 8) | sub; }

TEST(BParProperties, ParTagMatchesObject) {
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
    EXPECT_EQ(BParVal(text).GetS(), text);
}

TEST(BNoteValue, UnitsAndScriptAcceptance) {
    BNoteValue v;
    EXPECT_EQ(v.GetNoteValue(), 0);
    EXPECT_FLOAT_EQ(v.GetNoteValueRaw(), 1.0f);
    v.synchronised = true;
    v.SetNoteValueRaw(1.0f / 3.0f);
    EXPECT_EQ(v.GetNoteValue(), 13);
    v.SetNoteValueRaw(0.3f); // matches no unit
    EXPECT_EQ(v.GetNoteValue(), 9);
    v.fineUnit = true;
    v.ResetParameters();
    EXPECT_FALSE(v.synchronised);
    EXPECT_FALSE(v.fineUnit);

    for (int unit = -1; unit <= 23; ++unit) {
        const bool script = unit == 0 || (unit >= 5 && unit <= 10) || unit == 12 || unit == 13 ||
                            (unit >= 15 && unit <= 22);
        EXPECT_EQ(BNoteValue::acceptedByScript(unit), script) << unit;
        EXPECT_EQ(BNoteValue::acceptedByScriptForModPack(unit), script && unit <= 20) << unit;
    }
}

} // namespace
