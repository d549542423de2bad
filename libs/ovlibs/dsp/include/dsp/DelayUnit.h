#pragma once
// OV::DSP::DelayUnit: one stereo delay of the multi-mode delay core, in four styles: Modern (two
// variable-length lines, a delay change crossfades between read positions, sine modulation),
// Analogue (bucket-brigade stages around two variable-speed lines clocked in proportion to
// 1/delay), Tape (tape saturation, wow and flutter on the tape speed and read position) and
// Vintage (early digital: reduced line rate, sine saturator, tone low-pass). In the line-speed
// styles a delay change changes the tape speed, so echoes already in the line change pitch.
//
// Ownership: the multi-mode delay owns its units by value; a unit may run on two buffers that the
// owner shares between two units of which only one is in use at a time. The LFOs are the owner's;
// the unit only reads their current outputs.
// Threads: init and construction run on the control side while the owner is suspended (init
// allocates the buffers); everything else runs on the owner's audio thread. The owner's parameter
// handling may start the gain and bypass ramps and set delayChangePending: those flags are atomic
// and are set and taken by exchange. rateFade's flags are plain (the unit alone drives it).
// Nothing on the audio path allocates, locks or does I/O; a finished bypass fade clears the
// buffers once (a bounded fill).

#include "dsp/AlignedVector.h"
#include "dsp/BBDSaturator.h"
#include "dsp/DelayLineVariableLength.h"
#include "dsp/DelayLineVariableSpeed.h"
#include "dsp/LinearRamp.h"
#include "dsp/OnePoleGlide.h"
#include "dsp/SineLFO.h"
#include "dsp/SineSaturator.h"
#include "dsp/StateVariableFilter.h"
#include "dsp/TapeDelaySaturator.h"
#include "dsp/TriLFO.h"
#include "dsp/WowFlutterLFO.h"

#include <atomic>
#include <cstdint>

namespace OV::DSP {

namespace TapeDelaySaturatorDetail {
struct PairFront;
}

class DelayUnit {
public:
    enum Styles : std::int32_t { Modern = 0, Analogue = 1, Tape = 2, Vintage = 3 };

    // [control] On the unit's own buffers.
    DelayUnit(TriLFO& triLeft, TriLFO& triRight, SineLFO& sine, WowFlutterLFO& wowFlutter);
    // [control] On two buffers of the owner that outlive the unit.
    DelayUnit(TriLFO& triLeft, TriLFO& triRight, SineLFO& sine, WowFlutterLFO& wowFlutter,
              AlignedFloatVector& leftBuffer, AlignedFloatVector& rightBuffer);
    DelayUnit(const DelayUnit&) = delete;
    DelayUnit& operator=(const DelayUnit&) = delete;

    // [control] Limits in ms, the rate, the largest left/right offset in ms; sizes the buffers
    // (a power of two) and clears everything. Called on every sample-rate change.
    void init(double minMs, double maxMs, float fs, double maxOffsetMs);
    // [audio] Back to silence; clearBuffers also zeroes both buffers.
    void reset(bool clearBuffers) noexcept;
    // [audio] The style; clearLines empties the speed lines (Analogue and Tape only).
    void setStyle(Styles newStyle, bool clearLines) noexcept;
    // [audio]
    void setAnalogMode(BBDSaturator::eBBDSaturatorModes mode) noexcept;
    // [audio] Arguments 0 ... 1; noise is on at 0.5 and above.
    void setTapeAge(float age) noexcept;
    void setTapeSaturation(float amount) noexcept;
    void setTapeNoise(float value) noexcept;

    // [audio] Owner helpers for the fields below: wanted delays (and the write speeds they give;
    // in Modern a crossfade is requested), a style's modulation depth (modDepth follows when it
    // is the current style), and the line rate the style wants after a quality change (fades out,
    // switches at silence, fades back in).
    void setDelaySamples(double left, double right) noexcept;
    void setModDepthForStyle(Styles s, float depth) noexcept;
    void updateTargetLineRate() noexcept;
    // [audio] Tone low-pass of Vintage at 1000 + 9000 tone Hz.
    void setVintageTone(float tone) noexcept;
    // [audio] The read variant of both speed lines (see DelayLineVariableSpeed::setInterpolation).
    // Owners change the speed lines only through the unit's calls, never their fields directly:
    // the unit keeps track of whether the two lines move in step.
    void setSpeedLineInterpolation(std::int32_t variant) noexcept;

    // [audio] Input stage and write of the line-speed styles.
    void writeSpeed(float left, float right) noexcept;
    // [audio] Whether the unit runs the Tape style and is in with none of its ramps moving: the
    // owner's write of such a unit followed by readInline is writeReadTape.
    bool tapeUnitAtRest() const noexcept
    {
        return style == Tape &&
               !(unsigned(bypassed) | raised(bypassRamp.active) | raised(gainRampA.active) | raised(gainRampB.active));
    }
    // [audio] writeSpeed of (inLeft, inRight), then readInline, with the same results, for a unit
    // that tapeUnitAtRest() found so. The saturators' frame runs in two halves around the read,
    // and the lines' write follows the read where the two do not meet: at the end of the
    // saturators' long chain, it held the read back.
    void writeReadTape(float inLeft, float inRight, float& left, float& right) noexcept;
    // [audio] writeReadTape built for AVX2 and FMA: the same operations, so the same results,
    // with fewer moves. Only where wideTape() holds; the owner's frame loop built for the same set
    // calls it.
    void writeReadTapeWide(float inLeft, float inRight, float& left, float& right) noexcept;
    // Whether the processor runs writeReadTapeWide: decided at static initialisation (false
    // before it).
    static bool wideTape() noexcept;
    // [audio] writeReadTapeWide over a block of frames whose inputs hang on the block's own reads
    // (the owner's loop feeds each read back into a later frame's input): in(i) gives frame i's
    // input, out(i, read) takes its read, both channels in lanes 0 and 1 of an __m128 (lanes 2
    // and 3 unused), in frame order, in of a frame before its read and after the read of the
    // frame before. The reads run ahead of the
    // saturators and the writes, as no read of the block touches a position that an earlier
    // frame of it writes, and the saturators' stages that carry no state from frame to frame run
    // on several frames at once (TapeDelaySaturatorDetail::pairPipeline); the results are those
    // of writeReadTapeWide frame by frame. Up to frames frames (at most kTapeBlockFrames): the
    // block ends before a read that would meet an earlier frame's write (a tape hardly longer
    // than the read distance). Returns the frames run. Only where tapeBlockReady() holds; defined
    // in the library's private DelayUnitTapeBlock.h. ride: a filter of the owner's that the
    // block's band-pass runs beside its own (TapeDelaySaturatorDetail::RidingFilter); Rides: that
    // its on holds.
    static constexpr int kTapeBlockFrames = 64;
    template <bool Rides, class In, class Out, class Ride>
    inline int runTapeBlock(const float* wow, const float* flutter, int frames, In&& in, Out&& out,
                            Ride& ride) noexcept;
    // [audio] Whether a block may start: wideTape(), tapeUnitAtRest(), the lines in step at one
    // speed, the line rate settled.
    bool tapeBlockReady() const noexcept;
    // [audio] Modern: stores the input at the write index of both length lines.
    void writeLength(float left, float right) noexcept
    {
        lengthLineLeft.write(left);
        lengthLineRight.write(right);
    }
    // [audio] One output sample. A unit bypassed and settled (fade ended and taken, gains at
    // rest) hands on its held input: inline, as the reduced chains read two such units a frame.
    void read(float& left, float& right) noexcept
    {
        if (settledBypass()) {
            readHeld(left, right);
            return;
        }
        readFrame(left, right);
    }
    // [audio] Whether this unit and other are both bypassed and settled, as read() asks of each:
    // the flags or-ed without a branch each, for the reduced chains' two outer units.
    bool settledBypassWith(const DelayUnit& other) const noexcept
    {
        const auto moving = [](const DelayUnit& u) {
            return raised(u.bypassRamp.active) | raised(u.bypassRamp.done) | raised(u.gainRampA.active) |
                   raised(u.gainRampB.active);
        };
        return (bypassed & other.bypassed) && !(moving(*this) | moving(other));
    }
    // [audio] read() of a unit that settledBypassWith() found settled.
    void readSettled(float& left, float& right) noexcept { readHeld(left, right); }
    // [audio] read with the frame expanded in place, for an owner's loop unit that reads every
    // frame; defined in the library's private DelayUnitRead.h.
    inline void readInline(float& left, float& right) noexcept;

    double sampleRate = 0.0;
    std::int32_t minDelaySamples = 0;
    std::int32_t maxDelaySamples = 0;
    double maxDelayMs = 0.0;
    double minDelayMs = 0.0;
    double maxOffsetMs = 0.0;
    std::int32_t maxOffsetSamples = 0;
    double tapeAge = 0.0;
    double bbdClockFactor = 0.0;    // owner
    double vintageRateFactor = 0.0; // owner
    double lineRate = 1.0;
    double targetLineRate = 1.0;
    double speedLeft = 0.0;
    double speedRight = 0.0;
    bool stereoModModern = false;   // owner
    bool stereoModAnalogue = false; // owner
    bool stereoModVintage = false;  // owner
    bool tapeNoiseOn = false;
    bool bypassed = false; // owner
    float gainA = 0.0f;
    float gainB = 0.0f;
    float directGain = 0.0f; // owner
    float crossGain = 0.0f;  // owner
    float flutterDepth = 0.0f;
    float wowSignalAmount = 0.0f;
    bool vintageNearest = false; // owner
    BBDSaturator::eBBDSaturatorModes analogMode = BBDSaturator::Mode0;
    std::atomic<bool> delayChangePending{false}; // owner sets, the unit takes
    double modDepth = 0.0;
    float modDepthPerStyle[4] = {}; // owner
    float modRangeSamples = 0.0f;
    float modOffset = 0.0f;
    float vintageTone = 0.0f; // owner
    Styles style = Modern;
    double delaySamplesLeft = 0.0;  // owner
    double delaySamplesRight = 0.0; // owner
    double readOffsetLeft = 0.0;
    double readOffsetRight = 0.0;
    double newReadOffsetLeft = 0.0;
    double newReadOffsetRight = 0.0;
    AlignedFloatVector& bufferLeft;
    AlignedFloatVector& bufferRight;
    AlignedFloatVector ownBufferLeft;
    AlignedFloatVector ownBufferRight;
    DelayLineVariableLength lengthLineLeft;
    DelayLineVariableLength lengthLineRight;
    DelayLineVariableSpeed speedLineLeft;
    DelayLineVariableSpeed speedLineRight;
    float heldInputLeft = 0.0f;  // owner, while bypassed or crossfading
    float heldInputRight = 0.0f; // owner
    StateVariableFilter inputFilterLeft;
    StateVariableFilter inputFilterRight;
    float vintageLowpassLeftState = 0.0f;
    float vintageLowpassLeftCoefficient = 0.0f;
    SineSaturator<4> sineSaturatorLeft;
    float vintageLowpassRightState = 0.0f;
    float vintageLowpassRightCoefficient = 0.0f;
    SineSaturator<4> sineSaturatorRight;
    TapeDelaySaturator tapeSaturatorLeft;
    TapeDelaySaturator tapeSaturatorRight;
    BBDSaturator::BBDSaturatorIn bbdInLeft;
    BBDSaturator::BBDSaturatorIn bbdInRight;
    BBDSaturator::BBDSaturatorOut bbdOutLeft;
    BBDSaturator::BBDSaturatorOut bbdOutRight;
    LinearRamp<double> delayCrossfade;
    OnePoleGlide<double> rateFade;
    LinearRamp<float> stereoModRamp;
    LinearRamp<float> bypassRamp; // owner starts
    LinearRamp<float> gainRampA;  // owner starts
    LinearRamp<float> gainRampB;  // owner starts
    TriLFO& triLFOLeft;
    TriLFO& triLFORight;
    SineLFO& sineLFO;
    WowFlutterLFO& wowFlutterLFO;

private:
    // Whether the speed lines' heads are known to be in step (readsInStepWith and writesInStepWith
    // hold, the read is cubic): set by a paired advance, kept while only paired reads, advances
    // and the writes touch the lines, cleared by every other change to them.
    bool speedLinesInStep = false;
    // A flag's value as a bit, for tests that or several flags without a branch each.
    static unsigned raised(const std::atomic<bool>& flag) noexcept { return flag.load(std::memory_order_relaxed); }
    inline void readFrameInline(float& left, float& right) noexcept;
    bool settledBypass() const noexcept
    {
        return bypassed && !bypassRamp.isActive() && !bypassRamp.done.load(std::memory_order_relaxed) &&
               !gainRampA.isActive() && !gainRampB.isActive();
    }
    void readHeld(float& left, float& right) noexcept
    {
        gainA = gainRampA.current;
        gainB = gainRampB.current;
        left = gainA * heldInputLeft;
        right = gainA * heldInputRight;
    }
    void readFrame(float& left, float& right) noexcept;
    inline void readLength(float& left, float& right) noexcept;
    // Writing: the Tape write that writeReadTape began (the saturators' first half done) is due
    // before the read and done alongside it; Wide: that of writeReadTapeWide, whose first half
    // hands over front.
    template <bool Writing, bool Wide = false>
    inline void readSpeed(float& left, float& right,
                          const TapeDelaySaturatorDetail::PairFront* front = nullptr) noexcept;
    // The Tape style's speed factor and read distance for wow and flutter values.
    inline void tapeHead(float wow, float flutter, double& factor, double& distance) const noexcept;
    // The write-side low-passes' design for the increments of a read.
    inline void designInputFilters(double incrementLeft, double incrementRight) noexcept;
    // The input low-pass and the lines' write of writeSpeed.
    inline void writeSpeedLines(float left, float right) noexcept;
    // writeReadTape's write: the saturators' second half, then writeSpeedLines. Inline into both
    // forms of writeReadTape, so that each runs it in its own instruction set; Wide calls the
    // saturators' wide half directly, on what their first half handed over in front.
    template <bool Wide>
    inline void finishTapeWrite(const TapeDelaySaturatorDetail::PairFront* front) noexcept;
    // writeReadTape's body, expanded into both forms.
    template <bool Wide>
    inline void writeReadTapeFrame(float inLeft, float inRight, float& left, float& right) noexcept;
    // readSpeed as a call: expanded into the owner's frame loop beside the Modern read, its code
    // took registers from the Modern path there.
    void readSpeedFrame(float& left, float& right) noexcept;
    // The lines' read for this unit's style, with its gains and its cross mix applied.
    inline void readGained(float& left, float& right) noexcept;
    // The unit's gains and cross mix on a read.
    inline void applyGains(float& left, float& right) noexcept;
    void construct() noexcept;
    void startLineRateChange() noexcept;
};

} // namespace OV::DSP
