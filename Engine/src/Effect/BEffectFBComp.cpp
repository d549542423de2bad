/*
 * Converts the compressor's parameters between unit values and text, and drives input and makeup
 * gain together from one macro value. The conversions hand the scaling to OV::DSP::FBComp, which
 * picks the parameter by its index. The macro looks its value up in two fixed curves and sets both
 * parameters, but only in an object that was built while the drum sampler edition was set. The
 * edition is one value shared by all objects, so it has to be set before they are constructed.
 */
#include "Engine/Effect/BEffectFBComp.h"

#include "Parameters/BParConversionText.h"
#include "dsp/FBComp.h"

#include <atomic>
#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectFBComp::UnityToDisplay_InGain(float u, char* text)
{
    // The index names the parameter in FBComp, from 0 here to 5 for the mix. Both directions of a
    // pair must pass the same one, or text would be read on another parameter's scale.
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(0, u), text);
}
float BEffectFBComp::DisplayToUnity_InGain(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(0, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::UnityToDisplay_MakeUpGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(1, u), text);
}
float BEffectFBComp::DisplayToUnity_MakeUpGain(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(1, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::UnityToDisplay_Attack(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(2, u), text);
}
float BEffectFBComp::DisplayToUnity_Attack(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(2, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::UnityToDisplay_Release(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(3, u), text);
}
float BEffectFBComp::DisplayToUnity_Release(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(3, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::UnityToDisplay_Ratio(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(4, u), text);
}
float BEffectFBComp::DisplayToUnity_Ratio(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(4, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::UnityToDisplay_Mix(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(5, u), text);
}
float BEffectFBComp::DisplayToUnity_Mix(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(5, BSoundObj::DisplayToNat_Real(text)));
}

namespace {

// Relaxed order is enough, as no other data is published through this value.
std::atomic<int> s_edition{0};

// One input gain per macro point, from 0.408507 up to 0.875; repeated neighbours are flat
// stretches of the curve.
constexpr float kInputCurve[BEffectFBComp::kNumMacroPoints] = {
    0.408507f, 0.409257f, 0.411132f, 0.41381f,  0.416409f, 0.418392f, 0.420101f, 0.422394f, 0.425266f, 0.428962f,
    0.433275f, 0.436249f, 0.437916f, 0.439999f, 0.444165f, 0.449165f, 0.454165f, 0.457082f, 0.459582f, 0.463749f,
    0.470134f, 0.474985f, 0.476964f, 0.480035f, 0.485427f, 0.491061f, 0.495109f, 0.499102f, 0.505146f, 0.513597f,
    0.522992f, 0.532196f, 0.541098f, 0.541098f, 0.545543f, 0.54996f,  0.54996f,  0.554363f, 0.558767f, 0.558767f,
    0.56317f,  0.567628f, 0.567628f, 0.572196f, 0.576873f, 0.576873f, 0.581577f, 0.586254f, 0.586254f, 0.590781f,
    0.595061f, 0.595061f, 0.599054f, 0.602801f, 0.602801f, 0.606329f, 0.609748f, 0.609748f, 0.61314f,  0.616517f,
    0.616517f, 0.619868f, 0.623177f, 0.623177f, 0.626391f, 0.629522f, 0.629522f, 0.632681f, 0.635977f, 0.635977f,
    0.639519f, 0.643389f, 0.643389f, 0.647533f, 0.651786f, 0.651786f, 0.65597f,  0.659909f, 0.659909f, 0.663451f,
    0.666569f, 0.666569f, 0.669318f, 0.671779f, 0.671779f, 0.674008f, 0.676059f, 0.676059f, 0.677933f, 0.679587f,
    0.679587f, 0.680955f, 0.682022f, 0.682022f, 0.682802f, 0.683362f, 0.683362f, 0.683827f, 0.684374f, 0.684374f,
    0.685194f, 0.688026f, 0.688026f, 0.690789f, 0.697596f, 0.697596f, 0.704184f, 0.710416f, 0.710416f, 0.718749f,
    0.727083f, 0.727083f, 0.731249f, 0.741666f, 0.741666f, 0.754166f, 0.762499f, 0.762499f, 0.770833f, 0.783333f,
    0.783333f, 0.791666f, 0.804166f, 0.804166f, 0.822916f, 0.84375f,  0.84375f,  0.875f,
};

// The makeup curve is a staircase: each step's value and its last point.
struct MakeupStep {
    // Inclusive: a step starts right after the previous one's last point, so {7, 0.59375f} covers
    // points 1 to 7 and {80, 0.458333f} point 80 alone.
    int lastPoint;
    float value;
};
constexpr MakeupStep kMakeupSteps[] = {
    {0, 0.592773f},   {7, 0.59375f},    {11, 0.583333f},  {21, 0.572916f},  {23, 0.5625f},    {27, 0.541666f},
    {31, 0.520833f},  {39, 0.510415f},  {42, 0.5f},       {46, 0.489583f},  {58, 0.479166f},  {79, 0.46875f},
    {80, 0.458333f},  {101, 0.447916f}, {115, 0.4375f},   {117, 0.416666f}, {122, 0.395833f}, {127, 0.364583f},
};

struct MakeupCurve {
    float points[BEffectFBComp::kNumMacroPoints] = {};
    constexpr MakeupCurve()
    {
        int point = 0;
        // point runs on across the steps, so their last points must ascend; a step that ends
        // before point would fill nothing. Points after the last step would stay 0.
        for (const MakeupStep& step : kMakeupSteps)
            for (; point <= step.lastPoint; ++point)
                points[point] = step.value;
    }
};
constexpr MakeupCurve kMakeupCurve;
// Checks at compile time that the steps reach point 127 and that the one-point step at 80 lands
// where it belongs.
static_assert(kMakeupCurve.points[127] == 0.364583f && kMakeupCurve.points[80] == 0.458333f);

// The curve between its points; a value that is not a number reads point 0.
float curveAt(const float (&curve)[BEffectFBComp::kNumMacroPoints], float value) noexcept
{
    // Point i sits at (i + 0.5) / 128. A value of 0.5 gives f = 63.5, the middle between points 63
    // and 64: about 0.6248 for the input and 0.46875 for the makeup.
    const float f = (value - 0.00390625f) * 128.0f;
    if (!(f >= 0.0f))
        return curve[0];
    // Holds the last point from here up, which also keeps curve[i + 1] below inside the array.
    if (f >= static_cast<float>(BEffectFBComp::kNumMacroPoints - 1))
        return curve[BEffectFBComp::kNumMacroPoints - 1];
    const int i = static_cast<int>(f);
    const float t = f - static_cast<float>(i);
    return (1.0f - t) * curve[i] + t * curve[i + 1];
}

} // namespace

// The edition is read once, here: a later SetEditionIdentifier does not switch an object that
// exists already.
BEffectFBComp::BEffectFBComp() noexcept : m_macroMode(GetEditionIdentifier() == kDrumSamplerEdition) {}

void BEffectFBComp::SetEditionIdentifier(int edition) noexcept { s_edition.store(edition, std::memory_order_relaxed); }
int BEffectFBComp::GetEditionIdentifier() noexcept { return s_edition.load(std::memory_order_relaxed); }

float BEffectFBComp::MacroInputGain(float value) noexcept { return curveAt(kInputCurve, value); }
float BEffectFBComp::MacroMakeupGain(float value) noexcept { return curveAt(kMakeupCurve.points, value); }

// One value moves both gains against each other: over its range the input goes from 0.408507 to
// 0.875 and the makeup from 0.592773 to 0.364583. Outside macro mode both parameters keep what
// they have.
void BEffectFBComp::setInMakeupMacroParameters(float value)
{
    if (!m_macroMode)
        return;
    setParameter(kInput, MacroInputGain(value));
    setParameter(kMakeup, MacroMakeupGain(value));
}
