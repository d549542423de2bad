#include "abFramework/SampleRateConverter.h"

namespace OV::AB {

uint32_t SampleRateConverter::s_uInstances = 0;
float* SampleRateConverter::s_pfZeroBuffer = nullptr;

SampleRateConverter::SampleRateConverter()
{
    if (s_uInstances++ == 0)
        s_pfZeroBuffer = new float[kZeroBufferFrames]();
}

SampleRateConverter::~SampleRateConverter()
{
    deInit();
    if (--s_uInstances == 0) {
        delete[] s_pfZeroBuffer;
        s_pfZeroBuffer = nullptr;
    }
}

void SampleRateConverter::init(float sourceRate, float targetRate, unsigned int numChannels, eQuality)
{
    m_fSourceRate = sourceRate;
    m_fTargetRate = targetRate;
    m_uNumChannels = numChannels;
    m_iKind = sourceRate == targetRate ? eKindPassThrough : eKindNone;
}

void SampleRateConverter::deInit()
{
    m_iKind = eKindNone;
    m_uNumChannels = 0;
    m_fSourceRate = m_fTargetRate = 0.0f;
}

void SampleRateConverter::resetAllChannels()
{
    m_iPending = 1;
    m_fPhase = 0.0f;
}

void SampleRateConverter::convert(const float* const*, unsigned int, float* const*, unsigned int, unsigned int) {}

void SampleRateConverter::convert(const AudioBlockArray&, AudioBlockArray&, int) {}

void SampleRateConverter::updateStatus() {}

unsigned int SampleRateConverter::getOutputFramesFor(unsigned int inFrames) const
{
    return inFrames;
}

float SampleRateConverter::InterpolCoefficients::evaluate(float) const
{
    return 0.0f;
}

const SampleRateConverter::InterpolCoefficients* SampleRateConverter::InterpolCoefficients::forQuality(eQuality)
{
    return nullptr;
}

} // namespace OV::AB
