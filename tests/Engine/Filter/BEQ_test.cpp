/*
 * Checks the one-, two- and three-band equalisers against a separate model of a band, and pins
 * down how they glide, reset, take modulation, copy coefficients and come out of a memory pool.
 * The model in ref turns Hz, octaves and decibels into unity values, designs coefficients from
 * those, and then gives either a magnitude at a frequency or a filtered sample. Order matters
 * inside the tests: the first run after construction or Reset applies the targets at once, after
 * one more trip through the conversions, while a SetBand made later glides in 32-frame steps.
 * Expected values therefore go through unityAfterReset wherever that first run comes before the
 * measurement.
 */
#include "Engine/Filter/BEQ.h"

#include "Core/BPoolMem.h"
#include "Core/BSIMDFeatures.h"
#include "FilterTestSupport.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using tessora::test::FilterRig;
using tessora::test::SimdScope;

namespace {

// ---- An independent model of a band: the published laws and coefficient formulas -------------

namespace ref {

// Approximates 2^x by building the bits of a float: the bias 127 is added and the sum scaled by
// 2^23, which puts the whole part into the exponent and the fraction into the mantissa. Whole x
// come out exact, as x = 1 gives 128 * 2^23, the bits of 2.0. In between, the bare mantissa would
// give a straight line; q bends it, so x = 0.5 gives 1.415 and not 1.5. Using std::exp2 here would
// shift the expected values, because the small error is part of what is compared.
float fastExp2(float x)
{
    const float f = x - std::floor(x);
    const float q = (f - f * f) * -0.33971f;
    return std::bit_cast<float>(static_cast<std::int32_t>(((x + 127.0f) + q) * 8388608.0f));
}

// The counterpart of fastExp2: the bits of a, read as an integer and scaled by 2^-23, are the
// biased exponent plus a linear mantissa. Powers of two are exact; a = 3 gives t = 1.5, and the
// correction adds 0.25 * 0.3466, for 1.587 against the true 1.585. The argument must be positive,
// which fromNatural ensures by adding 1. The two functions are not exact inverses, so a value sent
// through both drifts a little.
float fastLog2(float a)
{
    const float t = static_cast<float>(std::bit_cast<std::int32_t>(a)) * 1.1920929e-07f - 127.0f;
    const float f = t - std::floor(t);
    return t + (f - f * f) * 0.346607f;
}

// The factor 1.442695 is 1 / ln 2, so this is (e^(6.156954 u) - 1) / 468.71 spread over 20 to
// 20000 Hz. At u = 1 the fraction comes out slightly above 1, and the min is what keeps the result
// at 20000 Hz.
float unityToHz(float u)
{
    const float n = (fastExp2(u * 6.156954f * 1.442695f) - 1.0f) / 468.7109375f;
    return n < 0.0f ? 20.0f : std::min(n, 1.0f) * 19980.0f + 20.0f;
}
// Maps 0..1 linearly to 1/3..3 octaves and clamps outside, so 0.5 gives 1.667 octaves.
float unityToOctaves(float v) { return v < 0.0f ? 0.33333334f : std::min(v, 1.0f) * 2.6666667f + 0.33333334f; }
// Gain uses a signed unity range: -1, 0 and 1 give -18, 0 and +18 dB, and values beyond the ends
// are clamped.
float unityToDB(float g) { return (std::clamp(g, -1.0f, 1.0f) * 0.5f + 0.5f) * 36.0f - 18.0f; }

// A setting in normalised form: freq and bw run from 0 to 1, gain from -1 to 1 with 0 meaning 0
// dB.
struct Unity {
    float freq, bw, gain;
};

// What SetBand stores for natural values.
Unity fromNatural(float hz, float octaves, float dB)
{
    // For 1000 Hz, n is 980 / 19980 = 0.049, the logarithm's argument is 23.99 and u becomes about
    // 0.516. Frequencies below 20 Hz give 0 and those above 20000 Hz are treated as 20000 Hz.
    const float n = (hz - 20.0f) / 19980.0f;
    const float u = n < 0.0f ? 0.0f : fastLog2(std::min(n, 1.0f) * 468.7109375f + 1.0f) * 0.6931472f / 6.156954f;
    return {std::clamp(u, 0.0f, 1.0f), std::clamp((octaves - 0.33333334f) / 2.6666667f, 0.0f, 1.0f),
            std::clamp((dB + 18.0f) / 36.0f * 2.0f - 1.0f, -1.0f, 1.0f)};
}

// What the first Process after a reset applies: the targets through SetBand once more.
Unity afterReset(Unity u) { return fromNatural(unityToHz(u.freq), unityToOctaves(u.bw), unityToDB(u.gain)); }

// The cap keeps the centre below half the sample rate: 20000 Hz at fs = 32000 becomes 0.49 * 32000
// = 15680 Hz.
float centreHz(Unity u, float fs) { return static_cast<float>(std::min(0.49, static_cast<double>(unityToHz(u.freq)) / fs) * fs); }
// The gain at the centre as a plain factor, A squared with A = 2^(dB/6). For 12 dB, A is 4 and the
// result is about 16.
float centreGain(Unity u) { return fastExp2(unityToDB(u.gain) / 6.0f) * fastExp2(unityToDB(u.gain) / 6.0f); }

// The band's coefficients, rounded to float as the band stores them: y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2.
struct Coefs {
    float b0, b1, b2, c1, c2;
};

// With A the band gain and p = 2^octaves, alpha is sin(w) * (p - 1/p) / 2, so one octave gives
// 0.75 sin(w). The numerator is widened by A and the denominator narrowed by it, which makes the
// gain at the centre (alpha A) / (alpha / A) = A^2. At 0 dB A is 1, numerator and denominator
// coincide, and the band is flat.
Coefs design(Unity u, float fs)
{
    // The mix of float and double steps is deliberate in effect: several tests compare to a
    // relative 1e-5, so a change of precision here moves the reference itself.
    const float w = static_cast<float>(std::min(0.49, unityToHz(u.freq) / static_cast<double>(fs)) * 2.0 * M_PI);
    const float sn = std::sin(w), cs = std::cos(w);
    const float a = fastExp2(unityToDB(u.gain) / 6.0f);
    const double p = std::exp2(static_cast<double>(unityToOctaves(u.bw)));
    const double alpha = sn / (2.0 / (p - 1.0 / p));
    const double g = 1.0 / (alpha / a + 1.0);
    return {static_cast<float>((alpha * a + 1.0) * g), static_cast<float>(-2.0 * cs * g),
            static_cast<float>((1.0 - alpha * a) * g), static_cast<float>(2.0 * cs * g),
            static_cast<float>((alpha / a - 1.0) * g)};
}

// Bands run in series, so their magnitudes multiply; an empty chain gives 1. The feedback terms c1
// and c2 are added in the difference equation, hence the minus signs when they become the
// denominator 1 - c1 z^-1 - c2 z^-2.
double magnitude(const std::vector<Coefs>& chain, double hz, double fs)
{
    double m = 1.0;
    for (const Coefs& k : chain)
        m *= tessora::test::zMagnitude({k.b0, k.b1, k.b2}, {1.0, -k.c1, -k.c2}, hz, fs);
    return m;
}

// One channel through a chain, in the float arithmetic of the band loops.
struct Section {
    Coefs k;
    // Zero history matches a band just after a reset. The history lives apart from k, so a caller
    // can replace the coefficients between two samples and the recursion carries on from the old
    // state.
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float step(float x)
    {
        // The parentheses fix the order of the float additions. Float addition is not associative,
        // so another grouping would round differently from sample to sample.
        const float y = (((k.b0 * x + k.b1 * x1) + k.b2 * x2) + k.c1 * y1) + k.c2 * y2;
        // The older sample has to be saved before the newer one overwrites it, for the inputs as
        // for the outputs.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

} // namespace ref

// One band in the natural units that SetBand takes, in the same order as its arguments.
struct BandSetting {
    float hz, octaves, dB;
};

// Converts twice on purpose: fromNatural gives what SetBand stores, and afterReset adds the second
// trip made by the first Process. The result differs slightly from the request, so it is the right
// reference only for an equaliser that has run since its reset.
std::vector<ref::Unity> unityAfterReset(const std::vector<BandSetting>& bands)
{
    std::vector<ref::Unity> u;
    for (const BandSetting& b : bands)
        u.push_back(ref::afterReset(ref::fromNatural(b.hz, b.octaves, b.dB)));
    return u;
}

std::vector<ref::Coefs> designAll(const std::vector<ref::Unity>& bands, float fs)
{
    std::vector<ref::Coefs> k;
    for (const ref::Unity& u : bands)
        k.push_back(ref::design(u, fs));
    return k;
}

// Runs f.template operator()<EQ>() with the equaliser class of `bands` bands.
template <class F>
void withEQ(int bands, F&& f)
{
    // The class travels as the template argument of a type_identity, so a generic lambda can name
    // it without an equaliser being constructed. Any count other than 1 or 2 selects the
    // three-band class.
    if (bands == 1)
        f(std::type_identity<BEQ1Band>{});
    else if (bands == 2)
        f(std::type_identity<BEQ2Band>{});
    else
        f(std::type_identity<BEQ3Band>{});
}

// Sets BSIMDFeatures::ssePresent for one test and restores it.
std::vector<float> noise(int frames, unsigned seed, float amplitude = 1.0f)
{
    // The generator is seeded on every call, so equal arguments give equal samples. Tests rely on
    // this to feed two equalisers the same input and to rebuild an earlier block for comparison.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(frames);
    for (float& s : v)
        s = dist(rng);
    return v;
}

template <class EQ>
void applyBands(EQ& eq, const std::vector<BandSetting>& bands)
{
    // Sets the bands from index 0 upward and leaves any further ones as they were. The list must
    // not be longer than the number of bands in EQ.
    for (int b = 0; b < static_cast<int>(bands.size()); ++b)
        eq.SetBand(b, bands[b].hz, bands[b].octaves, bands[b].dB);
}

// ---- Frequency response -------------------------------------------------------------------------

TEST(BEQResponse, SinesFollowTheBandFormulas)
{
    // The sse flag chooses which band loop runs, so the table covers both loops as well as
    // different rates and band counts.
    struct Case {
        const char* name;
        float fs;
        bool sse;
        std::vector<BandSetting> bands;
    } cases[] = {
        {"one boost", 44100.0f, true, {{1000.0f, 1.0f, 18.0f}}},
        {"one narrow cut", 48000.0f, false, {{250.0f, 0.5f, -12.0f}}},
        {"two bands", 96000.0f, true, {{100.0f, 2.0f, 6.0f}, {8000.0f, 0.33333334f, -9.0f}}},
        {"three bands, scalar", 44100.0f, false, {{80.0f, 1.5f, 4.0f}, {1200.0f, 0.7f, -6.0f}, {9000.0f, 3.0f, 9.0f}}},
        {"three bands, four lanes", 44100.0f, true, {{80.0f, 1.5f, 4.0f}, {1200.0f, 0.7f, -6.0f}, {9000.0f, 3.0f, 9.0f}}},
        {"centre above 0.49 fs", 32000.0f, true, {{20000.0f, 1.0f, 12.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimdScope sse(c.sse);
        const std::vector<ref::Unity> unity = unityAfterReset(c.bands);
        const std::vector<ref::Coefs> chain = designAll(unity, c.fs);
        // Probes sit near both ends of the spectrum and at half, one and one and a half times each
        // centre. The limit of 0.45 fs keeps the sine below half the rate: with fs = 32000 the
        // centre is 15680 Hz, and that probe moves down to 14400 Hz.
        std::vector<double> probes = {30.0, 0.45 * c.fs};
        for (const ref::Unity& u : unity)
            for (double f : {0.5, 1.0, 1.5})
                probes.push_back(std::min(0.45 * c.fs, f * ref::centreHz(u, c.fs)));
        withEQ(static_cast<int>(c.bands.size()), [&]<class EQ>(std::type_identity<EQ>) {
            for (double hz : probes) {
                // A new rig for each probe starts with silent state and a pending reset, so no
                // ringing from the previous frequency enters the measurement.
                FilterRig<EQ> rig(2, c.fs);
                applyBands(rig.filter, c.bands);
                const double measured = tessora::test::measureSineGain(rig.processor(512), c.fs, hz);
                const double expected = ref::magnitude(chain, hz, c.fs);
                // The meter's own error is below 1 / (2 pi 40 periods), 0.4 %.
                EXPECT_NEAR(measured, expected, 0.005 * expected) << hz << " Hz";
            }
        });
    }
}

// The band gain is A = 2^(dB/6): the centre answers A^2, about twice the set gain in dB. Stored
// instruments are voiced that way.
TEST(BEQResponse, CentreAnswersTheSquareOfTheBandGain)
{
    // The decibel column follows from A^2: 18 dB gives A = 8 and a factor of 64, or 36.12 dB, and
    // -6 dB gives 1/4, or -12.04 dB. The entry for 9 dB is 18.074 and not the ideal 18.06 because
    // fastExp2 is slightly high between whole powers. Likewise 1000 Hz lands at 1002.9 Hz after
    // the frequency conversions.
    struct Case {
        BandSetting band;
        float fs;
        float centreHz, centreTol;
        double centreDB;
    } cases[] = {
        {{1000.0f, 1.0f, 18.0f}, 44100.0f, 1002.9f, 0.1f, 36.124},
        {{1000.0f, 1.0f, -6.0f}, 44100.0f, 1002.9f, 0.1f, -12.041},
        {{5000.0f, 2.0f, 9.0f}, 48000.0f, 5033.8f, 0.1f, 18.074},
        {{20000.0f, 1.0f, 12.0f}, 32000.0f, 15680.0f, 0.01f, 24.082}, // capped at 0.49 fs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band.hz);
        BEQ1Band eq;
        eq.Initialize(c.fs);
        eq.SetBand(0, c.band.hz, c.band.octaves, c.band.dB);
        // The coefficients are read straight after SetBand, with no Process in between. This works
        // because SetBand on a newly initialised equaliser designs them at once, and it is why the
        // centre shows one conversion error, not two.
        const BZCoef2Pole<float>& k = eq.GetBand(0).coef;
        auto at = [&](double hz) {
            return tessora::test::zMagnitude({k.b0, k.b1, k.b2}, {1.0, -k.c1, -k.c2}, hz, c.fs);
        };
        // The design caps the centre at 0.49 fs, but freqApplied holds the setting before the cap,
        // so the cap is repeated here.
        const float hz = BEQBand::UnityToHz(eq.GetBand(0).freqApplied) < 0.49f * c.fs
                             ? BEQBand::UnityToHz(eq.GetBand(0).freqApplied)
                             : 0.49f * c.fs;
        EXPECT_NEAR(hz, c.centreHz, c.centreTol);
        EXPECT_NEAR(20.0 * std::log10(at(hz)), c.centreDB, 0.01);
        // The extreme lies at the centre.
        const bool boost = c.band.dB > 0.0f;
        // For a boost the response falls 0.3 % to either side of the centre; for a cut it rises,
        // so the comparison must then come out false. Checking both sides shows that the extreme
        // lies between them.
        EXPECT_EQ(at(hz * 1.003) < at(hz), boost);
        EXPECT_EQ(at(hz / 1.003) < at(hz), boost);
    }
    // At 0 dB the band is flat and the signal passes unchanged.
    FilterRig<BEQ1Band> rig(1);
    rig.filter.SetBand(0, 1000.0f, 1.0f, 0.0f);
    for (double hz : {50.0, 1000.0, 15000.0})
        EXPECT_NEAR(tessora::test::measureSineGain(rig.processor(512), 44100.0, hz), 1.0, 0.005) << hz;
}

TEST(BEQResponse, MagnitudeResponseMatchesTheBandFormulas)
{
    // The grid is evaluated as if the rate were 44100.27 Hz, whatever rate the bands were designed for.
    const std::vector<BandSetting> settings = {{150.0f, 1.0f, 10.0f}, {2500.0f, 0.4f, -15.0f}, {11000.0f, 2.5f, 6.0f}};
    for (int bands = 1; bands <= 3; ++bands) {
        SCOPED_TRACE(bands);
        const std::vector<BandSetting> used(settings.begin(), settings.begin() + bands);
        const std::vector<ref::Coefs> chain = designAll(unityAfterReset(used), 48000.0f);
        withEQ(bands, [&]<class EQ>(std::type_identity<EQ>) {
            FilterRig<EQ> rig(1, 48000.0f);
            applyBands(rig.filter, used);
            // The first run applies the targets through the conversions a second time, which is
            // the state that unityAfterReset describes. Reading the response without it would not
            // match the reference chain.
            rig.run(64);
            constexpr int kCount = 256;
            // The extra element holds -1, a value no magnitude can take, so a write past the
            // requested count shows up. The request for zero points below must leave its whole
            // buffer alone for the same reason.
            std::vector<double> out(kCount + 1, -1.0);
            rig.filter.GetMagnitudeResponse(out.data(), kCount);
            for (int i = 0; i < kCount; ++i) {
                const double expected = ref::magnitude(chain, tessora::test::displayGridHz(i, kCount), 44100.27);
                ASSERT_NEAR(out[i], expected, 1e-5 * expected) << i;
            }
            EXPECT_EQ(out[kCount], -1.0);
            std::vector<double> untouched(4, -1.0);
            rig.filter.GetMagnitudeResponse(untouched.data(), 0);
            EXPECT_EQ(untouched, std::vector<double>(4, -1.0));
        });
    }
}

// ---- Band loops ---------------------------------------------------------------------------------

TEST(BEQLoops, FourLaneAndScalarLoopsGiveTheSameSamples)
{
    // Five channels exercise a full group of four lanes and a group that is only partly filled.
    constexpr int kChannels = 5; // one group of four lanes and one of a single lane
    struct Case {
        const char* name;
        std::vector<BandSetting> bands;
        bool write, inPlace;
    } cases[] = {
        {"one band", {{700.0f, 1.0f, 12.0f}}, true, false},
        {"two bands, adding", {{120.0f, 2.0f, -8.0f}, {6000.0f, 0.5f, 10.0f}}, false, false},
        {"three bands", {{90.0f, 1.0f, 6.0f}, {1500.0f, 0.33f, -18.0f}, {12000.0f, 3.0f, 18.0f}}, true, false},
        {"three bands, in place", {{90.0f, 1.0f, 6.0f}, {1500.0f, 0.33f, -18.0f}, {12000.0f, 3.0f, 18.0f}}, true, true},
        {"middle band alone", {{90.0f, 1.0f, 0.0f}, {1500.0f, 1.0f, 6.0f}, {12000.0f, 3.0f, 0.0f}}, false, false},
    };
    // The lengths lie just below, at and above the 32-frame step, so steps fall at the start of
    // some blocks and inside others. The two rigs keep their state from block to block, and a
    // difference in the saved history would appear in a later block.
    const int blocks[] = {31, 32, 100, 31, 64, 33, 512, 31, 32};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withEQ(static_cast<int>(c.bands.size()), [&]<class EQ>(std::type_identity<EQ>) {
            FilterRig<EQ> lanes(kChannels), scalar(kChannels);
            for (auto* rig : {&lanes, &scalar}) {
                applyBands(rig->filter, c.bands);
                if (c.inPlace)
                    rig->filter.SetDestBufToSrcBuf(kChannels);
            }
            int step = 0;
            for (int frames : blocks) {
                // Halfway a new setting starts glides, so coefficients change inside blocks too.
                if (step == 4)
                    for (auto* rig : {&lanes, &scalar})
                        rig->filter.SetBand(0, 3000.0f, 0.8f, -10.0f);
                // Both rigs get identical input. The destination is prefilled with a different
                // constant per channel, such as 1.0 for channel 4, so an adding run that lost or
                // doubled the old content would differ between the loops.
                for (int ch = 0; ch < kChannels; ++ch) {
                    const std::vector<float> in = noise(frames, 100 * step + ch);
                    for (auto* rig : {&lanes, &scalar}) {
                        std::copy(in.begin(), in.end(), rig->src[ch].begin());
                        std::fill(rig->dst[ch].begin(), rig->dst[ch].end(), 0.25f * ch);
                    }
                }
                {
                    // Each SimdScope ends with its own block, so one rig sees only the four-lane
                    // setting and the other only the scalar one. The input is generated
                    // beforehand, which leaves just the run inside the realtime scope.
                    SimdScope sse(true);
                    platform::RealtimeScope realtime;
                    lanes.run(frames, c.write);
                }
                {
                    SimdScope sse(false);
                    platform::RealtimeScope realtime;
                    scalar.run(frames, c.write);
                }
                // When running in place the result replaces the source, so that is the buffer to
                // compare. The comparison is exact: both loops have to do the same float
                // operations in the same order.
                const auto& outLanes = c.inPlace ? lanes.src : lanes.dst;
                const auto& outScalar = c.inPlace ? scalar.src : scalar.dst;
                for (int ch = 0; ch < kChannels; ++ch)
                    for (int n = 0; n < frames; ++n)
                        ASSERT_EQ(outLanes[ch][n], outScalar[ch][n]) << "block " << step << " ch " << ch << " n " << n;
                ++step;
            }
            // And the loops did filter: the output is neither the input nor the prefill.
            const std::vector<float> last = noise(32, 100 * (step - 1) + 4);
            const auto& out = c.inPlace ? lanes.src : lanes.dst;
            EXPECT_GT(std::fabs(out[4][20] - last[20]), 1e-3f);
        });
    }
}

TEST(BEQLoops, BandsAtZeroDecibelsAreSkipped)
{
    // Only the middle band at +6 dB: the three-band equaliser sounds exactly as a one-band one.
    for (bool sseOn : {false, true}) {
        SimdScope sse(sseOn);
        FilterRig<BEQ3Band> three(2);
        FilterRig<BEQ1Band> one(2);
        // A skipped band must add no rounding at all, which is why the outputs are compared for
        // equality and not within a tolerance.
        applyBands(three.filter, {{100.0f, 1.0f, 0.0f}, {2000.0f, 1.5f, 6.0f}, {8000.0f, 1.0f, 0.0f}});
        one.filter.SetBand(0, 2000.0f, 1.5f, 6.0f);
        for (int frames : {31, 64, 200}) {
            const std::vector<float> in = noise(frames, frames);
            for (int ch = 0; ch < 2; ++ch) {
                std::copy(in.begin(), in.end(), three.src[ch].begin());
                std::copy(in.begin(), in.end(), one.src[ch].begin());
            }
            three.run(frames);
            one.run(frames);
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < frames; ++n)
                    ASSERT_EQ(three.dst[ch][n], one.dst[ch][n]) << sseOn << " " << frames << " " << n;
        }
    }

    // No active band: the destination gets a copy of the source even when adding; in place, nothing
    // changes; the state stays silent. A band at 0 dB with a frequency buffer runs and keeps state.
    struct Case {
        const char* name;
        bool write, inPlace, modulated;
    } cases[] = {
        {"adding copies", false, false, false},
        {"writing copies", true, false, false},
        {"in place", false, true, false},
        {"modulated band runs", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool sseOn : {false, true}) {
            SimdScope sse(sseOn);
            FilterRig<BEQ2Band> rig(3);
            applyBands(rig.filter, {{300.0f, 1.0f, 0.0f}, {3000.0f, 1.0f, 0.0f}});
            // 100 frames need (100 + 31) / 32 = 4 modulation values, one for each 32-frame step
            // begun.
            std::vector<float> mod(4, 0.5f);
            if (c.modulated)
                rig.filter.GetBand(1).SetModulation(BEQBand::kModFreq, mod.data(), true);
            if (c.inPlace)
                rig.filter.SetDestBufToSrcBuf(3);
            const std::vector<float> in = noise(100, 7);
            for (int ch = 0; ch < 3; ++ch) {
                std::copy(in.begin(), in.end(), rig.src[ch].begin());
                // The value 9 lies far outside the noise, so a run that added to the destination,
                // or left it untouched, would fail the comparison.
                std::fill(rig.dst[ch].begin(), rig.dst[ch].end(), 9.0f);
            }
            rig.run(100, c.write);
            const auto& out = c.inPlace ? rig.src : rig.dst;
            // A skipped band leaves a bit-exact copy, so the tolerance is zero. The modulated band
            // really computes its recursion; at 0 dB its terms cancel only up to rounding, which
            // the 1e-5 allows for.
            for (int ch = 0; ch < 3; ++ch)
                for (int n = 0; n < 100; ++n)
                    ASSERT_NEAR(out[ch][n], in[n], c.modulated ? 1e-5f : 0.0f) << ch << " " << n;
            // The signal flag separates the two ways of passing the input: it is set only if a
            // band ran and kept history.
            EXPECT_EQ(rig.filter.GetHasSignal(), c.modulated);
        }
    }
}

// ---- Block driver -------------------------------------------------------------------------------

// Exposes the effect base's countdown and smoothing flag, which show whether a block redesigns.
class ProbeEQ : public BEQ2Band {
public:
    int countdown() const { return updateCountdown; }
    bool smoothingFlag() const { return smoothing; }
};

// Largest output magnitude of `frames` frames of a sine at hz, run in 512-frame blocks.
template <class EQ>
float sinePeak(FilterRig<EQ>& rig, double hz, int frames, int& phase)
{
    // The caller's phase moves on with every block, so successive calls continue one sine without
    // a jump that would excite the filter. Frames are rounded up to whole blocks: 44100 becomes 87
    // blocks, or 44544 frames. Only channel 0 is driven, at a rate of 44100 Hz.
    float peak = 0.0f;
    for (int done = 0; done < frames; done += 512) {
        for (int n = 0; n < 512; ++n)
            rig.src[0][n] = static_cast<float>(std::sin(2.0 * M_PI * hz * (phase + n) / 44100.0));
        phase += 512;
        rig.run(512);
        for (int n = 0; n < 512; ++n)
            peak = std::max(peak, std::fabs(rig.dst[0][n]));
    }
    return peak;
}

TEST(BEQDriver, SetBandGlidesButAResetAppliesAtOnce)
{
    const ref::Unity target = ref::fromNatural(1000.0f, 1.0f, 12.0f);
    const double centre = ref::unityToHz(target.freq);
    const float full = ref::centreGain(target); // about 16

    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "after Reset" : "glide");
        FilterRig<BEQ1Band> rig(1);
        rig.filter.SetBand(0, 1000.0f, 1.0f, 0.0f);
        int phase = 0;
        // This run uses up the reset that is pending in a new rig. Without it the next SetBand
        // would be applied at once in the glide case too, and the two cases could not be told
        // apart.
        sinePeak(rig, centre, 2048, phase); // 0 dB: settled and passing
        rig.filter.SetBand(0, 1000.0f, 1.0f, 12.0f);
        if (reset)
            rig.filter.Reset();
        const float early = sinePeak(rig, centre, 2048, phase);
        if (reset) {
            EXPECT_NEAR(early, full, 0.02f * full);
        } else {
            // 64 steps of 1 % in 2048 frames: little more than half the way in decibels.
            EXPECT_LT(early, 0.5f * full);
            // The two bounds rule out both wrong outcomes: a target applied at once would peak
            // near 16, above the limit of about 8, and a glide that never started would stay at 1.
            EXPECT_GT(early, 1.5f);
            const float later = sinePeak(rig, centre, 44100, phase);
            EXPECT_GT(later, early);
            EXPECT_NEAR(sinePeak(rig, centre, 4 * 44100, phase), full, 0.02f * full);
        }
    }
}

TEST(BEQDriver, SettledBlocksRunWithoutRedesign)
{
    FilterRig<ProbeEQ> rig(2);
    applyBands(rig.filter, {{400.0f, 1.0f, 6.0f}, {4000.0f, 1.0f, -6.0f}});
    rig.run(100);
    // Applied at once after the reset and nothing glides: the countdown stays where the reset left it.
    EXPECT_EQ(rig.filter.countdown(), 0);
    EXPECT_FALSE(rig.filter.smoothingFlag());

    // After the first run this change has to glide. The fourth step falls at frame 96, so 4 of its
    // 32 frames are used when the block ends and 28 remain.
    rig.filter.SetBand(1, 8000.0f, 2.0f, 9.0f);
    rig.run(100);
    EXPECT_TRUE(rig.filter.smoothingFlag());
    EXPECT_EQ(rig.filter.countdown(), 28); // steps at 0, 32, 64, 96
    int blocks = 0;
    // The cap of 2000 blocks turns a glide that never ends into a failed assertion instead of a
    // hang.
    while (rig.filter.smoothingFlag() && blocks++ < 2000)
        rig.run(100);
    ASSERT_FALSE(rig.filter.smoothingFlag());

    const int countdown = rig.filter.countdown();
    const BZCoef2Pole<float> before = rig.filter.GetBand(1).coef;
    // Lengths below and above 32 frames show that a settled equaliser neither counts down nor
    // touches its coefficients, whatever the block size. The bytes are compared, so even a
    // redesign that rounded differently would be noticed.
    for (int frames : {20, 512, 7}) {
        rig.run(frames);
        EXPECT_EQ(rig.filter.countdown(), countdown);
        EXPECT_FALSE(rig.filter.smoothingFlag());
        EXPECT_EQ(std::memcmp(&before, &rig.filter.GetBand(1).coef, sizeof before), 0);
    }
}

TEST(BEQDriver, RepeatedResetsKeepTheSetting)
{
    // A reset sends each target through Hz and back; without care each reset moved the band by
    // about 0.3 % (1000 Hz became 1341 Hz after 100 resets).
    FilterRig<BEQ3Band> rig(1);
    applyBands(rig.filter, {{1000.0f, 1.0f, 12.0f}, {100.0f, 0.5f, -7.0f}, {5000.0f, 2.0f, 4.5f}});
    rig.run(64);
    std::vector<double> first(64), later(64);
    rig.filter.GetMagnitudeResponse(first.data(), 64);
    // Every pass needs its run, because Reset only arranges for the targets to be applied and the
    // next Process does it. Skipping the run would leave the conversions untested. The responses
    // must then be equal bit for bit, so not even a tiny drift per reset is accepted.
    for (int i = 0; i < 100; ++i) {
        rig.filter.Reset();
        rig.run(64);
    }
    rig.filter.GetMagnitudeResponse(later.data(), 64);
    EXPECT_EQ(first, later);
    // The first reset applies what the targets give through the conversions once more.
    const std::vector<ref::Coefs> chain =
        designAll(unityAfterReset({{1000.0f, 1.0f, 12.0f}, {100.0f, 0.5f, -7.0f}, {5000.0f, 2.0f, 4.5f}}), 44100.0f);
    for (int i = 0; i < 64; i += 9)
        EXPECT_NEAR(later[i], ref::magnitude(chain, tessora::test::displayGridHz(i, 64), 44100.27), 1e-5 * later[i]);
}

TEST(BEQDriver, ModulationIsReadOncePer32Frames)
{
    // Each block gets buffers of exactly (frames + 31) / 32 values, so a read beyond them is an
    // overrun the address sanitizer reports. `last` is the index whose value the block leaves as
    // the band's target (-1: no step fell into the block).
    struct Block {
        int frames, last;
    };
    // The countdown carries over between blocks. With 20-frame blocks the first step falls at
    // frame 0 and leaves 12 frames, so the second block steps at 12 and leaves 24. The third block
    // ends before that step, hence -1, and the fourth block reaches it at frame 4. Its first
    // modulation value is used there, since indices restart with each block.
    struct Case {
        const char* name;
        std::vector<Block> blocks;
    } cases[] = {
        {"100-frame blocks", {{100, 3}, {100, 2}, {100, 2}, {100, 2}}}, // steps carry over: 28, 24, 20 frames first
        {"64-frame blocks", {{64, 1}, {64, 1}}},
        {"20-frame blocks", {{20, 0}, {20, 0}, {20, -1}, {20, 0}}},
        {"single frames", {{1, 0}, {1, -1}, {31, 0}, {1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterRig<BEQ2Band> rig(1);
        applyBands(rig.filter, {{500.0f, 1.0f, 3.0f}, {5000.0f, 1.0f, 3.0f}});
        float freq = 0.0f, bw = 0.0f, gain = 0.0f;
        for (std::size_t k = 0; k < c.blocks.size(); ++k) {
            const Block& b = c.blocks[k];
            const int values = (b.frames + 31) / 32;
            // These buffers last for one pass of the loop, so the bands are given new pointers
            // before every run.
            std::vector<float> f(values), w(values), g(values);
            for (int i = 0; i < values; ++i) {
                // The block number moves a value by 0.1 and the index by 0.01, so a value taken
                // from the wrong block or the wrong index gives a different target.
                f[i] = 0.1f + 0.1f * k + 0.01f * i;
                w[i] = 0.2f + 0.1f * k + 0.01f * i;
                g[i] = -0.5f + 0.1f * k + 0.01f * i;
            }
            BEQBand& band1 = rig.filter.GetBand(1);
            rig.filter.GetBand(0).SetModulation(BEQBand::kModFreq, f.data(), false);
            band1.SetModulation(BEQBand::kModBandwidth, w.data(), false);
            band1.SetModulation(BEQBand::kModGain, g.data(), false);
            {
                platform::RealtimeScope realtime;
                rig.run(b.frames);
            }
            if (b.last >= 0) {
                freq = f[b.last];
                bw = w[b.last];
                gain = g[b.last];
            }
            // When no step falls into a block, freq, bw and gain still hold the values of an
            // earlier one, which the band must keep. The condition only holds back the check until
            // a first step has occurred.
            if (k > 0 || b.last >= 0) {
                EXPECT_EQ(rig.filter.GetBand(0).freqTarget, freq) << "block " << k;
                EXPECT_EQ(band1.bandwidth, bw) << "block " << k;
                EXPECT_EQ(band1.gainTarget, gain) << "block " << k;
            }
        }
    }
}

TEST(BEQDriver, EachStepFiltersWithItsModulationValue)
{
    // 64 frames after a reset: frames 0..31 use value 0, frames 32..63 value 1; the gain is the set
    // one, applied without a glide.
    const std::vector<float> freqs = {0.3f, 0.7f};
    for (bool sseOn : {false, true}) {
        SimdScope sse(sseOn);
        FilterRig<BEQ1Band> rig(1);
        rig.filter.SetBand(0, 1000.0f, 1.0f, 12.0f);
        std::vector<float> mod = freqs;
        rig.filter.GetBand(0).SetModulation(BEQBand::kModFreq, mod.data(), false);
        const std::vector<float> in = noise(64, 3);
        std::copy(in.begin(), in.end(), rig.src[0].begin());
        rig.run(64);

        // Only the frequency is modulated. Bandwidth and gain come from SetBand and have passed
        // through the reset conversions, while the modulation value goes into the design as it is.
        const ref::Unity set = ref::afterReset(ref::fromNatural(1000.0f, 1.0f, 12.0f));
        ref::Section s{ref::design({freqs[0], set.bw, set.gain}, 44100.0f)};
        for (int n = 0; n < 64; ++n) {
            // The coefficients change between samples 31 and 32, but the section keeps its four
            // history values. A filter that cleared its state at a step would fail from sample 32
            // on.
            if (n == 32)
                s.k = ref::design({freqs[1], set.bw, set.gain}, 44100.0f);
            ASSERT_NEAR(rig.dst[0][n], s.step(in[n]), 1e-6f) << sseOn << " " << n;
        }
    }
}

TEST(BEQDriver, ExtremesStayFiniteOverALongRun)
{
    // Three bands at full boost on one frequency give 64^3 (about 2.6e5) to a unit input.
    constexpr float kLegitimate = 3e5f;
    struct Case {
        const char* name;
        float fs;
        std::vector<BandSetting> bands;
        bool square, modulate, nanBlock;
    } cases[] = {
        {"max boost, narrowest, at the ends", 22050.0f, {{20.0f, 0.33f, 18.0f}, {20000.0f, 0.33f, 18.0f}, {10000.0f, 0.33f, 18.0f}}, true, false, false},
        {"max cut, widest", 44100.0f, {{20.0f, 3.0f, -18.0f}, {20000.0f, 3.0f, -18.0f}, {1000.0f, 3.0f, -18.0f}}, false, false, false},
        {"a block of NaN input", 44100.0f, {{1000.0f, 1.0f, 18.0f}, {20.0f, 0.33f, 18.0f}, {20000.0f, 1.0f, -18.0f}}, false, false, true},
        // Every step jumps between extreme settings, with NaN and out-of-range values: the
        // recursion can run away; its state is restarted, so the output stays finite.
        {"wild modulation", 44100.0f, {{20.0f, 0.33f, 18.0f}, {1000.0f, 0.33f, 18.0f}, {20000.0f, 0.33f, 18.0f}}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimdScope sse(true);
        FilterRig<BEQ3Band> rig(2, c.fs);
        applyBands(rig.filter, c.bands);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> wild(-3.0f, 4.0f);
        std::vector<float> mods[3][3];
        // Ten seconds in all. At 44100 Hz the modulation stops after 264600 frames, which leaves
        // one second for the glides to settle and about three in which the normal limit applies.
        const int total = static_cast<int>(10 * c.fs);
        const int modulatedUntil = total - 4 * static_cast<int>(c.fs);
        for (int done = 0; done < total; done += 512) {
            const bool modulating = c.modulate && done < modulatedUntil;
            for (int b = 0; b < 3; ++b)
                for (int slot = 0; slot < 3; ++slot) {
                    std::vector<float>& m = mods[b][slot];
                    // 512 frames take exactly 16 values. The vectors outlive the block loop, so
                    // the pointers handed to the bands stay valid through the run.
                    m.resize(16);
                    for (float& v : m)
                        v = wild(rng);
                    // Every sixteenth block carries a NaN at its fourth value. The other values
                    // range from -3 to 4, well beyond the unity ranges at both ends.
                    if (done % 8192 == 0)
                        m[3] = std::numeric_limits<float>::quiet_NaN();
                    // A null pointer takes the modulation away again, after which the bands glide
                    // on their targets alone.
                    rig.filter.GetBand(b).SetModulation(static_cast<BEQBand::ModSlot>(slot),
                                                        modulating ? m.data() : nullptr, false);
                }
            const std::vector<float> in = noise(512, done);
            // Just one block, the twentieth counting from 0, is NaN. Its own output is not
            // checked, but the very next block has to be finite, so NaN must not survive in the
            // filter's history.
            const bool nanNow = c.nanBlock && done == 512 * 20;
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 512; ++n)
                    rig.src[ch][n] = nanNow ? std::numeric_limits<float>::quiet_NaN()
                                     : c.square ? ((done + n) / 50 % 2 ? 1.0f : -1.0f)
                                                : in[n];
            rig.run(512);
            if (nanNow)
                continue;
            // While the wild modulation runs the output is finite but not small; afterwards the
            // glides settle and it comes back to what the settings can give.
            const bool settling = c.modulate && done < modulatedUntil + 44100;
            const float limit = settling ? 1e10f : kLegitimate;
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_TRUE(tessora::test::allFiniteWithin(rig.dst[ch].data(), 512, limit)) << "frame " << done;
        }
    }
}

// ---- Lifecycle ----------------------------------------------------------------------------------

TEST(BEQLifecycle, SignalLastsWhileTheStateRings)
{
    FilterRig<BEQ2Band> rig(2);
    applyBands(rig.filter, {{200.0f, 0.33f, 12.0f}, {3000.0f, 1.0f, -6.0f}});
    EXPECT_FALSE(rig.filter.GetHasSignal());
    const std::vector<float> in = noise(512, 5);
    // With the first channel silent, the flag can only be set if the state of the other channel is
    // examined as well.
    std::copy(in.begin(), in.end(), rig.src[1].begin()); // the second channel only
    rig.run(512);
    EXPECT_TRUE(rig.filter.GetHasSignal());
    std::fill(rig.src[1].begin(), rig.src[1].end(), 0.0f);
    int blocks = 0;
    // The input is silent from here on, so the flag reflects nothing but the decaying history.
    // More than one block shows a tail that outlasts the input, and the upper bound shows that it
    // ends.
    while (rig.filter.GetHasSignal() && blocks < 1000) {
        rig.run(512);
        ++blocks;
    }
    EXPECT_GT(blocks, 1);
    EXPECT_LT(blocks, 1000);

    rig.run(512);
    std::copy(in.begin(), in.end(), rig.src[0].begin());
    rig.run(512);
    ASSERT_TRUE(rig.filter.GetHasSignal());
    // Reset alone has to clear the history: the flag is checked with no run in between.
    rig.filter.Reset();
    EXPECT_FALSE(rig.filter.GetHasSignal());
}

TEST(BEQLifecycle, CopyCoefficientsTakesCoefficientsOnlyWhenSettledAtTheTargets)
{
    struct Case {
        const char* name;
        float copyHz;
        bool modulated;
        bool copied;
    } cases[] = {
        {"settled at the targets", 2000.0f, false, true},
        {"far from the targets", 500.0f, false, false},
        {"modulated", 2000.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BEQ1Band templ;
        templ.Initialize(44100.0f);
        templ.SetBand(0, 2000.0f, 1.0f, 12.0f);
        FilterRig<BEQ1Band> voice(1);
        // Uses up the first reset, so the SetBand that follows starts a glide like that of a voice
        // already sounding.
        voice.run(64);
        voice.filter.SetBand(0, c.copyHz, 1.0f, 12.0f);
        for (int i = 0; i < 200; ++i)
            voice.run(512); // the glide has ended
        std::vector<float> mod(4, voice.filter.GetBand(0).freqTarget);
        if (c.modulated)
            voice.filter.GetBand(0).SetModulation(BEQBand::kModFreq, mod.data(), true);
        // The template now differs from the settled voice in bandwidth only. Equal responses after
        // the copy therefore prove that the coefficients were taken and did not merely match
        // beforehand.
        templ.SetBand(0, 2000.0f, 2.5f, 12.0f); // a new bandwidth; the targets stay

        voice.filter.CopyCoefficients(&templ);
        std::vector<double> a(32), b(32);
        templ.GetMagnitudeResponse(a.data(), 32);
        voice.filter.GetMagnitudeResponse(b.data(), 32);
        // The responses are compared exactly, and the targets and bandwidth are checked in every
        // case, because those are copied even if the coefficients are not.
        EXPECT_EQ(a == b, c.copied);
        EXPECT_EQ(voice.filter.GetBand(0).freqTarget, templ.GetBand(0).freqTarget);
        EXPECT_EQ(voice.filter.GetBand(0).bandwidth, templ.GetBand(0).bandwidth);
        // The modulated case must not run here: its buffer holds 4 values, enough for 128 frames,
        // and a 512-frame block takes 16.
        if (!c.modulated) {
            // The glide takes the copy to the template's setting.
            for (int i = 0; i < 400; ++i)
                voice.run(512);
            voice.filter.GetMagnitudeResponse(b.data(), 32);
            for (int i = 0; i < 32; ++i)
                EXPECT_NEAR(b[i], a[i], 0.01 * a[i]) << i;
        }
    }
    // An object of another class is ignored.
    BEQ2Band two;
    two.Initialize(44100.0f);
    two.SetBand(0, 300.0f, 1.0f, 6.0f);
    FilterRig<BEQ1Band> one(1);
    one.filter.SetBand(0, 5000.0f, 1.0f, -6.0f);
    const float before = one.filter.GetBand(0).freqTarget;
    // The two classes differ in their number of bands, and the call has to leave the one-band
    // equaliser's target as it was.
    one.filter.CopyCoefficients(&two);
    EXPECT_EQ(one.filter.GetBand(0).freqTarget, before);
}

// The band's own rule at the glide epsilons: a voice band at rest within 1e-4 (frequency) and
// 1e-5 (gain) of the template's targets takes its coefficients; a modulated band never does, but
// always takes the targets and values.
TEST(BEQLifecycle, BandCopiesCoefficientsOnlyWithinTheGlideEpsilons)
{
    struct Case {
        const char* name;
        float freqOff, gainOff;
        bool modulated, copied;
    } cases[] = {
        {"at the targets", 0.0f, 0.0f, false, true},
        {"frequency 0.00005 away", 0.00005f, 0.0f, false, true},
        {"frequency 0.0002 away", 0.0002f, 0.0f, false, false},
        {"gain 0.00002 away", 0.0f, 0.00002f, false, false},
        {"modulated at the targets", 0.0f, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bands are used bare and their fields set by hand, which allows offsets far finer
        // than SetBand with Hz and decibels could place reliably. An offset of 0.00005 in
        // frequency lies inside 1e-4, and 0.0002 lies outside.
        BEQBand templ, band;
        templ.freqTarget = 0.5f;
        templ.gainTarget = 0.25f;
        templ.freqApplied = 0.5f;
        templ.bandwidth = 0.4f;
        templ.gainApplied = 0.25f;
        templ.coef = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
        band.freqCurrent = 0.5f + c.freqOff;
        band.gainCurrent = 0.25f + c.gainOff;
        // The value 9 occurs nowhere in the template, so a coefficient that was not copied cannot
        // be mistaken for one that was.
        band.coef = {9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
        float mod = 0.0f;
        // The presence of a pointer in any slot marks the band as modulated; the value it points
        // to plays no part in this check.
        if (c.modulated)
            band.modData[BEQBand::kModBandwidth] = &mod;
        band.CopyCoefficients(&templ);
        EXPECT_EQ(band.freqTarget, 0.5f);
        EXPECT_EQ(band.gainTarget, 0.25f);
        EXPECT_EQ(band.freqApplied, 0.5f);
        EXPECT_EQ(band.bandwidth, 0.4f);
        EXPECT_EQ(band.gainApplied, 0.25f);
        // The initialiser list above fills the members in declaration order, which does not begin
        // with b0: the first value goes to b1, the fourth to c2 and the fifth to b0.
        EXPECT_EQ(band.coef.b0 == 0.5f && band.coef.b1 == 0.1f && band.coef.c2 == 0.4f, c.copied);
        EXPECT_EQ(band.freqCurrent, 0.5f + c.freqOff); // the glide, not the copy, moves the band
    }
}

TEST(BEQLifecycle, ANewRateTakesEffectAtTheNextDesign)
{
    FilterRig<BEQ1Band> rig(1);
    rig.filter.SetBand(0, 1000.0f, 1.0f, 12.0f);
    rig.run(64);
    std::vector<double> before(48), after(48);
    rig.filter.GetMagnitudeResponse(before.data(), 48);
    // The bands are settled, so the run that follows has nothing to redesign and the response
    // keeps the shape made for the old rate.
    rig.filter.UpdateSampleRate(22050.0f);
    rig.run(64);
    rig.filter.GetMagnitudeResponse(after.data(), 48);
    EXPECT_EQ(before, after);

    // A rate that is not positive is ignored: the bands keep designing for 22050 Hz.
    rig.filter.UpdateSampleRate(0.0f);
    rig.filter.SetBand(0, 1000.0f, 1.0f, 12.0f);
    // No run comes between SetBand and the response, so the reference uses fromNatural alone,
    // without the extra conversion of a reset.
    const std::vector<ref::Coefs> chain = {ref::design(ref::fromNatural(1000.0f, 1.0f, 12.0f), 22050.0f)};
    rig.filter.GetMagnitudeResponse(after.data(), 48);
    for (int i = 0; i < 48; ++i)
        EXPECT_NEAR(after[i], ref::magnitude(chain, tessora::test::displayGridHz(i, 48), 44100.27), 1e-5 * after[i]) << i;
}

TEST(BEQLifecycle, PoolMakesEqualisersThatPassTheSignalUntilSet)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    // With the pool fixed, the single arena of 1 MiB is all there is. A request for 100000
    // equalisers cannot fit and gives null, as does a request for none.
    ASSERT_TRUE(pool.AddNewArena(1 << 20));
    pool.SetFixed(true);
    EXPECT_EQ(pool.New<BEQ3Band>(0), nullptr);
    EXPECT_EQ(pool.New<BEQ3Band>(100000), nullptr);
    // Taken after the refused requests and compared again at the end, so the three equalisers must
    // give back exactly what they used.
    const std::uint64_t idle = pool.GetBytesInUse();

    BEQ3Band* eqs = pool.New<BEQ3Band>(3);
    ASSERT_NE(eqs, nullptr);
    std::vector<float> src = noise(256, 1), dst(256);
    auto data = std::make_unique<BProcessData>();
    for (int i = 0; i < 3; ++i) {
        BEQ3Band& eq = eqs[i];
        EXPECT_TRUE(eq.IsEQ());
        // The equaliser is prepared in full before Process: rate, channel count, both buffers and
        // block size.
        eq.Initialize(48000.0f);
        eq.SetNumChannels(1);
        eq.SetSourceBuffer(src.data(), 0);
        eq.SetDestBuffer(dst.data(), 0);
        eq.SetBlockSize(256);
        // From the second equaliser on, dst still holds the filtered output of the one before. The
        // equality below therefore proves that an inactive equaliser writes a copy and does not
        // simply leave the destination alone.
        eq.Process(*data, true);
        EXPECT_EQ(dst, src) << i; // every band at 20 Hz, 1/3 octave, 0 dB: inactive
        eq.SetBand(1, 1000.0f, 1.0f, 6.0f);
        eq.Process(*data, true);
        EXPECT_NE(dst, src) << i;
    }
    // The count must match the one passed to New, since the pointer is to an array of three.
    pool.Delete(eqs, 3);
    EXPECT_EQ(pool.GetBytesInUse(), idle);
}

} // namespace
