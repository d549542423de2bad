// The Harrik amplifier model: its controls as they reach the smoothed coefficients, the rendered
// response to tones, the boost and master limits, ramps at control ticks, mono, the signal tail
// and voice copies that render on their own, all measured at the output.

#include "Engine/Effect/BEffectHarrik.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AmpModelTestSupport.h"

#include <xmmintrin.h>

// The circuit one sub-step at a time, scalar, in the order of its steps, from the coefficients and
// rest state of a model; beside it the model's own loops on the same input.
struct HarrikTestAccess {
    using Channel = BEffectHarrik::Channel;

    // [audio] Runs channel 0 (and 1 with io1) of fx through its baseline loop, one channel at a
    // time, or its wide loops, a pair in one pass.
    static void run(BEffectHarrik& fx, bool baseline, float* io0, float* io1, int count)
    {
        fx.m_baselineOnly = baseline;
        if (baseline || io1 == nullptr) {
            fx.processChannel(fx.m_ch[0], nullptr, fx.m_tb, io0, nullptr, count);
            if (io1 != nullptr)
                fx.processChannel(fx.m_ch[1], nullptr, fx.m_tb, io1, nullptr, count);
        } else {
            fx.processChannel(fx.m_ch[0], &fx.m_ch[1], fx.m_tb, io0, io1, count);
        }
    }

    static void setBaselineOnly(BEffectHarrik& fx, bool on) { fx.m_baselineOnly = on; }
    static void setAvx2Only(BEffectHarrik& fx, bool on) { fx.m_avx2Only = on; }

    struct Reference {
        explicit Reference(const BEffectHarrik& fx) : fx(fx), ch(fx.m_ch[0])
        {
            for (int k = 0; k < 24; ++k)
                V[k] = fx.m_tb.current[k];
            tone1 = ch.tone1;
            tone2 = ch.tone2;
            drive = ch.prevInput * V[8] + ch.x[2];
        }

        // One lane of a network, with grid conduction.
        float net(const BEffectHarrik::NetVec& c, int k, float x, float& s1, float& s2) const
        {
            const float y = c.n0[k] * x + s1;
            const bool conducts = y > c.WV[k];
            const float out = y * c.invW[k] + (conducts ? y * c.alpha[k] + c.beta[k] : 0.0f);
            const float i = conducts ? y * c.cg[k] + c.gamma[k] : 0.0f;
            s1 = (c.n1[k] * x - c.d1[k] * out) + (c.q1[k] * i + s2);
            s2 = (c.n2[k] * x - c.d2[k] * out) + c.q2[k] * i;
            return out;
        }
        float net1(const BEffectHarrik::NetVec& c, int k, float x, float& s1) const
        {
            const float y = c.n0[k] * x + s1;
            const bool conducts = y > c.WV[k];
            const float out = y * c.invW[k] + (conducts ? y * c.alpha[k] + c.beta[k] : 0.0f);
            const float i = conducts ? y * c.cg[k] + c.gamma[k] : 0.0f;
            s1 = (c.n1[k] * x - c.d1[k] * out) + c.q1[k] * i;
            return out;
        }
        static float lookup(const OV::DSP::AmpTables::StageLanes& l, int k, float r)
        {
            return OV::DSP::AmpTables::StageTable::lookupSegments(l.segments[k], r, l.lo[k], l.hi[k]);
        }

        float subStep(float u)
        {
            Channel& c = ch;
            float* e = c.ladder; // e0, e1, e2, boost feedback gain
            const float* r = c.recip;
            const auto& pre = fx.m_pre;
            const auto& post = fx.m_post;
            // 2. Network A: the input, the stage-1 drive and the stage-1 output, all of the previous
            // sub-step but the input.
            const float gA0 = net(fx.m_netA, 0, u, c.aS1[0], c.aS2[0]);
            const float gA2 = net(fx.m_netA, 2, drive, c.aS1[2], c.aS2[2]);
            const float gA3 = net(fx.m_netA, 3, c.y[2], c.aS1[3], c.aS2[3]);
            // 3. Stage tables, each input over its supply voltage of the previous sub-step.
            const float boost = lookup(pre, 0, ((gA0 * r[2]) * pre.gain[0] + pre.fraction[0]) + c.y[0]);
            const float s1 = lookup(pre, 2, (gA2 * r[2]) * pre.gain[2] + pre.fraction[2]);
            const float s2 = lookup(pre, 3, (gA3 * r[1]) * pre.gain[3] + pre.fraction[3]);
            // 4. Smoothed stage outputs.
            const float out4[4] = {boost * e[3], boost * e[2], s1 * e[2], s2 * e[1]};
            for (int k = 0; k < 4; ++k)
                c.y[k] = c.y[k] + fx.m_cY[k] * (out4[k] - c.y[k]);
            // 5. Network X.
            const float xin[4] = {tone1, tone2, c.y[1], c.y[3]};
            const float xc[4] = {V[14], V[15], fx.m_cX23[0], fx.m_cX23[1]};
            float X[4];
            for (int k = 0; k < 4; ++k) {
                c.d[k] = c.d[k] + xc[k] * (xin[k] - c.d[k]);
                X[k] = V[k] * c.d[k] + V[4 + k] * xin[k];
            }
            drive = u * V[8] + X[2];
            const float toneOut = X[0] + X[1];
            // 6. Network B: the splitter outputs of the previous sub-step and the tone stack.
            const float gB0 = net1(fx.m_netB, 0, c.out[0], c.bS1[0]);
            const float gB1 = net1(fx.m_netB, 1, c.out[1], c.bS1[1]);
            const float gB2 = net1(fx.m_netB, 2, toneOut, c.bS1[2]);
            // 7. Presence and tone high-passes.
            const float ein[4] = {gB2, 0.0f, X[3], X[3]};
            const float ec[4] = {fx.m_cPresence, V[9], V[10], V[11]};
            float h[4];
            for (int k = 0; k < 4; ++k) {
                h[k] = ein[k] - c.e[k];
                c.e[k] = c.e[k] + ec[k] * h[k];
            }
            const float splitDrive = gB2 + V[12] * h[0];
            tone1 = h[2];
            // 8. Mid filter.
            {
                const float x = h[3];
                const float hp = x - (V[18] * c.midD + c.midS);
                c.midD += V[17] * hp;
                c.midS += V[17] * c.midD;
                tone2 = (hp + c.midS) + V[16] * (x - hp - c.midS);
            }
            // 9. Splitter and power tubes; the power grids see S2 of the previous sub-step.
            const float rs = splitDrive * r[0];
            const float spP = lookup(post, 0, rs * post.gain[0] + post.fraction[0]);
            const float spN = lookup(post, 1, rs * post.gain[1] + post.fraction[1]);
            const float powerGain = 2358.46777f * 0.00206611562f;
            const float powerAdd = fx.m_powerBias * 0.00206611562f;
            const float plate = 0.11123595f * c.supS;
            const float iP = lookup(post, 2, (gB0 + plate) * powerGain + (powerAdd + post.fraction[2]));
            const float iN = lookup(post, 3, (gB1 + plate) * powerGain + (powerAdd + post.fraction[3]));
            const float tube[4] = {spP * e[0], spN * e[0], iP * 484.0f, iN * 484.0f};
            const float cOut[4] = {fx.m_cSplitter, fx.m_cSplitter, fx.m_cPower, fx.m_cPower};
            for (int k = 0; k < 4; ++k)
                c.out[k] = c.out[k] + cOut[k] * (tube[k] - c.out[k]);
            // 10. Output.
            const float y = (c.out[2] - c.out[3]) * V[20];
            // 11. Supply, loaded by this sub-step's currents.
            c.phase += 100.0f / fx.m_fs4;
            if (c.phase >= 1.0f)
                c.phase -= 2.0f;
            c.vc += fx.m_kCharge * std::max(0.0f, fx.m_rail * (1.0f - c.phase * c.phase) - c.vc) +
                    fx.m_kLoad * (c.out[2] + c.out[3]);
            // 12. Supply filter, then the ladder, each stage from the one before it as just updated.
            const float shp = c.vc - (0.68f * c.supD + c.supS);
            c.supD += fx.m_cSupply * shp;
            c.supS += fx.m_cSupply * c.supD;
            const float cl = fx.m_cLadder;
            e[0] = e[0] + cl * (0.8712f * c.supS - e[0]);
            e[1] = e[1] + cl * (0.85f * e[0] - e[1]);
            e[2] = e[2] + cl * (0.96f * e[1] - e[2]);
            for (int k = 0; k < 3; ++k) {
                const float v = std::max(e[k], 1.0f);
                const float r0 = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v)));
                c.recip[k] = r0 * (2.0f - v * r0);
            }
            return y;
        }

        void process(float* io, int count)
        {
            tessora::test::amps::runAtFourTimes(ch.os, io, count, [this](float u) { return subStep(u); });
        }

        const BEffectHarrik& fx;
        Channel ch;
        float V[24];
        float tone1, tone2, drive;
    };
};

namespace {

using tessora::test::amps::rms;
using tessora::test::amps::toneLevel;

constexpr float kRate = 44100.0f;

struct Amp : tessora::test::amps::AmpRig<BEffectHarrik> {
    explicit Amp(int channels = 2) : AmpRig(channels, kRate) {}
    void set(bool boost, float pre, float master, float bass, float mid, float treble, float presence,
             bool mono = false)
    {
        fx->SetHarrik(boost, pre, master, bass, mid, treble, presence, mono);
        fx->Reset();
    }
};

TEST(EffectHarrik, ControlsReachTheirCoefficientTargets)
{
    struct Row {
        const char* name;
        bool boost;
        float pre;
        float pot;        // V4[3]
        float stage1Raw;  // V2[0]: raw input into stage 1
        bool weights;     // pre-volume weights V0[2], V1[2] non-zero
        float outGain;    // V5[0] / 0.000959533209
    };
    const Row rows[] = {
        {"pre 0, boost off", false, 0.0f, 0.001f, 1.0f, false, 1.5848932f},
        {"pre 1, boost off", false, 1.0f, 0.96f, 1.0f, false, 1.5848932f},
        {"pre 0.1 (breakpoint)", true, 0.1f, 0.01f, 0.0f, true, 1.0f},
        {"pre 0.4 (breakpoint)", true, 0.4f, 0.0829999f, 0.0f, true, 1.0f},
        {"pre 0.6 (breakpoint)", true, 0.6f, 0.22f, 0.0f, true, 1.0f},
        {"pre 0.9 (breakpoint)", true, 0.9f, 0.96f, 0.0f, true, 1.0f},
        {"pre 0.5, boost on", true, 0.5f, 0.1515f, 0.0f, true, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BEffectHarrik fx;
        fx.Initialize(kRate);
        fx.SetHarrik(r.boost, r.pre, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
        EXPECT_NEAR(fx.Target(4, 3), r.pot, 1e-5f);
        EXPECT_EQ(fx.Target(2, 0), r.stage1Raw);
        EXPECT_EQ(fx.Target(0, 2) != 0.0f && fx.Target(1, 2) != 0.0f, r.weights);
        EXPECT_NEAR(fx.Target(5, 0) / 0.000959533209f, r.outGain, 1e-5f);
    }
    // The pot law is continuous at each breakpoint.
    BEffectHarrik fx;
    fx.Initialize(kRate);
    for (float p : {0.1f, 0.4f, 0.6f, 0.9f}) {
        fx.setParamPreVolume(p);
        const float at = fx.Target(4, 3);
        fx.setParamPreVolume(p + 1e-4f);
        EXPECT_NEAR(fx.Target(4, 3), at, 3e-4f) << p;
    }
}

TEST(EffectHarrik, PlaysATubeAmpAndStaysFiniteAtEveryControlExtreme)
{
    // Every control at 0 and at 1, with and without boost, mono and stereo, loud input.
    for (int mask = 0; mask < 8; ++mask) {
        for (float level : {0.0f, 1.0f}) {
            SCOPED_TRACE(::testing::Message() << "mask " << mask << " level " << level);
            Amp a;
            const bool boost = mask & 1, mono = mask & 2;
            const float tone = (mask & 4) ? level : 1.0f - level;
            a.set(boost, level, level, tone, level, tone, level, mono);
            const std::vector<float> out = a.sine(110.0f, 4.0f, 20);
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v));
            EXPECT_LT(*std::max_element(out.begin(), out.end()), 20.0f);
        }
    }
    // A moderate setting distorts a clean tone: harmonics appear at the output.
    Amp a;
    a.set(true, 0.8f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f);
    const std::vector<float> out = a.sine(220.0f, 0.5f, 40);
    const float fundamental = toneLevel(out, 220.0f, 4096);
    EXPECT_GT(fundamental, 1e-3f);
    const float harmonics = toneLevel(out, 440.0f, 4096) + toneLevel(out, 660.0f, 4096);
    EXPECT_GT(harmonics, 0.05f * fundamental);
}

TEST(EffectHarrik, BoostAndMasterLimits)
{
    // Master above 0.95 renders as 0.95.
    Amp hi, limit;
    hi.set(false, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f);
    limit.set(false, 0.5f, 0.95f, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(hi.fx->Master(), 0.95f);
    const std::vector<float> a = hi.sine(330.0f, 0.3f, 8), b = limit.sine(330.0f, 0.3f, 8);
    EXPECT_EQ(a, b);

    // Boost on drives stage 1 from the boost triode: far louder than the raw input path, even
    // though boost off adds 4 dB at the output.
    Amp on, off;
    on.set(true, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    off.set(false, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    const float lOn = rms(on.sine(220.0f, 0.01f, 40), 4096);
    const float lOff = rms(off.sine(220.0f, 0.01f, 40), 4096);
    EXPECT_GT(lOn, 2.0f * lOff);
    EXPECT_GT(lOff, 0.0f);
}

TEST(EffectHarrik, BoostTriodePassesTheSignalToStage1)
{
    // With boost on, stage 1 is driven by the boost triode's output. Both boost lanes read the
    // triode at its grid signal: a small tone well above the feedback smoothing's 87 Hz reaches
    // the output as strongly, relative to a low tone, as it does with the boost out of the path.
    auto ratio = [](bool boost) {
        auto level = [boost](float hz) {
            Amp a;
            a.set(boost, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
            return toneLevel(a.sine(hz, 0.002f, 40), hz, 4096);
        };
        return level(2000.0f) / level(200.0f);
    };
    const float on = ratio(true), off = ratio(false);
    EXPECT_GT(on, 0.5f * off);
}

TEST(EffectHarrik, ToneControlsShapeTheResponse)
{
    // Small clean signal: the tone stack's effect on a low and a high tone.
    auto level = [](float bass, float treble, float hz) {
        Amp a;
        a.set(false, 0.2f, 0.6f, bass, 0.5f, treble, 0.0f);
        return toneLevel(a.sine(hz, 0.02f, 40), hz, 4096);
    };
    EXPECT_GT(level(1.0f, 0.5f, 80.0f), 1.5f * level(0.0f, 0.5f, 80.0f));
    EXPECT_GT(level(0.5f, 1.0f, 4000.0f), 1.5f * level(0.5f, 0.0f, 4000.0f));
    // Master at 0 silences the amp.
    Amp quiet;
    quiet.set(false, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_LT(rms(quiet.sine(440.0f, 0.5f, 20), 2048), 1e-4f);
}

TEST(EffectHarrik, ChangesRampFromTheNextTickOverAbout20ms)
{
    Amp a;
    a.set(false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    a.sine(220.0f, 0.2f, 1, 40); // mid-step: 24 frames left in the current step
    const float before = a.fx->Current(0, 0);
    a.fx->SetHarrik(false, 0.5f, 0.1f, 0.5f, 0.5f, 0.5f, 0.5f, false);
    const float target = a.fx->Target(0, 0);
    ASSERT_NE(target, before);
    EXPECT_EQ(a.fx->Current(0, 0), before); // the setter writes targets only

    // 20 ms is 28 ticks of 32 frames at 44.1 kHz; the ramp starts at the tick 24 frames on.
    a.sine(220.0f, 0.2f, 1, 24 + 27 * 32);
    const float late = a.fx->Current(0, 0);
    EXPECT_NE(late, target);
    EXPECT_LT(std::fabs(late - target), 0.1f * std::fabs(before - target));
    a.sine(220.0f, 0.2f, 1, 32);
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(a.fx->Current(v, k), a.fx->Target(v, k)) << v << " " << k;
}

TEST(EffectHarrik, MonoProcessesTheAverageOnce)
{
    tessora::test::amps::expectMonoProcessesTheAverageOnce<Amp>(
        [](Amp& a) { a.set(true, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, true); }, 1e-3f);
}

TEST(EffectHarrik, StereoChannelsRenderAsEachAlone)
{
    // Three channels at different levels (the processor may run channels in pairs, and a lone
    // channel in a loop of its own, AVX-512 or AVX2), through a steady stretch and a control ramp:
    // each output is what a one-channel object gives for that channel's input under the same
    // controls.
    const std::vector<float> gains = {1.0f, 0.35f, 0.7f};
    for (const bool avx2 : {false, true}) {
        SCOPED_TRACE(avx2 ? "AVX2 lone loop" : "selected lone loop");
        std::vector<std::vector<float>> together(gains.size());
        Amp multi(static_cast<int>(gains.size()));
        HarrikTestAccess::setAvx2Only(*multi.fx, avx2);
        multi.set(true, 0.6f, 0.5f, 0.4f, 0.6f, 0.5f, 0.7f);
        for (int b = 0; b < 12; ++b) {
            if (b == 4)
                multi.fx->SetHarrik(false, 0.2f, 0.8f, 0.9f, 0.1f, 0.3f, 0.2f, false);
            multi.sine(220.0f, 0.3f, 1, 256, gains);
            for (std::size_t c = 0; c < gains.size(); ++c)
                together[c].insert(together[c].end(), multi.rig.dst[c].begin(), multi.rig.dst[c].begin() + 256);
        }
        for (std::size_t c = 0; c < gains.size(); ++c) {
            Amp lone(1);
            HarrikTestAccess::setAvx2Only(*lone.fx, avx2);
            lone.set(true, 0.6f, 0.5f, 0.4f, 0.6f, 0.5f, 0.7f);
            std::vector<float> alone;
            for (int b = 0; b < 12; ++b) {
                if (b == 4)
                    lone.fx->SetHarrik(false, 0.2f, 0.8f, 0.9f, 0.1f, 0.3f, 0.2f, false);
                const std::vector<float> out = lone.sine(220.0f, 0.3f, 1, 256, {gains[c]});
                alone.insert(alone.end(), out.begin(), out.end());
            }
            EXPECT_GT(rms(alone, 1024), 1e-3f) << c;
            EXPECT_EQ(together[c], alone) << c;
        }
    }
}

TEST(EffectHarrik, LoopsFollowTheCircuitStepByStep)
{
    // Loud, driven settings with a fast supply, so that the supply's sag and its ladder move at
    // once under the signal. The baseline loop matches the step-by-step circuit exactly, which a
    // supply loaded by the currents of the sub-step before, reciprocals a sub-step late or a
    // ladder stage following the stale value of the one before it all break; the wide loops,
    // which fuse multiply-adds and fold a few steps' sums into one, match it closely.
    struct Row {
        const char* name;
        bool boost;
        float pre, master, response;
        float rate;
    };
    const Row rows[] = {
        {"boost, slow supply", true, 0.9f, 0.9f, 0.0f, 44100.0f},
        {"boost, fast supply", true, 1.0f, 0.95f, 1.0f, 44100.0f},
        {"no boost, fast supply, low rate", false, 1.0f, 0.9f, 1.0f, 8000.0f},
    };
    for (const Row& row : rows) {
        for (bool baseline : {true, false}) {
            for (int channels : {1, 2}) {
                SCOPED_TRACE(::testing::Message() << row.name << (baseline ? ", baseline" : ", wide") << ", "
                                                  << channels << " channel(s)");
                BEffectHarrik fx;
                fx.Initialize(row.rate);
                fx.SetHarrik(row.boost, row.pre, row.master, 0.6f, 0.4f, 0.7f, 0.8f, false);
                fx.setParamResponse(row.response);
                fx.Reset();
                HarrikTestAccess::Reference ref(fx);
                constexpr int kFrames = 4096, kBlock = 128;
                std::vector<float> in0(kFrames), in1(kFrames);
                for (int n = 0; n < kFrames; ++n) {
                    const float t = static_cast<float>(n) / row.rate;
                    in0[n] = 0.8f * std::sin(2.0f * 3.14159265f * 110.0f * t) +
                             0.3f * std::sin(2.0f * 3.14159265f * 1750.0f * t);
                    in1[n] = 0.5f * in0[n];
                }
                std::vector<float> model0 = in0, model1 = in1, expected = in0;
                for (int n = 0; n < kFrames; n += kBlock) {
                    HarrikTestAccess::run(fx, baseline, model0.data() + n, channels == 2 ? model1.data() + n : nullptr,
                                          kBlock);
                    ref.process(expected.data() + n, kBlock);
                }
                const float level = rms(expected, 0);
                ASSERT_GT(level, 1e-3f);
                if (baseline) {
                    EXPECT_EQ(model0, expected);
                } else {
                    // The fused roundings, amplified by the driven stages, stay some 60 dB down.
                    std::vector<float> diff(kFrames);
                    for (int n = 0; n < kFrames; ++n)
                        diff[n] = model0[n] - expected[n];
                    EXPECT_LT(rms(diff, 0), 2e-3f * level);
                }
            }
        }
    }
}

TEST(EffectHarrik, WideLoopsFollowTheBaselineThroughRamps)
{
    // Every smoothed coefficient ramps at once (the pre-volume network is redesigned each
    // sub-step) under a driven tone: the wide loops, for a lone channel, a pair and the mono sum,
    // stay close to the baseline loop, which the step-by-step circuit holds exactly.
    struct Row {
        const char* name;
        int channels;
        bool mono;
    };
    const Row rows[] = {{"one channel", 1, false}, {"a pair", 2, false}, {"mono", 2, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Amp baseline(row.channels), wide(row.channels);
        HarrikTestAccess::setBaselineOnly(*baseline.fx, true);
        std::vector<float> outBase, outWide;
        for (Amp* a : {&baseline, &wide}) {
            a->set(true, 0.9f, 0.9f, 0.2f, 0.8f, 0.3f, 0.9f, row.mono);
            std::vector<float>& out = a == &baseline ? outBase : outWide;
            for (int b = 0; b < 12; ++b) {
                if (b == 3)
                    a->fx->SetHarrik(true, 0.3f, 0.5f, 0.9f, 0.1f, 0.8f, 0.2f, row.mono);
                const std::vector<float> block = a->sine(110.0f, 0.8f, 1, 256, {1.0f, 0.6f});
                out.insert(out.end(), block.begin(), block.end());
            }
        }
        const float level = rms(outBase, 0);
        ASSERT_GT(level, 1e-3f);
        std::vector<float> diff(outBase.size());
        for (std::size_t n = 0; n < diff.size(); ++n)
            diff[n] = outWide[n] - outBase[n];
        EXPECT_LT(rms(diff, 0), 2e-3f * level);
    }
}

TEST(EffectHarrik, ReportsSignalForItsTail)
{
    Amp a(1);
    a.set(false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    a.sine(220.0f, 0.3f, 1);
    EXPECT_EQ(a.tailFrames(), BEffectHarrik::kTailFrames);
}

TEST(EffectHarrik, VoiceCopiesRenderOnTheirOwn)
{
    // Two byte copies of one group template, as voices take them, moved elsewhere and fed
    // different notes; the template's tables are then wiped. Each renders as a lone object does.
    const float freqs[2] = {196.0f, 311.0f};
    const auto outs = tessora::test::amps::renderVoiceCopies<BEffectHarrik>(
        kRate, [](BEffectHarrik& t) { t.SetHarrik(true, 0.7f, 0.6f, 0.4f, 0.5f, 0.6f, 0.5f, false); },
        [&](int i, int frame) { return tessora::test::amps::sineAt(freqs[i], 0.3f, frame, kRate); });
    for (int i = 0; i < 2; ++i) {
        Amp lone(1);
        lone.set(true, 0.7f, 0.6f, 0.4f, 0.5f, 0.6f, 0.5f);
        EXPECT_EQ(lone.sine(freqs[i], 0.3f, 8), outs[i]) << i;
    }
}

TEST(EffectHarrik, WorkingCopyTakesTheTemplatesSettings)
{
    BEffectHarrik templ;
    templ.Initialize(kRate);
    templ.SetHarrik(true, 0.2f, 0.3f, 0.9f, 0.1f, 0.8f, 0.9f, true);
    Amp work(1);
    work.fx->CopyCoefficients(&templ);
    EXPECT_TRUE(work.fx->Mono());
    EXPECT_TRUE(work.fx->Boost());
    EXPECT_EQ(work.fx->GetValues().preAmp, 0.2f);
    work.sine(220.0f, 0.1f, 8);
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(work.fx->Current(v, k), templ.Target(v, k)) << v << " " << k;
}

} // namespace
