#pragma once
// BSP1200: the vintage-sampler machine of source mode 7.

#include "Engine/Machine/BVintageMachine.h"

class BSP1200 : public BVintageMachine {
public:
    BSP1200() noexcept : BVintageMachine(7) {}

    // [control] The output filter setting of the source-mode block.
    void SetFilter(int filter) noexcept { m_filter = filter; }
    int GetFilter() const noexcept { return m_filter; }

private:
    int m_filter = 1;
};
