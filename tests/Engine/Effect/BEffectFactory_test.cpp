// The effect class table: which class each place builds for an effect type, what it records in
// the container, and which slots get a processing object besides their edit object.
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectCoreCell.h"
#include "Engine/Effect/BEffectDYX.h"
#include "Engine/Effect/BEffectDist.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectGainer.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectShrevik.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BEffectYowlet.h"
#include "Engine/Effect/BSoundObjContainer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "../MultiTestPool.h"

namespace {

using Place = BEffectFactory::Place;

// Create takes its memory from BPoolMem::globalPoolMem, so the pool has to exist before the first
// test body runs. The suite-level setup runs once for the whole fixture, and the tests then share
// that one pool.
class EffectFactoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
};

// Exactly class T, not a class derived from it (the side-chain variants derive from the plain
// ones).
template <class T>
bool isExactly(const BSoundObj* object) {
    // The null test comes first because typeid on a dereferenced null pointer to a polymorphic
    // class throws std::bad_typeid. A dynamic_cast would be too weak here: it would also accept a
    // BEffectBoostaneSC where the plain BEffectBoostane is expected.
    return object != nullptr && typeid(*object) == typeid(T);
}

struct PlaceCase {
    const char* name;
    Place place;
    int type;
    // Handed to Create as its last argument. It decides the class only in the morph filter rows;
    // the other rows simply pass 2.
    int channels;
    // Null: the place builds nothing for the type.
    bool (*isClass)(const BSoundObj*);
    // Expected container.objectSize. Rows that build nothing hold 0, which is never compared
    // because the loop moves on before that check.
    std::size_t size;
};

// Turns the type check into a plain function pointer, so rows for unrelated classes fit in one
// array.
template <class T>
constexpr auto kIs = &isExactly<T>;

TEST_F(EffectFactoryTest, EachPlaceBuildsTheClassOfItsTable) {
    // The same type can give different classes by place: type 28 is the plain bus compressor for
    // group and output but the side-chain one for bus. A changed mapping needs its row changed
    // here, including the rows that expect nothing.
    const PlaceCase cases[] = {
        {"group compressor", Place::group, 2, 2, kIs<BEffectCompressor>, sizeof(BEffectCompressor)},
        {"group morph filter, no channels", Place::group, 5, 0, kIs<BEffectDYX<1>>, sizeof(BEffectDYX<1>)},
        {"group morph filter, mono", Place::group, 5, 1, kIs<BEffectDYX<1>>, sizeof(BEffectDYX<1>)},
        {"group morph filter, 10 channels", Place::group, 5, 10, kIs<BEffectDYX<10>>, sizeof(BEffectDYX<10>)},
        {"group morph filter, 11 channels runs the 12-channel one", Place::group, 5, 11, kIs<BEffectDYX<12>>,
         sizeof(BEffectDYX<12>)},
        {"group morph filter, 16 channels", Place::group, 5, 16, kIs<BEffectDYX<16>>, sizeof(BEffectDYX<16>)},
        {"group morph filter, 17 channels", Place::group, 5, 17, nullptr, 0},
        {"group surround panner", Place::group, 6, 2, kIs<BEffectSurroundPanner>, sizeof(BEffectSurroundPanner)},
        {"group distortion", Place::group, 11, 2, kIs<BEffectDist>, sizeof(BEffectDist)},
        {"group send levels", Place::group, 12, 2, kIs<BEffectSends>, sizeof(BEffectSends)},
        {"group Shrevik", Place::group, 13, 2, kIs<BEffectShrevik>, sizeof(BEffectShrevik)},
        {"group Yowlet", Place::group, 22, 2, kIs<BEffectYowlet>, sizeof(BEffectYowlet)},
        {"group bus compressor without key", Place::group, 28, 2, kIs<BEffectTRVGBusComp>, sizeof(BEffectTRVGBusComp)},
        {"group Swirlo", Place::group, 29, 2, nullptr, 0},
        {"group core DSP", Place::group, 32, 2, nullptr, 0},
        {"group Boostane", Place::group, 34, 2, nullptr, 0},
        {"group gainer", Place::group, 46, 2, nullptr, 0},
        {"bus morph filter", Place::bus, 5, 2, nullptr, 0},
        {"bus bus compressor with key", Place::bus, 28, 2, kIs<BEffectTRVGBusCompSC>, sizeof(BEffectTRVGBusCompSC)},
        {"bus transparent limiter with key", Place::bus, 33, 2, kIs<BEffectHilbertLimiterSC>,
         sizeof(BEffectHilbertLimiterSC)},
        {"bus Boostane with key", Place::bus, 34, 2, kIs<BEffectBoostaneSC>, sizeof(BEffectBoostaneSC)},
        {"bus core DSP", Place::bus, 32, 2, kIs<BEffectCoreCell>, sizeof(BEffectCoreCell)},
        {"bus gainer", Place::bus, 46, 2, kIs<BEffectGainer>, sizeof(BEffectGainer)},
        {"bus 35", Place::bus, 35, 2, nullptr, 0},
        {"bus 36", Place::bus, 36, 2, nullptr, 0},
        {"bus 47", Place::bus, 47, 2, nullptr, 0},
        {"output bus compressor without key", Place::output, 28, 2, kIs<BEffectTRVGBusComp>,
         sizeof(BEffectTRVGBusComp)},
        {"output Boostane without key", Place::output, 34, 2, kIs<BEffectBoostane>, sizeof(BEffectBoostane)},
        {"output morph filter", Place::output, 5, 2, nullptr, 0},
        {"send compressor", Place::send, 2, 2, nullptr, 0},
        {"send send levels", Place::send, 12, 2, nullptr, 0},
        {"send core DSP", Place::send, 32, 2, nullptr, 0},
        {"send gainer", Place::send, 46, 2, kIs<BEffectGainer>, sizeof(BEffectGainer)},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        BSoundObjContainer container;
        BEffectBase* effect = BEffectFactory::Create(c.place, c.type, 0, container, c.channels);
        // HasClass is not told the channel count, so it answers for the type alone. The 17-channel
        // morph filter row therefore expects true although Create returns null, while group type
        // 29 with 2 channels expects false.
        EXPECT_EQ(BEffectFactory::HasClass(c.place, c.type), c.isClass != nullptr || c.channels > 16);
        if (c.isClass == nullptr) {
            EXPECT_EQ(effect, nullptr);
            EXPECT_EQ(container.object, nullptr);
            continue;
        }
        // An assertion rather than an expectation, since the checks below dereference the effect;
        // a failure ends the test and skips the remaining rows.
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(container.object, effect);
        EXPECT_TRUE(c.isClass(effect));
        EXPECT_EQ(container.objectSize, c.size);
        EXPECT_EQ(effect->classId, BEffectBase::MakeClassId(c.type, 0));
        // Create leaves a new object inactive; setting the flag is a separate step for the caller.
        EXPECT_FALSE(container.active);
        // Only the morph filter rows pass this cast. The object must accept the requested count,
        // not just its own template count: 0 channels on BEffectDYX<1>, 11 on BEffectDYX<12>.
        if (const auto* dyx = dynamic_cast<const BEffectDYXBase*>(effect)) {
            EXPECT_TRUE(dyx->CanHandleNumChannels(c.channels)) << "the group's template fits it";
        }
    }
}

// The size is recorded even when the allocation fails, so a nonzero objectSize does not prove that
// an object exists; only the object pointer tells.
TEST_F(EffectFactoryTest, AnExhaustedPoolLeavesNoObjectButTheSizeOfTheClass) {
    // The rows cover classes that are constructed directly and classes that come from a pool
    // template, as both routes must fail in the same way. Create is called without a channel count
    // here, and the morph filter row shows that the default selects the 2-channel class.
    struct Case {
        const char* name;
        Place place;
        int type;
        std::size_t size;
    } cases[] = {
        {"constructed class", Place::group, 11, sizeof(BEffectDist)},
        {"constructed morph filter", Place::group, 5, sizeof(BEffectDYX<2>)},
        {"pool-template class", Place::group, 28, sizeof(BEffectTRVGBusComp)},
        {"pool-template side-chain class", Place::bus, 34, sizeof(BEffectBoostaneSC)},
    };
    BPoolMemInstance<PMThreadSync::None> empty;
    empty.SetFixed(true); // no arena, never grows
    BPoolMem* global = BPoolMem::globalPoolMem;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSoundObjContainer container;
        // The empty pool is installed for the Create call alone and the real one is restored
        // before any check. Nothing between the two assignments may leave the loop early, or the
        // global pointer would outlive the local pool it points to.
        BPoolMem::globalPoolMem = &empty;
        BEffectBase* effect = BEffectFactory::Create(c.place, c.type, 0, container);
        BPoolMem::globalPoolMem = global;
        EXPECT_EQ(effect, nullptr);
        EXPECT_EQ(container.object, nullptr);
        EXPECT_EQ(container.objectSize, c.size);
    }
}

TEST_F(EffectFactoryTest, ATypeWithoutClassLeavesTheContainerAsItWas) {
    BSoundObjContainer container;
    BEffectBase* held = BEffectFactory::Create(Place::bus, 46, 0, container);
    ASSERT_NE(held, nullptr);
    // Set by hand to mimic an object already in use, so that a reset of the flag by the next call
    // would show.
    container.active = true;
    // Type 2 has no class in the send place, so Create must find that out before it touches the
    // container. Clearing first would destroy the held gainer and leave nothing in its stead.
    EXPECT_EQ(BEffectFactory::Create(Place::send, 2, 0, container), nullptr);
    EXPECT_EQ(container.object, held) << "a published object is not destroyed for nothing";
    EXPECT_TRUE(container.active);
    EXPECT_EQ(container.objectSize, sizeof(BEffectGainer));
}

// The answer depends on place and type together: type 6 is false for bus but true for output.
// Having a class is not enough either, as group type 2 builds a compressor and still gets no
// processing object.
TEST_F(EffectFactoryTest, OnlyTheNamedSlotsRunTheirEditObjectAlone) {
    struct Case {
        Place place;
        int type;
        bool processing;
    } cases[] = {
        {Place::bus, 2, true},     {Place::bus, 6, false},    {Place::bus, 44, true},   {Place::bus, 45, false},
        {Place::bus, 5, false},    {Place::output, 6, true},  {Place::output, 45, false}, {Place::send, 46, true},
        {Place::send, 45, false},  {Place::send, 2, false},   {Place::group, 2, false},
    };
    // The rows carry no name, so the failure message prints the place as a number along with the
    // type.
    for (const Case& c : cases)
        EXPECT_EQ(BEffectFactory::HasProcessingObject(c.place, c.type), c.processing)
            << static_cast<int>(c.place) << " type " << c.type;
}

} // namespace
