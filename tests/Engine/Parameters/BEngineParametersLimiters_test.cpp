// The transparent limiter's and the Boostane GT's tags through the dispatchers: the texts of the
// reset values, writes only into a bus slot of the tag's own effect, and no case at group level.

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tessora::test::params;

// Puts a limiter and a Boostane into slot 0 of two different insert buses, so that each tag can be
// sent both to its own effect and to the other one. The tests write through set() and read through
// get(), then compare the results with the fields of the slot itself.
class BEngineParameterLimiterTest : public BEngineParametersTest {
protected:
    static constexpr int kLimiterBus = 2;
    static constexpr int kBoostaneBus = 5;
    void SetUpInstrument() override
    {
        BEngineParametersTest::SetUpInstrument();
        ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeHilbertLimiter, 0, kLimiterBus), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeBoostane, 0, kBoostaneBus), BEngine::kOk);
    }
    // Usable only for a bus whose slot 0 SetUpInstrument has filled.
    BParFX& slot(int bus) { return *program->GetInsertBus(bus)->fxParams.Get(0); }
    // Group -1 with kFirstInsertBus + bus as the generic index addresses an insert bus; the group
    // test passes group 1 and generic 0 instead.
    std::string shown(int tag, int bus) { return text(get(0, tag, kText, 0, -1, kFirstInsertBus + bus)); }
};

TEST_F(BEngineParameterLimiterTest, ResetValuesShowTheirTexts)
{
    struct Row {
        int tag;
        int bus;
        const char* shown;
    };
    const Row rows[] = {
        {229, kLimiterBus, "0.0"},  {230, kLimiterBus, "1.0"},  {231, kLimiterBus, "-0.3"},
        {266, kBoostaneBus, "0.0"}, {271, kBoostaneBus, "4.3"}, {272, kBoostaneBus, "5.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        std::string t = shown(row.tag, row.bus);
        // Leading blanks are dropped before comparing. An empty or all-blank text gives npos, so
        // substr throws and the test fails.
        EXPECT_EQ(t.substr(t.find_first_not_of(' ')), row.shown);
        EXPECT_TRUE(get(0, row.tag, kExists, 0, -1, kFirstInsertBus + row.bus).GetB());
    }
    const BParFXBoostane& b = slot(kBoostaneBus).boostane;
    for (int menu : b.switches)
        EXPECT_EQ(menu, 0);
    EXPECT_FALSE(b.sideChainOn);
    EXPECT_FALSE(slot(kLimiterBus).hilbertLimiter.sideChainOn);
}

TEST_F(BEngineParameterLimiterTest, OnlyASlotOfTheTagsOwnEffectIsWritten)
{
    ASSERT_EQ(set(0, 270, kUni, BParVal(0.25f), 0, -1, kFirstInsertBus + kBoostaneBus), 0);
    EXPECT_FLOAT_EQ(slot(kBoostaneBus).boostane.boostane_mix, 0.25f);
    EXPECT_FLOAT_EQ(get(0, 270, kNat, 0, -1, kFirstInsertBus + kBoostaneBus).GetF(), 0.25f);

    // A limiter value into the Boostane's slot changes nothing.
    const float before = slot(kBoostaneBus).hilbertLimiter.hilbertlimiter_threshold;
    // The call returns 0 although nothing is stored, so only the unchanged field shows that the
    // write was ignored.
    ASSERT_EQ(set(0, 229, kUni, BParVal(0.1f), 0, -1, kFirstInsertBus + kBoostaneBus), 0);
    EXPECT_EQ(slot(kBoostaneBus).hilbertLimiter.hilbertlimiter_threshold, before);
    EXPECT_FALSE(get(0, 229, kExists, 0, -1, kFirstInsertBus + kBoostaneBus).GetB());
    EXPECT_EQ(shown(229, kBoostaneBus), "");

    // Display texts are limited to the unity range.
    std::string typed = "99";
    // The typed 99 ends up stored as 1.0. The characters are passed by pointer, so the string has
    // to outlive the call.
    ASSERT_EQ(set(0, 229, kText, BParVal(typed.data()), 0, -1, kFirstInsertBus + kLimiterBus), 0);
    EXPECT_FLOAT_EQ(slot(kLimiterBus).hilbertLimiter.hilbertlimiter_threshold, 1.0f);
}

TEST_F(BEngineParameterLimiterTest, GroupSlotsAreNotReached)
{
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeBoostane, 0, 1), BEngine::kOk);
    BParFX& fx = *program->GetGroup(1)->effects.Get(0);
    const float mix = fx.boostane.boostane_mix;
    // This is the same tag and value that the bus slot accepts above; only the address differs,
    // and the result is still 0.
    ASSERT_EQ(set(0, 270, kUni, BParVal(0.25f), 0, 1, 0), 0);
    EXPECT_EQ(fx.boostane.boostane_mix, mix);
    EXPECT_EQ(get(0, 270, kNat, 0, 1, 0).GetF(), 0.0f);
}

} // namespace
