#include "dsp/PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OV::DSP {

float PitchShifter::s_bartlettTable[kWindowTableSize];
float PitchShifter::s_halfSineTable[kWindowTableSize];
float PitchShifter::s_raisedCosineTable[kWindowTableSize];

namespace {

constexpr int kLastEntry = PitchShifter::kWindowTableSize - 1;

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

inline float tableRead(const float* table, int lo, int hi, float fraction) noexcept
{
    return table[lo] + (table[hi] - table[lo]) * fraction;
}

// Window of one grain: a rise over the first (1 + F)/2 of fadeIn, a flat top, a fall over the first
// (1 + F)/2 of fadeOut, then 0; the shape morphs Bartlett -> half sine -> raised cosine with W.
inline float grainWindow(const PitchShifter::Grain& g, float fade, float shape) noexcept
{
    float p;
    if (g.age > g.fadeIn) {
        const float fo = static_cast<float>(g.fadeOut);
        const float d = std::min(fade * fo + fo, 2.0f * fo);
        p = std::min(static_cast<float>(g.age - g.fadeIn) / d, 1.0f) + 0.5f;
    } else {
        const float fi = static_cast<float>(g.fadeIn);
        const float d = std::min(fade * fi + fi, 2.0f * fi);
        // A bridge grain of one sample has no rise at all (0/0).
        p = d > 0.0f ? std::min(static_cast<float>(g.age) / d, 0.5f) : 0.0f;
    }
    const float h = p * static_cast<float>(kLastEntry);
    int lo = static_cast<int>(h);
    int hi = lo + 1;
    if (lo >= kLastEntry)
        lo = hi = kLastEntry;
    const float fraction = h - static_cast<float>(lo);
    const float halfSine = tableRead(PitchShifter::s_halfSineTable, lo, hi, fraction);
    if (shape >= 0.5f) {
        const float raised = tableRead(PitchShifter::s_raisedCosineTable, lo, hi, fraction);
        return halfSine + 2.0f * (shape - 0.5f) * (raised - halfSine);
    }
    const float bartlett = tableRead(PitchShifter::s_bartlettTable, lo, hi, fraction);
    return bartlett + 2.0f * shape * (halfSine - bartlett);
}

// Linear read at (newest sample + offset), offset 0 or less.
inline float readRing(const float* data, int length, int writeIndex, double offset) noexcept
{
    const float len = static_cast<float>(length);
    float pos = static_cast<float>(static_cast<double>(writeIndex - 1) + offset);
    if (pos < 0.0f)
        pos += len;
    else if (pos >= len)
        pos -= len;
    // A tiny negative position plus the length rounds to the length itself.
    if (pos >= len)
        pos -= len;
    const int i = static_cast<int>(pos);
    const float fraction = pos - static_cast<float>(i);
    const int next = i + 1 == length ? 0 : i + 1;
    return data[i] + (data[next] - data[i]) * fraction;
}

// Rings shorter than this cannot hold a grain (no sample rate yet, or an absurd one).
constexpr int kMinRing = 4;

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
    const float a = std::fabs(lowShelf.tick(highShelf.tick(x)));
    const float next = std::max(a, envelope * hold);
    const float slope = std::max(0.0f, (next - envelope) * 20.0f);
    const float s = std::min(slope * slope, 1.0f);
    envelope = next;
    level = std::min(std::max(s, level * release), 1.0f);
    return level;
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
    for (Ring* ring : {&m_left, &m_right}) {
        ring->data.assign(static_cast<std::size_t>(length), 0.0f);
        ring->length = length;
        ring->writeIndex = 0;
    }
    setWeightingFilters();
    const float g = tanApprox(static_cast<float>(15.707963267948966 / static_cast<double>(sampleRate)));
    for (StateVariableFilter* f : {&m_dcBlockLeft, &m_dcBlockRight}) {
        f->g = g;
        f->damp = 2.0f;
        f->a1 = 1.0f / ((2.0f + g) * g + 1.0f);
        f->a2 = g * f->a1;
        f->a3 = g * f->a2;
    }
    m_detector.hold = holdFactor(m_params[15]);
    m_detector.release = holdFactor(m_params[16]);
    m_baseLength = m_minGrain + (m_maxGrain - m_minGrain) * (m_params[7] * m_params[7]);
    m_pitchScaling = m_params[8];
    if (m_suspended)
        m_smoother.setAllToFinalValue();
    return true;
}

double PitchShifter::clampOffset(double offset) const noexcept
{
    // An upward grain starts (end - 1) x rate behind the newest sample; at +13 semitones with long
    // grains that is more than the ring holds, and a shortened partner grain runs on past the
    // newest sample. Both would read outside the ring's history, so reads stay within it.
    const double floor = -static_cast<double>(m_left.length - 2);
    return std::min(0.0, std::max(floor, offset));
}

void PitchShifter::onReset()
{
    for (Ring* ring : {&m_left, &m_right}) {
        std::fill(ring->data.begin(), ring->data.end(), 0.0f);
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
    // The two windows of an unshifted channel read the same sample; their sum dips between
    // crossfades unless the shape is triangular or raised cosine.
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
    case 7: m_baseLength = m_minGrain + (m_maxGrain - m_minGrain) * (v * v); break;
    case 8: m_pitchScaling = v; break;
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

float PitchShifter::grainLength(float semitones, float previous) const noexcept
{
    float l = cappedBaseLength(semitones);
    l = l * m_randomFactor * (1.0f - m_smoother.values[kShortening] * m_detector.level);
    const float n = std::round((previous - l) * m_lengthBlend + l);
    return std::min(0.5f * m_maxGrain, std::max(0.5f * m_minGrain, n));
}

void PitchShifter::restart(int index, float previous, double rate, float semitones) noexcept
{
    Grain& g = m_grains[index];
    g.fadeIn = static_cast<std::int32_t>(previous);
    g.fadeOut = static_cast<std::int32_t>(grainLength(semitones, previous));
    g.end = g.fadeIn + g.fadeOut;
    g.age = 0;
    const float inc = static_cast<float>(rate);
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
    const float ps = semitones > 0.0f ? m_pitchScaling : 0.2f * m_pitchScaling;
    float m = m_baseLength / (1.0f + ps * semitones / 12.0f);
    m = std::max(0.5f * m_minGrain, m);
    m = (1.0f - m_detector.level * m_smoother.values[kShortening]) * std::ceil(std::min(0.5f * m_maxGrain, m));
    m = std::max(m, m_minGrain);
    if (!(static_cast<float>(g.fadeOut) > m))
        return false;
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
    return true;
}

void PitchShifter::scheduleLeft() noexcept
{
    Grain& l1 = m_grains[kL1];
    Grain& l2 = m_grains[kL2];
    if (l1.age >= l1.end) {
        drawRandomFactor();
        restart(kL1, static_cast<float>(l2.fadeOut), m_rateLeft, m_pitchLeft);
    } else if (l2.age >= l2.end) {
        restart(kL2, static_cast<float>(l1.fadeOut), m_rateLeft, m_pitchLeft);
    }
}

void PitchShifter::schedule() noexcept
{
    Grain& l1 = m_grains[kL1];
    Grain& l2 = m_grains[kL2];
    Grain& r1 = m_grains[kR1];
    Grain& r2 = m_grains[kR2];
    if (m_shrinkAmount > 0.0f) {
        if (l1.age > l1.fadeIn)
            shrinkGrainsViaTransientDetection(l1, l2, m_pitchLeft);
        else if (l2.age > l1.fadeOut)
            shrinkGrainsViaTransientDetection(l2, l1, m_pitchLeft);
        if (r1.age > r1.fadeIn)
            shrinkGrainsViaTransientDetection(r1, r2, m_pitchRight);
        else if (r2.age > r1.fadeOut)
            shrinkGrainsViaTransientDetection(r2, r1, m_pitchRight);
    }
    scheduleLeft();
    if (r1.age >= r1.end)
        restart(kR1, static_cast<float>(r2.fadeOut), m_rateRight, m_pitchRight);
    else if (r2.age >= r2.end)
        restart(kR2, static_cast<float>(r1.fadeOut), m_rateRight, m_pitchRight);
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
            restart(kR1, static_cast<float>(r2.fadeOut), m_rateRight, m_pitchRight);
        } else if (m_pendingR1 && !m_bridgeR2) {
            if (!m_bridgeR1) {
                startBridge(kR1, l1.end - l1.age);
                m_bridgeR1 = true;
            } else {
                restart(kR1, static_cast<float>(l2.fadeOut), m_rateRight, m_pitchRight);
                m_pendingR1 = m_bridgeR1 = false;
                if (!m_pendingR2)
                    m_resyncActive = m_aligned = false;
            }
        } else {
            const float previous = static_cast<float>(m_pendingR2 || m_bridgeR2 ? l2.fadeOut : r2.fadeOut);
            restart(kR1, previous, m_rateRight, m_pitchRight);
            if (!m_pendingR1 && !m_pendingR2)
                m_resyncActive = m_aligned = false;
        }
    } else if (r2.age >= r2.end) {
        if (!m_aligned) {
            restart(kR2, static_cast<float>(r1.fadeOut), m_rateRight, m_pitchRight);
        } else if (m_pendingR2 && !m_bridgeR1) {
            if (!m_bridgeR2) {
                startBridge(kR2, l2.end - l2.age);
                m_bridgeR2 = true;
            } else {
                restart(kR2, static_cast<float>(l1.fadeOut), m_rateRight, m_pitchRight);
                m_pendingR2 = m_bridgeR2 = false;
                if (!m_pendingR1)
                    m_resyncActive = m_aligned = false;
            }
        } else {
            const float previous = static_cast<float>(m_pendingR1 || m_bridgeR1 ? l1.fadeOut : r1.fadeOut);
            restart(kR2, previous, m_rateRight, m_pitchRight);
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
    float* const left = m_left.data.data();
    float* const right = m_right.data.data();
    const float* const values = m_smoother.values.data();
    const double floor = -static_cast<double>(length - 2);
    for (unsigned i = 0; i < frames; ++i) {
        const float xl = in[0][i];
        const float xr = in[1][i];
        m_smoother.onProcessSample();

        left[m_left.writeIndex] = xl;
        right[m_right.writeIndex] = xr;
        if (++m_left.writeIndex == length)
            m_left.writeIndex = 0;
        if (++m_right.writeIndex == length)
            m_right.writeIndex = 0;

        m_detector.process(0.5f * (std::fabs(xl) + std::fabs(xr)));

        for (int g = 0; g < 4; ++g) {
            ++m_grains[g].age;
            ReadOffset& r = m_readOffsets[g];
            r.offset = std::min(0.0, std::max(floor, r.offset + r.increment));
        }

        if (m_resyncActive)
            scheduleResync();
        else
            schedule();

        const float fade = values[kFadeFraction];
        const float shape = values[kWindowShape];
        float wetL = readRing(left, length, m_left.writeIndex, m_readOffsets[kL1].offset)
                         * grainWindow(m_grains[kL1], fade, shape)
                     + readRing(left, length, m_left.writeIndex, m_readOffsets[kL2].offset)
                           * grainWindow(m_grains[kL2], fade, shape);
        float wetR = readRing(right, length, m_right.writeIndex, m_readOffsets[kR1].offset)
                         * grainWindow(m_grains[kR1], fade, shape)
                     + readRing(right, length, m_right.writeIndex, m_readOffsets[kR2].offset)
                           * grainWindow(m_grains[kR2], fade, shape);

        m_dcBlockLeft.tick(wetL);
        wetL = wetL - 2.0f * m_dcBlockLeft.bandOut - m_dcBlockLeft.lowOut;
        m_dcBlockRight.tick(wetR);
        wetR = wetR - 2.0f * m_dcBlockRight.bandOut - m_dcBlockRight.lowOut;
        wetL *= values[kGainLeft];
        wetR *= values[kGainRight];

        const float m = values[kMix];
        out[0][i] = wetL * m + xl * (1.0f - m);
        out[1][i] = wetR * m + xr * (1.0f - m);
    }
    flush(m_detector.envelope);
    flush(m_detector.level);
    for (StateVariableFilter* f : {&m_detector.highShelf.filter, &m_detector.lowShelf.filter, &m_dcBlockLeft,
                                   &m_dcBlockRight}) {
        flush(f->ic1eq);
        flush(f->ic2eq);
    }
}

// Temporary home of the random table until the library's start-up tables provide it: taus88
// from the fixed seed 1984, values that convert to 1.0 skipped.
namespace {
AlignedFloatVector makeRandomTable()
{
    AlignedFloatVector table;
    table.reserve(PitchShifterRandomTable::kSize);
    std::uint32_t s1 = 1984, s2 = 1984, s3 = 1984;
    while (table.size() < static_cast<std::size_t>(PitchShifterRandomTable::kSize)) {
        s1 = ((s1 & 0xFFFFFFFEu) << 12) ^ (((s1 << 13) ^ s1) >> 19);
        s2 = ((s2 & 0xFFFFFFF8u) << 4) ^ (((s2 << 2) ^ s2) >> 25);
        s3 = ((s3 & 0xFFFFFFF0u) << 17) ^ (((s3 << 3) ^ s3) >> 11);
        const float f = static_cast<float>(s1 ^ s2 ^ s3) * 2.3283064365386963e-10f + 0.0f;
        if (f < 1.0f)
            table.push_back(f);
    }
    return table;
}
} // namespace
const AlignedFloatVector PitchShifterRandomTable::s_aData = makeRandomTable();

} // namespace OV::DSP
