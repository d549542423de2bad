#include "Engine/Machine/BSlice.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BSlice::NatToUnity_SliceAtk(float x) { return expToUnity(x, 0.71783978f, 2.7478962f); }
float BSlice::UnityToNat_SliceAtk(float u) { return expFromUnity(u, 0.71783978f, 2.7478962f); }

float BSlice::NatToUnity_SliceRls(float x) { return expToUnity(x, 0.91629076f, 3.3603754f); }
float BSlice::UnityToNat_SliceRls(float u) { return expFromUnity(u, 0.91629076f, 3.3603754f); }
