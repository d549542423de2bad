// The instrument keyboard's key state: key switches from the groups' start criteria, keys a zone
// covers, default colours and types from the flags with the script's choices kept, the pressed
// support, reset, and the preconditions under which nothing is derived.

#include "Engine/Model/BGroup.h"
#include "Engine/EngineCore/BKeyboardUI.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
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
            if ((kb().getKey(k)->flags.load() & bit) != 0)
                keys.insert(k);
        return keys;
    }
    int type(int note) { return kb().getKey(note)->type.load(); }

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
            ASSERT_EQ(keys.getKey(k)->flags.load(), 0) << "key " << k;
            ASSERT_EQ(keys.getKey(k)->type.load(), Key::typeNormal) << "key " << k;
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
    EXPECT_EQ(kb().getKey(60)->pressed.load(), 0);
    kb().setKeyPressedSupportMode(BKeyboardUI::pressedSupportOn);
    kb().setKeyPressed(60, 5);
    kb().setKeyPressed(60, 1); // no change
    kb().setKeyPressed(60, 0);
    kb().setKeyPressed(61, 1);
    EXPECT_EQ(kb().getKeyPressed(60), 0);
    EXPECT_EQ(kb().getKey(60)->pressedChanges.load(), 2);
    EXPECT_EQ(kb().getKeyPressed(61), 1);

    // A mode change releases every key; what is stored is hidden while the support is off.
    kb().setKeyPressedSupportMode(BKeyboardUI::pressedSupportOff);
    EXPECT_EQ(kb().getKey(61)->pressed.load(), 0);
    EXPECT_EQ(kb().getKey(60)->pressedChanges.load(), 0);
    kb().getKey(62)->pressed.store(1);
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
    Key* named = kb().getKey(13);
    std::strcpy(named->name, "Legato");
    named->nameVersion.store(3);
    Key* const table = kb().getKey(0);

    for (const bool viaInit : {false, true}) {
        SCOPED_TRACE(viaInit ? "init" : "reset");
        if (viaInit)
            ASSERT_TRUE(kb().init(BPoolMem::globalPoolMem));
        else
            kb().reset();
        EXPECT_EQ(kb().getKey(0), table); // init keeps the table it has
        for (int k = 0; k < BKeyboardUI::kNumKeys; ++k) {
            const Key& key = *kb().getKey(k);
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
        EXPECT_EQ(kb().getKey(note), nullptr);
    }
    EXPECT_EQ(kb().getKeyColor(127), Key::colorUnmapped);
}

} // namespace

// ---- key names, ranges, touch strips and colour codes ------------------------------------------

namespace {

TEST_F(BKeyboardUITest, KeyNamesAreCutTo127CharactersAndCountTheirWrites)
{
    const std::string longName(200, 'x');
    const int before = kb().getKey(20)->nameVersion.load();
    kb().setKeyName(20, longName.c_str());
    kb().setKeyName(20, "Soft");
    kb().setKeyName(21, longName.c_str());
    kb().setKeyName(128, "off the keyboard");
    char name[BKeyboardUI::kNameSize];
    kb().getKeyName(20, name);
    EXPECT_STREQ(name, "Soft");
    EXPECT_EQ(kb().getKey(20)->nameVersion.load(), before + 2);
    kb().getKeyName(21, name);
    EXPECT_EQ(std::string(name), longName.substr(0, 127));
    kb().getKeyName(128, name);
    EXPECT_STREQ(name, "");
    kb().setKeyName(21, nullptr);
    kb().getKeyName(21, name);
    EXPECT_STREQ(name, "");
}

struct RangeSpec {
    int from, to;
    const char* name;
};
struct RangeRow {
    const char* what;
    std::vector<RangeSpec> before;
    RangeSpec added;
    bool accepted;
    // Every range that holds a note afterwards, as [min, max] with its name.
    std::vector<RangeSpec> after;
};

const RangeRow kRangeRows[] = {
    {"upper note below the lower one", {}, {60, 50, "n"}, true, {{60, 60, "n"}}},
    {"overlaps cut both neighbours", {{10, 20, "a"}, {30, 40, "b"}}, {15, 35, "n"}, true,
     {{10, 14, "a"}, {15, 35, "n"}, {36, 40, "b"}}},
    {"covering frees both", {{10, 20, "a"}, {30, 40, "b"}}, {10, 40, "n"}, true, {{10, 40, "n"}}},
    {"a range holding both ends keeps its lower part", {{10, 40, "a"}}, {20, 30, "n"}, true,
     {{10, 19, "a"}, {20, 30, "n"}}},
    {"upper note above the keyboard", {{10, 20, "a"}}, {100, 128, "n"}, false, {{10, 20, "a"}}},
    {"lower note above the keyboard", {}, {128, 130, "n"}, false, {}},
    {"lower note below the keyboard", {}, {-1, 5, "n"}, false, {}},
};

TEST_F(BKeyboardUITest, RangesReplaceWhatTheyOverlap)
{
    auto rangeAt = [&](int note) { return RangeSpec{kb().getRangeMinNote(note), kb().getRangeMaxNote(note), nullptr}; };
    for (const RangeRow& row : kRangeRows) {
        SCOPED_TRACE(row.what);
        kb().reset();
        for (const RangeSpec& r : row.before)
            ASSERT_TRUE(kb().setRange(r.from, r.to, r.name));
        EXPECT_EQ(kb().setRange(row.added.from, row.added.to, row.added.name), row.accepted);
        std::set<int> covered;
        for (const RangeSpec& r : row.after) {
            for (int k = r.from; k <= r.to; ++k) {
                covered.insert(k);
                const RangeSpec got = rangeAt(k);
                ASSERT_EQ(got.from, r.from) << k;
                ASSERT_EQ(got.to, r.to) << k;
                char name[32];
                kb().getRangeName(k, name, sizeof name);
                ASSERT_STREQ(name, r.name) << k;
            }
        }
        for (int k = 0; k < BKeyboardUI::kNumKeys; ++k) {
            if (covered.count(k) != 0)
                continue;
            char name[32] = "stale";
            EXPECT_EQ(kb().getRangeName(k, name, sizeof name), 0) << k;
            EXPECT_STREQ(name, "") << k;
            EXPECT_EQ(kb().getRangeMinNote(k), -1) << k;
            EXPECT_EQ(kb().getRangeMaxNote(k), -1) << k;
        }
    }
}

// All 17 entries in use: a new range is refused even where it would replace existing ones.
// Removing frees the first range holding a note; reset frees them all.
TEST_F(BKeyboardUITest, RangeEntriesRunOutAndAreFreedAgain)
{
    for (int r = 0; r < BKeyboardUI::kNumRanges; ++r)
        ASSERT_TRUE(kb().setRange(r * 5, r * 5 + 3, "r")) << r;
    EXPECT_FALSE(kb().setRange(0, 127, "all"));
    EXPECT_EQ(kb().getRangeMinNote(5), 5);

    kb().removeRange(6);
    EXPECT_EQ(kb().getRangeMinNote(6), -1);
    EXPECT_EQ(kb().getRangeEntry(1).minNote, -1);
    EXPECT_FALSE(kb().getRangeEntry(1).name.HasText()) << "a freed range holds no name";
    kb().removeRange(4); // between two ranges: nothing
    EXPECT_EQ(kb().getRangeMinNote(0), 0);
    ASSERT_TRUE(kb().setRange(100, 110, "new"));
    EXPECT_EQ(kb().getRangeEntry(1).minNote, 100) << "the freed entry is taken";

    char name[8];
    EXPECT_EQ(kb().getRangeName(105, name, 2), 1) << "cut to the buffer";
    EXPECT_STREQ(name, "n");

    kb().reset();
    for (int r = 0; r < BKeyboardUI::kNumRanges; ++r) {
        EXPECT_EQ(kb().getRangeEntry(r).minNote, -1);
        EXPECT_FALSE(kb().getRangeEntry(r).name.HasText());
    }
}

TEST_F(BKeyboardUITest, TouchStripsResetAndTakeValuesByType)
{
    using BK = BKeyboardUI;
    kb().setTouchstripMode(0, static_cast<BK::eTouchstripMode>(1));
    kb().setTouchstripParValue(1, BK::touchstripPar3, 0.7f);
    kb().reset();
    EXPECT_EQ(kb().getTouchstripMode(0), 3);
    EXPECT_EQ(kb().getTouchstripMode(1), 2);
    const float strip0[] = {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int type = 1; type <= 6; ++type) {
        EXPECT_EQ(kb().getTouchstripParValue(0, static_cast<BK::eTouchstripParType>(type)), strip0[type - 1]) << type;
        EXPECT_EQ(kb().getTouchstripParValue(1, static_cast<BK::eTouchstripParType>(type)), 0.0f) << type;
    }

    kb().setTouchstripParValue(1, BK::touchstripPar3, 0.3f);
    EXPECT_EQ(kb().getTouchstripParValue(1, BK::touchstripPar4), 0.3f) << "types 3 and 4 share a value";
    kb().setTouchstripParValue(1, BK::touchstripPar4, 0.4f);
    EXPECT_EQ(kb().getTouchstripParValue(1, BK::touchstripPar3), 0.4f);
    EXPECT_EQ(kb().getTouchstripParValue(1, BK::touchstripPar5), 0.0f);
    // Strips and types off the ends change nothing.
    kb().setTouchstripParValue(2, BK::touchstripPar1, 0.9f);
    kb().setTouchstripParValue(0, static_cast<BK::eTouchstripParType>(7), 0.9f);
    kb().setTouchstripParValue(0, static_cast<BK::eTouchstripParType>(0), 0.9f);
    kb().setTouchstripMode(-1, static_cast<BK::eTouchstripMode>(4));
    EXPECT_EQ(kb().getTouchstripParValue(0, BK::touchstripPar1), 0.5f);
    EXPECT_EQ(kb().getTouchstripParValue(0, BK::touchstripPar2), 0.5f);
    EXPECT_EQ(kb().getTouchstripMode(0), 3);
}

TEST(BKeyboardUIColors, ColourCodesMapToTheHostsAndBack)
{
    const int toHost[] = {17, 17, 3, 5, 0, 10, 8, 11, 1, 2, 4, 6, 7, 9, 11, 12, 13, 14, 15, 16, 17};
    for (int color = 0; color <= 20; ++color)
        EXPECT_EQ(BKeyboardUI::mapToABColors(color), toHost[color]) << color;
    EXPECT_EQ(BKeyboardUI::mapToABColors(21), 16);
    EXPECT_EQ(BKeyboardUI::mapToABColors(-1), 16);

    const int fromHost[] = {4, 8, 9, 2, 10, 3, 11, 12, 6, 13, 5, 14, 15, 16, 17, 18, 19, 20};
    for (int code = 0; code <= 17; ++code) {
        EXPECT_EQ(BKeyboardUI::mapFromABColors(code), fromHost[code]) << code;
        EXPECT_EQ(BKeyboardUI::mapToABColors(BKeyboardUI::mapFromABColors(code)), code) << "round trip " << code;
    }
    EXPECT_EQ(BKeyboardUI::mapFromABColors(18), 19);
}

} // namespace
