#include "Engine/Machine/BWavetableMachine.h"

#include "Engine/Samples/BSample.h"

#include <algorithm>
#include <cmath>

bool BWavetableMachine::IsUseable() const
{
    return m_sample != nullptr && m_sample->numFrames >= kCycleFrames;
}

void BWavetableMachine::FillBufferFast_fwd(BProcessData&, BVoice*, float** outputs, int& frames,
                                           const float* pitchMod)
{
    if (!IsUseable() || !(sampleRate > 0.0f))
        return;
    const int cycles = m_sample->numFrames / kCycleFrames;
    const int channels = FillChannels();
    const double increment = static_cast<double>(m_frequency) / sampleRate;
    for (int f = 0; f < frames; ++f) {
        const float shift = m_positionMod != nullptr ? m_positionMod[std::min(f / 32, 31)] : 0.0f;
        const float where = std::clamp(position + shift, 0.0f, 1.0f);
        const int cycle = static_cast<int>(where * static_cast<float>(cycles - 1) + 0.5f);
        const double at = m_phase * kCycleFrames;
        const int i = std::min(static_cast<int>(at), kCycleFrames - 1);
        const float frac = static_cast<float>(at - i);
        const int first = cycle * kCycleFrames;
        for (int c = 0; c < channels; ++c) {
            float* out = outputs[c];
            const float* in = m_sample->GetChannelData(c);
            if (out == nullptr)
                continue;
            if (in == nullptr) {
                out[f] = 0.0f;
                continue;
            }
            const float a = in[first + i];
            const float b = in[first + (i + 1) % kCycleFrames];
            out[f] = a + (b - a) * frac;
        }
        const double step = pitchMod != nullptr ? increment * pitchMod[f] : increment;
        m_phase += std::isfinite(step) ? step : 0.0;
        m_phase -= std::floor(m_phase);
    }
    frames = 0;
}
