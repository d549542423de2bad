/*
 * Holds the basic state of a sound object: sample rate, channel counts and per-channel buffer
 * pointers. Initialize hands over to UpdateSampleRate, counts are clamped to kMaxChannels, and the
 * buffer accessors check the channel index. The buffers are not owned or freed here.
 */
#include "Engine/Model/BSoundObj.h"

#include <algorithm>

void BSoundObj::Initialize(float rate) { UpdateSampleRate(rate); }

void BSoundObj::Reset() {}

void BSoundObj::UpdateSampleRate(float rate) {
    // Zero, negative and not-a-number rates fail this test, leaving the previous rate in force.
    if (rate > 0.0f)
        sampleRate = rate;
}

void BSoundObj::PrepareChannels(int channels, SyncedThreadingJobManager*) { SetNumChannels(channels); }

void BSoundObj::SetNumChannelsIn(int channels) { numChannelsIn = std::clamp(channels, 0, kMaxChannels); }

void BSoundObj::SetNumChannelsOut(int channels) { numChannelsOut = std::clamp(channels, 0, kMaxChannels); }

void BSoundObj::SetDestBuffer(float* buffer, int channel) {
    if (channel >= 0 && channel < kMaxChannels)
        dstBuf[channel] = buffer;
}

void BSoundObj::SetDestBufToSrcBuf() { SetDestBufToSrcBuf(kMaxChannels); }

void BSoundObj::CopyCoefficients(BSoundObj*) {}

float* BSoundObj::GetSourceBuffer(int channel) const noexcept {
    return channel >= 0 && channel < kMaxChannels ? srcBuf[channel] : nullptr;
}

float* BSoundObj::GetDestBuffer(int channel) const noexcept {
    return channel >= 0 && channel < kMaxChannels ? dstBuf[channel] : nullptr;
}
