/*
 * Checks the DJ filter core and its extended-range variant against transfer functions, gains and
 * display curves worked out again here in double precision. A parameter set on a core gives its
 * smoothers a new target at once; the next control step starts the ramp and the audio frames after
 * it carry the coefficient along, so the tests count control steps as well as frames. CoreDriver
 * supplies both in the right order and keeps its place within a period between calls. Small
 * signals are measured where the level detector does not act, so the core can be compared with a
 * linear model; loud ones then check the detector and the bounds.
 */
#include "Engine/Filter/IDSPCore/FilterDJ.h"

#include "../FilterTestSupport.h"
#include "CoreDriver.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

using OV::TESSORAFX::DJParamSmoother;
using OV::TESSORAFX::FilterDJ;
using OV::TESSORAFX::FilterDJExtRange;
using tessora::test::measureSineGain;
using tessora::test::polyMul;
using Cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

// A core driven the way its wrapper drives it: a control step every 32 frames continuing across
// calls, audio in segments that never cross a step.
template <typename Core>
struct CoreDriver {
    // The driver leaves its constructor with the core already reset and resumed, so parameters set
    // afterwards ramp from the core's initial values instead of being in force at once.
    explicit CoreDriver(float fs, unsigned channels = 1) : fs(fs), channels(channels)
    {
        tessora::test::prepareCore(core, fs, channels);
    }
    // One pointer per channel, each to `frames` frames; allocates nothing.
    void run(std::initializer_list<const float*> inList, std::initializer_list<float*> outList, int frames)
    {
        // The lists' backing arrays live until the call's full expression ends, which covers the
        // whole run. Each list needs at least as many pointers as the driver has channels, since
        // the clock reads one per channel.
        run(inList.begin(), outList.begin(), frames);
    }
    void run(const float* const* in, float* const* out, int frames) { clock.run(core, in, out, frames, channels); }
    // Mono callback for measureSineGain; the input is scaled by `level` and the output back.
    std::function<void(const float*, float*, int)> mono(float level)
    {
        // The callback holds the driver by pointer, so the driver must outlive it, and repeated
        // calls continue the same filter state. The level must not be 0, because the output is
        // divided by it.
        return [this, level](const float* in, float* out, int frames) {
            std::vector<float> x(in, in + frames);
            for (float& v : x)
                v *= level;
            std::vector<float> y(frames);
            run({x.data()}, {y.data()}, frames);
            for (int i = 0; i < frames; ++i)
                out[i] = y[i] / level;
        };
    }
    // Runs n periods of silence. When the clock stands at 0 on entry, that is n control steps,
    // each followed by its 32 frames; after a run that ended inside a period the steps fall
    // elsewhere in the buffer. All channels share one output buffer, which nobody reads.
    void steps(int n)
    {
        std::vector<float> z(32 * n, 0.0f), y(32 * n);
        std::vector<const float*> in(channels, z.data());
        std::vector<float*> out(channels, y.data());
        run(in.data(), out.data(), 32 * n);
    }

    Core core;
    float fs;
    unsigned channels;
    // Keeps the frames left in the current period, so calls of 441 or 500 frames still give the
    // core a control step at every 32nd frame.
    tessora::test::ControlClock clock;
};

// The core's constants, restated for the independent model.
struct TypeModel {
    int pole; // 0 two-pole, 1 four-pole, 2 two/four
    int output; // 0 LP, 1 BP, 2 HP
    // scale turns a resonance of 0 to 1 into decibels, and offsetDb is taken off before the result
    // becomes a linear level. A four-pole type at resonance 0.5 gives 24 * 0.5 - 6 = 6 dB, a level
    // of about 2.
    double thresholdDb, offsetDb, scale;
};
// The row number is the type number: type / 3 is the pole mode and type % 3 the output, which
// later tests rely on.
constexpr TypeModel kModel[9] = {
    {0, 0, 6.6428, 0, 24}, {0, 1, 6.6428, 0, 24}, {0, 2, 6.6428, 0, 24},
    {1, 0, -0.603, 6, 24}, {1, 1, -0.603, 6, 24}, {1, 2, -0.603, 6, 24},
    {2, 0, -0.6, 6, 20},   {2, 1, -0.6, 6, 20},   {2, 2, -0.6, 6, 20},
};
// One row per pole mode: the first value serves low-pass and high-pass, the second band-pass.
constexpr double kGainExp[3][2] = {{0.1, 0.015}, {0.12, 0.025}, {0.12, 0.03}};

// Twelve pitch units double the frequency and 69 is 440 Hz, so pitch 0 is 8.1758 Hz and pitch 145
// about 35479 Hz.
double pitchHz(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

double outputGain(int type, double q)
{
    const TypeModel& m = kModel[type];
    const double rs = q * m.scale;
    const double e0 = kGainExp[m.pole][0], e1 = kGainExp[m.pole][1];
    const double a = m.output == 1 ? e1 * rs : e0;
    return std::pow(10.0, -a * rs / 20.0);
}

// Feedback amount at a level below the threshold and a cutoff above 48 Hz (base 0.86).
double smallSignalFeedback(int type, double q)
{
    const TypeModel& m = kModel[type];
    // At or below a level of 1 the clamp keeps the feedback at 0, so four-pole types show no
    // resonance up to q = 0.25 (24 * 0.25 = 6 dB) and two/four types up to q = 0.3. Type 0 at q =
    // 0.5 gives h = 3.98 and a feedback of 0.86 * 0.749 = 0.644.
    const double h = std::pow(10.0, (q * m.scale - m.offsetDb) / 20.0);
    return 0.86 * std::max(0.0, 1.0 - 1.0 / h);
}

// The trapezoidal state-variable stage as a digital transfer function: the analogue prototype
// 1 / (s^2 + 2 R s + 1) through s = (1 - z^-1) / (g (1 + z^-1)); its low-pass, band-pass (b, not 2b)
// and high-pass outputs at hz.
struct StageResponse {
    Cplx lp, bp, hp;
};
// Multiplying numerator and denominator by g^2 (1 + z^-1)^2 clears the fractions: the denominator
// becomes (1 - z^-1)^2 + 2 R g (1 - z^-1)(1 + z^-1) + g^2 (1 + z^-1)^2, and the numerators of
// low-pass, band-pass and high-pass are its last term, g times the mixed product, and its first
// term.
StageResponse stageResponse(double g, double r, double hz, double fs)
{
    const std::vector<double> plus{1.0, 1.0}, minus{1.0, -1.0};
    const std::vector<double> mm = polyMul(minus, minus), pp = polyMul(plus, plus), mp = polyMul(minus, plus);
    std::vector<double> den(3);
    for (int i = 0; i < 3; ++i)
        den[i] = mm[i] + 2.0 * r * g * mp[i] + g * g * pp[i];
    const Cplx zi = std::polar(1.0, -2.0 * kPi * hz / fs);
    // Takes a quadratic in z^-1, so each product passed in must have exactly three coefficients.
    auto eval = [&](const std::vector<double>& p, double scale) {
        return scale * (p[0] + p[1] * zi + p[2] * zi * zi);
    };
    const Cplx d = eval(den, 1.0);
    return {eval(pp, g * g) / d, eval(mp, g) / d, eval(mm, 1.0) / d};
}

// The small-signal response of a type: stages combined as the type routes them.
double modelGain(int type, double q, double cutoffHz, double hz, double fs)
{
    const double x = kPi * cutoffHz / fs;
    // The first three terms of the series of tan(x), not tan itself. The model has to use the same
    // truncation as the core's coefficient, otherwise the two cutoffs would drift apart as the
    // cutoff rises.
    const double g = x + x * x * x / 3.0 + 2.0 * std::pow(x, 5) / 15.0;
    // R is half the damping term. No feedback means R = 1, where the stage has a double real pole
    // and no peak; more feedback lowers R and raises the peak.
    const double r = 1.0 - smallSignalFeedback(type, q);
    const StageResponse s = stageResponse(g, r, hz, fs);
    const TypeModel& m = kModel[type];
    Cplx y;
    // At the cutoff the band-pass of a stage is 1 / (2 R), so the factor 2 brings it to 1 when
    // there is no feedback. Four-pole types square a stage because two equal ones run in series;
    // two/four types add the squared band-pass to a single low-pass or high-pass in proportion to
    // q, so at q = 0 they are plain two-pole responses.
    if (m.pole == 0)
        y = m.output == 0 ? s.lp : m.output == 1 ? 2.0 * s.bp : s.hp;
    else if (m.pole == 1)
        y = m.output == 0 ? s.lp * s.lp : m.output == 1 ? 4.0 * s.bp * s.bp : s.hp * s.hp;
    else
        y = m.output == 0 ? s.lp + q * 2.0 * s.bp * s.bp : m.output == 1 ? 4.0 * s.bp * s.bp : s.hp + q * 2.0 * s.bp * s.bp;
    return std::abs(y) * outputGain(type, q);
}

// The display formula on the grid, from the analogue D(s) = s^2 + (1 - q) w0 s + w0^2.
double displayGain(int type, double q, double cutoffHz, double f)
{
    const double w0 = 2.0 * kPi * cutoffHz;
    const Cplx s(0.0, 2.0 * kPi * f);
    // The damping is 1 - q here, not 2 R, so the band-pass at the cutoff is 1 / (1 - q): 1 at q =
    // 0 without a factor 2, and 10 at q = 0.9. At q = 1 the denominator would vanish at the
    // cutoff, so q has to stay below 1.
    const Cplx d = s * s + (1.0 - q) * w0 * s + w0 * w0;
    const Cplx lp = w0 * w0 / d, bp = w0 * s / d, hp = s * s / d;
    const Cplx responses[9] = {lp, bp, hp, lp * lp, bp * bp, hp * hp, lp + q / 2 * bp * bp, bp * bp,
                               hp + q / 2 * bp * bp};
    return std::abs(responses[type]) * outputGain(type, q);
}

// --- parameters and conversions ---

TEST(FilterDJCore, ConversionsAndNaturalValues)
{
    // Index 0 spans pitch 0 to 145 in Hz, index 1 passes through unchanged and index 2 is the type
    // number, u * 8. Each row is checked in both directions.
    struct Row {
        int index;
        float u, nat;
        double tol;
    } rows[] = {
        {0, 0.0f, 8.1758f, 1e-3}, {0, 69.0f / 145.0f, 440.0f, 0.05}, {0, 1.0f, 35479.0f, 5.0},
        {1, 0.3f, 0.3f, 1e-6},    {2, 0.5f, 4.0f, 1e-6},              {2, 1.0f, 8.0f, 1e-6},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(FilterDJ::UnityToNat(r.index, r.u), r.nat, r.tol) << r.index << " " << r.u;
        EXPECT_NEAR(FilterDJ::NatToUnity(r.index, r.nat), r.u, 1e-4) << r.index << " " << r.nat;
    }
    // An index without a parameter answers -1 in either direction.
    EXPECT_EQ(FilterDJ::UnityToNat(3, 0.5f), -1.0f);
    EXPECT_EQ(FilterDJ::NatToUnity(-1, 0.5f), -1.0f);
    // The extended range maps u to pitch 159.817 u - 20, so 0 is pitch -20 (2.575 Hz) and 1 is
    // pitch 139.817 (about 26300 Hz).
    EXPECT_NEAR(FilterDJExtRange::UnityToNat(0, 0.0f), 2.575f, 2e-3);
    EXPECT_NEAR(FilterDJExtRange::UnityToNat(0, 1.0f), 26300.0f, 30.0f);
    EXPECT_NEAR(FilterDJExtRange::NatToUnity(0, FilterDJExtRange::UnityToNat(0, 0.37f)), 0.37f, 1e-4);
    EXPECT_NEAR(FilterDJExtRange::UnityToNat(2, 0.25f), 2.0f, 1e-6);

    FilterDJ core;
    core.onInit();
    core.onSetSampleRate(44100.0f, 32);
    core.setParameter(0, 69.0f / 145.0f);
    core.setParameter(1, 0.4f);
    core.setParameter(2, 0.75f);
    core.setParameter(7, 0.9f); // ignored, not stored out of range
    // Values are set as 0 to 1 but read back in natural units, so 0.75 on the type comes back as 8
    // * 0.75 = 6.
    EXPECT_NEAR(core.getParameter(0), 440.0f, 0.05f);
    EXPECT_FLOAT_EQ(core.getParameter(1), 0.4f);
    EXPECT_FLOAT_EQ(core.getParameter(2), 6.0f);
    EXPECT_EQ(core.getParameter(3), -1.0f);
    FilterDJExtRange ext;
    ext.onInit();
    ext.setParameter(0, 0.0f);
    EXPECT_NEAR(ext.getParameter(0), 2.575f, 2e-3);
}

TEST(FilterDJCore, FilterStopsAtPitch140WhileTheDisplayGoesOn)
{
    // u = 1 is pitch 145 for the DJ core; the extended range reaches 139.8 at 1 and passes 140 above.
    struct Row {
        bool ext;
        float u;
        double filterPitch, shownPitch;
    } rows[] = {{false, 1.0f, 140.0, 145.0}, {true, 1.0f, 139.817, 139.817}, {true, 1.05f, 140.0, 1.05 * 159.817 - 20}};
    for (const Row& r : rows) {
        FilterDJ dj;
        FilterDJExtRange er;
        // Both variants are driven through a base reference, so the extended pitch mapping must
        // take effect through the base type as well.
        FilterDJ& core = r.ext ? static_cast<FilterDJ&>(er) : dj;
        core.onInit();
        core.onSetSampleRate(96000.0f, 32);
        core.setParameter(0, r.u);
        // The smoother's target holds the limited pitch while getParameter reports the unlimited
        // one. Pitch 140 is about 26580 Hz, below half of the 96 kHz rate used here.
        const double hz = pitchHz(r.filterPitch);
        EXPECT_NEAR(core.getFrequencySmoother().target, hz, 1e-4 * hz) << r.ext << " " << r.u;
        EXPECT_NEAR(core.getParameter(0), pitchHz(r.shownPitch), 1e-4 * pitchHz(r.shownPitch)) << r.ext << " " << r.u;
        const double x = kPi * hz / 96000.0;
        EXPECT_NEAR(core.getCoefficientSmoother().target, x + x * x * x / 3 + 2 * std::pow(x, 5) / 15, 1e-4);
    }
}

TEST(FilterDJCore, TypeSelectionRoundsToNearestEvenAndClamps)
{
    // Eight times the value is rounded: 0.0625 gives 0.5 and goes to 0, 0.1875 gives 1.5 and goes
    // to 2. Out-of-range results clamp to 0 or 8, and NaN must land on 0 rather than on an
    // arbitrary index.
    struct Row {
        float v;
        int type;
    } rows[] = {{0.5f, 4}, {0.0625f, 0}, {0.1875f, 2}, {0.99f, 8}, {1.0f, 8}, {2.5f, 8}, {-0.4f, 0}, {NAN, 0}};
    for (const Row& r : rows) {
        FilterDJ core;
        core.onInit();
        // Starting from type 5, which no row expects, shows that the parameter really set the
        // type, including in the rows that expect 0.
        core.setFilterType(5);
        core.setParameter(2, r.v);
        EXPECT_EQ(core.getFilterType(), r.type) << r.v;
    }
    FilterDJ core;
    core.setFilterType(-3);
    EXPECT_EQ(core.getFilterType(), 0);
    core.setFilterType(12);
    EXPECT_EQ(core.getFilterType(), 8);
    // Thresholds are linear levels.
    const float thresholds[3] = {2.1485f, 0.9329f, 0.9333f};
    // The level depends only on the pole mode: 6.6428 dB is 10^(6.6428 / 20) = 2.1485 for types 0
    // to 2.
    for (int t = 0; t < 9; ++t) {
        core.setFilterType(t);
        EXPECT_NEAR(core.getThresholdLevel(), thresholds[t / 3], 2e-4) << t;
        EXPECT_EQ(core.getPoleMode(), t / 3) << t;
    }
}

// --- smoothing ---

TEST(FilterDJCore, RampLastsAboutOneMillisecondAndLandsExactly)
{
    // The step counts are one millisecond in periods of 32 frames, rounded: 44.1 / 32 = 1.38 gives
    // 1, 48 / 32 = 1.5 gives 2, 96 / 32 gives 3 and 192 / 32 gives 6.
    struct Row {
        float fs;
        int steps;
    } rows[] = {{44100.0f, 1}, {48000.0f, 2}, {96000.0f, 3}, {192000.0f, 6}};
    for (const Row& r : rows) {
        CoreDriver<FilterDJ> d(r.fs);
        d.core.setParameter(0, 0.3f);
        d.core.setParameter(1, 0.2f);
        d.steps(4);
        // The start value is read back, not computed: at 192 kHz four steps end inside a six-step
        // ramp, and the next ramp has to begin from wherever the last one stood.
        const float g0 = d.core.getCoefficientSmoother().current;
        d.core.setParameter(0, 0.6f);
        d.core.setParameter(1, 0.7f);
        // The target is valid as soon as the parameter is set, before any control step has run.
        const float g1 = d.core.getCoefficientSmoother().target;
        for (int k = 1; k <= r.steps; ++k) {
            d.steps(1); // the control step k, then its 32 frames
            const DJParamSmoother& s = d.core.getCoefficientSmoother();
            EXPECT_EQ(s.state, k == 1 ? DJParamSmoother::kStarted : DJParamSmoother::kRamping) << r.fs;
            EXPECT_TRUE(s.ramping);
            // Linear progress: k of `steps` parts of the way.
            EXPECT_NEAR(s.current, g0 + (g1 - g0) * k / r.steps, 1e-5 * std::fabs(g1 - g0) + 1e-7) << r.fs << " " << k;
        }
        // The last ramp step brings the value there only up to rounding and leaves the ramp flag
        // set. One more control step puts the exact target in place and clears the flag, which is
        // why these comparisons can be exact.
        d.steps(1);
        for (const DJParamSmoother* s : {&d.core.getCoefficientSmoother(), &d.core.getFrequencySmoother(),
                                         &d.core.getResonanceSmoother()}) {
            EXPECT_EQ(s->state, DJParamSmoother::kReached) << r.fs;
            EXPECT_EQ(s->current, s->target) << r.fs;
            EXPECT_FALSE(s->ramping);
        }
        EXPECT_FLOAT_EQ(d.core.getResonanceSmoother().current, 0.7f);
        // Settled: the coefficient stays put block after block.
        const float g = d.core.getCurrentCoefficient();
        d.steps(3);
        EXPECT_EQ(d.core.getCurrentCoefficient(), g);
        EXPECT_EQ(d.core.getCoefficientSmoother().state, DJParamSmoother::kIdle);
    }
}

TEST(FilterDJCore, TinyChangesSnapWithoutARamp)
{
    CoreDriver<FilterDJ> d(48000.0f);
    d.core.setParameter(1, 0.5f);
    d.steps(3);
    // Floats near 0.5 are about 6e-8 apart, so this sum is a different value and the target does
    // change, though by too little for a ramp.
    d.core.setParameter(1, 0.5f + 1e-7f);
    // Called on the core directly, so the state is seen right after a single control step with no
    // audio behind it.
    d.core.processControlRate();
    EXPECT_EQ(d.core.getResonanceSmoother().state, DJParamSmoother::kReached);
    EXPECT_EQ(d.core.getResonanceSmoother().current, 0.5f + 1e-7f);
    EXPECT_FALSE(d.core.getResonanceSmoother().ramping);
}

TEST(FilterDJCore, ResumeMidRampLandsOnTheTargetAndStaysThere)
{
    CoreDriver<FilterDJ> d(96000.0f);
    d.core.setParameter(0, 0.2f);
    d.steps(4);
    d.core.setParameter(0, 0.8f);
    // At 96 kHz the ramp takes three steps, so one step leaves it unfinished for the suspend that
    // follows.
    d.steps(1);
    ASSERT_TRUE(d.core.getCoefficientSmoother().ramping);
    d.core.onSuspend();
    d.core.onResume();
    const float target = d.core.getCoefficientSmoother().target;
    EXPECT_EQ(d.core.getCoefficientSmoother().current, target);
    // A ramp left running would add its increments on top of the target until its last step.
    d.clock.countdown = 32;
    d.steps(1);
    EXPECT_EQ(d.core.getCurrentCoefficient(), target);
}

TEST(FilterDJCore, FirstBlockAfterResetRunsTheRampingLoopOnce)
{
    // A bare core without the driver, so that the control step and the audio call can be made
    // separately and the first-block flag read between them.
    FilterDJ core;
    core.onInit();
    core.onSetSampleRate(44100.0f, 32);
    core.m_numInputChannels = 1;
    EXPECT_EQ(core.getFeedbackBase(), 0.0f);
    EXPECT_TRUE(core.isFirstBlock());
    float x[32] = {}, y[32];
    const float* in[1] = {x};
    float* out[1] = {y};
    // The feedback base is worked out in the ramping loop. With nothing to ramp, that loop would
    // not be entered and the base would stay 0, so the first-block flag has to force it once.
    core.processControlRate(); // nothing to ramp: current = target already
    EXPECT_FALSE(core.getFrequencySmoother().ramping);
    core.processAudio(in, out, 0, nullptr, 0); // an empty call does not use the flag up
    EXPECT_TRUE(core.isFirstBlock());
    core.processAudio(in, out, 32, nullptr, 0);
    EXPECT_FALSE(core.isFirstBlock());
    // Cutoff 8.18 Hz: the lowest base.
    EXPECT_NEAR(core.getFeedbackBase(), 0.68f, 1e-5);

    // Pitch 72.5, about 539 Hz, lies above the range where the base depends on the cutoff. At 44.1
    // kHz the ramp is one step long, so three periods cover the ramp, the landing and a settled
    // block.
    core.setParameter(0, 0.5f);
    for (int k = 0; k < 3; ++k) {
        core.processControlRate();
        core.processAudio(in, out, 32, nullptr, 0);
    }
    EXPECT_NEAR(core.getFeedbackBase(), 0.86f, 1e-5);
    core.onReset();
    EXPECT_TRUE(core.isFirstBlock());
}

TEST(FilterDJCore, CloneRampsFromItsOwnValuesToTheOthersTargets)
{
    CoreDriver<FilterDJ> a(48000.0f), b(48000.0f);
    a.core.setParameter(0, 0.7f);
    a.core.setParameter(1, 0.6f);
    a.core.setFilterType(FilterDJ::kHP4);
    a.steps(3);
    b.core.setParameter(0, 0.2f);
    b.steps(3);
    // The buffer holds a constant 0.3. It leaves a nonzero state in b, while a has heard only
    // silence, so the later comparison can tell a kept state from a copied one.
    std::vector<float> noise(64, 0.3f), y(64);
    b.run({noise.data()}, {y.data()}, 64);
    const float bState = b.core.getChannelState(0)[0];
    const float before = b.core.getCoefficientSmoother().current;

    b.core.clone(&a.core);
    EXPECT_EQ(b.core.getFilterType(), FilterDJ::kHP4);
    EXPECT_EQ(b.core.getPoleMode(), FilterDJ::kFourPole);
    EXPECT_FLOAT_EQ(b.core.getParameter(1), 0.6f);
    EXPECT_EQ(b.core.getCoefficientSmoother().current, before);
    // Cloning only hands over targets. The state stays at new target until the next control step,
    // which starts the ramp from b's own coefficient.
    EXPECT_EQ(b.core.getCoefficientSmoother().state, DJParamSmoother::kNewTarget);
    EXPECT_EQ(b.core.getChannelState(0)[0], bState); // state is not copied
    b.steps(3); // two ramp steps at 48 kHz, landing on the third
    EXPECT_EQ(b.core.getCoefficientSmoother().current, a.core.getCoefficientSmoother().target);
    EXPECT_EQ(b.core.getResonanceSmoother().current, 0.6f);
}

// --- responses ---

struct ResponseCase {
    int type;
    double q;
};

// Small signals stay below every type's threshold, where the feedback is base x (1 - 1/H).
TEST(FilterDJCore, SmallSignalSineResponsesMatchTheStageTransferFunctions)
{
    const double fs = 48000.0;
    const float u = 0.5f;
    // About 539 Hz, well above 48 Hz, so the fixed base of 0.86 in smallSignalFeedback holds.
    const double fc = pitchHz(145.0 * u);
    const ResponseCase cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0},
                                  {0, 0.5}, {1, 0.5}, {2, 0.4}, {3, 0.5}, {4, 0.5}, {5, 0.6}, {6, 0.5},
                                  {7, 0.5}, {8, 0.7}};
    for (const ResponseCase& c : cases) {
        for (double hz : {fc / 5.0, fc * 0.9, fc, fc * 1.2, fc * 6.0}) {
            // A fresh core for each frequency, so no tail of the previous sine gets into the
            // measurement. The settling time also discards the ramp from the initial parameters.
            CoreDriver<FilterDJ> d(static_cast<float>(fs));
            d.core.setFilterType(c.type);
            d.core.setParameter(0, u);
            d.core.setParameter(1, static_cast<float>(c.q));
            const double measured = measureSineGain(d.mono(0.01f), fs, hz, 0.3);
            const double expected = modelGain(c.type, c.q, fc, hz, fs);
            // The absolute part of the tolerance matters far from the cutoff, where four-pole
            // gains drop below 0.001 and a relative bound alone would be tighter than the
            // measurement.
            EXPECT_NEAR(measured, expected, 2e-3 * expected + 2e-5) << "type " << c.type << " q " << c.q << " at " << hz;
            EXPECT_NEAR(d.core.getFeedbackAmount(), smallSignalFeedback(c.type, c.q), 1e-4) << c.type;
        }
    }
}

TEST(FilterDJCore, DisplayResponseIsTheAnalogueFormula)
{
    const int n = 128;
    std::vector<double> out(n);
    for (bool ext : {false, true}) {
        for (int type = 0; type < 9; ++type) {
            for (double q : {0.0, 0.45, 0.9}) {
                FilterDJ dj;
                FilterDJExtRange er;
                FilterDJ& core = ext ? static_cast<FilterDJ&>(er) : dj;
                core.onInit();
                core.onSetSampleRate(96000.0f, 32);
                core.setFilterType(type);
                const float u = 0.55f;
                core.setParameter(0, u);
                core.setParameter(1, static_cast<float>(q));
                // Read with no control step since the parameters were set, so the curve must
                // follow the set values and not the smoothed ones.
                core.getMagnitudeResponse(out.data(), n);
                const double fc = pitchHz(ext ? 159.817 * u - 20.0 : 145.0 * u);
                for (int i = 0; i < n; ++i) {
                    const double expected = displayGain(type, q, fc, tessora::test::displayGridHz(i, n));
                    ASSERT_NEAR(out[i], expected, 1e-3 * expected + 1e-12) << ext << " type " << type << " q " << q << " i " << i;
                }
            }
        }
    }
}

// The display's damping is not the filter's, so the two meet only where both are asymptotic: far
// below the cutoff for the low-passes, far above for the high-passes, at the cutoff for the
// band-passes at resonance 0.
TEST(FilterDJCore, SineResponsesMeetTheDisplayWhereTheShapesAgree)
{
    const double fs = 44100.0;
    const int n = 200;
    for (int type = 0; type < 9; ++type) {
        const int output = type % 3;
        // 815 Hz for the low-passes, 230 Hz for the others, so that both far regions lie on the grid.
        const float u = output == 0 ? 0.55f : 0.4f;
        const double fc = pitchHz(145.0 * u);
        CoreDriver<FilterDJ> d(static_cast<float>(fs));
        d.core.setFilterType(type);
        d.core.setParameter(0, u);
        std::vector<double> shown(n);
        d.core.getMagnitudeResponse(shown.data(), n);
        int compared = 0;
        for (int i = 0; i < n; ++i) {
            const double f = tessora::test::displayGridHz(i, n);
            // Neighbouring grid points are a factor 2^(10 / 200) = 1.035 apart, so the nearest one
            // is within 1.8 % of the cutoff and the 3 % window for band-pass always catches at
            // least one.
            const bool far = output == 0   ? f < fc / 12
                             : output == 2 ? (f > fc * 12 && f < 5000)
                                           : std::fabs(f / fc - 1) < 0.03;
            if (!far)
                continue;
            ++compared;
            // The core is reused across frequencies; the 0.2 s of settling lets the previous sine
            // die out.
            const double measured = measureSineGain(d.mono(0.01f), fs, f, 0.2);
            EXPECT_NEAR(measured, shown[i], 0.04 * shown[i]) << "type " << type << " at " << f;
        }
        // Without this count a type whose region held no grid point would pass without any
        // comparison.
        EXPECT_GE(compared, 1) << type;
    }
}

TEST(FilterDJCore, ExtRangeResponseMultipliesIntoTheArrayWhenAsked)
{
    FilterDJExtRange hp;
    hp.onInit();
    hp.onSetSampleRate(44100.0f, 32);
    hp.setFilterType(FilterDJ::kHP2);
    hp.setParameter(0, 0.5f);
    const int n = 64;
    std::vector<double> alone(n), combined(n, 0.0), other(n);
    // True overwrites the array and false multiplies into it, which lets two filters in series
    // build one curve.
    hp.getMagnitudeResponse(alone.data(), n, true);
    FilterDJ lp;
    lp.onInit();
    lp.setParameter(0, 0.6f);
    lp.getMagnitudeResponse(other.data(), n);
    combined = other;
    hp.getMagnitudeResponse(combined.data(), n, false);
    for (int i = 0; i < n; ++i)
        EXPECT_DOUBLE_EQ(combined[i], other[i] * alone[i]) << i;
    // The array starts at 0, so if the default were to multiply, it would stay 0. Equality with
    // the first curve shows that the default overwrites.
    std::vector<double> two(n);
    hp.getMagnitudeResponse(two.data(), n);
    EXPECT_EQ(two, alone);
}

// --- loops ---

// The extended-range core's single loop against the dispatch loops, at cutoffs of equal pitch,
// through ramps of cutoff and resonance and constant stretches, two channels of noise.
TEST(FilterDJCore, ExtRangeLoopEqualsTheDispatchLoops)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.8f, 0.8f);
    const int frames = 4000;
    std::vector<float> l(frames), r(frames);
    for (int i = 0; i < frames; ++i) {
        l[i] = dist(rng);
        r[i] = 0.5f * l[i] + dist(rng) * 0.5f;
    }
    const double pitches[] = {40.0, 90.0, 120.0};
    for (int type = 0; type < 9; ++type) {
        CoreDriver<FilterDJ> dj(44100.0f, 2);
        CoreDriver<FilterDJExtRange> er(44100.0f, 2);
        dj.core.setFilterType(type);
        er.core.setFilterType(type);
        // Start both from the first cutoff (their cutoffs of 0 differ).
        dj.core.setParameter(0, static_cast<float>(pitches[0] / 145.0));
        // The inverse of the extended mapping. Pitch 40 is u = 0.276 for the DJ core and 0.375 for
        // the extended one.
        er.core.setParameter(0, static_cast<float>((pitches[0] + 20.0) / 159.817));
        // Setting the rate again puts the smoothers on their targets, so neither core ramps up
        // from its own lowest cutoff.
        dj.core.onSetSampleRate(44100.0f, 32);
        er.core.onSetSampleRate(44100.0f, 32);
        std::vector<float> y1l(frames), y1r(frames), y2l(frames), y2r(frames);
        float peak = 0.0f, worst = 0.0f;
        // Even segments bring a new cutoff and raise the resonance through 0, 0.3, 0.6 and 0.9;
        // odd ones leave both alone. A segment of 500 frames is 15 periods and 20 frames, so
        // changes arrive in the middle of a period and wait for the next control step.
        for (int seg = 0; seg < 8; ++seg) {
            if (seg % 2 == 0) {
                const double p = pitches[(seg / 2) % 3];
                dj.core.setParameter(0, static_cast<float>(p / 145.0));
                er.core.setParameter(0, static_cast<float>((p + 20.0) / 159.817));
                dj.core.setParameter(1, 0.3f * seg / 2);
                er.core.setParameter(1, 0.3f * seg / 2);
            }
            const int off = seg * 500;
            dj.run({l.data() + off, r.data() + off}, {y1l.data() + off, y1r.data() + off}, 500);
            er.run({l.data() + off, r.data() + off}, {y2l.data() + off, y2r.data() + off}, 500);
        }
        for (int i = 0; i < frames; ++i) {
            peak = std::max({peak, std::fabs(y1l[i]), std::fabs(y1r[i])});
            worst = std::max({worst, std::fabs(y1l[i] - y2l[i]), std::fabs(y1r[i] - y2r[i])});
        }
        // Two silent outputs would agree perfectly, so some signal is required. The difference is
        // bounded relative to the peak because the same pitch reached through two mappings can
        // differ in rounding.
        EXPECT_GT(peak, 0.01f) << type;
        EXPECT_LT(worst, 1e-5f * peak) << "type " << type << " worst " << worst / peak;
    }
}

TEST(FilterDJCore, ChannelsShareOnlyTheDetector)
{
    const int frames = 2000;
    std::vector<float> x(frames), y1(frames), a(frames), b(frames), silent(frames, 0.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
    for (float& v : x)
        v = dist(rng);
    CoreDriver<FilterDJ> mono(44100.0f, 1), stereo(44100.0f, 2);
    for (auto* core : {&mono.core, &stereo.core}) {
        core->setFilterType(FilterDJ::kBP2_4);
        core->setParameter(0, 0.6f);
        core->setParameter(1, 0.9f);
    }
    mono.run({x.data()}, {y1.data()}, frames);
    // In place on channel 0: the same input on both channels averages to the mono detector.
    std::vector<float> inplace = x;
    // Channel 0 reads and writes the same buffer, so each input sample has to be read before its
    // output is stored. The result must equal the mono run bit for bit.
    stereo.run({inplace.data(), x.data()}, {inplace.data(), b.data()}, frames);
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(inplace[i], y1[i]) << i;
        ASSERT_EQ(b[i], y1[i]) << i;
    }
    // A silent second channel halves the detected level, so the resonance is pulled back less.
    CoreDriver<FilterDJ> half(44100.0f, 2);
    half.core.setFilterType(FilterDJ::kBP2_4);
    half.core.setParameter(0, 0.6f);
    half.core.setParameter(1, 0.9f);
    half.run({x.data(), silent.data()}, {a.data(), b.data()}, frames);
    // The silent channel counts in the average as 0. Its output must be exactly 0, since only the
    // detector is shared and no audio crosses between channels.
    EXPECT_GT(half.core.getFeedbackAmount(), mono.core.getFeedbackAmount());
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](float v) { return v == 0.0f; }));
}

TEST(FilterDJCore, NoChannelsProcessNothingAndLeaveTheStateSound)
{
    CoreDriver<FilterDJ> d(44100.0f, 1);
    d.core.setParameter(1, 1.0f);
    // With no channels the detector has nothing to average, and a division by the count would give
    // NaN. Once in the detector, a NaN would persist and spoil the run after the channel returns,
    // which the last check would show.
    d.core.m_numInputChannels = 0;
    d.steps(4);
    EXPECT_TRUE(std::isfinite(d.core.getFeedbackAmount()));
    EXPECT_TRUE(std::isfinite(d.core.getDetectorLevel()));
    d.core.m_numInputChannels = 1;
    std::vector<float> x(256, 0.5f), y(256);
    d.run({x.data()}, {y.data()}, 256);
    EXPECT_TRUE(tessora::test::allFiniteWithin(y.data(), 256, 10.0f));
}

// The detector pulls a loud resonance back: the feedback in use falls as the band-pass level
// passes the threshold.
TEST(FilterDJCore, LoudInputPullsTheResonanceBack)
{
    // The low-pass type of each pole mode, since threshold and offset differ by mode only.
    for (int type : {0, 3, 6}) {
        double feedback[2];
        for (int k = 0; k < 2; ++k) {
            CoreDriver<FilterDJ> d(44100.0f);
            d.core.setFilterType(type);
            d.core.setParameter(0, 0.5f);
            d.core.setParameter(1, 0.9f);
            // Used only to feed a sine at the cutoff, where the band-pass is strongest; the
            // returned gain is dropped. The levels 0.001 and 10 lie far on either side of all
            // three thresholds.
            measureSineGain(d.mono(k == 0 ? 0.001f : 10.0f), 44100.0, pitchHz(72.5), 0.2);
            feedback[k] = d.core.getFeedbackAmount();
        }
        EXPECT_NEAR(feedback[0], smallSignalFeedback(type, 0.9), 1e-3) << type;
        EXPECT_LT(feedback[1], 0.8 * feedback[0]) << type << " loud " << feedback[1];
    }
}

// Ten seconds of a loud square, then noise, at full resonance and both cutoff ends, per type:
// the output stays finite and bounded and no state leaves +-1000.
TEST(FilterDJCore, FullResonanceWithALoudInputStaysBounded)
{
    const float fs = 44100.0f;
    // 1000 blocks of 441 frames are ten seconds at 44.1 kHz. As 441 is not a multiple of 32, the
    // control steps fall at different places in successive blocks.
    const int block = 441;
    std::vector<float> x(block), y(block);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-20.0f, 20.0f);
    for (bool ext : {false, true}) {
        for (int type = 0; type < 9; ++type) {
            for (float u : {0.0f, 1.0f}) {
                CoreDriver<FilterDJ> dj(fs);
                CoreDriver<FilterDJExtRange> er(fs);
                // Both drivers exist but one runs. This reference has to pick the same one as the
                // branch in the loop, or the state checks at the end would read an idle core.
                FilterDJ& core = ext ? static_cast<FilterDJ&>(er.core) : dj.core;
                core.setFilterType(type);
                core.setParameter(0, u);
                core.setParameter(1, 1.0f);
                float peak = 0.0f;
                bool finite = true;
                platform::RealtimeScope realtime;
                for (int b = 0; b < 1000; ++b) {
                    for (int i = 0; i < block; ++i) {
                        const int n = b * block + i;
                        // The sign flips every 40 frames, a square of about 551 Hz. It is counted
                        // from the start of the run, so it continues across block borders.
                        x[i] = b < 500 ? ((n / 40) % 2 ? 20.0f : -20.0f) : noise(rng);
                    }
                    if (ext)
                        er.run({x.data()}, {y.data()}, block);
                    else
                        dj.run({x.data()}, {y.data()}, block);
                    for (float v : y) {
                        // Finiteness needs its own flag: std::max(peak, NaN) returns peak, so a
                        // NaN would never show in the peak.
                        finite = finite && std::isfinite(v);
                        peak = std::max(peak, std::fabs(v));
                    }
                }
                EXPECT_TRUE(finite) << ext << " type " << type << " u " << u;
                EXPECT_LT(peak, 1e4f) << ext << " type " << type << " u " << u;
                for (int s = 0; s < FilterDJ::kStatesPerChannel; ++s) {
                    const float v = core.getChannelState(0)[s];
                    // hp is stored unsaturated but follows from saturated states.
                    EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= (s % 2 == 0 && s < 6 ? 1e4f : 1000.0f))
                        << ext << " type " << type << " state " << s << " = " << v;
                }
            }
        }
    }
}

} // namespace
