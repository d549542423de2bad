#pragma once
// OV::DSP::TempoTap: the tap-tempo state every SyncHelper carries. Nothing taps yet, so it is only
// constructed and destroyed; the fields keep the layout owners are sized for.

#include <cstdint>

namespace OV::DSP {

class TempoTap {
public:
    virtual ~TempoTap() = default;

    std::int64_t lastTap = 0;
    std::int64_t tapSum = 0;
    std::int32_t tapCount = 0;
    std::int32_t maxTaps = 20;
};

} // namespace OV::DSP
