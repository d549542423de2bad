/*
 * Sweeps the read point of a per-channel delay line with a sine oscillator and feeds the delayed
 * signal back into the line. Even channels use lfo[0] and odd ones lfo[1], which SetLFOPhase
 * places phaseOffset cycles ahead of the first. Reset and CopyCoefficients therefore call it last
 * among their oscillator changes.
 */
#include "Engine/Effect/BEffectFlanger.h"

#include "Parameters/BParConversionText.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace ParConv;

float BEffectFlanger::NatToUnity_Colour(float x) { return linearToUnity(x, 0.0f, 5.0f); }
float BEffectFlanger::UnityToNat_Colour(float u) { return linearFromUnity(u, 0.0f, 5.0f); }

void BEffectFlanger::NatToDisplay_Colour(float x, char* text)
{
    // The 0 to 5 range appears as 0 to 100, so 2.5 reads 50.0.
    print(text, "%5.1f", 20.0f * x);
}
float BEffectFlanger::DisplayToNat_Colour(char* text)
{
    return static_cast<float>(cleanNumber(text) / 20.0);
}

void BEffectFlanger::CopyCoefficients(BSoundObj* from)
{
    BEffectMod::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectFlanger*>(from);
    if (other == nullptr || other == this)
        return;
    // The oscillator states run on in the copy; only the rates follow the template.
    modulationDepth = other->modulationDepth;
    delayLength = other->delayLength;
    feedbackCoef = other->feedbackCoef;
    phaseOffset = other->phaseOffset;
    for (int i = 0; i < kNumLFOs; ++i) {
        lfo[i].speed = other->lfo[i].speed;
        lfo[i].increment = other->lfo[i].increment;
    }
    SetLFOPhase();
}

// Recovers the angle of lfo[0] from its output (cosine) and companion (sine). That angle falls as
// time runs, hence the 1 - angle / kTwoPi. Straight after Reset, an offset of 0.25 gives q = 0.25,
// so lfo[1] gets companion -1 and output 0, where lfo[0] arrives a quarter cycle later.
void BEffectFlanger::SetLFOPhase() noexcept
{
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const LFO& first = lfo[0];
    const double y = first.output;
    // Rounding can carry the output just past 1 or -1, where acos would return NaN.
    double angle = y >= 1.0 ? 0.0 : (y <= -1.0 ? std::numbers::pi : std::acos(y));
    if (static_cast<double>(first.increment) * first.companion < 0.0)
        angle = kTwoPi - angle;
    const double p = 1.0 - std::clamp(angle / kTwoPi, 0.0, 1.0);
    const double offset = std::isfinite(phaseOffset) ? phaseOffset : 0.0;
    double q = offset + p;
    q -= std::floor(q);
    const double a = kTwoPi * (1.0 - q);
    lfo[1].companion = static_cast<float>(std::sin(a));
    lfo[1].output = static_cast<float>(std::cos(a));
}

void BEffectFlanger::UpdateSampleRate(float rate)
{
    BEffectMod::UpdateSampleRate(rate);
    for (int i = 0; i < kNumLFOs; ++i) {
        const double r = LFOUpdateRate(i);
        // With this step the recurrence in Process completes a cycle in r / speed updates; an
        // increment of 0 freezes the oscillator.
        lfo[i].increment = r > 0.0 ? static_cast<float>(2.0 * std::sin(std::numbers::pi * lfo[i].speed / r)) : 0.0f;
    }
}

void BEffectFlanger::Reset()
{
    BEffectMod::Reset();
    for (LFO& l : lfo) {
        l.companion = 0.0f;
        l.output = 1.0f;
    }
    SetLFOPhase();
    coefficientsChanged = true;
}

void BEffectFlanger::Process(BProcessData& data, bool replace)
{
    const int frames = std::clamp(static_cast<int>(blockSize), 0, EngineConfig::kMaxBlockFrames);
    if (frames <= 0)
        return;
    const int channels = std::min(static_cast<int>(numChannelsOut), BProcessData::kNumScratchChannels);
    SmoothVolumeDry(data, frames, replace, false);
    const int delay = std::clamp(delayLength, 0, kMaxDelaySamples);
    // The depth stays within the delay less one frame and never goes negative: a colour of 0
    // (no delay) reads the frame before the one just written, never the line's oldest frames
    // ahead of the write position.
    const float depth =
        static_cast<float>(std::clamp(modulationDepth, 0.0, static_cast<double>(std::max(0, delay - 1))));
    const float feedback = feedbackCoef;
    const int start = m_writePos;
    LFO after[kNumLFOs] = {lfo[0], lfo[1]};
    for (int ch = 0; ch < channels; ++ch) {
        float* wet = data.ScratchChannel(ch);
        float* line = lineOf(ch);
        const float* in = ch < numChannelsIn ? srcBuf[ch] : nullptr;
        if (line == nullptr) {
            std::fill(wet, wet + frames, 0.0f);
            continue;
        }
        LFO v = lfo[ch & 1];
        float b = static_cast<float>(((start - delay + kLineLength) & kLineMask) + kLineLength);
        int w = start;
        for (int n = 0; n < frames; ++n) {
            const float x = in != nullptr ? in[n] : 0.0f;
            // The plain input goes in first so that a read touching the newest frame finds current
            // data; the feedback version replaces it below.
            line[w] = x;
            v.companion -= v.increment * v.output;
            // Uses the companion just updated; with the old value the amplitude would grow
            // steadily.
            v.output += v.increment * v.companion;
            const float y = ReadInterpolated(line, v.companion * depth + b);
            wet[n] = y;
            line[w] = x - feedback * y;
            trackTail(ch, line, w);
            w = (w + 1) & kLineMask;
            b += 1.0f;
        }
        // Channels of equal parity must start from the same state, so lfo is only written after
        // the loop.
        after[ch & 1] = v;
    }
    lfo[0] = after[0];
    lfo[1] = after[1];
    advancePositions(frames);
    SmoothVolumeAndOut(data, frames, replace, false);
}
