#include "Engine/Effect/BEffectTRVGBusComp.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

BEffectTRVGBusComp::BEffectTRVGBusComp() noexcept = default;

// ---- conversions ----

using OV::DSP::CSL::G_BusComp;

void BEffectTRVGBusComp::UnityToDisplay_Threshold(float u, char* text)
{
    NatToDisplay_Real(G_BusComp::UnityToNat(G_BusComp::kThreshold, u), text);
}
float BEffectTRVGBusComp::DisplayToUnity_Threshold(char* text)
{
    return ParConv::finiteUnity(G_BusComp::NatToUnity(G_BusComp::kThreshold, DisplayToNat_Real(text)));
}
void BEffectTRVGBusComp::UnityToDisplay_Makeup(float u, char* text)
{
    NatToDisplay_Real(G_BusComp::UnityToNat(G_BusComp::kMakeup, u), text);
}
float BEffectTRVGBusComp::DisplayToUnity_Makeup(char* text)
{
    return ParConv::finiteUnity(G_BusComp::NatToUnity(G_BusComp::kMakeup, DisplayToNat_Real(text)));
}

float BEffectTRVGBusComp::UnityToNat_5Step(float u) { return G_BusComp::UnityToNat_5Step(u); }
void BEffectTRVGBusComp::UnityToDisplay_Attack(float u, char* text) { G_BusComp::UnityToDisplay_Attack(u, text); }
float BEffectTRVGBusComp::DisplayToUnity_Attack(char* text) { return G_BusComp::DisplayToUnity_Attack(text); }
void BEffectTRVGBusComp::UnityToDisplay_Release(float u, char* text) { G_BusComp::UnityToDisplay_Release(u, text); }
float BEffectTRVGBusComp::DisplayToUnity_Release(char* text) { return G_BusComp::DisplayToUnity_Release(text); }
void BEffectTRVGBusComp::UnityToDisplay_Ratio(float u, char* text) { G_BusComp::UnityToDisplay_Ratio(u, text); }
float BEffectTRVGBusComp::DisplayToUnity_Ratio(char* text) { return G_BusComp::DisplayToUnity_Ratio(text); }
