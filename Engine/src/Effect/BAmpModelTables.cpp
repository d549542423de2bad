#include "Engine/Effect/BAmpModelTables.h"

#include <cmath>

namespace OV::DSP::AmpTables {

namespace {

// Enough for the search to cross the whole table several times; a search still running then is
// cycling between segments and stops.
constexpr int kMaxOperatingPointSteps = 4 * kCurveLength;

struct SegmentSolution {
    double y;
    bool inside; // the solution lies in the segment that x selected
};

// One step of the search: the segment that input x selects, and the output at which the stage
// read at m + F x y returns y if the curve continued that segment as a straight line.
SegmentSolution solveInSegment(const double* p, double x, double F, double m) noexcept
{
    // x truncated toward zero, below 0 as 0; a non-finite x counts as the nearer end.
    int t = 0;
    if (x > 0.0)
        t = x >= 256.0 ? 256 : static_cast<int>(x);
    const int i = t < 255 ? t : 255;
    const double w = p[i];
    const double s = t > 254 ? p[i] - p[i - 1] : p[i + 1] - p[i];
    const double u = (w * F + m - i) / (1.0 - s * F);
    const bool below = u < 0.0 && i != 0;
    const bool above = u >= 1.0 && t < 255;
    return {s * u + w, !below && !above && std::isfinite(u)};
}

// Where the search cycles between segments (a curve steeper than its feedback allows) every
// segment is tried once, lowest first; without any consistent one the last estimate stands.
double scanSegments(const double* p, double F, double m, double fallback) noexcept
{
    for (int i = 0; i < kCurveLength; ++i) {
        const double s = i < 255 ? p[i + 1] - p[i] : p[255] - p[254];
        const double u = (p[i] * F + m - i) / (1.0 - s * F);
        const bool lowOk = u >= 0.0 || i == 0;
        const bool highOk = u < 1.0 || i == 255;
        if (std::isfinite(u) && lowOk && highOk)
            return s * u + p[i];
    }
    return std::isfinite(fallback) ? fallback : 0.0;
}

} // namespace

void StageTable::setupTable(bool solveOperatingPoint, float bias, float gain, float feedback,
                            bool feedbackInSolve) noexcept
{
    const double* p = getUnprocessedTable();
    m_fInputGain = 256.0f * gain;
    const float F = feedbackInSolve ? m_fInputGain * feedback : 0.0f;
    const float m = 256.0f * bias - F;

    double y = 0.0;
    if (solveOperatingPoint) {
        bool settled = false;
        for (int step = 0; step < kMaxOperatingPointSteps && !settled; ++step) {
            const SegmentSolution r = solveInSegment(p, y * F + m, F, m);
            y = r.y;
            settled = r.inside;
        }
        if (!settled)
            y = scanSegments(p, F, m, y);
    }

    m_fRestOutput = static_cast<float>(y);
    float x0 = m + static_cast<float>(F * y);
    // Arguments that are not numbers leave the stage at index 0; far-off points stay in range
    // of the integer offset.
    if (!std::isfinite(x0)) {
        x0 = 0.0f;
        m_fRestOutput = 0.0f;
        y = 0.0;
    }
    x0 = std::fmin(std::fmax(x0, -1e9f), 1e9f);
    m_iIndexOffset = static_cast<std::int32_t>(std::trunc(static_cast<double>(x0) + 0.5));
    m_fIndexFraction = x0 - static_cast<float>(m_iIndexOffset);
    m_fFeedbackGain = m_fInputGain * feedback;
    for (int i = 0; i < kCurveLength; ++i) {
        m_aSegments[i].fValue = static_cast<float>(p[i] - y);
        m_aSegments[i].fSlope = static_cast<float>(i < 255 ? p[i + 1] - p[i] : p[255] - p[254]);
    }
}

void StageTable::setupFixed(std::int32_t indexOffset, float indexFraction, float inputGain) noexcept
{
    const double* p = getUnprocessedTable();
    m_iIndexOffset = indexOffset;
    m_fIndexFraction = indexFraction;
    m_fInputGain = inputGain;
    m_fFeedbackGain = 0.0f;
    m_fRestOutput = 0.0f;
    for (int i = 0; i < kCurveLength; ++i) {
        m_aSegments[i].fValue = static_cast<float>(p[i]);
        m_aSegments[i].fSlope = static_cast<float>(i < 255 ? p[i + 1] - p[i] : p[255] - p[254]);
    }
}

} // namespace OV::DSP::AmpTables
