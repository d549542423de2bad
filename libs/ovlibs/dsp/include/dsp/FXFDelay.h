#pragma once
// OV::DSP::FXFDelay: the multi-mode stereo delay core behind the Mirrin Delay. Nine delay units
// in three chains (single: 0-2, dual A: 3-5, dual B: 6-8; entry, first loop, second loop unit),
// six effects inserts in the loops, five styles, five routings, eight modulation modes whose
// effect runs after the delay (own cores) or inside the loops (the inserts), a ducker, free or
// tempo-synced times. Above 48 kHz the core runs at host rate / trunc(host rate / 44100) between
// two sample-rate converters. 117 normalised parameters; a value can be stored raw
// (storeRawParameter) without being applied.
//
// Ownership: embedded in its effect wrapper, which drives it as IDSPCore4Tessora; the core owns
// every sub-object by value (hooks are member-function pointers, never std::function).
// Threads: construction, onSetSampleRate and the channel setters [control] while suspended (the
// delay memory, about 25 MB at 48 kHz, and the converters' buffers are taken there).
// processAudio, processControlRate, setParameter and the other hooks [audio]: nothing there
// allocates, locks or does I/O. The delay units' change and ramp flags are atomic (DelayUnit).
// The display conversions are stateless, any thread.

#include "dsp/AlignedObject.h"
#include "dsp/AlignedVector.h"
#include "dsp/ChorusFlangerTCSCF.h"
#include "dsp/DelayUnit.h"
#include "dsp/FXFDelayFXUnit.h"
#include "dsp/FreqShifter.h"
#include "dsp/IDSPCore.h"
#include "dsp/Limiter.h"
#include "dsp/MicroShifter.h"
#include "dsp/ModulatedFilter.h"
#include "dsp/PitchShifter.h"
#include "dsp/SelectGreater.h"
#include "dsp/SineLFO.h"
#include "dsp/SmoothingToolbox.h"
#include "dsp/StateVariableFilter.h"
#include "dsp/StonedPhaser.h"
#include "dsp/TriLFO.h"
#include "dsp/WowFlutterLFO.h"

#include "abFramework/SampleRateConverter.h"

#include <array>
#include <cstdint>

namespace OV::DSP {

class alignas(64) FXFDelay : public FXPLUGIN::IDSPCore4Tessora, public ov::memory::aligned_object<64> {
public:
    static constexpr double s_fMaxDelayTimeMs = 4000.0;
    static constexpr double s_fMinDelayTimeMs = 0.0;
    static constexpr double s_fMaxFeelMs = 125.0;
    static constexpr double s_fMaxShuffleFactor = 0.3333333333333333;
    static constexpr double s_fMaxLROffsetMs = 25.0;
    static constexpr double s_fMaxFeedbackFactor = 1.2;
    static constexpr float s_fMaxDuckerDampingDB = -60.0f;
    static constexpr float s_fMinDuckerDampingDB = 0.0f;

    static constexpr int kNumRawParameters = 117;
    static constexpr unsigned kNumParameters = 117;
    static constexpr int kNumSlots = 50;
    static constexpr int kNumDelayUnits = 9;
    static constexpr int kNumFXUnits = 6;
    static constexpr int kNumModulationCores = 7;
    static constexpr int kNumSwitchFades = 7;
    static constexpr int kNumTimeGlides = 16;

    // Parameter indices that the display conversions know.
    enum Parameter : int {
        kLowCut = 2,
        kHighCut = 3,
        kFeedback = 5,
        kTime = 10,
        kRate = 91,
        kDiffSize = 110,
        kDiffMovement = 111
    };

    enum TimeModes : std::uint32_t { Straight = 0, Dotted = 1, Triplet = 2, Free = 3 };
    // A note code: Straight 1..8 (5 = quarter), Triplet 11..18, Dotted 21..28.
    using NoteValues = std::int32_t;

    enum Styles : std::uint32_t { Modern = 0, Analogue = 1, Tape = 2, Vintage = 3, Diffusion = 4 };

    enum Routings : std::uint32_t {
        SingleStereo = 0,
        SinglePingPongRight = 1,
        SinglePingPongLeft = 2,
        DualSerial = 3,
        DualParallel = 4
    };

    // Order of switchFades and of the pending flags.
    enum SwitchFade : int {
        kRoutingFade = 0,
        kModulationModeFade = 1,
        kStyleFade = 2,
        kVintageQualityFade = 3,
        kAnalogQualityFade = 4,
        kDryModulationFade = 5,
        kPlacementFade = 6
    };

    // The last-applied values before anything was applied.
    static constexpr std::int32_t kNoneApplied = 0x7FFFFFFF;

    // Display value of a normalised parameter: low cut 10..1000 Hz, high cut 200..20000 Hz,
    // feedback 0..120 %, time 0..2000 ms, rates 0.1..10 Hz, diffusion size 1..10, movement
    // 0..10; percent for the other indices.
    static float UnityToDisp(int index, float u);
    // The inverse, without clamping.
    static float DispToUnity(int index, float v);

    // ---- records ----

    // A one-pole glide with moving and arrived flags (the time glides in double, the Modern
    // saturation amount in float).
    template <typename T>
    struct Glide {
        T coefficient = T(0);
        T current = T(0);
        T target = T(0);
        T threshold = T(0);
        bool moving = false;
        bool arrived = false;

        void setTarget(T t) noexcept
        {
            if (t != current) {
                moving = true;
                arrived = false;
            }
            target = t;
        }
        void step() noexcept
        {
            if (std::abs(target - current) > threshold)
                current = current * coefficient + target * (T(1) - coefficient);
            else if (moving) {
                current = target;
                moving = false;
                arrived = true;
            }
        }
        void settle() noexcept
        {
            if (moving) {
                current = target;
                moving = false;
                arrived = true;
            }
        }
        void setAt(T v) noexcept
        {
            current = target = v;
        }
    };

    struct Ducker {
        float sampleRate = 0.0f;
        std::int32_t minReleaseMs = 0;
        std::int32_t maxReleaseMs = 0;
        double dampingDB = 0.0;
        double threshold = 0.0;
        double attack = 0.0;
        double release = 0.0;
        double referenceRatio = 0.0;
        double envelope = 0.0;
        bool active = false;
    };

    struct LevelMeter {
        double rate = 0.0;
        double envelope = 0.0;
        double attackMs = 0.0;
        double releaseMs = 0.0;
        double attack = 0.0;
        double release = 0.0;

        void follow(double v) noexcept { envelope = (envelope - v) * selectGreater(v, envelope, attack, release) + v; }
    };

    struct ModernSaturator {
        float drive = 1.0f;
        float makeUp = 1.0f;
        StateVariableFilter lowPass;  // 2205 Hz
        StateVariableFilter highPass; // 5 Hz
        float c2 = 0.0f, c3 = 0.0f, c4 = 0.0f, c5 = 0.0f, c1 = 0.0f;
    };

    // A modulation hook: one stereo frame in place.
    using ModulationFunc = void (FXFDelay::*)(float& left, float& right) noexcept;

    // ---- lifecycle ([control] unless marked) ----

    // Takes the shared buffers, converters and smoothers; throws std::bad_alloc on failure.
    FXFDelay();
    ~FXFDelay() override;
    FXFDelay(const FXFDelay&) = delete;
    FXFDelay& operator=(const FXFDelay&) = delete;

    bool onInit() override;
    void onDeInit() override;
    // The same rate and block size again changes nothing.
    bool onSetSampleRate(float rate, int maxBlockFrames) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override;
    void resetDelayLines() noexcept;
    // The shared LFOs back at their starting phases.
    void resetLfos() noexcept;
    // [audio]
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned eventCount) override;
    // [audio]
    void processControlRate() override;
    bool wantsMIDI() const override { return false; }
    // [audio] Defined with the parameter interface (FXFDelayParameters.cpp).
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return true; }
    void onBPMChanged(double bpm) override { onBPMChanged(bpm, true); }
    void onBPMChanged(double bpm, bool fromHost) noexcept;
    bool wantsPositionChangeNotification() const override { return true; }
    void onPositionChanged(double position, bool playing) override;
    bool hasOutputSignal() const override { return outputSignal; }
    void clone(const IDSPCore4Tessora* other) override;
    void switchToAudioTailProcessingMode() override;
    bool setNumInputChannels(unsigned n) override;
    bool setNumOutputChannels(unsigned n) override;
    void updateLowCPUModeState() noexcept;

    // ---- parameter store (FXFDelayParameters.cpp) ----

    // Stores a value without applying it; an index outside the raw parameters is ignored.
    void storeRawParameter(int index, float value) noexcept
    {
        if (index >= 0 && index < kNumRawParameters)
            rawParams[index] = value;
    }
    // 0 for an index outside the raw parameters.
    float getRawParameter(int index) const noexcept
    {
        return index >= 0 && index < kNumRawParameters ? rawParams[index] : 0.0f;
    }

    // ---- times and tempo [audio] ----

    NoteValues mapDelayTimeNormalizedToNoteValue(double x, TimeModes mode, bool limit) const noexcept;
    NoteValues calculateNewNote(NoteValues note, TimeModes toMode, TimeModes fromMode) const noexcept;
    // Duration of a note in ms at the tempo in use (0 for Free).
    double noteDurationMs(NoteValues note, TimeModes mode) const noexcept;
    // Raw time value of a note: the centre of its eighth of the range (ends at 0 and 1).
    static float noteToRaw(NoteValues note, TimeModes mode) noexcept;
    void switchSingleTimeMode(TimeModes previous) noexcept;
    void switchDualATimeMode(TimeModes previous) noexcept;
    void switchDualBTimeMode(TimeModes previous) noexcept;
    void setSingleDelayTime() noexcept;
    void setDualADelayTime() noexcept;
    void setDualBDelayTime() noexcept;

    // ---- styles, qualities and routing [audio] ----

    void setStyle() noexcept;
    void setAnalogQuality() noexcept;
    void setVintageQuality() noexcept;
    void setVintageDigitalFilters() noexcept;
    void setSinglePingPongMode() noexcept;
    void setDualOutputGains() noexcept;
    // The routing of the four switches: dual (parallel ? 4 : 3), else ping-pong (side ? 2 : 1),
    // else 0.
    std::uint32_t decodeRouting() const noexcept;
    // A routing switch was written: records the request, applies (suspended) or fades (running).
    void requestRouting() noexcept;
    // Applied at the end of the routing fade.
    void completeRouting() noexcept;

    // ---- modulation modes [audio] ----

    void setModulationMode() noexcept;
    void setPostModulationFunc() noexcept;
    void setDryModulationFunc() noexcept;
    void applyNone(float& left, float& right) noexcept;
    void applyPhaser(float& left, float& right) noexcept;
    void applyChorusFlanger(float& left, float& right) noexcept;
    void applyFreqShifter(float& left, float& right) noexcept;
    void applyModFilter(float& left, float& right) noexcept;
    void applyPitchShifter(float& left, float& right) noexcept;
    void applyMicroShifter(float& left, float& right) noexcept;
    // The placement flag of a mode (false for mode 0).
    bool modeInFeedback(std::uint32_t mode) const noexcept;
    ModulationFunc modeFunction(std::uint32_t mode) const noexcept;

    // ---- smoothing and deferred switches [audio] ----

    // Nearly every frame nothing ramps, fades or waits: a resting toolbox has no ramp (a start
    // clears its flag), so its frame and every consumer would do nothing, and only the saturation
    // glide steps. The frames keep this test's answer until the full step runs.
    bool smoothingRests() const noexcept
    {
        static_assert(kNumSwitchFades == 7);
        return paramSmoother.resting && diffusionSizeSmoother.resting && diffusionSmoother.resting && !anyPending &&
               switchFades[0].resting && switchFades[1].resting && switchFades[2].resting && switchFades[3].resting &&
               switchFades[4].resting && switchFades[5].resting && switchFades[6].resting;
    }
    // The frame's smoothing step while something ramps, fades or waits.
    void processMovingSmoothing() noexcept;
    // While no core ramps or waits and none of our smoothers or switches can reach them, the cores'
    // control steps only count their idle toolboxes down: those steps are counted instead, and
    // wakeCores takes them at once before anything else reaches a core.
    bool coresIdle() const noexcept;
    void wakeCores() noexcept;
    bool coresResting = false;
    std::int32_t coresRestingSteps = 0;
    void endSmoothing() noexcept;
    void updateSmootherDependentValues() noexcept;
    // The fade of a switch towards 0 (request) or 1 (after applying).
    void startSwitchFade(SwitchFade fade, float target) noexcept;
    void updateAnyPending() noexcept;

    // ---- audio helpers [audio] ----

    void applyModerStyleSaturator(float& left, float& right) noexcept;
    // Latency of a pitch shifter in ms (0 or more).
    static float pitchLatencyMs(const PitchShifter& shifter) noexcept;
    float unitLatencyMs(const FXFDelayFXUnit& unit) const noexcept;
    void writeUnit(DelayUnit& unit, float left, float right) noexcept;
    struct FrameConstants;
    // The three feedback limiters' state held through a run of frames (Limiter::InlineState):
    // taken before the run, put back after it and around whatever in a frame may reach them.
    using HeldLimiters = std::array<Limiter::InlineState, 3>;
    HeldLimiters holdLimiters() const noexcept;
    void putBackLimiters(const HeldLimiters& held) noexcept;
    // TapeUnits: the chains hand units that tapeUnitAtRest() finds so to writeReadTape. The frame
    // loop is built with it for the Tape style only: the test and call took registers from the
    // other styles' frames. Wide: to writeReadTapeWide instead, in the frame loop built for AVX2
    // and FMA.
    template <bool TapeUnits, bool Wide = false>
    void processSingleChain(float& left, float& right, float& dryLeft, float& dryRight, float& width,
                            const FrameConstants& k, HeldLimiters& held) noexcept;
    template <bool TapeUnits, bool Wide = false>
    void processDualChains(float& left, float& right, float& dryLeft, float& dryRight, float& width,
                           const FrameConstants& k, HeldLimiters& held) noexcept;
    // Insert i on a frame, by what k says of it.
    void runInsert(int i, float& left, float& right, const FrameConstants& k) noexcept;
    // One chain's units and inserts on (left, right): entry write, loop, output O.
    template <bool TapeUnits, bool Wide = false>
    void runChain(int firstUnit, int firstFX, int limiter, int slot45, float inLeft, float inRight, float& outLeft,
                  float& outRight, float g, const FrameConstants& k, HeldLimiters& held) noexcept;
    // What a frame reads that changes only between blocks or in the full smoothing step: taken
    // before a run of frames and again after every full step, so that resting frames test one
    // flag.
    struct FrameConstants {
        bool smoothingRests = false; // as smoothingRests()
        float switchGain = 1.0f;     // the product of the switch fades
        bool postHook = false;       // a post modulation function other than applyNone
        bool dryHook = false;        // a dry modulation function other than applyNone
        // Per chain (single, dual A, dual B), both outer units bypassed and settled; per insert,
        // that it passes the signal unchanged, and that its ramp and faders rest. Only starts of
        // the ramps and faders end any of these, and those come between blocks or from the full
        // smoothing step.
        bool outerHeld[3] = {};
        bool insertPasses[kNumFXUnits] = {};
        bool insertSettled[kNumFXUnits] = {};
    };
    FrameConstants frameConstants() const noexcept;
    // One frame up to the output gain; processAudio runs limitOutput over the frames after it.
    // Expanded inline in processAudio's frame loop, the one place that runs it.
    template <bool TapeUnits, bool Wide = false>
    void processFrame(float& left, float& right, FrameConstants& k, HeldLimiters& held) noexcept;
    // [audio] The input meters' follow of one frame's gained input.
    inline void followInputMeters(float xL, float xR) noexcept;
    // [audio] The Tape style's frames where the AVX2 loop runs: blocks of processTapeBlock where
    // they fit, the frames between them through processTapeFramesOneByOne.
    void processTapeFrames(float* left, float* right, unsigned frames) noexcept;
    // [audio] The Tape style's AVX2 frame loop (elsewhere the baseline one), frame by frame.
    void processTapeFramesOneByOne(float* left, float* right, unsigned frames) noexcept;
    // [audio] Whether processTapeBlock may run: the reduced single chain of the Tape style, with
    // everything processFrame would pass by or hold still in every frame of a block so.
    bool tapeBlockFits(const FrameConstants& k) const noexcept;
    // [audio] A frame's test of the single chain's time glides, taken ahead of it where nothing
    // in the frame would move them first (the smoothing at rest): whether it found them at rest,
    // the flags then set as the frame sets them.
    bool takeGlidesAtRest() noexcept;
    // [audio] processFrame<true, true> on up to frames frames of a chain that tapeBlockFits found
    // so, the loop unit's reads of all of them ahead of its saturators and writes (see
    // DelayUnit::runTapeBlock), with the same results. Returns the frames done: 0 where the loop
    // unit's first read would meet the block's writes. Only where DelayUnit::wideTape() holds.
    unsigned processTapeBlock(float* left, float* right, unsigned frames, const FrameConstants& k) noexcept;
    void setTriangleRates(float f) noexcept;
    void setSineRate(float f) noexcept;
    void setTimeGlideCoefficients(double ms, double threshold) noexcept;
    void seedLatencyGlides() noexcept;

    // ---- state (names as the design gives them; public for the parameter handlers and tests) ----

    ModulationFunc postModulationFunc = &FXFDelay::applyNone;
    ModulationFunc dryModulationFunc = &FXFDelay::applyNone;
    bool outputSignal = false;
    bool tailTrackingOff = false;
    std::uint64_t tailSamplesLeft = 0;
    SmoothingToolbox<kNumSlots> paramSmoother;
    SmoothingToolbox<1> diffusionSizeSmoother;
    SmoothingToolbox<2> diffusionSmoother;
    std::uint32_t smoothingCount = 5;
    std::uint32_t smoothingReload = 5;
    std::array<SmoothingToolbox<1>, kNumSwitchFades> switchFades;
    std::uint32_t delayRouting = 0;
    std::uint32_t modulationMode = 0;
    std::uint32_t style = 0;
    bool resampling = false;
    float hostRate = 0.0f;
    float internalRate = 0.0f;
    std::int32_t maxBlockSize = 0;
    std::uint32_t rateDivider = 1;
    AB::SampleRateConverter downConverter;
    AB::SampleRateConverter upConverter;
    std::array<AlignedFloatVector, 2> internalBuffers;
    bool routingPending = false;
    bool modulationModePending = false;
    bool stylePending = false;
    bool vintageQualityPending = false;
    bool analogQualityPending = false;
    bool dryModulationPending = false;
    bool placementPending = false;
    bool anyPending = false;
    std::int32_t lastModulationMode = kNoneApplied;
    std::int32_t appliedStyle = kNoneApplied;
    std::int32_t appliedAnalogQuality = kNoneApplied;
    std::int32_t appliedVintageQuality = kNoneApplied;
    std::uint32_t requestedRouting = 5;
    float rawParams[kNumRawParameters] = {};
    bool modulateDry = false;
    bool dualOn = false;
    bool parallelOn = false;
    bool pingPongOn = false;
    bool pingPongSideOn = false;
    bool syncToHost = false;
    bool phaserInFeedback = false;
    bool flangerInFeedback = false;
    bool chorusInFeedback = false;
    bool freqShifterInFeedback = false;
    bool filterInFeedback = false;
    bool pitchShifterInFeedback = false;
    bool microShifterInFeedback = false;
    bool anyInFeedback = false;
    // The FX units run the current mode's effect in the loops (set where the mode is applied).
    bool fxUnitsCarryMode = false;
    bool pitchLatencyCompensation = false;
    float pingPongInputGains[2] = {1.0f, 1.0f};
    float dualOutputGains[2] = {0.0f, 0.0f};
    double hostTempo = 1.0;
    double internalTempo = 1.0;
    double tempo = 1.0;
    bool perSampleTimeUpdate = false;
    TimeModes singleTimeMode = Free;
    TimeModes dualATimeMode = Free;
    TimeModes dualBTimeMode = Free;
    TriLFO triLfo1;
    TriLFO triLfo2;
    SineLFO sineLfo;
    std::array<WowFlutterLFO, 3> wowFlutter;
    std::array<AlignedFloatVector, 6> sharedBuffers;
    DelayUnit delayUnit0, delayUnit1, delayUnit2, delayUnit3, delayUnit4, delayUnit5, delayUnit6, delayUnit7,
        delayUnit8;
    std::array<DelayUnit*, kNumDelayUnits> delayUnits;
    FXFDelayFXUnit fxUnit0{false}, fxUnit1{false}, fxUnit2{false}, fxUnit3{false}, fxUnit4{false}, fxUnit5{false};
    std::array<FXFDelayFXUnit*, kNumFXUnits> fxUnits;
    StonedPhaser phaser;
    ChorusFlangerTCSCF chorusFlangerL;
    ChorusFlangerTCSCF chorusFlangerR;
    FreqShifter freqShifter;
    ModulatedFilter modFilter;
    PitchShifter pitchShifter;
    MicroShifter microShifter;
    // phaser, chorusFlangerL, chorusFlangerR, freqShifter, pitchShifter, microShifter, modFilter.
    std::array<FXPLUGIN::IDSPCore*, kNumModulationCores> modulationCores;
    Ducker ducker;
    ModernSaturator modernSaturators[2];
    StateVariableFilter vintageFilters[2];
    float vintageCutoffScale = 1.0f;
    std::array<Glide<double>, kNumTimeGlides> timeGlides;
    // A frame of this block found the chain's time glides at rest. Only the full smoothing step
    // moves their targets and only the frames step them, so it holds until the smoothing step
    // runs in full; every block starts without it.
    bool timeGlidesAtRest = false;
    // A frame at rest (and not compensating a pitch latency) found none of its chain's time
    // glides moving or arrived: while the glides rest nothing raises those flags, so the later
    // frames of the run would find the same. Cleared with timeGlidesAtRest.
    bool timeGlidesTaken = false;
    Glide<float> modernSaturationGlide;
    // Input left, input right, output left, output right.
    std::array<LevelMeter, 4> levelMeters;
    bool lowCPUSingle = false;
    bool lowCPUDualA = false;
    bool lowCPUDualB = false;
    // Neutrality flags: a chain's shuffle, feel, level balance (and the single chain's offset)
    // away from neutral, and the Diffusion style.
    bool singleShuffleSet = false;
    bool singleFeelSet = false;
    bool singleBalanceSet = false;
    bool singleOffsetSet = false;
    bool dualAShuffleSet = false;
    bool dualAFeelSet = false;
    bool dualABalanceSet = false;
    bool dualBShuffleSet = false;
    bool dualBFeelSet = false;
    bool dualBBalanceSet = false;
    bool diffusionSelected = false;
    Limiter outputLimiter;
    // Single chain, chain A, chain B.
    std::array<Limiter, 3> feedbackLimiters;
    // Output, then the three feedback limiters.
    std::array<Limiter*, 4> limiters;

    // One frame through a limiter on its held state, in place, scaled by 0.5 around the call.
    static void limitFrame(Limiter& limiter, Limiter::InlineState& held, float& left, float& right) noexcept;
    // The output stage of processFrame's frames, as limitFrame on each frame in order: the output
    // limiter, then the output level meters.
    void limitOutput(float* left, float* right, unsigned frames) noexcept;
};

} // namespace OV::DSP
