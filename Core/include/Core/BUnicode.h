#pragma once
// BUnicode: the sampler's static text conversions between UTF-8 and the system's 8-bit code page
// (Mac Roman), into the file system's text form, into precomposed Unicode (NFC), and a
// case-insensitive comparison that needs no operating-system locale.
// BUnicodeToASCII: holds one UTF-8 text converted to the code page, for calls taking 8-bit text.
//
// No conversion reports an error: a failed precomposition keeps the input, a failed code-page
// conversion gives an empty text. Every member is reentrant and shares no state.

#include <string>

class BUnicode {
public:
    BUnicode() = delete;

    // out may be the same string as in. Ill-formed UTF-8 is kept as it is.
    static void ConvertToPrecomposed(std::string& out, const std::string& in);
    // in is zero-terminated UTF-8 (isUTF8) or Mac Roman; null, empty or ill-formed input clears out.
    static void OSCodePageToUnicode(std::string& out, const char* in, bool isUTF8);
    // fileSystemForm gives the bytes that file-system calls take (UTF-8, precomposed on Linux);
    // otherwise Mac Roman, or "--- cannot display ---" when Mac Roman cannot hold the text.
    static void UnicodeToOSCodePage(std::string& out, const std::string& in, bool fileSystemForm);
    // Null equals only null. Texts of different UTF-16 length are never equal.
    static bool CompareCaseInsensitive(const char* a, const char* b);
};

class BUnicodeToASCII {
public:
    explicit BUnicodeToASCII(const char* utf8);

    // The Mac Roman text, or null when the input was null.
    const char* c_str() const { return m_isNull ? nullptr : m_text.c_str(); }
    operator const char*() const { return c_str(); }
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
    bool m_isNull = false;
};
