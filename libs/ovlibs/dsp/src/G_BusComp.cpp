#include "dsp/G_BusComp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace OV::DSP::CSL {

namespace {

bool valid(int index) { return index >= 0 && index < G_BusComp::kNumRecords; }

using Labels = const char* const[G_BusComp::kNumSteps];
constexpr Labels kAttackLabels = {"0.1", "0.3", "1", "3", "10", "30"};
constexpr Labels kReleaseLabels = {"100", "200", "400", "800", "1600", "Auto"};
constexpr Labels kRatioLabels = {"1.5", "2", "3", "4", "5", "10"};

// Step 0..5 below whose upper edge u lies; not-a-number falls through to the last step.
int stepOf(float u)
{
    for (int i = 1; i < G_BusComp::kNumSteps; ++i)
        if (u < static_cast<float>(i) / G_BusComp::kNumSteps)
            return i - 1;
    return G_BusComp::kNumSteps - 1;
}

void writeLabel(const Labels& labels, float u, char* text)
{
    std::snprintf(text, 8, "%s", labels[stepOf(u)]);
}

float parseLabel(const Labels& labels, const char* text)
{
    if (text == nullptr)
        return -1.0f;
    for (int i = 0; i < G_BusComp::kNumSteps; ++i)
        if (std::strcmp(text, labels[i]) == 0)
            return static_cast<float>(i) / G_BusComp::kNumSteps;
    return -1.0f;
}

} // namespace

float G_BusComp::UnityToNat(eParameters index, float u)
{
    if (!valid(index))
        return -1.0f;
    FXParameter<11>& entry = sDummyFXParam[index];
    entry.storeValue(u);
    return static_cast<float>(entry.rangeValue(u));
}

float G_BusComp::NatToUnity(eParameters index, float x)
{
    if (!valid(index))
        return -1.0f;
    FXParameter<11>& entry = sDummyFXParam[index];
    const double u = entry.rangeUnity(x);
    entry.storeValue(u);
    return static_cast<float>(u);
}

float G_BusComp::LastUnity(int index)
{
    return valid(index) ? static_cast<float>(sDummyFXParam[index].loadValue()) : -1.0f;
}

float G_BusComp::UnityToNat_5Step(float u) { return static_cast<float>(stepOf(u)) / kNumSteps; }

void G_BusComp::UnityToDisplay_Attack(float u, char* text) { writeLabel(kAttackLabels, u, text); }
void G_BusComp::UnityToDisplay_Release(float u, char* text) { writeLabel(kReleaseLabels, u, text); }
void G_BusComp::UnityToDisplay_Ratio(float u, char* text) { writeLabel(kRatioLabels, u, text); }
float G_BusComp::DisplayToUnity_Attack(const char* text) { return parseLabel(kAttackLabels, text); }
float G_BusComp::DisplayToUnity_Release(const char* text) { return parseLabel(kReleaseLabels, text); }
float G_BusComp::DisplayToUnity_Ratio(const char* text) { return parseLabel(kRatioLabels, text); }

} // namespace OV::DSP::CSL
