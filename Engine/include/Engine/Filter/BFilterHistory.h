#pragma once
// BFilterHistory: one channel's filter state, N input values followed by N output values. The
// six-pole filter keeps one BFilterHistory<6> per channel (three sections of two values each).
// Owned by its filter; touched by the render thread that processes the filter.

#include "Engine/Filter/BFilterBase.h"

#include <cmath>

template <int N>
struct BFilterHistory {
    float in[N] = {};
    float out[N] = {};

    // Whether any value exceeds the filters' signal threshold (2^-20) in magnitude.
    bool ContainsSignal() const noexcept
    {
        for (int i = 0; i < N; ++i)
            if (std::fabs(in[i]) > BFilterBase::kSignalThreshold || std::fabs(out[i]) > BFilterBase::kSignalThreshold)
                return true;
        return false;
    }
    void Clear() noexcept
    {
        for (int i = 0; i < N; ++i)
            in[i] = out[i] = 0.0f;
    }
};
