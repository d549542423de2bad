/*
 * Filters up to kMaxEQChannels channels through a cascade of one to three second-order sections,
 * one per band. ProcessX cuts a block into runs with constant coefficients and calls refresh
 * between them to read modulation, advance glides and redesign the bands. ProcessBands filters one
 * run: it collects the active bands into a chain and sends it down a four-lane or a scalar path,
 * both working on the same per-channel state in the bands. Parameters reach a band as targets,
 * while its current values trail behind them until Reset or a pending parametersChanged makes the
 * two equal.
 */
#include "Engine/Filter/BEQ.h"

#include "Core/BSIMDFeatures.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/EngineCore/EngineConfig.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// Runs shorter than this take the scalar path in ProcessBands even where SSE is present.
constexpr int kSimdMinFrames = 32;

// One frame through a chain of L bands, state in locals. The sum order is fixed (no FMA, no
// reassociation) so that the scalar and four-lane loops give the same samples.
template <int L>
void scalarRun(const float* src, float* dst, int count, bool write, BEQBand* const* bands, int channel)
{
    // The band count is a template argument, so callers map their run-time link count to an
    // instantiation. src may equal dst, because src[n] is read before dst[n] is written.
    BZCoef2Pole<float> k[L];
    BEQBand::State s[L];
    for (int b = 0; b < L; ++b) {
        k[b] = bands[b]->coef;
        s[b] = bands[b]->state[channel];
    }
    for (int n = 0; n < count; ++n) {
        float x = src[n];
        for (int b = 0; b < L; ++b) {
            // The feedback terms are added, so c1 and c2 already carry the negated sign of the
            // denominator coefficients, as BEQBand::SetBandInt stores them.
            const float y = (((k[b].b0 * x + k[b].b1 * s[b].x1) + k[b].b2 * s[b].x2) + k[b].c1 * s[b].y1) +
                            k[b].c2 * s[b].y2;
            s[b].x2 = s[b].x1;
            s[b].x1 = x;
            s[b].y2 = s[b].y1;
            s[b].y1 = y;
            x = y;
        }
        // With write the result replaces the destination; without it the result is mixed onto what
        // is there.
        dst[n] = write ? x : dst[n] + x;
    }
    // The next run picks up from this history; without the write-back the signal would jump at
    // each run boundary.
    for (int b = 0; b < L; ++b)
        bands[b]->state[channel] = s[b];
}

#if defined(__SSE__)
// One band applied to four channels at once, one channel per lane. The coefficients are the same
// in the four lanes, while the histories differ.
struct LaneSection {
    __m128 b0, b1, b2, c1, c2;
    __m128 x1, x2, y1, y2;

    __m128 step(__m128 x) noexcept
    {
        // Keeps the additions in the order scalarRun uses; regrouping them would change the
        // rounding and make the output depend on the path taken.
        const __m128 y = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1)), _mm_mul_ps(b2, x2)),
                       _mm_mul_ps(c1, y1)),
            _mm_mul_ps(c2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The interleaved frames (lane j = channel firstChannel + j) through a chain of L bands, in place.
template <int L>
void laneRun(float* aux, int count, BEQBand* const* bands, int firstChannel, int channels)
{
    LaneSection sec[L];
    for (int b = 0; b < L; ++b) {
        const BEQBand& band = *bands[b];
        // Zeroed so that lanes past `channels` start from a defined history; with 2 channels,
        // lanes 2 and 3 compute along but are not stored back below.
        alignas(16) float lanes[4][4] = {};
        for (int j = 0; j < channels; ++j) {
            const BEQBand::State& st = band.state[firstChannel + j];
            lanes[0][j] = st.x1;
            lanes[1][j] = st.x2;
            lanes[2][j] = st.y1;
            lanes[3][j] = st.y2;
        }
        sec[b] = {_mm_set1_ps(band.coef.b0), _mm_set1_ps(band.coef.b1), _mm_set1_ps(band.coef.b2),
                  _mm_set1_ps(band.coef.c1), _mm_set1_ps(band.coef.c2), _mm_load_ps(lanes[0]),
                  _mm_load_ps(lanes[1]),     _mm_load_ps(lanes[2]),     _mm_load_ps(lanes[3])};
    }
    int n = 0;
    if constexpr (L == 1) {
        // Two frames per pass: the second frame's loads overlap the first frame's arithmetic.
        for (; n + 1 < count; n += 2) {
            // The aligned loads and stores need aux to lie on a 16-byte boundary, and each frame
            // takes four floats whatever the channel count.
            const __m128 y0 = sec[0].step(_mm_load_ps(aux + 4 * n));
            _mm_store_ps(aux + 4 * n, y0);
            const __m128 y1 = sec[0].step(_mm_load_ps(aux + 4 * n + 4));
            _mm_store_ps(aux + 4 * n + 4, y1);
        }
    }
    // Takes the whole run for two or three bands, and the odd frame for a single band: 33 frames
    // are 16 passes of two above and one here.
    for (; n < count; ++n) {
        __m128 x = _mm_load_ps(aux + 4 * n);
        for (int b = 0; b < L; ++b)
            x = sec[b].step(x);
        _mm_store_ps(aux + 4 * n, x);
    }
    for (int b = 0; b < L; ++b) {
        alignas(16) float lanes[4][4];
        _mm_store_ps(lanes[0], sec[b].x1);
        _mm_store_ps(lanes[1], sec[b].x2);
        _mm_store_ps(lanes[2], sec[b].y1);
        _mm_store_ps(lanes[3], sec[b].y2);
        for (int j = 0; j < channels; ++j)
            bands[b]->state[firstChannel + j] = {lanes[0][j], lanes[1][j], lanes[2][j], lanes[3][j]};
    }
}
#endif

// Rejects an empty run and one that would reach past the block buffers; the filter functions
// return without touching anything in that case.
bool validRange(int first, int count) noexcept
{
    return first >= 0 && count > 0 && first + count <= EngineConfig::kMaxBlockFrames;
}

} // namespace

// Bounds the channel loops, so a negative or too large numChannelsIn cannot index past
// kMaxEQChannels.
template <int N>
int BFilterBase_MEQ<N>::channelCount() const noexcept
{
    return std::clamp(numChannelsIn, 0, kMaxEQChannels);
}

template <int N>
bool BFilterBase_MEQ<N>::anyModulated() const noexcept
{
    for (const BEQBand& band : m_bands)
        if (band.IsModulated())
            return true;
    return false;
}

// A slot set to no data counts as constant too, because BEQBand::SetModulation marks it so.
// ProcessX uses this to skip control steps for inputs that do not move.
template <int N>
bool BFilterBase_MEQ<N>::allModConstant() const noexcept
{
    for (const BEQBand& band : m_bands)
        for (bool constant : band.modConst)
            if (!constant)
                return false;
    return true;
}

template <int N>
void BFilterBase_MEQ<N>::Initialize(float rate)
{
    BFilterBase::Initialize(rate);
    Reset();
    // Copied after the base call, as the bands divide by the rate the base has settled on and not
    // by the argument.
    for (BEQBand& band : m_bands)
        band.sampleRate = sampleRate;
}

template <int N>
void BFilterBase_MEQ<N>::UpdateSampleRate(float rate)
{
    // The base keeps its rate for one that is not positive, and the bands follow it, so a band
    // never divides by a rate of 0.
    BFilterBase::UpdateSampleRate(rate);
    for (BEQBand& band : m_bands)
        band.sampleRate = sampleRate;
}

template <int N>
void BFilterBase_MEQ<N>::CopyCoefficients(BSoundObj* from)
{
    BFilterBase::CopyCoefficients(from);
    // The types must match exactly: the band count is part of the type, so this also makes the
    // cast and the loop over N bands valid.
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    auto* other = static_cast<BFilterBase_MEQ*>(from);
    for (int b = 0; b < N; ++b)
        m_bands[b].CopyCoefficients(&other->m_bands[b]);
}

// Ends glides by jumping to the targets and clears the histories. The raised parametersChanged
// makes the next ProcessX redesign the bands, and the countdown of 0 makes a control step due at
// once if one is needed.
template <int N>
void BFilterBase_MEQ<N>::Reset()
{
    BFilterBase::Reset();
    parametersChanged = true;
    updateCountdown = 0;
    hasSignal = false;
    for (BEQBand& band : m_bands) {
        band.freqCurrent = band.freqTarget;
        band.gainCurrent = band.gainTarget;
        band.ClearState();
    }
}

// A band goes on ringing after its input stops, so the filter reports signal as long as one of the
// histories still holds some.
template <int N>
bool BFilterBase_MEQ<N>::GetHasSignal() const
{
    if (BFilterBase::GetHasSignal())
        return true;
    const int channels = channelCount();
    for (const BEQBand& band : m_bands)
        for (int c = 0; c < channels; ++c) {
            const BEQBand::State& s = band.state[c];
            const float values[4] = {s.x1, s.y1, s.x2, s.y2};
            if (HistoryHasSignal(values, 4))
                return true;
        }
    return false;
}

// Moves the targets but leaves freqCurrent and gainCurrent alone, so a caller that wants no glide
// has to set those itself, as ProcessX does. An index out of range is ignored.
template <int N>
void BFilterBase_MEQ<N>::SetBand(int band, float hz, float octaves, float dB)
{
    if (band < 0 || band >= N)
        return;
    BEQBand& b = m_bands[band];
    const float freq = BEQBand::HzToUnity(hz);
    const float gain = BEQBand::DBToUnity(dB);
    b.SetBandInt(freq, BEQBand::OctavesToUnity(octaves), gain,
                 BEQBand::kSetFreq | BEQBand::kSetBandwidth | BEQBand::kSetGain);
    // BEQBand::FreqRoundTrip repeats this conversion and clamp, and ProcessX compares its result
    // with == against freqTarget, so the two have to stay identical.
    b.freqTarget = std::clamp(freq, 0.0f, 1.0f);
    b.gainTarget = gain;
}

// Performs one control step. `index` counts the steps since the start of the block, so a
// modulation buffer holds one value per control step, not one per frame.
template <int N>
void BFilterBase_MEQ<N>::refresh(int index)
{
    for (BEQBand& band : m_bands) {
        unsigned char flags = 0;
        float freq = 0.0f, bw = 0.0f, gain = 0.0f;
        if (const float* mod = band.modData[BEQBand::kModFreq]) {
            // Target and current move together, so a modulated frequency takes effect without a
            // glide.
            freq = mod[index];
            band.freqTarget = freq;
            band.freqCurrent = freq;
            flags |= BEQBand::kSetFreq;
        }
        if (const float* mod = band.modData[BEQBand::kModBandwidth]) {
            // Bandwidth has no current value and does not glide; without an input its flag stays
            // clear and SetBandInt keeps the stored one.
            bw = mod[index];
            band.bandwidth = bw;
            flags |= BEQBand::kSetBandwidth;
        }
        if (const float* mod = band.modData[BEQBand::kModGain]) {
            gain = mod[index];
            band.gainTarget = gain; // the current value keeps gliding underneath
            flags |= BEQBand::kSetGain;
        }
        // Covers the fraction kGlideFactor of the distance left, so the steps shrink as the target
        // nears. IsGliding ends this within a small epsilon, since the target itself is only
        // approached.
        if (band.IsGliding()) {
            band.freqCurrent += (band.freqTarget - band.freqCurrent) * kGlideFactor;
            band.gainCurrent += (band.gainTarget - band.gainCurrent) * kGlideFactor;
        }
        // Without an input the glided value drives the design. The flag is set even when nothing
        // glides, which then redesigns from the same value.
        if (band.modData[BEQBand::kModFreq] == nullptr) {
            freq = band.freqCurrent;
            flags |= BEQBand::kSetFreq;
        }
        if (band.modData[BEQBand::kModGain] == nullptr) {
            gain = band.gainCurrent;
            flags |= BEQBand::kSetGain;
        }
        band.SetBandInt(freq, bw, gain, flags);
    }
}

// Splits the block so that coefficients change only at control steps. If kControlStep were 8, a
// block of 20 frames entered with a countdown of 4 would run 4 frames, refresh(0), 8 frames,
// refresh(1), 8 frames. The countdown is then 0 with no frames left, so the next block begins with
// its own refresh(0).
template <int N>
void BFilterBase_MEQ<N>::ProcessX(BProcessData& data, bool write)
{
    smoothing = false;
    bool firstPass = false;
    if (parametersChanged) {
        // Constant inputs would otherwise count as steady and never be read; this sends the loop
        // past the steady exit once, so that a due control step can fetch them.
        firstPass = anyModulated();
        for (int b = 0; b < N; ++b) {
            BEQBand& band = m_bands[b];
            float freq = band.freqTarget;
            // The conversion to Hz and back is approximate, so SetBand may store a slightly
            // different target. If the target is merely the round trip of the remembered value,
            // the remembered one is used again; otherwise repeated resets could let the frequency
            // creep. A negative origin means none is held.
            if (band.freqResetOrigin >= 0.0f && BEQBand::FreqRoundTrip(band.freqResetOrigin) == freq)
                freq = band.freqResetOrigin;
            band.freqResetOrigin = freq;
            SetBand(b, BEQBand::UnityToHz(freq), BEQBand::UnityToOctaves(band.bandwidth),
                    BEQBand::UnityToDB(band.gainTarget));
            // Closes the gap SetBand leaves between current and target, so a pending change takes
            // effect here without a glide.
            band.freqCurrent = band.freqTarget;
            band.gainCurrent = band.gainTarget;
        }
        parametersChanged = false;
    }

    int remaining = blockSize;
    int offset = 0;
    int readIndex = 0;
    while (remaining > 0) {
        // Judged anew in each pass: a glide that ends inside the block lets the rest of it go
        // through in one run.
        const bool unsteady = anyModulated() && !allModConstant();
        bool gliding = false;
        for (const BEQBand& band : m_bands)
            gliding = gliding || band.IsGliding();
        if (gliding)
            smoothing = true;
        // Nothing will change the coefficients before the block ends, so no more control steps are
        // needed.
        if (!gliding && !firstPass && !unsteady) {
            ProcessInt(data, offset, remaining, write);
            return;
        }
        // The countdown never goes below 0 here; a foreign negative value must not grow the block.
        const int n = std::clamp(updateCountdown, 0, remaining);
        if (n >= 1) {
            ProcessInt(data, offset, n, write);
            offset += n;
            remaining -= n;
            updateCountdown -= n;
        }
        // Modulation reads, glide steps and redesigns happen together, once per control step.
        if (remaining >= 1 && updateCountdown <= 0) {
            // Not reached when the block is used up, which leaves a due step to the next block and
            // its fresh modulation values.
            updateCountdown = kControlStep;
            refresh(readIndex++);
        }
        firstPass = false;
    }
}

// Looks at the bands of the chain but clears every band of the channel, as one band's output is
// the next one's history. A NaN would otherwise return through the feedback terms for good. It
// runs after filtering, so it protects the following run and leaves the samples just written as
// they are.
template <int N>
void BFilterBase_MEQ<N>::ClearRunawayStates(const int* chain, int links) noexcept
{
    const int channels = channelCount();
    for (int c = 0; c < channels; ++c) {
        bool runaway = false;
        for (int k = 0; k < links && !runaway; ++k) {
            const BEQBand::State& s = m_bands[chain[k]].state[c];
            // Written so that a NaN counts as runaway.
            runaway = !(std::fabs(s.x1) <= kStateLimit && std::fabs(s.x2) <= kStateLimit &&
                        std::fabs(s.y1) <= kStateLimit && std::fabs(s.y2) <= kStateLimit);
        }
        if (runaway)
            for (BEQBand& band : m_bands)
                band.state[c] = {};
    }
}

template <int N>
void BFilterBase_MEQ<N>::ProcessBands(BProcessData& data, int first, int count, bool write)
{
    if (!validRange(first, count))
        return;
    // Bands that are not active are left out: with bands 0 and 2 active the chain is {0, 2} and
    // the two-band path runs. The order of the bands is kept.
    int chain[N];
    int links = 0;
    for (int b = 0; b < N; ++b)
        if (m_bands[b].IsActive())
            chain[links++] = b;
    const int channels = channelCount();

    if (links == 0) {
        for (int c = 0; c < channels; ++c) {
            const float* src = srcBuf[c];
            float* dst = dstBuf[c];
            if (src != nullptr && dst != nullptr && src != dst)
                std::copy(src + first, src + first + count, dst + first);
        }
        return;
    }

    if (count >= kSimdMinFrames && BSIMDFeatures::ssePresent) {
        // Channels go in groups of up to four, one per lane: 6 channels make a group of 4 at
        // channel 0 and one of 2 at channel 4.
        for (int c = 0; c < channels; c += 4) {
            const int group = std::min(4, channels - c);
            if (links == 1)
                Process1Band_SSE(data, first, count, write, c, group, chain[0]);
            // The multi-band functions carry a requires clause on N, so the calls must be
            // discarded at compile time for smaller filters; a plain if would not compile.
            if constexpr (N >= 2)
                if (links == 2)
                    Process2Band_SSE(data, first, count, write, c, group, chain[0], chain[1]);
            if constexpr (N >= 3)
                if (links == 3)
                    Process3Band_SSE(data, first, count, write, c, group, chain[0], chain[1], chain[2]);
        }
        ClearRunawayStates(chain, links);
        return;
    }

    if (links == 1) {
        // A single pointer serves as the one-element band array scalarRun expects.
        BEQBand* band = &m_bands[chain[0]];
        for (int c = 0; c < channels; ++c)
            if (srcBuf[c] != nullptr && dstBuf[c] != nullptr)
                scalarRun<1>(srcBuf[c] + first, dstBuf[c] + first, count, write, &band, c);
    }
    if constexpr (N >= 2)
        if (links == 2)
            Process2Band_sca(data.threadIndex, first, count, write, 0, chain[0], chain[1]);
    if constexpr (N >= 3)
        if (links == 3)
            Process3Band_sca(data.threadIndex, first, count, write, 0, chain[0], chain[1], chain[2]);
    ClearRunawayStates(chain, links);
}

// Filters from firstChannel up to the last channel, skipping those without a source or
// destination. It does not check the chain's indices; the Process..._sca functions do that before
// calling.
template <int N>
void BFilterBase_MEQ<N>::scalarChain(int first, int count, bool write, int firstChannel, const int* chain, int links)
{
    if (!validRange(first, count) || firstChannel < 0)
        return;
    BEQBand* bands[N];
    for (int k = 0; k < links; ++k)
        bands[k] = &m_bands[chain[k]];
    for (int c = firstChannel; c < channelCount(); ++c) {
        const float* src = srcBuf[c];
        float* dst = dstBuf[c];
        if (src == nullptr || dst == nullptr)
            continue;
        if (links == 1)
            scalarRun<1>(src + first, dst + first, count, write, bands, c);
        if constexpr (N >= 2)
            if (links == 2)
                scalarRun<2>(src + first, dst + first, count, write, bands, c);
        if constexpr (N >= 3)
            if (links == 3)
                scalarRun<3>(src + first, dst + first, count, write, bands, c);
    }
}

// Filters one group of at most four channels, the width of a lane vector. Unlike scalarChain it
// checks the band indices itself, as its callers pass them on unchecked.
template <int N>
void BFilterBase_MEQ<N>::simdChain(BProcessData& data, int first, int count, bool write, int firstChannel,
                                   int channels, const int* chain, int links)
{
    if (!validRange(first, count) || channels < 1 || channels > 4 || firstChannel < 0 ||
        firstChannel + channels > kMaxEQChannels)
        return;
    for (int k = 0; k < links; ++k)
        if (chain[k] < 0 || chain[k] >= N)
            return;
#if defined(__SSE__)
    BEQBand* bands[N];
    for (int k = 0; k < links; ++k)
        bands[k] = &m_bands[chain[k]];
    // The group is interleaved into the aux buffer, filtered there in place and spread out again,
    // so `write` matters only in the last step. The copies take the count before the first frame.
    CopySrcToAuxBuf_SSE(data, firstChannel, channels, count, first);
    if (links == 1)
        laneRun<1>(data.auxInterleave, count, bands, firstChannel, channels);
    if constexpr (N >= 2)
        if (links == 2)
            laneRun<2>(data.auxInterleave, count, bands, firstChannel, channels);
    if constexpr (N >= 3)
        if (links == 3)
            laneRun<3>(data.auxInterleave, count, bands, firstChannel, channels);
    CopyAuxToDestBuf_SSE(data, firstChannel, channels, count, first, write);
#else
    (void)data;
    BEQBand* bands[N];
    for (int k = 0; k < links; ++k)
        bands[k] = &m_bands[chain[k]];
    // Without SSE the same group goes through the scalar loop channel by channel, so callers need
    // no case of their own.
    for (int c = firstChannel; c < firstChannel + channels; ++c) {
        if (srcBuf[c] == nullptr || dstBuf[c] == nullptr)
            continue;
        if (links == 1)
            scalarRun<1>(srcBuf[c] + first, dstBuf[c] + first, count, write, bands, c);
        if constexpr (N >= 2)
            if (links == 2)
                scalarRun<2>(srcBuf[c] + first, dstBuf[c] + first, count, write, bands, c);
        if constexpr (N >= 3)
            if (links == 3)
                scalarRun<3>(srcBuf[c] + first, dstBuf[c] + first, count, write, bands, c);
    }
#endif
}

template <int N>
void BFilterBase_MEQ<N>::Process1Band_SSE(BProcessData& data, int first, int count, bool write, int firstChannel,
                                          int channels, int band)
{
    const int chain[1] = {band};
    simdChain(data, first, count, write, firstChannel, channels, chain, 1);
}

template <int N>
void BFilterBase_MEQ<N>::Process2Band_SSE(BProcessData& data, int first, int count, bool write, int firstChannel,
                                          int channels, int band0, int band1)
    requires(N >= 2)
{
    const int chain[2] = {band0, band1};
    simdChain(data, first, count, write, firstChannel, channels, chain, 2);
}

template <int N>
void BFilterBase_MEQ<N>::Process3Band_SSE(BProcessData& data, int first, int count, bool write, int firstChannel,
                                          int channels, int band0, int band1, int band2)
    requires(N >= 3)
{
    const int chain[3] = {band0, band1, band2};
    simdChain(data, first, count, write, firstChannel, channels, chain, 3);
}

template <int N>
void BFilterBase_MEQ<N>::Process2Band_sca(int, int first, int count, bool write, int firstChannel, int band0,
                                          int band1)
    requires(N >= 2)
{
    if (band0 < 0 || band0 >= N || band1 < 0 || band1 >= N)
        return;
    const int chain[2] = {band0, band1};
    scalarChain(first, count, write, firstChannel, chain, 2);
}

template <int N>
void BFilterBase_MEQ<N>::Process3Band_sca(int, int first, int count, bool write, int firstChannel, int band0,
                                          int band1, int band2)
    requires(N >= 3)
{
    if (band0 < 0 || band0 >= N || band1 < 0 || band1 >= N || band2 < 0 || band2 >= N)
        return;
    const int chain[3] = {band0, band1, band2};
    scalarChain(first, count, write, firstChannel, chain, 3);
}

// Reads the coefficients in force now, so during a glide it shows the momentary curve. It takes in
// every band, active or not.
template <int N>
void BFilterBase_MEQ<N>::MagnitudeResponse(double* out, int count) const
{
    if (out == nullptr || count <= 0)
        return;
    // Two delays per band: two bands give order 4 and 5 coefficients in each polynomial.
    constexpr int order = 2 * N;
    double num[order + 1] = {};
    double den[order + 1] = {};
    if constexpr (N == 1) {
        const BZCoef2Pole<float>& k = m_bands[0].coef;
        num[0] = k.b0;
        num[1] = k.b1;
        num[2] = k.b2;
        den[1] = k.c1;
        den[2] = k.c2;
    } else {
        BZCoef2Pole<float> sections[N];
        for (int b = 0; b < N; ++b)
            sections[b] = m_bands[b].coef;
        ConvoluteCoefs(sections, order, num, den);
    }
    BFilterBase::GetMagnitudeResponse(num, den, order, out, count, 1.0f, true, true);
}

// The member definitions live in this source file, so other band counts would not link without a
// line here. ProcessBands also handles chains of at most three links, so a larger N needs more
// than a new instantiation.
template class BFilterBase_MEQ<1>;
template class BFilterBase_MEQ<2>;
template class BFilterBase_MEQ<3>;
