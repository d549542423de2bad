#include "Engine/Machine/BTimeMachine2.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BTimeMachine2::NatToUnity_TS(float x) { return expToUnity(x, 4.6249728f, 3.8926206f); }
float BTimeMachine2::UnityToNat_TS(float u) { return expFromUnity(u, 4.6249728f, 3.8926206f); }
