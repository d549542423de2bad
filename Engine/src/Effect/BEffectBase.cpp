#include "Engine/Effect/BEffectBase.h"

#include "Parameters/BParConversionText.h"
#include "Voice/MixKernels.h"
#include "Engine/Voice/BDsp.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

std::int32_t BEffectBase::MakeClassId(std::int32_t type, std::int32_t filterType) noexcept {
    if (type <= 0)
        return -1;
    return kClassIdBase | ((type & 0xFF) << 8) | (type == 8 ? (filterType & 0xFF) : 0);
}

bool BEffectBase::inputDelayPending() const noexcept {
    // While muted, SetupInputDelay resizes and empties the lines on its own thread; nothing is
    // pending then, and the lines are not read until the job that unmutes them.
    if (inputDelayMuted.load(std::memory_order_acquire))
        return false;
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
    // The effect works on the first buffer, into which CombineAuxProcessBuffers gathers the
    // others, whichever thread's buffer this call made.
    BMultiChannelProcessBuffer& first = m_aux[0];
    for (int c = 0; c < aux.numChannels; ++c) {
        SetSourceBuffer(first.GetChannel(c), c);
        SetDestBuffer(first.GetChannel(c), c);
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

bool BEffectBase::CreateSendOutputBuffer(int channels) {
    outputBuffer.SetNumChannels(std::clamp(channels, 0, kMaxChannels));
    outputBuffer.SetBlockSize(EngineConfig::kMaxBlockFrames);
    outputBuffer.validFrames = 0;
    if (outputBuffer.numChannels > 0 && outputBuffer.data == nullptr)
        return false;
    for (int c = 0; c < outputBuffer.numChannels; ++c)
        SetDestBuffer(outputBuffer.GetChannel(c), c);
    return true;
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

// Merges the threads' lines into the first and reads `frames` frames of it into `out`; false
// (nothing read) while latency compensation is not set up or the lines are muted.
bool BEffectBase::readDelayed(float* const* out, int frames) noexcept {
    if (inputDelayMuted.load(std::memory_order_acquire))
        return false;
    BMultiChannelDelayBuffer& first = m_inputDelay[0];
    if (first.data == nullptr || first.numChannels <= 0 || first.blockSize <= 0)
        return false;
    const int threads = EngineConfig::RenderThreadCount();
    for (int t = 1; t < threads; ++t)
        if (m_inputDelay[t].data != nullptr && m_inputDelay[t].blockSize == first.blockSize &&
            m_inputDelay[t].numChannels == first.numChannels)
            first.MixIn(m_inputDelay[t], frames);
    first.Read(out, frames);
    return true;
}

void BEffectBase::UseDelayedSCSignal(int frames) noexcept {
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    BMultiChannelProcessBuffer& aux = m_aux[0];
    float* out[kMaxChannels] = {};
    for (int c = 0; c < m_inputDelay[0].numChannels && c < kMaxChannels; ++c)
        out[c] = aux.GetChannel(c);
    if (readDelayed(out, frames))
        aux.validFrames = aux.data != nullptr ? frames : 0;
}

void BEffectBase::UseDelayedSignal(int frames) noexcept {
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    float* out[kMaxChannels] = {};
    for (int c = 0; c < m_inputDelay[0].numChannels && c < kMaxChannels; ++c)
        out[c] = srcBuf[c];
    readDelayed(out, frames);
}

// ---- common Process frame ----

void BEffectBase::ProcessFrame(BProcessData& data, bool replace) noexcept {
    const int frames = std::clamp<int>(blockSize, 0, EngineConfig::kMaxBlockFrames);
    if (FrameNeutral()) {
        SmoothVolumeAndOut(data, frames, replace, true);
        return;
    }
    const bool modulated = FrameModulated();
    int remaining = frames;
    int offset = 0;
    int step = 0;
    while (remaining > 0) {
        int chunk = remaining;
        if (modulated) {
            chunk = std::clamp(updateCountdown, 0, remaining);
            updateCountdown -= chunk;
            if (updateCountdown <= 0) {
                updateCountdown = kControlStepFrames;
                FrameControlStep(step);
                ++step;
            }
        }
        if (chunk > 0) {
            FrameRender(data, offset, chunk, replace);
            offset += chunk;
            remaining -= chunk;
        }
    }
    SmoothVolumeAndOut(data, frames, replace, false);
}

// ---- levels ----

void BEffectBase::Reset() {
    AnticipateVolumeSmoothing();
    updateCountdown = 0;
    parametersChanged = true;
    hasSignal = false;
}

void BEffectBase::AnticipateVolumeSmoothing() {
    outLevelCur = outLevel;
    dryLevelCur = dryLevel;
}

void BEffectBase::CopyCoeffVolumeSmooting(BSoundObj* from) {
    const auto* other = dynamic_cast<const BEffectBase*>(from);
    if (other == nullptr || other == this)
        return;
    outLevelCur = other->outLevelCur;
    dryLevelCur = other->dryLevelCur;
}

void BEffectBase::CopyCoefficients(BSoundObj* from) {
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    auto* other = static_cast<BEffectBase*>(from);
    bypass = other->bypass;
    outLevel = other->outLevel;
    dryLevel = other->dryLevel;
    outputDestination = other->outputDestination;
    if (other->coefficientsChanged) {
        if (!hasSignal) {
            outLevelCur = outLevel;
            dryLevelCur = dryLevel;
        }
        other->coefficientsChanged = false;
    }
}

namespace {

// One level stage over all channels: a settled level applies the target; a ramp moves 1/180 of
// the distance per frame and never ends by itself (the ratio test ends it). Every channel ramps
// from the level the call started with, so the per-frame levels are worked out once.
class LevelStage {
public:
    LevelStage(float current, float target, int frames) noexcept
        : m_ramp(BDsp::VolumeSmoothingNeeded(current, target)), m_end(current), m_target(target) {
        if (!m_ramp)
            return;
        float level = current;
        for (int n = 0; n < frames; ++n) {
            m_levels[n] = level;
            level += (target - level) * BEffectBase::kLevelRampStep;
        }
        m_end = level;
    }
    // A null input is silence.
    void apply(float* out, const float* in, int frames, bool replace) const noexcept {
        if (out == nullptr)
            return;
        if (in == nullptr) {
            if (replace)
                std::fill(out, out + frames, 0.0f);
            return;
        }
        const audio_path::Gain gain = m_ramp ? audio_path::Gain{m_levels, 1.0f} : audio_path::Gain{nullptr, m_target};
        audio_path::MixChannel(out, in, frames, gain, audio_path::Gain{}, replace);
    }
    bool ramps() const noexcept { return m_ramp; }
    // The current level to store after the call.
    float end() const noexcept { return m_end; }

private:
    bool m_ramp;
    float m_end;
    float m_target;
    float m_levels[EngineConfig::kMaxBlockFrames];
};

// A settled level on one channel; a null input is silence.
void settledChannel(float* out, const float* in, int frames, float level, bool replace) noexcept {
    if (out == nullptr)
        return;
    if (in == nullptr) {
        if (replace)
            std::fill(out, out + frames, 0.0f);
        return;
    }
    audio_path::MixChannel(out, in, frames, level, replace);
}

} // namespace

void BEffectBase::SmoothVolumeAndOut(BProcessData& data, int frames, bool replace, bool fromSource) noexcept {
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    const int channels = std::min<int>(numChannelsOut, fromSource ? kMaxChannels : BProcessData::kNumScratchChannels);
    if (channels <= 0)
        return;
    // Equal levels need no ratio test (it would report them settled).
    if ((outLevelCur == outLevel || !BDsp::VolumeSmoothingNeeded(outLevelCur, outLevel)) && frames > 0) {
        // Settled, the common case: the target over channel pairs in one pass each, the same
        // samples as the stage below gives.
        const audio_path::Gain level{nullptr, outLevel};
        int c = 0;
        for (; c + 1 < channels; c += 2) {
            const float* in0 = fromSource ? srcBuf[c] : data.ScratchChannel(c);
            const float* in1 = fromSource ? srcBuf[c + 1] : data.ScratchChannel(c + 1);
            if (in0 != nullptr && in1 != nullptr && dstBuf[c] != nullptr && dstBuf[c + 1] != nullptr &&
                dstBuf[c] != dstBuf[c + 1] && dstBuf[c] != in1 && dstBuf[c + 1] != in0) {
                audio_path::MixChannelPair(dstBuf[c], dstBuf[c + 1], in0, in1, frames, level, audio_path::Gain{},
                                           audio_path::Gain{}, replace);
                continue;
            }
            settledChannel(dstBuf[c], in0, frames, outLevel, replace);
            settledChannel(dstBuf[c + 1], in1, frames, outLevel, replace);
        }
        if (c < channels)
            settledChannel(dstBuf[c], fromSource ? srcBuf[c] : data.ScratchChannel(c), frames, outLevel, replace);
    } else {
        const LevelStage stage(outLevelCur, outLevel, frames);
        for (int c = 0; c < channels; ++c)
            stage.apply(dstBuf[c], fromSource ? srcBuf[c] : data.ScratchChannel(c), frames, replace);
        outLevelCur = stage.end();
    }
    if (!dryPending)
        return;
    BMultiChannelProcessBuffer* aux = GetAuxProcessBuffer(data.threadIndex);
    if (aux == nullptr)
        return;
    const int dryFrames = std::min(frames, aux->blockSize);
    for (int c = 0; c < channels; ++c)
        audio_path::MixChannel(dstBuf[c], aux->GetChannel(c), dryFrames, 1.0f, false);
}

// The auxiliary buffer is always written, whatever the caller's replace flag: it is added to the
// destination after the wet signal, which honours the flag, so adding here would mix in the dry
// signal of every earlier block again.
void BEffectBase::SmoothVolumeDry(BProcessData& data, int frames, bool /*replace*/, bool fromScratch) noexcept {
    if (noDry)
        return;
    if (std::fabs(dryLevel) < kDryLevelFloor && std::fabs(dryLevelCur) < kDryLevelFloor) {
        dryPending = false;
        return;
    }
    BMultiChannelProcessBuffer* aux = GetAuxProcessBuffer(data.threadIndex);
    if (aux == nullptr || aux->data == nullptr) {
        // Nowhere to put the dry signal: the effect sounds wet only rather than reading a
        // buffer that does not exist.
        dryPending = false;
        return;
    }
    frames = std::clamp(frames, 0, std::min(EngineConfig::kMaxBlockFrames, aux->blockSize));
    const int channels = std::min({static_cast<int>(numChannelsOut), static_cast<int>(aux->numChannels),
                                   fromScratch ? BProcessData::kNumScratchChannels : kMaxChannels});
    const LevelStage stage(dryLevelCur, dryLevel, frames);
    for (int c = 0; c < channels; ++c)
        stage.apply(aux->GetChannel(c), fromScratch ? data.ScratchChannel(c) : srcBuf[c], frames, true);
    if (channels > 0)
        dryLevelCur = stage.end();
    dryPending = true;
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
