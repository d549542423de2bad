#include "Engine/Effect/IDSPCore/SampleRateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double kPi = 3.14159265358979323846;
// I0(8): the Kaiser window's value at its centre, so the window is 1 there.
constexpr double kWindowCentre = 427.5641467788136;
} // namespace

namespace OV::TESSORAFX::UTIL {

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
    m_iMode = upFactor == downFactor ? kModeCopy : kModeIdle;
    m_fLatency = 0.0f;
    m_iLatencySamples = 0;
    m_uFactor = 1;
    m_fOutputGain = m_fRatio;
    for (unsigned c = 0; c < kMaxChannels; ++c) {
        m_iNewSample[c] = 1;
        m_fPhasePos[c] = 0.0f;
    }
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
        if (m_iMode == kModeCopy && out[c] != in[c])
            std::memmove(out[c], in[c], inFrames * sizeof(float));
    }
}

double SampleRateConverter::besselI0(double x)
{
    const double ax = std::fabs(x);
    if (ax < 3.75) {
        const double t = (ax / 3.75) * (ax / 3.75);
        return 1.0 +
               t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / ax;
    const double poly =
        0.39894228 +
        t * (0.01328592 +
             t * (0.00225319 +
                  t * (-0.00157565 +
                       t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return poly * std::exp(ax) / std::sqrt(ax);
}

double SampleRateConverter::prototype(double t)
{
    if (t == 0.0)
        return 1.0;
    const double u = t / 8.0;
    if (u <= -1.0 || u >= 1.0)
        return 0.0;
    const double pt = kPi * t;
    return std::sin(pt) / pt * besselI0(8.0 * std::sqrt(1.0 - u * u)) / kWindowCentre;
}

} // namespace OV::TESSORAFX::UTIL
