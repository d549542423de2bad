/*
 * Mixes two swept, delayed copies of each channel into the output, read from circular lines at
 * positions that four sine oscillators move. SetChorus turns the settings into frame counts and
 * oscillator steps; Process clamps the counts to readable positions, then renders through
 * processStereo for plain stereo or through its own scalar loop for other layouts. Both paths
 * share m_lfo, m_smooth and the write position in the same layout, so blocks may alternate between
 * them. LFO 0 is the master: SetLFOPhase places the other three from it and has to run again
 * whenever LFO 0 is reset or the phase offset changes.
 */
#include "Engine/Effect/BEffectChorus.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <numbers>

namespace {

// The coupled oscillator turns by exactly one update's angle when its step is twice the sine of
// half that angle: 1 Hz at 48000 updates per second gives about 0.000131. Without an update rate
// the step is 0 and the LFO stands still.
float stepOf(float rateHz, float updateRate) noexcept {
    return updateRate > 0.0f ? static_cast<float>(2.0 * std::sin(std::numbers::pi * rateHz / updateRate)) : 0.0f;
}

} // namespace

void BEffectChorus::SetChorus(float delayMs, float depth, float rateHz, float phase) noexcept {
    float d = depth * kDepthSamples;
    // 10 ms at 48000 Hz gives 480 frames. The cap is applied while the value is still a double, so
    // a huge delay can't overflow the conversion to int.
    const double length = std::floor(static_cast<double>(delayMs) * sampleRate / 1000.0);
    // The comparisons also turn a NaN delay into an empty line.
    const int l = length >= 0.0 ? static_cast<int>(std::fmin(length, kMaxDelaySamples)) : 0;
    // Negated so that a NaN depth lands here too. An empty line gives -1, which Process clamps to
    // 0.
    if (!(std::floor(d) < l))
        d = static_cast<float>(l - 1);
    m_delaySamples = l;
    m_depthSamples = d;
    // The second voice sits at half the delay, 240 frames for a delay of 480.
    m_centre = l / 2;
    for (int i = 0; i < kNumLFOs; ++i) {
        m_lfo[i].rate = rateHz;
        m_lfo[i].step = stepOf(rateHz, LFOUpdateRate(i));
    }
    // A phase of 1 sets the right channel a quarter of a cycle apart from the left.
    m_phaseOffset = phase * 0.25f;
    SetLFOPhase();
}

// Works out how far LFO 0 is through its cycle and sets LFO 1 ahead by the phase offset, LFO 2 by
// 0.015 of a cycle and LFO 3 by both. LFO 0 itself isn't touched, so its sweep doesn't jump.
void BEffectChorus::SetLFOPhase() noexcept {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const LFO& first = m_lfo[0];
    // The cosine drifts slightly outside -1..1 as the coupled oscillator runs.
    const double x = first.cosine;
    double angle = x >= 1.0 ? 0.0 : (x <= -1.0 ? std::numbers::pi : std::acos(x));
    // acos covers only half the circle; the sign of the sine, seen in the direction of travel,
    // picks the other half.
    if (static_cast<double>(first.sine) * first.step < 0.0)
        angle = kTwoPi - angle;
    // With a positive step the angle falls as the oscillator runs, hence the inversion, which is
    // undone when the sines are set. Sine -1 and cosine 0 mean three quarters of a turn, so a
    // progress of 0.25.
    const double f = 1.0 - std::clamp(angle / kTwoPi, 0.0, 1.0);
    const auto frac = [](double v) { return v - std::floor(v); };
    const double s = m_phaseOffset;
    const double phase2 = frac(f + 0.015);
    const double phases[kNumLFOs - 1] = {frac(s + f), phase2, frac(s + phase2)};
    for (int i = 1; i < kNumLFOs; ++i) {
        const double a = kTwoPi * (1.0 - phases[i - 1]);
        m_lfo[i].sine = static_cast<float>(std::sin(a));
        m_lfo[i].cosine = static_cast<float>(std::cos(a));
    }
}

void BEffectChorus::CopyCoefficients(BSoundObj* from) {
    BEffectMod::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectChorus*>(from);
    // An effect of another type fails the cast and hands over only the base part.
    if (other == nullptr || other == this)
        return;
    m_delaySamples = other->m_delaySamples;
    m_centre = other->m_centre;
    m_depthSamples = other->m_depthSamples;
    m_phaseOffset = other->m_phaseOffset;
    for (int i = 0; i < kNumLFOs; ++i) {
        m_lfo[i].rate = other->m_lfo[i].rate;
        m_lfo[i].step = other->m_lfo[i].step;
    }
    // LFO 0 runs on; the others follow it.
    SetLFOPhase();
}

void BEffectChorus::UpdateSampleRate(float rate) {
    BEffectMod::UpdateSampleRate(rate);
    // Only the step depends on the rate; sine and cosine stay, so the sweep carries on from where
    // it was.
    for (int i = 0; i < kNumLFOs; ++i)
        m_lfo[i].step = stepOf(m_lfo[i].rate, LFOUpdateRate(i));
}

void BEffectChorus::Reset() {
    BEffectMod::Reset();
    for (LFO& lfo : m_lfo) {
        lfo.sine = 0.0f;
        // Angle zero, the start of the cycle. SetLFOPhase has to come after this, or it would
        // spread the followers around the old position.
        lfo.cosine = 1.0f;
    }
    std::fill(std::begin(m_smooth), std::end(m_smooth), 0.0f);
    SetLFOPhase();
    coefficientsChanged = true;
}

namespace {
typedef float V4f __attribute__((vector_size(16)));
typedef int V4i __attribute__((vector_size(16)));
} // namespace

// The stereo block as four lanes, one per LFO: (left voice 1, right voice 1, left voice 2, right
// voice 2). Every lane runs the scalar steps in the same order, so the result is the same.
void BEffectChorus::processStereo(BProcessData& data, int frames, int delay1, int delay2, float depth,
                                  float depth2) noexcept {
    const int start = m_writePos;
    float* const left = lineOf(0);
    float* const right = lineOf(1);
    const float* const inL = srcBuf[0];
    const float* const inR = srcBuf[1];
    float* const wetL = data.ScratchChannel(0);
    float* const wetR = data.ScratchChannel(1);
    V4f sn, cs, g;
    for (int i = 0; i < 4; ++i) {
        sn[i] = m_lfo[i].sine;
        cs[i] = m_lfo[i].cosine;
        g[i] = m_lfo[i].step;
    }
    const V4f dep = {depth, depth, depth2, depth2};
    // The second line length leaves room for the sweep to swing negative: the position stays
    // positive, so the truncation to int below rounds down.
    const float base1 = static_cast<float>(((start - delay1 + kLineLength) & kLineMask) + kLineLength);
    const float base2 = static_cast<float>(((start - delay2 + kLineLength) & kLineMask) + kLineLength);
    V4f b = {base1, base1, base2, base2};
    // Smoothing states: voice 1 of channel c at c, voice 2 at c + 2.
    V4f st = {m_smooth[0], m_smooth[1], m_smooth[2], m_smooth[3]};
    const float* lines[4] = {left, right, left, right};
    int w = start;
    for (int n = 0; n < frames; ++n) {
        // Input is stored before the reads because at full upward sweep the newest interpolation
        // point is the frame just written.
        left[w] = inL[n];
        right[w] = inR[n];
        sn = sn - g * cs;
        // Must use the sine just updated. With the old one the amplitude would grow a little on
        // every frame.
        cs = cs + g * sn;
        const V4f x = sn * dep + b;
        const V4i k = __builtin_convertvector(x, V4i);
        // Place between the four points y0 to y3, counted from y0: always between y1 and y2, so
        // from 1 up to 2.
        const V4f d = x - __builtin_convertvector(k, V4f) + 1.0f;
        // Built from scalars: element stores into a vector would stall its reload.
        const int k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
        const V4f y0 = {left[(k0 - 2) & kLineMask], right[(k1 - 2) & kLineMask], left[(k2 - 2) & kLineMask],
                        right[(k3 - 2) & kLineMask]};
        const V4f y1 = {left[(k0 - 1) & kLineMask], right[(k1 - 1) & kLineMask], left[(k2 - 1) & kLineMask],
                        right[(k3 - 1) & kLineMask]};
        const V4f y2 = {left[k0 & kLineMask], right[k1 & kLineMask], left[k2 & kLineMask], right[k3 & kLineMask]};
        const V4f y3 = {left[(k0 + 1) & kLineMask], right[(k1 + 1) & kLineMask], left[(k2 + 1) & kLineMask],
                        right[(k3 + 1) & kLineMask]};
        // Third-order Lagrange interpolation. Halfway, at d = 1.5, the weights are -0.0625,
        // 0.5625, 0.5625 and -0.0625; at d = 1 the result is y1 alone.
        const V4f r = (d - 3.0f) * (y1 * d * (d - 2.0f) - y2 * d * (d - 1.0f)) * 0.5f +
                      (y3 * d * (d - 1.0f) * (d - 2.0f) - y0 * (d - 1.0f) * (d - 2.0f) * (d - 3.0f)) * 0.16666667f;
        st = st + kSmoothing * (r - st);
        wetL[n] = st[0] + st[2];
        wetR[n] = st[1] + st[3];
        // The base isn't wrapped inside the block; the masks on the indices do that.
        b = b + 1.0f;
        w = (w + 1) & kLineMask;
    }
    for (int i = 0; i < 4; ++i) {
        m_lfo[i].sine = sn[i];
        m_lfo[i].cosine = cs[i];
        m_smooth[i] = st[i];
    }
    // The tail check looks at the samples just written; a block is never longer than a line.
    for (int c = 0; c < 2; ++c)
        for (int n = 0, t = start; n < frames; ++n, t = (t + 1) & kLineMask)
            trackTail(c, lines[c], t);
    advancePositions(frames);
}

void BEffectChorus::Process(BProcessData& data, bool replace) {
    const int frames = std::clamp(static_cast<int>(blockSize), 0, EngineConfig::kMaxBlockFrames);
    if (frames <= 0)
        return;
    const int channels = std::min(static_cast<int>(numChannelsOut), BProcessData::kNumScratchChannels);
    SmoothVolumeDry(data, frames, replace, false);
    // Depth at most one frame less than the delay, never negative: no read passes the write
    // position.
    const int delay1 = std::clamp(m_delaySamples, 0, kMaxDelaySamples);
    const int delay2 = std::clamp(m_centre, 0, kMaxDelaySamples);
    const float depth = std::clamp(m_depthSamples, 0.0f, static_cast<float>(std::max(0, delay1 - 1)));
    // The second voice has the shorter delay and so the tighter limit: with delays of 480 and 240,
    // a depth of 300 stays 300 for the first and becomes 239 here.
    const float depth2 = std::min(depth, static_cast<float>(std::max(0, delay2 - 1)));
    const int start = m_writePos;
    if (channels == 2 && lineOf(1) != nullptr && numChannelsIn >= 2 && srcBuf[0] != nullptr && srcBuf[1] != nullptr) {
        processStereo(data, frames, delay1, delay2, depth, depth2);
        SmoothVolumeAndOut(data, frames, replace, false);
        return;
    }
    // Channels that share an LFO must all start from the state at the start of the block, so the
    // advanced state is collected here and stored after the loop. With one channel, LFO 1 and 3
    // keep their values.
    LFO after[kNumLFOs];
    std::copy(std::begin(m_lfo), std::end(m_lfo), std::begin(after));
    for (int ch = 0; ch < channels; ++ch) {
        float* wet = data.ScratchChannel(ch);
        float* line = lineOf(ch);
        const float* in = ch < numChannelsIn ? srcBuf[ch] : nullptr;
        if (line == nullptr) {
            std::fill(wet, wet + frames, 0.0f);
            continue;
        }
        LFO v1 = m_lfo[ch & 1];
        LFO v2 = m_lfo[(ch & 1) + 2];
        float s1 = m_smooth[ch];
        // Second-voice states follow those of all first voices; for two channels that is the order
        // processStereo uses.
        float s2 = m_smooth[ch + channels];
        float b1 = static_cast<float>(((start - delay1 + kLineLength) & kLineMask) + kLineLength);
        float b2 = static_cast<float>(((start - delay2 + kLineLength) & kLineMask) + kLineLength);
        int w = start;
        for (int n = 0; n < frames; ++n) {
            // A missing input is written as silence, so what the line still holds plays out.
            line[w] = in != nullptr ? in[n] : 0.0f;
            v1.sine -= v1.step * v1.cosine;
            v1.cosine += v1.step * v1.sine;
            s1 += kSmoothing * (ReadInterpolated(line, v1.sine * depth + b1) - s1);
            v2.sine -= v2.step * v2.cosine;
            v2.cosine += v2.step * v2.sine;
            s2 += kSmoothing * (ReadInterpolated(line, v2.sine * depth2 + b2) - s2);
            wet[n] = s1 + s2;
            trackTail(ch, line, w);
            w = (w + 1) & kLineMask;
            b1 += 1.0f;
            b2 += 1.0f;
        }
        m_smooth[ch] = s1;
        m_smooth[ch + channels] = s2;
        after[ch & 1] = v1;
        after[(ch & 1) + 2] = v2;
    }
    std::copy(std::begin(after), std::end(after), std::begin(m_lfo));
    advancePositions(frames);
    SmoothVolumeAndOut(data, frames, replace, false);
}
