/*
 * Wrapper that gives the FXFDelay core its parameter conversions, starting values and copying. The
 * static converters pass values through FXFDelay's own curves, so text and sound follow the same
 * mapping, or pick a word for a range. SetCoreParameter and GetCoreParameter work on
 * m_blockValues, the array CopyCoefficients carries over, while Initialize sends its defaults
 * through setParameter.
 */
#include "Engine/Effect/BEffectMirrinDelay.h"

#include "Engine/Parameters/BParFX.h"
#include "Parameters/BParConversionText.h"
#include "dsp/FXFDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

using namespace ParConv;

// Stops the build if the two type numbers ever drift apart.
static_assert(BEffectMirrinDelay::kEffectType == BParFX::typeMirrinDelay);

float BEffectMirrinDelay::NatToUnity_Time(float x)
{
    // Unity 1 stands for half the core's maximum time, so a quarter of that maximum gives 0.5.
    // Longer times are held at 1; UnityToNat_Time is the inverse below that point.
    return std::min(static_cast<float>(x / (0.5 * OV::DSP::FXFDelay::s_fMaxDelayTimeMs)), 1.0f);
}
float BEffectMirrinDelay::UnityToNat_Time(float u)
{
    return static_cast<float>(u * OV::DSP::FXFDelay::s_fMaxDelayTimeMs * 0.5);
}

void BEffectMirrinDelay::UnityToDisplay_Lowcut(float u, char* text)
{
    // The first argument selects the FXFDelay parameter, here 2. A display function and its parser
    // have to pass the same index to stay inverses; the pairs that follow differ in that index.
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
    // A boundary belongs to the upper word: 0.25 gives b, 0.5 gives c, 0.75 gives d. Values below
    // 0 give a, and a NaN fails each comparison and gives d.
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
    // An index out of range is dropped silently.
    if (index >= 0 && index < kNumCoreParameters)
        m_blockValues[index] = unity;
}

float BEffectMirrinDelay::GetCoreParameter(int index) const noexcept
{
    // The 0 for an index out of range looks the same as a stored 0.
    return index >= 0 && index < kNumCoreParameters ? m_blockValues[index] : 0.0f;
}

void BEffectMirrinDelay::Initialize(float rate)
{
    IDSPCoreWrapper::Initialize(rate);
    // Indexes first..last take the value, in this order; 0.762405f is the float nearest 0.76240498.
    struct Default {
        // Both ends are inclusive, so a single index has first equal to last.
        unsigned first, last;
        float value;
    };
    // Entries apply from top to bottom and a later one wins. Index 42 is listed twice and the
    // range 100 to 107 covers 105 to 107 again, with 0 each time; a non-zero value put there
    // earlier would be overwritten. Indexes 2, 3, 5, 110 and 111 get no value from this table.
    static constexpr Default kDefaults[] = {
        {4, 4, 1.0f},     {0, 0, 0.762405f}, {1, 1, 0.762405f}, {46, 46, 0.0f},   {21, 21, 0.3f},   {6, 6, 0.0f},
        {8, 8, 0.0f},     {9, 9, 0.0f},      {16, 16, 0.0f},    {17, 17, 0.5f},   {18, 18, 0.5f},   {19, 19, 0.5f},
        {20, 20, 0.5f},   {22, 22, 0.5f},    {23, 23, 0.0f},    {24, 24, 0.0f},   {25, 25, 0.0f},   {42, 42, 0.0f},
        {43, 43, 0.0f},   {44, 44, 1.0f},    {66, 66, 1.0f},    {67, 67, 0.0f},   {76, 76, 1.0f},   {80, 80, 1.0f},
        {91, 91, 0.0f},   {92, 92, 0.0f},    {93, 93, 1.0f},    {105, 105, 0.0f}, {106, 106, 0.0f}, {107, 107, 0.0f},
        {112, 112, 1.0f}, {11, 11, 0.0f},    {12, 12, 0.0f},    {13, 13, 1.0f},   {14, 14, 0.0f},   {15, 15, 0.0f},
        {26, 37, 0.0f},   {42, 42, 0.0f},    {47, 50, 0.0f},    {52, 57, 0.0f},   {59, 60, 0.0f},   {68, 71, 0.0f},
        {81, 88, 0.0f},   {95, 98, 0.0f},    {100, 107, 0.0f},
    };
    for (const Default& d : kDefaults)
        for (unsigned i = d.first; i <= d.last; ++i)
            setParameter(i, d.value);
}

void BEffectMirrinDelay::CopyCoefficients(BSoundObj* from)
{
    IDSPCoreWrapper::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectMirrinDelay*>(from);
    // With null, another type or the object itself as source, the block values stay as they are;
    // the base has had its call by then.
    if (other == nullptr || other == this)
        return;
    std::copy(std::begin(other->m_blockValues), std::end(other->m_blockValues), std::begin(m_blockValues));
}
