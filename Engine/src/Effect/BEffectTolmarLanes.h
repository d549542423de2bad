// The lane kernels of BEffectTolmar.cpp (kernelW and its helpers), included there once for each
// target the kernels are built for: TOLMAR_LANES_TARGET names it, TOLMAR_LANES_EVEX is 1 where it
// has AVX-512's encoding. Private to that file: it has no include guard on purpose, and it relies
// on the declarations above its inclusion.

typedef float v8 __attribute__((vector_size(32)));

#define TOLMAR_LANES __attribute__((target(TOLMAR_LANES_TARGET), always_inline)) inline

TOLMAR_LANES v8 cat8(v4 lo, v4 hi) noexcept { return _mm256_set_m128(hi, lo); }
TOLMAR_LANES v4 lo4(v8 x) noexcept { return _mm256_castps256_ps128(x); }
TOLMAR_LANES v4 hi4(v8 x) noexcept { return _mm256_extractf128_ps(x, 1); }
TOLMAR_LANES v8 halves(float lo, float hi) noexcept { return cat8(splat(lo), splat(hi)); }

// Width W (v4: one channel, v8: a pair): channel c's lanes from a (c = 0) or b, and back.
template <class W>
TOLMAR_LANES W join(v4 a, v4 b) noexcept
{
    if constexpr (sizeof(W) == 32)
        return cat8(a, b);
    else
        return a;
}
template <class W>
TOLMAR_LANES W join(float a, float b) noexcept
{
    if constexpr (sizeof(W) == 32)
        return halves(a, b);
    else
        return splat(a);
}
TOLMAR_LANES v4 part(v8 x, int c) noexcept { return c == 0 ? lo4(x) : hi4(x); }
TOLMAR_LANES v4 part(v4 x, int) noexcept { return x; }
template <class W>
TOLMAR_LANES W every(float x) noexcept
{
    return join<W>(x, x);
}
template <class W>
TOLMAR_LANES W dupW(v4 x) noexcept
{
    return join<W>(x, x);
}

// Lanes of b where bit k of M (0..3) is set, in both halves. The AVX-512 build blends through a
// mask register: vblendps has no EVEX form, so an operand in the upper sixteen registers would
// first move down (on effects_amp_tolmar_bench a lone channel about 1 % faster; the pair, with
// ifGE and rounded likewise, some 0.7 %, its loop taking 4 % fewer instructions and a fifth
// fewer register moves).
template <int M>
TOLMAR_LANES v8 blend(v8 a, v8 b) noexcept
{
#if TOLMAR_LANES_EVEX
    return _mm256_mask_blend_ps(static_cast<__mmask8>(M | (M << 4)), a, b);
#else
    return _mm256_blend_ps(a, b, M | (M << 4));
#endif
}
template <int M>
TOLMAR_LANES v4 blend(v4 a, v4 b) noexcept
{
#if TOLMAR_LANES_EVEX
    return _mm_mask_blend_ps(M, a, b);
#else
    return _mm_blend_ps(a, b, M);
#endif
}
// Lane k of each half from lane (I >> 2k) & 3 of the same half.
template <int I>
TOLMAR_LANES v8 perm(v8 a) noexcept
{
    return _mm256_permute_ps(a, I);
}
template <int I>
TOLMAR_LANES v4 perm(v4 a) noexcept
{
    return _mm_permute_ps(a, I);
}
// a with lane To from lane From of b: one operation where a permutation and a blend would be two
// (a lone channel's feeds of the filters and of network X, on its long chains).
template <int From, int To>
TOLMAR_LANES v4 insertLane(v4 a, v4 b) noexcept
{
    return _mm_insert_ps(a, b, (From << 6) | (To << 4));
}
// Lanes 0 and 1 of a, then lane L of b twice (in each half).
template <int L>
TOLMAR_LANES v8 pick2(v8 a, v8 b) noexcept
{
    return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(L, L, 1, 0));
}
template <int L>
TOLMAR_LANES v4 pick2(v4 a, v4 b) noexcept
{
    return _mm_shuffle_ps(a, b, _MM_SHUFFLE(L, L, 1, 0));
}
// Lanes 0 and 1 of each half from the lanes of a, lanes 2 and 3 from those of b, that I picks as
// _MM_SHUFFLE does: one operation for a permutation and a blend.
template <int I>
TOLMAR_LANES v8 shuf(v8 a, v8 b) noexcept
{
    return _mm256_shuffle_ps(a, b, I);
}
template <int I>
TOLMAR_LANES v4 shuf(v4 a, v4 b) noexcept
{
    return _mm_shuffle_ps(a, b, I);
}
// Lanes 0 of a and b, then lanes 1 of a and b (in each half).
TOLMAR_LANES v8 unpackLo(v8 a, v8 b) noexcept { return _mm256_unpacklo_ps(a, b); }
TOLMAR_LANES v4 unpackLo(v4 a, v4 b) noexcept { return _mm_unpacklo_ps(a, b); }
template <int L, class W>
TOLMAR_LANES W bcast(W a) noexcept
{
    return perm<L * 0x55>(a);
}
// A product that the four-lane kernel rounds on its own before it enters a sum; the AVX-512 build
// lets it stay in any of the 32 vector registers.
template <class W>
TOLMAR_LANES W rounded(W x) noexcept
{
#if TOLMAR_LANES_EVEX
    __asm__("" : "+v"(x));
#else
    __asm__("" : "+x"(x));
#endif
    return x;
}
// a b + c in one rounding, whichever compiler builds it.
TOLMAR_LANES v8 fmaW(v8 a, v8 b, v8 c) noexcept { return _mm256_fmadd_ps(a, b, c); }
TOLMAR_LANES v4 fmaW(v4 a, v4 b, v4 c) noexcept { return _mm_fmadd_ps(a, b, c); }
TOLMAR_LANES v8 maxW(v8 a, v8 b) noexcept { return _mm256_max_ps(a, b); }
TOLMAR_LANES v4 maxW(v4 a, v4 b) noexcept { return _mm_max_ps(a, b); }
TOLMAR_LANES v8 rcpW(v8 a) noexcept { return _mm256_rcp_ps(a); }
TOLMAR_LANES v4 rcpW(v4 a) noexcept { return _mm_rcp_ps(a); }
// a where x >= y, else b (the AVX-512 build through a mask register, as blend).
TOLMAR_LANES v8 ifGE(v8 x, v8 y, v8 a, v8 b) noexcept
{
#if TOLMAR_LANES_EVEX
    return _mm256_mask_blend_ps(_mm256_cmp_ps_mask(x, y, _CMP_GE_OQ), b, a);
#else
    return _mm256_blendv_ps(b, a, _mm256_cmp_ps(x, y, _CMP_GE_OQ));
#endif
}
TOLMAR_LANES v4 ifGE(v4 x, v4 y, v4 a, v4 b) noexcept
{
#if TOLMAR_LANES_EVEX
    return _mm_mask_blend_ps(_mm_cmp_ps_mask(x, y, _CMP_GE_OQ), b, a);
#else
    return _mm_blendv_ps(b, a, _mm_cmp_ps(x, y, _CMP_GE_OQ));
#endif
}

struct Net8 {
    v8 n0, n1, n2, d1, d2, q1, q2, invW, WV, cg, RgCg, ZVcg;
};

template <class W>
TOLMAR_LANES auto joinNet(const Net4& a, const Net4& b) noexcept
{
    if constexpr (sizeof(W) == 32)
        return Net8{cat8(a.n0, b.n0), cat8(a.n1, b.n1), cat8(a.n2, b.n2),     cat8(a.d1, b.d1),
                    cat8(a.d2, b.d2), cat8(a.q1, b.q1), cat8(a.q2, b.q2),     cat8(a.invW, b.invW),
                    cat8(a.WV, b.WV), cat8(a.cg, b.cg), cat8(a.RgCg, b.RgCg), cat8(a.ZVcg, b.ZVcg)};
    else
        return a;
}
template <class W>
using NetOf = decltype(joinNet<W>(Net4{}, Net4{}));

template <bool Second, class W>
TOLMAR_LANES W runNetW(const NetOf<W>& l, W x, W& s1, W& s2) noexcept
{
    W out;
    runNetLanes<Second>(l, x, s1, s2, out);
    return out;
}

// runNetW for a first-order network whose output only goes on scaled, as out * scale + add: that
// comes from y through a multiply-add of its own on each branch, so the power loop's chain takes
// one multiply-add fewer than scaling out after the choice (the products then round otherwise
// than the baseline kernel's, well inside the fused kernel's tested bound). The state is still
// updated from out. A lane that never conducts with invW 1 gives y * scale + add, as before. For
// networks Z and W: on effects_amp_tolmar_bench the pair and a lone channel some 1.5 % faster,
// though each takes more operations (either network alone gains less). The caller passes the
// network's sum y = n0 x + s1, which network W forms from group 3 itself (see subStepW).
template <class W>
TOLMAR_LANES W runNetScaledYW(const NetOf<W>& l, W y, W x, W& s1, W scale, W add) noexcept
{
    const auto conducts = y > l.WV;
    const W out = conducts ? y * l.RgCg - l.ZVcg : y * l.invW;
    const W i = conducts ? (y - l.WV) * l.cg : W{};
    s1 = l.n1 * x - l.d1 * out + l.q1 * i;
    return conducts ? y * (l.RgCg * scale) + (add - l.ZVcg * scale) : y * (l.invW * scale) + add;
}
template <class W>
TOLMAR_LANES W runNetScaledW(const NetOf<W>& l, W x, W& s1, W scale, W add) noexcept
{
    return runNetScaledYW(l, l.n0 * x + s1, x, s1, scale, add);
}

// The AVX2 lookups take their inputs less the table's low end, which the inputs' constant terms
// carry (one subtraction fewer on the chains); the clamp is then to [0, span], span = hi - lo.
template <class W>
struct LanesW {
    const Segment* seg[4];
    W span;
};

// The segment index of r in [0, span] (span a whole number), the truncation clamped below in the
// integer unit: on the chains one floating-point operation fewer than clamping r first, with the
// same index for every r. The minimum passes a value that is not a number on; it truncates to the
// lowest integer and so takes the first segment, as does any r below 0 (infinite or too large for
// the conversion as well).
TOLMAR_LANES __m128i clampedIndex(v4 r, v4 span) noexcept
{
    return _mm_max_epi32(_mm_cvttps_epi32(_mm_min_ps(span, r)), _mm_setzero_si128());
}

template <class W>
TOLMAR_LANES LanesW<W> lanesW(const Lanes4& t) noexcept
{
    return LanesW<W>{{t.seg[0], t.seg[1], t.seg[2], t.seg[3]}, dupW<W>(t.hi - t.lo)};
}

TOLMAR_LANES v4 lookupW(const LanesW<v4>& t, v4 r) noexcept
{
    const __m128i i = clampedIndex(r, t.span);
    const v4 f = r - v4(_mm_cvtepi32_ps(i));
    const long long i01 = _mm_cvtsi128_si64(i);
    const long long i23 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i));
    // The indices, never negative, need no sign extension (on effects_amp_tolmar_bench a lone
    // channel some 0.7 % faster; the pair's kernel, whose lookups are left as they were, is slower
    // so).
    const auto at = [](const Segment* s, long long k) {
        return reinterpret_cast<const __m64*>(s + static_cast<std::uint32_t>(k));
    };
    const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[0], i01)), at(t.seg[1], i01 >> 32));
    const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[2], i23)), at(t.seg[3], i23 >> 32));
    const v4 value = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const v4 slope = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    return value + slope * f;
}
TOLMAR_LANES v8 lookupW(const LanesW<v8>& t, v8 r) noexcept
{
    const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, _mm256_setzero_ps()), t.span));
    const v8 f = r - v8(_mm256_cvtepi32_ps(i));
    const __m128i ia = _mm256_castsi256_si128(i), ib = _mm256_extracti128_si256(i, 1);
    const long long a01 = _mm_cvtsi128_si64(ia), a23 = _mm_extract_epi64(ia, 1);
    const long long b01 = _mm_cvtsi128_si64(ib), b23 = _mm_extract_epi64(ib, 1);
    const auto at = [](const Segment* s, long long k) {
        return reinterpret_cast<const __m64*>(s + static_cast<std::int32_t>(k));
    };
    const __m128 pa01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[0], a01)), at(t.seg[1], a01 >> 32));
    const __m128 pa23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[2], a23)), at(t.seg[3], a23 >> 32));
    const __m128 pb01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[0], b01)), at(t.seg[1], b01 >> 32));
    const __m128 pb23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[2], b23)), at(t.seg[3], b23 >> 32));
    const __m256 p01 = _mm256_set_m128(pb01, pa01), p23 = _mm256_set_m128(pb23, pa23);
    const v8 value = _mm256_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const v8 slope = _mm256_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    return value + slope * f;
}

// A single lookup on lane L of each half, the result in that lane, without taking the input out
// of the vector and back; the input less lo as for lookupW.
template <int L>
TOLMAR_LANES v8 lookupLane(const Segment* seg, v8 r, v8 span) noexcept
{
    const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, _mm256_setzero_ps()), span));
    const v8 f = r - v8(_mm256_cvtepi32_ps(i));
    const int ia = _mm256_extract_epi32(i, L), ib = _mm256_extract_epi32(i, 4 + L);
    // Each half's (value, slope) in its lanes 0 and 1.
    const v8 p = cat8(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg + ia))),
                      _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg + ib))));
    if constexpr (L == 1)
        return perm<0x00>(p) + p * f;
    else
        return p + perm<0x01>(p) * f;
}
template <int L>
TOLMAR_LANES v4 lookupLane(const Segment* seg, v4 r, v4 span) noexcept
{
    const __m128i i = clampedIndex(r, span);
    const v4 f = r - v4(_mm_cvtepi32_ps(i));
    const v4 p = _mm_castpd_ps(
        _mm_load_sd(reinterpret_cast<const double*>(seg + static_cast<std::uint32_t>(_mm_extract_epi32(i, L)))));
    if constexpr (L == 1)
        return perm<0x00>(p) + p * f;
    else
        return p + perm<0x01>(p) * f;
}

// lookupLane with the result in every lane (of each half): stage 8 then reaches network Z's
// splitter lanes without a broadcast on its chain. The segment's value and slope are each loaded
// into every lane, so that no permutation follows the load, and the index, never negative, needs
// no sign extension (one operation fewer each on stage 8's chain).
template <int L>
TOLMAR_LANES v4 lookupLaneAll(const Segment* seg, v4 r, v4 span) noexcept
{
    const __m128i i = clampedIndex(r, span);
    const v4 f = r - v4(_mm_cvtepi32_ps(i));
    const Segment* s = seg + static_cast<std::uint32_t>(_mm_extract_epi32(i, L));
    return v4(_mm_broadcast_ss(&s->fValue)) + v4(_mm_broadcast_ss(&s->fSlope)) * bcast<L>(f);
}
// The pair's clamps as lookupW's (its kernel is slower with clampedIndex).
template <int L>
TOLMAR_LANES v8 lookupLaneAll(const Segment* seg, v8 r, v8 span) noexcept
{
    const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, _mm256_setzero_ps()), span));
    const v8 f = r - v8(_mm256_cvtepi32_ps(i));
    const Segment* a = seg + static_cast<std::uint32_t>(_mm256_extract_epi32(i, L));
    const Segment* b = seg + static_cast<std::uint32_t>(_mm256_extract_epi32(i, 4 + L));
    return cat8(_mm_broadcast_ss(&a->fValue), _mm_broadcast_ss(&b->fValue)) +
           cat8(_mm_broadcast_ss(&a->fSlope), _mm_broadcast_ss(&b->fSlope)) * bcast<L>(f);
}

// The fused kernels take the tap as the power pair's output difference, before its two constant
// scales: the feedback filter's numerators, in use and outgoing, carry them instead (one multiply
// fewer on the power loop). Its inputs, and the channel's tap, are kept in that unit there. The
// stage-8 filter's numerator carries the stage's input gain likewise, so its outputs (and their
// history) come scaled by it.
constexpr double kTapScale = static_cast<double>(kPowerOutputScale) * static_cast<double>(kFeedbackTap);

inline Chunk fusedChunk(const Chunk& c) noexcept
{
    Chunk k = c;
    for (int j = 0; j < 5; ++j) {
        k.b[j][kLaneFbk] *= kTapScale;
        k.bo[j][kLaneFbk] *= kTapScale;
        k.b[j][kLane8] *= static_cast<double>(k.gain8);
    }
    return k;
}

// The chunk's constants in every channel's lanes.
template <class W>
struct ChunkW {
    LanesW<W> t1, t3, t4;
    W mul1, frac1, mul3, frac3, gain4, frac4, cLadder; // the fractions less the tables' lo
    // Network W's output scales by group 4's gains, multiplied once per chunk: rounded otherwise
    // than the baseline kernel's products, well inside the fused kernel's tested bound.
    W kWgain4;
    W kc, kl, rail, phaseStep;
    W span8, frac8, fb8, span4, frac4s;
    W tapOut; // the sub-step's output per unit of the tap
    NetOf<W> netZp, netZ0, netW;
};

template <class W>
TOLMAR_LANES ChunkW<W> chunkW(const Chunk& k) noexcept
{
    ChunkW<W> c;
    c.t1 = lanesW<W>(k.t1);
    c.t3 = lanesW<W>(k.t3);
    c.t4 = lanesW<W>(k.t4);
    c.mul1 = dupW<W>(k.mul1);
    c.frac1 = dupW<W>(k.frac1 - k.t1.lo);
    c.mul3 = dupW<W>(k.mul3);
    c.frac3 = dupW<W>(k.frac3 - k.t3.lo);
    c.gain4 = dupW<W>(k.gain4);
    c.frac4 = dupW<W>(k.frac4 - k.t4.lo);
    c.kWgain4 = dupW<W>(k.kW * k.gain4);
    c.cLadder = dupW<W>(k.cLadder);
    c.kc = every<W>(k.kc);
    c.kl = every<W>(k.kl * kPowerOutputScale); // on the raw power currents
    c.rail = every<W>(k.rail);
    c.phaseStep = every<W>(k.phaseStep);
    c.span8 = every<W>(k.hi8 - k.lo8);
    c.frac8 = every<W>(k.frac8 - k.lo8);
    c.fb8 = every<W>(k.fb8);
    c.span4 = every<W>(k.hi4 - k.lo4);
    c.frac4s = every<W>(k.frac4s - k.lo4);
    c.netZp = joinNet<W>(k.netZp, k.netZp);
    // Lane 0 (of each half) passes its input through: y = 1 x + -0, never conducting, out = 1 y.
    for (const int lane : {0, sizeof(W) == 32 ? 4 : 0}) {
        c.netZp.n0[lane] = 1.0f;
        c.netZp.invW[lane] = 1.0f;
        c.netZp.WV[lane] = std::numeric_limits<float>::infinity();
    }
    c.netZ0 = joinNet<W>(k.netZ0, k.netZ0);
    c.netW = joinNet<W>(k.netW, k.netW);
    c.tapOut = every<W>(static_cast<float>(kTapScale * static_cast<double>(kOutputScale)));
    return c;
}

// The feedback low-passes' lanes 1 and 3 swapped from the channel's: stage 4's low-pass in lane 1
// then reaches network Z's lane 1 without a permutation on the power loop (on
// effects_amp_tolmar_bench a lone channel about 1 % faster, the pair some 0.2 %; the same samples).
constexpr int kSwapF = _MM_SHUFFLE(1, 2, 3, 0);

template <class W>
struct CoefW {
    W cF, c1, g2, kx3, cL3, cL4, gM, cL5, keepL5, wIn, c4s8, gs8;
    W cFin, keepF; // the AVX-512 build's feedback low-passes (see subStepW)
};

template <class W>
TOLMAR_LANES CoefW<W> coefW(const Chunk& k, const Coef& q) noexcept
{
    CoefW<W> c;
    const v4 cF = perm<kSwapF>(q.cF); // F's lanes (see StateW)
    c.cF = dupW<W>(cF);
    if constexpr (TOLMAR_LANES_EVEX) {
        c.cFin = dupW<W>(cF * v4{k.fb1, 1.0f, k.fb2R, 1.0f});
        c.keepF = dupW<W>(1.0f - cF);
    }
    c.c1 = dupW<W>(q.c1);
    c.g2 = dupW<W>(q.g2);
    c.kx3 = dupW<W>(q.kx3);
    c.cL3 = dupW<W>(q.cL3);
    c.cL4 = dupW<W>(q.cL4);
    c.gM = dupW<W>(q.gM);
    c.cL5 = dupW<W>(q.cL5);
    c.keepL5 = dupW<W>(q.keepL5);
    c.wIn = dupW<W>(q.wIn);
    c.c4s8 = every<W>(q.c4s8);
    c.gs8 = every<W>(q.gs8);
    return c;
}

// A pair's four filters each as one sixteen-lane vector of doubles, channel a's lanes in the lower
// half: half the filter instructions of two four-lane runs, and no joining of the halves on the
// feedback's way. Only generic vector operations, so that the form compiles for the AVX-512 kernel
// it is inlined into.
typedef double d8 __attribute__((vector_size(64)));
typedef long long m8 __attribute__((vector_size(64)));

struct Filters8 {
    d8 b[5], a[5], bo[5], ao[5];
    m8 fadeMask;
};
struct Rings8 {
    d8 x[4], y[4], xo[4], yo[4];
};
struct Wide {
    Filters8 f;
    Rings8 r;
};
struct Narrow {};

inline void cat8d(d8& out, const d4& lo, const d4& hi) noexcept
{
    out = d8{lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3]};
}

inline void loadWide(Wide& w, const Chunk& k, const Local& a, const Local& b) noexcept
{
    for (int j = 0; j < 5; ++j) {
        cat8d(w.f.b[j], k.b[j], k.b[j]);
        cat8d(w.f.a[j], k.a[j], k.a[j]);
        cat8d(w.f.bo[j], k.bo[j], k.bo[j]);
        cat8d(w.f.ao[j], k.ao[j], k.ao[j]);
    }
    const m4 m = k.fadeMask;
    w.f.fadeMask = m8{m[0], m[1], m[2], m[3], m[0], m[1], m[2], m[3]};
    for (int slot = 0; slot < 4; ++slot) {
        cat8d(w.r.x[slot], a.r->x[slot], b.r->x[slot]);
        cat8d(w.r.y[slot], a.r->y[slot], b.r->y[slot]);
        cat8d(w.r.xo[slot], a.r->xo[slot], b.r->xo[slot]);
        cat8d(w.r.yo[slot], a.r->yo[slot], b.r->yo[slot]);
    }
}

inline void storeWide(const Wide& w, Local& a, Local& b) noexcept
{
    const auto split = [](const d8& v, d4& lo, d4& hi) {
        lo = d4{v[0], v[1], v[2], v[3]};
        hi = d4{v[4], v[5], v[6], v[7]};
    };
    for (int slot = 0; slot < 4; ++slot) {
        split(w.r.x[slot], a.r->x[slot], b.r->x[slot]);
        split(w.r.y[slot], a.r->y[slot], b.r->y[slot]);
        split(w.r.xo[slot], a.r->xo[slot], b.r->xo[slot]);
        split(w.r.yo[slot], a.r->yo[slot], b.r->yo[slot]);
    }
}

// runFilters for a pair on the wide form, the inputs in lanes (lead, stage 8, tone, feedback) of
// each half: `early` with the early pair's in lanes 0 and 1, `all` with every one. The early
// outputs do not wait for the late inputs: they come from their own multiply-add on `early`, which
// gives the same lanes 0 and 1 as that on `all`. The outputs in the same lanes of fe and fl; outside
// a crossfade as runFiltersFused has them.
template <int F, class W>
TOLMAR_LANES void runFiltersWide(const Chunk& k, const Coef& q, Wide& w, int j, const W& early, const W& all, W& fe,
                                W& fl) noexcept
{
    const int h0 = (j + 3) & 3, h1 = (j + 2) & 3, h2 = (j + 1) & 3, h3 = j;
    const auto past = [&](const d8* b, const d8* a, const d8* xs, const d8* ys, d8& out)
                          __attribute__((always_inline)) {
                              out = ((b[1] * xs[h0] + b[2] * xs[h1]) + (b[3] * xs[h2] + b[4] * xs[h3])) -
                                    ((a[1] * ys[h0] + a[2] * ys[h1]) + (a[3] * ys[h2] + a[4] * ys[h3]));
                          };
    d8 p;
    past(w.f.b, w.f.a, w.r.x, w.r.y, p);
    const d8 x = __builtin_convertvector(all, d8);
    const d8 y = w.f.b[0] * x + p;
    if (F == kAsChunk ? k.fading : F == kFading) {
        d8 po;
        past(w.f.bo, w.f.ao, w.r.xo, w.r.yo, po);
        const d8 yo = w.f.bo[0] * x + po;
        w.r.xo[j] = x;
        w.r.yo[j] = yo;
        const d4 f4 = q.fade;
        const d8 fade{f4[0], f4[1], f4[2], f4[3], f4[0], f4[1], f4[2], f4[3]};
        const d8 faded = yo + (y - yo) * fade;
        const d8 out = w.f.fadeMask ? faded : y;
        w.r.x[j] = x;
        w.r.y[j] = y;
        fe = fl = __builtin_convertvector(out, W);
        return;
    }
    w.r.x[j] = x;
    w.r.y[j] = y;
    // As runFiltersFused: the outputs from a float multiply-add onto the history's sum.
    const W b0 = __builtin_convertvector(w.f.b[0], W), pf = __builtin_convertvector(p, W);
    fe = b0 * early + pf;
    fl = b0 * all + pf;
}

// The channels' circuit state. The lead drive, the feedback tap and the raw stage-2 rhythm value
// live in lanes: M lane 0, every lane of Tap, Raw4 lane 0 (of each half). Between sub-steps a lone
// channel keeps the raw stage-2 rhythm value in Raw4's lane 2, the lane of the feedback low-pass
// that alone reads it.
template <class W>
struct StateW {
    NetOf<W> netY;
    W yS1, yS2, zSp, zS0, wS, F, L, A, L3, L4, L5, G1, G3, G4, E, R, M, Tap, Raw4, unused;
    // E's lanes 1 to 3 (the ladder) apart from the reservoir's lane 0, which waits for the supply's
    // load from group 4 at the end of each sub-step: the stages that read only those lanes, stage
    // 8 early in the next sub-step among them, do not wait for it (on effects_amp_tolmar_bench the
    // pair about 1 % faster, a lone channel as fast). Not in the AVX2 pair: GCC then rounds one of
    // its operations otherwise, and it would no longer match lone channels bit for bit.
    W EL;
    // The ripple phase and the reservoir, in every lane of each half: the supply stays in the
    // vector unit, without a lane extraction and insertion on the power loop.
    W Phase, Vc;
    // Stage 8's two low-passes in every lane (of each half), stage 4's feed in lane 0 (a lone
    // channel's in every lane, see inputStagesW). Stage 8 itself is kept in G1's lane 1, which
    // group 1 leaves unused, as the channel stores it.
    W L3s8, L4s8, S4;
};

// From channel a (and b in the upper half of a pair).
template <class W>
TOLMAR_LANES StateW<W> stateW(const Local& a, const Local& b) noexcept
{
    StateW<W> p;
    p.netY = joinNet<W>(a.netY, b.netY);
    p.yS1 = join<W>(a.yS1, b.yS1);
    p.yS2 = join<W>(a.yS2, b.yS2);
    p.zSp = join<W>(a.zSp, b.zSp);
    if constexpr (sizeof(W) == 16)
        p.zSp = blend<0x1>(p.zSp, every<W>(-0.0f)); // network Z's lane 0 (see subStepW)
    p.zS0 = join<W>(a.zS0, b.zS0);
    p.wS = join<W>(a.wS, b.wS);
    p.F = join<W>(perm<kSwapF>(a.F), perm<kSwapF>(b.F));
    p.L = join<W>(a.L, b.L);
    p.A = join<W>(a.A, b.A);
    p.L3 = join<W>(a.L3, b.L3);
    p.L4 = join<W>(a.L4, b.L4);
    p.L5 = join<W>(a.L5, b.L5);
    p.G1 = join<W>(a.G1, b.G1);
    p.G3 = join<W>(a.G3, b.G3);
    p.G4 = join<W>(a.G4, b.G4);
    p.E = join<W>(a.E, b.E);
    p.EL = p.E;
    p.R = join<W>(a.R, b.R);
    p.M = join<W>(a.leadDrive, b.leadDrive);
    p.Tap = join<W>(a.tap, b.tap);
    if constexpr (sizeof(W) == 32)
        p.Raw4 = join<W>(a.s2RRaw, b.s2RRaw);
    else
        p.Raw4 = v4{0.0f, 0.0f, a.s2RRaw, 0.0f};
    p.unused = every<W>(0.0f);
    p.Phase = join<W>(a.phase, b.phase);
    p.Vc = join<W>(a.vc, b.vc);
    p.G1 = blend<0x2>(p.G1, join<W>(a.g8, b.g8));
    p.L3s8 = join<W>(a.l3s8, b.l3s8);
    p.L4s8 = join<W>(a.l4s8, b.l4s8);
    p.S4 = join<W>(a.s4, b.s4);
    return p;
}

template <class W>
TOLMAR_LANES void unstateW(const StateW<W>& p, Local& a, Local& b) noexcept
{
    constexpr int kCount = sizeof(W) == 32 ? 2 : 1;
    Local* l[2] = {&a, &b};
    for (int c = 0; c < kCount; ++c) {
        Local& s = *l[c];
        s.yS1 = part(p.yS1, c);
        s.yS2 = part(p.yS2, c);
        s.zSp = part(p.zSp, c);
        s.zS0 = part(p.zS0, c);
        s.wS = part(p.wS, c);
        s.F = perm<kSwapF>(part(p.F, c));
        s.L = part(p.L, c);
        s.A = part(p.A, c);
        s.L3 = part(p.L3, c);
        s.L4 = part(p.L4, c);
        s.L5 = part(p.L5, c);
        s.G1 = part(p.G1, c);
        s.G3 = part(p.G3, c);
        s.G4 = part(p.G4, c);
        s.E = part(p.E, c);
        s.R = part(p.R, c);
        s.leadDrive = part(p.M, c)[0];
        s.tap = part(p.Tap, c)[0];
        s.s2RRaw = part(p.Raw4, c)[kCount == 2 ? 0 : 2];
        s.g8 = part(p.G1, c)[kLane8];
        s.l3s8 = part(p.L3s8, c)[kLane8];
        s.l4s8 = part(p.L4s8, c)[kLane8];
        s.s4 = part(p.S4, c)[0];
        s.phase = part(p.Phase, c)[0];
        s.vc = part(p.Vc, c)[0];
    }
}

// Network Y and group 1 without stage 8 (stage 1 on the input, both stage-3 triodes on the
// previous stage-2 outputs), the stage-1 and channel mixing, then network Z's stage-4 lane and
// group 2. R, E, G3 and G4 as the previous sub-step left them. Returns group 1's outputs, which
// the caller joins with stage 8 in G1.
template <class W>
TOLMAR_LANES W inputStagesW(const Chunk& k, const ChunkW<W>& k8, const CoefW<W>& q8, StateW<W>& s, W u, W R, W E,
                           W prevG3, W prevG4) noexcept
{
    const W zero = every<W>(0.0f), one = every<W>(1.0f);
    const W yIn = shuf<_MM_SHUFFLE(1, 0, 1, 0)>(u, unpackLo(prevG3, prevG4));
    const W Y = runNetW<true>(s.netY, yIn, s.yS1, s.yS2);
    // The lookups' inputs here and in stage 8 take one multiply-add after the signal, their other
    // terms summed before it (rounded otherwise than the baseline kernel's, well inside the fused
    // kernel's tested bound; with m1 below, on effects_amp_tolmar_bench the pair some 1.5 %
    // faster, a lone channel as fast).
    // Group 1's lane 1 has no gain (mul1 0), and R, a reciprocal of at least 1, is finite.
    const W g1 = lookupW(k8.t1, Y * (k8.mul1 * bcast<3>(R)) + (k8.frac1 + blend<0x1>(zero, s.F)));

    // Stage-1 and channel mixing. The low-pass as g1 (cL3 cx) + (L3 - cL3 L3) for
    // L3 + cL3 (g1 cx - L3), and the mix as L3 (1 + gM) - gM L4 for L3 + gM (L3 - L4): from group
    // 1 to the lead drive two multiply-adds, where a product, a difference and two multiply-adds
    // followed each other (rounded otherwise than the baseline kernel's, well inside the fused
    // kernel's tested bound; on effects_amp_tolmar_bench the pair some 3 % faster, a lone channel
    // 1 %).
    const W cx = blend<0x2>(bcast<3>(E), zero) * q8.kx3;
    s.L3 = g1 * (q8.cL3 * cx) + (s.L3 - q8.cL3 * s.L3);
    const W oldL4 = s.L4;
    s.L4 += q8.cL4 * (s.L3 - oldL4);
    s.M = s.L3 * (one + q8.gM) - q8.gM * oldL4;

    // Network Z's stage-4 lane and group 2.
    const W m23 = blend<0x1>(zero, perm<0x02>(s.M) + perm<0x03>(s.M));
    const W Z0 = runNetW<false>(k8.netZ0, m23, s.zS0, s.unused);
    const W r = Z0 * (perm<0x02>(R) * k.gain4R) + k8.frac4s;
    // A lone channel's stage 4 in every lane: it then joins the feedback low-passes' input in one
    // blend (in the AVX2 build after their inputs' product, whose factor in its lane is 1), where
    // a broadcast, a blend and that product followed it (on effects_amp_tolmar_bench a lone
    // channel about 1 % faster; the pair some 0.5 % slower so).
    if constexpr (sizeof(W) == 32)
        s.S4 = lookupLane<0>(k.s4, r, k8.span4) * perm<0x02>(E);
    else
        s.S4 = lookupLaneAll<0>(k.s4, r, k8.span4) * bcast<2>(E);
    return g1;
}

// Network X: the rhythm shelves and the tone-output shelf.
template <class W, bool Z = false>
TOLMAR_LANES void networkXW(const CoefW<W>& q8, StateW<W>& s, W hr, W fl) noexcept
{
    W x;
    if constexpr (sizeof(W) == 32)
        x = blend<0x8>(blend<0x4>(bcast<2>(s.A), hr), perm<Z ? 0x80 : 0x00>(fl));
    else
        x = insertLane<0, 3>(blend<0x4>(bcast<2>(s.A), hr), fl);
    s.L += q8.c1 * (x - s.L);
    s.A = x + q8.g2 * s.L;
}

// runFilters as the fused kernels take it: outside a crossfade the outputs come from a float
// multiply-add of the newest input onto the history's sum rounded to float, so that the feedback's
// chain (the tap into the filter, its output into network Z) takes neither conversion to double
// and back (the outputs round otherwise than the baseline kernel's, well inside the fused kernel's
// tested bound; on effects_amp_tolmar_bench the pair some 3 % faster, a lone channel as fast). The
// histories keep the double outputs as before. The feedback filter's output comes in lanes 1 to 3
// of fl, its coefficient and history sum repeated there before the multiply-add: a lone channel's
// network Z then takes it in its splitter lanes 2 and 3 without a permutation on the power loop
// (with the AVX-512 build's masked sum there, on effects_amp_tolmar_bench a lone channel about
// 1.3 % faster; the same samples).
template <int F>
TOLMAR_LANES void runFiltersFused(const Chunk& k, const Coef& q, Local& s, int j, v4 inE, v4 inL, v4& fe,
                                  v4& fl) noexcept
{
    const d2 xe = _mm_cvtps_pd(inE), xl = _mm_cvtps_pd(inL);
    if (F == kAsChunk ? k.fading : F == kFading) {
        runFilters<F>(k, q, s, j, xe, xl, fe, fl);
        fl = perm<0x54>(fl);
        return;
    }
    const int h0 = (j + 3) & 3, h1 = (j + 2) & 3, h2 = (j + 1) & 3, h3 = j;
    const d4 *b = k.b, *a = k.a, *xs = s.r->x, *ys = s.r->y;
    const d4 past = ((b[1] * xs[h0] + b[2] * xs[h1]) + (b[3] * xs[h2] + b[4] * xs[h3])) -
                    ((a[1] * ys[h0] + a[2] * ys[h1]) + (a[3] * ys[h2] + a[4] * ys[h3]));
    s.r->x[j] = TOLMAR_CAT4(xe, xl);
    s.r->y[j] = TOLMAR_CAT4(lo2(b[0]) * xe + lo2(past), hi2(b[0]) * xl + hi2(past));
    fe = v4(_mm_cvtpd_ps(lo2(b[0]))) * inE + v4(_mm_cvtpd_ps(lo2(past)));
    fl = perm<0x54>(v4(_mm_cvtpd_ps(hi2(b[0])))) * inL + perm<0x54>(v4(_mm_cvtpd_ps(hi2(past))));
}

// One sub-step of channel a (and b, in a pair), in the order of subStep.
template <class W, int F, bool Z = false>
TOLMAR_LANES void subStepW(const Chunk& k, const ChunkW<W>& k8, const Coef& q, const CoefW<W>& q8, StateW<W>& s,
                          Local& a, Local& b, std::conditional_t<Z, Wide, Narrow>& wide, int j, float ua, W uIn,
                          float& ya, W& yOut) noexcept
{
    constexpr bool kPair = sizeof(W) == 32;
    const W zero = every<W>(0.0f), one = every<W>(1.0f);
    // The high-order filters on the previous sub-step's signals in double precision: per channel
    // the early pair (lead drive, tone-output shelf) and the late pair (stage 6, tap).
    W inE, inL;
    if constexpr (kPair) {
        inE = blend<0x2>(s.M, perm<0x0C>(s.A));
        if constexpr (!Z)
            inL = blend<0x2>(perm<0x01>(s.G4), s.Tap);
    } else {
        inE = insertLane<3, 1>(s.M, s.A);
        inL = insertLane<1, 0>(s.Tap, s.G4);
    }
    W fe, fl; // (lead, stage-8 input), (tone, feedback); on the wide form in lanes 2 and 3
    if constexpr (Z) {
        const W all = blend<0x8>(blend<0x4>(inE, perm<0x10>(s.G4)), s.Tap);
        runFiltersWide<F>(k, q, wide, j, inE, all, fe, fl);
    } else if constexpr (kPair) {
        v4 feA, flA, feB, flB;
        runFiltersFused<F>(k, q, a, j, lo4(inE), lo4(inL), feA, flA);
        runFiltersFused<F>(k, q, b, j, hi4(inE), hi4(inL), feB, flB);
        fe = cat8(feA, feB);
        fl = cat8(flA, flB);
    } else {
        runFiltersFused<F>(k, q, a, j, inE, inL, fe, fl);
    }
    const W R = s.R, E = !kPair || Z ? s.EL : s.E, prevG4 = s.G4, prevG3 = s.G3;

    // Feedback low-passes; the rhythm high-pass from the lead drive before the update.
    const W hr = bcast<0>(s.M) - bcast<3>(s.F);
    {
        W feed;
        if constexpr (kPair)
            feed = shuf<_MM_SHUFFLE(1, 0, 1, 0)>(unpackLo(s.G1, s.S4), unpackLo(s.Raw4, s.M));
        else
            feed = blend<0x4>(blend<0x8>(s.G1, perm<0x00>(s.M)), s.Raw4);
        // The AVX-512 build as F keepF + x cFin, the inputs' gains in cFin: one multiply-add after
        // the inputs, where their product, a difference and a multiply-add followed each other
        // (rounded otherwise than the baseline kernel's, well inside the fused kernel's tested
        // bound; on effects_amp_tolmar_bench the pair some 1.5 % faster, a lone channel as fast).
        // The AVX2 build keeps the form before: GCC then rounds one of the AVX2 pair's operations
        // otherwise, and it would no longer match lone channels bit for bit.
        if constexpr (TOLMAR_LANES_EVEX) {
            if constexpr (!kPair)
                feed = blend<0x2>(feed, s.S4);
            s.F = fmaW(feed, q8.cFin, rounded(s.F * q8.keepF));
        } else {
            W fIn = rounded(feed * dupW<W>(v4{k.fb1, 1.0f, k.fb2R, 1.0f}));
            if constexpr (!kPair)
                fIn = blend<0x2>(fIn, s.S4);
            s.F += q8.cF * (fIn - s.F);
        }
    }

    W u;
    if constexpr (kPair)
        u = rounded(uIn * q.inLevel);
    else
        u = rounded(v4{ua, 0.0f, 0.0f, 0.0f} * q.inLevel);
    // Stage 8 in lane 1 (of each half; from its lookup on, in every lane), each operation as
    // phaseStage8 has it (the lookup clamps as lookup1 does: for every r the same index and
    // fraction).
    W fm8, m1;
    {
        // The stage's gain is in its filter's output (fusedChunk); the supply's share of x3 off the
        // stage's chain.
        const W r = fe * perm<0x08>(R) + (k8.frac8 + s.G1 * k8.fb8); // R2 into lane 1
        const W e8 = bcast<2>(E) * 0.8413951f;
        const W g8 = lookupLaneAll<kLane8>(k.s8, r, k8.span8);
        s.G1 = blend<0x2>(s.G1, g8);
        const W x3 = g8 * e8;
        s.L3s8 += x3 - s.L3s8;
        const W old = s.L4s8;
        s.L4s8 += q8.c4s8 * (s.L3s8 - old);
        // The mix as mixing's in inputStagesW, from g8 itself: x3 (1 + gs8) - gs8 L4 for
        // L3 + gs8 (L3 - L4), L3 being x3 but for its rounding.
        m1 = g8 * (e8 * (one + q8.gs8)) - q8.gs8 * old;
        // m1 is in every lane, so the sum can come before the feedback's move into a pair's lanes 2
        // and 3, which then joins network Z's input in one shuffle (on effects_amp_tolmar_bench the
        // pair about 1 % faster). A lone channel's filter gives the feedback in those lanes already.
        fm8 = fl + m1;
    }

    // The power loop: network Z's splitter lanes and stage 5, group 3, L5, network W, group 4.
    // The feedback joins last (lanes 0 and 1 are ready before it), a blend fewer on the power
    // loop.
    // The lead filter's output goes through network Z's spare lane 0, which passes it unchanged,
    // so that group 3 takes its four inputs from the network without a blend after it. That
    // lane's state is -0 whenever the network runs (x + -0 is x, zero of either sign included): a
    // pair sets it just before, a lone channel after each run and in stateW (on
    // effects_amp_tolmar_bench some 2 % faster than before each run).
    W zpIn;
    if constexpr (kPair)
        zpIn = pick2<Z ? 3 : 1>(blend<0x1>(s.F, fe), fm8);
    else if constexpr (TOLMAR_LANES_EVEX)
        zpIn = _mm_mask_add_ps(blend<0x1>(s.F, fe), 0xC, fl, m1); // fm8's sum and the blend in one
    else
        zpIn = blend<0x3>(fm8, blend<0x1>(s.F, fe));
    if constexpr (kPair)
        s.zSp = blend<0x1>(s.zSp, every<W>(-0.0f));
    const W zpR = runNetScaledW(k8.netZp, zpIn, s.zSp, k8.mul3 * perm<0x5B>(R), k8.frac3);
    if constexpr (!kPair)
        s.zSp = blend<0x1>(s.zSp, every<W>(-0.0f));
    const W raw3 = lookupW(k8.t3, zpR);
    const W e3 = perm<0x5B>(E);
    s.G3 = raw3 * e3;
    // Network X is off the power loop's chain, though its input is ready with the feedback; only L5
    // reads it there. It runs just before L5 (on effects_amp_tolmar_bench a lone channel some 2 %
    // faster so than after the feedback low-passes, after stage 8 or after network Z's splitter; a
    // pair as fast as after the low-passes).
    networkXW<W, Z>(q8, s, hr, fl);
    // Lane 0 (network X into L5) apart: network W's input level is 1 on the splitter lanes, and
    // lane 0 alone is scaled. There network W's sum comes straight from group 3, as
    // raw3 (n0 cL5) + (n0 keep + s1) for n0 (raw3 cL5 + keep) + s1: one multiply-add on the power
    // loop where L5 took two, its factor per chunk but for the supply's (rounded otherwise than
    // the baseline kernel's, well inside the fused kernel's tested bound; on
    // effects_amp_tolmar_bench a lone channel about 1 % faster, the pair as fast).
    W wIn, yW;
    {
        const W cL5 = q8.cL5 * blend<0x1>(e3, one), keep = rounded(s.L5 * q8.keepL5);
        const W l5 = raw3 * cL5 + keep;
        const W l50 = s.A * cL5 + keep;
        s.L5 = blend<0x1>(l5, l50);
        const W x0 = l50 * q8.wIn;
        wIn = blend<0x1>(l5, x0);
        const W n0 = k8.netW.n0;
        yW = raw3 * (n0 * blend<0x1>(q8.cL5, zero) * e3) + (n0 * blend<0x1>(keep, x0) + s.wS);
    }
    // Network Y onwards reads only the stages of the previous sub-step. It runs in the middle of
    // the power loop, after L5, so that the loop's chain up to there comes first in the reorder
    // window: the fastest place tried on effects_amp_tolmar_bench (a lone channel about 2 % slower
    // after the loop or after network W, 3 % before stage 8; a pair some 2 % slower before stage 8,
    // 15 % after the loop).
    s.G1 = blend<0x2>(inputStagesW(k, k8, q8, s, u, R, E, prevG3, prevG4), s.G1);
    const W rW = shuf<_MM_SHUFFLE(0, 0, 2, 3)>(R, one);
    const W pW =
        blend<0x1>(rounded(shuf<_MM_SHUFFLE(0, 0, 1, 0)>(prevG4, s.E) * dupW<W>(v4{0.0f, 0.1346232f, 0.14f, 0.14f})),
                   zero);
    const W addW = pW * rW * k8.gain4 + k8.frac4 + blend<0x1>(zero, perm<0x02>(s.F));
    const W raw4 = lookupW(k8.t4, runNetScaledYW(k8.netW, yW, wIn, s.wS, k8.kWgain4 * rW, addW));
    s.Raw4 = raw4;
    s.G4 = raw4 * shuf<_MM_SHUFFLE(0, 0, 2, 3)>(E, every<W>(kPowerOutputScale));
    const W i2 = bcast<2>(raw4), i3 = bcast<3>(raw4);
    s.Tap = i3 - i2;
    const W y = s.Tap * k8.tapOut;
    if constexpr (kPair)
        yOut = y;
    else
        ya = y[0];

    if constexpr (!kPair) {
        s.Raw4 = bcast<0>(s.Raw4); // lane 2 as above
    }

    // Supply.
    // As phaseSupply, lane by lane: max(x, 0) is std::max(0, x) (zero for not a number); the load
    // from the raw currents, its scale in kl.
    {
        const W phase = s.Phase + k8.phaseStep;
        s.Phase = ifGE(phase, one, phase - (one + one), phase);
        s.Vc += k8.kc * maxW(k8.rail * (one - s.Phase * s.Phase) - s.Vc, zero) + k8.kl * (i2 + i3);
    }
    // The ladder as phaseSupply has it: R from the pass without the reservoir.
    const W e = s.E, taps = dupW<W>(v4{0.99f, 0.93f, 0.71f, 0.95f});
    const W ladder = e + k8.cLadder * (perm<0x90>(e) * taps - e);
    const W reservoir = e + k8.cLadder * (s.Vc * taps - e); // lane 0 alone is kept
    s.E = blend<0x1>(ladder, reservoir);
    s.EL = ladder;
    s.R = rcpW(maxW(ladder, one));
}

// A ramping chunk's sub-step: the smoothed groups move on and the coefficients follow them.
template <class W>
TOLMAR_LANES void rampSubStep(const Chunk& k, v4* V, const v4* inc, Coef& q, CoefW<W>& q8) noexcept
{
    constexpr int kGroups = OV::AB::SmoothingToolbox<26>::kGroups;
    for (int g = 0; g < kGroups; ++g)
        V[g] += inc[g];
    q = makeCoef(k, V);
    q8 = coefW<W>(k, q);
}

// One sample of a lone channel in kernelW: its oversampler's step and the four sub-steps.
template <bool Ramp, int F>
TOLMAR_LANES void frameW(const Chunk& k, const ChunkW<v4>& k8, Coef& q, CoefW<v4>& q8, StateW<v4>& s, Local& state,
                        Narrow& wide, v4* V, const v4* inc, OV::DSP::AmpTables::Oversampler4x& os, float in,
                        float& out) noexcept
{
    float u[4], y[4];
    os.push(in, u, kInputTrim);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int j = 0; j < 4; ++j) {
        if constexpr (Ramp)
            rampSubStep(k, V, inc, q, q8);
        v4 unused;
        subStepW<v4, F>(k, k8, q, q8, s, state, state, wide, j, u[j], v4{}, y[j], unused);
    }
    out = os.decimate(y);
}

// A pair's two oversamplers in the halves of eight-lane vectors: the input history (x[n] to
// x[n-3]) and the newest twelve sub-step outputs (the oldest four of Oversampler4x's history
// only kept to be stored), each lane through Oversampler4x's operations in its order. The
// sub-step inputs and outputs then stay in the vector unit; two scalar oversamplers pass them
// through memory and integer registers.
struct Oversamplers8 {
    v8 input, h0, h1, h2, h3;
};

// One sample of a pair in kernelW.
template <bool Ramp, int F, bool Z>
TOLMAR_LANES void framePairW(const Chunk& k, const ChunkW<v8>& k8, Coef& q, CoefW<v8>& q8, StateW<v8>& s,
                            Local& stateA, Local& stateB, std::conditional_t<Z, Wide, Narrow>& wide, v4* V,
                            const v4* inc, Oversamplers8& os, float inA, float inB, float& outA,
                            float& outB) noexcept
{
    using OV::DSP::AmpTables::kDecimationKernel;
    using OV::DSP::AmpTables::kInterpolationColumns;
    const v8 zero = every<v8>(0.0f);
    os.input = blend<0x1>(perm<0x90>(os.input), halves(inA, inB));
    // The oversampler's intrinsics one for one, so that every compiler contracts them as it does
    // there (GCC fuses them, clang keeps each apart).
    __m256 u = _mm256_mul_ps(dupW<v8>(load4(kInterpolationColumns[0])), bcast<0>(os.input));
    u = _mm256_add_ps(u, _mm256_mul_ps(dupW<v8>(load4(kInterpolationColumns[1])), bcast<1>(os.input)));
    u = _mm256_add_ps(u, _mm256_mul_ps(dupW<v8>(load4(kInterpolationColumns[2])), bcast<2>(os.input)));
    u = _mm256_add_ps(u, _mm256_mul_ps(dupW<v8>(load4(kInterpolationColumns[3])), bcast<3>(os.input)));
    u = _mm256_mul_ps(u, every<v8>(kInputTrim));
    const v8 uj[4] = {blend<0x1>(zero, u), blend<0x1>(zero, perm<0x01>(u)), blend<0x1>(zero, perm<0x02>(u)),
                      blend<0x1>(zero, perm<0x03>(u))};
    // The sub-step outputs newest first; each fills every lane of its half.
    v8 newest = zero;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int j = 0; j < 4; ++j) {
        if constexpr (Ramp)
            rampSubStep(k, V, inc, q, q8);
        v8 y;
        float unused;
        subStepW<v8, F, Z>(k, k8, q, q8, s, stateA, stateB, wide, j, 0.0f, uj[j], unused, y);
        newest = j == 0   ? blend<0x8>(newest, y)
                 : j == 1 ? blend<0x4>(newest, y)
                 : j == 2 ? blend<0x2>(newest, y)
                          : blend<0x1>(newest, y);
    }
    __m256 d = _mm256_mul_ps(newest, dupW<v8>(load4(kDecimationKernel)));
    d = _mm256_add_ps(d, _mm256_mul_ps(os.h0, dupW<v8>(load4(kDecimationKernel + 4))));
    d = _mm256_add_ps(d, _mm256_mul_ps(os.h1, dupW<v8>(load4(kDecimationKernel + 8))));
    d = _mm256_add_ps(d, _mm256_mul_ps(os.h2, dupW<v8>(load4(kDecimationKernel + 12))));
    os.h3 = os.h2;
    os.h2 = os.h1;
    os.h1 = os.h0;
    os.h0 = newest;
    d = _mm256_add_ps(d, perm<0xEE>(v8(d)));
    d = _mm256_add_ps(d, perm<0x55>(v8(d)));
    outA = d[0];
    outB = d[4];
}

// Channel a alone (W = v4, with b the same channel) or a and b as a pair (W = v8).
template <bool Ramp, class W, int F = kAsChunk, bool Z = false>
TOLMAR_LANES void kernelW(const Chunk& chunk, Local& stateA, Local& stateB, v4* V, const v4* inc,
                         BEffectTolmar::Channel& chA, BEffectTolmar::Channel& chB, const float* inA, float* outA,
                         const float* inB, float* outB, int count) noexcept
{
    constexpr bool kPair = sizeof(W) == 32;
    const Chunk k = fusedChunk(chunk);
    const ChunkW<W> k8 = chunkW<W>(k);
    Coef q = makeCoef(k, V);
    CoefW<W> q8 = coefW<W>(k, q);
    StateW<W> s = stateW<W>(stateA, stateB);
    std::conditional_t<Z, Wide, Narrow> wide;
    if constexpr (Z)
        loadWide(wide, k, stateA, stateB);
    if constexpr (kPair) {
        Oversamplers8 os;
        os.input = cat8(load4(chA.os.input), load4(chB.os.input));
        os.h0 = cat8(load4(chA.os.history), load4(chB.os.history));
        os.h1 = cat8(load4(chA.os.history + 4), load4(chB.os.history + 4));
        os.h2 = cat8(load4(chA.os.history + 8), load4(chB.os.history + 8));
        os.h3 = cat8(load4(chA.os.history + 12), load4(chB.os.history + 12));
        int n = 0;
        if constexpr (!Ramp) {
            // Steady values: two samples a turn, one block of eight sub-steps for the scheduler
            // (on effects_amp_tolmar_bench the pair about 1 % faster; a lone channel is slower
            // so).
            for (; n + 1 < count; n += 2) {
                framePairW<Ramp, F, Z>(k, k8, q, q8, s, stateA, stateB, wide, V, inc, os, inA[n], inB[n], outA[n],
                                       outB[n]);
                framePairW<Ramp, F, Z>(k, k8, q, q8, s, stateA, stateB, wide, V, inc, os, inA[n + 1], inB[n + 1],
                                       outA[n + 1], outB[n + 1]);
            }
        }
        for (; n < count; ++n)
            framePairW<Ramp, F, Z>(k, k8, q, q8, s, stateA, stateB, wide, V, inc, os, inA[n], inB[n], outA[n],
                                   outB[n]);
        store4(chA.os.input, lo4(os.input));
        store4(chB.os.input, hi4(os.input));
        const v8 rows[4] = {os.h0, os.h1, os.h2, os.h3};
        for (int r = 0; r < 4; ++r) {
            store4(chA.os.history + 4 * r, lo4(rows[r]));
            store4(chB.os.history + 4 * r, hi4(rows[r]));
        }
    } else {
        // A lone channel's oversampler as a local too: the output stores cannot alias it, so its
        // history need not go through the channel's memory every frame.
        OV::DSP::AmpTables::Oversampler4x lone = chA.os;
        for (int n = 0; n < count; ++n)
            frameW<Ramp, F>(k, k8, q, q8, s, stateA, wide, V, inc, lone, inA[n], outA[n]);
        chA.os = lone;
    }
    if constexpr (Z)
        storeWide(wide, stateA, stateB);
    unstateW(s, stateA, stateB);
}

#undef TOLMAR_LANES
