#pragma once
// OV::QGL::Value: the toolkit's typed number: a float, an integer, a MIDI note (at most 127), a
// MIDI channel (0 all channels, up to 16) or a double, read in any of the numeric forms. A value
// type; main thread like the rest of the toolkit.

#include <cstdint>

namespace OV::QGL {

enum eValueMode : std::uint32_t { eFloat = 0, eInt = 1, eNote = 2, eChannel = 3, eDouble = 4 };

class Value {
public:
    Value() noexcept { m_payload.f = 0.f; }
    explicit Value(float v) noexcept { setFloat(v); }
    Value(int v, eValueMode mode) noexcept : m_mode(mode) { m_payload.i = v; }
    static Value fromDouble(double v) noexcept
    {
        Value value;
        value.setDouble(v);
        return value;
    }

    void setFloat(float v) noexcept;
    void setInt(int v) noexcept;
    // Values above 127 become 127.
    void setNote(int v) noexcept;
    // Clamped to 0..16.
    void setChannel(int v) noexcept;
    void setDouble(double v) noexcept;

    // Readers answer in any mode; a mode they do not know reads 0. Integers round to nearest with
    // ties to even; values beyond the integer range saturate and NaN reads 0.
    float getFloat() const noexcept;
    int getInt() const noexcept;
    double getDouble() const noexcept;

    // Converts `other` into this value's own mode; a mode it does not know leaves it unchanged.
    void setValue(const Value& other) noexcept;

    eValueMode getMode() const noexcept { return m_mode; }
    bool operator==(const Value& other) const noexcept;

private:
    eValueMode m_mode = eFloat;
    union {
        float f;
        std::int32_t i;
        double d;
    } m_payload{};
};

} // namespace OV::QGL
