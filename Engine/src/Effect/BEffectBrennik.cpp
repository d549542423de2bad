/*
 * Renders a distortion pedal: a mid shelf, low-pass and high-pass filters, a driven clipper and a
 * dark/bright tone blend, with four one-pole filters computed at once in SSE lanes. Setters write
 * filter coefficients directly but gains only as targets, which m_toolbox approaches by per-frame
 * increments. Process hands over to the base's ProcessFrame, which calls FrameControlStep and
 * FrameRender and then mixes the scratch channels out. Initialize has to run before rendering,
 * because it builds the clipper table.
 */
#include "Engine/Effect/BEffectBrennik.h"

#include "Effect/BDistortionPedalShaper.h"
#include "Effect/BEffectSettingsCopy.h"

#include "Engine/Voice/BProcessData.h"
#include "dsp/ExpTable.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

using OV::AB::ExpTable;

// Hz of MIDI note n and the factor of g dB, both read from the exponential table.
float note(float n) noexcept { return ExpTable::lookup(1381.8816 + 5.0 * static_cast<double>(n)); }
// Sixty table units double the result: 1200 reads as 1, 6.02 dB adds 60, and so do the 12
// semitones of 5 units in note().
float dB(float g) noexcept { return ExpTable::lookup(1200.0 + 9.96578407 * static_cast<double>(g)); }

// Without feedback the rest point is 256 x 0.4958 = 126.92, stored as offset 127 and fraction
// -0.08; setupTable subtracts the curve's value there, so zero input gives zero output.
constexpr float kStageBias = 0.4958f;
constexpr float kStageGain = 1.0f;

// The input of a channel without a source buffer.
alignas(16) const float kSilence[EngineConfig::kMaxBlockFrames] = {};

} // namespace

void BEffectBrennik::SetBrennik(float volume, float tone, float drive, float bass, float mid, float treble,
                                bool mono) noexcept
{
    coefficientsChanged = true;
    m_values = Values{volume, tone, drive, bass, mid, treble, mono};
    setGainTargets();
    // Table index steps per unit of signal: drive 0 gives 4 x 56.2 dB, about 2583, and drive 1
    // gives 4 x 82.5 dB, about 53300.
    m_toolbox.targets[kDriveGain] = 4.0f * dB(26.3f * drive * drive + 56.2f);
    // Kept in Hz so that SetSampleRate can redo the mid coefficient at a new rate.
    m_midHz = note(80.0f * mid + 40.0f);
    designBassTreble();
    designMid();
}

void BEffectBrennik::setGainTargets() noexcept
{
    const float level = 0.398f * m_values.volume;
    const float bright = level * m_values.tone * 0.881f;
    m_toolbox.targets[kDarkGain] = (1.0f - m_values.tone) * level;
    m_toolbox.targets[kBrightGain] = bright;
    // The clipper signal plus (t - 1) times its low-pass leaves highs at 1 and takes lows down to
    // t, -17 dB.
    m_toolbox.targets[kShelfGain] = bright * m_tMinus1;
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
}

// Bass 0 to 1 lowers the high-pass corner from about 5920 Hz to 58 Hz, letting more lows into the
// clipper. Treble 1 asks for about 26580 Hz, which at 44100 Hz would be a coefficient of 3.79; the
// cap of 1 makes the low-pass simply follow its input.
void BEffectBrennik::designBassTreble() noexcept
{
    m_c1[0] = std::min(1.0f, m_x * note(114.0f - 80.0f * m_values.bass));
    m_c2[0] = m_c2[1] = std::min(1.0f, m_x * note(40.0f * m_values.treble + 100.0f));
}

void BEffectBrennik::designMid() noexcept { m_c1[2] = std::min(m_midCap, m_midFactor * m_midHz); }

void BEffectBrennik::Initialize(float rate)
{
    // Must precede SetSampleRate, which writes ramp lengths and targets into the toolbox. The
    // drive target is not among them: it comes from SetBrennik or CopyCoefficients.
    m_toolbox = Toolbox{};
    m_table.setupTable(true, kStageBias, kStageGain, 0.0f, true);
    SetSampleRate(rate);
    m_toolbox.jumpToTargets();
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
    BSoundObj::UpdateSampleRate(rate);
    Reset();
}

// m_x has to be set before any coefficient, and m_tMinus1 before setGainTargets. A rate that is
// zero, negative or not a number counts as 44100.
void BEffectBrennik::SetSampleRate(float rate) noexcept
{
    const float fs = rate > 0.0f ? rate : 44100.0f;
    // At 44100 Hz, 3528 / 128 + 0.5 = 28.06 gives 28 periods and a step factor of 1 / 3584.
    const int periods = std::max(1, static_cast<int>(4.0f * fs * 0.02f / 128.0f + 0.5f));
    m_toolbox.rampSteps = periods;
    m_toolbox.stepFactor = 1.0f / static_cast<float>(periods * 128);
    m_x = 6.283f / fs;
    m_c1[1] = std::min(1.0f, m_x * note(20.0f));
    m_c1[3] = std::min(1.0f, m_x * note(0.0f));
    m_c2[2] = std::min(1.0f, m_x * note(63.0f));
    const float l0 = dB(-3.0f);
    const float t = dB(-17.0f);
    // The shelf adds this gain times the high-passed part to its input, so lows stay at 1 and
    // highs end at l0, -3 dB.
    m_toolbox.targets[kMidGain] = l0 - 1.0f;
    m_midFactor = (0.5f * l0 + 0.5f) * m_x;
    m_midCap = std::min(1.5f, 2.0f * l0);
    designMid();
    m_tMinus1 = t - 1.0f;
    m_c2[3] = std::min(t < 1.0f ? 1.0f : 1.5f, m_x * note(77.0f) / (0.5f * t + 0.5f));
    designBassTreble();
    setGainTargets();
}

void BEffectBrennik::UpdateSampleRate(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    SetSampleRate(rate);
}

void BEffectBrennik::Reset()
{
    BEffectPassThrough::Reset();
    BEffectBase::Reset();
    m_toolbox.jumpToTargets();
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
    // Clears the filter states and the oversampler history, so no earlier signal rings on.
    std::memset(static_cast<void*>(m_state), 0, sizeof m_state);
}

void BEffectBrennik::CopyCoefficients(BSoundObj* from)
{
    const BEffectBrennik* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    // Only targets are taken, so the gains move on from this instance's current values.
    // Coefficients switch at once, and filter states stay. The ramp length is not copied either,
    // while m_x is, so both instances need the same sample rate.
    for (int i = 0; i < Toolbox::kLanes; ++i)
        m_toolbox.targets[i] = other->m_toolbox.targets[i];
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
    m_values = other->m_values;
    m_x = other->m_x;
    m_midFactor = other->m_midFactor;
    m_midCap = other->m_midCap;
    m_midHz = other->m_midHz;
    m_tMinus1 = other->m_tMinus1;
    std::memcpy(m_c1, other->m_c1, sizeof m_c1);
    std::memcpy(m_c2, other->m_c2, sizeof m_c2);
}

// Signal rearms the full tail; switching it off leaves the count for FrameRender to run down.
void BEffectBrennik::SetHasSignal(bool on)
{
    if (on)
        m_tail = kTailFrames;
    hasSignal = on;
}

void BEffectBrennik::Process(BProcessData& data, bool replace)
{
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
}

// Runs before the chunk it applies to is rendered, so the increments are ready for renderChannel.
void BEffectBrennik::FrameControlStep(int) noexcept { m_toolbox.onControlRate(); }

// Lanes of the first one-poles: 0 the bass high-pass of the second treble low-pass, 1 the
// 25.96 Hz high-pass of the first treble low-pass, 2 the mid shelf of 2 x input. Lanes of the
// second: 0 and 1 the treble low-passes (the next frame's inputs of lanes 0 and 1), 2 the dark
// and 3 the bright low-pass of the clipper output.
void BEffectBrennik::renderChannel(ChannelState& st, const float* in, float* out, int frames,
                                   float* cur) const noexcept
{
    pedalshaper::Bounds bounds;
    bounds.from(m_table);
    const OV::DSP::AmpTables::Segment* segments = m_table.m_aSegments;
    const __m128 c1 = _mm_load_ps(m_c1);
    const __m128 c2 = _mm_load_ps(m_c2);
    const __m128 incA = _mm_load_ps(m_toolbox.increments);
    const __m128 incB = _mm_load_ps(m_toolbox.increments + 4);
    __m128 gA = _mm_loadu_ps(cur);
    __m128 gB = _mm_loadu_ps(cur + 4);
    __m128 s1 = _mm_load_ps(st.first);
    __m128 s2 = _mm_load_ps(st.second);
    for (int f = 0; f < frames; ++f) {
        // s2 still holds the previous frame's low-passes, so the lanes work as a pipeline: a
        // sample entering lane 2 now reaches the clipper through lane 0 two frames later.
        const __m128 u = _mm_movelh_ps(s2, _mm_set_ss(2.0f * in[f]));
        // Input minus the low-pass state is the high-passed signal; it must be taken before s1
        // moves.
        const __m128 e = _mm_sub_ps(u, s1);
        s1 = _mm_add_ps(s1, _mm_mul_ps(c1, e));
        const __m128 ae = _mm_mul_ps(gA, e);
        const __m128 y = _mm_add_ps(u, ae);
        const float dec = pedalshaper::shape(st.shaper, segments, bounds, _mm_cvtss_f32(ae));
        const __m128 bd = _mm_mul_ps(gB, _mm_set1_ps(dec));
        const __m128 ey = _mm_shuffle_ps(e, y, _MM_SHUFFLE(2, 2, 1, 1));
        // Gathers the inputs of the second filters: e of lane 1, y of lane 2, and the clipper
        // output times gains 2 and 3 of gB.
        const __m128 v = _mm_shuffle_ps(ey, bd, _MM_SHUFFLE(3, 2, 2, 0));
        s2 = _mm_add_ps(s2, _mm_mul_ps(c2, _mm_sub_ps(v, s2)));
        const __m128 hi = _mm_movehl_ps(s2, s2);
        // Output is the direct clipper signal of lane 0 plus the dark and bright low-passes.
        const __m128 o = _mm_add_ss(_mm_add_ss(bd, hi), _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(out + f, o);
        gA = _mm_add_ps(gA, incA);
        gB = _mm_add_ps(gB, incB);
    }
    _mm_storeu_ps(cur, gA);
    _mm_storeu_ps(cur + 4, gB);
    _mm_store_ps(st.first, s1);
    _mm_store_ps(st.second, s2);
}

void BEffectBrennik::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept
{
    const int numIn = EffectChannelsIn();
    const int numOut = EffectChannelsOut();
    // A missing source reads as silence, so its filters still ring out.
    const auto source = [&](int c) { return srcBuf[c] != nullptr ? srcBuf[c] + offset : kSilence + offset; };
    alignas(16) float start[Toolbox::kLanes];
    std::memcpy(start, m_toolbox.current, sizeof start);
    alignas(16) float cur[Toolbox::kLanes];
    std::memcpy(cur, start, sizeof cur);
    if (m_values.mono) {
        // Chunks end at the control steps; the mix is built a step at a time all the same.
        float* out = data.ScratchChannel(0) + offset;
        for (int done = 0; done < frames; done += kControlStepFrames) {
            const int n = std::min(kControlStepFrames, frames - done);
            alignas(16) float mix[kControlStepFrames];
            const float* x = mix;
            if (numIn == 1) {
                x = source(0) + done;
            } else {
                // Averaging keeps the level independent of the channel count; no inputs give a
                // silent mix.
                const float scale = numIn > 0 ? 1.0f / static_cast<float>(numIn) : 0.0f;
                std::fill(mix, mix + n, 0.0f);
                for (int c = 0; c < numIn; ++c) {
                    const float* s = source(c) + done;
                    for (int i = 0; i < n; ++i)
                        mix[i] += s[i] * scale;
                }
            }
            renderChannel(m_state[0], x, out + done, n, cur);
        }
        for (int c = 1; c < numOut; ++c)
            std::memcpy(data.ScratchChannel(c) + offset, out, sizeof(float) * static_cast<std::size_t>(frames));
    } else {
        for (int c = 0; c < numIn; ++c) {
            // Every channel ramps from the same gains; without this the second would start where
            // the first ended.
            std::memcpy(cur, start, sizeof cur);
            renderChannel(m_state[c], source(c), data.ScratchChannel(c) + offset, frames, cur);
        }
        if (numIn == 0) {
            // No channel to carry them: the gains move all the same.
            for (int i = 0; i < Toolbox::kLanes; ++i)
                cur[i] += static_cast<float>(frames) * m_toolbox.increments[i];
        }
        // ProcessFrame mixes out every output channel, so those without an input must not keep old
        // scratch contents.
        for (int c = numIn; c < numOut; ++c)
            std::memset(data.ScratchChannel(c) + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    std::memcpy(m_toolbox.current, cur, sizeof cur);
    // Delayed input still counts as signal. The count may end below zero: 10 left and 32 frames
    // give -22.
    if (!hasSignal && !inputDelayPending() && m_tail > 0)
        m_tail -= frames;
}
