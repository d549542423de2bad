#include "Core/BUnicode.h"

#include "gp/StringUtil.h"
#include "gp/UtfConvert.h"
#include "platform/CoreString.h"
#include "platform/UnicodeCanonical.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kCannotDisplay = "--- cannot display ---";

struct CoreStringReleaser {
    void operator()(const platform::CoreString* s) const noexcept { platform::release(s); }
};
using CoreStringHolder = std::unique_ptr<const platform::CoreString, CoreStringReleaser>;

// Ill-formed and truncated UTF-8 sequences are dropped whole.
std::u16string utf8ToUtf16(const char* s, size_t n)
{
    return OV::GP::details::utf_to_utf<char16_t, char>::apply(std::string(s, n));
}

// UTF-16 up to the first zero unit to UTF-8; unpaired surrogates are dropped.
std::string utf16ToUtf8(const char16_t* units, size_t n)
{
    const std::u16string_view view(units, n);
    return OV::GP::StringUtil::fromUTF<char16_t>(units, std::min(view.find(u'\0'), n));
}

// Canonical composition (or decomposition) of UTF-8 text into UTF-16. The whole output buffer
// is cleared first, so it reads as a terminated text whatever the outcome. Returns 0 on success;
// ill-formed input fails, and the caller keeps the input rather than guess at it.
int ConvertUnicodeToCanonical(bool precomposed, const char* bytes, size_t n, char16_t* out, size_t outBytes,
    size_t& bytesWritten)
{
    std::memset(out, 0, outBytes);
    return platform::convertToCanonicalUTF16(
        precomposed ? platform::CanonicalForm::Composed : platform::CanonicalForm::Decomposed, bytes, n, out,
        outBytes, bytesWritten);
}

// Composition never needs more UTF-16 units than three per input byte (the widest singleton
// decompositions); a result that still does not fit fails like ill-formed input.
bool composeToUtf16(const char* bytes, size_t n, std::u16string& out)
{
    std::vector<char16_t> buffer(3 * n + 1);
    size_t written = 0;
    if (ConvertUnicodeToCanonical(true, bytes, n, buffer.data(), buffer.size() * sizeof(char16_t), written) != 0)
        return false;
    out.assign(buffer.data(), written / sizeof(char16_t));
    return true;
}

// Text of ASCII characters without a zero: every conversion below gives it back unchanged (no
// ASCII character composes), so paths, nearly all of them such, skip the round trips.
bool isPlainAscii(const std::string& text) noexcept
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte != 0 && byte < 0x80;
    });
}

} // namespace

void BUnicode::ConvertToPrecomposed(std::string& out, const std::string& in)
{
    if (in.empty() || isPlainAscii(in)) {
        out = in;
        return;
    }
    std::u16string composed;
    if (!composeToUtf16(in.data(), in.size(), composed)) {
        out = in;
        return;
    }
    out = utf16ToUtf8(composed.data(), composed.size());
}

void BUnicode::OSCodePageToUnicode(std::string& out, const char* in, bool isUTF8)
{
    if (in == nullptr || *in == '\0') {
        out.clear();
        return;
    }
    const CoreStringHolder text(platform::CoreString::createWithBytes(
        in, std::strlen(in), isUTF8 ? platform::TextEncoding::UTF8 : platform::TextEncoding::MacRoman));
    if (!text) {
        out.clear();
        return;
    }
    std::u16string units(text->length(), u'\0');
    text->getCharacters(0, units.size(), units.data());
    out = utf16ToUtf8(units.data(), units.size());
}

void BUnicode::UnicodeToOSCodePage(std::string& out, const std::string& in, bool fileSystemForm)
{
    if (fileSystemForm && isPlainAscii(in)) {
        out = in;
        return;
    }
    const std::u16string units = utf8ToUtf16(in.data(), in.size());
    if (units.empty()) {
        out.clear();
        return;
    }
    // Precomposed first: Mac Roman holds accented letters only as single characters, and Linux
    // file systems keep the bytes they are given while our names are stored precomposed.
    const std::string clean = utf16ToUtf8(units.data(), units.size());
    std::u16string composed;
    if (!composeToUtf16(clean.data(), clean.size(), composed))
        composed = units;
    if (fileSystemForm) {
        out = utf16ToUtf8(composed.data(), composed.size());
        return;
    }
    const CoreStringHolder text(platform::CoreString::createWithCharacters(composed.data(), composed.size()));
    if (!text) {
        out.clear();
        return;
    }
    // One byte per unit in Mac Roman, so this always has room.
    std::vector<char> buffer(2 * composed.size() + 32, '\0');
    if (!text->getCString(buffer.data(), buffer.size(), platform::TextEncoding::MacRoman)) {
        out = kCannotDisplay;
        return;
    }
    out = buffer.data();
}

bool BUnicode::CompareCaseInsensitive(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    // While both run in ASCII the answer is plain: case folding maps only A to Z there, and each
    // character is one UTF-16 unit, so a text that ends first is shorter. Container look-ups
    // compare every entry name this way.
    for (std::size_t i = 0;; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80 || cb >= 0x80)
            break;
        if (ca == 0 || cb == 0)
            return ca == cb;
        auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
        if (fold(ca) != fold(cb))
            return false;
    }
    const std::u16string ua = utf8ToUtf16(a, std::strlen(a));
    const std::u16string ub = utf8ToUtf16(b, std::strlen(b));
    if (ua.size() != ub.size())
        return false;
    if (ua.empty())
        return true;
    // Locale-free default case folding: the result never depends on the installed OS locales.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order = u_strCaseCompare(reinterpret_cast<const UChar*>(ua.data()),
        static_cast<int32_t>(ua.size()), reinterpret_cast<const UChar*>(ub.data()),
        static_cast<int32_t>(ub.size()), U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) && order == 0;
}

BUnicodeToASCII::BUnicodeToASCII(const char* utf8)
{
    if (utf8 == nullptr) {
        m_isNull = true;
        return;
    }
    BUnicode::UnicodeToOSCodePage(m_text, utf8, false);
}
