#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "Core/BOptions.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

class LoadAfterCareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<BEngine>();
        bank = engine->GetBank();
        ASSERT_NE(bank, nullptr);
    }
    void TearDown() override
    {
        engine.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
    }

    BProgram* instrument(int programIdx)
    {
        EXPECT_EQ(bank->NewProgram(programIdx), BBank::Result::ok);
        return engine->GetProgram(programIdx);
    }
    static BAutomationObject& host(BHeapArray<BAutomationObject>& array, int number, bool script = false)
    {
        BAutomationObject* object = array.Append();
        object->adressMode = BAutomationObject::addrHostPar;
        object->adress = static_cast<std::uint16_t>(number);
        object->parTag = static_cast<BParTag>(411);
        object->scriptGenerated = script;
        return *object;
    }
    bool listed(int slot, int number, const BAutomationObject& object) const
    {
        const auto& list = engine->GetContainer(slot)->hostAutomationLists[number];
        return std::find(list.begin(), list.end(), &object) != list.end();
    }

    std::unique_ptr<BEngine> engine;
    BBank* bank = nullptr;

private:
    int m_savedCPUs = 0;
};

} // namespace

TEST_F(LoadAfterCareTest, MovesUserHostAutomationFromTheSavedOffsetToTheNewOne)
{
    BProgram* program = instrument(0);
    ASSERT_NE(program, nullptr);
    BGroup* group = program->GetGroup(0);
    ASSERT_NE(group, nullptr);
    program->automationOffset = 4; // as saved
    BAutomationObject& high = host(program->automation, 500);
    BAutomationObject& low = host(program->automation, 3);
    BAutomationObject& scripted = host(program->automation, 9, true);
    BAutomationObject* controller = program->automation.Append();
    controller->adressMode = BAutomationObject::addrMidiCtrl;
    controller->adress = 7;
    BAutomationObject& inGroup = host(group->automation, 12);

    engine->LoadPatchAfterCare(0, 20);

    EXPECT_EQ(program->storedAutomationOffset, 4);
    EXPECT_EQ(program->automationOffset, 20);
    EXPECT_EQ(high.adress, 511);
    EXPECT_EQ(low.adress, 19);
    EXPECT_EQ(inGroup.adress, 28);
    EXPECT_EQ(scripted.adress, 9) << "script-made numbers stay";
    EXPECT_EQ(controller->adress, 7) << "controllers are not host parameters";
    // The slot's lookup follows the new numbers.
    EXPECT_TRUE(listed(0, 19, low));
    EXPECT_TRUE(listed(0, 28, inGroup));
    EXPECT_FALSE(listed(0, 3, low));

    // The next load starts from the offset the numbers carry now.
    engine->LoadPatchAfterCare(0, 10);
    EXPECT_EQ(program->storedAutomationOffset, 20);
    EXPECT_EQ(program->automationOffset, 10);
    EXPECT_EQ(low.adress, 9);
}

TEST_F(LoadAfterCareTest, NewOffsetIsClampedToTheHostParameterRange)
{
    BProgram* program = instrument(0);
    ASSERT_NE(program, nullptr);
    struct Case {
        const char* what;
        int saved;
        int offset;
        int expectedOffset;
        int expectedNumber;
    };
    const Case cases[] = {
        {"above the range", 0, 600, 511, 511},
        {"negative, from saved offset 10", 10, -5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program->automation.Clear();
        program->automationOffset = c.saved;
        BAutomationObject& number = host(program->automation, 5);
        engine->LoadPatchAfterCare(0, c.offset);
        EXPECT_EQ(program->automationOffset, c.expectedOffset);
        EXPECT_EQ(number.adress, c.expectedNumber);
    }
}

TEST_F(LoadAfterCareTest, MissingInstrumentChangesNothing)
{
    engine->LoadPatchAfterCare(5, 20);
    engine->LoadPatchAfterCare(-1, 20);
    engine->LoadPatchAfterCare(BBank::kNumProgramIndices, 20);
    EXPECT_EQ(engine->GetProgram(5), nullptr);
}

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
    EXPECT_EQ(engine->suggestAutomationIDUnwindBaseOffset(5, false), 3);
    EXPECT_EQ(engine->suggestAutomationIDUnwindBaseOffset(5, true), 41);
    // The instrument being replaced is not one of the others.
    bank->RemoveProgram(1);
    EXPECT_EQ(engine->suggestAutomationIDUnwindBaseOffset(0, false), 41);
}
