#include "Core/BWindowedSinc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

namespace {

// Modified Bessel function of the first kind, order 0, by its power series. The last term
// added is the first one below 1e-21; the stopping rule is part of the tables' exact values.
double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int j = 1;; ++j) {
        const double half = x / (2.0 * j);
        term *= half * half;
        sum += term;
        if (term < 1e-21)
            return sum;
    }
}

} // namespace

template <int Taps, int Steps>
BWindowedSincTable<Taps, Steps>::BWindowedSincTable(float cutoff, float beta)
{
    constexpr int H = kHalfSpan;
    std::memset(m_pairs, 0, sizeof m_pairs);

    float v[H + 1];
    v[0] = cutoff;
    for (int i = 1; i <= H; ++i) {
        const double x = i * (1.0 / Steps) * std::numbers::pi;
        v[i] = static_cast<float>(std::sin(x * cutoff) / x);
    }

    const double scale = 1.0 / besselI0(beta);
    for (int i = 1; i <= H; ++i) {
        const double u = i * (1.0 / H);
        const double r = std::sqrt(std::max(0.0, 1.0 - u * u));
        const float w = static_cast<float>(besselI0(beta * r) * scale);
        v[i] = w * v[i];
    }

    for (int i = 0; i < H; ++i)
        m_pairs[i] = {v[i], v[i + 1] - v[i]};
    m_pairs[H] = {v[H], 0.0f};
}

template class BWindowedSincTable<25, 128>;
template class BWindowedSincTable<9, 128>;

// Built at load in this order. The descriptors only take addresses, so they are constant-
// initialised and valid even for static initialisers of other units that run before these.
const BWindowedSincTable<25, 128> s_wSincUltraUp(0.9f, 5.6f);
const BWindowedSincTable<25, 128> s_wSincUltraDown(1.03f, 9.0f);
const BWindowedSincTable<9, 128> s_wSincHighUp(0.82f, 6.6f);
const BWindowedSincTable<9, 128> s_wSincHighDown(1.03f, 9.0f);

constinit const BWindowedSinc BWindowedSinc::wSincUltraUp{s_wSincUltraUp.data(), 128, 25, BWindowedSincTable<25, 128>::kHalfSpan};
constinit const BWindowedSinc BWindowedSinc::wSincUltraDown{s_wSincUltraDown.data(), 128, 25,
    BWindowedSincTable<25, 128>::kHalfSpan};
constinit const BWindowedSinc BWindowedSinc::wSincHighUp{s_wSincHighUp.data(), 128, 9, BWindowedSincTable<9, 128>::kHalfSpan};
constinit const BWindowedSinc BWindowedSinc::wSincHighDown{s_wSincHighDown.data(), 128, 9, BWindowedSincTable<9, 128>::kHalfSpan};

namespace {

// Rows start on a cache line. A row of the 25-tap table holds 16 values, with the slopes in a
// layout of their own; the 9-tap kernel reads entries 0..6 of a row, so its row holds 8 values
// and then their 8 slopes: one side of a frame reads one line instead of two, and the layout
// takes half the room (8.3 KB), leaving more of the first-level cache to the up table and the
// voices' buffers.
template <int Entries>
struct PhaseStorage {
    static constexpr int kRow = BWindowedSincPhases::kRowLength;
    static constexpr bool kShared = 2 * Entries <= kRow;
    static_assert(Entries <= kRow);
    alignas(64) float cells[(kShared ? 1 : 2) * BWindowedSincPhases::kRows * kRow];
    BWindowedSincPhases phases;

    PhaseStorage(const BWindowedSincPair* table, int halfSpan)
        : phases{cells, kShared ? cells + Entries : cells + BWindowedSincPhases::kRows * kRow}
    {
        std::fill(std::begin(cells), std::end(cells), 0.0f);
        float* values = cells;
        float* slopes = kShared ? cells + Entries : cells + BWindowedSincPhases::kRows * kRow;
        for (int p = 0; p < BWindowedSincPhases::kRows; ++p)
            for (int q = 0; q < Entries; ++q) {
                const int i = p + q * BWindowedSincPhases::kSteps;
                const int at = p * kRow + q;
                values[at] = i < halfSpan ? table[i].value : 0.0f;
                slopes[at] = i < halfSpan ? table[i].slope : 0.0f;
            }
    }
};

// Built after the tables above (one unit initialises in order of definition).
const PhaseStorage<16> s_ultraDownPhases(s_wSincUltraDown.data(), BWindowedSincTable<25, 128>::kHalfSpan);
const PhaseStorage<8> s_highDownPhases(s_wSincHighDown.data(), BWindowedSincTable<9, 128>::kHalfSpan);

} // namespace

const BWindowedSincPhases* BWindowedSincPhasesOf(const BWindowedSincPair* table) noexcept
{
    if (table == s_wSincUltraDown.data())
        return &s_ultraDownPhases.phases;
    if (table == s_wSincHighDown.data())
        return &s_highDownPhases.phases;
    return nullptr;
}
