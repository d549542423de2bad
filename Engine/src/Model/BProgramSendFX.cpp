// The instrument's send effects within its audio block: merging their per-thread inputs,
// running them with CPU metering and read-outs, and mixing those that return to the
// instrument into its main bus with the instrument's volume and balance.

#include "Engine/Model/BProgram.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BFXDataCollector.h"

#include "Voice/SendFeed.h"
#include "Voice/VolumePanRamp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kMaxFrames = EngineConfig::kMaxBlockFrames;
// Read-outs of a send effect: bus -2 and the send type code.
constexpr std::int32_t kSendReadOutBus = -2;
constexpr std::int32_t kSendReadOutType = 36;
// Pause instructions between two tries of the send build lock.
constexpr int kSpinPauses = 256;

void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

inline float* at(float* channel, int first) noexcept { return channel != nullptr ? channel + first : nullptr; }

// `count` frames of a send output's return into the main bus, `first` frames into the block:
// source(c) gives channel c's frame `first` (null: the channel is skipped). The first two
// channels go as a pair (volume and balance), the others with the volume and balance of their own
// (unity past the scaled ones). A span past the first frame takes constant gains only.
template <class Source>
[[gnu::always_inline]] inline void mixSendSpan(BMultiChannelProcessBuffer& dst, const Source& source,
                                               int destChannels, int scaled, int first, int count,
                                               audio_path::Gain volume, audio_path::Gain balance0,
                                               audio_path::Gain balance1, bool replace) noexcept
{
    int c = 0;
    if (destChannels >= 2 && scaled >= 2) {
        audio_path::MixChannelPair(at(dst.GetChannel(0), first), at(dst.GetChannel(1), first), source(0), source(1),
                                   count, volume, balance0, balance1, replace);
        c = 2;
    }
    for (; c < destChannels; ++c) {
        const float* from = source(c);
        float* to = at(dst.GetChannel(c), first);
        if (from == nullptr || to == nullptr)
            continue;
        if (c < scaled)
            audio_path::MixChannel(to, from, count, volume, c == 0 ? balance0 : c == 1 ? balance1 : audio_path::Gain{},
                                   replace);
        else
            audio_path::MixChannel(to, from, count, 1.0f, replace);
    }
}

// The whole return from the send output.
[[gnu::always_inline]] inline void mixSendReturn(BMultiChannelProcessBuffer& dst, BMultiChannelProcessBuffer& out,
                                                 int destChannels, int scaled, int n, audio_path::Gain volume,
                                                 audio_path::Gain balance0, audio_path::Gain balance1,
                                                 bool replace) noexcept
{
    mixSendSpan(dst, [&](int c) -> const float* { return out.GetChannel(c); }, destChannels, scaled, 0, n, volume,
                balance0, balance1, replace);
}

// Whether the delay the effect left covers exactly this block of the output the mix reads.
bool delayFits(const BDeferredDelay& left, const BMultiChannelProcessBuffer& out, int n) noexcept
{
    if (left.frames != n || left.channels > out.numChannels)
        return false;
    for (int c = 0; c < left.channels; ++c)
        if (left.out[c] != out.GetChannel(c))
            return false;
    return true;
}

// The return at constant gains read where the left delay lies (see BDeferredDelay::ForEachRun);
// the lines take the input's end afterwards. Out of line: a return with nothing left keeps the
// lean path.
[[gnu::noinline]] void mixLeftSendReturn(BMultiChannelProcessBuffer& dst, BMultiChannelProcessBuffer& out,
                                         BDeferredDelay& left, int destChannels, int scaled,
                                         audio_path::Gain volume, audio_path::Gain balance0,
                                         audio_path::Gain balance1, bool replace) noexcept
{
    left.ForEachRun([&](int c, int first) -> const float* { return at(out.GetChannel(c), first); },
                    [&](int first, int count, const auto& source) {
                        mixSendSpan(dst, source, destChannels, scaled, first, count, volume, balance0, balance1,
                                    replace);
                    });
    left.Commit();
}

// Frames from..to-1 of every channel of a buffer to silence.
void clearFrom(BMultiChannelProcessBuffer& buffer, int from, int to) noexcept
{
    if (to <= from)
        return;
    for (int c = 0; c < buffer.numChannels; ++c)
        std::memset(buffer.GetChannel(c) + from, 0, static_cast<std::size_t>(to - from) * sizeof(float));
}

// Every delay still left to the mix is settled: the outputs then hold what the effects gave.
void settleLeftDelays(BProgram& program) noexcept
{
    for (unsigned bits = program.sendLeftPending; bits != 0; bits &= bits - 1)
        program.sendLeftDelays[std::countr_zero(bits)].Settle();
    program.sendLeftPending = 0;
}

// The same with gains that glide or ramp over the block: out of line, as only that case needs
// the ramps (12 KB of stack).
[[gnu::noinline]] void mixGlidingSendReturn(BMultiChannelProcessBuffer& dst, BMultiChannelProcessBuffer& out,
                                            int destChannels, int scaled, int n, float v, float p,
                                            float& slotVolume, float& balance, float rate, bool balanceHere,
                                            bool replace) noexcept
{
    audio_path::BlockGains gains;
    audio_path::PrepareVolumeAndPan(gains, scaled, n, v, p, slotVolume, balance, rate, audio_path::kSlotVolumeGlide,
                                    balanceHere);
    mixSendReturn(dst, out, destChannels, scaled, n, gains.volume, gains.balance[0], gains.balance[1], replace);
}

} // namespace

void BProgram::CombineProcessBuffersSend()
{
    // Nothing unless the template is in place; then the running object, else the template.
    const send_feed::SendSlots slots(*this);
    for (unsigned bits = slots.templates; bits != 0; bits &= bits - 1) {
        BEffectBase* effect = slots.Effect(*this, std::countr_zero(bits));
        if (effect->GetHasSignal())
            effect->CombineAuxProcessBuffers();
    }
}

void BProgram::lockSendBuild() noexcept
{
    while (sendCoeffEntryCounter.fetch_add(1, std::memory_order_acq_rel) > 0) {
        for (int i = 0; i < kSpinPauses; ++i)
            cpuPause();
        sendCoeffEntryCounter.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void BProgram::unlockSendBuild() noexcept { sendCoeffEntryCounter.fetch_sub(1, std::memory_order_acq_rel); }

void BProgram::enterSendCoefficientCopy(int slot) noexcept
{
    for (std::int8_t& entry : sendCoeffPending) {
        if (entry == -1 || entry == slot) {
            entry = static_cast<std::int8_t>(slot);
            sendCoeffCopiesPending.store(true, std::memory_order_release);
            break;
        }
    }
}

void BProgram::RecordSendCoefficientCopy(int slot)
{
    if (slot < 0 || slot >= kNumSendSlots)
        return;
    lockSendBuild();
    enterSendCoefficientCopy(slot);
    unlockSendBuild();
}

void BProgram::HandOverSendCoefficients() noexcept
{
    if (!sendCoeffCopiesPending.load(std::memory_order_acquire))
        return;
    if (sendCoeffEntryCounter.fetch_add(1, std::memory_order_acq_rel) == 0) {
        sendCoeffCopiesPending.store(false, std::memory_order_relaxed);
        for (std::int8_t& pending : sendCoeffPending) {
            if (pending >= 0 && pending < kNumSendSlots) {
                SendFXEntry& templ = sendFX[pending];
                SendFXEntry& running = sendFX[kNumSendSlots + pending];
                if (templ.active && templ.effect != nullptr && running.active && running.effect != nullptr &&
                    running.effect != templ.effect)
                    running.effect->CopyCoefficients(templ.effect);
            }
            pending = -1;
        }
    }
    sendCoeffEntryCounter.fetch_sub(1, std::memory_order_acq_rel);
}

bool BProgram::ApplySendFX(BProcessData& processData, int numFrames, bool mayLeaveDelay)
{
    // Nothing is left from an earlier block, which mixInSendFX ended by taking or settling it.
    if (sendLeftPending != 0) [[unlikely]]
        settleLeftDelays(*this);
    // The running object, else the template; slots without either are not visited.
    const send_feed::SendSlots slots(*this);
    unsigned inUse = slots.InUse();
    if (inUse == 0)
        return false;
    numFrames = std::clamp(numFrames, 0, kMaxFrames);
    const bool metering = engine != nullptr && engine->CPUProfilingEnabled(false);
    bool ran = false;
    for (; inUse != 0; inUse &= inUse - 1) {
        const int i = std::countr_zero(inUse);
        BEffectBase* effect = slots.Effect(*this, i);
        // The slot's statistics are looked up only where they are written.
        auto statistics = [this, i]() noexcept -> BParFX* {
            BParFX* stats = sendFXPars.Get(i);
            return stats != nullptr && stats->effectType == BParFX::typeNone ? nullptr : stats;
        };
        BMultiChannelProcessBuffer& out = effect->outputBuffer;
        const int previous = out.validFrames;
        out.validFrames = 0;
        if (effect->bypass) {
            if (metering)
                if (BParFX* stats = statistics())
                    stats->RecordIdleBlock();
            continue;
        }
        if (!effect->GetHasSignal()) {
            if (BParFX* stats = statistics())
                stats->RecordIdleBlock();
            continue;
        }

        const double start = metering ? audio_path::NowMilliseconds() : 0.0;
        effect->SetBlockSize(numFrames);
        const int outFrames = std::min(numFrames, std::max(out.blockSize, 0));
        if (previous < outFrames && out.data != nullptr && out.blockSize > 0) {
            // Channels the effect is about to overwrite whole are not cleared first (that was a
            // pass over every send output in every block).
            const int written = effect->ReplacesWholeOutput() ? effect->GetNumChannelsOut() : 0;
            const int from = std::max(previous, 0);
            const std::size_t bytes = static_cast<std::size_t>(outFrames - from) * sizeof(float);
            const int channels = out.numChannels;
            const int stride = out.blockSize;
            float* x = out.data;
            for (int c = 0; c < channels; ++c, x += stride)
                if (c >= written || effect->DestBufferOf(c) != x) [[unlikely]]
                    std::memset(x + from, 0, bytes);
        }
        // With latency compensation in force the feeds wrote into the input delay lines: the
        // effect takes its input from there.
        const bool delayedInput = effect->HasInputDelay();
        // Otherwise they wrote into its first input buffer, as far as its valid frames say: the
        // rest of the block is silence, not what an earlier block left there.
        BMultiChannelProcessBuffer* input = effect->GetAuxProcessBuffer(0);
        if (delayedInput)
            effect->UseDelayedSignal(numFrames);
        else if (input != nullptr && input->data != nullptr && input->validFrames < numFrames)
            clearFrom(*input, std::max(input->validFrames, 0), std::min(numFrames, input->blockSize));
        effect->DisableLatencyCompensation();
        // An effect whose output only mixInSendFX reads, straight after, may leave its delay to it.
        if (mayLeaveDelay && effect->outputDestination == -1 && !delayedInput && fxReadOuts.sendFX.empty()) {
            if (effect->ProcessLeavingDelay(processData, sendLeftDelays[i]))
                sendLeftPending |= 1u << i;
        } else {
            effect->Process(processData, true);
        }

        // Taken: the first feed of the next block writes afresh.
        if (input != nullptr)
            input->validFrames = 0;

        if (!fxReadOuts.sendFX.empty()) {
            // Read-outs see only the channels the output buffer really has.
            float* channels[BFXDataCollector::kMaxChannels] = {};
            const int count = std::clamp<int>(out.numChannels, 0, BFXDataCollector::kMaxChannels);
            for (int c = 0; c < count; ++c)
                channels[c] = out.GetChannel(c);
            for (BFXDataCollector& collector : fxReadOuts.sendFX)
                if (collector.Matches(programIdx, -1, kSendReadOutBus, i, kSendReadOutType) &&
                    collector.GetType() == BFXDataCollector::kCollectsAudio)
                    collector.DoCollect(0, count, outFrames, 1.0f, channels);
        }

        ran = true;
        if (metering && engine->blockDurationMS > 0.0)
            if (BParFX* stats = statistics())
                stats->RecordLoad(
                    static_cast<float>((audio_path::NowMilliseconds() - start) / engine->blockDurationMS));
    }
    return ran;
}

bool BProgram::mixInSendFX(int /*thread*/, int numFrames, bool applyVolumeAndPan, bool initialiseSmoothing)
{
    // Whatever ApplySendFX left and this mix does not take is settled on every way out.
    struct SettleTheRest {
        BProgram& program;
        ~SettleTheRest()
        {
            if (program.sendLeftPending != 0)
                settleLeftDelays(program);
        }
    } settleTheRest{*this};
    if (mainBus == nullptr || mainBus->mixBuffers.IsEmpty())
        return false;
    const float v = applyVolumeAndPan ? volume : 1.0f;
    const float p = applyVolumeAndPan ? pan : 0.0f;
    InitialiseSendSmoothing(applyVolumeAndPan, initialiseSmoothing);
    const send_feed::SendSlots slots(*this);
    unsigned inUse = slots.InUse();
    if (inUse == 0)
        return false;
    const int frames = std::clamp(numFrames, 0, kMaxFrames);

    const float lastVolume = appliedSendVolume;
    const bool volumeSteady = audio_path::VolumeIsSteady(lastVolume, v);
    bool volumeRamped = false;
    float volumeReached = lastVolume;

    const bool stereo = numChannels == 2;
    const float rate = engine != nullptr && engine->sampleRate > 0.0f ? engine->sampleRate : 44100.0f;
    float balance = appliedSendBalance;
    bool balanceRamped = false;

    BMultiChannelProcessBuffer& dst = mainBus->mixBuffers[0];
    bool mixed = false;
    for (; inUse != 0; inUse &= inUse - 1) {
        const int i = std::countr_zero(inUse);
        BEffectBase* effect = slots.Effect(*this, i);
        if (effect->bypass || effect->outputDestination != -1 || !effect->GetHasSignal())
            continue;
        BMultiChannelProcessBuffer& out = effect->outputBuffer;
        BDeferredDelay* leftDelay = (sendLeftPending >> i & 1u) != 0 ? &sendLeftDelays[i] : nullptr;
        sendLeftPending &= ~(1u << i);
        // An output narrower than the instrument is read only as far as it goes.
        const int channels = std::clamp<int>(std::min<int>(numChannels, out.numChannels), 0, kMaxFrames);
        const int n = std::min({frames, std::max(out.blockSize, 0), std::max(dst.blockSize, 0)});

        // Every slot ramps its volume from the same last value; the balance carries on from
        // where the previous slot's ramp ended. The gains are applied on the way into the main
        // bus, in one pass.
        const int scaled = std::min(channels, static_cast<int>(BSoundObj::kMaxChannels));
        const bool balanceHere = stereo && channels == 2 && out.GetChannel(0) != nullptr && out.GetChannel(1) != nullptr;
        if (balanceHere && std::fabs(balance - p) > 2.0f / (audio_path::kBalanceSwingSeconds * rate))
            balanceRamped = true;
        const int destChannels = std::min(channels, std::max<int>(dst.numChannels, 0));
        const bool replace = dst.validFrames <= 0;
        const bool withBalance = balanceHere && scaled >= 2;
        if (n > 0 && volumeSteady && (!withBalance || balance == p)) {
            // Steady gains (most blocks): the targets as constants, as PrepareVolumeAndPan gives them.
            const audio_path::Gain left{nullptr, withBalance ? audio_path::BalanceLeftGain(p) : 1.0f};
            const audio_path::Gain right{nullptr, withBalance ? audio_path::BalanceRightGain(p) : 1.0f};
            if (leftDelay != nullptr && delayFits(*leftDelay, out, n)) {
                mixLeftSendReturn(dst, out, *leftDelay, destChannels, scaled, audio_path::Gain{nullptr, v}, left,
                                  right, replace);
            } else {
                if (leftDelay != nullptr)
                    leftDelay->Settle();
                mixSendReturn(dst, out, destChannels, scaled, n, audio_path::Gain{nullptr, v}, left, right, replace);
            }
        } else {
            if (leftDelay != nullptr)
                leftDelay->Settle();
            float slotVolume = lastVolume;
            mixGlidingSendReturn(dst, out, destChannels, scaled, n, v, p, slotVolume, balance, rate, balanceHere,
                                 replace);
            if (!volumeSteady && scaled > 0) {
                volumeReached = slotVolume;
                volumeRamped = true;
            }
        }
        dst.validFrames = frames;
        effect->SetHasSignal(false);
        mixed = true;
    }
    if (volumeRamped)
        appliedSendVolume = volumeReached;
    if (balanceRamped)
        appliedSendBalance = balance;
    return mixed;
}
