#pragma once
// Lenient value conversions of the text patch readers: numbers are read from the start of the
// text and whatever follows is ignored; text that does not start with a number reads as 0.
// Out-of-range numbers saturate instead of being undefined or infinite.
#include <cstdint>

namespace BPrsParse {

// Leading blanks, an optional sign, decimal digits.
std::int32_t Int(const char* s) noexcept;
std::int64_t Int64(const char* s) noexcept;
// Decimal number with optional fraction and exponent (no hexadecimal forms, no locale).
double Double(const char* s) noexcept;
// Double narrowed to a float that is always finite: a number beyond the float range is held at
// the largest float of its sign, since no level, time or range can hold an infinity and later
// arithmetic on one spreads it (a NaN, which the text cannot name, reads as 0).
float Float(const char* s) noexcept;
// The same narrowing for a value the readers compute from one read (old values scaled to
// today's range).
float Saturated(double v) noexcept;
// True exactly for "yes".
bool Flag(const char* s) noexcept;
// "%hx.%hx": two hexadecimal numbers; true and out = major << 8 | minor when both parse and the
// result is not 0. `out` is untouched otherwise.
bool Version(const char* s, std::uint16_t& out) noexcept;

// Old linear values (gains, thresholds, ratios) in decibels at 6 dB per doubling, in single
// precision as the files were written. Only for values above 0; each caller decides what a
// value with no logarithm becomes.
float LinearToDb(float linear) noexcept;

// Note-value keys ("noteValue_..."): the count as a float becomes the raw count, synchronised
// exactly when it lies above 1e-9, and the count is kept fractional (the legacy flag). A
// template so that Core needs no engine header: any note value with SetNoteValueRaw,
// `synchronised` and `legacy` fits.
template <class NoteValue>
void NoteValueCount(const char* s, NoteValue& note) noexcept
{
    const float count = Float(s);
    note.SetNoteValueRaw(count);
    note.synchronised = static_cast<double>(count) > 1e-9;
    note.legacy = true;
}

} // namespace BPrsParse
