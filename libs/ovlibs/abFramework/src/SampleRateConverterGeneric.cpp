// Any other ratio: a piecewise-polynomial kernel in a Farrow structure. Each tap's weight is a
// polynomial in the fractional position mu in [0, 1); since a tap's kernel argument may cross
// one row boundary of the kernel while mu runs, every tap has two coefficient sets and the mu at
// which it switches from the first to the second.
//
// Lanes: a history buffer is a shift register with the newest frame last, so tap g (weighing
// the frame g frames older than the newest) sits at lane V * 4 - 1 - g; the Farrow table and the
// scratch row use the same lanes, the padding lanes in front carry zero weights.
//
// Farrow table, per group of four lanes: four switch points, then for each power m from the
// degree down to 0 four first-set coefficients and four second-set coefficients.

#include "abFramework/SampleRateConverter.h"

#include "SampleRateConverterInternal.h"

#include <cmath>
#include <cstring>

namespace OV::AB {

namespace {

double binomial(unsigned int n, unsigned int k)
{
    double b = 1.0;
    for (unsigned int i = 1; i <= k; ++i)
        b = b * (n - k + i) / i;
    return b;
}

// The coefficients of mu^0..mu^d of gain * row(q + slope * mu), zero for a row beyond the kernel.
void expandRow(const SampleRateConverter::InterpolCoefficients& kernel, unsigned int row, double q, double slope,
               double gain, double* c)
{
    const unsigned int d = kernel.degree;
    for (unsigned int m = 0; m <= d; ++m)
        c[m] = 0.0;
    if (row >= kernel.numPoints / 2)
        return;
    const float* r = kernel.rows + row * (d + 1);
    for (unsigned int m = 0; m <= d; ++m) {
        double sum = 0.0;
        for (unsigned int j = m; j <= d; ++j)
            sum += r[j] * binomial(j, m) * std::pow(q, static_cast<double>(j - m));
        c[m] = gain * std::pow(slope, static_cast<double>(m)) * sum;
    }
}

// Shifts count frames of in into a history of len floats (newest last).
inline void takeIn(float* history, unsigned int len, const float* in, unsigned int pos, unsigned int count)
{
    if (count == 0 || len == 0)
        return;
    if (count >= len) {
        // Only the newest len frames stay: never copy more than the history holds.
        const unsigned int from = pos + count - len;
        for (unsigned int i = 0; i < len; ++i)
            history[i] = SRC::readFrame(in, from + i);
        return;
    }
    if (count == 1) {
        for (unsigned int i = 0; i + 1 < len; ++i)
            history[i] = history[i + 1];
        history[len - 1] = SRC::readFrame(in, pos);
        return;
    }
    std::memmove(history, history + count, (len - count) * sizeof(float));
    float* dst = history + (len - count);
    if (in)
        std::memcpy(dst, in + pos, count * sizeof(float));
    else
        std::memset(dst, 0, count * sizeof(float));
}

} // namespace

void SampleRateConverter::init_generic(eQuality quality)
{
    const InterpolCoefficients* kernel = InterpolCoefficients::forQuality(quality);
    m_fInvTargetRate = 1.0f / m_fTargetRate;
    if (!kernel) {
        // No kernel: the stream keeps its accounting and stays silent.
        m_uTaps = 0;
        m_uDegree = 0;
        m_uHistoryVectors = 0;
        m_uLatencyFrames = 0;
        m_fLatency = 0.0f;
        allocateChannelState(0);
        return;
    }
    const unsigned int points = kernel->numPoints;
    const unsigned int d = kernel->degree;
    const double half = points / 2.0;

    double s;
    unsigned int taps;
    double latency;
    if (m_fRatio > 1.0f) {
        s = 1.0;
        taps = points;
        latency = half;
    } else {
        s = m_fRatio;
        taps = static_cast<unsigned int>(
            std::ceil(static_cast<double>(m_fSourceRate) * points / static_cast<double>(m_fTargetRate)));
        latency = points / (2.0 * m_fRatio);
    }
    m_uTaps = taps;
    m_uDegree = d;
    m_fLatency = static_cast<float>(latency);
    m_uLatencyFrames = static_cast<uint32_t>(std::lround(latency));
    m_uHistoryVectors = (taps + 3) / 4;

    const unsigned int lanes = m_uHistoryVectors * 4;
    const unsigned int groupFloats = 4 + (d + 1) * 8;
    m_pfCoefficients = SRC::allocateAligned(lanes);
    m_pfFarrow = SRC::allocateAligned(m_uHistoryVectors * groupFloats);

    double first[8];
    double second[8];
    for (unsigned int g = 0; g < taps; ++g) {
        const double a0 = g * s - half;
        const double a1 = (g + 1) * s - half;
        const double q = std::fabs(a0);
        const double whole = std::floor(q);
        const double frac = q - whole;
        auto row = static_cast<unsigned int>(whole);
        // On a row boundary with the argument moving towards 0, the row below applies.
        if (a0 < 0.0 && frac == 0.0)
            row -= 1;
        const double sigma = a0 >= 0.0 ? s : -s;
        expandRow(*kernel, row, q, sigma, s, first);

        double switchAt;
        if (a0 >= 0.0) {
            switchAt = (1.0 - frac) / s;
            expandRow(*kernel, row + 1, q, sigma, s, second);
        } else {
            switchAt = frac == 0.0 ? 1.0 / s : frac / s;
            if (a1 > 0.0)
                expandRow(*kernel, 0, -q, -sigma, s, second); // crosses 0
            else
                expandRow(*kernel, row == 0 ? 0 : row - 1, q, sigma, s, second);
        }

        const unsigned int lane = lanes - 1 - g;
        float* group = m_pfFarrow + (lane / 4) * groupFloats;
        const unsigned int l = lane % 4;
        group[l] = static_cast<float>(switchAt);
        for (unsigned int m = 0; m <= d; ++m) {
            float* powers = group + 4 + (d - m) * 8;
            powers[l] = static_cast<float>(first[m]);
            powers[4 + l] = static_cast<float>(second[m]);
        }
    }
    allocateChannelState(lanes);
}

void SampleRateConverter::process_generic()
{
    // Everything the loops use lives in locals: the output stores may alias any float member.
    const unsigned int vectors = m_uHistoryVectors;
    const unsigned int lanes = vectors * 4;
    const unsigned int d = m_uDegree;
    const unsigned int groupFloats = 4 + (d + 1) * 8;
    const unsigned int inFrames = m_uCallInFrames;
    const unsigned int outFrames = m_uCallOutFrames;
    const unsigned int channels = m_uCallChannels;
    const unsigned int wholeStep = m_uWholeStep;
    const float modulus = m_fPhaseModulus;
    const float fractionalStep = m_fFractionalStep;
    const float invTarget = m_fInvTargetRate;
    const float* farrow = m_pfFarrow;
    float* scratch = m_pfCoefficients;
    const float* const* in = m_ppIn;
    float* const* out = m_ppOut;
    float* const* history = m_ppHistory;
    float phase = m_fPhase;
    unsigned int pos = 0;

    // Frames still due for the first output; pending never goes below 0.
    const unsigned int due = m_iPending > 0 ? static_cast<unsigned int>(m_iPending) : 0u;
    const unsigned int first = due < inFrames ? due : inFrames;
    for (uint32_t c = channels; c-- > 0;)
        takeIn(history[c], lanes, in[c], pos, first);
    pos += first;
    int64_t pending = static_cast<int64_t>(due) - first;

    for (unsigned int k = 0; k < outFrames; ++k) {
        // Both sets of four lanes by Horner's rule at once, then the set each lane is in.
        const float mu = phase * invTarget;
        for (unsigned int v = 0; v < vectors; ++v) {
            const float* group = farrow + v * groupFloats;
            const float* powers = group + 4;
            float w1[4], w2[4];
            for (unsigned int l = 0; l < 4; ++l) {
                w1[l] = powers[l];
                w2[l] = powers[4 + l];
            }
            for (unsigned int m = 1; m <= d; ++m) {
                const float* p = powers + m * 8;
                for (unsigned int l = 0; l < 4; ++l) {
                    w1[l] = w1[l] * mu + p[l];
                    w2[l] = w2[l] * mu + p[4 + l];
                }
            }
            for (unsigned int l = 0; l < 4; ++l)
                scratch[v * 4 + l] = mu < group[l] ? w1[l] : w2[l];
        }
        for (uint32_t c = channels; c-- > 0;) {
            const float* h = history[c];
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (unsigned int i = 0; i < lanes; i += 4) {
                for (unsigned int l = 0; l < 4; ++l)
                    sum[l] += h[i + l] * scratch[i + l];
            }
            if (out[c])
                out[c][k] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        }

        unsigned int j = wholeStep;
        phase += fractionalStep;
        if (phase > modulus) {
            phase -= modulus;
            ++j;
        }
        if (j > 0) {
            const unsigned int avail = inFrames - pos;
            const unsigned int take = j < avail ? j : avail;
            for (uint32_t c = channels; c-- > 0;)
                takeIn(history[c], lanes, in[c], pos, take);
            pos += take;
            pending += j - take;
        }
    }
    m_fPhase = phase;
    m_iPending = static_cast<int32_t>(pending < INT32_MAX ? pending : INT32_MAX);
}

} // namespace OV::AB
