#pragma once
// The integer arithmetic of the script language, shared by constant folding and run-time
// evaluation so that both give the same results. Script integers are signed 32-bit and wrap
// around on overflow; nothing here traps or is undefined:
// - x / 0 and x mod 0 give 0 (a running callback has no way to recover from a trap, and 0 keeps
//   indices and volumes harmless); INT_MIN / -1 gives INT_MIN (the wrapped quotient) and
//   INT_MIN mod -1 gives 0.
// - mod takes the sign of the dividend, like C.
// - sh_left / sh_right by a negative count shift the other way; by 32 or more sh_left gives 0
//   and sh_right the sign (0 or -1). sh_right keeps the sign (arithmetic shift).
// - abs and unary minus of INT_MIN give INT_MIN.
// - real_to_int truncates toward zero; NaN gives 0 and values beyond the 32-bit range the
//   nearest bound.
// [any thread] No allocation.

#include "Engine/Script/BScriptParser.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace script_ops {

// Built-in variable indices of the integer arrays that num_elements, search and array_equal
// take; 7 is the affected-groups array, whose use the script marks.
constexpr int kAffectedGroupsIndex = 7;
inline bool IsBuiltinIntegerArray(int index) noexcept
{
    switch (index) {
    case 0: case 1: case 6: case 7: case 8: case 9: case 11: case 12: case 13: case 38: case 48: case 59:
        return true;
    default:
        return false;
    }
}

inline std::int32_t Wrap(std::uint32_t v) noexcept { return static_cast<std::int32_t>(v); }
inline std::int32_t Add(std::int32_t a, std::int32_t b) noexcept
{
    return Wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t Sub(std::int32_t a, std::int32_t b) noexcept
{
    return Wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t Mul(std::int32_t a, std::int32_t b) noexcept
{
    return Wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t Negate(std::int32_t a) noexcept { return Wrap(0u - static_cast<std::uint32_t>(a)); }
inline std::int32_t Abs(std::int32_t a) noexcept { return a < 0 ? Negate(a) : a; }
inline std::int32_t Div(std::int32_t a, std::int32_t b) noexcept
{
    if (b == 0)
        return 0;
    if (b == -1)
        return Negate(a);
    return a / b;
}
inline std::int32_t Mod(std::int32_t a, std::int32_t b) noexcept
{
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}
inline std::int32_t ShiftRight(std::int32_t a, std::int32_t n) noexcept;
inline std::int32_t ShiftLeft(std::int32_t a, std::int32_t n) noexcept
{
    if (n < 0)
        return n == std::numeric_limits<std::int32_t>::min() ? (a < 0 ? -1 : 0) : ShiftRight(a, -n);
    if (n >= 32)
        return 0;
    return Wrap(static_cast<std::uint32_t>(a) << n);
}
inline std::int32_t ShiftRight(std::int32_t a, std::int32_t n) noexcept
{
    if (n < 0)
        return n == std::numeric_limits<std::int32_t>::min() ? 0 : ShiftLeft(a, -n);
    if (n >= 32)
        return a < 0 ? -1 : 0;
    return a >> n; // arithmetic in C++20
}
// The 7-bit halves of a 14-bit MIDI value.
inline std::int32_t Lsb(std::int32_t a) noexcept { return a & 127; }
inline std::int32_t Msb(std::int32_t a) noexcept { return (a >> 7) & 127; }
// An event address that carries a mask in its low 31 bits (by_marks, by_track).
inline std::int32_t NegativeAddress(std::int32_t a) noexcept
{
    return Wrap(static_cast<std::uint32_t>(a) | 0x80000000u);
}
inline std::int32_t RealToInt(double v) noexcept
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The integer comparison of expression kind `kind` (kExprLess .. kExprNotEqual).
inline bool CompareIntegers(std::uint32_t kind, std::int32_t a, std::int32_t b) noexcept
{
    switch (kind) {
    case BScriptParser::kExprLess: return a < b;
    case BScriptParser::kExprGreater: return a > b;
    case BScriptParser::kExprLessEqual: return a <= b;
    case BScriptParser::kExprGreaterEqual: return a >= b;
    case BScriptParser::kExprEqual: return a == b;
    default: return a != b;
    }
}

} // namespace script_ops
