#pragma once
// The waveshaping stages of the amp and pedal models and their four-times oversampling frame.
//
// Every tube, transistor or diode stage is a fixed transfer curve of 256 samples (generated from
// our own tube and diode models, see gen/), turned by setupTable into linear segments whose zero
// lies at the stage's quiescent operating point. Stage tables are plain members of their model
// (no heap), prepared by the model's Initialize ([control]/[stopped]) and only read afterwards,
// from any thread. Each model namespace has its own TableBase type; the code is shared.
//
// Oversampler4x is the per-channel state of the four-times frame: cubic interpolation of the
// input to four sub-samples (one input sample of latency) and cubic decimation of the sixteen
// newest sub-step outputs. It is plain data, copied byte for byte with the model.

#include <cstdint>

#include <xmmintrin.h>

namespace OV::DSP::AmpTables {

inline constexpr int kCurveLength = 256;

// One linear segment: output at index i relative to the rest output, and rise to index i + 1.
// Interleaved so that one 8-byte load fetches both.
struct Segment {
    float fValue;
    float fSlope;
};

// The shared layout and preparation of every stage table. Not used directly: each model
// namespace derives its own TableBase (below) so the stage types of different models stay apart.
class StageTable {
public:
    StageTable() noexcept = default;
    StageTable(const StageTable&) noexcept = default;
    StageTable& operator=(const StageTable&) noexcept = default;
    virtual ~StageTable() = default;

    // The stage's 256 raw curve values (static data of the stage class).
    virtual const double* getUnprocessedTable() const noexcept = 0;

    // [control] Fills every field from the raw curve: input gain 256 x gain, the operating point
    // for the given bias (solved through the stage's own feedback when solveOperatingPoint, with
    // the feedback term only when feedbackInSolve), and the segments relative to the rest output.
    // The operating-point search is bounded: for curves or arguments where it does not settle it
    // ends on the last segment it reached, inside that segment.
    void setupTable(bool solveOperatingPoint, float bias, float gain, float feedback,
                    bool feedbackInSolve) noexcept;

    // [control] A stage whose operating point the model fixes (the power stages): writes the
    // header as given, zero feedback and rest output, and the raw curve as segment values.
    void setupFixed(std::int32_t indexOffset, float indexFraction, float inputGain) noexcept;

    // Clamp bounds of the lookup: -m_iIndexOffset and 255 - m_iIndexOffset.
    float lowerBound() const noexcept { return static_cast<float>(-m_iIndexOffset); }
    float upperBound() const noexcept { return static_cast<float>(255 - m_iIndexOffset); }

    // [audio] The lookup rule at r index units relative to the operating point (r already holds
    // m_fIndexFraction plus the scaled stage input): the curve at m_iIndexOffset + r minus the
    // rest output, the end segments continued as straight lines.
    float lookup(float r) const noexcept
    {
        return lookupSegments(m_aSegments, r, lowerBound(), upperBound());
    }

    static float lookupSegments(const Segment* segments, float r, float lo, float hi) noexcept
    {
        const float c = r < lo ? lo : (r > hi ? hi : r);
        const int i = static_cast<int>(c - lo);
        const float f = r - (static_cast<float>(i) + lo);
        return segments[i].fValue + segments[i].fSlope * f;
    }

    std::int32_t m_iIndexOffset = 0;
    float m_fIndexFraction = 0.0f;
    float m_fInputGain = 0.0f;
    float m_fFeedbackGain = 0.0f;
    float m_fRestOutput = 0.0f;
    alignas(8) Segment m_aSegments[kCurveLength] = {};
};

template <class Tag>
class TableBaseT : public StageTable {};

// Four stages evaluated at once, one per lane, each with its own table, gain, fraction and
// bounds. Models fill one per group of four stages at Initialize and read it per sub-step.
// `segments` points into the tables it was filled from: a model copied byte for byte into a
// voice still points at its template's tables, so the copy either refills the lanes (setLane)
// or passes its own tables' segments to the lookup.
struct StageLanes {
    const Segment* segments[4] = {};
    alignas(16) float gain[4] = {};
    alignas(16) float fraction[4] = {};
    alignas(16) float lo[4] = {};
    alignas(16) float hi[4] = {};

    // Lane k reads `table`, scaling its prepared input gain by gainScale.
    void setLane(int k, const StageTable& table, float gainScale = 1.0f) noexcept
    {
        segments[k] = table.m_aSegments;
        gain[k] = table.m_fInputGain * gainScale;
        fraction[k] = table.m_fIndexFraction;
        lo[k] = table.lowerBound();
        hi[k] = table.upperBound();
    }

    // [audio] out[k] = lookup of lane k at r[k] (r relative to the operating point, fraction
    // included).
    void lookup(const float* r, float* out) const noexcept { lookup(segments, r, out); }
    void lookup(const Segment* const* tables, const float* r, float* out) const noexcept
    {
        for (int k = 0; k < 4; ++k)
            out[k] = StageTable::lookupSegments(tables[k], r[k], lo[k], hi[k]);
    }
};

// Cubic (Catmull-Rom) weights placing four sub-samples at n-2+0.25, n-2+0.5, n-2+0.75 and n-1;
// row j holds the weights of x[n], x[n-1], x[n-2], x[n-3].
inline constexpr float kInterpolationWeights[4][4] = {
    {-0.0234375f, 0.2265625f, 0.8671875f, -0.0703125f},
    {-0.0625f, 0.5625f, 0.5625f, -0.0625f},
    {-0.0703125f, 0.8671875f, 0.2265625f, -0.0234375f},
    {0.0f, 1.0f, 0.0f, 0.0f},
};

// The weights by input age: column k holds the weights of x[n-k] for sub-steps 1..4.
alignas(16) inline constexpr float kInterpolationColumns[4][4] = {
    {-0.0234375f, -0.0625f, -0.0703125f, 0.0f},
    {0.2265625f, 0.5625f, 0.8671875f, 1.0f},
    {0.8671875f, 0.5625f, 0.2265625f, 0.0f},
    {-0.0703125f, -0.0625f, -0.0234375f, 0.0f},
};

// The same kernel at quarter steps divided by 4, applied to the sixteen newest sub-step outputs,
// newest first; symmetric about age 7, DC gain exactly 1.
alignas(16) inline constexpr float kDecimationKernel[16] = {
    -0.005859375f, -0.015625f, -0.017578125f, 0.0f, 0.056640625f, 0.140625f,
    0.216796875f,  0.25f,      0.216796875f,  0.140625f, 0.056640625f, 0.0f,
    -0.017578125f, -0.015625f, -0.005859375f, 0.0f,
};

// Per-channel state of the four-times frame. Per input sample: push the sample to get the four
// sub-step inputs, run the circuit on each, then decimate the four outputs into one sample.
struct Oversampler4x {
    alignas(16) float input[4] = {};    // x[n], x[n-1], x[n-2], x[n-3]
    alignas(16) float history[16] = {}; // sub-step outputs, newest first

    void reset() noexcept { *this = Oversampler4x{}; }

    // [audio] Takes x[n]; u receives the four sub-step inputs, each weight scaled by trim.
    void push(float x, float* u, float trim = 1.0f) noexcept
    {
        // input = (x, x[n-1], x[n-2], x[n-3]) after the shift; u = sum over k of column k x input[k].
        const __m128 old = _mm_loadu_ps(input);
        const __m128 h = _mm_move_ss(_mm_shuffle_ps(old, old, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(x));
        _mm_storeu_ps(input, h);
        __m128 s = _mm_mul_ps(_mm_loadu_ps(kInterpolationColumns[0]), _mm_shuffle_ps(h, h, 0x00));
        s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(kInterpolationColumns[1]), _mm_shuffle_ps(h, h, 0x55)));
        s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(kInterpolationColumns[2]), _mm_shuffle_ps(h, h, 0xAA)));
        s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(kInterpolationColumns[3]), _mm_shuffle_ps(h, h, 0xFF)));
        _mm_storeu_ps(u, _mm_mul_ps(s, _mm_set1_ps(trim)));
    }

    // [audio] Takes the four sub-step outputs in time order (y[0] oldest) and returns the
    // output sample.
    float decimate(const float* y) noexcept
    {
        const __m128 h0 = _mm_loadu_ps(history), h1 = _mm_loadu_ps(history + 4), h2 = _mm_loadu_ps(history + 8);
        const __m128 in = _mm_loadu_ps(y);
        const __m128 n0 = _mm_shuffle_ps(in, in, _MM_SHUFFLE(0, 1, 2, 3)); // newest first
        _mm_storeu_ps(history, n0);
        _mm_storeu_ps(history + 4, h0);
        _mm_storeu_ps(history + 8, h1);
        _mm_storeu_ps(history + 12, h2);
        __m128 s = _mm_mul_ps(n0, _mm_loadu_ps(kDecimationKernel));
        s = _mm_add_ps(s, _mm_mul_ps(h0, _mm_loadu_ps(kDecimationKernel + 4)));
        s = _mm_add_ps(s, _mm_mul_ps(h1, _mm_loadu_ps(kDecimationKernel + 8)));
        s = _mm_add_ps(s, _mm_mul_ps(h2, _mm_loadu_ps(kDecimationKernel + 12)));
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 0x55));
        return _mm_cvtss_f32(s);
    }

    // [audio] Runs `count` samples of in through `step` (float(float u), called four times per
    // sample in time order) into out; in and out may be the same buffer.
    template <class Step>
    void run(const float* in, float* out, int count, Step&& step, float trim = 1.0f) noexcept
    {
        for (int n = 0; n < count; ++n) {
            float u[4];
            float y[4];
            push(in[n], u, trim);
            for (int j = 0; j < 4; ++j)
                y[j] = step(u[j]);
            out[n] = decimate(y);
        }
    }
};

} // namespace OV::DSP::AmpTables

// The stage classes: each only supplies its curve.
#define TESSORA_AMP_STAGE(name)                                                                   \
    class name : public TableBase {                                                               \
    public:                                                                                       \
        static const double s_dUnprocessedData[::OV::DSP::AmpTables::kCurveLength];               \
        const double* getUnprocessedTable() const noexcept override { return s_dUnprocessedData; } \
    }

namespace OV::DSP::HARRIK::WaveShapingTables {
struct Tag;
using TableBase = AmpTables::TableBaseT<Tag>;
TESSORA_AMP_STAGE(BoostStage);
TESSORA_AMP_STAGE(Stage1);
TESSORA_AMP_STAGE(Stage2);
TESSORA_AMP_STAGE(SplitterP);
TESSORA_AMP_STAGE(SplitterN);
TESSORA_AMP_STAGE(PowerTube);
} // namespace OV::DSP::HARRIK::WaveShapingTables

namespace OV::DSP::TOLMAR::WaveShapingTables {
struct Tag;
using TableBase = AmpTables::TableBaseT<Tag>;
TESSORA_AMP_STAGE(TolmarStage1);
TESSORA_AMP_STAGE(TolmarStage2Rhythm);
TESSORA_AMP_STAGE(TolmarStage2Lead);
TESSORA_AMP_STAGE(TolmarStage3Rhythm);
TESSORA_AMP_STAGE(TolmarStage3Lead);
TESSORA_AMP_STAGE(TolmarStage4);
TESSORA_AMP_STAGE(TolmarStage5);
TESSORA_AMP_STAGE(TolmarStage6);
TESSORA_AMP_STAGE(TolmarStage8);
TESSORA_AMP_STAGE(TolmarSplitter1);
TESSORA_AMP_STAGE(TolmarSplitter2);
TESSORA_AMP_STAGE(TolmarPowerTube);
} // namespace OV::DSP::TOLMAR::WaveShapingTables

namespace OV::DSP::CUBREL::WaveShapingTables {
struct Tag;
using TableBase = AmpTables::TableBaseT<Tag>;
TESSORA_AMP_STAGE(IntoA1a);
TESSORA_AMP_STAGE(A1atoK2a);
TESSORA_AMP_STAGE(MixtoA5B);
TESSORA_AMP_STAGE(MixtoA5A);
TESSORA_AMP_STAGE(G89toI89);
} // namespace OV::DSP::CUBREL::WaveShapingTables

namespace OV::DSP::FERROX::WaveShapingTables {
struct Tag;
using TableBase = AmpTables::TableBaseT<Tag>;
TESSORA_AMP_STAGE(FerroxStage1);
TESSORA_AMP_STAGE(FerroxStage2);
TESSORA_AMP_STAGE(FerroxStage3);
TESSORA_AMP_STAGE(FerroxStage4);
TESSORA_AMP_STAGE(FerroxStage5);
TESSORA_AMP_STAGE(FerroxStage7);
TESSORA_AMP_STAGE(FerroxSplitter1);
TESSORA_AMP_STAGE(FerroxSplitter2);
TESSORA_AMP_STAGE(FerroxPowerTube);
} // namespace OV::DSP::FERROX::WaveShapingTables

namespace OV::DSP::LYNSK::WaveShapingTables {
struct Tag;
using TableBase = AmpTables::TableBaseT<Tag>;
TESSORA_AMP_STAGE(LynskWaveTable);
} // namespace OV::DSP::LYNSK::WaveShapingTables

namespace OV::DSP::BRENNIK::WaveShapingTables {
struct Tag;
using TableBase = AmpTables::TableBaseT<Tag>;
TESSORA_AMP_STAGE(BrennikWaveTable);
} // namespace OV::DSP::BRENNIK::WaveShapingTables

#undef TESSORA_AMP_STAGE
