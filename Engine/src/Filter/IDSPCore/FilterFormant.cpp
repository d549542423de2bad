/*
 * Gives the input a vowel colour by running three band-pass resonators in parallel and summing
 * them. Talk and the filter type pick a point between two table rows (computeVowel), Size and
 * Sharpness scale what was read (setTargets), and a twelve-lane smoother carries angle, resonance
 * and level to the audio loop. processControlRate has to run between a parameter change and
 * processAudio, because the loop only adds the smoother's increments and never looks at its
 * targets. The loop exists in an SSE2 and a portable form that must be changed together. The
 * display curve is computed from the settings, not from the smoothed values.
 */
#include "Engine/Filter/IDSPCore/FilterFormant.h"

#include "Engine/Filter/BFilterBase.h"
#include "dsp/ApproxUtil.h"

#include <algorithm>
#include <cmath>
#include <complex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::TESSORAFX {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// 2 pi / 44100.27: the display grid is evaluated at this rate whatever the running rate.
constexpr double kDisplayThetaPerHz = 3.14159265358979323846 * 4.535119211820462e-5;

// The test is written so that a not-a-number fails the first comparison and comes out as 0, which
// keeps it away from the table index in computeVowel.
float clampUnity(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

// An ease-out curve that rises quickly and flattens at the top: 0 gives 0, 0.5 gives 0.75, 1 gives
// 1.
float sharpness(float u) noexcept
{
    const float v = clampUnity(u);
    return (2.0f - v) * v;
}

} // namespace

// Formant centres in Hz, ascending within a row. Rows 0 to 4 are the path of the first type and
// rows 5 to 9 that of the second, which is why computeVowel adds 5 per type.
const float FilterFormant::s_cfaFreqTable[kRows][3] = {
    {233.0f, 326.0f, 1914.0f}, {317.0f, 451.0f, 2270.0f},  {726.0f, 1190.0f, 2383.0f}, {429.0f, 1920.0f, 2987.0f},
    {370.0f, 2578.0f, 4731.0f}, {247.0f, 698.0f, 2055.0f}, {165.0f, 830.0f, 2082.0f},  {632.0f, 1095.0f, 2463.0f},
    {695.0f, 1760.0f, 2470.0f}, {165.0f, 2160.0f, 3235.0f},
};
// Every entry is below 1 and resonanceFactor does not exceed 1, so 1 - resonance in design() stays
// positive and the poles stay inside the unit circle. An entry of 1 or more would break that.
const float FilterFormant::s_cfaResoTable[kRows][3] = {
    {0.9039f, 0.9233f, 0.9785f}, {0.9039f, 0.9233f, 0.9339f}, {0.9436f, 0.9613f, 0.9132f},
    {0.9573f, 0.9573f, 0.9556f}, {0.9436f, 0.9706f, 0.9666f}, {0.9039f, 0.9233f, 0.9785f},
    {0.9039f, 0.9233f, 0.9344f}, {0.9436f, 0.9613f, 0.9132f}, {0.9573f, 0.9573f, 0.9556f},
    {0.9436f, 0.973f, 0.975f},
};
// Linear gains, not dB: they are multiplied by levelFactor and then straight onto the resonator
// outputs.
const float FilterFormant::s_cfaLevelTable[kRows][3] = {
    {0.44669f, 0.044976f, 0.029107f}, {0.21727f, 0.27102f, 0.10339f}, {0.5176f, 0.4384f, 0.3303f},
    {0.56235f, 0.71781f, 0.37498f},   {0.45f, 0.6675f, 0.5295f},      {0.153f, 0.2353f, 0.3523f},
    {0.11831f, 0.38681f, 0.5389f},    {0.25792f, 0.69024f, 0.58885f}, {0.40272f, 0.68783f, 0.77625f},
    {0.16481f, 0.63096f, 0.56235f},
};

// Ratio applied to the three formant angles alike, so their spacing in pitch is kept. Two straight
// pieces meet at the neutral centre: 0 gives 0.5, 0.5 gives 1, 0.75 gives 1.5, 1 gives 2.
float FilterFormant::sizeFactor(float u) noexcept
{
    const float v = clampUnity(u);
    return v < 0.5f ? 0.5f + v : 2.0f * v;
}

// Runs from 0.9 to 1, so the control can only widen the table's resonances, never sharpen them; at
// 0.5 the factor is 0.975.
float FilterFormant::resonanceFactor(float u) noexcept { return 0.9f + 0.10000002f * sharpness(u); }

// Raises the level together with the resonance, since a narrower band lets less of the input
// through. The range is 5 to 10; at 0.5 the sharpness is 0.75 and the factor 5 * (0.5625 + 1) =
// 7.8125.
float FilterFormant::levelFactor(float u) noexcept
{
    const float s = sharpness(u);
    return 5.0f * (s * s + 1.0f);
}

FilterFormant::FilterFormant() noexcept = default;

// Clears settings, targets and resonator states, but leaves the chosen type and the sample rate as
// they are.
bool FilterFormant::onInit()
{
    std::fill(std::begin(m_params), std::end(m_params), 0.0f);
    std::fill(std::begin(m_vowelFreq), std::end(m_vowelFreq), 0.0f);
    std::fill(std::begin(m_vowelReso), std::end(m_vowelReso), 0.0f);
    std::fill(std::begin(m_vowelLevel), std::end(m_vowelLevel), 0.0f);
    std::fill(std::begin(m_smooth.targets), std::end(m_smooth.targets), 0.0f);
    // With neutral factors the table values pass unscaled until setParameter supplies others.
    m_sizeFactor = m_resoFactor = m_levelFactor = 1.0f;
    m_smooth.startFlag = true;
    m_smooth.state = Smoother::kWaiting;
    onReset();
    return true;
}

bool FilterFormant::onSetSampleRate(float sampleRate, int controlPeriod)
{
    // Written as a negated comparison so that a not-a-number rate is refused along with zero and
    // negative ones; on refusal the former rate stays in force.
    if (!(sampleRate > 0.0f) || controlPeriod <= 0)
        return false;
    m_rate = sampleRate;
    m_rateRecip = 1.0f / sampleRate;
    m_period = controlPeriod;
    m_smooth.setRampTime(kRampSeconds, sampleRate, controlPeriod);
    m_smooth.jumpToTargets();
    // Has to come after m_rate is set, because the formant angles are in radians per sample. It
    // also writes fresh targets and raises the start flag.
    computeVowel();
    return true;
}

void FilterFormant::onResume()
{
    m_suspended = false;
    // Settings may have changed while suspended; jumping avoids an audible glide from the old
    // vowel on the first blocks.
    m_smooth.jumpToTargets();
    m_smooth.startFlag = true;
    m_smooth.state = Smoother::kWaiting;
}

// Clears only the two delay values per resonator. Coefficients and smoothed values stay, so the
// vowel does not change on a reset.
void FilterFormant::onReset()
{
    for (auto& channel : m_state)
        for (auto& lanes : channel)
            std::fill(std::begin(lanes), std::end(lanes), 0.0f);
}

void FilterFormant::processControlRate() { m_smooth.onControlRate(); }

void FilterFormant::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    // Stored as given, without clamping, and before the switch, since computeVowel reads Talk from
    // m_params. The clamping happens where the value is used.
    m_params[index] = value;
    switch (index) {
    case kTalk:
        computeVowel();
        break;
    case kSize:
        m_sizeFactor = sizeFactor(value);
        setTargets();
        break;
    case kSharpness:
        // Sharpness drives two factors, and both must be current before setTargets multiplies them
        // in.
        m_resoFactor = resonanceFactor(value);
        m_levelFactor = levelFactor(value);
        setTargets();
        break;
    default:
        // The value acts as a switch here: exactly 0.5 still selects the first type.
        setFilterType(value > 0.5f ? kFormant2 : kFormant1);
        break;
    }
}

// The type is reported as the value in force, 0 or 1, while the others come back as they were set.
// An index past the type gives -1.
float FilterFormant::getParameter(unsigned index) const
{
    if (index == kType)
        return static_cast<float>(m_type);
    return index < kType ? m_params[index] : -1.0f;
}

void FilterFormant::clone(const IDSPCore4Tessora* other)
{
    // The cast gives null both for a null pointer and for another kind of core, so the one test
    // below covers both; copying from itself is skipped too.
    const auto* from = dynamic_cast<const FilterFormant*>(other);
    if (from == nullptr || from == this)
        return;
    std::copy(std::begin(from->m_params), std::end(from->m_params), std::begin(m_params));
    m_type = from->m_type;
    m_sizeFactor = from->m_sizeFactor;
    m_resoFactor = from->m_resoFactor;
    m_levelFactor = from->m_levelFactor;
    std::copy(std::begin(from->m_vowelFreq), std::end(from->m_vowelFreq), std::begin(m_vowelFreq));
    std::copy(std::begin(from->m_vowelReso), std::end(from->m_vowelReso), std::begin(m_vowelReso));
    std::copy(std::begin(from->m_vowelLevel), std::end(from->m_vowelLevel), std::begin(m_vowelLevel));
    std::copy(std::begin(from->m_smooth.targets), std::end(from->m_smooth.targets), std::begin(m_smooth.targets));
    // Only targets were copied, not the current smoothed values or resonator states, so this
    // object ramps from its own sound to the new settings instead of jumping.
    m_smooth.startFlag = true;
    m_smooth.state = Smoother::kWaiting;
}

void FilterFormant::setFilterType(int type) noexcept
{
    m_type = std::clamp(type, 0, 1);
    // The type moves the table position by five rows, so the vowel has to be read again.
    computeVowel();
}

// Interpolates linearly between neighbouring rows. With Talk 0.3 and the first type, x is 1.2, so
// row is 1 and f is 0.2; the first formant becomes 317 + 0.2 * (726 - 317) = 398.8 Hz.
void FilterFormant::computeVowel() noexcept
{
    // Talk is clamped at the low end too: a negative position would index row -1.
    const float x = std::min(kMaxPosition, 4.0f * clampUnity(m_params[kTalk]) + 5.0f * static_cast<float>(m_type));
    // row + 1 is read below, so kMaxPosition must stay under the last row index. At Talk 1 with
    // the first type x is 4 and f is 0: row 5 is read but has no weight.
    const int row = static_cast<int>(x);
    const float f = x - static_cast<float>(row);
    for (int k = 0; k < 3; ++k) {
        const float hz = s_cfaFreqTable[row][k] + f * (s_cfaFreqTable[row + 1][k] - s_cfaFreqTable[row][k]);
        // Before the first rate there is no angle to give; onSetSampleRate recomputes.
        m_vowelFreq[k] = m_rate > 0.0f ? kTwoPi * hz / m_rate : 0.0f;
        m_vowelReso[k] = s_cfaResoTable[row][k] + f * (s_cfaResoTable[row + 1][k] - s_cfaResoTable[row][k]);
        m_vowelLevel[k] = s_cfaLevelTable[row][k] + f * (s_cfaLevelTable[row + 1][k] - s_cfaLevelTable[row][k]);
    }
    // The fourth lane only fills the vector. With angle and level at 0 it adds nothing to the sum.
    m_vowelFreq[3] = m_vowelReso[3] = m_vowelLevel[3] = 0.0f;
    setTargets();
}

// Lays out the smoother's lanes as the audio loops expect them: 0 to 3 angles, 4 to 7 resonances,
// 8 to 11 levels. Any change of this order has to be made in both loops as well.
void FilterFormant::setTargets() noexcept
{
    for (int k = 0; k < 4; ++k) {
        m_smooth.targets[k] = m_vowelFreq[k] * m_sizeFactor;
        m_smooth.targets[4 + k] = m_vowelReso[k] * m_resoFactor;
        m_smooth.targets[8 + k] = m_vowelLevel[k] * m_levelFactor;
    }
    m_smooth.startFlag = true;
    m_smooth.state = Smoother::kWaiting;
}

// Two-pole band-pass with zeros at 0 Hz and at half the sample rate, hence no b1. Its gain at the
// centre is 1 whatever the resonance, so the level lane alone sets the peak height. For an angle
// of pi / 2 and resonance 0.9, alpha is about 0.1, b0 0.091, b2 -0.091, a1 0 and a2 0.818.
void FilterFormant::design(const float* omega, const float* resonance, float* b0, float* b2, float* a1,
                           float* a2) noexcept
{
    alignas(16) float w[4], s[4], c[4];
    for (int k = 0; k < 4; ++k)
        w[k] = std::min(std::max(omega[k], 0.0f), kMaxOmega);
    DSP::APPROXUTIL::sin_rx5(w, s);
    DSP::APPROXUTIL::cos_rx5(w, c);
    for (int k = 0; k < 4; ++k) {
        const float alpha = (1.0f - resonance[k]) * s[k];
        const float e = 1.0f / (1.0f + alpha);
        b0[k] = alpha * e;
        b2[k] = -alpha * e;
        a1[k] = -2.0f * c[k] * e;
        a2[k] = (1.0f - alpha) * e;
    }
}

#if defined(__SSE2__)
namespace {

// design() on one vector of four lanes, operation for operation, so that the vector loop and the
// portable one agree to rounding.
inline void designSSE(__m128 omega, __m128 resonance, __m128& b0, __m128& b2, __m128& a1, __m128& a2) noexcept
{
    using namespace DSP::APPROXUTIL;
    // The polynomials below hold for a limited range only. Size can double an angle, so the limit
    // is applied here, after the scaling.
    const __m128 w = _mm_min_ps(_mm_max_ps(omega, _mm_setzero_ps()), _mm_set1_ps(FilterFormant::kMaxOmega));
    const __m128 d = _mm_mul_ps(w, w);
    __m128 ps = _mm_set1_ps(c_coeff1[0]);
    __m128 pc = _mm_set1_ps(c_coeff2[0]);
    for (int k = 1; k < 6; ++k) {
        // Horner steps in w squared, highest power first. The sine sum still lacks a factor w,
        // which is multiplied in with alpha; the cosine sum is complete.
        ps = _mm_add_ps(_mm_mul_ps(ps, d), _mm_set1_ps(c_coeff1[k]));
        pc = _mm_add_ps(_mm_mul_ps(pc, d), _mm_set1_ps(c_coeff2[k]));
    }
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 alpha = _mm_mul_ps(_mm_sub_ps(one, resonance), _mm_mul_ps(w, ps));
    const __m128 e = _mm_div_ps(one, _mm_add_ps(one, alpha));
    b0 = _mm_mul_ps(alpha, e);
    b2 = _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), alpha), e);
    a1 = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(-2.0f), pc), e);
    a2 = _mm_mul_ps(_mm_sub_ps(one, alpha), e);
}

} // namespace
#endif

void FilterFormant::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                 unsigned)
{
    // m_state has room for kMaxChannels, and out must supply a buffer for each channel handled.
    const unsigned channels = std::min<unsigned>(m_numInputChannels, kMaxChannels);
#if defined(__SSE2__)
    // Aligned loads: increments, current, m_coef and m_state must lie on 16-byte boundaries, or
    // these instructions fault.
    const __m128 incW = _mm_load_ps(m_smooth.increments);
    const __m128 incR = _mm_load_ps(m_smooth.increments + 4);
    const __m128 incL = _mm_load_ps(m_smooth.increments + 8);
    // Lane 3 carries no formant (level 0, angle 0): its design is a double integrator, so its
    // state is kept at 0 rather than left to grow without bound.
    const __m128 formantLanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    // Frame 0 designs anew, so the loaded coefficients matter only when there are no frames or
    // channels; they are then stored back unchanged.
    __m128 b0 = _mm_load_ps(m_coef[0]), b2 = _mm_load_ps(m_coef[1]);
    __m128 a1 = _mm_load_ps(m_coef[2]), a2 = _mm_load_ps(m_coef[3]);
    for (unsigned c = 0; c < channels; ++c) {
        // Every channel starts from the same smoothed values and sees the same ramp; only the
        // last one's values are kept (advancing changes nothing but the current values).
        __m128 w = _mm_load_ps(m_smooth.current);
        __m128 r = _mm_load_ps(m_smooth.current + 4);
        __m128 level = _mm_load_ps(m_smooth.current + 8);
        __m128 w1 = _mm_load_ps(m_state[c][0]);
        __m128 w2 = _mm_load_ps(m_state[c][1]);
        const float* src = in[c];
        float* dst = out[c];
        for (unsigned j = 0; j < frames; ++j) {
            w = _mm_add_ps(w, incW);
            r = _mm_add_ps(r, incR);
            level = _mm_add_ps(level, incL);
            // Angle and resonance ramp on every sample, but coefficients follow only at these
            // steps because the design costs a division. The level is applied per sample and needs
            // no design.
            if (j % kDesignInterval == 0)
                designSSE(w, r, b0, b2, a1, a2);
            const __m128 x = _mm_set1_ps(src[j]);
            const __m128 v = _mm_and_ps(
                _mm_sub_ps(x, _mm_add_ps(_mm_mul_ps(a1, w1), _mm_mul_ps(a2, w2))), formantLanes);
            // Must be computed before the shift below, as w2 here is still the value of two
            // samples ago.
            const __m128 y = _mm_mul_ps(level, _mm_add_ps(_mm_mul_ps(b0, v), _mm_mul_ps(b2, w2)));
            w2 = w1;
            w1 = v;
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, y);
            // Added in the same order as in the portable loop, since float sums depend on order.
            // src[j] was read before this write, so a channel may be processed in place.
            dst[j] = ((lanes[0] + lanes[1]) + lanes[2]) + lanes[3];
        }
        _mm_store_ps(m_state[c][0], w1);
        _mm_store_ps(m_state[c][1], w2);
        if (c + 1 == channels) {
            _mm_store_ps(m_smooth.current, w);
            _mm_store_ps(m_smooth.current + 4, r);
            _mm_store_ps(m_smooth.current + 8, level);
        }
    }
    _mm_store_ps(m_coef[0], b0);
    _mm_store_ps(m_coef[1], b2);
    _mm_store_ps(m_coef[2], a1);
    _mm_store_ps(m_coef[3], a2);
#else
    processAudioPortable(in, out, frames);
#endif
}

// Scalar counterpart of the SSE2 loop, with the same steps in the same order. It is compiled
// everywhere, but processAudio calls it only where SSE2 is absent.
void FilterFormant::processAudioPortable(const float* const* in, float* const* out, unsigned frames) noexcept
{
    const unsigned channels = std::min<unsigned>(m_numInputChannels, kMaxChannels);
    // The working set lives in locals so that writes through the output pointers cannot alias it.
    alignas(16) float inc[12], cur[12], b0[4], b2[4], a1[4], a2[4];
    std::copy(std::begin(m_smooth.increments), std::begin(m_smooth.increments) + 12, inc);
    std::copy(std::begin(m_coef[0]), std::end(m_coef[0]), b0);
    std::copy(std::begin(m_coef[1]), std::end(m_coef[1]), b2);
    std::copy(std::begin(m_coef[2]), std::end(m_coef[2]), a1);
    std::copy(std::begin(m_coef[3]), std::end(m_coef[3]), a2);
    for (unsigned c = 0; c < channels; ++c) {
        std::copy(std::begin(m_smooth.current), std::begin(m_smooth.current) + 12, cur);
        alignas(16) float w1[4], w2[4];
        std::copy(std::begin(m_state[c][0]), std::end(m_state[c][0]), w1);
        std::copy(std::begin(m_state[c][1]), std::end(m_state[c][1]), w2);
        const float* src = in[c];
        float* dst = out[c];
        for (unsigned j = 0; j < frames; ++j) {
            for (int i = 0; i < 12; ++i)
                cur[i] += inc[i];
            if (j % kDesignInterval == 0)
                design(cur, cur + 4, b0, b2, a1, a2);
            const float x = src[j];
            float y[4];
            for (int k = 0; k < 4; ++k) {
                const float v = x - (a1[k] * w1[k] + a2[k] * w2[k]);
                y[k] = cur[8 + k] * (b0[k] * v + b2[k] * w2[k]);
                w2[k] = w1[k];
                w1[k] = v;
            }
            // Does the work of the lane mask in the vector loop: the unused resonator's state is
            // cleared after each sample.
            w1[3] = w2[3] = 0.0f;
            dst[j] = ((y[0] + y[1]) + y[2]) + y[3];
        }
        std::copy(w1, w1 + 4, m_state[c][0]);
        std::copy(w2, w2 + 4, m_state[c][1]);
        // Storing after an earlier channel would make the next one start further along the ramp,
        // and the channels would drift apart.
        if (c + 1 == channels)
            std::copy(cur, cur + 12, m_smooth.current);
    }
    std::copy(b0, b0 + 4, m_coef[0]);
    std::copy(b2, b2 + 4, m_coef[1]);
    std::copy(a1, a1 + 4, m_coef[2]);
    std::copy(a2, a2 + 4, m_coef[3]);
}

void FilterFormant::getMagnitudeResponse(double* out, int points) const
{
    if (out == nullptr || points <= 0)
        return;
    alignas(16) float w[4], r[4], b0[4], b2[4], a1[4], a2[4];
    for (int k = 0; k < 4; ++k) {
        // Settings before smoothing, so the curve shows at once where a running ramp will end, and
        // audio state is not touched.
        w[k] = m_vowelFreq[k] * m_sizeFactor;
        r[k] = m_vowelReso[k] * m_resoFactor;
    }
    design(w, r, b0, b2, a1, a2);
    for (int i = 0; i < points; ++i) {
        // This is z^-1 on the unit circle, hence the minus sign. At 1000 Hz the angle is about
        // 0.1425.
        std::complex<double> x = std::polar(1.0, -kDisplayThetaPerHz * FilterCore::displayHz(i, points));
        std::complex<double> h = 0.0;
        for (int k = 0; k < 3; ++k) {
            std::complex<double> num[3] = {b0[k], 0.0, b2[k]};
            std::complex<double> den[3] = {1.0, a1[k], a2[k]};
            // Summed as complex numbers, because the resonators run in parallel and their phases
            // can cancel between two formants; adding magnitudes would hide those dips.
            h += static_cast<double>(m_vowelLevel[k] * m_levelFactor) * BFilterBase::EvalResponse(num, den, 2, x);
        }
        out[i] = std::abs(h);
    }
}

} // namespace OV::TESSORAFX
