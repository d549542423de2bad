#pragma once
// Canonical Unicode normalisation of UTF-8 text into UTF-16, the Linux stand-in for the system's
// Unicode converter (over ICU's normalisation data). Stateless; any thread.

#include <cstddef>

namespace platform {

enum class CanonicalForm { Composed, Decomposed };

// Status values of convertToCanonicalUTF16; 0 is success.
enum CanonicalStatus : int {
    kCanonicalOK = 0,
    kCanonicalSetupFailed = -1,   // the normalisation data could not be loaded
    kCanonicalIllFormedInput = -2, // the bytes are not well-formed UTF-8
    kCanonicalOutputTooSmall = -3, // the result does not fit; nothing of it is written
};

// Converts bytes[0..n) into `form` as UTF-16 units in out (outBytes bytes of room). On success
// bytesWritten holds the bytes of UTF-16 written; on failure it is 0 and out is untouched.
int convertToCanonicalUTF16(CanonicalForm form, const char* bytes, std::size_t n, char16_t* out,
    std::size_t outBytes, std::size_t& bytesWritten);

} // namespace platform
