/*
 * Delays each channel through a circular line and feeds the result back through a one-pole
 * lowpass. Process calls SmoothVolumeDry, lets processStereo or processChannels write the wet
 * signal into scratch, then calls SmoothVolumeAndOut. All lines share writePos and readPos, whose
 * distance is the delay, so rate changes and settings copies recompute writePos from readPos.
 * PrepareChannels swaps the line memory inside a synced job.
 */
#include "Engine/Effect/BEffectDelay.h"

#include "Core/BPoolMem.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "Engine/Voice/BProcessData.h"
#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectDelay::NatToUnity_Time(float x) { return expToUnity(x, 1.9459101f, 6.0272455f); }
float BEffectDelay::UnityToNat_Time(float u) { return expFromUnity(u, 1.9459101f, 6.0272455f); }

BEffectDelay::BEffectDelay() noexcept
{
    // Masked positions are never negative, which leaves -1 free to mean that a channel has no
    // marker.
    std::fill(std::begin(m_tailMarker), std::end(m_tailMarker), -1);
}

BEffectDelay::~BEffectDelay() { m_memory.Free(); }

void BEffectDelay::SetDelay(float timeMs, float feedback, float damping, float pan) noexcept
{
    m_timeMs = timeMs;
    m_feedback = feedback;
    m_damping = damping;
    m_pan = pan;
}

void BEffectDelay::Initialize(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    Reset();
    PrepareChannels(numChannelsIn, nullptr);
}

void BEffectDelay::UpdateSampleRate(float rate)
{
    if (!(rate > 0.0f))
        return;
    int distance = writePos - readPos;
    if (distance < 0)
        distance += kMaxDelaySamples;
    const float old = sampleRate;
    // Keeps the delay time: 4800 samples at 48000 become 9600 at 96000. The old rate is read
    // before the base class receives the new one, and the min keeps the distance within one turn
    // of the line.
    const auto scaled = static_cast<int>(static_cast<double>(distance) * rate / old);
    writePos = (readPos + std::min(scaled, kIndexMask)) & kIndexMask;
    BSoundObj::UpdateSampleRate(rate);
    clearLines();
}

void BEffectDelay::Reset()
{
    BEffectBase::Reset();
    clearLines();
    m_pending = 0;
    std::fill(std::begin(m_state), std::end(m_state), 0.0f);
    std::fill(std::begin(m_tailMarker), std::end(m_tailMarker), -1);
    coefficientsChanged = true;
}

void BEffectDelay::PrepareChannels(int channels, SyncedThreadingJobManager* manager)
{
    channels = std::clamp(channels, 0, kMaxLines);
    // No new lines are taken in these cases; a repeated call with the same count keeps the lines
    // and their contents.
    if (isTemplate || channels == 0 || (m_memory.IsAllocated() && m_lineChannels == channels)) {
        RunSyncedJob(manager, [&] { SetNumChannels(channels); });
        return;
    }
    // The new lines are taken and cleared here; the audio path meets them only through the swap,
    // and the old ones are freed after it.
    BHeapMem fresh;
    BPoolMem* const pool = BPoolMem::globalPoolMem;
    fresh.UsePoolAlloc(pool);
    const bool made = takeLines(fresh, channels);
    const bool locked = fresh.IsPagingDisabled();
    // The job captures locals by reference, so it must have finished before fresh is freed. If the
    // allocation failed, the count still changes but the old lines stay, and Process limits itself
    // to m_lineChannels.
    RunSyncedJob(manager, [&] {
        SetNumChannels(channels);
        if (made) {
            useLines(fresh, pool, channels);
            m_linesLocked = locked;
        }
    });
    fresh.Free();
}

void BEffectDelay::SetNumChannels(int channels) { BEffectBase::SetNumChannels(channels); }

bool BEffectDelay::takeLines(BHeapMem& memory, int channels) noexcept
{
    const auto bytes = static_cast<unsigned>(channels) * kMaxDelaySamples * sizeof(float);
    if (memory.Alloc(bytes, true) != BHeapMemBase::kOk)
        return false;
    memory.DisablePaging(); // a refusal leaves the lines pageable
    return true;
}

void BEffectDelay::useLines(BHeapMem& memory, BPoolMem* pool, int channels) noexcept
{
    // A block goes back to the pool it came from: the pools travel with the blocks.
    BPoolMem* const oldPool = m_linesPool;
    m_linesPool = pool;
    // After the exchange the argument holds the old block, which the caller frees.
    m_memory.ExchangePtr(memory);
    m_memory.UsePoolAlloc(m_linesPool);
    memory.UsePoolAlloc(oldPool);
    std::fill(std::begin(m_line), std::end(m_line), nullptr);
    m_lineChannels = m_memory.IsAllocated() ? channels : 0;
    auto* base = static_cast<float*>(m_memory.GetBlock());
    // One block holds the lines end to end: channel 2 starts 2 * kMaxDelaySamples floats in.
    for (int c = 0; c < m_lineChannels; ++c)
        m_line[c] = base + static_cast<std::size_t>(c) * kMaxDelaySamples;
}

void BEffectDelay::clearLines() noexcept
{
    if (m_memory.IsAllocated())
        std::memset(m_memory.GetBlock(), 0, m_memory.GetBlockSize());
}

void BEffectDelay::CopyCoefficients(BSoundObj* from)
{
    BEffectBase::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectDelay*>(from);
    if (other == nullptr || other == this)
        return;
    SetDelay(other->m_timeMs, other->m_feedback, other->m_damping, other->m_pan);
    // The copy keeps its own line: the delay is the distance between the two positions.
    int distance = other->writePos - other->readPos;
    if (distance < 0)
        distance += kMaxDelaySamples;
    // With readPos at 100 and a source distance of 500, writePos becomes 600, wrapped by the mask.
    writePos = (readPos + distance) & kIndexMask;
    dampingCoef = other->dampingCoef;
    feedbackCoef = other->feedbackCoef;
}

void BEffectDelay::SetHasSignal(bool signal)
{
    if (!signal)
        return;
    const int channels = std::min(numChannelsIn, static_cast<int>(kMaxLines));
    m_pending = channels;
    // The position just behind readPos is the last one the read will reach, so a marker left there
    // is met after a full turn of the line.
    for (int c = 0; c < channels; ++c)
        m_tailMarker[c] = (readPos - 1) & kIndexMask;
}

inline void BEffectDelay::trackTail(int channel, float readSample, int r) noexcept
{
    if (m_tailMarker[channel] == r) {
        --m_pending;
        m_tailMarker[channel] = -1;
    }
    // A sample above the floor moves the marker to its own position, which puts off the next
    // meeting by a full turn.
    if (std::fabs(readSample) > kTailFloor)
        m_tailMarker[channel] = r;
}

void BEffectDelay::Process(BProcessData& data, bool replace)
{
    const int frames = blockSize;
    SmoothVolumeDry(data, frames, replace, false);
    const int channels = std::min(numChannelsIn, m_lineChannels);
    if (numChannelsIn == 2 && channels == 2)
        processStereo(data, frames);
    else if (channels > 0)
        processChannels(data, channels, frames);
    // Channels without a line (memory not prepared for them) have no wet signal.
    const int outs = std::min(numChannelsOut, static_cast<int>(BProcessData::kNumScratchChannels));
    for (int c = channels; c < outs; ++c)
        std::fill(data.scratch[c], data.scratch[c] + frames, 0.0f);
    SmoothVolumeAndOut(data, frames, replace, false);
}

void BEffectDelay::processStereo(BProcessData& data, int frames) noexcept
{
    const float f = feedbackCoef;
    const float t = dampingCoef;
    const float g = m_pan;
    // The pan splits the feedback between a line and its neighbour, and the two parts add up to f:
    // with f = 0.8 and g = 0.25, 0.6 stays and 0.2 crosses over.
    const float straight = (1.0f - g) * f;
    const float crossed = g * f;
    float* lineL = m_line[0];
    float* lineR = m_line[1];
    const float* inL = srcBuf[0];
    const float* inR = srcBuf[1];
    float* outL = data.scratch[0];
    float* outR = data.scratch[1];
    float lL = m_state[0];
    float lR = m_state[1];
    int w = writePos;
    int r = readPos;
    for (int n = 0; n < frames; ++n) {
        // Summed in the order of the line's updates; stored before the read, which may be the
        // same position.
        float wL = f * inL[n];
        float wR = straight * inR[n];
        outL[n] = lL;
        outR[n] = lR;
        // Both sums need the filter states from before this frame's update, so the updates of lL
        // and lR must stay below.
        wL += straight * lL;
        wR += straight * lR;
        wL += crossed * lR;
        wR += crossed * lL;
        lineL[w] = wL;
        lineR[w] = wR;
        const float readL = lineL[r];
        const float readR = lineR[r];
        // One-pole lowpass: with t = 0.25 and a state of 0, reads of 1 give 0.25, then 0.4375. At
        // t = 1 the state follows the read.
        lL += t * (readL - lL);
        lR += t * (readR - lR);
        trackTail(0, readL, r);
        trackTail(1, readR, r);
        w = (w + 1) & kIndexMask;
        r = (r + 1) & kIndexMask;
    }
    m_state[0] = lL;
    m_state[1] = lR;
    writePos = w;
    readPos = r;
}

void BEffectDelay::processChannels(BProcessData& data, int channels, int frames) noexcept
{
    const float f = feedbackCoef;
    const float t = dampingCoef;
    for (int c = 0; c < channels; ++c) {
        float* line = m_line[c];
        const float* in = srcBuf[c];
        float* out = data.scratch[c];
        float l = m_state[c];
        int w = writePos;
        int r = readPos;
        for (int n = 0; n < frames; ++n) {
            // The output is taken before the filter update, so a sample first comes out one frame
            // later than the distance between the positions.
            out[n] = l;
            line[w] = f * in[n] + f * l;
            const float read = line[r];
            l += t * (read - l);
            trackTail(c, read, r);
            w = (w + 1) & kIndexMask;
            r = (r + 1) & kIndexMask;
        }
        m_state[c] = l;
    }
    // Each channel ran on local copies of the positions, so the shared ones advance once for the
    // whole block.
    writePos = (writePos + frames) & kIndexMask;
    readPos = (readPos + frames) & kIndexMask;
}
