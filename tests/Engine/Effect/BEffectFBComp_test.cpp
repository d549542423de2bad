// The feedback compressor's macro: in the drum-sampler edition one value drives input and makeup
// along their two curves (plain and side-chain class alike); elsewhere the macro does nothing.
#include "Engine/Effect/BEffectFBComp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

class EditionScope {
public:
    explicit EditionScope(int edition) : m_previous(BEffectFBComp::GetEditionIdentifier())
    {
        BEffectFBComp::SetEditionIdentifier(edition);
    }
    ~EditionScope() { BEffectFBComp::SetEditionIdentifier(m_previous); }
    EditionScope(const EditionScope&) = delete;
    EditionScope& operator=(const EditionScope&) = delete;

private:
    int m_previous;
};

// The macro value at curve position f.
float at(float f) { return 0.00390625f + f / 128.0f; }

TEST(BEffectFBCompMacro, TheDrumSamplerEditionFollowsBothCurves)
{
    struct Case {
        const char* name;
        float macro, input, makeup;
    };
    const Case cases[] = {
        {"0 lies before point 0", 0.0f, 0.408507f, 0.592773f},
        {"1 lies past point 127", 1.0f, 0.875f, 0.364583f},
        {"0.5: halfway between points 63 and 64", 0.5f, (0.623177f + 0.626391f) / 2.0f, 0.46875f},
        {"a quarter past point 10", at(10.25f), 0.75f * 0.433275f + 0.25f * 0.436249f, 0.583333f},
        {"halfway across a makeup step", at(7.5f), (0.422394f + 0.425266f) / 2.0f, (0.59375f + 0.583333f) / 2.0f},
        {"exactly point 80", at(80.0f), 0.666569f, 0.458333f},
        {"below the range", -3.0f, 0.408507f, 0.592773f},
        {"above the range", 2.0f, 0.875f, 0.364583f},
        {"not a number reads point 0", std::numeric_limits<float>::quiet_NaN(), 0.408507f, 0.592773f},
    };
    const EditionScope edition(BEffectFBComp::kDrumSamplerEdition);
    auto plain = std::make_unique<BEffectFBComp>();
    auto keyed = std::make_unique<BEffectFBCompSC>();
    for (BEffectFBComp* comp : {plain.get(), static_cast<BEffectFBComp*>(keyed.get())}) {
        ASSERT_TRUE(comp->IsMacroMode());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            comp->setInMakeupMacroParameters(c.macro);
            EXPECT_NEAR(comp->getParameter(0), c.input, 1e-6f);
            EXPECT_NEAR(comp->getParameter(1), c.makeup, 1e-6f);
            EXPECT_NEAR(comp->GetCore().getParameter(0), c.input, 1e-6f);
            EXPECT_NEAR(comp->GetCore().getParameter(1), c.makeup, 1e-6f);
        }
    }
}

// The flag is the edition's at construction: an object made outside the drum-sampler edition
// ignores the macro, one made inside keeps its mode when the identifier changes later.
TEST(BEffectFBCompMacro, TheModeIsFixedByTheEditionAtConstruction)
{
    std::unique_ptr<BEffectFBComp> inside;
    {
        const EditionScope edition(BEffectFBComp::kDrumSamplerEdition);
        inside = std::make_unique<BEffectFBComp>();
    }
    EXPECT_EQ(BEffectFBComp::GetEditionIdentifier(), 0) << "0 by default";
    auto outside = std::make_unique<BEffectFBComp>();
    EXPECT_FALSE(outside->IsMacroMode());
    outside->setParameter(0, 0.1f);
    outside->setParameter(1, 0.2f);
    outside->setInMakeupMacroParameters(1.0f);
    EXPECT_FLOAT_EQ(outside->getParameter(0), 0.1f);
    EXPECT_FLOAT_EQ(outside->getParameter(1), 0.2f);
    EXPECT_FLOAT_EQ(outside->GetCore().getParameter(0), 0.1f);

    ASSERT_TRUE(inside->IsMacroMode());
    inside->setInMakeupMacroParameters(1.0f);
    EXPECT_FLOAT_EQ(inside->getParameter(0), 0.875f);
}

} // namespace
