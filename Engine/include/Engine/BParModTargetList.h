#pragma once
// BParModTargetList: the 16 target entries of a modulator with their count and display names.
// Owned by a modulator block (BParModBase); edited on the control thread.

#include "Engine/BModTarget.h"

#include <cstdint>

class BParModTargetList {
public:
    static constexpr int kNumTargets = 16;
    static constexpr int kNameSize = 64;

    BParModTargetList() noexcept; // 16 default entries, count 0, empty names
    BParModTargetList(const BParModTargetList& other) noexcept { Clone(other); }
    BParModTargetList& operator=(const BParModTargetList& other) noexcept {
        if (this != &other)
            Clone(other);
        return *this;
    }

    // 16 default entries (transformations freed), count 0, names "<none>".
    void ResetParameters() noexcept;
    // Copies the entries (with their own transformations), names and count.
    void Clone(const BParModTargetList& other) noexcept;

    // Count clamped to 0..16.
    int GetCount() const noexcept;
    // Whether one of the first count entries names a target.
    bool HasAnyTarget() const noexcept;
    // Null for an index outside 0..15.
    BModTarget* GetTarget(int index) noexcept;
    const BModTarget* GetTarget(int index) const noexcept;
    const char* GetTargetName(int index) const noexcept;
    // Truncated to fit; false for an index outside 0..15.
    bool SetTargetName(int index, const char* name) noexcept;
    // Entry removal: later entries move down one place (their transformations stay with their
    // slots), the count drops by one. False for an index outside 0..count-1.
    bool RemoveEntry(int index) noexcept;

    std::int32_t count = 0;
    BModTarget targets[kNumTargets];
    char names[kNumTargets][kNameSize] = {};
};
