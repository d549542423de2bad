#pragma once
// What the readers of the oldest text format's parameter lists share: exact key matching,
// numbered keys, enumerated values, note values and the conversions of old linear values. Floats
// come from BPrsParse::Float, which never gives an infinity.
// Every key of a list is compared with all of a reader's keys, so a key given twice keeps its
// last value; keys a reader does not know are skipped.

#include "Engine/Model/BNoteValue.h"

#include "Core/BPrsParse.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace prsprev2 {

inline bool Is(const char* a, const char* b) noexcept { return std::strcmp(a, b) == 0; }

// The integer when it lies in lo..hi; false (field untouched) otherwise.
inline bool IntIn(const char* text, std::int64_t lo, std::int64_t hi, std::int32_t& out) noexcept
{
    const std::int64_t v = BPrsParse::Int64(text);
    if (v < lo || v > hi)
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// A note value as these files give it: the count, synchronised above 1e-9, fractional counts
// allowed. The rest of the note value stays.
inline void SetNote(BNoteValue& note, const char* text) noexcept
{
    const float value = BPrsParse::Float(text);
    note.SetNoteValueRaw(value);
    note.synchronised = static_cast<double>(value) > 1e-9;
    note.wholeCount = false;
}

// A key made of prefix and an index as "%d" writes it ("time7", "step_31"), below limit. Keys
// with a sign, leading zeros or anything after the digits are other names.
inline bool IndexedKey(const char* key, const char* prefix, int limit, int& index) noexcept
{
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(key, prefix, n) != 0)
        return false;
    const char* digits = key + n;
    if (digits[0] < '0' || digits[0] > '9' || (digits[0] == '0' && digits[1] != '\0'))
        return false;
    int value = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        if (value >= limit)
            return false;
    }
    index = value;
    return true;
}

template <class Code>
struct Name {
    const char* name;
    Code code;
};

// An enumerated value: the code of the name that matches exactly; a value outside the table
// leaves the field as it was.
template <class Field, class Code, std::size_t N>
bool Enum(const char* text, const Name<Code> (&names)[N], Field& field) noexcept
{
    for (const Name<Code>& n : names) {
        if (Is(text, n.name)) {
            field = static_cast<Field>(n.code);
            return true;
        }
    }
    return false;
}

// Old linear gains and thresholds to decibels at 6 dB per doubling, in single precision. A value
// of 0 or below has no logarithm: it stays, rather than becoming an infinity or NaN.
inline void LinearToDb(float& value) noexcept
{
    if (value > 0.0f)
        value = BPrsParse::LinearToDb(value);
}

} // namespace prsprev2
