#include "Engine/Misc/BGlide.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

float BGlide::NatToUnity_Glide(float x) { return expToUnity(x, 0.69314718f, 7.1316986f); }
float BGlide::UnityToNat_Glide(float u) { return expFromUnity(u, 0.69314718f, 7.1316986f); }

void BGlide::SetDistance(float semitones) noexcept
{
    const float d = std::clamp(semitones, -12.0f, 12.0f);
    const float a = std::fabs(d);
    scale = a / 12.0f;
    const float ticks = (fixedTime ? timeMs : timeMs * a) * 0.001f * sampleRate;
    // A ramp of no length jumps: its first value, then done. A step of 2 passes 0 after that one
    // value where 1/0 would be infinite; a length that is not a number or infinite would stall
    // the ramp (or poison it with NaN) and is taken as no length.
    step = ticks != 0.0f && std::isfinite(ticks) ? 1.0f / ticks : 2.0f;
    position = -1.0f;
    if (d < 0.0f) {
        step = -step;
        position = 1.0f;
    }
}

void BGlide::Generate(float* out, int count)
{
    int i = 0;
    for (; i < count; ++i) {
        const bool done = (step > 0.0f && position > 0.0f) || (step < 0.0f && position < 0.0f);
        if (done)
            break;
        out[i] = position * scale;
        position += step;
    }
    for (; i < count; ++i)
        out[i] = 0.0f;
}
