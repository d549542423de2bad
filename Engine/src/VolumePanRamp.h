#pragma once
// Volume and balance smoothing shared by the audio path's mixing stages (slot containers,
// insert buses, send outputs), and the clock of their CPU metering. Audio-thread code: no
// allocation, no locks.

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace audio_path {

// Per-frame glide of a slot's or a send output's volume towards its target.
constexpr float kSlotVolumeGlide = 0.00055555557f; // 1/1800
// A full balance swing (-1 to +1) takes this long, in seconds.
constexpr float kBalanceSwingSeconds = 0.1f;
// Frames of balance ramp computed at a time when the caller's scratch is shorter.
constexpr int kRampChunk = 1024;

// A smoothed volume within 0.1 % of its target is applied as the target, without a ramp.
inline bool VolumeIsSteady(double current, double target) noexcept
{
    const double ratio = std::fabs(current + 1e-12) / std::fabs(target + 1e-12);
    return ratio >= 0.999 && ratio <= 1.001;
}

// The linear balance law: pan p in -1..+1.
inline float BalanceLeftGain(float p) noexcept { return p > 0.0f ? 1.0f - std::min(p, 1.0f) : 1.0f; }
inline float BalanceRightGain(float p) noexcept { return std::clamp(1.0f + p, 0.0f, 1.0f); }

// Scales channels 0..numChannels-1 (numFrames each; null channels are skipped) towards
// targetVolume, gliding by `glide` per frame from smoothedVolume unless it is steady, and with
// `balance` applies targetPan to channels 0 and 1, ramping from smoothedPan at a full swing per
// kBalanceSwingSeconds. The smoothing state is updated. `ramp` is scratch for rampFrames
// floats (stack scratch when null).
void ApplyVolumeAndPan(float* const* channels, int numChannels, int numFrames, float targetVolume, float targetPan,
                       float& smoothedVolume, float& smoothedPan, float sampleRate, float* ramp, int rampFrames,
                       float glide, bool balance) noexcept;

// The metering clock, in milliseconds.
inline double NowMilliseconds() noexcept
{
    return static_cast<double>(platform::Clock::nanosToMicros(platform::Clock::nowNanoseconds())) / 1000.0;
}

} // namespace audio_path
