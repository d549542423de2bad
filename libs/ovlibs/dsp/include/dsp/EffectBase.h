#pragma once
// OV::DSP::EffectBase: the base of the library's DSP objects outside the effect-core interface
// (the convolvers). It wraps their life-cycle hooks in a small state machine so that a hook runs
// only when the state really changes (onReset: after every setSampleRate). initState: 0 not
// initialised, 1 initialised, 2 sample rate set; runState: 0 suspended, 1 soft-suspended,
// 2 running. A derived class decides what a soft suspend or resume means.
//
// Every call comes from the thread that configures or runs the object, serialised by its owner;
// the base takes no lock and allocates nothing.

#include "dsp/AlignedObject.h"
#include "dsp/TimeInfoListener.h"

#include <cstdint>

namespace OV::DSP {

class EffectBase : public ov::memory::aligned_object<64>, public TimeInfoListener {
public:
    enum InitState : std::int32_t { kNotInitialised = 0, kInitialised = 1, kSampleRateSet = 2 };
    enum RunState : std::int32_t { kSuspended = 0, kSoftSuspended = 1, kRunning = 2 };

    ~EffectBase() override = default;
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    // [control] From initState 0 only: rate 1, period 1, suspended; onInit, then onSuspend(false);
    // onInit's result. False, with no hook called, when already initialised.
    bool init();
    // [control] When initialised: initState 0, then onDeInit.
    void deInit();
    // [control] initState 2; onSetSampleRate when the rate or the period changed; then onReset.
    void setSampleRate(float sampleRate, int controlPeriod, int auxSetting);
    // [control] onReset.
    void reset();
    // [control] When not running: running, then onResume(soft).
    void resume(bool soft);
    // [control] Running: soft-suspended with onSuspend(true), or suspended with onSuspend(false);
    // soft-suspended: a hard suspend only. Otherwise nothing.
    void suspend(bool soft);

    float getSampleRate() const noexcept { return m_sampleRate; }
    std::int32_t getControlPeriod() const noexcept { return m_controlPeriod; }
    std::int32_t getAuxSetting() const noexcept { return m_auxSetting; }
    std::int32_t getInitState() const noexcept { return m_initState; }
    std::int32_t getRunState() const noexcept { return m_runState; }

protected:
    EffectBase() noexcept = default;

    virtual bool onInit() = 0;
    virtual void onDeInit() = 0;
    // Reads the new rate and period through the getters.
    virtual void onSetSampleRate() = 0;
    virtual void onReset() = 0;
    virtual void onResume(bool soft) = 0;
    virtual void onSuspend(bool soft) = 0;

private:
    float m_sampleRate = 1.0f;
    std::int32_t m_controlPeriod = 1;
    std::int32_t m_auxSetting = 1;
    std::int32_t m_initState = kNotInitialised;
    std::int32_t m_runState = kSuspended;
};

} // namespace OV::DSP
