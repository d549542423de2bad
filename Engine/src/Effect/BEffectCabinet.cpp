#include "Engine/Effect/BEffectCabinet.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectCabinet::NatToUnity_TB(float x) { return bipolarToUnity(x, -1.0f, 1.0f); }
float BEffectCabinet::UnityToNat_TB(float u) { return bipolarFromUnity(u, -1.0f, 1.0f); }
