/*
 * Compares the phaser, Tarvo and vowel filters with reference designs worked out here in double
 * precision. A design function turns cutoff, resonance and, where it matters, sample rate into
 * coefficients, and a magnitude function evaluates those on the unit circle. The tests hold the
 * results against the filters' getters, measured sine gains and display curves. Function templates
 * then run one check over several filter classes: four-lane against scalar loops, adding against
 * writing, loud runs at full resonance, and counted designs. The references repeat the filters'
 * formulas instead of reading them, so a deliberate change to a filter law needs the same change
 * here.
 */
#include "Engine/Filter/BFilterPhaser.h"
#include "Engine/Filter/BFilterTarvo.h"
#include "Engine/Filter/BFilterVowel.h"

#include "PoleTestSupport.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tessora::test;
using cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
// The display grid reads the unit circle as if the sample rate were 44100.27 Hz.
constexpr double kGridRate = 2.0 * 22050.13701546934;

template <typename F>
void designed(FilterRig<F>& rig, float u, float q) {
    // The targets come before Reset, which sets the smoothed cutoff to its target; in the other
    // order the filter would still glide towards u while a gain is being measured. SetFilterInt
    // then designs for exactly these values.
    rig.filter.SetCutoffUnity(u);
    rig.filter.SetQUnity(q);
    rig.filter.Reset();
    rig.filter.SetFilterInt(u, q);
}

// Gain of the rig at hz for a quiet sine (the saturating feedback stays linear).
template <typename F>
double quietGain(FilterRig<F>& rig, double fs, double hz, float amplitude = 0.01f) {
    return measureSineGain(quiet(rig, 256, amplitude), fs, hz, 0.3);
}

// z^-1 on the unit circle at hz. A quarter of the rate gives -j: 11025 Hz at 44100 Hz is an angle
// of -pi/2.
cplx zInv(double hz, double fs) { return std::polar(1.0, -2.0 * kPi * hz / fs); }

// ---- Phaser ----------------------------------------------------------------------------------

// The all-pass coefficient and feedback of the phaser, from the cutoff curve and resonance law.
struct PhaserDesign {
    double a, fb;
};

// The sample rate is no parameter, because the coefficient depends on the cutoff alone. Worked
// example for cutoff 0.5: s = 1.5, P = 4.4775, l = 0.02 + 0.33 * 3.4775 / 18.4125 = 0.0823, so a =
// 0.9177 / 1.0823 = 0.848.
PhaserDesign phaserDesign(double cutoff, double q) {
    const double s = 3.0 * std::clamp(cutoff, 0.0, 1.0);
    double P = 0.0, term = 1.0;
    // Sums the exponential series up to s^6/6!. A library exp would give other values at the top
    // of the range: at s = 3 the sum is 19.4125, while e^3 is about 20.09.
    for (int k = 0; k <= 6; ++k) {
        P += term;
        term *= s / (k + 1);
    }
    // The same truncated series at the largest s. Dividing by it makes l end at 0.35 for cutoff 1;
    // the true e^3 here would leave the end short.
    double pAt3 = 0.0;
    term = 1.0;
    for (int k = 0; k <= 6; ++k) {
        pAt3 += term;
        term *= 3.0 / (k + 1);
    }
    const double l = s < 1e-5 ? 0.02 : 0.02 + 0.33 * (P - 1.0) / (pAt3 - 1.0);
    // Resonance is clamped on both sides before it becomes feedback: -0.5 gives 0, 0.5 gives
    // 0.425, and 2.0 gives 0.85. Staying below 1 keeps the loop stable, since the all-pass chain
    // itself has unit gain.
    return {(1.0 - l) / (1.0 + l), q < 0.0 ? 0.0 : 0.85 * std::min(q, 1.0)};
}

// Four equal all-passes A = (a - z^-1) / (1 - a z^-1) with their output fed back one frame later,
// mixed half and half with the input.
double phaserMagnitude(const PhaserDesign& d, double hz, double fs) {
    const cplx z = zInv(hz, fs);
    const cplx A = (d.a - z) / (1.0 - d.a * z);
    const cplx A4 = A * A * A * A;
    // The loop y = A4 (x + fb z y) solved for y, then averaged with the dry input. At 0 Hz each A
    // is -1, so A4 = 1: without feedback the gain is 1, and with fb = 0.85 it is 0.5 * (1 + 1 /
    // 0.15) = 3.83.
    return std::abs(0.5 * (1.0 + A4 / (1.0 - d.fb * z * A4)));
}

TEST(BFilterPhaserDesign, CoefficientAndFeedbackFollowTheCurveAtAnyRate) {
    struct Case {
        float cutoff, q;
    };
    // The expected values are the same for both rates, so a coefficient that shifted with the rate
    // would fail. The list also goes outside the unit range, with cutoffs -1 and 3 and resonances
    // -0.5 and 2, to cover the clamps.
    for (float fs : {44100.0f, 96000.0f})
        for (const Case c : {Case{0.0f, 0.0f}, Case{1.0f, 1.0f}, Case{0.5f, 0.5f}, Case{0.2f, -0.5f}, Case{0.8f, 2.0f},
                             Case{-1.0f, 0.3f}, Case{3.0f, 0.7f}}) {
            FilterRig<BFilterPhaser> rig(1, fs);
            rig.filter.SetFilterInt(c.cutoff, c.q);
            const PhaserDesign d = phaserDesign(c.cutoff, c.q);
            EXPECT_NEAR(rig.filter.GetCoefA(), d.a, 1e-6) << c.cutoff << " at " << fs;
            EXPECT_NEAR(rig.filter.GetFeedback(), d.fb, 1e-6) << c.q;
        }
    // The ends of the curve: l = 0.02 and l = 0.35.
    FilterRig<BFilterPhaser> rig(1);
    rig.filter.SetFilterInt(0.0f, 0.0f);
    EXPECT_NEAR(rig.filter.GetCoefA(), 0.98 / 1.02, 1e-6);
    rig.filter.SetFilterInt(1.0f, 0.0f);
    EXPECT_NEAR(rig.filter.GetCoefA(), 0.65 / 1.35, 1e-6);
}

TEST(BFilterPhaserResponse, SineGainsFollowTheFeedbackAllPassChain) {
    struct Case {
        float cutoff, q;
    };
    const double fs = 44100.0;
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.5f, 0.6f}, Case{1.0f, 1.0f}}) {
        FilterRig<BFilterPhaser> rig(2, static_cast<float>(fs));
        designed(rig, c.cutoff, c.q);
        const PhaserDesign d = phaserDesign(c.cutoff, c.q);
        for (double hz : {60.0, 300.0, 1200.0, 4000.0, 12000.0}) {
            const double want = phaserMagnitude(d, hz, fs);
            // The relative part suits the peaks; the absolute 2e-3 takes over near the notches,
            // where the wanted gain approaches zero and 1% of it would be stricter than the
            // measurement.
            EXPECT_NEAR(measureSineGain(rig.processor(256), fs, hz, 0.3), want, 0.01 * want + 2e-3)
                << "cutoff " << c.cutoff << " q " << c.q << " at " << hz << " Hz";
        }
    }
}

TEST(BFilterPhaserDisplay, DecorativeCurveFollowsTargetSmoothedCutoffAndResonance) {
    FilterRig<BFilterPhaser> rig(1);
    rig.filter.SetCutoffUnity(0.3f);
    rig.filter.SetQUnity(0.4f);
    rig.filter.Reset(); // smoothed cutoff = target
    // No Reset follows, so the target is now 0.7 while the smoothed cutoff stays at 0.3. The curve
    // uses both, and different values make a mix-up of the two visible.
    rig.filter.SetCutoffUnity(0.7f);
    std::vector<double> v(64);
    rig.filter.GetMagnitudeResponse(v.data(), 64);
    for (int i : {0, 17, 63}) {
        // The target sets the number of ripples and the smoothed cutoff sets the phase. The sine
        // is rounded to float before scaling, and the settings are widened from float so that they
        // carry the same rounding as the stored ones. At i = 0 this is sin(1.12 pi) = -0.368,
        // which gives -0.368 * 1.3 + 2 = 1.52.
        const double s = static_cast<float>(std::sin(kPi * (i / 64.0) * (5 * double(0.7f) + 2) +
                                                      1.6 * kPi * (1 - double(0.3f))));
        EXPECT_NEAR(v[i], s * (2 * double(0.4f) + 0.5) + 2, 1e-6) << i;
    }
}

// ---- Tarvo -----------------------------------------------------------------------------------

struct TarvoDesign {
    // w is the frequency coefficient after clamping to limit, and d1 and d2 are the dampings of
    // the two stages. hz is the cutoff before that clamp, so w and hz can disagree at the top of
    // the range.
    double w, d1, d2, limit, hz;
};

// Cutoff is linear in semitones, from pitch 20 to 120, with pitch 69 at 440 Hz. Cutoff 0.49 gives
// 440 Hz, 0 gives about 26 Hz and 1 gives about 8372 Hz.
TarvoDesign tarvoDesign(double cutoff, double q, double fs) {
    const double pitch = cutoff < 0 ? 20.0 : 100.0 * std::min(cutoff, 1.0) + 20.0;
    const double hz = 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
    q = std::clamp(q, 0.0, 1.0);
    // Two straight lines that meet at q = 0.5, where both give 0.7; the dampings are then 0.6 and
    // 0.88. Above the bend they fall more slowly, to 0.12 and 0.496 at q = 1.
    const double o = q < 0.5 ? 1.16 * q + 0.12 : 0.48 * q + 0.46;
    const double limit = (q + 1.3075) * 0.293 * q + 0.7352;
    // At 44.1 kHz the top cutoff asks for w = 1.193. Without resonance the limit is 0.7352 and
    // cuts it; at full resonance the limit is 1.411 and lets it through.
    return {std::clamp(hz * 6.283 / fs, 0.0, limit), 2 - 2 * o, 2 - 1.6 * o, limit, hz};
}

// Denominator 1 + A z^-1 + B z^-2 of one stage.
cplx tarvoStage(double w, double d, cplx z) { return 1.0 + (w * w + w * d - 2.0) * z + (1.0 - w * d) * z * z; }

// Small signals: the feedback is 0.13335 lp2 one frame later.
double tarvoMagnitude(const TarvoDesign& t, double hz, double fs) {
    // At 0 Hz a stage's denominator reduces to w * w, so the whole gain becomes d2 / (1 + 0.13335
    // d2) whatever the cutoff. For q = 0.5 that is 0.88 / 1.117 = 0.788.
    const cplx z = zInv(hz, fs);
    const double g = t.w * t.w * t.w * t.w * t.d2;
    return std::abs(g / (tarvoStage(t.w, t.d1, z) * tarvoStage(t.w, t.d2, z) + 0.13335 * g * z));
}

TEST(BFilterTarvoDesign, DampingsAndFrequencyCoefficientStayWithinTheLimit) {
    struct Case {
        float cutoff, q, fs;
    };
    // 0.25 and 0.5 sit either side of the bend of the resonance law; at 22.05 kHz and at no
    // resonance the top cutoff runs into the limit.
    for (const Case c : {Case{0.0f, 0.0f, 44100}, Case{1.0f, 0.0f, 44100}, Case{0.5f, 0.25f, 44100},
                         Case{0.5f, 0.5f, 44100}, Case{1.0f, 1.0f, 44100}, Case{1.0f, 1.0f, 22050},
                         Case{-0.5f, 1.5f, 48000}}) {
        FilterRig<BFilterTarvo> rig(1, c.fs);
        rig.filter.SetFilterInt(c.cutoff, c.q);
        const TarvoDesign t = tarvoDesign(c.cutoff, c.q, c.fs);
        const std::string label = std::to_string(c.cutoff) + "/" + std::to_string(c.q) + " at " + std::to_string(c.fs);
        EXPECT_NEAR(rig.filter.GetD1(), t.d1, 1e-5) << label;
        EXPECT_NEAR(rig.filter.GetD2(), t.d2, 1e-5) << label;
        EXPECT_NEAR(rig.filter.GetLimit(), t.limit, 1e-5) << label;
        // The tolerance scales with w because w spans a wide range: at cutoff 0 and 44.1 kHz it is
        // only about 0.0037, where a fixed margin like the one above would hide a relative error
        // of 0.3%.
        EXPECT_NEAR(rig.filter.GetW1(), t.w, 1e-4 * t.w) << label;
        EXPECT_EQ(rig.filter.GetW1(), rig.filter.GetW2()) << label;
        EXPECT_LE(rig.filter.GetW1(), rig.filter.GetLimit()) << label;
        EXPECT_NEAR(rig.filter.GetCutoffFreq(), t.hz, 1e-3 * t.hz) << label;
    }
    FilterRig<BFilterTarvo> rig(1);
    rig.filter.SetFilterInt(0.5f, 0.5f);
    EXPECT_NEAR(rig.filter.GetD1(), 2 - 2 * 0.7, 1e-6);
    rig.filter.SetFilterInt(1.0f, 0.0f);
    // With q = 0 the resonance term of the limit vanishes, so the clamped coefficient is the bare
    // constant.
    EXPECT_FLOAT_EQ(rig.filter.GetW1(), 0.7352f);
}

TEST(BFilterTarvoResponse, QuietSineGainsFollowTheTwoStagesWithFeedback) {
    struct Case {
        float cutoff, q;
    };
    const double fs = 44100.0;
    for (const Case c : {Case{0.3f, 0.0f}, Case{0.6f, 0.5f}, Case{0.8f, 0.9f}}) {
        FilterRig<BFilterTarvo> rig(2, static_cast<float>(fs));
        designed(rig, c.cutoff, c.q);
        const TarvoDesign t = tarvoDesign(c.cutoff, c.q, fs);
        // Frequencies are chosen relative to the designed cutoff, so the pass band, the resonance
        // and the slope are probed for each case. The highest is 3 * 2637 Hz, about 7.9 kHz, well
        // below half the rate.
        for (double ratio : {0.25, 0.7, 1.0, 1.5, 3.0}) {
            const double hz = t.hz * ratio;
            const double want = tarvoMagnitude(t, hz, fs);
            EXPECT_NEAR(quietGain(rig, fs, hz), want, 0.01 * want + 1e-3)
                << "cutoff " << c.cutoff << " q " << c.q << " at " << hz << " Hz";
        }
    }
}

TEST(BFilterTarvoDisplay, PowerResponseOfTheStagesAndTheTopAboveNyquist) {
    for (float fs : {44100.0f, 32000.0f}) {
        FilterRig<BFilterTarvo> rig(1, fs);
        rig.filter.SetFilterInt(0.7f, 0.6f);
        const TarvoDesign t = tarvoDesign(0.7, 0.6, fs);
        const int count = 128;
        std::vector<double> v(count);
        rig.filter.GetMagnitudeResponse(v.data(), count);
        for (int i = 0; i < count; ++i) {
            // The grid is logarithmic and starts at 10 Hz; 2^10.965784 is about 2000, so it runs
            // towards 20 kHz. The last of 128 points lies near 18.8 kHz.
            const double w = 6.283 / fs * 10.0 * std::pow(2.0, 10.965784 * i / count);
            // Points beyond half the sample rate have no response and hold FLT_MAX. At 44.1 kHz
            // the last angle is about 2.69 and the branch is not taken; at 32 kHz it starts at
            // point 125.
            if (w > 3.14) {
                EXPECT_EQ(v[i], double(FLT_MAX)) << fs << " point " << i;
                continue;
            }
            const cplx z = std::polar(1.0, -w);
            const double g = std::pow(t.w, 4) * t.d2;
            // Unlike tarvoMagnitude, the displayed curve leaves out the feedback term, and
            // std::norm gives the squared magnitude, not the magnitude.
            const double want = std::norm(g / (tarvoStage(t.w, t.d1, z) * tarvoStage(t.w, t.d2, z)));
            EXPECT_NEAR(v[i], want, 1e-4 * want + 1e-9) << fs << " point " << i;
        }
        // Makes sure the lower rate really reached the top-of-range case, which the loop alone
        // would not show if its condition never held.
        if (fs < 40000.0f) {
            EXPECT_EQ(v[count - 1], double(FLT_MAX));
        }
    }
}

TEST(BFilterTarvoDisplay, TypedCutoffMapsBackToTheDesignedFrequencyAndClamps) {
    FilterRig<BFilterTarvo> rig(1);
    // The round trip holds at 8000 Hz even without resonance, although at 44.1 kHz the limit caps
    // w at the equivalent of about 5160 Hz: GetCutoffFreq reports the frequency from the pitch
    // law, not the one after the clamp.
    for (float hz : {50.0f, 440.0f, 2000.0f, 8000.0f}) {
        const float u = rig.filter.GetCuttofDisplay2UnityInt(hz);
        rig.filter.SetFilterInt(u, 0.0f);
        EXPECT_NEAR(rig.filter.GetCutoffFreq(), hz, 2e-3f * hz) << hz;
    }
    // 10 Hz lies below the lowest cutoff of about 26 Hz and 20 kHz above the highest of about 8.4
    // kHz, so both must clamp exactly. 0 Hz is checked separately because its logarithm is minus
    // infinity.
    EXPECT_EQ(rig.filter.GetCuttofDisplay2UnityInt(10.0f), 0.0f);
    EXPECT_EQ(rig.filter.GetCuttofDisplay2UnityInt(20000.0f), 1.0f);
    EXPECT_EQ(rig.filter.GetCuttofDisplay2UnityInt(0.0f), 0.0f);
}

// ---- Vowel -----------------------------------------------------------------------------------

struct Shape {
    // Slope and base of four straight lines. The d and s lines run over the resonance amount and
    // scale the resonance of the first and second section; the l and t lines run over the cutoff
    // angle and place the two sections.
    double dSlope, dBase, sSlope, sBase, lSlope, lBase, tSlope, tBase;
};
constexpr Shape kVowelA{0.18, 0.85, 0.5, 0.2, -0.01133, 0.03562, 0.068, 0.07124};
constexpr Shape kVowelB{0.22, 0.85, 0.4, 0.2, 0.0101, 0.01837, 0.083, 0.052};

// y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2.
struct Sec {
    // The feedback terms are added in the difference equation, so they enter the denominator with
    // a minus sign. Swapping that convention would turn the poles into different ones.
    double b0, b1, b2, c1, c2;
    cplx at(cplx z) const { return (b0 + b1 * z + b2 * z * z) / (1.0 - c1 * z - c2 * z * z); }
};
struct VowelDesign {
    // s[0] is the low-pass and s[1] the high-pass section. t is half the second formant's angle
    // per sample, which is why its frequency is t * fs / pi.
    Sec s[2];
    double t;
};

// Series cut after x^7, and after x^6 for the cosine below, with fixed results under 1e-4. At x =
// 0.5 the first omitted terms are about 5e-9 and 1e-7, well inside the coefficient tolerance of
// 2e-6.
double sinS(double x) { return std::fabs(x) < 1e-4 ? 0 : x - std::pow(x, 3) / 6 + std::pow(x, 5) / 120 - std::pow(x, 7) / 5040; }
double cosS(double x) { return std::fabs(x) < 1e-4 ? 1 : 1 - x * x / 2 + std::pow(x, 4) / 24 - std::pow(x, 6) / 720; }

// Prototype section moved by z^-1 -> (z^-1 - a) / (1 - a z^-1), normalised to gain G at 0 Hz;
// for the high-pass then mirrored (z^-1 -> -z^-1), so the gain G holds at the Nyquist frequency.
Sec moved(Sec p, double r1, double r2, double a, double G, bool highPass) {
    // Resonance enters by scaling the prototype's feedback coefficients before the substitution,
    // so the poles sharpen first and are moved afterwards.
    const double c1 = p.c1 * (1 + r1), c2 = p.c2 * (1 + r2);
    // The constant term of the substituted denominator. Dividing all coefficients by it restores
    // the leading 1 that Sec assumes.
    const double N = 1 / (1 + c1 * a - c2 * a * a);
    Sec s{(p.b0 - p.b1 * a + p.b2 * a * a) * N, (p.b1 * (1 + a * a) - 2 * a * (p.b0 + p.b2)) * N,
          (p.b2 - p.b1 * a + p.b0 * a * a) * N, (2 * a + c1 * (1 + a * a) - 2 * c2 * a) * N,
          (c2 - a * a - c1 * a) * N};
    // The gain at z = 1 is the sum of the b terms over 1 - c1 - c2, and k brings it to G. This has
    // to precede the mirroring: negating the odd terms carries the value at z = 1 over to z = -1.
    const double k = G * (1 - s.c1 - s.c2) / (s.b0 + s.b1 + s.b2);
    s.b0 *= k, s.b1 *= k, s.b2 *= k;
    if (highPass)
        s.b1 = -s.b1, s.c1 = -s.c1;
    return s;
}

VowelDesign vowelDesign(const Shape& sh, double cutoff, double q, double fs) {
    // The resonance amount rises quickly at first: q = 0.5 already gives 0.75.
    const double g = std::clamp(1 - (1 - q) * (1 - q), 0.0, 1.0);
    // The factor 44100 / fs compensates the cutoff part for the rate, and the cap holds h at pi/2:
    // at 22.05 kHz it is reached from a cutoff of about 0.5. The bases of the l and t lines are
    // fixed angles, so the formants still move with the rate: vowel A at cutoff 0 sits near 1003
    // Hz at 44.1 kHz and near 2180 Hz at 96 kHz.
    const double h = std::max(0.0, std::min((std::clamp(cutoff, 0.0, 1.0) + 0.002) * (44100 / fs * 0.998003991921352), 1.0)) * kPi / 2;
    const double D = sh.dSlope * g + sh.dBase, S = sh.sSlope * g + sh.sBase;
    const double l = (sh.lSlope * h + sh.lBase) * 0.9987809049669;
    const double t = sh.tSlope * h + sh.tBase, tp = 0.99713317384107 * t;
    // The level drops as resonance rises. S goes from 0.2 to 0.7 for vowel A, which takes G from
    // 0.864 to 0.524; for vowel B it ends at S = 0.6 and G = 0.592.
    const double G = 0.32 + 0.68 * (1 - S);
    const Sec p1{0.12931617, 0.25863233, 0.12931617, 0.6079632, -0.12522784};
    const Sec p2{0.17386225, 0.3477245, 0.17386225, 0.81739086, -0.51283985};
    VowelDesign d;
    d.s[0] = moved(p1, 0.647 * D, 6.294 * D, sinS(0.5 - l) / sinS(0.5 + l), G, false);
    d.s[1] = moved(p2, 0.3 * S, 0.796 * S, -cosS(0.5 + tp) / cosS(tp - 0.5), G, true);
    // Stores t and not the tuned tp, since the reported cutoff is compared with the untuned line.
    d.t = t;
    return d;
}

double vowelMagnitude(const VowelDesign& d, double hz, double fs) {
    const cplx z = zInv(hz, fs);
    // The sections run in parallel, so their complex responses are added before the magnitude is
    // taken. Adding magnitudes would miss the cancellation where their phases oppose.
    return std::abs(d.s[0].at(z) + d.s[1].at(z));
}

struct VowelCase {
    const char* name;
    const Shape* shape;
};

template <typename F>
void expectVowelDesign(const Shape& shape, const char* label) {
    for (float fs : {44100.0f, 96000.0f, 22050.0f})
        for (float u : {0.0f, 0.4f, 1.0f})
            for (float q : {0.0f, 0.5f, 1.0f}) {
                FilterRig<F> rig(1, fs);
                rig.filter.SetFilterInt(u, q);
                const VowelDesign d = vowelDesign(shape, u, q, fs);
                const std::string at = std::string(label) + " u " + std::to_string(u) + " q " + std::to_string(q) +
                                       " fs " + std::to_string(fs);
                for (int s = 0; s < 2; ++s) {
                    const BZCoef2Pole<float>& k = rig.filter.GetSection(s);
                    EXPECT_NEAR(k.b0, d.s[s].b0, 2e-6) << at << " section " << s;
                    EXPECT_NEAR(k.b1, d.s[s].b1, 2e-6) << at;
                    EXPECT_NEAR(k.b2, d.s[s].b2, 2e-6) << at;
                    EXPECT_NEAR(k.c1, d.s[s].c1, 2e-6) << at;
                    EXPECT_NEAR(k.c2, d.s[s].c2, 2e-6) << at;
                }
                EXPECT_NEAR(rig.filter.GetCutoffFreq(), d.t * fs / kPi, 1e-3 * d.t * fs / kPi) << at;
            }
}

TEST(BFilterVowelDesign, SectionsFollowTheFormantLinesOfEachClass) {
    expectVowelDesign<BFilterVowelA>(kVowelA, "A");
    expectVowelDesign<BFilterVowelB>(kVowelB, "B");
}

template <typename F>
void expectFormantLevels(double second0, double second1, double atRes0, double atRes1, const char* label) {
    FilterRig<F> rig(1, 44100.0f);
    struct Case {
        float q;
        double level;
    };
    for (const Case c : {Case{0.0f, atRes0}, Case{1.0f, atRes1}}) {
        rig.filter.SetFilterInt(0.5f, c.q);
        const BZCoef2Pole<float>& lo = rig.filter.GetSection(0);
        const BZCoef2Pole<float>& hi = rig.filter.GetSection(1);
        // The low-pass is checked at z = 1 and the high-pass at z = -1, where the odd coefficients
        // change sign. Both must show the same level, as they share G.
        EXPECT_NEAR((lo.b0 + lo.b1 + lo.b2) / (1 - lo.c1 - lo.c2), c.level, 1e-4) << label << " q " << c.q;
        EXPECT_NEAR((hi.b0 - hi.b1 + hi.b2) / (1 + hi.c1 - hi.c2), c.level, 1e-4) << label << " q " << c.q;
    }
    // At cutoff 0 the small offset 0.002 still contributes: for vowel A, t = 0.068 * 0.00314 +
    // 0.07124 = 0.07145, which is 1003 Hz. At cutoff 1 the angle is pi/2 and the result 2499 Hz.
    rig.filter.SetFilterInt(0.0f, 0.0f);
    EXPECT_NEAR(rig.filter.GetCutoffFreq(), second0, 0.01 * second0) << label;
    rig.filter.SetFilterInt(1.0f, 0.0f);
    EXPECT_NEAR(rig.filter.GetCutoffFreq(), second1, 0.01 * second1) << label;
}

TEST(BFilterVowelDesign, SectionLevelsAndSecondFormantRange) {
    expectFormantLevels<BFilterVowelA>(1003.0, 2499.0, 0.864, 0.524, "A");
    expectFormantLevels<BFilterVowelB>(734.0, 2560.0, 0.864, 0.592, "B");
}

template <typename F>
void expectVowelResponses(const Shape& shape, const char* label) {
    const double fs = 44100.0;
    for (float u : {0.1f, 0.7f})
        for (float q : {0.0f, 0.8f}) {
            const VowelDesign d = vowelDesign(shape, u, q, fs);
            FilterRig<F> rig(2, static_cast<float>(fs));
            designed(rig, u, q);
            for (double hz : {100.0, 400.0, 900.0, 2000.0, 6000.0}) {
                const double want = vowelMagnitude(d, hz, fs);
                EXPECT_NEAR(measureSineGain(rig.processor(256), fs, hz, 0.3), want, 0.01 * want + 2e-3)
                    << label << " u " << u << " q " << q << " at " << hz << " Hz";
            }
            std::vector<double> v(100);
            rig.filter.GetMagnitudeResponse(v.data(), 100);
            for (int i = 0; i < 100; ++i) {
                // The display is evaluated at kGridRate, not at fs, because the grid fixes its own
                // rate for turning Hz into angles.
                const double want = vowelMagnitude(d, displayGridHz(i, 100), kGridRate);
                EXPECT_NEAR(v[i], want, 1e-4 * want + 1e-5) << label << " display point " << i;
            }
        }
}

TEST(BFilterVowelResponse, SineGainsAndDisplayFollowTheParallelSections) {
    expectVowelResponses<BFilterVowelA>(kVowelA, "A");
    expectVowelResponses<BFilterVowelB>(kVowelB, "B");
}

// ---- Paths: four lanes, write flag -------------------------------------------------------------

template <typename F>
std::vector<std::vector<float>> runBlocks(int channels, int frames, int blocks, bool simd, bool write) {
    return runNoiseBlocks<F>(channels, frames, blocks, simd, write, 11,
                             [](FilterRig<F>& rig) { designed(rig, 0.55f, 0.9f); });
}

template <typename F>
void expectFourLaneEqualsScalar(const char* label) {
    // The qualified name selects the shared helper, which does the comparison; this template only
    // supplies the runs for one filter class.
    tessora::test::expectFourLaneEqualsScalar(label, [](int channels, int frames, bool simd, bool write) {
        return runBlocks<F>(channels, frames, 12, simd, write);
    });
}

TEST(BFilterVowelPaths, FourLaneLoopsEqualTheScalarLoops) {
    expectFourLaneEqualsScalar<BFilterVowelA>("A");
    expectFourLaneEqualsScalar<BFilterVowelB>("B");
}

TEST(BFilterVowelPaths, ThirtyTwoFramesStageThroughTheInterleaveBuffer) {
    SimdScope simd(true);
    for (int frames : {31, 32}) {
        FilterRig<BFilterVowelA> rig(3, 44100.0f);
        designed(rig, 0.5f, 0.5f);
        // A marker value over 64 frames of four lanes shows afterwards whether the staging buffer
        // was written. With 31 frames it must survive; from 32 frames on it must be replaced.
        std::fill(rig.data->auxInterleave, rig.data->auxInterleave + 4 * 64, 7.0f);
        for (int c = 0; c < 3; ++c)
            for (int n = 0; n < frames; ++n)
                rig.src[c][n] = std::sin(0.2f * n + c);
        platform::RealtimeScope realtime;
        rig.filter.ProcessInt(*rig.data, 0, frames, true);
        for (int n = 0; n < frames; ++n) {
            if (frames == 31) {
                ASSERT_EQ(rig.data->auxInterleave[4 * n], 7.0f);
                continue;
            }
            // Lane c of frame n lies at 4 * n + c. After a staged run the buffer still holds the
            // filtered output that was copied to the channels, and the fourth lane, which has no
            // channel here, holds zeros.
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rig.data->auxInterleave[4 * n + c], rig.dst[c][n]) << "lane " << c << " frame " << n;
            ASSERT_EQ(rig.data->auxInterleave[4 * n + 3], 0.0f) << "frame " << n;
        }
    }
}

// Adding onto a prefilled destination gives the written output plus the prefill.
template <typename F>
void expectAddEqualsWritePlusPrefill(const char* label) {
    // The two runs differ just in the write flag. The comparison relies on both getting the same
    // noise and on a destination prefilled with 0.5; it allows for the rounding of the float
    // addition.
    const auto written = runBlocks<F>(2, 96, 4, true, true);
    const auto added = runBlocks<F>(2, 96, 4, true, false);
    for (int c = 0; c < 2; ++c)
        for (size_t n = 0; n < written[c].size(); ++n)
            ASSERT_FLOAT_EQ(added[c][n], written[c][n] + 0.5f) << label << " channel " << c << " frame " << n;
}

TEST(BFilterPhaserVowelTarvoPaths, WriteFlagFalseAddsToTheDestination) {
    expectAddEqualsWritePlusPrefill<BFilterPhaser>("phaser");
    expectAddEqualsWritePlusPrefill<BFilterTarvo>("Tarvo");
    expectAddEqualsWritePlusPrefill<BFilterVowelA>("vowel A");
}

// ---- Extremes, driver and signal ---------------------------------------------------------------

template <typename F>
float loudRunPeak(float u, float fs, bool sweep) {
    FilterRig<F> rig(2, fs);
    designed(rig, u, 1.0f);
    // One modulation value per 32 frames, sized for the largest block the engine allows.
    std::vector<float> mod(EngineConfig::kMaxBlockFrames / 32, u);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> white(-4.0f, 4.0f);
    float peak = 0.0f;
    constexpr int kBlock = 512;
    const int blocks = static_cast<int>(10 * fs) / kBlock;
    for (int b = 0; b < blocks; ++b) {
        if (sweep) {
            // A block of 512 frames has 16 control steps, so the index b * 16 + i continues the
            // sine smoothly from block to block. One sweep over the full range 0 to 1 takes about
            // 126 steps, or some 91 ms at 44.1 kHz.
            for (size_t i = 0; i < mod.size(); ++i)
                mod[i] = 0.5f + 0.5f * static_cast<float>(std::sin(0.05 * (b * 16 + static_cast<int>(i))));
            rig.filter.SetModDataCutoff(mod.data());
        }
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < kBlock; ++n)
                rig.src[c][n] = white(rng);
        {
            // Limited to the processing call, so the noise generation before it and the checks
            // after it stay outside the real-time scope.
            platform::RealtimeScope realtime;
            rig.run(kBlock);
        }
        for (int c = 0; c < 2; ++c) {
            // Tested before the peak is updated, because std::max(peak, NaN) returns peak and
            // would hide the NaN. Returning infinity makes the caller's bound fail.
            if (!allFiniteWithin(rig.dst[c].data(), kBlock, 1e4f))
                return INFINITY;
            for (int n = 0; n < kBlock; ++n)
                peak = std::max(peak, std::fabs(rig.dst[c][n]));
        }
    }
    return peak;
}

// The input reaches 4 in magnitude, so the bound of 100 leaves room for resonant gain of 25 while
// still catching a runaway loop.
TEST(BFilterPhaserVowelTarvoExtremes, FullResonanceAtTheCutoffEndsStaysBoundedOverTenLoudSeconds) {
    for (float fs : {44100.0f, 22050.0f})
        for (float u : {0.0f, 1.0f})
            for (bool sweep : {false, true}) {
                const std::string label = "unity " + std::to_string(u) + " fs " + std::to_string(fs) +
                                          (sweep ? " swept" : "");
                EXPECT_LT(loudRunPeak<BFilterPhaser>(u, fs, sweep), 100.0f) << "phaser " << label;
                EXPECT_LT(loudRunPeak<BFilterTarvo>(u, fs, sweep), 100.0f) << "Tarvo " << label;
                EXPECT_LT(loudRunPeak<BFilterVowelA>(u, fs, sweep), 100.0f) << "vowel A " << label;
                EXPECT_LT(loudRunPeak<BFilterVowelB>(u, fs, sweep), 100.0f) << "vowel B " << label;
            }
}

// A settled block designs nothing; loud input leaves a signal, silence lets it die away and a
// reset clears the states at once.
template <typename F>
void expectDriverAndSignal(const char* label) {
    FilterRig<Counting<F>> rig(2, 44100.0f);
    rig.filter.SetCutoffUnity(0.5f);
    rig.filter.SetQUnity(0.5f);
    for (int n = 0; n < 256; ++n)
        rig.src[0][n] = rig.src[1][n] = std::sin(0.1f * n) * 0.5f;
    rig.run(256);
    EXPECT_EQ(rig.filter.designs, 1) << label << ": the first block after a reset designs once";
    // Cleared after the first block, so the next four blocks must add nothing: the settings have
    // not changed since.
    rig.filter.designs = 0;
    for (int b = 0; b < 4; ++b)
        rig.run(256);
    EXPECT_EQ(rig.filter.designs, 0) << label;
    EXPECT_TRUE(rig.filter.GetHasSignal()) << label;
    // Changed without a Reset, so the smoothed cutoff has to travel to 0.6 and the filter must
    // design along the way.
    rig.filter.SetCutoffUnity(0.6f);
    rig.run(256);
    EXPECT_GT(rig.filter.designs, 0) << label << ": a moving cutoff designs at control steps";

    for (auto& channel : rig.src)
        std::fill(channel.begin(), channel.end(), 0.0f);
    // 400 blocks are 102400 frames, about 2.3 seconds at 44.1 kHz, enough for the resonant states
    // to fall below the detection threshold.
    for (int b = 0; b < 400; ++b)
        rig.run(256);
    EXPECT_FALSE(rig.filter.GetHasSignal()) << label << ": silence dies away";

    // Fills the states again through one channel, so that the false result below comes from Reset
    // and not from the silence before.
    for (int n = 0; n < 256; ++n)
        rig.src[0][n] = std::sin(0.1f * n) * 0.5f;
    rig.run(256);
    rig.filter.Reset();
    for (auto& channel : rig.dst)
        std::fill(channel.begin(), channel.end(), 0.0f);
    EXPECT_FALSE(rig.filter.GetHasSignal()) << label << ": a reset clears the states";
}

TEST(BFilterPhaserVowelTarvoDriver, SettledBlocksDoNoDesignAndSignalFollowsTheStates) {
    expectDriverAndSignal<BFilterPhaser>("phaser");
    expectDriverAndSignal<BFilterTarvo>("Tarvo");
    expectDriverAndSignal<BFilterVowelA>("vowel A");
    expectDriverAndSignal<BFilterVowelB>("vowel B");
}

} // namespace
