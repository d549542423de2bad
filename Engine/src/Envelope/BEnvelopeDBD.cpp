/*
 * Produces an envelope of straight segments: from kStartLevel to a break level, from there to 0,
 * then rest at 0. SetValues and Modulate both hand times and a break level to Update, which turns
 * them into tick counts and slopes. Reset takes the break level as the second segment's start, so
 * it has to follow a change for that start to move. Generate then walks the stages through
 * EnterStage.
 */
#include "Engine/Envelope/BEnvelopeDBD.h"

#include <algorithm>
#include <limits>
#include <cmath>

void BEnvelopeDBD::Initialize(float rate)
{
    BEnvelopeBase::Initialize(rate);
    stageStart[kDecay1] = kStartLevel;
    slope[kEnd] = 0.0f;
    stageStart[kEnd] = 0.0f;
    stageLength[kEnd] = INT_MAX;
}

void BEnvelopeDBD::SetValues(float decay1Ms, float b, float decay2Ms)
{
    if (singleDecay)
        b = 0.0f;
    // Read before Update overwrites breakLevel: with equal tick counts, the difference between old
    // and new break is what triggers new slopes.
    const float previous = breakLevel;
    Update(decay1Ms, b, decay2Ms, previous);
}

namespace {

// Whole ticks of a time, 0 for a negative one or not a number, at most INT_MAX.
int ticksOf(double ticks) noexcept {
    if (!(ticks > 0.0))
        return 0;
    return ticks >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                          : static_cast<int>(ticks);
}

} // namespace

// A stage of 0 ticks is skipped, so its slope stays 0 rather than dividing by its length.
void BEnvelopeDBD::Update(float decay1Ms, float b, float decay2Ms, float previous)
{
    breakLevel = b;
    const float rate = GetSampleRate();
    const int t1 = ticksOf(decay1Ms * 0.001 * rate + 0.5);
    if (b != previous || t1 != stageLength[kDecay1]) {
        stageLength[kDecay1] = t1;
        slope[kDecay1] = t1 > 0 ? (b - kStartLevel) / static_cast<float>(t1) : 0.0f;
    }
    const int t2 = ticksOf((singleDecay ? 0.0 : decay2Ms * 0.001) * rate + 0.5);
    if (b != previous || t2 != stageLength[kDecay2]) {
        stageLength[kDecay2] = t2;
        slope[kDecay2] = t2 > 0 ? -b / static_cast<float>(t2) : 0.0f;
    }
}

bool BEnvelopeDBD::Modulate()
{
    if (decay1Input == nullptr && decay2Input == nullptr && breakInput == nullptr)
        return false;
    // An input of 0 gives 2 - 2 = 0 ms and 1 gives about 25000 ms; a negative input gives a
    // negative time, which ticksOf turns into 0.
    const auto time = [](float v) {
        return static_cast<float>(std::exp(std::min(v, 1.0f) * 9.433565 + 0.6931472) - 2.0);
    };
    const double msPerTick = GetSampleRate() > 0.0f ? 1.0 / (0.001 * GetSampleRate()) : 0.0;
    const float d1 = decay1Input != nullptr ? time(decay1Input[0]) : static_cast<float>(stageLength[kDecay1] * msPerTick);
    const float d2 = decay2Input != nullptr ? time(decay2Input[0]) : static_cast<float>(stageLength[kDecay2] * msPerTick);
    float b = breakInput != nullptr ? std::clamp(breakInput[0], -1.0f, 1.0f) : breakLevel;
    if (singleDecay)
        b = 0.0f;
    Update(d1, b, d2, breakLevel);
    return true;
}

void BEnvelopeDBD::EnterStage(int s) noexcept
{
    while (s < kEnd && stageLength[s] == 0)
        ++s;
    stage = s;
    // Loading the start level anew drops the rounding error that the slope additions have
    // gathered.
    level = stageStart[s];
    remaining = stageLength[s];
}

void BEnvelopeDBD::Reset(int tick)
{
    BEnvelopeBase::Reset(tick);
    finished = false;
    noteState = 1;
    skipSustain = false;
    // Set before EnterStage, which goes straight to kDecay2 when the first decay has 0 ticks.
    stageStart[kDecay2] = breakLevel;
    EnterStage(kDecay1);
}

void BEnvelopeDBD::Generate(float* values, int n)
{
    if (noteState == 1) {
        if (Modulate())
            Reset(0);
        // Cleared after Reset, which raises it to 1 again; in the other order a modulated envelope
        // would restart with each block.
        noteState = 0;
    }
    for (int i = 0; i < n; ++i) {
        values[i] = level;
        if (remaining > 0) {
            level += slope[stage];
            if (--remaining == 0 && stage < kEnd)
                EnterStage(stage + 1);
        }
    }
    if (stage >= kEnd)
        finished = true;
}
