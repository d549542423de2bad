#include "dsp/PitchShifter.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace OV::DSP {

float PitchShifter::s_bartlettTable[kWindowTableSize];
float PitchShifter::s_halfSineTable[kWindowTableSize];
float PitchShifter::s_raisedCosineTable[kWindowTableSize];

namespace {

constexpr int kLastEntry = PitchShifter::kWindowTableSize - 1;

// Window pairs for the two halves of the shape morph, each entry holding two tables at i and at
// i + 1 ({A[i], B[i], A[i+1], B[i+1]}; the last entry's neighbour is itself), so that one
// grain's interpolated read of both tables is a single aligned load: Bartlett and half sine below
// W = 0.5, half sine and raised cosine from 0.5 on.
alignas(16) float s_lowerPairs[PitchShifter::kWindowTableSize][4];
alignas(16) float s_upperPairs[PitchShifter::kWindowTableSize][4];

// Start-up table fill: the windows exist before any core does.
struct WindowTables {
    WindowTables()
    {
        for (int i = 0; i <= kLastEntry; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(kLastEntry);
            PitchShifter::s_bartlettTable[i] = f < 0.5f ? 2.0f * f : 2.0f * (1.0f - f);
            PitchShifter::s_halfSineTable[i] = static_cast<float>(std::sin(M_PI * static_cast<double>(f)));
            PitchShifter::s_raisedCosineTable[i] =
                static_cast<float>(0.5 * std::cos(2.0 * M_PI * (static_cast<double>(f) + 0.5)) + 0.5);
        }
        for (int i = 0; i <= kLastEntry; ++i) {
            const int j = i < kLastEntry ? i + 1 : i;
            const float* bt = PitchShifter::s_bartlettTable;
            const float* hs = PitchShifter::s_halfSineTable;
            const float* rc = PitchShifter::s_raisedCosineTable;
            const float lower[4] = {bt[i], hs[i], bt[j], hs[j]};
            const float upper[4] = {hs[i], rc[i], hs[j], rc[j]};
            std::memcpy(s_lowerPairs[i], lower, sizeof lower);
            std::memcpy(s_upperPairs[i], upper, sizeof upper);
        }
    }
};
const WindowTables s_windowTables;

// Recursive states below this are cleared after each block: a decaying tail would otherwise
// spend its last stretch in denormal arithmetic, which costs many times a normal operation.
constexpr float kFlushBelow = 1e-20f;
inline void flush(float& x) noexcept
{
    if (std::fabs(x) < kFlushBelow)
        x = 0.0f;
}

// The windows of the four grains, one lane each: a rise over the first (1 + F)/2 of fadeIn, a
// flat top, a fall over the first (1 + F)/2 of fadeOut, then 0; the shape morphs Bartlett ->
// half sine -> raised cosine with W. Every lane has the single roundings of the scalar form; a
// rise of length 0 (a one-sample bridge grain) stands at its top. In two steps, table positions
// then table reads, so that each audio loop holds a short chain.
[[gnu::always_inline]] inline void windowPositions(const __m128i* grains, float fade, std::int32_t* index,
                                                   float* fraction) noexcept
{
    __m128 ends = _mm_castsi128_ps(_mm_load_si128(grains + 0));
    __m128 fadeIns = _mm_castsi128_ps(_mm_load_si128(grains + 1));
    __m128 fadeOuts = _mm_castsi128_ps(_mm_load_si128(grains + 2));
    __m128 ages = _mm_castsi128_ps(_mm_load_si128(grains + 3));
    _MM_TRANSPOSE4_PS(ends, fadeIns, fadeOuts, ages);
    const __m128i fi = _mm_castps_si128(fadeIns);
    const __m128i fo = _mm_castps_si128(fadeOuts);
    const __m128i age = _mm_castps_si128(ages);
    // Falling: (age - fadeIn) over the fall, at most 1, plus 0.5; rising: age over the rise, at
    // most 0.5 (masked sums: the same values as a select, in fewer steps).
    const __m128i fallingI = _mm_cmpgt_epi32(age, fi);
    const __m128 num = _mm_cvtepi32_ps(_mm_sub_epi32(age, _mm_and_si128(fallingI, fi)));
    const __m128 len = _mm_cvtepi32_ps(_mm_add_epi32(fi, _mm_and_si128(fallingI, _mm_sub_epi32(fo, fi))));
    const __m128 d =
        _mm_min_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(fade), len), len), _mm_mul_ps(_mm_set1_ps(2.0f), len));
    const __m128 q = _mm_div_ps(num, d);
    const __m128 halfIfFalling = _mm_and_ps(_mm_castsi128_ps(fallingI), _mm_set1_ps(0.5f));
    const __m128 p = _mm_add_ps(_mm_min_ps(q, _mm_add_ps(_mm_set1_ps(0.5f), halfIfFalling)), halfIfFalling);
    // From entry 32767 on both neighbours are the last entry (p >= 1 reads the final 0).
    const __m128 last = _mm_set1_ps(static_cast<float>(kLastEntry));
    const __m128 h = _mm_min_ps(_mm_mul_ps(p, last), last);
    const __m128i lo = _mm_cvttps_epi32(h);
    _mm_store_si128(reinterpret_cast<__m128i*>(index), lo);
    _mm_store_ps(fraction, _mm_sub_ps(h, _mm_cvtepi32_ps(lo)));
}

[[gnu::always_inline]] inline __m128 windowValues(const std::int32_t* index, __m128 fraction, float shape) noexcept
{
    const bool upper = shape >= 0.5f;
    const float(*pairs)[4] = upper ? s_upperPairs : s_lowerPairs;
    __m128 aLo = _mm_load_ps(pairs[index[0]]);
    __m128 bLo = _mm_load_ps(pairs[index[1]]);
    __m128 aHi = _mm_load_ps(pairs[index[2]]);
    __m128 bHi = _mm_load_ps(pairs[index[3]]);
    _MM_TRANSPOSE4_PS(aLo, bLo, aHi, bHi); // table A at lo, B at lo, A at hi, B at hi
    const __m128 a = _mm_add_ps(aLo, _mm_mul_ps(_mm_sub_ps(aHi, aLo), fraction));
    const __m128 b = _mm_add_ps(bLo, _mm_mul_ps(_mm_sub_ps(bHi, bLo), fraction));
    const float k = upper ? 2.0f * (shape - 0.5f) : 2.0f * shape;
    return _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(k), _mm_sub_ps(b, a)));
}

// Linear reads of the four grains at their ring positions (0 <= position < length): lanes 0 and 1
// from the left ring, 2 and 3 from the right one. Each ring carries a copy of its first sample
// after its last, so a read's right neighbour is always the next float.
[[gnu::always_inline]] inline __m128 grainSamples(const float* left, const float* right, __m128 pos) noexcept
{
    const __m128i whole = _mm_cvttps_epi32(pos);
    const __m128 fraction = _mm_sub_ps(pos, _mm_cvtepi32_ps(whole));
    alignas(16) std::int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), whole);
    const auto pair = [](const float* at) { return reinterpret_cast<const __m64*>(at); };
    const __m128 l = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(left + index[0])), pair(left + index[1]));
    const __m128 r = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(right + index[2])), pair(right + index[3]));
    const __m128 a = _mm_shuffle_ps(l, r, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(l, r, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fraction));
}

// One detector step (see TransientDetector::process), inlined into the audio loop.
[[gnu::always_inline]] inline float detectorStep(PitchShifter::TransientDetector& d, float x) noexcept
{
    const float a = std::fabs(d.lowShelf.tick(d.highShelf.tick(x)));
    const float next = std::max(a, d.envelope * d.hold);
    const float slope = std::max(0.0f, (next - d.envelope) * 20.0f);
    const float s = std::min(slope * slope, 1.0f);
    d.envelope = next;
    d.level = std::min(std::max(s, d.level * d.release), 1.0f);
    return d.level;
}

// One frame's record within a processing pass (see processAudio).
// Plain storage only: the stack records are written before they are read, and a type with member
// initialisers would have them cleared on every call.
struct alignas(16) PassFrame {
    __m128i grains[4]; // the four Grain records, as stored
    float positions[4];
    __m128 values0;
    __m128 values1;
    __m128 wet;
    std::int32_t tableIndex[4];
    float tableFraction[4];
    float level;
    std::int32_t newest;
};

// Both DC blockers in lanes 0 (left) and 1 (right), with the filter tick's arithmetic.
struct DcBlockers {
    __m128 a1, a2, a3, ic1, ic2, x, error, band, low;
};

// DC blockers, gain corrections and mix of one frame.
[[gnu::always_inline]] inline void outputStep(DcBlockers& d, const PassFrame& f, float dryL, float dryR, float* outL,
                                              float* outR) noexcept
{
    const __m128 two = _mm_set1_ps(2.0f);
    d.x = f.wet;
    d.error = _mm_sub_ps(d.x, d.ic2);
    d.band = _mm_add_ps(_mm_mul_ps(d.a2, d.error), _mm_mul_ps(d.a1, d.ic1));
    d.low = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d.a3, d.error), _mm_mul_ps(d.a2, d.ic1)), d.ic2);
    d.ic1 = _mm_sub_ps(_mm_mul_ps(two, d.band), d.ic1);
    d.ic2 = _mm_sub_ps(_mm_mul_ps(two, d.low), d.ic2);
    // High-passed, times the gain corrections (lanes 4 and 5 of the smoother).
    const __m128 wet = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(d.x, _mm_mul_ps(two, d.band)), d.low), f.values1);
    const __m128 mix = _mm_shuffle_ps(f.values0, f.values0, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 dry = _mm_setr_ps(dryL, dryR, 0.0f, 0.0f);
    const __m128 y = _mm_add_ps(_mm_mul_ps(wet, mix), _mm_mul_ps(dry, _mm_sub_ps(_mm_set1_ps(1.0f), mix)));
    _mm_store_ss(outL, y);
    _mm_store_ss(outR, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
}

// Rings shorter than this cannot hold a grain (no sample rate yet, or an absurd one).
constexpr int kMinRing = PitchShifter::kPass + 4;

const float kPresets[3][11] = {
    // parameters 7, 8, 9, 10, 12, 11, 13, 14, 15, 16, 17
    {0.47f, 0.9f, 0.06f, 0.5f, 0.01f, 0.07f, 0.72f, 0.1f, 0.11f, 0.5f, 0.16f},
    {0.47f, 0.9f, 0.06f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.25f, 1.0f, 1.0f, 1.0f, 0.0f, 0.02f, 0.66f, 0.5f, 0.06f, 0.03f, 1.0f},
};
const unsigned kPresetOrder[11] = {7, 8, 9, 10, 12, 11, 13, 14, 15, 16, 17};

} // namespace

float PitchShifter::TransientDetector::process(float x) noexcept
{
    return detectorStep(*this, x);
}

PitchShifter::PitchShifter() = default;

bool PitchShifter::onInit()
{
    m_smoother.init();
    return true;
}

void PitchShifter::onResume()
{
    m_smoother.setAllToFinalValue();
    m_suspended = false;
}

void PitchShifter::setWeightingFilters() noexcept
{
    m_detector.highShelf.setParams(677.7f, 1.0f, 20.0f, EQ::HighShelf, m_sampleRate);
    m_detector.lowShelf.setParams(1056.94f, 1.0f, -20.0f, EQ::LowShelf, m_sampleRate);
    m_detector.highShelf.reset();
    m_detector.lowShelf.reset();
}

bool PitchShifter::onSetSampleRate(float sampleRate, int controlPeriod)
{
    m_sampleRate = sampleRate;
    m_smoother.setRampTime(0.04f, sampleRate, controlPeriod < 1 ? 1 : controlPeriod);
    m_minGrain = 10.0f * sampleRate * 0.001f;
    m_maxGrain = 500.0f * sampleRate * 0.001f;
    const int length = m_maxGrain > 0.0f ? static_cast<int>(m_maxGrain) : 0;
    // Large blocks come page-aligned; the right ring starts half a page further on, so that the two
    // rings' same-index stores and loads never share their low address bits (4K aliasing makes the
    // processor wait on a false dependency between them).
    for (Ring* ring : {&m_left, &m_right}) {
        const std::size_t skew = ring == &m_right ? 512 : 0;
        ring->storage.assign(static_cast<std::size_t>(length) + 1 + skew, 0.0f);
        ring->data = ring->storage.data() + skew;
        ring->length = length;
        ring->writeIndex = 0;
    }
    setWeightingFilters();
    const float g = tanApprox(static_cast<float>(15.707963267948966 / static_cast<double>(sampleRate)));
    for (StateVariableFilter* f : {&m_dcBlockLeft, &m_dcBlockRight}) {
        f->g = g;
        f->damp = 2.0f;
        f->computeCoefficients();
    }
    m_detector.hold = holdFactor(m_params[15]);
    m_detector.release = holdFactor(m_params[16]);
    m_baseLength = m_minGrain + (m_maxGrain - m_minGrain) * (m_params[7] * m_params[7]);
    m_pitchScaling = m_params[8];
    updateCaps();
    if (m_suspended)
        m_smoother.setAllToFinalValue();
    return true;
}

double PitchShifter::clampOffset(double offset) const noexcept
{
    // An upward grain starts (end - 1) x rate behind the newest sample; at +13 semitones with long
    // grains that is more than the ring holds, and a shortened partner grain runs on past the
    // newest sample. Both would read outside the ring's history, so reads stay within it, and
    // clear of the samples one processing pass overwrites before its reads (see processAudio).
    return std::min(0.0, std::max(offsetFloor(), offset));
}

void PitchShifter::onReset()
{
    for (Ring* ring : {&m_left, &m_right}) {
        std::fill(ring->storage.begin(), ring->storage.end(), 0.0f);
        ring->writeIndex = 0;
    }
    m_dcBlockLeft.reset();
    m_dcBlockRight.reset();
    m_aligned = m_pendingR1 = m_bridgeR1 = m_pendingR2 = m_bridgeR2 = m_resyncActive = false;
    setWeightingFilters();

    const auto pair = [this](int first, float semitones, double rate) {
        const auto e = static_cast<std::int32_t>(cappedBaseLength(semitones));
        Grain& a = m_grains[first];
        Grain& b = m_grains[first + 1];
        a = {2 * e, e, e, 0};
        b = {2 * e, e, e, e};
        ReadOffset& ra = m_readOffsets[first];
        ReadOffset& rb = m_readOffsets[first + 1];
        ra.increment = rb.increment = rate;
        ra.offset = static_cast<float>(rate) < 0.0f
                        ? 0.0
                        : static_cast<double>(static_cast<float>(-(static_cast<double>(2 * e - 1) * rate)));
        rb.offset = clampOffset(ra.offset + static_cast<double>(e) * rate);
        ra.offset = clampOffset(ra.offset);
    };
    pair(kL1, m_pitchLeft, m_rateLeft);
    pair(kR1, m_pitchRight, m_rateRight);
}

float PitchShifter::holdFactor(float v) const noexcept
{
    // Falls to -60 dB in v x 5000 ms; v = 0 gives 0 (1/0 is infinite).
    const double samples = static_cast<double>(v) * static_cast<double>(m_timeScaleMs)
                           * static_cast<double>(m_sampleRate) * 0.001;
    return static_cast<float>(std::pow(0.001, 1.0 / samples));
}

void PitchShifter::setGainCorrections() noexcept
{
    // The two windows of an unshifted channel read the same sample: triangular and raised-cosine
    // crossfades sum to 1, half sines swell to sqrt 2 between them.
    const float w = m_smoother.pendingTargets[kWindowShape];
    const float t = (std::fabs(2.0f * (w - 0.5f)) - 1.0f) * 0.2928763f + 1.0f;
    m_smoother.setTarget(kGainLeft, m_pitchLeft == 0.0f ? t : 1.0f);
    m_smoother.setTarget(kGainRight, m_pitchRight == 0.0f ? t : 1.0f);
}

void PitchShifter::updatePitch() noexcept
{
    const auto clampPitch = [this](float p) {
        if (p > m_maxSemitones)
            return m_maxSemitones;
        if (p <= -m_maxSemitones)
            return -m_maxSemitones;
        return p;
    };
    const float left = clampPitch(m_commonSemitones + m_leftSemitones + 0.01f * m_commonCents + 0.01f * m_leftCents);
    const float right =
        clampPitch(m_commonSemitones + m_rightSemitones + 0.01f * m_commonCents + 0.01f * m_rightCents);
    if (m_pitchLeft != m_pitchRight && left == right) {
        m_pendingR1 = m_pendingR2 = m_resyncActive = true;
        m_aligned = m_bridgeR1 = m_bridgeR2 = false;
    } else if (!m_resyncActive) {
        m_aligned = m_pendingR1 = m_bridgeR1 = m_pendingR2 = m_bridgeR2 = false;
    }
    m_pitchLeft = left;
    m_pitchRight = right;
    m_rateLeft = std::pow(1.0594631433486938, static_cast<double>(left)) - 1.0;
    m_rateRight = std::pow(1.0594631433486938, static_cast<double>(right)) - 1.0;
    updateCaps();
    setGainCorrections();
}

void PitchShifter::applyParameter(unsigned index, float v) noexcept
{
    m_params[index] = v;
    switch (index) {
    case 0: m_commonSemitones = 24.0f * v - 12.0f; updatePitch(); break;
    case 1: m_leftSemitones = 24.0f * v - 12.0f; updatePitch(); break;
    case 2: m_rightSemitones = 24.0f * v - 12.0f; updatePitch(); break;
    case 3: m_commonCents = 200.0f * v - 100.0f; updatePitch(); break;
    case 4: m_leftCents = 200.0f * v - 100.0f; updatePitch(); break;
    case 5: m_rightCents = 200.0f * v - 100.0f; updatePitch(); break;
    case 6: m_smoother.setTarget(kMix, v); break;
    case 7:
        m_baseLength = m_minGrain + (m_maxGrain - m_minGrain) * (v * v);
        updateCaps();
        break;
    case 8:
        m_pitchScaling = v;
        updateCaps();
        break;
    case 9: m_smoother.setTarget(kFadeFraction, 1.0f - v * v * v * v); break;
    case 10:
        m_smoother.setTarget(kWindowShape, v);
        setGainCorrections();
        break;
    case 11: m_randomRange = 7.0f * v + 1.0f; break;
    case 12: m_randomMinimum = v; break;
    case 13: m_randomAmount = v; break;
    case 14: m_lengthBlend = 0.5f * v; break;
    case 15: m_detector.hold = holdFactor(v); break;
    case 16: m_detector.release = holdFactor(v); break;
    case 17:
        m_shrinkAmount = v;
        m_smoother.setTarget(kShortening, v);
        break;
    case 18: {
        const int preset = v <= 0.33333334f ? 0 : (v <= 0.6666667f ? 1 : 2);
        for (int k = 0; k < 11; ++k)
            applyParameter(kPresetOrder[k], kPresets[preset][k]);
        setGainCorrections();
        break;
    }
    default: break;
    }
}

void PitchShifter::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    applyParameter(index, value);
    if (m_suspended)
        m_smoother.setAllToFinalValue();
}

float PitchShifter::getParameter(unsigned index) const
{
    return index < kNumParameters ? m_params[index] : 0.0f;
}

float PitchShifter::cappedBaseLength(float semitones) const noexcept
{
    const float ps = semitones > 0.0f ? m_pitchScaling : 0.2f * m_pitchScaling;
    const float l = m_baseLength / (1.0f + ps * semitones / 12.0f);
    return std::ceil(std::min(0.5f * m_maxGrain, std::max(0.5f * m_minGrain, l)));
}

void PitchShifter::updateCaps() noexcept
{
    m_capLeft = cappedBaseLength(m_pitchLeft);
    m_capRight = cappedBaseLength(m_pitchRight);
}

float PitchShifter::grainLength(float cap, float previous) const noexcept
{
    const float l = cap * m_randomFactor * (1.0f - m_shortening);
    const float n = std::round((previous - l) * m_lengthBlend + l);
    return std::min(0.5f * m_maxGrain, std::max(0.5f * m_minGrain, n));
}

void PitchShifter::restart(int index, float previous, double rate, float cap) noexcept
{
    Grain& g = m_grains[index];
    g.fadeIn = static_cast<std::int32_t>(previous);
    g.fadeOut = static_cast<std::int32_t>(grainLength(cap, previous));
    g.end = g.fadeIn + g.fadeOut;
    g.age = 0;
    const float inc = static_cast<float>(rate);
    m_scheduleChanged = true;
    ReadOffset& r = m_readOffsets[index];
    r.increment = inc;
    r.offset = inc < 0.0f ? 0.0 : clampOffset(-static_cast<double>(g.end - 1) * static_cast<double>(inc));
}

void PitchShifter::startBridge(int index, std::int32_t n) noexcept
{
    // Ends exactly with the left grain it follows.
    Grain& g = m_grains[index];
    g.age = 0;
    g.fadeIn = n / 2;
    g.fadeOut = n - n / 2;
    g.end = n;
    m_scheduleChanged = true;
    ReadOffset& r = m_readOffsets[index];
    r.increment = m_rateRight;
    r.offset = m_rateRight < 0.0 ? 0.0 : clampOffset(-static_cast<double>(n - 1) * m_rateRight);
}

void PitchShifter::drawRandomFactor() noexcept
{
    const float* table = RandomTable::s_aData.data();
    const auto size = static_cast<std::int32_t>(RandomTable::s_aData.size());
    if (++m_randomIndex >= size)
        m_randomIndex = 0;
    const float r1 = table[m_randomIndex];
    if (++m_randomIndex >= size)
        m_randomIndex = 0;
    const float r2 = table[m_randomIndex];
    float e = (1.0f - m_randomMinimum) * r1 + m_randomMinimum;
    if (r2 > 0.5f)
        e = -e;
    m_randomFactor = (std::pow(m_randomRange, e) - 1.0f) * m_randomAmount + 1.0f;
}

bool PitchShifter::shrinkGrainsViaTransientDetection(Grain& g, Grain& h, float semitones) const noexcept
{
    return shrinkWithCap(g, h, cappedBaseLength(semitones), m_detector.level * m_smoother.values[kShortening]);
}

bool PitchShifter::shrinkWithCap(Grain& g, Grain& h, float cap, float shortening) const noexcept
{
    const float m = std::max((1.0f - shortening) * cap, m_minGrain);
    if (!(static_cast<float>(g.fadeOut) > m))
        return false;
    shrinkTo(g, h, m);
    return true;
}

void PitchShifter::shrinkTo(Grain& g, Grain& h, float m) noexcept
{
    const auto n = static_cast<std::int32_t>(m);
    const float nf = static_cast<float>(n);
    g.age = static_cast<std::int32_t>(static_cast<float>(g.age - g.fadeIn) / static_cast<float>(g.fadeOut) * nf
                                      + static_cast<float>(g.fadeIn));
    g.fadeOut = n;
    g.end = g.fadeIn + n;
    h.age = h.fadeIn > 0 ? static_cast<std::int32_t>(static_cast<float>(h.age) / static_cast<float>(h.fadeIn) * nf) : 0;
    h.fadeIn = n;
    h.fadeOut = n;
    h.end = 2 * n;
}

void PitchShifter::scheduleLeft() noexcept
{
    Grain& l1 = m_grains[kL1];
    Grain& l2 = m_grains[kL2];
    if (l1.age >= l1.end) {
        drawRandomFactor();
        restart(kL1, static_cast<float>(l2.fadeOut), m_rateLeft, m_capLeft);
    } else if (l2.age >= l2.end) {
        restart(kL2, static_cast<float>(l1.fadeOut), m_rateLeft, m_capLeft);
    }
}

// Runs once per frame: the checks stay in the audio loop, the rare changes are calls.
[[gnu::always_inline]] inline void PitchShifter::schedule() noexcept
{
    Grain& l1 = m_grains[kL1];
    Grain& l2 = m_grains[kL2];
    Grain& r1 = m_grains[kR1];
    Grain& r2 = m_grains[kR2];
    if (m_shrinkAmount > 0.0f) {
        const float factor = 1.0f - m_shortening;
        const float left = std::max(factor * m_capLeft, m_minGrain);
        const float right = std::max(factor * m_capRight, m_minGrain);
        if (l1.age > l1.fadeIn) {
            if (static_cast<float>(l1.fadeOut) > left) {
                shrinkTo(l1, l2, left);
                m_scheduleChanged = true;
            }
        } else if (l2.age > l1.fadeOut) {
            if (static_cast<float>(l2.fadeOut) > left) {
                shrinkTo(l2, l1, left);
                m_scheduleChanged = true;
            }
        }
        if (r1.age > r1.fadeIn) {
            if (static_cast<float>(r1.fadeOut) > right) {
                shrinkTo(r1, r2, right);
                m_scheduleChanged = true;
            }
        } else if (r2.age > r1.fadeOut) {
            if (static_cast<float>(r2.fadeOut) > right) {
                shrinkTo(r2, r1, right);
                m_scheduleChanged = true;
            }
        }
    }
    if (l1.age >= l1.end || l2.age >= l2.end)
        scheduleLeft();
    if (r1.age >= r1.end)
        restart(kR1, static_cast<float>(r2.fadeOut), m_rateRight, m_capRight);
    else if (r2.age >= r2.end)
        restart(kR2, static_cast<float>(r1.fadeOut), m_rateRight, m_capRight);
}

void PitchShifter::scheduleResync() noexcept
{
    Grain& l1 = m_grains[kL1];
    Grain& l2 = m_grains[kL2];
    Grain& r1 = m_grains[kR1];
    Grain& r2 = m_grains[kR2];
    if (!m_aligned && (l1.end == r1.end || l1.end == r2.end))
        m_aligned = true;
    scheduleLeft();
    if (r1.age >= r1.end) {
        if (!m_aligned) {
            restart(kR1, static_cast<float>(r2.fadeOut), m_rateRight, m_capRight);
        } else if (m_pendingR1 && !m_bridgeR2) {
            if (!m_bridgeR1) {
                startBridge(kR1, l1.end - l1.age);
                m_bridgeR1 = true;
            } else {
                restart(kR1, static_cast<float>(l2.fadeOut), m_rateRight, m_capRight);
                m_pendingR1 = m_bridgeR1 = false;
                if (!m_pendingR2)
                    m_resyncActive = m_aligned = false;
            }
        } else {
            const float previous = static_cast<float>(m_pendingR2 || m_bridgeR2 ? l2.fadeOut : r2.fadeOut);
            restart(kR1, previous, m_rateRight, m_capRight);
            if (!m_pendingR1 && !m_pendingR2)
                m_resyncActive = m_aligned = false;
        }
    } else if (r2.age >= r2.end) {
        if (!m_aligned) {
            restart(kR2, static_cast<float>(r1.fadeOut), m_rateRight, m_capRight);
        } else if (m_pendingR2 && !m_bridgeR1) {
            if (!m_bridgeR2) {
                startBridge(kR2, l2.end - l2.age);
                m_bridgeR2 = true;
            } else {
                restart(kR2, static_cast<float>(l1.fadeOut), m_rateRight, m_capRight);
                m_pendingR2 = m_bridgeR2 = false;
                if (!m_pendingR1)
                    m_resyncActive = m_aligned = false;
            }
        } else {
            const float previous = static_cast<float>(m_pendingR1 || m_bridgeR1 ? l1.fadeOut : r1.fadeOut);
            restart(kR2, previous, m_rateRight, m_capRight);
            if (!m_pendingR2 && !m_pendingR1)
                m_resyncActive = m_aligned = false;
        }
    }
}

void PitchShifter::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                unsigned)
{
    const int length = m_left.length;
    if (length < kMinRing || m_right.length != length) {
        // Not set up for a sample rate: the input passes unchanged.
        for (int c = 0; c < 2; ++c)
            if (out[c] != in[c])
                std::memmove(out[c], in[c], sizeof(float) * frames);
        return;
    }
    // Passes of up to kPass frames, each in four loops: (1) ring writes and the detector; (2) the
    // smoother, grain ages, read offsets and schedule, recording each frame's grains and read
    // positions; (3) window table positions and (4) window and ring reads, independent from frame
    // to frame so that the processor overlaps them; then the DC blockers, gains and mix, run fused
    // with loop 1 of the next pass (both wait on a recursion of their own, side by side they
    // overlap). A loop per step keeps each chain short. The ring reads of a pass come after all
    // writes of the pass: read offsets stay kPass samples clear of the oldest ones, which those
    // writes replace.
    // The recursive states live in locals: the output stores could alias any float member, which
    // would force every state through memory once per frame.
    TransientDetector detector = m_detector;
    // The smoother's per-sample step, inline on its two four-lane groups (same arithmetic).
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 inc = _mm_loadu_ps(m_smoother.positionIncrement);
    __m128 counters0 = _mm_load_ps(m_smoother.counters.data());
    __m128 counters1 = _mm_load_ps(m_smoother.counters.data() + 4);
    const __m128 deltas0 = _mm_load_ps(m_smoother.deltas.data());
    const __m128 deltas1 = _mm_load_ps(m_smoother.deltas.data() + 4);
    const __m128 starts0 = _mm_load_ps(m_smoother.startValues.data());
    const __m128 starts1 = _mm_load_ps(m_smoother.startValues.data() + 4);
    __m128 values0 = _mm_load_ps(m_smoother.values.data());
    __m128 values1 = _mm_load_ps(m_smoother.values.data() + 4);
    StateVariableFilter& dcL = m_dcBlockLeft;
    StateVariableFilter& dcR = m_dcBlockRight;
    DcBlockers dc;
    dc.a1 = _mm_setr_ps(dcL.a1, dcR.a1, 0.0f, 0.0f);
    dc.a2 = _mm_setr_ps(dcL.a2, dcR.a2, 0.0f, 0.0f);
    dc.a3 = _mm_setr_ps(dcL.a3, dcR.a3, 0.0f, 0.0f);
    dc.ic1 = _mm_setr_ps(dcL.ic1eq, dcR.ic1eq, 0.0f, 0.0f);
    dc.ic2 = _mm_setr_ps(dcL.ic2eq, dcR.ic2eq, 0.0f, 0.0f);
    dc.x = _mm_setr_ps(dcL.input, dcR.input, 0.0f, 0.0f);
    dc.error = _mm_setr_ps(dcL.error, dcR.error, 0.0f, 0.0f);
    dc.band = _mm_setr_ps(dcL.bandOut, dcR.bandOut, 0.0f, 0.0f);
    dc.low = _mm_setr_ps(dcL.lowOut, dcR.lowOut, 0.0f, 0.0f);

    float* const left = m_left.data;
    float* const right = m_right.data;
    const double floor = offsetFloor();
    const float* const inL = in[0];
    const float* const inR = in[1];
    float* const outL = out[0];
    float* const outR = out[1];
    int writeIndex = m_left.writeIndex;
    static_assert(sizeof(Grain) == 16 && offsetof(Grain, age) == 12);
    const __m128i ageStep = _mm_setr_epi32(0, 0, 0, 1);
    const __m128 len = _mm_set1_ps(static_cast<float>(length));

    __m128i g0, g1, g2, g3;
    __m128d o01, o23, inc01, inc23;
    const auto loadGrains = [&] {
        const auto* grains = reinterpret_cast<const __m128i*>(m_grains);
        g0 = _mm_loadu_si128(grains + 0);
        g1 = _mm_loadu_si128(grains + 1);
        g2 = _mm_loadu_si128(grains + 2);
        g3 = _mm_loadu_si128(grains + 3);
        o01 = _mm_setr_pd(m_readOffsets[0].offset, m_readOffsets[1].offset);
        o23 = _mm_setr_pd(m_readOffsets[2].offset, m_readOffsets[3].offset);
        inc01 = _mm_setr_pd(m_readOffsets[0].increment, m_readOffsets[1].increment);
        inc23 = _mm_setr_pd(m_readOffsets[2].increment, m_readOffsets[3].increment);
    };
    loadGrains();
    const __m128d floor2 = _mm_set1_pd(floor);
    const __m128d zero2 = _mm_setzero_pd();

    PassFrame passes[2][kPass];

    unsigned previousStart = 0, previousCount = 0;
    PassFrame* previous = passes[1];
    for (unsigned start = 0; start < frames; start += kPass) {
        const unsigned count = std::min<unsigned>(kPass, frames - start);
        PassFrame* const pass = previous == passes[0] ? passes[1] : passes[0];
        const unsigned fused = std::max(count, previousCount);
        for (unsigned k = 0; k < fused; ++k) {
            if (k < count) {
                PassFrame& f = pass[k];
                const float xl = inL[start + k];
                const float xr = inR[start + k];
                left[writeIndex] = xl;
                right[writeIndex] = xr;
                if (writeIndex == 0) { // the copy after the last sample
                    left[length] = xl;
                    right[length] = xr;
                }
                if (++writeIndex == length)
                    writeIndex = 0;
                f.newest = writeIndex - 1;
                f.level = detectorStep(detector, 0.5f * (std::fabs(xl) + std::fabs(xr)));
            }
            if (k < previousCount) {
                const unsigned i = previousStart + k;
                outputStep(dc, previous[k], inL[i], inR[i], outL + i, outR + i);
            }
        }
        for (unsigned k = 0; k < count; ++k) {
            PassFrame& f = pass[k];
            counters0 = _mm_add_ps(counters0, one);
            counters1 = _mm_add_ps(counters1, one);
            values0 = _mm_add_ps(_mm_mul_ps(_mm_min_ps(one, _mm_mul_ps(counters0, inc)), deltas0), starts0);
            values1 = _mm_add_ps(_mm_mul_ps(_mm_min_ps(one, _mm_mul_ps(counters1, inc)), deltas1), starts1);
            f.values0 = values0;
            f.values1 = values1;
            m_shortening = f.level * _mm_cvtss_f32(_mm_shuffle_ps(values0, values0, _MM_SHUFFLE(2, 2, 2, 2)));

            // Ages and read offsets advance in registers; the schedule reads and changes the
            // members, and after a change the registers take them up again.
            g0 = _mm_add_epi32(g0, ageStep);
            g1 = _mm_add_epi32(g1, ageStep);
            g2 = _mm_add_epi32(g2, ageStep);
            g3 = _mm_add_epi32(g3, ageStep);
            auto* grains = reinterpret_cast<__m128i*>(m_grains);
            _mm_storeu_si128(grains + 0, g0);
            _mm_storeu_si128(grains + 1, g1);
            _mm_storeu_si128(grains + 2, g2);
            _mm_storeu_si128(grains + 3, g3);
            o01 = _mm_min_pd(_mm_max_pd(_mm_add_pd(o01, inc01), floor2), zero2);
            o23 = _mm_min_pd(_mm_max_pd(_mm_add_pd(o23, inc23), floor2), zero2);
            _mm_storel_pd(&m_readOffsets[0].offset, o01);
            _mm_storeh_pd(&m_readOffsets[1].offset, o01);
            _mm_storel_pd(&m_readOffsets[2].offset, o23);
            _mm_storeh_pd(&m_readOffsets[3].offset, o23);

            m_scheduleChanged = false;
            if (m_resyncActive)
                scheduleResync();
            else
                schedule();
            if (m_scheduleChanged)
                loadGrains();

            __m128i* const record = f.grains;
            _mm_store_si128(record + 0, g0);
            _mm_store_si128(record + 1, g1);
            _mm_store_si128(record + 2, g2);
            _mm_store_si128(record + 3, g3);
            const __m128d newest = _mm_set1_pd(static_cast<double>(f.newest));
            __m128 pos = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(newest, o01)), _mm_cvtpd_ps(_mm_add_pd(newest, o23)));
            pos = _mm_add_ps(pos, _mm_and_ps(_mm_cmplt_ps(pos, _mm_setzero_ps()), len));
            // A tiny negative position plus the length rounds to the length itself.
            pos = _mm_sub_ps(pos, _mm_and_ps(_mm_cmpge_ps(pos, len), len));
            _mm_store_ps(f.positions, pos);
        }
        for (unsigned k = 0; k < count; ++k) {
            PassFrame& f = pass[k];
            alignas(16) float v[4];
            _mm_store_ps(v, f.values0);
            windowPositions(f.grains, v[kFadeFraction], f.tableIndex, f.tableFraction);
        }
        for (unsigned k = 0; k < count; ++k) {
            PassFrame& f = pass[k];
            alignas(16) float v[4];
            _mm_store_ps(v, f.values0);
            const __m128 weighted = _mm_mul_ps(grainSamples(left, right, _mm_load_ps(f.positions)),
                                               windowValues(f.tableIndex, _mm_load_ps(f.tableFraction), v[kWindowShape]));
            // Lanes 0 and 1: left wet = L1 + L2, right wet = R1 + R2.
            f.wet = _mm_add_ps(_mm_shuffle_ps(weighted, weighted, _MM_SHUFFLE(0, 0, 2, 0)),
                               _mm_shuffle_ps(weighted, weighted, _MM_SHUFFLE(0, 0, 3, 1)));
        }
        previous = pass;
        previousStart = start;
        previousCount = count;
    }
    for (unsigned k = 0; k < previousCount; ++k) {
        const unsigned i = previousStart + k;
        outputStep(dc, previous[k], inL[i], inR[i], outL + i, outR + i);
    }
    m_left.writeIndex = m_right.writeIndex = writeIndex;
    _mm_store_ps(m_smoother.counters.data(), counters0);
    _mm_store_ps(m_smoother.counters.data() + 4, counters1);
    _mm_store_ps(m_smoother.values.data(), values0);
    _mm_store_ps(m_smoother.values.data() + 4, values1);

    alignas(16) float lanes[6][4];
    for (auto [k, reg] : {std::pair{0, dc.ic1}, {1, dc.ic2}, {2, dc.x}, {3, dc.error}, {4, dc.band}, {5, dc.low}})
        _mm_store_ps(lanes[k], reg);
    for (int c = 0; c < 2; ++c) {
        StateVariableFilter& f = c == 0 ? dcL : dcR;
        f.ic1eq = lanes[0][c];
        f.ic2eq = lanes[1][c];
        f.input = lanes[2][c];
        f.error = lanes[3][c];
        f.bandOut = lanes[4][c];
        f.lowOut = lanes[5][c];
    }
    flush(detector.envelope);
    flush(detector.level);
    for (StateVariableFilter* f : {&detector.highShelf.filter, &detector.lowShelf.filter, &dcL, &dcR}) {
        flush(f->ic1eq);
        flush(f->ic2eq);
    }
    m_detector = detector;
}

} // namespace OV::DSP
