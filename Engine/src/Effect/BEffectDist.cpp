/*
 * Distorts audio in three stages that FrameRender runs in order on each chunk: a waveshaper, a
 * damping filter and a high-pass that removes DC. The shaper reads the source buffers and writes
 * the scratch channels, where the two filters then work in place. The high-pass coefficients
 * depend on the sample rate alone, so Initialize designs them and must run again when the rate
 * changes. The high-pass history carries over from chunk to chunk; Initialize and Reset clear it.
 */
#include "Engine/Effect/BEffectDist.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

void BEffectDist::DampingFilter::SetDamping(float cutoff, float resonance) {
    // The targets unclamped, as the block gives them: the setters of the modulatable filter
    // would limit them to 0..1.
    cutoffUnity = cutoff;
    qUnity = resonance;
    SetFilterInt(cutoff, resonance);
    // The smoothed values take the targets at once, so both pairs agree after this call.
    smoothCutoffUnity = cutoff;
    smoothQUnity = resonance;
}

// The filter is designed at once, so that an application before Initialize has a prototype.
BEffectDist::BEffectDist() noexcept { m_damping.Initialize(sampleRate); }

void BEffectDist::Initialize(float rate) {
    BEffectPassThrough::Initialize(rate);
    m_damping.Initialize(rate);
    m_dc = DesignDC(rate);
    // Each row holds x[n-1], x[n-2], y[n-1], y[n-2] of one channel; a history built with other
    // coefficients would not fit the new ones.
    std::memset(m_dcState, 0, sizeof m_dcState);
}

// Clears the filter memories but keeps m_dc, which stays valid as long as the rate does.
void BEffectDist::Reset() {
    BEffectPassThrough::Reset();
    BEffectBase::Reset();
    m_damping.Reset();
    std::memset(m_dcState, 0, sizeof m_dcState);
}

// Takes over the settings, not the running state: m_dc and m_dcState stay this object's own, since
// they belong to its rate and its audio.
void BEffectDist::CopyCoefficients(BSoundObj* from) {
    const BEffectDist* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    // With a modulation buffer attached, drive comes from FrameControlStep, and a copy here would
    // overwrite the modulated value.
    if (modDrive == nullptr)
        drive = other->drive;
    type = other->type;
    m_damping.CopyCoefficients(const_cast<DampingFilter*>(&other->m_damping));
}

namespace {
// The series keeps the design identical wherever it is computed.
double seriesCos(double x) noexcept {
    // Taylor series up to x^6. DesignDC calls it near 0.5, where the first dropped term, x^8 /
    // 40320, is about 1e-7.
    if (std::fabs(x) < 1e-4)
        return 1.0;
    const double x2 = x * x;
    return 1.0 - x2 / 2.0 + x2 * x2 / 24.0 - x2 * x2 * x2 / 720.0;
}
} // namespace

// The low-pass-to-high-pass transformation of a fixed prototype section (feed-forward
// 0.14410497, 0.28820994, 0.14410497; feedback 0.67749089, -0.25391075), moved to 15 Hz and
// normalised to unity gain at the Nyquist frequency.
BEffectDist::DCCoefficients BEffectDist::DesignDC(float rate) noexcept {
    const double fs = rate > 0.0f ? rate : 44100.0;
    const double w = 15.0 / (fs * 0.5) * (std::numbers::pi / 2.0) * 0.99713317384107;
    // m is the coefficient of the all-pass substitution. At audio rates w is tiny, so m lies just
    // above -1.
    const double m = -seriesCos(w + 0.5) / seriesCos(w - 0.5);
    const double r = 1.0 / (1.0 + 0.6774908900260925 * m + 0.25391075015068054 * m * m);
    const double t = (-m * m - 0.6774908900260925 * m - 0.25391075015068054) * r;
    const double u = (0.5078215003013611 * m + 0.6774908900260925 * m * m + 2.0 * m + 0.6774908900260925) * r;
    const double mm = (m - 1.0) * (m - 1.0);
    const double b0 = 0.1441049724817276 * mm * r;
    const double b1 = 0.2882099449634552 * mm * r;
    // At Nyquist z^-1 is -1, which makes the denominator 1 - (t + u) and the numerator b0 + b1 +
    // b0; n scales their ratio to 1.
    const double n = (1.0 - (t + u)) / (b0 + b1 + b0);
    DCCoefficients c;
    c.b0 = static_cast<float>(b0 * n);
    // The sign flip puts a double zero at 0 Hz: b1 is twice b0, so b0 - b1 + b0 is 0 and a
    // constant input dies out.
    c.b1 = static_cast<float>(-b1 * n);
    c.b2 = static_cast<float>(b0 * n);
    // The feedback terms are stored negated, so FrameRender adds them.
    c.c1 = static_cast<float>(-u);
    c.c2 = static_cast<float>(t);
    return c;
}

void BEffectDist::shape(const float* in, float* out, int frames) const noexcept {
    const float e = drive;
    if (type == 0) {
        const float dg = 0.75f - e;
        const float di = 1.0f - e;
        // g and i blend the shaped negative and positive halves into the dry signal. g climbs from
        // 0 at drive 0 to 1 at 0.75, i from 0 at 0.25 to 1 at drive 1; drive 0.5 gives about 0.89
        // and 0.56, and drive 0 leaves the input unchanged.
        const float g = e <= 0.75f ? (0.5625f - dg * dg) * 1.7777778f : 1.0f;
        const float i = e >= 0.25f ? (0.5625f - di * di) * 1.7777778f : 0.0f;
        const float o = 1.5f * e + 1.0f;
        for (int f = 0; f < frames; ++f) {
            const float m = in[f];
            if (m < 0.0f) {
                const float h = std::clamp((o - m) * m / (m * m - (o - 1.0f) * m + 1.0f), -1.0f, 1.0f);
                out[f] = (1.0f - g) * m + h * h * h * g;
            } else {
                // An input of 1 gives exactly 1, and -1 gives -1 in the other branch. At drive 1
                // an input of 0.5 makes h 0.75 and the output about 0.984, while -0.5 comes out at
                // about -0.42; this asymmetry creates the DC that the high-pass takes out.
                const float h = std::clamp((o + m) * m / ((o - 1.0f) * m + m * m + 1.0f), -1.0f, 1.0f);
                const float k = 1.0f - h;
                out[f] = (1.0f - i) * m + (1.0f - k * k * k) * i;
            }
        }
        return;
    }
    // Drive 0 gives hk = 2^-12, s = 1 and p = 1, so nothing changes; drive 1 gives hk = 2^-4, s =
    // 2^-8 and p = 5. Over that range fdb + 12 stays between -60 and -12, so p is finite and
    // positive.
    const float fdb = 48.0f * e - 72.0f;
    const float hk = std::exp2(fdb / 6.0f);
    const float s = 0.000244140625f / hk;
    const float p = -60.0f / (fdb + 12.0f);
    const float pInv = 1.0f / p;
    for (int f = 0; f < frames; ++f) {
        const float m = in[f];
        if (m >= -0.25f && m < 0.0f) {
            // Power curve with a linear piece next to zero. The pieces meet at -m = hk, where both
            // give 2^-12, and at -0.25 the curve joins the untouched signal.
            const float g = -m < hk ? -m * s : 0.25f * std::pow(-4.0f * m, p);
            out[f] = m * (1.0f - e) - g * e;
        } else if (m >= 0.0f && m < 0.25f) {
            // The inverse of the negative side's curve: it lifts quiet samples where the other
            // lowers them. Its pieces meet at 2^-12, where both give hk.
            const float v = m <= 0.000244140625f ? m / s : 0.25f * std::pow(4.0f * m, pInv);
            out[f] = v * e + m * (1.0f - e);
        } else {
            out[f] = m;
        }
    }
}

bool BEffectDist::GetHasSignal() const {
    if (BEffectBase::GetHasSignal() || m_damping.GetHasSignal())
        return true;
    // The high-pass rings on after the input stops, so the effect counts as active until its
    // history falls to 2^-20, about -120 dB.
    for (const auto& st : m_dcState)
        for (float v : st)
            if (std::fabs(v) > 1.0f / 1048576.0f)
                return true;
    return false;
}

void BEffectDist::Process(BProcessData& data, bool replace) {
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
}

void BEffectDist::FrameControlStep(int step) noexcept {
    // The modulation system's buffers hold one value per step of the longest block.
    step = std::clamp(step, 0, EngineConfig::kMaxBlockFrames / kControlStepFrames - 1);
    if (modDrive[step] >= 0.0f)
        drive = modDrive[step];
    coefficientsChanged = true;
}

void BEffectDist::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept {
    // The cap bounds the channel index into the per-channel history m_dcState.
    const int channels = std::min(EffectChannelsIn(), kStateChannels);
    for (int c = 0; c < channels; ++c) {
        float* out = data.ScratchChannel(c) + offset;
        if (const float* in = srcBuf[c])
            shape(in + offset, out, frames);
        else
            std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    // The damping filter runs in place on the shaped chunk.
    m_damping.SetBlockSize(frames);
    m_damping.SetNumChannelsIn(channels);
    m_damping.SetNumChannelsOut(channels);
    for (int c = 0; c < channels; ++c) {
        m_damping.SetSourceBuffer(data.ScratchChannel(c) + offset, c);
        m_damping.SetDestBuffer(data.ScratchChannel(c) + offset, c);
    }
    m_damping.Process(data, true);
    const DCCoefficients k = m_dc;
    for (int c = 0; c < channels; ++c) {
        float* io = data.ScratchChannel(c) + offset;
        // The history is kept in locals during the loop and written back after it, so the next
        // chunk continues without a jump.
        float x1 = m_dcState[c][0], x2 = m_dcState[c][1], y1 = m_dcState[c][2], y2 = m_dcState[c][3];
        for (int f = 0; f < frames; ++f) {
            const float x = io[f];
            const float y = k.b0 * x + k.b1 * x1 + k.b2 * x2 + k.c1 * y1 + k.c2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            io[f] = y;
        }
        m_dcState[c][0] = x1;
        m_dcState[c][1] = x2;
        m_dcState[c][2] = y1;
        m_dcState[c][3] = y2;
    }
}
