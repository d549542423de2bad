#include "Engine/EnvFollow/BEnvFollowA.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEnvFollowA::NatToUnity_A(float x) { return expToUnity(x, 1.9459101f, 5.8789358f); }
float BEnvFollowA::UnityToNat_A(float u) { return expFromUnity(u, 1.9459101f, 5.8789358f); }

float BEnvFollowA::NatToUnity_D(float x) { return expToUnity(x, 3.7376697f, 4.0871763f); }
float BEnvFollowA::UnityToNat_D(float u) { return expFromUnity(u, 3.7376697f, 4.0871763f); }

float BEnvFollowA::NatToUnity_Gain(float x) { return linearToUnity(x, 0.0f, 24.0f); }
float BEnvFollowA::UnityToNat_Gain(float u) { return linearFromUnity(u, 0.0f, 24.0f); }

float BEnvFollowA::NatToUnity_Adaption(float x) { return linearToUnity(x, -54.0f, 48.0f); }
float BEnvFollowA::UnityToNat_Adaption(float u) { return linearFromUnity(u, -54.0f, 48.0f); }
