#include "Engine/Machine/BGrainMachine.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

float BGrainMachine::NatToUnity_Speed(float x)
{
    const float v = std::log(6.0f * clamp(x, 0.0f, 8.0f) + 1.0f) / 1.9459101f - 1.0f; // ln 7
    return v >= 0.0f ? std::cbrt(v) : -std::cbrt(-v);
}

float BGrainMachine::UnityToNat_Speed(float u)
{
    const float power = std::pow(7.0f, u * u * u + 1.0f);
    return static_cast<float>(std::clamp((static_cast<double>(power) - 1.0) / 6.0, 0.0, 8.0));
}
