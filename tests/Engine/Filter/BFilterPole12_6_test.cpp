// The shared pole design, and the one-, two- and six-pole filters run over real buffers: sine
// responses against the transfer functions that the design formulas give (derived here, not read
// from the filters), the filters' own magnitude responses, the four-lane path against the scalar
// one, design skipping, signal detection and long runs at the extremes.
#include "Engine/Filter/BFilter1Pole.h"
#include "Engine/Filter/BFilter2Pole.h"
#include "Engine/Filter/BFilter6Pole.h"
#include "Engine/Filter/BFilterHistory.h"
#include "Engine/Filter/BFilterPoleDesign.h"
#include "platform/RealtimeScope.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace {

using tessora::test::zMagnitude;
using D = BFilterPoleDesign;

// |H| of a one-pole section at angle w (radians per sample).
double onePoleMag(const BZCoef1Pole& c, double w)
{
    const std::complex<double> zi = std::polar(1.0, -w);
    return std::abs((double(c.b0) + double(c.b1) * zi) / (1.0 - double(c.c1) * zi));
}

template <typename T>
double twoPoleMag(const BZCoef2Pole<T>& c, double w)
{
    const std::complex<double> zi = std::polar(1.0, -w);
    return std::abs((double(c.b0) + double(c.b1) * zi + double(c.b2) * zi * zi) /
                    (1.0 - double(c.c1) * zi - double(c.c2) * zi * zi));
}

// The angle the substitution z^-1 -> (z^-1 - a) / (1 - a z^-1) takes w to (the high-pass
// substitution is the same one followed by z -> -z).
double mappedAngle(double w, double a, bool highPass)
{
    const std::complex<double> zi = std::polar(1.0, -w);
    std::complex<double> m = (zi - a) / (1.0 - a * zi);
    if (highPass)
        m = -(zi + a) / (1.0 + a * zi);
    return -std::arg(m);
}

TEST(BFilterPoleDesign, SeriesFollowSineAndCosineOverTheDesignRange) {
    // The error is the first omitted term (x^9/9!, x^8/8!) and single-precision rounding.
    for (float x = -1.1f; x <= 2.1f; x += 0.05f) {
        const double ax = std::fabs(x);
        EXPECT_NEAR(D::sinSeries(x), std::sin(x), 1.1 * std::pow(ax, 9) / 362880.0 + 1e-6) << x;
        EXPECT_NEAR(D::cosSeries(x), std::cos(x), 1.1 * std::pow(ax, 8) / 40320.0 + 1e-6) << x;
    }
    EXPECT_EQ(D::sinSeries(5e-5f), 0.0f);
    EXPECT_EQ(D::cosSeries(-5e-5f), 1.0f);
}

TEST(BFilterPoleDesign, LimitPassesTheUnitRangeAndScalesTheExcess) {
    struct Case {
        float v, slope, expected;
    } cases[] = {{0.5f, 0.6f, 0.5f},  {1.0f, 0.6f, 1.0f},   {-1.0f, 0.6f, -1.0f}, {2.0f, 0.6f, 1.6f},
                 {-3.0f, 0.7f, -2.4f}, {1.5f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(D::limit(c.v, c.slope), c.expected) << c.v;
#if defined(__SSE__)
        float lanes[4];
        _mm_storeu_ps(lanes, D::limit(_mm_set1_ps(c.v), _mm_set1_ps(c.slope)));
        EXPECT_EQ(lanes[0], D::limit(c.v, c.slope));
#endif
    }
}

TEST(BFilterPoleDesign, ResonanceAmountIsClampedParabola) {
    EXPECT_EQ(D::ResonanceAmount(0.0f), 0.0);
    EXPECT_EQ(D::ResonanceAmount(1.0f), 1.0);
    EXPECT_NEAR(D::ResonanceAmount(0.5f), 0.75, 1e-12);
    EXPECT_EQ(D::ResonanceAmount(2.5f), 0.0);
    EXPECT_EQ(D::ResonanceAmount(-1.0f), 0.0);
}

// The substitution is all-pass: the moved section at w answers what the prototype answers at the
// mapped angle. This holds for any correct P, Q, S0..S2 and fails for a wrong sign or term.
TEST(BFilterPoleDesign, SubstitutionMovesThePrototypeResponse) {
    for (float w : {0.01f, 0.2f, 0.9f, 1.4f}) {
        for (bool highPass : {false, true}) {
            const double a = highPass ? D::HighPassAlpha(w) : D::LowPassAlpha(w);
            for (double m : {0.0, 0.6, 1.0}) {
                const BPoleSection<double> s =
                    D::TransformTwoPole(D::kFourPoleDouble[1], D::kFourPoleResonance[1], m, a);
                const BZCoef2Pole<double> moved = highPass ? D::HighPassCoefs(s, 1.0) : D::LowPassCoefs(s, 1.0);
                BZCoef2Pole<double> proto = D::kFourPoleDouble[1];
                proto.c1 *= 1.0 + D::kFourPoleResonance[1].r1 * m;
                proto.c2 *= 1.0 + D::kFourPoleResonance[1].r2 * m;
                for (double wt : {0.003, 0.1, 0.7, 2.0, 3.0})
                    EXPECT_NEAR(twoPoleMag(moved, wt), twoPoleMag(proto, mappedAngle(wt, a, highPass)),
                                1e-9 * (1.0 + twoPoleMag(proto, std::fabs(mappedAngle(wt, a, highPass)))))
                        << "w " << w << " hp " << highPass << " m " << m << " at " << wt;
            }
            const BZCoef1Pole one = D::TransformOnePole(D::kOnePole, a, highPass);
            // Normalised to unit gain at z = 1 (low-pass) or z = -1 (high-pass).
            EXPECT_NEAR(onePoleMag(one, highPass ? M_PI : 0.0), 1.0, 1e-5);
            const double protoGain = (2.0 * D::kOnePole.b0) / (1.0 - D::kOnePole.c1);
            for (double wt : {0.01, 0.5, 2.5})
                EXPECT_NEAR(onePoleMag(one, wt),
                            onePoleMag(D::kOnePole, mappedAngle(wt, a, highPass)) / protoGain, 1e-5);
        }
    }
}

// The low-pass parameter puts the prototype's 1 radian at (close to) the designed angle, which is
// what the tuning factors are for.
TEST(BFilterPoleDesign, AlphaMapsOneRadianToTheDesignedAngle) {
    for (float w : {0.005f, 0.05f, 0.3f, 0.8f, 1.2f}) {
        EXPECT_NEAR(std::fabs(mappedAngle(2.0 * w, D::LowPassAlpha(w), false)), 1.0, 2e-3 + 2e-3 * w) << w;
        EXPECT_NEAR(std::fabs(mappedAngle(2.0 * w, D::HighPassAlpha(w), true)), 1.0, 4e-3 + 4e-3 * w) << w;
    }
}

} // namespace

namespace {

TEST(BFilterHistory, ContainsSignalAboveTwoToTheMinusTwenty) {
    struct Case {
        bool input;
        int index;
        float value;
        bool expected;
    } cases[] = {{false, 5, 1e-6f, true}, {false, 5, 9e-7f, false}, {true, 0, -1e-6f, true},
                 {true, 3, 9e-7f, false}, {false, 0, -2e-3f, true}};
    for (const Case& c : cases) {
        BFilterHistory<6> h;
        EXPECT_FALSE(h.ContainsSignal());
        (c.input ? h.in : h.out)[c.index] = c.value;
        EXPECT_EQ(h.ContainsSignal(), c.expected) << c.input << " " << c.index << " " << c.value;
        h.Clear();
        EXPECT_FALSE(h.ContainsSignal());
    }
}

} // namespace

namespace {

using tessora::test::FilterRig;
using tessora::test::SimdScope;
using tessora::test::measureSineGain;
using tessora::test::polyMul;
using Poly = std::vector<double>;

// ---- the design derived here from the formulas, in double -------------------------------------

double sinS(double x) { return std::fabs(x) < 1e-4 ? 0.0 : x - x * x * x / 6 + std::pow(x, 5) / 120 - std::pow(x, 7) / 5040; }
double cosS(double x) { return std::fabs(x) < 1e-4 ? 1.0 : 1 - x * x / 2 + std::pow(x, 4) / 24 - std::pow(x, 6) / 720; }
double alphaLP(double w) { const double v = w * 0.9987809049669; return sinS(0.5 - v) / sinS(0.5 + v); }
double alphaHP(double w) { const double v = w * 0.99713317384107; return -cosS(0.5 + v) / cosS(v - 0.5); }

Poly polyPow(const Poly& p, int n)
{
    Poly r{1.0};
    for (int i = 0; i < n; ++i)
        r = polyMul(r, p);
    return r;
}

Poly polyAdd(const Poly& a, const Poly& b)
{
    Poly r(std::max(a.size(), b.size()), 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        r[i] += a[i];
    for (size_t i = 0; i < b.size(); ++i)
        r[i] += b[i];
    return r;
}

double evalAt(const Poly& p, double z1) // p(z^-1 = z1)
{
    double v = 0.0, x = 1.0;
    for (double c : p) {
        v += c * x;
        x *= z1;
    }
    return v;
}

// A polynomial in z^-1 of degree n with z^-1 replaced by the all-pass map, times the map's
// denominator to the n: low-pass (z^-1 - a) / (1 - a z^-1), high-pass -(z^-1 + a) / (1 + a z^-1).
Poly substitute(const Poly& p, int n, double a, bool highPass)
{
    const Poly top = highPass ? Poly{-a, -1.0} : Poly{-a, 1.0};
    const Poly bottom = highPass ? Poly{1.0, a} : Poly{1.0, -a};
    Poly r{0.0};
    for (int k = 0; k <= n; ++k) {
        const double c = k < static_cast<int>(p.size()) ? p[k] : 0.0;
        Poly term = polyMul(polyPow(top, k), polyPow(bottom, n - k));
        for (double& t : term)
            t *= c;
        r = polyAdd(r, term);
    }
    return r;
}

struct Rational {
    Poly num, den; // in powers of z^-1, den[0] = 1
    double magnitude(double hz, double fs) const { return tessora::test::zMagnitude(num, den, hz, fs); }
};

Rational moveSection(const Poly& num, const Poly& den, double a, bool highPass)
{
    const int n = static_cast<int>(den.size()) - 1;
    Rational r{substitute(num, n, a, highPass), substitute(den, n, a, highPass)};
    const double d0 = r.den[0];
    for (double& v : r.num)
        v /= d0;
    for (double& v : r.den)
        v /= d0;
    return r;
}

Rational cascade(const Rational& a, const Rational& b) { return {polyMul(a.num, b.num), polyMul(a.den, b.den)}; }

void scaleNum(Rational& r, double k)
{
    for (double& v : r.num)
        v *= k;
}

enum class Kind { LP1, HP1, BP2, LP2, HP2, LP6 };

const char* kindName(Kind k)
{
    static const char* names[] = {"1-pole LP", "1-pole HP", "2-pole BP", "2-pole LP", "2-pole HP", "6-pole LP"};
    return names[static_cast<int>(k)];
}

// The prototypes and resonance factors as the design table gives them.
const Poly kOnePoleNum{0.26187152, 0.26187152}, kOnePoleDen{1.0, -0.29340801};
struct ProtoRow {
    double b0, b1, b2, c1, c2, r1, r2;
};
const ProtoRow kTwoPoleRow{0.14410497, 0.28820994, 0.14410497, 0.67749089, -0.25391075, 0.0, 2.687};
const ProtoRow kSixPoleRows[3] = {{0.12679227, 0.25358453, 0.12679227, 0.59609747, -0.10326654, 0.771, 7.786},
                                  {0.14410497, 0.28820994, 0.14410497, 0.67749089, -0.25391075, 0.572, 2.388},
                                  {0.1887428, 0.3774856, 0.1887428, 0.88734984, -0.64232099, 0.149, 0.473}};

Rational resonantSection(const ProtoRow& p, double m, double a, bool highPass)
{
    return moveSection({p.b0, p.b1, p.b2}, {1.0, -p.c1 * (1 + p.r1 * m), -p.c2 * (1 + p.r2 * m)}, a, highPass);
}

// Expected response of a class at unity cutoff u, unity q, for the class's angle w0 (the cutoff
// law of the filter base) -- the output gain folded into the numerator.
Rational expectedDesign(Kind kind, double w0, double q)
{
    const double m = std::clamp(1 - (1 - q) * (1 - q), 0.0, 1.0);
    switch (kind) {
    case Kind::LP1:
    case Kind::HP1: {
        const bool hp = kind == Kind::HP1;
        const double w = w0 * (hp ? 0.82f : 0.99f);
        Rational r = moveSection(kOnePoleNum, kOnePoleDen, hp ? alphaHP(w) : alphaLP(w), hp);
        const double z = hp ? -1.0 : 1.0;
        scaleNum(r, evalAt(r.den, z) / evalAt(r.num, z));
        return r;
    }
    case Kind::BP2: {
        const double w = w0 * 0.82f;
        Rational lo = moveSection(kOnePoleNum, kOnePoleDen, alphaLP(w), false);
        Rational hi = moveSection(kOnePoleNum, kOnePoleDen, alphaHP(w) * 0.99, true);
        scaleNum(lo, evalAt(lo.den, 1.0) / evalAt(lo.num, 1.0));
        scaleNum(hi, evalAt(hi.den, -1.0) / evalAt(hi.num, -1.0));
        return cascade(lo, hi);
    }
    case Kind::LP2:
    case Kind::HP2: {
        const bool hp = kind == Kind::HP2;
        const double w = w0 * (hp ? 0.92f : 0.99f);
        Rational r = resonantSection(kTwoPoleRow, m, hp ? alphaHP(w) : alphaLP(w), hp);
        const double g = 0.45 + 0.55 * (1 - m);
        const double z = hp ? -1.0 : 1.0;
        scaleNum(r, g * evalAt(r.den, z) / evalAt(r.num, z));
        return r;
    }
    case Kind::LP6: {
        const double w = w0 * 0.99f;
        Rational s[3];
        double feedback = 0.0, numerator = 0.0;
        for (int k = 0; k < 3; ++k) {
            s[k] = resonantSection(kSixPoleRows[k], m, alphaLP(w), false);
            feedback += -s[k].den[1] - s[k].den[2];
            numerator += s[k].num[0] + s[k].num[1] + s[k].num[2];
        }
        const double g = 0.45 + 0.55 * (1 - m * m);
        const double f = g * (3 - feedback) / numerator; // one factor on every section
        Rational r = cascade(cascade(s[0], s[1]), s[2]);
        scaleNum(r, f * f * f * (0.75 + 0.25 * (1 - m * m)));
        return r;
    }
    }
    return {};
}

// ---- running the classes ------------------------------------------------------------------------

// One rig of any class behind a common face, so that one table drives every class.
struct AnyPole {
    virtual ~AnyPole() = default;
    virtual BFilterBase_MF& filter() = 0;
    virtual std::vector<std::vector<float>>& src() = 0;
    virtual std::vector<std::vector<float>>& dst() = 0;
    virtual BProcessData& data() = 0;
    virtual void run(int frames, bool write = true) = 0;
    virtual std::function<void(const float*, float*, int)> processor(int block) = 0;
};

template <typename F>
struct PoleRig : AnyPole {
    PoleRig(int channels, float fs) : rig(channels, fs) {}
    BFilterBase_MF& filter() override { return rig.filter; }
    std::vector<std::vector<float>>& src() override { return rig.src; }
    std::vector<std::vector<float>>& dst() override { return rig.dst; }
    BProcessData& data() override { return *rig.data; }
    void run(int frames, bool write) override { rig.run(frames, write); }
    std::function<void(const float*, float*, int)> processor(int block) override { return rig.processor(block); }
    FilterRig<F> rig;
};

std::unique_ptr<AnyPole> makeRig(Kind kind, int channels = 1, float fs = 44100.0f)
{
    switch (kind) {
    case Kind::LP1: return std::make_unique<PoleRig<BFilter1PoleLP>>(channels, fs);
    case Kind::HP1: return std::make_unique<PoleRig<BFilter1PoleHP>>(channels, fs);
    case Kind::BP2: return std::make_unique<PoleRig<BFilter2PoleBP>>(channels, fs);
    case Kind::LP2: return std::make_unique<PoleRig<BFilter2PoleLP>>(channels, fs);
    case Kind::HP2: return std::make_unique<PoleRig<BFilter2PoleHP>>(channels, fs);
    case Kind::LP6: return std::make_unique<PoleRig<BFilter6PoleLP>>(channels, fs);
    }
    return nullptr;
}

constexpr Kind kAllKinds[] = {Kind::LP1, Kind::HP1, Kind::BP2, Kind::LP2, Kind::HP2, Kind::LP6};

// Runs a sine at -40 dB so the cascade's limiting stays out of the way; the gain is scaled back.
double sineGain(AnyPole& rig, double fs, double hz)
{
    auto proc = rig.processor(512);
    return measureSineGain(
        [&](const float* in, float* out, int n) {
            std::vector<float> low(in, in + n);
            for (float& v : low)
                v *= 0.01f;
            proc(low.data(), out, n);
            for (int i = 0; i < n; ++i)
                out[i] *= 100.0f;
        },
        fs, hz);
}

struct DesignPoint {
    float u, q, fs;
};
constexpr DesignPoint kDesignPoints[] = {
    {0.25f, 0.0f, 44100.0f}, {0.55f, 0.6f, 44100.0f}, {0.8f, 1.0f, 44100.0f}, {0.45f, 1.0f, 96000.0f}};

TEST(BFilterPole, SineResponsesFollowTheDesignedTransferFunction) {
    SimdScope sse(true);
    for (Kind kind : kAllKinds) {
        for (const DesignPoint& p : kDesignPoints) {
            auto rig = makeRig(kind, 2, p.fs);
            rig->filter().SetCutoffUnity(p.u);
            rig->filter().SetQUnity(p.q);
            const Rational want = expectedDesign(kind, rig->filter().UnityToCutoffAngle(p.u), p.q);
            const double fc = rig->filter().UnityToCutoffHz(p.u, 0.99f, 1.0f);
            for (double hz : {0.3 * fc, 0.9 * fc, fc * 1.1, 2.5 * fc, 150.0, 3000.0}) {
                if (hz > 0.45 * p.fs)
                    continue;
                const double expected = want.magnitude(hz, p.fs);
                const double measured = sineGain(*rig, p.fs, hz);
                EXPECT_NEAR(measured, expected, 5e-3 * expected + 2e-5)
                    << kindName(kind) << " u " << p.u << " q " << p.q << " fs " << p.fs << " at " << hz << " Hz";
            }
        }
    }
}

TEST(BFilterPole, MagnitudeResponseMatchesTheDesignOnTheDisplayGrid) {
    constexpr int kCount = 96;
    for (Kind kind : kAllKinds) {
        for (const DesignPoint& p : kDesignPoints) {
            auto rig = makeRig(kind, 1, p.fs);
            rig->filter().SetFilterInt(p.u, p.q);
            const Rational want = expectedDesign(kind, rig->filter().UnityToCutoffAngle(p.u), p.q);
            std::vector<double> out(kCount, -1.0);
            rig->filter().GetMagnitudeResponse(out.data(), kCount);
            for (int i = 0; i < kCount; ++i) {
                // The grid reads the unit circle as if the rate were 44100.27 Hz.
                const double expected = want.magnitude(tessora::test::displayGridHz(i, kCount), 44100.27402);
                ASSERT_NEAR(out[i], expected, 2e-3 * expected + 1e-7) << kindName(kind) << " u " << p.u << " q "
                                                                      << p.q << " fs " << p.fs << " point " << i;
            }
        }
    }
}

} // namespace

namespace {

// Pass-band gains the normalisation fixes, observed on the running filter: a constant input for
// z = 1, an alternating one for z = -1.
TEST(BFilterPole, NormalisedGainsAtTheBandEdges) {
    struct Case {
        Kind kind;
        float u, q;
        bool nyquist;
        double gain;
    } cases[] = {
        {Kind::LP1, 0.5f, 0.0f, false, 1.0}, {Kind::LP1, 0.1f, 1.0f, false, 1.0}, {Kind::HP1, 0.5f, 0.0f, true, 1.0},
        {Kind::LP2, 0.5f, 0.0f, false, 1.0}, {Kind::LP2, 0.3f, 1.0f, false, 0.45}, {Kind::HP2, 0.5f, 0.0f, true, 1.0},
        {Kind::HP2, 0.7f, 1.0f, true, 0.45}, {Kind::LP6, 0.5f, 0.0f, false, 1.0},
    };
    for (const Case& c : cases) {
        auto rig = makeRig(c.kind);
        rig->filter().SetCutoffUnity(c.u);
        rig->filter().SetQUnity(c.q);
        float last = 0.0f;
        for (int block = 0; block < 60; ++block) {
            for (int n = 0; n < 512; ++n)
                rig->src()[0][n] = c.nyquist && (n & 1) ? -0.01f : 0.01f;
            rig->run(512);
            last = rig->dst()[0][511];
        }
        EXPECT_NEAR(std::fabs(last) / 0.01f, c.gain, 1e-4) << kindName(c.kind) << " u " << c.u << " q " << c.q;
    }
}

// Observes whether a design happened: the designed angle is set by every design, so a poisoned
// angle survives exactly the calls that were skipped.
template <typename F>
struct Probe : F {
    void poison() { this->cutoffAngle = -1.0f; }
    bool poisoned() const { return this->cutoffAngle == -1.0f; }
};

struct AnyProbe {
    virtual ~AnyProbe() = default;
    virtual BFilterBase_MF& filter() = 0;
    virtual void poison() = 0;
    virtual bool poisoned() const = 0;
    virtual void run(int frames) = 0;
};

template <typename F>
struct ProbeRig : AnyProbe {
    BFilterBase_MF& filter() override { return rig.filter; }
    void poison() override { rig.filter.poison(); }
    bool poisoned() const override { return rig.filter.poisoned(); }
    void run(int frames) override { rig.run(frames); }
    FilterRig<Probe<F>> rig{1, 44100.0f};
};

std::unique_ptr<AnyProbe> makeProbe(Kind kind)
{
    switch (kind) {
    case Kind::LP1: return std::make_unique<ProbeRig<BFilter1PoleLP>>();
    case Kind::HP1: return std::make_unique<ProbeRig<BFilter1PoleHP>>();
    case Kind::BP2: return std::make_unique<ProbeRig<BFilter2PoleBP>>();
    case Kind::LP2: return std::make_unique<ProbeRig<BFilter2PoleLP>>();
    case Kind::HP2: return std::make_unique<ProbeRig<BFilter2PoleHP>>();
    case Kind::LP6: return std::make_unique<ProbeRig<BFilter6PoleLP>>();
    }
    return nullptr;
}

bool ignoresQ(Kind k) { return k == Kind::LP1 || k == Kind::HP1 || k == Kind::BP2; }

TEST(BFilterPole, DesignsAreSkippedOnlyForUnchangedInputs) {
    struct Call {
        float du, dq;
        bool designsWithQ, designsWithoutQ; // for the classes that use Q, and those that ignore it
    } calls[] = {
        {5e-7f, 0.0f, false, false}, {0.0f, 5e-7f, false, false}, {0.0f, 1e-3f, true, false},
        {0.0f, 0.5f, true, false},   {1e-3f, 0.0f, true, true},   {-2e-6f, 0.0f, true, true},
    };
    for (Kind kind : kAllKinds) {
        for (const Call& call : calls) {
            auto p = makeProbe(kind);
            p->filter().SetFilterInt(0.5f, 0.25f);
            p->poison();
            p->filter().SetFilterInt(0.5f + call.du, 0.25f + call.dq);
            const bool designs = ignoresQ(kind) ? call.designsWithoutQ : call.designsWithQ;
            EXPECT_EQ(!p->poisoned(), designs) << kindName(kind) << " du " << call.du << " dq " << call.dq;
        }
    }
}

TEST(BFilterPole, SettledBlocksDoNoRedesign) {
    for (Kind kind : kAllKinds) {
        auto p = makeProbe(kind);
        p->filter().SetCutoffUnity(0.6f);
        p->filter().SetQUnity(0.7f);
        p->run(256);
        p->run(256);
        p->poison();
        p->run(256);
        EXPECT_TRUE(p->poisoned()) << kindName(kind) << " unmodulated";
        // A modulation buffer that is not marked constant makes the driver call the design at
        // every step; with the value unchanged each call is skipped.
        std::vector<float> mod(EngineConfig::kMaxBlockFrames / 32, 0.6f);
        p->filter().SetModDataCutoff(mod.data());
        p->run(256);
        p->run(256);
        EXPECT_TRUE(p->poisoned()) << kindName(kind) << " modulated";
        mod.assign(mod.size(), 0.65f);
        p->run(256);
        EXPECT_FALSE(p->poisoned()) << kindName(kind) << " moved";
        p->filter().SetModDataCutoff(nullptr);
        p->filter().SetCutoffUnity(0.65f);
        p->run(256);
        p->poison();
        p->filter().Reset();
        p->run(64);
        EXPECT_FALSE(p->poisoned()) << kindName(kind) << " after reset";
    }
}

// A new rate leaves the unity values alone, so the skip test alone would keep the old angle: the
// next block designs again and the cutoff stays where it was in Hz.
TEST(BFilterPole, RateChangeRedesignsForTheSameCutoffInHz) {
    for (Kind kind : kAllKinds) {
        auto p = makeProbe(kind);
        p->filter().SetCutoffUnity(0.6f);
        p->filter().SetQUnity(0.3f);
        p->run(256);
        const float hz = p->filter().GetCutoffFreq();
        p->filter().UpdateSampleRate(96000.0f);
        p->poison();
        p->run(256);
        EXPECT_FALSE(p->poisoned()) << kindName(kind);
        EXPECT_NEAR(p->filter().GetCutoffFreq(), hz, 1e-3 * hz) << kindName(kind);
        // Reset sets the level-changed mark that a copy's CopyCoefficients consumes.
        p->filter().coefficientsChanged = false;
        p->filter().Reset();
        EXPECT_TRUE(p->filter().coefficientsChanged) << kindName(kind);
    }
}

// The displayed cutoff, its inverse and the two-pole high-pass's extra factor.
TEST(BFilterPole, CutoffDisplayRoundTrips) {
    struct Case {
        Kind kind;
        float g, h;
    } cases[] = {{Kind::LP1, 0.99f, 1.0f}, {Kind::HP1, 0.82f, 1.0f}, {Kind::BP2, 0.82f, 1.0f},
                 {Kind::LP2, 0.99f, 1.0f}, {Kind::HP2, 0.92f, 0.92f}, {Kind::LP6, 0.99f, 1.0f}};
    for (const Case& c : cases) {
        for (float fs : {44100.0f, 96000.0f}) {
            auto rig = makeRig(c.kind, 1, fs);
            for (float u : {0.05f, 0.3f, 0.62f, 0.9f}) {
                rig->filter().SetFilterInt(u, 0.0f);
                const float hz = rig->filter().GetCutoffFreq();
                EXPECT_NEAR(hz, fs * rig->filter().UnityToCutoffAngle(u) * c.g * c.h / M_PI, 1e-4 * hz)
                    << kindName(c.kind) << " u " << u;
                EXPECT_NEAR(rig->filter().GetCuttofDisplay2UnityInt(hz), u, 2e-4) << kindName(c.kind) << " u " << u;
            }
        }
    }
}

std::vector<float> noise(int n, float amplitude, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(gen);
    return v;
}

// Four-lane passes give the scalar loop's bits: same outputs and same state over two blocks, for
// group sizes 1 to 4, the 31/32-frame threshold and both write modes. Loud input at full
// resonance, so the six-pole limiter takes part.
TEST(BFilterPole, VectorPathMatchesScalar) {
    for (Kind kind : {Kind::LP2, Kind::HP2, Kind::LP6}) {
        for (int channels : {1, 3, 5, 16}) {
            for (int frames : {31, 32, 100}) {
                for (bool write : {true, false}) {
                    auto scalar = makeRig(kind, channels);
                    auto vector = makeRig(kind, channels);
                    for (AnyPole* r : {scalar.get(), vector.get()}) {
                        r->filter().SetCutoffUnity(0.5f);
                        r->filter().SetQUnity(1.0f);
                    }
                    for (int block = 0; block < 2; ++block) {
                        for (int c = 0; c < channels; ++c) {
                            const std::vector<float> in = noise(frames, 3.0f, 17u * c + block);
                            for (AnyPole* r : {scalar.get(), vector.get()}) {
                                std::copy(in.begin(), in.end(), r->src()[c].begin());
                                std::fill(r->dst()[c].begin(), r->dst()[c].end(), 0.25f);
                            }
                        }
                        {
                            SimdScope off(false);
                            scalar->run(frames, write);
                        }
                        {
                            SimdScope on(true);
                            vector->run(frames, write);
                        }
                        for (int c = 0; c < channels; ++c)
                            ASSERT_EQ(0, std::memcmp(scalar->dst()[c].data(), vector->dst()[c].data(),
                                                     sizeof(float) * EngineConfig::kMaxBlockFrames))
                                << kindName(kind) << " channels " << channels << " frames " << frames << " write "
                                << write << " block " << block << " channel " << c;
                    }
                }
            }
        }
    }
}

// 31 frames on three channels stay scalar (the staging buffer is not touched); 32 frames run one
// group whose fourth lane is empty and whose fourth channel is not written.
TEST(BFilterPole, ThreeChannelsStageOneGroupFromThirtyTwoFrames) {
    SimdScope on(true);
    for (Kind kind : {Kind::LP2, Kind::HP2, Kind::LP6}) {
        for (int frames : {31, 32}) {
            auto rig = makeRig(kind, 4);
            rig->filter().SetNumChannels(3);
            rig->filter().SetCutoffUnity(0.4f);
            for (int c = 0; c < 4; ++c) {
                const std::vector<float> in = noise(frames, 1.0f, 3u + c);
                std::copy(in.begin(), in.end(), rig->src()[c].begin());
                std::fill(rig->dst()[c].begin(), rig->dst()[c].end(), 7.0f);
            }
            float* aux = rig->data().auxInterleave;
            std::fill(aux, aux + 4 * EngineConfig::kMaxBlockFrames, 9.0f);
            rig->run(frames);
            for (int n = 0; n < frames; ++n) {
                EXPECT_EQ(rig->dst()[3][n], 7.0f) << kindName(kind) << " frames " << frames;
                if (frames == 31) {
                    EXPECT_EQ(aux[4 * n + 3], 9.0f);
                    EXPECT_EQ(aux[4 * n], 9.0f);
                } else {
                    EXPECT_EQ(aux[4 * n + 3], 0.0f);
                    EXPECT_EQ(aux[4 * n + 1], rig->dst()[1][n]);
                }
            }
        }
    }
}

TEST(BFilterPole, SignalDetectionFollowsTheState) {
    for (Kind kind : kAllKinds) {
        auto rig = makeRig(kind, 2);
        rig->filter().SetCutoffUnity(0.5f);
        const std::vector<float> in = noise(256, 0.5f, 5);
        std::copy(in.begin(), in.end(), rig->src()[1].begin());
        rig->run(256);
        EXPECT_TRUE(rig->filter().GetHasSignal()) << kindName(kind);
        // Only the input channels count.
        rig->filter().SetNumChannelsIn(1);
        EXPECT_FALSE(rig->filter().GetHasSignal()) << kindName(kind) << " channel 1 not counted";
        rig->filter().SetNumChannelsIn(2);
        // Silence decays the state below the threshold.
        std::fill(rig->src()[1].begin(), rig->src()[1].end(), 0.0f);
        for (int block = 0; block < 400 && rig->filter().GetHasSignal(); ++block)
            rig->run(256);
        EXPECT_FALSE(rig->filter().GetHasSignal()) << kindName(kind) << " after silence";
        std::copy(in.begin(), in.end(), rig->src()[1].begin());
        rig->run(256);
        ASSERT_TRUE(rig->filter().GetHasSignal());
        rig->filter().Reset();
        EXPECT_FALSE(rig->filter().GetHasSignal()) << kindName(kind) << " after reset";
    }
}

// Ten seconds of loud square wave or noise at full resonance and the ends of the cutoff range stay
// finite and bounded, without allocation on the processing path.
TEST(BFilterPole, ExtremesStayFiniteOverLongLoudRuns) {
    SimdScope on(true);
    struct Case {
        float u;
        float fs;
        bool square;
    } cases[] = {{0.0f, 44100.0f, true}, {1.0f, 44100.0f, true}, {0.0f, 44100.0f, false},
                 {1.0f, 44100.0f, false}, {0.0f, 192000.0f, true}, {1.0f, 22050.0f, false}};
    for (Kind kind : kAllKinds) {
        for (const Case& c : cases) {
            auto rig = makeRig(kind, 2, c.fs);
            rig->filter().SetCutoffUnity(c.u);
            rig->filter().SetQUnity(1.0f);
            const std::vector<float> hiss = noise(512, 4.0f, 11);
            const int blocks = static_cast<int>(10.0f * c.fs / 512);
            float peak = 0.0f;
            bool finite = true;
            platform::RealtimeScope realtime;
            for (int b = 0; b < blocks && finite; ++b) {
                for (int ch = 0; ch < 2; ++ch)
                    for (int n = 0; n < 512; ++n)
                        rig->src()[ch][n] = c.square ? (((b * 512 + n) / 150) & 1 ? 4.0f : -4.0f) : hiss[(n + 97 * b) % 512];
                rig->run(512);
                for (int ch = 0; ch < 2; ++ch)
                    for (int n = 0; n < 512; ++n) {
                        const float v = rig->dst()[ch][n];
                        finite = finite && std::isfinite(v);
                        peak = std::max(peak, std::fabs(v));
                    }
            }
            EXPECT_TRUE(finite) << kindName(kind) << " u " << c.u << " fs " << c.fs;
            EXPECT_LT(peak, 40.0f) << kindName(kind) << " u " << c.u << " fs " << c.fs << " square " << c.square;
        }
    }
}

} // namespace

namespace {

// The write flag: false adds the filtered signal to what the destination holds.
TEST(BFilterPole, AddModeAddsTheSameOutput) {
    for (Kind kind : kAllKinds) {
        for (int frames : {20, 200}) {
            auto writes = makeRig(kind, 2);
            auto adds = makeRig(kind, 2);
            for (AnyPole* r : {writes.get(), adds.get()}) {
                r->filter().SetCutoffUnity(0.45f);
                r->filter().SetQUnity(0.5f);
                for (int c = 0; c < 2; ++c) {
                    const std::vector<float> in = noise(frames, 1.0f, 40u + c);
                    std::copy(in.begin(), in.end(), r->src()[c].begin());
                }
            }
            for (int c = 0; c < 2; ++c)
                std::fill(adds->dst()[c].begin(), adds->dst()[c].end(), 0.5f);
            SimdScope on(true);
            writes->run(frames, true);
            adds->run(frames, false);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < frames; ++n)
                    ASSERT_EQ(adds->dst()[c][n], 0.5f + writes->dst()[c][n]) << kindName(kind) << " frames " << frames;
        }
    }
}

} // namespace
