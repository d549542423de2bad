#include "Engine/Machine/BTimeMachine3.h"

#include "Parameters/BParConversionText.h"
#include "Engine/Samples/BSample.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BTimeMachine3::NatToDisplay_envOrder(float x, char* text)
{
    const float e = x < 0.25f ? 480.0f * x + 8.0f : 512.0f * x;
    print(text, "%3.0f", clamp(e, 8.0f, 512.0f));
}

float BTimeMachine3::DisplayToNat_envOrder(char* text)
{
    const float e = clamp(static_cast<float>(cleanNumber(text)), 8.0f, 512.0f);
    return clamp(e < 128.0f ? (e - 8.0f) / 480.0f : e * 0.001953125f, 0.0f, 1.0f);
}

void BTimeMachine3::NatToDisplay_envFactor(float x, char* text)
{
    const float f = x < 0.0f ? 100.0f + x * 75.0f : 100.0f + x * 300.0f;
    print(text, "%3.0f", clamp(f, 25.0f, 400.0f));
}

float BTimeMachine3::DisplayToNat_envFactor(char* text)
{
    const float f = clamp(static_cast<float>(cleanNumber(text)), 25.0f, 400.0f);
    return f < 100.0f ? (f - 100.0f) / 75.0f : (f - 100.0f) / 300.0f;
}

double BTimeMachine3::GetSpeedFactor() noexcept
{
    if (!(speed > 0.0f))
        return 1.0;
    if (speedExponent != m_cachedExponent) {
        m_cachedExponent = speedExponent;
        m_cachedPower = std::pow(4.0, static_cast<double>(speedExponent));
    }
    return m_cachedPower * speedValue;
}

double BTimeMachine3::GetTimeRatio() noexcept
{
    if (m_sample == nullptr || !(sampleRate > 0.0f))
        return 0.0;
    return static_cast<double>(m_sample->sampleRate) / sampleRate * m_sample->settings.tuneFactor * GetSpeedFactor();
}

void BTimeMachine3::FillBufferTimeStretched(BProcessData&, BVoice*, float** outputs, const float*, float, int& frames,
                                            int offset)
{
    frames -= PlayFrames(outputs, FillChannels(), GetTimeRatio(), nullptr, frames, offset);
}
