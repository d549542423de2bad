#pragma once
// Frame reads of the analyses and edits: frames [from, to) of channels [c0, c1) into out[c - c0],
// a failed read giving 0. Whole float channels are copied when the sample holds them; otherwise
// (and always with storedOnly) the stored data is read through the auxiliary PCM cache, one frame
// at a time only when a region read fails.

#include "Engine/Samples/BSample.h"

#include <cstring>

namespace sample_reads {

inline void readFrames(BSample& sample, int from, int to, int c0, int c1, float** out, bool storedOnly = false)
{
    if (to <= from || c1 <= c0)
        return;
    bool planar = !storedOnly && from >= 0 && to <= sample.numFrames && c0 >= 0 && c1 <= sample.numChannels;
    for (int c = c0; c < c1 && planar; ++c)
        planar = sample.GetChannelData(c) != nullptr;
    if (planar) {
        for (int c = c0; c < c1; ++c)
            std::memcpy(out[c - c0], sample.GetChannelData(c) + from, sizeof(float) * static_cast<std::size_t>(to - from));
        return;
    }
    if (sample.GetFrameRegionF32(from, to, c0, c1, out))
        return;
    for (int f = from; f < to; ++f)
        for (int c = c0; c < c1; ++c) {
            float v = 0.0f;
            float* one = &v;
            if (!sample.GetFrameRegionF32(f, f + 1, c, c + 1, &one))
                v = 0.0f;
            out[c - c0][f - from] = v;
        }
}

// One value; 0 when the read fails.
inline float readValue(BSample& sample, int frame, int channel)
{
    float v = 0.0f;
    float* out = &v;
    readFrames(sample, frame, frame + 1, channel, channel + 1, &out);
    return v;
}

} // namespace sample_reads
