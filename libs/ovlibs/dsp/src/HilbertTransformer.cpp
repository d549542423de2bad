/*
 * Sets up the coefficients, delays and sample rings of sections worked as four lanes. The
 * constructor fixes the coefficients; later calls change only the delays and the ring contents, so
 * a reset keeps both tuning and delays.
 */
#include "dsp/HilbertTransformer.h"

#include <algorithm>

namespace OV::DSP {

namespace {

// Prototype coefficients per section: branch A, branch B. Section 6 only serves branch B.
constexpr float kPrototype[HilbertTransformer::kNumSections][2] = {
    {0.32915163f, 0.5943129f},   {0.7735346f, 0.8816616f},   {0.9443752f, 0.9837171f},
    {-0.32915163f, -0.5943129f}, {-0.7735346f, -0.8816616f}, {-0.9443752f, -0.9837171f},
    {0.0f, 0.0f},
};

} // namespace

HilbertTransformer::HilbertTransformer(float warp) noexcept : m_avx(__builtin_cpu_supports("avx"))
{
    for (int s = 0; s < kNumSections; ++s) {
        Section& sec = m_sections[s];
        for (int lane = 0; lane < 4; ++lane) {
            // Even lanes take branch A, odd lanes branch B. With a warp of 0 the coefficient below
            // is the prototype itself; section 6, whose prototypes are 0, gets the warp.
            const float a = kPrototype[s][lane & 1];
            sec.coeff[lane] = (warp + a) / (1.0f + warp * a);
        }
        sec.delay = 1;
        clear(sec);
    }
}

void HilbertTransformer::clear(Section& section) noexcept
{
    for (V4& v : section.ring)
        v = V4{0.0f, 0.0f, 0.0f, 0.0f};
    section.pos = 0;
}

void HilbertTransformer::setDelay(int delay) noexcept
{
    for (int s = 0; s < kNumSections; ++s)
        setSectionDelay(s, delay);
}

void HilbertTransformer::setSectionDelay(int section, int delay) noexcept
{
    if (section < 0 || section >= kNumSections)
        return;
    const int d = std::clamp(delay, 1, kMaxDelay);
    Section& sec = m_sections[section];
    // Compared after clamping, so asking for 0 when the delay is already 1 keeps the ring's
    // contents.
    if (sec.delay != d) {
        sec.delay = d;
        clear(sec);
    }
}

void HilbertTransformer::reset() noexcept
{
    for (Section& sec : m_sections)
        clear(sec);
}

} // namespace OV::DSP
