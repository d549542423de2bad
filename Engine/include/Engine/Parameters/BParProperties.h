#pragma once
// BParProperties: the static property entry of one parameter tag (display name, the four
// conversions between natural value, unity value and display text, unit, bipolar flag,
// associated modulation target, default in natural units, and the tag's text keys), and the
// table of all entries, indexed by tag 0..480. The table is program data; its only run-time
// change is the default of the group volume, replaced at start-up before any instrument exists.
// Read from any thread.

#include "Engine/Parameters/BParTag.h"

#include <cstdint>

class BParProperties {
public:
    // How the dispatchers exchange a value (see BParVal).
    enum rep_mode : std::int32_t { repNatural = 1, repUnity = 2, repDisplay = 3, repExists = 4 };

    using NatToUnityFn = float (*)(float natural);
    using UnityToNatFn = float (*)(float unity);
    // Writes into a buffer of at least BSoundObj::kDisplayTextSize bytes.
    using NatToDisplayFn = void (*)(float natural, char* text);
    using DisplayToNatFn = float (*)(char* text);

    static constexpr int kNumEntries = 481;

    // Script-control tags: base + 512 x script slot (0..4) + control index (0..511), one base per
    // control kind.
    static constexpr int kScriptControlsPerSlot = 512;
    static constexpr int kScriptSlots = 5;
    struct ScriptControlKind {
        std::int32_t base;
        std::int32_t controlType;
        const char* keyKind; // "knob" gives "pts_script_knob_<slot>_<index>"; null: no key names
    };
    static constexpr ScriptControlKind kScriptControlKinds[] = {
        {711, 2, "knob"}, {3273, 9, "slider"}, {5835, 12, "switch"}, {8397, 13, nullptr}};

    const char* name = nullptr; // display name; null in an empty entry
    // Unity values run -1..1 inside these functions when the entry is bipolar.
    NatToUnityFn NatToUnity = nullptr;
    UnityToNatFn UnityToNat = nullptr;
    NatToDisplayFn NatToDisplay = nullptr;
    DisplayToNatFn DisplayToNat = nullptr;
    const char* unit = nullptr; // "" for unit-less values; null in an empty entry
    bool bipolar = false;
    std::int32_t modTarget = 0; // associated modulation target id, 0 none
    float defValue = 0.0f;      // natural units
    const char* key = nullptr;  // primary text key ("volume"), null when the tag has none
    const char* const* altKeys = nullptr; // further keys read as this tag, null-terminated; may be null
    bool hasConversion = false; // false for empty entries and for 479, which both dispatchers refuse

    bool IsEmpty() const noexcept { return name == nullptr; }
    float GetDefValueN() const noexcept { return defValue; }
    // NatToUnity of the default, mapped from -1..1 to 0..1 for a bipolar entry (0, or 0.5 when
    // bipolar, without a function).
    float GetDefValueU_Uni() const;
    // The natural values at the ends of the unity range (-1 or 0, and 1); for a falling
    // conversion the "minimum" is the larger number. 0 and 1 without a function.
    float GetMinValueN() const;
    float GetMaxValueN() const;

    // The entry of tag; the empty entry for tags outside 0..480 (never null).
    static const BParProperties& Get(std::int32_t tag) noexcept;
    // Default of tag in natural units; 0 for tags without an entry.
    static float GetDefaultValue(std::int32_t tag) noexcept;
    // Display name for tags 1..480 (null for an empty entry); "unknown" for any other tag.
    static const char* GetParameterName(BParTag tag) noexcept;
    // Modulation target for tags 1..480 with 0 turned into -1; -1 for every other tag.
    static std::int32_t GetAssociatedModTarget(BParTag tag) noexcept;
    // The tag whose primary key is key; parTagNone when none.
    static BParTag FindTagByKey(const char* key) noexcept;
    // [start-up] Replaces the default of one tag (the user's default group volume). False for a
    // tag without an entry.
    static bool ReplaceDefaultValue(std::int32_t tag, float value) noexcept;
    // Decodes a script-control tag into script slot, control type and control index; false and
    // -1 in all three for any other tag.
    static bool getScriptControlInfo(std::int32_t tag, int& scriptSlot, int& controlType, int& controlIndex) noexcept;

    // The filled entries with their tags, in tag order (349 rows), for building the key table.
    struct Row;
    static const Row* Rows(int& count) noexcept;

    // Whether tag belongs to the object described by code: (category << 16) | (type << 8) | subtype,
    // category 1 internal modulator, 2 modulation intensity, 3 sample source, 4 effect; -1 none.
    static bool ParTagMatchesObject(BParTag tag, int code) noexcept;
};

struct BParProperties::Row {
    std::int32_t tag;
    const char* key;
    const char* const* altKeys;
    const char* name;
    NatToUnityFn natToUnity;
    UnityToNatFn unityToNat;
    NatToDisplayFn natToDisplay;
    DisplayToNatFn displayToNat;
    const char* unit;
    bool bipolar;
    std::int32_t modTarget;
    float defValue;
};
