/*
 * Holds a list value that is either a number, kept in the Value base, or a text, kept in m_strText
 * and marked by the kind kText. Reads convert between the two, and comparisons follow the kind of
 * the left operand.
 */
#include "qgl/Lists/AlphaNumericalValue.h"

#include "gp/UtfConvert.h"

#include <algorithm>
#include <cstdio>
#include <locale>
#include <sstream>

namespace OV::QGL {

void AlphaNumericalValue::setString(const std::string& text)
{
    // Only the base part is assigned, which sets the kind to text without touching m_strText.
    static_cast<Value&>(*this) = Value(0, eValueMode(kText));
    m_strText = text;
}

void AlphaNumericalValue::setNumber(const Value& value)
{
    static_cast<Value&>(*this) = value;
}

// For numbers the text is rebuilt in m_strText on each call, so a returned reference shows the new
// text after the next change and read. Floating values get six decimals: 0.5 becomes "0.500000".
const std::string& AlphaNumericalValue::getString() const
{
    // Large enough for the longest double in "%f" form, about 317 characters.
    char buffer[512];
    switch (getKind()) {
    case eInt:
    case eNote:
    case eChannel: m_strText = std::to_string(Value::getInt()); break;
    case eFloat:
        std::snprintf(buffer, sizeof buffer, "%f", double(Value::getFloat()));
        m_strText = buffer;
        break;
    case eDouble:
        std::snprintf(buffer, sizeof buffer, "%f", Value::getDouble());
        m_strText = buffer;
        break;
    default: break;
    }
    return m_strText;
}

int AlphaNumericalValue::getInt() const
{
    switch (getKind()) {
    case eFloat:
    case eDouble:
    case eInt:
    case eNote:
    case eChannel: return Value::getInt();
    case kText: {
        // As stream extraction: leading white space skipped, digits as far as they go; only
        // ASCII text is read.
        if (std::any_of(m_strText.begin(), m_strText.end(), [](char c) { return (unsigned char)c >= 0x80; }))
            return 0;
        std::istringstream in(m_strText);
        // The classic locale has no digit grouping, so "1,234" reads as 1 whatever the global
        // locale is.
        in.imbue(std::locale::classic());
        int value = 0;
        in >> value;
        // Text such as " 42 dB" gives 42 and "abc" gives 0; a number too large for int gives the
        // nearest int limit.
        return value;
    }
    default: return 0;
    }
}

namespace {

template <class T>
std::int32_t order(T a, T b) noexcept
{
    // A NaN is neither below nor above anything, so it yields 0 here although operator== reports
    // inequality.
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

std::int32_t AlphaNumericalValue::compareOrder(const AlphaNumericalValue& other) const
{
    switch (getKind()) {
    case eFloat: return order(Value::getFloat(), other.Value::getFloat());
    case eDouble: return order(Value::getDouble(), other.Value::getDouble());
    case eInt:
    case eNote:
    case eChannel: return order(Value::getInt(), other.Value::getInt());
    // Comparison by c_str() ends at the first null character, while operator== compares the whole
    // strings.
    case kText: return GP::wstrcmpc(m_strText.c_str(), other.m_strText.c_str(), false);
    default: return 0;
    }
}

bool AlphaNumericalValue::operator==(const AlphaNumericalValue& other) const
{
    switch (getKind()) {
    case eFloat: return Value::getFloat() == other.Value::getFloat();
    case eDouble: return Value::getDouble() == other.Value::getDouble();
    case eInt:
    case eNote:
    case eChannel: return Value::getInt() == other.Value::getInt();
    case kText: return m_strText == other.m_strText;
    default: return false;
    }
}

} // namespace OV::QGL
