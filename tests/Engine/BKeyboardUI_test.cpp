// The instrument keyboard's key state: key switches from the groups' start criteria, keys a zone
// covers, default colours and types from the flags with the script's choices kept, the pressed
// support, reset, and the preconditions under which nothing is derived.

#include "Engine/BGroup.h"
#include "Engine/BKeyboardUI.h"
#include "Engine/BProgram.h"
#include "Engine/BZone.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "EngineTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

using Key = BKeyboardUI::Key;

constexpr int kOnKey = 1;
constexpr int kOnController = 2;
constexpr int kRoundRobin = 3;

struct Criterion {
    int group;
    int index;
    int mode;
    int low;
    int high;
};

class BKeyboardUITest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        m_savedOption = BOptions::showMappingOnMasterKB;
        BOptions::showMappingOnMasterKB = true;
        while (program->GetNumGroups() < 3)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    }
    void TearDownInstrument() override { BOptions::showMappingOnMasterKB = m_savedOption; }

    BKeyboardUI& kb() { return program->keyboardUI; }
    void setCriteria(const std::vector<Criterion>& criteria)
    {
        for (int g = 0; g < program->GetNumGroups(); ++g)
            for (BParStartCriteria& c : program->GetGroup(g)->startCriteria)
                c.ResetParameters();
        for (const Criterion& c : criteria) {
            BParStartCriteria& target = program->GetGroup(c.group)->startCriteria[c.index];
            target.mode = c.mode;
            target.keyLow = c.low;
            target.keyHigh = c.high;
        }
    }
    void addZone(int low, int high)
    {
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        program->GetZone(z)->lowKey = static_cast<std::int16_t>(low);
        program->GetZone(z)->highKey = static_cast<std::int16_t>(high);
    }
    std::set<int> keysWithFlag(std::int32_t bit)
    {
        std::set<int> keys;
        for (int k = 0; k < BKeyboardUI::kNumKeys; ++k)
            if ((kb().GetKey(k)->flags.load() & bit) != 0)
                keys.insert(k);
        return keys;
    }
    int type(int note) { return kb().GetKey(note)->type.load(); }

private:
    bool m_savedOption = false;
};

struct KeySwitchRow {
    const char* name;
    std::vector<Criterion> criteria;
    std::set<int> keySwitches;
};

const KeySwitchRow kKeySwitchRows[] = {
    {"one on-key range", {{0, 0, kOnKey, 24, 26}}, {24, 25, 26}},
    {"ranges of several groups and criteria", {{0, 0, kOnKey, 24, 24}, {2, 3, kOnKey, 60, 61}}, {24, 60, 61}},
    {"other modes name no key switch", {{0, 0, kOnController, 30, 32}, {1, 1, kRoundRobin, 40, 41}}, {}},
    {"keys above 127 skipped", {{1, 0, kOnKey, 126, 300}}, {126, 127}},
    {"keys below 0 skipped", {{1, 0, kOnKey, -3, 1}}, {0, 1}},
    {"range wholly above the keyboard", {{0, 0, kOnKey, 128, 140}}, {}},
    {"low above high names no key", {{0, 0, kOnKey, 50, 40}}, {}},
};

TEST_F(BKeyboardUITest, KeySwitchesAreTheRangesOfOnKeyCriteriaWithTheirDefaultColourAndType)
{
    for (const KeySwitchRow& row : kKeySwitchRows) {
        SCOPED_TRACE(row.name);
        // A stale key switch from an earlier refresh must go.
        setCriteria({{0, 2, kOnKey, 100, 101}});
        kb().setKeyStateKeyswitch();
        setCriteria(row.criteria);
        kb().setKeyStateKeyswitch();
        EXPECT_EQ(keysWithFlag(Key::kFlagKeySwitch), row.keySwitches);
        for (int k = 0; k < BKeyboardUI::kNumKeys; ++k) {
            const bool sw = row.keySwitches.count(k) != 0;
            ASSERT_EQ(kb().getKeyColor(k), sw ? Key::colorKeySwitch : Key::colorUnmapped) << "key " << k;
            ASSERT_EQ(type(k), sw ? Key::typeKeySwitch : Key::typeNormal) << "key " << k;
        }
    }
}

// Zones and key switches together: each refresh keeps the other's flag, and the key switch wins
// the default colour over the zone.
TEST_F(BKeyboardUITest, DefaultColoursFollowZonesAndKeySwitches)
{
    addZone(20, 40);
    addZone(90, 80);   // low above high: covers nothing
    addZone(120, 200); // a key outside the keyboard: covers nothing
    setCriteria({{0, 0, kOnKey, 30, 31}, {1, 0, kOnKey, 50, 50}});
    kb().setKeyStateMapping();
    kb().setKeyStateKeyswitch();
    kb().setKeyStateMapping();

    std::set<int> mapped;
    for (int k = 20; k <= 40; ++k)
        mapped.insert(k);
    EXPECT_EQ(keysWithFlag(Key::kFlagMapped), mapped);
    EXPECT_EQ(keysWithFlag(Key::kFlagKeySwitch), (std::set<int>{30, 31, 50}));

    struct Row {
        int note;
        Key::Color color;
        Key::Type type;
    };
    for (const Row& r : {Row{20, Key::colorMapped, Key::typeNormal}, Row{30, Key::colorKeySwitch, Key::typeKeySwitch},
                         Row{50, Key::colorKeySwitch, Key::typeKeySwitch}, Row{41, Key::colorUnmapped, Key::typeNormal},
                         Row{85, Key::colorUnmapped, Key::typeNormal}, Row{125, Key::colorUnmapped, Key::typeNormal}}) {
        SCOPED_TRACE(r.note);
        EXPECT_EQ(kb().getKeyColor(r.note), r.color);
        EXPECT_EQ(type(r.note), r.type);
        // A script colour 0 restores the same default.
        kb().setKeyColor(r.note, static_cast<Key::Color>(7));
        kb().setKeyColor(r.note, Key::colorNone);
        EXPECT_EQ(kb().getKeyColor(r.note), r.color);
    }
}

TEST_F(BKeyboardUITest, ScriptColoursAndTypesSurviveTheRefresh)
{
    kb().setKeyColor(30, static_cast<Key::Color>(7));
    kb().setKeyType(31, Key::typeNormal);
    kb().setKeyColor(64, static_cast<Key::Color>(12));
    setCriteria({{0, 0, kOnKey, 30, 31}});
    kb().setKeyStateKeyswitch();

    EXPECT_EQ(kb().getKeyColor(30), 7);
    EXPECT_EQ(kb().getKeyColorScript(30), 7);
    EXPECT_EQ(type(30), Key::typeKeySwitch); // no script type: the default
    EXPECT_EQ(kb().getKeyColor(31), Key::colorKeySwitch);
    EXPECT_EQ(type(31), Key::typeNormal);
    EXPECT_EQ(kb().getKeyTypeScript(31), Key::typeNormal);
    EXPECT_EQ(kb().getKeyColor(64), 12);

    // Dropping the script's choices shows what the flags give.
    kb().setKeyColor(30, Key::colorNone);
    kb().setKeyType(31, Key::typeNone);
    EXPECT_EQ(kb().getKeyColor(30), Key::colorKeySwitch);
    EXPECT_EQ(type(31), Key::typeKeySwitch);
}

TEST_F(BKeyboardUITest, NothingIsDerivedWithoutInstrumentOptionOrAKeyWithoutScriptColour)
{
    setCriteria({{0, 0, kOnKey, 30, 31}});
    addZone(60, 62);
    auto expectUntouched = [&](BKeyboardUI& keys) {
        for (int k = 0; k < BKeyboardUI::kNumKeys; ++k) {
            ASSERT_EQ(keys.GetKey(k)->flags.load(), 0) << "key " << k;
            ASSERT_EQ(keys.GetKey(k)->type.load(), Key::typeNormal) << "key " << k;
        }
    };

    BOptions::showMappingOnMasterKB = false;
    kb().setKeyStateKeyswitch();
    kb().setKeyStateMapping();
    expectUntouched(kb());
    BOptions::showMappingOnMasterKB = true;

    for (int k = 0; k < BKeyboardUI::kNumKeys; ++k)
        kb().setKeyColor(k, static_cast<Key::Color>(3));
    kb().setKeyStateKeyswitch();
    kb().setKeyStateMapping();
    expectUntouched(kb());
    // One key left to the default is enough.
    kb().setKeyColor(0, Key::colorNone);
    kb().setKeyStateKeyswitch();
    EXPECT_EQ(type(30), Key::typeKeySwitch);

    BKeyboardUI detached(engine.get(), nullptr);
    ASSERT_TRUE(detached.init(BPoolMem::globalPoolMem));
    detached.setKeyStateKeyswitch();
    detached.setKeyStateMapping();
    expectUntouched(detached);
}

TEST_F(BKeyboardUITest, PressedStatesCountOnlyWhileSupported)
{
    kb().setKeyPressed(60, 1);
    EXPECT_EQ(kb().GetKey(60)->pressed.load(), 0);
    kb().setKeyPressedSupportMode(BKeyboardUI::pressedSupportOn);
    kb().setKeyPressed(60, 5);
    kb().setKeyPressed(60, 1); // no change
    kb().setKeyPressed(60, 0);
    kb().setKeyPressed(61, 1);
    EXPECT_EQ(kb().getKeyPressed(60), 0);
    EXPECT_EQ(kb().GetKey(60)->pressedChanges.load(), 2);
    EXPECT_EQ(kb().getKeyPressed(61), 1);

    // A mode change releases every key; what is stored is hidden while the support is off.
    kb().setKeyPressedSupportMode(BKeyboardUI::pressedSupportOff);
    EXPECT_EQ(kb().GetKey(61)->pressed.load(), 0);
    EXPECT_EQ(kb().GetKey(60)->pressedChanges.load(), 0);
    kb().GetKey(62)->pressed.store(1);
    EXPECT_EQ(kb().getKeyPressed(62), 0);
    EXPECT_EQ(kb().getKeyPressed(128), 0);
}

TEST_F(BKeyboardUITest, ResetAndInitRestoreTheDefaultsButKeepNameVersionAndSupportMode)
{
    setCriteria({{0, 0, kOnKey, 30, 31}});
    kb().setKeyStateKeyswitch();
    kb().setKeyColor(10, static_cast<Key::Color>(5));
    kb().setKeyType(11, Key::typeKeySwitch);
    kb().setKeyPressedSupportMode(BKeyboardUI::pressedSupportOn);
    kb().setKeyPressed(12, 1);
    Key* named = kb().GetKey(13);
    std::strcpy(named->name, "Legato");
    named->nameVersion.store(3);
    Key* const table = kb().GetKey(0);

    for (const bool viaInit : {false, true}) {
        SCOPED_TRACE(viaInit ? "init" : "reset");
        if (viaInit)
            ASSERT_TRUE(kb().init(BPoolMem::globalPoolMem));
        else
            kb().reset();
        EXPECT_EQ(kb().GetKey(0), table); // init keeps the table it has
        for (int k = 0; k < BKeyboardUI::kNumKeys; ++k) {
            const Key& key = *kb().GetKey(k);
            ASSERT_EQ(key.flags.load(), 0) << k;
            ASSERT_EQ(key.color.load(), Key::colorUnmapped) << k;
            ASSERT_EQ(key.scriptColor.load(), Key::colorNone) << k;
            ASSERT_EQ(key.type.load(), Key::typeNormal) << k;
            ASSERT_EQ(key.scriptType.load(), Key::typeNone) << k;
            ASSERT_EQ(key.pressed.load() + key.pressedChanges.load(), 0) << k;
            ASSERT_STREQ(key.name, "") << k;
        }
        EXPECT_EQ(named->nameVersion.load(), 3);
        EXPECT_EQ(kb().getKeyPressedSupportMode(), BKeyboardUI::pressedSupportOn);
    }
}

TEST_F(BKeyboardUITest, NotesOutsideTheKeyboardAreIgnored)
{
    for (const int note : {-1, 128, 1000}) {
        SCOPED_TRACE(note);
        kb().setKeyColor(note, static_cast<Key::Color>(5));
        kb().setKeyType(note, Key::typeKeySwitch);
        EXPECT_EQ(kb().getKeyColor(note), Key::colorNone);
        EXPECT_EQ(kb().getKeyColorScript(note), Key::colorNone);
        EXPECT_EQ(kb().getKeyTypeScript(note), Key::typeNone);
        EXPECT_EQ(kb().GetKey(note), nullptr);
    }
    EXPECT_EQ(kb().getKeyColor(127), Key::colorUnmapped);
}

} // namespace
