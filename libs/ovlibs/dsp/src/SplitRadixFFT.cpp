#include "dsp/SplitRadixFFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace OV::DSP {

const FFTMemoryRow SplitRadixFFT::FFTmemoryArray[kFFTMemoryRows] = {
    {64, 130, 52, 208, 66},
    {128, 210, 80, 325, 100},
    {256, 578, 228, 960, 306},
    {512, 1218, 477, 2048, 654},
    {1024, 2562, 996, 4352, 1394},
    {2048, 5378, 2077, 9216, 2958},
    {4096, 11266, 4324, 19456, 6258},
    {8192, 23554, 8989, 40960, 13198},
    {16384, 49154, 18660, 86016, 27762},
    {32768, 87000, 30000, 150000, 61000},
    {65536, 212994, 80100, 376832, 121970},
    {131072, 442370, 165662, 786432, 254862},
    {262144, 917506, 342245, 1638400, 531571},
    {524288, 1900546, 706333, 3407872, 1106830},
    {1048576, 3932162, 1456356, 7077888, 2301042},
    {2097152, 8126466, 3000093, 14680064, 4776846},
};

namespace {

// Four consecutive positions as one vector; may alias the float arrays it is loaded from.
typedef float v4 __attribute__((vector_size(16), __may_alias__));

typedef int i4 __attribute__((vector_size(16)));

inline v4 ld(const float* p) noexcept { return *reinterpret_cast<const v4*>(p); }
inline void st(float* p, v4 v) noexcept { *reinterpret_cast<v4*>(p) = v; }

// Lanes 0 and 2 of a, then of b.
inline v4 evens(v4 a, v4 b) noexcept
{
#if defined(__clang__)
    return __builtin_shufflevector(a, b, 0, 2, 4, 6);
#else
    return __builtin_shuffle(a, b, i4{0, 2, 4, 6});
#endif
}

int log2Of(int n) noexcept
{
    int m = 0;
    while ((1 << m) < n)
        ++m;
    return m;
}

// The reversed counter: j runs through the bit reversals of 0 .. n-2 in turn.
void fillReversal(int32_t* table, int n) noexcept
{
    int j = 0;
    for (int i = 0; i < n - 1; ++i) {
        table[i] = j;
        int t = n / 2;
        while (t <= j) {
            j -= t;
            t /= 2;
        }
        j += t;
    }
    table[n - 1] = n - 1;
}

[[gnu::always_inline]] inline void plainEntry(float* re, float* im, int p, int span) noexcept
{
    const v4 ar = ld(re + p), br = ld(re + p + span);
    const v4 ai = ld(im + p), bi = ld(im + p + span);
    st(re + p, ar + br);
    st(re + p + span, ar - br);
    st(im + p, ai + bi);
    st(im + p + span, ai - bi);
}

// The twiddles of the four lanes of an L group, e = (j + lane) 2^level (and 3e when triple).
// They are read from the tables, except where the tables outgrow the caches and the four
// entries lie on four cache lines (large transforms, levels from 4 on): there lane 0 is read and
// lanes 1 to 3 are turned from it by the level's constant steps W^(lane 2^level), one line per
// table instead of four.
constexpr int kDeriveFromSize = 16384;
constexpr int kDeriveFromLevel = 4;
struct LevelSteps {
    v4 r, i;   // W^(lane 2^level)
    v4 r3, i3; // W^(3 lane 2^level)
};

inline LevelSteps stepsOf(const SplitRadixTables& t, int level) noexcept
{
    // The levels of 8-point blocks have no L groups; their steps would lie past the tables.
    const int n = 2 * t.size;
    LevelSteps d{};
    for (int l = 0; l < 4; ++l) {
        const int e = l << level;
        if (3 * e >= n)
            break;
        d.r[l] = t.cosTable[e];
        d.i[l] = t.minusSinTable[e];
        d.r3[l] = t.cosTable[3 * e];
        d.i3[l] = t.minusSinTable[3 * e];
    }
    return d;
}

[[gnu::always_inline]] inline void twiddles(const SplitRadixTables& t, const LevelSteps& d, int level, int j, bool triple, v4& wr, v4& wi)
{
    if (level < kDeriveFromLevel || t.size < kDeriveFromSize) {
        for (int l = 0; l < 4; ++l) {
            const int e = ((j + l) << level) * (triple ? 3 : 1);
            wr[l] = t.cosTable[e];
            wi[l] = t.minusSinTable[e];
        }
        return;
    }
    const int e0 = (j << level) * (triple ? 3 : 1);
    const float c = t.cosTable[e0], s = t.minusSinTable[e0];
    const v4 dr = triple ? d.r3 : d.r, di = triple ? d.i3 : d.i;
    wr = c * dr - s * di;
    wi = c * di + s * dr;
    wr[0] = c;
    wi[0] = s;
}

// One L group: x[p] = (a - i c) W^e, and unless pruned x[p + span/2] = (a + i c) W^3e, with
// e = (j + lane) 2^level.
[[gnu::always_inline]] inline void lEntry(const SplitRadixTables& t, const LevelSteps& d, float* re, float* im, int p, int span, int level,
                   int j, bool second) noexcept
{
    const int h = span / 2;
    const v4 ar = ld(re + p), ai = ld(im + p), cr = ld(re + p + h), ci = ld(im + p + h);
    v4 wr, wi;
    twiddles(t, d, level, j, false, wr, wi);
    const v4 xr = ar + ci, xi = ai - cr;
    st(re + p, xr * wr - xi * wi);
    st(im + p, xr * wi + xi * wr);
    if (second) {
        v4 w3r, w3i;
        twiddles(t, d, level, j, true, w3r, w3i);
        const v4 yr = ar - ci, yi = ai + cr;
        st(re + p + h, yr * w3r - yi * w3i);
        st(im + p + h, yr * w3i + yi * w3r);
    }
}

// Level entries from c.position up to min(target, end). Position 0 opens the next level.
template <bool kPrune>
void runLevels(const SplitRadixTables& t, const int32_t* pos, const uint8_t* flags, const int32_t* tw,
               SplitRadixCursor& c, int32_t target, int32_t end, float* re, float* im) noexcept
{
    const int32_t stop = std::min(target, end);
    if (c.position >= stop)
        return;
    LevelSteps d = stepsOf(t, c.level);
    for (; c.position < stop; ++c.position) {
        const int p = pos[c.position];
        if (p == 0) {
            ++c.level;
            c.span >>= 1;
            d = stepsOf(t, c.level);
        }
        if (flags[c.position] == 0)
            plainEntry(re, im, p, c.span);
        else
            lEntry(t, d, re, im, p, c.span, c.level, tw[c.twiddle++], !kPrune || p >= 2 * c.span);
    }
}

struct Complex {
    float r, i;
};

// The four outputs of a final butterfly at p: o0 at p, o1 (to be conjugated to M(p+1)), o2 at
// p+2, o3 (to be conjugated to M(p+3)).
[[gnu::always_inline]] inline void finalOutputs(const SplitRadixTables& t, const float* re, const float* im, int p, bool odd,
                         Complex o[4]) noexcept
{
    const float r0 = re[p], r1 = re[p + 1], r2 = re[p + 2], r3 = re[p + 3];
    const float i0 = im[p], i1 = im[p + 1], i2 = im[p + 2], i3 = im[p + 3];
    if (!odd) {
        o[0] = {(r0 + r2) + (r1 + r3), (i0 + i2) + (i1 + i3)};
        o[1] = {(r0 + r2) - (r1 + r3), (i0 + i2) - (i1 + i3)};
        // (x0 - x2) -/+ i (x1 - x3)
        o[2] = {(r0 - r2) + (i1 - i3), (i0 - i2) - (r1 - r3)};
        o[3] = {(r0 - r2) - (i1 - i3), (i0 - i2) + (r1 - r3)};
        return;
    }
    const int n8 = (1 << t.log2N) / 8;
    const float w1r = t.cosTable[n8], w1i = t.minusSinTable[n8];
    const float w3r = t.cosTable[3 * n8], w3i = t.minusSinTable[3 * n8];
    const Complex a{r0 + i2, i0 - r2};          // x0 - i x2
    const Complex bx{r1 + i3, i1 - r3};         // x1 - i x3
    const Complex b{bx.r * w1r - bx.i * w1i, bx.r * w1i + bx.i * w1r};
    const Complex cc{r0 - i2, i0 + r2};         // x0 + i x2
    const Complex dx{r1 - i3, i1 + r3};         // x1 + i x3
    const Complex d{dx.r * w3r - dx.i * w3i, dx.r * w3i + dx.i * w3r};
    o[0] = {a.r + b.r, a.i + b.i};
    o[1] = {a.r - b.r, a.i - b.i};
    o[2] = {cc.r + d.r, cc.i + d.i};
    o[3] = {cc.r - d.r, cc.i - d.i};
}

// M(q) = longReversal[N - longReversal[q]] for q > 0: negating in the bit-reversed domain flips
// every bit of q below and including its highest set bit's mirror, which needs no table.
inline int mirror(const SplitRadixTables& t, int q) noexcept
{
    const int n = 1 << t.log2N;
    const int top = 31 - __builtin_clz(static_cast<unsigned>(q));
    return ((n - 1) & ~q) ^ (n - (1 << top));
}

// Builds one plan: first pass, level section, final section, tail.
void buildPlan(int size, bool prune, std::vector<int32_t>& positions, std::vector<uint8_t>& flags,
               std::vector<int32_t>& twiddles, int32_t& finalStart)
{
    const int n0 = 2 * size;
    const int m = log2Of(n0);
    struct Block {
        int b, n;
        bool chain;
    };
    std::vector<std::vector<Block>> levels(static_cast<std::size_t>(m - 2));
    std::vector<std::pair<int, uint8_t>> finals;
    std::vector<Block> stack{{0, n0, prune}};
    while (!stack.empty()) {
        const Block blk = stack.back();
        stack.pop_back();
        if (blk.n == 4) {
            finals.emplace_back(blk.b, 0);
            continue;
        }
        levels[static_cast<std::size_t>(log2Of(n0 / blk.n))].push_back(blk);
        if (blk.n == 8) {
            finals.emplace_back(blk.b, 0);
            finals.emplace_back(blk.b + 4, 1);
            continue;
        }
        stack.push_back({blk.b, blk.n / 2, blk.chain});
        stack.push_back({blk.b + blk.n / 2, blk.n / 4, false});
        if (!blk.chain)
            stack.push_back({blk.b + 3 * blk.n / 4, blk.n / 4, false});
    }

    const std::size_t base = positions.size() - 1; // behind the placeholder
    for (int q = 0; q < size; q += 4) {
        positions.push_back(q);
        flags.push_back(0);
    }
    for (std::size_t l = 0; l < levels.size(); ++l) {
        auto& blocks = levels[l];
        std::sort(blocks.begin(), blocks.end(), [](const Block& x, const Block& y) { return x.b < y.b; });
        for (const Block& blk : blocks) {
            if (l > 0)
                for (int q = 0; q < blk.n / 2; q += 4) {
                    positions.push_back(blk.b + q);
                    flags.push_back(0);
                }
            if (blk.n >= 16)
                for (int j = 0; j < blk.n / 4; j += 4) {
                    positions.push_back(blk.b + blk.n / 2 + j);
                    flags.push_back(1);
                    twiddles.push_back(j);
                }
        }
    }
    finalStart = static_cast<int32_t>(positions.size() - 1 - base);
    std::sort(finals.begin(), finals.end());
    for (const auto& [b, flag] : finals) {
        positions.push_back(b);
        positions.push_back(b);
        flags.push_back(flag);
        flags.push_back(flag);
    }
    const int tail = prune ? size / 2 + 1 : size;
    positions.insert(positions.end(), static_cast<std::size_t>(tail), 0);
    flags.insert(flags.end(), static_cast<std::size_t>(tail), 0);
}

} // namespace

const FFTMemoryRow* SplitRadixFFT::reservation(const FFTMemoryRow* table, int size) noexcept
{
    for (int r = 0; r < kFFTMemoryRows; ++r)
        if (table[r].size == size)
            return &table[r];
    return nullptr;
}

void SplitRadixFFT::fillTables(SplitRadixTables& t) noexcept
{
    const int s = t.size;
    const int n = 2 * s;
    t.log2N = log2Of(n);
    const float fn = static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        const float a = (static_cast<float>(i) * 6.2831855f) / fn;
        t.cosTable[i] = std::cos(a);
        t.minusSinTable[i] = -std::sin(a);
    }
    fillReversal(t.longReversal, n);
    fillReversal(t.shortReversal, s);
    for (int g = 0; g < s / 4; ++g) {
        for (int d = 0; d < 4; ++d)
            t.partner[4 * g + d] = t.shortReversal[(s - 4 * g - d) % s];
        t.firstPartner[g] = g == 0 ? s : t.partner[4 * g];
    }
}

void SplitRadixFFT::SplitRadixFFT_build(int size, Lists& lists, const SplitRadixTables* tables, float* re,
                                        float* im)
{
    buildPlan(size, true, lists.forwardPositions, lists.forwardFlags, lists.forwardTwiddles,
              lists.forwardFinalStart);
    buildPlan(size, false, lists.inversePositions, lists.inverseFlags, lists.inverseTwiddles,
              lists.inverseFinalStart);
    if (tables == nullptr || re == nullptr || im == nullptr)
        return;
    // The block is transformed through the freshly built lists, so that the builder's transform
    // and every later plan-driven one are the same arithmetic.
    SplitRadixTables view = *tables;
    view.forwardPositions = lists.forwardPositions.data() + 1;
    view.forwardFlags = lists.forwardFlags.data() + 1;
    view.forwardTwiddles = lists.forwardTwiddles.data() + 1;
    view.forwardFinalStart = lists.forwardFinalStart;
    view.forwardLength = static_cast<int32_t>(lists.forwardPositions.size() - 1);
    view.forwardEnd = view.forwardLength - (size / 2 + 1);
    FastSplitRadixFFT(view, re, im);
}

bool SplitRadixFFT::install(SplitRadixTables& t, const Lists& l, const FFTMemoryRow& reserved) noexcept
{
    const auto fp = l.forwardPositions.size() - 1, ft = l.forwardTwiddles.size() - 1;
    const auto ip = l.inversePositions.size() - 1, it = l.inverseTwiddles.size() - 1;
    if (fp > std::size_t(reserved.forwardPositions) || ft > std::size_t(reserved.forwardTwiddles) ||
        ip > std::size_t(reserved.inversePositions) || it > std::size_t(reserved.inverseTwiddles))
        return false;
    std::memcpy(t.forwardPositions, l.forwardPositions.data() + 1, fp * sizeof(int32_t));
    std::memcpy(t.forwardFlags, l.forwardFlags.data() + 1, fp);
    std::memcpy(t.forwardTwiddles, l.forwardTwiddles.data() + 1, ft * sizeof(int32_t));
    std::memcpy(t.inversePositions, l.inversePositions.data() + 1, ip * sizeof(int32_t));
    std::memcpy(t.inverseFlags, l.inverseFlags.data() + 1, ip);
    std::memcpy(t.inverseTwiddles, l.inverseTwiddles.data() + 1, it * sizeof(int32_t));
    t.forwardFinalStart = l.forwardFinalStart;
    t.inverseFinalStart = l.inverseFinalStart;
    t.forwardLength = static_cast<int32_t>(fp);
    t.inverseLength = static_cast<int32_t>(ip);
    t.forwardEnd = t.forwardLength - (t.size / 2 + 1);
    t.inverseEnd = t.inverseLength - t.size;
    return true;
}

void SplitRadixFFT::FastSplitRadixFFT(const SplitRadixTables& t, float* re, float* im) noexcept
{
    const int s = t.size;
    const v4 zero{0.0f, 0.0f, 0.0f, 0.0f};
    for (int q = 0; q < s; q += 4) {
        const v4 a = ld(re + q), b = ld(re + q + s);
        st(re + q, a + b);
        st(re + q + s, a - b);
        st(im + q, zero);
        st(im + q + s, zero);
    }
    SplitRadixCursor c = start(s);
    c.position = s / 4;
    runLevels<true>(t, t.forwardPositions, t.forwardFlags, t.forwardTwiddles, c, t.forwardFinalStart,
                    t.forwardFinalStart, re, im);
    // Final pass in place, in increasing base: no butterfly reads what an earlier mirror write
    // changed.
    for (int k = t.forwardFinalStart; k < t.forwardEnd; k += 2) {
        const int p = t.forwardPositions[k];
        Complex o[4];
        finalOutputs(t, re, im, p, t.forwardFlags[k] != 0, o);
        re[p] = o[0].r;
        im[p] = o[0].i;
        const int m1 = mirror(t, p + 1);
        re[m1] = o[1].r;
        im[m1] = -o[1].i;
        re[p + 2] = o[2].r;
        im[p + 2] = o[2].i;
        const int m3 = mirror(t, p + 3);
        re[m3] = o[3].r;
        im[m3] = -o[3].i;
    }
    // Even positions hold bins 0 .. S-1 in short bit-reversed order, position 1 the Nyquist bin.
    const float g = 1.0f / static_cast<float>(2 * s);
    const float nyquist = re[1];
    const v4 gv = {g, g, g, g};
    // Forward in place: the group at k reads 2k .. 2k+7, never below what it writes.
    for (int k = 0; k < s; k += 4) {
        st(re + k, evens(ld(re + 2 * k), ld(re + 2 * k + 4)) * gv);
        st(im + k, evens(ld(im + 2 * k), ld(im + 2 * k + 4)) * gv);
    }
    im[0] = nyquist * g;
}

void SplitRadixFFT::forwardSlice(const SplitRadixTables& t, SplitRadixCursor& c, int32_t target, const float* ring,
                                 int32_t readStart, int32_t mask, float* re, float* im, float* slotRe,
                                 float* slotIm) noexcept
{
    const int s = t.size;
    const v4 zero{0.0f, 0.0f, 0.0f, 0.0f};
    const int32_t first = std::min(target, s / 4);
    for (; c.position < first; ++c.position) {
        const int q = t.forwardPositions[c.position];
        const v4 a = ld(ring + ((readStart + q) & mask));
        const v4 b = ld(ring + ((readStart + q + s) & mask));
        st(re + q, a + b);
        st(re + q + s, a - b);
        st(im + q, zero);
        st(im + q + s, zero);
    }
    if (c.position >= target)
        return;
    runLevels<true>(t, t.forwardPositions, t.forwardFlags, t.forwardTwiddles, c, target, t.forwardFinalStart, re,
                    im);
    const int32_t stop = std::min(target, t.forwardEnd);
    // Results go straight to the delay-line slot: an even position q to slot q/2, position 1 (the
    // Nyquist bin, real) to the imaginary part of slot 0.
    auto put = [&](int q, float r, float i) {
        if ((q & 1) == 0) {
            slotRe[q >> 1] = r;
            slotIm[q >> 1] = i;
        } else if (q == 1) {
            slotIm[0] = r;
        }
    };
    for (; c.position < stop; c.position += 2) {
        const int p = t.forwardPositions[c.position];
        Complex o[4];
        finalOutputs(t, re, im, p, t.forwardFlags[c.position] != 0, o);
        put(p, o[0].r, o[0].i);
        put(mirror(t, p + 1), o[1].r, -o[1].i);
        put(p + 2, o[2].r, o[2].i);
        put(mirror(t, p + 3), o[3].r, -o[3].i);
    }
}

void SplitRadixFFT::inverseSlice(const SplitRadixTables& t, SplitRadixCursor& c, int32_t target, const float* yRe,
                                 const float* yIm, float* re, float* im, float* out, int32_t outStart,
                                 int32_t mask) noexcept
{
    const int s = t.size;
    const int32_t first = std::min(target, s / 4);
    for (; c.position < first; ++c.position) {
        // Bin f = q + lane from slot R(f); its partner bin S - f (Nyquist for f = 0) supplies
        // bin f + S by conjugate symmetry. Real and imaginary parts are exchanged so that the
        // forward butterflies compute the inverse transform.
        const int q = t.inversePositions[c.position];
        for (int l = 0; l < 4; ++l) {
            const int f = q + l;
            const int sl = t.shortReversal[f];
            const int pt = l == 0 ? t.firstPartner[q >> 2] : t.partner[f];
            re[f] = yIm[sl] - yIm[pt];
            im[f] = yRe[sl] + yRe[pt];
            re[f + s] = yIm[sl] + yIm[pt];
            im[f + s] = yRe[sl] - yRe[pt];
        }
    }
    if (c.position >= target)
        return;
    runLevels<false>(t, t.inversePositions, t.inverseFlags, t.inverseTwiddles, c, target, t.inverseFinalStart, re,
                     im);
    const int32_t stop = std::min(target, t.inverseEnd);
    const int base = outStart - s;
    for (; c.position < stop; c.position += 2) {
        const int p = t.inversePositions[c.position];
        Complex o[4];
        finalOutputs(t, re, im, p, t.inverseFlags[c.position] != 0, o);
        out[(base + t.longReversal[p + 1]) & mask] += o[1].i;
        out[(base + t.longReversal[p + 3]) & mask] += o[3].i;
    }
}

} // namespace OV::DSP
