#pragma once
// Conversions between the Unicode encodings as function objects, owning character-sequence
// values for converted text, a code-point comparison and a byte repair pass. All drop
// ill-formed input and substitute nothing. Re-entrant; any thread.

#include "gp/CharSequence.h"

#include <cstddef>
#include <string>

namespace OV::GP {

// A character sequence that owns its converted text, so it can be handed on as a CharSequence.
template <typename CharT>
struct CharSequenceValue {
    bool ownsText = true;
    bool converted = true;
    std::basic_string<CharT> text;

    CharSequence<CharT> sequence() const noexcept { return CharSequence<CharT>(text.data(), text.size()); }
    operator CharSequence<CharT>() const noexcept { return sequence(); }
};

namespace details {

// Instances: char->char (cleaning), char->char16_t, char->wchar_t, char->unsigned short,
// char32_t->char.
template <typename To, typename From, bool Skip = true>
struct utf_to_utf {
    static std::basic_string<To> apply(const std::basic_string<From>& s);
};

// Instances: char->unsigned short, char32_t->char.
template <typename To, typename From, bool Skip = true>
struct utf_to_utf_chseqref {
    static CharSequenceValue<To> create(const std::basic_string<From>& s)
    {
        CharSequenceValue<To> v;
        v.text = utf_to_utf<To, From, Skip>::apply(s);
        return v;
    }
    static CharSequenceValue<To> create(const From* zeroTerminated)
    {
        return create(zeroTerminated ? std::basic_string<From>(zeroTerminated) : std::basic_string<From>());
    }
};

} // namespace details

template <typename To, typename From, bool Skip = true>
CharSequenceValue<To> utf_to_utf_chseqref(const std::basic_string<From>& s)
{
    return details::utf_to_utf_chseqref<To, From, Skip>::create(s);
}

template <typename To, typename From, bool Skip = true>
CharSequenceValue<To> utf_to_utf_chseqref(const From* zeroTerminated)
{
    return details::utf_to_utf_chseqref<To, From, Skip>::create(zeroTerminated);
}

// The bytes of the sequence as a standard string, unchanged.
std::string wstrToUTF8(CharSequence<char> text);

// Compares two zero-terminated UTF-8 texts code point by code point: -1, 0 or 1. Without case
// sensitivity differing code points are compared in upper case. Null is the empty text.
template <typename CharT>
int wstrcmpc(const CharT* a, const CharT* b, bool caseSensitive);

// Overwrites every byte of [begin, end) that cannot be part of a UTF-8 sequence with the
// replacement; returns how many were overwritten. Over-long forms and surrogates pass.
std::size_t replace_non_utf8_char(char* begin, char* end, char replacement);

} // namespace OV::GP

namespace OV::GP::details {
extern template struct utf_to_utf<char, char, true>;
extern template struct utf_to_utf<char16_t, char, true>;
extern template struct utf_to_utf<wchar_t, char, true>;
extern template struct utf_to_utf<unsigned short, char, true>;
extern template struct utf_to_utf<char, char32_t, true>;
} // namespace OV::GP::details
