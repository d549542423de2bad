#include "Engine/Effect/BEffectReverb.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectReverb::NatToUnity_PD(float x) { return expToUnity(x, 0.69314718f, 4.5108595f); }
float BEffectReverb::UnityToNat_PD(float u) { return expFromUnity(u, 0.69314718f, 4.5108595f); }
