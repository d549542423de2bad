// Applying the blocks of the effects on DSP cores: which core parameter each stored value
// reaches, with its conversion; the cache that keeps unchanged values from a core; the mode
// flags read back from the limiter and Boostane cores; the Mirrin delay's raw store by mode.
#include "../MultiTestPool.h"

#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectEnsora.h"
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectGlarvenReverb.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPlateReverb.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Effect/BEffectTape.h"
#include "Engine/Effect/BEffectTrans.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using Place = BEffectFactory::Place;

// Exactly this class, not one derived from it.
template <class T>
bool isA(const BSoundObj& o) {
    // typeid applied to a reference of a polymorphic class yields the run-time class, so a derived
    // object compares unequal here although a dynamic_cast to T would accept it.
    return typeid(o) == typeid(T);
}

// Builds effects through the factory and gives each test a slot to hold them. Most tests follow
// one path: build an object, fill a block, apply it with SetObj, then read the wrapper, its cache
// or its core.
class BParFXSetObjCoresTest : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, so the pool is set up before
    // any effect is created.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // A fresh object of the type's class, as a bus builds it (side-chain variants included).
    template <class T>
    T& build(std::int32_t type, Place place = Place::output) {
        // The slot belongs to the fixture and is used again by the next call. Treat a reference
        // from an earlier build as dead once another object has been built.
        BEffectBase* made = BEffectFactory::CreateCoreEffect(place, type, m_slot);
        auto* typed = dynamic_cast<T*>(made);
        // An ASSERT macro can't be used here because it returns without a value. The expectation
        // records the failure, and the throw below ends the test, since there is no object a
        // reference could be bound to.
        EXPECT_NE(typed, nullptr) << "type " << type;
        if (typed == nullptr)
            throw std::runtime_error("no object of the class");
        return *typed;
    }

    // Sets only the type; every other field keeps what the BParFX constructor gave it. A test
    // therefore has to fill in each field whose value it checks.
    static BParFX block(std::int32_t type) {
        BParFX fx;
        fx.effectType = type;
        return fx;
    }

    // GoogleTest makes a new fixture object for each test, so no effect is carried over from one
    // test to the next.
    BSoundObjContainer m_slot;
};

// ---- wrappers that pass every value on (parameter mirror) -------------------------------------

struct MirrorCase {
    const char* name;
    std::int32_t type;
    // Runs on a block whose effectType is already set, just before the block is applied.
    std::function<void(BParFX&)> fill;
    std::map<unsigned, float> expected; // every other index stays 0
    // Chooses where the result is read, from the wrapper's own parameters or from its core, so
    // that one loop can serve both kinds of effect.
    std::function<float(BEffectBase&, unsigned)> read;
    // One past the last index checked. It should cover the indices that must stay 0 as well, or a
    // value sent to a wrong place there goes unnoticed.
    unsigned numParameters;
};

// Reads the wrapper's own copy of a value. The cast is to a reference, so an object of the wrong
// class throws std::bad_cast instead of being read as something else.
template <class T>
std::function<float(BEffectBase&, unsigned)> readOf() {
    return [](BEffectBase& e, unsigned i) { return dynamic_cast<T&>(e).getParameter(i); };
}

// Like readOf, but goes past the wrapper to the core, which shows that a value has really been
// handed on.
template <class T>
std::function<float(BEffectBase&, unsigned)> readCoreOf() {
    return [](BEffectBase& e, unsigned i) { return dynamic_cast<T&>(e).GetCore().getParameter(i); };
}

// Within a case the plain values mostly differ from each other, so two fields exchanged on the way
// to their indices show up as two failures.
TEST_F(BParFXSetObjCoresTest, PassingWrappersTakeEachValueAtItsIndex) {
    const MirrorCase cases[] = {
        {"tape", BParFX::typeTape,
         [](BParFX& fx) {
             fx.tape.tape_gain = 0.1f;
             fx.tape.tape_warmth = 0.2f;
             fx.tape.tape_rolloff = 0.3f;
             fx.tape.switch1 = true;
         },
         {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 1.0f}}, readOf<BEffectTape>(), 4},
        {"Attakor, smooth stored as 2 is off", BParFX::typeTransient,
         [](BParFX& fx) {
             fx.trans.trans_atk = 0.1f;
             fx.trans.trans_sus = 0.2f;
             fx.trans.trans_gain = 0.3f;
             // Index 6 has no entry in the map below and must therefore stay 0. With mode 1, as in
             // the next case, the same index reads 1.0, so the mode is neither copied as a number
             // nor tested for being nonzero.
             fx.trans.mode = 2;
         },
         {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}}, readOf<BEffectTrans>(), 8},
        {"Attakor, smooth on", BParFX::typeTransient,
         [](BParFX& fx) {
             fx.trans.trans_atk = fx.trans.trans_sus = fx.trans.trans_gain = 0.5f;
             fx.trans.mode = 1;
         },
         {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {6, 1.0f}}, readOf<BEffectTrans>(), 8},
        {"feedback compressor, switches in stored order to 6, 8, 7", BParFX::typeFBComp,
         [](BParFX& fx) {
             auto& f = fx.fbComp;
             f.fbcomp_ingain = 0.1f;
             f.fbcomp_makeupgain = 0.2f;
             f.fbcomp_atk = 0.3f;
             f.fbcomp_rel = 0.4f;
             f.fbcomp_ratio = 0.5f;
             f.fbcomp_mix = 0.6f;
             f.fbcomp_kettlor_macro = 0.9f; // not in macro mode: unused
             // Only the second of the three switches is on. The 1.0 must then appear at index 8
             // while 6 and 7 stay 0, which fails if the switches are stored in plain ascending
             // order.
             f.switch1 = false;
             f.switch2 = true;
             f.sideChainOn = false;
         },
         {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}, {4, 0.5f}, {5, 0.6f}, {8, 1.0f}}, readOf<BEffectFBComp>(), 10},
        {"bus compressor, mix to 7, switches to 5 and 6", BParFX::typeBusComp,
         [](BParFX& fx) {
             auto& b = fx.busComp;
             b.trvgbcomp_threshold = 0.1f;
             b.trvgbcomp_makeup = 0.2f;
             b.trvgbcomp_attack = 0.3f;
             b.trvgbcomp_release = 0.4f;
             b.trvgbcomp_ratio = 0.5f;
             b.trvgbcomp_mix = 0.6f;
             // The first switch goes to index 5 and reads 1.0; the side-chain switch is off, so
             // index 6 is left out of the map and expected to be 0.
             b.switch1 = true;
             b.sideChainOn = false;
         },
         {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}, {4, 0.5f}, {7, 0.6f}, {5, 1.0f}},
         readOf<BEffectTRVGBusComp>(), 11},
        {"reverb, unclamped, mode as a number, 8 held at 1", BParFX::typeGlarvenReverb,
         [](BParFX& fx) {
             auto& g = fx.glarvenReverb;
             // The mode arrives at index 10 as 1.0. Index 8 also reads 1.0, but no field of the
             // block supplies it, so the fields after the low shelf do not simply continue by one.
             g.mode = 1;
             g.glr_revtime = 0.1f;
             g.glr_size = 0.2f;
             g.glr_damp = 0.3f;
             g.glr_mod = 0.4f;
             g.glr_diff = 0.5f;
             g.glr_predly = 0.6f;
             g.glr_highcut = 0.7f;
             // This value and the next lie outside 0 to 1 on purpose. They must come back as 1.5
             // and -0.5, which a limit anywhere between the block and the wrapper would prevent.
             g.glr_lowshelf = 1.5f;
             g.glr_stereo = -0.5f;
         },
         {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}, {4, 0.5f}, {5, 0.6f}, {6, 0.7f}, {7, 1.5f}, {8, 1.0f},
          {9, -0.5f}, {10, 1.0f}},
         readOf<BEffectGlarvenReverb>(), 11},
        {"plate reverb, 7 held at 1", BParFX::typePlateReverb,
         [](BParFX& fx) {
             // The field order says nothing about the indices here: decay goes to 1, predelay to
             // 0, and the low shelf, high damping and stereo values to 9, 10 and 13.
             auto& p = fx.plateReverb;
             p.pr_decay = 0.1f;
             p.pr_lowshelf = 0.2f;
             p.pr_hidamp = 0.3f;
             p.pr_predelay = 0.4f;
             p.pr_stereo = 0.5f;
         },
         {{1, 0.1f}, {9, 0.2f}, {10, 0.3f}, {0, 0.4f}, {13, 0.5f}, {7, 1.0f}}, readOf<BEffectPlateReverb>(), 14},
        {"Ensora, values into its core", BParFX::typeEnsora,
         [](BParFX& fx) {
             auto& e = fx.ensora;
             e.ensora_amount = 0.1f;
             e.ensora_rate = 0.2f;
             e.ensora_delay = 0.3f;
             e.ensora_voices = 0.4f;
             e.ensora_width = 0.5f;
             e.ensora_feedback = 0.6f;
             e.ensora_mix = 0.7f;
             e.switch1 = true;
             e.switch2 = false;
             // None of the ten indices is expected to read 3, so the mode does not reach the core
             // as its raw number.
             e.mode = 3;
         },
         {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}, {4, 0.5f}, {5, 0.6f}, {6, 0.0f}, {7, 1.0f}, {8, 0.7f}, {9, 1.0f}},
         readCoreOf<BEffectEnsora>(), 10},
    };
    // Each case creates its own effect in the shared slot, so the zeros expected at unlisted
    // indices are those of a new object and not leftovers of the case before.
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        BEffectBase* effect = BEffectFactory::CreateCoreEffect(Place::output, c.type, m_slot);
        // Must be an ASSERT, because the effect is dereferenced below.
        ASSERT_NE(effect, nullptr);
        BParFX fx = block(c.type);
        c.fill(fx);
        // The first argument is the engine; null is enough for these blocks, as their values need
        // no tempo.
        fx.SetObj(nullptr, effect);
        for (unsigned i = 0; i < c.numParameters; ++i) {
            // An index that is not in the map is compared with 0 rather than skipped, so a value
            // that lands in an additional place fails too.
            const auto it = c.expected.find(i);
            EXPECT_FLOAT_EQ(c.read(*effect, i), it != c.expected.end() ? it->second : 0.0f) << "index " << i;
        }
    }
}

// The edition identifier for the objects a scope builds.
class EditionScope {
public:
    // The initialiser list runs before the body, so the old identifier is saved before it is
    // overwritten.
    explicit EditionScope(int edition) : m_previous(BEffectFBComp::GetEditionIdentifier()) {
        BEffectFBComp::SetEditionIdentifier(edition);
    }
    // Runs at every exit from the scope, including an exception from build, so the setting, which
    // is shared by the whole class, does not leak into later tests.
    ~EditionScope() { BEffectFBComp::SetEditionIdentifier(m_previous); }
    // A copy would restore the identifier a second time, possibly after another scope has set a
    // new one.
    EditionScope(const EditionScope&) = delete;
    EditionScope& operator=(const EditionScope&) = delete;

private:
    int m_previous;
};

// In the drum-sampler edition the macro replaces the block's input and makeup; elsewhere the
// macro is unused.
TEST_F(BParFXSetObjCoresTest, FeedbackCompressorTakesInputAndMakeupFromTheMacroOnlyInTheDrumSamplerEdition) {
    BParFX fx = block(BParFX::typeFBComp);
    fx.fbComp.fbcomp_ingain = 0.1f;
    fx.fbComp.fbcomp_makeupgain = 0.2f;
    // Zero is a real macro position and not a sign for unset: in the drum-sampler edition it gives
    // an input of 0.408507 and a makeup of 0.592773 in place of 0.1 and 0.2.
    fx.fbComp.fbcomp_kettlor_macro = 0.0f;
    struct Case {
        int edition;
        float input, makeup;
    };
    // The same block serves both cases, so a difference in the results can only come from the
    // edition.
    for (const Case c : {Case{BEffectFBComp::kDrumSamplerEdition, 0.408507f, 0.592773f}, Case{0, 0.1f, 0.2f}}) {
        SCOPED_TRACE(c.edition);
        // Declared before the build and alive until the end of the iteration, so both creating the
        // object and applying the block see this edition.
        const EditionScope edition(c.edition);
        auto& comp = build<BEffectFBComp>(BParFX::typeFBComp);
        fx.SetObj(nullptr, &comp);
        // The wrapper and the core are checked separately: the macro's results must replace the
        // block's values in both, not only in what the wrapper reports.
        EXPECT_FLOAT_EQ(comp.getParameter(0), c.input);
        EXPECT_FLOAT_EQ(comp.getParameter(1), c.makeup);
        EXPECT_FLOAT_EQ(comp.GetCore().getParameter(0), c.input);
        EXPECT_FLOAT_EQ(comp.GetCore().getParameter(1), c.makeup);
    }
}

TEST_F(BParFXSetObjCoresTest, BusCompressorSideChainSwitchRoutesTheKeyOfTheBusVariant) {
    // The bus place is needed here, since the factory builds the side-chain variant there and the
    // plain class for a group.
    auto& comp = build<BEffectTRVGBusCompSC>(BParFX::typeBusComp, Place::bus);
    BParFX fx = block(BParFX::typeBusComp);
    fx.busComp.sideChainOn = true;
    fx.SetObj(nullptr, &comp);
    EXPECT_FLOAT_EQ(comp.getParameter(BEffectTRVGBusComp::kSideChainSwitch), 1.0f);
    EXPECT_TRUE(comp.HasExternalKey());
    // Applied to the same object, so this shows that clearing the switch takes the external key
    // away again, not merely that a new object starts without one.
    fx.busComp.sideChainOn = false;
    fx.SetObj(nullptr, &comp);
    EXPECT_FALSE(comp.HasExternalKey());
}

// The block lists the low band first and the core the high band first. For example the low-band
// gain 0.01 belongs at index 9, the high-band gain 0.10 at index 0, switch1 at 11 and switch2 at
// 2.
TEST_F(BParFXSetObjCoresTest, ConsoleEqualiserSetsTheCoreOnceAndMirrorsByCoreIndex) {
    auto& eq = build<BEffectTRVGEQ>(BParFX::typeConsoleEQ);
    BParFX fx = block(BParFX::typeConsoleEQ);
    auto& e = fx.consoleEQ;
    // Each value is the field's position in hundredths, so a wrong reading tells directly which
    // field has arrived.
    e.trvgeq_lf_gain = 0.01f;
    e.trvgeq_lf_freq = 0.02f;
    e.switch1 = true;
    e.trvgeq_lmf_gain = 0.04f;
    e.trvgeq_lmf_freq = 0.05f;
    e.trvgeq_lmf_q = 0.06f;
    e.trvgeq_hmf_gain = 0.07f;
    e.trvgeq_hmf_freq = 0.08f;
    e.trvgeq_hmf_q = 0.09f;
    e.trvgeq_hf_gain = 0.10f;
    e.trvgeq_hf_freq = 0.11f;
    e.switch2 = false;
    fx.SetObj(nullptr, &eq);
    // The core and the stored values agree by core index, high band first; 12..15 stay unset.
    const float byIndex[] = {0.10f, 0.11f, 0.0f, 0.07f, 0.08f, 0.09f, 0.04f, 0.05f, 0.06f, 0.01f, 0.02f, 1.0f,
                             0.0f,  0.0f,  0.0f, 0.0f};
    // The stored values are checked over all 16 indices, but the core only below kNumMirrored, the
    // range in which the two are expected to agree.
    for (unsigned i = 0; i < 16; ++i) {
        // The core reports natural values; its normalised ones are what the block set.
        if (i < BEffectTRVGEQ::kNumMirrored) {
            EXPECT_FLOAT_EQ(static_cast<float>(eq.GetCore().normalizedValue(i)), byIndex[i]) << "core index " << i;
        }
        EXPECT_FLOAT_EQ(eq.getParameter(i), byIndex[i]) << "stored index " << i;
    }
}

// ---- the cached rule ---------------------------------------------------------------------------

BParFX swirloBlock() {
    // Apart from the unset index 10, each value here gives something other than 0. That matters
    // because a new object's cache holds 0 and would keep a first zero from being sent.
    BParFX fx;
    fx.effectType = BParFX::typeSwirlo;
    auto& s = fx.swirlo;
    s.swirlo_rate = 0.4f;
    s.swirlo_center = 0.11f;
    s.swirlo_spread = 0.12f;
    s.swirlo_feedback = 0.13f;
    s.swirlo_mix = 0.14f;
    // The count is scaled from the range 2 to 12 onto 0 to 1, so 7 notches become (7 - 2) / 10 =
    // 0.5 at core index 1.
    s.numNotches = 7;
    s.swirlo_amount = 0.15f;
    s.swirlo_stereo = 0.16f;
    s.swirlo_modmix = 0.17f;
    s.switch1 = s.switch2 = s.switch3 = true;
    return fx;
}

TEST_F(BParFXSetObjCoresTest, SwirloTakesEachValueAtItsIndexAndNothingTwice) {
    auto& swirlo = build<BEffectSwirlo>(BParFX::typeSwirlo);
    BParFX fx = swirloBlock();
    fx.SetObj(nullptr, &swirlo);
    auto& core = swirlo.GetCore();
    // The keys are core indices, which do not follow the field order: the rate, set first in the
    // block, ends at 8, and the spread at 15.
    const std::map<unsigned, float> expected = {{4, 0.11f}, {15, 0.12f}, {3, 0.13f}, {6, 0.14f}, {1, 0.5f},
                                                {5, 0.15f}, {7, 0.16f},  {9, 0.17f}, {0, 1.0f},  {2, 1.0f},
                                                {14, 1.0f}, {8, 0.4f},   {10, 0.0f}};
    for (const auto& [index, value] : expected)
        EXPECT_FLOAT_EQ(core.getParameter(index), value) << "index " << index;

    // Mark every parameter: what is sent again overwrites its mark.
    constexpr float kMark = 0.123f;
    // Written straight into the core, past the wrapper, so the cache still holds the block's
    // values and the next application finds nothing changed.
    for (unsigned i = 0; i < 16; ++i)
        core.setParameter(i, kMark);
    fx.SetObj(nullptr, &swirlo);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(core.getParameter(i), kMark) << "sent again: index " << i;

    // One changed field must send one value. Index 8 takes the new rate, while the centre at index
    // 4 still carries its mark.
    fx.swirlo.swirlo_rate = 0.6f;
    fx.SetObj(nullptr, &swirlo);
    EXPECT_FLOAT_EQ(core.getParameter(8), 0.6f) << "a new rate is sent";
    EXPECT_FLOAT_EQ(core.getParameter(4), kMark);
}

// The cache starts at 0, so a first value of 0 counts as unchanged and is not sent. Whatever the
// core held before then stays in force, here a feedback of 0.7.
TEST_F(BParFXSetObjCoresTest, FreshSwirloKeepsItsOwnValueForAFirstZero) {
    auto& swirlo = build<BEffectSwirlo>(BParFX::typeSwirlo);
    swirlo.GetCore().setParameter(3, 0.7f); // the core's own initial feedback
    BParFX fx = swirloBlock();
    fx.swirlo.swirlo_feedback = 0.0f;
    fx.SetObj(nullptr, &swirlo);
    EXPECT_FLOAT_EQ(swirlo.GetCore().getParameter(3), 0.7f);
    // A nonzero value of the same block does arrive, which shows that the block was applied and
    // only the zero was held back.
    EXPECT_FLOAT_EQ(swirlo.GetCore().getParameter(4), 0.11f);
}

TEST_F(BParFXSetObjCoresTest, CachedValuesReachTheCoreLimitedAndTheCacheAsGiven) {
    struct Row {
        const char* name;
        std::function<void(BParFX&)> change;
        unsigned index;
        // These two differ when a value is out of range: a mix of 1.5 reaches the core as 1.0, but
        // the cache keeps 1.5 so that the next comparison is made with the value as given.
        float core, cache;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The notch count is limited while it is converted, so its cache also stays within 0 to 1: a
    // count of 40 gives 1.0 in both columns. The mix is cached first and limited only for the
    // core.
    const Row rows[] = {
        {"notch count 0", [](BParFX& fx) { fx.swirlo.numNotches = 0; }, 1, 0.0f, 0.0f},
        {"notch count 2", [](BParFX& fx) { fx.swirlo.numNotches = 2; }, 1, 0.0f, 0.0f},
        {"notch count 12", [](BParFX& fx) { fx.swirlo.numNotches = 12; }, 1, 1.0f, 1.0f},
        {"notch count 40", [](BParFX& fx) { fx.swirlo.numNotches = 40; }, 1, 1.0f, 1.0f},
        {"mix above 1", [](BParFX& fx) { fx.swirlo.swirlo_mix = 1.5f; }, 6, 1.0f, 1.5f},
        {"mix below 0", [](BParFX& fx) { fx.swirlo.swirlo_mix = -0.25f; }, 6, 0.0f, -0.25f},
        {"mix not a number", [nan](BParFX& fx) { fx.swirlo.swirlo_mix = nan; }, 6, 0.0f, nan},
    };
    // Every row needs a new object, because a cache filled by the row before would decide whether
    // this row's value is sent.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& swirlo = build<BEffectSwirlo>(BParFX::typeSwirlo);
        BParFX fx = swirloBlock();
        row.change(fx);
        fx.SetObj(nullptr, &swirlo);
        EXPECT_FLOAT_EQ(swirlo.GetCore().getParameter(row.index), row.core);
        // NaN compares unequal even to itself, so the float comparison would fail on a correct
        // result and this case needs its own check.
        if (std::isnan(row.cache))
            EXPECT_TRUE(std::isnan(swirlo.getCachedParameter(row.index)));
        else
            EXPECT_FLOAT_EQ(swirlo.getCachedParameter(row.index), row.cache);
    }

    // A NaN never equals the cache: it is sent on every application.
    auto& swirlo = build<BEffectSwirlo>(BParFX::typeSwirlo);
    auto& core = swirlo.GetCore();
    BParFX fx = swirloBlock();
    fx.swirlo.swirlo_mix = nan;
    fx.SetObj(nullptr, &swirlo);
    // Changes the core behind the cache. If the second application skipped the mix, 0.5 would
    // remain; since it is sent again, the core is back at the 0.0 that a NaN is turned into.
    core.setParameter(6, 0.5f);
    fx.SetObj(nullptr, &swirlo);
    EXPECT_FLOAT_EQ(core.getParameter(6), 0.0f);
}

TEST_F(BParFXSetObjCoresTest, ShimraConvertsPitchStepAndSelectors) {
    struct Row {
        const char* name;
        // The pitch step is divided by 96 and limited to 0 to 1, so 48 gives 0.5, 120 gives 1.0
        // and -3 gives 0. The two modes are divided by 2 and the chord by 23.
        std::int32_t pitchStep, mode1, mode2, chord;
        float pitch, first, second, third;
    };
    const Row rows[] = {
        {"middle", 48, 1, 2, 23, 0.5f, 0.5f, 1.0f, 1.0f},
        {"pitch step 120", 120, 2, 1, 1, 1.0f, 1.0f, 0.5f, 1.0f / 23.0f},
        {"negative pitch step", -3, 1, 1, 2, 0.0f, 0.5f, 0.5f, 2.0f / 23.0f},
    };
    // The first two rows have the modes the other way round, so exchanging indices 12 and 13 would
    // be noticed.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& shimra = build<BEffectShimra>(BParFX::typeShimra);
        auto& core = shimra.GetCore();
        core.setParameter(2, 0.3f); // shows a first 0 left alone
        BParFX fx = block(BParFX::typeShimra);
        auto& s = fx.shimra;
        s.shimra_amount = 0.01f;
        s.shimra_voices = 0.03f;
        s.shimra_width = 0.04f;
        s.shimra_damping = 0.05f;
        s.shimra_feedback = 0.06f;
        s.switch1 = true;
        s.shimra_mix = 0.08f;
        s.shimra_detune = 0.09f;
        s.shimra_offset = 0.10f;
        s.pitchStep = row.pitchStep;
        s.mode1 = row.mode1;
        s.mode2 = row.mode2;
        s.chord = row.chord;
        fx.SetObj(nullptr, &shimra);
        // With a pitch step of -3 the converted value is 0, which the new cache already holds.
        // Index 2 then keeps the 0.3 written above instead of going to 0.
        const std::map<unsigned, float> expected = {
            {0, 0.01f}, {2, row.pitch == 0.0f ? 0.3f : row.pitch}, {3, 0.03f}, {4, 0.04f}, {5, 0.05f},
            {6, 0.06f}, {7, 1.0f}, {8, 0.08f}, {9, 0.09f}, {10, 0.10f}, {12, row.first}, {13, row.second},
            {11, row.third}};
        for (const auto& [index, value] : expected)
            EXPECT_FLOAT_EQ(core.getParameter(index), value) << "index " << index;
    }
}

// ---- mode flags read back from the core -------------------------------------------------------

TEST_F(BParFXSetObjCoresTest, LimiterSwitchIsSentAndReadBackOnlyWhenItChanges) {
    {
        SCOPED_TRACE("switch set, applied twice");
        // The first application sends 1.0 to index 3, differing from the empty cache, and the flag
        // is then taken from what the core reports.
        auto& limiter = build<BEffectHilbertLimiterSC>(BParFX::typeHilbertLimiter, Place::bus);
        BParFX fx = block(BParFX::typeHilbertLimiter);
        fx.hilbertLimiter.hilbertlimiter_threshold = 0.2f;
        fx.hilbertLimiter.hilbertlimiter_release = 0.3f;
        fx.hilbertLimiter.hilbertlimiter_ceiling = 0.4f;
        fx.hilbertLimiter.sideChainOn = true;
        fx.SetObj(nullptr, &limiter);
        auto& core = limiter.GetCore();
        EXPECT_FLOAT_EQ(core.getParameter(0), 0.2f);
        EXPECT_FLOAT_EQ(core.getParameter(1), 0.3f);
        EXPECT_FLOAT_EQ(core.getParameter(2), 0.4f);
        EXPECT_FLOAT_EQ(core.getParameter(3), 1.0f);
        EXPECT_TRUE(limiter.modeFlag);

        core.setParameter(3, 0.0f); // a second read-back would clear the flag
        fx.SetObj(nullptr, &limiter);
        EXPECT_FLOAT_EQ(core.getParameter(3), 0.0f) << "not sent again";
        EXPECT_TRUE(limiter.modeFlag) << "not read back again";
    }
    {
        SCOPED_TRACE("switch clear on a fresh object");
        auto& limiter = build<BEffectHilbertLimiter>(BParFX::typeHilbertLimiter);
        // The core reports index 3 as on or off, so 0.9 reads as 1.0 below. Setting it makes both
        // omissions visible: sending the cleared switch would turn it to 0, and reading it back
        // would set modeFlag.
        limiter.GetCore().setParameter(3, 0.9f);
        BParFX fx = block(BParFX::typeHilbertLimiter);
        fx.hilbertLimiter.sideChainOn = false;
        fx.SetObj(nullptr, &limiter);
        EXPECT_FLOAT_EQ(limiter.GetCore().getParameter(3), 1.0f) << "never sent";
        EXPECT_FALSE(limiter.modeFlag) << "never read back";
    }
}

TEST_F(BParFXSetObjCoresTest, BoostaneConvertsMixAndSelectorsAndReadsItsModeBack) {
    auto& boostane = build<BEffectBoostaneSC>(BParFX::typeBoostane, Place::bus);
    auto& core = boostane.GetCore();
    // What reached a core index: its record's normalised value (getParameter reads many of them
    // back in their natural units).
    auto sent = [&](unsigned index) { return static_cast<float>(core.parameter(index).m_fValue); };
    BParFX fx = block(BParFX::typeBoostane);
    auto& b = fx.boostane;
    b.boostane_input_trim = 0.1f;
    b.boostane_saturation = 0.2f;
    b.boostane_character = 0.3f;
    b.boostane_attack = 0.4f;
    b.boostane_release = 0.5f;
    b.boostane_compressor = 0.6f;
    // The mix is reversed on its way to index 18: 0.25 arrives there as 1 - 0.25 = 0.75. The
    // compressor amount above is not reversed but goes to two indices, 44 and 21.
    b.boostane_mix = 0.25f;
    b.sideChainOn = true;
    // Covers the three known selectors and an unknown one. 0, 1 and 2 become 1.0, 0.5 and 0.0,
    // while 5 becomes -1, which the core receives limited to 0.
    const std::int32_t selectors[] = {0, 1, 2, 5};
    std::copy(std::begin(selectors), std::end(selectors), std::begin(b.switches));
    core.setParameter(15, 0.4f); // selector 2 sends 0.0, which a fresh cache already holds
    fx.SetObj(nullptr, &boostane);

    // Index 15 still shows the 0.4 written beforehand, because the 0.0 for selector 2 was not
    // sent.
    const std::map<unsigned, float> expected = {{25, 0.1f}, {49, 0.2f}, {52, 0.3f}, {4, 0.4f}, {3, 0.5f},
                                                {44, 0.6f}, {21, 0.6f}, {18, 0.75f}, {10, 1.0f}, {5, 1.0f},
                                                {12, 0.5f}, {15, 0.4f}, {11, 0.0f},  {20, 0.5f}};
    for (const auto& [index, value] : expected)
        EXPECT_FLOAT_EQ(sent(index), value) << "index " << index;
    EXPECT_FLOAT_EQ(boostane.getCachedParameter(12), -1.0f) << "an unknown selector is cached as -1 (slot 12, core index 11)";
    EXPECT_TRUE(boostane.modeFlag);

    // Overwrites the core but not the cache, so this value survives only if the unknown selector
    // is left out of the second application.
    core.setParameter(11, 0.3f);
    fx.SetObj(nullptr, &boostane);
    EXPECT_FLOAT_EQ(sent(11), 0.3f) << "-1 equals the cache and is not sent again";
}

// ---- the Mirrin delay's raw store ---------------------------------------------------------------

BParFX mirrinBlock(std::int32_t model, float timeMs) {
    BParFX fx;
    fx.effectType = BParFX::typeMirrinDelay;
    auto& m = fx.mirrinDelay;
    m.model = model;
    m.mrd_time = timeMs;
    // With synchronisation off, mrd_time is taken as milliseconds.
    m.noteValue_time.synchronised = false;
    m.mrd_feedback = 0.05f;
    m.mrd_locut = 0.02f;
    m.mrd_hicut = 0.03f;
    // From here on each value is used once, so a number found in the raw store identifies the
    // field it came from, even under a model that should have ignored it.
    m.mrd_saturation = 0.77f;
    m.mrd_tapeage = 0.78f;
    m.mrd_tapeflutter = 0.79f;
    m.mrd_quality = 0.80f;
    m.mrd_depth = 0.81f;
    m.mrd_rate = 0.82f;
    m.mrd_bbdtype = 0.83f;
    m.mrd_diffamount = 0.84f;
    m.mrd_diffsize = 0.85f;
    m.mrd_diffmovement = 0.86f;
    // All switches are on, so a model that stores its own switch shows 1.0 at that index, and a
    // switch of another model stored by mistake shows up as well.
    m.switch1 = m.switch2 = m.switch3 = m.switch4 = true;
    return fx;
}

TEST_F(BParFXSetObjCoresTest, MirrinDelayStoresWhatItsModeTakes) {
    // Stored whatever the model is. The time comes first: 500 ms over 2000 ms gives 0.25 at index
    // 10.
    const std::map<int, float> common = {{10, 0.25f}, {5, 0.05f}, {2, 0.02f}, {3, 0.03f}, {7, 1.0f}};
    struct Row {
        std::int32_t model;
        std::map<int, float> own;
    };
    // Index 89 holds the model divided by 5, so model 3 gives 0.6. Model 7 is outside the known
    // range and adds nothing of its own, leaving index 89 at 0 and only the common values stored.
    const Row rows[] = {
        {0, {{89, 0.0f}, {92, 0.81f}, {91, 0.82f}, {93, 1.0f}, {90, 0.77f}}},
        {1, {{89, 0.2f}, {95, 0.83f}, {97, 0.81f}, {96, 0.82f}, {98, 1.0f}}},
        {2, {{89, 0.4f}, {103, 1.0f}, {100, 0.78f}, {102, 0.79f}, {101, 0.77f}}},
        {3, {{89, 0.6f}, {104, 0.80f}, {106, 0.81f}, {105, 0.82f}, {107, 1.0f}}},
        {4, {{89, 0.8f}, {112, 1.0f}, {109, 0.84f}, {110, 0.85f}, {111, 0.86f}}},
        {7, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        auto& delay = build<BEffectMirrinDelay>(BParFX::typeMirrinDelay);
        BParFX fx = mirrinBlock(row.model, 500.0f);
        fx.SetObj(nullptr, &delay);
        // Goes through the whole raw store, so the fields that belong to other models are checked
        // for absence too.
        for (int i = 0; i < OV::DSP::FXFDelay::kNumRawParameters; ++i) {
            float want = 0.0f;
            if (auto it = row.own.find(i); it != row.own.end())
                want = it->second;
            if (auto it = common.find(i); it != common.end())
                want = it->second;
            EXPECT_FLOAT_EQ(delay.GetCore().getRawParameter(i), want) << "index " << i;
        }
    }
}

TEST_F(BParFXSetObjCoresTest, MirrinDelayTimeGoesOverHalfTheLongestTime) {
    struct Row {
        const char* name;
        // Milliseconds in the plain rows; in the synced row the same field holds the number of
        // beats.
        float ms;
        bool synced;
        float want;
    };
    // The divisor is 2000 ms, so 3000 ms would be 1.5 and is limited to 1.0. Two beats at 120 bpm
    // last 1000 ms and give 0.5.
    const Row rows[] = {
        {"500 ms", 500.0f, false, 0.25f},
        {"3000 ms", 3000.0f, false, 1.0f},
        {"two beats at 120", 2.0f, true, 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& delay = build<BEffectMirrinDelay>(BParFX::typeMirrinDelay);
        BParFX fx = mirrinBlock(0, row.ms);
        if (row.synced) {
            float count = row.ms;
            // Must follow mirrinBlock, which turns synchronisation off. Were the 2 still read as
            // milliseconds, the result would be 0.001 and not 0.5.
            fx.mirrinDelay.noteValue_time.setNoteValue2(9, count); // one beat per unit
        }
        fx.SetObj(nullptr, &delay); // no engine: 120 bpm
        EXPECT_FLOAT_EQ(delay.GetCore().getRawParameter(10), row.want);
    }
}

// ---- which class each place builds ---------------------------------------------------------------

TEST_F(BParFXSetObjCoresTest, EachPlaceBuildsItsClassWithTheClassSize) {
    struct Row {
        Place place;
        std::int32_t type;
        // Points to an instance of isA, so a side-chain class built where the plain one belongs is
        // rejected.
        bool (*is)(const BSoundObj&);
        std::size_t size;
    };
    // The place matters as well as the type: the feedback and bus compressors, the limiter and the
    // Boostane appear twice, with their SC class on a bus and their plain class on a group or
    // output.
    const Row rows[] = {
        {Place::group, BParFX::typeTape, isA<BEffectTape>, sizeof(BEffectTape)},
        {Place::group, BParFX::typeTransient, isA<BEffectTrans>, sizeof(BEffectTrans)},
        {Place::group, BParFX::typeFBComp, isA<BEffectFBComp>, sizeof(BEffectFBComp)},
        {Place::group, BParFX::typeConsoleEQ, isA<BEffectTRVGEQ>, sizeof(BEffectTRVGEQ)},
        {Place::group, BParFX::typeBusComp, isA<BEffectTRVGBusComp>, sizeof(BEffectTRVGBusComp)},
        {Place::bus, BParFX::typeFBComp, isA<BEffectFBCompSC>, sizeof(BEffectFBCompSC)},
        {Place::bus, BParFX::typeBusComp, isA<BEffectTRVGBusCompSC>, sizeof(BEffectTRVGBusCompSC)},
        {Place::bus, BParFX::typeHilbertLimiter, isA<BEffectHilbertLimiterSC>,
         sizeof(BEffectHilbertLimiterSC)},
        {Place::bus, BParFX::typeBoostane, isA<BEffectBoostaneSC>, sizeof(BEffectBoostaneSC)},
        {Place::output, BParFX::typeHilbertLimiter, isA<BEffectHilbertLimiter>,
         sizeof(BEffectHilbertLimiter)},
        {Place::output, BParFX::typeBoostane, isA<BEffectBoostane>, sizeof(BEffectBoostane)},
        {Place::bus, BParFX::typeSwirlo, isA<BEffectSwirlo>, sizeof(BEffectSwirlo)},
        {Place::bus, BParFX::typeShimra, isA<BEffectShimra>, sizeof(BEffectShimra)},
        {Place::bus, BParFX::typeEnsora, isA<BEffectEnsora>, sizeof(BEffectEnsora)},
        {Place::send, BParFX::typeGlarvenReverb, isA<BEffectGlarvenReverb>, sizeof(BEffectGlarvenReverb)},
        {Place::send, BParFX::typePlateReverb, isA<BEffectPlateReverb>, sizeof(BEffectPlateReverb)},
        {Place::send, BParFX::typeMirrinDelay, isA<BEffectMirrinDelay>, sizeof(BEffectMirrinDelay)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // A local slot instead of the fixture's, so that object and objectSize can only come from
        // this one call.
        BSoundObjContainer slot;
        BEffectBase* made = BEffectFactory::CreateCoreEffect(row.place, row.type, slot);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(slot.object, made);
        EXPECT_TRUE(row.is(*made));
        EXPECT_EQ(slot.objectSize, row.size);
    }
    // For these types the factory returns null on a group and must leave the slot empty, so a
    // caller can rely on either sign that there is no effect.
    for (std::int32_t type : {29, 30, 31, 33, 34, 41, 42, 43}) {
        BSoundObjContainer slot;
        EXPECT_EQ(BEffectFactory::CreateCoreEffect(Place::group, type, slot), nullptr) << type;
        EXPECT_EQ(slot.object, nullptr);
    }
}

} // namespace
