/*
 * Checks the parameter block of an effect slot by itself, mostly without an engine or an effect
 * object. One block holds a sub-block for every effect type next to the slot's shared fields, and
 * effectType selects which of them counts. Many tests follow one pattern: move fields away from
 * their defaults, call ResetParameters, then compare with the property table, with fixed numbers
 * or with a second block. Others pin the tables keyed by type number, such as chunk ids,
 * modulation targets and the ordered menu lists. The pool has to exist before a block is allocated
 * from it, which the fixture sees to.
 */
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectSends.h"

#include <gtest/gtest.h>

#include "../FxToggleSupport.h"
#include "../MultiTestPool.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

class BParFXTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // As the heap start-up would, when no other suite has created the pool yet.
        tessora::test::EnsureGlobalPool();
    }
};

TEST_F(BParFXTest, PoolBlockGetsTheDefaults) {
    // Taken from the pool rather than the stack to show that the constructor runs on pool memory.
    // Such a block has to go back through BPoolDelete, not through delete.
    BParFX* fx = BPoolNew<BParFX>();
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->effectType, 0);
    // An empty slot has type 0 and answers -1, so callers can tell it from every real class id.
    EXPECT_EQ(fx->GetClassId(), -1);
    EXPECT_FLOAT_EQ(fx->outputLevel, 1.0f);
    EXPECT_EQ(fx->morphMapId, -1);
    EXPECT_FLOAT_EQ(fx->lofi.bits, 0.5f);
    EXPECT_FLOAT_EQ(fx->distortion.drive, 0.25f);
    for (float level : fx->sendLevels.levels)
        EXPECT_FLOAT_EQ(level, 1.0f);
    // 81 is 0x51, the version the reset test further down expects in hexadecimal.
    EXPECT_EQ(fx->sendLevels.version, 81);

    // Type, one sub-block value and one shared field are changed, so the reset has to reach all
    // three places.
    fx->effectType = BParFX::typeLoFi;
    fx->lofi.bits = 0.9f;
    fx->bypass = true;
    fx->ResetParameters();
    EXPECT_EQ(fx->effectType, 0);
    EXPECT_FLOAT_EQ(fx->lofi.bits, 0.5f);
    EXPECT_FALSE(fx->bypass);
    BPoolDelete(fx);
}

TEST_F(BParFXTest, ClassIdAndObjectCode) {
    BParFX fx;
    fx.effectType = BParFX::typeFilter;
    fx.filterType = 3;
    // Built as 0x40000 + type * 0x100 + filter kind. Type 8 gives 0x800 and kind 3 gives the last
    // digit, together 0x40803.
    EXPECT_EQ(fx.GetClassId(), 0x40803);
    EXPECT_EQ(fx.GetObjectCode(), 0x40803);
    // The filter kind counts only for filters.
    fx.effectType = BParFX::typeReverb;
    // filterType still holds 3 from above, but the low byte must be 0. What remains is 0x40000 +
    // 0x28 * 0x100, with 0x28 being type 40.
    EXPECT_EQ(fx.GetClassId(), 0x42800);
    fx.effectType = 0;
    EXPECT_EQ(fx.GetObjectCode(), -1);
}

TEST_F(BParFXTest, CopyOwnsItsImpulseResponseName) {
    BParFX a;
    a.effectType = BParFX::typeConvolution;
    a.irc.irFile = BFileName("hall.wav", false);
    BParFX b;
    b = a;
    // Changed after the copy: if both blocks shared one name, b would now read room.wav as well.
    a.irc.irFile = BFileName("room.wav", false);
    EXPECT_EQ(b.effectType, BParFX::typeConvolution);
    EXPECT_TRUE(b.irc.irFile.IsEqual(BFileName("hall.wav", false)));
}

// One question to ModTargetsFits: does this modulation target belong to this effect type, and for
// filters to this filter kind. Rows for other types leave the filter at 0.
struct FitCase {
    int type;
    int filter;
    int target;
    bool fits;
};

// Several rows sit on either side of an edge. Target 27 fits a filter of kind 2 while 26 does not,
// and type 12 accepts 127 but not 128. The same target 27 is refused for filter kinds 84 and 1 and
// for type 40, so neither the target nor the type alone decides the answer.
TEST_F(BParFXTest, ModTargetsFits) {
    const FitCase cases[] = {
        {8, 2, 27, true},   {8, 83, 28, true},  {8, 84, 27, false}, {8, 1, 27, false}, {8, 86, 34, true},
        {8, 86, 37, false}, {8, 88, 40, true},  {8, 19, 45, true},  {8, 82, 50, true}, {11, 0, 58, true},
        {9, 0, 93, true},   {12, 0, 103, true}, {12, 0, 127, true}, {2, 0, 103, false}, {6, 0, 97, true},
        {27, 0, 78, true},  {40, 0, 27, false}, {12, 0, 128, false}, {8, 2, 26, false},
    };
    for (const auto& c : cases) {
        // A new block per row, so the answer rests on the two fields set here and on the target.
        BParFX fx;
        fx.effectType = c.type;
        fx.filterType = c.filter;
        EXPECT_EQ(fx.ModTargetsFits(c.target), c.fits) << "type " << c.type << " filter " << c.filter << " id "
                                                       << c.target;
    }
}

TEST_F(BParFXTest, SideChainOnlyForItsTypes) {
    BParFX fx;
    // Only the bus compressor's own switch is turned on. It must count while that type is selected
    // and be ignored for the others, although the value stays in the block through both type
    // changes.
    fx.busComp.sideChainOn = true;
    fx.effectType = BParFX::typeBusComp;
    EXPECT_TRUE(fx.HasSideChainInput());
    fx.effectType = BParFX::typeFBComp;
    EXPECT_FALSE(fx.HasSideChainInput());
    fx.effectType = BParFX::typeCompressor;
    EXPECT_FALSE(fx.HasSideChainInput());
}

TEST_F(BParFXTest, SetObjAppliesTheBlock) {
    BParFX fx;
    fx.effectType = BParFX::typeDistortion;
    fx.bypass = true;
    fx.outputLevel = 0.5f;
    // No container is involved: SetObj works on any object it is given, including one on the
    // stack.
    BEffectPassThrough plain;
    fx.SetObj(nullptr, &plain);
    EXPECT_TRUE(plain.bypass);
    EXPECT_FLOAT_EQ(plain.GetOutputLevel(), 0.5f);

    fx.effectType = BParFX::typeSendLevels;
    // A single level is changed, which checks that index 3 of the block lands on send 3.
    fx.sendLevels.levels[3] = 0.25f;
    BEffectSends sends;
    fx.SetObj(nullptr, &sends);
    EXPECT_FLOAT_EQ(sends.targetLevel[3], 0.25f);
    // There is nothing to compare afterwards. The check is that the call returns.
    fx.SetObj(nullptr, nullptr); // nothing to apply to
}

TEST_F(BParFXTest, LoadStatistics) {
    BParFX fx;
    // A fresh block has no reading yet.
    EXPECT_FLOAT_EQ(fx.currentLoad, -1.0f);
    EXPECT_FLOAT_EQ(fx.shownLoad, -1.0f);
    EXPECT_FLOAT_EQ(fx.smoothedLoad, -1.0f);
    // The first reading replaces the current load at once, while the shown value moves only a
    // twentieth of the way towards it.
    fx.RecordLoad(1.0f);
    EXPECT_FLOAT_EQ(fx.currentLoad, 1.0f);
    // The -1 of a fresh block enters the average like any other number: -0.95 + 0.05 gives -0.9,
    // so one full-load block is not enough to lift the shown value above zero.
    const float afterLoad = -1.0f * 0.95f + 0.05f;
    EXPECT_FLOAT_EQ(fx.shownLoad, afterLoad);
    // An idle block counts as a reading of -1. The average goes from -0.9 to -0.9 * 0.95 - 0.05 =
    // -0.905, drifting back towards the state without a reading.
    fx.RecordIdleBlock();
    EXPECT_FLOAT_EQ(fx.currentLoad, -1.0f);
    EXPECT_FLOAT_EQ(fx.smoothedLoad, afterLoad * 0.95f - 0.05f);
    EXPECT_FLOAT_EQ(fx.shownLoad, fx.smoothedLoad);
}

// A reset empties the slot and gives every sub-block its defaults, whatever the slot's type,
// but the class id stays.
TEST_F(BParFXTest, ResetEmptiesTheSlotAndKeepsTheClassId) {
    // Every shared field is moved off its default first, because a field that already held its
    // default would pass even if the reset skipped it.
    BParFX fx;
    fx.effectType = BParFX::typeChorus;
    fx.classID = 0x42700;
    fx.bypass = true;
    fx.outputLevel = 0.1f;
    fx.dryOutputLevel = 0.2f;
    fx.routersOpen = true;
    fx.sendFXOutPartition = 3;
    // An older number than the 0x50 expected below, so the reset must also bring the version up to
    // date.
    fx.version = 0x40;
    fx.RecordLoad(0.5f);
    fx.ResetParameters();
    EXPECT_EQ(fx.effectType, BParFX::typeNone);
    EXPECT_EQ(fx.classID, 0x42700);
    EXPECT_FALSE(fx.bypass);
    // The two level defaults come from the property table by tag, so this check follows the table.
    // The exact numbers of a sample of properties are pinned in the last test.
    EXPECT_FLOAT_EQ(fx.outputLevel, BParProperties::GetDefaultValue(21));
    EXPECT_FLOAT_EQ(fx.dryOutputLevel, BParProperties::GetDefaultValue(329));
    EXPECT_FALSE(fx.routersOpen);
    EXPECT_EQ(fx.sendFXOutPartition, -1);
    EXPECT_EQ(fx.version, 0x50);
    // The reset also discards the reading of 0.5 recorded above, and all three load values return
    // to the -1 of a new block.
    EXPECT_FLOAT_EQ(fx.currentLoad, -1.0f);
    EXPECT_FLOAT_EQ(fx.shownLoad, -1.0f);
    EXPECT_FLOAT_EQ(fx.smoothedLoad, -1.0f);
}

TEST_F(BParFXTest, ResetGivesEachTypeThePropertyDefaultsOfItsKeys) {
    // Pairs a property key with the member it describes. The two names need not match: the key
    // dl_time belongs to delay.time.
    struct Row {
        const char* key;
        // Returns a reference, so the same accessor first writes the marker and later reads the
        // result. The lambdas spell out the reference return type, since otherwise they would
        // return a copy.
        std::function<float&(BParFX&)> field;
    };
    const Row rows[] = {
        {"threshold", [](BParFX& f) -> float& { return f.compressor.threshold; }},
        {"bits", [](BParFX& f) -> float& { return f.lofi.bits; }},
        {"cb_size", [](BParFX& f) -> float& { return f.cabinet.cb_size; }},
        {"bk_drive", [](BParFX& f) -> float& { return f.brennik.bk_drive; }},
        {"tvbcomp_ratio", [](BParFX& f) -> float& { return f.busComp.trvgbcomp_ratio; }},
        {"swirlo_rate", [](BParFX& f) -> float& { return f.swirlo.swirlo_rate; }},
        {"mrd_time", [](BParFX& f) -> float& { return f.mirrinDelay.mrd_time; }},
        {"dl_time", [](BParFX& f) -> float& { return f.delay.time; }},
        {"irc_predelay", [](BParFX& f) -> float& { return f.irc.preDelay; }},
        {"gn_gain", [](BParFX& f) -> float& { return f.gainer.gain; }},
    };
    BParFX fx;
    // The marker of -123 goes into all rows before the single reset, so a field the reset does not
    // reach keeps it and fails.
    for (const Row& row : rows)
        row.field(fx) = -123.0f;
    fx.ResetParameters();
    for (const Row& row : rows) {
        const BParTag tag = BParProperties::FindTagByKey(row.key);
        // Stops at an unknown key, because a default looked up for no tag would say nothing about
        // the field.
        ASSERT_NE(tag, parTagNone) << row.key;
        EXPECT_FLOAT_EQ(row.field(fx), BParProperties::GetDefaultValue(tag)) << row.key;
    }
    EXPECT_EQ(fx.delay.version, 0x51);
    EXPECT_EQ(fx.glarvenReverb.version, 0x10);
    EXPECT_EQ(fx.filter.version, 0x92);
    EXPECT_EQ(fx.sendLevels.version, 0x51);
}

// Switching the type keeps the values of the other sub-blocks, so switching back finds them.
TEST_F(BParFXTest, SubBlocksOfOtherTypesKeepTheirValues) {
    BParFX fx;
    fx.effectType = BParFX::typeLoFi;
    fx.lofi.bits = 0.9f;
    // Only the type number changes here. The sub-blocks lie side by side rather than sharing
    // storage, so writing the distortion drive cannot overwrite the lo-fi bits.
    fx.effectType = BParFX::typeDistortion;
    fx.distortion.drive = 0.7f;
    fx.effectType = BParFX::typeLoFi;
    EXPECT_FLOAT_EQ(fx.lofi.bits, 0.9f);
    EXPECT_FLOAT_EQ(fx.distortion.drive, 0.7f);
}

// Each type's sub-block carries the chunk id and struct version of the effect table.
TEST_F(BParFXTest, SubBlockOfEveryTypeHasItsChunkIdAndVersion) {
    // The rows cover types 2 to 34 and 37 to 46. Types 6 and 7 share the chunk id 0x1d and differ
    // only in version, 0x70 against 0x80, so the id alone does not name the type.
    const struct {
        int type;
        std::uint16_t id;
        std::uint16_t version;
    } rows[] = {
        {44, 0x10, 0x51}, {39, 0x11, 0x51}, {38, 0x12, 0x51}, {37, 0x14, 0x51}, {29, 0x5b, 0x51}, {30, 0x5c, 0x51},
        {31, 0x5d, 0x51}, {32, 0x5e, 0x51}, {46, 0x13, 0x50}, {33, 0x5f, 0x51}, {34, 0x60, 0x51}, {40, 0x15, 0x50},
        {41, 0x59, 0x10}, {42, 0x57, 0x10}, {43, 0x5a, 0x11}, {45, 0x16, 0x70}, {3, 0x1c, 0x60},  {2, 0x19, 0x70},
        {4, 0x1a, 0x60},  {5, 0x1b, 0x60},  {6, 0x1d, 0x70},  {9, 0x20, 0x70},  {7, 0x1d, 0x80},  {10, 0x1f, 0x70},
        {11, 0x1e, 0x60}, {8, 0x18, 0x92},  {12, 0x17, 0x51}, {13, 0x21, 0x50}, {14, 0x22, 0x50}, {15, 0x23, 0x51},
        {16, 0x4d, 0x10}, {17, 0x52, 0x10}, {18, 0x53, 0x10}, {19, 0x54, 0x10}, {20, 0x55, 0x10}, {21, 0x56, 0x10},
        {22, 0x58, 0x10}, {23, 0x24, 0x50}, {24, 0x42, 0x10}, {25, 0x43, 0x10}, {26, 0x4c, 0x10}, {27, 0x44, 0x10},
        {28, 0x46, 0x12},
    };
    BParFX fx;
    for (const auto& row : rows) {
        // The pointer is to the common serialisation base, through which every sub-block can be
        // asked for its id and version in the same way. The type is passed in, so the block's own
        // effectType stays 0 throughout.
        const SER::BSerializable* sub = fx.GetParameterStruct(row.type);
        ASSERT_NE(sub, nullptr) << row.type;
        EXPECT_EQ(sub->getSerType(), row.id) << row.type;
        EXPECT_EQ(sub->getStructVersion(), row.version) << row.type;
    }
    // Empty, unassigned and out-of-range numbers have no sub-block. Callers get null for them and
    // must check for it.
    for (int type : {0, 1, 35, 36, 47, -1})
        EXPECT_EQ(fx.GetParameterStruct(type), nullptr) << type;
}

// Reduces a menu list to its type numbers. Order and duplicates are kept, so a comparison also
// catches a moved or repeated entry.
std::vector<int> TypesOf(std::span<const BParFX::OfferedEffect> list) {
    std::vector<int> types;
    for (const auto& entry : list)
        types.push_back(entry.type);
    return types;
}

TEST_F(BParFXTest, OfferedListsInMenuOrder) {
    using V = std::vector<int>;
    EXPECT_EQ(TypesOf(BParFX::s_idsFXGrpInserts),
              (V{2, 26, 3, 28, 25, 18, 23, 19, 16, 15, 17, 20, 22, 11, 21, 9, 7, 13, 24, 14, 5, 4, 12, 10, 6}));
    // The longest list, with 40 entries. The master and output lists below are derived from it, so
    // a change to the instrument list has to be carried over to them or those checks fail.
    const V pgm{2,  26, 3,  28, 34, 25, 33, 18, 23, 19, 16, 15, 17, 20, 22, 11, 21, 9, 7,  13,
                24, 43, 44, 45, 42, 41, 40, 39, 31, 38, 30, 37, 29, 14, 46, 4,  12, 10, 6, 32};
    EXPECT_EQ(TypesOf(BParFX::s_idsFXPgmInserts), pgm);
    V master = pgm;
    // The master list is the instrument list without type 12, in otherwise unchanged order.
    std::erase(master, 12);
    EXPECT_EQ(TypesOf(BParFX::s_idsFXPgmMaster), master);
    // The first 34 entries end with type 14 at index 33. Behind them begin the utilities, of which
    // the output list keeps only types 4 and 10.
    V out(pgm.begin(), pgm.begin() + 34);
    out.insert(out.end(), {4, 10});
    EXPECT_EQ(TypesOf(BParFX::s_idsFXOutInserts), out);
    EXPECT_EQ(TypesOf(BParFX::s_idsFXPgmSends), (V{43, 44, 45, 42, 41, 40, 39, 38, 37, 46}));

    // Categories follow the sub-menus: the instrument list's Delay entries, then its Utilities.
    EXPECT_EQ(BParFX::s_idsFXPgmInserts[21].category, BParFX::catDelay);
    // Index 23 holds type 45, the first entry after the two delays, types 43 and 44.
    EXPECT_EQ(BParFX::s_idsFXPgmInserts[23].category, BParFX::catReverb);
    EXPECT_EQ(BParFX::s_idsFXPgmInserts[34].category, BParFX::catUtilities);
    // Index 19 holds type 14, the last group entry ahead of the utilities.
    EXPECT_EQ(BParFX::s_idsFXGrpInserts[19].category, BParFX::catModulation);
    // Sorting by category means that each category forms one unbroken run, so walking a list from
    // front to back meets every sub-menu once.
    for (const auto* list : {&BParFX::s_idsFXGrpInserts, &BParFX::s_idsFXPgmInserts, &BParFX::s_idsFXPgmMaster,
                             &BParFX::s_idsFXOutInserts, &BParFX::s_idsFXPgmSends})
        EXPECT_TRUE(std::is_sorted(list->begin(), list->end(),
                                   [](const auto& a, const auto& b) { return a.category < b.category; }));
}

TEST_F(BParFXTest, CategoryNames) {
    // The position in this array is the category number, so the order matters as much as the
    // spelling.
    const char* const names[] = {"Dynamics", "Amps", "Stomps", "Delay", "Reverb", "Modulation", "Utilities"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(BParFX::GetCategoryName(i), names[i]);
    // Numbers just past either end get the general name instead of a null pointer or a read
    // outside the table.
    EXPECT_STREQ(BParFX::GetCategoryName(7), "Effects");
    EXPECT_STREQ(BParFX::GetCategoryName(-1), "Effects");
}

// The menus leave Core DSP out unless its hidden toggle is on.
TEST_F(BParFXTest, MenusOfferCoreDspOnlyWithItsToggle) {
    for (bool on : {false, true}) {
        // Scoped to one pass of the loop, so the toggle does not carry over into the next pass or
        // into other tests.
        tessora::test::ScopedCoreDspToggle toggle(on);
        const auto offered = TypesOf(BParFX::GetOfferedEffects(BParFX::s_idsFXPgmInserts));
        EXPECT_EQ(std::count(offered.begin(), offered.end(), 32), on ? 1 : 0) << on;
        // The size check shows that nothing else is dropped along with type 32: 40 entries with
        // the toggle on, 39 with it off.
        EXPECT_EQ(offered.size(), BParFX::s_idsFXPgmInserts.size() - (on ? 0 : 1)) << on;
        // The send list has no Core DSP entry, so its length must not depend on the toggle.
        EXPECT_EQ(BParFX::GetOfferedEffects(BParFX::s_idsFXPgmSends).size(), BParFX::s_idsFXPgmSends.size());
    }
}

// Switches, modes and the values without property entries take the fixed reset values of their
// effects; the values the sub-blocks' own resets leave alone survive.
TEST_F(BParFXTest, ResetGivesTheFixedValuesOfTheEffects) {
    // The values set here differ from those expected after the reset, apart from two kept on
    // purpose: a source position and the save path.
    BParFX fx;
    fx.compressor.stereoLink = false;
    fx.compressor.model = 2;
    fx.strumel.mono = false;
    fx.fbComp.switch1 = false;
    fx.busComp.extraValue = 0.0f;
    fx.consoleEQ.switch1 = true;
    fx.trans.mode = 1;
    fx.surroundPanner.speakerSetup = 3;
    fx.surroundPanner.numSrc = 4;
    fx.surroundPanner.sources[2].x = 0.7f;
    fx.mirrinDelay.switch1 = false;
    fx.mirrinDelay.switch4 = false;
    fx.boostane.switches[1] = 2;
    fx.irc.irFile = BFileName("hall.wav", false);
    fx.irc.savePath = BFileName("renamed.wav", false);
    fx.irc.autoGain = false;
    fx.filter.ladder = true;
    fx.glarvenReverb.mode = 1;
    fx.ResetParameters();

    EXPECT_TRUE(fx.compressor.stereoLink);
    EXPECT_EQ(fx.compressor.model, 0);
    // These switches all reset to on. Only some of them were turned off above, and the rest are
    // checked as the reset leaves them.
    for (bool on : {fx.strumel.bright, fx.strumel.mono, fx.harrik.voicing, fx.harrik.mono,
                    fx.tolmar.leadChannel, fx.tolmar.voicing3, fx.tolmar.mono, fx.cubrel.mono,
                    fx.ferrox.channelSwitch, fx.lynsk.mono, fx.brennik.mono, fx.yowlet.mono})
        EXPECT_TRUE(on);
    EXPECT_TRUE(fx.fbComp.switch1);
    EXPECT_TRUE(fx.fbComp.switch2);
    EXPECT_FALSE(fx.fbComp.sideChainOn);
    EXPECT_TRUE(fx.busComp.switch1);
    EXPECT_FLOAT_EQ(fx.busComp.extraValue, 0.62996054f);
    EXPECT_FALSE(fx.consoleEQ.switch1);
    EXPECT_FALSE(fx.consoleEQ.switch2);
    EXPECT_EQ(fx.trans.mode, 0);
    EXPECT_FALSE(fx.tape.switch1);
    for (int menu : fx.boostane.switches)
        EXPECT_EQ(menu, 0);
    EXPECT_EQ(fx.glarvenReverb.mode, 0);

    const BParFXSurroundPanner& sp = fx.surroundPanner;
    EXPECT_EQ(sp.speakerSetup, 16);
    // The speaker count is compared with a field given the same preset rather than with a written
    // number, so the check holds if the preset itself is ever redefined.
    BSurroundField preset16;
    preset16.SetPreset(16);
    EXPECT_EQ(sp.speakers.numSpeakers, preset16.numSpeakers);
    EXPECT_FLOAT_EQ(sp.lfeXOverFreq, 250.0f);
    EXPECT_TRUE(sp.useAirAbsorption);
    EXPECT_FALSE(sp.useSpeakerDelays);
    EXPECT_FALSE(sp.useDopplerEffect);
    EXPECT_EQ(sp.volumeAlgorithm, 1);
    EXPECT_EQ(sp.mouseMode, 3);
    EXPECT_FLOAT_EQ(sp.amountAir, 0.5f);
    EXPECT_FLOAT_EQ(sp.amountDoppler, 0.5f);
    EXPECT_FLOAT_EQ(sp.amountDelay, 0.5f);
    // Only the count of sources goes back to zero. The entries behind it are left alone, so
    // raising the count again finds the old positions.
    EXPECT_EQ(sp.numSrc, 0);
    EXPECT_FLOAT_EQ(sp.sources[2].x, 0.7f); // source positions stay

    // The switches do not share one default: the first resets to on, the second and fourth to off.
    EXPECT_TRUE(fx.mirrinDelay.switch1);
    EXPECT_FALSE(fx.mirrinDelay.switch2);
    EXPECT_FALSE(fx.mirrinDelay.switch4); // the fourth switch is the block's own
    EXPECT_EQ(fx.mirrinDelay.version, 0x11);

    const BParFXIRC& irc = fx.irc;
    // The two file names are treated differently. The impulse response is cleared, while the save
    // path outlives the reset.
    EXPECT_TRUE(irc.irFile.IsEqual(BFileName{}));
    EXPECT_TRUE(irc.savePath.IsEqual(BFileName("renamed.wav", false)));
    EXPECT_TRUE(irc.autoGain);
    EXPECT_TRUE(irc.preserveLengthIR);
    EXPECT_TRUE(irc.bypassLatencyCompensation);
    EXPECT_FALSE(irc.reverse);
    EXPECT_FLOAT_EQ(irc.sampleRateDecFactor, -1.0f);
    EXPECT_FLOAT_EQ(irc.er_lr_XPoint, -1.0f);
    // Each level covers half of the remaining distance to -80, that is -80 + 80 / 2^i: index 3
    // gives -80 + 10 = -70, and index 7 gives -79.375. The curve comes close to -80 without
    // reaching it.
    const float levels[] = {0.0f, -40.0f, -60.0f, -70.0f, -75.0f, -77.5f, -78.75f, -79.375f};
    for (int i = 0; i < BParFXIRC::kNumEnvPoints; ++i) {
        EXPECT_FLOAT_EQ(irc.envLevel[i], levels[i]) << i;
        // The times run evenly from 0 at the first point to 1 at the last, index 7. Dividing by
        // 7.0f keeps this out of integer division, which would give 0 for every point but the
        // last.
        EXPECT_FLOAT_EQ(irc.envTime[i], i / 7.0f) << i;
    }

    EXPECT_FALSE(fx.filter.ladder);
    EXPECT_EQ(fx.filter.type, 0);
    EXPECT_EQ(fx.filter.version, 0x92);
}

// A block that already holds the defaults is not rewritten by the next reset, so a single value
// changed anywhere, around the impulse-response file names or in them, must still be reset.
TEST_F(BParFXTest, ASecondResetFindsEveryChangedValue) {
    struct Row {
        const char* what;
        std::function<void(BParFX&)> change;
        // Compares just the field its row changes, so a failure names the place the reset missed.
        std::function<bool(const BParFX&, const BParFX&)> same;
    };
    // The rows are spread over the block: its first and last sub-blocks, both sides of the
    // convolution's file names, the name itself and the mark between the names. The zero row
    // compares sign bits because -0.0 == 0.0 is true, so an ordinary comparison would not notice
    // the change.
    const Row rows[] = {
        {"first sub-block", [](BParFX& f) { f.delay.time = 3.0f; },
         [](const BParFX& a, const BParFX& b) { return a.delay.time == b.delay.time; }},
        {"convolution value ahead of its file", [](BParFX& f) { f.irc.envLevel[7] = 1.0f; },
         [](const BParFX& a, const BParFX& b) { return a.irc.envLevel[7] == b.irc.envLevel[7]; }},
        {"convolution file", [](BParFX& f) { f.irc.irFile = BFileName("hall.wav", false); },
         [](const BParFX& a, const BParFX&) { return a.irc.irFile.IsEmpty(); }},
        {"resource mark between the file names", [](BParFX& f) { f.irc.resourceMark = true; },
         [](const BParFX& a, const BParFX& b) { return a.irc.resourceMark == b.irc.resourceMark; }},
        {"sub-block after the convolution", [](BParFX& f) { f.surroundPanner.speakerSetup = 3; },
         [](const BParFX& a, const BParFX& b) { return a.surroundPanner.speakerSetup == b.surroundPanner.speakerSetup; }},
        {"last sub-block", [](BParFX& f) { f.busComp.extraValue = 0.0f; },
         [](const BParFX& a, const BParFX& b) { return a.busComp.extraValue == b.busComp.extraValue; }},
        {"negative zero beside positive zero", [](BParFX& f) { f.irc.preDelay = -f.irc.preDelay; },
         [](const BParFX& a, const BParFX& b) { return std::signbit(a.irc.preDelay) == std::signbit(b.irc.preDelay); }},
    };
    // Holds the state a reset should produce. It is reset once and then only read.
    BParFX reference;
    reference.ResetParameters();
    for (const Row& row : rows) {
        BParFX fx;
        // Brings the block to its defaults first, so the later reset meets a block in which just
        // one value is off.
        fx.ResetParameters();
        row.change(fx);
        // Proves that the change took effect. If a row wrote the value the field already had, the
        // check after the reset would pass without testing anything.
        ASSERT_FALSE(row.same(fx, reference)) << row.what;
        fx.ResetParameters();
        EXPECT_TRUE(row.same(fx, reference)) << row.what;
    }

    // The save path and the panner's sources stay through both kinds of reset.
    BParFX kept;
    // The kept values are set after a first reset and then go through two more: one that follows
    // an edit and one that directly follows another reset.
    kept.ResetParameters();
    kept.irc.savePath = BFileName("renamed.wav", false);
    kept.surroundPanner.sources[1].y = 0.25f;
    kept.ResetParameters();
    kept.ResetParameters();
    EXPECT_TRUE(kept.irc.savePath.IsEqual(BFileName("renamed.wav", false)));
    EXPECT_FLOAT_EQ(kept.surroundPanner.sources[1].y, 0.25f);
}

// Values a reset gives a sample of types, as their effects' panels first show them.
TEST_F(BParFXTest, ResetValuesOfASampleOfTypes) {
    // Here the accessor reads from a const block and returns a copy, because this test never
    // writes a field.
    struct Row {
        const char* what;
        std::function<float(const BParFX&)> field;
        // Written as a number instead of being taken from the property table. A default changed in
        // the table would still pass the key test above but fails here.
        float value;
    };
    // A few rows show that the ranges differ between effects: the compressor threshold is -24 and
    // the convolution low pass 20000, while many knobs lie between 0 and 1. Core DSP knob 10 is
    // index 9, since the array counts from zero.
    const Row rows[] = {
        {"compressor threshold", [](const BParFX& f) { return f.compressor.threshold; }, -24.0f},
        {"compressor ratio", [](const BParFX& f) { return f.compressor.ratio; }, 0.25f},
        {"compressor attack", [](const BParFX& f) { return f.compressor.comp_attack; }, 50.0f},
        {"compressor release", [](const BParFX& f) { return f.compressor.comp_decay; }, 300.0f},
        {"limiter release", [](const BParFX& f) { return f.limiter.lim_release; }, 20.0f},
        {"distortion drive", [](const BParFX& f) { return f.distortion.drive; }, 0.25f},
        {"cabinet size", [](const BParFX& f) { return f.cabinet.cb_size; }, 0.75f},
        {"lo-fi sample rate", [](const BParFX& f) { return f.lofi.downSample; }, 0.1f},
        {"Harrik bass", [](const BParFX& f) { return f.harrik.hk_bass; }, 0.5f},
        {"Strumel bass", [](const BParFX& f) { return f.strumel.sm_bass; }, 0.4f},
        {"Shrevik tone", [](const BParFX& f) { return f.shrevik.shr_tone; }, 0.37f},
        {"Shrevik drive", [](const BParFX& f) { return f.shrevik.shr_drive; }, 0.79f},
        {"console EQ HF frequency", [](const BParFX& f) { return f.consoleEQ.trvgeq_hf_freq; }, 0.5f},
        {"feedback compressor mix", [](const BParFX& f) { return f.fbComp.fbcomp_mix; }, 1.0f},
        {"surround divergence", [](const BParFX& f) { return f.surroundPanner.sp_divergence; }, 0.75f},
        {"surround size", [](const BParFX& f) { return f.surroundPanner.sp_size; }, 1.0f},
        {"Ensora amount", [](const BParFX& f) { return f.ensora.ensora_amount; }, 0.4949495f},
        {"Core DSP knob 10", [](const BParFX& f) { return f.coreCell.coredsp_knob[9]; }, 0.5f},
        {"chorus depth", [](const BParFX& f) { return f.chorus.depth; }, 0.75f},
        {"flanger colour", [](const BParFX& f) { return f.flanger.color; }, 1.5f},
        {"reverb pre-delay", [](const BParFX& f) { return f.reverb.preDelay; }, 25.0f},
        {"plate low shelf", [](const BParFX& f) { return f.plateReverb.pr_lowshelf; }, 0.16363636f},
        {"Mirrin time", [](const BParFX& f) { return f.mirrinDelay.mrd_time; }, 500.0f},
        {"Mirrin high cut", [](const BParFX& f) { return f.mirrinDelay.mrd_hicut; }, 0.95f},
        {"delay feedback", [](const BParFX& f) { return f.delay.feedback; }, 0.4f},
        {"convolution low pass", [](const BParFX& f) { return f.irc.freqLowPass_ER; }, 20000.0f},
        {"gainer gain", [](const BParFX& f) { return f.gainer.gain; }, 1.0f},
    };
    BParFX fx;
    // One reset serves all rows, as it fills every sub-block whatever the slot's type, which is
    // still none here.
    fx.ResetParameters();
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(row.field(fx), row.value) << row.what;
}

} // namespace
