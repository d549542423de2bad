#pragma once
// BEffectRotator: the rotary speaker (effect type 14). The input channels are summed, split by a
// crossover into a treble and a bass band, each coloured by a fixed resonance and fed into a short
// delay line that stands for one rotor. Each rotor turns at a slow or a fast speed and glides
// between them with its own inertia; its angle drives, through a fixed rotor curve, the delay
// (pitch), the gain and, for the treble rotor, a low-pass cutoff of four taps taken by two pickups
// a quarter turn apart. The taps are mixed to a stereo pair and cross-faded with the dry input.
//
// Pool-allocated, owned by a BSoundObjContainer; a group's template is copied byte for byte into
// every voice, so all state is inline (no heap pointer). SetRotator writes on the control thread
// into a template or edit object that the audio thread does not run; working copies take the
// values through CopyCoefficients on the audio side and keep their own rotor state.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectRotator : public BEffectPassThrough {
public:
    // ---- conversions of the parameter property table (stateless, any thread) ----
    // Two speeds: unity above 0.5 is fast (1), otherwise slow (0); shown as "slow" and "fast".
    static float NatToUnity_Speed(float x);
    static float UnityToNat_Speed(float u);
    static void NatToDisplay_Speed(float x, char* text);
    // "slow" 0, "fast" 1, any other text -1 (compared as given).
    static float DisplayToNat_Speed(char* text);

    // Rotor speeds in revolutions per second.
    static constexpr float kBassFast = 6.698f;
    static constexpr float kBassSlow = 0.648f;
    static constexpr float kTrebleFast = 6.102f;
    static constexpr float kTrebleSlow = 0.792f;
    // Rotor updates per second: the rotors turn and read their curve at this rate, not per frame.
    static constexpr float kRotorUpdateRate = 110.145f;
    // Length of each rotor's delay line (a power of two).
    static constexpr int kLineLength = 512;

    // The rotor curve over one revolution (128 angle units): -1 at 31, +1 at 95, its negative lobe
    // narrower than the positive one.
    static float RotorCurve(int index) noexcept;
    // The curve read at angle 0..128, linearly between entries.
    static float RotorLfo(float angle) noexcept;

    // The values of SetRotator, in the order of its arguments.
    struct Values {
        float speed = 0.0f; // 0 slow, 1 fast
        float balance = 0.0f;
        float trebleAcceleration = 0.0f;
        float bassAcceleration = 0.0f;
        float distance = 0.0f;
        float wet = 0.0f; // linear gain
    };

    // State of one rotor, for tests and the read-outs.
    struct Rotor {
        float speed; // revolutions per second
        float angle; // 0..128
        float target;
        float acceleration; // one-pole coefficient per rotor update
    };

    BEffectRotator() noexcept = default;

    // [control] Takes the values as they stand: speed above 0.5 is fast; the accelerations 0..1
    // set the rotors' inertia; balance 1 is the treble rotor only, 0 the bass rotor only;
    // distance 1 removes the amplitude modulation; wet is the linear mix of the rotors.
    void SetRotator(float speed, float balance, float trebleAcceleration, float bassAcceleration,
                    float distance, float wet) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [control] Stores the rate, resets and clears every running state, sets the rate's
    // coefficients, puts the rotors at rest with the slow targets.
    void Initialize(float sampleRate) override;
    // [control] The rate's coefficients; clears the delay lines and tap filters.
    void UpdateSampleRate(float sampleRate) override;
    // [control] Clears the filters and delay lines and puts the wet mix at its target; the rotors,
    // their curve values and the tap gains keep their state.
    void Reset() override;
    // [audio] The bases' levels and bypass, then the speed switch, targets, accelerations,
    // balance, distance and wet target. Each copy turns from its own rotor state.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing. Writes two channels; channels 2 and above
    // of the output are silent.
    void Process(BProcessData& data, bool replace) override;
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override
    {
        (void)left;
        Process(data, true);
        return false;
    }

    bool IsFast() const noexcept { return m_fast; }
    Rotor TrebleRotor() const noexcept { return {m_trebleSpeed, m_trebleAngle, m_trebleTarget, m_trebleAccel}; }
    Rotor BassRotor() const noexcept { return {m_bassSpeed, m_bassAngle, m_bassTarget, m_bassAccel}; }
    // Tap gains, lanes: near and far tap of pickup A, near and far tap of pickup B.
    void GetTapGains(float treble[4], float bass[4]) const noexcept;
    // The crossover's and both resonators' (frequency coefficient, damping).
    void GetFilterCoefficients(float crossover[2], float trebleResonator[2], float bassResonator[2]) const noexcept;
    // Control steps of the 20 ms ramps of the wet mix and the tap gains.
    int RampPeriods() const noexcept { return m_rampPeriods; }

protected:
    bool FrameModulated() const noexcept override { return true; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    void setSampleRate(float sampleRate) noexcept;
    void clearRunningState() noexcept;
    void controlStep() noexcept;
    void updateRotors() noexcept;
    void render(BProcessData& data, int offset, int frames) noexcept;

    // Four lanes as plain floats: the object is copied byte for byte to addresses the voice's
    // block decides, so the lanes are loaded into vectors per chunk rather than stored as them.
    using Lanes = float[4];

    Values m_values;
    bool m_wetChanged = false;
    bool m_fast = false;
    float m_ms = 0.0f; // frames per millisecond
    float m_x = 0.0f;  // 6.283 / fs
    float m_trebleTarget = 0.0f;
    float m_trebleAccel = 0.0f;
    float m_bassTarget = 0.0f;
    float m_bassAccel = 0.0f;
    float m_treblePickupOffset = 0.0f; // a quarter turn
    float m_bassPickupOffset = 0.0f;
    float m_trebleSpeed = 0.0f;
    float m_trebleAngle = 0.0f;
    float m_bassSpeed = 0.0f;
    float m_bassAngle = 0.0f;
    float m_lfoRamp = 0.0f;   // 1.001 / frames per rotor update
    float m_phaseStep = 0.0f; // rotor updates per control step
    float m_phase = 0.0f;
    float m_balance = 0.0f;
    float m_pickupSplit = 0.0f;
    float m_closeness = 0.0f; // 1 - distance
    std::int32_t m_tapCountdown = 0; // control steps until the tap gains take new targets
    float m_wetTarget = 0.0f;
    float m_wet = 0.0f;
    float m_wetStep = 0.0f;
    // Resonators: [0] treble, [1] bass.
    float m_resLow[2] = {};
    float m_resBand[2] = {};
    float m_resDamping[2] = {};
    float m_resFrequency[2] = {};
    std::int32_t m_writePos = 0; // shared by both lines
    float m_trebleLine[kLineLength] = {};
    float m_bassLine[kLineLength] = {};
    Lanes m_tg = {}, m_tgStep = {};   // treble tap gains
    Lanes m_td = {}, m_tdStep = {};   // treble modulation depths
    Lanes m_tapBand = {}, m_tapLow = {}; // treble tap low-pass states
    Lanes m_filterBase = {}, m_filterDepth = {};
    Lanes m_bg = {}, m_bgStep = {};   // bass tap gains
    Lanes m_bd = {}, m_bdStep = {};   // bass modulation depths
    // Rotor curve values: treble pickup A, treble pickup B, bass pickup A, bass pickup B.
    Lanes m_g = {}, m_gStep = {};
    float m_xLow = 0.0f;
    float m_xBand = 0.0f;
    float m_xFrequency = 0.0f;
    float m_xDamping = 0.0f;
    std::int32_t m_wetCountdown = 0;
    std::int32_t m_rampPeriods = 0;
    float m_stepFactor = 0.0f; // 1 / frames of a ramp
};
