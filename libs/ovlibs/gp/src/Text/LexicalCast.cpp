/*
 * Converts between ASCII text and numbers through streams fixed to the classic locale, so regional
 * settings cannot change the decimal point or add digit grouping. readWhole wants the whole text
 * to be one number, apart from white space around it, while readAt takes one number from a start
 * index and reports where it ended. Both set the value to 0 and the flag to false first and store
 * a result only on success.
 */
#include "gp/LexicalCast.h"

#include "gp/StringUtil.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <type_traits>

namespace OV::GP::DETAIL {

namespace {

// The same characters that extraction skips in the classic locale, so startsNegative looks at the
// character the stream would begin with.
bool isStreamSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Stream extraction of an unsigned number accepts "-5" and wraps it around; a negative number is
// never a valid unsigned value, so it is refused before the stream sees it.
template <typename T>
bool startsNegative(const std::string& text, std::size_t start)
{
    if constexpr (std::is_unsigned_v<T>) {
        while (start < text.size() && isStreamSpace(text[start]))
            ++start;
        return start < text.size() && text[start] == '-';
    } else {
        return false;
    }
}

template <typename T>
void readWhole(CharSequence<char> text, T& value, bool* ok)
{
    value = 0;
    if (ok)
        *ok = false;
    // Also refuses empty text and embedded zero bytes.
    if (!StringUtil::isAscii(text.view()))
        return;
    const std::string s = text.str();
    if (startsNegative<T>(s, 0))
        return;
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    // On overflow the stream stores a limit value in its target; the local keeps that out of
    // `value`.
    T v{};
    in >> v;
    if (in.fail())
        return;
    if (!in.eof()) {
        in.clear();
        const auto pos = static_cast<std::size_t>(in.tellg());
        // "12 " passes because only a space is left after position 2, while "12x" is refused.
        if (!std::all_of(s.begin() + static_cast<std::ptrdiff_t>(pos), s.end(), isStreamSpace))
            return;
    }
    value = v;
    if (ok)
        *ok = true;
}

template <typename T>
void readAt(CharSequence<char> text, T& value, bool& ok, std::size_t& end, std::size_t start, bool hexadecimal)
{
    value = 0;
    ok = false;
    end = std::string::npos;
    // Text with any non-ASCII byte becomes empty, so it fails even if that byte lies before start.
    const std::string s = StringUtil::toAscii(text);
    if (start > s.size() || startsNegative<T>(s, start))
        return;
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    if (start != 0)
        in.seekg(static_cast<std::streamoff>(start));
    if (hexadecimal)
        in >> std::hex;
    T v{};
    in >> v;
    if (in.fail())
        return;
    // At the end of the stream tellg would return -1, so the size is used. For "12,5" as unsigned,
    // start 0 ends at 2 and start 3 ends at 4.
    if (in.eof()) {
        end = s.size();
    } else {
        in.clear();
        end = static_cast<std::size_t>(in.tellg());
    }
    value = v;
    ok = true;
}

} // namespace

void LexicalCastHelper(CharSequence<char> text, float& value, bool* ok) { readWhole(text, value, ok); }
void LexicalCastHelper(CharSequence<char> text, double& value, bool* ok) { readWhole(text, value, ok); }
void LexicalCastHelper(CharSequence<char> text, int& value, bool* ok) { readWhole(text, value, ok); }
void LexicalCastHelper(CharSequence<char> text, unsigned& value, bool* ok) { readWhole(text, value, ok); }

void LexicalCastHelper(CharSequence<char> text, float& value, bool& ok, std::size_t& end, std::size_t start,
                       bool hexadecimal)
{
    readAt(text, value, ok, end, start, hexadecimal);
}

void LexicalCastHelper(CharSequence<char> text, unsigned& value, bool& ok, std::size_t& end, std::size_t start,
                       bool hexadecimal)
{
    readAt(text, value, ok, end, start, hexadecimal);
}

void LexicalCastHelper(unsigned value, std::string& out, bool& ok)
{
    out.clear();
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << value;
    ok = !os.fail();
    if (ok)
        out = os.str();
}

} // namespace OV::GP::DETAIL
