// The console equaliser core: its designs measured against the band formulas, the switches and
// what they clear, the variants' grouping and channel limits, the ramps, and the read-outs.
#include "dsp/G_EQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace {

using OV::DSP::CSL::Biquad;
using OV::DSP::CSL::G_EQ;

double magnitude(const Biquad& s, double hz, double fs)
{
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hz / fs);
    return std::abs((s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z));
}

bool sameCoefficients(const Biquad& a, const Biquad& b, double tolerance = 0.0)
{
    auto near = [tolerance](double x, double y) { return std::fabs(x - y) <= tolerance * (1.0 + std::fabs(y)); };
    return near(a.b0, b.b0) && near(a.b1, b.b1) && near(a.b2, b.b2) && near(a.a1, b.a1) && near(a.a2, b.a2);
}

bool passThrough(const Biquad& s) { return s.b0 == 1.0 && s.b1 == 0.0 && s.b2 == 0.0 && s.a1 == 0.0 && s.a2 == 0.0; }

// A core as its wrapper sets it up.
std::unique_ptr<G_EQ> makeCore(float rate, unsigned channels = 2, bool smoothing = true)
{
    auto eq = std::make_unique<G_EQ>(smoothing);
    eq->onInit();
    eq->setNumInputChannels(channels);
    eq->setNumOutputChannels(channels);
    eq->onSetSampleRate(rate, 32);
    eq->onReset();
    eq->onResume();
    return eq;
}

// Settles every pending glide: a control step and one block, until a block variant is chosen.
void settle(G_EQ& eq)
{
    std::vector<float> buf(32, 0.0f);
    std::vector<float*> ptr(G_EQ::kMaxChannels, buf.data());
    for (int i = 0; i < 400; ++i) {
        eq.processControlRate();
        if ((eq.currentMode() & G_EQ::kRampBit) == 0)
            return;
        eq.processAudio(ptr.data(), ptr.data(), 32, nullptr, 0);
    }
    FAIL() << "still gliding";
}

TEST(G_EQ, StartsInModeTwelveAndAsksForTheRampVariantAfterAChange)
{
    auto eq = makeCore(44100.0f);
    settle(*eq);
    EXPECT_EQ(eq->currentMode(), 12u) << "HF and LF bells on, filters out, G mode";
    eq->setParameter(G_EQ::kHFGain, 0.7f);
    eq->processControlRate();
    EXPECT_TRUE(eq->recomputeAllPending());
    EXPECT_EQ(eq->currentMode(), 44u);
    EXPECT_EQ(eq->getNumInputChannels(), 2u);
    EXPECT_FALSE(eq->wantsMIDI());
    EXPECT_FALSE(eq->wantsBPMChangeNotification());
    EXPECT_FALSE(eq->wantsPositionChangeNotification());
    EXPECT_EQ(G_EQ().getNumInputChannels(), 0u) << "0 until the wrapper sets the counts";
    EXPECT_EQ(G_EQ().getLatency(), 0u);
}

TEST(G_EQ, RampLengthFollowsTheRate)
{
    struct Row {
        float rate;
        int blocks;
    };
    const Row rows[] = {{22050, 14}, {32000, 20}, {44100, 28}, {48000, 30}, {88200, 55}, {96000, 60}, {176400, 110}, {100, 1}};
    for (const Row& r : rows) {
        auto eq = makeCore(r.rate);
        EXPECT_EQ(eq->smoother().rampSteps, r.blocks) << r.rate;
        EXPECT_EQ(eq->smoother().stepFactor, 1.0f / static_cast<float>(32 * r.blocks)) << r.rate;
    }
}

TEST(G_EQ, ReadOutsAndDisplayConversions)
{
    auto eq = makeCore(48000.0f);
    struct Row {
        unsigned index;
        float value;
        float expected;
    };
    const Row rows[] = {{G_EQ::kLPFreq, 0.0f, 50000.0f}, {G_EQ::kLPFreq, 1.0f, 3000.0f},
                        {G_EQ::kLPFreq, 0.5f, 12247.4487f}, {G_EQ::kHFBell, 0.7f, 0.7f},
                        {G_EQ::kHFGain, 0.25f, -10.0f}, {G_EQ::kLMFFreq, 0.5f, static_cast<float>(std::sqrt(200.0 * 2000.0))}};
    for (const Row& r : rows) {
        eq->setParameter(r.index, r.value);
        EXPECT_NEAR(eq->getParameter(r.index), r.expected, 1e-3f) << r.index;
    }
    EXPECT_EQ(eq->getParameter(40), 0.0f);
    EXPECT_NEAR(G_EQ::UnityToNat(G_EQ::kLMFFreq, 0.5f), 707.036f, 1e-3f) << "display range 199.96..2500";
    EXPECT_FLOAT_EQ(G_EQ::UnityToNat(G_EQ::kHFGain, 1.5f), 40.0f) << "not clamped";
    EXPECT_EQ(G_EQ::NatToUnity(G_EQ::kHFFreq, 0.0f), 0.0f);
    EXPECT_EQ(G_EQ::NatToUnity(G_EQ::kHFGain, 30.0f), 1.0f);
    EXPECT_EQ(G_EQ::NatToUnity(G_EQ::kLFFreq, -3.0f), 0.0f);
    EXPECT_EQ(G_EQ::UnityToNat(20, 0.5f), -1.0f);
}

unsigned activeCount(const G_EQ& eq)
{
    Biquad sections[G_EQ::kMaxSections];
    unsigned count = 99;
    eq.getActiveBiquadCoeffs(0, sections, count);
    return count;
}

TEST(G_EQ, ActiveSectionsFollowTheSwitches)
{
    auto eq = makeCore(44100.0f);
    eq->setParameter(G_EQ::kHFBell, 0.0f);
    eq->setParameter(G_EQ::kLFBell, 0.0f);
    EXPECT_EQ(activeCount(*eq), 7u);
    eq->setParameter(G_EQ::kHPIn, 1.0f);
    eq->setParameter(G_EQ::kLPIn, 1.0f);
    EXPECT_EQ(activeCount(*eq), 11u);
    Biquad sections[G_EQ::kMaxSections];
    unsigned count = 0;
    eq->getActiveBiquadCoeffs(0, sections, count);
    EXPECT_TRUE(sameCoefficients(sections[0], eq->section(G_EQ::HP1, 0)));
    EXPECT_TRUE(sameCoefficients(sections[10], eq->section(G_EQ::LShelf3, 0)));
    eq->getActiveBiquadCoeffs(16, sections, count);
    EXPECT_EQ(count, 0u);
    auto e = makeCore(44100.0f);
    e->setParameter(G_EQ::kEMode, 1.0f);
    EXPECT_EQ(activeCount(*e), 4u) << "E mode, both bells";
}

// The worked designs: knots give the table values, so each row is the formula's section.
TEST(G_EQ, BandsAreDesignedFromTheirCurves)
{
    auto eq = makeCore(48000.0f, 2, false);
    eq->setParameter(G_EQ::kHFGain, 0.8f);
    eq->setParameter(G_EQ::kHFFreq, 0.5f);
    Biquad expected;
    expected.fs = 48000.0;
    expected.setPEQ(6820.0 * 0.9791, 11.0 * 1.15, (0.6667 * 1.2) * 1.0);
    EXPECT_TRUE(sameCoefficients(eq->section(G_EQ::HFBell, 0), expected, 1e-12));
    EXPECT_TRUE(sameCoefficients(eq->section(G_EQ::HFBell, 15), expected, 1e-12)) << "every channel copy";
    EXPECT_NEAR(20.0 * std::log10(magnitude(eq->section(G_EQ::HFBell, 0), 6677.462, 48000.0)), 12.65, 1e-6);

    // HF shelf: 3600 * 0.5833 Hz, +6 dB shelf (A = 10^(6/40)), companion bell at 760 Hz, -1.4 dB.
    eq->setParameter(G_EQ::kHFBell, 0.0f);
    eq->setParameter(G_EQ::kHFGain, 0.7f);
    const Biquad& shelf = eq->section(G_EQ::HShelf1, 0);
    EXPECT_NEAR(magnitude(shelf, 23900.0, 48000.0), std::pow(10.0, 6.0 / 20.0), 1e-3);
    EXPECT_NEAR(magnitude(shelf, 0.0, 48000.0), 1.0, 1e-12);
    EXPECT_NEAR(magnitude(shelf, 3600.0 * 0.5833, 48000.0), std::pow(10.0, 3.0 / 20.0), 1e-9) << "half the gain at the corner";
    expected.setPEQ(760.0, -1.4, 0.7);
    EXPECT_TRUE(sameCoefficients(eq->section(G_EQ::HShelf2, 0), expected, 1e-12));

    // Low-pass at 44.1 kHz, control at 0: the bell is 0 dB, the shelf -1.1 dB at 20 kHz.
    auto lo = makeCore(44100.0f, 2, false);
    lo->setParameter(G_EQ::kLPFreq, 0.0f);
    EXPECT_TRUE(passThrough(lo->section(G_EQ::LP2, 0)));
    EXPECT_NEAR(20.0 * std::log10(magnitude(lo->section(G_EQ::LP1, 0), 22049.0, 44100.0)), -1.1, 0.01);
}

TEST(G_EQ, MiddlePositionsAreFlat)
{
    for (const bool eMode : {false, true}) {
        auto eq = makeCore(44100.0f, 2, false);
        eq->setParameter(G_EQ::kEMode, eMode ? 1.0f : 0.0f);
        for (unsigned i : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u})
            eq->setParameter(i, 0.5f);
        for (const int row : {G_EQ::HFBell, G_EQ::HMFBell, G_EQ::LMFBell, G_EQ::LFBell})
            EXPECT_TRUE(passThrough(eq->section(row, 0))) << row;
        eq->setParameter(G_EQ::kHFBell, 0.0f);
        eq->setParameter(G_EQ::kLFBell, 0.0f);
        for (const int row : {G_EQ::HShelf2, G_EQ::LShelf2, G_EQ::LShelf3})
            EXPECT_TRUE(passThrough(eq->section(row, 0))) << row;
        for (const int row : {G_EQ::HShelf1, G_EQ::LShelf1}) {
            const Biquad& s = eq->section(row, 0);
            EXPECT_NEAR(s.b1, s.a1, 1e-15);
            EXPECT_NEAR(s.b2, s.a2, 1e-15);
            for (double hz : {30.0, 1000.0, 15000.0})
                EXPECT_NEAR(magnitude(s, hz, 44100.0), 1.0, 1e-12);
        }
    }
}

TEST(G_EQ, RateBoundariesPickTheDesigns)
{
    // HMF at gain 0.8, frequency and Q 0.5: setPEQ with the 44 Q curve below 60 kHz, setPEQ2 with
    // the actual Q from 60 kHz on.
    for (const float rate : {59999.0f, 60000.0f}) {
        auto eq = makeCore(rate, 2, false);
        eq->setParameter(G_EQ::kHMFGain, 0.8f);
        Biquad expected;
        expected.fs = rate;
        const double f = 2619.29 * 0.9866, g = (11.0 * 1.0165) * 0.9945;
        if (rate < 60000.0f)
            expected.setPEQ(f, g, 0.24 * 0.6615);
        else
            expected.setPEQ2(f, g, 0.4 * 0.6615);
        EXPECT_TRUE(sameCoefficients(eq->section(G_EQ::HMFBell, 0), expected, 1e-12)) << rate;
    }
    // The low-pass family: 46 kHz takes the 48 family (its bell is +0.3 dB at 19 kHz at 0.2),
    // 120 kHz the 192 family (a second-order low-pass, no bell).
    auto f48 = makeCore(46000.0f, 2, false);
    f48->setParameter(G_EQ::kLPFreq, 0.2f);
    Biquad bell;
    bell.fs = 46000.0;
    bell.setPEQ(19000.0, 0.3, 0.38);
    EXPECT_TRUE(sameCoefficients(f48->section(G_EQ::LP2, 0), bell, 1e-9));
    auto f192 = makeCore(120000.0f, 2, false);
    f192->setParameter(G_EQ::kLPFreq, 0.5f);
    const Biquad& lp = f192->section(G_EQ::LP2, 0);
    EXPECT_NEAR(magnitude(lp, 0.0, 120000.0), 1.0, 1e-12);
    EXPECT_NEAR(lp.b0, lp.b2, 0.0);
    EXPECT_LT(magnitude(lp, 40000.0, 120000.0), 0.1);
}

// No design at or above half the rate: every row stays stable and finite over the whole control
// range at every rate (the HF bell's 21.8 kHz at 32 kHz, the 96 kHz family's shelf at 64 kHz),
// and a rate of 0 gives pass-through rows instead of infinite coefficients.
TEST(G_EQ, EveryDesignStaysStableBelowHalfTheRate)
{
    for (const float rate : {0.0f, 22050.0f, 32000.0f, 44100.0f, 64000.0f, 96000.0f, 120000.0f, 192000.0f}) {
        for (const bool eMode : {false, true}) {
            auto eq = makeCore(rate, 2, false);
            eq->setParameter(G_EQ::kEMode, eMode ? 1.0f : 0.0f);
            for (int step = 0; step <= 10; ++step) {
                const float v = static_cast<float>(step) / 10.0f;
                for (const float bell : {0.0f, 1.0f}) {
                    eq->setParameter(G_EQ::kHFBell, bell);
                    eq->setParameter(G_EQ::kLFBell, bell);
                    for (unsigned i : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 12u, 13u})
                        eq->setParameter(i, (i % 2 == 0) ? v : 1.0f - v);
                    for (int row = 0; row < G_EQ::kNumRows; ++row) {
                        const Biquad& s = eq->section(row, 0);
                        const bool finite = std::isfinite(s.b0) && std::isfinite(s.b1) && std::isfinite(s.b2) &&
                                            std::isfinite(s.a1) && std::isfinite(s.a2);
                        ASSERT_TRUE(finite) << rate << " row " << row << " v " << v;
                        // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
                        ASSERT_LT(std::fabs(s.a2), 1.0) << rate << " row " << row << " v " << v;
                        ASSERT_LT(std::fabs(s.a1), 1.0 + s.a2) << rate << " row " << row << " v " << v;
                        if (rate == 0.0f) {
                            ASSERT_TRUE(passThrough(s)) << row;
                        }
                    }
                }
            }
        }
    }
}

TEST(G_EQ, SwitchesClearOnlyWhatTheySay)
{
    auto eq = makeCore(48000.0f, 2, false);
    eq->setParameter(G_EQ::kHFGain, 0.8f);
    std::vector<float> x(64, 0.3f);
    const float* in[2] = {x.data(), x.data()};
    std::vector<float> y0(64), y1(64);
    float* out[2] = {y0.data(), y1.data()};
    eq->setParameter(G_EQ::kHPIn, 1.0f);
    eq->processAudio(in, out, 64, nullptr, 0);
    const double hfState = eq->section(G_EQ::HFBell, 0).y1;
    ASSERT_NE(hfState, 0.0);
    ASSERT_NE(eq->section(G_EQ::HP1, 0).x1, 0.0);

    // The HF switch at its unchanged value: redesigned (from a moved gain), state kept.
    eq->setParameter(G_EQ::kHFGain, 0.9f);
    Biquad before = eq->section(G_EQ::HFBell, 0);
    eq->setParameter(G_EQ::kHFBell, 1.0f);
    EXPECT_EQ(eq->section(G_EQ::HFBell, 0).y1, hfState);
    EXPECT_TRUE(sameCoefficients(eq->section(G_EQ::HFBell, 0), before));

    // The redesign shows on a core that took another's coefficients (clone without smoothing
    // copies only those): its own HF values are flat, so the HF bell becomes pass-through.
    auto other = makeCore(48000.0f, 2, false);
    other->clone(eq.get());
    other->processAudio(in, out, 64, nullptr, 0);
    const double otherState = other->section(G_EQ::HFBell, 1).y1;
    ASSERT_FALSE(passThrough(other->section(G_EQ::HFBell, 0)));
    other->setParameter(G_EQ::kHFBell, 1.0f);
    EXPECT_TRUE(passThrough(other->section(G_EQ::HFBell, 0)));
    EXPECT_EQ(other->section(G_EQ::HFBell, 1).y1, otherState);

    // The high-pass switch clears its rows every time, also at the same value.
    eq->setParameter(G_EQ::kHPIn, 1.0f);
    EXPECT_EQ(eq->section(G_EQ::HP1, 0).x1, 0.0);
    eq->processAudio(in, out, 64, nullptr, 0);
    ASSERT_NE(eq->section(G_EQ::HP2, 3 % 2).y1, 0.0);
    eq->setParameter(G_EQ::kHPIn, 1.0f);
    EXPECT_EQ(eq->section(G_EQ::HP2, 1).y1, 0.0);
    EXPECT_TRUE(eq->hpIn());

    // A changing HF switch clears the HF rows, and nothing else.
    const double lmf = eq->section(G_EQ::LMFBell, 0).y1;
    eq->setParameter(G_EQ::kHFBell, 0.0f);
    EXPECT_EQ(eq->section(G_EQ::HFBell, 0).y1, 0.0);
    EXPECT_EQ(eq->section(G_EQ::LMFBell, 0).y1, lmf);
}

TEST(G_EQ, ModeSwitchCarriesTheControlsAndGModeCallsRespectIt)
{
    auto eq = makeCore(44100.0f, 2, false);
    eq->setParameter(G_EQ::kLMFGain, 0.8f);
    eq->setParameter(G_EQ::kHFBell, 0.0f);
    eq->setParameter(G_EQ::kEMode, 0.3f);
    EXPECT_FALSE(eq->eMode());
    eq->setParameter(G_EQ::kEMode, 1.0f);
    ASSERT_TRUE(eq->eMode());
    EXPECT_FLOAT_EQ(static_cast<float>(eq->normalizedValue(G_EQ::kLMFGain)), 0.8f);
    EXPECT_EQ(eq->normalizedValue(G_EQ::kHFBell), 0.0);
    EXPECT_FALSE(eq->hfBell());

    // E mode: the HF companion stays designed from the G bank's HF values.
    const Biquad companion = eq->section(G_EQ::HShelf2, 0);
    eq->setParameter(G_EQ::kHFFreq, 0.9f);
    eq->setParameter(G_EQ::kHFGain, 0.1f);
    EXPECT_TRUE(sameCoefficients(eq->section(G_EQ::HShelf2, 0), companion));

    // The engine's G-mode values do not reach an E-mode core.
    const Biquad lmf = eq->section(G_EQ::LMFBell, 0);
    eq->setGModeParameters(0.1f, 0.1f, true, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, true);
    EXPECT_TRUE(sameCoefficients(eq->section(G_EQ::LMFBell, 0), lmf));
    EXPECT_FALSE(eq->recomputeAllPending());
    EXPECT_FALSE(eq->hfBell());
}

// Runs frames through the core in calls of `chunk`, a control step every 32 frames as the
// wrapper does; channel c of the input is `in`, scaled by c + 1.
std::vector<std::vector<float>> run(G_EQ& eq, const std::vector<float>& in, unsigned channels, unsigned chunk,
                                    int& phase)
{
    std::vector<std::vector<float>> src(channels, in), dst(channels, std::vector<float>(in.size()));
    for (unsigned c = 0; c < channels; ++c)
        for (float& v : src[c])
            v *= static_cast<float>(c + 1);
    std::vector<const float*> ip(channels);
    std::vector<float*> op(channels);
    std::size_t pos = 0;
    while (pos < in.size()) {
        if (phase == 0)
            eq.processControlRate();
        const std::size_t m = std::min<std::size_t>({chunk, 32u - static_cast<unsigned>(phase), in.size() - pos});
        for (unsigned c = 0; c < channels; ++c) {
            ip[c] = src[c].data() + pos;
            op[c] = dst[c].data() + pos;
        }
        eq.processAudio(ip.data(), op.data(), static_cast<unsigned>(m), nullptr, 0);
        pos += m;
        phase = static_cast<int>((static_cast<std::size_t>(phase) + m) % 32);
    }
    return dst;
}

std::vector<float> noise(std::size_t n)
{
    std::vector<float> v(n);
    unsigned s = 7;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int>(s >> 9) % 2001 - 1000) * 1e-4f;
    }
    return v;
}

// Block variants: channel pairs run the cascade in pairs of sections (float between pairs), the
// lone last channel in double throughout; a block split anywhere gives the same output.
TEST(G_EQ, BlockVariantsGroupSectionsAndHandleTheLastChannel)
{
    const std::vector<float> x = noise(96);
    for (const unsigned mode : {0u, 12u, 19u, 35u & 31u}) {
        SCOPED_TRACE(mode);
        auto eq = makeCore(48000.0f, 3, false);
        eq->setParameter(G_EQ::kHPIn, (mode & 1) ? 1.0f : 0.0f);
        eq->setParameter(G_EQ::kLPIn, (mode & 2) ? 1.0f : 0.0f);
        eq->setParameter(G_EQ::kHFBell, (mode & 4) ? 1.0f : 0.0f);
        eq->setParameter(G_EQ::kLFBell, (mode & 8) ? 1.0f : 0.0f);
        eq->setParameter(G_EQ::kEMode, (mode & 16) ? 1.0f : 0.0f);
        for (unsigned i : {0u, 3u, 6u, 9u})
            eq->setParameter(i, 0.85f);
        eq->onReset();
        ASSERT_EQ(eq->currentMode(), mode);
        Biquad rows[G_EQ::kMaxSections];
        unsigned count = 0;
        eq->getActiveBiquadCoeffs(0, rows, count);

        // References from the same coefficients.
        std::vector<float> pair(x.size()), lone(x.size());
        std::vector<Biquad> a(rows, rows + count), b(rows, rows + count);
        for (std::size_t i = 0; i < x.size(); ++i) {
            double v = x[i];
            for (unsigned r = 0; r < count; ++r) {
                v = a[r].tick(v);
                if (r % 2 == 1 || r + 1 == count)
                    v = static_cast<float>(v);
            }
            pair[i] = static_cast<float>(v);
            double w = static_cast<double>(3.0f * x[i]);
            for (unsigned r = 0; r < count; ++r)
                w = b[r].tick(w);
            lone[i] = static_cast<float>(w);
        }
        int phase = 0;
        const auto whole = run(*eq, x, 3, 96, phase);
        EXPECT_EQ(whole[0], pair);
        EXPECT_EQ(whole[2], lone);
        eq->onReset();
        phase = 0;
        const auto first = run(*eq, std::vector<float>(x.begin(), x.begin() + 33), 3, 33, phase);
        const auto rest = run(*eq, std::vector<float>(x.begin() + 33, x.end()), 3, 1, phase);
        for (unsigned c = 0; c < 3; ++c) {
            std::vector<float> joined = first[c];
            joined.insert(joined.end(), rest[c].begin(), rest[c].end());
            EXPECT_EQ(joined, whole[c]) << c;
        }
    }
}

// At most min(inputs, outputs, 16) channels are touched; a frame count of 0 touches nothing.
TEST(G_EQ, ProcessesOnlyTheChannelsItHas)
{
    struct Row {
        unsigned inputs, outputs, processed;
    };
    const Row rows[] = {{3, 2, 2}, {2, 1, 1}, {4, 2, 2}, {1, 1, 1}, {20, 20, 16}, {0, 2, 0}};
    for (const bool smoothing : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.inputs);
            auto eq = makeCore(48000.0f, 2, smoothing);
            eq->setParameter(G_EQ::kLMFGain, 0.9f);
            eq->m_numInputChannels = r.inputs;
            eq->m_numOutputChannels = r.outputs;
            const unsigned n = 20;
            std::vector<std::vector<float>> src(n, std::vector<float>(32, 0.5f)), dst(n, std::vector<float>(32, -7.0f));
            std::vector<const float*> ip(n);
            std::vector<float*> op(n);
            for (unsigned c = 0; c < n; ++c) {
                ip[c] = src[c].data();
                op[c] = dst[c].data();
            }
            eq->processAudio(ip.data(), op.data(), 0, nullptr, 0);
            for (unsigned c = 0; c < n; ++c)
                ASSERT_EQ(dst[c][0], -7.0f);
            eq->processControlRate();
            eq->processAudio(ip.data(), op.data(), 32, nullptr, 0);
            for (unsigned c = 0; c < n; ++c)
                EXPECT_EQ(dst[c][31] != -7.0f, c < r.processed) << c;
        }
    }
}

// A sine through the settled core has the gain of its sections' product, and that product is
// the designed bell gain at the band's centre.
TEST(G_EQ, MeasuredResponseFollowsTheDesign)
{
    const double rate = 48000.0;
    auto eq = makeCore(static_cast<float>(rate), 2);
    eq->setGModeParameters(0.5f, 0.5f, true, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 0.5f, true);
    settle(*eq);
    Biquad rows[G_EQ::kMaxSections];
    unsigned count = 0;
    eq->getActiveBiquadCoeffs(1, rows, count);
    for (const double hz : {100.0, 1000.0, 6677.462, 15000.0}) {
        SCOPED_TRACE(hz);
        double expected = 1.0;
        for (unsigned r = 0; r < count; ++r)
            expected *= magnitude(rows[r], hz, rate);
        const std::size_t n = 9600;
        std::vector<float> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        int phase = 0;
        eq->onReset();
        const auto y = run(*eq, x, 2, 32, phase);
        std::complex<double> in = 0.0, out = 0.0;
        for (std::size_t i = n / 2; i < n; ++i) {
            const std::complex<double> e = std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(i) / rate);
            in += static_cast<double>(x[i]) * e;
            out += static_cast<double>(y[1][i]) * e;
        }
        EXPECT_NEAR(std::abs(out) / (2.0 * std::abs(in)), expected, 2e-3 * expected) << "channel 1 is twice the input";
        if (hz == 6677.462) {
            EXPECT_NEAR(20.0 * std::log10(expected), 12.65, 0.05);
        }
        if (hz == 100.0) {
            EXPECT_NEAR(expected, 1.0, 1e-3);
        }
    }
}

// A gain change glides for exactly the ramp (30 control blocks at 48 kHz), then the block
// variant takes over; host buffers of 20 frames give the same glide as buffers of 32.
TEST(G_EQ, GlidesOverTheRampAndSplitsFreely)
{
    const std::vector<float> x = noise(32 * 40);
    std::vector<std::vector<float>> outputs;
    for (const unsigned chunk : {32u, 20u}) {
        auto eq = makeCore(48000.0f, 2);
        settle(*eq);
        eq->setParameter(G_EQ::kHMFGain, 0.9f);
        int phase = 0;
        // The first control block of the glide: the ramp starts.
        std::vector<float> first(x.begin(), x.begin() + 32);
        outputs.push_back(run(*eq, first, 2, chunk, phase)[0]);
        EXPECT_TRUE(eq->smoother().active);
        const auto rest = run(*eq, std::vector<float>(x.begin() + 32, x.begin() + 32 * 30), 2, chunk, phase);
        outputs.back().insert(outputs.back().end(), rest[0].begin(), rest[0].end());
        EXPECT_NE(eq->currentMode() & G_EQ::kRampBit, 0u) << "still gliding after 29 blocks";
        eq->processControlRate(); // the tick after 30 ramped blocks ends it
        EXPECT_FALSE(eq->smoother().active);
        EXPECT_EQ(eq->smoother().current[2], 0.9f);
        EXPECT_EQ(eq->currentMode(), 12u);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// A value set to itself starts no glide, yet the next call redesigns every band at its first
// sample; the control block after that runs a block variant again.
TEST(G_EQ, ValueSetToItselfRedesignsOnceWithoutARamp)
{
    auto eq = makeCore(48000.0f, 2);
    eq->setParameter(G_EQ::kHFGain, 0.8f);
    settle(*eq);
    const Biquad settled = eq->section(G_EQ::HFBell, 0);
    eq->setParameter(G_EQ::kHFGain, 0.8f);
    eq->processControlRate();
    EXPECT_FALSE(eq->smoother().active);
    EXPECT_TRUE(eq->recomputeAllPending());
    EXPECT_EQ(eq->currentMode(), 44u);
    std::vector<float> buf(32, 0.1f);
    float* p[2] = {buf.data(), buf.data()};
    eq->processAudio(p, p, 0, nullptr, 0);
    EXPECT_TRUE(eq->recomputeAllPending()) << "no frames, nothing happens";
    eq->processAudio(p, p, 32, nullptr, 0);
    EXPECT_FALSE(eq->recomputeAllPending());
    // The redesign takes the exact target; the glide had left the design at the value its steps
    // reached.
    EXPECT_TRUE(sameCoefficients(eq->section(G_EQ::HFBell, 0), settled, 1e-4));
    eq->processControlRate();
    EXPECT_EQ(eq->currentMode(), 12u);
}

TEST(G_EQ, CloneGlidesIntoARunningCoreAndJumpsInASuspendedOne)
{
    auto from = makeCore(48000.0f);
    from->setParameter(G_EQ::kLMFGain, 0.9f);
    from->setParameter(G_EQ::kHPIn, 1.0f);
    settle(*from);
    for (const bool suspended : {true, false}) {
        auto to = makeCore(48000.0f);
        settle(*to);
        if (suspended)
            to->onSuspend();
        to->clone(from.get());
        EXPECT_FALSE(to->hpIn()) << "the filter switches stay";
        if (suspended) {
            EXPECT_EQ(to->smoother().current[5], 0.9f);
            EXPECT_TRUE(sameCoefficients(to->section(G_EQ::LMFBell, 0), from->section(G_EQ::LMFBell, 0), 1e-4));
        } else {
            EXPECT_TRUE(to->recomputeAllPending());
            to->processControlRate();
            EXPECT_TRUE(to->smoother().active) << "glides over the ramp";
            EXPECT_EQ(to->smoother().current[5], 0.0f) << "from this core's own value";
            std::vector<float> buf(32, 0.0f);
            float* p[2] = {buf.data(), buf.data()};
            to->processAudio(p, p, 32, nullptr, 0);
            settle(*to);
            EXPECT_TRUE(sameCoefficients(to->section(G_EQ::LMFBell, 0), from->section(G_EQ::LMFBell, 0), 1e-4));
        }
    }
    // Without smoothing the coefficients are copied.
    auto plainFrom = makeCore(48000.0f, 2, false);
    plainFrom->setParameter(G_EQ::kLFGain, 0.2f);
    auto plainTo = makeCore(48000.0f, 2, false);
    plainTo->clone(plainFrom.get());
    EXPECT_TRUE(sameCoefficients(plainTo->section(G_EQ::LFBell, 7), plainFrom->section(G_EQ::LFBell, 7)));
}

} // namespace

namespace {

// Gliding the high-pass frequency while the high-pass is out redesigns its rows per sample and
// leaves the sound alone; a second change during a glide restarts it with the full length.
TEST(G_EQ, GlidesOfSectionsOutOfCircuitAreSilentAndRestartsTakeTheFullRamp)
{
    const std::vector<float> x = noise(32 * 12);
    auto moved = makeCore(48000.0f, 2);
    auto still = makeCore(48000.0f, 2);
    settle(*moved);
    settle(*still);
    const Biquad before = moved->section(G_EQ::HP1, 0);
    moved->setParameter(G_EQ::kHPFreq, 0.9f);
    int a = 0, b = 0;
    const auto y = run(*moved, x, 2, 32, a);
    const auto z = run(*still, x, 2, 32, b);
    // Up to the rounding between section pairs, which only the block variant has.
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[c][i], z[c][i], 1e-6f) << c << " " << i;
    EXPECT_FALSE(sameCoefficients(moved->section(G_EQ::HP1, 0), before));

    ASSERT_TRUE(moved->smoother().active);
    const int remainingBefore = moved->smoother().remainingSteps;
    EXPECT_LT(remainingBefore, moved->smoother().rampSteps);
    moved->setParameter(G_EQ::kHPFreq, 0.2f);
    moved->processControlRate();
    EXPECT_EQ(moved->smoother().remainingSteps, moved->smoother().rampSteps);
    EXPECT_GT(moved->smoother().current[10], 0.5f) << "from the value reached";
    EXPECT_LT(moved->smoother().increments[10], 0.0f);
}

} // namespace
