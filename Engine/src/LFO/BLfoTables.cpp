// The LFOs' four waveform tables, summed once at load time (about 17 million multiply-adds over
// a shared sine table, a few milliseconds) rather than carried as 16384 literals.

#include "Engine/LFO/BLfoBase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

constexpr int kSize = BLfoBase::kTableSize;
constexpr int kHarmonics = 2047;

float tableSin[kSize];
float tableTri[kSize];
float tableSaw[kSize];
float tableRect[kSize];

// The tables hold six significant digits, so every build reads the same values.
float sixDigits(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return std::strtof(text, nullptr);
}

struct TableBuilder {
    TableBuilder()
    {
        static double sine[kSize];
        for (int k = 0; k < kSize; ++k)
            sine[k] = std::sin(2.0 * std::numbers::pi * k / kSize);
        const double pi = std::numbers::pi;
        for (int i = 0; i < kSize; ++i) {
            double tri = 0.0, saw = 0.0, rect = 0.0;
            for (int j = 1; j <= kHarmonics; ++j) {
                const double s = sine[(static_cast<long>(j) * i) & (kSize - 1)];
                saw += 2.0 / (pi * j) * s;
                if (j & 1) {
                    rect += 4.0 / (pi * j) * s;
                    const double sign = ((j - 1) / 2) & 1 ? -1.0 : 1.0;
                    tri += sign * 8.0 / (pi * pi * j * j) * s;
                }
            }
            tableSin[i] = sixDigits(sine[i]);
            tableTri[i] = sixDigits(tri);
            tableSaw[i] = sixDigits(saw);
            tableRect[i] = sixDigits(rect);
        }
    }
};

const TableBuilder builder;

} // namespace

const float* const BLfoBase::wfTable_sin = tableSin;
const float* const BLfoBase::wfTable_tri = tableTri;
const float* const BLfoBase::wfTable_saw = tableSaw;
const float* const BLfoBase::wfTable_rect = tableRect;
