#pragma once
// Matching rules of the version-2 modulator readers that the pass-wise cursor leaves to its
// callers: enumerated keys, a "version" given twice, note values, and float values that must
// stay finite. Private to the modulator readers.
#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"
#include "Engine/BNoteValue.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace BParModPrsV2 {

struct EnumName {
    const char* name;
    std::int32_t code;
};

// An enumerated check: when the tag under the cursor is `key` and its value one of `names`,
// stores the name's code and consumes the tag; the caller then starts a new pass at once
// (`continue`). A value outside the names leaves the tag for the following checks and, when no
// check takes it, for the pass to skip.
template <std::size_t N, class Field>
bool TakeEnum(BT2PrsVTagCursor& c, const char* key, const EnumName (&names)[N], Field& field) noexcept
{
    const BT2PrsVTag* tag = c.Current();
    if (tag == nullptr || tag->name == nullptr || std::strcmp(tag->name, key) != 0)
        return false;
    const char* value = tag->value != nullptr ? tag->value : "";
    for (const EnumName& n : names) {
        if (std::strcmp(value, n.name) == 0) {
            field = static_cast<Field>(n.code);
            c.Consume();
            return true;
        }
    }
    return false;
}

// The "version" check: a second "version" right behind the first is taken too and its value
// alone counts. A value that is not two hexadecimal numbers, or gives 0, leaves the version.
inline void TakeVersion(BT2PrsVTagCursor& c, std::uint16_t& version) noexcept
{
    const char* v = c.Take("version");
    if (v == nullptr)
        return;
    if (const char* again = c.Take("version"))
        v = again;
    BPrsParse::Version(v, version);
}

// A float from the file that is used as it stands or in later arithmetic: a number beyond the
// float range would be infinite, so it is held at the largest finite float of its sign.
inline float FiniteFloat(const char* v) noexcept
{
    const double d = BPrsParse::Double(v);
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax)
        return std::numeric_limits<float>::max();
    if (d < -kMax)
        return -std::numeric_limits<float>::max();
    return static_cast<float>(d);
}

// A note-value key: the value is the raw count, synchronised when above 1e-9, and always kept
// as a fractional count.
inline void SetNoteValue(BNoteValue& note, const char* v) noexcept
{
    const float count = FiniteFloat(v);
    note.SetNoteValueRaw(count);
    note.synchronised = static_cast<double>(count) > 1e-9;
    note.legacy = true;
}

// A key made of `prefix` and a decimal number, read the way "%d" reads it (blanks, a sign, at
// least one digit; what follows is ignored). The number saturates instead of overflowing.
inline bool IndexedKey(const char* key, const char* prefix, int& n) noexcept
{
    if (key == nullptr)
        return false;
    const std::size_t len = std::strlen(prefix);
    if (std::strncmp(key, prefix, len) != 0)
        return false;
    const char* p = key + len;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    n = BPrsParse::Int(key + len);
    return true;
}

} // namespace BParModPrsV2
