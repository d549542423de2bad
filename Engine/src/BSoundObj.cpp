/*
 * Holds the rate, block size, channel counts and per-channel buffer pointers of a sound object.
 * Counts out of range are clamped, while a channel index out of range is ignored on set and reads
 * as null. The buffers are neither allocated nor freed here, so they must outlive their use.
 */
#include "Engine/BSoundObj.h"

#include <algorithm>
#include <iterator>

void BSoundObj::Initialize(float rate) { UpdateSampleRate(rate); }

void BSoundObj::Reset() {}

void BSoundObj::UpdateSampleRate(float rate) {
    // Zero, negative and NaN rates all fail this test and leave the previous rate in place.
    if (rate > 0.0f)
        sampleRate = rate;
}

void BSoundObj::SetBlockSize(int frames) { blockSize = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames); }

// The job manager is not used; input and output both get the same clamped count.
void BSoundObj::PrepareChannels(int channels, SyncedThreadingJobManager*) { SetNumChannels(channels); }

void BSoundObj::SetNumChannels(int channels) {
    numChannelsIn = std::clamp(channels, 0, kMaxChannels);
    numChannelsOut = numChannelsIn;
}

void BSoundObj::SetNumChannelsIn(int channels) { numChannelsIn = std::clamp(channels, 0, kMaxChannels); }

void BSoundObj::SetNumChannelsOut(int channels) { numChannelsOut = std::clamp(channels, 0, kMaxChannels); }

void BSoundObj::SetSourceBuffer(float* buffer, int channel) {
    if (channel >= 0 && channel < kMaxChannels)
        srcBuf[channel] = buffer;
}

void BSoundObj::SetDestBuffer(float* buffer, int channel) {
    if (channel >= 0 && channel < kMaxChannels)
        dstBuf[channel] = buffer;
}

void BSoundObj::SetDestBufToSrcBuf() { SetDestBufToSrcBuf(kMaxChannels); }

// Copies pointers, not audio, so afterwards source and destination share memory on these channels.
// Channels at or above the count keep their old destination.
void BSoundObj::SetDestBufToSrcBuf(int channels) {
    std::copy_n(std::begin(srcBuf), std::clamp(channels, 0, kMaxChannels), std::begin(dstBuf));
}

void BSoundObj::CopyCoefficients(BSoundObj*) {}

int BSoundObj::GetLatency() const { return 0; }

float* BSoundObj::GetSourceBuffer(int channel) const noexcept {
    return channel >= 0 && channel < kMaxChannels ? srcBuf[channel] : nullptr;
}

float* BSoundObj::GetDestBuffer(int channel) const noexcept {
    return channel >= 0 && channel < kMaxChannels ? dstBuf[channel] : nullptr;
}
