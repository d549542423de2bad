// The instrument's send effects within its audio block: merging their per-thread inputs,
// running them with CPU metering and read-outs, and mixing those that return to the
// instrument into its main bus with the instrument's volume and balance.

#include "Engine/BProgram.h"

#include "Engine/BEngine.h"
#include "Engine/BInsertBus.h"
#include "Engine/BProcessData.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BFXDataCollector.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Upper bound on frames per call in ApplySendFX and mixInSendFX, and also the length of the stack
// ramp in mixInSendFX. The clamp to it keeps the ramp loop inside that array.
constexpr int kMaxFrames = 1024;
// Per-sample glide of the send-output volume towards its target.
constexpr float kVolumeSmoothing = 1.0f / 1800.0f;
// A full balance swing (-1 to 1) takes this long, in seconds.
constexpr double kBalanceSwingSeconds = 0.1;
// Read-outs of a send effect: bus -2 and the send type code.
constexpr std::int32_t kSendReadOutBus = -2;
constexpr std::int32_t kSendReadOutType = 36;

// Rule A: the running object, else the template.
BEffectBase* runningOrTemplate(const BProgram::SendFXEntry& templ, const BProgram::SendFXEntry& running) noexcept
{
    // The running object counts here even when the template entry is inactive, which is where this
    // rule differs from ifTemplate.
    if (running.active && running.effect != nullptr)
        return running.effect;
    if (templ.active && templ.effect != nullptr)
        return templ.effect;
    return nullptr;
}

// Rule B: nothing unless the template is in place.
BEffectBase* ifTemplate(const BProgram::SendFXEntry& templ, const BProgram::SendFXEntry& running) noexcept
{
    if (!templ.active || templ.effect == nullptr)
        return nullptr;
    return running.active && running.effect != nullptr ? running.effect : templ.effect;
}

double nowMilliseconds() noexcept
{
    return static_cast<double>(platform::Clock::nanosToMicros(platform::Clock::nowNanoseconds())) / 1000.0;
}

void scale(float* x, int n, float gain) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] *= gain;
}

void scale(float* x, int n, const float* gains) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] *= gains[i];
}

// The balance only attenuates: the side turned away from loses level and the other stays at 1. At
// 0.25 the left gain is 0.75 and the right 1; at -0.25 it is the reverse; at 0 both are 1.
float leftGain(float x) noexcept { return x < 0.0f ? 1.0f : 1.0f - std::min(1.0f, x); }
float rightGain(float x) noexcept { return std::max(0.0f, std::min(1.0f, 1.0f + x)); }

} // namespace

// Uses the stricter lookup: a slot whose template is gone merges nothing, even if a running object
// remains. Effects without a signal keep their per-thread inputs unmerged.
void BProgram::CombineProcessBuffersSend()
{
    for (int i = 0; i < kNumSendSlots; ++i) {
        BEffectBase* effect = ifTemplate(sendFX[i], sendFX[kNumSendSlots + i]);
        if (effect != nullptr && effect->GetHasSignal())
            effect->CombineAuxProcessBuffers();
    }
}

// Returns true when at least one effect was processed; bypassed and silent ones don't count. The
// signal flag is left set here, because mixInSendFX needs it to find the outputs to mix.
bool BProgram::ApplySendFX(BProcessData& processData, int numFrames)
{
    numFrames = std::clamp(numFrames, 0, kMaxFrames);
    const bool metering = engine != nullptr && engine->CPUProfilingEnabled(false);
    bool ran = false;
    for (int i = 0; i < kNumSendSlots; ++i) {
        BEffectBase* effect = runningOrTemplate(sendFX[i], sendFX[kNumSendSlots + i]);
        if (effect == nullptr)
            continue;
        BParFX* stats = sendFXPars.Get(i);
        if (stats != nullptr && stats->effectType == BParFX::typeNone)
            stats = nullptr;
        BMultiChannelProcessBuffer& out = effect->outputBuffer;
        // The old count is saved before the reset, as the clearing further down needs it. The
        // reset comes ahead of the bypass and no-signal exits, so a skipped effect's output counts
        // as empty.
        const int previous = out.validFrames;
        out.validFrames = 0;
        if (effect->bypass) {
            if (metering && stats != nullptr)
                stats->RecordIdleBlock();
            continue;
        }
        if (!effect->GetHasSignal()) {
            if (stats != nullptr)
                stats->RecordIdleBlock();
            continue;
        }

        const double start = metering ? nowMilliseconds() : 0.0;
        effect->SetBlockSize(numFrames);
        // Read after SetBlockSize so that the size in force for this block counts. It limits both
        // the clearing and the read-outs to what the output buffer holds.
        const int outFrames = std::min(numFrames, std::max(out.blockSize, 0));
        // Clears only the part of the output that the previous count did not cover. With 64 frames
        // before and 256 now, samples 64 to 255 are zeroed; a negative count clears from the
        // start.
        if (previous < outFrames)
            for (int c = 0; c < out.numChannels; ++c)
                if (float* x = out.GetChannel(c))
                    std::memset(x + std::max(previous, 0), 0,
                                static_cast<std::size_t>(outFrames - std::max(previous, 0)) * sizeof(float));
        if (effect->delayedSignal.data != nullptr && effect->delayedSignal.numChannels > 0 &&
            effect->delayedSignal.blockSize > 0)
            effect->UseDelayedSignal(numFrames);
        effect->DisableLatencyCompensation();
        effect->Process(processData, true);

        // Read-outs see only the channels the output buffer really has.
        float* channels[BFXDataCollector::kMaxChannels] = {};
        const int count = std::clamp<int>(out.numChannels, 0, BFXDataCollector::kMaxChannels);
        for (int c = 0; c < count; ++c)
            channels[c] = out.GetChannel(c);
        for (BFXDataCollector& collector : fxReadOuts.sendFX)
            if (collector.Matches(programIdx, -1, kSendReadOutBus, i, kSendReadOutType) &&
                collector.GetType() == BFXDataCollector::kCollectsAudio)
                collector.DoCollect(0, count, outFrames, 1.0f, channels);

        ran = true;
        // The load is the share of the block's duration spent here: 0.5 ms in a 10 ms block gives
        // 0.05. The test for a positive duration prevents a division by zero, and metering is only
        // true when the engine exists.
        if (metering && stats != nullptr && engine->blockDurationMS > 0.0)
            stats->RecordLoad(static_cast<float>((nowMilliseconds() - start) / engine->blockDurationMS));
    }
    return ran;
}

// Scales the effects' output buffers in place, then adds them to the main bus. The thread number
// only picks the scratch ramp; the destination is always the main bus's first buffer.
bool BProgram::mixInSendFX(int thread, int numFrames, bool applyVolumeAndPan, bool initialiseSmoothing)
{
    if (mainBus == nullptr || mainBus->mixBuffers.IsEmpty())
        return false;
    const int frames = std::clamp(numFrames, 0, kMaxFrames);
    const float v = applyVolumeAndPan ? volume : 1.0f;
    const float p = applyVolumeAndPan ? pan : 0.0f;
    // Starts both glides at their targets, so this block plays at the final volume and balance
    // without a ramp.
    if (initialiseSmoothing) {
        appliedSendVolume = v;
        appliedSendBalance = p;
    }

    const float lastVolume = appliedSendVolume;
    // The tiny offset keeps the ratio defined at zero volume: two zeros give 1 and count as
    // steady. Going from 0.5 to 0.5004 gives about 0.9992, which is steady; 0.5 to 0.51 gives
    // about 0.98 and glides.
    const double r = std::fabs(static_cast<double>(lastVolume) + 1e-12) / std::fabs(static_cast<double>(v) + 1e-12);
    const bool volumeSteady = r >= 0.999 && r <= 1.001;
    bool volumeRamped = false;
    float volumeReached = lastVolume;

    const bool stereo = numChannels == 2;
    const double rate = engine != nullptr && engine->sampleRate > 0.0f ? engine->sampleRate : 44100.0;
    // The balance range is 2 wide, so at 44100 Hz a full swing takes 4410 samples, about 0.00045
    // per sample. Unlike the volume glide, its duration doesn't depend on the sample rate.
    const float step = static_cast<float>(2.0 / (rate * kBalanceSwingSeconds));
    float balance = appliedSendBalance;
    bool balanceRamped = false;
    float localRamp[kMaxFrames];
    float* ramp = engine != nullptr ? engine->GetScratchRamp(thread) : nullptr;
    if (ramp == nullptr)
        ramp = localRamp;

    BMultiChannelProcessBuffer& dst = mainBus->mixBuffers[0];
    bool mixed = false;
    for (int i = 0; i < kNumSendSlots; ++i) {
        BEffectBase* effect = runningOrTemplate(sendFX[i], sendFX[kNumSendSlots + i]);
        // Only effects with destination -1 return to the main bus here. Others are passed over
        // with their signal flag and output untouched.
        if (effect == nullptr || effect->bypass || !effect->GetHasSignal() || effect->outputDestination != -1)
            continue;
        BMultiChannelProcessBuffer& out = effect->outputBuffer;
        // An output narrower than the instrument is read only as far as it goes.
        const int channels = std::clamp<int>(std::min<int>(numChannels, out.numChannels), 0, kMaxFrames);
        const int n = std::min({frames, std::max(out.blockSize, 0), std::max(dst.blockSize, 0)});

        for (int c = 0; c < channels; ++c) {
            float* x = out.GetChannel(c);
            if (x == nullptr)
                continue;
            if (volumeSteady) {
                scale(x, n, v);
                continue;
            }
            // Each channel restarts from the same volume, so all channels and effects follow one
            // curve. The glide closes 1/1800 of the remaining distance per sample: from 0 to 1,
            // 512 frames reach about 0.25, and later blocks continue from there.
            float gain = lastVolume;
            for (int f = 0; f < n; ++f) {
                x[f] *= gain;
                gain += (v - gain) * kVolumeSmoothing;
            }
            volumeReached = gain;
            volumeRamped = true;
        }

        if (stereo && channels == 2) {
            float* left = out.GetChannel(0);
            float* right = out.GetChannel(1);
            // A difference of at most one step is too small to ramp, and the target gains are
            // applied directly.
            if (std::fabs(balance - p) > step) {
                float x = balance;
                for (int f = 0; f < n; ++f) {
                    ramp[f] = x;
                    // The min and max stop the ramp exactly at the target, so it can't overshoot
                    // and swing back.
                    x = x < p ? std::min(x + step, p) : std::max(x - step, p);
                }
                balance = x;
                balanceRamped = true;
                // Both channels read the one ramp; the gains are made in place, left first.
                float* gains = ramp;
                // The right channel has to be finished first: the next loop overwrites the balance
                // positions in the ramp with left gains, after which the right gains could no
                // longer be derived from it.
                for (int f = 0; f < n; ++f)
                    right[f] *= rightGain(gains[f]);
                for (int f = 0; f < n; ++f)
                    gains[f] = leftGain(gains[f]);
                scale(left, n, gains);
            } else {
                const float gl = leftGain(p);
                const float gr = rightGain(p);
                if (gl != 1.0f)
                    scale(left, n, gl);
                if (gr != 1.0f)
                    scale(right, n, gr);
            }
        }

        const int destChannels = std::min(channels, std::max<int>(dst.numChannels, 0));
        // An empty main buffer is overwritten, so it needs no clearing beforehand. Setting its
        // valid frames below makes the next returning effect add to the first one instead of
        // replacing it.
        const bool add = dst.validFrames > 0;
        for (int c = 0; c < destChannels; ++c) {
            const float* from = out.GetChannel(c);
            float* to = dst.GetChannel(c);
            if (from == nullptr || to == nullptr)
                continue;
            if (add)
                for (int f = 0; f < n; ++f)
                    to[f] += from[f];
            else
                std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(float));
        }
        dst.validFrames = frames;
        // Marks the output as consumed, so a second call doesn't mix it again. ApplySendFX will
        // also skip the effect until its signal flag is set anew.
        effect->SetHasSignal(false);
        mixed = true;
    }
    // The stored volume moves only after a glide. Small changes treated as steady leave it alone,
    // so they add up against the old value until the ratio leaves the tolerance and a glide
    // starts.
    if (volumeRamped)
        appliedSendVolume = volumeReached;
    if (balanceRamped)
        appliedSendBalance = balance;
    return mixed;
}
