#include "Engine/Effect/BEffectTRVGEQ.h"

#include "BParConversionText.h"
#include "dsp/G_EQ.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectTRVGEQ::UnityToDisplay_HFGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(0, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_HFGain(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(0, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_HFFreq(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(1, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_HFFreq(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(1, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_HMFGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(3, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_HMFGain(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(3, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_HMFFreq(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(4, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_HMFFreq(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(4, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_HMFQ(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(5, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_HMFQ(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(5, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_LMFGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(6, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_LMFGain(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(6, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_LMFFreq(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(7, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_LMFFreq(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(7, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_LMFQ(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(8, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_LMFQ(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(8, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_LFGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(9, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_LFGain(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(9, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_LFFreq(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(10, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_LFFreq(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(10, BSoundObj::DisplayToNat_Real(text)));
}
