/*
 * Builds effects and filters into BSoundObjContainer slots through AllocSoundObj and checks what
 * the slot then holds and what the global pool has handed out. A table of type-erased cases runs
 * one set of checks over many classes, and further tests cover occupied slots, a pool with no
 * memory and a constructor that throws. Pool use is compared as a difference around each step, so
 * earlier allocations don't matter. The global pool must exist before the first allocation, which
 * the suite set-up takes care of.
 */
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectEnsora.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectPlateReverb.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BEffectTape.h"
#include "Engine/Effect/BEffectTrans.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Filter/BFilterDJ.h"
#include "Engine/Filter/BFilterDaft.h"
#include "Engine/Filter/BFilterFormant.h"
#include "Engine/Filter/BFilterLadder.h"
#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterSV1.h"
#include "Engine/Filter/BFilterSV2.h"
#include "Engine/Filter/BFilterSV4.h"
#include "Engine/Filter/BFilterSV6.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "../MultiTestPool.h"

namespace {

class SoundObjAllocTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    // Reads through the global pointer at the moment of the call, so both readings of a comparison
    // must be taken while the same pool is installed.
    static std::uint64_t inUse() { return BPoolMem::globalPoolMem->GetBytesInUse(); }
};

// What one class's allocation must give: its own object, the size of its class, and its
// construction extras.
struct AllocCase {
    const char* name;
    std::function<BSoundObj*(BSoundObjContainer&)> alloc;
    std::size_t size;
    // Left empty for a class without extras; an empty std::function tests false, and the loop then
    // skips the call.
    std::function<void(BSoundObj&)> check = nullptr;
};

// The template argument is known only here, so the lambda captures the type in its body and
// sizeof(T) is stored as a plain number. That lets unrelated classes share one array.
template <class T>
AllocCase caseOf(const char* name, std::function<void(BSoundObj&)> check = nullptr) {
    return {name,
            [](BSoundObjContainer& c) -> BSoundObj* {
                // Two null pointers would compare equal here, so a failed allocation is caught by
                // the loop's own null check instead.
                T* made = AllocSoundObj<T>(c);
                // The object is a T, not just something of its size.
                EXPECT_EQ(dynamic_cast<T*>(c.object), made);
                return made;
            },
            sizeof(T), std::move(check)};
}

// The cast is to a reference, so an object that isn't a BEffectBase throws std::bad_cast rather
// than yielding null.
void takesKey(BSoundObj& o) { EXPECT_TRUE(dynamic_cast<BEffectBase&>(o).CanHaveExternalKey()); }

// The core embedded after the effect base has run its onInit().
template <class T>
void coreInitialised(BSoundObj& o) {
    EXPECT_TRUE(dynamic_cast<T&>(o).GetCore().isInitialised());
}

} // namespace

// Every class on a DSP core built through the one template: a fresh object in the container,
// the class size recorded, the active flag left alone, and the side-chain variants able to take
// a key (the limiter and Boostane ones through the flag their construction raises).
TEST_F(SoundObjAllocTest, EveryCoreClassIsBuiltWithItsExtras) {
    const AllocCase cases[] = {
        caseOf<BEffectTape>("Tape", coreInitialised<BEffectTape>),
        caseOf<BEffectTrans>("Trans",
                             [](BSoundObj& o) {
                                 // Initialised and at rest: suspended, silent until signal arrives.
                                 const auto& core = dynamic_cast<BEffectTrans&>(o).GetCore();
                                 EXPECT_TRUE(core.isSuspended());
                                 EXPECT_EQ(core.activeGain(), 0.0f);
                                 EXPECT_FALSE(core.isRamping());
                             }),
        caseOf<BEffectTRVGBusCompSC>("TRVGBusCompSC",
                                     [](BSoundObj& o) {
                                         EXPECT_TRUE(dynamic_cast<BEffectTRVGBusCompSC&>(o).IsCoreReady());
                                         takesKey(o);
                                     }),
        caseOf<BEffectSwirlo>("Swirlo"),
        caseOf<BEffectShimra>("Shimra"),
        caseOf<BEffectEnsora>("Ensora",
                              [](BSoundObj& o) {
                                  auto& fx = dynamic_cast<BEffectEnsora&>(o);
                                  // Written through the effect and read back from its core: 0.5
                                  // arriving at parameter 4 shows that the two are connected after
                                  // construction.
                                  EXPECT_TRUE(fx.setCachedParameter(4, 0.5f));
                                  EXPECT_FLOAT_EQ(fx.GetCore().getParameter(4), 0.5f) << "the core is live";
                                  EXPECT_FALSE(fx.CanHaveExternalKey());
                              }),
        caseOf<BEffectHilbertLimiterSC>("HilbertLimiterSC",
                                        [](BSoundObj& o) {
                                            auto& fx = dynamic_cast<BEffectHilbertLimiterSC&>(o);
                                            EXPECT_TRUE(fx.sideChain);
                                            takesKey(o);
                                        }),
        caseOf<BEffectHilbertLimiter>("HilbertLimiter without side chain",
                                      [](BSoundObj& o) {
                                          // Counterpart of the case above: the variant without
                                          // side chain must refuse a key, so the ability can't
                                          // come from something both variants share.
                                          EXPECT_FALSE(dynamic_cast<BEffectBase&>(o).CanHaveExternalKey());
                                      }),
        caseOf<BEffectBoostaneSC>("BoostaneSC",
                                  [](BSoundObj& o) {
                                      auto& fx = dynamic_cast<BEffectBoostaneSC&>(o);
                                      EXPECT_TRUE(fx.sideChain) << "set whether or not the core came up";
                                      // The core's parameter is read only when the core is ready;
                                      // the flag and the key are checked either way.
                                      if (fx.IsCoreReady()) {
                                          EXPECT_FLOAT_EQ(fx.GetCore().parameter(BEffectBoostane::kCentredParameter).m_fValue,
                                                          0.5f);
                                      }
                                      takesKey(o);
                                  }),
        caseOf<BEffectMirrinDelay>("MirrinDelay"),
        caseOf<BEffectPlateReverb>("PlateReverb", coreInitialised<BEffectPlateReverb>),
        caseOf<BFilterLadder>("Ladder"),
        caseOf<BFilterSV1>("SV1"),
        caseOf<BFilterSV2>("SV2"),
        caseOf<BFilterSV4>("SV4"),
        caseOf<BFilterSV6>("SV6"),
        caseOf<BFilterMultiSV>("MultiSV"),
        caseOf<BFilterDaft>("Daft"),
        caseOf<BFilterFormant>("Formant"),
        caseOf<BFilterDJ>("DJ"),
    };
    for (const AllocCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the inner scope opens, because the slot's destructor at the closing brace
        // is what must bring the count back to this value.
        const std::uint64_t before = inUse();
        {
            BSoundObjContainer slot;
            BSoundObj* made = c.alloc(slot);
            // A fatal check: null ends the whole test here, before the extras check dereferences
            // the pointer.
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(slot.object, made);
            EXPECT_EQ(slot.objectSize, c.size);
            EXPECT_FALSE(slot.active);
            EXPECT_NE(dynamic_cast<BEffectBase*>(made), nullptr);
            if (c.check)
                c.check(*made);
        }
        EXPECT_EQ(inUse(), before) << "releasing the container returns the block";
    }
}

// The container states an allocation meets.
TEST_F(SoundObjAllocTest, ActiveObjectsStayAndOthersAreReplaced) {
    {
        SCOPED_TRACE("active with an object: nothing changes, not even the size");
        BSoundObjContainer slot;
        BFilterSV1* held = AllocSoundObj<BFilterSV1>(slot);
        slot.active = true;
        // A marker that differs from the size of either filter, so a write of the size would show
        // even though the object stayed.
        slot.objectSize = 7;
        const std::uint64_t before = inUse();
        AllocSoundObj<BFilterSV2>(slot);
        EXPECT_EQ(slot.object, held);
        EXPECT_EQ(slot.objectSize, 7u);
        EXPECT_TRUE(slot.active);
        EXPECT_EQ(inUse(), before);
    }
    {
        SCOPED_TRACE("active without an object: one is built and the slot stays active");
        BSoundObjContainer slot;
        slot.active = true;
        EXPECT_NE(AllocSoundObj<BFilterDJ>(slot), nullptr);
        EXPECT_TRUE(slot.active);
        EXPECT_EQ(slot.objectSize, sizeof(BFilterDJ));
    }
    {
        SCOPED_TRACE("inactive with an object: replaced, the old block given back");
        BSoundObjContainer slot;
        BFilterSV1* old = AllocSoundObj<BFilterSV1>(slot);
        const std::uint64_t before = inUse();
        BFilterSV4* fresh = AllocSoundObj<BFilterSV4>(slot);
        ASSERT_NE(fresh, nullptr);
        // The old object is gone by now, so its pointer is only compared, never followed. The
        // addresses differ because the old block is still held while the new object is
        // constructed.
        EXPECT_NE(static_cast<BSoundObj*>(fresh), static_cast<BSoundObj*>(old));
        EXPECT_EQ(slot.objectSize, sizeof(BFilterSV4));
        // The reading already includes the old filter. With 1000 bytes in use and sizes of 300 and
        // 500, the result must be 1200; 1500 would mean the old block was kept.
        EXPECT_EQ(inUse(), before - sizeof(BFilterSV1) + sizeof(BFilterSV4));
    }
}

TEST_F(SoundObjAllocTest, ExhaustedPoolLeavesNoObjectButTheClassSize) {
    BPoolMemInstance<PMThreadSync::None> empty;
    empty.SetFixed(true); // no arena, never grows
    BPoolMem* global = BPoolMem::globalPoolMem;
    BPoolMem::globalPoolMem = &empty;
    BSoundObjContainer slot;
    BFilterDaft* made = AllocSoundObj<BFilterDaft>(slot);
    // Put back before any check and before the locals are destroyed, so the global pointer doesn't
    // outlive the local pool it was aimed at.
    BPoolMem::globalPoolMem = global;
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(slot.object, nullptr);
    // The size is recorded even though no memory was obtained, so a non-zero objectSize doesn't
    // prove that an object exists.
    EXPECT_EQ(slot.objectSize, sizeof(BFilterDaft));
}

namespace {

// A processing object whose construction fails half-way, after its base is built.
class FailingEffect : public BEffectPassThrough {
public:
    // The base is complete when this throws, so the language destroys the base but doesn't run
    // this class's own destructor. Giving back the memory is left to the allocating code.
    FailingEffect() { throw std::runtime_error("core refused"); }
};

} // namespace

// A constructor that throws used to leave its zeroed block allocated for good.
TEST_F(SoundObjAllocTest, ThrowingConstructorGivesItsBlockBackAndLeavesTheContainer) {
    BSoundObjContainer slot;
    BFilterSV1* held = AllocSoundObj<BFilterSV1>(slot);
    // Counted with the held filter in place, so an equal count afterwards means both that the
    // failed block was returned and that the filter's block wasn't.
    const std::uint64_t before = inUse();
    EXPECT_THROW(AllocSoundObj<FailingEffect>(slot), std::runtime_error);
    EXPECT_EQ(inUse(), before);
    EXPECT_EQ(slot.object, held);
    // Unlike the exhausted pool, a throwing constructor leaves the recorded size alone, so it
    // still matches the object that stayed.
    EXPECT_EQ(slot.objectSize, sizeof(BFilterSV1));
}
