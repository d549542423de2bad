#include "Engine/Effect/IDSPCore/SampleRateConverter.h"

#include "abFramework/KaiserSinc.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::TESSORAFX::UTIL {

namespace {

// One step of a 16-tap transposed FIR: acc[i] = acc[i + 1] + c[i] v, acc[15] = c[15] v; returns
// the finished output acc[0] = sum of c[i] x[n - i]. acc and c are 16-byte aligned.
inline float shiftAccumulate(float* acc, const float* c, float v)
{
#if defined(__SSE2__)
    const __m128 vv = _mm_set1_ps(v);
    const __m128 a0 = _mm_loadu_ps(acc + 1);
    const __m128 a1 = _mm_loadu_ps(acc + 5);
    const __m128 a2 = _mm_loadu_ps(acc + 9);
    // acc[13..15] and a zero, without reading past the 16 sums.
    const __m128 a3 = _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(_mm_load_ps(acc + 12)), 4));
    const __m128 r0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(c), vv));
    _mm_store_ps(acc, r0);
    _mm_store_ps(acc + 4, _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(c + 4), vv)));
    _mm_store_ps(acc + 8, _mm_add_ps(a2, _mm_mul_ps(_mm_load_ps(c + 8), vv)));
    _mm_store_ps(acc + 12, _mm_add_ps(a3, _mm_mul_ps(_mm_load_ps(c + 12), vv)));
    return _mm_cvtss_f32(r0);
#else
    for (unsigned i = 0; i + 1 < SampleRateConverter::kTaps; ++i)
        acc[i] = acc[i + 1] + c[i] * v;
    acc[SampleRateConverter::kTaps - 1] = c[SampleRateConverter::kTaps - 1] * v;
    return acc[0];
#endif
}

// Pushes v into the 8-sample delay line (oldest first); returns the sample it drops, 8 pushes old.
inline float pushDelay(float* delay, float v)
{
    const float oldest = delay[0];
    std::memmove(delay, delay + 1, (SampleRateConverter::kDelay - 1) * sizeof(float));
    delay[SampleRateConverter::kDelay - 1] = v;
    return oldest;
}

} // namespace

SampleRateConverter::SampleRateConverter() = default;

SampleRateConverter::~SampleRateConverter()
{
    deInit();
}

void SampleRateConverter::deInit()
{
    m_iMode = kModeIdle;
    m_uChannelCapacity = 0;
    m_fSourceRate = 0.0f;
}

void SampleRateConverter::init(float sourceRate, unsigned int upFactor, unsigned int downFactor, unsigned int channels)
{
    if (sourceRate == m_fSourceRate && upFactor == m_uUpFactor && downFactor == m_uDownFactor &&
        channels == m_uChannelCapacity)
        return;
    if (m_iMode != kModeIdle)
        deInit();

    m_uChannelCapacity = std::min(channels, kMaxChannels);
    m_uUpFactor = upFactor;
    m_uDownFactor = downFactor;
    m_fSourceRate = sourceRate;
    m_fRatio = downFactor != 0 ? static_cast<float>(upFactor) / static_cast<float>(downFactor) : 0.0f;
    m_fTargetRate = m_fRatio * sourceRate;
    m_fLatency = 0.0f;
    m_iLatencySamples = 0;
    m_uFactor = 1;
    m_fOutputGain = m_fRatio;

    if (upFactor == 0 || downFactor == 0)
        m_iMode = kModeIdle;
    else if (upFactor == downFactor)
        m_iMode = kModeCopy;
    else if (upFactor > downFactor) {
        const bool doubling = upFactor == 2 * downFactor;
        m_iMode = doubling ? kModeDouble : kModeUp;
        m_uFactor = doubling ? 2 : upFactor;
    } else {
        const bool halving = downFactor == 2 * upFactor;
        m_iMode = halving ? kModeHalf : kModeDown;
        m_uFactor = halving ? 2 : downFactor;
    }
    // The coefficient store and the histories hold kMaxPhases phases; a larger factor would
    // run past them, so such a ratio leaves the converter idle.
    if (m_uFactor > kMaxFactor)
        m_iMode = kModeIdle;

    if (m_iMode >= kModeUp)
        designFilter();
    for (unsigned c = 0; c < kMaxChannels; ++c) {
        m_iNewSample[c] = 1;
        m_fPhasePos[c] = 0.0f;
    }
}

bool SampleRateConverter::isDown() const
{
    return m_iMode == kModeDown || m_iMode == kModeHalf;
}

void SampleRateConverter::designFilter()
{
    const unsigned R = m_uFactor;
    const bool down = isDown();
    std::memset(m_fCoefs, 0, sizeof(m_fCoefs));
    for (unsigned p = 1; p < R; ++p) {
        const double f = down ? 1.0 - static_cast<double>(p) / R : static_cast<double>(p) / R;
        for (unsigned i = 0; i < kTaps; ++i)
            m_fCoefs[p - 1][i] = static_cast<float>(prototype(static_cast<double>(i) - 8.0 + f));
    }
    clearHistories();
    // Down-conversion keeps the filter's DC gain at 1: the phases of a period add up to R.
    m_fOutputGain = down ? 1.0f / static_cast<float>(R) : m_fRatio;
    const unsigned latency = down ? kDelay * R : kDelay;
    m_iLatencySamples = static_cast<int32_t>(latency);
    m_fLatency = m_fSourceRate > 0.0f ? static_cast<float>(latency) / m_fSourceRate : 0.0f;
}

void SampleRateConverter::resetAllChannels()
{
    clearHistories();
}

void SampleRateConverter::clearHistories()
{
    std::memset(m_fHistories, 0, sizeof(m_fHistories));
    for (unsigned c = 0; c < kMaxChannels; ++c) {
        m_fLastValue[c] = 0.0f;
        m_iNewSample[c] = 1;
        m_fPhasePos[c] = 0.0f;
    }
}

void SampleRateConverter::convert(const float* const* in, unsigned int inFrames, float* const* out,
                                  unsigned int outFrames, unsigned int numChannels, unsigned int firstChannel)
{
    if (m_iMode == kModeIdle || firstChannel >= m_uChannelCapacity)
        return;
    m_uFirstChannel = firstChannel;
    m_uEndChannel = std::min(firstChannel + numChannels, m_uChannelCapacity);
    m_uInputFrames = inFrames;
    m_uOutputFrames = outFrames;
    for (unsigned slot = m_uFirstChannel; slot < m_uEndChannel; ++slot) {
        const unsigned c = slot - m_uFirstChannel;
        m_pInput[slot] = in[c];
        m_pOutput[slot] = out[c];
        m_pHistory[slot] = m_fHistories[slot];
        if (m_iMode == kModeCopy) {
            if (out[c] != in[c])
                std::memmove(out[c], in[c], inFrames * sizeof(float));
        } else if (isDown())
            convertDown(slot);
        else
            convertUp(slot);
    }
}

// Every input sample gives R outputs: phase 0, the input 8 samples back, then phases 1 .. R - 1
// from transposed FIR tap sums (acc[0] of a phase is its finished output for the current sample).
void SampleRateConverter::convertUp(unsigned slot)
{
    float* const hist = m_pHistory[slot];
    float* const delay = hist + kMaxPhases * kTaps;
    const float* const x = m_pInput[slot];
    float* const y = m_pOutput[slot];
    const unsigned R = m_uFactor;
    const unsigned inFrames = m_uInputFrames, outFrames = m_uOutputFrames;
    unsigned pos = static_cast<unsigned>(m_fPhasePos[slot]);
    bool needSample = m_iNewSample[slot] != 0;
    float last = m_fLastValue[slot];
    unsigned n = 0, o = 0;
    for (; o < outFrames; ++o) {
        if (needSample) {
            if (n >= inFrames)
                break;
            const float v = x[n++];
            // The delay line and `last` hold the 9 most recent inputs; delay[0] is 8 back.
            pushDelay(delay, last);
            last = v;
            for (unsigned p = 0; p + 1 < R; ++p)
                shiftAccumulate(hist + p * kTaps, m_fCoefs[p], v);
            needSample = false;
            pos = 0;
        }
        y[o] = pos == 0 ? delay[0] : hist[(pos - 1) * kTaps];
        if (++pos == R) {
            pos = 0;
            needSample = true;
        }
    }
    // Too little input for the outputs asked: the rest is silence rather than stale memory.
    for (; o < outFrames; ++o)
        y[o] = 0.0f;
    m_fPhasePos[slot] = static_cast<float>(pos);
    m_iNewSample[slot] = needSample ? 1 : 0;
    m_fLastValue[slot] = last;
}

// Inputs come in periods of R. Position j < R - 1 of a period feeds phase j + 1 through its own
// transposed tap sums, stepped once per period, whose finished value joins the running sum; the last
// position adds the last position of the period 8 periods back. The count of missing inputs and the
// running sum carry over between calls; a count of 0 is a completed period still waiting for an
// output frame.
void SampleRateConverter::convertDown(unsigned slot)
{
    float* const hist = m_pHistory[slot];
    float* const delay = hist + kMaxPhases * kTaps;
    const float* const x = m_pInput[slot];
    float* const y = m_pOutput[slot];
    const unsigned R = m_uFactor;
    const float gain = m_fOutputGain;
    const unsigned inFrames = m_uInputFrames, outFrames = m_uOutputFrames;
    int missing = m_iNewSample[slot];
    float sum = m_fLastValue[slot];
    unsigned o = 0;
    if (missing == 0 && outFrames > 0) {
        y[o++] = sum * gain;
        sum = 0.0f;
        missing = static_cast<int>(R);
    }
    for (unsigned n = 0; n < inFrames; ++n) {
        if (missing == 0) {
            // Input past the outputs asked: the waiting period is dropped, the stream goes on.
            sum = 0.0f;
            missing = static_cast<int>(R);
        }
        const float v = x[n];
        if (missing == 1) {
            sum += pushDelay(delay, v);
            if (o < outFrames) {
                y[o++] = sum * gain;
                sum = 0.0f;
                missing = static_cast<int>(R);
            } else
                missing = 0;
            continue;
        }
        const unsigned j = R - static_cast<unsigned>(missing);
        sum += shiftAccumulate(hist + j * kTaps, m_fCoefs[j], v);
        --missing;
    }
    for (; o < outFrames; ++o)
        y[o] = 0.0f;
    m_iNewSample[slot] = missing;
    m_fLastValue[slot] = sum;
}

double SampleRateConverter::besselI0(double x)
{
    return OV::AB::KaiserSinc::besselI0(x);
}

double SampleRateConverter::prototype(double t)
{
    return OV::AB::KaiserSinc::prototype(t);
}

} // namespace OV::TESSORAFX::UTIL
