#include "Engine/Effect/BEffectDelay.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectDelay::NatToUnity_Time(float x) { return expToUnity(x, 1.9459101f, 6.0272455f); }
float BEffectDelay::UnityToNat_Time(float u) { return expFromUnity(u, 1.9459101f, 6.0272455f); }
