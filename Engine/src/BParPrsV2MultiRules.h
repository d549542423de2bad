#pragma once
// Matching rules of the version-2 readers that the plain cursor does not cover: the doubled
// "version" tag, enumerated values that restart the pass, and floats that stay finite.
#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace BParPrsV2Multi {

// A "version" tag, and a second one right after it, whose value then counts instead. The block
// version stays as it was when the value is not two hexadecimal numbers or gives 0.
inline void TakeVersion(BT2PrsVTagCursor& c, std::uint16_t& version) noexcept
{
    const char* v = c.Take("version");
    if (v == nullptr)
        return;
    if (const char* again = c.Take("version"))
        v = again;
    BPrsParse::Version(v, version);
}

// An enumerated tag: when the value is one of the names its code is stored, the tag consumed and
// true returned, so the caller starts a new pass at once. A value outside the names stays under
// the cursor like an unknown tag.
template <class Field, std::size_t N>
bool TakeEnum(BT2PrsVTagCursor& c, const char* key, const std::pair<const char*, int> (&names)[N], Field& out) noexcept
{
    const BT2PrsVTag* tag = c.Current();
    if (tag == nullptr || tag->name == nullptr || std::strcmp(tag->name, key) != 0)
        return false;
    const char* value = tag->value != nullptr ? tag->value : "";
    for (const auto& [name, code] : names) {
        if (std::strcmp(value, name) == 0) {
            out = static_cast<Field>(code);
            c.Consume();
            return true;
        }
    }
    return false;
}

// Numbers beyond the float range read as 0 rather than as infinity, which no level, tune or range
// can hold.
inline float FiniteFloat(const char* v) noexcept
{
    const double d = BPrsParse::Double(v);
    return std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()) ? static_cast<float>(d) : 0.0f;
}

} // namespace BParPrsV2Multi
