#include "Engine/Modulation/BModParser.h"

#include <cmath>
#include <cstdint>

// The evaluators of compiled modulation programs. They run on the audio threads for every voice
// and control value: each is one call through the object's function pointer, reads only its own
// operands and the parser's registers, and never allocates or locks (StatFuncMakeTable aside,
// which the generated programs run in "init" only).

namespace {

constexpr std::uint32_t kSignBit = 0x80000000u;
// ln 7501, ln 12501 and ln 2: the envelope time curves 2 * 7501^c - 2 (0..15000 ms) and
// 2 * 12501^c - 2 (0..25000 ms).
constexpr float kLnAttackSpan = 8.922792f;
constexpr float kLnDecaySpan = 9.433565f;
constexpr float kLn2 = 0.6931472f;

inline ModPExpression* AsExpression(ModPObject* object) noexcept { return static_cast<ModPExpression*>(object); }
inline ModPStatement* AsStatement(ModPObject* object) noexcept { return static_cast<ModPStatement*>(object); }

inline ModPValue Eval(BModParser* parser, ModPExpression* expression) noexcept
{
    return expression->evaluate(parser, expression);
}

inline float Left(BModParser* parser, ModPObject* object) noexcept
{
    return Eval(parser, AsExpression(object)->left).f;
}

inline ModPValue FloatValue(float f) noexcept
{
    ModPValue v;
    v.f = f;
    return v;
}

inline ModPValue Condition(bool holds) noexcept
{
    ModPValue v;
    v.i = holds ? 1 : 0;
    return v;
}

inline ModPValue FlipSign(ModPValue v) noexcept
{
    v.bits ^= kSignBit;
    return v;
}

inline bool Inverted(const BModParser* parser) noexcept { return (parser->flags & BModParser::kFlagInvert) != 0; }

// c = 0 below 0, else the smaller of x and 1.
inline float ClampPosition(float x) noexcept
{
    if (x < 0.0f)
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

// u clamped to 0..1 the same way.
inline float PositionFromTime(float x, float lnSpan) noexcept
{
    return ClampPosition((std::log(x + 2.0f) - kLn2) / lnSpan);
}

// Both operands are always evaluated, left first.
struct Operands {
    ModPValue x;
    ModPValue y;
};

inline Operands Both(BModParser* parser, ModPObject* object) noexcept
{
    ModPExpression* e = AsExpression(object);
    const ModPValue x = Eval(parser, e->left);
    const ModPValue y = Eval(parser, e->right);
    return {x, y};
}

// The table of `reg`, or null when the register is not in table mode or the pool had no table
// for it; a register outside table mode holds a float, never a pointer.
inline float* TableOf(BModParser* parser, int reg) noexcept
{
    return parser->InTableMode(reg) ? parser->registers[reg].table : nullptr;
}

} // namespace

ModPValue ExpFuncStatic(BModParser*, ModPObject* object) noexcept { return object->value; }

ModPValue ExpFuncRegVal(BModParser* parser, ModPObject* object) noexcept
{
    const int reg = object->value.i;
    // A register that the program put into table mode at run time holds a pointer: read as 0.
    if (parser->InTableMode(reg))
        return FloatValue(0.0f);
    return parser->registers[reg].value;
}

ModPValue ExpFuncIntensityInvert(BModParser* parser, ModPObject*) noexcept
{
    return FloatValue(Inverted(parser) ? -1.0f : 1.0f);
}

ModPValue ExpFuncTableVal(BModParser* parser, ModPObject* object) noexcept
{
    const float* table = TableOf(parser, object->value.i);
    if (table == nullptr)
        return FloatValue(0.0f);
    const float x = Left(parser, object);
    // Written so that NaN lands on 0 and the index stays inside the table.
    const float c = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    parser->lastTableInput = c;
    const float p = c * 127.0f;
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    if (i < BModParser::kTableEntries - 1)
        return FloatValue(table[i] + f * (table[i + 1] - table[i]));
    return FloatValue(table[i]);
}

ModPValue ExpFuncUMinus(BModParser* parser, ModPObject* object) noexcept
{
    return FlipSign(Eval(parser, AsExpression(object)->left));
}

ModPValue ExpFuncUNeg(BModParser* parser, ModPObject* object) noexcept
{
    return Condition(Eval(parser, AsExpression(object)->left).bits == 0);
}

ModPValue ExpFuncFCubic(BModParser* parser, ModPObject* object) noexcept
{
    const float x = Left(parser, object);
    return FloatValue((x * x) * x);
}

ModPValue ExpFuncFCInvFlip(BModParser* parser, ModPObject* object) noexcept
{
    const float x = Left(parser, object);
    return FloatValue(Inverted(parser) ? 1.0f - x : x);
}

ModPValue ExpFuncFCInvNeg(BModParser* parser, ModPObject* object) noexcept
{
    const ModPValue x = Eval(parser, AsExpression(object)->left);
    return Inverted(parser) ? FlipSign(x) : x;
}

ModPValue ExpFuncFRangeBi(BModParser* parser, ModPObject* object) noexcept
{
    const float x = Left(parser, object);
    return FloatValue((x + x) - 1.0f);
}

ModPValue ExpFuncFRangeUni(BModParser* parser, ModPObject* object) noexcept
{
    return FloatValue(Left(parser, object) * 0.5f + 0.5f);
}

ModPValue ExpFuncFAbs(BModParser* parser, ModPObject* object) noexcept
{
    const ModPValue x = Eval(parser, AsExpression(object)->left);
    return 0.0f <= x.f ? x : FlipSign(x);
}

ModPValue ExpFuncFconvU2NEnvA(BModParser* parser, ModPObject* object) noexcept
{
    return FloatValue(std::exp(ClampPosition(Left(parser, object)) * kLnAttackSpan + kLn2) - 2.0f);
}

ModPValue ExpFuncFconvN2UEnvA(BModParser* parser, ModPObject* object) noexcept
{
    return FloatValue(PositionFromTime(Left(parser, object), kLnAttackSpan));
}

ModPValue ExpFuncFconvU2NEnvD(BModParser* parser, ModPObject* object) noexcept
{
    return FloatValue(std::exp(ClampPosition(Left(parser, object)) * kLnDecaySpan + kLn2) - 2.0f);
}

ModPValue ExpFuncFconvN2UEnvD(BModParser* parser, ModPObject* object) noexcept
{
    return FloatValue(PositionFromTime(Left(parser, object), kLnDecaySpan));
}

ModPValue ExpFuncPlus(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return FloatValue(o.x.f + o.y.f);
}

ModPValue ExpFuncMinus(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return FloatValue(o.x.f - o.y.f);
}

ModPValue ExpFuncMult(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return FloatValue(o.x.f * o.y.f);
}

ModPValue ExpFuncDiv(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return FloatValue(o.x.f / o.y.f);
}

ModPValue ExpFuncLT(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return Condition(o.x.f < o.y.f);
}

ModPValue ExpFuncGT(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return Condition(o.x.f > o.y.f);
}

ModPValue ExpFuncGTE(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return Condition(o.x.f >= o.y.f);
}

ModPValue ExpFuncLTE(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return Condition(o.x.f <= o.y.f);
}

ModPValue ExpFuncEQ(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return Condition(o.x.f == o.y.f);
}

ModPValue ExpFuncNEQ(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return Condition(!(o.x.f == o.y.f));
}

ModPValue ExpFuncLAND(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return Condition(o.x.bits != 0 && o.y.bits != 0);
}

ModPValue ExpFuncLOR(BModParser* parser, ModPObject* object) noexcept
{
    const Operands o = Both(parser, object);
    return Condition(o.x.bits != 0 || o.y.bits != 0);
}

ModPValue StatFuncAssign(BModParser* parser, ModPObject* object) noexcept
{
    ModPStatement* s = AsStatement(object);
    const ModPValue v = Eval(parser, s->left);
    const int reg = s->value.i;
    // A register put into table mode at run time keeps its table; the value is dropped.
    if (!parser->InTableMode(reg))
        parser->registers[reg].value = v;
    return v;
}

ModPValue StatFuncTableAssign(BModParser* parser, ModPObject* object) noexcept
{
    ModPStatement* s = AsStatement(object);
    const float index = Eval(parser, s->left).f;
    const float value = Eval(parser, s->right).f;
    float* table = TableOf(parser, s->value.i);
    if (table != nullptr) {
        constexpr int kLast = BModParser::kTableEntries - 1;
        // Truncation toward zero, then 0..128; compared as floats first so that NaN and huge
        // indices never reach the integer conversion.
        int entry = 0;
        if (index >= static_cast<float>(kLast))
            entry = kLast;
        else if (index > 0.0f)
            entry = static_cast<int>(index);
        // A NaN value would spread through every later lookup; it is stored as 0.
        float stored = 0.0f;
        if (value >= 1.0f)
            stored = 1.0f;
        else if (value <= -1.0f)
            stored = -1.0f;
        else if (value == value)
            stored = value;
        table[entry] = stored;
    }
    return FloatValue(value);
}

ModPValue StatFuncSetHasTail(BModParser* parser, ModPObject* object) noexcept
{
    const float x = Eval(parser, AsStatement(object)->left).f;
    // The value truncated toward zero is above 0 exactly when x >= 1 (NaN clears).
    if (x >= 1.0f)
        parser->flags = static_cast<std::uint8_t>(parser->flags | BModParser::kFlagHasTail);
    else
        parser->flags = static_cast<std::uint8_t>(parser->flags & ~BModParser::kFlagHasTail);
    return FloatValue(x);
}

ModPValue StatFuncIfElse(BModParser* parser, ModPObject* object) noexcept
{
    ModPStatement* s = AsStatement(object);
    const ModPValue condition = Eval(parser, s->left);
    // A branch is part of the callback that holds it.
    const ModPStatement* const callback = parser->lastRun;
    parser->Run(condition.bits != 0 ? s->thenStatements : s->elseStatements);
    parser->lastRun = callback;
    return condition;
}

void BModParser::Run(ModPStatement* statements) noexcept
{
    lastRun = statements;
    for (ModPStatement* s = statements; s != nullptr; s = s->next)
        s->evaluate(this, s);
}
