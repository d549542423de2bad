#include "qgl/Value.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OV::QGL {

namespace {

int roundToInt(double v) noexcept
{
    if (std::isnan(v))
        return 0;
    // nearbyint keeps the default rounding: ties go to the even neighbour.
    const double r = std::nearbyint(v);
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(r);
}

} // namespace

void Value::setFloat(float v) noexcept
{
    m_mode = eFloat;
    m_payload.d = 0;
    m_payload.f = v;
}

void Value::setInt(int v) noexcept
{
    m_mode = eInt;
    m_payload.d = 0;
    m_payload.i = v;
}

void Value::setNote(int v) noexcept
{
    m_mode = eNote;
    m_payload.d = 0;
    m_payload.i = std::min(v, 127);
}

void Value::setChannel(int v) noexcept
{
    m_mode = eChannel;
    m_payload.d = 0;
    m_payload.i = std::clamp(v, 0, 16);
}

void Value::setDouble(double v) noexcept
{
    m_mode = eDouble;
    m_payload.d = v;
}

float Value::getFloat() const noexcept
{
    switch (m_mode) {
    case eInt:
    case eNote:
    case eChannel: return float(m_payload.i);
    case eFloat: return m_payload.f;
    case eDouble: return float(m_payload.d);
    default: return 0.f;
    }
}

int Value::getInt() const noexcept
{
    switch (m_mode) {
    case eInt:
    case eNote:
    case eChannel: return m_payload.i;
    case eFloat: return roundToInt(m_payload.f);
    case eDouble: return roundToInt(m_payload.d);
    default: return 0;
    }
}

double Value::getDouble() const noexcept
{
    switch (m_mode) {
    case eInt:
    case eNote:
    case eChannel: return double(m_payload.i);
    case eFloat: return double(m_payload.f);
    case eDouble: return m_payload.d;
    default: return 0.0;
    }
}

void Value::setValue(const Value& other) noexcept
{
    switch (m_mode) {
    case eFloat: setFloat(other.getFloat()); break;
    case eInt: setInt(other.getInt()); break;
    case eNote: setNote(other.getInt()); break;
    case eChannel: setChannel(other.getInt()); break;
    case eDouble: setDouble(other.getDouble()); break;
    default: break;
    }
}

bool Value::operator==(const Value& other) const noexcept
{
    if (m_mode != other.m_mode)
        return false;
    switch (m_mode) {
    case eFloat: return m_payload.f == other.m_payload.f;
    case eDouble: return m_payload.d == other.m_payload.d;
    default: return m_payload.i == other.m_payload.i;
    }
}

} // namespace OV::QGL
