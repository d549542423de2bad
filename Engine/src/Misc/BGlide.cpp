#include "Engine/Misc/BGlide.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BGlide::NatToUnity_Glide(float x) { return expToUnity(x, 0.69314718f, 7.1316986f); }
float BGlide::UnityToNat_Glide(float u) { return expFromUnity(u, 0.69314718f, 7.1316986f); }
