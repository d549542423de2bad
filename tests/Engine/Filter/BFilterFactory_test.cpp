// The filter class of each filter type of effect type 8: the class built, the filter kind it
// records, the core mode the typed families select, and the types that build nothing.
#include "../MultiTestPool.h"

#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Filter/BEQ.h"
#include "Engine/Filter/BFilter1Pole.h"
#include "Engine/Filter/BFilter2Pole.h"
#include "Engine/Filter/BFilter4Pole.h"
#include "Engine/Filter/BFilter4PoleBR.h"
#include "Engine/Filter/BFilter6Pole.h"
#include "Engine/Filter/BFilterDJ.h"
#include "Engine/Filter/BFilterDaft.h"
#include "Engine/Filter/BFilterFormant.h"
#include "Engine/Filter/BFilterLadder.h"
#include "Engine/Filter/BFilterLadder_legacy.h"
#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterPhaser.h"
#include "Engine/Filter/BFilterSV1.h"
#include "Engine/Filter/BFilterSV2.h"
#include "Engine/Filter/BFilterSV4.h"
#include "Engine/Filter/BFilterSV6.h"
#include "Engine/Filter/BFilterSimpleLPHP.h"
#include "Engine/Filter/BFilterTarvo.h"
#include "Engine/Filter/BFilterVersatile.h"
#include "Engine/Filter/BFilterVowel.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace {

// SetUpTestSuite runs once, ahead of the first test of the suite, so the global pool is in place
// before any test builds an effect into a container.
class BFilterFactoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
};

// Tells whether the object is a T or derived from T. A null pointer gives false. Each
// instantiation is a plain function, which is what lets the case table store it in a
// std::function.
template <class T>
bool is(BEffectBase* e) {
    return dynamic_cast<T*>(e) != nullptr;
}

TEST_F(BFilterFactoryTest, EachFilterTypeBuildsItsClass) {
    // One row covers an inclusive range of filter types that share a class, so {22, 33} runs
    // twelve times and {2, 2} once.
    struct Case {
        std::int32_t from, to;
        std::function<bool(BEffectBase*)> isClass;
        // The dynamic_cast also accepts a subclass, so the recorded object size is compared as
        // well; a derived class that adds members would pass the cast but fail here.
        std::size_t size;
    };
    const Case cases[] = {
        {2, 2, is<BFilter1PoleLP>, sizeof(BFilter1PoleLP)},
        {3, 3, is<BFilter1PoleHP>, sizeof(BFilter1PoleHP)},
        {4, 4, is<BFilter2PoleBP>, sizeof(BFilter2PoleBP)},
        {6, 6, is<BFilter2PoleLP>, sizeof(BFilter2PoleLP)},
        {7, 7, is<BFilter2PoleHP>, sizeof(BFilter2PoleHP)},
        {8, 8, is<BFilter4PoleLP>, sizeof(BFilter4PoleLP)},
        {9, 9, is<BFilter4PoleHP>, sizeof(BFilter4PoleHP)},
        {10, 10, is<BFilter4PoleBP>, sizeof(BFilter4PoleBP)},
        {11, 11, is<BFilter4PoleBR>, sizeof(BFilter4PoleBR)},
        {12, 12, is<BFilter6PoleLP>, sizeof(BFilter6PoleLP)},
        {13, 13, is<BFilterPhaser>, sizeof(BFilterPhaser)},
        {14, 14, is<BFilterVowelA>, sizeof(BFilterVowelA)},
        {15, 15, is<BFilterVowelB>, sizeof(BFilterVowelB)},
        {16, 16, is<BFilterTarvo>, sizeof(BFilterTarvo)},
        {17, 17, is<BFilterLadder_legacy>, sizeof(BFilterLadder_legacy)},
        {19, 19, is<BFilterVersatile>, sizeof(BFilterVersatile)},
        {22, 33, is<BFilterLadder>, sizeof(BFilterLadder)},
        {36, 37, is<BFilterSV1>, sizeof(BFilterSV1)},
        {40, 42, is<BFilterSV2>, sizeof(BFilterSV2)},
        {45, 48, is<BFilterSV4>, sizeof(BFilterSV4)},
        {51, 54, is<BFilterSV6>, sizeof(BFilterSV6)},
        {57, 59, is<BFilterMultiSV>, sizeof(BFilterMultiSV)},
        {62, 63, is<BFilterDaft>, sizeof(BFilterDaft)},
        {66, 67, is<BFilterFormant>, sizeof(BFilterFormant)},
        {70, 78, is<BFilterDJ>, sizeof(BFilterDJ)},
        {82, 82, is<BFilterSimpleLPHP>, sizeof(BFilterSimpleLPHP)},
        {86, 86, is<BEQ1Band>, sizeof(BEQ1Band)},
        {87, 87, is<BEQ2Band>, sizeof(BEQ2Band)},
        {88, 88, is<BEQ3Band>, sizeof(BEQ3Band)},
    };
    for (const Case& c : cases) {
        for (std::int32_t type = c.from; type <= c.to; ++type) {
            // Adds the filter type to each failure message, since one row can stand for many
            // types.
            SCOPED_TRACE(type);
            // A new container for each type, so neither the object nor the size left by the
            // previous type can satisfy the checks.
            BSoundObjContainer container;
            BEffectBase* effect = BEffectFactory::Create(BParFX::typeFilter, type, container);
            // A fatal check, because the lines below read through the pointer; it ends the whole
            // test, so later types are then not tried.
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(container.object, effect);
            EXPECT_EQ(container.objectSize, c.size);
            EXPECT_TRUE(c.isClass(effect));
            EXPECT_EQ(effect->classId, BParFX::ClassIdFor(BParFX::typeFilter, type));
            // The factory returns the effect base, while the filter kind is read through
            // BFilterBase, so the object must be both.
            auto* filter = dynamic_cast<BFilterBase*>(effect);
            ASSERT_NE(filter, nullptr);
            EXPECT_EQ(filter->GetFilterType(), static_cast<unsigned>(type)) << "the filter knows its kind";
        }
    }
}

// The families on cores select their mode from the filter type.
TEST_F(BFilterFactoryTest, TypedFamiliesSelectTheirCoreMode) {
    // The cores have no common way to ask for the mode, so each row brings its own reader for the
    // class it expects.
    struct Case {
        std::int32_t type;
        std::function<int(BEffectBase*)> mode;
        int expected;
    };
    // Casting to a reference makes a wrong class throw std::bad_cast, which the test framework
    // reports as a failure, where a pointer cast would give null and crash on the call.
    const auto sv2 = [](BEffectBase* e) { return dynamic_cast<BFilterSV2&>(*e).GetCore().filterType(); };
    // Within a family the mode counts up from the family's first type: 25 is the fourth type from
    // 22, so mode 3. The last row reads the stored unity type instead of the core: 78 is stored as
    // 1.0, and 1.0 * 8 gives 8.
    const Case cases[] = {
        {40, sv2, 0},
        {41, sv2, 1},
        {42, sv2, 2},
        {22, [](BEffectBase* e) { return dynamic_cast<BFilterLadder&>(*e).GetCore().getFilterType(); }, 0},
        {25, [](BEffectBase* e) { return dynamic_cast<BFilterLadder&>(*e).GetCore().getFilterType(); }, 3},
        {48, [](BEffectBase* e) { return dynamic_cast<BFilterSV4&>(*e).GetCore().filterType(); }, 3},
        {59, [](BEffectBase* e) { return dynamic_cast<BFilterMultiSV&>(*e).GetCore().filterType(); }, 2},
        {66, [](BEffectBase* e) { return dynamic_cast<BFilterFormant&>(*e).GetCore().getFilterType(); }, 0},
        {67, [](BEffectBase* e) { return dynamic_cast<BFilterFormant&>(*e).GetCore().getFilterType(); }, 1},
        {78, [](BEffectBase* e) { return static_cast<int>(dynamic_cast<BFilterDJ&>(*e).getParameter(2) * 8.0f); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        BSoundObjContainer container;
        BEffectBase* effect = BEffectFactory::CreateFilter(c.type, container);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(c.mode(effect), c.expected);
    }
}

TEST_F(BFilterFactoryTest, TypesWithoutAClassBuildNothing) {
    // These values include the gaps between the ranges of the class table, such as 34 and 35
    // between 33 and 36, along with a negative type and values past the last row. Type 91 is left
    // out because it has its own test below.
    for (std::int32_t type : {-1, 0, 1, 5, 18, 20, 21, 34, 35, 38, 39, 43, 44, 49, 50, 55, 56, 60, 61, 64, 65, 68,
                              69, 79, 80, 81, 83, 84, 85, 89, 90, 92, 127, 128}) {
        SCOPED_TRACE(type);
        BSoundObjContainer container;
        // The container is filled first, so finding it empty afterwards proves that a refused type
        // clears the old object and does not merely leave an unused container as it was.
        ASSERT_NE(container.Create<BFilter1PoleLP>(), nullptr);
        EXPECT_EQ(BEffectFactory::CreateFilter(type, container), nullptr);
        EXPECT_EQ(container.object, nullptr) << "the container is left empty";
    }
}

// Older sets name the console equaliser as filter type 91; it builds that effect's class.
TEST_F(BFilterFactoryTest, ConsoleEqualiserTypeBuildsTheConsoleEqualiser) {
    BSoundObjContainer container;
    BEffectBase* effect = BEffectFactory::CreateFilter(BParFX::kConsoleEQSubtype, container);
    // The condition is known at compile time, but this function is not a template, so both
    // branches still have to compile. They do, because dynamic_cast from a polymorphic base to an
    // unrelated complete class is legal.
    if constexpr (std::is_base_of_v<BEffectBase, BEffectTRVGEQ>) {
        ASSERT_NE(effect, nullptr);
        EXPECT_NE(dynamic_cast<BEffectTRVGEQ*>(effect), nullptr);
    } else {
        // Taken while BEffectTRVGEQ does not derive from BEffectBase; once it does, the other
        // branch applies with no edit here.
        EXPECT_EQ(effect, nullptr) << "no effect object of the console equaliser's class yet";
    }
}

} // namespace
