// The Cubrel amplifier model: its controls as they reach the smoothed values and filter corners,
// the rendered response to tones (volumes, tone network, tone cut, tremolo), the resting supply,
// ramps at control ticks, mono, paired channels on every kernel, the signal tail and voice copies
// that render on their own.

#include "Engine/Effect/BEffectCubrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "AmpModelTestSupport.h"

// The circuit one oversampled step at a time, scalar, in the order of its steps, from the
// coefficients and rest state of a model; beside it the model's own loop on the same input.
struct CubrelTestAccess {
    using ChannelState = BEffectCubrel::ChannelState;

    // [audio] Runs channel 0 of fx, smoothed values held, on the baseline loop or on the one the
    // processor selects.
    static void run(BEffectCubrel& fx, bool baseline, float* io, int count)
    {
        fx.m_baselineOnly = baseline;
        fx.processChannels(&fx.m_ch[0], nullptr, fx.m_tb, io, nullptr, count, false);
    }
    // The kernel every later Process runs: the baseline, the AVX2 one (also where the processor
    // has AVX-512) or, with both false, the one the processor selects.
    static void kernel(BEffectCubrel& fx, bool baseline, bool avx2)
    {
        fx.m_baselineOnly = baseline;
        fx.m_avx2Only = avx2;
    }

    struct Reference {
        explicit Reference(const BEffectCubrel& fx) : fx(fx), c(fx.m_ch[0])
        {
            for (int k = 0; k < BEffectCubrel::kNumSmoothed; ++k)
                V[k] = fx.m_tb.current[k];
        }

        float step(float x)
        {
            const auto& k = fx.m_k;
            const auto& L = fx.m_stages;
            // 2-4. Stage inputs, coupling high-pass, drive and lookup.
            const float a[4] = {x, c.feed[1], c.feed[2], c.feed[3]};
            float y[4];
            for (int i = 0; i < 4; ++i) {
                const float h = a[i] - c.coupling[i];
                c.coupling[i] += k.coupling[i] * h;
                const float r = L.fraction[i] + L.gain[i] * (h * c.inScale[i]) + fx.m_feedbackGain[i] * c.cathode[i];
                y[i] = OV::DSP::AmpTables::StageTable::lookupSegments(L.segments[i], r, L.lo[i], L.hi[i]);
            }
            // 5-6. Anodes, then cathodes with the new anodes.
            for (int i = 0; i < 4; ++i)
                c.anode[i] += k.anode[i] * (c.outScale[i] * y[i] - c.anode[i]);
            const float cin[4] = {y[0], y[1], c.anode[2], c.anode[3]};
            for (int i = 0; i < 4; ++i)
                c.cathode[i] += k.cathode[i] * (cin[i] - c.cathode[i]);
            // 7. Tone cut.
            const float pa = V[0] * c.anode[2] + V[2] * c.cathode[2];
            const float pb = V[1] * c.anode[3] + V[3] * c.cathode[3];
            // 8. Tone network.
            float* A = c.toneA;
            float* B = c.toneB;
            const float aIn[4] = {c.anode[0], c.anode[1], B[3], B[3]};
            float dA[4], dB[4];
            for (int i = 0; i < 4; ++i) {
                dA[i] = aIn[i] - A[i];
                A[i] += k.toneA[i] * dA[i];
            }
            const float bIn[4] = {dA[0], dA[1], dA[1], c.anode[0]};
            for (int i = 0; i < 4; ++i) {
                dB[i] = bIn[i] - B[i];
                B[i] += k.toneB[i] * dB[i];
            }
            c.feed[1] = V[4] * dA[0] + V[8] * dB[0];
            c.feed[2] = c.feed[3] = V[5] * dA[1] + V[9] * dB[1] + V[10] * B[2] + V[6] * dA[2];
            // 9. Grids, tremolo and the bias terms as the step before left them.
            const float p[2] = {pa, pb};
            float q[2];
            for (int i = 0; i < 2; ++i) {
                q[i] = p[i] - c.grid[i];
                c.grid[i] += k.grid[i] * q[i];
            }
            c.tremoloPhase += fx.m_tremoloIncrement;
            if (c.tremoloPhase > 1.0f) {
                c.tremoloPhase -= 2.0f;
                c.tremoloSign = -c.tremoloSign;
            }
            const float m = (1.0f - c.tremoloPhase * c.tremoloPhase) * c.tremoloSign * V[12];
            // 10. Power table.
            float I[2];
            for (int i = 0; i < 2; ++i) {
                const float v = q[i] - 0.1056f * c.powerSense[0] + m + 0.056f * c.supplyNode[0];
                const float r = (v * 6809.6f - 49710.08f) * c.powerInScale[0] + 0.01599884f;
                I[i] = OV::DSP::AmpTables::StageTable::lookupSegments(fx.m_g89toI89.m_aSegments, r, -118.0f, 137.0f) *
                       c.powerOutScale[0];
            }
            // 11. Current sense.
            c.powerSense[0] += k.powerSense[0] * ((I[0] + I[1]) - c.powerSense[0]);
            c.powerSense[2] += k.powerSense[2] * ((I[0] - I[1]) - c.powerSense[2]);
            // 12. Reservoir.
            c.ripplePhase += fx.m_rippleIncrement;
            if (c.ripplePhase >= 1.0f)
                c.ripplePhase -= 2.0f;
            float& Vr = c.reservoir;
            Vr += fx.m_chargeCoef * std::max(0.0f, 1050.0f * (1.0f - c.ripplePhase * c.ripplePhase) - Vr) +
                  fx.m_dischargeCoef * (I[0] + I[1]);
            // 13. Supply filters.
            float* F = c.supply;
            float& N0 = c.supplyNode[0];
            const float N0old = N0, F2old = F[2];
            F[0] += k.supply[0] * (Vr - 0.84f * F[0] - N0);
            N0 += k.supply[0] * F[0];
            const float e1 = c.powerSense[2] - F[1];
            F[1] += k.supply[1] * e1;
            F[2] += k.supply[2] * (0.96f * N0old - F[2]);
            F[3] += k.supply[3] * (0.91f * F2old - F[3]);
            // 14. Scales for the next step, a supply below 1 V taken as 1 V.
            const float sv[4] = {F[2], F[3], N0, N0};
            for (int i = 0; i < 4; ++i) {
                c.outScale[i] = std::max(sv[i], 1.0f);
                c.inScale[i] = 1.0f / c.outScale[i];
                c.powerOutScale[i] = std::max(Vr, 1.0f);
                c.powerInScale[i] = 1.0f / c.powerOutScale[i];
            }
            return e1 * 0.00042556907f;
        }

        void process(float* io, int count)
        {
            tessora::test::amps::runAtFourTimes(c.os, io, count, [this](float u) { return step(u); });
        }

        const BEffectCubrel& fx;
        ChannelState c;
        float V[BEffectCubrel::kNumSmoothed];
    };
};

namespace {

using tessora::test::amps::rms;
using tessora::test::amps::toneLevel;
using C = BEffectCubrel;

constexpr float kRate = 44100.0f;
constexpr float kFs4 = 4.0f * kRate;

struct Controls {
    float normal = 0.5f, brilliant = 0.5f, bass = 0.5f, treble = 0.5f, toneCut = 0.5f, speed = 0.5f, depth = 0.0f;
    bool mono = false;
};

struct Amp : tessora::test::amps::AmpRig<BEffectCubrel> {
    explicit Amp(int channels = 1, float rate = kRate) : AmpRig(channels, rate) {}
    void set(const Controls& c, bool reset = true)
    {
        fx->SetCubrel(c.normal, c.brilliant, c.bass, c.treble, c.toneCut, c.speed, c.depth, c.mono);
        if (reset)
            fx->Reset();
    }
    // `frames` frames of a sine on every channel (channel c scaled by gains[c]) in blocks of up
    // to 256, the phase in double precision; returns channel 0 of the output.
    std::vector<float> sine(float hz, float amp, int frames, std::vector<float> gains = {})
    {
        std::vector<float> out;
        while (frames > 0) {
            const int block = std::min(frames, 256);
            for (std::size_t c = 0; c < rig.src.size(); ++c) {
                const float g = c < gains.size() ? gains[c] : 1.0f;
                for (int f = 0; f < block; ++f)
                    rig.src[c][f] = g * amp * static_cast<float>(std::sin(2.0 * M_PI * hz * (n + f) / rate));
            }
            n += block;
            frames -= block;
            fx->SetHasSignal(true);
            rig.run(block);
            out.insert(out.end(), rig.dst[0].begin(), rig.dst[0].begin() + block);
        }
        return out;
    }
};

// The corner in Hz of a one-pole coefficient 6.283 f / fs4.
float corner(float coefficient) { return coefficient * kFs4 / 6.283f; }

TEST(EffectCubrel, ControlsReachTheirTargetsAndCorners)
{
    struct Row {
        const char* name;
        Controls c;
        int index;
        float value;
    };
    const auto with = [](auto edit) {
        Controls c;
        edit(c);
        return c;
    };
    const Row rows[] = {
        {"normal 0", with([](Controls& c) { c.normal = 0.0f; }), C::kNormalGain, 0.0f},
        {"normal 1", with([](Controls& c) { c.normal = 1.0f; }), C::kNormalGain, 1.0f},
        {"normal 0.5: -15 dB on the taper", with([](Controls&) {}), C::kNormalGain, 0.150979f},
        {"brilliant 0", with([](Controls& c) { c.brilliant = 0.0f; }), C::kBrilliantGain, 0.0f},
        {"brilliant 1: the normal taper x 1.778", with([](Controls& c) { c.brilliant = 1.0f; }), C::kBrilliantGain,
         1.83606136f * (1.0f - 0.0316227749f)},
        {"bright term at brilliant 0", with([](Controls& c) { c.brilliant = 0.0f; }), C::kBrightTerm, 0.0f},
        {"bright term at brilliant 1", with([](Controls& c) { c.brilliant = 1.0f; }), C::kBrightTerm, 0.0f},
        {"bright term at brilliant 0.5", with([](Controls&) {}), C::kBrightTerm, 0.530955f},
        {"tone cut 0 direct", with([](Controls& c) { c.toneCut = 0.0f; }), C::kDirectA, 0.631f},
        {"tone cut 0 low", with([](Controls& c) { c.toneCut = 0.0f; }), C::kLowB, 0.0f},
        {"tone cut 1 direct", with([](Controls& c) { c.toneCut = 1.0f; }), C::kDirectB, 0.0f},
        {"tone cut 1 low", with([](Controls& c) { c.toneCut = 1.0f; }), C::kLowA, 0.631f},
        {"treble 0 flat", with([](Controls& c) { c.treble = 0.0f; }), C::kTrebleFlat, 0.0292f * 0.562f},
        {"treble 1 high", with([](Controls& c) { c.treble = 1.0f; }), C::kTrebleHigh, 0.0839065909f},
        {"bass 1 at treble 1", with([](Controls& c) { c.bass = 1.0f, c.treble = 1.0f; }), C::kBassGain,
         4.4884f * 0.0092f * 0.562f},
        {"bass 0", with([](Controls& c) { c.bass = 0.0f; }), C::kBassGain, 0.0f},
        {"depth 1", with([](Controls& c) { c.depth = 1.0f; }), C::kTremoloAmount, 50.0f},
        {"held lane 7", with([](Controls& c) { c.depth = 1.0f; }), C::kHeld7, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Amp a;
        a.set(r.c);
        EXPECT_NEAR(a.fx->Target(r.index), r.value, 2e-5f * std::max(1.0f, std::fabs(r.value)));
        if (r.value == 0.0f || r.value == 1.0f) {
            EXPECT_EQ(a.fx->Target(r.index), r.value);
        }
    }

    // Corners of the tone network and the tremolo rate at both ends of their controls.
    struct Corner {
        const char* name;
        Controls c;
        const float* (*coef)(const C::Coefficients&);
        float hz;
    };
    const auto toneA1 = +[](const C::Coefficients& k) { return &k.toneA[1]; };
    const auto toneB1 = +[](const C::Coefficients& k) { return &k.toneB[1]; };
    const auto toneB2 = +[](const C::Coefficients& k) { return &k.toneB[2]; };
    const Corner corners[] = {
        {"bass 0 low corner", with([](Controls& c) { c.bass = 0.0f; }), toneA1, 34.65f},
        {"bass 1 low corner", with([](Controls& c) { c.bass = 1.0f; }), toneA1, 12.98f},
        {"bass 0 band corner", with([](Controls& c) { c.bass = 0.0f; }), toneB2, 554.4f},
        {"bass 1 band corner", with([](Controls& c) { c.bass = 1.0f; }), toneB2, 138.6f},
        {"treble 0 corner", with([](Controls& c) { c.treble = 0.0f; }), toneB1, 1195.2f},
        {"treble 1 corner", with([](Controls& c) { c.treble = 1.0f; }), toneB1, 5919.9f},
    };
    for (const Corner& r : corners) {
        SCOPED_TRACE(r.name);
        Amp a;
        a.set(r.c);
        EXPECT_NEAR(corner(*r.coef(a.fx->Coeffs())), r.hz, 0.001f * r.hz);
    }
    Amp slow, fast;
    slow.set(with([](Controls& c) { c.speed = 0.0f; }));
    fast.set(with([](Controls& c) { c.speed = 1.0f; }));
    EXPECT_FLOAT_EQ(slow.fx->TremoloRate(), 2.0f);
    EXPECT_FLOAT_EQ(fast.fx->TremoloRate(), 7.0f);
}

TEST(EffectCubrel, RestsWithoutATransientAndStartsWithoutARamp)
{
    // After Initialize every value stands on its target: a first block runs no ramp.
    Amp a;
    for (int i = 0; i < C::kNumSmoothed; ++i)
        EXPECT_EQ(a.fx->Current(i), a.fx->Target(i)) << i;
    // The supply starts at rest: the reservoir and the filter nodes hold their resting voltages
    // (the power pair idles a little below the current that state is drawn for, so over
    // seconds the supply drifts up by some percent), and silence in gives silence out.
    const std::vector<float> first = a.sine(100.0f, 0.0f, 256);
    const C::ChannelState& ch = a.fx->Channel(0);
    const float rest[4] = {678.405f, 663.495f, 635.46f, 572.985f};
    const float now[4] = {ch.reservoir, ch.supplyNode[0], ch.supply[2], ch.supply[3]};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(now[k], rest[k], 0.05f * rest[k]) << k;
    const std::vector<float> silence = a.sine(100.0f, 0.0f, 8192);
    for (int i = 0; i < C::kNumSmoothed; ++i)
        EXPECT_EQ(a.fx->Current(i), a.fx->Target(i)) << i;
    EXPECT_LT(std::max(rms(first, 0), rms(silence, 0)), 1e-5f);
}

TEST(EffectCubrel, VolumesAndToneShapeTheSound)
{
    auto level = [](Controls c, float hz, float amp = 0.02f) {
        Amp a;
        a.set(c);
        return toneLevel(a.sine(hz, amp, 16384), hz, 8192);
    };
    Controls base;
    base.normal = 0.5f;
    base.brilliant = 0.5f;
    const float ref = level(base, 440.0f);
    EXPECT_GT(ref, 1e-3f);

    // Both volumes at 0 leave next to nothing; each channel alone passes the tone.
    Controls off = base;
    off.normal = off.brilliant = 0.0f;
    EXPECT_LT(level(off, 440.0f), 0.02f * ref);
    Controls normalOnly = off, brilliantOnly = off;
    normalOnly.normal = 1.0f;
    brilliantOnly.brilliant = 1.0f;
    EXPECT_GT(level(normalOnly, 440.0f), 0.2f * ref);
    EXPECT_GT(level(brilliantOnly, 440.0f), 0.2f * ref);

    // Treble lifts the highs and bass the lows of the brilliant channel.
    Controls t0 = brilliantOnly, t1 = brilliantOnly;
    t0.treble = 0.0f;
    t1.treble = 1.0f;
    EXPECT_GT(level(t1, 5000.0f), 1.5f * level(t0, 5000.0f));
    Controls b0 = brilliantOnly, b1 = brilliantOnly;
    b0.bass = 0.0f;
    b1.bass = 1.0f;
    EXPECT_GT(level(b1, 100.0f), 1.5f * level(b0, 100.0f));

    // Tone cut 1 passes only the inverter's 587 Hz low-pass: highs fall against lows.
    Controls c0 = base, c1 = base;
    c0.toneCut = 0.0f;
    c1.toneCut = 1.0f;
    const float tilt0 = level(c0, 4000.0f) / level(c0, 200.0f);
    const float tilt1 = level(c1, 4000.0f) / level(c1, 200.0f);
    EXPECT_LT(tilt1, 0.3f * tilt0);

    // Driven hard, the valves add harmonics.
    Amp hot;
    Controls loud = base;
    loud.normal = loud.brilliant = 1.0f;
    hot.set(loud);
    const std::vector<float> out = hot.sine(220.0f, 1.0f, 16384);
    const float fundamental = toneLevel(out, 220.0f, 8192);
    EXPECT_GT(toneLevel(out, 440.0f, 8192) + toneLevel(out, 660.0f, 8192), 0.05f * fundamental);
}

// RMS of consecutive 10 ms windows.
std::vector<float> envelope(const std::vector<float>& v, std::size_t from)
{
    std::vector<float> e;
    const std::size_t w = 441;
    for (std::size_t i = from; i + w <= v.size(); i += w)
        e.push_back(rms(v, i, i + w));
    return e;
}

TEST(EffectCubrel, TremoloModulatesAtItsRate)
{
    struct Row {
        float speed, depth;
        bool modulated;
    };
    for (const Row r : {Row{0.0f, 0.0f, false}, Row{0.0f, 1.0f, true}, Row{1.0f, 0.6f, true}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << r.speed << " depth " << r.depth);
        Amp a;
        Controls c;
        c.speed = r.speed;
        c.depth = r.depth;
        a.set(c);
        const std::vector<float> env = envelope(a.sine(660.0f, 0.05f, 3 * 44100), 22050);
        const auto [mn, mx] = std::minmax_element(env.begin(), env.end());
        if (!r.modulated) {
            EXPECT_LT(*mx / *mn, 1.05f);
            continue;
        }
        EXPECT_GT(*mx / std::max(*mn, 1e-9f), 1.5f);
        // Count the envelope's peaks above its middle: one per tremolo cycle.
        const float mid = 0.5f * (*mn + *mx);
        int rises = 0;
        for (std::size_t i = 1; i < env.size(); ++i)
            rises += env[i - 1] < mid && env[i] >= mid;
        const float seconds = env.size() * 0.01f;
        const float rate = 2.0f + 5.0f * r.speed;
        EXPECT_NEAR(rises, rate * seconds, 1.5f);
    }
}

TEST(EffectCubrel, StaysFiniteAtEveryControlExtreme)
{
    for (int mask = 0; mask < 128; ++mask) {
        SCOPED_TRACE(::testing::Message() << "mask " << mask);
        Controls c;
        float* knobs[7] = {&c.normal, &c.brilliant, &c.bass, &c.treble, &c.toneCut, &c.speed, &c.depth};
        for (int k = 0; k < 7; ++k)
            *knobs[k] = (mask >> k) & 1 ? 1.0f : 0.0f;
        c.mono = mask & 1;
        Amp a(2);
        a.set(c);
        for (float amp : {0.0f, 1.0f, 100.0f}) {
            const std::vector<float> out = a.sine(110.0f, amp, 4096);
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v)) << amp;
        }
    }
}

TEST(EffectCubrel, ChangesRampFromTheNextTickOverAbout20ms)
{
    Amp a;
    a.set(Controls{});
    a.sine(220.0f, 0.2f, 40); // 24 frames left in the current control step
    const float before = a.fx->Current(C::kNormalGain);
    Controls quiet;
    quiet.normal = 0.1f;
    a.set(quiet, false);
    const float target = a.fx->Target(C::kNormalGain);
    ASSERT_NE(target, before);
    EXPECT_EQ(a.fx->Current(C::kNormalGain), before); // the setter writes targets only
    a.sine(220.0f, 0.2f, 10); // no tick yet
    EXPECT_EQ(a.fx->Current(C::kNormalGain), before);

    // 20 ms at 176.4 kHz is 28 ticks of 128 steps; the ramp starts at the tick that ends the
    // current control step.
    a.sine(220.0f, 0.2f, 14 + 27 * 32);
    const float late = a.fx->Current(C::kNormalGain);
    EXPECT_NE(late, target);
    EXPECT_LT(std::fabs(late - target), 0.1f * std::fabs(before - target));
    a.sine(220.0f, 0.2f, 32);
    for (int i = 0; i < C::kNumSmoothed; ++i)
        EXPECT_EQ(a.fx->Current(i), a.fx->Target(i)) << i;
}

TEST(EffectCubrel, ChannelsShareOneRampAndMonoProcessesTheAverageOnce)
{
    // Stereo with the same input on both channels during a ramp: the channels stay identical.
    Amp stereo(2);
    Controls c;
    c.depth = 0.5f;
    stereo.set(c);
    stereo.sine(220.0f, 0.3f, 300);
    c.normal = 0.9f;
    c.toneCut = 0.1f;
    stereo.set(c, false);
    stereo.sine(220.0f, 0.3f, 1024);
    EXPECT_EQ(stereo.rig.dst[0], stereo.rig.dst[1]);

    // Mono: every output carries the average, processed once.
    Amp mono(2), single(1);
    c.mono = true;
    mono.set(c);
    single.set(c);
    mono.sine(220.0f, 0.3f, 2048, {1.0f, 0.5f});
    single.sine(220.0f, 0.3f, 2048, {0.75f});
    EXPECT_EQ(mono.rig.dst[0], mono.rig.dst[1]);
    for (int f = 0; f < 256; ++f)
        EXPECT_NEAR(mono.rig.dst[0][f], single.rig.dst[0][f], 1e-6f) << f;

    // Switching mono off continues with every channel's tremolo in phase.
    EXPECT_NE(mono.fx->Channel(0).tremoloPhase, 0.0f);
    for (int ch = 1; ch < C::kChannels; ++ch) {
        EXPECT_EQ(mono.fx->Channel(ch).tremoloPhase, mono.fx->Channel(0).tremoloPhase);
        EXPECT_EQ(mono.fx->Channel(ch).tremoloSign, mono.fx->Channel(0).tremoloSign);
    }
}

TEST(EffectCubrel, LoopFollowsTheCircuitStepByStep)
{
    // Loud, driven settings from the resting supply, so that the supply sags and the power
    // stage's bias moves under the signal. Stage scales or bias terms taken a step or a sample
    // late drift away from the step-by-step circuit; the loop's regrouped sums stay far closer.
    struct Row {
        const char* name;
        Controls c;
        float rate;
    };
    const Row rows[] = {
        {"driven, tremolo", {1.0f, 1.0f, 0.6f, 0.7f, 0.3f, 0.8f, 0.7f, false}, 44100.0f},
        {"brilliant only, low rate", {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.2f, 0.0f, false}, 8000.0f},
        {"normal only, tone cut", {1.0f, 0.0f, 0.2f, 0.3f, 1.0f, 1.0f, 1.0f, false}, 96000.0f},
    };
    for (const Row& row : rows) {
        for (bool baseline : {true, false}) {
            SCOPED_TRACE(::testing::Message() << row.name << (baseline ? ", baseline" : ", selected"));
            BEffectCubrel fx;
            fx.Initialize(row.rate);
            const Controls& c = row.c;
            fx.SetCubrel(c.normal, c.brilliant, c.bass, c.treble, c.toneCut, c.speed, c.depth, c.mono);
            fx.Reset();
            CubrelTestAccess::Reference ref(fx);
            const int frames = static_cast<int>(row.rate / 4);
            constexpr int kBlock = 128;
            std::vector<float> model(frames);
            for (int n = 0; n < frames; ++n) {
                const float t = static_cast<float>(n) / row.rate;
                model[n] = 0.9f * std::sin(2.0f * 3.14159265f * 110.0f * t) + 0.4f * std::sin(2.0f * 3.14159265f * 1750.0f * t);
            }
            std::vector<float> expected = model;
            for (int n = 0; n + kBlock <= frames; n += kBlock) {
                CubrelTestAccess::run(fx, baseline, model.data() + n, kBlock);
                ref.process(expected.data() + n, kBlock);
            }
            const int used = frames / kBlock * kBlock;
            model.resize(used);
            expected.resize(used);
            const float level = rms(expected, 0);
            ASSERT_GT(level, 1e-3f);
            std::vector<float> diff(used);
            for (int n = 0; n < used; ++n)
                diff[n] = model[n] - expected[n];
            EXPECT_LT(rms(diff, 0), 1e-4f * level);
        }
    }
}

TEST(EffectCubrel, PairedChannelsMatchLoneOnesOnEveryKernel)
{
    // Channels run in pairs and a lone channel on its own loop, on the AVX-512, AVX2 or baseline
    // build. Three channels (one pair, one lone) through a control ramp with the tremolo running
    // must give each channel exactly what a one-channel model gives it; the AVX2 build must match
    // the one the processor selects bit for bit, and the baseline stays near it.
    const std::vector<float> gains = {1.0f, -0.6f, 0.35f};
    const auto render = [](Amp& a, const std::vector<float>& g) {
        Controls c;
        c.depth = 0.6f;
        a.set(c);
        std::vector<std::vector<float>> outs(g.size());
        for (int b = 0; b < 12; ++b) {
            if (b == 4) {
                c.normal = 0.9f;
                c.treble = 0.1f;
                a.set(c, false);
            }
            a.sine(180.0f, 0.8f, 256, g);
            for (std::size_t ch = 0; ch < g.size(); ++ch)
                outs[ch].insert(outs[ch].end(), a.rig.dst[ch].begin(), a.rig.dst[ch].begin() + 256);
        }
        return outs;
    };
    struct Kernel {
        const char* name;
        bool baseline, avx2;
    };
    const Kernel kernels[] = {{"selected", false, false}, {"AVX2", false, true}, {"baseline", true, false}};
    std::vector<std::vector<std::vector<float>>> results;
    for (const Kernel& kernel : kernels) {
        SCOPED_TRACE(kernel.name);
        Amp all(static_cast<int>(gains.size()));
        CubrelTestAccess::kernel(*all.fx, kernel.baseline, kernel.avx2);
        results.push_back(render(all, gains));
        for (std::size_t ch = 0; ch < gains.size(); ++ch) {
            SCOPED_TRACE(ch);
            Amp lone(1);
            CubrelTestAccess::kernel(*lone.fx, kernel.baseline, kernel.avx2);
            const auto ref = render(lone, {gains[ch]});
            ASSERT_EQ(results.back()[ch].size(), ref[0].size());
            for (std::size_t f = 0; f < ref[0].size(); ++f)
                ASSERT_EQ(results.back()[ch][f], ref[0][f]) << f;
        }
    }
    for (std::size_t ch = 0; ch < gains.size(); ++ch)
        for (std::size_t f = 0; f < results[0][ch].size(); ++f)
            ASSERT_EQ(results[1][ch][f], results[0][ch][f]) << ch << ":" << f;
    tessora::test::amps::expectFusedNearBaseline(results[2], results[0]);
}

TEST(EffectCubrel, ReportsSignalForItsTail)
{
    Amp a;
    a.set(Controls{});
    a.sine(220.0f, 0.3f, 256);
    EXPECT_EQ(a.tailFrames(), C::kTailFrames);
}

TEST(EffectCubrel, VoiceCopiesRenderOnTheirOwn)
{
    // Two byte copies of one group template, as voices take them, fed different notes; the
    // template is then wiped. Each renders as a lone object does.
    Controls c;
    c.brilliant = 0.8f;
    c.bass = 0.3f;
    c.depth = 0.4f;
    const float freqs[2] = {196.0f, 311.0f};
    const auto outs = tessora::test::amps::renderVoiceCopies<BEffectCubrel>(
        kRate,
        [&](BEffectCubrel& t) {
            t.SetCubrel(c.normal, c.brilliant, c.bass, c.treble, c.toneCut, c.speed, c.depth, c.mono);
        },
        [&](int i, int frame) {
            return 0.3f * static_cast<float>(std::sin(2.0 * M_PI * freqs[i] * frame / kRate));
        });
    for (int i = 0; i < 2; ++i) {
        Amp lone;
        lone.set(c);
        EXPECT_EQ(lone.sine(freqs[i], 0.3f, 8 * 256), outs[i]) << i;
    }
}

TEST(EffectCubrel, WorkingCopyTakesTheTemplatesSettings)
{
    BEffectCubrel templ;
    templ.Initialize(kRate);
    templ.SetCubrel(0.2f, 0.9f, 0.1f, 0.8f, 0.7f, 1.0f, 0.3f, true);
    Amp work;
    work.fx->CopyCoefficients(&templ);
    EXPECT_TRUE(work.fx->Mono());
    EXPECT_EQ(work.fx->TremoloRate(), 7.0f);
    EXPECT_EQ(work.fx->GetValues().brilliantVolume, 0.9f);
    EXPECT_EQ(0, std::memcmp(work.fx->Coeffs().toneA, templ.Coeffs().toneA, sizeof templ.Coeffs().toneA));
    EXPECT_EQ(0, std::memcmp(work.fx->Coeffs().toneB, templ.Coeffs().toneB, sizeof templ.Coeffs().toneB));
    work.sine(220.0f, 0.1f, 2048);
    for (int i = 0; i < C::kNumSmoothed; ++i)
        EXPECT_EQ(work.fx->Current(i), templ.Target(i)) << i;
}

} // namespace
