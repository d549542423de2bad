#pragma once
// StringEncoding: UTF-8 text made at construction from bytes in one of the older encodings
// (Mac Roman, the system's, Windows Latin-1, percent-encoded, UTF-8). A plain value; this header
// also brings in the UTF conversions and the system string bridges it builds on.

#include "gp/CFString.h"
#include "gp/CharSequence.h"
#include "gp/NSStringRef.h"
#include "gp/UtfConvert.h"

#include <cstdint>
#include <string>

namespace OV::GP {

class StringEncoding : public std::string {
public:
    enum eEncoding : std::uint32_t {
        eMacRoman = 0,
        eSystemEncoding = 1,
        // 2 reads as Mac Roman, values above 6 as eUTF8.
        eWindowsLatin1 = 3,
        ePercentEncoded = 4,
        eUTF8 = 5,         // strict: ill-formed UTF-8 gives the empty text
        eUTF8Filtered = 6, // ill-formed sequences dropped
    };

    // Single-byte and strict UTF-8 text ends at its first zero byte (within the count).
    StringEncoding(CharSequence<char> text, eEncoding encoding);
};

} // namespace OV::GP
