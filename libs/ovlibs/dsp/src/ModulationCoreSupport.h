#pragma once
// Small pieces that the chorus and flanger core and the phaser share.

#include "dsp/SyncHelper.h"

namespace OV::DSP::DETAIL {

// The rate parameter's read-back: the synced position (counted from the slow end unless the
// helper is inverted) or the free one.
inline float ratePosition(const SyncHelper& helper) noexcept
{
    if (helper.tempoSynced)
        return static_cast<float>(helper.inverted ? helper.syncPosition : 1.0 - helper.syncPosition);
    return static_cast<float>(helper.freePosition);
}

} // namespace OV::DSP::DETAIL
