/*
 * Stereo saturation effect: each frame passes an optional two-stage high-pass, a gain that falls
 * as the previous output gets louder, a waveshaper run on four points per input sample, and an
 * optional filter chain before the output gain. Parameter changes store mapped values and smoother
 * targets; processAudio advances the smoother once per frame and works from its current values.
 * Filter coefficients depend on the sample rate, so onSetSampleRate rebuilds them from the stored
 * settings. It has to follow onInit, which replaces the smoother and would discard a ramp time set
 * earlier.
 */
#include "dsp/WarmTube.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace OV::DSP {


namespace {

using V4 = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));

// memcpy makes the load valid at any float alignment, where dereferencing a cast V4 pointer would
// require 16 bytes.
inline V4 load4(const float* p) noexcept
{
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The four oversampled values of one channel, shaped: the interpolation of the history, then
// y = (P - F)((2 - a) a) + F with F = u g, a = min(|F|, 1), P = sign(F) 2^(m log2 |F|), four lanes
// at a time. log2 q ~ e + (1.34625 - 0.346247 t) t from the exponent e and the mantissa 1 + t;
// 2^z (pow2_0p02prec) ~ a cubic in z - i times 2^i, i the nearest integer (ties to even, by the
// 1.5 * 2^23 shift, no library call) held to the normal range so that no exponent wraps.
inline V4 shapeFour(const V4* interp, const float* h, float drive, float m) noexcept
{
    // Each h[i] scales a whole vector of weights, so lane j ends up holding interpolated point j.
    const V4 u = interp[0] * h[0] + interp[1] * h[1] + interp[2] * h[2] + interp[3] * h[3];
    const V4 F = u * drive;
    const V4i fBits = std::bit_cast<V4i>(F);
    const V4i absBits = fBits & 0x7fffffff;
    const V4 aF = std::bit_cast<V4>(absBits);
    const V4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    const V4 a = one < aF ? one : aF;
    // log2 |F|
    const V4 e = __builtin_convertvector(((absBits >> 23) & 0xff) - 127, V4);
    // Forcing the exponent field to 127 leaves the mantissa as a float in [1, 2), so t lies in [0,
    // 1).
    const V4i mantBits = (absBits & 0x007fffff) | 0x3f800000;
    const V4 t = std::bit_cast<V4>(mantBits) - 1.0f;
    const V4 z = m * (e + (1.34625f - 0.346247f * t) * t);
    // 2^z
    const V4 lo = {-126.0f, -126.0f, -126.0f, -126.0f};
    const V4 hi = {127.0f, 127.0f, 127.0f, 127.0f};
    const V4 up = lo < z ? z : lo;
    const V4 held = up < hi ? up : hi;
    constexpr float kShift = 12582912.0f;
    // Near 1.5 * 2^23 adjacent floats are 1 apart, so the addition rounds the fraction away and
    // the subtraction recovers the integer: 2.6 becomes 12582915, then 3. Float reassociation by
    // the compiler would cancel the pair and lose the rounding.
    const V4 fi = (held + kShift) - kShift;
    const V4 r = z - fi;
    // With fi between -126 and 127 the biased exponent stays within 1 to 254, which excludes the
    // encodings for zero, subnormals and infinity.
    const V4i scaleBits = (__builtin_convertvector(fi, V4i) + 127) << 23;
    const V4 mag = (((0.056f * r + 0.242f) * r + 0.693f) * r + 1.0f) * std::bit_cast<V4>(scaleBits);
    const V4i negMag = std::bit_cast<V4i>(mag) ^ static_cast<std::int32_t>(0x80000000u);
    const V4 P = F < 0.0f ? std::bit_cast<V4>(negMag) : mag;
    // The weight (2 - a) a goes from 0 at silence to 1 at |F| = 1, fading from the linear signal
    // to the power curve. F = 0 therefore yields 0, although P is not 0 there because its
    // logarithm is taken as -127.
    return (P - F) * ((2.0f - a) * a) + F;
}

} // namespace

namespace {

constexpr float kTwoPi = 6.2831f;
// Approximately 10^(1/20), so pow(kDbBase, dB) converts decibels to linear gain; 6 gives about
// 1.995.
constexpr float kDbBase = 1.12202f;

// Catmull-Rom weights at 0, 1/4, 1/2 and 3/4 of the way from h[1] to the older h[2]. Each row sums
// to 1, so a constant input passes unchanged, and lane 0 is the newest point.
constexpr float kInterp[4][4] = {
    {0.0f, 1.0f, 0.0f, 0.0f},
    {-0.0703125f, 0.8671875f, 0.2265625f, -0.0234375f},
    {-0.0625f, 0.5625f, 0.5625f, -0.0625f},
    {-0.0234375f, 0.2265625f, 0.8671875f, -0.0703125f},
};
// Fifteen taps symmetric about index 7, padded with a zero to fill four vectors. They sum to 1, so
// decimation keeps the level of a constant signal.
constexpr float kDecim[16] = {-0.005859375f, -0.015625f, -0.017578125f, 0.0f,          0.056640625f, 0.140625f,
                              0.216796875f,  0.25f,      0.216796875f,  0.140625f,     0.056640625f, -0.0f,
                              -0.017578125f, -0.015625f, -0.005859375f, 0.0f};

// Normalised corner w of a design; 0 at a rate that is not positive, so every coefficient stays
// finite.
float cornerW(float sr, float fc) noexcept
{
    if (!(sr > 0.0f))
        return 0.0f;
    // The cap keeps the corner below half the sample rate, so w stays under about 2.96, less than
    // pi. For example, 12000 Hz at 48000 gives w = 1.5708.
    const float limited = std::min(sr / 2.125f, std::max(sr / 24576.0f, fc));
    return limited * kTwoPi / sr;
}

float polySin(float w) noexcept
{
    const float w2 = w * w;
    return w * (1.0f + w2 * (-0.166667f + w2 * (0.00833333f + w2 * (-1.98409e-4f + w2 * (2.7526e-6f + w2 * 2.39e-8f)))));
}

float polyCos(float w) noexcept
{
    const float w2 = w * w;
    return 1.0f + w2 * (-0.499923f + w2 * (0.0416666f + w2 * (-0.00138884f + w2 * (2.47609e-5f - w2 * 2.605e-7f))));
}

// Smoothing step per sample, capped at 1 so a one-pole follower cannot overshoot its input. 24 Hz
// at 48000 gives about 0.00314.
float onePole(float f, float sr) noexcept
{
    return std::min(f * kTwoPi / sr, 1.0f);
}

// One direct-form-II lane on a six-float record; s1/s2 are the lane's states.
inline float df2(const float* c, float x, float& s1, float& s2) noexcept
{
    // c[1] and c[2] are feedback and c[3] to c[5] feedforward, already divided by a0; c[0] takes
    // no part. s2 must take the old s1 before s1 is overwritten.
    const float w = x - c[1] * s1 - c[2] * s2;
    const float y = c[3] * w + c[4] * s1 + c[5] * s2;
    s2 = s1;
    s1 = w;
    return y;
}

} // namespace

// Evaluates the shapeFour curve for an input of 1 and returns the reciprocal, so full scale comes
// out near 1 at any drive. With g = 0.7055 and l = 0.01165, m is about 0.996 and t about 0.971,
// giving 1.03. The result is capped at 10 for small t.
float WarmTube::compensationFor(float g, float l) noexcept
{
    const float h = std::min(1.0f, std::max(0.0f, std::fabs(g)));
    const float m = std::pow(std::fabs(g), static_cast<double>(l) < 0.001 ? 0.001f : l);
    const float t = (m - g) * ((2.0f - h) * h) + g;
    return static_cast<double>(t) < 0.1 ? 10.0f : 1.0f / t;
}

// Second-order low-pass with Q = 1, since alpha is half the sine, and unity gain at DC. The
// section layout is the one df2 reads.
void WarmTube::designLowPass(float* section, float frequency) const noexcept
{
    const float w = cornerW(m_fSampleRate, frequency);
    const float sn = polySin(w);
    const float cs = polyCos(w);
    const float alpha = sn / 2.0f;
    const float a0 = 1.0f + alpha;
    section[0] = a0;
    section[1] = -2.0f * cs / a0;
    section[2] = (1.0f - alpha) / a0;
    section[3] = (1.0f - cs) / 2.0f / a0;
    section[4] = (1.0f - cs) / a0;
    section[5] = (1.0f - cs) / 2.0f / a0;
}

// Low shelf at 80 Hz. A is the square root of the shelf's linear gain, so +12 dB gives A near
// 1.995 and a DC gain near 3.98. At 0 dB the numerator equals the denominator and the section
// passes its input unchanged.
void WarmTube::designLowShelf(float* section, float gainDb) const noexcept
{
    const float w = cornerW(m_fSampleRate, 80.0f);
    const float sn = polySin(w);
    const float cs = polyCos(w);
    const float A = exp10f(0.025f * gainDb);
    const float beta = 2.0f * std::sqrt(A) * sn;
    const float a0 = (A + 1.0f) + (A - 1.0f) * cs + beta;
    section[0] = a0;
    section[1] = -2.0f * ((A - 1.0f) + (A + 1.0f) * cs) / a0;
    section[2] = ((A + 1.0f) + (A - 1.0f) * cs - beta) / a0;
    section[3] = A * ((A + 1.0f) - (A - 1.0f) * cs + beta) / a0;
    section[4] = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cs) / a0;
    section[5] = A * ((A + 1.0f) - (A - 1.0f) * cs - beta) / a0;
}

bool WarmTube::onSetSampleRate(float sampleRate, int controlPeriod)
{
    m_fSampleRate = sampleRate;
    m_Smoother.setRampTime(0.02f, sampleRate, controlPeriod < 1 ? 1 : controlPeriod);
    m_fC12 = onePole(12.0f, sampleRate);
    m_fC24 = onePole(24.0f, sampleRate);
    const float c36 = onePole(36.0f, sampleRate);
    const float c80 = onePole(80.0f, sampleRate);
    // Lanes 0 and 1 are the first high-pass stage for left and right, lanes 2 and 3 the second.
    m_afDcCoef[0] = m_afDcCoef[1] = c36;
    m_afDcCoef[2] = m_afDcCoef[3] = c80;
    designLowPass(m_afLowPass, 12000.0f);
    designLowPass(m_afTone, m_fToneHz);
    designLowShelf(m_afLowShelf, m_fShelfDb);
    return true;
}

bool WarmTube::onInit()
{
    m_Smoother = OV::AB::SmoothingToolbox<8>{};
    m_Smoother.rampSteps = 0;
    m_Smoother.stepFactor = 0.0f;
    designLowPass(m_afLowPass, 12000.0f);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            m_afInterp[j][i] = kInterp[j][i];
    for (int i = 0; i < 16; ++i)
        m_afDecim[i] = kDecim[i];

    // The drive state of parameter 0 = 0.5, without touching the raw parameter fields.
    const float v = 0.5f;
    // Must match the drive mapping in setParameter: 0.5 becomes 0.5825, which is about -3 dB of
    // drive gain.
    m_fDrive = (-0.33f * std::fabs(v) + 1.33f) * v;
    const float g = std::pow(kDbBase, 36.0f * m_fDrive - 24.0f);
    const float l = 0.02f * m_fDrive;
    m_Smoother.targets[kSlotDriveGain] = g;
    m_Smoother.targets[kSlotExponent] = l;
    m_Smoother.targets[kSlotCompensation] = compensationFor(g, l);
    m_fSag = 0.5f;
    m_Smoother.targets[kSlotSag] = 0.5f;
    m_fShelfDb = 0.0f;
    m_Smoother.targets[kSlotShelf] = 0.0f;
    m_fOutputDb = 0.0f;
    designLowShelf(m_afLowShelf, 0.0f);
    m_fToneHz = 9000.0f;
    m_Smoother.targets[kSlotTone] = 9000.0f;
    designLowPass(m_afTone, 9000.0f);
    m_bInputHP = false;
    m_bOutputEQ = false;
    // Current values start at their targets, so the first frames don't ramp up from zero.
    for (int i = 0; i < 8; ++i)
        m_Smoother.current[i] = m_Smoother.targets[i];
    m_Smoother.startFlag = true;
    m_Smoother.state = OV::AB::SmoothingToolbox<8>::kWaiting;
    onReset();
    m_Smoother.targets[kSlotOutput] = m_Smoother.current[kSlotOutput] = 0.5f;
    m_Smoother.increments[kSlotOutput] = 0.0f;
    m_Smoother.targets[kSlotSuspend] = m_Smoother.current[kSlotSuspend] = 1.0f;
    m_Smoother.increments[kSlotSuspend] = 0.0f;
    return true;
}

// Clears signal memory only; parameters, coefficients and smoother values survive.
void WarmTube::onReset()
{
    std::fill(&m_afDcLow[0], &m_afDcLow[0] + 4, 0.0f);
    std::fill(&m_afDcHigh[0], &m_afDcHigh[0] + 4, 0.0f);
    std::fill(&m_afBlocks[0][0][0], &m_afBlocks[0][0][0] + 2 * 4 * 4, 0.0f);
    std::fill(&m_afHistory[0][0], &m_afHistory[0][0] + 2 * 4, 0.0f);
    m_afLastOut[0] = m_afLastOut[1] = 0.0f;
    m_afSagEnv[0] = m_afSagEnv[1] = 0.0f;
    std::fill(&m_afEqState[0][0], &m_afEqState[0][0] + 7 * 4, 0.0f);
}

void WarmTube::onResume()
{
    m_Smoother.setTarget(kSlotSuspend, 0.0f);
}

void WarmTube::onSuspend()
{
    m_Smoother.setTarget(kSlotSuspend, 1.0f);
}

void WarmTube::setParameter(unsigned index, float v)
{
    switch (index) {
    case kDrive: {
        m_fDriveParam = v;
        // Odd-symmetric curve that steepens the response around zero and still maps 1 to 1. The
        // resulting drive gain runs from -24 dB at 0 to +12 dB at 1.
        const float f = (-0.33f * std::fabs(v) + 1.33f) * v;
        m_fDrive = f;
        const float g = std::pow(kDbBase, 36.0f * f - 24.0f);
        const float l = 0.02f * f;
        m_Smoother.targets[kSlotDriveGain] = g;
        m_Smoother.targets[kSlotExponent] = l;
        m_Smoother.targets[kSlotCompensation] = compensationFor(g, l);
        // The output target includes a trim that falls with drive, down to 0.56 at f = 1, so a
        // drive change has to recompute it. The kOutput case applies the same formula.
        m_Smoother.setTarget(kSlotOutput, std::pow(kDbBase, m_fOutputDb) * (1.0f - 0.44f * f * f));
        break;
    }
    case kSag:
        m_fSagParam = m_fSag = v;
        m_Smoother.setTarget(kSlotSag, v);
        break;
    case kInputHP:
        m_fInputHPParam = v;
        // Inverted switch: zero or a negative value enables the filter, a positive one bypasses
        // it. kOutputEQ works the same way.
        m_bInputHP = !(v > 0.0f);
        break;
    case kOutputEQ:
        m_fOutputEQParam = v;
        m_bOutputEQ = !(v > 0.0f);
        break;
    case kShelf:
        m_fShelfParam = v;
        m_fShelfDb = 12.0f * v;
        m_Smoother.setTarget(kSlotShelf, m_fShelfDb);
        // processAudio redesigns only while the slot's increment is nonzero, so this call supplies
        // the coefficients when no ramp runs. The tone case does the same.
        designLowShelf(m_afLowShelf, m_fShelfDb);
        break;
    case kTone:
        m_fToneParam = v;
        m_fToneHz = 5000.0f * v + 9000.0f;
        m_Smoother.setTarget(kSlotTone, m_fToneHz);
        designLowPass(m_afTone, m_fToneHz);
        break;
    case kOutput:
        m_fOutputParam = m_fOutputDb = v;
        m_Smoother.setTarget(kSlotOutput, std::pow(kDbBase, v) * (1.0f - 0.44f * m_fDrive * m_fDrive));
        break;
    default:
        break;
    }
}

// Returns the raw values as they were set, not the mapped ones; an unknown index reads as 0.
float WarmTube::getParameter(unsigned index) const
{
    switch (index) {
    case kDrive:
        return m_fDriveParam;
    case kSag:
        return m_fSagParam;
    case kInputHP:
        return m_fInputHPParam;
    case kOutputEQ:
        return m_fOutputEQParam;
    case kShelf:
        return m_fShelfParam;
    case kTone:
        return m_fToneParam;
    case kOutput:
        return m_fOutputParam;
    default:
        return 0.0f;
    }
}

void WarmTube::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    float* const cur = m_Smoother.current;
    // The interpolation rows by point and the decimation taps by block, as four-lane vectors.
    V4 interp[4];
    // Transposed from kInterp: vector i holds the weight of history sample i for all four points.
    for (int i = 0; i < 4; ++i)
        interp[i] = V4{m_afInterp[0][i], m_afInterp[1][i], m_afInterp[2][i], m_afInterp[3][i]};
    V4 decim[4];
    for (int b = 0; b < 4; ++b)
        decim[b] = load4(m_afDecim + 4 * b);
    for (unsigned n = 0; n < frames; ++n) {
        m_Smoother.advance();
        // Both inputs are read before either output is written, so in and out may share buffers.
        float x[2] = {in[0][n], in[1][n]};

        if (m_Smoother.increments[kSlotTone] != 0.0f)
            designLowPass(m_afTone, cur[kSlotTone]);
        if (m_Smoother.increments[kSlotShelf] != 0.0f)
            designLowShelf(m_afLowShelf, cur[kSlotShelf]);

        if (m_bInputHP) {
            // Stage 2 takes stage 1's output of the previous frame.
            const float lane[4] = {x[0], x[1], m_afDcHigh[0], m_afDcHigh[1]};
            for (int i = 0; i < 4; ++i) {
                // The low part integrates the previous frame's high part, so it must be updated
                // before m_afDcHigh. A constant input is absorbed into it until the high part
                // decays to zero.
                m_afDcLow[i] = m_afDcLow[i] + m_afDcCoef[i] * m_afDcHigh[i];
                m_afDcHigh[i] = lane[i] - m_afDcLow[i];
            }
            x[0] = m_afDcHigh[2];
            x[1] = m_afDcHigh[3];
        }

        float m = cur[kSlotExponent];
        // Same floor as in compensationFor; differing floors would make the compensation miss the
        // curve actually applied.
        if (static_cast<double>(m) < 0.001)
            m = 0.001f;
        const float drive = cur[kSlotDriveGain];
        const float compensation = cur[kSlotCompensation];
        const float sagAmount = cur[kSlotSag];

        for (int c = 0; c < 2; ++c) {
            // Feedback detector: the level of the previous shaped output above 0.1, scaled by the
            // sag amount, feeds an envelope smoothed at 24 Hz.
            const float e = std::max(0.0f, std::fabs(m_afLastOut[c]) - 0.1f) * sagAmount;
            m_afSagEnv[c] += (e - m_afSagEnv[c]) * m_fC24;
            const float s = std::min(2.0f, std::max(-2.0f, m_afSagEnv[c]));
            // With output held at 0.6 and amount 0.5 the envelope settles at 0.25 and the gain at
            // about 0.766. At s = 2 the formula reaches 0 and the floor of 0.1 applies; a negative
            // s raises the gain, up to 2.
            const float gain = std::max(0.1f, 1.0f - (1.0f - 0.25f * std::fabs(s)) * s);
            float* h = m_afHistory[c];
            h[3] = h[2];
            h[2] = h[1];
            h[1] = h[0];
            h[0] = x[c] * gain;

            float (*blocks)[4] = m_afBlocks[c];
            // Moves the three newest blocks one place older. The ranges overlap, so memcpy would
            // be undefined here.
            std::memmove(&blocks[1][0], &blocks[0][0], 3 * 4 * sizeof(float));
            const V4 shaped = shapeFour(interp, h, drive, m);
            std::memcpy(&blocks[0][0], &shaped, sizeof shaped);
            V4 acc = decim[0] * shaped;
            for (int b = 1; b < 4; ++b)
                acc += decim[b] * load4(blocks[b]);
            // Adding the lanes completes the 16-tap filter, evaluated once per frame because only
            // one of four output points is kept.
            const float sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
            x[c] = sum * compensation;
            // Stored after compensation but before the EQ and output gain, so those do not
            // influence the sag.
            m_afLastOut[c] = x[c];
        }

        if (m_bOutputEQ) {
            // Four lanes per stage; the shelf and the DC blocker see their feeders one frame
            // late. Rows: 0/1 stage-1 s1/s2, 2/3 stage-2 s1/s2, 4 stage-1 outputs, 5 stage-2
            // outputs of the previous frame.
            float* s1a = m_afEqState[0];
            float* s2a = m_afEqState[1];
            float* s1b = m_afEqState[2];
            float* s2b = m_afEqState[3];
            float* y1 = m_afEqState[4];
            float* y2 = m_afEqState[5];
            const float lp0 = df2(m_afLowPass, x[0], s1a[0], s2a[0]);
            const float lp1 = df2(m_afLowPass, x[1], s1a[1], s2a[1]);
            const float sh0 = df2(m_afLowShelf, y1[0], s1a[2], s2a[2]);
            const float sh1 = df2(m_afLowShelf, y1[1], s1a[3], s2a[3]);
            // Stored only after the shelf has read the previous values; moving it up would remove
            // the one-frame delay. The y2 store below follows the DC blocker for the same reason.
            y1[0] = lp0;
            y1[1] = lp1;
            const float tn0 = df2(m_afTone, sh0, s1b[0], s2b[0]);
            const float tn1 = df2(m_afTone, sh1, s1b[1], s2b[1]);
            // DC blocker: y = y_prev + c12 w_prev, w = x - y; s1 holds w, s2 holds y.
            for (int c = 0; c < 2; ++c) {
                const float y = m_fC12 * s1b[2 + c] + s2b[2 + c];
                const float w = y2[c] - m_fC12 * s1b[2 + c] - s2b[2 + c];
                s2b[2 + c] = y;
                s1b[2 + c] = w;
                x[c] = w;
            }
            y2[0] = tn0;
            y2[1] = tn1;
        }

        // In place, channel 0 then channel 1: with both channels on one float the gain applies
        // twice, which the channel state relies on.
        out[0][n] = x[0];
        out[1][n] = x[1];
        out[0][n] *= cur[kSlotOutput];
        out[1][n] *= cur[kSlotOutput];
    }
}

} // namespace OV::DSP
