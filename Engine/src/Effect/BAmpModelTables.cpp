#include "Engine/Effect/BAmpModelTables.h"

#include <cmath>

namespace OV::DSP::AmpTables {

namespace {

// Enough for the search to cross the whole table several times; a search still running then is
// cycling between segments (a curve steeper than its feedback allows) and stops.
constexpr int kMaxOperatingPointSteps = 4 * kCurveLength;

// Curve index reached by x, truncated toward zero and limited to the table; a non-finite x
// counts as the nearer end.
int truncatedIndex(double x) noexcept
{
    if (!(x > 0.0))
        return 0;
    if (x >= 255.0)
        return x >= 256.0 ? 256 : 255;
    return static_cast<int>(x);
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
        for (int step = 0;; ++step) {
            const double x = y * F + m;
            const int t = truncatedIndex(x);
            const int i = t < 255 ? t : 255;
            const double w = p[i];
            const double s = t > 254 ? p[i] - p[i - 1] : p[i + 1] - p[i];
            const double u = (w * F + m - i) / (1.0 - s * F);
            y = s * u + w;
            const bool below = (u < 0.0 && i != 0);
            const bool above = (u >= 1.0 && t < 255);
            if (!below && !above)
                break;
            if (step == kMaxOperatingPointSteps || !std::isfinite(u)) {
                // Not settling: stay inside the segment reached.
                const double uc = u < 0.0 ? 0.0 : (u < 1.0 ? u : 1.0);
                y = s * (std::isfinite(u) ? uc : 0.0) + w;
                break;
            }
        }
    }

    m_fRestOutput = static_cast<float>(y);
    const float x0 = m + static_cast<float>(F * y);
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
