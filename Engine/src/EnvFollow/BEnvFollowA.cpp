#include "Engine/EnvFollow/BEnvFollowA.h"

#include "BParConversionText.h"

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
    if (auto* other = dynamic_cast<BEnvFollowA*>(from)) {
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
    n = std::min(n, kWindow * 32);
    const int w = kWindow * 32 - n;
    if (w >= 32)
        std::memmove(values, values + w / 32, sizeof(float) * static_cast<std::size_t>(kWindow - w / 32));
    for (int i = 0; i < n; ++i) {
        const float r = std::fabs(std::clamp(audio[i] * gain, -1.0f, 1.0f));
        lastInput = r;
        peak = r >= peak ? r : std::max(r, peak * decayCoef);
        if (envelope >= peak)
            envelope = peak;
        else
            envelope = std::min(peak, 1.0f - (1.0f - envelope) * attackCoef);
        atPeak = envelope == peak ? 1.0f : 0.0f;
        values[(w + i) / 32] = envelope;
    }
}
