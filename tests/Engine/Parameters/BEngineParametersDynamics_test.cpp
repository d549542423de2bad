// The dynamics and console effect tags 171..217 through the dispatchers on the small instrument
// of the dispatcher fixture: their property entries, defaults and display texts, the three
// representations at group, bus and output-channel slots, slots of another effect type (dormant
// writes), the six-position bus compressor values, spreading over groups and buses, and audio-thread
// writes under the real-time guard.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BSoundObj.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Effect/BEffectLimiter.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Effect/BEffectTape.h"
#include "Engine/Effect/BEffectTrans.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tessora::test::params;
using S = BSoundObj;
using FX = BParFX;

constexpr int kGroup = 1;
constexpr int kGroupSlot = 2;
constexpr int kBus = 4; // insert bus 4: generic index 7
constexpr int kBusSlot = 1;
constexpr int kChannel = 3;
constexpr int kChannelSlot = 0;
constexpr int kChannelProgram = BEngine::kFirstOutputChannelProgram + kChannel;

// A tag's property entry as the dynamics effects define it, with its reset value's display text.
struct TagRow {
    int tag;
    int type;
    const char* key;
    const char* name;
    const char* unit;
    float defValue;
    int modTarget;
    BParProperties::NatToUnityFn toUnity;
    BParProperties::UnityToNatFn fromUnity;
    BParProperties::NatToDisplayFn toText;
    BParProperties::DisplayToNatFn fromText;
    const char* defText;
    float value; // a natural value of the tag's range other than the default
};

#define IDENTITY S::NatToUnity_Identity, S::UnityToNat_Identity
#define CORE(cls, q) cls::UnityToDisplay_##q, cls::DisplayToUnity_##q
#define REAL_UNIPOLAR S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar
#define SNAPPED S::NatToUnity_Identity, BEffectTRVGBusComp::UnityToNat_5Step
#define PERCENT S::NatToDisplay_Percent, S::DisplayToNat_Percent
using C = BEffectCompressor;
using L = BEffectLimiter;
using TP = BEffectTape;
using TR = BEffectTrans;
using FB = BEffectFBComp;
using EQ = BEffectTRVGEQ;
using BC = BEffectTRVGBusComp;

const TagRow kTags[] = {
    {171, FX::typeCompressor, "comp_attack", "Attack", "ms", 50.0f, 0, C::NatToUnity_Atk, C::UnityToNat_Atk,
     REAL_UNIPOLAR, " 50.0", 120.0f},
    {172, FX::typeCompressor, "comp_decay", "Release", "ms", 300.0f, 0, C::NatToUnity_Dcy, C::UnityToNat_Dcy,
     REAL_UNIPOLAR, "300.0", 1500.0f},
    {173, FX::typeCompressor, "threshold", "Thresh", "dB", -24.0f, 0, C::NatToUnity_Threshold,
     C::UnityToNat_Threshold, S::NatToDisplay_Real, S::DisplayToNat_Real, "-24.0", -40.0f},
    {174, FX::typeCompressor, "ratio", "Ratio", "", 0.25f, 0, C::NatToUnity_Ratio, C::UnityToNat_Ratio,
     C::NatToDisplay_Ratio, C::DisplayToNat_Ratio, "1: 4.0", 0.125f},
    {177, FX::typeTape, "tape_gain", "Gain", "dB", 0.0f, 81, IDENTITY, CORE(TP, TapeGain), " 0.00", 0.4f},
    {178, FX::typeTape, "tape_warmth", "Warmth", "dB", 0.5f, 82, IDENTITY, CORE(TP, Warmth), " 0.00", 0.8f},
    {179, FX::typeTape, "tape_rolloff", "HF Rolloff", "Hz", 1.0f, 83, IDENTITY, CORE(TP, HFRolloff), " 20.0k", 0.3f},
    {182, FX::typeTransient, "trans_atk", "Attack", "%", 0.5f, 0, IDENTITY, CORE(TR, Attack), " 0.00", 0.75f},
    {183, FX::typeTransient, "trans_sus", "Sustain", "%", 0.5f, 0, IDENTITY, CORE(TR, Sustain), " 0.00", 0.2f},
    {184, FX::typeTransient, "trans_gain", "Input", "dB", 0.5f, 0, IDENTITY, CORE(TR, Gain), " 0.00", 0.25f},
    {187, FX::typeFBComp, "fbcomp_ingain", "Input", "dB", 0.34f, 0, IDENTITY, CORE(FB, InGain), "  7.0", 0.6f},
    {188, FX::typeFBComp, "fbcomp_makeupgain", "Makeup", "dB", 0.84f, 0, IDENTITY, CORE(FB, MakeUpGain), "  2.0",
     0.5f},
    {189, FX::typeFBComp, "fbcomp_atk", "Attack", "ms", 0.39875662f, 0, IDENTITY, CORE(FB, Attack), " 20.0", 0.7f},
    {190, FX::typeFBComp, "fbcomp_rel", "Release", "ms", 0.13043478f, 0, IDENTITY, CORE(FB, Release), "200.0",
     0.6f},
    {191, FX::typeFBComp, "fbcomp_ratio", "Ratio", "", 0.15789473f, 0, IDENTITY, CORE(FB, Ratio), "  4.0", 0.5f},
    {192, FX::typeFBComp, "fbcomp_mix", "Mix", "%", 1.0f, 0, IDENTITY, CORE(FB, Mix), "100.0", 0.35f},
    {193, FX::typeFBComp, "fbcomp_kettlor_macro", "Amount", "%", 0.0f, 0, IDENTITY, PERCENT, "0.0", 0.45f},
    {196, FX::typeConsoleEQ, "trvgeq_lf_gain", "LF Gain", "dB", 0.5f, 69, IDENTITY, CORE(EQ, LFGain), " 0.00",
     0.75f},
    {197, FX::typeConsoleEQ, "trvgeq_lf_freq", "LF Frq", "Hz", 0.5f, 70, IDENTITY, CORE(EQ, LFFreq), "155.0", 0.2f},
    {198, FX::typeConsoleEQ, "trvgeq_lmf_gain", "LMF Gain", "dB", 0.5f, 71, IDENTITY, CORE(EQ, LMFGain), " 0.00",
     0.1f},
    {199, FX::typeConsoleEQ, "trvgeq_lmf_freq", "LMF Frq", "Hz", 0.5f, 72, IDENTITY, CORE(EQ, LMFFreq), "707.0",
     0.9f},
    {200, FX::typeConsoleEQ, "trvgeq_lmf_q", "LMF Q", "", 0.5f, 73, IDENTITY, CORE(EQ, LMFQ), "  1.6", 0.25f},
    {201, FX::typeConsoleEQ, "trvgeq_hmf_gain", "HMF Gain", "dB", 0.5f, 74, IDENTITY, CORE(EQ, HMFGain), " 0.00",
     0.65f},
    {202, FX::typeConsoleEQ, "trvgeq_hmf_freq", "HMF Frq", "Hz", 0.5f, 75, IDENTITY, CORE(EQ, HMFFreq), "  2.0k",
     0.3f},
    {203, FX::typeConsoleEQ, "trvgeq_hmf_q", "HMF Q", "", 0.5f, 76, IDENTITY, CORE(EQ, HMFQ), "  1.6", 0.8f},
    {204, FX::typeConsoleEQ, "trvgeq_hf_gain", "HF Gain", "dB", 0.5f, 77, IDENTITY, CORE(EQ, HFGain), " 0.00",
     0.4f},
    {205, FX::typeConsoleEQ, "trvgeq_hf_freq", "HF Frq", "Hz", 0.5f, 78, IDENTITY, CORE(EQ, HFFreq), "  5.7k", 0.7f},
    {208, FX::typeBusComp, "tvbcomp_threshold", "Threshold", "dB", 0.5f, 0, IDENTITY, CORE(BC, Threshold), " 0.00",
     0.25f},
    {209, FX::typeBusComp, "tvbcomp_makeup", "Makeup", "dB", 0.2f, 0, IDENTITY, CORE(BC, Makeup), " 0.00", 0.6f},
    {210, FX::typeBusComp, "tvbcomp_attack", "Attack", "ms", 0.5f, 0, SNAPPED, CORE(BC, Attack), "3", 5.0f / 6.0f},
    {211, FX::typeBusComp, "tvbcomp_release", "Release", "ms", 0.5f, 0, SNAPPED, CORE(BC, Release), "800",
     1.0f / 6.0f},
    {212, FX::typeBusComp, "tvbcomp_ratio", "Ratio", "", 0.5f, 0, SNAPPED, CORE(BC, Ratio), "4", 0.0f},
    {213, FX::typeBusComp, "tvbcomp_mix", "Mix", "%", 1.0f, 0, IDENTITY, PERCENT, "100.0", 0.55f},
    {216, FX::typeLimiter, "lim_in_gain", "In Gain", "dB", 0.0f, 0, L::NatToUnity_Gain, L::UnityToNat_Gain,
     S::NatToDisplay_Real, S::DisplayToNat_Real, " 0.00", -6.0f},
    {217, FX::typeLimiter, "lim_release", "Release", "ms", 20.0f, 0, L::NatToUnity_Rls, L::UnityToNat_Rls,
     REAL_UNIPOLAR, " 20.0", 250.0f},
};

#undef IDENTITY
#undef CORE
#undef REAL_UNIPOLAR
#undef SNAPPED
#undef PERCENT

constexpr int kGapTags[] = {175, 176, 180, 181, 185, 186, 194, 195, 206, 207, 214, 215};

// One slot at each kind of address the tags reach: a group insert, an insert bus, the main bus
// and an output channel.
struct Address {
    const char* name;
    int prog, obj, group, generic;
};
constexpr Address kAddresses[] = {
    {"group slot", 0, kGroupSlot, kGroup, 0},
    {"insert-bus slot", 0, kBusSlot, -1, kFirstInsertBus + kBus},
    {"main-bus slot", 0, 0, -1, kMainBus},
    {"output-channel slot", kChannelProgram, kChannelSlot, -1, 0},
};

class BEngineParameterDynamicsTest : public BEngineParametersTest {
protected:
    // Puts an effect of type into every slot of kAddresses.
    void place(int type)
    {
        // A group slot that holds an effect keeps it: the old one goes first.
        ASSERT_EQ(engine->IO_RemoveFXGroup(0, kGroup, kGroupSlot, true), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertFXGroup(0, kGroupSlot, type, 0, kGroup), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertFXBus(0, kBusSlot, type, 0, kBus), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertIFXProgram(0, 0, type, 0), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertFXMaster(kChannel, kChannelSlot, type), BEngine::kOk);
    }
    BParFX& slotOf(const Address& a)
    {
        if (a.group >= 0)
            return *program->GetGroup(a.group)->effects.Get(a.obj);
        if (a.prog >= BEngine::kFirstOutputChannelProgram)
            return engine->GetBank()->outputConfiguration.partitions[kChannel].fx[a.obj];
        BInsertBus* bus = a.generic == kMainBus ? program->GetMainBus() : program->GetInsertBus(kBus);
        return *bus->fxParams.Get(a.obj);
    }
    BParVal at(const Address& a, int tag, Rep rep) { return get(a.prog, tag, rep, a.obj, a.group, a.generic); }
    int put(const Address& a, int tag, Rep rep, BParVal v) { return set(a.prog, tag, rep, v, a.obj, a.group, a.generic); }
};

// Field of a tag in a block, found by the tag's own key: what the dispatcher must have written.
float storedOf(const BParFX& fx, int tag)
{
    switch (tag) {
    case 171: return fx.compressor.comp_attack;
    case 172: return fx.compressor.comp_decay;
    case 173: return fx.compressor.threshold;
    case 174: return fx.compressor.ratio;
    case 177: return fx.tape.tape_gain;
    case 178: return fx.tape.tape_warmth;
    case 179: return fx.tape.tape_rolloff;
    case 182: return fx.trans.trans_atk;
    case 183: return fx.trans.trans_sus;
    case 184: return fx.trans.trans_gain;
    case 187: return fx.fbComp.fbcomp_ingain;
    case 188: return fx.fbComp.fbcomp_makeupgain;
    case 189: return fx.fbComp.fbcomp_atk;
    case 190: return fx.fbComp.fbcomp_rel;
    case 191: return fx.fbComp.fbcomp_ratio;
    case 192: return fx.fbComp.fbcomp_mix;
    case 193: return fx.fbComp.fbcomp_kettlor_macro;
    case 196: return fx.consoleEQ.trvgeq_lf_gain;
    case 197: return fx.consoleEQ.trvgeq_lf_freq;
    case 198: return fx.consoleEQ.trvgeq_lmf_gain;
    case 199: return fx.consoleEQ.trvgeq_lmf_freq;
    case 200: return fx.consoleEQ.trvgeq_lmf_q;
    case 201: return fx.consoleEQ.trvgeq_hmf_gain;
    case 202: return fx.consoleEQ.trvgeq_hmf_freq;
    case 203: return fx.consoleEQ.trvgeq_hmf_q;
    case 204: return fx.consoleEQ.trvgeq_hf_gain;
    case 205: return fx.consoleEQ.trvgeq_hf_freq;
    case 208: return fx.busComp.trvgbcomp_threshold;
    case 209: return fx.busComp.trvgbcomp_makeup;
    case 210: return fx.busComp.trvgbcomp_attack;
    case 211: return fx.busComp.trvgbcomp_release;
    case 212: return fx.busComp.trvgbcomp_ratio;
    case 213: return fx.busComp.trvgbcomp_mix;
    case 216: return fx.limiter.lim_in_gain;
    case 217: return fx.limiter.lim_release;
    default: return NAN;
    }
}

// A natural write as the tag stores it: the bus compressor attack is raised by a millionth.
float storedValue(const TagRow& row, float natural) { return row.tag == 210 ? natural + 0.000001f : natural; }

TEST(BEngineParameterDynamicsTable, PropertyEntriesOfTheThirtyFiveTags)
{
    for (const TagRow& row : kTags) {
        SCOPED_TRACE(row.tag);
        const BParProperties& p = BParProperties::Get(row.tag);
        ASSERT_FALSE(p.IsEmpty());
        EXPECT_STREQ(p.key, row.key);
        EXPECT_STREQ(p.name, row.name);
        EXPECT_STREQ(p.unit, row.unit);
        EXPECT_EQ(p.bipolar, row.tag == 216) << "the limiter input gain is the only bipolar one";
        EXPECT_EQ(p.modTarget, row.modTarget);
        EXPECT_EQ(p.GetDefValueN(), row.defValue);
        EXPECT_EQ(p.NatToUnity, row.toUnity);
        EXPECT_EQ(p.UnityToNat, row.fromUnity);
        EXPECT_EQ(p.NatToDisplay, row.toText);
        EXPECT_EQ(p.DisplayToNat, row.fromText);
        EXPECT_EQ(BParProperties::FindTagByKey(row.key), row.tag);
    }
    for (int tag : kGapTags)
        EXPECT_TRUE(BParProperties::Get(tag).IsEmpty()) << tag;
}

// A fresh slot holds the property defaults; they convert to finite unity values inside 0..1 and
// to their display texts, the same at every kind of slot.
TEST_F(BEngineParameterDynamicsTest, ResetValuesAndTheirTextsAtEverySlot)
{
    for (const TagRow& row : kTags) {
        SCOPED_TRACE(row.tag);
        place(row.type);
        for (const Address& a : kAddresses) {
            SCOPED_TRACE(a.name);
            EXPECT_EQ(storedOf(slotOf(a), row.tag), row.defValue);
            EXPECT_TRUE(at(a, row.tag, kExists).GetB());
            EXPECT_EQ(at(a, row.tag, kNat).GetF(), row.defValue);
            const float unity = at(a, row.tag, kUni).GetF();
            EXPECT_TRUE(std::isfinite(unity));
            EXPECT_GE(unity, 0.0f);
            EXPECT_LE(unity, 1.0f);
            EXPECT_EQ(text(at(a, row.tag, kText)), row.defText);
        }
    }
}

// Natural, unity and display text written at each kind of slot and read back; the group slot
// and the instrument-level slots answer alike for the same contents.
TEST_F(BEngineParameterDynamicsTest, EachTagRoundTripsThroughItsRepresentations)
{
    for (const TagRow& row : kTags) {
        SCOPED_TRACE(row.tag);
        place(row.type);
        std::vector<std::string> texts;
        std::vector<float> unities;
        for (const Address& a : kAddresses) {
            SCOPED_TRACE(a.name);
            ASSERT_EQ(put(a, row.tag, kNat, BParVal(row.value)), 0);
            EXPECT_EQ(storedOf(slotOf(a), row.tag), storedValue(row, row.value));
            EXPECT_EQ(at(a, row.tag, kNat).GetF(), storedValue(row, row.value));

            const float unity = at(a, row.tag, kUni).GetF();
            ASSERT_EQ(put(a, row.tag, kNat, BParVal(row.defValue)), 0);
            ASSERT_EQ(put(a, row.tag, kUni, BParVal(unity)), 0);
            EXPECT_NEAR(at(a, row.tag, kNat).GetF(), row.value, 1e-3f * std::max(1.0f, std::fabs(row.value)));

            const std::string shown = text(at(a, row.tag, kText));
            ASSERT_NE(shown, row.defText);
            ASSERT_EQ(put(a, row.tag, kNat, BParVal(row.defValue)), 0);
            std::vector<char> input = typed(shown);
            ASSERT_EQ(put(a, row.tag, kText, BParVal(input.data())), 0);
            EXPECT_EQ(text(at(a, row.tag, kText)), shown);
            // The text's precision is all a typed value keeps: a Q of 0.7..2.5 shows one decimal.
            EXPECT_NEAR(at(a, row.tag, kUni).GetF(), unity, 0.03f);

            put(a, row.tag, kNat, BParVal(row.value));
            texts.push_back(text(at(a, row.tag, kText)));
            unities.push_back(at(a, row.tag, kUni).GetF());
        }
        for (std::size_t i = 1; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i], texts[0]) << kAddresses[i].name;
            EXPECT_EQ(unities[i], unities[0]) << kAddresses[i].name;
        }
    }
}

// A slot of another effect type answers as a missing parameter, while a write stores into that
// block's dormant copy of the tag's sub-block; empty slots and unknown slot indexes get nothing.
TEST_F(BEngineParameterDynamicsTest, SlotsOfAnotherTypeKeepDormantValues)
{
    for (const TagRow& row : kTags) {
        SCOPED_TRACE(row.tag);
        // The limiter's tags meet a compressor, every other tag a limiter.
        place(row.type == FX::typeLimiter ? FX::typeCompressor : FX::typeLimiter);
        for (const Address& a : kAddresses) {
            SCOPED_TRACE(a.name);
            auto expectMissing = [&] {
                EXPECT_EQ(at(a, row.tag, kNat).GetF(), 0.0f);
                EXPECT_EQ(at(a, row.tag, kUni).GetF(), 0.0f);
                EXPECT_EQ(text(at(a, row.tag, kText)), "");
                EXPECT_FALSE(at(a, row.tag, kExists).GetB());
            };
            expectMissing();
            ASSERT_EQ(put(a, row.tag, kNat, BParVal(row.value)), 0);
            EXPECT_EQ(storedOf(slotOf(a), row.tag), storedValue(row, row.value));
            EXPECT_NE(slotOf(a).effectType, row.type) << "the type stays";
            expectMissing();
        }
    }

    // The compressor threshold on a limiter: -10 lands in the dormant compressor block.
    place(FX::typeLimiter);
    ASSERT_EQ(set(0, 173, kNat, BParVal(-10.0f), kGroupSlot, kGroup, 0), 0);
    EXPECT_EQ(program->GetGroup(kGroup)->effects.Get(kGroupSlot)->compressor.threshold, -10.0f);
    EXPECT_EQ(program->GetGroup(kGroup)->effects.Get(kGroupSlot)->limiter.lim_in_gain, 0.0f);

    // Slots without an effect, and slot indexes outside 0..7 (0..3 at an output channel).
    const Address empty[] = {
        {"empty group slot", 0, 5, kGroup, 0},
        {"group slot 8", 0, 8, kGroup, 0},
        {"group slot -1", 0, -1, kGroup, 0},
        {"empty bus slot", 0, 6, -1, kFirstInsertBus + kBus},
        {"bus slot 8", 0, 8, -1, kFirstInsertBus + kBus},
        {"no bus", 0, kBusSlot, -1, 2},
        {"output-channel slot 4", kChannelProgram, 4, -1, 0},
        {"past the output channels", BEngine::kFirstOutputChannelProgram + 128, 0, -1, 0},
        {"no instrument", 1, kBusSlot, -1, kFirstInsertBus + kBus},
    };
    for (const Address& a : empty) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(at(a, 208, kNat).GetF(), 0.0f);
        EXPECT_EQ(text(at(a, 208, kText)), "");
        EXPECT_FALSE(at(a, 208, kExists).GetB());
        EXPECT_EQ(put(a, 208, kNat, BParVal(0.9f)), 0);
    }
    // None of those writes landed in a neighbouring slot.
    EXPECT_EQ(program->GetGroup(kGroup)->effects.Get(kGroupSlot)->busComp.trvgbcomp_threshold, 0.5f);
    EXPECT_EQ(program->GetInsertBus(kBus)->fxParams.Get(kBusSlot)->busComp.trvgbcomp_threshold, 0.5f);
    for (const BParFX& fx : engine->GetBank()->outputConfiguration.partitions[kChannel].fx)
        EXPECT_EQ(fx.busComp.trvgbcomp_threshold, 0.5f);

    // The tags between the runs have no entry: both dispatchers refuse them.
    for (int tag : kGapTags) {
        EXPECT_EQ(get(0, tag, kText, kGroupSlot, kGroup, 0).GetS(), nullptr) << tag;
        EXPECT_EQ(get(0, tag, kExists, kBusSlot, -1, kFirstInsertBus + kBus).GetI(), 0) << tag;
        EXPECT_EQ(set(0, tag, kNat, BParVal(1.0f), kGroupSlot, kGroup, 0), -1) << tag;
    }
}

// The bipolar limiter gain and the clamping of typed texts to the tag's natural range.
TEST_F(BEngineParameterDynamicsTest, LimiterGainIsBipolarAndTypedTextsStayInRange)
{
    place(FX::typeLimiter);
    const Address& a = kAddresses[0];
    EXPECT_EQ(at(a, 216, kUni).GetF(), 0.5f) << "0 dB sits in the middle";
    ASSERT_EQ(put(a, 216, kUni, BParVal(1.0f)), 0);
    EXPECT_EQ(slotOf(a).limiter.lim_in_gain, BEffectLimiter::UnityToNat_Gain(1.0f));
    EXPECT_EQ(slotOf(a).limiter.lim_in_gain, 24.0f);
    ASSERT_EQ(put(a, 216, kUni, BParVal(0.25f)), 0);
    EXPECT_EQ(slotOf(a).limiter.lim_in_gain, BEffectLimiter::UnityToNat_Gain(-0.5f));
    EXPECT_FLOAT_EQ(at(a, 216, kUni).GetF(), 0.25f);

    struct Row {
        int type, tag;
        const char* input;
        float stored;
    };
    const Row rows[] = {
        {FX::typeLimiter, 216, "30", 24.0f},
        {FX::typeLimiter, 216, "-100", -24.0f},
        {FX::typeLimiter, 216, "-6", -6.0f},
        {FX::typeLimiter, 217, "5k", BEffectLimiter::UnityToNat_Rls(1.0f)},
        {FX::typeLimiter, 217, "0", BEffectLimiter::UnityToNat_Rls(0.0f)},
        {FX::typeCompressor, 173, "10", -3.0f},
        {FX::typeCompressor, 174, "1:4", 0.25f},
        {FX::typeCompressor, 174, "50", BEffectCompressor::UnityToNat_Ratio(1.0f)},
        {FX::typeBusComp, 208, "40", 1.0f},
        {FX::typeBusComp, 213, "250", 1.0f},
        {FX::typeFBComp, 187, "-50", 0.0f},
        {FX::typeConsoleEQ, 205, "100k", 1.0f},
        {FX::typeTape, 178, "no number", BEffectTape::DisplayToUnity_Warmth(const_cast<char*>("0"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.tag) + " " + row.input);
        place(row.type);
        std::vector<char> input = typed(row.input);
        ASSERT_EQ(put(a, row.tag, kText, BParVal(input.data())), 0);
        EXPECT_FLOAT_EQ(storedOf(slotOf(a), row.tag), row.stored);
    }
}

// The bus compressor values snap to six positions. The attack is raised by a millionth first, so
// a value on a boundary lands on the upper position; a typed label is taken as it stands.
TEST_F(BEngineParameterDynamicsTest, BusCompressorPositionsAndTheRaisedAttack)
{
    place(FX::typeBusComp);
    const Address& g = kAddresses[0];
    const Address& bus = kAddresses[1];
    const BParFX& fx = slotOf(g);

    ASSERT_EQ(put(g, 210, kNat, BParVal(0.5f)), 0);
    EXPECT_EQ(fx.busComp.trvgbcomp_attack, 0.5f + 0.000001f);
    ASSERT_EQ(put(g, 210, kUni, BParVal(0.4999995f)), 0);
    EXPECT_EQ(fx.busComp.trvgbcomp_attack, 0.5f);
    ASSERT_EQ(put(g, 211, kUni, BParVal(0.4999995f)), 0);
    EXPECT_EQ(fx.busComp.trvgbcomp_release, 2.0f / 6.0f);
    ASSERT_EQ(put(bus, 210, kUni, BParVal(0.4999995f)), 0);
    EXPECT_EQ(slotOf(bus).busComp.trvgbcomp_attack, 0.5f) << "the same raise at instrument level";

    struct Row {
        int tag;
        const char* label;
        float position;
    };
    const Row rows[] = {
        {210, "0.1", 0.0f}, {210, "3", 0.5f},   {210, "30", 5.0f / 6.0f},   {211, "800", 0.5f},
        {211, "Auto", 5.0f / 6.0f}, {212, "1.5", 0.0f}, {212, "4", 0.5f}, {212, "10", 5.0f / 6.0f},
        {210, "2", 0.0f},   // no label: -1, limited to the lowest position
        {211, "auto", 0.0f}, // labels match exactly
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.label) + " to " + std::to_string(row.tag));
        std::vector<char> input = typed(row.label);
        ASSERT_EQ(put(g, row.tag, kText, BParVal(input.data())), 0);
        EXPECT_EQ(storedOf(fx, row.tag), row.position);
        if (row.position > 0.0f) {
            EXPECT_EQ(text(at(g, row.tag, kText)), row.label);
        }
    }
}

// At group level a write reaches every edited group whose slot holds the same effect as the
// addressed one; at instrument level, with all buses selected, every insert bus whose slot holds
// the same effect. Others keep their values.
TEST_F(BEngineParameterDynamicsTest, WritesSpreadOverEditedGroupsAndSelectedBuses)
{
    const int groupTypes[kNumGroups] = {FX::typeFBComp, FX::typeFBComp, FX::typeLimiter, FX::typeFBComp};
    const bool edited[kNumGroups] = {true, true, true, false};
    for (int g = 0; g < kNumGroups; ++g) {
        ASSERT_EQ(engine->IO_InsertFXGroup(0, kGroupSlot, groupTypes[g], 0, g), BEngine::kOk);
        program->GetGroup(g)->selectedForEdit = edited[g];
    }
    ASSERT_EQ(set(0, 192, kUni, BParVal(0.25f), kGroupSlot, kGroup, 0, false), 0);
    const float mix[kNumGroups] = {0.25f, 0.25f, 1.0f, 1.0f};
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(program->GetGroup(g)->effects.Get(kGroupSlot)->fbComp.fbcomp_mix, mix[g]) << g;
    ASSERT_EQ(set(0, 192, kUni, BParVal(0.75f), kGroupSlot, 0, 0, true), 0);
    EXPECT_EQ(program->GetGroup(0)->effects.Get(kGroupSlot)->fbComp.fbcomp_mix, 0.75f);
    EXPECT_EQ(program->GetGroup(1)->effects.Get(kGroupSlot)->fbComp.fbcomp_mix, 0.25f) << "this group only";

    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        ASSERT_EQ(engine->IO_InsertFXBus(0, kBusSlot, b % 3 == 0 ? FX::typeCompressor : FX::typeLimiter, 0, b),
                  BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, kBusSlot, FX::typeLimiter, 0), BEngine::kOk);
    engine->IO_SelectAllBuses(0, true);
    ASSERT_EQ(set(0, 217, kNat, BParVal(400.0f), kBusSlot, -1, kFirstInsertBus + 5, false), 0);
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        EXPECT_EQ(program->GetInsertBus(b)->fxParams.Get(kBusSlot)->limiter.lim_release, b % 3 == 0 ? 20.0f : 400.0f)
            << b;
    EXPECT_EQ(program->GetMainBus()->fxParams.Get(kBusSlot)->limiter.lim_release, 20.0f) << "not an insert bus";
    // Without the spread only the addressed bus is written.
    ASSERT_EQ(set(0, 217, kNat, BParVal(30.0f), kBusSlot, -1, kFirstInsertBus + 5, true), 0);
    EXPECT_EQ(program->GetInsertBus(5)->fxParams.Get(kBusSlot)->limiter.lim_release, 30.0f);
    EXPECT_EQ(program->GetInsertBus(4)->fxParams.Get(kBusSlot)->limiter.lim_release, 400.0f);
}

// Writes and reads from the audio thread store without allocating or blocking: group, bus and
// output-channel slots, in all three representations.
TEST_F(BEngineParameterDynamicsTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    place(FX::typeConsoleEQ);
    ASSERT_EQ(engine->IO_InsertFXGroup(0, kGroupSlot, FX::typeConsoleEQ, 0, 0), BEngine::kOk);
    char label[] = "  1.0k";
    onAudioThread(*engine, [&] {
        for (const Address& a : kAddresses) {
            engine->IO_SetEnginePar(a.prog, tagOf(196), kUni, BParVal(0.75f), a.obj, a.group, a.generic, false,
                                    true, true);
            engine->IO_SetEnginePar(a.prog, tagOf(200), kNat, BParVal(0.125f), a.obj, a.group, a.generic, false,
                                    true, true);
            engine->IO_SetEnginePar(a.prog, tagOf(202), kText, BParVal(label), a.obj, a.group, a.generic, false,
                                    true, true);
            engine->IO_GetEnginePar(a.prog, tagOf(202), kText, a.obj, a.group, a.generic);
        }
    });

    char thousand[] = "1000";
    const float hmfFreq = BEffectTRVGEQ::DisplayToUnity_HMFFreq(thousand);
    for (const Address& a : kAddresses) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(slotOf(a).consoleEQ.trvgeq_lf_gain, 0.75f);
        EXPECT_EQ(slotOf(a).consoleEQ.trvgeq_lmf_q, 0.125f);
        EXPECT_FLOAT_EQ(slotOf(a).consoleEQ.trvgeq_hmf_freq, hmfFreq);
    }
    EXPECT_EQ(program->GetGroup(0)->effects.Get(kGroupSlot)->consoleEQ.trvgeq_lf_gain, 0.75f) << "spread";
}

} // namespace
