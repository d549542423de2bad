#pragma once
// One (name, value) tag of the older text patch format; owned by the tag list that holds it.
#include "Core/BChainedList.h"
#include "Core/BString.h"

struct BPrsVTag {
    BString name;
    BString value;

    BPrsVTag() = default;
    BPrsVTag(const char* n, const char* v) : name(n), value(v) {}

    // The texts, never null ("" for none).
    const char* Name() const noexcept { return name.c_str() != nullptr ? name.c_str() : ""; }
    const char* Value() const noexcept { return value.c_str() != nullptr ? value.c_str() : ""; }
    bool Is(const char* n) const noexcept;
};

using BPrsVTagList = BChainedList<BPrsVTag>;
