#pragma once
// BControllerEvent: a due controller, pressure, pitch-bend or parameter-number event of one
// instrument (header program). Audio thread.

#include "Engine/EngineCore/BEvent.h"

#include <cstdint>

class BControllerEvent : public BEvent {
public:
    enum Status : std::int32_t {
        kPolyPressure = 160,
        kController = 176,
        kChannelPressure = 208,
        kPitchBend = 224,
        kRPN = 256,
        kNRPN = 257,
    };
    std::int32_t status = -1;
    // Controller number, note or first data byte.
    std::int32_t number = -1;
    std::int32_t value = -1;
};
