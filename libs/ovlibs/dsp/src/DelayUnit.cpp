#include "dsp/DelayUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP {

namespace {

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
    for (StateVariableFilter* f : {&inputFilterLeft, &inputFilterRight}) {
        f->damp = 1.4f;
        f->factor = 0.5f;
        f->x = std::numeric_limits<float>::quiet_NaN();
    }
}

void DelayUnit::init(double minMs, double maxMs, float fs, double maxOffsetMs_)
{
    sampleRate = fs;
    readOffsetLeft = readOffsetRight = newReadOffsetLeft = newReadOffsetRight = 0.0;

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
    for (DelayLineVariableSpeed* l : {&speedLineLeft, &speedLineRight}) {
        l->setLength(n);
        l->setInterpolation(1);
    }

    reset(true);

    setVintageTone(vintageTone);

    updateTargetLineRate();
}

void DelayUnit::reset(bool clearBuffers) noexcept
{
    lengthLineLeft.reset();
    lengthLineRight.reset();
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

    delayChangePending.exchange(false);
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
    style = newStyle;
    bool stereo = false;
    bool hasStereoFlag = true;
    switch (newStyle) {
    case Modern:
        stereo = stereoModModern;
        break;
    case Analogue:
        setAnalogMode(analogMode);
        if (clearLines) {
            speedLineLeft.reset();
            speedLineRight.reset();
            clear(bufferLeft);
            clear(bufferRight);
        }
        stereo = stereoModAnalogue;
        break;
    case Tape:
        speedLineLeft.setInterpolation(2);
        speedLineRight.setInterpolation(2);
        if (clearLines) {
            speedLineLeft.reset();
            speedLineRight.reset();
            clear(bufferLeft);
            clear(bufferRight);
        }
        hasStereoFlag = false;
        break;
    case Vintage:
        // Never cleared: the early-digital echoes keep ringing through a style change.
        speedLineLeft.setInterpolation(vintageNearest ? 0 : 2);
        speedLineRight.setInterpolation(vintageNearest ? 0 : 2);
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

void DelayUnit::updateTargetLineRate() noexcept
{
    switch (style) {
    case Analogue: targetLineRate = sampleRate * 0.25 * bbdClockFactor; break;
    case Tape: targetLineRate = sampleRate; break;
    case Vintage: targetLineRate = sampleRate * vintageRateFactor; break;
    default: break;
    }
    targetLineRate = std::max(1.0, targetLineRate);
    startLineRateChange();
}

void DelayUnit::startLineRateChange() noexcept
{
    // The rate switches only at silence: fade out here, switch and fade in once the fade ends.
    rateFade.start(0.0);
}

void DelayUnit::setVintageTone(float tone) noexcept
{
    vintageTone = tone;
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
    const std::int32_t interpolation = mode == BBDSaturator::Mode0 ? 2 : 1;
    speedLineLeft.setInterpolation(interpolation);
    speedLineRight.setInterpolation(interpolation);
}

void DelayUnit::setTapeAge(float age) noexcept
{
    tapeAge = age;
    for (TapeDelaySaturator* s : {&tapeSaturatorLeft, &tapeSaturatorRight}) {
        s->age = age;
        s->updateTerms();
    }
    const double cubed = static_cast<double>(age) * age * age;
    flutterDepth = 500.0f * static_cast<float>(cubed);
    wowSignalAmount = 0.25f * age;
}

void DelayUnit::setTapeSaturation(float amount) noexcept
{
    for (TapeDelaySaturator* s : {&tapeSaturatorLeft, &tapeSaturatorRight}) {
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
    speedLeft = lineRate / left;
    speedRight = lineRate / right;
    delayChangePending.exchange(true);
}

void DelayUnit::setModDepthForStyle(Styles s, float depth) noexcept
{
    if (s < Modern || s > Vintage)
        return;
    modDepthPerStyle[s] = depth;
    if (style >= Modern && style <= Vintage)
        modDepth = modDepthPerStyle[style];
}

void DelayUnit::writeSpeed(float left, float right) noexcept
{
    switch (style) {
    case Analogue:
        left = bbdInLeft.process(left);
        right = bbdInRight.process(right);
        break;
    case Tape: {
        const float r = (wowFlutterLFO.wow * 0.01f + wowFlutterLFO.flutter) * wowSignalAmount;
        left += r;
        right += r;
        TapeDelaySaturator::processPair(tapeSaturatorLeft, tapeSaturatorRight, left, right);
        break;
    }
    case Vintage: {
        const float sl = sineSaturatorLeft.adaa(left * sineSaturatorLeft.inputGain);
        vintageLowpassLeftState = (vintageLowpassLeftState - sl) * vintageLowpassLeftCoefficient + sl;
        left = vintageLowpassLeftState;
        const float sr = sineSaturatorRight.adaa(right * sineSaturatorRight.inputGain);
        vintageLowpassRightState = (vintageLowpassRightState - sr) * vintageLowpassRightCoefficient + sr;
        right = vintageLowpassRightState;
        break;
    }
    default: break;
    }
    speedLineLeft.write(inputFilterLeft.tick(left));
    speedLineRight.write(inputFilterRight.tick(right));
}

[[gnu::always_inline]] inline void DelayUnit::readLength(float& left, float& right) noexcept
{
    delayCrossfade.advance();
    stereoModRamp.advance();
    const double X = stereoModRamp.current;

    const double s = sineLFO.output;
    const double c = sineLFO.cosine();
    const double a = modDepth * modRangeSamples;
    const double oL = std::min(0.0, s * a + modOffset);
    const double oR = std::min(0.0, a * ((1.0 - X) * s + X * c) + modOffset);

    left = lengthLineLeft.read(readOffsetLeft + oL);
    right = lengthLineRight.read(readOffsetRight + oR);

    const bool done = delayCrossfade.takeDone();
    if (done || delayCrossfade.isActive()) {
        const float g = static_cast<float>(delayCrossfade.current);
        left = g * left + (1.0f - g) * lengthLineLeft.read(newReadOffsetLeft + oL);
        right = g * right + (1.0f - g) * lengthLineRight.read(newReadOffsetRight + oR);
        if (done) {
            readOffsetLeft = newReadOffsetLeft;
            readOffsetRight = newReadOffsetRight;
            delayCrossfade.setTo(1.0);
        }
    } else if (delayChangePending.load(std::memory_order_relaxed) && delayChangePending.exchange(false)) {
        newReadOffsetLeft = -std::round(delaySamplesLeft);
        newReadOffsetRight = -std::round(delaySamplesRight);
        modOffset = -(modDepthPerStyle[Modern] * modRangeSamples + 2.0f);
        // Half the new left delay, at least 2 ms.
        const double ms = std::max(2.0, delaySamplesLeft * 500.0 / sampleRate);
        delayCrossfade.setLength(sampleRate * 0.001 * ms, 0.001);
        delayCrossfade.start(0.0);
    }

    lengthLineLeft.advance();
    lengthLineRight.advance();
}

[[gnu::always_inline]] inline void DelayUnit::readSpeed(float& left, float& right) noexcept
{
    rateFade.advance();
    if (rateFade.takeDone() && rateFade.target == 0.0) {
        // Faded out: switch the rate at silence and fade back in.
        lineRate = targetLineRate;
        rateFade.start(1.0);
        speedLeft = lineRate / delaySamplesLeft;
        speedRight = lineRate / delaySamplesRight;
    }

    double factorLeft;
    double factorRight;
    double distance;
    if (style == Tape) {
        factorLeft = factorRight = 1.0 + 0.1 * modDepth * wowFlutterLFO.wow;
        distance = lineRate + std::min(4.0, speedLeft) * 2.0 * flutterDepth * wowFlutterLFO.flutter;
    } else {
        stereoModRamp.advance();
        const double X = stereoModRamp.current;
        const double tL = triLFOLeft.value;
        const double tR = triLFORight.value;
        factorLeft = 1.0 + 0.1 * modDepth * tL;
        factorRight = 1.0 + 0.1 * modDepth * ((1.0 - X) * tL + X * tR);
        distance = lineRate + 1.0;
    }

    const float fade = static_cast<float>(rateFade.current);
    left = speedLineLeft.read(distance) * fade;
    right = speedLineRight.read(distance) * fade;

    if (style == Analogue) {
        left = bbdOutLeft.process(left);
        right = bbdOutRight.process(right);
    }

    const double incrementLeft = factorLeft * std::min(50.5, speedLeft);
    const double incrementRight = factorRight * std::min(50.5, speedRight);
    speedLineLeft.advance(incrementLeft);
    speedLineRight.advance(incrementRight);

    // The write-side low-pass follows the speed: 0.4 fs at one position per sample. Damping and
    // factor never change after init, so the same frequency gives the same coefficients: at a
    // speed above 1.25 positions per sample (the Tape style below 800 ms) the design is skipped.
#if defined(__SSE2__)
    // Both channels in two lanes, lane 0 left: the same operations per lane as setFrequency.
    // When both frequencies moved (every frame while wow or modulation runs) both designs go
    // through at once; otherwise each channel as below.
    const __m128 x = _mm_cvtpd_ps(
        _mm_min_pd(_mm_mul_pd(_mm_set1_pd(0.8), _mm_set_pd(incrementRight, incrementLeft)), _mm_set1_pd(0.9999999)));
    const __m128 previous = _mm_set_ps(0.0f, 0.0f, inputFilterRight.x, inputFilterLeft.x);
    const int unchanged = _mm_movemask_ps(_mm_cmpeq_ps(x, previous)) & 3;
    if (unchanged == 0) {
        const __m128 factor = _mm_set_ps(0.0f, 0.0f, inputFilterRight.factor, inputFilterLeft.factor);
        const __m128 damp = _mm_set_ps(0.0f, 0.0f, inputFilterRight.damp, inputFilterLeft.damp);
        const __m128 u = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(3.14159265f), x), factor);
        const __m128 u2 = _mm_mul_ps(u, u);
        const __m128 u3 = _mm_mul_ps(u2, u);
        const __m128 u5 = _mm_mul_ps(u3, u2);
        const __m128 g = _mm_add_ps(_mm_add_ps(u, _mm_mul_ps(u3, _mm_set1_ps(0.33333334f))),
                                    _mm_mul_ps(u5, _mm_set1_ps(0.13333334f)));
        const __m128 a1 =
            _mm_div_ps(_mm_set1_ps(1.0f), _mm_add_ps(_mm_mul_ps(_mm_add_ps(damp, g), g), _mm_set1_ps(1.0f)));
        const __m128 a2 = _mm_mul_ps(g, a1);
        const __m128 a3 = _mm_mul_ps(g, a2);
        const auto store = [](StateVariableFilter& f, __m128 vx, __m128 vg, __m128 v1, __m128 v2, __m128 v3) {
            f.x = _mm_cvtss_f32(vx);
            f.g = _mm_cvtss_f32(vg);
            f.a1 = _mm_cvtss_f32(v1);
            f.a2 = _mm_cvtss_f32(v2);
            f.a3 = _mm_cvtss_f32(v3);
        };
        const auto high = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)); };
        store(inputFilterLeft, x, g, a1, a2, a3);
        store(inputFilterRight, high(x), high(g), high(a1), high(a2), high(a3));
        return;
    }
    if (!(unchanged & 1))
        inputFilterLeft.setFrequency(_mm_cvtss_f32(x));
    if (!(unchanged & 2))
        inputFilterRight.setFrequency(_mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1))));
#else
    for (auto [f, inc] : {std::pair{&inputFilterLeft, incrementLeft}, std::pair{&inputFilterRight, incrementRight}})
        if (const float x = static_cast<float>(std::min(0.9999999, 0.8 * inc)); !(x == f->x))
            f->setFrequency(x);
#endif
}

void DelayUnit::readFrame(float& left, float& right) noexcept
{
    bypassRamp.advance();
    gainRampA.advance();
    gainRampB.advance();
    gainA = gainRampA.current;
    gainB = gainRampB.current;

    if (!bypassed || bypassRamp.isActive()) {
        if (style == Modern)
            readLength(left, right);
        else
            readSpeed(left, right);
        const float g = gainA * gainB;
        left *= g;
        right *= g;
        const float l = directGain * left + crossGain * right;
        const float r = directGain * right + crossGain * left;
        left = l;
        right = r;
        if (bypassRamp.isActive()) {
            const float t = bypassRamp.current;
            left = left * (1.0f - t) + gainA * t * heldInputLeft;
            right = right * (1.0f - t) + gainA * t * heldInputRight;
        }
        return;
    }

    // Bypassed and settled: the lines are cleared once, when the fade to bypass has ended.
    if (bypassRamp.takeDone() && bypassRamp.target == 1.0f) {
        reset(true);
        gainA = gainRampA.current;
    }
    left = gainA * heldInputLeft;
    right = gainA * heldInputRight;
}

} // namespace OV::DSP
