#pragma once
// BParModBase: common base of the internal and external modulator blocks: a target list and a
// name. Blocks live in the global real-time pool and are owned by the group's parameter arrays;
// edited on the control thread.

#include "Engine/BParModTargetList.h"

struct BPrsVTag;
template <class T>
class BChainedList;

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

    // Version-1 readers, on the loading thread.
    // The common modulation tags (slot, target modulator, intensity, target by name); returns the
    // tags recognised. Their values are not read yet: 0.
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags);
    // A modulation table ("t%d" steps) into the first target entry, which switches to table
    // mode; a bipolar table is mapped to 0..1 afterwards. Nothing happens without a first entry
    // or without steps. Returns the steps read.
    int PrsSetModTablePreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion, bool bipolar);

    BParModTargetList targetList;
    char name[kNameSize] = {};
};
