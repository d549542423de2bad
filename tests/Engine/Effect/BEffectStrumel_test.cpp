// The Strumel amplifier model: its controls as they reach the smoothed values and corners, the
// rendered response to tones, the noise restarting at Reset, a model processed straight after
// Initialize, mono and polyphonic channels, rate changes, voice copies that render on their own,
// the signal tail, finite output at every extreme and paired channels on every kernel.

#include "Engine/Effect/BEffectStrumel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AmpModelTestSupport.h"

#include <algorithm>
#include <cstdint>

// The circuit one oversampled step at a time, scalar, in the order of its steps, from the
// coefficients and rest state of a model; beside it the model's own loop on the same input.
struct StrumelTestAccess {
    using Channel = BEffectStrumel::Channel;

    // [audio] Runs channel 0 of fx.
    static void run(BEffectStrumel& fx, float* io, int count)
    {
        // The null second channel and buffer make this a lone-channel run. It works in place, so
        // io holds the input before the call and the output after it.
        fx.processChannels(&fx.m_ch[0], nullptr, fx.m_tb, io, nullptr, count);
    }
    static void baselineOnly(BEffectStrumel& fx, bool on) { fx.m_baselineOnly = on; }
    static void avx2Only(BEffectStrumel& fx, bool on) { fx.m_avx2Only = on; }
    // A nonzero increment means a smoothed value is still moving. Reference copies those values
    // once, so comparing it with the model is valid only while this returns false.
    static bool ramping(const BEffectStrumel& fx)
    {
        return std::any_of(std::begin(fx.m_tb.increments), std::end(fx.m_tb.increments),
                           [](float i) { return i != 0.0f; });
    }

    // Build it after the model's Reset and before the model runs. It copies the channel state at
    // that moment but keeps reading the coefficients through fx, so fx must outlive it and keep
    // its settings while the two are compared.
    struct Reference {
        explicit Reference(const BEffectStrumel& fx) : fx(fx), c(fx.m_ch[0])
        {
            for (int k = 0; k < 8; ++k)
                V[k] = fx.m_tb.current[k];
        }

        static float lookup(const OV::DSP::AmpTables::Segment* seg, float r)
        {
            return OV::DSP::AmpTables::StageTable::lookupSegments(seg, r, 0.0f, 255.0f);
        }
        // Zero, negative and NaN inputs give 0 instead of an infinite or reversed scale, so a
        // collapsed supply cannot push infinities into the table lookup. An input of 0.5 gives 2.
        static float recip(float x) { return x > 0.0f ? 1.0f / x : 0.0f; }

        float step(float x)
        {
            // 1. Noise.
            const float n = (c.uNoise & 1u) != 0 ? 1.0f : -1.0f;
            // Shift register: the new low bit is old bit 31 xor old bit 6. From seed 1 the states
            // run 1, 2, 4, 8, 16, 32, 64, 129, so n is +1, six times -1, then +1 again. A state of
            // 0 would stay 0 for good.
            c.uNoise = (c.uNoise << 1) + (((c.uNoise >> 31) ^ (c.uNoise >> 6)) & 1u);
            // 4. Tone and feedback filters.
            float* A = c.aAnode;
            float* T = c.aTone;
            float* LA = c.aToneLowA;
            float* LB = c.aToneLowB;
            // These inputs still hold the previous step's values, because the feedback, A and T
            // are written further down. That one-step delay closes the loops without solving them,
            // so moving this block below the stages would change the circuit.
            const float dIn[4] = {c.aFeedbackLow[0], A[0], T[2], A[0]};
            float d[4], e[4];
            for (int i = 0; i < 4; ++i) {
                // The difference is taken before the state moves, which makes d the high-passed
                // input and LA its low-passed part.
                d[i] = dIn[i] - LA[i];
                LA[i] += fx.m_kToneLowA[i] * d[i];
            }
            // Saved because the loop below overwrites LB[2], while the driver input needs the
            // difference to the old value. With A[1] = 1, LB[2] = 0.2 and a coefficient of 0.1,
            // the old state gives 0.8 and the updated one would give 0.72.
            const float lb2Old = LB[2];
            // Lanes 0 and 1 take d from this same step and so cascade two filters without delay.
            // Lane 3 reads T[3] as the previous step left it.
            const float eIn[4] = {d[0], d[1], A[1], T[3]};
            for (int i = 0; i < 4; ++i) {
                e[i] = eIn[i] - LB[i];
                LB[i] += fx.m_kToneLowB[i] * e[i];
            }
            const float t1 = V[3] * d[3] + V[5] * LB[1] + V[1] * d[1];
            const float t2 = T[2] + V[2] * d[2];
            // Stored after t2 has read the old T[2]. A value of t1 therefore enters t2 one step
            // later and reaches LB[3] through T[3] the step after that.
            T[2] = t1;
            T[3] = t2;
            // The filtered output feedback in LB[0] enters here, weighted by V[4]. The result
            // drives stages 2 and 3 alike; they differ by their own tables, gains and offsets.
            const float pin = (A[1] - lb2Old) - V[4] * LB[0];
            // 5-8. Stages.
            const float s[4] = {x + 9e-6f * n, V[7] * LB[3] + 1.9e-5f * n, pin, pin};
            // The four inputs are fixed before the loop, so no stage sees another's output from
            // this step. A[2] and A[3] go on to the power valves within the step, while A[0] and
            // A[1] wait for the filters of the next one.
            for (int i = 0; i < 4; ++i) {
                const float h = s[i] - c.aCoupling[i];
                c.aCoupling[i] += fx.m_kCoupling[i] * h;
                // Uses the cathode value of the previous step, since it is updated last in this
                // loop. The input is multiplied by the reciprocal supply and the table output by
                // the supply itself, so a sagging supply lowers the level at which the stage
                // clips.
                const float r = (h - c.aCathode[i]) * c.aInScale[i] * fx.m_gain[i] + fx.m_offset[i];
                const float o = lookup(fx.m_stage[i], r) * c.aOutScale[i];
                A[i] += fx.m_kAnode[i] * (o - A[i]);
                // The cathode follows the drop below the supply scale, computed from the raw table
                // output o and not from the smoothed A[i]. When o equals the scale the drop is 0
                // and the cathode decays towards 0.
                c.aCathode[i] += fx.m_kCathode[i] * (fx.m_cathodeFactor[i] * (c.aOutScale[i] - o) - c.aCathode[i]);
            }
            // 9-10. Power grids and valves.
            const float N = c.aSupplyA[0];
            float I[2];
            for (int i = 0; i < 2; ++i) {
                const float g = A[2 + i] - c.aSplitCoupling[i];
                c.aSplitCoupling[i] += fx.m_kSplitCoupling[i] * g;
                // N was read before this step's supply update, so both grids get the same bias
                // from the previous step, and a sagging supply shifts the two valves together.
                const float u = 0.0794f * g + 0.14f * N;
                const float r = (u * fx.m_powerGain + fx.m_powerBias) * c.aPowerInScale[i] + fx.m_powerOffset;
                I[i] = lookup(fx.m_power[i], r) * c.aPowerOutScale[i];
            }
            // 11. Feedback, from this step's currents.
            c.aFeedbackLow[0] += fx.m_feedbackCoef * ((I[0] - I[1]) - c.aFeedbackLow[0]);
            // 12. Supply, then the next step's scales from it.
            c.fRipplePhase += fx.m_rippleInc;
            // The phase runs from -1 up to 1 and wraps by 2, keeping the fraction above 1 so that
            // the ripple frequency does not drift.
            if (c.fRipplePhase >= 1.0f)
                c.fRipplePhase -= 2.0f;
            float& Vr = c.fReservoir;
            // The parabola 1 - phase² peaks at phase 0 and falls to 0 at ±1; a phase of 0.5 gives
            // 0.75. It charges the reservoir only while it stands above Vr, and between the peaks
            // the valve currents alone move it.
            Vr += fx.m_kc * std::max(0.0f, fx.m_peak * (1.0f - c.fRipplePhase * c.fRipplePhase) - Vr) +
                  fx.m_kd * (I[0] + I[1]);
            float* F = c.aSupplyB;
            // Each error is computed from the old F before any entry changes. At rest F[0] is 0
            // and N equals Vr, so with Vr = 1 F[2] settles at 0.97 and F[3] at 0.916 x 0.97, about
            // 0.889.
            const float es[4] = {Vr - 0.84f * F[0] - N, 1.0f - F[1], 0.97f * N - F[2], 0.916f * F[2] - F[3]};
            for (int i = 0; i < 4; ++i)
                F[i] += fx.m_kSupply[i] * es[i];
            // Takes the F[0] just updated, unlike the errors above. Using the old one would change
            // the damping of this pair.
            c.aSupplyA[0] = N + fx.m_kSupply[0] * F[0];
            // The first two stages run from the last supply node and the driver pair from the one
            // before it. Writing the scales here, after the lookups, makes them take effect in the
            // next step.
            const float sc[4] = {F[3], F[3], F[2], F[2]};
            for (int i = 0; i < 4; ++i) {
                c.aOutScale[i] = sc[i];
                c.aInScale[i] = recip(sc[i]);
                c.aPowerOutScale[i] = Vr;
                c.aPowerInScale[i] = recip(Vr);
            }
            // Push-pull output: what both valves share cancels, so equal currents give exactly 0.
            return 0.001f * (I[0] - I[1]);
        }

        void process(float* io, int count)
        {
            // step is called at four times the sample rate, with the resampling state that belongs
            // to the copied channel.
            tessora::test::amps::runAtFourTimes(c.os, io, count, [this](float u) { return step(u); });
        }

        const BEffectStrumel& fx;
        // A copy, so that stepping the reference leaves the model's own channel untouched.
        Channel c;
        float V[8];
    };
};

namespace {

constexpr float kRate = 44100.0f;

struct Amp : tessora::test::amps::AmpRig<BEffectStrumel> {
    explicit Amp(int channels = 2, bool reset = true) : AmpRig(channels, kRate)
    {
        fx->SetStrumel(0.75f, 0.3f, 0.5f, 0.4f, false, true);
        // Reset comes after SetStrumel so that the smoothed values start at their targets instead
        // of ramping through the first blocks.
        if (reset)
            fx->Reset();
    }
};

auto sine(float hz, float amp)
{
    return [=](int, int n) { return amp * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(n) / kRate); };
}

// Level of the component at hz over v[from..] (one-bin DFT).
double level(const std::vector<float>& v, float hz, std::size_t from)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = from; i < v.size(); ++i) {
        const double ph = 2.0 * M_PI * hz * static_cast<double>(i) / kRate;
        re += v[i] * std::cos(ph);
        im += v[i] * std::sin(ph);
    }
    // Combining the sine and cosine sums makes the result independent of phase. A sine of
    // amplitude 1 over whole cycles gives 1. The vector must be longer than from, or this divides
    // by zero.
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(v.size() - from);
}

// One-pole coefficient for a pitch in semitones at the oversampled rate, capped at 1. Pitch 69 is
// 440 Hz and gives 440 x 6.283 / 176400, about 0.0157.
float coef(float pitch) { return std::min(1.0f, 440.0f * std::pow(2.0f, (pitch - 69.0f) / 12.0f) * 6.283f / (4.0f * kRate)); }

TEST(EffectStrumel, ControlsReachTheirSmoothedValuesAndCorners)
{
    struct Row {
        const char* what;
        float volume, treble, mid, bass;
        bool bright;
        int value; // smoother index, or -1 volume corner, -2 bass corner
        float expected;
    };
    // Bass scale at full bass, about 1.00005, which puts the corner in the last row at about 73.4
    // Hz.
    const float bl1 = (1.0f - 0.0794f) * 1.0863f;
    // The volume corner is not monotonic: the three pitches give coefficients of 1 (capped from
    // about 4.7), about 0.28 and about 0.62.
    const Row rows[] = {
        {"volume 0 silences the second stage", 0.0f, 0.3f, 0.5f, 0.4f, true, BEffectStrumel::kVolume, 0.0f},
        {"volume 1", 1.0f, 0.3f, 0.5f, 0.4f, true, BEffectStrumel::kVolume, 1.0f},
        {"volume 1 removes the bright boost", 1.0f, 0.3f, 0.5f, 0.4f, true, BEffectStrumel::kBright, 0.0f},
        {"bright at volume 0", 0.0f, 0.3f, 0.5f, 0.4f, true, BEffectStrumel::kBright, 17.67f * 0.5f},
        {"bright off", 0.0f, 0.3f, 0.5f, 0.4f, false, BEffectStrumel::kBright, 0.0f},
        {"mid 0", 0.75f, 0.3f, 0.0f, 0.4f, false, BEffectStrumel::kMid, 0.0f},
        {"mid 1", 0.75f, 0.3f, 1.0f, 0.4f, false, BEffectStrumel::kMid, (1.0f - 0.0177828f) * 0.0989f},
        {"treble 0 keeps a little", 0.75f, 0.0f, 0.5f, 0.4f, false, BEffectStrumel::kTreble, 0.01275f},
        {"treble 1", 0.75f, 1.0f, 0.5f, 0.4f, false, BEffectStrumel::kTreble, (1.0f - 0.233f) * 0.7009f},
        {"bass 1", 0.75f, 0.3f, 0.5f, 1.0f, false, BEffectStrumel::kBass, 0.5623f * bl1},
        {"fixed feedback", 0.75f, 0.3f, 0.5f, 0.4f, false, BEffectStrumel::kFeedback, -0.0098f},
        {"volume corner at 0", 0.0f, 0.3f, 0.5f, 0.4f, false, -1, coef(167.7f)},
        {"volume corner at 0.5", 0.5f, 0.3f, 0.5f, 0.4f, false, -1, coef(118.8f)},
        {"volume corner at 1", 1.0f, 0.3f, 0.5f, 0.4f, false, -1, coef(132.66f)},
        {"bass corner at 1", 0.75f, 0.3f, 0.5f, 1.0f, false, -2, 73.416f / (bl1 + 0.0001f) * 6.283f / (4.0f * kRate)},
    };
    for (const Row& r : rows) {
        Amp a;
        a.fx->SetStrumel(r.volume, r.treble, r.mid, r.bass, r.bright, true);
        const float got = r.value >= 0 ? a.fx->Target(r.value) : (r.value == -1 ? a.fx->VolumeCorner() : a.fx->BassCorner());
        // The floor of 1e-5 gives rows that expect 0 a usable tolerance. No Reset is needed,
        // because targets and corners are read here and not the ramping values.
        EXPECT_NEAR(got, r.expected, std::max(1e-5f, std::abs(r.expected) * 0.003f)) << r.what;
    }
    // The bass corner rises as bass falls.
    Amp a;
    a.fx->SetStrumel(0.75f, 0.3f, 0.5f, 0.5f, false, true);
    const float half = a.fx->BassCorner();
    a.fx->SetStrumel(0.75f, 0.3f, 0.5f, 1.0f, false, true);
    EXPECT_GT(half, a.fx->BassCorner());
}

TEST(EffectStrumel, AmplifiesAndItsControlsShapeTheTone)
{
    // A new amplifier for each measurement keeps the state of one setting out of the next, and the
    // first 8192 samples are skipped to let the supply and filters settle.
    auto at = [](float volume, float treble, float bass, float hz) {
        Amp a;
        a.fx->SetStrumel(volume, treble, 0.5f, bass, false, true);
        a.fx->Reset();
        return level(a.render(60, sine(hz, 0.05f)), hz, 8192);
    };
    const double base = at(0.75f, 0.3f, 0.4f, 440.0f);
    EXPECT_GT(base, 0.05) << "an amplifier";
    EXPECT_LT(at(0.0f, 0.3f, 0.4f, 440.0f), base * 0.01) << "volume 0 leaves only noise after the input stage";
    EXPECT_GT(at(0.75f, 1.0f, 0.4f, 3000.0f) / at(0.75f, 0.0f, 0.4f, 3000.0f), 2.0) << "treble";
    EXPECT_GT(at(0.75f, 0.3f, 1.0f, 100.0f) / at(0.75f, 0.3f, 0.0f, 100.0f), 2.0) << "bass";
}

TEST(EffectStrumel, ResetRestartsTheNoiseFromSeedOneInEveryChannel)
{
    Amp a;
    const auto silence = [](int, int) { return 0.0f; };
    const std::vector<float> first = a.render(4, silence, 0);
    // The rig's buffers hold just the latest block, so this saves the right channel's fourth block
    // before the next render overwrites it.
    const std::vector<float> firstRight(a.rig.dst[1].begin(), a.rig.dst[1].begin() + 256);
    a.render(3, silence);
    // Without this the seed check after Reset could pass on a register that had never moved.
    ASSERT_NE(a.fx->ChannelState(0).uNoise, 1u);
    a.fx->Reset();
    EXPECT_EQ(a.fx->ChannelState(0).uNoise, 1u);
    // Channel 15 is not rendered in this two-channel rig, so this shows that Reset reaches idle
    // channels too.
    EXPECT_EQ(a.fx->ChannelState(15).uNoise, 1u);
    const std::vector<float> again = a.render(4, silence, 0);
    // The decimator's older sub-steps outlive a Reset; from the fourth frame on all is the same.
    for (std::size_t i = 3; i < first.size(); ++i)
        ASSERT_EQ(again[i], first[i]) << i;
    for (int f = 3; f < 256; ++f)
        ASSERT_EQ(a.rig.dst[1][f], firstRight[f]) << "the channels hear the same noise";
    double noise = 0.0;
    for (float v : first)
        noise = std::max(noise, static_cast<double>(std::abs(v)));
    // Two silent renders would also compare equal, so the noise has to be present for the checks
    // above to mean anything.
    EXPECT_GT(noise, 0.0);
}

TEST(EffectStrumel, ProcessedStraightAfterInitializeStaysFinite)
{
    // The Reset inside Initialize runs before the supply exists; no Reset follows here.
    Amp raw(2, false);
    const std::vector<float> a = raw.render(20, sine(220.0f, 0.3f));
    for (float v : a)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(level(a, 220.0f, 2048), 0.05) << "and plays from its resting supply";
}

TEST(EffectStrumel, MonoAveragesTheInputsAndPolyphonicKeepsThemApart)
{
    const auto leftOnly = [](int c, int n) {
        return c == 0 ? 0.2f * std::sin(2.0f * 3.14159265f * 330.0f * static_cast<float>(n) / kRate) : 0.0f;
    };
    Amp mono;
    mono.fx->SetStrumel(0.75f, 0.3f, 0.5f, 0.4f, false, false);
    mono.fx->Reset();
    EXPECT_TRUE(mono.fx->Mono());
    const std::vector<float> m = mono.render(20, leftOnly, 1);
    for (int f = 0; f < 256; ++f)
        ASSERT_EQ(mono.rig.dst[0][f], mono.rig.dst[1][f]);
    // The average of 0.2 on the left and 0 on the right is 0.1, so a polyphonic amplifier fed 0.1
    // serves as the reference.
    Amp half;
    half.fx->SetStrumel(0.75f, 0.3f, 0.5f, 0.4f, false, true);
    half.fx->Reset();
    const std::vector<float> h = half.render(20, [](int, int n) {
        return 0.1f * std::sin(2.0f * 3.14159265f * 330.0f * static_cast<float>(n) / kRate);
    });
    EXPECT_NEAR(level(m, 330.0f, 2048) / level(h, 330.0f, 2048), 1.0, 1e-3) << "the average of the two inputs";

    Amp poly;
    const std::vector<float> right = poly.render(20, leftOnly, 1);
    const std::vector<float> left(poly.rig.dst[0].begin(), poly.rig.dst[0].begin() + 256);
    EXPECT_LT(level(right, 330.0f, 2048), 1e-4);
    // One block of 256 samples holds about 1.9 cycles of 330 Hz, so this level is rough and the
    // bound is kept loose.
    EXPECT_GT(level(std::vector<float>(left), 330.0f, 0), 0.05);
}

TEST(EffectStrumel, RateChangeKeepsCornersUntilSetAndSupplyUntilInitialize)
{
    Amp a;
    const float bass = a.fx->BassCorner(), volume = a.fx->VolumeCorner();
    const float drain = a.fx->SupplyDrain(), ripple = a.fx->RippleIncrement();
    // Kw changes at once, while the corners wait for the next SetStrumel and the supply
    // coefficients for Initialize. The expectations below follow that order.
    a.fx->UpdateSampleRate(96000.0f);
    EXPECT_FLOAT_EQ(a.fx->Kw(), 6.283f / 384000.0f);
    EXPECT_EQ(a.fx->BassCorner(), bass);
    EXPECT_EQ(a.fx->VolumeCorner(), volume);
    EXPECT_EQ(a.fx->SupplyDrain(), drain);
    EXPECT_EQ(a.fx->RippleIncrement(), ripple);
    a.fx->SetStrumel(0.75f, 0.3f, 0.5f, 0.4f, false, true);
    EXPECT_NEAR(a.fx->BassCorner(), bass * 44100.0f / 96000.0f, bass * 1e-4f);
    a.fx->Initialize(96000.0f);
    // The phase spans 2, so at this increment it wraps every 7680 oversampled steps, which is 20
    // ms.
    EXPECT_NEAR(a.fx->RippleIncrement(), 100.0f / 384000.0f, 1e-9f);
}

TEST(EffectStrumel, LoopFollowsTheCircuitStepByStep)
{
    // Loud, driven settings from the resting supply, so that the supply sags and the output
    // feedback works under the signal. Stage scales, cathodes or the feedback taken a step late
    // drift away from the step-by-step circuit; the loop's regrouped and fused sums stay far
    // closer.
    struct Row {
        const char* name;
        float volume, treble, mid, bass;
        bool bright;
        float rate;
    };
    const Row rows[] = {
        {"full, bright", 1.0f, 0.8f, 0.6f, 0.7f, true, 44100.0f},
        {"half, low rate", 0.5f, 0.3f, 1.0f, 1.0f, false, 8000.0f},
        {"loud, high rate", 0.9f, 1.0f, 0.2f, 0.4f, true, 96000.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BEffectStrumel fx;
        fx.Initialize(row.rate);
        fx.SetStrumel(row.volume, row.treble, row.mid, row.bass, row.bright, true);
        fx.Reset();
        ASSERT_FALSE(StrumelTestAccess::ramping(fx));
        StrumelTestAccess::Reference ref(fx);
        const int frames = static_cast<int>(row.rate / 4);
        constexpr int kBlock = 128;
        // Whole blocks only: at 44100 Hz a quarter second is 11025 frames, and 86 blocks of 128
        // use 11008 of them.
        const int used = frames / kBlock * kBlock;
        std::vector<float> model(used);
        for (int n = 0; n < used; ++n) {
            const float t = static_cast<float>(n) / row.rate;
            model[n] = 0.9f * std::sin(2.0f * 3.14159265f * 110.0f * t) + 0.4f * std::sin(2.0f * 3.14159265f * 1750.0f * t);
        }
        // Copied before the loop, since both sides overwrite their input with their output.
        std::vector<float> expected = model;
        for (int n = 0; n < used; n += kBlock) {
            StrumelTestAccess::run(fx, model.data() + n, kBlock);
            ref.process(expected.data() + n, kBlock);
        }
        const float level = tessora::test::amps::rms(expected, 0);
        // The error bound below is relative to this level, so a silent reference has to fail here
        // first.
        ASSERT_GT(level, 1e-3f);
        std::vector<float> diff(used);
        for (int n = 0; n < used; ++n)
            diff[n] = model[n] - expected[n];
        EXPECT_LT(tessora::test::amps::rms(diff, 0), 1e-4f * level);
    }
}

TEST(EffectStrumel, VoiceCopiesRenderIndependently)
{
    Amp tmpl(1);
    tmpl.fx->SetStrumel(0.6f, 0.8f, 0.2f, 0.7f, true, true);
    tmpl.fx->Reset();
    Amp lone(1);
    lone.fx->SetStrumel(0.6f, 0.8f, 0.2f, 0.7f, true, true);
    lone.fx->Reset();
    const std::vector<float> ref = lone.render(3, sine(440.0f, 0.3f));
    // The helper's generators take just a sample index, so the lambdas pass channel 0. The second
    // voice plays a different, louder tone, which would show up in the first if the copies shared
    // any state.
    const auto got = tessora::test::amps::renderCopiesTakingTurns(
        *tmpl.fx, 3, [](int n) { return sine(440.0f, 0.3f)(0, n); }, [](int n) { return sine(97.0f, 0.9f)(0, n); });
    ASSERT_EQ(got.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(got[i], ref[i]) << i / 256 << ":" << i % 256;
}

TEST(EffectStrumel, CopyTakesTargetsCornersBrightAndMono)
{
    Amp tmpl, copy;
    tmpl.fx->SetStrumel(1.0f, 1.0f, 1.0f, 1.0f, true, false);
    copy.render(2, sine(300.0f, 0.1f));
    copy.fx->CopyCoefficients(tmpl.fx.get());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(copy.fx->Target(i), tmpl.fx->Target(i)) << i;
    EXPECT_EQ(copy.fx->BassCorner(), tmpl.fx->BassCorner());
    EXPECT_EQ(copy.fx->VolumeCorner(), tmpl.fx->VolumeCorner());
    EXPECT_TRUE(copy.fx->Mono());
    // A short block catches the ramp on its way. The template's volume target is 1, so the bounds
    // below are 0.1 and 1.
    copy.render(1, sine(300.0f, 0.1f), 0, 32);
    const float v = copy.fx->Current(BEffectStrumel::kVolume);
    EXPECT_GT(v, copy.fx->Target(BEffectStrumel::kVolume) - 0.9f);
    EXPECT_LT(v, 1.0f) << "ramps, does not jump";
}

TEST(EffectStrumel, OutputStaysFiniteAtEveryControlExtreme)
{
    // Bits 0 to 3 set the four knobs, bit 4 bright and bit 5 polyphonic. Corner 33, for example,
    // is volume 1 and polyphonic with everything else at 0.
    for (int corner = 0; corner < 64; ++corner) {
        Amp a;
        auto bit = [&](int b) { return (corner >> b) & 1 ? 1.0f : 0.0f; };
        a.fx->SetStrumel(bit(0), bit(1), bit(2), bit(3), bit(4) != 0.0f, bit(5) != 0.0f);
        a.fx->Reset();
        const std::vector<float> out = a.render(40, [](int, int n) { return (n / 23) % 2 ? 30.0f : -30.0f; });
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v)) << corner;
    }
}

TEST(EffectStrumel, TailLastsTwoThousandFortyEightFrames)
{
    Amp a;
    a.fx->SetHasSignal(true);
    a.fx->SetHasSignal(false);
    // Seven blocks of 256 are 1792 frames, still inside the tail; the eighth reaches 2048 and ends
    // it.
    for (int b = 0; b < 7; ++b) {
        a.rig.run(256);
        EXPECT_TRUE(a.fx->GetHasSignal()) << b;
    }
    a.rig.run(256);
    EXPECT_FALSE(a.fx->GetHasSignal());
}

} // namespace

TEST(EffectStrumel, PairedChannelsMatchLoneOnesOnEveryKernel)
{
    // Channels run in pairs and a lone channel on its own loop, on the AVX-512, AVX2 or baseline
    // build. Three channels (one pair, one lone) through a control ramp must give each channel
    // exactly what a one-channel model gives it; the AVX2 build must match the one the processor
    // selects bit for bit, and the baseline stays near it (fused multiply-adds round differently).
    const std::vector<float> gains = {1.0f, -0.6f, 0.35f};
    const auto render = [](Amp& a, const std::vector<float>& g) {
        a.fx->SetStrumel(0.9f, 0.7f, 0.2f, 0.8f, true, true);
        a.fx->Reset();
        std::vector<std::vector<float>> outs(g.size());
        for (int b = 0; b < 12; ++b) {
            // The change comes without a Reset, so the values ramp while paired and lone loops are
            // running and both must step the ramp identically.
            if (b == 4)
                a.fx->SetStrumel(0.3f, 0.1f, 0.9f, 0.2f, false, true);
            a.sine(180.0f, 0.8f, 1, 256, g);
            for (std::size_t c = 0; c < g.size(); ++c)
                outs[c].insert(outs[c].end(), a.rig.dst[c].begin(), a.rig.dst[c].begin() + 256);
        }
        return outs;
    };
    struct Kernel {
        const char* name;
        bool baseline, avx2;
    };
    // The order matters: the comparisons at the end index the results as 0 selected, 1 AVX2 and 2
    // baseline.
    const Kernel kernels[] = {{"selected", false, false}, {"AVX2", false, true}, {"baseline", true, false}};
    std::vector<std::vector<std::vector<float>>> results;
    for (const Kernel& kernel : kernels) {
        SCOPED_TRACE(kernel.name);
        Amp all(static_cast<int>(gains.size()), false);
        // The kernel is chosen before the first render, so the whole signal runs on one build.
        StrumelTestAccess::baselineOnly(*all.fx, kernel.baseline);
        StrumelTestAccess::avx2Only(*all.fx, kernel.avx2);
        results.push_back(render(all, gains));
        for (std::size_t c = 0; c < gains.size(); ++c) {
            SCOPED_TRACE(c);
            Amp lone(1, false);
            StrumelTestAccess::baselineOnly(*lone.fx, kernel.baseline);
            StrumelTestAccess::avx2Only(*lone.fx, kernel.avx2);
            // Each lone amplifier gets the gain of the channel it stands for. Channels 0 and 1 are
            // thereby checked against the paired loop, and channel 2 against a lone run beside a
            // pair.
            const auto ref = render(lone, {gains[c]});
            ASSERT_EQ(results.back()[c].size(), ref[0].size());
            for (std::size_t f = 0; f < ref[0].size(); ++f)
                ASSERT_EQ(results.back()[c][f], ref[0][f]) << f;
        }
    }
    for (std::size_t c = 0; c < gains.size(); ++c)
        for (std::size_t f = 0; f < results[0][c].size(); ++f)
            ASSERT_EQ(results[1][c][f], results[0][c][f]) << c << ":" << f;
    tessora::test::amps::expectFusedNearBaseline(results[2], results[0]);
}
