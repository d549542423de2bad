// Unmodulated target values: what BEngine::ModGetDefaultValue reads from the templates of a
// voice's group. Groups are built in memory with the template objects put straight into their
// containers, so each case shows which object, class and setting a target starts from.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Arpeggiator/BArp32Step.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectDYX.h"
#include "Engine/Effect/BEffectDist.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectShaper.h"
#include "Engine/Effect/BEffectShrevik.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BEffectYowlet.h"
#include "Engine/Effect/IDSPCoreWrapper.h"
#include "Engine/Envelope/BEnvelopeAHDSR.h"
#include "Engine/Envelope/BEnvelopeDBD.h"
#include "Engine/Envelope/BEnvelopeQZ7.h"
#include "Engine/Filter/BEQ.h"
#include "Engine/Filter/BFilterFormant.h"
#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterSimpleLPHP.h"
#include "Engine/Filter/BFilterVersatile.h"
#include "Engine/LFO/BLfoRectangle.h"
#include "Engine/LFO/BLfoSine.h"
#include "Engine/Machine/BToneMachine.h"
#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Misc/BContMod.h"

#include "Core/BOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "../SlotModulator.h"
#include "../SuiteEngineGroupFixture.h"

namespace {

using T = BModTargetBase;
using Target = BModTargetBase::eTarget;

// One control tick spans 32 audio samples (1 / 0.03125), so this is 1378.125 ticks per second.
// Envelope stages built with mod() are counted in these ticks.
constexpr float kControlRate = 44100.0f * 0.03125f;

// An effect core that only stores its parameters, standing in for the cores of the tape and
// console-equaliser effects.
class StoringCore : public OV::FXPLUGIN::IDSPCore4Tessora {
public:
    // Valid indices run from 0 to 10, and coreEffect in the effects test fills all of them. The
    // console equaliser table there reaches parameter 9, so shrinking this count would put its
    // reads past the array.
    static constexpr unsigned kNumParameters = 11;
    bool onInit() override { return true; }
    void onDeInit() override {}
    bool onSetSampleRate(float, int) override { return true; }
    void onReset() override {}
    void processAudio(const float* const*, float* const*, unsigned, const MidiEvent*, unsigned) override {}
    void processControlRate() override {}
    bool wantsMIDI() const override { return false; }
    // The index addresses the array directly, so callers must stay below kNumParameters. The value
    // is stored unscaled, which lets a test compare what it set with what the target reads.
    void setParameter(unsigned index, float value) override { params[index] = value; }
    float getParameter(unsigned index) const override { return params[index]; }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    // Copies nothing: a cloned core keeps its own parameters, zero unless set. The tests here read
    // the very object they filled, so they do not depend on cloning.
    void clone(const IDSPCore4Tessora* other) override { (void)other; }
    float params[kNumParameters] = {};
};
using CoreEffect = OV::IDSPCoreWrapper<StoringCore, BEffectBase>;

// Adds builders to the base fixture's engine, voice and group. Everything is public because the
// row lambdas and checkRows work on the fixture from outside the class.
class ModDefaultsTest : public tessora::test::SuiteEngineGroupTest {
public:
    // Takes plain ints so that tests can loop over ids, do arithmetic on them and ask for reserved
    // ones. The object index narrows to short, which still holds the out-of-range cases used here,
    // such as -1 and 300.
    float value(int id, int objIdx = 0) const
    {
        return engine->ModGetDefaultValue(&voice, static_cast<Target>(id), static_cast<short>(objIdx));
    }

    // A template of class C in the container, active unless told otherwise.
    template <class C>
    static C* put(BSoundObjContainer& container, bool active = true)
    {
        // EXPECT_NE records a null object but does not stop the test, so callers go on to use the
        // pointer. The active flag is written after Create, so the argument decides the final
        // state whatever Create left there.
        C* object = container.Create<C>();
        EXPECT_NE(object, nullptr);
        container.active = active;
        return object;
    }
    template <class C>
    C* effect(int slot, int type, int filterType = 0, bool active = true)
    {
        // The class id is written by hand because the object is created directly in its container.
        // It can therefore disagree with C on purpose: the pass-through rows use it to pair a type
        // number with a class that lacks the settings. Filters pass type 8 plus their filter type.
        C* object = put<C>(group->fxTemplates[slot], active);
        object->classId = BEffectBase::MakeClassId(type, filterType);
        return object;
    }
    template <class C>
    C* mod(int slot)
    {
        C* object = put<C>(group->modTemplates[slot]);
        // Initialization comes before the caller sets anything, so it cannot overwrite a test's
        // settings, and the envelopes know the control rate before SetValues turns milliseconds
        // into ticks.
        object->Initialize(kControlRate);
        return object;
    }

};

// What a row builds into the group and what the target then reads.
struct Row {
    // Shown through SCOPED_TRACE when a row fails. It is a bare pointer, so it must outlive the
    // table; the rows use string literals.
    const char* name;
    // Runs on a freshly set up fixture just before the read, so it must create all the row needs
    // and cannot rely on what an earlier row built.
    std::function<void(ModDefaultsTest&)> build;
    int target;
    int objIdx;
    float expected;
};

// Each row gets a group of its own: the fixture is torn down and set up again before build runs,
// so no template leaks into the next row. The first TearDown ends the SetUp done by the test
// framework, and the last SetUp is left for the framework's own TearDown, which keeps the pairs
// balanced.
void checkRows(ModDefaultsTest& test, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test.TearDown();
        test.SetUp();
        row.build(test);
        // The tolerance is absolute, which suits values lying within -1 to 1. A NaN fails the
        // comparison, so a row expecting 0 also proves that the result is a number.
        EXPECT_NEAR(test.value(row.target, row.objIdx), row.expected, 1e-5f) << "target " << row.target;
    }
}

TEST_F(ModDefaultsTest, ConstantsHoldWithOrWithoutEffectsAndAVoiceWithoutGroupReadsZero)
{
    // Runs once on an empty group and once with effects in it, so a value that comes from an
    // effect rather than from a constant shows up in the second pass. Comparisons are exact
    // because nothing is computed.
    auto check = [this](const char* setting) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(value(T::targetVolume), 1.0f);
        for (int id = T::targetFirstSendLevel; id <= T::targetLastSendLevel; ++id)
            EXPECT_EQ(value(id, 3), 1.0f) << id;
        for (int id : {T::targetPan, T::targetPitch, T::targetGrainSpeed, T::targetIntensity})
            EXPECT_EQ(value(id), 0.0f) << id;
        // Ids with no setting to start from, and reserved ones.
        for (int id : {0, 1, 4, 5, 7, 8, 9, 10, 15, 16, 18, 19, 20, 24, 25, 86, 128, 129, 130, 163, 165, 166, 167, 168,
                       169, 171, 172, 173, 178, 180, 183, 185, 194, 195, 204, 205, 206, 223, 224})
            EXPECT_EQ(value(id), 0.0f) << id;
    };
    check("empty group");
    effect<BEffectPassThrough>(3, 12);
    // This filter sits in slot 0, the index most reads in check use, and holds non-zero settings.
    // An id wrongly mapped to a filter setting would now read 0.3 or 0.6 instead of 0. The
    // pass-through in slot 3 does the same duty for the send levels, which are asked with index 3.
    effect<BFilterMultiSV>(0, 8, 57)->setFilter(0.3f, 0.6f);
    check("group with effects");

    // Must come after both check calls, which need the group. From here even the volume, 1 so far,
    // has to read 0, and so does every id below kNumTargets for both indices.
    voice.group = nullptr;
    for (int id = 0; id < T::kNumTargets; ++id)
        for (int objIdx : {0, 3})
            EXPECT_EQ(value(id, objIdx), 0.0f) << "no group, target " << id;
    EXPECT_EQ(engine->ModGetDefaultValue(nullptr, T::targetVolume, 0), 0.0f) << "no voice";
}

TEST_F(ModDefaultsTest, FiltersStartFromTheSettingTheirTypeHolds)
{
    // The type goes both into the class id and into the filter itself. Cutoff 0.3, Q 0.6 and
    // bandwidth 0.45 all differ, so a target that reads the wrong one of the three fails.
    auto multiSV = [](unsigned type) {
        return [type](ModDefaultsTest& t) {
            auto* f = t.effect<BFilterMultiSV>(2, 8, static_cast<int>(type));
            f->setTypeFromTessoraEnum(type);
            f->setFilter(0.3f, 0.6f);
            f->setParameter(BFilterMultiSV::kBandwidthIndex, 0.45f);
        };
    };
    // The three parameters become 0.2, 0.3 and 0.4 for talk, size and sharpness, in that order.
    auto formant = [](ModDefaultsTest& t) {
        auto* f = t.effect<BFilterFormant>(1, 8, 66);
        f->setTypeFromTessoraEnum(66);
        for (unsigned i = 0; i < 3; ++i)
            f->setParameter(i, 0.2f + 0.1f * static_cast<float>(i));
    };
    // The object holds two filters, each with its own cutoff. The values 0.7 and 0.15 differ so
    // that swapped low-pass and high-pass targets are noticed.
    auto lphp = [](ModDefaultsTest& t) {
        auto* f = t.effect<BFilterSimpleLPHP>(4, 8, 82);
        f->GetLowPass().setFilter(0.7f, 0.1f);
        f->GetHighPass().setFilter(0.15f, 0.0f);
    };
    // Bands count from 0 here but from 1 in the target names, so SetBand(1, ...) feeds the band 2
    // targets. Settings are given in Hz, octaves and dB, while the targets read 0 to 1 values, so
    // the rows convert with the helpers of BEQBand.
    auto eq2 = [](ModDefaultsTest& t) {
        auto* f = t.effect<BEQ2Band>(5, 8, 87);
        f->SetBand(0, 250.0f, 1.0f, 6.0f);
        f->SetBand(1, 4000.0f, 2.0f, -9.0f);
    };
    // Sets just the third band, the one a two-band equaliser lacks; the same target on eq2 must
    // read 0.
    auto eq3 = [](ModDefaultsTest& t) {
        auto* f = t.effect<BEQ3Band>(5, 8, 88);
        f->SetBand(2, 8000.0f, 0.5f, 12.0f);
    };
    // Valid effect slots are 0 to 7; any other index reads 0 rather than failing. Bandwidth
    // depends on the filter type and not just on the class: type 60 holds the same 0.45 as 57 to
    // 59 and still reads 0. The formant, LP/HP and equaliser rows check that the generic cutoff
    // stays 0 for filters that have targets of their own.
    const std::vector<Row> rows = {
        {"cutoff of a state-variable filter", multiSV(57), T::targetFilterCutoff, 2, 0.3f},
        {"Q of a state-variable filter", multiSV(59), T::targetFilterQ, 2, 0.6f},
        {"bandwidth, 57", multiSV(57), T::targetFilterBandwidth, 2, 0.45f},
        {"bandwidth, 58", multiSV(58), T::targetFilterBandwidth, 2, 0.45f},
        {"bandwidth, 59", multiSV(59), T::targetFilterBandwidth, 2, 0.45f},
        {"bandwidth of another filter type", multiSV(60), T::targetFilterBandwidth, 2, 0.0f},
        {"another slot", multiSV(57), T::targetFilterCutoff, 3, 0.0f},
        {"slot below range", multiSV(57), T::targetFilterCutoff, -1, 0.0f},
        {"slot above range", multiSV(57), T::targetFilterCutoff, 8, 0.0f},
        {"slot far above range", multiSV(57), T::targetFilterCutoff, 300, 0.0f},
        {"inactive container", [](ModDefaultsTest& t) { t.effect<BFilterMultiSV>(2, 8, 57, false)->setFilter(0.3f, 0.6f); },
         T::targetFilterCutoff, 2, 0.0f},
        {"filter without a cutoff of its own", [](ModDefaultsTest& t) { t.effect<BFilterBase>(2, 8, 10); },
         T::targetFilterCutoff, 2, 0.0f},
        {"formant talk", formant, T::targetFormantTalk, 1, 0.2f},
        {"formant size", formant, T::targetFormantSize, 1, 0.3f},
        {"formant sharpness", formant, T::targetFormantSharp, 1, 0.4f},
        {"formant filter has no cutoff target", formant, T::targetFilterCutoff, 1, 0.0f},
        {"formant filter has no Q target", formant, T::targetFilterQ, 1, 0.0f},
        {"formant targets of another filter", multiSV(57), T::targetFormantTalk, 2, 0.0f},
        {"simple LP/HP low-pass cutoff", lphp, T::targetCutoffLP, 4, 0.7f},
        {"simple LP/HP high-pass cutoff", lphp, T::targetCutoffHP, 4, 0.15f},
        {"simple LP/HP has no generic cutoff", lphp, T::targetFilterCutoff, 4, 0.0f},
        {"LP cutoff of another filter", multiSV(57), T::targetCutoffLP, 2, 0.0f},
        {"equaliser band 1 frequency", eq2, T::targetEqFreq1, 5, BEQBand::HzToUnity(250.0f)},
        {"equaliser band 1 bandwidth", eq2, T::targetEqBandWidth1, 5, BEQBand::OctavesToUnity(1.0f)},
        {"equaliser band 1 gain", eq2, T::targetEqGain1, 5, BEQBand::DBToUnity(6.0f)},
        {"equaliser band 2 frequency", eq2, T::targetEqFreq2, 5, BEQBand::HzToUnity(4000.0f)},
        {"equaliser band 2 bandwidth", eq2, T::targetEqBandWidth2, 5, BEQBand::OctavesToUnity(2.0f)},
        {"equaliser band 2 gain", eq2, T::targetEqGain2, 5, BEQBand::DBToUnity(-9.0f)},
        {"band 3 of a two-band equaliser", eq2, T::targetEqFreq3, 5, 0.0f},
        {"equaliser band 3 frequency", eq3, T::targetEqFreq3, 5, BEQBand::HzToUnity(8000.0f)},
        {"equaliser band 3 bandwidth", eq3, T::targetEqBandWidth3, 5, BEQBand::OctavesToUnity(0.5f)},
        {"equaliser band 3 gain", eq3, T::targetEqGain3, 5, BEQBand::DBToUnity(12.0f)},
        {"equaliser has no cutoff target", eq3, T::targetFilterCutoff, 5, 0.0f},
        {"equaliser band targets of a non-equaliser", multiSV(57), T::targetEqFreq1, 2, 0.0f},
        {"empty slot", [](ModDefaultsTest&) {}, T::targetFilterCutoff, 0, 0.0f},
    };
    checkRows(*this, rows);
}

// The versatile filter adds its shift, type and amount buffers to what it is set to: the value a
// first writer starts from must leave the filter as it was set, not count the setting twice.
TEST_F(ModDefaultsTest, VersatileFilterIsLeftAsSetByItsUnmodulatedValues)
{
    // effect() does not initialize what it creates, so the filter gets its rate here, before its
    // settings. This is the audio rate, not the control rate that mod() uses.
    auto* f = effect<BFilterVersatile>(6, 8, 19);
    f->Initialize(44100.0f);
    f->SetCutoffUnity(0.4f);
    f->SetQUnity(0.3f);
    f->SetFilterInt(0.4f, 0.3f);
    f->SetShiftB(0.25f);
    f->SetShiftC(0.1f);
    f->SetType(0, 0.5f);
    f->SetType(1, 1.0f);
    f->SetAmount(0, 0.8f);
    f->SetAmount(2, 0.6f);
    // Copied by value before the three Set...All calls below, because those write into the same
    // object and would change what is compared.
    const float coef1 = f->coef[1], coef2 = f->coef[2];
    const float weightBP = f->weightBP[0], weightHP = f->weightHP[1];
    const float amount0 = f->amount[0], amount2 = f->amount[2];

    // value() reads the same object that the setter then writes. If the shift target returned the
    // 0.25 already set on B, the filter would add it a second time and coef would move away from
    // its snapshot. The type and bypass values are checked the same way through the weights and
    // amounts.
    f->SetShiftAll(value(T::targetVfShift, 6));
    f->SetTypeAll(value(T::targetVfType, 6));
    f->SetBypAll(value(T::targetVfBypass, 6));
    EXPECT_FLOAT_EQ(f->coef[1], coef1);
    EXPECT_FLOAT_EQ(f->coef[2], coef2);
    EXPECT_FLOAT_EQ(f->weightBP[0], weightBP);
    EXPECT_FLOAT_EQ(f->weightHP[1], weightHP);
    EXPECT_FLOAT_EQ(f->amount[0], amount0);
    EXPECT_FLOAT_EQ(f->amount[2], amount2);
    // The contrast to the additive buffers: the cutoff target starts from the held setting itself,
    // not from a neutral value.
    EXPECT_FLOAT_EQ(value(T::targetFilterCutoff, 6), 0.4f) << "its cutoff is read as set";
}

TEST_F(ModDefaultsTest, OtherEffectsStartFromTheirHeldSettings)
{
    // Console equaliser core parameters for ids 69..78 in order.
    const unsigned eqParameter[] = {9, 10, 6, 7, 8, 3, 4, 5, 0, 1};
    // Parameter i holds 0.05 * (i + 1), so 0.05 for parameter 0 up to 0.55 for parameter 10. No
    // two are equal, so reading the wrong one fails. Tape and console equaliser share the class
    // CoreEffect here, which leaves the type in the class id to tell their targets apart.
    auto coreEffect = [](int type) {
        return [type](ModDefaultsTest& t) {
            auto* e = t.effect<CoreEffect>(3, type);
            for (unsigned i = 0; i < StoringCore::kNumParameters; ++i)
                e->setParameter(i, 0.05f * static_cast<float>(i + 1));
        };
    };
    // The arguments are x, y, distance and azimuth. The first three read back doubled, for
    // instance x 0.2 as 0.4 and y -0.3 as -0.6, while azimuth -0.5 comes back unchanged.
    auto panner = [](ModDefaultsTest& t) { t.effect<BEffectSurroundPanner>(7, 6)->SetOffset(0.2f, -0.3f, 0.25f, -0.5f); };
    // An effect of class C in slot 2 with a block of `type` applied as the template builders do.
    auto applied = [](int type, auto cls, std::function<void(BParFX&)> fill) {
        // The effect class travels as a std::type_identity value because a lambda argument can be
        // deduced. Inside, decltype recovers it, and since that is never evaluated, cls needs no
        // capture; fill is captured by value because the returned lambda outlives this call.
        return [type, fill](ModDefaultsTest& t) {
            using C = typename decltype(cls)::type;
            // A new block for each row: fill changes the fields under test and the rest keep the
            // defaults of BParFX. SetObj comes last, so it applies the finished block to an object
            // whose class id already carries the same type.
            BParFX fx;
            fx.effectType = type;
            fill(fx);
            fx.SetObj(nullptr, t.effect<C>(2, type));
        };
    };
    const auto pedal = applied(22, std::type_identity<BEffectYowlet>{}, [](BParFX& f) { f.yowlet.yw_pedal = 0.35f; });
    const auto dist = applied(11, std::type_identity<BEffectDist>{}, [](BParFX& f) { f.distortion.drive = 0.7f; });
    // The dry share is deliberately not 0.5: at 0.25 it differs from the wet share, so a target
    // that returned the wet share unconverted would miss.
    const auto morph = applied(5, std::type_identity<BEffectDYX<2>>{}, [](BParFX& f) {
        f.dyx.morph = 0.4f;
        f.dyx.dry = 0.25f;
    });
    const auto shrevik = applied(13, std::type_identity<BEffectShrevik>{}, [](BParFX& f) {
        f.shrevik.shr_tone = 0.37f;
        f.shrevik.shr_drive = 0.79f;
    });
    const auto shaper = applied(7, std::type_identity<BEffectShaper>{}, [](BParFX& f) { f.shaper.shape = -0.6f; });
    const auto lofi = applied(9, std::type_identity<BEffectLoFi>{}, [](BParFX& f) {
        f.lofi.bits = 0.5f;
        f.lofi.downSample = 0.25f;
        f.lofi.noiseLevel = 0.125f;
    });
    std::vector<Row> rows = {
        {"tape gain", coreEffect(24), T::targetTape_gain, 3, 0.05f},
        {"tape warmth", coreEffect(24), T::targetTape_warmth, 3, 0.10f},
        {"tape roll-off", coreEffect(24), T::targetTape_hfrolloff, 3, 0.15f},
        {"tape target of a console equaliser", coreEffect(27), T::targetTape_gain, 3, 0.0f},
        {"console equaliser target of a tape", coreEffect(24), T::targetTrvgeq_lf_gain, 3, 0.0f},
        {"panner distance, held halved", panner, T::targetOff_distance, 7, 0.5f},
        {"panner azimuth, held as set", panner, T::targetOff_azimuth, 7, -0.5f},
        {"panner x, held halved", panner, T::targetOff_x, 7, 0.4f},
        {"panner y, held halved", panner, T::targetOff_y, 7, -0.6f},
        {"panner target of another effect", coreEffect(24), T::targetOff_x, 3, 0.0f},
        {"pedal position", pedal, T::targetYowletPedal, 2, 0.35f},
        {"distortion drive", dist, T::targetDistortionIntensity, 2, 0.7f},
        {"morph position", morph, T::targetDyx_morph, 2, 0.4f},
        {"morph dry, held as the wet share", morph, T::targetDyx_dry, 2, 0.25f},
        {"Shrevik tone", shrevik, T::targetShrevik_tone, 2, 0.37f},
        {"Shrevik drive", shrevik, T::targetShrevik_drive, 2, 0.79f},
        {"saturation drive, held halved", shaper, T::targetShaper, 2, -0.6f},
        {"lo-fi bits", lofi, T::targetBitdepth, 2, 0.5f},
        {"lo-fi rate", lofi, T::targetDownsample, 2, 0.25f},
        {"lo-fi noise", lofi, T::targetNoiselevel, 2, 0.125f},
        {"lo-fi target of a distortion", dist, T::targetBitdepth, 2, 0.0f},
        {"pedal target of another slot", pedal, T::targetYowletPedal, 3, 0.0f},
        // Objects of another class than the type's keep no such settings.
        {"pedal", [](ModDefaultsTest& t) { t.effect<BEffectPassThrough>(0, 22); }, T::targetYowletPedal, 0, 0.0f},
        {"distortion", [](ModDefaultsTest& t) { t.effect<BEffectPassThrough>(0, 11); }, T::targetDistortionIntensity,
         0, 0.0f},
        {"saturation", [](ModDefaultsTest& t) { t.effect<BEffectPassThrough>(0, 7); }, T::targetShaper, 0, 0.0f},
        {"pedal target in an empty slot", [](ModDefaultsTest&) {}, T::targetYowletPedal, 0, 0.0f},
    };
    // Targets 69 to 78 do not follow the order of the core's parameters, so eqParameter maps them.
    // For i = 0 the parameter is 9 and the expected value 0.05 * 10 = 0.5; for i = 8 it is
    // parameter 0 and 0.05.
    for (int i = 0; i < 10; ++i)
        rows.push_back({"console equaliser", coreEffect(27), T::targetTrvgeq_lf_gain + i, 3,
                        0.05f * static_cast<float>(eqParameter[i] + 1)});
    checkRows(*this, rows);
}

TEST_F(ModDefaultsTest, ModulatorsReportTheirFrequencyPulseWidthPhaseAndSteps)
{
    auto sine = [](ModDefaultsTest& t) {
        auto* m = t.mod<BLfoSine>(4);
        m->normalizedFrequency = 0.62f;
        m->startPhaseF = 0.25f;
    };
    auto rectangle = [](ModDefaultsTest& t) {
        auto* m = t.mod<BLfoRectangle>(20);
        m->normalizedFrequency = 0.3f;
        m->normalizedPulseWidth = -0.4f;
        m->startPhaseF = 0.75f;
    };
    // Index 47 is the last valid modulator slot; the rows asking for 48 read 0. Step i holds 0.01
    // * i - 0.1, so the target named v17 reads step 16, which is 0.06, and v32 reads step 31,
    // which is 0.21.
    auto steps = [](ModDefaultsTest& t) {
        auto* m = t.mod<BArp32Step>(47);
        for (int i = 0; i < BArp32Step::kNumSteps; ++i)
            m->SetStepValue(i, 0.01f * static_cast<float>(i) - 0.1f);
        m->normalizedFrequency = 0.8f;
    };
    auto envelope = [](ModDefaultsTest& t) { t.mod<BEnvelopeAHDSR>(4)->SetValues(0.0f, 10.0f, 0.0f, 100.0f, 0.5f, 100.0f); };
    auto plain = [](ModDefaultsTest& t) { t.mod<BContMod>(4); };
    // Two kinds of missing setting are kept apart. A modulator that exists but has no frequency or
    // pulse width reads the middle value 0.5, while an empty, inactive or out-of-range slot reads
    // 0. Start phase and steps have no such middle value and read 0 in both cases.
    const std::vector<Row> rows = {
        {"LFO frequency", sine, T::targetFrequency, 4, 0.62f},
        {"rectangle frequency", rectangle, T::targetFrequency, 20, 0.3f},
        {"step modulator frequency", steps, T::targetFrequency, 47, 0.8f},
        {"frequency of an envelope", envelope, T::targetFrequency, 4, 0.5f},
        {"frequency of a source without one", plain, T::targetFrequency, 4, 0.5f},
        {"frequency of an empty slot", sine, T::targetFrequency, 5, 0.0f},
        {"frequency, index out of range", sine, T::targetFrequency, 48, 0.0f},
        {"frequency, negative index", sine, T::targetFrequency, -1, 0.0f},
        {"pulse width of a rectangle", rectangle, T::targetPulseWidth, 20, -0.4f},
        {"pulse width of an LFO without one", sine, T::targetPulseWidth, 4, 0.5f},
        {"pulse width of an envelope", envelope, T::targetPulseWidth, 4, 0.5f},
        {"pulse width of an empty slot", sine, T::targetPulseWidth, 3, 0.0f},
        {"start phase of an LFO", sine, T::targetStartPhase, 4, 0.25f},
        {"start phase of a rectangle", rectangle, T::targetStartPhase, 20, 0.75f},
        {"start phase of an envelope", envelope, T::targetStartPhase, 4, 0.0f},
        {"first step", steps, T::targetArp32step_v1, 47, -0.1f},
        {"step 17", steps, T::targetArp32step_v17, 47, 0.06f},
        {"last step", steps, T::targetArp32step_v32, 47, 0.21f},
        {"step of an LFO", sine, T::targetArp32step_v1, 4, 0.0f},
        {"envelope target of an LFO", sine, T::targetAhdsr_attack, 4, 0.0f},
        {"inactive modulator", [](ModDefaultsTest& t) {
             t.mod<BLfoSine>(4)->normalizedFrequency = 0.62f;
             // mod() creates active modulators, so the flag is cleared afterwards. The frequency
             // stays at 0.62, which shows that the 0 comes from the flag and not from a missing
             // setting.
             t.group->modTemplates[4].active = false;
         }, T::targetFrequency, 4, 0.0f},
    };
    checkRows(*this, rows);
}

// Logarithmic time scale ending at 15000 ms: the constants are ln 2 and ln(15002 / 2), so 0 ms
// gives 0 and 15000 ms gives 1, and longer times are clamped. A time of 100 ticks, about 72.56 ms,
// gives (ln 74.56 - ln 2) / 8.922792, about 0.406. Attack and hold use this scale.
float t15(float ms) { return std::clamp((std::log(ms + 2.0f) - 0.6931472f) / 8.922792f, 0.0f, 1.0f); }
// The same curve ending at 25000 ms, with ln(25002 / 2) as divisor; decays and releases use it. A
// release of 15000 ms gives about 0.946 here, where the attack scale would give 1.
float t25(float ms) { return std::clamp((std::log(ms + 2.0f) - 0.6931472f) / 9.433565f, 0.0f, 1.0f); }

TEST_F(ModDefaultsTest, EnvelopeTimesLevelsAndBreakOnTheirScales)
{
    // Arguments follow the order of SetValues after its first one, which stays at 0.3 in all rows.
    // The capture is by value because the returned lambda runs after this call has ended and its
    // parameters are gone.
    auto ahdsr = [](float attack, float hold, float decay, float sustain, float release) {
        return [=](ModDefaultsTest& t) { t.mod<BEnvelopeAHDSR>(9)->SetValues(0.3f, attack, hold, decay, sustain, release); };
    };
    auto dbd = [](float decay1, float breakLevel, float decay2) {
        return [=](ModDefaultsTest& t) { t.mod<BEnvelopeDBD>(30)->SetValues(decay1, breakLevel, decay2); };
    };
    auto qz7 = [](ModDefaultsTest& t) {
        auto* e = t.mod<BEnvelopeQZ7>(12);
        // Stage i gets level 0.1 * i - 0.2, so the first reads -0.2 and the eighth 0.5. Time is
        // the same for every stage, so the time rows check the scale but cannot tell stages apart.
        for (int i = 0; i < 10; ++i)
            e->SetStage(i, BEnvelopeQZ7::kSetLevel | BEnvelopeQZ7::kSetTime, 0.1f * static_cast<float>(i) - 0.2f, 50.0f,
                        0.5f);
    };
    // One control tick at this rate is 32 / 44.1 ms; a time that is whole ticks reads exactly.
    const float tick = 32000.0f / 44100.0f;
    // Sustain is held as a level but read as its cube root: 0.5 reads about 0.794. A negative
    // level reads 0, although std::cbrt would return a negative number for it. The break level has
    // no such curve and keeps its sign, so -0.4 reads -0.4.
    const std::vector<Row> rows = {
        {"attack of 15000 ms", ahdsr(15000.0f, 0, 0, 0, 0), T::targetAhdsr_attack, 9, 1.0f},
        {"attack of 0 ms", ahdsr(0.0f, 0, 0, 0, 0), T::targetAhdsr_attack, 9, 0.0f},
        {"attack of 20 000 ms", ahdsr(20000.0f, 0, 0, 0, 0), T::targetAhdsr_attack, 9, 1.0f},
        {"attack of 100 ticks", ahdsr(100 * tick, 0, 0, 0, 0), T::targetAhdsr_attack, 9, t15(100 * tick)},
        {"hold of 40 ticks", ahdsr(0, 40 * tick, 0, 0, 0), T::targetAhdsr_hold, 9, t15(40 * tick)},
        {"decay of 25000 ms", ahdsr(0, 0, 25000.0f, 0, 0), T::targetAhdsr_decay, 9, 1.0f},
        {"decay of 30000 ms", ahdsr(0, 0, 30000.0f, 0, 0), T::targetAhdsr_decay, 9, 1.0f},
        {"decay of 700 ticks", ahdsr(0, 0, 700 * tick, 0, 0), T::targetAhdsr_decay, 9, t25(700 * tick)},
        {"release of 3000 ticks", ahdsr(0, 0, 0, 0, 3000 * tick), T::targetAhdsr_release, 9, t25(3000 * tick)},
        {"release on the attack scale would differ", ahdsr(0, 0, 0, 0, 15000.0f), T::targetAhdsr_release, 9,
         t25(15000.0f)},
        {"sustain 0.5", ahdsr(0, 0, 0, 0.5f, 0), T::targetAhdsr_sustain, 9, std::cbrt(0.5f)},
        {"sustain 1", ahdsr(0, 0, 0, 1.0f, 0), T::targetAhdsr_sustain, 9, 1.0f},
        {"sustain 0", ahdsr(0, 0, 0, 0.0f, 0), T::targetAhdsr_sustain, 9, 0.0f},
        {"sustain below 0 has no cube root", ahdsr(0, 0, 0, -0.3f, 0), T::targetAhdsr_sustain, 9, 0.0f},
        {"178 of an AHDSR envelope", ahdsr(100, 100, 100, 0.5f, 100), 178, 9, 0.0f},
        {"DBD target of an AHDSR envelope", ahdsr(100, 100, 100, 0.5f, 100), T::targetDbd_decay1, 9, 0.0f},
        {"first decay of 500 ticks", dbd(500 * tick, 0.2f, 0), T::targetDbd_decay1, 30, t25(500 * tick)},
        {"second decay of 25000 ms", dbd(0, 0.2f, 25000.0f), T::targetDbd_decay2, 30, 1.0f},
        {"break -0.4", dbd(100, -0.4f, 100), T::targetDbd_break, 30, -0.4f},
        {"break 1", dbd(100, 1.0f, 100), T::targetDbd_break, 30, 1.0f},
        {"AHDSR target of a DBD envelope", dbd(100, 0.2f, 100), T::targetAhdsr_attack, 30, 0.0f},
        {"QZ7 target of a DBD envelope", dbd(100, 0.2f, 100), T::targetQz7_level1, 30, 0.0f},
        {"first stage level", qz7, T::targetQz7_level1, 12, -0.2f},
        {"eighth stage level", qz7, T::targetQz7_level8, 12, 0.5f},
        {"first stage time", qz7, T::targetQz7_time1, 12, 1.0f},
        {"eighth stage time", qz7, T::targetQz7_time8, 12, 1.0f},
        {"AHDSR target of a QZ7 envelope", qz7, T::targetAhdsr_sustain, 12, 0.0f},
        {"envelope target of an empty slot", [](ModDefaultsTest&) {}, T::targetQz7_time1, 12, 0.0f},
    };
    checkRows(*this, rows);
}

// Fed back through the envelopes' own time and level inputs, the unmodulated values reproduce
// the stages as set: the scales are the ones their inputs are read on.
TEST_F(ModDefaultsTest, EnvelopeValuesFedBackLeaveTheStagesAsSet)
{
    auto* ahdsr = mod<BEnvelopeAHDSR>(2);
    ahdsr->SetValues(0.0f, 120.0f, 40.0f, 900.0f, 0.35f, 2500.0f);
    int lengths[BEnvelopeAHDSR::kNumStages];
    // Modulate writes new stage lengths into this same object, so the originals have to be copied
    // out first.
    std::copy(std::begin(ahdsr->stageLength), std::end(ahdsr->stageLength), lengths);
    const float sustain = ahdsr->stageStart[BEnvelopeAHDSR::kSustain];
    // All five values are read before any input is connected, while the envelope still holds the
    // stages as set. The envelope then keeps pointers into this array, which must stay alive while
    // Modulate runs.
    float inputs[5] = {value(T::targetAhdsr_attack, 2), value(T::targetAhdsr_hold, 2), value(T::targetAhdsr_decay, 2),
                       value(T::targetAhdsr_sustain, 2), value(T::targetAhdsr_release, 2)};
    ahdsr->attackInput = &inputs[0];
    ahdsr->holdInput = &inputs[1];
    ahdsr->decayInput = &inputs[2];
    ahdsr->sustainInput = &inputs[3];
    ahdsr->releaseInput = &inputs[4];
    // Stops the test if Modulate reports no change. An envelope that had not been touched would
    // pass the comparisons below without proving anything about the scales.
    ASSERT_TRUE(ahdsr->Modulate(0));
    // One tick of slack allows for rounding: 120 ms is about 165.4 ticks, and the value goes
    // through a logarithm and back before it is a whole number again. Sustain is left out because
    // it is compared by level, not by length.
    for (int s : {BEnvelopeAHDSR::kAttack, BEnvelopeAHDSR::kHold, BEnvelopeAHDSR::kDecay, BEnvelopeAHDSR::kRelease})
        EXPECT_NEAR(ahdsr->stageLength[s], lengths[s], 1) << "stage " << s;
    EXPECT_NEAR(ahdsr->stageStart[BEnvelopeAHDSR::kSustain], sustain, 1e-5f);

    auto* dbd = mod<BEnvelopeDBD>(3);
    dbd->SetValues(300.0f, -0.25f, 1200.0f);
    const int decay1 = dbd->stageLength[BEnvelopeDBD::kDecay1], decay2 = dbd->stageLength[BEnvelopeDBD::kDecay2];
    float d[3] = {value(T::targetDbd_decay1, 3), value(T::targetDbd_break, 3), value(T::targetDbd_decay2, 3)};
    dbd->decay1Input = &d[0];
    dbd->breakInput = &d[1];
    dbd->decay2Input = &d[2];
    ASSERT_TRUE(dbd->Modulate());
    EXPECT_NEAR(dbd->stageLength[BEnvelopeDBD::kDecay1], decay1, 1);
    EXPECT_NEAR(dbd->stageLength[BEnvelopeDBD::kDecay2], decay2, 1);
    // The break level passes through without a curve or rounding to ticks, so it is held to float
    // precision rather than to the slack of the decays.
    EXPECT_FLOAT_EQ(dbd->breakLevel, -0.25f);
}

TEST_F(ModDefaultsTest, SourceMachineSettings)
{
    auto wavetable = [](ModDefaultsTest& t) {
        auto* m = put<BWavetableMachine>(t.group->sourceTemplate);
        m->SetWarpFactor(0.35f);
        m->SetWavetablePosition(0.6f);
        m->SetInharmonicFactor(0.15f);
    };
    // The target reads the base-2 logarithm of the factor, limited to -1 to 1: the square root of
    // 2 gives 0.5, and 4 gives 2, cut to 1. Factor 0 has an infinite negative logarithm and ends
    // at -1. NaN needs handling of its own, since clamping would let it through; it reads 0.
    auto tone = [](float factor) {
        return [factor](ModDefaultsTest& t) { put<BToneMachine>(t.group->sourceTemplate)->formantFactor = factor; };
    };
    // The source is a single container, so every row passes index 0. Each machine class answers
    // just its own targets: a wavetable machine has no formant and a tone machine no warp, and
    // both read 0.
    const std::vector<Row> rows = {
        {"warp factor", wavetable, T::targetWarpFactor, 0, 0.35f},
        {"wavetable position", wavetable, T::targetWavetablePosition, 0, 0.6f},
        {"inharmonic factor", wavetable, T::targetWavetableInharmonic, 0, 0.15f},
        {"formant of a wavetable machine", wavetable, T::targetFormantShift, 0, 0.0f},
        {"formant unshifted", tone(1.0f), T::targetFormantShift, 0, 0.0f},
        {"formant an octave up", tone(2.0f), T::targetFormantShift, 0, 1.0f},
        {"formant half an octave up", tone(std::sqrt(2.0f)), T::targetFormantShift, 0, 0.5f},
        {"formant an octave down", tone(0.5f), T::targetFormantShift, 0, -1.0f},
        {"formant beyond two octaves up is limited", tone(4.0f), T::targetFormantShift, 0, 1.0f},
        {"formant factor 0", tone(0.0f), T::targetFormantShift, 0, -1.0f},
        {"formant factor not a number", tone(std::nanf("")), T::targetFormantShift, 0, 0.0f},
        {"warp of a tone machine", tone(2.0f), T::targetWarpFactor, 0, 0.0f},
        {"inactive machine", [](ModDefaultsTest& t) {
             put<BToneMachine>(t.group->sourceTemplate, false)->formantFactor = 2.0f;
         }, T::targetFormantShift, 0, 0.0f},
        {"no machine", [](ModDefaultsTest&) {}, T::targetWavetablePosition, 0, 0.0f},
    };
    checkRows(*this, rows);
}

TEST_F(ModDefaultsTest, SlotIntensitiesOfTheNamedModulator)
{
    // The modulator in slot 3 has four intensities, -0.05, 0.05, 0.15 and 0.25, and the one in
    // slot 40 has a single one. All rows but the last share this setup, so they differ just in
    // what they ask for.
    auto slots = [](ModDefaultsTest& t) {
        auto* m = t.mod<tessora::test::SlotModulator<4>>(3);
        for (int i = 0; i < 4; ++i)
            m->slots[i].intensity = 0.1f * static_cast<float>(i) - 0.05f;
        m->slots[3].intensity = 0.25f;
        t.mod<tessora::test::SlotModulator<1>>(40)->slots[0].intensity = -0.75f;
    };
    // Two indices are at work: the target id selects the intensity within a modulator, and the
    // object index selects the modulator. Asking for the fifth intensity of a modulator with four
    // reads 0, as does a modulator class without any.
    const std::vector<Row> rows = {
        {"slot 3", slots, T::targetFirstSlotIntensity + 3, 3, 0.25f},
        {"slot 0", slots, T::targetFirstSlotIntensity, 3, -0.05f},
        {"slot 0 of an external modulator", slots, T::targetFirstSlotIntensity, 40, -0.75f},
        {"slot past the modulator's last", slots, T::targetFirstSlotIntensity + 4, 3, 0.0f},
        {"last slot id", slots, T::targetLastSlotIntensity, 3, 0.0f},
        {"empty modulator slot", slots, T::targetFirstSlotIntensity, 2, 0.0f},
        {"modulator index out of range", slots, T::targetFirstSlotIntensity, 48, 0.0f},
        {"modulator without slots", [](ModDefaultsTest& t) { t.mod<BLfoSine>(3); }, T::targetFirstSlotIntensity, 3,
         0.0f},
    };
    checkRows(*this, rows);
}

TEST_F(ModDefaultsTest, ModulatorsForwardToTheEngine)
{
    mod<BLfoSine>(6)->normalizedFrequency = 0.44f;
    // The asking modulator has no frequency of its own, for which the engine would report 0.5.
    // Getting 0.44 shows that the index passed on, 6, decides which modulator is read, not the one
    // that asks.
    const BContMod* asker = mod<BContMod>(0);
    EXPECT_FLOAT_EQ(asker->ModGetDefaultValue(engine.get(), &voice, T::targetFrequency, 6), 0.44f);
    EXPECT_EQ(asker->ModGetDefaultValue(engine.get(), &voice, T::targetVolume, 0), 1.0f);
    // Without an engine there is nothing to forward to and the result is 0, even for the volume,
    // which reads 1 through the engine.
    EXPECT_EQ(asker->ModGetDefaultValue(nullptr, &voice, T::targetVolume, 0), 0.0f);
}

} // namespace
