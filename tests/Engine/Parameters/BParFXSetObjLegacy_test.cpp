// The phaser, flanger, chorus, legacy reverb and delay and the convolution effect take their
// blocks: the coefficients worked out from the stored values and the object's sample rate, the
// limits of the delay lines, synchronised rates and times, and the convolution setter's order.
#include "../MultiTestPool.h"

#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectFlanger.h"
#include "Engine/Effect/BEffectIRC.h"
#include "Engine/Effect/BEffectPhaser.h"
#include "Engine/Effect/BEffectReverb.h"
#include "Engine/Effect/BSoundObjContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace {

// These tests apply a BParFX block to an effect initialised at a chosen sample rate and compare
// the derived coefficients, line positions and oscillator states with numbers worked out by hand.
// Where a result depends on state the object already has, such as a read position or the first
// oscillator's place, the test sets that state before SetObj, which reads it. The cases
// concentrate on the limits: times longer than the line, negative and non-finite values, and
// positions that wrap.
constexpr double kPi = std::numbers::pi;

// Effects are made directly by class here, and the factory has a test of its own. The sample rate
// is a parameter because the expected lengths and increments depend on it.
class BParFXSetObjLegacyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // The reference points at an object in the fixture's holder, which all calls within one test
    // share.
    template <class T>
    T& make(float rate) {
        T* effect = holder.Create<T>();
        EXPECT_NE(effect, nullptr);
        effect->Initialize(rate);
        return *effect;
    }
    // Fields a test does not set keep the block's defaults, and some expectations rest on them,
    // such as the chorus delay and the upper speed limit.
    static BParFX blockOfType(std::int32_t type) {
        BParFX fx;
        fx.effectType = type;
        return fx;
    }

    BSoundObjContainer holder;
};

TEST_F(BParFXSetObjLegacyTest, EachTypeBuildsItsClassWhichMixesDrySignal) {
    struct Case {
        std::int32_t type;
        // A predicate per case, because dynamic_cast needs its target class at compile time and a
        // table cannot store a class.
        std::function<bool(BEffectBase*)> isClass;
    };
    const Case cases[] = {
        {BParFX::typePhaser, [](BEffectBase* e) { return dynamic_cast<BEffectPhaser*>(e) != nullptr; }},
        {BParFX::typeFlanger, [](BEffectBase* e) { return dynamic_cast<BEffectFlanger*>(e) != nullptr; }},
        {BParFX::typeChorus, [](BEffectBase* e) { return dynamic_cast<BEffectChorus*>(e) != nullptr; }},
        {BParFX::typeReverb, [](BEffectBase* e) { return dynamic_cast<BEffectReverb*>(e) != nullptr; }},
        {BParFX::typeDelay, [](BEffectBase* e) { return dynamic_cast<BEffectDelay*>(e) != nullptr; }},
        {BParFX::typeConvolution, [](BEffectBase* e) { return dynamic_cast<BEffectIRC*>(e) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A container for each case, so the object it reports can only be the one just created.
        BSoundObjContainer container;
        BEffectBase* effect = BEffectFactory::CreateLegacyEffect(c.type, container);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(container.object, effect);
        EXPECT_TRUE(c.isClass(effect));
        EXPECT_TRUE(effect->CanDoDryWet());
    }
    BSoundObjContainer other;
    // A type outside the legacy group gives null and not some substitute effect.
    EXPECT_EQ(BEffectFactory::CreateLegacyEffect(BParFX::typeGlarvenReverb, other), nullptr);
}

// The line length is the colour's whole samples, at most 4096; the modulation depth must stay
// inside the line. A negative colour is an empty line, never a negative one.
TEST_F(BParFXSetObjLegacyTest, FlangerLineAndDepthStayInsideTheLine) {
    struct Case {
        const char* name;
        // The depth is a 0 to 1 amount that stands for up to 50 samples of modulation.
        float rate, colourMs, depth;
        int length;
        // The smaller of 50 * depth and length - 1. At 44.1 kHz, 1 ms is 44.1 samples, cut to 44;
        // depth 0.9 asks for 45 samples and gets 43. An empty line gives 0, not -1.
        double modDepth;
    };
    const Case cases[] = {
        {"1 ms at 48 kHz cuts depth 50 to 47", 48000.0f, 1.0f, 1.0f, 48, 47.0},
        {"long enough keeps the depth", 48000.0f, 2.0f, 0.5f, 96, 25.0},
        {"depth beyond the line", 44100.0f, 1.0f, 0.9f, 44, 43.0},
        {"200 ms is limited to 4096", 48000.0f, 200.0f, 1.0f, 4096, 50.0},
        {"no colour: no line, no modulation", 48000.0f, 0.0f, 1.0f, 0, 0.0},
        {"a negative colour is no line", 48000.0f, -5.0f, 1.0f, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& flanger = make<BEffectFlanger>(c.rate);
        BParFX fx = blockOfType(BParFX::typeFlanger);
        fx.flanger.color = c.colourMs;
        fx.flanger.depth = c.depth;
        fx.SetObj(nullptr, &flanger);
        EXPECT_EQ(flanger.delayLength, c.length);
        EXPECT_DOUBLE_EQ(flanger.modulationDepth, c.modDepth);
    }
}

TEST_F(BParFXSetObjLegacyTest, FlangerOscillatorsFeedbackAndPhaseFollowTheBlock) {
    auto& flanger = make<BEffectFlanger>(48000.0f);
    BParFX fx = blockOfType(BParFX::typeFlanger);
    fx.flanger.speed = 3.0f;
    fx.flanger.feedback = 0.5f;
    fx.flanger.phase = 0.4f;
    fx.flanger.color = 2.0f;
    fx.outputLevel = 0.3f;
    fx.dryOutputLevel = 0.6f;
    fx.SetObj(nullptr, &flanger);
    EXPECT_FLOAT_EQ(flanger.outLevel, 0.3f);
    EXPECT_FLOAT_EQ(flanger.dryLevel, 0.6f);
    for (const BEffectFlanger::LFO& lfo : flanger.lfo) {
        EXPECT_FLOAT_EQ(lfo.speed, 3.0f);
        // The increment is 2 sin(pi f / rate), about 0.000393 for 3 Hz at 48 kHz. Both oscillators
        // must have it, or they would drift apart and lose their phase offset.
        EXPECT_FLOAT_EQ(lfo.increment, static_cast<float>(2.0 * std::sin(kPi * 3.0 / 48000.0)));
    }
    // The stored 0.5 arrives scaled by 0.95, which keeps the loop gain below 1.
    EXPECT_FLOAT_EQ(flanger.feedbackCoef, 0.475f);
    // A stored phase of 1 is a quarter cycle, so 0.4 becomes 0.1 of a cycle.
    EXPECT_FLOAT_EQ(flanger.phaseOffset, 0.1f);

    // A new rate reaches the oscillators' update rates and so the increments.
    flanger.UpdateSampleRate(96000.0f);
    // The block is applied again after the rate change, since the increment is worked out in
    // SetObj from the object's current rate. Twice the rate gives about half the increment.
    fx.SetObj(nullptr, &flanger);
    EXPECT_FLOAT_EQ(flanger.lfo[1].increment, static_cast<float>(2.0 * std::sin(kPi * 3.0 / 96000.0)));
}

// The second oscillator starts the phase offset after where the first stands; the first's
// companion and increment tell the rising half of its cycle from the falling one.
TEST_F(BParFXSetObjLegacyTest, FlangerSecondOscillatorIsPlacedAfterTheFirst) {
    struct Case {
        const char* name;
        // Output and companion are the cosine and sine of the oscillator's angle. The output alone
        // is ambiguous: 0 belongs to both 0.5 pi and 1.5 pi, and the companion's sign decides.
        float output, companion, speed, phase;
        // The first oscillator's angle less a quarter of the phase, in cycles. At the bottom the
        // first stands at pi; phase 1 takes off 0.5 pi, leaving 0.5 pi. From the top, phase 0.4
        // takes off 0.2 pi, which is 1.8 pi.
        double second; // phase angle of the second oscillator, radians
    };
    const Case cases[] = {
        {"first at the top, phase 0.4", 1.0f, 0.0f, 1.0f, 0.4f, 1.8 * kPi},
        {"first at the top, no phase", 1.0f, 0.0f, 1.0f, 0.0f, 0.0},
        {"first past the top on the falling side", 0.0f, -1.0f, 1.0f, 0.0f, 1.5 * kPi},
        {"first a quarter in, rising", 0.0f, 1.0f, 1.0f, 0.0f, 0.5 * kPi},
        {"first at the bottom, phase 1", -1.0f, 0.0f, 1.0f, 1.0f, 0.5 * kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& flanger = make<BEffectFlanger>(48000.0f);
        // The state has to be in place before SetObj, because the second oscillator is placed from
        // it.
        flanger.lfo[0].output = c.output;
        flanger.lfo[0].companion = c.companion;
        BParFX fx = blockOfType(BParFX::typeFlanger);
        fx.flanger.speed = c.speed;
        fx.flanger.phase = c.phase;
        fx.SetObj(nullptr, &flanger);
        // An absolute tolerance, because cos(1.5 pi) in floating point is a tiny number and not
        // exactly 0; a comparison relative to the value would fail there.
        EXPECT_NEAR(flanger.lfo[1].output, std::cos(c.second), 1e-6);
        EXPECT_NEAR(flanger.lfo[1].companion, std::sin(c.second), 1e-6);
        EXPECT_FLOAT_EQ(flanger.lfo[0].output, c.output) << "the first oscillator runs on";
    }
}

// A stored phase is any float. Reducing the offset by repeated subtraction of 1 never ended
// above 2^53 (and for infinity), which hung SetObj on the block; the fraction gives the same
// placement for every ordinary phase, whole cycles for huge ones and no offset for inf and NaN.
TEST_F(BParFXSetObjLegacyTest, PhaserAndFlangerPlaceTheSecondLFOForAnyStoredPhase) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float phase;
        // A phase of 3.6 is 0.9 of a cycle; going back by that is the same as going on by 0.1, so
        // 0.2 pi. A phase of -0.4 is -0.1 of a cycle and lands on the same angle. For 2^24 a
        // quarter is 2^22, whole cycles with no fraction left.
        double second; // phase angle of the second LFO with the first at angle 0, radians
    };
    const Case cases[] = {
        {"no phase", 0.0f, 0.0},
        {"0.4", 0.4f, 1.8 * kPi},
        {"1 (a quarter cycle)", 1.0f, 1.5 * kPi},
        {"3.6 (past one cycle)", 3.6f, 0.2 * kPi},
        {"a negative phase is not reduced", -0.4f, 0.2 * kPi},
        {"2^24, whole cycles", 16777216.0f, 0.0},
        {"7.2e22", 7.18331e22f, 0.0},
        {"9.5e31", 9.5e31f, 0.0},
        {"largest float", std::numeric_limits<float>::max(), 0.0},
        {"infinity", kInf, 0.0},
        {"minus infinity", -kInf, 0.0},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // A new object for each phase, so the first oscillator stands at its starting angle 0,
            // which the expected angles assume.
            auto& flanger = make<BEffectFlanger>(48000.0f);
            BParFX fx = blockOfType(BParFX::typeFlanger);
            fx.flanger.phase = c.phase;
            fx.SetObj(nullptr, &flanger);
            EXPECT_NEAR(flanger.lfo[1].output, std::cos(c.second), 1e-6);
            EXPECT_NEAR(flanger.lfo[1].companion, std::sin(c.second), 1e-6);
            // Checked separately because an infinite or NaN offset kept in the object could spoil
            // later calculations even when this placement came out right.
            EXPECT_TRUE(std::isfinite(flanger.phaseOffset));
        }
        {
            auto& phaser = make<BEffectPhaser>(48000.0f);
            BParFX fx = blockOfType(BParFX::typePhaser);
            fx.phaser.phase = c.phase;
            fx.SetObj(nullptr, &phaser);
            // The phaser gives its state as cosine and sine, the flanger as output and companion;
            // the same angles hold for both.
            EXPECT_NEAR(phaser.GetLFO(1).cosine, std::cos(c.second), 1e-6);
            EXPECT_NEAR(phaser.GetLFO(1).sine, std::sin(c.second), 1e-6);
            EXPECT_TRUE(std::isfinite(phaser.PhaseOffset()));
        }
    }
}

// One beat at 120 beats per minute, count 1: 2 Hz for every modulation effect's oscillators.
TEST_F(BParFXSetObjLegacyTest, SynchronisedSpeedsResolveAtTheTempo) {
    // Switches the rate to note values with a unit of one beat. The speed field then counts units
    // and is no longer a frequency.
    const auto synced = [](BNoteValueFreq& nv) {
        nv.synchronised = true;
        nv.beatsPerUnit = 1.0f;
    };
    {
        auto& chorus = make<BEffectChorus>(48000.0f);
        BParFX fx = blockOfType(BParFX::typeChorus);
        synced(fx.chorus.noteValue_speed);
        // One unit of one beat at 120 beats per minute lasts 0.5 s, hence 2 Hz. If the 1 were
        // still taken as Hz, the rates below would be 1.
        fx.chorus.speed = 1.0f;
        fx.SetObj(nullptr, &chorus);
        for (int i = 0; i < BEffectChorus::kNumLFOs; ++i)
            EXPECT_FLOAT_EQ(chorus.GetLFO(i).rate, 2.0f);
        // 20 ms * 48 samples per ms = 960.
        EXPECT_EQ(chorus.DelaySamples(), 960) << "the stored 20 ms chorus delay";
    }
    {
        auto& phaser = make<BEffectPhaser>(48000.0f);
        BParFX fx = blockOfType(BParFX::typePhaser);
        synced(fx.phaser.noteValue_speed);
        fx.phaser.speed = 1.0f;
        fx.SetObj(nullptr, &phaser);
        EXPECT_FLOAT_EQ(phaser.GetLFO(0).rate, 2.0f);
        EXPECT_FLOAT_EQ(phaser.GetLFO(1).rate, 2.0f);
    }
    {
        auto& flanger = make<BEffectFlanger>(48000.0f);
        BParFX fx = blockOfType(BParFX::typeFlanger);
        synced(fx.flanger.noteValue_speed);
        fx.flanger.speed = 1.0f;
        fx.SetObj(nullptr, &flanger);
        // The same flanger is used again below, so the limited rate has to replace this one.
        EXPECT_FLOAT_EQ(flanger.lfo[0].speed, 2.0f);
        // An eighth of a beat would be 16 Hz; the stored upper limit holds it at 8.
        fx.flanger.noteValue_speed.beatsPerUnit = 0.125f;
        fx.SetObj(nullptr, &flanger);
        EXPECT_FLOAT_EQ(flanger.lfo[1].speed, 8.0f);
    }
}

TEST_F(BParFXSetObjLegacyTest, ReverbCoefficientsAndDampingFilter) {
    struct Case {
        const char* name;
        float damping;
        // The cutoff falls linearly with the damping, 1 - 0.75 * damping: 0.5 gives 0.625, and
        // full damping still leaves 0.25 open.
        float cutoff;
    };
    const Case cases[] = {{"full damping", 1.0f, 0.25f}, {"no damping", 0.0f, 1.0f}, {"half", 0.5f, 0.625f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& reverb = make<BEffectReverb>(48000.0f);
        BParFX fx = blockOfType(BParFX::typeReverb);
        // Room size, colour and stereo are the same in all cases, so their coefficients must not
        // move with the damping.
        fx.reverb.roomsize = 0.5f;
        fx.reverb.color = 0.2f;
        fx.reverb.stereo = 0.4f;
        fx.reverb.filter = c.damping;
        fx.SetObj(nullptr, &reverb);
        EXPECT_FLOAT_EQ(reverb.roomCoef, 0.8f);
        EXPECT_FLOAT_EQ(reverb.fixedCoef, 0.5f);
        EXPECT_FLOAT_EQ(reverb.colourCoef, 0.72f);
        EXPECT_FLOAT_EQ(reverb.stereoCoef, 0.7f);
        const BFilter1PoleLP& filter = reverb.dampingFilter;
        EXPECT_FLOAT_EQ(filter.GetCurCutoffUnity(), c.cutoff);
        // The smoothed value has to be set along with the target. Otherwise the filter would start
        // from its old cutoff and slide to the new one.
        EXPECT_FLOAT_EQ(filter.GetSmoothCutoffUnity(), c.cutoff) << "no glide towards the new damping";
        EXPECT_FLOAT_EQ(filter.GetCurQUnity(), 0.0f);
        EXPECT_FLOAT_EQ(filter.GetSmoothQUnity(), 0.0f);
        // The unity values could be stored without any design; a frequency above 0 shows that the
        // design step ran too.
        EXPECT_GT(filter.GetCutoffFreq(), 0.0f) << "the filter is designed for the cutoff";
    }
}

// The write position leads the read position by the pre-delay, inside the 8192-sample line. A
// negative pre-delay is none: the position never falls behind the read position.
TEST_F(BParFXSetObjLegacyTest, ReverbPreDelayStaysInsideItsLine) {
    struct Case {
        const char* name;
        float ms;
        // Write position = read position + samples, wrapped at 8192. From 8000, 10 ms gives 8480 -
        // 8192 = 288. One second is 48000 samples, limited to the whole line, which leads back to
        // the read position 100; wrapped without the limit it would be 7140.
        int readPos, writePos;
    };
    const Case cases[] = {
        {"10 ms", 10.0f, 0, 480},
        {"wraps around the line", 10.0f, 8000, 288},
        {"1 s is limited to the line", 1000.0f, 100, 100},
        {"no pre-delay", 0.0f, 77, 77},
        {"a negative pre-delay is none", -20.0f, 5, 5},
        {"not a number is none", std::nanf(""), 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& reverb = make<BEffectReverb>(48000.0f);
        // Set before SetObj, which derives the write position from it.
        reverb.preDelayReadPos = c.readPos;
        BParFX fx = blockOfType(BParFX::typeReverb);
        fx.reverb.preDelay = c.ms;
        fx.SetObj(nullptr, &reverb);
        EXPECT_EQ(reverb.preDelayWritePos, c.writePos);
        // The range is checked apart from the exact value, because the position is an index into
        // the line and must be valid whatever the case.
        EXPECT_GE(reverb.preDelayWritePos, 0);
        EXPECT_LT(reverb.preDelayWritePos, BEffectReverb::kPreDelaySamples);
    }
}

TEST_F(BParFXSetObjLegacyTest, DelayLineCoefficientsAndLimits) {
    struct Case {
        const char* name;
        float ms;
        // The write position is the read position plus the delay in samples, masked to the line.
        // With the read position 800 before the end, 4800 samples come out at 4000. The limit is
        // one frame short because a full line would mask to a distance of 0, which is no delay at
        // all.
        int readPos, writePos;
    };
    const Case cases[] = {
        {"100 ms", 100.0f, 0, 4800},
        {"masked around the line", 100.0f, BEffectDelay::kMaxDelaySamples - 800, 4000},
        {"10 s is limited to one frame short of the line", 10000.0f, 0, BEffectDelay::kIndexMask},
        {"a negative time is none", -100.0f, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& delay = make<BEffectDelay>(48000.0f);
        delay.readPos = c.readPos;
        BParFX fx = blockOfType(BParFX::typeDelay);
        fx.delay.time = c.ms;
        fx.delay.damping = 0.5f;
        fx.delay.feedback = 0.5f;
        fx.delay.panning = -0.3f;
        fx.SetObj(nullptr, &delay);
        EXPECT_EQ(delay.writePos, c.writePos);
        // Damping and feedback go through their own scaling, 0.5 becoming 0.65 and 0.49, while the
        // panning passes unchanged with its sign.
        EXPECT_FLOAT_EQ(delay.dampingCoef, 0.65f);
        EXPECT_FLOAT_EQ(delay.feedbackCoef, 0.49f);
        EXPECT_FLOAT_EQ(delay.Pan(), -0.3f);
    }
}

// The set stores each part's high-pass frequency first; the setter takes the low-pass first.
TEST_F(BParFXSetObjLegacyTest, ConvolutionTakesItsSettingsInTheSettersOrder) {
    auto& irc = make<BEffectIRC>(48000.0f);
    BParFX fx = blockOfType(BParFX::typeConvolution);
    BParFXIRC& p = fx.irc;
    p.irFile = BFileName("hall.wav", false);
    // The setter takes many neighbouring values of the same type, so two swapped arguments would
    // still compile. The numbers therefore differ from field to field, and the four flags from
    // reverse on alternate between true and false.
    p.sampleRateDecFactor = 2.0f;
    p.convolutionBlockSize = 512;
    p.preDelay = 12.0f;
    p.lengthRatio_ER = 0.7f;
    p.freqHighPass_ER = 100.0f;
    p.freqLowPass_ER = 9000.0f;
    p.lengthRatio_LR = 1.2f;
    p.freqHighPass_LR = 200.0f;
    p.freqLowPass_LR = 5000.0f;
    p.reverse = true;
    p.autoGain = false;
    p.preserveLengthIR = true;
    p.bypassLatencyCompensation = false;
    p.er_lr_XPoint = 0.3f;
    p.envActive = true;
    // Times rise from 0 while levels fall from 1, so exchanging the two arrays would show at the
    // first point.
    for (int i = 0; i < BParFXIRC::kNumEnvPoints; ++i) {
        p.envTime[i] = 0.1f * static_cast<float>(i);
        p.envLevel[i] = 1.0f - 0.1f * static_cast<float>(i);
    }
    fx.bypass = true;
    fx.SetObj(nullptr, &irc);

    const BEffectIRC::Settings& s = irc.GetSettings();
    EXPECT_TRUE(irc.bypass);
    EXPECT_TRUE(s.irFile.IsEqual(p.irFile));
    // Two empty names would also be equal, so this makes sure that a real name was carried over.
    EXPECT_FALSE(s.irFile.IsEmpty());
    EXPECT_FLOAT_EQ(s.sampleRateDecFactor, 2.0f);
    EXPECT_EQ(s.convolutionBlockSize, 512);
    EXPECT_FLOAT_EQ(s.preDelay, 12.0f);
    EXPECT_FLOAT_EQ(s.lengthRatioER, 0.7f);
    EXPECT_FLOAT_EQ(s.freqLowPassER, 9000.0f);
    EXPECT_FLOAT_EQ(s.freqHighPassER, 100.0f);
    EXPECT_FLOAT_EQ(s.lengthRatioLR, 1.2f);
    EXPECT_FLOAT_EQ(s.freqLowPassLR, 5000.0f);
    EXPECT_FLOAT_EQ(s.freqHighPassLR, 200.0f);
    EXPECT_TRUE(s.reverse);
    EXPECT_FALSE(s.autoGain);
    EXPECT_TRUE(s.preserveLengthIR);
    EXPECT_FALSE(s.bypassLatencyCompensation);
    EXPECT_FLOAT_EQ(s.erLrCrossPoint, 0.3f);
    EXPECT_TRUE(s.envActive);
    // This loop counts by the effect's number of points while the arrays were filled by the
    // block's, so the comparison relies on the two constants being equal.
    for (int i = 0; i < BEffectIRC::kNumEnvPoints; ++i) {
        EXPECT_FLOAT_EQ(s.envTime[i], p.envTime[i]);
        EXPECT_FLOAT_EQ(s.envLevel[i], p.envLevel[i]);
    }
}

} // namespace

namespace {

TEST_F(BParFXSetObjLegacyTest, DelayTimeBecomesTheLineDistanceUpToTheLongestLine) {
    struct Case {
        const char* name;
        float ms, rate;
        // The distance is in whole samples: 5 ms at 44.1 kHz is 220.5, cut to 220. At 96 kHz, 2898
        // ms is 278208 samples, more than the line can hold, so the longest distance is expected.
        int readPos, distance;
    };
    const Case cases[] = {
        {"5 ms at 44.1 kHz", 5.0f, 44100.0f, 0, 220},
        {"500 ms wraps around the line", 500.0f, 48000.0f, 250000, 24000},
        {"the longest time at 96 kHz is clamped, not wrapped to nothing", 2898.0f, 96000.0f, 7,
         BEffectDelay::kIndexMask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& delay = make<BEffectDelay>(c.rate);
        delay.readPos = c.readPos;
        BParFX fx = blockOfType(BParFX::typeDelay);
        fx.delay.time = c.ms;
        fx.SetObj(nullptr, &delay);
        // The mask undoes the wrap. When the write position has passed the end of the line it is
        // the smaller number and the difference is negative, but masking still gives the forward
        // distance.
        EXPECT_EQ((delay.writePos - delay.readPos) & BEffectDelay::kIndexMask, c.distance);
    }
}

} // namespace
