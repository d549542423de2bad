#pragma once
// OV::DSP::EffectBase: the life cycle shared by the convolvers. The public calls keep the
// initialised / suspended state and forward to the hooks a derived engine overrides. Every call
// but the derived engine's processing runs off the audio thread or between blocks, under the
// owner's serialisation; the base itself takes no lock.

namespace OV::DSP {

class EffectBase {
public:
    EffectBase() noexcept = default;
    virtual ~EffectBase() = default;
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    // [control] Runs onInit once; true when the engine is ready (also when it already was).
    bool init();
    // [control] Runs onDeInit when initialised and leaves the engine suspended.
    void deInit();
    // [control] Stores the rate and block size (0: any), tells the engine, then resets it.
    void setSampleRate(double sampleRate, int maxBlockSize, int oversampling);
    // [control] Clears all signal state.
    void reset();
    // [control] A suspended engine keeps its state; `force` runs the hook even without a change.
    void suspend(bool force);
    void resume(bool force);

    bool isInitialised() const noexcept { return m_initialised; }
    bool isSuspended() const noexcept { return m_suspended; }
    double getSampleRate() const noexcept { return m_sampleRate; }
    int getMaxBlockSize() const noexcept { return m_maxBlockSize; }

protected:
    virtual bool onInit() { return true; }
    virtual void onDeInit() {}
    virtual void onSetSampleRate(double /*sampleRate*/) {}
    virtual void onReset() {}
    virtual void onResume() {}
    virtual void onSuspend() {}

private:
    double m_sampleRate = 44100.0;
    int m_maxBlockSize = 0;
    int m_oversampling = 1;
    bool m_initialised = false;
    bool m_suspended = true;
};

} // namespace OV::DSP
