/*
 * Turns a resonance and a note into the two coefficients, F and d, of a filter section by reading
 * a pair of 11 by 11 tables. getNotchFiltResCoeffs picks the row and getNotchFiltPitchCoeffs the
 * column, each as an index plus a fraction, and calcNotchFiltCoeffs blends the four surrounding
 * entries. The row index is already multiplied by 11, so the two indices add up to a flat table
 * position. Both lookups keep their results inside the table, and the blend relies on that because
 * it checks no bounds itself.
 */
#include "dsp/FilterTable.h"

#include <cmath>

namespace OV::DSP {

// The last row of F is the undamped coefficient 2 sin(pi c / 20); the other rows are fitted to
// the damped sections, so their coefficients overshoot it near the top of the band.
const float c_arrFilter_F[121] = {
    0.0f, 0.28179f, 0.50392f, 0.67389f, 0.79907f, 0.88669f, 0.94379f, 0.97723f, 0.99363f, 0.99928f, 1.0f,
    0.0f, 0.26786f, 0.48407f, 0.65359f, 0.78162f, 0.87363f, 0.93532f, 0.97267f, 0.99182f, 0.99893f, 1.0f,
    0.0f, 0.26856f, 0.48734f, 0.65972f, 0.78975f, 0.88224f, 0.94279f, 0.97777f, 0.99423f, 0.99942f, 1.0f,
    0.0f, 0.27649f, 0.50324f, 0.68189f, 0.81531f, 0.90772f, 0.96477f, 0.99359f, 1.00275f, 1.00181f, 1.0f,
    0.0f, 0.28623f, 0.52349f, 0.71124f, 0.85073f, 0.94503f, 0.9993f, 1.02091f, 1.01969f, 1.0079f, 1.0f,
    0.0f, 0.29479f, 0.54314f, 0.74218f, 0.89103f, 0.99094f, 1.04567f, 1.06171f, 1.0489f, 1.02123f, 1.0f,
    0.0f, 0.30096f, 0.56004f, 0.77212f, 0.93399f, 1.04458f, 1.10525f, 1.12022f, 1.09724f, 1.04906f, 1.0f,
    0.0f, 0.30477f, 0.57404f, 0.80089f, 0.97993f, 1.10753f, 1.18205f, 1.20407f, 1.17679f, 1.10642f, 1.0f,
    0.0f, 0.30704f, 0.58651f, 0.83036f, 1.03154f, 1.18417f, 1.28356f, 1.32609f, 1.30851f, 1.22458f, 1.0f,
    0.0f, 0.30915f, 0.6f, 0.86424f, 1.09408f, 1.28234f, 1.42234f, 1.50739f, 1.52901f, 1.46875f, 1.0f,
    0.0f, 0.31286893f, 0.61803399f, 0.90798100f, 1.17557050f, 1.41421356f, 1.61803399f, 1.78201305f,
    1.90211303f, 1.97537668f, 1.0f,
};

// Same layout as F: resonance steps down the rows, pitch across the eleven columns. In the bottom
// row the damping is 0 up to column 9 and climbs to 1 only across the last cell.
const float c_arrFilter_d[121] = {
    2.0f, 1.71821f, 1.49608f, 1.32611f, 1.20093f, 1.11331f, 1.05621f, 1.02277f, 1.00637f, 1.00072f, 1.0f,
    1.91498f, 1.67581f, 1.48093f, 1.32643f, 1.20819f, 1.12193f, 1.06314f, 1.02696f, 1.00814f, 1.00107f, 1.0f,
    1.70715f, 1.531f, 1.38353f, 1.26343f, 1.16909f, 1.0987f, 1.05009f, 1.02033f, 1.0055f, 1.00057f, 1.0f,
    1.45825f, 1.34133f, 1.24241f, 1.16103f, 1.09683f, 1.04942f, 1.0181f, 1.0014f, 0.99642f, 0.99816f, 1.0f,
    1.21543f, 1.14522f, 1.0866f, 1.03954f, 1.00412f, 0.9806f, 0.96907f, 0.96905f, 0.97842f, 0.99199f, 1.0f,
    0.99227f, 0.95591f, 0.9278f, 0.90798f, 0.8968f, 0.89479f, 0.90257f, 0.92044f, 0.94731f, 0.9785f, 1.0f,
    0.78587f, 0.77299f, 0.76648f, 0.76669f, 0.77413f, 0.78964f, 0.81432f, 0.84938f, 0.89542f, 0.95031f, 1.0f,
    0.58928f, 0.59101f, 0.59814f, 0.61116f, 0.63087f, 0.65844f, 0.69558f, 0.74466f, 0.80887f, 0.89204f, 1.0f,
    0.39527f, 0.40389f, 0.41692f, 0.43503f, 0.45924f, 0.49105f, 0.53275f, 0.588f, 0.6631f, 0.77138f, 1.0f,
    0.1992f, 0.2072f, 0.21803f, 0.23231f, 0.25094f, 0.27533f, 0.30773f, 0.35206f, 0.41611f, 0.52063f, 1.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
};

// Resonance 0.25 gives v = 2.5, so rowIndex is 22 and rowFraction 0.5, halfway between rows 2 and
// 3.
void FilterTable::getNotchFiltResCoeffs(float resonance, long& rowIndex, float& rowFraction) noexcept
{
    const float v = 10.0f * resonance;
    if (v >= 10.0f) {
        // Row 9 with a full fraction, not row 10: the blend also reads the row below, which row 10
        // does not have.
        rowIndex = 99;
        rowFraction = 1.0f;
        return;
    }
    // Below 0 (and not-a-number) the first row itself, not an extrapolation beyond it.
    if (!(v >= 0.0f)) {
        rowIndex = 0;
        rowFraction = 0.0f;
        return;
    }
    const long r = static_cast<long>(v);
    rowIndex = 11 * r;
    rowFraction = v - static_cast<float>(r);
}

// Note 69 is 440 Hz; with a scale of 0.001, h is 4.4, which gives column 4 and a fraction of about
// 0.4.
void FilterTable::getNotchFiltPitchCoeffs(float note, long& columnIndex, float& columnFraction,
                                          float scale) noexcept
{
    const float frequency = static_cast<float>(440.0 * std::pow(2.0, (static_cast<double>(note) - 69.0) / 12.0));
    const float h = frequency * scale * 10.0f;
    if (h >= 10.0f) {
        // Column 9 with a full fraction lands exactly on column 10 while the right-hand neighbour
        // still exists.
        columnIndex = 9;
        columnFraction = 1.0f;
        return;
    }
    // A scale of 0 or below (or not-a-number) reads the first column rather than before the table.
    if (!(h >= 0.0f)) {
        columnIndex = 0;
        columnFraction = 0.0f;
        return;
    }
    columnIndex = static_cast<long>(h);
    columnFraction = h - static_cast<float>(columnIndex);
}

void FilterTable::calcNotchFiltCoeffs(long columnIndex, float columnFraction, long rowIndex,
                                      float rowFraction, float& frequencyCoefficient,
                                      float& damping) noexcept
{
    // The largest i is 99 + 9 = 108, so i + 12 reaches 120, the last entry.
    const long i = columnIndex + rowIndex;
    const float x = columnFraction;
    const float y = rowFraction;
    // The four weights sum to 1. In row 0, column 4, with x = 0.5 and y = 0, F is (0.79907 +
    // 0.88669) / 2 = 0.84288.
    const float w00 = (1.0f - x) * (1.0f - y);
    const float w01 = x * (1.0f - y);
    const float w10 = (1.0f - x) * y;
    const float w11 = x * y;
    frequencyCoefficient = c_arrFilter_F[i] * w00 + c_arrFilter_F[i + 1] * w01 + c_arrFilter_F[i + 11] * w10
        + c_arrFilter_F[i + 12] * w11;
    damping = c_arrFilter_d[i] * w00 + c_arrFilter_d[i + 1] * w01 + c_arrFilter_d[i + 11] * w10
        + c_arrFilter_d[i + 12] * w11;
}

} // namespace OV::DSP
