/*
 * Runs a two-channel delay that reads its lines either at a variable length (Modern) or at a
 * variable speed (Analogue, Tape, Vintage). Both kinds of line on a channel share one buffer, so
 * init sizes them together. A new read length or line rate is only stored, with a flag or a fade,
 * and the per-frame read completes the change. On the speed lines, writeSpeed colours and stores
 * the input and the read then moves the heads; the tape path does both in one call.
 * speedLinesInStep remembers that both channels can move as a pair, and resets and interpolation
 * changes drop it.
 */
#include "dsp/DelayUnit.h"

#include "DelayUnitRead.h"
#include "TapeDelaySaturatorInline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OV::DSP {

namespace {

// Doubles from 1 until v is reached, so 48000 gives 65536, an exact power is returned unchanged,
// and zero or less gives 1. The count runs in 64 bits but the result is narrowed, so v must not
// exceed 2^30.
std::int32_t nextPowerOfTwo(std::int64_t v) noexcept
{
    std::int64_t p = 1;
    while (p < v)
        p *= 2;
    return static_cast<std::int32_t>(p);
}

void clear(AlignedFloatVector& b) noexcept { std::fill(b.begin(), b.end(), 0.0f); }

} // namespace

// The buffer references are bound to storage declared after them; binding touches nothing.
DelayUnit::DelayUnit(TriLFO& triLeft, TriLFO& triRight, SineLFO& sine, WowFlutterLFO& wowFlutter)
    : bufferLeft(ownBufferLeft), bufferRight(ownBufferRight), lengthLineLeft(ownBufferLeft),
      lengthLineRight(ownBufferRight), speedLineLeft(ownBufferLeft), speedLineRight(ownBufferRight),
      triLFOLeft(triLeft), triLFORight(triRight), sineLFO(sine), wowFlutterLFO(wowFlutter)
{
    construct();
}

DelayUnit::DelayUnit(TriLFO& triLeft, TriLFO& triRight, SineLFO& sine, WowFlutterLFO& wowFlutter,
                     AlignedFloatVector& leftBuffer, AlignedFloatVector& rightBuffer)
    : bufferLeft(leftBuffer), bufferRight(rightBuffer), lengthLineLeft(leftBuffer), lengthLineRight(rightBuffer),
      speedLineLeft(leftBuffer), speedLineRight(rightBuffer), triLFOLeft(triLeft), triLFORight(triRight),
      sineLFO(sine), wowFlutterLFO(wowFlutter)
{
    construct();
}

void DelayUnit::construct() noexcept
{
    // NaN compares unequal to everything, itself included, so the "same frequency, skip the
    // design" test in designInputFilters cannot match before a first design has been stored.
    for (StateVariableFilter* f : {&inputFilterLeft, &inputFilterRight}) {
        f->damp = 1.4f;
        f->factor = 0.5f;
        f->x = std::numeric_limits<float>::quiet_NaN();
    }
}

// The order matters: sampleRate is set before the helpers that read it, the buffers are sized
// before the lines are reset, and the line-rate fade starts last because reset settles rateFade.
void DelayUnit::init(double minMs, double maxMs, float fs, double maxOffsetMs_)
{
    sampleRate = fs;
    readOffsetLeft = readOffsetRight = newReadOffsetLeft = newReadOffsetRight = 0.0;

    // 100 ms in samples, 4800 at 48 kHz. This is only the starting length: readLength sets a new
    // one from the left delay at each delay change.
    delayCrossfade.setLength(static_cast<double>(fs) * 0.001 * 100.0, 0.001);
    for (LinearRamp<float>* r : {&stereoModRamp, &bypassRamp, &gainRampA, &gainRampB})
        r->setLength(0.001f * fs * 80.0f, 0.001f);

    rateFade.threshold = 0.001;
    rateFade.coefficient = OnePoleGlide<double>::coefficientFor95PercentIn(5.0 * fs / 1000.0);
    rateFade.current = rateFade.target = 1.0;

    minDelayMs = minMs;
    maxDelayMs = maxMs;
    maxOffsetMs = maxOffsetMs_;
    minDelaySamples = static_cast<std::int32_t>(minMs * fs * 0.001);
    maxDelaySamples = static_cast<std::int32_t>(maxMs * fs * 0.001);
    maxOffsetSamples = static_cast<std::int32_t>(maxOffsetMs_ * fs * 0.001);
    directGain = 1.0f;
    crossGain = 0.0f;
    modRangeSamples = 0.008f * fs;

    for (BBDSaturator::BBDSaturatorIn* s : {&bbdInLeft, &bbdInRight})
        s->setSampleRate(fs);
    for (BBDSaturator::BBDSaturatorOut* s : {&bbdOutLeft, &bbdOutRight}) {
        s->setSampleRate(fs);
        s->reset();
    }
    for (TapeDelaySaturator* s : {&tapeSaturatorLeft, &tapeSaturatorRight})
        s->setSampleRate(fs);

    for (StateVariableFilter* f : {&inputFilterLeft, &inputFilterRight}) {
        f->damp = 1.4f;
        f->factor = 0.5f;
        f->g = tanApprox(static_cast<float>(62831.853071795864 / fs));
        f->computeCoefficients();
        // g is not that of any frequency readSpeed asks for: its first design always runs.
        f->x = std::numeric_limits<float>::quiet_NaN();
    }

    // The longest delay, half the offset range and 4 spare samples must fit, with a floor of about
    // one second. At 48 kHz with 2000 ms and a 100 ms offset, 96000 + 2400 + 4 = 98404 beats
    // 65536, and the final rounding makes it 131072.
    const std::int64_t needed = std::max<std::int64_t>(
        nextPowerOfTwo(static_cast<std::int64_t>(fs)),
        static_cast<std::int64_t>(maxDelaySamples) + static_cast<std::int64_t>(0.5 * maxOffsetSamples) + 4);
    const std::int32_t n = nextPowerOfTwo(needed);
    bufferLeft.resize(static_cast<std::size_t>(n));
    bufferRight.resize(static_cast<std::size_t>(n));
    for (DelayLineVariableLength* l : {&lengthLineLeft, &lengthLineRight}) {
        l->setSize(n);
        l->interpolation = 2;
        l->readRoutine = &DelayLineVariableLength::readCubicInterp;
    }
    for (DelayLineVariableSpeed* l : {&speedLineLeft, &speedLineRight})
        l->setLength(n);
    setSpeedLineInterpolation(1);

    reset(true);

    // The coefficient depends on the sample rate, so the stored tone is applied again.
    setVintageTone(vintageTone);

    updateTargetLineRate();
}

void DelayUnit::reset(bool clearBuffers) noexcept
{
    lengthLineLeft.reset();
    lengthLineRight.reset();
    // With the flag down, the next write or read compares the two lines again instead of assuming
    // they still match.
    speedLinesInStep = false;
    speedLineLeft.reset();
    speedLineRight.reset();
    if (clearBuffers) {
        clear(bufferLeft);
        clear(bufferRight);
    }

    delayCrossfade.setTo(1.0);
    rateFade.settle();

    inputFilterLeft.reset();
    inputFilterRight.reset();
    vintageLowpassLeftState = vintageLowpassRightState = 0.0f;
    tapeSaturatorLeft.reset();
    tapeSaturatorRight.reset();
    bbdInLeft.reset();
    bbdInRight.reset();
    bbdOutLeft.reset();
    bbdOutRight.reset();

    // The flag falls before the delays are read. A setDelaySamples arriving after this raises it
    // again, and readLength still takes up the change.
    delayChangePending.exchange(false);
    // Offsets count backwards from the write position, in whole samples: a delay of 4800.4 becomes
    // -4800. Current and new offsets end up equal, so a reset jumps to the delay without a
    // crossfade.
    newReadOffsetLeft = -std::round(delaySamplesLeft);
    newReadOffsetRight = -std::round(delaySamplesRight);
    readOffsetLeft = newReadOffsetLeft;
    readOffsetRight = newReadOffsetRight;

    bypassRamp.settle();
    gainRampA.settle();
    gainRampB.settle();
}

void DelayUnit::setStyle(Styles newStyle, bool clearLines) noexcept
{
    // Must be stored first, since updateTargetLineRate below chooses the rate by it.
    style = newStyle;
    bool stereo = false;
    bool hasStereoFlag = true;
    switch (newStyle) {
    case Modern:
        stereo = stereoModModern;
        break;
    case Analogue:
        // The speed lines are shared by three styles, so the interpolation that belongs to the
        // analogue mode has to be restored after Tape or Vintage has used them.
        setAnalogMode(analogMode);
        if (clearLines) {
            speedLinesInStep = false;
            speedLineLeft.reset();
            speedLineRight.reset();
            clear(bufferLeft);
            clear(bufferRight);
        }
        stereo = stereoModAnalogue;
        break;
    case Tape:
        setSpeedLineInterpolation(2);
        if (clearLines) {
            speedLinesInStep = false;
            speedLineLeft.reset();
            speedLineRight.reset();
            clear(bufferLeft);
            clear(bufferRight);
        }
        // The tape read never advances stereoModRamp; both channels follow the same wow and
        // flutter there.
        hasStereoFlag = false;
        break;
    case Vintage:
        // Never cleared: the early-digital echoes keep ringing through a style change.
        setSpeedLineInterpolation(vintageNearest ? 0 : 2);
        stereo = stereoModVintage;
        break;
    default:
        hasStereoFlag = false;
        break;
    }
    if (hasStereoFlag)
        stereoModRamp.start(stereo ? 1.0f : 0.0f);

    updateTargetLineRate();
    if (newStyle >= Modern && newStyle <= Vintage)
        modDepth = modDepthPerStyle[newStyle];
}

// Modern has no case because it does not use the speed lines, so the previous target stays. At 48
// kHz and a clock factor of 1, Analogue gets 12000 positions per second.
void DelayUnit::updateTargetLineRate() noexcept
{
    switch (style) {
    case Analogue: targetLineRate = sampleRate * 0.25 * bbdClockFactor; break;
    case Tape: targetLineRate = sampleRate; break;
    case Vintage: targetLineRate = sampleRate * vintageRateFactor; break;
    default: break;
    }
    // Keeps the rate above zero, as the speeds and the head distance are derived from it.
    targetLineRate = std::max(1.0, targetLineRate);
    startLineRateChange();
}

// Only readSpeed advances this fade, so a change started while Modern is playing waits until a
// speed-line style reads.
void DelayUnit::startLineRateChange() noexcept
{
    // The rate switches only at silence: fade out here, switch and fade in once the fade ends.
    rateFade.start(0.0);
}

void DelayUnit::setVintageTone(float tone) noexcept
{
    vintageTone = tone;
    // One-pole coefficient for a cutoff of 1 kHz at tone 0 up to 10 kHz at tone 1. At 48 kHz that
    // is about 0.877 down to 0.270; the larger value is the darker one.
    const float c = static_cast<float>(std::exp(-2.0 * M_PI * (1000.0 + 9000.0 * tone) / sampleRate));
    vintageLowpassLeftCoefficient = vintageLowpassRightCoefficient = c;
}

void DelayUnit::setAnalogMode(BBDSaturator::eBBDSaturatorModes mode) noexcept
{
    analogMode = mode;
    bbdInLeft.setMode(mode);
    bbdInRight.setMode(mode);
    bbdOutLeft.setMode(mode);
    bbdOutRight.setMode(mode);
    // Variant 2 is the cubic read, the only one that readSpeed can run on both lines at once.
    const std::int32_t interpolation = mode == BBDSaturator::Mode0 ? 2 : 1;
    setSpeedLineInterpolation(interpolation);
}

void DelayUnit::setSpeedLineInterpolation(std::int32_t variant) noexcept
{
    // While the flag is up, readSpeed takes the cubic pair read without looking at the variant.
    // Leaving it up here would keep the cubic read running whatever variant was chosen.
    speedLinesInStep = false;
    speedLineLeft.setInterpolation(variant);
    speedLineRight.setInterpolation(variant);
}

void DelayUnit::setTapeAge(float age) noexcept
{
    tapeAge = age;
    for (TapeDelaySaturator* s : {&tapeSaturatorLeft, &tapeSaturatorRight}) {
        s->age = age;
        s->updateTerms();
    }
    // The cube keeps flutter small until the tape is old: age 0.5 gives a depth of 62.5, age 1
    // gives 500. The wow added to the signal grows linearly instead.
    const double cubed = static_cast<double>(age) * age * age;
    flutterDepth = 500.0f * static_cast<float>(cubed);
    wowSignalAmount = 0.25f * age;
}

void DelayUnit::setTapeSaturation(float amount) noexcept
{
    for (TapeDelaySaturator* s : {&tapeSaturatorLeft, &tapeSaturatorRight}) {
        // Drive runs from 1 to 6 for amounts 0 to 1, and makeup is its reciprocal: 0.5 gives 2.25
        // and about 0.444. Both must be set before updateTerms.
        s->drive = 5.0f * amount * amount + 1.0f;
        s->makeup = 1.0f / s->drive;
        s->updateTerms();
    }
}

void DelayUnit::setTapeNoise(float value) noexcept
{
    tapeNoiseOn = value >= 0.5f;
    for (TapeDelaySaturator* s : {&tapeSaturatorLeft, &tapeSaturatorRight}) {
        s->noiseOn = tapeNoiseOn;
        s->updateTerms();
    }
}

void DelayUnit::setDelaySamples(double left, double right) noexcept
{
    delaySamplesLeft = left;
    delaySamplesRight = right;
    // Positions moved per sample: a rate of 48000 and a delay of 24000 samples give 2, so the head
    // covers the line's distance in exactly the delay time. It uses the current rate, not the
    // target; readSpeed recomputes both speeds when the rate switches.
    speedLeft = lineRate / left;
    speedRight = lineRate / right;
    // Raised last, so that a reader seeing the flag finds the new delays already stored.
    delayChangePending.exchange(true);
}

void DelayUnit::setModDepthForStyle(Styles s, float depth) noexcept
{
    if (s < Modern || s > Vintage)
        return;
    // The depth is kept per style, and the active copy is refreshed from the current style.
    // Setting another style's depth is therefore not heard until that style is selected.
    modDepthPerStyle[s] = depth;
    if (style >= Modern && style <= Vintage)
        modDepth = modDepthPerStyle[style];
}

// Inline: writeSpeed's end, and in the Tape style writeReadTape's write.
[[gnu::always_inline]] inline void DelayUnit::writeSpeedLines(float left, float right) noexcept
{
    // The filters run ahead of the write with the coefficients that the latest readSpeed designed
    // for the line speed.
    const float l = inputFilterLeft.tick(left);
    const float r = inputFilterRight.tick(right);
    if (speedLinesInStep || speedLineLeft.writesInStepWith(speedLineRight)) {
        speedLineLeft.writePairInline(speedLineRight, l, r);
    } else {
        speedLineLeft.writeInline(l);
        speedLineRight.writeInline(r);
    }
}

// Second half of a tape frame, to run once after each front half. The wide form takes the
// intermediate values through front, which must not be null; the other form ignores it.
template <bool Wide>
[[gnu::always_inline]] inline void DelayUnit::finishTapeWrite(
    [[maybe_unused]] const TapeDelaySaturatorDetail::PairFront* front) noexcept
{
    float l, r;
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (Wide)
        TapeDelaySaturatorDetail::pairBackLocal(tapeSaturatorLeft, tapeSaturatorRight, *front, l, r);
    else
#endif
        TapeDelaySaturator::processPairBack(tapeSaturatorLeft, tapeSaturatorRight, l, r);
    writeSpeedLines(l, r);
}

void DelayUnit::writeSpeed(float left, float right) noexcept
{
    switch (style) {
    case Analogue:
        left = bbdInLeft.process(left);
        right = bbdInRight.process(right);
        break;
    case Tape: {
        // Wow and flutter also leak into the signal itself, equally on both channels. The amount
        // is a quarter of the tape age, so it vanishes at age 0.
        const float r = (wowFlutterLFO.wow * 0.01f + wowFlutterLFO.flutter) * wowSignalAmount;
        left += r;
        right += r;
        TapeDelaySaturator::processPair(tapeSaturatorLeft, tapeSaturatorRight, left, right);
        break;
    }
    case Vintage: {
        const float sl = sineSaturatorLeft.adaa(left * sineSaturatorLeft.inputGain);
        // Equals c * state + (1 - c) * input with one multiplication: from a state of 0, an input
        // of 1 and c = 0.877 give 0.123.
        vintageLowpassLeftState = (vintageLowpassLeftState - sl) * vintageLowpassLeftCoefficient + sl;
        left = vintageLowpassLeftState;
        const float sr = sineSaturatorRight.adaa(right * sineSaturatorRight.inputGain);
        vintageLowpassRightState = (vintageLowpassRightState - sr) * vintageLowpassRightCoefficient + sr;
        right = vintageLowpassRightState;
        break;
    }
    default: break;
    }
    writeSpeedLines(left, right);
}

void DelayUnit::readSpeedFrame(float& left, float& right) noexcept
{
    readSpeed<false>(left, right);
}

template <bool Wide>
[[gnu::always_inline]] inline void DelayUnit::writeReadTapeFrame(float inLeft, float inRight, float& left,
                                                                 float& right) noexcept
{
    // The saturators' first half before the read, the rest of their frame with the line write:
    // only the first half's chain is left ahead of the read.
    const float r = (wowFlutterLFO.wow * 0.01f + wowFlutterLFO.flutter) * wowSignalAmount;
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (Wide) {
        const TapeDelaySaturatorDetail::PairFront front =
            TapeDelaySaturatorDetail::pairFrontLocal(tapeSaturatorLeft, tapeSaturatorRight, inLeft + r, inRight + r);
        // The ramps are read but not advanced here, unlike in readFrameInline, so this path suits
        // only frames in which they stand still.
        gainA = gainRampA.current;
        gainB = gainRampB.current;
        readSpeed<true, Wide>(left, right, &front);
        applyGains(left, right);
        return;
    }
#endif
    TapeDelaySaturator::processPairFront(tapeSaturatorLeft, tapeSaturatorRight, inLeft + r, inRight + r);
    gainA = gainRampA.current;
    gainB = gainRampB.current;
    readSpeed<true, Wide>(left, right);
    applyGains(left, right);
}

void DelayUnit::writeReadTape(float inLeft, float inRight, float& left, float& right) noexcept
{
    writeReadTapeFrame<false>(inLeft, inRight, left, right);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
// Decided at library start, so that the audio thread never meets a static's first-use guard.
const bool s_wideTape = [] {
    // Static initialisers can run before the runtime has filled in its CPU data, which the queries
    // below depend on.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
}();
} // namespace

bool DelayUnit::wideTape() noexcept
{
    return s_wideTape;
}

// The library builds with -ffp-contract=off, which holds here too: no product and sum is fused
// that the baseline form does not fuse, and the wider set changes the encoding only. Flattened:
// the saturators' halves are built for their own set and the steps between here and them for the
// baseline, so GCC left the second half a call from the read's write; expanded here, both halves
// and the write run without calls (about 105 instructions fewer per Tape frame).
__attribute__((target("avx2,fma"), flatten)) void DelayUnit::writeReadTapeWide(float inLeft, float inRight,
                                                                              float& left, float& right) noexcept
{
    // Call only when wideTape() is true: a CPU without AVX2 or FMA would stop on an illegal
    // instruction.
    writeReadTapeFrame<true>(inLeft, inRight, left, right);
}

// Answers false until a read has found the lines in step, so also right after a reset or an
// interpolation change. A new delay leaves that flag up, hence the separate comparison of the
// speeds.
bool DelayUnit::tapeBlockReady() const noexcept
{
    // Speeds of the same bits give both lines the same increment on every frame.
    return s_wideTape && tapeUnitAtRest() && speedLinesInStep &&
           DelayLineVariableSpeedDetail::same(speedLeft, speedRight) &&
           !rateFade.active && !rateFade.done && !(std::abs(rateFade.target - rateFade.current) > rateFade.threshold);
}

#else
bool DelayUnit::wideTape() noexcept
{
    return false;
}

void DelayUnit::writeReadTapeWide(float inLeft, float inRight, float& left, float& right) noexcept
{
    // Without the x86 instruction sets the baseline form stands in, so callers need no platform
    // test of their own.
    writeReadTapeFrame<false>(inLeft, inRight, left, right);
}

bool DelayUnit::tapeBlockReady() const noexcept
{
    return false;
}
#endif

void DelayUnit::readFrame(float& left, float& right) noexcept
{
    readFrameInline(left, right);
}

} // namespace OV::DSP
