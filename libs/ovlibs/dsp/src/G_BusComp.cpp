#include "dsp/G_BusComp.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace OV::DSP::CSL {

namespace {

struct Record {
    std::atomic<float> current;
    float minimum;
    float maximum;
};

Record s_records[G_BusComp::kNumRecords] = {
    {{0.5f}, -20.0f, 20.0f},
    {{0.2f}, -5.0f, 20.0f},
};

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

float G_BusComp::UnityToNat(int index, float u)
{
    if (!valid(index))
        return -1.0f;
    Record& r = s_records[index];
    r.current.store(u, std::memory_order_relaxed);
    return r.minimum + u * (r.maximum - r.minimum);
}

float G_BusComp::NatToUnity(int index, float x)
{
    if (!valid(index))
        return -1.0f;
    Record& r = s_records[index];
    const float u = std::clamp((x - r.minimum) / (r.maximum - r.minimum), 0.0f, 1.0f);
    r.current.store(u, std::memory_order_relaxed);
    return u;
}

float G_BusComp::LastUnity(int index)
{
    return valid(index) ? s_records[index].current.load(std::memory_order_relaxed) : -1.0f;
}

float G_BusComp::UnityToNat_5Step(float u) { return static_cast<float>(stepOf(u)) / kNumSteps; }

void G_BusComp::UnityToDisplay_Attack(float u, char* text) { writeLabel(kAttackLabels, u, text); }
void G_BusComp::UnityToDisplay_Release(float u, char* text) { writeLabel(kReleaseLabels, u, text); }
void G_BusComp::UnityToDisplay_Ratio(float u, char* text) { writeLabel(kRatioLabels, u, text); }
float G_BusComp::DisplayToUnity_Attack(const char* text) { return parseLabel(kAttackLabels, text); }
float G_BusComp::DisplayToUnity_Release(const char* text) { return parseLabel(kReleaseLabels, text); }
float G_BusComp::DisplayToUnity_Ratio(const char* text) { return parseLabel(kRatioLabels, text); }

} // namespace OV::DSP::CSL
