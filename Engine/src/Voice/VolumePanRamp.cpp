/*
 * Works out volume and balance gains and scales channels in place by them. ApplyVolumeAndPan cuts
 * the block into chunks that fit the ramp arrays; for each one, PrepareVolumeAndPan settles steady
 * gains itself and leaves moving ones to PrepareGlidingVolumeAndPan. The smoothed values carry the
 * glide from chunk to chunk and call to call, so the caller must keep them between blocks.
 */
#include "Voice/VolumePanRamp.h"

namespace audio_path {

void detail::PrepareGlidingVolumeAndPan(BlockGains& gains, int numChannels, int numFrames, float targetVolume,
                                        float targetPan, float& smoothedVolume, float& smoothedPan, float sampleRate,
                                        float glide, bool balance) noexcept
{
    numFrames = std::min(numFrames, kRampChunk);
    gains.volume = Gain{nullptr, targetVolume};
    gains.balance[0] = gains.balance[1] = Gain{};
    if (numFrames <= 0)
        return;
    if (!VolumeIsSteady(smoothedVolume, targetVolume)) {
        // Every channel starts from the same smoothed value, so one ramp serves them all.
        float gain = smoothedVolume;
        // Each frame takes the gain before it moves, so the value left over belongs to the next
        // chunk's first frame and the ramp continues without a step.
        for (int i = 0; i < numFrames; ++i) {
            gains.volumeRamp[i] = gain;
            gain += (targetVolume - gain) * glide;
        }
        // This points into gains itself, so a copy of gains would still read the original's ramp.
        gains.volume = Gain{gains.volumeRamp, 1.0f};
        // Without channels nothing reached a gain, and the glide starts again from silence.
        smoothedVolume = numChannels > 0 ? gain : 0.0f;
    }

    if (!balance || numChannels < 2)
        return;
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // At 48000 Hz this is 2 / 4800, about 0.000417 per frame.
    const float perFrame = 2.0f / (kBalanceSwingSeconds * rate);
    if (std::fabs(smoothedPan - targetPan) > perFrame) {
        float current = smoothedPan;
        for (int j = 0; j < numFrames; ++j) {
            gains.balanceRamp[0][j] = BalanceLeftGain(current);
            gains.balanceRamp[1][j] = BalanceRightGain(current);
            // The clamp lands exactly on targetPan, so the balance counts as settled in the next
            // block.
            current = current < targetPan ? std::min(current + perFrame, targetPan) : std::max(current - perFrame, targetPan);
        }
        gains.balance[0] = Gain{gains.balanceRamp[0], 1.0f};
        gains.balance[1] = Gain{gains.balanceRamp[1], 1.0f};
        smoothedPan = current;
    } else {
        gains.balance[0] = Gain{nullptr, BalanceLeftGain(targetPan)};
        gains.balance[1] = Gain{nullptr, BalanceRightGain(targetPan)};
    }
}

void ApplyVolumeAndPan(float* const* channels, int numChannels, int numFrames, float targetVolume, float targetPan,
                       float& smoothedVolume, float& smoothedPan, float sampleRate, float glide, bool balance) noexcept
{
    // One missing channel of the pair drops the balance for both.
    balance = balance && numChannels >= 2 && channels[0] != nullptr && channels[1] != nullptr;
    BlockGains gains;
    // 2500 frames run as 1024, 1024 and 452.
    for (int done = 0; done < numFrames; done += kRampChunk) {
        const int n = std::min(kRampChunk, numFrames - done);
        PrepareVolumeAndPan(gains, numChannels, n, targetVolume, targetPan, smoothedVolume, smoothedPan, sampleRate,
                            glide, balance);
        for (int c = 0; c < numChannels; ++c)
            if (float* samples = channels[c])
                ScaleChannel(samples + done, n, gains.volume, gains.Balance(c));
    }
}

} // namespace audio_path
