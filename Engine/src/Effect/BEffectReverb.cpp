/*
 * Renders a reverb from delay lines: each channel's pre-delayed input feeds eight damped parallel
 * combs, whose sum runs through four all-passes in series. All lines share one read index, and a
 * line's delay is how far its write position runs ahead of it, so a reset or a new block places
 * the write positions again. The pooled block is sized for channel count and sample rate before
 * Process uses it. Pre-delay survives resets as the distance between two positions, and
 * per-channel markers tell when a tail has faded.
 */
#include "Engine/Effect/BEffectReverb.h"

#include "Core/BPoolMem.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "Engine/Voice/BProcessData.h"
#include "Parameters/BParConversionText.h"
#include "platform/MemoryLock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {

// Lines 0..3 all-passes, 4..11 combs, in milliseconds; each channel adds kSpreadMs per index.
constexpr double kLineMs[12] = {12.607709750566894, 10.0, 7.732426303854876, 5.1020408163265305,
                                25.306122448979593, 26.93877551020408, 28.95691609977324, 30.74829931972789,
                                32.244897959183675, 33.80952380952381, 35.30612244897959, 36.666666666666664};
constexpr float kSpreadMs = 0.52154195011337867f;
// Applied before the eight combs, whose outputs are added without dividing by their number.
constexpr float kInputScale = 0.015f;

} // namespace

float BEffectReverb::NatToUnity_PD(float x) { return expToUnity(x, 0.69314718f, 4.5108595f); }
float BEffectReverb::UnityToNat_PD(float u) { return expFromUnity(u, 0.69314718f, 4.5108595f); }

BEffectReverb::~BEffectReverb() { releaseLines(); }

int BEffectReverb::LineLengthFor(float rate) noexcept
{
    // Doubles the base length for each octave above 48000: 48000 keeps the base, 96000 gives twice
    // and 192000 four times it. The length has to be a power of two, because positions wrap with
    // length - 1 as a bit mask.
    int length = kPreDelaySamples;
    for (float top = 48000.0f; rate > top && length < (1 << 20); top *= 2.0f)
        length *= 2;
    return length;
}

int BEffectReverb::TapDelay(int line, int channel, float rate) noexcept
{
    // The spread accumulates in single precision, as the channel loop adds it.
    float spread = 0.0f;
    for (int c = 0; c < channel; ++c)
        spread += kSpreadMs;
    return static_cast<int>((kLineMs[line] + static_cast<double>(spread)) * static_cast<double>(rate) / 1000.0);
}

void BEffectReverb::releaseLines() noexcept
{
    freeBlock(m_mem, m_bytes, m_locked);
    m_mem = nullptr;
    m_bytes = 0;
    m_locked = false;
    m_channels = 0;
}

void BEffectReverb::freeBlock(float* mem, std::size_t bytes, bool locked) noexcept
{
    if (mem == nullptr)
        return;
    // Unlocking has to come before the block goes back to the pool.
    if (locked)
        platform::unlockMemory(mem, bytes);
    if (BPoolMem::globalPoolMem != nullptr)
        BPoolMem::globalPoolMem->Free(mem);
}

void BEffectReverb::prepareLines(int channels, SyncedThreadingJobManager* manager) noexcept
{
    channels = std::clamp(channels, 0, kMaxChannels);
    const int length = LineLengthFor(sampleRate);
    // Fewer channels at the same length keep the larger block.
    const bool grow = channels > m_channels || length != m_length || (m_mem == nullptr && channels > 0);
    float* mem = nullptr;
    std::size_t bytes = 0;
    bool locked = false;
    if (grow && channels > 0 && BPoolMem::globalPoolMem != nullptr) {
        bytes = sizeof(float) * kNumLines * static_cast<std::size_t>(channels) * length;
        mem = static_cast<float*>(BPoolMem::globalPoolMem->Alloc(bytes));
        if (mem != nullptr) {
            std::memset(mem, 0, bytes);
            // A refusal leaves the memory pageable; the reverb still runs.
            locked = platform::lockMemory(mem, bytes);
        }
    }
    float* old = nullptr;
    std::size_t oldBytes = 0;
    bool oldLocked = false;
    // The new block is allocated and cleared before this job and the old one freed after it, so
    // the job only swaps the block and restarts positions. It captures locals by reference and
    // fills old, so it must have finished before freeBlock runs.
    auto apply = [&] {
        SetNumChannels(channels);
        if (!grow)
            return;
        old = m_mem;
        oldBytes = m_bytes;
        oldLocked = m_locked;
        // Without memory the reverb renders silence rather than touching a missing line.
        m_mem = mem;
        m_bytes = mem != nullptr ? bytes : 0;
        m_locked = locked;
        m_channels = mem != nullptr ? channels : 0;
        if (length != m_length) {
            // Measured with the old mask before m_length changes: read 100 and write 50 mean a
            // wrapped distance of old length - 50.
            const int preDelay = (preDelayWritePos - preDelayReadPos) & (m_length > 0 ? m_length - 1 : kPreDelaySamples - 1);
            m_length = length;
            m_mask = length - 1;
            preDelayReadPos = 0;
            preDelayWritePos = preDelay & m_mask;
        }
        resetTaps();
        m_channelsWithTail = 0;
    };
    RunSyncedJob(manager, apply);
    freeBlock(old, oldBytes, oldLocked);
}

// Puts each write position its delay ahead of the current read index, so a sample written now is
// read that many frames later. preDelayReadPos, sampleRate and m_mask must be final by then.
void BEffectReverb::resetTaps() noexcept
{
    for (int c = 0; c < kMaxChannels; ++c) {
        m_tailMarker[c] = -1;
        std::fill(std::begin(m_comb[c]), std::end(m_comb[c]), 0.0f);
        for (int l = 0; l < 12; ++l)
            m_write[l][c] = (preDelayReadPos + TapDelay(l, c, sampleRate)) & m_mask;
    }
}

void BEffectReverb::Initialize(float rate)
{
    // Set first, because prepareLines derives line length and tap delays from it.
    sampleRate = rate;
    dampingFilter.Initialize(rate);
    // Filter 0 until the block's values arrive: the widest input low-pass.
    dampingFilter.SetFilterFixed(1.0f, 0.0f);
    prepareLines(numChannelsIn, nullptr);
    Reset();
}

void BEffectReverb::Reset()
{
    BEffectBase::Reset();
    dampingFilter.Reset();
    if (m_length == 0) {
        m_length = LineLengthFor(sampleRate);
        m_mask = m_length - 1;
    }
    m_channelsWithTail = 0;
    // The pre-delay keeps its distance to the read index, which restarts at 0.
    const int preDelay = (preDelayWritePos - preDelayReadPos) & m_mask;
    preDelayReadPos = 0;
    preDelayWritePos = preDelay;
    if (m_mem != nullptr)
        std::memset(m_mem, 0, m_bytes);
    resetTaps();
    coefficientsChanged = true;
}

void BEffectReverb::SetNumChannels(int channels)
{
    // Counts only: the lines are sized by PrepareChannels (channels beyond them render silence).
    BEffectBase::SetNumChannels(channels);
    dampingFilter.SetNumChannels(numChannelsIn);
}

void BEffectReverb::PrepareChannels(int channels, SyncedThreadingJobManager* manager)
{
    prepareLines(channels, manager);
}

void BEffectReverb::UpdateSampleRate(float rate)
{
    BEffectBase::UpdateSampleRate(rate);
    dampingFilter.UpdateSampleRate(rate);
    sampleRate = rate;
    // The lines follow the rate (reallocated here, on the control side), then every tap restarts.
    prepareLines(numChannelsIn, nullptr);
    const int limit = m_length;
    // Whole samples: 20 ms at 48000 gives 960. A pre-delay that does not fit the line becomes zero
    // instead of wrapping. Reset keeps this distance, so the positions are set before it.
    const int preDelay = static_cast<int>(std::floor(preDelayMs * rate / 1000.0f));
    preDelayReadPos = 0;
    preDelayWritePos = preDelay >= limit ? 0 : preDelay;
    Reset();
}

void BEffectReverb::CopyCoefficients(BSoundObj* from)
{
    BEffectBase::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectReverb*>(from);
    if (other == nullptr || other == this)
        return;
    roomCoef = other->roomCoef;
    fixedCoef = other->fixedCoef;
    colourCoef = other->colourCoef;
    stereoCoef = other->stereoCoef;
    preDelayMs = other->preDelayMs;
    // The copy keeps its own line: the pre-delay is the distance between the two positions.
    const int mask = m_mask > 0 ? m_mask : kPreDelaySamples - 1;
    const int otherMask = other->m_mask > 0 ? other->m_mask : kPreDelaySamples - 1;
    // With the other at read 100 and write 580 the distance is 480, so read 7 here gives write
    // 487.
    preDelayWritePos = (preDelayReadPos + ((other->preDelayWritePos - other->preDelayReadPos) & otherMask)) & mask;
    dampingFilter.CopyCoefficients(&other->dampingFilter);
}

void BEffectReverb::SetHasSignal(bool signal)
{
    if (!signal)
        return;
    const int channels = std::min(numChannelsIn, kMaxChannels);
    m_channelsWithTail = channels;
    const int mask = m_mask > 0 ? m_mask : kPreDelaySamples - 1;
    // The slot just behind the read index is the last one the reader reaches, so the marker is met
    // after a full lap of the line.
    for (int c = 0; c < channels; ++c)
        m_tailMarker[c] = (preDelayReadPos - 1) & mask;
}

void BEffectReverb::Process(BProcessData& data, bool replace)
{
    const int frames = std::clamp(blockSize, 0, EngineConfig::kMaxBlockFrames);
    const int nch = std::clamp(std::min(numChannelsIn, numChannelsOut), 0, BProcessData::kNumScratchChannels);
    SmoothVolumeDry(data, frames, replace, false);

    // Narrowing toward mono and the input scale, into the scratch channels (the wet work area).
    const float width = stereoCoef;
    float w = 0.0f;
    if (nch >= 2) {
        const float u = 1.0f / static_cast<float>(nch);
        // Each channel ends up with width of itself plus (1 - width) / (nch - 1) of each other
        // one. In stereo, width 1 gives w = 0 and no change, 0.5 gives w = 1 and plain mono, and 0
        // gives w = 2, which swaps the sides.
        w = (1.0f - width) / (static_cast<float>(nch - 1) * u);
    }
    for (int c = 0; c < nch; ++c) {
        const float* in = srcBuf[c];
        float* work = data.scratch[c];
        if (in == nullptr)
            std::fill(work, work + frames, 0.0f);
        else
            std::copy(in, in + frames, work);
    }
    if (w > 1e-12f) {
        const float u = 1.0f / static_cast<float>(nch);
        for (int n = 0; n < frames; ++n) {
            float mono = 0.0f;
            for (int c = 0; c < nch; ++c)
                mono += data.scratch[c][n];
            mono *= u;
            for (int c = 0; c < nch; ++c)
                data.scratch[c][n] = mono * w + data.scratch[c][n] * (1.0f - w);
        }
    }
    for (int c = 0; c < nch; ++c) {
        float* work = data.scratch[c];
        for (int n = 0; n < frames; ++n)
            work[n] *= kInputScale;
        dampingFilter.SetSourceBuffer(work, c);
        dampingFilter.SetDestBuffer(work, c);
    }
    dampingFilter.ProcessInt(data, 0, frames, true);

    const int mask = m_mask;
    const int length = m_length;
    const int ready = m_mem != nullptr ? std::min(nch, m_channels) : 0;
    const float combFb = roomCoef;
    const float g = fixedCoef;
    const float damp = colourCoef;
    const float keep = 1.0f - damp;
    const int r0 = preDelayReadPos & mask;
    const int p0 = preDelayWritePos & mask;
    for (int c = 0; c < ready; ++c) {
        float* line[kNumLines];
        for (int l = 0; l < kNumLines; ++l)
            line[l] = m_mem + (static_cast<std::size_t>(l) * m_channels + c) * length;
        int wpos[12];
        for (int l = 0; l < 12; ++l)
            wpos[l] = m_write[l][c];
        float state[8];
        std::copy(std::begin(m_comb[c]), std::end(m_comb[c]), state);
        float* work = data.scratch[c];
        int r = r0;
        int p = p0;
        float s = 0.0f;
        for (int n = 0; n < frames; ++n) {
            // Written before the read, so a zero pre-delay (p equal to r) passes the current
            // sample; the other order would return one a whole line old.
            line[kPreDelayLine][p] = work[n];
            const float x = line[kPreDelayLine][r];
            p = (p + 1) & mask;
            float y = 0.0f;
            float mag = std::fabs(x);
            for (int j = 0; j < 8; ++j) {
                float* cl = line[4 + j];
                const float read = cl[r];
                // One-pole low-pass inside the comb's feedback: damp 1 feeds the read back
                // unfiltered, smaller values dull each repeat more.
                state[j] = state[j] * keep + read * damp;
                cl[wpos[4 + j]] = state[j] * combFb + x;
                wpos[4 + j] = (wpos[4 + j] + 1) & mask;
                y += read;
                mag += std::fabs(read);
            }
            for (int j = 0; j < 4; ++j) {
                float* al = line[j];
                const float read = al[r];
                // Using g with opposite signs in the output and the stored value makes the stage
                // all-pass. The stored value needs out, so it comes second.
                const float out = -g * y + read;
                al[wpos[j]] = g * out + y;
                wpos[j] = (wpos[j] + 1) & mask;
                y = out;
                mag += std::fabs(read);
            }
            work[n] = y;
            s += mag;
            // s sums magnitudes over the block, and while it exceeds the threshold the marker
            // follows r. Meeting the marker again means a full lap without that, so the channel's
            // tail is counted as gone.
            if (m_tailMarker[c] == r) {
                --m_channelsWithTail;
                m_tailMarker[c] = -1;
            }
            if (s > kTailThreshold)
                m_tailMarker[c] = r;
            r = (r + 1) & mask;
        }
        for (int l = 0; l < 12; ++l)
            m_write[l][c] = wpos[l];
        std::copy(state, state + 8, m_comb[c]);
    }
    // Channels without delay memory give silence, never a read of a missing line.
    for (int c = ready; c < nch; ++c)
        std::fill(data.scratch[c], data.scratch[c] + frames, 0.0f);
    // Each channel starts from r0 and p0, so the shared positions move once, after the loop, even
    // when no channel has memory.
    preDelayReadPos = (r0 + frames) & mask;
    preDelayWritePos = (p0 + frames) & mask;
    // The loop sets markers without raising the count, so decrements can outnumber it.
    if (m_channelsWithTail < 0)
        m_channelsWithTail = 0;
    SmoothVolumeAndOut(data, frames, replace, false);
}
