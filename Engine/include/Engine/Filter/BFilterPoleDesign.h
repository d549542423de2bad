#pragma once
// BFilterPoleDesign: what every pole filter shares in its design. A fixed Butterworth low-pass
// prototype at 1 radian per sample is moved to the wanted cutoff by an all-pass substitution
// (low-pass to low-pass: z^-1 -> (z^-1 - a) / (1 - a z^-1); low-pass to high-pass:
// z^-1 -> -(z^-1 + a) / (1 + a z^-1)); resonance scales the prototype's feedback before the
// substitution. The trigonometry of the substitution comes from truncated series, so a design at
// a control step calls no library transcendental. Stateless; callable from any thread.

#include "Core/BSIMDFeatures.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Filter/BFilterBase.h"
#include "Engine/Filter/BFilterHistory.h"

#include <algorithm>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Empty mix-in of the filters built from two-pole sections; it carries no data and no virtual
// operations, only the family the class belongs to.
template <typename T>
class BFilterChebychev {};

// One transformed two-pole section before normalisation: feedback P (of z^-1) and Q (of z^-2) in
// the sense of BZCoef2Pole's c1 and c2, and the numerator S0..S2 of the low-pass form. T = float
// rounds every value to single precision; the band reject keeps them in double.
template <typename T>
struct BPoleSection {
    T P = 0, Q = 0, S0 = 0, S1 = 0, S2 = 0;

    double FeedbackSum() const { return static_cast<double>(P) + static_cast<double>(Q); }
    double NumeratorSum() const { return static_cast<double>(S0) + static_cast<double>(S1) + static_cast<double>(S2); }
};

// Resonance factors of one prototype section: c1' = c1 (1 + r1 m), c2' = c2 (1 + r2 m).
struct BPoleResonance {
    double r1 = 0.0, r2 = 0.0;
};

struct BFilterPoleDesign {
    // Channel slots of every filter's state; no filter has more channels.
    static constexpr int kChannelSlots = 16;
    // Ranges of at least this many frames run four channels per vector pass when SSE is present.
    static constexpr int kSIMDMinFrames = 32;

    // Whether [first, first + count) is a non-empty range inside one block; the loops skip others.
    static bool RangeValid(int first, int count) noexcept
    {
        return first >= 0 && count > 0 && first + count <= EngineConfig::kMaxBlockFrames;
    }
    // Whether a range of count frames takes the four-lane pass (SSE builds only).
    static bool VectorPass(int count) noexcept { return count >= kSIMDMinFrames && BSIMDFeatures::ssePresent; }

    // One two-pole section, b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2 summed in this order, in the wider
    // of the coefficient and the value types.
    template <typename K, typename V>
    static auto Section(const BZCoef2Pole<K>& k, V x, V x1, V x2, V y1, V y2) noexcept
    {
        return k.b0 * x + k.b1 * x1 + k.b2 * x2 + k.c1 * y1 + k.c2 * y2;
    }

    // Prototypes (bilinear Butterworth low-pass at 1 radian per sample, prewarped with tan 0.5).
    // The one-pole prototype is not normalised; every design normalises its result.
    static constexpr BZCoef1Pole kOnePole{0.26187152f, 0.26187152f, 0.29340801f};
    static constexpr BZCoef2Pole<float> kTwoPole{0.28820994f, 0.14410497f, 0.67749089f, -0.25391075f, 0.14410497f};
    static constexpr BZCoef2Pole<float> kFourPole[2] = {
        {0.25863233f, 0.12931617f, 0.6079632f, -0.12522784f, 0.12931617f},  // Q 0.5412
        {0.3477245f, 0.17386225f, 0.81739086f, -0.51283985f, 0.17386225f}}; // Q 1.3066
    // The band reject's copy of the four-pole prototype, in double precision.
    static constexpr BZCoef2Pole<double> kFourPoleDouble[2] = {
        {0.25863231984180096, 0.12931615992090048, 0.6079631921863335, -0.12522783186993536, 0.12931615992090048},
        {0.3477244940850898, 0.1738622470425449, 0.8173908564662743, -0.5128398446364538, 0.1738622470425449}};
    static constexpr BZCoef2Pole<float> kSixPole[3] = {
        {0.25358453f, 0.12679227f, 0.59609747f, -0.10326654f, 0.12679227f},  // Q 0.5176
        {0.28820994f, 0.14410497f, 0.67749089f, -0.25391075f, 0.14410497f},  // Q 0.7071
        {0.3774856f, 0.1887428f, 0.88734984f, -0.64232099f, 0.1887428f}};    // Q 1.9319

    static constexpr BPoleResonance kTwoPoleResonance{0.0, 2.687};
    static constexpr BPoleResonance kFourPoleResonance[2] = {{0.647, 6.294}, {0.3, 0.796}};
    static constexpr BPoleResonance kSixPoleResonance[3] = {{0.771, 7.786}, {0.572, 2.388}, {0.149, 0.473}};

    // x - x^3/6 + x^5/120 - x^7/5040 in single precision; 0 when |x| < 1e-4.
    static float sinSeries(float x) noexcept;
    // 1 - x^2/2 + x^4/24 - x^6/720 in single precision; 1 when |x| < 1e-4.
    static float cosSeries(float x) noexcept;

    // Substitution parameter of a section for the designed angle w (pi f / fs, class factor
    // applied). The factors tune the series' error at the top of the range.
    static double LowPassAlpha(float w) noexcept;
    static double HighPassAlpha(float w) noexcept;

    // Resonance amount m = clamp(1 - (1 - q)^2, 0, 1) of a unity Q.
    static double ResonanceAmount(float q) noexcept;

    // The one-pole prototype moved by alpha, normalised to unit gain at z = 1 (low-pass) or
    // z = -1 (high-pass). Double arithmetic, rounded to float.
    static BZCoef1Pole TransformOnePole(const BZCoef1Pole& proto, double alpha, bool highPass) noexcept;

    // The two-pole prototype with its resonance applied (m from ResonanceAmount) and moved by
    // alpha; double arithmetic, each result rounded to T.
    template <typename T>
    static BPoleSection<T> TransformTwoPole(const BZCoef2Pole<T>& proto, const BPoleResonance& res, double m,
                                            double alpha) noexcept;
    // The section's coefficient record with its numerator times scale: low-pass c1 = P, c2 = Q,
    // numerator S0, S1, S2; high-pass c1 = -P, c2 = Q, numerator S0, -S1, S2.
    template <typename T>
    static BZCoef2Pole<T> LowPassCoefs(const BPoleSection<T>& s, double scale) noexcept;
    template <typename T>
    static BZCoef2Pole<T> HighPassCoefs(const BPoleSection<T>& s, double scale) noexcept;
    // The transformed section normalised on its own to gain at its pass end (z = 1 for the
    // low-pass, z = -1 for the high-pass): numerator scale gain x (1 - (P + Q)) / (S0 + S1 + S2).
    // An empty numerator (a zero angle) leaves the section silent rather than dividing by 0.
    template <typename T>
    static BZCoef2Pole<T> NormalisedSection(const BZCoef2Pole<T>& proto, const BPoleResonance& res, double m,
                                            double alpha, double gain, bool highPass) noexcept;

    // Soft limit between cascaded sections: v inside [-1, 1], else the excess times slope.
    // Written as s + (v - s) slope with s = v clamped, so the four-lane form below gives the
    // same bits.
    static float limit(float v, float slope) noexcept
    {
        const float s = std::min(std::max(v, -1.0f), 1.0f);
        return s + (v - s) * slope;
    }
#if defined(__SSE__)
    static __m128 limit(__m128 v, __m128 slope) noexcept
    {
        const __m128 s = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
        return _mm_add_ps(s, _mm_mul_ps(_mm_sub_ps(v, s), slope));
    }
#endif
};

#if defined(__SSE__)
// One two-pole section's coefficients in all four lanes, rounded to float, and the section's sum
// in the scalar Section's order, so each lane gives the scalar loop's bits.
struct BPoleSectionLanes {
    __m128 b0, b1, b2, c1, c2;

    template <typename T>
    explicit BPoleSectionLanes(const BZCoef2Pole<T>& s) noexcept
        : b0(_mm_set1_ps(static_cast<float>(s.b0))), b1(_mm_set1_ps(static_cast<float>(s.b1))),
          b2(_mm_set1_ps(static_cast<float>(s.b2))), c1(_mm_set1_ps(static_cast<float>(s.c1))),
          c2(_mm_set1_ps(static_cast<float>(s.c2)))
    {
    }
    __m128 Run(__m128 x, __m128 x1, __m128 x2, __m128 y1, __m128 y2) const noexcept
    {
        __m128 y = _mm_mul_ps(b0, x);
        y = _mm_add_ps(y, _mm_mul_ps(b1, x1));
        y = _mm_add_ps(y, _mm_mul_ps(b2, x2));
        y = _mm_add_ps(y, _mm_mul_ps(c1, y1));
        return _mm_add_ps(y, _mm_mul_ps(c2, y2));
    }
};
#endif

// The histories of a group of up to four channels staged for a vector pass: row r holds value r
// of each channel, one lane per channel; lanes without a channel stay 0 and are never written back.
template <int R>
struct BPoleHistoryLanes {
    alignas(16) float row[R][4] = {};

    // Channel histories of R values each (in order), or BFilterHistory<R / 2> (inputs, then outputs).
    void Load(const float (*h)[R], int group) noexcept
    {
        for (int l = 0; l < group; ++l)
            for (int r = 0; r < R; ++r)
                row[r][l] = h[l][r];
    }
    void Store(float (*h)[R], int group) const noexcept
    {
        for (int l = 0; l < group; ++l)
            for (int r = 0; r < R; ++r)
                h[l][r] = row[r][l];
    }
    template <int N>
    void Load(const BFilterHistory<N>* h, int group) noexcept
    {
        static_assert(2 * N == R);
        for (int l = 0; l < group; ++l)
            for (int i = 0; i < N; ++i) {
                row[i][l] = h[l].in[i];
                row[N + i][l] = h[l].out[i];
            }
    }
    template <int N>
    void Store(BFilterHistory<N>* h, int group) const noexcept
    {
        static_assert(2 * N == R);
        for (int l = 0; l < group; ++l)
            for (int i = 0; i < N; ++i) {
                h[l].in[i] = row[i][l];
                h[l].out[i] = row[N + i][l];
            }
    }
#if defined(__SSE__)
    __m128 Get(int r) const noexcept { return _mm_load_ps(row[r]); }
    void Set(int r, __m128 v) noexcept { _mm_store_ps(row[r], v); }
#endif
};

#if defined(__SSE__)
// The frame of every pole filter's four-lane pass: for each group of up to four of `channels`
// channels, the inputs interleaved into data.auxInterleave and the group's histories (R values
// each) staged into lanes; run(lanes, aux, count) then filters the frames in place, and the
// histories and outputs are written back. run is a lambda called once per group; it sets up its
// coefficients itself, since values it reached through its captures could not stay in registers
// across the vector stores (which may alias anything). Always inlined, so that the kernel is
// compiled within its filter's pass as before.
template <int R, typename Data, typename History, typename Run>
[[gnu::always_inline]] inline void BPoleLaneGroups(const BFilterBase& filter, Data& data, History* history, int channels, int first, int count,
                     bool write, Run&& run)
{
    for (int c0 = 0; c0 < channels; c0 += 4) {
        const int group = std::min(4, channels - c0);
        filter.CopySrcToAuxBuf_SSE(data, c0, group, count, first);
        BPoleHistoryLanes<R> lanes;
        lanes.Load(history + c0, group);
        run(lanes, data.auxInterleave, count);
        lanes.Store(history + c0, group);
        filter.CopyAuxToDestBuf_SSE(data, c0, group, count, first, write);
    }
}
#endif

// Two sections fed by the same input and summed, over channels of eight history values: 0 and 1
// hold the inputs, Y and Y + 1 the first section's outputs, U and U + 1 the second section's copy
// of the inputs, 6 and 7 its outputs. Each sum is rounded to float per sample, whatever the
// coefficients' precision K.
template <int Y, int U, typename K>
inline void BPoleParallelScalar(const BZCoef2Pole<K> s1, const BZCoef2Pole<K> s2, float* const* srcBuf,
                                float* const* dstBuf, float (*history)[8], int channels, int first, int count,
                                bool write) noexcept
{
    for (int c = 0; c < channels; ++c) {
        const float* src = srcBuf[c];
        float* dst = dstBuf[c];
        if (src == nullptr || dst == nullptr)
            continue;
        float* h = history[c];
        float x1 = h[0], x2 = h[1], y1 = h[Y], y2 = h[Y + 1], u1 = h[U], u2 = h[U + 1], z1 = h[6], z2 = h[7];
        for (int n = first; n < first + count; ++n) {
            const float x = src[n];
            const float y = static_cast<float>(BFilterPoleDesign::Section(s1, x, x1, x2, y1, y2));
            const float z = static_cast<float>(BFilterPoleDesign::Section(s2, x, u1, u2, z1, z2));
            x2 = x1;
            x1 = x;
            u2 = u1;
            u1 = x;
            y2 = y1;
            y1 = y;
            z2 = z1;
            z1 = z;
            const float out = y + z;
            dst[n] = write ? out : dst[n] + out;
        }
        h[0] = x1, h[1] = x2, h[Y] = y1, h[Y + 1] = y2, h[U] = u1, h[U + 1] = u2, h[6] = z1, h[7] = z2;
    }
}

#if defined(__SSE__)
// The four-lane form of BPoleParallelScalar for one lane group, with the same history rows; the
// coefficients are rounded to float.
template <int Y, int U>
[[gnu::always_inline]] inline void BPoleParallelLanes(const BPoleSectionLanes k1, const BPoleSectionLanes k2,
                                                      BPoleHistoryLanes<8>& lane, float* scratch, int frames) noexcept
{
    __m128 x1 = lane.Get(0), x2 = lane.Get(1), y1 = lane.Get(Y), y2 = lane.Get(Y + 1);
    __m128 u1 = lane.Get(U), u2 = lane.Get(U + 1), z1 = lane.Get(6), z2 = lane.Get(7);
    for (int n = 0; n < frames; ++n) {
        const __m128 x = _mm_load_ps(scratch + 4 * n);
        const __m128 y = k1.Run(x, x1, x2, y1, y2);
        const __m128 z = k2.Run(x, u1, u2, z1, z2);
        x2 = x1;
        x1 = x;
        u2 = u1;
        u1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
        _mm_store_ps(scratch + 4 * n, _mm_add_ps(y, z));
    }
    lane.Set(0, x1), lane.Set(1, x2), lane.Set(Y, y1), lane.Set(Y + 1, y2);
    lane.Set(U, u1), lane.Set(U + 1, u2), lane.Set(6, z1), lane.Set(7, z2);
}
#endif

template <typename T>
BPoleSection<T> BFilterPoleDesign::TransformTwoPole(const BZCoef2Pole<T>& proto, const BPoleResonance& res, double m,
                                                    double alpha) noexcept
{
    const double b0 = proto.b0, b1 = proto.b1, b2 = proto.b2;
    const double c1 = static_cast<double>(proto.c1) * (1.0 + res.r1 * m);
    const double c2 = static_cast<double>(proto.c2) * (1.0 + res.r2 * m);
    const double a = alpha;
    const double aa = alpha * alpha;
    const double d = 1.0 / (1.0 + c1 * a - c2 * aa);
    BPoleSection<T> s;
    s.P = static_cast<T>((c1 * aa + 2.0 * a + c1 - 2.0 * a * c2) * d);
    s.Q = static_cast<T>((-aa - c1 * a + c2) * d);
    s.S0 = static_cast<T>((b0 - a * b1 + aa * b2) * d);
    s.S1 = static_cast<T>((b1 - 2.0 * a * b0 + aa * b1 - 2.0 * a * b2) * d);
    s.S2 = static_cast<T>((aa * b0 - a * b1 + b2) * d);
    return s;
}

template <typename T>
BZCoef2Pole<T> BFilterPoleDesign::LowPassCoefs(const BPoleSection<T>& s, double scale) noexcept
{
    BZCoef2Pole<T> c;
    c.b0 = static_cast<T>(s.S0 * scale);
    c.b1 = static_cast<T>(s.S1 * scale);
    c.b2 = static_cast<T>(s.S2 * scale);
    c.c1 = s.P;
    c.c2 = s.Q;
    return c;
}

template <typename T>
BZCoef2Pole<T> BFilterPoleDesign::HighPassCoefs(const BPoleSection<T>& s, double scale) noexcept
{
    BZCoef2Pole<T> c;
    c.b0 = static_cast<T>(s.S0 * scale);
    c.b1 = static_cast<T>(-(s.S1 * scale));
    c.b2 = static_cast<T>(s.S2 * scale);
    c.c1 = -s.P;
    c.c2 = s.Q;
    return c;
}

template <typename T>
BZCoef2Pole<T> BFilterPoleDesign::NormalisedSection(const BZCoef2Pole<T>& proto, const BPoleResonance& res, double m,
                                                    double alpha, double gain, bool highPass) noexcept
{
    const BPoleSection<T> t = TransformTwoPole(proto, res, m, alpha);
    const double f = t.NumeratorSum() != 0.0 ? gain * (1.0 - t.FeedbackSum()) / t.NumeratorSum() : 0.0;
    return highPass ? HighPassCoefs(t, f) : LowPassCoefs(t, f);
}
