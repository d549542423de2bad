#pragma once
// OV::DSP::FXFDelayFXUnit: the effects insert inside the multi-mode delay's feedback path. One
// stereo frame in place per call, through a fixed chain: high-shelf damping, low cut, phaser,
// chorus/flanger pair, pitch shifter, micro shifter, modulated filter, frequency shifter,
// diffuser. Every stage but the diffuser is blended in and out by its own exponential fader, and
// a stage whose fader rests at exactly 0 is skipped (its state freezes). The whole unit can be
// switched off: it then fades to dry over 80 ms, resets every stage once and passes frames
// through untouched.
//
// Owned by value by FXFDelay (six units). The unit has no parameter table: the owner writes the
// switch members and fader targets directly, calls the stages' setParameter itself, forwards
// tempo notifications through `cores` and steps the stages' control ticks in that order.
// Threads: construction and setSampleRate [control] (the stages size their buffers there; the
// unit allocates nothing itself). process, reset, the setters and everything the owner writes
// [audio], on the owner's audio thread. The only shared state is bypassRamp's active and done
// flags, which are atomic and changed by exchange, so a start or a completion is never lost.

#include "dsp/AlignedObject.h"
#include "dsp/ChorusFlangerTCSCF.h"
#include "dsp/Diffuser.h"
#include "dsp/EQ.h"
#include "dsp/FreqShifter.h"
#include "dsp/IDSPCore.h"
#include "dsp/LinearRamp.h"
#include "dsp/MicroShifter.h"
#include "dsp/ModulatedFilter.h"
#include "dsp/OnePoleGlide.h"
#include "dsp/PitchShifter.h"
#include "dsp/StateVariableFilter.h"
#include "dsp/StonedPhaser.h"

#include <array>

namespace OV::DSP {

class FXFDelayFXUnit : public ov::memory::aligned_object<64> {
public:
    using Fader = OnePoleGlide<float>;
    using Ramp = LinearRamp<float>;

    static constexpr int kNumCores = 8;
    static constexpr int kNumFaders = 8;
    // Indices into fadeSlots.
    enum FadeSlot : int {
        kHighShelfSlot = 0,
        kLowCutSlot = 1,
        kPhaserSlot = 2,
        kChorusFlangerSlot = 3,
        kPitchSlot = 4,
        kMicroSlot = 5,
        kFreqShifterSlot = 6,
        kFilterSlot = 7,
    };

    // alternateDiffuser goes to the diffuser's constructor unchanged (the delay passes false).
    explicit FXFDelayFXUnit(bool alternateDiffuser = false);
    ~FXFDelayFXUnit() = default;
    // cores and fadeSlots point into the unit itself.
    FXFDelayFXUnit(const FXFDelayFXUnit&) = delete;
    FXFDelayFXUnit& operator=(const FXFDelayFXUnit&) = delete;

    // Re-initialises every stage for the rate (blockSize = frames per control tick), clears
    // everything and leaves the stages resumed. Must run before the first process; until it has,
    // process passes frames through. A rate or block size that is not positive is ignored.
    // [control]
    void setSampleRate(float sampleRate, int blockSize);
    // Faders that are moving end at once, filter states to 0, every stage's onReset. [audio]
    void reset() noexcept;
    // One stereo frame in place. [audio] A unit switched off whose fade has ended and been taken,
    // with no fader moving, would only pass the frame through: that test runs inline, as the
    // delay calls an idle unit in its loop on every frame.
    void process(float& left, float& right) noexcept
    {
        if (passesThrough())
            return;
        processFrame(left, right);
    }
    // [audio] process with the frame expanded in place, for the delay's loops; defined in the
    // library's private FXFDelayFXUnitFrame.h.
    inline void processInline(float& left, float& right) noexcept;
    // [audio] Whether a frame would leave the signal as it is and change nothing: the unit is
    // off, and neither its bypass ramp nor a fader moves. It stays so until a start.
    bool passesUnchanged() const noexcept { return passesThrough(); }
    // [audio] Whether neither the bypass ramp nor a fader moves or has just ended; it stays so
    // until a start. processSettledInline is processInline for such a unit.
    bool settled() const noexcept
    {
        return !bypassRamp.isActive() && !bypassRamp.done.load(std::memory_order_relaxed) &&
               !(highShelfFade.active | lowCutFade.active | freqShifterFade.active | filterFade.active |
                 phaserFade.active | chorusFlangerFade.active | pitchFade.active | microFade.active);
    }
    inline void processSettledInline(float& left, float& right) noexcept;
    // [audio] Whether processSettledInline would run the low cut alone (set up, on, the high
    // shelf and every stage after the low cut at 0), which owners can then run in lanes across
    // many frames; defined in FXFDelayFXUnitFrame.h.
    inline bool settledRunsLowCutOnly() const noexcept;

    // High-shelf frequency 0..1 (200 Hz .. 20 kHz); exactly 1 fades the shelf out. [audio]
    void setHSFilterCutoff(float value) noexcept;
    // Parameter 2 of both chorus/flanger cores: mix in chorus mode, feedback in flanger mode; the
    // two names are one operation. [audio]
    void setChorusMix(float value) noexcept;
    void setFlangerFeedback(float value) noexcept { setChorusMix(value); }
    // Select the chorus (mode 0) or flanger (mode 2) of both cores and fade the pair in while
    // either is on; a pair that is fully out is cleared before it comes back. [audio]
    void setChorusMode(bool on) noexcept;
    void setFlangerMode(bool on) noexcept;

    // The owner's low-cut rule: lowCutCutoff = v, fader towards 0 for exactly 0 and towards 1
    // otherwise, both filters retuned to 10^(2v + 1) Hz. [audio]
    void applyLowCutRule(float value) noexcept;
    // Both low-cut filters from lowCutCutoff and the stored rate. [audio]
    void updateLowCutFilters() noexcept;
    // Both high shelves from highShelfCutoff and the stored rate. [audio]
    void updateHighShelfFilters() noexcept;
    // The owner's on/off switch: unitOff = off and bypassRamp towards 1 (off) or 0 (on). [audio]
    void setUnitOff(bool off) noexcept;

    // Target t; the fader moves only when t differs from its current value. [audio]
    static void startFader(Fader& fader, float target) noexcept;
    void processFrame(float& left, float& right) noexcept;

    float sampleRate = 0.0f;
    bool diffuserOn = false;
    bool chorusOn = false;
    bool flangerOn = false;
    // Owner-only flags (latency compensation and mode switching); the unit never reads them.
    bool pitchShifterOn = false;
    bool microShifterOn = false;
    bool unitOff = false;
    float highShelfCutoff = 0.0f;
    float lowCutCutoff = 0.0f;
    EQ highShelfLeft;
    EQ highShelfRight;
    StateVariableFilter lowCutLeft{.factor = 1.0f};
    StateVariableFilter lowCutRight{.factor = 1.0f};
    StonedPhaser phaser;
    ChorusFlangerTCSCF chorusFlangerLeft;
    ChorusFlangerTCSCF chorusFlangerRight;
    FreqShifter freqShifter;
    ModulatedFilter modFilter;
    Diffuser diffuser;
    PitchShifter pitchShifter;
    MicroShifter microShifter;
    // freqShifter, modFilter, diffuser, phaser, pitchShifter, microShifter, chorusFlangerLeft,
    // chorusFlangerRight: the order of every lifecycle call and of the owner's forwarding.
    std::array<OV::FXPLUGIN::IDSPCore*, kNumCores> cores;
    Fader highShelfFade;
    Fader lowCutFade;
    Fader freqShifterFade;
    Fader filterFade;
    Fader phaserFade;
    Fader chorusFlangerFade;
    Fader pitchFade;
    Fader microFade;
    // By FadeSlot.
    std::array<Fader*, kNumFaders> fadeSlots;
    // 0 = processed signal, 1 = dry.
    Ramp bypassRamp;

private:
    bool passesThrough() const noexcept
    {
        return unitOff && !bypassRamp.isActive() && !bypassRamp.done.load(std::memory_order_relaxed) &&
               !(highShelfFade.active | lowCutFade.active | freqShifterFade.active | filterFade.active |
                 phaserFade.active | chorusFlangerFade.active | pitchFade.active | microFade.active);
    }
    inline void processFrameInline(float& left, float& right) noexcept;
    // Whether every stage after the low cut rests at 0.
    inline bool laterStagesRest() const noexcept;
    // The frame, where Settled says that settled() holds.
    template <bool Settled>
    inline void frameInline(float& left, float& right) noexcept;
    // One stage that takes a stereo frame and writes two outputs, blended in by f.
    static void blendStereo(OV::FXPLUGIN::IDSPCore& core, float f, float& left, float& right) noexcept;
};

} // namespace OV::DSP
