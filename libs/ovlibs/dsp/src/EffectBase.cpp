#include "dsp/EffectBase.h"

namespace OV::DSP {

bool EffectBase::init()
{
    if (!m_initialised)
        m_initialised = onInit();
    return m_initialised;
}

void EffectBase::deInit()
{
    if (!m_initialised)
        return;
    suspend(false);
    onDeInit();
    m_initialised = false;
}

void EffectBase::setSampleRate(double sampleRate, int maxBlockSize, int oversampling)
{
    m_sampleRate = sampleRate;
    m_maxBlockSize = maxBlockSize;
    m_oversampling = oversampling;
    onSetSampleRate(sampleRate);
    reset();
}

void EffectBase::reset()
{
    onReset();
}

void EffectBase::suspend(bool force)
{
    if (m_suspended && !force)
        return;
    m_suspended = true;
    onSuspend();
}

void EffectBase::resume(bool force)
{
    if (!m_suspended && !force)
        return;
    m_suspended = false;
    onResume();
}

} // namespace OV::DSP
