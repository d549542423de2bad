#pragma once
// An engine whose voices write a constant: a cheap loop over their channels, about what a sample
// playback's mixing costs, for the benchmarks of the voice and block phases.

#include "Engine/EngineCore/BEngine.h"

namespace tessora::bench {

// Base (the engine or the instrument built on it) with such voices.
template <class Base>
class ConstantVoices : public Base {
public:
    using Base::Base;
    void ProcessVoice(BProcessData&, BDSPTimeStamp&, float** channels, BVoice* voice, int frames,
                      bool overwrite) override
    {
        for (int c = 0; c < voice->renderChannels; ++c) {
            float* x = channels[c];
            if (x == nullptr)
                continue;
            for (int i = 0; i < frames; ++i)
                x[i] = overwrite ? 0.01f : x[i] + 0.01f;
        }
    }
};

using ConstantVoiceEngine = ConstantVoices<BEngine>;

} // namespace tessora::bench
