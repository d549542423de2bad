#include "Core/BWindowedSinc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace {

struct KernelCase {
    const char* name;
    const BWindowedSinc& descriptor;
    const BWindowedSincPair* storage;
    int storedPairs;
    int taps;
    int halfSpan;
    float cutoff;
    float beta;
};

const KernelCase kKernels[] = {
    {"UltraUp", BWindowedSinc::wSincUltraUp, s_wSincUltraUp.data(), 2049, 25, 1536, 0.9f, 5.6f},
    {"UltraDown", BWindowedSinc::wSincUltraDown, s_wSincUltraDown.data(), 2049, 25, 1536, 1.03f, 9.0f},
    {"HighUp", BWindowedSinc::wSincHighUp, s_wSincHighUp.data(), 1025, 9, 512, 0.82f, 6.6f},
    {"HighDown", BWindowedSinc::wSincHighDown, s_wSincHighDown.data(), 1025, 9, 512, 1.03f, 9.0f},
};

// The windowed sinc at i/128 samples from the centre, with the Bessel function from the standard
// library rather than a series, so the table is checked against the formula, not against itself.
double reference(const KernelCase& k, int i)
{
    if (i == 0)
        return k.cutoff;
    const double x = i * std::numbers::pi / 128.0;
    const double u = static_cast<double>(i) / k.halfSpan;
    const double window = std::cyl_bessel_i(0.0, k.beta * std::sqrt(std::max(0.0, 1.0 - u * u)))
                          / std::cyl_bessel_i(0.0, static_cast<double>(k.beta));
    return std::sin(x * k.cutoff) / x * window;
}

class WindowedSincKernel : public ::testing::TestWithParam<KernelCase> {};

TEST_P(WindowedSincKernel, DescriptorNamesItsTable)
{
    const KernelCase& k = GetParam();
    EXPECT_EQ(k.descriptor.table, k.storage);
    EXPECT_EQ(k.descriptor.oversampling, 128);
    EXPECT_EQ(k.descriptor.taps, k.taps);
    EXPECT_EQ(k.descriptor.tableLength, k.halfSpan);
}

TEST_P(WindowedSincKernel, ValuesFollowTheWindowedSinc)
{
    const KernelCase& k = GetParam();
    const BWindowedSincPair* t = k.storage;
    EXPECT_EQ(t[0].value, k.cutoff);
    for (int i = 0; i <= k.halfSpan; ++i) {
        // Single-precision storage: a few float steps of the kernel's peak value.
        ASSERT_NEAR(t[i].value, reference(k, i), 4e-7) << "step " << i;
    }
    // At whole sample offsets the kernel is the band-limited impulse sin(pi c n) / (pi n) * window.
    const double atOne = reference(k, 128);
    EXPECT_NEAR(t[128].value, atOne, 4e-7);
    EXPECT_LT(std::abs(t[128].value), k.cutoff);
}

TEST_P(WindowedSincKernel, SlopesAreForwardDifferencesAndTheTailIsZero)
{
    const KernelCase& k = GetParam();
    const BWindowedSincPair* t = k.storage;
    for (int i = 0; i < k.halfSpan; ++i)
        ASSERT_EQ(t[i].slope, t[i + 1].value - t[i].value) << "step " << i;
    EXPECT_EQ(t[k.halfSpan].slope, 0.0f);
    for (int i = k.halfSpan + 1; i < k.storedPairs; ++i) {
        ASSERT_EQ(t[i].value, 0.0f) << "pair " << i;
        ASSERT_EQ(t[i].slope, 0.0f) << "pair " << i;
    }
}

TEST_P(WindowedSincKernel, WindowEndsAtOneOverI0OfBetaNotZero)
{
    const KernelCase& k = GetParam();
    const int h = k.halfSpan;
    const double x = h * std::numbers::pi / 128.0;
    const double sinc = std::sin(x * k.cutoff) / x;
    const double window = 1.0 / std::cyl_bessel_i(0.0, static_cast<double>(k.beta));
    EXPECT_NEAR(k.storage[h].value, sinc * window, 1e-9);
    EXPECT_NE(k.storage[h].value, 0.0f);
}

// The down tables by phase: entry q of row p is table entry p + 128 q below the half span and 0
// from it on, for every entry the down kernel reads of a row (its taps per side and three more).
// The up tables have no such layout.
TEST_P(WindowedSincKernel, PhaseLayoutHoldsTheTableByPhase)
{
    const KernelCase& k = GetParam();
    const BWindowedSincPhases* phases = BWindowedSincPhasesOf(k.storage);
    if (std::string(k.name).find("Down") == std::string::npos) {
        EXPECT_EQ(phases, nullptr);
        return;
    }
    ASSERT_NE(phases, nullptr);
    const int read = (k.taps - 1) / 2 + 3;
    // The entries a row is read at lie in one cache line, its values and its slopes alike.
    auto line = [](const float* f) { return reinterpret_cast<std::uintptr_t>(f) / 64; };
    for (const float* start : {phases->values, phases->slopes})
        for (int p = 0; p < BWindowedSincPhases::kRows; ++p) {
            const float* row = start + p * BWindowedSincPhases::kRowLength;
            ASSERT_EQ(line(row), line(row + read - 1)) << "row " << p;
        }
    for (int p = 0; p < BWindowedSincPhases::kRows; ++p)
        for (int q = 0; q < read; ++q) {
            const int i = p + q * BWindowedSincPhases::kSteps;
            const int at = p * BWindowedSincPhases::kRowLength + q;
            ASSERT_EQ(phases->values[at], i < k.halfSpan ? k.storage[i].value : 0.0f) << "row " << p << " entry " << q;
            ASSERT_EQ(phases->slopes[at], i < k.halfSpan ? k.storage[i].slope : 0.0f) << "row " << p << " entry " << q;
        }
}

INSTANTIATE_TEST_SUITE_P(AllTables, WindowedSincKernel, ::testing::ValuesIn(kKernels),
    [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

} // namespace
