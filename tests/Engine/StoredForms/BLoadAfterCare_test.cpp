/*
 * Exercises the step that runs on an engine after an instrument or a whole multi has been loaded,
 * LoadPatchAfterCare, and the automation offset it relies on, suggestAutomationIDUnwindBaseOffset.
 * A fixture gives each test a fresh engine and bank. A test puts stored-looking values straight
 * into the engine's objects, runs the after-care and reads the same objects back, so no instrument
 * file is involved. Program indices carry the slot: 128 indices belong to one slot, so 0 is in
 * slot 0, 128 in slot 1 and 384 in slot 3. Some tests run the after-care several times on one
 * engine, and there each run starts from what the run before it left.
 */
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Model/BProgramContainer.h"

#include "Core/BLibrary.h"
#include "Core/BOptions.h"
#include "Engine/Model/BZone.h"
#include "Engine/Model/BZoneLevelEnv.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "../HostDoubles.h"
#include "FileNameText.h"
#include "../MultiTestPool.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Holds one engine per test, and bank is a plain pointer obtained from that engine. A test that
// replaces the engine has to fetch bank again, as the offset table test does.
class LoadAfterCareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        // Set before the engine is constructed and put back only after it is destroyed, so the
        // engine sees the same CPU count for its whole life.
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<BEngine>();
        bank = engine->GetBank();
        ASSERT_NE(bank, nullptr);
    }
    void TearDown() override
    {
        // The engine goes here and not with the fixture's members, because the CPU count restored
        // on the next line is a global option.
        engine.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
    }

    // Creates an instrument at a free program index and returns it. A function that returns a
    // value cannot use ASSERT, so a failed creation is only recorded here and callers check the
    // pointer themselves.
    BProgram* instrument(int programIdx)
    {
        EXPECT_EQ(bank->NewProgram(programIdx), BBank::Result::ok);
        return engine->GetProgram(programIdx);
    }
    // Appends one automation entry that is addressed by a host parameter number. Tests keep the
    // returned reference while they append further entries to the same array, so they depend on
    // the array leaving its existing elements in place.
    static BAutomationObject& host(BHeapArray<BAutomationObject>& array, int number, bool script = false)
    {
        BAutomationObject* object = array.Append();
        object->adressMode = BAutomationObject::addrHostPar;
        object->adress = static_cast<std::uint16_t>(number);
        object->parTag = static_cast<BParTag>(411);
        object->scriptGenerated = script;
        return *object;
    }
    // Tells whether the slot's lookup holds this very object under the given host number. It
    // compares addresses, so another entry with equal values does not count.
    bool listed(int slot, int number, const BAutomationObject& object) const
    {
        const auto& list = engine->GetContainer(slot)->hostAutomationLists[number];
        return std::find(list.begin(), list.end(), &object) != list.end();
    }

    std::unique_ptr<BEngine> engine;
    BBank* bank = nullptr;
    tessora::test::SettingsRestorer settings;

private:
    // The global CPU count as SetUp found it, for TearDown to put back.
    int m_savedCPUs = 0;
};

} // namespace

// Each user number moves by the new offset minus the saved one. Here that is 20 - 4 = 16, so 3
// becomes 19 and the group's 12 becomes 28, while 500 would become 516 and is held at 511.
TEST_F(LoadAfterCareTest, MovesUserHostAutomationFromTheSavedOffsetToTheSuggestedOne)
{
    settings.Set(BOptions::unwindAutomationIDs, true);
    // Slot 0's largest host number is 19: an instrument in slot 1 goes after it, at 20.
    BProgram* before = instrument(0);
    ASSERT_NE(before, nullptr);
    BAutomationObject& fence = host(before->automation, 19);
    BProgram* program = instrument(128);
    ASSERT_NE(program, nullptr);
    BGroup* group = program->GetGroup(0);
    ASSERT_NE(group, nullptr);
    program->automationOffset = 4; // as saved
    BAutomationObject& high = host(program->automation, 500);
    BAutomationObject& low = host(program->automation, 3);
    // This one entry changes the outcome for the offset. Without a script-made number the offset
    // would be raised to 21 so that the lowest user number lands on 20, as the first row of the
    // next test shows with the same values.
    BAutomationObject& scripted = host(program->automation, 9, true);
    BAutomationObject* controller = program->automation.Append();
    // The address of this entry is a controller number, so the shift has to look at the address
    // mode and not at the address alone.
    controller->adressMode = BAutomationObject::addrMidiCtrl;
    controller->adress = 7;
    BAutomationObject& inGroup = host(group->automation, 12);

    EXPECT_EQ(engine->LoadPatchAfterCare(128, false, -1, false), 0);

    // The offset the numbers were saved with is kept apart from the new one, which overwrites
    // automationOffset.
    EXPECT_EQ(program->storedAutomationOffset, 4);
    EXPECT_EQ(program->automationOffset, 20) << "script-made numbers keep the offset as suggested";
    EXPECT_EQ(high.adress, 511);
    EXPECT_EQ(low.adress, 19);
    EXPECT_EQ(inGroup.adress, 28);
    EXPECT_EQ(scripted.adress, 9) << "script-made numbers stay";
    EXPECT_EQ(controller->adress, 7) << "controllers are not host parameters";
    // The slot's lookup follows the new numbers.
    EXPECT_TRUE(listed(1, 19, low));
    EXPECT_TRUE(listed(1, 28, inGroup));
    // An entry left under its old number would make the lookup answer for a parameter that has
    // moved away.
    EXPECT_FALSE(listed(1, 3, low));

    // The next load starts from the offset the numbers carry now.
    fence.adress = 9;
    engine->LoadPatchAfterCare(128, false, -1, false);
    EXPECT_EQ(program->storedAutomationOffset, 20);
    EXPECT_EQ(program->automationOffset, 10);
    EXPECT_EQ(low.adress, 9);
}

// Covers instruments with user numbers only, where the offset may be raised beyond the suggestion.
// In the first row the suggestion is 19 + 1 = 20, but 3 - 4 + 20 is 19, one short of it. The
// offset therefore becomes 21 and the number 20.
TEST_F(LoadAfterCareTest, UserNumbersAreUnwoundToStartAtTheSuggestedOffset)
{
    struct Case {
        const char* what;
        int programIdx;
        bool option;
        int othersLargest;
        int saved;
        int lowest;
        int expectedOffset;
        int expectedLowest;
    };
    // The second row ends at 511 for both values, the top of the range. In the third, 15 - 10 + 0
    // gives 5. In the fourth, 5 - 10 + 0 would be -5 and is held at 0, with the offset staying at
    // 0.
    const Case cases[] = {
        {"slot 1, after the others", 128, true, 19, 4, 3, 21, 20},
        {"beyond the host range", 128, true, 599, 0, 5, 511, 511},
        {"slot 0 never unwinds: back to offset 0", 0, true, 19, 10, 15, 0, 5},
        {"option off: back to offset 0", 128, false, 19, 10, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tessora::test::SettingsRestorer restore;
        restore.Set(BOptions::unwindAutomationIDs, c.option);
        // The old engine is destroyed first. Assigning the new one directly would construct it
        // while the old one still existed.
        engine.reset();
        engine = std::make_unique<BEngine>();
        // The earlier bank pointer belonged to the engine just destroyed.
        bank = engine->GetBank();
        // Puts the other instrument into a different slot from the tested one, since numbers
        // within the tested slot do not push the suggestion up.
        const int otherIdx = c.programIdx == 0 ? 128 : 0;
        BProgram* other = instrument(otherIdx);
        ASSERT_NE(other, nullptr);
        host(other->automation, c.othersLargest);
        BProgram* program = instrument(c.programIdx);
        ASSERT_NE(program, nullptr);
        program->automationOffset = c.saved;
        BAutomationObject& lowest = host(program->automation, c.lowest);
        engine->LoadPatchAfterCare(c.programIdx, false, -1, false);
        EXPECT_EQ(program->automationOffset, c.expectedOffset);
        EXPECT_EQ(lowest.adress, c.expectedLowest);
    }
}

// An empty index, the index -1 and the first index past the end all return 0, the same value a
// normal load returns. The return value therefore does not tell whether an instrument was there.
TEST_F(LoadAfterCareTest, MissingInstrumentChangesNothing)
{
    EXPECT_EQ(engine->LoadPatchAfterCare(5, false, -1, false), 0);
    EXPECT_EQ(engine->LoadPatchAfterCare(-1, false, -1, false), 0);
    EXPECT_EQ(engine->LoadPatchAfterCare(BBank::kNumProgramIndices, false, -1, false), 0);
    EXPECT_EQ(engine->GetProgram(5), nullptr);
}

// The second argument chooses between the two rules: false lets an instrument join the bank
// already in its slot, true places it after the other slots in any case.
TEST_F(LoadAfterCareTest, SuggestedOffsetFollowsTheOtherSlotsOrJoinsTheBank)
{
    EXPECT_EQ(engine->suggestAutomationIDUnwindBaseOffset(0, false), 0) << "an empty multi";

    BProgram* first = instrument(0); // slot 0
    ASSERT_NE(first, nullptr);
    host(first->automation, 3);
    host(first->GetGroup(0)->automation, 12);
    BProgram* third = instrument(2 * 128); // slot 2
    ASSERT_NE(third, nullptr);
    host(third->automation, 40, true); // script-made numbers count as well

    // Slot 1 is empty: past the largest number of the others.
    EXPECT_EQ(engine->suggestAutomationIDUnwindBaseOffset(128, false), 41);

    // Slot 0 as a bank with two instruments: a newcomer joins their lowest offset, unless asked
    // to go after the other slots; its own slot's numbers do not count then.
    ASSERT_EQ(bank->NewProgram(1), BBank::Result::ok);
    first->automationOffset = 7;
    engine->GetProgram(1)->automationOffset = 3;
    host(engine->GetProgram(1)->automation, 300);
    // Index 5 lies in slot 0, where the offsets are 7 and 3, and the smaller one is taken. With
    // true, the 300 in that same slot is left out and slot 2's 40 leads to 41.
    EXPECT_EQ(engine->suggestAutomationIDUnwindBaseOffset(5, false), 3);
    EXPECT_EQ(engine->suggestAutomationIDUnwindBaseOffset(5, true), 41);
    // The instrument being replaced is not one of the others.
    bank->RemoveProgram(1);
    // Instrument 0 is now alone in its slot. Its own offset 7 is not joined, and the slot is
    // treated like an empty one.
    EXPECT_EQ(engine->suggestAutomationIDUnwindBaseOffset(0, false), 41);
}

// ---- what the after-care does to each loaded instrument -----------------------------------------

TEST_F(LoadAfterCareTest, ReleaseTriggerEnvelopesOfOlderFilesStopWaitingForNoteOff)
{
    struct Case {
        const char* what;
        bool releaseTrigger;
        int kind;
        int envType;
        bool withTarget;
        bool simulated;
        std::uint16_t version;
        bool expected;
    };
    const Case cases[] = {
        {"older AHDSR in a release-trigger group", true, BParInternalMod::kindEnvelope, BParEnv::ahdsr, true, false, 0x8F, true},
        {"no release trigger", false, BParInternalMod::kindEnvelope, BParEnv::ahdsr, true, false, 0x8F, false},
        {"current envelope version", true, BParInternalMod::kindEnvelope, BParEnv::ahdsr, true, false, 0x90, false},
        {"DBD envelope", true, BParInternalMod::kindEnvelope, BParEnv::dbd, true, false, 0x8F, false},
        {"an LFO", true, BParInternalMod::kindLFO, BParEnv::ahdsr, true, false, 0x8F, false},
        {"without a target", true, BParInternalMod::kindEnvelope, BParEnv::ahdsr, false, false, 0x8F, false},
        {"simulating older volume modulation", true, BParInternalMod::kindEnvelope, BParEnv::ahdsr, true, true, 0x8F, false},
    };
    BProgram* program = instrument(0);
    ASSERT_NE(program, nullptr);
    BGroup* group = program->GetGroup(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->releaseTrigger = c.releaseTrigger;
        BParInternalMod* mod = group->intMods.Create(3);
        ASSERT_NE(mod, nullptr);
        mod->kind = c.kind;
        mod->env.envType = c.envType;
        mod->env.version = c.version;
        mod->simulateT2DFDVolModulation = c.simulated;
        // The list has one entry in both cases. An id of 0 stands for no target, so counting the
        // entries is not enough to find out whether the modulator has one.
        mod->targetList.targets[0].targetId = c.withTarget ? BModTargetBase::targetVolume : 0;
        mod->targetList.count = 1;
        // Starts from false, so a true afterwards can only come from the after-care.
        mod->env.envAHDSR.noteOffLessMode = false;
        engine->LoadPatchAfterCare(0, false, -1, false);
        ASSERT_NE(group->intMods.Get(3), nullptr);
        EXPECT_EQ(group->intMods.Get(3)->env.envAHDSR.noteOffLessMode, c.expected);
        // Frees the modulator's place, so the next row creates its own and inherits nothing from
        // this one.
        group->intMods.Clear(3);
    }
}

// A stored key switch of -1 means unset. Only then is the lowest key searched, over the start
// criteria of all groups, and only criteria in key mode with a key up to 127 count.
TEST_F(LoadAfterCareTest, UnsetDefaultKeySwitchBecomesTheLowestStartKey)
{
    struct Case {
        const char* what;
        std::int16_t stored;
        std::vector<std::pair<int, int>> criteria; // mode, key
        int expected;
    };
    const Case cases[] = {
        {"lowest key-mode start", -1, {{BParStartCriteria::modeKey, 40}, {BParStartCriteria::modeController, 10}, {BParStartCriteria::modeKey, 36}}, 36},
        {"no key-mode start", -1, {{BParStartCriteria::modeController, 10}}, -1},
        {"a key above the keyboard", -1, {{BParStartCriteria::modeKey, 128}}, -1},
        {"a set key switch stays", 50, {{BParStartCriteria::modeKey, 36}}, 50},
    };
    BProgram* program = instrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both groups live through all rows. Without this reset the 36 from the first row would
        // still be found in the second, which expects -1.
        for (BGroup* group : program->groups)
            for (BParStartCriteria& criterion : group->startCriteria)
                criterion.mode = BParStartCriteria::modeNone;
        for (std::size_t i = 0; i < c.criteria.size(); ++i) {
            // Spreads the criteria over both groups: entries 0 and 2 go to group 0 and entry 1 to
            // group 1. In the first row the winning key 36 is thus group 0's second criterion, so
            // looking at the first of each group would give 40.
            BParStartCriteria& criterion = program->groups[i % 2]->startCriteria[i / 2];
            criterion.mode = c.criteria[i].first;
            criterion.keyLow = c.criteria[i].second;
        }
        program->defaultKeyKeySwitch = c.stored;
        engine->LoadPatchAfterCare(0, false, -1, false);
        EXPECT_EQ(program->defaultKeyKeySwitch, c.expected);
    }
}

TEST_F(LoadAfterCareTest, ZoneSelectionReferenceZonesSkinAndScripts)
{
    BProgram* program = instrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    // Zone 0 is a script's zone; zones 1 and 2 are the user's, zone 2 the reference of group 1.
    for (int g : {0, 1, 1})
        ASSERT_GE(program->AddZone(g, nullptr), 0);
    // This flag is what keeps zone 0 from being picked as the default selection, although it comes
    // first.
    program->GetZone(0)->userZone = true;
    program->GetZone(2)->isReferenceZone = true;
    // Deliberately stale: zone 0 belongs to the other group. The after-care has to derive the
    // index again from the zone's own flag, which gives 2.
    program->GetGroup(1)->referenceZoneIdx = 0;
    for (BZone* zone : program->zones)
        zone->selected = true;
    program->uiInfo.wallpaperFile = BFileName("wall.png", false);

    // Two slots with texts that were never compiled: the after-care rebuilds and starts them.
    for (int s : {3, 4}) {
        program->scriptPars[s].source = "on init\nend on\n";
        // With the flag off, a compile that depended on it would skip these slots, yet both
        // scripts must have run their init by the end.
        program->scriptPars[s].recompile = false;
    }

    program->uiInfo.masterZoneIdx = -1;
    engine->LoadPatchAfterCare(0, false, 1, false);
    EXPECT_EQ(program->uiInfo.masterZoneIdx, 1) << "the first zone of the user's own";
    EXPECT_EQ(program->GetGroup(1)->referenceZoneIdx, 2);
    // All zones were selected before the load, so this also shows that the selection is cleared
    // and not merely added to.
    for (int z = 0; z < 3; ++z)
        EXPECT_EQ(program->GetZone(z)->selected, z == 1) << "zone " << z;
    EXPECT_EQ(tessora::test::textOf(program->skinPictureFile.GetFileNameWithoutPath()), "wall.png");
    for (int s : {3, 4}) {
        ASSERT_NE(program->GetScriptParser(s), nullptr) << "slot " << s;
        EXPECT_TRUE(program->GetScriptParser(s)->TakeInitRan()) << "slot " << s;
        EXPECT_FALSE(program->scriptPars[s].recompile) << "slot " << s;
    }

    program->uiInfo.masterZoneIdx = 2;
    engine->LoadPatchAfterCare(0, false, -1, false);
    EXPECT_EQ(program->uiInfo.masterZoneIdx, 2) << "a selected zone is selected again";
    EXPECT_TRUE(program->GetZone(2)->selected);
    EXPECT_FALSE(program->GetZone(1)->selected);

    // Removing index 0 repeatedly works because the remaining zones move down. The index 4 set
    // afterwards points at nothing and must not survive.
    while (program->GetNumZones() > 0)
        ASSERT_TRUE(program->RemoveZone(0));
    program->uiInfo.masterZoneIdx = 4;
    engine->LoadPatchAfterCare(0, false, -1, false);
    EXPECT_EQ(program->uiInfo.masterZoneIdx, -1) << "no zones, no selection";
}

// Two envelopes on one zone differ only in the modulator slot they name. Slot 2 holds a zone
// envelope modulator, so the first envelope stays stored. Slot 5 is empty, so the second loses its
// points and its index becomes -1.
TEST_F(LoadAfterCareTest, ZoneEnvelopesWithoutTheirModulatorAreReleased)
{
    BProgram* program = instrument(0);
    ASSERT_NE(program, nullptr);
    BGroup* group = program->GetGroup(0);
    BParExternalMod* played = group->extMods.Create(2);
    ASSERT_NE(played, nullptr);
    played->kind = BParExternalMod::kindZoneEnvelope;
    played->targetList.targets[0].targetId = BModTargetBase::targetVolume;
    played->targetList.count = 1;
    const int z = program->AddZone(0, nullptr);
    ASSERT_GE(z, 0);
    BZone* zone = program->GetZone(z);
    const BZoneLevelEnvSegment points[] = {{0, 0.0f, 0.0f}, {64, 1.0f, 0.0f}};
    for (int e : {0, 1}) {
        ASSERT_TRUE(zone->levelEnvs[e].SetEnv(points, 2));
        zone->levelEnvs[e].SetExtModIdx(e == 0 ? 2 : 5); // slot 5 holds no modulator
    }
    engine->LoadPatchAfterCare(0, false, -1, false);
    EXPECT_TRUE(zone->levelEnvs[0].IsStored());
    EXPECT_EQ(zone->levelEnvs[1].GetExtModIdx(), -1);
    EXPECT_EQ(zone->levelEnvs[1].GetNumSegments(), 0);
}

// The three loads build on each other: the first raises the limit by 24, the second asks for 2 and
// must leave it there, and the third asks for far too many and is cut to the engine's maximum.
TEST_F(LoadAfterCareTest, VoicePoolGrowsWithTheLoadedVoiceLimitsButNeverShrinks)
{
    const int initial = engine->maxNumVoices;
    BProgram* program = instrument(0);
    ASSERT_NE(program, nullptr);
    program->voiceLimits[0].maxNumVoices = initial + 24;
    engine->LoadPatchAfterCare(0, false, -1, false);
    EXPECT_EQ(engine->maxNumVoices, initial + 24);
    // The limit and the pool are separate values, and a raised limit needs the room to go with it.
    EXPECT_EQ(engine->voices.Capacity(), initial + 24);

    program->voiceLimits[0].maxNumVoices = 2;
    engine->LoadPatchAfterCare(0, false, -1, false);
    EXPECT_EQ(engine->maxNumVoices, initial + 24) << "voices of other slots may be playing";

    program->voiceLimits[0].maxNumVoices = 2000000000; // from a damaged file
    engine->LoadPatchAfterCare(0, false, -1, false);
    EXPECT_EQ(engine->maxNumVoices, BEngine::kMaxPolyphonyVoices);
}

// Program index -1 stands for the whole multi. An entry in a slot's own automation is bound to the
// first program index of that slot, so the stored 77 in slot 3 becomes 3 * 128 = 384.
TEST_F(LoadAfterCareTest, MultiLoadBindsSlotAutomationToItsSlotAndTellsTheHost)
{
    // Counts the notifications and keeps the last one. The object's name hides the fixture's
    // helper function host within this test.
    struct CountingInterface : QuietInterface {
        void onParameterInfoChange(long parameter, OV::AB::eParameterInfoChange kind) override
        {
            ++changes;
            lastParameter = parameter;
            lastKind = kind;
        }
        int changes = 0;
        long lastParameter = 0;
        OV::AB::eParameterInfoChange lastKind{};
    } host;
    engine->hostInterface = &host;
    ASSERT_NE(instrument(3 * 128), nullptr);
    BAutomationObject* binding = engine->GetContainer(3)->automation.Append();
    ASSERT_NE(binding, nullptr);
    binding->programIdx = 77;
    EXPECT_EQ(engine->LoadPatchAfterCare(-1, false, -1, false), 0);
    EXPECT_EQ(engine->GetContainer(3)->automation[0].programIdx, 3 * 128);
    EXPECT_EQ(host.changes, 1);
    // The host is told once for everything, with -1 in place of a single parameter number.
    EXPECT_EQ(host.lastParameter, -1);
    EXPECT_EQ(host.lastKind, OV::AB::eParameterInfoAll);
    // The interface object is local and dies when the test body ends, while the engine lives on
    // until TearDown.
    engine->hostInterface = nullptr;
}

// ---- the instrument icon of the library -----------------------------------------------------

namespace {

// Returns the paths and id it was given and reports success for the info path without looking at
// the disk, so a test decides alone which folder the icon is searched in.
class TestLibrary : public BLibrary {
public:
    TestLibrary(std::uint32_t id, BFileName base, BFileName info) : m_id(id), m_base(std::move(base)), m_info(std::move(info)) {}
    std::string getName() const override { return "Lib"; }
    BFileName getBasePath() const override { return m_base; }
    std::uint32_t getLibraryID() const override { return m_id; }
    bool GetInfoOtxPath(BFileName& out) const override
    {
        out = m_info;
        return true;
    }

private:
    std::uint32_t m_id;
    BFileName m_base;
    BFileName m_info;
};

// The result and the recorded arguments of LookUp. They are globals because the hook is a plain
// function pointer and cannot carry state; g_library does not own its object.
TestLibrary* g_library = nullptr;
std::uint32_t g_asked[2] = {};

// Answers with g_library whatever ids are asked for, and records the ids so that the test can
// check them. A null g_library plays the part of a library that is not installed.
BLibrary* LookUp(std::uint32_t id, std::uint32_t second)
{
    g_asked[0] = id;
    g_asked[1] = second;
    return g_library;
}

} // namespace

TEST_F(LoadAfterCareTest, IconComesFromTheLibraryInfoFolderOrStaysAtTheLastCandidate)
{
    tessora::test::TempDir dir;
    TestLibrary library(0x4200, tessora::test::pathOf(dir.path(), true), tessora::test::pathOf(dir / "Lib_info.otx"));
    g_library = &library;
    // The hook is shared by the whole process and must be put back at the end, or later tests
    // would ask this test's library.
    const auto previous = BLibrary::s_pLookupExact;
    BLibrary::s_pLookupExact = LookUp;
    BProgram* program = instrument(0);
    ASSERT_NE(program, nullptr);
    const auto info = [&](const char* file) { return tessora::test::pathOf(dir / "Info" / file); };

    struct Case {
        const char* what;
        std::vector<const char*> present;
        std::string expected; // file name in the content folder's "Info"
    };
    // The third row shows that a path is no proof of a picture: with neither file present,
    // iconPath still names the png, the candidate tried last.
    const Case cases[] = {
        {"both icons: the picture of the older kind first", {"InstIcon.tga", "InstIcon.png"}, "InstIcon.tga"},
        {"the png alone", {"InstIcon.png"}, "InstIcon.png"},
        {"none: the last candidate stays", {}, "InstIcon.png"},
    };
    program->libraryID = 0x4200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the row before would otherwise still be found, and the tga would win in the
        // second row too.
        std::filesystem::remove_all(dir / "Info");
        for (const char* file : c.present)
            dir.write(std::string("Info/") + file, "picture");
        engine->LoadPatchAfterCare(0, false, -1, false);
        EXPECT_TRUE(program->iconPath.IsEqual(info(c.expected.c_str()), false))
            << tessora::test::textOf(program->iconPath);
        EXPECT_EQ(g_asked[0], 0x4200u);
        EXPECT_EQ(g_asked[1], 0u);
    }

    // A library of the newer numbering is found by the upper half of the second reference.
    program->secondLibraryID = 0x00120000;
    engine->LoadPatchAfterCare(0, false, -1, false);
    EXPECT_EQ(g_asked[0], BProgram::kNewLibraryNumbering);
    // 0x00120000 shifted right by 16 bits is 0x12. The first id asked for is now the marker of the
    // newer numbering and no longer 0x4200.
    EXPECT_EQ(g_asked[1], 0x12u);

    // Without a library id, or when the library is not installed, there is no icon.
    g_library = nullptr;
    engine->LoadPatchAfterCare(0, false, -1, false);
    EXPECT_TRUE(program->iconPath.IsEmpty());
    g_library = &library;
    // The second reference is still set at this point, and the library can be found again. A first
    // id of 0 is enough on its own to leave the icon empty.
    program->libraryID = 0;
    engine->LoadPatchAfterCare(0, false, -1, false);
    EXPECT_TRUE(program->iconPath.IsEmpty());

    BLibrary::s_pLookupExact = previous;
    g_library = nullptr;
}
