// The Tolmar amplifier model: its controls as they reach the smoothed coefficients, rendered
// responses at every control extreme, redesigns at control ticks (held while a crossfade runs,
// reaching every working copy), mono, the baseline kernel beside the fused one, the signal tail
// and voice copies that render on their own.

#include "Engine/Effect/BEffectTolmar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AmpModelTestSupport.h"

struct TolmarTestAccess {
    static void baselineOnly(BEffectTolmar& fx, bool on) { fx.m_baselineOnly = on; }
    static void avx2Only(BEffectTolmar& fx, bool on) { fx.m_avx2Only = on; }
    static void renderEachChunk(BEffectTolmar& fx, bool on) { fx.m_renderEachChunk = on; }
};

namespace {

using tessora::test::amps::expectFusedNearBaseline;
using tessora::test::amps::rms;

using tessora::test::amps::toneLevel;

constexpr float kRate = 44100.0f;

struct Controls {
    bool lead = false, inputHigh = false, bright = false, crunch = false;
    float rhythm = 0.5f, leadGain = 0.5f, bass = 0.5f, mid = 0.5f, treble = 0.5f, post = 0.5f, resonance = 0.5f,
          presence = 0.5f;
    bool mono = false;
};

void apply(BEffectTolmar& fx, const Controls& c)
{
    fx.SetTolmar(c.lead, c.inputHigh, c.bright, c.crunch, c.rhythm, c.leadGain, c.bass, c.mid, c.treble, c.post,
                 c.resonance, c.presence, c.mono);
}

struct Amp : tessora::test::amps::AmpRig<BEffectTolmar> {
    explicit Amp(int channels = 1, float rate = kRate) : AmpRig(channels, rate) {}
    void set(const Controls& c)
    {
        apply(*fx, c);
        fx->Reset();
    }
};

// The one-pole coefficient of a note number at 4 x 44.1 kHz, and decibels as a factor.
float onePole(float note)
{
    return std::min(1.0f, static_cast<float>(2.0 * M_PI * 8.1758 * std::pow(2.0, note / 12.0) / (4.0 * kRate)));
}
float dB(float x) { return std::pow(10.0f, x / 20.0f); }

TEST(EffectTolmar, ControlsReachTheirTargets)
{
    struct Row {
        const char* name;
        Controls c;
        int v, k;
        float expected;
    };
    Controls leadOn;
    leadOn.lead = true;
    Controls leadOff;
    Controls inputHigh;
    inputHigh.inputHigh = true;
    Controls rhythmZero;
    rhythmZero.rhythm = 0.0f;
    Controls leadBright = leadOn;
    leadBright.bright = true;
    Controls rhythmEnds;
    rhythmEnds.rhythm = 1.0f;
    rhythmEnds.crunch = true;
    rhythmEnds.bright = true;
    Controls presenceZero;
    presenceZero.presence = 0.0f;
    const Row rows[] = {
        {"lead on weighs the lead channel", leadOn, 3, 2, 0.5956621f},
        {"lead on mutes the rhythm channel", leadOn, 3, 3, 0.0f},
        {"lead off mutes the lead channel", leadOff, 3, 2, 0.0f},
        {"lead off weighs the rhythm channel", leadOff, 3, 3, 0.3548134f},
        {"lead on tone shelf corner", leadOn, 1, 3, onePole(38.0f)},
        {"lead on tone shelf gain", leadOn, 2, 3, dB(8.7f) - 1.0f},
        {"lead off tone shelf corner", leadOff, 1, 3, onePole(50.0f)},
        {"lead off tone shelf gain", leadOff, 2, 3, dB(5.2f) - 1.0f},
        {"input low", leadOff, 0, 1, 0.5011872f},
        {"input high", inputHigh, 0, 1, 1.0f},
        {"rhythm pre gain 0 silences its stage-2 drive", rhythmZero, 6, 0, 0.0f},
        {"rhythm stage-2 drive, crunch off, bright off", leadOff, 6, 0, dB(-10.9f - 26.8f)},
        {"rhythm pre gain 1 reads the last entry", rhythmEnds, 6, 0, dB(27.7f - 26.8f)},
        {"rhythm low-pass 7 is 8 notes up", rhythmEnds, 2, 1, onePole(109.0f + 8.0f)},
        {"stage-1 low-pass, rhythm bright off", leadOff, 3, 0, onePole(138.5f)},
        {"stage-1 low-pass, lead bright on", leadBright, 3, 0, onePole(130.5f)},
        {"stage-1 shelf gain, lead bright on", leadBright, 5, 2, dB(-5.2f) - 1.0f},
        {"stage-1 feedback low-pass", leadOff, 0, 2, onePole(51.5f)},
        {"presence 0 corner at its clamp", presenceZero, 4, 3,
         onePole(60.7143f * 0.25f - 47.5f * 0.5f + 54.3571f)},
        {"presence 0 gain at its clamp", presenceZero, 5, 3,
         dB(5.73232f * 0.027f - 7.37446f * 0.09f + 3.27536f * 0.3f - 0.110952f) - 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BEffectTolmar fx;
        fx.Initialize(kRate);
        apply(fx, r.c);
        // The model's note and decibel conversions are table lookups: a small absolute error.
        EXPECT_NEAR(fx.Target(r.v, r.k), r.expected, std::max(2e-4f * std::fabs(r.expected), 5e-5f));
    }
}

TEST(EffectTolmar, CrunchSwitchesOnlyTheRhythmVoicingAndBrightBoth)
{
    auto targets = [](const Controls& c) {
        BEffectTolmar fx;
        fx.Initialize(kRate);
        apply(fx, c);
        std::vector<float> t;
        for (int v = 0; v < 7; ++v)
            for (int k = 0; k < 4; ++k)
                t.push_back(fx.Target(v, k));
        return t;
    };
    // Stage-1 lanes V3[0], V4[2], V5[2]; rhythm lanes V0[3], V1[0], V1[2], V2[0..2], V6[0].
    const int stage1[] = {12, 18, 22};
    const int rhythm[] = {3, 4, 6, 8, 9, 10, 24};
    Controls base;
    base.rhythm = 0.7f;
    base.leadGain = 0.7f;
    Controls crunch = base;
    crunch.crunch = true;
    Controls bright = base;
    bright.bright = true;
    const std::vector<float> t0 = targets(base), tc = targets(crunch), tb = targets(bright);
    for (int i : stage1) {
        EXPECT_EQ(tc[i], t0[i]) << i;
        EXPECT_NE(tb[i], t0[i]) << i;
    }
    int crunchMoves = 0, brightMoves = 0;
    for (int i : rhythm) {
        crunchMoves += tc[i] != t0[i];
        brightMoves += tb[i] != t0[i];
    }
    EXPECT_GE(crunchMoves, 5);
    EXPECT_GE(brightMoves, 5);
}

TEST(EffectTolmar, PlaysAndStaysFiniteAtEveryControlExtreme)
{
    // 192 kHz takes the finer constants of the stage-1 grid network.
    for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
        for (int mask = 0; mask < 32; ++mask) {
            for (float level : {0.0f, 1.0f}) {
                SCOPED_TRACE(::testing::Message() << "rate " << rate << " mask " << mask << " level " << level);
                Controls c;
                c.lead = mask & 1;
                c.inputHigh = mask & 2;
                c.bright = mask & 4;
                c.crunch = mask & 8;
                c.mono = mask & 16;
                c.rhythm = c.leadGain = c.post = c.resonance = c.presence = level;
                c.bass = c.mid = c.treble = (mask & 1) ? level : 1.0f - level;
                Amp a(2, rate);
                a.set(c);
                const std::vector<float> out = a.sine(110.0f, 4.0f, 12);
                for (float v : out)
                    ASSERT_TRUE(std::isfinite(v));
                EXPECT_LT(*std::max_element(out.begin(), out.end()), 20.0f);
            }
        }
    }
}

TEST(EffectTolmar, NonFiniteInputStaysInsideTheTablesAndResetRecovers)
{
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        Amp a(2);
        a.set(Controls{});
        a.sine(220.0f, 0.1f, 1);
        for (auto& ch : a.rig.src)
            std::fill(ch.begin(), ch.end(), bad);
        a.rig.run(256); // every stage lookup sees a non-finite index: no read outside its table
        a.fx->Reset();
        for (float v : a.sine(220.0f, 0.1f, 4))
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(EffectTolmar, AmplifiesAndDistortsAndPostGainZeroSilences)
{
    for (bool lead : {false, true}) {
        SCOPED_TRACE(lead ? "lead" : "rhythm");
        Controls c;
        c.lead = lead;
        Amp a;
        a.set(c);
        const std::vector<float> out = a.sine(220.0f, 0.3f, 40);
        const float fundamental = toneLevel(out, 220.0f, 4096);
        EXPECT_GT(fundamental, 0.01f);
        EXPECT_GT(toneLevel(out, 440.0f, 4096) + toneLevel(out, 660.0f, 4096), 0.05f * fundamental);
        // Silence in, silence out.
        Amp quiet;
        quiet.set(c);
        const std::vector<float> rest = quiet.sine(220.0f, 0.0f, 8);
        EXPECT_LT(*std::max_element(rest.begin(), rest.end()), 1e-6f);
    }
    Controls c;
    c.post = 0.0f;
    Amp a;
    a.set(c);
    const std::vector<float> out = a.sine(220.0f, 0.3f, 20);
    float peak = 0.0f;
    for (std::size_t i = 1024; i < out.size(); ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_LT(peak, 1e-4f);
}

TEST(EffectTolmar, RedesignsWaitForTicksAndRunningCrossfades)
{
    Amp a;
    Controls c;
    a.set(c);
    a.sine(220.0f, 0.1f, 4);
    // Unchanged values request nothing.
    apply(*a.fx, c);
    for (auto r : {BEffectTolmar::kToneStack, BEffectTolmar::kLeadFilter, BEffectTolmar::kFeedbackFilter})
        EXPECT_FALSE(a.fx->Pending(r)) << r;

    // A bass move redesigns the tone stack at the next tick and starts its crossfade.
    const tolmar::Coefficients4 before = a.fx->ToneStack();
    c.bass = 0.9f;
    apply(*a.fx, c);
    EXPECT_TRUE(a.fx->Pending(BEffectTolmar::kToneStack));
    EXPECT_EQ(a.fx->ToneStack().b[1], before.b[1]); // the setter only requests
    a.sine(220.0f, 0.1f, 1, 32);
    EXPECT_FALSE(a.fx->Pending(BEffectTolmar::kToneStack));
    const tolmar::Coefficients4 bassMoved = a.fx->ToneStack();
    EXPECT_NE(bassMoved.b[1], before.b[1]);
    EXPECT_LT(a.fx->Current(0, 0), 1.0f);

    // A treble move during that crossfade waits for its end (about 20 ms, 28 ticks).
    c.treble = 0.1f;
    apply(*a.fx, c);
    a.sine(220.0f, 0.1f, 1, 20 * 32);
    EXPECT_TRUE(a.fx->Pending(BEffectTolmar::kToneStack));
    EXPECT_EQ(a.fx->ToneStack().b[1], bassMoved.b[1]);
    a.sine(220.0f, 0.1f, 1, 12 * 32);
    EXPECT_FALSE(a.fx->Pending(BEffectTolmar::kToneStack));
    EXPECT_NE(a.fx->ToneStack().b[1], bassMoved.b[1]);
}

TEST(EffectTolmar, RedesignRequestsReachEveryWorkingCopy)
{
    // One template, several working copies taking its settings in turn, as the voices of a
    // group do: each copy redesigns its tone stack, not only the first.
    BEffectTolmar templ;
    templ.Initialize(kRate);
    Controls c;
    apply(templ, c);
    Amp first, second;
    first.set(c);
    second.set(c);
    c.bass = 1.0f;
    c.treble = 0.0f;
    apply(templ, c);
    first.fx->CopyCoefficients(&templ);
    second.fx->CopyCoefficients(&templ);
    EXPECT_TRUE(first.fx->Pending(BEffectTolmar::kToneStack));
    EXPECT_TRUE(second.fx->Pending(BEffectTolmar::kToneStack));
    const std::vector<float> a = first.sine(80.0f, 0.05f, 20);
    const std::vector<float> b = second.sine(80.0f, 0.05f, 20);
    EXPECT_EQ(a, b);
    EXPECT_NE(first.fx->ToneStack().b[1], Amp().fx->ToneStack().b[1]);
    // A copy that already took the request does not redesign again.
    second.fx->CopyCoefficients(&templ);
    EXPECT_FALSE(second.fx->Pending(BEffectTolmar::kToneStack));
    // Bass up raised the low tone against a copy that kept the old settings.
    Amp old;
    apply(*old.fx, Controls{});
    old.fx->Reset();
    EXPECT_GT(toneLevel(a, 80.0f, 2048), 1.2f * toneLevel(old.sine(80.0f, 0.05f, 20), 80.0f, 2048));
}

TEST(EffectTolmar, CrossfadedRedesignsContinueFromTheOutgoingHistory)
{
    // A redesign hands each channel's history of that filter to the outgoing design, which the
    // crossfade starts from; the new design starts at rest. A request that leaves the design as
    // it was then moves the output only by the new design's settling (some 3 % of the level
    // here, for every filter, in a pair and alone); an outgoing design started at rest, or from
    // another filter's history, steps by a quarter of the level or more.
    struct Row {
        const char* name;
        void (*nudge)(Controls&);
    };
    const Row rows[] = {
        {"tone stack", [](Controls& c) { c.bass += 1e-6f; }},
        {"stage-2 lead filter", [](Controls& c) { c.leadGain += 1e-6f; }},
        {"feedback filter", [](Controls& c) { c.resonance += 1e-6f; }},
    };
    for (const Row& row : rows) {
        for (const int channels : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << row.name << ", " << channels << " channel(s)");
            Controls c;
            c.lead = true;
            c.leadGain = 0.2f;
            auto render = [&](bool nudged) {
                Amp a(channels);
                a.set(c);
                a.sine(110.0f, 0.2f, 8);
                if (nudged) {
                    Controls n = c;
                    row.nudge(n);
                    apply(*a.fx, n);
                }
                return a.sine(110.0f, 0.2f, 8);
            };
            const std::vector<float> plain = render(false), nudged = render(true);
            float step = 0.0f;
            for (std::size_t f = 0; f < plain.size(); ++f)
                step = std::max(step, std::fabs(nudged[f] - plain[f]));
            const float level = rms(plain, 0);
            ASSERT_GT(level, 0.05f);
            EXPECT_LT(step, 0.08f * level);
        }
    }
}

TEST(EffectTolmar, MonoProcessesTheAverageOnce)
{
    Controls c;
    c.mono = true;
    tessora::test::amps::expectMonoProcessesTheAverageOnce<Amp>([&](Amp& a) { a.set(c); }, 1e-4f);
}

TEST(EffectTolmar, EveryChannelRendersAsALoneOne)
{
    // Channels run together in pairs, the first pair on a copy of the toolbox; each must sound
    // as a one-channel object fed the same input, also while a channel switch ramps the smoothed
    // values and the three crossfaded filters move to new designs.
    const std::vector<float> gains = {1.0f, 0.5f, -0.8f, 0.3f};
    auto render = [](Amp& a, std::vector<float> g, std::size_t channels) {
        std::vector<std::vector<float>> outs(channels);
        for (int phase = 0; phase < 2; ++phase) {
            if (phase == 1) {
                Controls lead;
                lead.lead = true;
                lead.bass = 0.9f;
                lead.leadGain = 0.8f;
                lead.resonance = 0.9f;
                apply(*a.fx, lead);
            }
            for (int b = 0; b < 6; ++b) {
                a.sine(196.0f, 0.4f, 1, 256, g);
                for (std::size_t c = 0; c < channels; ++c)
                    outs[c].insert(outs[c].end(), a.rig.dst[c].begin(), a.rig.dst[c].begin() + 256);
            }
        }
        return outs;
    };
    // The kernels the processor selects, the AVX2 ones where it has AVX-512 too, and the baseline
    // ones.
    struct Kernels {
        const char* name;
        bool baseline, avx2;
    };
    const Kernels kernels[] = {{"selected", false, false}, {"AVX2", false, true}, {"baseline", true, false}};
    for (const Kernels& kernel : kernels) {
        SCOPED_TRACE(kernel.name);
        const auto choose = [&](Amp& a) {
            TolmarTestAccess::baselineOnly(*a.fx, kernel.baseline);
            TolmarTestAccess::avx2Only(*a.fx, kernel.avx2);
        };
        Amp all(4);
        choose(all);
        all.set(Controls{});
        const auto outs = render(all, gains, 4);
        for (std::size_t c = 0; c < gains.size(); ++c) {
            SCOPED_TRACE(c);
            Amp lone(1);
            choose(lone);
            lone.set(Controls{});
            const auto ref = render(lone, {gains[c]}, 1);
            ASSERT_EQ(outs[c].size(), ref[0].size());
            for (std::size_t f = 0; f < ref[0].size(); ++f)
                ASSERT_EQ(outs[c][f], ref[0][f]) << f;
        }
    }
}

TEST(EffectTolmar, BaselineAndFusedKernelsAgree)
{
    // The baseline kernel runs only where the processor lacks AVX2 and FMA; here it runs beside
    // the one the processor selects, on three channels and in mono, through a channel switch and
    // the three redesign cross-fades. The fused kernel rounds some products differently.
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono);
        auto render = [mono](bool baseline) {
            Amp a(3);
            TolmarTestAccess::baselineOnly(*a.fx, baseline);
            Controls c;
            c.mono = mono;
            a.set(c);
            std::vector<std::vector<float>> outs(3);
            for (int b = 0; b < 12; ++b) {
                if (b == 3) {
                    c.lead = true;
                    c.leadGain = 0.8f;
                    c.bass = 0.2f;
                    c.resonance = 0.9f;
                    apply(*a.fx, c);
                }
                a.sine(147.0f, 0.5f, 1, 256, {1.0f, -0.7f, 0.3f});
                for (int ch = 0; ch < 3; ++ch)
                    outs[ch].insert(outs[ch].end(), a.rig.dst[ch].begin(), a.rig.dst[ch].begin() + 256);
            }
            return outs;
        };
        expectFusedNearBaseline(render(true), render(false));
    }
}

TEST(EffectTolmar, FusedKernelFollowsTheBaselineStepByStep)
{
    // The baseline kernel takes the circuit's operations one by one; the fused one fuses
    // multiply-adds and folds the tables' low ends into its lookups' inputs. Their roundings,
    // amplified by driven stages, stay below 3.5e-4 of the level here; a stage's coefficient off
    // by a percent (some 4e-3) or a stage fed a sub-step late (some 0.1) stands out, alone and in
    // pairs.
    struct Row {
        const char* name;
        bool lead;
        float gain, response, amp, rate;
    };
    const Row rows[] = {
        {"rhythm, slow supply", false, 0.9f, 0.0f, 0.8f, 44100.0f},
        {"lead, fast supply", true, 1.0f, 1.0f, 1.0f, 44100.0f},
        {"lead, fast supply, 96 kHz", true, 0.9f, 1.0f, 1.0f, 96000.0f},
    };
    for (const Row& row : rows) {
        for (const int channels : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << row.name << ", " << channels << " channel(s)");
            auto render = [&](bool baseline) {
                Amp a(channels, row.rate);
                TolmarTestAccess::baselineOnly(*a.fx, baseline);
                Controls c;
                c.lead = row.lead;
                c.rhythm = row.gain;
                c.leadGain = row.gain;
                c.post = 1.0f;
                a.set(c);
                a.fx->setParamResponse(row.response);
                return a.render(16, [&](int ch, int n) {
                    const float t = static_cast<float>(n) / row.rate;
                    return (ch == 0 ? 1.0f : 0.5f) * row.amp *
                           (0.8f * std::sin(2.0f * 3.14159265f * 110.0f * t) +
                            0.3f * std::sin(2.0f * 3.14159265f * 1750.0f * t));
                });
            };
            const std::vector<float> base = render(true), fused = render(false);
            std::vector<float> diff(base.size());
            for (std::size_t f = 0; f < diff.size(); ++f)
                diff[f] = fused[f] - base[f];
            const float level = rms(base, 0);
            ASSERT_GT(level, 0.05f);
            EXPECT_LT(rms(diff, 0), 5e-4f * level);
        }
    }
}

TEST(EffectTolmar, QuietTicksDoNotSplitTheRender)
{
    // A block renders in one kernel run across the ticks that change nothing it reads; a tick that
    // starts or ends a ramp or runs a redesign splits it there. Either way it must render as chunk
    // by chunk, through control moves that start ramps and crossfades mid-block and a redesign that
    // waits for a running crossfade, for block sizes on and off the ticks' period.
    constexpr int kTotal = 3072;
    const auto render = [](int channels, bool mono, int frames, bool eachChunk) {
        Amp a(channels);
        TolmarTestAccess::renderEachChunk(*a.fx, eachChunk);
        Controls c;
        c.mono = mono;
        a.set(c);
        std::vector<std::vector<float>> outs(static_cast<std::size_t>(channels));
        int moves = 0;
        for (int n = 0; n < kTotal; n += frames) {
            if (moves < 2 && n >= (moves + 1) * 768) {
                ++moves;
                c.lead = moves == 1;
                c.bass = moves == 1 ? 0.9f : 0.2f;
                c.leadGain = 0.8f;
                c.resonance = moves == 1 ? 0.9f : 0.3f;
                apply(*a.fx, c);
            }
            for (int ch = 0; ch < channels; ++ch)
                for (int f = 0; f < frames; ++f)
                    a.rig.src[ch][f] = (1.0f - 0.4f * ch) * 0.5f *
                                       std::sin(2.0f * 3.14159265f * 196.0f * static_cast<float>(n + f) / kRate);
            a.fx->SetHasSignal(true);
            a.rig.run(frames);
            for (int ch = 0; ch < channels; ++ch)
                outs[ch].insert(outs[ch].end(), a.rig.dst[ch].begin(), a.rig.dst[ch].begin() + frames);
        }
        return outs;
    };
    struct Row {
        int channels;
        bool mono;
    };
    for (const Row row : {Row{1, false}, Row{2, false}, Row{3, false}, Row{2, true}}) {
        for (const int frames : {1, 32, 47, 96, 256, 1000}) {
            SCOPED_TRACE(::testing::Message() << row.channels << " channel(s), mono " << row.mono << ", blocks of "
                                              << frames);
            const auto whole = render(row.channels, row.mono, frames, false);
            const auto chunks = render(row.channels, row.mono, frames, true);
            for (int ch = 0; ch < row.channels; ++ch)
                ASSERT_EQ(whole[ch], chunks[ch]) << ch;
        }
    }
}

TEST(EffectTolmar, ReportsSignalForItsTail)
{
    Amp a;
    a.set(Controls{});
    a.sine(220.0f, 0.3f, 1);
    EXPECT_EQ(a.tailFrames(), BEffectTolmar::kTailFrames);
}

TEST(EffectTolmar, VoiceCopiesRenderOnTheirOwn)
{
    // Two byte copies of one group template, moved elsewhere and fed different notes; the
    // template is then wiped. Each renders as a lone object does.
    Controls c;
    c.lead = true;
    c.bass = 0.7f;
    const float freqs[2] = {196.0f, 311.0f};
    const auto outs = tessora::test::amps::renderVoiceCopies<BEffectTolmar>(
        kRate, [&](BEffectTolmar& t) { apply(t, c); },
        [&](int i, int frame) { return tessora::test::amps::sineAt(freqs[i], 0.3f, frame, kRate); });
    for (int i = 0; i < 2; ++i) {
        Amp lone;
        lone.set(c);
        EXPECT_EQ(lone.sine(freqs[i], 0.3f, 8), outs[i]) << i;
    }
}

} // namespace
