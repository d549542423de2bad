// The filter-effect tags 25..62 and the morph-filter tags 66 and 67 through the dispatchers on the
// small instrument of the dispatcher fixture: representations at every level that holds effect
// slots, the filter kinds each tag answers for, dormant writes into slots of other types, the
// cutoff shown and typed in hertz, spreading over groups and buses, missing objects, defaults and
// audio-thread writes.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Filter/BFilter2Pole.h"
#include "Engine/Filter/BFilterBase.h"
#include "Engine/Filter/BFilterSimpleHP.h"
#include "Engine/Filter/BFilterSimpleLP.h"
#include "Engine/Filter/BFilterVersatile.h"
#include "Engine/Filter/IDSPCore/FilterSV.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tessora::test::params;

// Drives the engine's parameter calls with an address, a tag and a representation, and compares
// the answers with the fields of the addressed effect block. The helpers prepare a block directly,
// behind the dispatchers' back, while put, putText and at go through the dispatchers. A block is
// only stored data. The running filter built from it is a separate object that typed cutoffs, and
// the shown cutoffs of some kinds, depend on, so the order of preparing, building and writing
// decides the result. The last tests set up the filter classes directly and check their
// conversions, stage coefficients and level normalisation.
constexpr int kFilter = BParFX::typeFilter;
constexpr int kMorphFilter = BParFX::typeMorphFilter;
constexpr int kOutputs = BEngine::kFirstOutputChannelProgram;
// A filter kind, the number that goes into filterType. It has nothing to do with tag 45, which is
// the talk value in the table below.
constexpr int kSVLP4 = 45;

// Where a slot sits, as the dispatchers address it.
struct Address {
    const char* name;
    // slotAt resolves these in order: a prog from kOutputs up means an output channel, else a
    // group of 0 or more means that group's slot, else generic names a bus, with 0 standing for
    // the main bus. The test calls take the slot before the group, unlike the order here.
    int prog, group, generic, slot;
};

const Address kGroupSlot{"group slot", 0, 1, 0, 2};
const Address kInsertBusSlot{"insert bus slot", 0, -1, kFirstInsertBus + 4, 5};
const Address kMainBusSlot{"main bus slot", 0, -1, kMainBus, 0};
const Address kMasterFXSlot{"master effects slot", 0, -1, BProgram::kMasterFXBusNumber, 7};
// Output channels are addressed as program numbers counted from kOutputs, so this is partition 2.
// Slot 3 is the last one that answers there; slot 4 is used below as an address without a slot.
const Address kOutputSlot{"output channel slot", kOutputs + 2, -1, 0, 3};

// Gives the tests direct access to the storage behind a tag, so a dispatcher write can be checked
// without trusting a dispatcher read. Callers dereference the result unchecked, so a tag added to
// a table that is used with it needs a case here as well.
float* fieldOf(BParFX& fx, int tag)
{
    BParFXFilter& f = fx.filter;
    switch (tag) {
    case 25: return &f.cutoff;
    case 26: return &f.resonance;
    case 27: return &f.filter_ingain;
    case 29: return &f.filter_shiftB;
    case 30: return &f.filter_shiftC;
    case 31: return &f.filter_resB;
    case 32: return &f.filter_resC;
    case 33: return &f.filter_typeA;
    case 34: return &f.filter_typeB;
    case 35: return &f.filter_typeC;
    case 36: return &f.filter_bypA;
    case 37: return &f.filter_bypB;
    case 38: return &f.filter_bypC;
    case 39: return &f.filter_gain;
    case 42: return &f.multi_svf_bw;
    case 45: return &f.talk;
    case 46: return &f.sharp;
    case 47: return &f.frm_size;
    case 50: return &f.freq1;
    case 51: return &f.bw1;
    case 52: return &f.gain1;
    case 53: return &f.freq2;
    case 54: return &f.bw2;
    case 55: return &f.gain2;
    case 56: return &f.freq3;
    case 57: return &f.bw3;
    case 58: return &f.gain3;
    case 61: return &f.cutoffLP;
    case 62: return &f.cutoffHP;
    // The two morph values live in the dyx part of the block, not in the filter part, which is why
    // the function takes the whole block.
    case 66: return &fx.dyx.morph;
    case 67: return &fx.dyx.dry;
    default: return nullptr;
    }
}

// Every tag with a kind that uses it (the morph tags with kind 0 in a morph-filter slot).
struct TagRow {
    const char* name;
    int tag, kind;
    // Both are in the field's own unit, such as hertz or decibels. They must lie far enough apart
    // to show different texts, because the round-trip test writes other in between and expects the
    // display to change.
    float natural, other;
};
// Each kind must be one that answers for its tag, otherwise the write is ignored and the round
// trip fails. The defaults test walks the same table, so a new row is checked there too.
const TagRow kTags[] = {
    {"cutoff", 25, kSVLP4, 0.3f, 0.7f},
    {"resonance", 26, 22, 0.25f, 0.75f},
    {"input gain", 27, 62, 0.5f, 0.125f},
    {"shift 2", 29, 19, 0.25f, 0.5f},
    {"shift 3", 30, 19, 1.0f, 0.0f},
    {"resonance 2", 31, 19, 0.3f, 0.9f},
    {"resonance 3", 32, 19, 0.6f, 0.1f},
    {"type 1", 33, 19, 0.5f, 1.0f},
    {"type 2", 34, 19, 0.25f, 0.75f},
    {"type 3", 35, 19, 1.0f, 0.5f},
    {"amount 1", 36, 19, 0.2f, 0.8f},
    {"amount 2", 37, 19, 0.4f, 0.6f},
    {"amount 3", 38, 19, 1.0f, 0.3f},
    {"versatile gain", 39, 19, 0.75f, 0.25f},
    {"bandwidth", 42, 58, 11.0f / 63.0f, 0.5f},
    {"talk", 45, 66, 0.2f, 0.9f},
    {"sharp", 46, 67, 0.7f, 0.1f},
    {"size", 47, 66, 0.35f, 0.65f},
    {"band 1 frequency", 50, 86, 1000.0f, 250.0f},
    {"band 1 bandwidth", 51, 87, 1.5f, 0.5f},
    {"band 1 gain", 52, 88, -6.0f, 3.0f},
    {"band 2 frequency", 53, 86, 3000.0f, 80.0f},
    {"band 2 bandwidth", 54, 88, 2.0f, 1.0f},
    {"band 2 gain", 55, 87, 12.0f, -12.0f},
    {"band 3 frequency", 56, 88, 12000.0f, 40.0f},
    {"band 3 bandwidth", 57, 86, 0.75f, 2.5f},
    {"band 3 gain", 58, 86, -18.0f, 6.0f},
    {"simple low-pass cutoff", 61, 82, 0.6f, 0.2f},
    {"simple high-pass cutoff", 62, 82, 0.3f, 0.8f},
    {"morph", 66, 0, 0.4f, 0.8f},
    {"morph amount", 67, 0, 0.55f, 0.05f},
};

bool isMorph(int tag) { return tag == 66 || tag == 67; }

class BEngineParameterFiltersTest : public BEngineParametersTest {
protected:
    // The effect block of a slot, created when missing.
    BParFX& slotAt(const Address& a)
    {
        // Output channels come first because their addresses also carry group -1 and would
        // otherwise be taken for a bus. The index is not checked, so only existing channels may be
        // passed: kOutputs + 2 gives partitions[2].
        if (a.prog >= kOutputs)
            return engine->GetBank()->outputConfiguration.partitions[a.prog - kOutputs].fx[a.slot];
        if (a.group >= 0) {
            BParFX* fx = program->GetGroup(a.group)->effects.Get(a.slot);
            return fx != nullptr ? *fx : *program->GetGroup(a.group)->effects.Create(a.slot);
        }
        // Generic 0 is mapped to the main bus here. The bus must exist, since the result of the
        // lookup is dereferenced at once.
        auto& slots = program->GetBusByNumber(a.generic == 0 ? kMainBus : a.generic)->fxParams;
        BParFX* fx = slots.Get(a.slot);
        return fx != nullptr ? *fx : *slots.Create(a.slot);
    }
    // Prepares a slot for a test by wiping whatever it held. The returned reference is to the
    // stored block, so later dispatcher writes show through it. No running filter is built or
    // replaced here; that takes buildGroup or a write through the dispatchers.
    BParFX& filterAt(const Address& a, int kind, int type = kFilter)
    {
        BParFX& fx = slotAt(a);
        // The reset has to come before the two assignments, or it would undo the type and kind
        // just chosen.
        fx.ResetParameters();
        fx.effectType = type;
        fx.filterType = kind;
        return fx;
    }
    // Builds the running objects of a group's slots as the dispatcher's rebuild does.
    void buildGroup(int g) { program->GetGroup(g)->UpdateTemplates(true, false, false, false); }

    BParVal at(const Address& a, int tag, Rep rep) { return get(a.prog, tag, rep, a.slot, a.group, a.generic); }
    // With thisOnly left at true the write stays at the addressed slot; the spreading tests pass
    // false. A return of 0 does not prove that something was stored, as ignored writes return 0
    // too, so the tests also look at the field.
    int put(const Address& a, int tag, Rep rep, BParVal v, bool thisOnly = true)
    {
        return set(a.prog, tag, rep, v, a.slot, a.group, a.generic, thisOnly);
    }
    int putText(const Address& a, int tag, const std::string& s, bool thisOnly = true)
    {
        // The value passed on holds a pointer to these characters, so the buffer is a named local
        // that lives until put has returned.
        std::vector<char> t = typed(s);
        return put(a, tag, kText, BParVal(t.data()), thisOnly);
    }
};

// Every tag at every level it exists at: a natural write lands in the block's field, the unity and
// display answers written back give the value again.
TEST_F(BEngineParameterFiltersTest, EachTagRoundTripsThroughItsRepresentationsAtEveryLevel)
{
    for (const Address& a : {kGroupSlot, kInsertBusSlot, kMainBusSlot, kMasterFXSlot, kOutputSlot}) {
        for (const TagRow& row : kTags) {
            // The morph tags are handled at the group level only. On buses and output channels
            // there would be no stored value to compare.
            if (isMorph(row.tag) && a.group < 0)
                continue;
            SCOPED_TRACE(::testing::Message() << a.name << ", " << row.name);
            BParFX& fx = isMorph(row.tag) ? filterAt(a, 0, kMorphFilter) : filterAt(a, row.kind);
            float& field = *fieldOf(fx, row.tag);

            ASSERT_EQ(put(a, row.tag, kNat, BParVal(row.natural)), 0);
            EXPECT_FLOAT_EQ(field, row.natural);
            EXPECT_FLOAT_EQ(at(a, row.tag, kNat).GetF(), row.natural);
            EXPECT_TRUE(at(a, row.tag, kExists).GetB());

            // Read while the natural value is still in place. The field is then overwritten with
            // the other value, so only a working unity write can bring the first one back.
            const float unity = at(a, row.tag, kUni).GetF();
            EXPECT_GE(unity, 0.0f);
            EXPECT_LE(unity, 1.0f);
            put(a, row.tag, kNat, BParVal(row.other));
            ASSERT_EQ(put(a, row.tag, kUni, BParVal(unity)), 0);
            // The tolerance is relative above 1 and absolute below it: 12 Hz for a band at 12000
            // Hz, 0.001 for a cutoff of 0.3.
            EXPECT_NEAR(field, row.natural, 1e-3f * std::max(1.0f, std::fabs(row.natural)));

            const std::string shown = text(at(a, row.tag, kText));
            EXPECT_FALSE(shown.empty());
            put(a, row.tag, kNat, BParVal(row.other));
            // Proves that the other value really changed the display; without this the comparison
            // after the typed write could pass although the text was ignored.
            EXPECT_NE(text(at(a, row.tag, kText)), shown);
            ASSERT_EQ(putText(a, row.tag, shown), 0);
            // Texts are compared rather than fields, because the display rounds and a typed text
            // can only restore the value to the precision shown.
            EXPECT_EQ(text(at(a, row.tag, kText)), shown);
        }
    }
}

TEST_F(BEngineParameterFiltersTest, PinnedValuesOfTheEqualiserBands)
{
    filterAt(kGroupSlot, 88);
    // Band gains are bipolar: -18..18 dB on 0..1, 0 dB in the middle.
    ASSERT_EQ(put(kGroupSlot, 55, kUni, BParVal(0.75f)), 0);
    // The unity value spans 36 dB: -18 + 0.75 * 36 = 9.
    EXPECT_FLOAT_EQ(slotAt(kGroupSlot).filter.gain2, 9.0f);
    EXPECT_FLOAT_EQ(at(kGroupSlot, 55, kUni).GetF(), 0.75f);
    ASSERT_EQ(putText(kGroupSlot, 52, "-30"), 0);
    EXPECT_FLOAT_EQ(slotAt(kGroupSlot).filter.gain1, -18.0f) << "typed values are limited to the range";
    ASSERT_EQ(putText(kGroupSlot, 50, "2,5k"), 0);
    EXPECT_FLOAT_EQ(slotAt(kGroupSlot).filter.freq1, 2500.0f);
    EXPECT_EQ(text(at(kGroupSlot, 50, kText)), "  2.5k");
    // Band frequencies are logarithmic over three decades from 20 Hz: 2500 / 20 = 125, and
    // log(125) / log(1000) is about 0.699.
    EXPECT_NEAR(at(kGroupSlot, 50, kUni).GetF(), std::log(2500.0f / 20.0f) / std::log(1000.0f), 1e-5f);
}

// A tag answers only in a filter slot whose kind uses it; writing it into a slot of a kind that
// does not changes nothing, and the value is still the default when the kind changes to one
// that uses it.
TEST_F(BEngineParameterFiltersTest, KindsThatDoNotUseATagNeitherAnswerNorStore)
{
    struct Row {
        const char* name;
        int tag, kind;
    };
    const Row rows[] = {
        {"cutoff of the 2-band EQ", 25, 87},
        {"cutoff of a reset filter (kind 0)", 25, 0},
        {"cutoff of kind 1", 25, 1},
        {"resonance past the filters (kind 84)", 26, 84},
        {"input gain of an SV filter", 27, kSVLP4},
        {"input gain of the Daft neighbour 64", 27, 64},
        {"shift 2 of a ladder", 29, 22},
        {"versatile gain of the legacy ladder", 39, 17},
        {"bandwidth of SV LP4", 42, kSVLP4},
        {"talk of the multi SV", 45, 57},
        {"band 3 of the console EQ kind", 56, 91},
        {"band 1 gain below the EQs", 52, 85},
        {"simple low-pass of a ladder", 61, 22},
        {"simple high-pass of the 3-band EQ", 62, 88},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BParFX& fx = filterAt(kGroupSlot, row.kind);
        // A copy taken after the reset and before the writes, so each field can be compared with
        // what the block held at the start.
        const BParFX defaults = fx;
        EXPECT_EQ(at(kGroupSlot, row.tag, kNat).GetF(), 0.0f);
        EXPECT_EQ(at(kGroupSlot, row.tag, kUni).GetF(), 0.0f);
        EXPECT_EQ(text(at(kGroupSlot, row.tag, kText)), "");
        EXPECT_FALSE(at(kGroupSlot, row.tag, kExists).GetB());
        // Succeeds although nothing may be stored; the comparison of the fields below is the real
        // check. The typed 0 that follows matters for the cutoff, where a text starting with 0 is
        // stored even without a running filter.
        ASSERT_EQ(put(kGroupSlot, row.tag, kNat, BParVal(0.875f)), 0);
        ASSERT_EQ(putText(kGroupSlot, row.tag, "0"), 0);
        // The cast only satisfies fieldOf, which takes a mutable block. The copy is read, not
        // changed.
        EXPECT_EQ(*fieldOf(fx, row.tag), *fieldOf(const_cast<BParFX&>(defaults), row.tag));
        // The band fields are checked for each row as well, so a write that lands in a
        // neighbouring band is noticed even when the row's tag is not a band tag.
        for (int tag = 50; tag <= 58; ++tag)
            EXPECT_EQ(*fieldOf(fx, tag), *fieldOf(const_cast<BParFX&>(defaults), tag)) << "band tag " << tag;
    }
    // Kinds at the edges of the ranges do answer.
    for (auto [tag, kind] : {std::pair{25, 2}, {25, 83}, {27, 33}, {27, 63}, {42, 59}, {45, 67}, {58, 86}}) {
        // Together with the silent rows above, these pairs pin the borders: the cutoff answers for
        // kind 2 but not for 1, the input gain for 63 but not for 64, and band gains from 86 on
        // but not for 85.
        filterAt(kGroupSlot, kind);
        EXPECT_TRUE(at(kGroupSlot, tag, kExists).GetB()) << tag << " of kind " << kind;
    }
}

// Writes test the kind alone, so values wait in a block of another effect type until the slot
// becomes that filter; reads need the filter (the morph filter for 66 and 67).
TEST_F(BEngineParameterFiltersTest, WritesIntoOtherEffectTypesWaitInTheBlock)
{
    // The kind is one that uses the cutoff while the effect type is a compressor, which separates
    // the test on writes from the stricter one on reads.
    BParFX& fx = filterAt(kGroupSlot, kSVLP4, BParFX::typeCompressor);
    ASSERT_EQ(put(kGroupSlot, 25, kNat, BParVal(0.2f)), 0);
    EXPECT_FLOAT_EQ(fx.filter.cutoff, 0.2f);
    EXPECT_FALSE(at(kGroupSlot, 25, kExists).GetB());
    EXPECT_EQ(text(at(kGroupSlot, 25, kText)), "");
    ASSERT_EQ(put(kGroupSlot, 66, kNat, BParVal(0.3f)), 0);
    ASSERT_EQ(put(kGroupSlot, 67, kUni, BParVal(0.6f)), 0);
    EXPECT_FLOAT_EQ(fx.dyx.morph, 0.3f);
    EXPECT_FLOAT_EQ(fx.dyx.dry, 0.6f);
    EXPECT_FALSE(at(kGroupSlot, 66, kExists).GetB());
    EXPECT_EQ(at(kGroupSlot, 67, kNat).GetF(), 0.0f);

    // Only the type changes and the block is not reset, so the values written earlier must now
    // become readable.
    fx.effectType = kFilter;
    EXPECT_FLOAT_EQ(at(kGroupSlot, 25, kNat).GetF(), 0.2f);
    EXPECT_FALSE(at(kGroupSlot, 66, kExists).GetB()) << "the morph values need the morph filter";
    fx.effectType = kMorphFilter;
    EXPECT_FLOAT_EQ(at(kGroupSlot, 66, kNat).GetF(), 0.3f);
    char amount[64];
    // The expected text comes from the tag's own property conversion, so the test does not depend
    // on the exact format.
    BParProperties::Get(tagOf(67)).NatToDisplay(0.6f, amount);
    EXPECT_EQ(text(at(kGroupSlot, 67, kText)), amount);
    EXPECT_FALSE(at(kGroupSlot, 25, kExists).GetB());

    // The morph tags have no instrument level: the answer of a tag without a case there, and no
    // write into a bus slot holding the morph filter.
    BParFX& bus = filterAt(kInsertBusSlot, 0, kMorphFilter);
    for (int tag : {66, 67}) {
        // On a bus the exists answer is true although the value reads 0 and the text is empty, so
        // true there does not mean that the tag is handled. The same holds for the output channel
        // checked at the end of the loop.
        EXPECT_TRUE(at(kInsertBusSlot, tag, kExists).GetB()) << tag;
        EXPECT_EQ(text(at(kInsertBusSlot, tag, kText)), "") << tag;
        EXPECT_EQ(at(kInsertBusSlot, tag, kNat).GetF(), 0.0f) << tag;
        ASSERT_EQ(put(kInsertBusSlot, tag, kNat, BParVal(0.25f)), 0);
        EXPECT_TRUE(at(kOutputSlot, tag, kExists).GetB()) << tag;
    }
    // Both values are 1 after the reset, so the 0.25 written in the loop has not arrived.
    EXPECT_EQ(bus.dyx.morph, 1.0f);
    EXPECT_EQ(bus.dyx.dry, 1.0f);
}

// The cutoff is shown in hertz by the law of each filter kind.
TEST_F(BEngineParameterFiltersTest, CutoffTextFollowsTheKindsLaw)
{
    struct Row {
        const char* name;
        int kind;
        float cutoff;
        const char* shown;
    };
    // The expected texts follow from a linear pitch per kind, turned into hertz with pitch 69 at
    // 440. The SV rows use 20 + 115 * cutoff: 0.4 gives pitch 66, or 370.0 Hz, and 1.0 gives pitch
    // 135, or 19.9 kHz. The multi SV uses -20 + 180 * cutoff, so 0.5 gives pitch 70. Leading
    // spaces are part of the expected text.
    const Row rows[] = {
        {"SV LP4 default, pitch 66", kSVLP4, 0.4f, "370.0"},
        {"SV Notch 4", 48, 0.4f, "370.0"},
        {"SV LP1 at the top, pitch 135", 36, 1.0f, " 19.9k"},
        {"SV HP2 at the bottom, pitch 20", 42, 0.0f, " 26.0"},
        {"SV BP6", 52, 0.4f, "370.0"},
        {"ladder LP1", 22, 0.4f, "370.0"},
        {"ladder notch", 33, 0.0f, " 26.0"},
        {"multi SV centre, pitch 70", 57, 0.5f, "466.2"},
        {"Daft LP, pitch 70", 62, 0.4f, "466.2"},
        {"AR HP2/4, pitch 58", 78, 0.4f, "233.1"},
        {"AR LP2 at 0: 8.18 Hz", 70, 0.0f, "  8.2"},
        {"Formant I", 66, 0.4f, " 0.00"},
        {"Formant II", 67, 0.9f, " 0.00"},
        {"simple LP/HP", 82, 0.4f, " 0.00"},
        {"phaser, as a percentage", 13, 0.25f, " 25.0"},
        {"vowel B below 1", 15, 0.001f, " 0.10"},
        {"vowel A negative", 14, -0.5f, "-50.00"},
        {"legacy LP2 without a running filter", 6, 0.4f, " 0.00"},
        {"versatile without a running filter", 19, 0.4f, " 0.00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The cutoff goes straight into the block, so no dispatcher write builds a running filter.
        // The legacy and versatile rows rely on that to show 0.00.
        filterAt(kGroupSlot, row.kind).filter.cutoff = row.cutoff;
        EXPECT_EQ(text(at(kGroupSlot, 25, kText)), row.shown);
        filterAt(kInsertBusSlot, row.kind).filter.cutoff = row.cutoff;
        EXPECT_EQ(text(at(kInsertBusSlot, 25, kText)), row.shown);
    }
    // The simple LP/HP cutoffs show what their own conversions show.
    BParFX& simple = filterAt(kGroupSlot, 82);
    simple.filter.cutoffLP = 0.55f;
    simple.filter.cutoffHP = 0.15f;
    char lp[64], hp[64];
    BFilterSimpleLP::NatToDisplay(0.55f, lp);
    BFilterSimpleHP::NatToDisplay(0.15f, hp);
    EXPECT_EQ(text(at(kGroupSlot, 61, kText)), lp);
    EXPECT_EQ(text(at(kGroupSlot, 62, kText)), hp);
}

// A typed cutoff goes through the slot's running filter. Without one the answer is 0, which is
// stored only for a text that starts with 0 or a minus; the stored unity is never infinite.
TEST_F(BEngineParameterFiltersTest, TypedCutoffGoesThroughTheRunningFilter)
{
    const float sv1k = OV::TESSORAFX::FilterSV4::NatToUnity(0, 1000.0f);
    // The legacy pole filters answer with their own law at the engine's rate.
    BFilter2PoleLP lp2;
    // The pole filter's conversion depends on the sample rate, so the reference filter must run at
    // the engine's rate for the expected values to match.
    lp2.Initialize(engine->sampleRate);
    struct Row {
        const char* name;
        int kind;
        bool running;
        const char* text;
        float stored; // from a cutoff of 0.4
    };
    // The factors 17.31234 and 36.37632 turn hertz into pitch: 1000 Hz gives about 83.21. Each
    // kind then scales it by its own range, so the multi SV stores (83.21 + 20) / 180, about
    // 0.573, and the Daft filter (83.21 - 20) / 125, about 0.506. The versatile row for 20 Hz
    // stores about -0.04, as that law does not clamp. The legacy LP2 row has to stay last, because
    // the checks after the loop use the filter it leaves running.
    const Row rows[] = {
        {"no running filter: 1k", kSVLP4, false, "1k", 0.4f},
        {"no running filter: 0", kSVLP4, false, "0", 0.0f},
        {"no running filter: -3", kSVLP4, false, "-3", 0.0f},
        {"no running filter: 0.5k", kSVLP4, false, "0.5k", 0.0f},
        {"SV LP4: 1k", kSVLP4, true, "1k", sv1k},
        {"SV LP4: 1,0 K", kSVLP4, true, "1,0 K", sv1k},
        {"SV LP4: 1000", kSVLP4, true, "1000", sv1k},
        {"SV LP4: 0 Hz has no pitch and reads as the bottom", kSVLP4, true, "0", 0.0f},
        {"SV LP4: a negative frequency", kSVLP4, true, "-5", 0.0f},
        {"SV LP4: a lone k is 0 Hz, left alone", kSVLP4, true, "k", 0.4f},
        {"SV LP4: no number, left alone", kSVLP4, true, "abc", 0.4f},
        {"versatile: 440 Hz", 19, true, "440", 49.0f / 111.0f},
        {"versatile: unclamped below", 19, true, "20", (12.0f * std::log2(20.0f / 440.0f) + 49.0f) / 111.0f},
        {"legacy ladder: clamped at the top", 17, true, "20k", 1.0f},
        {"phaser: a percentage", 13, true, "30", 0.3f},
        {"multi SV", 58, true, "1k", (17.31234f * std::log(1000.0f) - 36.37632f + 20.0f) / 180.0f},
        {"Daft HP", 63, true, "1k", (17.31234f * std::log(1000.0f) - 36.37632f - 20.0f) / 125.0f},
        {"AR BP4", 74, true, "1k", (17.31234f * std::log(1000.0f) - 36.37632f) / 145.0f},
        {"simple LP/HP: the low-pass law", 82, true, "1k",
         (17.31234f * std::log(1000.0f) - 36.37632f + 20.0f) / 159.817f},
        {"legacy LP2: the pole law", 6, true, "1k", lp2.GetCuttofDisplay2Unity("1k")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int g = 0; g < kNumGroups; ++g)
            program->GetGroup(g)->effects.Clear(kGroupSlot.slot);
        // Building while the slot is empty removes the running filter of the previous row.
        // Otherwise the rows marked as not running would still convert through it.
        buildGroup(kGroupSlot.group);
        BParFX& fx = filterAt(kGroupSlot, row.kind);
        // A start value other than 0 tells a text that was left alone (still 0.4) from one whose
        // answer of 0 was stored.
        fx.filter.cutoff = 0.4f;
        if (row.running)
            buildGroup(kGroupSlot.group);
        ASSERT_EQ(putText(kGroupSlot, 25, row.text), 0);
        EXPECT_NEAR(fx.filter.cutoff, row.stored, 1e-4f);
        EXPECT_TRUE(std::isfinite(fx.filter.cutoff));
    }
    // The running filter is rebuilt after a write, not when the kind is set behind the dispatchers' back.
    filterAt(kGroupSlot, kSVLP4);
    // The loop's last row left a legacy LP2 running, and only the block's kind has been changed
    // since. The text is therefore converted by the LP2's law although the slot already says SV
    // LP4.
    ASSERT_EQ(putText(kGroupSlot, 25, "1.5k"), 0);
    EXPECT_FLOAT_EQ(slotAt(kGroupSlot).filter.cutoff, lp2.GetCuttofDisplay2Unity("1.5k"))
        << "the running filter is still the legacy LP2";
    // By now a write has gone through the dispatcher, so the running filter matches the kind.
    // Going back to 0.4 makes sure that the next typed text has to change the value to pass.
    ASSERT_EQ(put(kGroupSlot, 25, kNat, BParVal(0.4f)), 0);
    ASSERT_EQ(putText(kGroupSlot, 25, "1.5k"), 0);
    EXPECT_EQ(text(at(kGroupSlot, 25, kText)), "  1.5k");

    // Bus slots and output channels have running filters of their own.
    filterAt(kInsertBusSlot, kSVLP4);
    // The natural write is what gives the bus slot its running filter; without it the typed 1k
    // would be left alone.
    ASSERT_EQ(put(kInsertBusSlot, 25, kNat, BParVal(0.4f)), 0);
    ASSERT_EQ(putText(kInsertBusSlot, 25, "1k"), 0);
    EXPECT_NEAR(slotAt(kInsertBusSlot).filter.cutoff, sv1k, 1e-4f);
    // Asks for the conversion directly and checks the returned cutoff. The calls after it show
    // that an address without a running filter, or one outside the slots, groups, instruments or
    // channels, answers 0.
    EXPECT_NEAR(engine->IO_SetFilterCutoffHz(0, -1, 4, kInsertBusSlot.slot, kInsertBusSlot.generic, "2k"),
                OV::TESSORAFX::FilterSV4::NatToUnity(0, 2000.0f), 1e-4f);
    EXPECT_EQ(engine->IO_SetFilterCutoffHz(0, -1, 5, kInsertBusSlot.slot, kFirstInsertBus + 5, "2k"), 0.0f)
        << "another bus";
    EXPECT_EQ(engine->IO_SetFilterCutoffHz(0, -1, 4, BInsertBus::kNumSlots, kInsertBusSlot.generic, "2k"), 0.0f);
    EXPECT_EQ(engine->IO_SetFilterCutoffHz(0, kNumGroups, 0, 0, 0, "2k"), 0.0f) << "a missing group";
    EXPECT_EQ(engine->IO_SetFilterCutoffHz(1, -1, 0, 0, 1, "2k"), 0.0f) << "a missing instrument";
    EXPECT_EQ(engine->IO_SetFilterCutoffHz(kOutputs + 128, -1, 0, 0, 0, "2k"), 0.0f);
}

// Group writes reach the edited groups whose slot holds the same filter kind; bus writes reach,
// while all buses are selected, the insert buses whose slot holds the same kind.
TEST_F(BEngineParameterFiltersTest, WritesSpreadOverSlotsOfTheSameKind)
{
    // Group 2 differs in kind only, and group 3 has the right kind but is taken out of the edit
    // selection below, so each condition for spreading is tested on its own.
    const int kinds[kNumGroups] = {kSVLP4, kSVLP4, 46, kSVLP4};
    for (int g = 0; g < kNumGroups; ++g) {
        filterAt(Address{"", 0, g, 0, 3}, kinds[g]);
        buildGroup(g);
    }
    program->GetGroup(3)->selectedForEdit = false;
    const Address addressed{"", 0, 1, 0, 3};
    ASSERT_EQ(put(addressed, 25, kNat, BParVal(0.7f), false), 0);
    ASSERT_EQ(putText(addressed, 26, "50", false), 0);
    // Groups 2 and 3 keep the reset values, 0.4 for the cutoff and 0 for the resonance. The typed
    // 50 is a percentage and stores 0.5.
    const float expectedCutoff[kNumGroups] = {0.7f, 0.7f, 0.4f, 0.4f};
    const float expectedReso[kNumGroups] = {0.5f, 0.5f, 0.0f, 0.0f};
    for (int g = 0; g < kNumGroups; ++g) {
        EXPECT_FLOAT_EQ(program->GetGroup(g)->effects.Get(3)->filter.cutoff, expectedCutoff[g]) << g;
        EXPECT_FLOAT_EQ(program->GetGroup(g)->effects.Get(3)->filter.resonance, expectedReso[g]) << g;
    }
    // A typed cutoff goes through each group's own running filter.
    ASSERT_EQ(putText(addressed, 25, "1k", false), 0);
    const float sv1k = OV::TESSORAFX::FilterSV4::NatToUnity(0, 1000.0f);
    EXPECT_NEAR(program->GetGroup(0)->effects.Get(3)->filter.cutoff, sv1k, 1e-4f);
    EXPECT_NEAR(program->GetGroup(1)->effects.Get(3)->filter.cutoff, sv1k, 1e-4f);
    EXPECT_FLOAT_EQ(program->GetGroup(2)->effects.Get(3)->filter.cutoff, 0.4f);

    // Without this selection a bus write stays on the addressed bus, even with thisOnly false.
    engine->IO_SelectAllBuses(0, true);
    for (int b = 0; b < 8; ++b)
        filterAt(Address{"", 0, -1, kFirstInsertBus + b, 1}, b == 5 ? 88 : 86);
    const Address bus2{"", 0, -1, kFirstInsertBus + 2, 1};
    // Both 86 and 88 use the band 1 gain, so bus 5 is passed over because its kind differs from
    // the addressed slot's and not because the tag is unknown to it.
    ASSERT_EQ(put(bus2, 52, kUni, BParVal(0.75f), false), 0);
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b) {
        // Buses from 8 on were given no block in this slot. A null block counts as 0 here, and the
        // loop also confirms that spreading did not reach them with a gain.
        const BParFX* fx = program->GetInsertBus(b)->fxParams.Get(1);
        const float expected = b < 8 && b != 5 ? 9.0f : 0.0f;
        EXPECT_FLOAT_EQ(fx != nullptr ? fx->filter.gain1 : 0.0f, expected) << b;
    }
    // Asking for this bus only wins over the selection of all buses: 0.25 gives -18 + 0.25 * 36 =
    // -9 on bus 2, while bus 0 keeps 9.
    ASSERT_EQ(put(bus2, 52, kUni, BParVal(0.25f), true), 0);
    EXPECT_FLOAT_EQ(program->GetInsertBus(0)->fxParams.Get(1)->filter.gain1, 9.0f) << "this bus only";
    EXPECT_FLOAT_EQ(program->GetInsertBus(2)->fxParams.Get(1)->filter.gain1, -9.0f);
}

// Addresses that name no slot, an empty slot or an index outside the slots: no value, no write.
TEST_F(BEngineParameterFiltersTest, AddressesWithoutTheirSlotAnswerNoValue)
{
    filterAt(kGroupSlot, kSVLP4);
    filterAt(kInsertBusSlot, kSVLP4);
    const Address rows[] = {
        {"an empty group slot", 0, 1, 0, 0},
        {"group slot 8", 0, 1, 0, 8},
        {"group slot -1", 0, 1, 0, -1},
        {"a missing group", 0, kNumGroups, 0, 2},
        {"a missing instrument", 1, 0, 0, 2},
        {"bus slot 8", 0, -1, kInsertBusSlot.generic, 8},
        {"an empty bus slot", 0, -1, kInsertBusSlot.generic, 4},
        {"generic index naming no bus", 0, -1, 2, 5},
        {"bus 19", 0, -1, 19, 5},
        {"output channel past the channels", kOutputs + 128, -1, 0, 3},
        {"output channel slot 4", kOutputs + 2, -1, 0, 4},
        {"output channel slot -1", kOutputs + 2, -1, 0, -1},
    };
    for (const Address& a : rows) {
        SCOPED_TRACE(a.name);
        for (int tag : {25, 26, 50, 62}) {
            EXPECT_EQ(at(a, tag, kNat).GetF(), 0.0f) << tag;
            EXPECT_EQ(at(a, tag, kUni).GetF(), 0.0f) << tag;
            EXPECT_EQ(text(at(a, tag, kText)), "") << tag;
            EXPECT_FALSE(at(a, tag, kExists).GetB()) << tag;
            // Written with spreading allowed, so a bad address that still reached other slots
            // would change the two filters prepared above. Their cutoffs are checked after the
            // loop and must still be 0.4.
            EXPECT_EQ(put(a, tag, kNat, BParVal(0.125f), false), 0);
            EXPECT_EQ(putText(a, tag, "0", false), 0);
        }
    }
    // A write to an empty slot must not create a block there, in the addressed group or in the
    // others.
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(program->GetGroup(g)->effects.Get(0), nullptr);
    EXPECT_FLOAT_EQ(slotAt(kGroupSlot).filter.cutoff, 0.4f);
    EXPECT_FLOAT_EQ(slotAt(kInsertBusSlot).filter.cutoff, 0.4f);
}

// A reset block answers the property defaults, and no default converts to a non-finite value.
TEST_F(BEngineParameterFiltersTest, DefaultsAndTheirTexts)
{
    for (const TagRow& row : kTags) {
        SCOPED_TRACE(row.name);
        // Used as a statement for its effect on the slot; the returned reference is dropped.
        isMorph(row.tag) ? filterAt(kGroupSlot, 0, kMorphFilter) : filterAt(kGroupSlot, row.kind);
        const float natural = at(kGroupSlot, row.tag, kNat).GetF();
        EXPECT_FLOAT_EQ(natural, BParProperties::GetDefaultValue(tagOf(row.tag)));
        const float unity = at(kGroupSlot, row.tag, kUni).GetF();
        EXPECT_TRUE(std::isfinite(unity));
        EXPECT_GE(unity, 0.0f);
        EXPECT_LE(unity, 1.0f);
        const std::string shown = text(at(kGroupSlot, row.tag, kText));
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(shown.find("nan"), std::string::npos);
        EXPECT_EQ(shown.find("inf"), std::string::npos);
    }
    struct Pinned {
        int tag, kind;
        const char* shown;
        float unity;
    };
    // The unity values follow the laws of their tags: 250 Hz gives log(250 / 20) / log(1000),
    // about 0.3656, and 0 dB lies in the middle at 0.5. The spaces in the texts count.
    for (const Pinned& p : {Pinned{25, kSVLP4, "370.0", 0.4f}, Pinned{50, 86, "250.0", 0.36565f},
                            Pinned{56, 88, "  7.5k", 0.85801f}, Pinned{51, 86, " 0.50", 0.0625f},
                            Pinned{52, 86, " 0.00", 0.5f}, Pinned{42, 57, "2.7", 0.5f}}) {
        filterAt(kGroupSlot, p.kind);
        EXPECT_EQ(text(at(kGroupSlot, p.tag, kText)), p.shown) << p.tag;
        EXPECT_NEAR(at(kGroupSlot, p.tag, kUni).GetF(), p.unity, 1e-4f) << p.tag;
    }
}

// Audio-thread writes of the filter tags, typed cutoffs included, store without allocating or
// blocking.
TEST_F(BEngineParameterFiltersTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    // Blocks and running filters are all built before the guarded section, because creating them
    // may allocate. Inside it the writes must find everything in place.
    for (int g = 0; g < kNumGroups; ++g) {
        filterAt(Address{"", 0, g, 0, 2}, kSVLP4);
        filterAt(Address{"", 0, g, 0, 4}, 0, kMorphFilter);
        buildGroup(g);
    }
    filterAt(kInsertBusSlot, 87);
    program->GetInsertBus(4)->UpdateTemplatesFX(true, false, false, kInsertBusSlot.slot, false);
    // A plain mutable array outside the lambda, instead of the typed helper, whose vector would
    // allocate on the audio thread.
    char cutoff[] = "1k";
    onAudioThread(*engine, [&] {
        // Calls the engine directly with the slot before the group. The first flag after the
        // generic index is false, which lets the write spread: group 1 is addressed, yet the
        // checks below expect the cutoff in every group.
        engine->IO_SetEnginePar(0, tagOf(25), kText, BParVal(cutoff), 2, 1, 0, false, true, true);
        engine->IO_GetEnginePar(0, tagOf(25), kText, 2, 1, 0);
        engine->IO_SetEnginePar(0, tagOf(66), kUni, BParVal(0.25f), 4, 0, 0, false, true, true);
        engine->IO_SetEnginePar(0, tagOf(55), kUni, BParVal(0.75f), kInsertBusSlot.slot, -1,
                                kInsertBusSlot.generic, false, true, true);
        engine->IO_GetEnginePar(0, tagOf(55), kText, kInsertBusSlot.slot, -1, kInsertBusSlot.generic);
    });

    const float sv1k = OV::TESSORAFX::FilterSV4::NatToUnity(0, 1000.0f);
    for (int g = 0; g < kNumGroups; ++g) {
        EXPECT_NEAR(program->GetGroup(g)->effects.Get(2)->filter.cutoff, sv1k, 1e-4f) << g;
        EXPECT_FLOAT_EQ(program->GetGroup(g)->effects.Get(4)->dyx.morph, 0.25f) << g;
    }
    EXPECT_FLOAT_EQ(slotAt(kInsertBusSlot).filter.gain2, 9.0f);
}

// The running filter reads typed frequencies: a trailing k multiplies by 1000, commas are points,
// spaces and case do not matter.
TEST(BFilterBaseCutoffText, TypedFrequenciesOfTheRunningFilter)
{
    BFilterBase filter;
    filter.setTypeFromTessoraEnum(kSVLP4);
    const float u1500 = OV::TESSORAFX::FilterSV4::NatToUnity(0, 1500.0f);
    // These spellings all mean 1500 Hz, so one expected value serves them all.
    for (const char* t : {"1.5k", "1,5k", " 1 . 5 K", "1500", "1500.0"})
        EXPECT_NEAR(filter.GetCuttofDisplay2Unity(t), u1500, 1e-5f) << t;
    // None of these yields a usable frequency: a lone k has no number, 0 and negative hertz have
    // no pitch. The answer is 0 in each case, the same as for a null pointer below.
    for (const char* t : {"k", "", "x", "0", "-1k"})
        EXPECT_EQ(filter.GetCuttofDisplay2Unity(t), 0.0f) << t;
    EXPECT_EQ(filter.GetCuttofDisplay2Unity(nullptr), 0.0f);
    // The number alone fits into a float, but multiplying it by 1000 overflows to infinity. The
    // answer must still be a finite position, here the top of the range.
    EXPECT_EQ(filter.GetCuttofDisplay2Unity("1e38k"), 1.0f) << "infinite hertz read as the top";
    EXPECT_EQ(filter.GetCutoffFreq(), 0.0f);
    filter.setTypeFromTessoraEnum(86);
    EXPECT_EQ(filter.GetCuttofDisplay2Unity("1k"), 0.0f) << "the EQs have no cutoff";
}

} // namespace

namespace {

using namespace tessora::test::params;

TEST(BFilterVersatileSetters, ResonanceShapesTheStage)
{
    struct Row {
        float r;
        // Follows 1.3 * r after r is limited to 0..1, and is capped at 0.98: 0.25 gives 0.325, 0.5
        // gives 0.65, and 1.0 would give 1.3 but stops at 0.98. Damping 2 - 2h therefore stays
        // above 0.
        float h; // the resonance's feedback term
    };
    for (const Row row : {Row{0.5f, 0.65f}, Row{1.0f, 0.98f}, Row{0.0f, 0.0f}, Row{0.25f, 0.325f}, Row{2.0f, 0.98f},
                          Row{-1.0f, 0.0f}}) {
        SCOPED_TRACE(row.r);
        BFilterVersatile f;
        f.Initialize(48000.0f);
        f.SetResB(row.r, true);
        f.SetResC(row.r, true);
        // SetResB and SetResC act on stages 1 and 2; stage 0 is not touched by this test. For r =
        // 0.5 the damping is 0.7 and the coefficient limit about 1.108.
        for (int s : {1, 2}) {
            EXPECT_NEAR(f.damping[s], 2.0f - 2.0f * row.h, 1e-6f);
            EXPECT_NEAR(f.coefLimit[s], (1.3075f + row.h) * 0.293f * row.h + 0.7352f, 1e-6f);
            // The stored resonance is the limited input itself, not the feedback term derived from
            // it.
            EXPECT_FLOAT_EQ(f.resonance[s], std::clamp(row.r, 0.0f, 1.0f));
            EXPECT_FLOAT_EQ(f.baseResonance[s], std::clamp(row.r, 0.0f, 1.0f));
        }
    }
}

TEST(BFilterVersatileSetters, ShiftsMoveTheUpperStagesUpToTheirLimits)
{
    BFilterVersatile f;
    f.Initialize(44100.0f);
    f.SetCutoff(0.0f); // pitch 20
    // A negative shift is limited to 0, so stage 1 stays on the same coefficient as stage 0.
    f.SetShiftB(-0.5f);
    EXPECT_EQ(f.shift2, 0.0f);
    EXPECT_FLOAT_EQ(f.coef[1], f.coef[0]);
    f.SetShiftB(0.6f); // 48 semitones: four octaves
    EXPECT_FLOAT_EQ(f.shift2, 48.0f);
    EXPECT_NEAR(f.coef[1] / f.coef[0], 16.0f, 1e-3f);
    // The third stage moves along with the second, since its own shift counts from there and is
    // still 0.
    EXPECT_NEAR(f.coef[2] / f.coef[1], 1.0f, 1e-6f);
    f.SetShiftB(3.0f);
    EXPECT_FLOAT_EQ(f.shift2, 80.0f);
    // Pitch 100 is about 2.6 kHz, well below the limit at 44.1 kHz; a high cutoff reaches it.
    EXPECT_LT(f.coef[1], f.coefLimit[1]);
    // With the cutoff at its top and the full shift of 80 semitones both upper stages would pass
    // their limits, so they are held at coefLimit.
    f.SetCutoff(1.0f);
    f.SetShiftB(1.0f);
    EXPECT_FLOAT_EQ(f.coef[1], f.coefLimit[1]);
    EXPECT_FLOAT_EQ(f.coef[2], f.coefLimit[2]);
    EXPECT_GT(f.coef[0], 0.0f);
}

// The normalisation keeps the stages' combined level: 1 while every stage passes its input, and
// for three equal stages 3 / (3 g + 3 (g - 1)^2).
TEST(BFilterVersatileSetters, NormalisationFollowsTheStageGains)
{
    BParFXFilter block;
    block.ResetParameters();
    BFilterVersatile f;
    f.Initialize(44100.0f);
    f.ApplyBlock(block);
    EXPECT_FLOAT_EQ(f.normalisation, 1.0f);
    EXPECT_FLOAT_EQ(f.gain, 1.0f);

    // At 1 the amounts let each stage's own gain count in full. With g about 0.690 the expected
    // normalisation is 3 / (2.069 + 0.289), about 1.272.
    block.filter_bypA = block.filter_bypB = block.filter_bypC = 1.0f;
    f.ApplyBlock(block);
    const float g = 1.0f / 1.45f;
    EXPECT_NEAR(f.normalisation, 3.0f / (3.0f * g + 3.0f * (g - 1.0f) * (g - 1.0f)), 1e-5f);

    // Without update a resonance leaves the normalisation and the base resonance as they were.
    const float before = f.normalisation;
    f.SetResB(0.9f, false);
    EXPECT_EQ(f.normalisation, before);
    EXPECT_EQ(f.baseResonance[1], 0.0f);
    // The stage gain follows the new resonance at once; the update flag only holds back the
    // normalisation and the base resonance.
    EXPECT_NE(f.stageGain[1], g);
    f.SetResB(0.9f, true);
    EXPECT_NE(f.normalisation, before);
    EXPECT_EQ(f.baseResonance[1], 0.9f);
    EXPECT_TRUE(std::isfinite(f.normalisation));

    block.filter_gain = -1.0f;
    // The type blends between neighbouring responses: 0.75 lies halfway between band-pass and
    // high-pass, so each gets 0.5 and low-pass gets nothing. The gain of -1 set beside it gives
    // 10^-1.5, or -30 dB. Both reach the filter only through the ApplyBlock that follows.
    block.filter_typeB = 0.75f;
    f.ApplyBlock(block);
    EXPECT_NEAR(f.gain, std::pow(10.0f, -1.5f), 1e-6f);
    EXPECT_FLOAT_EQ(f.weightLP[1], 0.0f);
    EXPECT_FLOAT_EQ(f.weightBP[1], 0.5f);
    EXPECT_FLOAT_EQ(f.weightHP[1], 0.5f);
}

// Through the dispatchers: a versatile slot's rebuild applies the block to its running filter,
// whose cutoff the control then shows and reads.
TEST_F(BEngineParameterFiltersTest, VersatileSlotsApplyTheirValuesToTheRunningFilter)
{
    filterAt(kGroupSlot, 19);
    ASSERT_EQ(put(kGroupSlot, 29, kNat, BParVal(0.25f)), 0);
    // The temporary buffer lives to the end of the full expression, so it is still valid while put
    // reads the text.
    ASSERT_EQ(put(kGroupSlot, 30, kText, BParVal(typed("12").data())), 0);
    ASSERT_EQ(put(kGroupSlot, 25, kNat, BParVal(49.0f / 111.0f)), 0);
    // Fetched after the three writes, because a write rebuilds the slot and a pointer taken
    // earlier could refer to a replaced object. The cast gives null when the slot runs another
    // filter class.
    auto* running = dynamic_cast<BFilterVersatile*>(program->GetGroup(kGroupSlot.group)->fxTemplates[kGroupSlot.slot].object);
    ASSERT_NE(running, nullptr);
    // The shift spans 80 semitones, so 0.25 gives 20. The cutoff of 49 / 111 lands on note 20 + 49
    // = 69, which is shown as 440 Hz.
    EXPECT_FLOAT_EQ(running->shift2, 20.0f);
    EXPECT_NEAR(running->shift3, 12.0f, 1e-4f);
    EXPECT_NEAR(running->cutoffNote, 69.0f, 1e-4f);
    EXPECT_EQ(text(at(kGroupSlot, 25, kText)), "440.0");
    ASSERT_EQ(putText(kGroupSlot, 25, "880"), 0);
    // One octave up is 12 notes more: 880 Hz is note 81, and (81 - 20) / 111 = 61 / 111.
    EXPECT_NEAR(slotAt(kGroupSlot).filter.cutoff, 61.0f / 111.0f, 1e-5f);
    EXPECT_EQ(text(at(kGroupSlot, 25, kText)), "880.0");
}

} // namespace
