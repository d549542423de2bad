// Applying the blocks of the classic effects (dynamics, morph filter, saturation, lo-fi, stereo,
// distortion, amplifier, pedal and cabinet models, gainer) to their effect objects: the values
// each object holds afterwards, and what a processing object or voice copy takes over from it.
#include "../MultiTestPool.h"

#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BEffectBrennik.h"
#include "Engine/Effect/BEffectCabinet.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectCubrel.h"
#include "Engine/Effect/BEffectDYX.h"
#include "Engine/Effect/BEffectDist.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectFerrox.h"
#include "Engine/Effect/BEffectGainer.h"
#include "Engine/Effect/BEffectHarrik.h"
#include "Engine/Effect/BEffectInverter.h"
#include "Engine/Effect/BEffectLimiter.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectLynsk.h"
#include "Engine/Effect/BEffectRotator.h"
#include "Engine/Effect/BEffectShaper.h"
#include "Engine/Effect/BEffectShrevik.h"
#include "Engine/Effect/BEffectStereo.h"
#include "Engine/Effect/BEffectStrumel.h"
#include "Engine/Effect/BEffectTolmar.h"
#include "Engine/Effect/BEffectYowlet.h"
#include "Engine/Effect/BSoundObjContainer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Fixture shared by the tests here. A test makes a block with blockOf, lets build create the
// matching effect object through the factory, applies the block with SetObj and then reads the
// object's fields directly. The helpers are public because the checks in the model table reach
// them through a plain SetObjClassicTest reference; protected members would not be accessible that
// way from a derived test class.
class SetObjClassicTest : public ::testing::Test {
public:
    // GoogleTest calls this once, before the first fixture of the suite is constructed, so the
    // pool call comes ahead of every container and effect object used below.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // The object a bus builds for the block's type, initialised at `rate`.
    template <class T>
    T* build(const BParFX& fx, float rate = 44100.0f, BSoundObjContainer* into = nullptr) {
        // Without an explicit container the object goes into the fixture's own holder. Tests that
        // compare two objects side by side pass a separate container for each; tests that build
        // repeatedly into the holder finish with one object before building the next.
        BSoundObjContainer& container = into != nullptr ? *into : m_holder;
        // The cast yields null both when the factory returns nothing and when it returns another
        // class, so a wrong type mapping shows up as a null result here.
        auto* object = dynamic_cast<T*>(BEffectFactory::Create(BEffectFactory::Place::bus, fx.effectType,
                                                               fx.filterType, container));
        // ASSERT macros return without a value and so cannot be used in a function that returns a
        // pointer. The failure is recorded here, and the callers stop on null with their own
        // ASSERT_NE.
        EXPECT_NE(object, nullptr);
        if (object != nullptr)
            object->Initialize(rate);
        return object;
    }

    // The object built for the block with the block applied to it; null when none could be built.
    template <class T>
    T* applied(BParFX& fx) {
        // Uses build's defaults, 44100 Hz and the fixture's holder. The block is taken by
        // non-const reference because SetObj is called on it directly.
        T* object = build<T>(fx);
        if (object != nullptr)
            fx.SetObj(nullptr, object);
        return object;
    }

    // Sets only the effect type; everything else keeps what the BParFX constructor gives it.
    // Several expectations below rest on those defaults, such as the inverter's phase being off.
    static BParFX blockOf(std::int32_t type) {
        BParFX fx;
        fx.effectType = type;
        return fx;
    }

private:
    // Private, so the test bodies, which are derived classes, cannot use it directly and go
    // through build. GoogleTest constructs a new fixture for each test, so no object is carried
    // over from one test to the next.
    BSoundObjContainer m_holder;
};

// For some effect types SetObj must do nothing at all, not even apply the common level and bypass.
// A limiter stands in as the target because it has fields in which a stray write would be visible.
TEST_F(SetObjClassicTest, TypesWithoutBodyLeaveTheObjectAlone) {
    BParFX limiter = blockOf(BParFX::typeLimiter);
    auto* lim = build<BEffectLimiter>(limiter);
    ASSERT_NE(lim, nullptr);
    // These starting values differ from what the block below would write: level 0.75 against 0.25,
    // and input gain 3.0 against the 4.0 that 12 dB would give. Any write therefore changes a
    // checked value.
    lim->SetOutLevel(0.75f);
    lim->inputGain = 3.0f;
    // Cleared by hand so that a raised flag can only come from the SetObj calls in the loop.
    lim->coefficientsChanged = false;
    for (std::int32_t type : {35, 36, 47}) {
        // The block starts as a limiter and gets limiter values; only afterwards is its type
        // switched. The values are thus really present, and the type alone decides that they are
        // ignored.
        BParFX fx = blockOf(BParFX::typeLimiter);
        fx.outputLevel = 0.25f;
        fx.bypass = true;
        fx.limiter.lim_in_gain = 12.0f;
        fx.effectType = type;
        fx.SetObj(nullptr, lim);
        EXPECT_FLOAT_EQ(lim->outLevel, 0.75f) << type;
        EXPECT_FALSE(lim->bypass) << type;
        EXPECT_FLOAT_EQ(lim->inputGain, 3.0f) << type;
        EXPECT_FALSE(lim->coefficientsChanged) << type;
    }
}

// The setter turns decibels into a factor and milliseconds into a per-sample coefficient. The
// expected gains double every 6 dB, so 12 dB is exactly 4.0; the usual 10^(dB/20) would give about
// 3.981 and miss the tolerance of 1e-5.
TEST_F(SetObjClassicTest, LimiterDerivesGainAndReleaseAtItsOwnRate) {
    struct Case {
        const char* name;
        float gainDb, releaseMs, rate;
        // The coefficient is ln 2 divided by the release length in samples, with a minimum of one
        // sample. 10 ms at 48000 Hz is 480 samples, giving 0.693147 / 480, while 0.01 ms at 44100
        // Hz is 0.441 samples and is raised to 1.
        float linearGain, releaseCoef;
    } cases[] = {
        {"release 0 counts as one sample", 0.0f, 0.0f, 44100.0f, 1.0f, 0.693147f},
        {"release below a sample", -6.0f, 0.01f, 44100.0f, 0.5f, 0.693147f},
        {"10 ms at 48 kHz", 6.0f, 10.0f, 48000.0f, 2.0f, 0.693147f / 480.0f},
        {"12 dB, 100 ms at 44.1 kHz", 12.0f, 100.0f, 44100.0f, 4.0f, 0.693147f / 4410.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BParFX fx = blockOf(BParFX::typeLimiter);
        fx.limiter.lim_in_gain = c.gainDb;
        fx.limiter.lim_release = c.releaseMs;
        // The rate has to be set before the block is applied, since the release coefficient is
        // computed from the object's rate during SetObj.
        auto* lim = build<BEffectLimiter>(fx, c.rate);
        ASSERT_NE(lim, nullptr);
        // A value other than 1.0, so that the check after SetObj proves the gain state is put back
        // to unity rather than merely left alone.
        lim->gainState = 0.3f;
        fx.SetObj(nullptr, lim);
        EXPECT_TRUE(lim->coefficientsChanged);
        // The values as entered are kept next to the derived ones, unclamped: a release of 0 is
        // still stored as 0 even though its coefficient counts as one sample.
        EXPECT_FLOAT_EQ(lim->inputGainDb, c.gainDb);
        EXPECT_FLOAT_EQ(lim->releaseMs, c.releaseMs);
        EXPECT_NEAR(lim->inputGain, c.linearGain, 1e-5f);
        EXPECT_FLOAT_EQ(lim->gainState, 1.0f);
        EXPECT_FLOAT_EQ(lim->releaseCoef, c.releaseCoef);
    }
}

TEST_F(SetObjClassicTest, MorphFilterClampsMorphAndWetAndLeavesTheChangedFlag) {
    struct Case {
        float morph, dry;
        float heldMorph, heldWet;
    } cases[] = {
        {0.25f, 0.25f, 0.25f, 0.75f},
        {1.5f, -0.5f, 1.0f, 1.0f},
        {-0.2f, 1.3f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        BParFX fx = blockOf(BParFX::typeMorphFilter);
        fx.dyx.morph = c.morph;
        fx.dyx.dry = c.dry;
        fx.dyx.linearPhase = true;
        // The map id lives in the block itself, not in its dyx part, yet ends up in the same
        // object as the other morph settings.
        fx.morphMapId = 7;
        BSoundObjContainer container;
        // Created directly rather than through build, because the morph filter is requested for a
        // group and with a channel count, neither of which build passes on.
        auto* dyx = dynamic_cast<BEffectDYXBase*>(
            BEffectFactory::Create(BEffectFactory::Place::group, fx.effectType, 0, container, 4));
        ASSERT_NE(dyx, nullptr);
        EXPECT_EQ(dyx->GetDYXChannels(), 4);
        // The object accepts exactly the channel count it was created for; a smaller count is
        // refused as well.
        EXPECT_TRUE(dyx->CanHandleNumChannels(4));
        EXPECT_FALSE(dyx->CanHandleNumChannels(2));
        fx.SetObj(nullptr, dyx);
        EXPECT_FLOAT_EQ(dyx->morph, c.heldMorph) << c.morph;
        EXPECT_FLOAT_EQ(dyx->wet, c.heldWet) << c.dry;
        EXPECT_EQ(dyx->morphMapIdx, 7);
        EXPECT_TRUE(dyx->linearPhase);
        // Unlike the other effects checked for this flag here, the morph filter's new values take
        // effect without it being raised. Code that waits for the flag would not notice a change
        // of morph.
        EXPECT_FALSE(dyx->coefficientsChanged);
    }
}

// Shape is limited to the range up to 1 and halved into shapeCoef: 0.001 gives 0.0005, and 3.0 is
// cut to 1 and gives 0.5. Modes 1 and 2 also produce a drive coefficient, marked by driveValid;
// mode 0 leaves it at 0 and invalid.
TEST_F(SetObjClassicTest, SaturationCoefficientsByMode) {
    struct Case {
        const char* name;
        int mode;
        float shape;
        float shapeCoef, driveCoef;
        // Neutral depends on the mode: in mode 0 it is a shape of exactly 0, where even 0.001 ends
        // it, while in mode 1 it is the lower end, -1, and the middle of the range is already
        // active.
        bool driveValid, neutral;
    } cases[] = {
        {"classic at 0 is neutral", 0, 0.0f, 0.0f, 0.0f, false, true},
        {"classic off 0", 0, 0.001f, 0.0005f, 0.0f, false, false},
        {"drums at -1 is neutral, no drive", 1, -1.0f, -0.5f, 0.0f, true, true},
        {"drums halfway", 1, 0.0f, 0.0f, 25.0f, true, false},
        {"enhanced beyond the range clamps", 2, 3.0f, 0.5f, 127.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BParFX fx = blockOf(BParFX::typeSaturation);
        fx.shaper.type = c.mode;
        fx.shaper.shape = c.shape;
        auto* sh = build<BEffectShaper>(fx);
        ASSERT_NE(sh, nullptr);
        fx.SetObj(nullptr, sh);
        EXPECT_TRUE(sh->coefficientsChanged);
        EXPECT_EQ(sh->mode, c.mode);
        EXPECT_FLOAT_EQ(sh->shapeCoef, c.shapeCoef);
        EXPECT_FLOAT_EQ(sh->driveCoef, c.driveCoef);
        EXPECT_EQ(sh->driveValid, c.driveValid);
        EXPECT_EQ(sh->neutral, c.neutral);
    }
}

// A change of mode clears the running state, while applying the same mode again must not, or each
// repeated parameter update would interrupt the sound.
TEST_F(SetObjClassicTest, SaturationResetsOnlyWhenItsModeChanges) {
    BParFX fx = blockOf(BParFX::typeSaturation);
    fx.outputLevel = 0.5f;
    auto* sh = build<BEffectShaper>(fx);
    ASSERT_NE(sh, nullptr);
    // The reset shows in the signal state and the levels jumping to their targets.
    auto markRunning = [sh] {
        // Puts the object into a state it would have in the middle of playback. The current level
        // of 0.9 differs from the block's 0.5, so a jump to the target can be told from no change.
        sh->hasSignal = true;
        sh->outLevelCur = 0.9f;
    };
    // The block's mode is 0 and so is that of the newly built object, so even the first
    // application counts as unchanged.
    markRunning();
    fx.SetObj(nullptr, sh);
    EXPECT_TRUE(sh->hasSignal) << "mode 0 as before: no reset";

    fx.shaper.type = 2;
    fx.SetObj(nullptr, sh);
    EXPECT_FALSE(sh->hasSignal) << "0 to 2 resets";
    EXPECT_FLOAT_EQ(sh->outLevelCur, 0.5f);
    // The mode in force before the change is remembered, here 0 after going to 2.
    EXPECT_EQ(sh->previousMode, 0);

    // Marked again because the reset just cleared the state; without this the next check could not
    // tell a second reset from the first.
    markRunning();
    fx.SetObj(nullptr, sh);
    EXPECT_TRUE(sh->hasSignal) << "the same block again: no reset";
    EXPECT_FLOAT_EQ(sh->outLevelCur, 0.9f);
}

// The same object takes several blocks in a row, so the later steps also check what is kept from
// the earlier ones. Bits is a share of 16: 0.5 means 8 bits and 2^8 = 256 levels.
TEST_F(SetObjClassicTest, LoFiReductionsAndTheirSteps) {
    BParFX fx = blockOf(BParFX::typeLoFi);
    fx.lofi.bits = 0.5f;
    fx.lofi.downSample = 0.3f;
    fx.lofi.noiseColor = 0.5f;
    fx.lofi.noiseLevel = 0.2f;
    auto* lf = build<BEffectLoFi>(fx, 44100.0f);
    ASSERT_NE(lf, nullptr);
    fx.SetObj(nullptr, lf);
    EXPECT_TRUE(lf->coefficientsChanged);
    EXPECT_TRUE(lf->bitReduction);
    EXPECT_FLOAT_EQ(lf->levels, 256.0f);
    EXPECT_FLOAT_EQ(lf->levelsInv, 1.0f / 256.0f);
    EXPECT_TRUE(lf->rateReduction);
    // The hold step is the number of input samples per held value, 1 / downSample, so 0.3 gives
    // 3.333.
    EXPECT_NEAR(lf->holdStep, 3.3333333f, 1e-4f) << "fractional steps without shIsInteger";
    // The target equals the current step right after applying, so the new step is not approached
    // gradually.
    EXPECT_FLOAT_EQ(lf->holdStepTarget, lf->holdStep);
    EXPECT_FLOAT_EQ(lf->noiseCoef, 0.55f);
    EXPECT_FLOAT_EQ(lf->noiseLevel, 0.2f);

    // Bits at 1: no reduction, and the level count of the last one stays.
    fx.lofi.bits = 1.0f;
    // With integer steps the fraction is cut off, not rounded, and both the current step and its
    // target are cut.
    fx.lofi.shIsInteger = true;
    fx.SetObj(nullptr, lf);
    EXPECT_FALSE(lf->bitReduction);
    EXPECT_FLOAT_EQ(lf->levels, 256.0f);
    EXPECT_FLOAT_EQ(lf->bits, 1.0f);
    EXPECT_TRUE(lf->integerSteps);
    EXPECT_FLOAT_EQ(lf->holdStep, 3.0f) << "3.333 truncated";
    EXPECT_FLOAT_EQ(lf->holdStepTarget, 3.0f);

    // A tiny rate holds at most 50 Hz; a rate of 1 switches off and keeps the step.
    fx.lofi.bits = 0.01f;
    // A downSample of 0 would make 1 / downSample infinite. The 50 Hz bound limits the step to
    // 44100 / 50 = 882 samples. Likewise 0.01 * 16 is only 0.16 bits, which is raised to one bit
    // and so two levels.
    fx.lofi.downSample = 0.0f;
    fx.SetObj(nullptr, lf);
    EXPECT_FLOAT_EQ(lf->levels, 2.0f) << "at least one bit";
    EXPECT_FLOAT_EQ(lf->holdStep, 882.0f);
    fx.lofi.downSample = 1.0f;
    fx.SetObj(nullptr, lf);
    EXPECT_FALSE(lf->rateReduction);
    // While the reduction is off the old step remains in the field, so rateReduction must be read
    // before holdStep means anything; the same holds for bitReduction and levels.
    EXPECT_FLOAT_EQ(lf->holdStep, 882.0f);
    EXPECT_FLOAT_EQ(lf->rate, 1.0f);
}

// Negative drive or damping means "keep the present value", so a block can change the type alone.
// Damping lowers the filter's cutoff: 0.5 gives 0.8 here, and the copy test below has 1.0 giving
// 0.6, both matching 1 - 0.4 * damping.
TEST_F(SetObjClassicTest, DistortionNegativeValuesKeepDriveAndDamping) {
    BParFX fx = blockOf(BParFX::typeDistortion);
    fx.distortion.drive = 0.6f;
    fx.distortion.damping = 0.5f;
    fx.distortion.type = 0;
    auto* dist = build<BEffectDist>(fx);
    ASSERT_NE(dist, nullptr);
    fx.SetObj(nullptr, dist);
    const BEffectDist::DampingFilter& damping = dist->GetDampingFilter();
    EXPECT_TRUE(dist->coefficientsChanged);
    EXPECT_FLOAT_EQ(dist->drive, 0.6f);
    EXPECT_FLOAT_EQ(damping.GetCurCutoffUnity(), 0.8f);
    EXPECT_FLOAT_EQ(damping.GetSmoothCutoffUnity(), 0.8f) << "no glide to the new cutoff";
    EXPECT_FLOAT_EQ(damping.GetCurQUnity(), 0.0f);
    // Held by value, so it still has the first design when the coefficients are compared after the
    // second block.
    const BZCoef1Pole designed = damping.GetCoefficients();
    EXPECT_NE(designed.b0, 0.0f) << "designed for the cutoff";

    fx.distortion.drive = -0.1f;
    fx.distortion.damping = -0.2f;
    fx.distortion.type = 1;
    // Cleared so that the next check shows the second block raising the flag itself, even though
    // its drive and damping are ignored.
    dist->coefficientsChanged = false;
    fx.SetObj(nullptr, dist);
    EXPECT_TRUE(dist->coefficientsChanged);
    EXPECT_FLOAT_EQ(dist->drive, 0.6f);
    EXPECT_EQ(dist->type, 1) << "the type still applies";
    EXPECT_FLOAT_EQ(damping.GetCurCutoffUnity(), 0.8f);
    EXPECT_FLOAT_EQ(damping.GetCoefficients().b0, designed.b0);
}

// Effects whose values are mostly handed over as they are. The objects are built one after another
// in the fixture's holder, and each one is fully checked before the next is built.
TEST_F(SetObjClassicTest, PlainValuesReachTheirFields) {
    BParFX inverter = blockOf(BParFX::typeInverter);
    inverter.inverter.panorama = true;
    auto* inv = build<BEffectInverter>(inverter);
    ASSERT_NE(inv, nullptr);
    inverter.SetObj(nullptr, inv);
    EXPECT_TRUE(inv->coefficientsChanged);
    // Only panorama was set in the block, so phase staying false shows that the two switches are
    // not mixed up.
    EXPECT_FALSE(inv->phase);
    EXPECT_TRUE(inv->panorama);

    BParFX stereo = blockOf(BParFX::typeStereoModeller);
    stereo.stereoSpread.stereo = -0.5f;
    stereo.stereoSpread.stereo_pan = 0.3f;
    stereo.stereoSpread.pseudo = true;
    auto* st = build<BEffectStereo>(stereo);
    ASSERT_NE(st, nullptr);
    stereo.SetObj(nullptr, st);
    EXPECT_TRUE(st->coefficientsChanged);
    // The one value in this block that is converted on the way: a stereo setting of -0.5 arrives
    // as a spread coefficient of 0.25, while pan and pseudo pass unchanged.
    EXPECT_FLOAT_EQ(st->spreadCoef, 0.25f);
    EXPECT_FLOAT_EQ(st->pan, 0.3f);
    EXPECT_TRUE(st->pseudo);

    BParFX gainer = blockOf(BParFX::typeGainer);
    gainer.gainer.gain = 0.4f;
    gainer.dryOutputLevel = 0.5f;
    auto* g = build<BEffectGainer>(gainer);
    ASSERT_NE(g, nullptr);
    gainer.SetObj(nullptr, g);
    EXPECT_FLOAT_EQ(g->gain, 0.4f);
    // The current gain matches the target at once, so the object does not begin with a ramp from
    // an older gain.
    EXPECT_FLOAT_EQ(g->gainCur, 0.4f);
    EXPECT_FLOAT_EQ(g->dryLevel, 0.5f) << "the long header";
    EXPECT_TRUE(g->CanDoDryWet());

    BParFX shrevik = blockOf(BParFX::typeShrevik);
    shrevik.shrevik = {};
    shrevik.shrevik.shr_tone = 0.1f;
    shrevik.shrevik.shr_drive = 0.2f;
    shrevik.shrevik.shr_bass = 0.3f;
    shrevik.shrevik.shr_bright = 0.4f;
    shrevik.shrevik.shr_clean = 0.5f;
    auto* sv = build<BEffectShrevik>(shrevik);
    ASSERT_NE(sv, nullptr);
    shrevik.SetObj(nullptr, sv);
    EXPECT_TRUE(sv->coefficientsChanged);
    EXPECT_FLOAT_EQ(sv->tone, 0.1f);
    EXPECT_FLOAT_EQ(sv->drive, 0.2f);
    EXPECT_FLOAT_EQ(sv->bass, 0.3f);
    EXPECT_FLOAT_EQ(sv->bright, 0.4f);
    EXPECT_FLOAT_EQ(sv->clean, 0.5f);
    // Tone and drive are held twice. SetObj writes both copies, and the second keeps the block's
    // value while the first may be modulated.
    EXPECT_FLOAT_EQ(sv->currentTone, 0.1f);
    EXPECT_FLOAT_EQ(sv->currentDrive, 0.2f);
    // The processing's modulated tone touches only its own value.
    sv->SetShrevikInt(0.9f, 0.9f, 0.9f, 0.9f, 0.9f, BEffectShrevik::kMaskTone);
    EXPECT_FLOAT_EQ(sv->tone, 0.9f);
    EXPECT_FLOAT_EQ(sv->drive, 0.2f);
    EXPECT_FLOAT_EQ(sv->currentTone, 0.1f);
}

// Each model's setter gets the block's values in its own order; distinct values show a swap.
TEST_F(SetObjClassicTest, ModelSettersReceiveTheirValuesInOrder) {
    // One row per model. fill sets the effect type and the values of a default block, and check
    // then builds the object, applies the block and reads the values back. The concrete effect
    // class is named only inside check, so one loop serves all models.
    struct Case {
        const char* name;
        std::function<void(BParFX&)> fill;
        std::function<void(SetObjClassicTest&, BParFX&)> check;
    };
    const Case cases[] = {
        {"compressor",
         [](BParFX& f) {
             f.effectType = BParFX::typeCompressor;
             f.compressor.threshold = -20.0f;
             f.compressor.ratio = 0.25f;
             f.compressor.comp_attack = 5.0f;
             f.compressor.comp_decay = 300.0f;
             f.compressor.model = 2;
             f.compressor.stereoLink = true;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectCompressor>(f);
             // Inside these lambdas a failed ASSERT leaves only the lambda, so the loop goes on to
             // the remaining models.
             ASSERT_NE(e, nullptr);
             const auto& v = e->GetValues();
             EXPECT_FLOAT_EQ(v.threshold, -20.0f);
             EXPECT_FLOAT_EQ(v.ratio, 0.25f);
             EXPECT_FLOAT_EQ(v.attack, 5.0f);
             // The block's decay is the object's release.
             EXPECT_FLOAT_EQ(v.release, 300.0f);
             EXPECT_EQ(v.model, 2);
             EXPECT_TRUE(v.stereoLink);
             EXPECT_TRUE(e->coefficientsChanged); // the setter marks its new coefficients
         }},
        {"rotator",
         [](BParFX& f) {
             f.effectType = BParFX::typeRotator;
             // Clearing the model's part first gives every member not set below a value of zero or
             // false, which the checks for unset switches in other rows rely on.
             f.rotator = {};
             f.rotator.rt_speed = 1.0f;
             f.rotator.rt_balance = 0.2f;
             f.rotator.rt_accel_hi = 0.3f;
             f.rotator.rt_accel_lo = 0.4f;
             f.rotator.rt_distance = 0.5f;
             f.rotator.rt_mix = 0.6f;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectRotator>(f);
             ASSERT_NE(e, nullptr);
             const auto& v = e->GetValues();
             EXPECT_FLOAT_EQ(v.speed, 1.0f);
             EXPECT_FLOAT_EQ(v.balance, 0.2f);
             // Hi and lo in the block correspond to treble and bass acceleration in the object;
             // the unequal values 0.3 and 0.4 would expose an exchange.
             EXPECT_FLOAT_EQ(v.trebleAcceleration, 0.3f);
             EXPECT_FLOAT_EQ(v.bassAcceleration, 0.4f);
             EXPECT_FLOAT_EQ(v.distance, 0.5f);
             EXPECT_FLOAT_EQ(v.wet, 0.6f);
         }},
        {"Strumel",
         [](BParFX& f) {
             f.effectType = BParFX::typeStrumel;
             f.strumel = {};
             f.strumel.sm_volume = 0.1f;
             f.strumel.sm_treble = 0.2f;
             f.strumel.sm_mid = 0.3f;
             f.strumel.sm_bass = 0.4f;
             f.strumel.bright = true;
             f.strumel.mono = true;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectStrumel>(f);
             ASSERT_NE(e, nullptr);
             const auto& v = e->GetValues();
             EXPECT_FLOAT_EQ(v.volume, 0.1f);
             EXPECT_FLOAT_EQ(v.treble, 0.2f);
             EXPECT_FLOAT_EQ(v.mid, 0.3f);
             EXPECT_FLOAT_EQ(v.bass, 0.4f);
             EXPECT_TRUE(v.bright);
             // The switch is inverted on the way: the block says mono, the object holds
             // polyphonic.
             EXPECT_FALSE(v.polyphonic) << "a mono block is not polyphonic";
         }},
        {"Harrik",
         [](BParFX& f) {
             f.effectType = BParFX::typeHarrik;
             f.harrik = {};
             f.harrik.voicing = true;
             f.harrik.hk_prevolume = 0.1f;
             f.harrik.hk_master = 0.2f;
             f.harrik.hk_presence = 0.3f;
             f.harrik.hk_treble = 0.4f;
             f.harrik.hk_mid = 0.5f;
             f.harrik.hk_bass = 0.6f;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectHarrik>(f);
             ASSERT_NE(e, nullptr);
             const auto& v = e->GetValues();
             EXPECT_TRUE(v.voicing);
             EXPECT_FLOAT_EQ(v.preAmp, 0.1f);
             EXPECT_FLOAT_EQ(v.master, 0.2f);
             EXPECT_FLOAT_EQ(v.presence, 0.3f);
             EXPECT_FLOAT_EQ(v.treble, 0.4f);
             EXPECT_FLOAT_EQ(v.mid, 0.5f);
             EXPECT_FLOAT_EQ(v.bass, 0.6f);
             EXPECT_FALSE(v.mono);
         }},
        {"Tolmar",
         [](BParFX& f) {
             f.effectType = BParFX::typeTolmar;
             f.tolmar = {};
             // Only the second of the three voicing switches is on, so a shift by one position
             // would turn on a neighbour and fail.
             f.tolmar.voicing2 = true;
             f.tolmar.mono = true;
             f.tolmar.tl_pregainrhythm = 0.1f;
             f.tolmar.tl_pregainlead = 0.2f;
             f.tolmar.tl_bass = 0.3f;
             f.tolmar.tl_mid = 0.4f;
             f.tolmar.tl_treble = 0.5f;
             f.tolmar.tl_postgain = 0.6f;
             f.tolmar.tl_resonance = 0.7f;
             f.tolmar.tl_presence = 0.8f;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectTolmar>(f);
             ASSERT_NE(e, nullptr);
             const auto& v = e->GetValues();
             EXPECT_FALSE(v.leadChannel);
             EXPECT_FALSE(v.voicing1);
             EXPECT_TRUE(v.voicing2);
             EXPECT_FALSE(v.voicing3);
             EXPECT_FLOAT_EQ(v.rhythm, 0.1f);
             EXPECT_FLOAT_EQ(v.lead, 0.2f);
             EXPECT_FLOAT_EQ(v.bass, 0.3f);
             EXPECT_FLOAT_EQ(v.mid, 0.4f);
             EXPECT_FLOAT_EQ(v.treble, 0.5f);
             EXPECT_FLOAT_EQ(v.postGain, 0.6f);
             EXPECT_FLOAT_EQ(v.resonance, 0.7f);
             EXPECT_FLOAT_EQ(v.presence, 0.8f);
             EXPECT_TRUE(v.mono);
         }},
        {"Cubrel",
         [](BParFX& f) {
             f.effectType = BParFX::typeCubrel;
             f.cubrel = {};
             f.cubrel.cu_normalvolume = 0.1f;
             f.cubrel.cu_brilliantvolume = 0.2f;
             f.cubrel.cu_bass = 0.3f;
             f.cubrel.cu_treble = 0.4f;
             f.cubrel.cu_tonecut = 0.5f;
             f.cubrel.cu_tremolospeed = 0.6f;
             f.cubrel.cu_tremolodepth = 0.7f;
             f.cubrel.mono = true;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectCubrel>(f);
             ASSERT_NE(e, nullptr);
             const auto& v = e->GetValues();
             EXPECT_FLOAT_EQ(v.normalVolume, 0.1f);
             EXPECT_FLOAT_EQ(v.brilliantVolume, 0.2f);
             EXPECT_FLOAT_EQ(v.bass, 0.3f);
             EXPECT_FLOAT_EQ(v.treble, 0.4f);
             EXPECT_FLOAT_EQ(v.toneCut, 0.5f);
             EXPECT_FLOAT_EQ(v.tremoloSpeed, 0.6f);
             EXPECT_FLOAT_EQ(v.tremoloDepth, 0.7f);
             EXPECT_TRUE(v.mono);
         }},
        {"Ferrox",
         [](BParFX& f) {
             f.effectType = BParFX::typeFerrox;
             f.ferrox = {};
             f.ferrox.channelSwitch = true;
             f.ferrox.fe_prenormal = 0.1f;
             f.ferrox.fe_preoverdrive = 0.2f;
             f.ferrox.fe_master = 0.3f;
             f.ferrox.fe_presence = 0.4f;
             f.ferrox.fe_depth = 0.5f;
             f.ferrox.fe_treble = 0.6f;
             f.ferrox.fe_mid = 0.7f;
             f.ferrox.fe_bass = 0.8f;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectFerrox>(f);
             ASSERT_NE(e, nullptr);
             const auto& v = e->GetValues();
             EXPECT_TRUE(v.channelSwitch);
             EXPECT_FLOAT_EQ(v.preAmpNormal, 0.1f);
             EXPECT_FLOAT_EQ(v.preAmpOverdrive, 0.2f);
             // The object is checked with bass before treble, the reverse of the block's order, so
             // copying member by member in block order would exchange 0.8 and 0.6.
             EXPECT_FLOAT_EQ(v.bass, 0.8f);
             EXPECT_FLOAT_EQ(v.mid, 0.7f);
             EXPECT_FLOAT_EQ(v.treble, 0.6f);
             EXPECT_FLOAT_EQ(v.master, 0.3f);
             EXPECT_FLOAT_EQ(v.presence, 0.4f);
             EXPECT_FLOAT_EQ(v.depth, 0.5f);
             EXPECT_FALSE(v.mono);
         }},
        {"Lynsk",
         [](BParFX& f) {
             f.effectType = BParFX::typeLynsk;
             f.lynsk = {};
             f.lynsk.ly_volume = 0.1f;
             f.lynsk.ly_distortion = 0.2f;
             f.lynsk.ly_filter = 0.3f;
             f.lynsk.ly_bass = 0.4f;
             f.lynsk.ly_balls = 0.5f;
             f.lynsk.ly_treble = 0.6f;
             f.lynsk.ly_tone = 0.7f;
             f.lynsk.mono = true;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectLynsk>(f);
             ASSERT_NE(e, nullptr);
             const auto& v = e->GetValues();
             EXPECT_FLOAT_EQ(v.volume, 0.1f);
             EXPECT_FLOAT_EQ(v.distortion, 0.2f);
             EXPECT_FLOAT_EQ(v.filter, 0.3f);
             EXPECT_FLOAT_EQ(v.bass, 0.4f);
             EXPECT_FLOAT_EQ(v.balls, 0.5f);
             EXPECT_FLOAT_EQ(v.treble, 0.6f);
             EXPECT_FLOAT_EQ(v.tone, 0.7f);
             EXPECT_TRUE(v.mono);
         }},
        {"Brennik",
         [](BParFX& f) {
             f.effectType = BParFX::typeBrennik;
             f.brennik = {};
             f.brennik.bk_volume = 0.1f;
             f.brennik.bk_tone = 0.2f;
             f.brennik.bk_drive = 0.3f;
             f.brennik.bk_bass = 0.4f;
             f.brennik.bk_mid = 0.5f;
             f.brennik.bk_treble = 0.6f;
             f.brennik.mono = true;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectBrennik>(f);
             ASSERT_NE(e, nullptr);
             const auto& v = e->GetValues();
             EXPECT_FLOAT_EQ(v.volume, 0.1f);
             EXPECT_FLOAT_EQ(v.tone, 0.2f);
             EXPECT_FLOAT_EQ(v.drive, 0.3f);
             EXPECT_FLOAT_EQ(v.bass, 0.4f);
             EXPECT_FLOAT_EQ(v.mid, 0.5f);
             EXPECT_FLOAT_EQ(v.treble, 0.6f);
             EXPECT_TRUE(v.mono);
         }},
        {"Yowlet",
         [](BParFX& f) {
             f.effectType = BParFX::typeYowlet;
             f.yowlet.yw_pedal = 0.35f;
             f.yowlet.mono = true;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectYowlet>(f);
             ASSERT_NE(e, nullptr);
             EXPECT_FLOAT_EQ(e->GetValues().pedal, 0.35f);
             EXPECT_TRUE(e->GetValues().mono);
         }},
        {"cabinet",
         [](BParFX& f) {
             f.effectType = BParFX::typeCabinet;
             f.cabinet.cb_size = 0.1f;
             f.cabinet.cb_air = 0.2f;
             // A negative treble must come through with its sign, not be limited to 0..1.
             f.cabinet.cb_treble = -0.3f;
             f.cabinet.cb_bass = 0.4f;
             f.cabinet.cabinetType = 5;
         },
         [](SetObjClassicTest& t, BParFX& f) {
             auto* e = t.applied<BEffectCabinet>(f);
             ASSERT_NE(e, nullptr);
             const auto& v = e->GetValues();
             EXPECT_FLOAT_EQ(v.size, 0.1f);
             EXPECT_FLOAT_EQ(v.air, 0.2f);
             EXPECT_FLOAT_EQ(v.treble, -0.3f);
             EXPECT_FLOAT_EQ(v.bass, 0.4f);
             EXPECT_EQ(v.cabinetType, 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BParFX fx;
        // Set before fill, so every model is applied with a level other than its own values; fill
        // may still overwrite anything in the block.
        fx.outputLevel = 0.5f;
        c.fill(fx);
        c.check(*this, fx);
    }
}

// What the audio side's copy into a processing object (or a voice's refresh) takes over.
TEST_F(SetObjClassicTest, CopiesTakeTheAppliedSettingsFromObjectsOfTheirOwnClass) {
    BParFX fx = blockOf(BParFX::typeDistortion);
    fx.outputLevel = 0.3f;
    fx.distortion.drive = 0.7f;
    fx.distortion.damping = 1.0f;
    fx.distortion.type = 1;
    // Two containers, so that both objects of the same type exist at once and neither takes the
    // other's place.
    BSoundObjContainer editHolder, processingHolder;
    auto* edit = build<BEffectDist>(fx, 44100.0f, &editHolder);
    auto* processing = build<BEffectDist>(fx, 44100.0f, &processingHolder);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(processing, nullptr);
    fx.SetObj(nullptr, edit);
    processing->CopyCoefficients(edit);
    EXPECT_FLOAT_EQ(processing->outLevel, 0.3f);
    EXPECT_FLOAT_EQ(processing->GetOutputLevel(), 0.3f);
    EXPECT_FLOAT_EQ(processing->outLevelCur, 0.3f) << "a silent copy jumps to the changed level";
    // The flag is cleared on the source, not on the copy, so the copy writes to the object it
    // reads from.
    EXPECT_FALSE(edit->coefficientsChanged) << "the copy consumes the change";
    EXPECT_FLOAT_EQ(processing->drive, 0.7f);
    EXPECT_EQ(processing->type, 1);
    // The filter's cutoff comes along as well: damping 1.0 was turned into 0.6 in the edited
    // object.
    EXPECT_FLOAT_EQ(processing->GetDampingFilter().GetCurCutoffUnity(), 0.6f);

    BParFX lofi = blockOf(BParFX::typeLoFi);
    lofi.lofi.bits = 0.25f;
    lofi.lofi.downSample = 0.5f;
    BSoundObjContainer a, b;
    auto* lofiEdit = build<BEffectLoFi>(lofi, 44100.0f, &a);
    auto* lofiCopy = build<BEffectLoFi>(lofi, 44100.0f, &b);
    ASSERT_NE(lofiEdit, nullptr);
    ASSERT_NE(lofiCopy, nullptr);
    lofi.SetObj(nullptr, lofiEdit);
    lofiCopy->CopyCoefficients(lofiEdit);
    EXPECT_TRUE(lofiCopy->bitReduction);
    // The copy receives the derived numbers although no block was ever applied to it: 0.25 * 16 =
    // 4 bits give 16 levels, and 1 / 0.5 gives a step of 2.
    EXPECT_FLOAT_EQ(lofiCopy->levels, 16.0f);
    EXPECT_FLOAT_EQ(lofiCopy->holdStep, 2.0f);

    // Morph filters of two channel counts are different classes: nothing crosses.
    BParFX morph = blockOf(BParFX::typeMorphFilter);
    morph.dyx.morph = 0.6f;
    BSoundObjContainer two, four;
    BEffectBase* dyx2 = BEffectFactory::Create(BEffectFactory::Place::group, morph.effectType, 0, two, 2);
    BEffectBase* dyx4 = BEffectFactory::Create(BEffectFactory::Place::group, morph.effectType, 0, four, 4);
    ASSERT_NE(dyx2, nullptr);
    ASSERT_NE(dyx4, nullptr);
    morph.SetObj(nullptr, dyx4);
    dyx2->CopyCoefficients(dyx4);
    // Still the value of a new object. Had the copy gone through despite the different channel
    // count, this would be 0.6.
    EXPECT_FLOAT_EQ(dynamic_cast<BEffectDYXBase*>(dyx2)->morph, 0.0f);
    BSoundObjContainer otherFour;
    BEffectBase* dyx4b = BEffectFactory::Create(BEffectFactory::Place::group, morph.effectType, 0, otherFour, 4);
    ASSERT_NE(dyx4b, nullptr);
    // Same source as before, but now with four channels on both sides, so the difference in
    // outcome comes from the class alone. The morph crosses even though this effect does not raise
    // its changed flag.
    dyx4b->CopyCoefficients(dyx4);
    EXPECT_FLOAT_EQ(dynamic_cast<BEffectDYXBase*>(dyx4b)->morph, 0.6f);

    // The limiter's gain state is the processing object's own.
    BParFX limiter = blockOf(BParFX::typeLimiter);
    limiter.limiter.lim_in_gain = 6.0f;
    BSoundObjContainer l1, l2;
    auto* limEdit = build<BEffectLimiter>(limiter, 44100.0f, &l1);
    auto* limRun = build<BEffectLimiter>(limiter, 44100.0f, &l2);
    ASSERT_NE(limEdit, nullptr);
    ASSERT_NE(limRun, nullptr);
    limiter.SetObj(nullptr, limEdit);
    // Applying the block set the edited object's gain state to 1.0, so the 0.5 here shows whether
    // that state was copied too. The derived gain does cross: 6 dB arrives as 2.0.
    limRun->gainState = 0.5f;
    limRun->CopyCoefficients(limEdit);
    EXPECT_FLOAT_EQ(limRun->inputGain, 2.0f);
    EXPECT_FLOAT_EQ(limRun->gainState, 0.5f);
}

} // namespace
