/*
 * Scales channels in place in two passes: the volume over all of them, then the balance over
 * channels 0 and 1. Each pass either multiplies by constants or ramps frame by frame from its
 * smoothed value, and a ramp writes back where it ended for the next block to go on from.
 */
#include "VolumePanRamp.h"

namespace audio_path {

void ApplyVolumeAndPan(float* const* channels, int numChannels, int numFrames, float targetVolume, float targetPan,
                       float& smoothedVolume, float& smoothedPan, float sampleRate, float* ramp, int rampFrames,
                       float glide, bool balance) noexcept
{
    if (numFrames <= 0)
        return;
    if (VolumeIsSteady(smoothedVolume, targetVolume)) {
        for (int c = 0; c < numChannels; ++c)
            if (float* samples = channels[c])
                for (int i = 0; i < numFrames; ++i)
                    samples[i] *= targetVolume;
    } else {
        // Every channel starts from the same smoothed value; the gain reached is kept.
        float reached = 0.0f;
        // A null channel still runs the gain forward, so the value reached does not depend on
        // which channels exist; with no channels it stays 0.
        for (int c = 0; c < numChannels; ++c) {
            float gain = smoothedVolume;
            float* samples = channels[c];
            for (int i = 0; i < numFrames; ++i) {
                if (samples != nullptr)
                    samples[i] *= gain;
                gain += (targetVolume - gain) * glide;
            }
            reached = gain;
        }
        smoothedVolume = reached;
    }

    // The volume is already applied here; smoothedPan stays as it was.
    if (!balance || numChannels < 2 || channels[0] == nullptr || channels[1] == nullptr)
        return;
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const float step = 2.0f / (kBalanceSwingSeconds * rate);
    float* left = channels[0];
    float* right = channels[1];
    if (std::fabs(smoothedPan - targetPan) > step) {
        float local[kRampChunk];
        if (ramp == nullptr || rampFrames <= 0) {
            ramp = local;
            rampFrames = kRampChunk;
        }
        float current = smoothedPan;
        for (int done = 0; done < numFrames; done += rampFrames) {
            const int count = std::min(rampFrames, numFrames - done);
            for (int j = 0; j < count; ++j) {
                ramp[j] = current;
                // At 44100 Hz step is 2 / 4410, so a move from 0 to 1 takes about 2205 frames; the
                // clamp keeps it from passing the target.
                current = current < targetPan ? std::min(current + step, targetPan) : std::max(current - step, targetPan);
            }
            for (int j = 0; j < count; ++j) {
                left[done + j] *= BalanceLeftGain(ramp[j]);
                right[done + j] *= BalanceRightGain(ramp[j]);
            }
        }
        smoothedPan = current;
    } else {
        const float lg = BalanceLeftGain(targetPan);
        const float rg = BalanceRightGain(targetPan);
        // At most one side is attenuated: at pan 0.5 left gets 0.5 and right stays at 1, so its
        // loop is skipped.
        if (lg != 1.0f)
            for (int i = 0; i < numFrames; ++i)
                left[i] *= lg;
        if (rg != 1.0f)
            for (int i = 0; i < numFrames; ++i)
                right[i] *= rg;
    }
}

} // namespace audio_path
