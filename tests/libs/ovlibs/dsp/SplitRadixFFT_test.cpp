#include "dsp/SplitRadixFFT.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using OV::DSP::SplitRadixCursor;
using OV::DSP::SplitRadixFFT;
using OV::DSP::SplitRadixTables;

// Tables and plans of one size in vectors of their own (16-byte aligned float data).
struct OwnedPlan {
    std::vector<float> cosTable, sinTable;
    std::vector<int32_t> longRev, shortRev, partner, firstPartner;
    SplitRadixFFT::Lists lists;
    SplitRadixTables t;

    explicit OwnedPlan(int s)
        : cosTable(std::size_t(2 * s)), sinTable(std::size_t(2 * s)), longRev(std::size_t(2 * s)),
          shortRev(std::size_t(s)), partner(std::size_t(s)), firstPartner(std::size_t(s / 4))
    {
        t.size = s;
        t.cosTable = cosTable.data();
        t.minusSinTable = sinTable.data();
        t.longReversal = longRev.data();
        t.shortReversal = shortRev.data();
        t.partner = partner.data();
        t.firstPartner = firstPartner.data();
        SplitRadixFFT::fillTables(t);
        SplitRadixFFT::SplitRadixFFT_build(s, lists);
        t.forwardPositions = lists.forwardPositions.data() + 1;
        t.forwardFlags = lists.forwardFlags.data() + 1;
        t.forwardTwiddles = lists.forwardTwiddles.data() + 1;
        t.inversePositions = lists.inversePositions.data() + 1;
        t.inverseFlags = lists.inverseFlags.data() + 1;
        t.inverseTwiddles = lists.inverseTwiddles.data() + 1;
        t.forwardFinalStart = lists.forwardFinalStart;
        t.inverseFinalStart = lists.inverseFinalStart;
        t.forwardLength = int32_t(lists.forwardPositions.size() - 1);
        t.inverseLength = int32_t(lists.inversePositions.size() - 1);
        t.forwardEnd = t.forwardLength - (s / 2 + 1);
        t.inverseEnd = t.inverseLength - s;
    }
    int forwardTwiddles() const { return int(lists.forwardTwiddles.size() - 1); }
    int inverseTwiddles() const { return int(lists.inverseTwiddles.size() - 1); }
};

std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
        x = d(rng);
    return v;
}

int reverseBits(int v, int bits)
{
    int r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((v >> b) & 1) << (bits - 1 - b);
    return r;
}

// Section sizes and list lengths of the built plans, by the construction rules: the S = 64 plans
// entry by entry, and the sizes whose reserved rows are smaller than their plans.
TEST(SplitRadixFFT, PlanLengthsFollowTheConstruction)
{
    OwnedPlan p64(64);
    EXPECT_EQ(p64.t.forwardLength, 130);
    EXPECT_EQ(p64.t.forwardFinalStart, 16 + 47);
    EXPECT_EQ(p64.t.forwardEnd - p64.t.forwardFinalStart, 2 * 17);
    EXPECT_EQ(p64.forwardTwiddles(), 19);
    int plain = 0, lGroups = 0;
    for (int k = 16; k < p64.t.forwardFinalStart; ++k)
        (p64.t.forwardFlags[k] ? lGroups : plain)++;
    EXPECT_EQ(plain, 28);
    EXPECT_EQ(lGroups, 19);
    EXPECT_EQ(p64.t.inverseLength, 208);
    EXPECT_EQ(p64.t.inverseFinalStart, 16 + 64);
    EXPECT_EQ(p64.t.inverseEnd - p64.t.inverseFinalStart, 2 * 32);
    EXPECT_EQ(p64.inverseTwiddles(), 23);

    struct Row {
        int size, forward, forwardL, inverse, inverseL;
    };
    for (const Row& r : {Row{128, 274, 44, 448, 57}, Row{32768, 102402, 22300, 180224, 36409}}) {
        OwnedPlan p(r.size);
        EXPECT_EQ(p.t.forwardLength, r.forward) << r.size;
        EXPECT_EQ(p.forwardTwiddles(), r.forwardL) << r.size;
        EXPECT_EQ(p.t.inverseLength, r.inverse) << r.size;
        EXPECT_EQ(p.inverseTwiddles(), r.inverseL) << r.size;
    }
}

// The table's rows hold the plans of their sizes (128 and 32768 excepted: no zero-latency layout
// uses them), with exactly as many positions as reserved.
TEST(SplitRadixFFT, ReservedRowsHoldThePlans)
{
    for (const auto& row : SplitRadixFFT::FFTmemoryArray) {
        if (row.size == 128 || row.size == 32768 || row.size > 1048576)
            continue;
        SplitRadixFFT::Lists lists;
        SplitRadixFFT::SplitRadixFFT_build(row.size, lists);
        EXPECT_EQ(int(lists.forwardPositions.size() - 1), row.forwardPositions) << row.size;
        EXPECT_EQ(int(lists.inversePositions.size() - 1), row.inversePositions) << row.size;
        EXPECT_LT(int(lists.forwardTwiddles.size() - 1), row.forwardTwiddles) << row.size;
        EXPECT_LT(int(lists.inverseTwiddles.size() - 1), row.inverseTwiddles) << row.size;
    }
}

// Slot s holds bin R(s) of the DFT divided by N, slot 0 DC and Nyquist; a unit impulse gives 1/N
// everywhere. The sliced forward pass, run in uneven slices from a ring, gives the same spectrum
// unscaled.
TEST(SplitRadixFFT, ForwardMatchesTheDftInBothForms)
{
    for (int s : {64, 256, 1024}) {
        SCOPED_TRACE(s);
        OwnedPlan p(s);
        const int n = 2 * s;
        const int bits = p.t.log2N - 1;

        std::vector<float> re(std::size_t(n), 0.0f), im(std::size_t(n), 0.0f);
        re[0] = 1.0f;
        SplitRadixFFT::FastSplitRadixFFT(p.t, re.data(), im.data());
        for (int k = 0; k < s; ++k) {
            ASSERT_FLOAT_EQ(re[k], 1.0f / float(n)) << k;
            ASSERT_FLOAT_EQ(im[k], k == 0 ? 1.0f / float(n) : 0.0f) << k;
        }

        const std::vector<float> x = noise(n, unsigned(s));
        re = x;
        std::fill(im.begin(), im.end(), 0.0f);
        SplitRadixFFT::FastSplitRadixFFT(p.t, re.data(), im.data());
        auto bin = [&](int f) {
            std::complex<double> acc;
            for (int i = 0; i < n; ++i)
                acc += double(x[i]) * std::polar(1.0, -2.0 * M_PI * double(f) * i / n);
            return acc / double(n);
        };
        const double tol = 2e-6;
        EXPECT_NEAR(re[0], bin(0).real(), tol);
        EXPECT_NEAR(im[0], bin(s).real(), tol);
        for (int k = 1; k < s; ++k) {
            const auto want = bin(reverseBits(k, bits));
            ASSERT_NEAR(re[k], want.real(), tol) << k;
            ASSERT_NEAR(im[k], want.imag(), tol) << k;
        }

        // Sliced: the window starts 3S into a ring of 4S (it wraps).
        std::vector<float> ring(std::size_t(4 * s), 0.0f);
        const int start = 3 * s;
        for (int i = 0; i < n; ++i)
            ring[std::size_t((start + i) & (4 * s - 1))] = x[std::size_t(i)];
        std::vector<float> wr(re.size()), wi(re.size(), 7.0f), slotRe(static_cast<std::size_t>(s)), slotIm(slotRe.size());
        SplitRadixCursor c = SplitRadixFFT::start(s);
        {
            platform::RealtimeScope audio;
            for (int32_t target = 0; c.position < p.t.forwardEnd; target += 7)
                SplitRadixFFT::forwardSlice(p.t, c, target, ring.data(), start, 4 * s - 1, wr.data(), wi.data(),
                                            slotRe.data(), slotIm.data());
        }
        for (int k = 0; k < s; ++k) {
            ASSERT_NEAR(slotRe[k] / float(n), re[k], 1e-6f) << k;
            ASSERT_NEAR(slotIm[k] / float(n), im[k], 1e-6f) << k;
        }
    }
}

// Overlap-save: a scaled partition spectrum times an unscaled window spectrum, inverted, gives
// sum h[i] w[t - i] for t = S .. 2S-1, added to what the output held.
TEST(SplitRadixFFT, InverseGivesTheOverlapSaveHalf)
{
    for (int s : {64, 512}) {
        SCOPED_TRACE(s);
        OwnedPlan p(s);
        const int n = 2 * s;
        const std::vector<float> h = noise(s, 3), w = noise(n, 4);
        std::vector<float> hr(std::size_t(n), 0.0f), hi(std::size_t(n), 0.0f);
        std::copy(h.begin(), h.end(), hr.begin());
        SplitRadixFFT::FastSplitRadixFFT(p.t, hr.data(), hi.data());
        std::vector<float> xr = w, xi(std::size_t(n), 0.0f);
        SplitRadixFFT::FastSplitRadixFFT(p.t, xr.data(), xi.data());
        const float fn = float(n);
        // Product in the inverse's input format (S + 1 values).
        std::vector<float> yr(std::size_t(n), 0.0f), yi(std::size_t(n), 0.0f);
        for (int k = 1; k < s; ++k) {
            const float ar = xr[k] * fn, ai = xi[k] * fn;
            yr[k] = ar * hr[k] - ai * hi[k];
            yi[k] = ar * hi[k] + ai * hr[k];
        }
        yr[0] = xr[0] * fn * hr[0];
        yr[s] = xi[0] * fn * hi[0];

        std::vector<float> out(static_cast<std::size_t>(2 * n), 0.5f), re(xr.size()), im(xr.size());
        SplitRadixCursor c = SplitRadixFFT::start(s);
        {
            platform::RealtimeScope audio;
            SplitRadixFFT::inverseSlice(p.t, c, p.t.inverseEnd, yr.data(), yi.data(), re.data(), im.data(),
                                        out.data(), 100, 2 * n - 1);
        }
        for (int t = s; t < n; ++t) {
            double want = 0.5;
            for (int i = 0; i < s; ++i)
                want += double(h[i]) * w[std::size_t(t - i)];
            ASSERT_NEAR(out[std::size_t(100 - s + t)], want, 2e-5 * std::sqrt(double(s))) << t;
        }
        EXPECT_EQ(out[std::size_t(99)], 0.5f);
        EXPECT_EQ(out[std::size_t(100 + s)], 0.5f);
    }
}

} // namespace
