// Script updates: which instruments an update reaches (one program, a rack slot, the whole multi)
// and which slots it suspends, and the update with the key-switch refresh that follows the
// parameter writes which change the generated system script, from control and audio threads.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/EngineCore/BKeyboardUI.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "../BEngineParametersFixture.h"
#include "Core/BOptions.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace tessora::test::params;
using Key = BKeyboardUI::Key;

constexpr int kPressedKey = 60;
// Instruments besides program 0: two in slot 0, two in slot 1, one in slot 2.
const std::vector<int> kPrograms = {0, 1, 128, 129, 256};
constexpr int kSlotsWithVoices = 3;

class BEngineScriptsTest : public BEngineParametersTest {
protected:
    void SetUpInstrument() override
    {
        BEngineParametersTest::SetUpInstrument();
        m_savedOption = BOptions::showMappingOnMasterKB;
        BOptions::showMappingOnMasterKB = true;
        for (int p : kPrograms) {
            if (p != 0) {
                ASSERT_EQ(engine->GetBank()->NewProgram(p), BBank::Result::ok);
            }
        }
    }
    void TearDownInstrument() override
    {
        engine->StopAllVoicesForSlot(-1, true);
        BOptions::showMappingOnMasterKB = m_savedOption;
    }

    // Every script slot unmarked and one key held on every instrument.
    void clearMarks()
    {
        for (int p : kPrograms) {
            BProgram& instrument = *engine->GetProgram(p);
            for (BParScript& slot : instrument.scriptPars)
                slot.recompile = false;
            instrument.keyboardUI.setKeyPressedSupportMode(BKeyboardUI::pressedSupportOn);
            instrument.keyboardUI.setKeyPressed(kPressedKey, 1);
        }
    }
    // The instruments whose scripts were updated: system slots 5..7 marked, the key released.
    // User slots 0..4 are never marked.
    std::set<int> updated()
    {
        std::set<int> programs;
        for (int p : kPrograms) {
            BProgram& instrument = *engine->GetProgram(p);
            for (int s = 0; s < 5; ++s)
                EXPECT_FALSE(instrument.scriptPars[s].recompile) << "program " << p << " slot " << s;
            const bool marked = instrument.scriptPars[5].recompile && instrument.scriptPars[6].recompile &&
                                instrument.scriptPars[7].recompile;
            const bool released = instrument.keyboardUI.getKeyPressed(kPressedKey) == 0;
            EXPECT_EQ(marked, released) << "program " << p;
            if (marked)
                programs.insert(p);
        }
        return programs;
    }
    std::set<int> keySwitches()
    {
        std::set<int> keys;
        for (int k = 0; k < BKeyboardUI::kNumKeys; ++k)
            if (program->keyboardUI.getKey(k)->type.load() == Key::typeKeySwitch)
                keys.insert(k);
        return keys;
    }
    void setOnKey(int group, int low, int high)
    {
        BParStartCriteria& c = program->GetGroup(group)->startCriteria[0];
        c.mode = 1;
        c.keyLow = low;
        c.keyHigh = high;
    }

private:
    bool m_savedOption = false;
};

struct AddressRow {
    const char* name;
    int index;
    bool slotFlag;
    std::set<int> programs;
    std::set<int> suspendedSlots; // among 0..2
};

const AddressRow kAddressRows[] = {
    {"one program", 1, false, {1}, {0}},
    {"a program alone in its slot", 256, false, {256}, {2}},
    {"an empty position, its slot suspended", 2, false, {}, {0}},
    {"the instruments of slot 0", 0, true, {0, 1}, {0}},
    {"the instruments of slot 1", 1, true, {128, 129}, {1}},
    {"every instrument", -1, false, {0, 1, 128, 129, 256}, {0, 1, 2}},
    {"every instrument, with the slot flag", -7, true, {0, 1, 128, 129, 256}, {0, 1, 2}},
    {"an empty slot", 5, true, {}, {}},
    {"a slot outside the rack", 64, true, {}, {}},
    {"an output channel's program index", BEngine::kFirstOutputChannelProgram, false, {}, {}},
};

TEST_F(BEngineScriptsTest, UpdateReachesTheAddressedInstrumentsUnderTheirSuspension)
{
    for (const AddressRow& row : kAddressRows) {
        SCOPED_TRACE(row.name);
        clearMarks();
        // A suspension stops the slot's voices; one voice per slot shows which were suspended.
        for (int s = 0; s < kSlotsWithVoices; ++s) {
            if (engine->GetContainer(s)->activeVoices == 0) {
                ASSERT_TRUE(engine->StartVoice(s * BEngine::kProgramsPerSlot, 0));
            }
        }

        engine->UpdateScripts(row.index, row.slotFlag);

        EXPECT_EQ(updated(), row.programs);
        for (int s = 0; s < kSlotsWithVoices; ++s) {
            const BProgramContainer& slot = *engine->GetContainer(s);
            EXPECT_EQ(slot.activeVoices, row.suspendedSlots.count(s) != 0 ? 0 : 1) << "slot " << s;
            EXPECT_EQ(slot.suspendCount.load(), 0) << "slot " << s << " not resumed";
        }
        EXPECT_EQ(engine->GetSuspendCount(), 0);
        EXPECT_FALSE(engine->IsProcessingSuspended());
    }
}

// A start-criteria field spread over the three edited groups: the refresh sees every written
// group (a refresh before the last one would still show key 24), and the unedited group's own
// key switch stays.
TEST_F(BEngineScriptsTest, AStartCriterionWrittenToEditedGroupsUpdatesScriptsAndKeySwitchesAfterTheLoop)
{
    program->GetGroup(3)->selectedForEdit = false;
    for (int g = 0; g < 3; ++g)
        setOnKey(g, 24, 24);
    setOnKey(3, 90, 91);
    program->keyboardUI.setKeyStateKeyswitch();
    ASSERT_EQ(keySwitches(), (std::set<int>{24, 90, 91}));
    clearMarks();

    set(0, 545, kNat, BParVal(40), 0, 1, 0, false);
    EXPECT_EQ(keySwitches(), (std::set<int>{90, 91})); // 40..24 names no key
    EXPECT_EQ(updated(), std::set<int>{0});

    clearMarks();
    set(0, 546, kNat, BParVal(42), 0, 1, 0, false);
    EXPECT_EQ(keySwitches(), (std::set<int>{40, 41, 42, 90, 91}));
    EXPECT_EQ(updated(), std::set<int>{0});
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(program->GetGroup(g)->startCriteria[0].keyHigh, 42);
    EXPECT_EQ(program->GetGroup(3)->startCriteria[0].keyLow, 90);
}

struct WriteRow {
    const char* name;
    int tag;
    Rep rep;
    BParVal value;
    int group; // -1: the instrument level
    bool updates;
};

const WriteRow kWriteRows[] = {
    {"start criterion mode", 544, kNat, BParVal(1), 2, true},
    {"release trigger", 492, kNat, BParVal(1), 0, true},
    {"release trigger, monophonic note", 494, kNat, BParVal(1), 1, true},
    {"instrument sustain-pedal mode", 495, kNat, BParVal(1), -1, true},
    {"instrument standard controllers 7 and 10", 497, kNat, BParVal(0), -1, true},
    {"group volume", parVolume, kUni, BParVal(0.3f), 0, false},
    {"instrument tune", parTune, kNat, BParVal(1.0f), -1, false},
};

TEST_F(BEngineScriptsTest, OnlyWritesThatChangeTheSystemScriptUpdateTheInstrumentsScripts)
{
    for (const WriteRow& row : kWriteRows) {
        SCOPED_TRACE(row.name);
        clearMarks();
        setOnKey(0, 70, 71);
        ASSERT_EQ(set(0, row.tag, row.rep, row.value, 0, row.group, 0), 0);
        EXPECT_EQ(updated(), row.updates ? std::set<int>{0} : std::set<int>{});
        // The key switches are shown anew with the scripts, and only then.
        EXPECT_EQ(keySwitches().count(70) != 0, row.updates);
        program->GetGroup(0)->startCriteria[0].ResetParameters();
        program->keyboardUI.setKeyStateKeyswitch();
    }
}

// A script writing a start criterion on the audio thread: the keyboard follows at once without
// allocating or blocking; the scripts are left to the control side (updating stops the slot's
// voices and compiles scripts).
TEST_F(BEngineScriptsTest, AudioThreadWriteRefreshesTheKeyboardButLeavesTheScripts)
{
    clearMarks();
    setOnKey(2, 24, 24);
    onAudioThread(*engine, [&] {
        engine->IO_SetEnginePar(0, tagOf(546), kNat, BParVal(26), 0, 2, 0, true, true, true);
    });

    EXPECT_EQ(program->GetGroup(2)->startCriteria[0].keyHigh, 26);
    EXPECT_EQ(keySwitches(), (std::set<int>{24, 25, 26}));
    EXPECT_EQ(updated(), std::set<int>{});
}

} // namespace
