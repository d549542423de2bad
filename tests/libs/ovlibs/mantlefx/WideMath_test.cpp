// expWide, exp2Wide and logWide against the library: within one unit in the last place over the
// ranges the ramps feed them, and the library's own values for the lanes outside those ranges.
// tanWide against std::tan: the same bits everywhere.

#include "mantlefx/WideInstructions.h"
#include "mantlefx/WideMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using ov::mantlefx::dsp::exp2Wide;
using ov::mantlefx::dsp::expWide;
using ov::mantlefx::dsp::logWide;
using ov::mantlefx::dsp::tanWide;

// Distance in representable doubles (same-signed finite values).
std::uint64_t ulpsApart(double a, double b)
{
    const auto key = [](double v) {
        const auto bits = std::bit_cast<std::int64_t>(v);
        return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
    };
    const std::int64_t x = key(a), y = key(b);
    return x > y ? static_cast<std::uint64_t>(x - y) : static_cast<std::uint64_t>(y - x);
}

enum class Fn { Exp, Exp2, Log };

[[gnu::target("avx2")]] void applyWide(Fn fn, const double (&in)[4], double (&out)[4])
{
    const __m256d x = _mm256_loadu_pd(in);
    const __m256d y = fn == Fn::Exp ? expWide(x) : fn == Fn::Exp2 ? exp2Wide(x) : logWide(x);
    _mm256_storeu_pd(out, y);
}

double library(Fn fn, double x)
{
    return fn == Fn::Exp ? std::exp(x) : fn == Fn::Exp2 ? std::exp2(x) : std::log(x);
}

TEST(WideMath, WithinOneUnitInTheLastPlaceOfTheLibraryOverTheRampsRanges)
{
    if (!ov::mantlefx::dsp::wideInstructionsAvailable())
        GTEST_SKIP() << "the processor runs no AVX2";
    struct Range {
        Fn fn;
        const char* name;
        double low, high;
        bool logarithmic; // spread over the binades of (low, high] instead
    };
    // e^x: the feedback gains' exponents (ln b x ratio <= 0, and the flanger's ln s / e);
    // 2^x: the pitch's octaves (-4..4); ln x: the feedback bases in (0, 1].
    const Range ranges[] = {
        {Fn::Exp, "exp", -708.0, 0.0, false},  {Fn::Exp, "exp", -2.0, 2.0, false},
        {Fn::Exp2, "exp2", -4.0, 4.0, false},  {Fn::Exp2, "exp2", -0.6, 0.6, false},
        {Fn::Log, "log", 0.5, 1.0, false},     {Fn::Log, "log", 0x1p-1000, 1.0, true},
    };
    std::mt19937_64 random(73);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.name << " over [" << r.low << ", " << r.high << "]");
        std::uint64_t differing = 0;
        for (int n = 0; n < 250000; ++n) {
            double in[4], out[4];
            for (double& x : in)
                x = r.logarithmic ? std::exp2(std::log2(r.low) + (std::log2(r.high) - std::log2(r.low)) * unit(random))
                                  : r.low + (r.high - r.low) * unit(random);
            applyWide(r.fn, in, out);
            for (int i = 0; i < 4; ++i) {
                const double expected = library(r.fn, in[i]);
                const std::uint64_t apart = ulpsApart(out[i], expected);
                ASSERT_LE(apart, 1u) << "at " << std::hexfloat << in[i] << ": " << out[i] << " against " << expected;
                differing += apart;
            }
        }
        // Mostly the library's bits.
        EXPECT_LT(differing, 250000u * 4u / 5u);
    }
}

TEST(WideMath, LanesOutsideTheReducedRangesTakeTheLibrarysValues)
{
    if (!ov::mantlefx::dsp::wideInstructionsAvailable())
        GTEST_SKIP() << "the processor runs no AVX2";
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Fn fn;
        double in[4];
    };
    // Each register mixes edge lanes with one in range, which must keep its own result.
    const Case cases[] = {
        {Fn::Exp, {-inf, -0.5, nan, -800.0}},   {Fn::Exp, {710.0, inf, 0.0, -745.5}},
        {Fn::Exp2, {-1100.0, 1.5, 1100.0, -inf}}, {Fn::Exp2, {nan, inf, 0.0, -1074.0}},
        {Fn::Log, {0.0, 0.25, -1.0, 1e-310}},   {Fn::Log, {inf, nan, 1.0, -0.0}},
    };
    for (const Case& c : cases) {
        double out[4];
        applyWide(c.fn, c.in, out);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "input " << c.in[i]);
            const double expected = library(c.fn, c.in[i]);
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(out[i]));
            else if (std::isinf(expected) || expected == 0.0)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(expected));
            else
                EXPECT_LE(ulpsApart(out[i], expected), 1u);
        }
    }
}

[[gnu::target("avx2")]] void applyTanWide(const float* in, float* out)
{
    _mm256_storeu_ps(out, tanWide(_mm256_loadu_ps(in)));
}

// Every float of [2^-6, 2^-2] (the quarter over each notch count of 1 to 16), a stride through
// the rest of the polynomial's range of both signs, and registers that mix lanes outside it
// (zeros, tiny and large values, infinities, NaN) with lanes inside.
TEST(WideMath, TanWideGivesTheLibrarysBits)
{
    if (!ov::mantlefx::dsp::wideInstructionsAvailable())
        GTEST_SKIP() << "the processor runs no AVX2";
    const auto check = [](const float (&in)[8]) {
        float out[8];
        applyTanWide(in, out);
        for (int i = 0; i < 8; ++i) {
            const float expected = std::tan(in[i]);
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(out[i])) << std::hexfloat << in[i];
            else
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(expected))
                    << std::hexfloat << "at " << in[i] << ": " << out[i] << " against " << expected;
        }
    };
    const auto sweep = [&](std::uint32_t first, std::uint32_t last, std::uint32_t stride) {
        float in[8];
        int filled = 0;
        for (std::uint64_t bits = first; bits <= last; bits += stride) {
            in[filled++] = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
            if (filled == 8) {
                check(in);
                filled = 0;
            }
        }
    };
    sweep(std::bit_cast<std::uint32_t>(0x1p-6f), std::bit_cast<std::uint32_t>(0x1p-2f), 1);
    // 2^-13 up to just below 0.6744, then the same negated.
    sweep(0x39000000u, 0x3f2ca13fu, 97);
    sweep(0xb9000000u, 0xbf2ca13fu, 89);
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const float mixed[][8] = {
        {0.0f, 0.125f, -0.0f, 0x1p-14f, 0.6744f, 0.02f, 1.0f, -0.5f},
        {inf, -inf, nan, 0.1f, 3.0f, 1e30f, -0x1.fffffep-14f, 0x1p-13f},
        {std::bit_cast<float>(0x3f2ca13fu), std::bit_cast<float>(0x3f2ca140u), 0.3f, 100.0f, 1e-40f, -2.0f,
         -std::bit_cast<float>(0x3f2ca140u), 0.0208f},
    };
    for (const auto& in : mixed)
        check(in);
}

} // namespace
