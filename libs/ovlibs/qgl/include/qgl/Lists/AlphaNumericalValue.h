#pragma once
// OV::QGL::AlphaNumericalValue: the value of one list cell, a number of one of the value modes or
// a text (kind 5). Number kinds convert to text on demand into a cache. Texts order without
// regard to case (through wstrcmpc) but are equal only byte for byte. Main thread.

#include "qgl/Value.h"

#include <cstdint>
#include <string>

namespace OV::QGL {

class AlphaNumericalValue : private Value {
public:
    static constexpr std::int32_t kText = 5;

    AlphaNumericalValue() : AlphaNumericalValue(std::string()) {}
    AlphaNumericalValue(int value, eValueMode mode) : Value(value, mode) {}
    explicit AlphaNumericalValue(const std::string& text) : Value(0, eValueMode(kText)), m_strText(text) {}

    std::int32_t getKind() const noexcept { return std::int32_t(getMode()); }
    void setString(const std::string& text);
    // Number kinds are converted on every call into the text member.
    const std::string& getString() const;
    int getInt() const;
    float getFloat() const noexcept { return Value::getFloat(); }
    double getDouble() const noexcept { return Value::getDouble(); }
    // Replaces kind and number; the text stays.
    void setNumber(const Value& value);
    const Value& getNumber() const noexcept { return *this; }

    // The left operand's kind decides how both are read. The order: -1 smaller, 1 greater, 0
    // neither (also against a NaN and for kinds without an order).
    std::int32_t compareOrder(const AlphaNumericalValue& other) const;
    bool operator<(const AlphaNumericalValue& other) const { return compareOrder(other) < 0; }
    bool operator==(const AlphaNumericalValue& other) const;

private:
    mutable std::string m_strText;
};

} // namespace OV::QGL
