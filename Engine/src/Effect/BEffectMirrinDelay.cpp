#include "Engine/Effect/BEffectMirrinDelay.h"

#include "Parameters/BParConversionText.h"
#include "dsp/FXFDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

using namespace ParConv;

float BEffectMirrinDelay::NatToUnity_Time(float x)
{
    return std::min(static_cast<float>(x / (0.5 * OV::DSP::FXFDelay::s_fMaxDelayTimeMs)), 1.0f);
}
float BEffectMirrinDelay::UnityToNat_Time(float u)
{
    return static_cast<float>(u * OV::DSP::FXFDelay::s_fMaxDelayTimeMs * 0.5);
}

void BEffectMirrinDelay::UnityToDisplay_Lowcut(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FXFDelay::UnityToDisp(2, u), text);
}
float BEffectMirrinDelay::DisplayToUnity_Lowcut(char* text)
{
    return finiteUnity(OV::DSP::FXFDelay::DispToUnity(2, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectMirrinDelay::UnityToDisplay_Highcut(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FXFDelay::UnityToDisp(3, u), text);
}
float BEffectMirrinDelay::DisplayToUnity_Highcut(char* text)
{
    return finiteUnity(OV::DSP::FXFDelay::DispToUnity(3, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectMirrinDelay::UnityToDisplay_Feedback(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FXFDelay::UnityToDisp(5, u), text);
}
float BEffectMirrinDelay::DisplayToUnity_Feedback(char* text)
{
    return finiteUnity(OV::DSP::FXFDelay::DispToUnity(5, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectMirrinDelay::UnityToDisplay_Rate(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FXFDelay::UnityToDisp(91, u), text);
}
float BEffectMirrinDelay::DisplayToUnity_Rate(char* text)
{
    return finiteUnity(OV::DSP::FXFDelay::DispToUnity(91, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectMirrinDelay::UnityToDisplay_DiffSize(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FXFDelay::UnityToDisp(110, u), text);
}
float BEffectMirrinDelay::DisplayToUnity_DiffSize(char* text)
{
    return finiteUnity(OV::DSP::FXFDelay::DispToUnity(110, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectMirrinDelay::UnityToDisplay_DiffMovement(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FXFDelay::UnityToDisp(111, u), text);
}
float BEffectMirrinDelay::DisplayToUnity_DiffMovement(char* text)
{
    return finiteUnity(OV::DSP::FXFDelay::DispToUnity(111, BSoundObj::DisplayToNat_Real(text)));
}

namespace {
const char* quarter(float x, const char* a, const char* b, const char* c, const char* d)
{
    if (x < 0.25f)
        return a;
    if (x < 0.5f)
        return b;
    return x < 0.75f ? c : d;
}
} // namespace

void BEffectMirrinDelay::NatToDisplay_Quality(float x, char* text)
{
    word(text, quarter(x, "Crunch", "Low", "Medium", "High"));
}
void BEffectMirrinDelay::NatToDisplay_BBD(float x, char* text)
{
    word(text, quarter(x, "Grunge", "Dark", "Warm", "Clean"));
}

void BEffectMirrinDelay::SetCoreParameter(int index, float unity) noexcept
{
    if (index >= 0 && index < kNumCoreParameters)
        m_core[index] = unity;
}

float BEffectMirrinDelay::GetCoreParameter(int index) const noexcept
{
    return index >= 0 && index < kNumCoreParameters ? m_core[index] : 0.0f;
}

void BEffectMirrinDelay::CopyCoefficients(BSoundObj* from)
{
    BEffectPassThrough::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectMirrinDelay*>(from);
    if (other == nullptr || other == this)
        return;
    m_delay = other->m_delay;
    std::copy(std::begin(other->m_core), std::end(other->m_core), std::begin(m_core));
}
