#pragma once
// BSP1200: the vintage-sampler machine of source mode 7.

#include "Engine/Machine/BVintageMachine.h"

class BSP1200 : public BVintageMachine {
public:
    BSP1200() noexcept : BVintageMachine(7) {}
};
