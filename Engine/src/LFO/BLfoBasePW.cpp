#include "Engine/LFO/BLfoBasePW.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BLfoBasePW::NatToUnity_PW(float x) { return bipolarToUnity(x, 0.05f, 0.95f); }
float BLfoBasePW::UnityToNat_PW(float u) { return bipolarFromUnity(u, 0.05f, 0.95f); }
