/*
 * Plays an externally set value as a stepped signal: Generate takes targetValue over into
 * pendingValue, holds the old value until the delay has run out, then switches to the new one.
 */
#include "Engine/Misc/BExtMod.h"

#include <algorithm>

void BExtMod::Initialize(float rate)
{
    BContMod::Initialize(rate);
    value = 0.0f;
    pendingValue = 0.0f;
    delayTicks = 0;
    released = false;
    skip = false;
}

void BExtMod::Reset(int tick)
{
    BContMod::Reset(tick);
    released = false;
}

void BExtMod::Terminate(int tick)
{
    (void)tick;
    released = true;
}

float BExtMod::GetStaticSignalValue() const noexcept
{
    return sourceType >= BExternalModSource::keyPosition && sourceType <= BExternalModSource::randomBipolar
               ? pendingValue
               : 0.0f;
}

void BExtMod::Generate(float* out, int count)
{
    if (pendingChunk >= 0) {
        pendingValue = targetValue;
        delayTicks = pendingChunk;
        pendingChunk = -1;
    }
    int i = 0;
    if (delayTicks >= 0) {
        // With delayTicks 40 and count 32, the whole block holds the old value and 8 ticks remain;
        // the next call switches after 8 samples.
        const int held = std::clamp(delayTicks, 0, std::max(count, 0));
        for (; i < held; ++i)
            out[i] = value;
        delayTicks -= held;
        if (delayTicks == 0) {
            delayTicks = -1;
            value = pendingValue;
        }
    }
    if (delayTicks < 0)
        settled = true;
    for (; i < count; ++i)
        out[i] = value;
}
