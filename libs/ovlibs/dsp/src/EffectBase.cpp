/*
 * Runs an effect's life cycle, recording each new state before calling the matching hook, so that
 * hooks see the updated fields.
 */
#include "dsp/EffectBase.h"

namespace OV::DSP {

bool EffectBase::init()
{
    // A second init fails without touching anything until deInit has run.
    if (m_initState != kNotInitialised)
        return false;
    m_initState = kInitialised;
    m_runState = kSuspended;
    m_sampleRate = 1.0f;
    m_controlPeriod = 1;
    const bool ok = onInit();
    // Called even when onInit fails, matching the suspended state set above.
    onSuspend(false);
    return ok;
}

void EffectBase::deInit()
{
    if (m_initState == kNotInitialised)
        return;
    m_initState = kNotInitialised;
    onDeInit();
}

void EffectBase::setSampleRate(float sampleRate, int controlPeriod, int auxSetting)
{
    m_initState = kSampleRateSet;
    m_auxSetting = auxSetting;
    // A rate that is not a number never compares equal, so it always counts as a change.
    if (sampleRate != m_sampleRate || controlPeriod != m_controlPeriod) {
        m_sampleRate = sampleRate;
        m_controlPeriod = controlPeriod;
        onSetSampleRate();
    }
    // Runs even if rate and period are unchanged.
    onReset();
}

void EffectBase::reset() { onReset(); }

void EffectBase::resume(bool soft)
{
    if (m_runState == kRunning)
        return;
    m_runState = kRunning;
    onResume(soft);
}

void EffectBase::suspend(bool soft)
{
    if (m_runState == kRunning) {
        m_runState = soft ? kSoftSuspended : kSuspended;
        onSuspend(soft);
    } else if (m_runState == kSoftSuspended && !soft) {
        // A soft suspend can deepen into a full one, but not the reverse.
        m_runState = kSuspended;
        onSuspend(false);
    }
}

} // namespace OV::DSP
