// The morph filter's inner kernels: scaled copy and mix over groups of four, and the spectral
// product on the engine's work spectra.

#include "Engine/Effect/BEffectDYX.h"
#include "Engine/Effect/BFFTW_Engine.h"
#include "Engine/Samples/BSample.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kBins = BFFTW_Engine::kSpectrumValues;

struct alignas(16) Floats {
    float v[48];
};

// Copy and mix write exactly the count rounded up to four, and nothing for counts of 0 or less.
TEST(DYXKernels, CopyAndMixCoverTheCountRoundedUpToFour)
{
    struct Case {
        int count;
        int written;
    };
    const Case cases[] = {{-3, 0}, {0, 0}, {1, 4}, {4, 4}, {5, 8}, {16, 16}, {17, 20}, {35, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Floats src, copy, mix;
        for (int i = 0; i < 48; ++i) {
            src.v[i] = float(i + 1);
            copy.v[i] = -100.0f;
            mix.v[i] = 0.5f * float(i);
        }
        BEffectDYXBase::CopySIMDAligned(copy.v, src.v, 0.25f, c.count);
        BEffectDYXBase::MixSIMDAligned(mix.v, src.v, -2.0f, c.count);
        for (int i = 0; i < 48; ++i) {
            const bool in = i < c.written;
            EXPECT_EQ(copy.v[i], in ? float(i + 1) * 0.25f : -100.0f) << i;
            EXPECT_EQ(mix.v[i], in ? 0.5f * float(i) - 2.0f * float(i + 1) : 0.5f * float(i)) << i;
        }
    }
}

class DYXConvolveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fx = std::make_unique<BEffectDYX<2>>();
        fx->SetFFTEngine(fft.get());
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-2.0f, 2.0f);
        for (int set : {0, 3})
            for (int i = 0; i < 4 * kBins; ++i)
                fft->Spectra(set)[i] = d(rng);
        a.resize(kBins);
        b.resize(kBins);
        for (int j = 0; j < kBins; ++j) {
            a[j] = {d(rng), d(rng)};
            b[j] = {d(rng), d(rng)};
        }
    }
    BComplex* spectrum(int set, int channel) { return reinterpret_cast<BComplex*>(fft->Spectra(set)) + channel * kBins; }

    std::unique_ptr<BFFTW_Engine> fft = std::make_unique<BFFTW_Engine>();
    std::unique_ptr<BEffectDYX<2>> fx;
    std::vector<BComplex> a, b;
};

// Bins 0..1599 take the complex product x a b, the Nyquist bin its parts' products; the other
// spectrum of the set and other sets stay as they were.
TEST_F(DYXConvolveTest, MultipliesOneSpectrumOfTheSetByBothResponses)
{
    const std::vector<BComplex> before(spectrum(3, 0), spectrum(3, 0) + 2 * kBins);
    const std::vector<BComplex> otherSet(spectrum(0, 0), spectrum(0, 0) + 2 * kBins);
    fx->DoConvolveInt(3, 1, a.data(), b.data());

    const BComplex* x = spectrum(3, 1);
    for (int j = 0; j < 1600; ++j) {
        const std::complex<double> want = std::complex<double>(before[kBins + j].re, before[kBins + j].im) *
                                          std::complex<double>(a[j].re, a[j].im) * std::complex<double>(b[j].re, b[j].im);
        ASSERT_NEAR(x[j].re, want.real(), 1e-4) << j;
        ASSERT_NEAR(x[j].im, want.imag(), 1e-4) << j;
    }
    EXPECT_FLOAT_EQ(x[1600].re, before[kBins + 1600].re * a[1600].re * b[1600].re);
    EXPECT_FLOAT_EQ(x[1600].im, before[kBins + 1600].im * a[1600].im * b[1600].im);
    EXPECT_EQ(x[1601].re, before[kBins + 1601].re); // the unused 1602nd value
    for (int j = 0; j < kBins; ++j)
        ASSERT_EQ(spectrum(3, 0)[j].re, before[j].re) << j;
    for (int j = 0; j < 2 * kBins; ++j)
        ASSERT_EQ(spectrum(0, 0)[j].im, otherSet[j].im) << j;
}

TEST_F(DYXConvolveTest, UnitResponsesLeaveTheSpectrumAndBadArgumentsChangeNothing)
{
    const std::vector<BComplex> before(spectrum(3, 0), spectrum(3, 0) + 2 * kBins);
    const std::vector<BComplex> unit(kBins, BComplex{1.0f, 0.0f});
    fx->DoConvolveInt(3, 0, unit.data(), unit.data());
    for (int j = 0; j < 1600; ++j) {
        ASSERT_EQ(spectrum(3, 0)[j].re, before[j].re) << j;
        ASSERT_EQ(spectrum(3, 0)[j].im, before[j].im) << j;
    }
    EXPECT_EQ(spectrum(3, 0)[1600].re, before[1600].re);
    EXPECT_EQ(spectrum(3, 0)[1600].im, 0.0f); // parts apart: a real unit zeroes the imaginary part

    for (auto [set, channel] : {std::pair{17, 0}, std::pair{-1, 0}, std::pair{3, 2}, std::pair{3, -1}})
        fx->DoConvolveInt(set, channel, a.data(), b.data());
    BEffectDYX<2> unbound;
    unbound.DoConvolveInt(3, 1, a.data(), b.data());
    for (int j = 0; j < 1600; ++j)
        ASSERT_EQ(spectrum(3, 1)[j].re, before[kBins + j].re) << j;
}

} // namespace
