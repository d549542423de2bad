#include "dsp/MicroShifter.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

namespace {

constexpr float kRampSeconds = 0.04f;

// Smoothed targets stay inside the ranges the read heads are built for: a shift beyond a
// semitone or a NaN would move a head by more than a buffer length per sample.
inline float unitRange(float v) noexcept
{
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
}

// Linear read at index i with fraction f; the index after the last is 0.
inline float readLinear(const AlignedFloatVector& b, std::int32_t i, std::int32_t n, float f) noexcept
{
    const std::int32_t next = i + 1 == n ? 0 : i + 1;
    return b[i] * (1.0f - f) + b[next] * f;
}

} // namespace

bool MicroShifter::onInit()
{
    smoother.init();
    return true;
}

void MicroShifter::onDeInit()
{
    AlignedFloatVector().swap(bufferLeft);
    AlignedFloatVector().swap(bufferRight);
}

bool MicroShifter::onSetSampleRate(float rate, int blockSize)
{
    if (!(rate > 0.0f) || blockSize <= 0)
        return false;
    sampleRate = rate;
    smoother.setRampTime(kRampSeconds, rate, blockSize);
    bufferLength = static_cast<std::int32_t>(0.05f * rate);
    crossfadeLength = static_cast<std::int32_t>(0.02f * rate);
    bufferLeft.resize(static_cast<std::size_t>(bufferLength), 0.0f);
    bufferRight.resize(static_cast<std::size_t>(bufferLength), 0.0f);
    // A shorter buffer without a following reset must not leave the heads past its end.
    for (int ch = 0; ch < 2; ++ch) {
        if (bufferLength > 0) {
            writeIndex[ch] %= bufferLength;
            readPosition[ch] = std::fmod(readPosition[ch], static_cast<float>(bufferLength));
        } else {
            writeIndex[ch] = 0;
            readPosition[ch] = 0.0f;
        }
    }
    lfoRate = 0.4f / rate;
    lfoSmoothing = static_cast<float>(std::exp(-0.9424778335276408 / static_cast<double>(rate)));
    return true;
}

void MicroShifter::onResume()
{
    smoother.setAllToFinalValue();
    suspended = false;
}

void MicroShifter::onReset()
{
    std::fill(bufferLeft.begin(), bufferLeft.end(), 0.0f);
    std::fill(bufferRight.begin(), bufferRight.end(), 0.0f);
    for (int ch = 0; ch < 2; ++ch) {
        writeIndex[ch] = 0;
        readPosition[ch] = 0.5f * static_cast<float>(bufferLength);
    }
    lfoPhase = 0.0f;
    lfoDirection = 1.0f;
    lfoSmoothed = 0.0f;
}

void MicroShifter::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    params[index] = value;
    const float v = unitRange(value);
    int lane = 0;
    float target = v;
    switch (index) {
    case kShiftLeft: lane = kLaneShiftLeft; target = 2.0f * v - 1.0f; break;
    case kShiftRight: lane = kLaneShiftRight; target = 2.0f * v - 1.0f; break;
    case kWidth: lane = kLaneWidth; break;
    case kMix: lane = kLaneMix; break;
    case kGain: lane = kLaneGain; break;
    default: lane = kLaneDepth; break;
    }
    smoother.setTarget(lane, target);
    if (suspended)
        smoother.setAllToFinalValue();
}

float MicroShifter::getParameter(unsigned index) const
{
    return index < kNumParameters ? params[index] : 0.0f;
}

void MicroShifter::advanceLfo() noexcept
{
    lfoPhase += lfoRate * lfoDirection;
    if (lfoPhase >= 1.0f) {
        lfoPhase = 1.0f;
        lfoDirection = -1.0f;
    } else if (lfoPhase <= -1.0f) {
        lfoPhase = -1.0f;
        lfoDirection = 1.0f;
    }
    lfoSmoothed = (lfoSmoothed - lfoPhase) * lfoSmoothing + lfoPhase;
}

float MicroShifter::processChannel(int ch, AlignedFloatVector& b, float x, float shift, float depth) noexcept
{
    const std::int32_t n = bufferLength;
    const std::int32_t fade = crossfadeLength;
    const float nf = static_cast<float>(n);
    const float xf = static_cast<float>(fade);

    const float p = readPosition[ch];
    const std::int32_t i = static_cast<std::int32_t>(p);
    const float f = p - static_cast<float>(i);
    float y = readLinear(b, i, n, f);

    advanceLfo();
    const float ratio = exp2f(shift * (depth * lfoSmoothed + 1.0f) / 12.0f);

    const std::int32_t j = writeIndex[ch];
    const float jf = static_cast<float>(j);
    // The second tap lies one crossfade length further along, with the same fraction.
    auto secondTap = [&](float q) {
        std::int32_t k = static_cast<std::int32_t>(q + xf);
        if (k >= n)
            k -= n;
        return readLinear(b, k, n, f);
    };
    if (ratio >= 1.0f) {
        // Gaining on the write head: distance j - q behind it.
        const float q = p > jf ? p - nf : p;
        if (q < jf && q >= static_cast<float>(j - fade)) {
            const float a = (jf - q) / xf;
            y = secondTap(q) * (1.0f - a) + y * a;
            if (ratio + q > static_cast<float>(j + 1))
                readPosition[ch] += xf;
        }
    } else {
        // Falling behind: distance q - j ahead of the write head, over the oldest samples.
        const float q = p < jf ? p + nf : p;
        if (q >= jf && q < static_cast<float>(j + fade)) {
            const float a = (q - jf) / xf;
            y = secondTap(q) * (1.0f - a) + y * a;
            if (static_cast<float>(j + 1) > ratio + q)
                readPosition[ch] += xf;
        }
    }
    readPosition[ch] += ratio;
    while (readPosition[ch] >= nf)
        readPosition[ch] -= nf;

    b[j] = x;
    writeIndex[ch] = j + 1 == n ? 0 : j + 1;
    return y;
}

void MicroShifter::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                unsigned)
{
    // Before a rate is set, or after onDeInit, there is no history: only the dry path sounds.
    const bool ready = bufferLength >= 2 && bufferLeft.size() >= static_cast<std::size_t>(bufferLength) &&
                       bufferRight.size() >= static_cast<std::size_t>(bufferLength);
    const float* v = smoother.values.data();
    for (unsigned s = 0; s < frames; ++s) {
        smoother.onProcessSample();
        const float dryL = in[0][s];
        const float dryR = in[1][s];
        float yL = 0.0f, yR = 0.0f;
        if (ready) {
            yL = processChannel(0, bufferLeft, dryL, v[kLaneShiftLeft], v[kLaneDepth]);
            yR = processChannel(1, bufferRight, dryR, v[kLaneShiftRight], v[kLaneDepth]);
        }
        const float mid = (yL + yR) / 2.0f;
        const float side = (yL - yR) / 2.0f * v[kLaneWidth] * 2.0f;
        const float wetL = mid + side;
        const float wetR = mid - side;
        const float m = v[kLaneMix];
        const float g = v[kLaneGain];
        out[0][s] = (dryL * (1.0f - m) + wetL * m) * g;
        out[1][s] = (dryR * (1.0f - m) + wetR * m) * g;
    }
}

} // namespace OV::DSP
