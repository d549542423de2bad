#include "Engine/Effect/BEffectBase.h"

#include "BParConversionText.h"
#include "Engine/BProcessData.h"
#include "Engine/EngineConfig.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cmath>

std::int32_t BEffectBase::MakeClassId(std::int32_t type, std::int32_t filterType) noexcept {
    if (type <= 0)
        return -1;
    return kClassIdBase | ((type & 0xFF) << 8) | (type == 8 ? (filterType & 0xFF) : 0);
}

bool BEffectBase::GetHasSignal() const {
    if (hasSignal)
        return true;
    for (const BMultiChannelDelayBuffer& line : m_inputDelay)
        if (line.Pending() > 0)
            return true;
    return false;
}

bool BEffectBase::CreateAuxProcessBuffer(int thread, int channels) {
    if (thread < 0 || thread >= EngineConfig::kMaxRenderThreads)
        return false;
    BMultiChannelProcessBuffer& aux = m_aux[thread];
    aux.SetNumChannels(std::clamp(channels, 0, kMaxChannels));
    aux.SetBlockSize(EngineConfig::kMaxBlockFrames);
    aux.validFrames = 0;
    if (aux.numChannels > 0 && aux.data == nullptr)
        return false;
    for (int c = 0; c < aux.numChannels; ++c) {
        SetSourceBuffer(aux.GetChannel(c), c);
        SetDestBuffer(aux.GetChannel(c), c);
    }
    return true;
}

void BEffectBase::CombineAuxProcessBuffers() noexcept {
    const int threads = EngineConfig::RenderThreadCount();
    if (threads <= 1)
        return;
    for (int t = 1; t < threads; ++t) {
        if (m_aux[t].validFrames > 0)
            m_aux[0].MixIn(m_aux[t]);
        m_aux[t].validFrames = 0;
    }
}

BMultiChannelProcessBuffer* BEffectBase::GetAuxProcessBuffer(int thread) noexcept {
    return thread >= 0 && thread < EngineConfig::kMaxRenderThreads ? &m_aux[thread] : nullptr;
}

BMultiChannelDelayBuffer* BEffectBase::GetInputDelay(int thread) noexcept {
    return thread >= 0 && thread < EngineConfig::kMaxRenderThreads ? &m_inputDelay[thread] : nullptr;
}

void BEffectBase::SetupInputDelay(int delay, SyncedThreadingJobManager* manager) {
    delay = std::max(delay, 0);
    const int channels = numChannelsIn;
    bool changed = delay != m_inputDelayFrames;
    for (const BMultiChannelDelayBuffer& line : m_inputDelay)
        changed = changed || line.ReallocNeeded(channels, delay) || line.numChannels != channels;
    if (!changed)
        return;

    auto mute = [this](bool muted) { inputDelayMuted.store(muted, std::memory_order_release); };
    RunSyncedJob(manager, [&] { mute(true); });

    for (BMultiChannelDelayBuffer& line : m_inputDelay) {
        line.SetNumChannels(channels);
        line.Setup(delay);
        line.validFrames = 0;
    }
    m_inputDelayFrames = delay;

    RunSyncedJob(manager, [&] { mute(false); });
}

void BEffectBase::addDelayed(BMultiChannelDelayBuffer& line, BProcessData& data, int offset, int frames) noexcept {
    if (inputDelayMuted.load(std::memory_order_acquire) || line.data == nullptr || line.numChannels <= 0 ||
        line.blockSize <= 0 || frames <= 0)
        return;
    // The ring keeps 1024 frames beyond its delay; a write past that would overtake unread signal.
    offset = std::max(offset, 0);
    frames = std::min(frames, EngineConfig::kMaxBlockFrames);
    if (offset + frames > line.blockSize)
        return;
    float* channels[kMaxChannels] = {};
    const int n = std::min(line.numChannels, BProcessData::kNumScratchChannels);
    for (int c = 0; c < n; ++c)
        channels[c] = data.ScratchChannel(c);
    line.Write(channels, offset, frames, false);
}

void BEffectBase::AddSignalDelayed(BProcessData& data, int offset, int frames) noexcept {
    BMultiChannelDelayBuffer* line = GetInputDelay(data.threadIndex);
    if (line != nullptr)
        addDelayed(*line, data, offset, frames);
}

void BEffectBase::AddSCSignalDelayed(BProcessData& data, int offset, int frames) noexcept {
    AddSignalDelayed(data, offset, frames);
}

void BEffectBase::UseDelayedSCSignal(int frames) noexcept {
    if (inputDelayMuted.load(std::memory_order_acquire))
        return;
    BMultiChannelDelayBuffer& first = m_inputDelay[0];
    if (first.data == nullptr || first.numChannels <= 0)
        return;
    const int threads = EngineConfig::RenderThreadCount();
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    for (int t = 1; t < threads; ++t)
        if (m_inputDelay[t].data != nullptr && m_inputDelay[t].blockSize == first.blockSize &&
            m_inputDelay[t].numChannels == first.numChannels)
            first.MixIn(m_inputDelay[t], frames);
    BMultiChannelProcessBuffer& aux = m_aux[0];
    float* out[kMaxChannels] = {};
    for (int c = 0; c < first.numChannels && c < kMaxChannels; ++c)
        out[c] = aux.GetChannel(c);
    first.Read(out, frames);
    aux.validFrames = aux.data != nullptr ? frames : 0;
}

void BEffectBase::UseDelayedSignal(int frames) noexcept {
    if (delayedSignal.data == nullptr || delayedSignal.numChannels <= 0)
        return;
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    float* out[kMaxChannels] = {};
    for (int c = 0; c < delayedSignal.numChannels && c < kMaxChannels; ++c)
        out[c] = outputBuffer.GetChannel(c);
    delayedSignal.Read(out, frames);
    outputBuffer.validFrames = outputBuffer.data != nullptr ? frames : 0;
}

// ---- conversions of the LFO rate and phase ----

float BEffectBase::NatToUnity_Speed(float x)
{
    if (!(x > 0.0f))
        return std::isnan(x) ? x : 0.0f; // no logarithm: below the range
    return ParConv::clamp((std::log(x) + 2.9957323f) / 5.0751739f, 0.0f, 1.0f);
}

float BEffectBase::UnityToNat_Speed(float u)
{
    if (u < 0.0f)
        return std::exp(-2.9957323f);
    return std::exp(std::min(u, 1.0f) * 5.0751739f - 2.9957323f);
}

void BEffectBase::NatToDisplay_Phase(float x, char* text) { ParConv::print(text, "%5.1f", 90.0f * x); }
float BEffectBase::DisplayToNat_Phase(char* text) { return static_cast<float>(ParConv::cleanNumber(text) / 90.0); }
