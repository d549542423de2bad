#pragma once
// BParProperties: the static property entry of one parameter tag (display name, unit, bipolar
// flag, associated modulation target, default in natural units), and the table of all entries,
// indexed by tag 0..480. The table is program data; its only run-time change is the default of
// the group volume, replaced at start-up before any instrument exists. Read from any thread.

#include "Engine/BParTag.h"

#include <cstdint>

class BParProperties {
public:
    // How the dispatchers exchange a value (see BParVal).
    enum rep_mode : std::int32_t { repNatural = 1, repUnity = 2, repDisplay = 3, repExists = 4 };

    static constexpr int kNumEntries = 481;

    const char* key = nullptr;  // primary text key ("volume"), null when the tag has none
    const char* name = nullptr; // display name; null in an empty entry
    const char* unit = nullptr; // "" for unit-less values; null in an empty entry
    bool bipolar = false;
    bool hasConversion = false; // false for empty entries and for 479, which both dispatchers refuse
    std::int32_t modTarget = 0; // associated modulation target id, 0 none
    float defValue = 0.0f;      // natural units

    bool IsEmpty() const noexcept { return name == nullptr; }
    float GetDefValueN() const noexcept { return defValue; }

    // The entry of tag; the empty entry for tags outside 0..480 (never null).
    static const BParProperties& Get(std::int32_t tag) noexcept;
    // Default of tag in natural units; 0 for tags without an entry.
    static float GetDefaultValue(std::int32_t tag) noexcept;
    // The tag whose primary key is key; parTagNone when none.
    static BParTag FindTagByKey(const char* key) noexcept;
    // [start-up] Replaces the default of one tag (the user's default group volume). False for a
    // tag without an entry.
    static bool ReplaceDefaultValue(std::int32_t tag, float value) noexcept;

    // Whether tag belongs to the object described by code: (category << 16) | (type << 8) | subtype,
    // category 1 internal modulator, 2 modulation intensity, 3 sample source, 4 effect; -1 none.
    static bool ParTagMatchesObject(BParTag tag, int code) noexcept;
};
