#pragma once
// OV::DSP::ModulatedFilter: a stereo multi-mode state-variable filter swept by one triangle LFO
// per channel. The cutoff is held as a note number (15..135) and the sweep swings it by at most
// the distance to the nearer end of that range; a phase offset of the right LFO moves the sweep
// across the image. The LFO rate is free (0.1..10 Hz) or a note value of the host tempo. A type
// change crossfades from the old response to the new one over 40 ms of control ticks.
// Parameters 0 cutoff, 1 resonance, 2 type, 3 LFO rate, 4 depth, 5 tempo sync, 6 stereo phase
// (0..1); read-back 7 is the left sweep position (0..1).
//
// Owned by value by the delay's effect units and modulation section, or run on its own.
// Configuration ([control]: construction, onInit, onSetSampleRate) while suspended; setParameter,
// processControlRate, processAudio and the tempo and position notifications on the owner's audio
// thread ([audio]), nothing allocates. The type fade's start and running flags and the pending
// type flag are set and taken by atomic exchange, so neither a start nor a completion is lost
// should a parameter arrive from another thread than the one that processes.

#include "dsp/IDSPCore.h"
#include "dsp/LFOHelper.h"
#include "dsp/StateVariableFilter.h"

#include <atomic>
#include <cstdint>

namespace OV::DSP {

class ModulatedFilter : public OV::FXPLUGIN::IDSPCore {
public:
    static constexpr unsigned kNumParameters = 7;
    enum Parameter : unsigned {
        kCutoff = 0,
        kResonance = 1,
        kType = 2,
        kRate = 3,
        kDepth = 4,
        kSync = 5,
        kStereoPhase = 6,
        kSweepReadBack = 7,
    };
    // Responses by type index; kNone only marks "no type waiting".
    enum Type : std::int32_t { kLowPass = 0, kHighPass, kBandPass, kLowMinusHigh, kNotch, kHighMinusLow, kNone };

    ModulatedFilter() noexcept;

    bool onInit() override;
    void onDeInit() override {}
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override { suspended = false; }
    void onSuspend() override { suspended = true; }
    void onReset() override;
    // in and out may be the same arrays.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // A plain load first: the exchange's locked write would be paid on every tick otherwise,
    // and with no fade asked for or running the step changes nothing.
    void processControlRate() override
    {
        if (typeFade.startRequested.load(std::memory_order_acquire) ||
            typeFade.running.load(std::memory_order_acquire))
            stepTypeFade();
    }
    unsigned getNumInputChannels() const override { return 2; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return true; }
    void onBPMChanged(double bpm) override;
    // Not asked for, but the effect unit forwards position changes to every stage.
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double position, bool playing) override;

    bool isSuspended() const noexcept { return suspended; }
    std::int32_t getActiveType() const noexcept { return activeType; }
    bool isTypeFadeRunning() const noexcept { return typeFade.running.load(std::memory_order_acquire); }
    float getBaseNote() const noexcept { return baseNote; }
    float getDepthRange() const noexcept { return depthRange; }
    const StateVariableFilter& getFilter(int channel) const noexcept { return channel == 0 ? filterLeft : filterRight; }
    const LFOHelper& getLfo(int channel) const noexcept { return channel == 0 ? lfoLeft : lfoRight; }

private:
    struct TypeFade {
        float current = 0.0f;
        float step = 0.0f;
        float target = 0.0f;
        std::atomic<bool> startRequested{false};
        std::atomic<bool> running{false};
        std::int32_t remaining = 0;
        std::int32_t ticks = 0;
        float perSample = 0.0f;
    };

    // g and a1..a3 of one filter for note n, with the filter's own damping.
    void retune(StateVariableFilter& filter, float note) const noexcept;
    void completeTypeFade() noexcept;
    void stepTypeFade() noexcept;

    float sampleRate = 0.0f;
    bool suspended = true;
    float params[kNumParameters] = {};
    float baseNote = 0.0f;
    float depthRange = 0.0f;
    float lfoValue = 0.0f;
    std::int32_t activeType = kLowPass;
    std::int32_t incomingType = kNone;
    std::int32_t pendingType = kNone;
    bool syncOn = false;
    LFOHelper lfoLeft, lfoRight;
    StateVariableFilter filterLeft, filterRight;
    TypeFade typeFade;
    std::atomic<bool> typeChangePending{false};
};

} // namespace OV::DSP
