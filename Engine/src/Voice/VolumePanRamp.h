#pragma once
// Volume and balance smoothing shared by the audio path's mixing stages (slot containers,
// insert buses, send outputs), and the clock of their CPU metering. Audio-thread code: no
// allocation, no locks.

#include "Voice/MixKernels.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace audio_path {

// Per-frame glide of a slot's or a send output's volume towards its target.
constexpr float kSlotVolumeGlide = 0.00055555557f; // 1/1800
// A full balance swing (-1 to +1) takes this long, in seconds.
constexpr float kBalanceSwingSeconds = 0.1f;
// Frames of gains worked out at a time; the engine's blocks are never longer.
constexpr int kRampChunk = 1024;

// A smoothed volume within 0.1 % of its target is applied as the target, without a ramp.
inline bool VolumeIsSteady(double current, double target) noexcept
{
    const double ratio = std::fabs(current + 1e-12) / std::fabs(target + 1e-12);
    return ratio >= 0.999 && ratio <= 1.001;
}
// The same for the engine's float gains: one exactly at its finite target is steady without the
// ratio (which is exactly 1 then), the usual case of a gain that has arrived.
inline bool VolumeIsSteady(float current, float target) noexcept
{
    if (current == target && std::fabs(target) <= FLT_MAX)
        return true;
    return VolumeIsSteady(static_cast<double>(current), static_cast<double>(target));
}

// The linear balance law: pan p in -1..+1.
inline float BalanceLeftGain(float p) noexcept { return p > 0.0f ? 1.0f - std::min(p, 1.0f) : 1.0f; }
inline float BalanceRightGain(float p) noexcept { return std::clamp(1.0f + p, 0.0f, 1.0f); }

// The volume and balance of one block of at most kRampChunk frames, worked out once for all
// channels so that a mix applies them on its way (MixChannel) instead of scaling its source in
// place first. Channel c gets (x * volume) * Balance(c). About 12 KB: made on the stack of the
// block that uses it.
struct BlockGains {
    Gain Balance(int channel) const noexcept { return channel >= 0 && channel < 2 ? balance[channel] : Gain{}; }

    Gain volume;
    Gain balance[2];
    float volumeRamp[kRampChunk];
    float balanceRamp[2][kRampChunk];
};

// Works out the gains of numFrames frames (at most kRampChunk) of numChannels channels towards
// targetVolume, gliding by `glide` per frame from smoothedVolume unless it is steady, and with
// `balance` the gains of targetPan on channels 0 and 1, ramping from smoothedPan at a full swing
// per kBalanceSwingSeconds. The smoothing state moves on as the block's.
namespace detail {
void PrepareGlidingVolumeAndPan(BlockGains& gains, int numChannels, int numFrames, float targetVolume, float targetPan,
                                float& smoothedVolume, float& smoothedPan, float sampleRate, float glide,
                                bool balance) noexcept;
} // namespace detail
// Inline: steady gains (most blocks of most stages) are the targets as constants, with no ramp
// and no state to move on.
inline void PrepareVolumeAndPan(BlockGains& gains, int numChannels, int numFrames, float targetVolume, float targetPan,
                                float& smoothedVolume, float& smoothedPan, float sampleRate, float glide,
                                bool balance) noexcept
{
    const bool withBalance = balance && numChannels >= 2;
    if (numFrames > 0 && VolumeIsSteady(smoothedVolume, targetVolume) && (!withBalance || smoothedPan == targetPan)) {
        gains.volume = Gain{nullptr, targetVolume};
        if (withBalance) {
            gains.balance[0] = Gain{nullptr, BalanceLeftGain(targetPan)};
            gains.balance[1] = Gain{nullptr, BalanceRightGain(targetPan)};
        } else {
            gains.balance[0] = gains.balance[1] = Gain{};
        }
        return;
    }
    detail::PrepareGlidingVolumeAndPan(gains, numChannels, numFrames, targetVolume, targetPan, smoothedVolume,
                                       smoothedPan, sampleRate, glide, balance);
}

// Scales channels 0..numChannels-1 (numFrames each; null channels are skipped) in place by the
// gains PrepareVolumeAndPan works out (balance only when channels 0 and 1 both exist), block of
// kRampChunk frames after block. The smoothing state is updated.
void ApplyVolumeAndPan(float* const* channels, int numChannels, int numFrames, float targetVolume, float targetPan,
                       float& smoothedVolume, float& smoothedPan, float sampleRate, float glide, bool balance) noexcept;

// The metering clock, in milliseconds.
inline double NowMilliseconds() noexcept
{
    return static_cast<double>(platform::Clock::nanosToMicros(platform::Clock::nowNanoseconds())) / 1000.0;
}

} // namespace audio_path
