/*
 * Normalises text with ICU and hands the input back unchanged whenever that is unnecessary or
 * fails, so callers get no error signal.
 */
#include "Precomposed.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace OV::GP::DETAIL {

namespace {

bool isWellFormed(std::string const& text)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // Moves i past one character and makes c negative on a malformed sequence, such as a lone
        // 0x80.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

} // namespace

std::string toPrecomposed(std::string const& utf8)
{
    // ASCII needs no normalisation; most paths are.
    bool ascii = true;
    for (unsigned char c : utf8)
        ascii = ascii && c < 0x80;
    if (ascii || !isWellFormed(utf8))
        return utf8;
    UErrorCode status = U_ZERO_ERROR;
    icu::Normalizer2 const* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return utf8;
    // For example, "e" plus U+0301 (65 CC 81) becomes C3 A9. Malformed input was excluded above
    // because fromUTF8 would replace its bad bytes.
    icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    if (U_FAILURE(status))
        return utf8;
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

} // namespace OV::GP::DETAIL
