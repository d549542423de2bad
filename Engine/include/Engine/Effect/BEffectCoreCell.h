#pragma once
// BEffectCoreCell: the "Core DSP" effect (effect type 32). Its parameter block gives it only the
// common settings (output and dry level, bypass, output partition); until its processing comes
// it passes the signal through (BEffectPassThrough). Pool-allocated, owned by a
// BSoundObjContainer; threads as BEffectPassThrough.

#include "Engine/Effect/BEffectPassThrough.h"

class BEffectCoreCell : public BEffectPassThrough {
public:
    BEffectCoreCell() noexcept = default;
};
