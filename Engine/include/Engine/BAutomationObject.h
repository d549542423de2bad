#pragma once
// BAutomationObject: one host or MIDI automation binding of a parameter of an instrument, a
// group or a slot container. Kept by value in the owner's BHeapArray (pool block); edited on the
// control thread, read by the automation dispatch.

#include "Engine/BParTag.h"

#include <cstdint>

class BAutomationObject {
public:
    enum AddressMode : std::int32_t { addrUnknown = 0, addrMidiCtrl = 1, addrHostPar = 2 };

    BAutomationObject() noexcept = default;
    BAutomationObject(const BAutomationObject&) noexcept = default;
    BAutomationObject& operator=(const BAutomationObject&) noexcept = default;
    virtual ~BAutomationObject() = default;

    bool isScriptGenerated() const noexcept { return scriptGenerated; }

    std::int32_t adressMode = addrUnknown;
    std::uint16_t adress = 0;
    BParTag parTag = parTagNone;
    std::int32_t programIdx = -1;
    std::int32_t groupIdx = -1; // -1 for instrument-level entries
    std::int32_t objIdx = -1;   // effect slot 0..7 or modulator index
    std::int32_t chainIdx = -1; // 0 send effects, 1 insert effects, 3..18 insert bus 0..15
    std::int32_t genericIdx = 0;
    bool scriptGenerated = false;
};
