#include "Engine/Machine/BToneMachine.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BToneMachine::NatToUnity_Formant(float x) { return bipolarToUnity(x, -1.0f, 1.0f); }
float BToneMachine::UnityToNat_Formant(float u) { return bipolarFromUnity(u, -1.0f, 1.0f); }

void BToneMachine::NatToDisplay_Formant(float x, char* text)
{
    print(text, "%3.1f", 12.0f * x);
}
float BToneMachine::DisplayToNat_Formant(char* text)
{
    return static_cast<float>(cleanNumber(text) / 12.0);
}
