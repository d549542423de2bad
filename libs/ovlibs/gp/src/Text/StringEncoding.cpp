/*
 * Turns bytes in a given encoding into the text this object holds. Filtered UTF-8 and
 * percent-encoded input are cleaned as UTF-8 here, while other encodings are converted by Core
 * Foundation. When that conversion yields nothing, no text is assigned.
 */
#include "gp/StringEncoding.h"

#include "gp/StringUtil.h"

#include "Text/Utf.h"

#include <cstring>

namespace OV::GP {

namespace {

std::string percentDecode(const char* p, std::size_t n)
{
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // An escape counts only with two hex digits inside the input; otherwise its characters are
        // kept as they are, so "%41%4" becomes "A%4".
        if (p[i] == '%' && i + 2 < n && StringUtil::hexDigitValue(p[i + 1]) >= 0 && StringUtil::hexDigitValue(p[i + 2]) >= 0) {
            out += static_cast<char>(StringUtil::hexDigitValue(p[i + 1]) * 16 + StringUtil::hexDigitValue(p[i + 2]));
            i += 2;
        } else {
            out += p[i];
        }
    }
    return out;
}

platform::TextEncoding systemTextEncoding(StringEncoding::eEncoding e)
{
    // Switched on as an integer so that the plain value 2 can stand beside eMacRoman. Values
    // without a case are read as UTF-8.
    switch (static_cast<std::uint32_t>(e)) {
    case StringEncoding::eMacRoman:
    case 2:
        return platform::TextEncoding::MacRoman;
    case StringEncoding::eSystemEncoding:
        return platform::systemEncoding();
    case StringEncoding::eWindowsLatin1:
        return platform::TextEncoding::WindowsLatin1;
    default:
        return platform::TextEncoding::UTF8;
    }
}

} // namespace

StringEncoding::StringEncoding(CharSequence<char> text, eEncoding encoding)
{
    const char* data = text.data();
    const std::size_t count = data ? text.size() : 0;
    if (encoding == eUTF8Filtered) {
        assign(utf::cleanUtf8(data, count));
        return;
    }
    if (encoding == ePercentEncoded) {
        // Decoding has to come before cleaning, since several escapes may form one character:
        // "%C3%A9" gives the two bytes of "é".
        const std::string decoded = percentDecode(data, count);
        assign(utf::cleanUtf8(decoded.data(), decoded.size()));
        return;
    }
    // The system reads these as zero-terminated text; the view's count bounds the read, so a
    // view that is not terminated is never read past its end.
    const void* zero = count ? std::memchr(data, 0, count) : nullptr;
    // For the five bytes "ab\0cd" the length is 2.
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - data) : count;
    ov::corefoundation::detail::ScopedCFTypeRef<CFStringRef> ref(
        platform::CoreString::createWithBytes(data, length, systemTextEncoding(encoding)));
    if (ref)
        assign(StringCF(ref.get()));
}

} // namespace OV::GP
