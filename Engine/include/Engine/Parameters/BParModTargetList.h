#pragma once
// BParModTargetList: the 16 target entries of a modulator with their count and display names.
// Owned by a modulator block (BParModBase); edited on the control thread.

#include "Engine/Modulation/BModTarget.h"

#include <cstdint>
#include <string>

// The fixed array of target entries with the number in use.
template <int N, class Target>
class BModTargetListBase {
public:
    static constexpr int kNumTargets = N;

    // Every entry reset (no target, its transformations released), none in use.
    void ResetParameters() noexcept {
        for (Target& target : targets) {
            target.FreeTransformation();
            target.CopyFieldsFrom(Target{});
        }
        count = 0;
    }

    Target targets[N];
    std::int32_t count = 0;
};

class BParModTargetList : public BModTargetListBase<16, BModTarget> {
public:
    static constexpr int kNameSize = 64;

    // Gives the description of a modulation target id, null when it has none.
    using TargetDescriptionFn = const char* (*)(int targetId);
    // A description as generated names carry it: upper case, white space as "_".
    static std::string NameOfDescription(const char* description);

    BParModTargetList() noexcept; // 16 default entries, count 0, empty names
    BParModTargetList(const BParModTargetList& other) noexcept { Clone(other); }
    BParModTargetList& operator=(const BParModTargetList& other) noexcept {
        if (this != &other)
            Clone(other);
        return *this;
    }

    // 16 default entries (transformations freed), count 0, names "<none>", every name generated.
    void ResetParameters() noexcept;
    // Copies the entries (with their own transformations), names and count, the count clamped to
    // 0..16; the auto-name mask stays this list's own.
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

    char names[kNumTargets][kNameSize] = {};
    // Bit i set: the name of entry i is generated from the modulator's name and its target.
    static constexpr std::uint16_t kAllNamesGenerated = 0xFFFF;
    std::uint16_t autoNameMask = kAllNamesGenerated;
};
