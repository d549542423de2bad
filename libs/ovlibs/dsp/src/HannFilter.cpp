/*
 * Sizes and clears the state of a sliding Hann window: the ring, its cosine factors, and sums that
 * restart with the counter.
 */
#include "dsp/HannFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace OV::DSP {

HannFilter::HannFilter(int windowSize)
{
    setWindowSize(windowSize);
}

void HannFilter::setWindowSize(int windowSize)
{
    const int n = std::max(1, windowSize);
    int size = 1;
    // At least n + 1 entries: n = 31 gives 32, n = 32 gives 64.
    while (size < std::max(n + 1, 2))
        size <<= 1;
    m_ring = std::make_unique<double[]>(static_cast<std::size_t>(size));
    m_mask = size - 1;
    m_write = 0;
    m_windowSize = n;
    m_reciprocal = 1.0 / n;
    m_cos = std::cos(2.0 * std::numbers::pi / n);
    m_twoCos = 2.0 * m_cos;
    // A longer period set earlier is kept, and m_offset cannot go negative.
    m_period = std::max(m_period, n);
    m_offset = m_period - n;
    m_counter = 0;
    m_running = Sums{};
    m_fresh = Sums{};
}

void HannFilter::setPeriod(int period) noexcept
{
    m_period = std::max(period, m_windowSize);
    m_offset = m_period - m_windowSize;
    m_counter = 0;
    m_running = Sums{};
    m_fresh = Sums{};
}

// Unlike setPeriod(), this also zeroes the ring; window and period stay.
void HannFilter::reset() noexcept
{
    std::fill_n(m_ring.get(), m_mask + 1, 0.0);
    m_write = 0;
    m_counter = 0;
    m_running = Sums{};
    m_fresh = Sums{};
}

} // namespace OV::DSP
