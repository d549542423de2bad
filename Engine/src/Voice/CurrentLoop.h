#pragma once
// BVoice::CurrentLoop's body for the voice's hot paths, which inline it: a public member is not
// inlined under -fPIC.

#include "Engine/Model/BLoopSet.h"

#include <cstdint>

inline const BLoop* CurrentLoopOf(const BLoopSet* loopSet, std::int32_t activeLoop) noexcept
{
    if (loopSet == nullptr || activeLoop < 0 || activeLoop >= BLoopSet::kNumLoops)
        return nullptr;
    return &loopSet->loops[activeLoop];
}
