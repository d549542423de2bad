/*
 * Converts UTF-8 to composed (NFC) or decomposed (NFD) UTF-16 through ICU and copies it into the
 * caller's buffer. Nothing is copied until the input, the normalizer and the output size have all
 * passed their checks, so a failure leaves the buffer untouched and bytesWritten at 0.
 */
#include "platform/UnicodeCanonical.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <climits>
#include <cstring>

namespace platform {

int convertToCanonicalUTF16(CanonicalForm form, const char* bytes, std::size_t n, char16_t* out,
    std::size_t outBytes, std::size_t& bytesWritten)
{
    bytesWritten = 0;
    // ICU takes the length as int32_t, so a larger n would not survive the cast below. A null
    // pointer is accepted only together with n == 0.
    if (n > static_cast<std::size_t>(INT32_MAX) || (n > 0 && !bytes))
        return kCanonicalIllFormedInput;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = form == CanonicalForm::Composed ? icu::Normalizer2::getNFCInstance(status)
                                                                         : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return kCanonicalSetupFailed;

    // fromUTF8 turns ill-formed sequences into U+FFFD; a strict round trip tells them apart.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes, static_cast<int32_t>(n)));
    std::string check;
    input.toUTF8String(check);
    // A lone byte FF decodes to U+FFFD and comes back as the three bytes EF BF BD, so the sizes
    // differ; a genuine U+FFFD in the input comes back unchanged and passes.
    if (check.size() != n || std::memcmp(check.data(), bytes, n) != 0)
        return kCanonicalIllFormedInput;

    icu::UnicodeString result;
    normalizer->normalize(input, result, status);
    if (U_FAILURE(status))
        return kCanonicalSetupFailed;

    // Bytes, not code units, and no terminator: "e" plus U+0301 gives 2 bytes composed, 4
    // decomposed.
    const std::size_t size = static_cast<std::size_t>(result.length()) * sizeof(char16_t);
    if (size > outBytes || (size > 0 && !out))
        return kCanonicalOutputTooSmall;
    if (size > 0)
        std::memcpy(out, result.getBuffer(), size);
    bytesWritten = size;
    return kCanonicalOK;
}

} // namespace platform
