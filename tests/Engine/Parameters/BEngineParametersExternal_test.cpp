// Values from external controllers: the reader's answer for a unity value the host chooses,
// without touching the instrument, and the special texts of the Swirlo, the cutoff and the row
// intensity.

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"

#include "Core/BString.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace tessora::test::params;

// Queries go through the external-value entry point on the fixture's engine, with program 0 fixed,
// so a test can compare its answer with what get() reports for the same address.
class ExternalValueTest : public BEngineParametersTest {
protected:
    // Group comes before object here, the reverse of get() and set(): external(tag, rep, v, 1, 0)
    // matches get(0, tag, rep, 0, 1, 0).
    BParVal external(int tag, Rep rep, float value, int group, int object, int generic = 0)
    {
        return engine->IO_GetEngineParFromExternalVal(tagOf(tag), rep, value, 0, group, object, generic);
    }
};

TEST_F(ExternalValueTest, AnswersAsTheReaderWouldWithoutStoring)
{
    const float volume = program->GetGroup(1)->volume;
    // This local hides the helper of the same name, so later calls in this test need ::text.
    const std::string text = ::text(external(parVolume, kText, 1.0f, 1, 0));
    EXPECT_EQ(program->GetGroup(1)->volume, volume) << "nothing is stored";
    // Storing the same unity value for real lets the ordinary reader supply the expected text and
    // natural value, so no volume range is hard-coded.
    ASSERT_EQ(set(0, parVolume, kUni, BParVal(1.0f), 0, 1, 0), 0);
    EXPECT_EQ(text, ::text(get(0, parVolume, kText, 0, 1, 0)));
    EXPECT_FLOAT_EQ(external(parVolume, kNat, 1.0f, 1, 0).GetF(), get(0, parVolume, kNat, 0, 1, 0).GetF());

    EXPECT_FLOAT_EQ(external(parPan, kNat, 0.5f, 0, 0).GetF(), 0.0f) << "the middle of a bipolar tag";
    EXPECT_FLOAT_EQ(external(parPan, kUni, 0.25f, 0, 0).GetF(), 0.25f);
    EXPECT_TRUE(external(parPan, kExists, 0.25f, 0, 0).GetB());

    for (Rep rep : {kNat, kUni, kText, kExists})
        EXPECT_EQ(external(500, rep, 0.7f, 0, 0).GetI(), 0) << "a raw tag, rep " << rep;
    EXPECT_EQ(external(-3, kText, 0.7f, 0, 0).GetI(), 0);
}

TEST_F(ExternalValueTest, RowIntensityIsShownInTheUnitOfItsTarget)
{
    BParInternalMod* mod = program->GetGroup(0)->intMods.Create(0);
    ASSERT_NE(mod, nullptr);
    mod->kind = BParInternalMod::kindLFO;
    // With group 0 and object 0 naming this modulator, generic picks the target row: 0 scales the
    // natural intensity by 12 for pitch, 1 scales it by 100 for volume.
    mod->targetList.count = 2;
    mod->targetList.targets[0].targetId = 6; // pitch
    mod->targetList.targets[1].targetId = 2; // volume
    const float natural = BParProperties::Get(469).UnityToNat(1.0f);
    BString expected;
    expected.FormatFloat(natural * 12.0f);
    EXPECT_EQ(text(external(469, kText, 1.0f, 0, 0, 0)), expected.c_str());
    expected.FormatFloat(natural * 100.0f);
    EXPECT_EQ(text(external(469, kText, 1.0f, 0, 0, 1)), expected.c_str());
    // No modulator there: the general text.
    EXPECT_NE(text(external(469, kText, 1.0f, 0, 5, 0)), "");
}

TEST_F(ExternalValueTest, SwirloAndCutoffTextsShowTheSlotsSetting)
{
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, 2, BParFX::typeSwirlo, 0), BEngine::kOk);
    BParFX& swirlo = *program->GetMainBus()->fxParams.Get(2);
    // Stored 1.0 and the external 0.0 lie far apart, so a text built from the passed value would
    // not match.
    swirlo.swirlo.swirlo_rate = 1.0f;
    const std::string shown = text(get(0, 234, kText, 2, -1, kMainBus));
    EXPECT_EQ(text(external(234, kText, 0.0f, -1, 2)), shown) << "the stored rate, not the external value";

    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeFilter, 0, 3), BEngine::kOk);
    BParFX& filter = *program->GetGroup(3)->effects.Get(0);
    filter.filterType = 2;
    // Again the stored 0.5 differs from the 0.1 passed below, and both calls address slot 0 of
    // group 3.
    filter.filter.cutoff = 0.5f;
    EXPECT_EQ(text(external(25, kText, 0.1f, 3, 0)), text(get(0, 25, kText, 0, 3, 0)));
}

} // namespace
