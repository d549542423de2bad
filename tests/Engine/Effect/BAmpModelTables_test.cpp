// The amp-model stage curves and tables: pinned curve values and shapes, the operating point
// that setupTable finds, the lookup around it and beyond the ends, and the four-times frame.

#include "Engine/Effect/BAmpModelTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace OV::DSP;
using AmpTables::StageTable;

// The shape picks the sign that each step between neighbours must have. Rising, FromZero and
// SCurve share one check for strictly rising values. The zero start of a FromZero curve is held
// only by its first pinned value, and SCurve adds a symmetry check.
enum class Shape { Falling, Rising, PeakThenFalling, FromZero, SCurve };

// One expected curve. The data pointer borrows a table of 256 doubles and owns nothing, so the
// table must outlive the row.
struct CurveRow {
    const char* name;
    const double* data;
    double at[5]; // indices 0, 64, 128, 192, 255
    Shape shape;
    // Index of the largest entry. With 38, the steps out of indices 0 to 37 rise and those from 38
    // on fall. Rows of other shapes leave it 0.
    int peak; // for PeakThenFalling
};

namespace H = HARRIK::WaveShapingTables;
namespace T = TOLMAR::WaveShapingTables;
namespace C = CUBREL::WaveShapingTables;
namespace F = FERROX::WaveShapingTables;

// The pinned numbers are compared within 1e-12, so they have to be the table's own digits and not
// a rounded reading of them. A new curve needs its values at all five indices, its shape and, if
// it peaks after index 0, the peak index.
const CurveRow kCurves[] = {
    {"BoostStage", H::BoostStage::s_dUnprocessedData, {0.955937, 0.952776, 0.873738, 0.673418, 0.383988}, Shape::PeakThenFalling, 1},
    {"Stage1", H::Stage1::s_dUnprocessedData, {0.942876, 0.888774, 0.725568, 0.552513, 0.381747}, Shape::Falling, 0},
    {"Stage2", H::Stage2::s_dUnprocessedData, {0.773920, 0.764586, 0.702154, 0.544389, 0.332348}, Shape::Falling, 0},
    {"SplitterP", H::SplitterP::s_dUnprocessedData, {0.486823, 0.492151, 0.622271, 0.806749, 0.849323}, Shape::Rising, 0},
    {"SplitterN", H::SplitterN::s_dUnprocessedData, {0.912038, 0.822954, 0.594058, 0.512934, 0.476752}, Shape::PeakThenFalling, 1},
    {"PowerTube", H::PowerTube::s_dUnprocessedData, {0, 0.014832, 0.140896, 0.448739, 0.878170}, Shape::FromZero, 0},
    {"TolmarStage1", T::TolmarStage1::s_dUnprocessedData, {0.855168, 0.844340, 0.678253, 0.377046, 0.295269}, Shape::Falling, 0},
    {"TolmarStage2Rhythm", T::TolmarStage2Rhythm::s_dUnprocessedData, {0.897794, 0.835918, 0.556296, 0.446402, 0.425530}, Shape::PeakThenFalling, 2},
    {"TolmarStage2Lead", T::TolmarStage2Lead::s_dUnprocessedData, {0.897794, 0.835918, 0.556296, 0.446402, 0.425063}, Shape::PeakThenFalling, 2},
    {"TolmarStage3Rhythm", T::TolmarStage3Rhythm::s_dUnprocessedData, {0.921217, 0.915754, 0.866200, 0.791788, 0.718543}, Shape::Falling, 0},
    {"TolmarStage3Lead", T::TolmarStage3Lead::s_dUnprocessedData, {0.921217, 0.915754, 0.866200, 0.791788, 0.718543}, Shape::Falling, 0},
    {"TolmarStage4", T::TolmarStage4::s_dUnprocessedData, {0.838035, 0.835689, 0.744905, 0.352748, 0.314328}, Shape::Falling, 0},
    {"TolmarStage5", T::TolmarStage5::s_dUnprocessedData, {0.833347, 0.730635, 0.463318, 0.278474, 0.247618}, Shape::PeakThenFalling, 1},
    {"TolmarStage6", T::TolmarStage6::s_dUnprocessedData, {0.876588, 0.716715, 0.508948, 0.420470, 0.418722}, Shape::PeakThenFalling, 10},
    {"TolmarStage8", T::TolmarStage8::s_dUnprocessedData, {0.931832, 0.920548, 0.769791, 0.603190, 0.442243}, Shape::Falling, 0},
    {"TolmarSplitter1", T::TolmarSplitter1::s_dUnprocessedData, {0.896511, 0.893928, 0.582087, 0.464907, 0.438645}, Shape::PeakThenFalling, 38},
    {"TolmarSplitter2", T::TolmarSplitter2::s_dUnprocessedData, {0.448857, 0.450163, 0.629300, 0.848289, 0.868020}, Shape::Rising, 0},
    {"TolmarPowerTube", T::TolmarPowerTube::s_dUnprocessedData, {0, 0.019764, 0.158120, 0.484926, 0.938029}, Shape::FromZero, 0},
    {"IntoA1a", C::IntoA1a::s_dUnprocessedData, {0.849077, 0.826318, 0.636014, 0.354709, 0.260216}, Shape::Falling, 0},
    {"A1atoK2a", C::A1atoK2a::s_dUnprocessedData, {0.712806, 0.698517, 0.531951, 0.383010, 0.360967}, Shape::Falling, 0},
    {"MixtoA5B", C::MixtoA5B::s_dUnprocessedData, {0.799667, 0.796764, 0.717048, 0.623596, 0.601703}, Shape::Falling, 0},
    {"MixtoA5A", C::MixtoA5A::s_dUnprocessedData, {0.603483, 0.622531, 0.716597, 0.796507, 0.801055}, Shape::Rising, 0},
    {"G89toI89", C::G89toI89::s_dUnprocessedData, {0, 0.046088, 0.236716, 0.573969, 0.800000}, Shape::FromZero, 0},
    {"FerroxStage1", F::FerroxStage1::s_dUnprocessedData, {0.781938, 0.685568, 0.511384, 0.305615, 0.251409}, Shape::Falling, 0},
    {"FerroxStage2", F::FerroxStage2::s_dUnprocessedData, {0.932206, 0.929976, 0.863237, 0.368854, 0.346623}, Shape::PeakThenFalling, 1},
    {"FerroxStage3", F::FerroxStage3::s_dUnprocessedData, {0.908668, 0.831385, 0.398685, 0.328198, 0.316128}, Shape::PeakThenFalling, 19},
    {"FerroxStage4", F::FerroxStage4::s_dUnprocessedData, {0.962553, 0.962106, 0.945728, 0.852885, 0.748721}, Shape::Falling, 0},
    {"FerroxStage5", F::FerroxStage5::s_dUnprocessedData, {0.827038, 0.813571, 0.341172, 0.203187, 0.185799}, Shape::PeakThenFalling, 6},
    {"FerroxStage7", F::FerroxStage7::s_dUnprocessedData, {0.779261, 0.745147, 0.701004, 0.647243, 0.589377}, Shape::Falling, 0},
    {"FerroxSplitter1", F::FerroxSplitter1::s_dUnprocessedData, {0.897446, 0.844686, 0.703354, 0.567476, 0.502541}, Shape::Falling, 0},
    {"FerroxSplitter2", F::FerroxSplitter2::s_dUnprocessedData, {0.490271, 0.567430, 0.719398, 0.851217, 0.878343}, Shape::Rising, 0},
    {"FerroxPowerTube", F::FerroxPowerTube::s_dUnprocessedData, {0, 0.011740, 0.106916, 0.333779, 0.681899}, Shape::FromZero, 0},
    {"LynskWaveTable", LYNSK::WaveShapingTables::LynskWaveTable::s_dUnprocessedData, {-0.600719, -0.557505, 0.010857, 0.577945, 0.620545}, Shape::SCurve, 0},
    {"BrennikWaveTable", BRENNIK::WaveShapingTables::BrennikWaveTable::s_dUnprocessedData, {-0.784210, -0.707397, 0.020142, 0.713287, 0.783752}, Shape::SCurve, 0},
};

TEST(AmpModelCurves, EveryCurveHoldsItsPinnedValuesAndShape)
{
    const int idx[5] = {0, 64, 128, 192, 255};
    for (const CurveRow& row : kCurves) {
        SCOPED_TRACE(row.name);
        const double* p = row.data;
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(p[idx[k]], row.at[k], 1e-12) << "index " << idx[k];
        // For a peak at 10, step 9 (from entry 9 to entry 10) is the last that may rise and step
        // 10 the first that must fall.
        const int turn = row.shape == Shape::PeakThenFalling ? row.peak : 0;
        // 256 entries have 255 steps. Stopping at i = 254 keeps p[i + 1] inside the table.
        for (int i = 0; i < 255; ++i) {
            const double step = p[i + 1] - p[i];
            switch (row.shape) {
            case Shape::Falling:
                EXPECT_LT(step, 0.0) << i;
                break;
            case Shape::PeakThenFalling:
                if (i < turn)
                    EXPECT_GT(step, 0.0) << i;
                else
                    EXPECT_LT(step, 0.0) << i;
                break;
            case Shape::Rising:
            case Shape::FromZero:
            case Shape::SCurve:
                EXPECT_GT(step, 0.0) << i;
                break;
            }
            // Smooth device curves: no jump larger than a few hundredths between neighbours.
            EXPECT_LT(std::fabs(step), 0.03) << i;
        }
        // Index i is paired with its mirror 255 - i, so 128 rounds cover the whole table. For
        // LynskWaveTable the outermost pair gives -0.600719 + 0.620545 = 0.019826, inside the 0.05
        // limit.
        if (row.shape == Shape::SCurve) {
            // Nearly odd about the middle: p[i] + p[255 - i] stays near 0.
            for (int i = 0; i < 128; ++i)
                EXPECT_LT(std::fabs(p[i] + p[255 - i]), 0.05) << i;
        }
    }
}

// Pins how far the Rhythm and Lead variants agree, by exact comparison, so that a change to one
// table of a pair can't go unnoticed in the other.
TEST(AmpModelCurves, TolmarStagePairsShareTheirCurves)
{
    const double* r2 = T::TolmarStage2Rhythm::s_dUnprocessedData;
    const double* l2 = T::TolmarStage2Lead::s_dUnprocessedData;
    const double* r3 = T::TolmarStage3Rhythm::s_dUnprocessedData;
    const double* l3 = T::TolmarStage3Lead::s_dUnprocessedData;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(r3[i], l3[i]) << i;
        // The stage 2 pair differs in just the last four entries, 252 to 255. That is why their
        // pinned values match up to index 192 and part at 255 (0.425530 against 0.425063).
        if (i < 252)
            EXPECT_EQ(r2[i], l2[i]) << i;
        else
            EXPECT_NE(r2[i], l2[i]) << i;
    }
}

// A stage over any curve, for the set-up cases that need their own data.
class TestStage : public StageTable {
public:
    explicit TestStage(std::vector<double> curve) : m_curve(std::move(curve)) {}
    // The pointer leads into the stage's own vector. It stays valid for the life of the stage
    // because nothing resizes the vector after construction.
    const double* getUnprocessedTable() const noexcept override { return m_curve.data(); }

private:
    std::vector<double> m_curve;
};

// The raw curve read piecewise-linearly at index x, end segments continued.
double curveAt(const double* p, double x)
{
    // The segment number is clamped but x is not, so the factor x - i may leave the range 0 to 1
    // and extend the line. At x = -2 the result is p[0] - 2 * (p[1] - p[0]); at x = 256 segment
    // 254 is used with factor 2. Taking 254 from x = 255 on also keeps p[i + 1] in range.
    const int i = x < 0 ? 0 : (x >= 255 ? 254 : static_cast<int>(x));
    return p[i] + (p[i + 1] - p[i]) * (x - i);
}

struct SetupRow {
    const char* name;
    // A factory instead of an instance, so each run of a row starts from a fresh stage that no
    // earlier setup has touched.
    std::unique_ptr<StageTable> (*make)();
    float bias, gain, feedback;
    bool feedbackInSolve;
};

// Gives all stage types one function signature, which lets different classes stand in the same
// table of rows.
template <class S>
std::unique_ptr<StageTable> make()
{
    return std::make_unique<S>();
}

// The model stages with their set-up arguments.
const SetupRow kSetups[] = {
    {"BoostStage", make<H::BoostStage>, 0.649f, 48.9778824f, 0.027f, false},
    {"Stage1", make<H::Stage1>, 0.277f, 11.0917482f, 0.0f, true},
    {"Stage2", make<H::Stage2>, 0.864f, 63.0957336f, 0.0f, true},
    {"SplitterP", make<H::SplitterP>, 0.655f, 32.3593674f, 0.0f, true},
    {"SplitterN", make<H::SplitterN>, 0.423f, 26.6072502f, 0.0f, true},
    {"TolmarStage1", make<T::TolmarStage1>, 0.517f, 45.1855927f, 0.0146052632f, false},
    {"TolmarStage8", make<T::TolmarStage8>, 0.356f, 30.9029541f, 0.0291129015f, false},
    {"IntoA1a", make<C::IntoA1a>, 0.81f, 64.6f, 0.0112727275f, true},
    {"A1atoK2a", make<C::A1atoK2a>, 0.54f, 34.28f, 0.0092f, true},
    {"FerroxStage4", make<F::FerroxStage4>, 2.29f, 1.0f, 0.0f, false},
    {"FerroxStage5", make<F::FerroxStage5>, 0.428f, 15.3108749f, 0.0127272727f, false},
    {"LynskWaveTable", make<LYNSK::WaveShapingTables::LynskWaveTable>, 0.5f, 0.247693405f, 0.0f, true},
    {"BrennikWaveTable", make<BRENNIK::WaveShapingTables::BrennikWaveTable>, 0.4958f, 1.0f, 0.0f, true},
};

TEST(AmpModelStageTable, SetupFindsTheQuiescentPointAndRemovesItsLevel)
{
    for (const SetupRow& row : kSetups) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<StageTable> st = row.make();
        st->setupTable(true, row.bias, row.gain, row.feedback, row.feedbackInSolve);
        const double* p = st->getUnprocessedTable();
        // Feedback in index units per unit of stage output. Rows that leave feedback out of the
        // solve use 0 here, so their operating point is simply 256 * bias, though the stage's
        // feedback gain is still checked against the full product below.
        const double F = row.feedbackInSolve ? 256.0 * row.gain * row.feedback : 0.0;
        // The operating point is stored as a whole index plus a signed remainder; the sum is
        // formed in double so that it adds no rounding of its own.
        const double x0 = st->m_iIndexOffset + static_cast<double>(st->m_fIndexFraction);

        EXPECT_NEAR(st->m_fInputGain, 256.0f * row.gain, 1e-3);
        EXPECT_NEAR(st->m_fFeedbackGain, 256.0 * row.gain * row.feedback, 1e-3);
        // A remainder of at most half an index means that the offset is the whole index nearest to
        // the operating point.
        EXPECT_LE(std::fabs(st->m_fIndexFraction), 0.5f);
        // The operating point reads its own rest output back through the feedback.
        EXPECT_NEAR(x0, 256.0 * row.bias - F + F * st->m_fRestOutput, 1e-3);
        EXPECT_NEAR(curveAt(p, x0), st->m_fRestOutput, 1e-5);
        // Zero stage input gives zero output (to single-precision rounding).
        EXPECT_NEAR(st->lookup(st->m_fIndexFraction), 0.0f, 1e-6f);
        // Entry 255 has no right-hand neighbour to take a slope from, so it repeats the slope of
        // segment 254. Reads past the end then carry on along the last line.
        EXPECT_EQ(st->m_aSegments[255].fSlope, st->m_aSegments[254].fSlope);
        // Between whole indices the lookup is the raw curve minus the rest output.
        for (float r : {-40.3f, -3.75f, 0.25f, 17.5f}) {
            // Lookup positions count from the whole index offset, not from the operating point.
            // Rest therefore lies at the index fraction and not at 0.
            const double x = st->m_iIndexOffset + static_cast<double>(r);
            // Skips positions outside the table. For FerroxStage4 256 * 2.29 = 586.24, so all four
            // positions are skipped, and its rest output is itself a value on the continued last
            // segment.
            if (x > 0 && x < 255) {
                EXPECT_NEAR(st->lookup(r), curveAt(p, x) - st->m_fRestOutput, 1e-5) << r;
            }
        }
    }
}

TEST(AmpModelStageTable, LookupContinuesTheEndSegmentsBeyondTheTable)
{
    H::Stage1 st;
    st.setupTable(true, 0.277f, 11.0917482f, 0.0f, true);
    const double* p = st.getUnprocessedTable();
    // The bounds are relative to the index offset: the lower one reads entry 0 and the upper one
    // entry 255.
    const float lo = st.lowerBound(), hi = st.upperBound();
    for (float beyond : {1.0f, 10.0f, 1000.0f}) {
        EXPECT_NEAR(st.lookup(lo - beyond), p[0] - st.m_fRestOutput - (p[1] - p[0]) * beyond, 1e-3);
        EXPECT_NEAR(st.lookup(hi + beyond), p[255] - st.m_fRestOutput + (p[255] - p[254]) * beyond,
                    1e-3);
    }

    // Four lanes read like four scalar lookups, each with its own table and bounds.
    H::PowerTube power;
    // Offset 257 lies two indices past the last entry, so this stage reads its table at negative
    // positions.
    power.setupFixed(257, -0.23199463f, 2649.9639f);
    AmpTables::StageLanes lanes;
    lanes.setLane(0, st);
    lanes.setLane(1, power);
    // The extra factor scales this lane's input gain alone. The table read is unchanged, which is
    // why out[2] must still equal a plain lookup.
    lanes.setLane(2, st, 2.0f);
    lanes.setLane(3, power);
    EXPECT_FLOAT_EQ(lanes.gain[2], 2.0f * st.m_fInputGain);
    // Covers both ends and the inside. Stage1 rests near 256 * 0.277 = 70.9, offset 71, so -300
    // falls below its table and 3.25 reads index 74.25. For the power tube -100.5 reads index
    // 156.5, while 5 lies above its upper bound of -2.
    const float r[4] = {-300.0f, -100.5f, 3.25f, 5.0f};
    float out[4];
    lanes.lookup(r, out);
    EXPECT_FLOAT_EQ(out[0], st.lookup(r[0]));
    EXPECT_FLOAT_EQ(out[1], power.lookup(r[1]));
    EXPECT_FLOAT_EQ(out[2], st.lookup(r[2]));
    EXPECT_FLOAT_EQ(out[3], power.lookup(r[3]));
    EXPECT_NEAR(out[1], curveAt(power.getUnprocessedTable(), 257 - 100.5), 1e-6);
}

TEST(AmpModelStageTable, UnsolvedAndFixedStagesKeepTheirGivenPoint)
{
    H::BoostStage st;
    // With the first argument false no operating point is searched for and no rest level is
    // removed, even though the last argument asks for feedback in the solve.
    st.setupTable(false, 0.649f, 48.9778824f, 0.027f, true);
    const float F = 256.0f * 48.9778824f * 0.027f;
    EXPECT_EQ(st.m_fRestOutput, 0.0f);
    // With a rest output of 0 the full feedback shift remains: 166.144 - 338.535 = -172.39. The
    // point may thus lie below the table, with a negative index offset.
    EXPECT_NEAR(st.m_iIndexOffset + st.m_fIndexFraction, 256.0f * 0.649f - F, 1e-3);
    EXPECT_FLOAT_EQ(st.m_aSegments[10].fValue, static_cast<float>(st.getUnprocessedTable()[10]));

    H::PowerTube power;
    power.setupFixed(257, -0.23199463f, 2649.9639f);
    EXPECT_EQ(power.m_iIndexOffset, 257);
    // The bounds follow from the offset as -257 and 255 - 257 = -2.
    EXPECT_EQ(power.lowerBound(), -257.0f);
    EXPECT_EQ(power.upperBound(), -2.0f);
    EXPECT_EQ(power.m_fRestOutput, 0.0f);
    EXPECT_EQ(power.m_aSegments[0].fValue, 0.0f); // rises from 0, no rest level removed
}

// A step curve under strong feedback: the plain search jumps from the high plateau to the low
// one and back for ever. The quiescent point lies on the step between them.
TEST(AmpModelStageTable, OperatingPointSearchEndsWhereTheSearchCycles)
{
    std::vector<double> step(256);
    // The curve is flat except for the one segment from index 127 to 128, where it reads 128 - x.
    // Output 1 leads to index 200, which gives 0; output 0 leads to index 100, which gives 1
    // again.
    for (int i = 0; i < 256; ++i)
        step[i] = i <= 127 ? 1.0 : 0.0;
    TestStage st(step);
    // F = 100 index units per unit of output, m = 100.
    st.setupTable(true, 200.0f / 256.0f, 1.0f, 100.0f / 256.0f, true);
    // Ends the test here on a value that is not finite, before the position derived from the same
    // setup is turned into a table index.
    ASSERT_TRUE(std::isfinite(st.m_fRestOutput));
    const double x0 = st.m_iIndexOffset + static_cast<double>(st.m_fIndexFraction);
    // 100 is 200 from the bias less the feedback of 100. Together with 128 - x on the step this
    // gives x = 12900 / 101 = 127.723 and a rest output of 0.277.
    EXPECT_NEAR(x0, 100.0 + 100.0 * st.m_fRestOutput, 1e-3);
    EXPECT_NEAR(curveAt(step.data(), x0), st.m_fRestOutput, 1e-5);
    EXPECT_NEAR(st.lookup(st.m_fIndexFraction), 0.0f, 1e-5f);

    // Not a number anywhere in the arguments still ends with finite fields.
    TestStage nan(step);
    nan.setupTable(true, std::nanf(""), 1.0f, 100.0f / 256.0f, true);
    EXPECT_TRUE(std::isfinite(nan.m_fRestOutput));
}

TEST(AmpModelOversampler, PassesLinesExactlyWithItsLatency)
{
    // Cubic interpolation and the symmetric decimation are exact on straight lines: the output
    // is the input 2.75 samples earlier (one sample in the interpolator, 1.75 in the decimator).
    AmpTables::Oversampler4x os;
    std::vector<float> in(64), out(64);
    for (int n = 0; n < 64; ++n)
        in[n] = 0.5f + 0.25f * static_cast<float>(n);
    std::vector<float> subSteps;
    // The callback runs once per sub-step, four times for each input sample. Passing the value
    // through unchanged leaves only the two filters to measure, and recording it shows the
    // interpolator by itself.
    os.run(in.data(), out.data(), 64, [&](float u) {
        subSteps.push_back(u);
        return u;
    });
    // The first samples are left out because the filters start from silence while the line starts
    // at 0.5, and that jump isn't part of a straight line.
    for (int n = 8; n < 64; ++n)
        EXPECT_NEAR(out[n], 0.5f + 0.25f * (static_cast<float>(n) - 2.75f), 1e-4) << n;
    // The sub-steps of sample n sit at n-2+0.25 .. n-1.
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(subSteps[4 * 20 + j], 0.5f + 0.25f * (18.0f + 0.25f * (j + 1)), 1e-4);

    // DC passes at gain 1, scaled by the trim.
    AmpTables::Oversampler4x dc;
    std::vector<float> ones(32, 1.0f);
    // Input and output are the same buffer, so this also requires that run can work in place.
    dc.run(ones.data(), ones.data(), 32, [](float u) { return u; }, 0.5f);
    EXPECT_FLOAT_EQ(ones[31], 0.5f);

    // The ramp left its last input, 16.25, in the history. Without the reset the next push would
    // end its sub-steps on that value, since u[3] is the previous sample, and the decimator would
    // add old sub-steps to the silent ones.
    os.reset();
    float u[4];
    os.push(0.0f, u);
    EXPECT_EQ(u[3], 0.0f);
    const float silent[4] = {};
    EXPECT_EQ(os.decimate(silent), 0.0f);
}

TEST(AmpModelOversampler, DecimationRejectsTheUpperHalfOfTheOversampledBand)
{
    // A sub-step tone at 3/8 of the oversampled rate (1.5 x the output rate) lies well above the
    // output band and folds back strongly attenuated.
    AmpTables::Oversampler4x os;
    // The counter lives outside the callback so that the tone's phase runs on from one sample to
    // the next. The callback ignores its argument; the zero input merely sets how many sub-steps
    // are made.
    int k = 0;
    std::vector<float> in(256, 0.0f), out(256);
    os.run(in.data(), out.data(), 256, [&](float) {
        return static_cast<float>(std::sin(2.0 * M_PI * 0.375 * k++));
    });
    float peak = 0.0f;
    // Leaves out the first 16 outputs, where the tone's sudden start is still passing through the
    // decimator.
    for (int n = 16; n < 256; ++n)
        peak = std::max(peak, std::fabs(out[n]));
    // The tone has amplitude 1, so the limit asks for at least 20 dB of attenuation. At 1.5 cycles
    // per output sample, what is left folds to half the output rate.
    EXPECT_LT(peak, 0.1f);
}

} // namespace
