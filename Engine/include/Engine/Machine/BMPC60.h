#pragma once
// BMPC60: the vintage-sampler machine of source mode 8.

#include "Engine/Machine/BVintageMachine.h"

class BMPC60 : public BVintageMachine {
public:
    BMPC60() noexcept : BVintageMachine(8) {}
};
