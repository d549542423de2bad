#pragma once
// BParScript: the parameter set of one script slot (source, description, password and the flags
// the script editor keeps). Embedded by value in its owner (an instrument or the multi, eight
// each); the texts may live in the owner's pool. Control threads only, under the owner's slot
// suspension.

#include "Core/BString.h"

#include <cstdint>
#include <vector>

class BParScript {
public:
    static constexpr std::int16_t kStructVersion = 96;

    BParScript() = default;
    BParScript(const BParScript&) = delete;
    BParScript& operator=(const BParScript&) = delete;

    // Empties the texts and the stored hash, releasing their buffers, and restores the flags.
    // The persistent variables stay: a script reset must not lose what the script stored.
    void ResetParameters();

    BString password;
    BString source;
    BString description;
    BString textFileName;
    std::vector<std::uint8_t> passwordHash;
    std::vector<BString> persistentVariables;
    bool sourceEditorOpen = false;
    bool sourceEditorFlag = false;
    bool touchedButNotApplied = false;
    bool bypass = false;
    bool afterBypassFlag1 = true;
    bool afterBypassFlag2 = true;
    bool passwordHashUnchanged = false;
    std::int16_t version = kStructVersion;
};
