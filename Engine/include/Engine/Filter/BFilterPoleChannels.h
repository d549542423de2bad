#pragma once
// BFilterPoleChannels<N>: the per-channel state the one-, two- and six-pole filters keep alike, one
// BFilterHistory<N> for each channel slot, with the reset and signal test over it. A base of those
// filters only; the render thread that processes the filter owns the histories.

#include "Engine/Filter/BFilterBase_MF.h"
#include "Engine/Filter/BFilterHistory.h"
#include "Engine/Filter/BFilterPoleDesign.h"

#include <algorithm>

template <int N>
class BFilterPoleChannels : public BFilterBase_MF {
public:
    // Histories of all channel slots cleared; the next Process designs at once.
    void Reset() override
    {
        for (auto& h : history)
            h.Clear();
        BFilterBase_MF::Reset();
        AnticipateValueSmoothing();
    }
    // [audio] The effect base's signal, or any history value above 2^-20 on an input channel.
    bool GetHasSignal() const override
    {
        if (BFilterBase_MF::GetHasSignal())
            return true;
        for (int c = 0; c < ActiveChannels(); ++c)
            if (history[c].ContainsSignal())
                return true;
        return false;
    }

protected:
    // Input channels the loops run over: at most the state's channel slots.
    int ActiveChannels() const noexcept { return std::clamp(numChannelsIn, 0, BFilterPoleDesign::kChannelSlots); }

    BFilterHistory<N> history[BFilterPoleDesign::kChannelSlots];
};
