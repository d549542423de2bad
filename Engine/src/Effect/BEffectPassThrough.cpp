#include "Engine/Effect/BEffectPassThrough.h"

#include "Core/BPoolMem.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cstring>

BEffectPassThrough::~BEffectPassThrough() { releaseDelay(); }

void BEffectPassThrough::releaseDelay() noexcept {
    if (m_ring != nullptr && BPoolMem::globalPoolMem != nullptr)
        BPoolMem::globalPoolMem->Free(m_ring);
    m_ring = nullptr;
    m_ringChannels = 0;
    m_writePos = 0;
}

bool BEffectPassThrough::allocDelay() noexcept {
    releaseDelay();
    const int channels = std::max(numChannelsIn, numChannelsOut);
    if (m_latency <= 0 || channels <= 0)
        return true;
    if (BPoolMem::globalPoolMem == nullptr)
        return false;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(channels) * static_cast<std::size_t>(m_latency);
    m_ring = static_cast<float*>(BPoolMem::globalPoolMem->Alloc(bytes));
    if (m_ring == nullptr)
        return false;
    std::memset(m_ring, 0, bytes);
    m_ringChannels = channels;
    return true;
}

void BEffectPassThrough::SetLatency(int frames) {
    m_latency = std::clamp(frames, 0, kMaxLatency);
    if (!allocDelay())
        m_latency = 0;
}

void BEffectPassThrough::Reset() {
    if (m_ring != nullptr)
        std::memset(m_ring, 0, sizeof(float) * static_cast<std::size_t>(m_ringChannels) * m_latency);
    m_writePos = 0;
}

void BEffectPassThrough::PrepareChannels(int channels, SyncedThreadingJobManager* manager) {
    channels = std::clamp(channels, 0, kMaxChannels);
    // Only a wider layout reallocates (from the global pool, on this thread); the audio path
    // meets the new ring only through the swap, and the delayed signal restarts then.
    float* ring = nullptr;
    if (m_latency > 0 && m_ringChannels < channels && BPoolMem::globalPoolMem != nullptr) {
        const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(channels) * static_cast<std::size_t>(m_latency);
        ring = static_cast<float*>(BPoolMem::globalPoolMem->Alloc(bytes));
        if (ring != nullptr)
            std::memset(ring, 0, bytes);
    }
    float* old = ring != nullptr ? m_ring : nullptr;
    auto apply = [&] {
        SetNumChannels(channels);
        if (ring != nullptr) {
            m_ring = ring;
            m_ringChannels = channels;
            m_writePos = 0;
        }
    };
    if (manager != nullptr)
        manager->scheduleAndWait(apply);
    else
        apply();
    if (old != nullptr)
        BPoolMem::globalPoolMem->Free(old);
}

void BEffectPassThrough::CopyCoefficients(BSoundObj* from) {
    auto* other = dynamic_cast<BEffectPassThrough*>(from);
    if (other == nullptr || other == this || other->classId != classId)
        return;
    m_outputLevel = other->m_outputLevel;
    bypass = other->bypass;
}

void BEffectPassThrough::Process(BProcessData&, bool replace) {
    const int frames = blockSize;
    const int channels = numChannelsOut;
    for (int c = 0; c < channels; ++c) {
        // Output channel c takes input channel c, or the last one when the layout widens.
        const int inChannel = numChannelsIn > 0 ? std::min(c, numChannelsIn - 1) : -1;
        const float* in = inChannel >= 0 ? srcBuf[inChannel] : nullptr;
        float* out = dstBuf[c];
        if (out == nullptr)
            continue;
        float* ring = (m_ring != nullptr && c < m_ringChannels) ? m_ring + static_cast<std::size_t>(c) * m_latency : nullptr;
        int pos = m_writePos;
        for (int f = 0; f < frames; ++f) {
            float x = in != nullptr ? in[f] : 0.0f;
            if (ring != nullptr) {
                const float delayed = ring[pos];
                ring[pos] = x;
                x = delayed;
                if (++pos == m_latency)
                    pos = 0;
            }
            x *= m_outputLevel;
            out[f] = replace ? x : out[f] + x;
        }
    }
    if (m_ring != nullptr && m_latency > 0)
        m_writePos = (m_writePos + frames) % m_latency;
}
