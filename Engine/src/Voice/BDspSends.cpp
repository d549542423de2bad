// Send feeds of a voice: its signal into the instrument's send effects and into the side-chain
// inputs of the effects on the instrument's buses, through a "Send Levels" slot. Runs on the
// voice's render thread and writes only that thread's input buffers, scratch channels and gain
// buffer; the fill marks make the thread's first voice of a block overwrite and later ones add.

#include "Engine/Voice/BDsp.h"

#include "Core/BSIMDFeatures.h"
#include "Engine/Voice/BBufferManager.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Voice/BLatencyCompensation.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectSends.h"
#include "Voice/SendFeed.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kControlPeriod = BModBufferManager::kValuesPerBuffer;
constexpr int kMaxFeedChannels = BProcessData::kNumScratchChannels;
static_assert(BVoice::kNumSendLevels == BEffectSends::kNumSends);
static_assert(BVoice::kNumSideChainLevels == BEffectSends::kNumSideChains);

// Read-out index of side-chain feed b is 8 + b: the send feeds take 0..7.
constexpr int kFirstSideChainCollectorIndex = 8;

void zero(float* p, int frames) noexcept
{
    if (p != nullptr && frames > 0)
        std::memset(p, 0, static_cast<std::size_t>(frames) * sizeof(float));
}

// One level's modulation for this block, when the voice has a current entry for it: the gain
// buffer of thread t receives the per-frame factors, and first is the first control value
// (clamped to 0), which a collector sees. Null gains: the level is not modulated.
struct LevelModulation {
    const float* gains = nullptr;
    float first = 1.0f;
};

LevelModulation modulateLevel(BDsp& dsp, int t, const BModBufferManager::Entry* entry, int frames,
                              BL2InterpolState& state, int phase) noexcept
{
    LevelModulation m;
    if (entry == nullptr)
        return m;
    float* gains = dsp.gainBuffers[t];
    float* values = entry->buffer;
    if (entry->constant != 0) {
        const float g = std::max(values[0], 0.0f);
        std::fill_n(gains, frames, g);
        state.current = g;
        state.previous = g;
        m.gains = gains;
        m.first = g;
        return m;
    }
    // A level never turns the signal over: negative modulation stops at silence.
    const int used = std::min((frames + kControlPeriod - 1) / kControlPeriod, kControlPeriod);
    for (int i = 0; i < used; ++i)
        values[i] = std::max(values[i], 0.0f);
    if (frames > kControlPeriod && BSIMDFeatures::ssePresent) {
        dsp.InterpolateMod_SSE(t, values, frames, true, state, phase);
    } else {
        if (!state.initialised) {
            state.initialised = true;
            state.current = values[0];
        }
        int q = phase;
        int next = 0;
        float f = static_cast<float>(q % kControlPeriod) / kControlPeriod;
        for (int i = 0; i < frames; ++i, ++q) {
            if (q % kControlPeriod == 0) {
                state.previous = state.current;
                state.current = values[std::min(next++, used - 1)];
                f = 0.0f;
            }
            gains[i] = state.previous + (state.current - state.previous) * f;
            f += 1.0f / kControlPeriod;
        }
    }
    m.gains = gains;
    m.first = values[0];
    return m;
}

} // namespace

void BDsp::PutSignalToSendFX(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, int channels,
                             BEffectSends& sends, int slot, BFXDataCollector* collector)
{
    BProgram* program = voice.program;
    const int t = data.threadIndex;
    if (program == nullptr || voice.group == nullptr || !HasRenderMemory(t))
        return;
    frames = std::clamp(frames, 0, kBufferFrames);
    channels = std::min(channels, kNumVoiceBuffers);
    // Without frames or voice channels there is nothing to feed (and no channel c mod 0).
    if (frames < 1 || channels < 1)
        return;
    const int offset = std::clamp(voice.inBlockStartOffset, 0, kBufferFrames - frames);
    const int end = offset + frames;
    const int phase = voice.controlPhase;
    BModBufferManager* mods = ModBufferManager(t);
    const auto voiceStamp = static_cast<std::int32_t>(stamp.renderSerial);
    // A feed whose level, running gain and modulation are all silent is skipped below; when every
    // one is, the buses and send effects need not be looked at (the usual slot with no send set).
    const auto silent = [&](float level, float running, int target) {
        return level < send_feed::kInaudible && running < send_feed::kInaudible &&
               (mods == nullptr || mods->Current(BModBufferManager::Key(target, slot), voiceStamp) == nullptr);
    };
    bool anyFeed = false;
    for (int b = 0; b < BEffectSends::kNumSideChains && !anyFeed; ++b)
        anyFeed = !silent(sends.sideChainTarget[b], sends.sideChainCurrent[b], BModTargetBase::targetScLevelB00 + b);
    for (int i = 0; i < BEffectSends::kNumSends && !anyFeed; ++i)
        anyFeed = !silent(sends.targetLevel[i], sends.currentLevel[i], BModTargetBase::targetSendLevel0 + i);
    if (!anyFeed)
        return;

    // Channel c of a feed takes voice channel c mod the voice's channel count.
    float* source[kMaxFeedChannels];
    for (int c = 0; c < kMaxFeedChannels; ++c)
        source[c] = voiceBuffers[t][c % channels];

    const int maxInsertLatency = BLatencyCompensation::MaxInsertLatency(*program);

    // Side-chain inputs of the bus effects: insert buses 0..15, then the main bus.
    for (int b = 0; b < BEffectSends::kNumSideChains; ++b) {
        BInsertBus* bus = b == BEffectSends::kMainBusSideChain ? program->GetMainBus() : program->GetInsertBus(b);
        if (bus == nullptr || !bus->HasSideChainInput())
            continue;
        const float level = sends.sideChainTarget[b];
        float& running = sends.sideChainCurrent[b];
        const BModBufferManager::Entry* entry =
            mods != nullptr
                ? mods->Current(BModBufferManager::Key(BModTargetBase::targetScLevelB00 + b, slot), voiceStamp)
                : nullptr;
        if (level < send_feed::kInaudible && entry == nullptr && running < send_feed::kInaudible)
            continue;
        const LevelModulation mod = modulateLevel(*this, t, entry, frames, voice.sideChainInterp[b], phase);
        int delay = maxInsertLatency - (b == BEffectSends::kMainBusSideChain ? 0 : bus->latency);
        const int busChannels = std::clamp(bus->numChannels, 0, kMaxFeedChannels);

        for (int j = 0; j < BInsertBus::kNumSlots; ++j) {
            BEffectBase* effect = bus->GetRunningEffect(j);
            if (effect == nullptr)
                continue;
            if (effect->HasExternalKey()) {
                BMultiChannelProcessBuffer* aux = effect->GetAuxProcessBuffer(t);
                const bool first = aux == nullptr || aux->validFrames <= 0;
                const bool delayed = send_feed::HasInputDelay(*effect, t);
                if (!delayed && aux != nullptr)
                    aux->validFrames = end;
                const bool overwrite = first || delayed;
                if (busChannels < 1)
                    running = 0.0f;
                float reached = running;
                for (int c = 0; c < busChannels; ++c) {
                    float* dst = delayed ? data.ScratchChannel(c) : (aux != nullptr ? aux->GetChannel(c) : nullptr);
                    if (dst == nullptr)
                        continue;
                    if (overwrite)
                        zero(dst, offset);
                    reached = running;
                    BBufferManager::CopyBufferWithScaleBuf(dst + offset, source[c], reached, level, mod.gains, frames,
                                                           overwrite);
                }
                if (busChannels > 0)
                    running = reached;
                if (delayed)
                    effect->AddSCSignalDelayed(data, delay, end);
                if (collector != nullptr)
                    collector->DoCollect(kFirstSideChainCollectorIndex + b, busChannels, frames,
                                         mod.gains != nullptr ? running * mod.first : running, source);
            }
            delay += effect->GetLatency();
        }
    }

    // The instrument's send effects.
    const int sendChannels = std::clamp(program->numChannels, 0, kMaxFeedChannels);
    const int sendDelayBase = maxInsertLatency + BLatencyCompensation::SendEffectLatency(*program) +
                              BLatencyCompensation::MainBusLatency(*program);
    for (int i = 0; i < BEffectSends::kNumSends; ++i) {
        BEffectBase* effect = send_feed::SendEffect(*program, i);
        if (effect == nullptr)
            continue;
        const float level = sends.targetLevel[i];
        float& running = sends.currentLevel[i];
        const BModBufferManager::Entry* entry =
            mods != nullptr
                ? mods->Current(BModBufferManager::Key(BModTargetBase::targetSendLevel0 + i, slot), voiceStamp)
                : nullptr;
        if (level < send_feed::kInaudible && entry == nullptr && running < send_feed::kInaudible)
            continue;
        const LevelModulation mod = modulateLevel(*this, t, entry, frames, voice.sendInterp[i], phase);

        // With its input line set up the send effect is fed through the scratch channels, which
        // every voice stages afresh; otherwise into this thread's input buffer.
        BMultiChannelProcessBuffer* aux = effect->GetAuxProcessBuffer(t);
        const bool delayed = send_feed::HasInputDelay(*effect, t);
        const bool first = delayed || aux == nullptr || aux->validFrames <= 0;
        if (!delayed && aux != nullptr)
            aux->validFrames = end;
        voice.sentToSendFX = true;

        float reached = running;
        for (int c = 0; c < sendChannels; ++c) {
            float* dst = delayed ? data.ScratchChannel(c) : (aux != nullptr ? aux->GetChannel(c) : nullptr);
            if (dst == nullptr)
                continue;
            if (effect->bypass) {
                if (first)
                    zero(dst, end);
                continue;
            }
            if (first)
                zero(dst, offset);
            reached = running;
            BBufferManager::CopyBufferWithScaleBuf(dst + offset, source[c], reached, level, mod.gains, frames, first);
        }
        if (!effect->bypass)
            running = reached;
        if (delayed)
            effect->AddSignalDelayed(data, sendDelayBase - effect->GetLatency(), end);
        effect->SetHasSignal(true);
        if (collector != nullptr)
            collector->DoCollect(i, sendChannels, frames, mod.gains != nullptr ? running * mod.first : running,
                                 source);
    }
}
