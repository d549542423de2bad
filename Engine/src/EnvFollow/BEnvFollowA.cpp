#include "Engine/EnvFollow/BEnvFollowA.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

using namespace ParConv;

float BEnvFollowA::NatToUnity_A(float x) { return expToUnity(x, 1.9459101f, 5.8789358f); }
float BEnvFollowA::UnityToNat_A(float u) { return expFromUnity(u, 1.9459101f, 5.8789358f); }

float BEnvFollowA::NatToUnity_D(float x) { return expToUnity(x, 3.7376697f, 4.0871763f); }
float BEnvFollowA::UnityToNat_D(float u) { return expFromUnity(u, 3.7376697f, 4.0871763f); }

float BEnvFollowA::NatToUnity_Gain(float x) { return linearToUnity(x, 0.0f, 24.0f); }
float BEnvFollowA::UnityToNat_Gain(float u) { return linearFromUnity(u, 0.0f, 24.0f); }

float BEnvFollowA::NatToUnity_Adaption(float x) { return linearToUnity(x, -54.0f, 48.0f); }
float BEnvFollowA::UnityToNat_Adaption(float u) { return linearFromUnity(u, -54.0f, 48.0f); }

void BEnvFollowA::Reset(int tick)
{
    BContMod::Reset(tick);
    peak = 0.0f;
    envelope = 0.0f;
    std::fill(std::begin(values), std::end(values), 0.0f);
}

void BEnvFollowA::CopyCoefficients(BSoundObj* from)
{
    BContMod::CopyCoefficients(from);
    if (auto* other = dynamic_cast<BEnvFollowA*>(from)) {
        attackCoef = other->attackCoef;
        decayCoef = other->decayCoef;
        gain = other->gain;
    }
}

void BEnvFollowA::CopyState(BContMod* from)
{
    // Per voice and block for a group-wide follower: only its class carries the follower bit.
    if (from != nullptr && (from->KindBits() & kKindFollower) != 0) {
        auto* other = static_cast<BEnvFollowA*>(from);
        peak = other->peak;
        envelope = other->envelope;
    }
}

void BEnvFollowA::Generate(float* out, int count)
{
    // The window holds 32 values; a longer block repeats the newest for its remaining ticks.
    const int n = std::min(count, kWindow);
    std::copy(values, values + std::max(n, 0), out);
    for (int i = std::max(n, 0); i < count; ++i)
        out[i] = values[kWindow - 1];
}

void BEnvFollowA::SetAudioIn(const float* audio, int n) noexcept
{
    if (audio == nullptr || n <= 0)
        return;
    constexpr int kFrames = kWindow * 32;
    // Frames of the window that the block leaves to earlier blocks; negative for a block longer
    // than the window, whose first -w frames leave no value.
    const int w = kFrames - n;
    if (w >= 32)
        std::memmove(values, values + w / 32, sizeof(float) * static_cast<std::size_t>(kWindow - w / 32));
    // The state stays in 0..1 only with factors in 0..1; a factor that is not a number acts as 0.
    const float attack = attackCoef >= 0.0f ? std::min(attackCoef, 1.0f) : 0.0f;
    const float decay = decayCoef >= 0.0f ? std::min(decayCoef, 1.0f) : 0.0f;
    for (int i = 0; i < n; ++i) {
        float r = std::fabs(audio[i] * gain);
        // Clipped to full scale; a frame that is not a number counts as silence.
        if (!(r <= 1.0f))
            r = r > 1.0f ? 1.0f : 0.0f;
        lastInput = r;
        peak = r >= peak ? r : std::max(r, peak * decay);
        if (envelope >= peak)
            envelope = peak;
        else
            envelope = std::min(peak, 1.0f - (1.0f - envelope) * attack);
        atPeak = envelope == peak ? 1.0f : 0.0f;
        if (w + i >= 0)
            values[(w + i) / 32] = envelope;
    }
}

float BEnvFollowA::Coefficient(float base, float ms, float controlRate) noexcept
{
    if (!(base >= 0.0f))
        return 0.0f;
    const double frames = static_cast<double>(ms) * 0.001 * 32.0 * static_cast<double>(controlRate);
    // Whole frames; under one frame (or a time that is not a number) the base applies at once.
    const double c = frames >= 1.0 ? std::pow(static_cast<double>(base), 1.0 / std::floor(frames))
                                   : static_cast<double>(base);
    constexpr float kBelowOne = 0.99999994f; // the largest float below 1
    return c < static_cast<double>(kBelowOne) ? static_cast<float>(c) : kBelowOne;
}

void BEnvFollowA::SetParameters(float gainDb, float adaptionSpeedDb, float attackMs, float decayMs) noexcept
{
    speedBase = std::exp2(adaptionSpeedDb / 6.0f);
    attackCoef = Coefficient(speedBase, attackMs, sampleRate);
    decayCoef = Coefficient(speedBase, decayMs, sampleRate);
    gain = std::exp2(gainDb / 6.0f);
}
