/*
 * Compresses by one of three models, each of which turns the input level into a gain per sample
 * and writes the result to the scratch channels. SetCompressor stores the settings and derives the
 * coefficients of the chosen model only, in units of the current sample rate. Process goes through
 * the common frame to FrameRender, which picks the model and silences output channels it didn't
 * fill. Classic and enhanced detect per channel or on a linked average, while the third delays the
 * audio and applies one gain to all channels. The last gain of a block stays in m_gain for
 * getGainReduction.
 */
#include "Engine/Effect/BEffectCompressor.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Parameters/BParConversionText.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <limits>

using namespace ParConv;

// Both directions of each pair below take the same two constants; they have to change together or
// a value won't survive the round trip.
float BEffectCompressor::NatToUnity_Atk(float x) { return expToUnity(x, 1.0986123f, 5.811141f); }
float BEffectCompressor::UnityToNat_Atk(float u) { return expFromUnity(u, 1.0986123f, 5.811141f); }

float BEffectCompressor::NatToUnity_Dcy(float x) { return expToUnity(x, 3.9512436f, 3.8736022f); }
float BEffectCompressor::UnityToNat_Dcy(float u) { return expFromUnity(u, 3.9512436f, 3.8736022f); }

float BEffectCompressor::NatToUnity_Threshold(float x) { return linearToUnity(x, -68.0f, 65.0f); }
float BEffectCompressor::UnityToNat_Threshold(float u) { return linearFromUnity(u, -68.0f, 65.0f); }

// The natural value is the reciprocal of the ratio, so 0.2 means 1:5. On a logarithmic scale 1
// maps to 0 and 0.04 to 1; 0.2 lands at 0.5. Values outside that range clamp to the nearer end,
// and zero, whose logarithm is minus infinity, gives 1.
float BEffectCompressor::NatToUnity_Ratio(float x)
{
    if (x < 0.0f)
        return 1.0f; // no logarithm: beyond the strongest ratio
    const float v = (std::log(x) + 3.2188759f) / 3.2188759f; // ln 25
    if (v < 0.0f)
        return 1.0f;
    return 1.0f - std::min(v, 1.0f);
}

float BEffectCompressor::UnityToNat_Ratio(float u)
{
    // Inverse of the mapping above: 0.5 gives exp(-1.609), or 0.2 again. Input above 1 stays at
    // 0.04 and input below 0 at 1.
    const float w = 1.0f - u;
    if (w < 0.0f)
        return std::exp(-3.2188759f);
    return std::exp(std::min(w, 1.0f) * 3.2188759f - 3.2188759f);
}

// The field is four wide, so 0.25 reads "1: 4.0".
void BEffectCompressor::NatToDisplay_Ratio(float x, char* text) { print(text, "1:%4.1f", 1.0 / x); }

// Takes "1:4" as well as "4" and gives 0.25 for both. A minus sign at the start of the number
// means no compression. The number is cut to the local buffer if it is longer.
float BEffectCompressor::DisplayToNat_Ratio(char* text)
{
    char number[127];
    if (text[0] == '1' && text[1] == ':') {
        if (text[2] == '-')
            return 1.0f;
        std::snprintf(number, sizeof number, "%s", text + 2);
    } else {
        if (text[0] == '-')
            return 1.0f;
        std::snprintf(number, sizeof number, "%s", text);
    }
    const double ratio = cleanNumber(number);
    // Avoids the division by zero; NatToUnity_Ratio maps the infinity to 0, the same as 1:1.
    if (ratio == 0.0)
        return std::numeric_limits<float>::infinity();
    return static_cast<float>(1.0 / ratio);
}

// Second-order low-pass with unity gain at DC. The third feed-forward coefficient equals b0 and
// isn't stored, and a1 and a2 carry their sign already, so processPro adds every term.
BEffectCompressor::LowPass BEffectCompressor::ProLowPass(float fc, float sampleRate) noexcept
{
    const float highest = sampleRate / 2.125f;
    // At 48000 Hz the cutoff stays between about 1.95 and 22588 Hz. The upper limit keeps w at
    // 2.957 or less, below pi.
    fc = fc > highest ? highest : std::max(sampleRate / 24576.0f, fc);
    const float w = fc * (6.2831853f / sampleRate);
    const float q = w * w;
    // Polynomials in w squared stand in for sin and cos.
    const float sine =
        w * (1.0f + q * (-0.166667f + q * (0.00833333f + q * (-1.98409e-4f + q * (2.7526e-6f + q * -2.39e-8f)))));
    const float cosine =
        1.0f + q * (-0.499923f + q * (0.0416666f + q * (-0.00138884f + q * (2.47609e-5f + q * -2.605e-7f))));
    // The damping factor of 0.91 corresponds to a Q of about 0.55.
    const float alpha = 0.91f * sine;
    LowPass lp;
    lp.b0 = (1.0f - cosine) / (2.0f * (1.0f + alpha));
    lp.b1 = (1.0f - cosine) / (1.0f + alpha);
    lp.a1 = 2.0f * cosine / (1.0f + alpha);
    lp.a2 = -(1.0f - alpha) / (1.0f + alpha);
    return lp;
}

// Frames of a time in milliseconds, rounded. A negative, NaN or huge time (a damaged preset)
// clamps instead of overflowing the conversion.
static std::uint32_t framesOf(float ms, double sr) noexcept
{
    const double n = ms * 0.001 * sr + 0.5;
    if (!(n > 0.0))
        return 0;
    return n >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

// Must be called again after Initialize, which puts neutral values into the kPro coefficients, and
// whenever the sample rate changes. Coefficients of the models not chosen keep their old values,
// so a change of model has to come through here.
void BEffectCompressor::SetCompressor(float threshold, float ratio, float attack, float release,
                                      std::int32_t model, bool stereoLink) noexcept {
    m_values.threshold = threshold;
    m_values.ratio = ratio;
    m_values.attack = attack;
    m_values.release = release;
    m_values.model = model;
    m_values.stereoLink = stereoLink;
    coefficientsChanged = true;
    // Six dB count as a factor of two: -12 dB becomes 0.25.
    m_threshold = std::exp2(threshold / 6.0f);
    m_model = model;
    m_link = stereoLink;
    const double sr = sampleRate;
    const float x = ratio;
    switch (model) {
    case kClassic: {
        const std::uint32_t nAtk = framesOf(attack, sr);
        const std::uint32_t nRel = framesOf(release, sr);
        // Per-frame factors: over the attack time the envelope's distance to full reduction
        // shrinks to 0.625, and over the release time the trigger falls to one third. A time of
        // zero frames applies the whole factor at once.
        m_clAtk = nAtk == 0 ? 0.625 : std::pow(0.625, 1.0 / nAtk);
        m_clRel = nRel == 0 ? 1.0 / 3.0 : std::pow(1.0 / 3.0, 1.0 / nRel);
        // The gain at full envelope. -24 dB at 1:4 gives 2 to the power -24 * 0.75 / 6 = -3, so
        // 0.125.
        m_clFullGain = std::exp2(threshold * (1.0f - x) / 6.0f);
        break;
    }
    case kEnhanced: {
        // Attacks under 1 ms count as 1 ms, which bounds the step at about 0.052 at 48000 Hz.
        m_enAtk = attack < 1.0f ? static_cast<float>(2513.2 / sr) : static_cast<float>(2513.2 / (sr * attack));
        m_enRel = static_cast<float>(1.0 - 1778.3 / (std::max(50.0f, release) * sr));
        // Nearly 0 at 1:1 (0.001) and 4.998 at 0.04, so the switch to the constant 5 makes no
        // audible step.
        const float q = x < 0.04f ? 5.0f : 1.0f / (x + 0.13f) - 0.884f;
        // A longer attack drives the curve harder: the last factor is 1 at 1 ms and about 1.67 at
        // 10 ms. The floor under the threshold limits its reciprocal to 2500.
        m_enDrive = static_cast<float>((1.0 / std::max(0.0004f, m_threshold)) * q *
                                       (1.0 + 2.0 * std::log(static_cast<double>(attack)) / 6.9077601432800293));
        break;
    }
    case kPro: {
        const float atk = std::clamp(attack, 0.1f, 10.0f);
        // The attack sets the cutoff of the filter that smooths the reduction: 0.1 ms gives 10000
        // Hz, 10 ms gives 100 Hz.
        m_prFilter = ProLowPass(1000.0f / atk, sampleRate);
        const float rel = std::clamp(release, 10.0f, 1000.0f);
        // ln 2 over the release in frames, so the distance to a lower level roughly halves in each
        // release time. The minimum of one frame keeps the factor below 1.
        m_prRelease = 0.693147f / std::max(1.0f, rel * 0.001f * sampleRate);
        m_prThresholdDb = 6.0f * std::log2(m_threshold);
        m_prSlope = 1.0f - x;
        // Gives back about two thirds of the reduction a 0 dB level would get: -24 dB at 1:4
        // yields 11.99 dB.
        m_prMakeUp = -0.666f * m_prSlope * m_prThresholdDb;
        m_prTotalMakeUp = m_prMakeUp;
        break;
    }
    default:
        break;
    }
}

void BEffectCompressor::Initialize(float rate) {
    BEffectPassThrough::Initialize(rate);
    Reset();
    initializePro();
}

// Puts the look-ahead model into the state of a level exactly at the threshold. Slope and make-up
// of zero mean a gain of 1 until SetCompressor supplies real ones.
void BEffectCompressor::initializePro() noexcept {
    m_prGainReduction = 0.0f;
    std::fill(std::begin(m_prPos), std::end(m_prPos), 0);
    m_prOver = 0.0f;
    for (auto& ring : m_prRings)
        std::fill(std::begin(ring), std::end(ring), 0.0f);
    m_prHold = PeakHold{};
    m_prSlope = m_prMakeUp = m_prTotalMakeUp = 0.0f;
    m_prRelease = 0.693147f;
    m_prFilter = ProLowPass(sampleRate / 2.125f, sampleRate);
    // The knee's output for a level exactly at the threshold.
    constexpr float kAtThreshold = 1.5000061f;
    m_prReleased = kAtThreshold;
    m_prU1 = kAtThreshold;
    m_prY1 = m_prFilter.b0 * kAtThreshold + 1e-18f;
    m_prU2 = m_prY2 = 1e-18f;
}

// Clears the running state of classic and enhanced and the readout. The rings, peak hold and
// filter memory of kPro are set up in initializePro instead.
void BEffectCompressor::Reset() {
    BEffectPassThrough::Reset();
    std::fill(std::begin(m_clTrig), std::end(m_clTrig), 0.0);
    std::fill(std::begin(m_clEnv), std::end(m_clEnv), 0.0);
    std::fill(std::begin(m_enS), std::end(m_enS), 0.0f);
    std::fill(std::begin(m_enM), std::end(m_enM), 0.0f);
    std::fill(std::begin(m_enP), std::end(m_enP), 0.0f);
    std::fill(std::begin(m_gain), std::end(m_gain), 0.0f);
    std::fill(std::begin(readOutSmoothing), std::end(readOutSmoothing), 0.0f);
}

// Takes over settings and derived coefficients, not envelopes, rings or filter memory, so the
// reduction in progress runs on. The coefficients hold for the source's sample rate and aren't
// recomputed here.
void BEffectCompressor::CopyCoefficients(BSoundObj* from) {
    const BEffectCompressor* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    m_values = other->m_values;
    m_link = other->m_link;
    m_model = other->m_model;
    m_clAtk = other->m_clAtk;
    m_clRel = other->m_clRel;
    m_threshold = other->m_threshold;
    m_clFullGain = other->m_clFullGain;
    m_enAtk = other->m_enAtk;
    m_enRel = other->m_enRel;
    m_enDrive = other->m_enDrive;
    m_prFilter = other->m_prFilter;
    m_prRelease = other->m_prRelease;
    m_prThresholdDb = other->m_prThresholdDb;
    m_prMakeUp = other->m_prMakeUp;
    m_prTotalMakeUp = other->m_prTotalMakeUp;
    m_prSlope = other->m_prSlope;
}

namespace {
// The channels' average into `mono` (the linked detector of classic and enhanced).
void averageInto(float* mono, float* const* in, int channels, int start, int count) noexcept {
    // Missing inputs still count in the divisor: one present input out of two contributes at half
    // level.
    const float scale = 1.0f / static_cast<float>(channels);
    for (int i = start; i < start + count; ++i)
        mono[i] = 0.0f;
    for (int c = 0; c < channels; ++c) {
        const float* src = in[c];
        if (src == nullptr)
            continue;
        for (int i = start; i < start + count; ++i)
            mono[i] += src[i];
    }
    for (int i = start; i < start + count; ++i)
        mono[i] *= scale;
}
} // namespace

void BEffectCompressor::processClassic(BProcessData& data, int channels, int start, int count) noexcept {
    // The last scratch channel holds the linked detector; the effect writes only `channels` < 16
    // of them when linked, and a 16-channel link uses its own average in place (read before write).
    float* mono = data.scratch[BProcessData::kNumScratchChannels - 1];
    const bool linked = m_link && channels >= 2;
    if (linked)
        averageInto(mono, srcBuf, channels, start, count);
    const double T = m_threshold;
    const double a = m_clAtk, r = m_clRel, g0 = m_clFullGain;
    for (int c = 0; c < channels; ++c) {
        const float* in = srcBuf[c];
        const float* d = linked ? mono : in;
        float* out = data.scratch[c];
        double f = m_clTrig[c], h = m_clEnv[c];
        float gain = m_gain[c];
        for (int i = start; i < start + count; ++i) {
            const float x = in != nullptr ? in[i] : 0.0f;
            const double dv = d != nullptr ? std::fabs(static_cast<double>(d[i])) : 0.0;
            // While the level stays above the threshold the trigger decays from 1 and is set back
            // once it falls below 0.985; under the threshold it just decays.
            if (dv > T && f < 0.985)
                f = 1.0;
            else
                f *= r;
            if (f > h) {
                // Attack: the envelope closes in on 1 but may not pass the trigger. Otherwise it
                // follows the trigger down, which is the release.
                h = 1.0 - (1.0 - h) * a;
                if (h >= f)
                    h = f;
            } else {
                h = f;
            }
            // If the signal drops before the attack is complete, the trigger is pulled down to
            // just above the envelope, so the release starts from the level reached. An envelope
            // of 0.2 and a trigger of 0.9 give a trigger of 0.218.
            if (f < 0.97 && (h + 1.0) / (f + 1.0) < 0.985)
                f = (h + 1.0) / 0.985 - 1.0;
            // Blends from 1 to the full gain: an envelope of 0.5 with a full gain of 0.125 gives
            // 0.5625.
            gain = static_cast<float>(1.0 - h * (1.0 - g0));
            out[i] = x * gain;
        }
        m_clTrig[c] = f;
        m_clEnv[c] = h;
        m_gain[c] = gain;
    }
}

namespace {
// Piecewise linear curve that flattens as the level rises. Neighbouring segments meet at their
// limits (both give 0.23 at 0.5), and the tests must run from the highest limit down because the
// first match returns.
float enhancedCurve(float v) noexcept {
    if (v > 12.449f) return 0.198195f * v + 0.832671f;
    if (v > 8.449f) return 0.215f * v + 0.623465f;
    if (v > 5.621f) return 0.23338f * v + 0.468168f;
    if (v > 3.621f) return 0.26f * v + 0.31854f;
    if (v > 2.207f) return 0.29703f * v + 0.184456f;
    if (v > 1.207f) return 0.34f * v + 0.08962f;
    if (v > 0.5f) return 0.381895f * v + 0.0390524f;
    return 0.46f * v;
}
} // namespace

void BEffectCompressor::processEnhanced(BProcessData& data, int channels, int start, int count) noexcept {
    float* mono = data.scratch[BProcessData::kNumScratchChannels - 1];
    const bool linked = m_link && channels >= 2;
    if (linked)
        averageInto(mono, srcBuf, channels, start, count);
    const float T = m_threshold, ka = m_enAtk, r1 = m_enRel, D = m_enDrive;
    for (int c = 0; c < channels; ++c) {
        const float* in = srcBuf[c];
        const float* d = linked ? mono : in;
        float* out = data.scratch[c];
        float s = m_enS[c], m = m_enM[c], p = m_enP[c];
        float gain = m_gain[c];
        for (int i = start; i < start + count; ++i) {
            const float x = in != nullptr ? in[i] : 0.0f;
            const float e = (d != nullptr ? std::fabs(d[i]) : 0.0f) - T;
            const float g = e < 0.0f ? 0.0f : enhancedCurve(e * D);
            // Damped second-order low-pass: s is the speed and m the smoothed level, which settles
            // at g. The tiny constant keeps m away from denormal numbers in silence.
            s = s + ka * (g - (1.8f * s + m));
            m = m + ka * s + 1e-12f;
            // Rises with m at once and falls no faster than the release factor allows.
            p = std::max(m, r1 * p);
            // At a threshold of 0.25, 1:4 and a 1 ms attack the drive is 6.99; a steady detector
            // level of 0.5 then gives a curve value of 0.684 and a gain of 0.594.
            gain = 1.0f / (1.0f + p);
            out[i] = x * gain;
        }
        m_enS[c] = s;
        m_enM[c] = m;
        m_enP[c] = p;
        m_gain[c] = gain;
    }
}

void BEffectCompressor::processPro(BProcessData& data, int channels) noexcept {
    const int frames = std::clamp(blockSize, 0, EngineConfig::kMaxBlockFrames);
    // Three passes: the look-ahead rings and the linked detector per channel, the gain per sample
    // (the only serial part), then the gain applied per channel.
    float peaks[EngineConfig::kMaxBlockFrames];
    float gains[EngineConfig::kMaxBlockFrames];
    const int pos0 = m_prPos[0]; // every channel's ring advances together
    std::fill(peaks, peaks + frames, 0.0f);
    for (int c = 0; c < channels; ++c) {
        const float* in = srcBuf[c];
        float* out = data.scratch[c];
        float* ring = m_prRings[c];
        int pos = pos0;
        for (int i = 0; i < frames; ++i) {
            pos = (pos + 1) & (kRing - 1);
            const float x = in != nullptr ? in[i] : 0.0f;
            // Reads the oldest frame before overwriting it, which delays the audio by kRing
            // frames. The peaks come from the undelayed input, so the gain moves ahead of the
            // sound.
            out[i] = ring[pos];
            ring[pos] = x;
        }
        if (in != nullptr)
            for (int i = 0; i < frames; ++i)
                peaks[i] = std::max(peaks[i], std::fabs(in[i]));
    }
    if (channels > 0)
        std::fill(m_prPos, m_prPos + channels, (pos0 + frames) & (kRing - 1));

    const LowPass lp = m_prFilter;
    const float rho = m_prRelease, slope = m_prSlope, makeUp = m_prTotalMakeUp, thresholdDb = m_prThresholdDb;
    // The peak hold and the release filter are serial; the level in dB before them and the gain
    // after them are worked out per sample in passes of their own, which the compiler vectorises.
    float over = m_prOver;
    for (int i = 0; i < frames; ++i)
        peaks[i] = m_prHold.Push(peaks[i]);
    if (channels > 0) {
        // Level in dB relative to the threshold. The floor keeps silence from reaching the
        // logarithm as zero.
        for (int i = 0; i < frames; ++i)
            peaks[i] = 6.02053f * FastLog2(std::max(peaks[i], 1e-12f)) - thresholdDb;
        if (frames > 0)
            over = peaks[frames - 1];
    } else {
        // Without channels the last level is held, so the release and filter states keep running.
        std::fill(peaks, peaks + frames, over);
    }
    for (int i = 0; i < frames; ++i) {
        // Soft knee from 6 dB below to 6 dB above the threshold: -6 gives 0, 0 gives 1.5, 6 gives
        // 6, and beyond that the excess passes unchanged.
        const float u = std::max(0.0f, peaks[i] + 6.0f) * 0.166667f;
        const float v = std::min(u, 2.0f) * 0.25f;
        peaks[i] = 6.0f * (u - 4.0f * (v - v * v));
    }
    float W = m_prReleased, u1 = m_prU1, u2 = m_prU2, y1 = m_prY1, y2 = m_prY2;
    float reduction = m_prGainReduction;
    for (int i = 0; i < frames; ++i) {
        const float z = peaks[i];
        // A higher level is taken at once and left to the low-pass to smooth; a lower one is
        // approached at the release rate.
        const float released = z - W > 0.0f ? z : W + (z - W) * rho;
        W = released + 1e-18f;
        const float y = lp.b0 * released + lp.b1 * u1 + lp.b0 * u2 + lp.a1 * y1 + lp.a2 * y2;
        // The older sample moves on before the newer one replaces it. The tiny offsets keep the
        // filter out of denormal range.
        u2 = u1 + 1e-18f;
        u1 = released + 1e-18f;
        y2 = y1 + 1e-18f;
        y1 = y + 1e-18f;
        reduction = -slope * y;
        // The factor turns dB into powers of two. 12 dB over at 1:4 is -9 dB, plus 11.99 dB
        // make-up gives 2.99 dB, or a gain of about 1.41.
        gains[i] = (makeUp + reduction) * 0.166096f;
    }
    for (int i = 0; i < frames; ++i)
        gains[i] = FastExp2(gains[i]);
    m_prOver = over;
    m_prReleased = W;
    m_prU1 = u1;
    m_prU2 = u2;
    m_prY1 = y1;
    m_prY2 = y2;
    m_prGainReduction = reduction;

    for (int c = 0; c < channels; ++c) {
        float* out = data.scratch[c];
        for (int i = 0; i < frames; ++i)
            out[i] *= gains[i];
    }
    if (frames > 0)
        std::fill(std::begin(m_gain), std::end(m_gain), gains[frames - 1]);
}

void BEffectCompressor::Process(BProcessData& data, bool replace) { ProcessFrame(data, replace); }

// Unmodulated: the common frame hands over the whole block at once.
void BEffectCompressor::FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept {
    (void)replace;
    const int channels = EffectChannelsIn();
    switch (m_model) {
    case kClassic: processClassic(data, channels, offset, frames); break;
    case kEnhanced: processEnhanced(data, channels, offset, frames); break;
    // Takes no range: it works on the block from its first frame.
    case kPro: processPro(data, channels); break;
    default: break;
    }
    // Channels without an input of their own (and every channel of an unknown model) stay silent
    // rather than passing what the scratch channels last held.
    const int outChannels = std::min<int>(EffectChannelsOut(), BProcessData::kNumScratchChannels);
    // Relies on the model constants being consecutive. Has to follow the rendering, since with 16
    // outputs the last scratch channel may still hold the linked detector.
    for (int c = (m_model >= kClassic && m_model <= kPro) ? channels : 0; c < outChannels; ++c)
        std::fill(data.scratch[c] + offset, data.scratch[c] + offset + frames, 0.0f);
}

// Maps the reduction to 0..1, where 20 dB or more is 1; a settled gain of 0.5 reads about 0.30.
// The smoothing advances per call, not per unit of time, so its speed depends on how often this is
// polled.
float BEffectCompressor::getGainReduction(int channel) noexcept {
    if (channel < 0 || channel >= kChannels)
        return 0.0f;
    const float g = m_gain[channel];
    for (float& v : readOutSmoothing)
        v = 0.8f * v + 0.2f * g;
    return std::fabs(std::max(20.0f * std::log10(readOutSmoothing[channel]), -20.0f)) / 20.0f;
}
