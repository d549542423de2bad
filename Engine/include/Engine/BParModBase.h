#pragma once
// BParModBase: common base of the internal and external modulator blocks: a target list and a
// name. Blocks live in the global real-time pool and are owned by the group's parameter arrays;
// edited on the control thread.

#include "Engine/BParModTargetList.h"

class BParModBase {
public:
    static constexpr int kNameSize = 64;

    BParModBase() noexcept;
    // Builds the target list empty, then copies the name and clones the source's list.
    BParModBase(const BParModBase& other) noexcept;
    BParModBase& operator=(const BParModBase& other) noexcept;
    virtual ~BParModBase() = default;

    void SetName(const char* text) noexcept; // truncated to fit; null gives ""
    const char* GetName() const noexcept { return name; }

    BParModTargetList targetList;
    char name[kNameSize] = {};
};
