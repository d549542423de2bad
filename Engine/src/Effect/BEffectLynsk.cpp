/*
 * Distortion pedal whose filters and clipper run as four SIMD lanes per frame. SetLynsk turns the
 * controls into filter coefficients, which apply at once, and into gain targets, which m_toolbox
 * ramps towards. SetSampleRate derives both again from the stored m_values. FrameControlStep
 * advances the ramps; FrameRender passes the channels, or one mono mix, through renderChannel and
 * then stores the gains reached.
 */
#include "Engine/Effect/BEffectLynsk.h"

#include "Effect/BDistortionPedalShaper.h"
#include "Effect/BEffectSettingsCopy.h"

#include "Engine/Voice/BProcessData.h"
#include "dsp/ExpTable.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using OV::AB::ExpTable;

// Hz of MIDI note n and the factor of g dB, both read from the exponential table.
float note(float n) noexcept { return ExpTable::lookup(1381.8816 + 5.0 * static_cast<double>(n)); }
// 60 table units make one doubling: 12 semitones times 5, or 6.02 dB times 9.966. Index 1200 is a
// factor of 1, hence 0 dB.
float dB(float g) noexcept { return ExpTable::lookup(1200.0 + 9.96578407 * static_cast<double>(g)); }

constexpr float kStageBias = 0.5f;
constexpr float kStageGain = 0.247693405f;
// The state-variable loop is stable while f*f + 2*r*f stays below 4; with the damping of 0.46 from
// Initialize this cap gives about 2.56.
constexpr float kTrebleCap = 1.20390475f;
constexpr float kDryMix = 0.1f;

// The input of a channel without a source buffer.
alignas(16) const float kSilence[EngineConfig::kMaxBlockFrames] = {};

} // namespace

void BEffectLynsk::SetLynsk(float volume, float distortion, float filter, float bass, float balls, float treble,
                            float tone, bool mono) noexcept
{
    coefficientsChanged = true;
    m_values.mono = mono;
    m_values.volume = volume;
    // Subtracting 0.01, the factor of -40 dB, and rescaling makes volume 0 silent, while volume 1
    // gives 0.451849.
    m_v = (dB(40.0f * volume - 40.0f) - 0.01f) * 1.010101f * 0.451849f;
    m_values.filter = filter;
    m_values.bass = bass;
    m_values.balls = balls;
    m_values.treble = treble;
    m_values.tone = tone;
    setParamDistortion(distortion);
    designFilter();
    designBass();
    // Gain of a lane that is added to lane 2, hence the minus 1: balls 0.5 is 0 dB and adds
    // nothing, 1 is +40 dB and adds 99 times. setVolumeTargets reads it next.
    m_b1 = dB(80.0f * balls - 40.0f) - 1.0f;
    setVolumeTargets();
    designBalls();
    designTreble();
    m_toneBase = 24.0f * tone + 128.0f;
    // setParamDistortion has already run designTone, but with the previous m_toneBase, so it runs
    // again here.
    designTone();
}

void BEffectLynsk::setParamDistortion(float d) noexcept
{
    m_values.distortion = d;
    m_dRoot = std::sqrt(d > 0.0f ? (d < 1.0f ? d : 1.0f) : 0.0f); // not-a-number as 0
    // Stays 0 up to a distortion of about 0.16 and reaches 0.65 at 1. That lowers the damping
    // m_r[1] from 2 to 0.7, so more distortion makes the tone filter more resonant.
    m_bPrime = std::max(0.0f, 1.08f * m_dRoot - 0.43f);
    m_r[1] = 2.0f - 2.0f * m_bPrime;
    // Lower damping leaves room for a higher coefficient before the filter loses stability: the
    // cap rises from 0.7352 to about 1.108.
    m_toneCap = (m_bPrime + 1.3075f) * 0.293f * m_bPrime + 0.7352f;
    designTone();
    // A band-pass with damping r peaks at 1/r, which the factor m_r[1] levels out. At distortion 0
    // the bracket is 0, leaving the clipper just the undriven signal.
    m_toolbox.targets[kDriveGain] = m_r[1] * (dB(60.0f * m_dRoot) - 1.0f) * m_toolbox.targets[kTableGain];
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
}

// At filter 0 the note is 135, near 19.9 kHz; at 48000 Hz the coefficient then hits the cap of 1
// and the low-pass passes its input unchanged. At 1 the note is 75.
void BEffectLynsk::designFilter() noexcept { m_f[2] = std::min(1.0f, m_x * note(135.0f - 60.0f * m_values.filter)); }

void BEffectLynsk::designBass() noexcept
{
    // The cube gives the low cutoffs more of the control's travel: bass 0 lands near note 115, 0.5
    // near 10 and 1 at -5.
    const float k = (1.0f - m_values.bass) * 4.93f;
    m_p[1] = std::min(1.0f, m_x * note(k * k * k - 5.0f));
}

void BEffectLynsk::designBalls() noexcept
{
    // Above 0.5 the corner falls a semitone for each dB of boost in m_b1, from note 43 down to 3.
    m_f[3] = std::min(1.0f, m_x * note(43.0f - std::max(0.0f, 80.0f * m_values.balls - 40.0f)));
}

void BEffectLynsk::designTreble() noexcept
{
    m_f[0] = std::min(kTrebleCap, m_x * note(60.0f * m_values.treble + 70.0f));
}

void BEffectLynsk::designTone() noexcept { m_f[1] = std::min(m_toneCap, m_x * note(m_toneBase - 67.0f * m_dRoot)); }

void BEffectLynsk::setVolumeTargets() noexcept
{
    m_toolbox.targets[kVolume] = m_v;
    m_toolbox.targets[kBallsGain] = m_v * m_b1;
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
}

void BEffectLynsk::Initialize(float rate)
{
    m_toolbox = Toolbox{};
    m_table.setupTable(true, kStageBias, kStageGain, 0.0f, true);
    // Has to be set before SetSampleRate, because setParamDistortion multiplies the drive target
    // by this value.
    m_toolbox.targets[kTableGain] = m_toolbox.current[kTableGain] = m_table.m_fInputGain;
    // A zero coefficient keeps lane 0's pole at 0, so the input reaches the treble filter without
    // a high-pass.
    m_p[0] = 0.0f;
    m_r[0] = 0.46f;
    m_r[1] = m_r[2] = m_r[3] = 1.0f;
    SetSampleRate(rate);
    BSoundObj::UpdateSampleRate(rate);
    Reset();
}

void BEffectLynsk::SetSampleRate(float rate) noexcept
{
    const float fs = rate > 0.0f ? rate : 44100.0f;
    // A ramp lasts about 0.08 s in whole periods of 128 frames: at 48000 Hz that is 30 periods, or
    // 3840 frames.
    const int periods = std::max(1, static_cast<int>(4.0f * fs * 0.02f / 128.0f + 0.5f));
    m_toolbox.rampSteps = periods;
    m_toolbox.stepFactor = 1.0f / static_cast<float>(periods * 128);
    m_x = 6.283f / fs;
    m_p[2] = std::min(1.0f, m_x * note(-2.0f));
    m_p[3] = std::min(1.0f, m_x * note(0.0f));
    designBass();
    designTreble();
    setParamDistortion(m_values.distortion);
    designFilter();
    designBalls();
    setVolumeTargets();
}

void BEffectLynsk::UpdateSampleRate(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    SetSampleRate(rate);
}

void BEffectLynsk::Reset()
{
    BEffectPassThrough::Reset();
    BEffectBase::Reset();
    m_toolbox.jumpToTargets();
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
    std::memset(static_cast<void*>(m_state), 0, sizeof m_state);
}

void BEffectLynsk::CopyCoefficients(BSoundObj* from)
{
    const BEffectLynsk* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    // The current gains are not copied, so this object glides to the new targets, while the filter
    // coefficients below switch at once and fit the source's sample rate.
    for (int i = 0; i < Toolbox::kLanes; ++i)
        m_toolbox.targets[i] = other->m_toolbox.targets[i];
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
    m_values = other->m_values;
    m_x = other->m_x;
    m_dRoot = other->m_dRoot;
    m_bPrime = other->m_bPrime;
    m_toneBase = other->m_toneBase;
    m_toneCap = other->m_toneCap;
    m_v = other->m_v;
    m_b1 = other->m_b1;
    std::memcpy(m_p, other->m_p, sizeof m_p);
    std::memcpy(m_f, other->m_f, sizeof m_f);
    std::memcpy(m_r, other->m_r, sizeof m_r);
}

void BEffectLynsk::SetHasSignal(bool on)
{
    // A report of signal refills the tail, which FrameRender counts down once the input has
    // stopped.
    if (on)
        m_tail = kTailFrames;
    hasSignal = on;
}

void BEffectLynsk::Process(BProcessData& data, bool replace)
{
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
}

void BEffectLynsk::FrameControlStep(int) noexcept { m_toolbox.onControlRate(); }

// Lanes per frame: 0 the treble state-variable low-pass of 2 x input; 1 the bass high-pass of
// lane 0's low-pass plus 0.2 x input, then the tone band-pass; 2 and 3 the DC-blocked clipper
// output through the filter and balls low-passes. Lanes 1 and 2 take the previous frame's
// output of the lane before them.
void BEffectLynsk::renderChannel(ChannelState& st, const float* in, float* out, int frames,
                                 float* cur) const noexcept
{
    pedalshaper::Bounds bounds;
    bounds.from(m_table);
    const OV::DSP::AmpTables::Segment* segments = m_table.m_aSegments;
    const __m128 p = _mm_load_ps(m_p);
    const __m128 fc = _mm_load_ps(m_f);
    const __m128 r = _mm_load_ps(m_r);
    // Confines the second integrator to lanes 0 and 1; with low held at its cleared 0, lanes 2 and
    // 3 work as one-pole low-passes.
    const __m128 svf = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
    const __m128 inc = _mm_load_ps(m_toolbox.increments);
    __m128 g = _mm_loadu_ps(cur);
    __m128 next = _mm_load_ps(st.next);
    __m128 pole = _mm_load_ps(st.pole);
    __m128 band = _mm_load_ps(st.band);
    __m128 low = _mm_load_ps(st.low);
    for (int f = 0; f < frames; ++f) {
        const float u0 = 2.0f * in[f];
        const __m128 u = _mm_move_ss(next, _mm_set_ss(u0));
        const __m128 e = _mm_sub_ps(u, pole);
        pole = _mm_add_ps(pole, _mm_mul_ps(p, e));
        // Lane 3 takes lane 2's DC-blocked signal, so both low-passes filter the same input.
        const __m128 ein = _mm_shuffle_ps(e, e, _MM_SHUFFLE(2, 2, 1, 0));
        band = _mm_add_ps(band, _mm_mul_ps(fc, _mm_sub_ps(_mm_sub_ps(ein, low), _mm_mul_ps(r, band))));
        low = _mm_add_ps(low, _mm_and_ps(svf, _mm_mul_ps(fc, band)));
        // (L0 e1, L1 band1, L2 band2, L3 band3), summed in pairs: stage input and output.
        const __m128 m = _mm_mul_ps(g, _mm_move_ss(band, _mm_shuffle_ps(e, e, _MM_SHUFFLE(1, 1, 1, 1))));
        const __m128 sums = _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
        // This comes from the clipper sample of the previous frame, which itself used lane 0 from
        // the frame before, so the clipped sound trails the input by two frames.
        _mm_store_ss(out + f, _mm_movehl_ps(sums, sums));
        const float dec = pedalshaper::shape(st.shaper, segments, bounds, _mm_cvtss_f32(sums));
        const float lane1 = _mm_cvtss_f32(low) + kDryMix * u0;
        next = _mm_setr_ps(0.0f, lane1, dec, dec);
        g = _mm_add_ps(g, inc);
    }
    _mm_storeu_ps(cur, g);
    _mm_store_ps(st.next, next);
    _mm_store_ps(st.pole, pole);
    _mm_store_ps(st.band, band);
    _mm_store_ps(st.low, low);
}

void BEffectLynsk::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept
{
    const int numIn = EffectChannelsIn();
    const int numOut = EffectChannelsOut();
    const auto source = [&](int c) { return srcBuf[c] != nullptr ? srcBuf[c] + offset : kSilence + offset; };
    alignas(16) float start[Toolbox::kLanes];
    std::memcpy(start, m_toolbox.current, sizeof start);
    alignas(16) float cur[Toolbox::kLanes];
    std::memcpy(cur, start, sizeof cur);
    // Chunks end at the control steps, so at most one step long, except in a block of the
    // longest size entered mid-step; the mono mix is built a step at a time.
    if (m_values.mono) {
        float* out = data.ScratchChannel(0) + offset;
        for (int done = 0; done < frames; done += kControlStepFrames) {
            const int n = std::min(kControlStepFrames, frames - done);
            alignas(16) float mix[kControlStepFrames];
            const float* x = mix;
            if (numIn == 1) {
                x = source(0) + done;
            } else {
                const float scale = numIn > 0 ? 1.0f / static_cast<float>(numIn) : 0.0f;
                std::fill(mix, mix + n, 0.0f);
                for (int c = 0; c < numIn; ++c) {
                    const float* s = source(c) + done;
                    for (int i = 0; i < n; ++i)
                        mix[i] += s[i] * scale;
                }
            }
            // cur runs on from chunk to chunk, as they are consecutive parts of one channel.
            renderChannel(m_state[0], x, out + done, n, cur);
        }
        for (int c = 1; c < numOut; ++c)
            std::memcpy(data.ScratchChannel(c) + offset, out, sizeof(float) * static_cast<std::size_t>(frames));
    } else {
        for (int c = 0; c < numIn; ++c) {
            // Rewinding the gains lets the channels ramp alike; the end values of the last one are
            // stored below.
            std::memcpy(cur, start, sizeof cur);
            renderChannel(m_state[c], source(c), data.ScratchChannel(c) + offset, frames, cur);
        }
        if (numIn == 0) {
            // No channel to carry them: the gains move all the same.
            for (int i = 0; i < Toolbox::kLanes; ++i)
                cur[i] += static_cast<float>(frames) * m_toolbox.increments[i];
        }
        for (int c = numIn; c < numOut; ++c)
            std::memset(data.ScratchChannel(c) + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    std::memcpy(m_toolbox.current, cur, sizeof cur);
    if (!hasSignal && !inputDelayPending() && m_tail > 0)
        m_tail -= frames;
}
