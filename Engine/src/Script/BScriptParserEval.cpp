// Run-time evaluation of the compiled expression trees: integer, boolean, real and string
// expressions. Runs on the thread of the running callback (the audio thread): nothing here
// allocates, locks or formats through the heap; warnings are built in stack buffers.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "ScriptExpressionOps.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

// Walks the compiled trees recursively and returns plain values. The integer, boolean, real and
// string evaluators call one another wherever a node of one type holds an operand of another, so a
// string may contain a real that contains an integer index. A null node gives 0, false, 0.0 or no
// text, which lets a partly built tree still be evaluated. Strings are not returned but appended
// to one caller-owned buffer, with the current length passed along from step to step. The random
// state must be seeded to a non-zero value before the first draw, since each draw derives the next
// state from it.
std::uint64_t BScriptParser::NextRandomSeed() noexcept
{
    // Every parser gets its own sequence: a process-wide counter mixed with the clock at
    // construction (main thread), so two scripts do not roll the same numbers.
    static std::atomic<std::uint64_t> s_counter{0};
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The atomic increment gives each caller a different count, even when two of them read the
    // same clock value. Relaxed order is enough because only the count itself matters. The + 1
    // makes the first caller add a non-zero amount too.
    x += 0x9E3779B97F4A7C15ull * (s_counter.fetch_add(1, std::memory_order_relaxed) + 1);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    // Zero is replaced here so that a caller can use the result directly as a xorshift state.
    return x != 0 ? x : 0x2545F4914F6CDD1Dull;
}

// The new state depends on the seed alone, so the same seed replays the same sequence of draws.
// The addition may wrap past 64 bits, which is well defined for unsigned values.
void BScriptParser::SeedRandom(std::uint64_t seed) noexcept
{
    // xorshift must not start at 0; mix the seed so that small seeds differ at once.
    std::uint64_t x = seed + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    // Each mixing step is reversible and maps 0 to 0, so exactly one seed ends at 0: the one whose
    // sum with the constant wraps to 0. That seed gets the fixed replacement, because a xorshift
    // state of 0 would stay 0 for good.
    m_randomState = x != 0 ? x : 0x2545F4914F6CDD1Dull;
}

// ---- integer expressions --------------------------------------------------------------------

int BScriptParser::EvalExpression(MPrsExpression* e)
{
    namespace op = script_ops;
    // An absent operand counts as 0, so callers need not test their child pointers first.
    if (e == nullptr)
        return 0;
    switch (e->kind) {
    case kExprConstant:
    case kExprBoolConstant:
        return e->value;
    case kExprVariable:
        return EvalVariableReference(e);
    case kExprAdd: {
        // The left operand is stored before the right one is evaluated because C++ does not fix
        // the order of function arguments. Operands can draw random numbers or run statements, so
        // a swapped order would change results. The other two-operand cases keep the same pattern.
        const int a = EvalExpression(e->left);
        return op::Add(a, EvalExpression(e->right));
    }
    case kExprSub: {
        const int a = EvalExpression(e->left);
        return op::Sub(a, EvalExpression(e->right));
    }
    case kExprMul: {
        const int a = EvalExpression(e->left);
        return op::Mul(a, EvalExpression(e->right));
    }
    case kExprDiv: {
        const int a = EvalExpression(e->left);
        return op::Div(a, EvalExpression(e->right));
    }
    case kExprMod: {
        const int a = EvalExpression(e->left);
        return op::Mod(a, EvalExpression(e->right));
    }
    case kExprNegate:
        return op::Negate(EvalExpression(e->left));
    case kExprBitAnd: {
        const int a = EvalExpression(e->left);
        return a & EvalExpression(e->right);
    }
    case kExprBitOr: {
        const int a = EvalExpression(e->left);
        return a | EvalExpression(e->right);
    }
    case kExprBitNot:
        return ~EvalExpression(e->left);
    case kExprRandom: {
        const int a = EvalExpression(e->left);
        return RandomInRange(a, EvalExpression(e->right));
    }
    case kExprAbs:
        return op::Abs(EvalExpression(e->left));
    case kExprShiftLeft: {
        const int a = EvalExpression(e->left);
        return op::ShiftLeft(a, EvalExpression(e->right));
    }
    case kExprShiftRight: {
        const int a = EvalExpression(e->left);
        return op::ShiftRight(a, EvalExpression(e->right));
    }
    case kExprLsb:
        return op::Lsb(EvalExpression(e->left));
    case kExprMsb:
        return op::Msb(EvalExpression(e->left));
    case kExprByMarks:
    case kExprByTrack:
        return op::NegativeAddress(EvalExpression(e->left));
    case kExprEventStatus:
        return EvalEventStatus(e);
    case kExprChangeTimeWithPitch:
        return EvalChangeTimeWithPitch(e);
    case kExprPGSGetKeyVal:
        return EvalPGSGetKeyVal(e);
    case kExprKeyRangeMinNote:
        return EvalKeyRangeNote(e, false);
    case kExprKeyRangeMaxNote:
        return EvalKeyRangeNote(e, true);
    case kExprVoiceLimit:
        return EvalVoiceLimit(e);
    case kExprSearch:
        return EvalSearch(e);
    case kExprArraySize:
        // The node holds the id of the array, not a subtree, so nothing is evaluated to find the
        // array.
        return EvalArraySize(e->value);
    case kExprTicksToMs:
        // Despite the Ms in the node kinds, both conversions work in microseconds, the unit of
        // script times.
        return TicksToMicroseconds(EvalExpression(e->left));
    case kExprMsToTicks:
        return MicrosecondsToTicks(EvalExpression(e->left));
    case kExprGuiIdxToSlotIdx:
    case kExprSlotIdxToGuiIdx:
        // The rack shows its slots in slot order.
        return EvalExpression(e->left);
    case kExprLess:
    case kExprGreater:
    case kExprLessEqual:
    case kExprGreaterEqual:
    case kExprEqual:
    case kExprNotEqual:
    case kExprRealLess:
    case kExprRealGreater:
    case kExprRealLessEqual:
    case kExprRealGreaterEqual:
    case kExprRealEqual:
    case kExprRealNotEqual:
    case kExprInRange:
    case kExprNot:
    case kExprAnd:
    case kExprOr:
    case kExprArrayEqual:
    case kExprPGSKeyExists:
    case kExprPGSStrKeyExists:
        // A condition used as a number reads 1 or 0. The kinds listed above must match the cases
        // of EvalBoolExp: one that is sent there without a case of its own would read 0.
        return EvalBoolExp(e) ? 1 : 0;
    case kExprStatement: {
        // The built-in's statement writes its value into the result slot.
        std::int32_t result = 0;
        // The statement runs with all its side effects each time the expression is evaluated. The
        // slot starts at 0, so a statement that writes no result gives 0.
        RunStatementList(e->statement, &result);
        return result;
    }
    case kExprRealToInt:
        return op::RealToInt(EvalRealExpression(e->real1));
    default:
        // Kinds whose values come from the engine's zones, groups, slices and program-global
        // storage read 0 until those built-ins exist.
        return 0;
    }
}

int BScriptParser::EvalVariableReference(MPrsExpression* e)
{
    // A reference without a subscript has no left child and uses index 0. The subscript is
    // evaluated before the variable is read, so its side effects come first.
    const int index = e->left != nullptr ? EvalExpression(e->left) : 0;
    return EvalVariable(e->value, index, GetRunLine());
}

// Returns the index of the first matching element, or -1 if there is none. With cells 5, 7, 7 and
// a sought value of 7 the result is 1.
int BScriptParser::EvalSearch(MPrsExpression* e)
{
    // The sought value is evaluated once, before the scan, so an expression such as a random draw
    // does not change from cell to cell.
    const int sought = EvalExpression(e->left);
    // Plain integer arrays are scanned directly in their cells, which avoids a variable lookup per
    // element.
    if (const VariableBase* variable = GetVariable(e->value);
        variable != nullptr && variable->kind == script_var::kIntegerArray) {
        const auto& cells = static_cast<const VariableArray*>(variable)->cells;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (cells[i] == sought)
                return static_cast<int>(i);
        }
        return -1;
    }
    // Everything else with a size, such as built-in arrays and tables, is read element by element
    // through EvalVariable. An id that is no array has size 0, so the loop is skipped and the
    // result is -1.
    const int size = EvalArraySize(e->value);
    for (int i = 0; i < size; ++i) {
        if (EvalVariable(e->value, i, GetRunLine()) == sought)
            return i;
    }
    return -1;
}

int BScriptParser::EvalArraySize(int id)
{
    // Ids below kFirstUserVariableId belong to built-ins, whose sizes come from their own lookup.
    // A negative answer from it is turned into 0, so callers can use the size as a loop limit.
    if (id < kFirstUserVariableId) {
        const int size = GetSizeBuiltinArray(id);
        return size > 0 ? size : 0;
    }
    const VariableBase* variable = GetVariable(id);
    if (variable == nullptr)
        return 0;
    switch (variable->kind) {
    case script_var::kIntegerArray:
        return static_cast<int>(static_cast<const VariableArray*>(variable)->cells.size());
    case script_var::kRealArray:
        return static_cast<int>(static_cast<const VariableRealArray*>(variable)->cells.size());
    case script_var::kStringArray:
        return static_cast<int>(static_cast<const VariableStringArray*>(variable)->cells.size());
    case script_ui::kTable:
    case script_ui::kXY: {
        // For interface controls the variable's value identifies the control within its kind. The
        // size is then the column count of a table or the element count of an XY pad, and 0 if the
        // control is not found.
        const UIControl* control = getControl(variable->kind, static_cast<const Variable*>(variable)->value);
        if (control == nullptr)
            return 0;
        return variable->kind == script_ui::kTable ? static_cast<const UITableControl*>(control)->columns
                                                   : static_cast<const UIXYControl*>(control)->count;
    }
    default:
        return 0;
    }
}

// Returns a number between the two bounds, both included, and accepts them in either order. The
// state advances on each call, even when the bounds are equal and only one result is possible.
int BScriptParser::RandomInRange(int a, int b) noexcept
{
    // The bounds are widened to 64 bits because hi - lo can exceed an int: from the lowest to the
    // highest int it is 2^32 - 1.
    const std::int64_t lo = a < b ? a : b;
    const std::int64_t hi = a < b ? b : a;
    // xorshift64*: the high 32 bits of the product are well mixed.
    std::uint64_t x = m_randomState;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    m_randomState = x;
    const std::uint64_t r = (x * 0x2545F4914F6CDD1Dull) >> 32;
    const std::uint64_t range = static_cast<std::uint64_t>(hi - lo) + 1; // 1 .. 2^32
    // Scales the 32-bit draw to the range by multiplying and keeping the high half, without a
    // division. The product stays below 2^64 because r is below 2^32 and range is at most 2^32.
    // For bounds 1 and 6, range is 6; a draw of 2^31 gives 3 after the shift and so the result 4.
    return static_cast<int>(lo + static_cast<std::int64_t>((r * range) >> 32));
}

int BScriptParser::TicksToMicroseconds(int ticks) const noexcept
{
    // 960 ticks to the beat at the engine's tempo; script times are microseconds.
    const double us = static_cast<double>(ticks) * 60000000.0 / (960.0 * ScriptTempo());
    // At tempo 120, 960 ticks give 500000 microseconds and a single tick gives 520.83, rounded to
    // 521. Rounding comes first so that the conversion to int receives a whole number.
    return script_ops::RealToInt(std::round(us));
}

// The inverse of TicksToMicroseconds, at the tempo of the moment of the call. At tempo 120, 250000
// microseconds give 480 ticks, and the 521 microseconds of one tick give 1.0003, which rounds back
// to 1.
int BScriptParser::MicrosecondsToTicks(int microseconds) const noexcept
{
    const double ticks = static_cast<double>(microseconds) * 960.0 * ScriptTempo() / 60000000.0;
    return script_ops::RealToInt(std::round(ticks));
}

double BScriptParser::ScriptTempo() const noexcept
{
    const double tempo = m_engine != nullptr ? static_cast<double>(m_engine->IO_GetMasterTempo()) : 0.0;
    // A missing engine and a zero, negative or non-finite tempo all fall back to 120.
    // TicksToMicroseconds divides by this value, so it must stay positive.
    return tempo > 0.0 && std::isfinite(tempo) ? tempo : 120.0;
}

// ---- boolean expressions --------------------------------------------------------------------

bool BScriptParser::RealsApproximatelyEqual(double a, double b) noexcept
{
    constexpr double kEpsilon = 2.220446049250313e-16; // 2^-52
    // The tolerance scales with the smaller operand. 0.1 + 0.2 and 0.3 differ by about 5.6e-17,
    // while the tolerance is about 6.7e-17, so they count as equal. If one operand is 0 the
    // tolerance is 0, and only another 0 equals it.
    return std::fabs(a - b) <= std::fmin(std::fabs(a), std::fabs(b)) * kEpsilon;
}

bool BScriptParser::EvalBoolExp(MPrsExpression* e)
{
    // The right side of and / or is taken in this loop rather than by recursion, so long chains
    // cost no stack.
    while (e != nullptr) {
        switch (e->kind) {
        case kExprBoolConstant:
            // Only positive constants are true; 0 and negative values are false.
            return e->value > 0;
        case kExprLess:
        case kExprGreater:
        case kExprLessEqual:
        case kExprGreaterEqual:
        case kExprEqual:
        case kExprNotEqual: {
            const int a = EvalExpression(e->left);
            const int b = EvalExpression(e->right);
            return script_ops::CompareIntegers(e->kind, a, b);
        }
        case kExprRealLess:
        case kExprRealGreater:
        case kExprRealLessEqual:
        case kExprRealGreaterEqual:
        case kExprRealEqual:
        case kExprRealNotEqual: {
            const double a = EvalRealExpression(e->real1);
            const double b = EvalRealExpression(e->real2);
            // Nearness is decided once and used by all six comparisons, which keeps them
            // consistent: two near values are equal, satisfy both inclusive comparisons and fail
            // both strict ones.
            const bool near = RealsApproximatelyEqual(a, b);
            switch (e->kind) {
            case kExprRealLess: return a < b && !near;
            case kExprRealGreater: return a > b && !near;
            case kExprRealLessEqual: return a < b || near;
            case kExprRealGreaterEqual: return a > b || near;
            case kExprRealEqual: return near;
            default: return !near;
            }
        }
        case kExprInRange: {
            const int value = EvalExpression(e->left);
            const int lower = EvalExpression(e->right);
            const int upper = EvalExpression(e->third);
            // Both limits belong to the range, so 7 lies in 3 to 7. If the lower limit is above
            // the upper one, no value matches.
            return lower <= value && value <= upper;
        }
        case kExprNot:
            return !EvalBoolExp(e->left);
        case kExprAnd:
            // A false left side settles the result, so the right side is not evaluated and its
            // side effects do not happen. Otherwise the right child becomes the current node and
            // its value is the value of the whole.
            if (!EvalBoolExp(e->left))
                return false;
            e = e->right;
            continue;
        case kExprOr:
            if (EvalBoolExp(e->left))
                return true;
            e = e->right;
            continue;
        case kExprArrayEqual:
            return CompareArrays(e->value, e->value2);
        case kExprPGSKeyExists:
            return EvalPGSKeyExists(e, false);
        case kExprPGSStrKeyExists:
            return EvalPGSKeyExists(e, true);
        default:
            return false;
        }
    }
    // Reached when the node, or the right child of an and / or chain, is null; an absent condition
    // counts as false.
    return false;
}

// ---- real expressions -----------------------------------------------------------------------

double BScriptParser::EvalRealExpression(MPrsRealExpr* e)
{
    if (e == nullptr)
        return 0.0;
    double r = 0.0;
    switch (e->kind) {
    case kRealConstant: r = e->constant; break;
    case kRealVariable: {
        // As with integer variables, a missing subscript means element 0.
        const int index = e->index != nullptr ? EvalExpression(e->index) : 0;
        r = EvalRealVariable(e->varId, index);
        break;
    }
    case kRealAdd: {
        const double a = EvalRealExpression(e->left);
        r = a + EvalRealExpression(e->right);
        break;
    }
    case kRealSub: {
        const double a = EvalRealExpression(e->left);
        r = a - EvalRealExpression(e->right);
        break;
    }
    case kRealMul: {
        const double a = EvalRealExpression(e->left);
        r = a * EvalRealExpression(e->right);
        break;
    }
    case kRealDiv: {
        const double a = EvalRealExpression(e->left);
        // Division by zero is not caught before the operation. It yields an infinity or a NaN,
        // which the check after the switch reports.
        r = a / EvalRealExpression(e->right);
        break;
    }
    case kRealPow: {
        const double a = EvalRealExpression(e->left);
        r = std::pow(a, EvalRealExpression(e->right));
        break;
    }
    case kRealNegate: r = -EvalRealExpression(e->left); break;
    case kRealSqrt: r = std::sqrt(EvalRealExpression(e->left)); break;
    case kRealLog: r = std::log(EvalRealExpression(e->left)); break;
    case kRealExp: r = std::exp(EvalRealExpression(e->left)); break;
    case kRealSin: r = std::sin(EvalRealExpression(e->left)); break;
    case kRealCos: r = std::cos(EvalRealExpression(e->left)); break;
    case kRealAbs: r = std::fabs(EvalRealExpression(e->left)); break;
    case kRealAcos: r = std::acos(EvalRealExpression(e->left)); break;
    case kRealAsin: r = std::asin(EvalRealExpression(e->left)); break;
    case kRealAtan: r = std::atan(EvalRealExpression(e->left)); break;
    case kRealCeil: r = std::ceil(EvalRealExpression(e->left)); break;
    case kRealFloor: r = std::floor(EvalRealExpression(e->left)); break;
    case kRealRound: r = std::round(EvalRealExpression(e->left)); break;
    case kRealTan: r = std::tan(EvalRealExpression(e->left)); break;
    // The integer operand of this conversion sits in the index field, the one that holds the
    // subscript of a variable node.
    case kRealFromInt: r = static_cast<double>(EvalExpression(e->index)); break;
    default: r = 0.0; break;
    }
    // All cases leave the switch by break so that they pass this check. It runs per node, so a
    // non-finite value inside a larger expression is reported again by each enclosing node whose
    // own result is non-finite.
    WarnIfNotFinite(r);
    return r;
}

void BScriptParser::WarnIfNotFinite(double value)
{
    if (std::isfinite(value))
        return;
    // The text "%g" gives for the three non-finite values, built by hand: the warning runs on the
    // audio thread, where no printf-family formatting is wanted.
    char text[48] = "The result of the calculation is ";
    std::size_t n = std::strlen(text);
    if (std::signbit(value))
        text[n++] = '-';
    // The 5 bytes include the terminator. The prefix of 33 characters, an optional minus sign and
    // these 5 bytes make at most 39, which fits the 48 of the buffer.
    std::memcpy(text + n, std::isnan(value) ? "nan!" : "inf!", 5);
    PrintScriptMessageWarning(text, GetRunLine());
}

// ---- string expressions ---------------------------------------------------------------------

namespace {

// Appends text at `length` within a buffer of `size` (size >= 1), keeping it zero-terminated;
// returns the new length.
int AppendText(char* buffer, int size, int length, const char* text, std::size_t count) noexcept
{
    // One byte is reserved for the terminator. With size 8 and length 5 the room is 2, so "abcd"
    // is cut to "ab" and the new length is 7. The length must not exceed size - 1, or the
    // subtraction would go negative and become a huge unsigned count.
    const std::size_t room = static_cast<std::size_t>(size - 1 - length);
    const std::size_t n = count < room ? count : room;
    std::memcpy(buffer + length, text, n);
    length += static_cast<int>(n);
    buffer[length] = '\0';
    return length;
}

int AppendText(char* buffer, int size, int length, const char* text) noexcept
{
    return AppendText(buffer, size, length, text, std::strlen(text));
}

} // namespace

int BScriptParser::FormatInteger(int value, char* buffer, int size) noexcept
{
    // to_chars writes no terminator, so the last byte is held back for it. The result code is not
    // examined, so callers must provide at least 12 bytes: 11 for -2147483648 and one for the
    // terminator.
    const auto result = std::to_chars(buffer, buffer + size - 1, value);
    *result.ptr = '\0';
    return static_cast<int>(result.ptr - buffer);
}

int BScriptParser::FormatReal(double value, char* buffer, int size) noexcept
{
    // Fixed notation with six decimals, independent of the locale; to_chars neither allocates
    // nor locks. Too long for the buffer (beyond about 1e300) falls back to scientific form.
    auto result = std::to_chars(buffer, buffer + size - 1, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        result = std::to_chars(buffer, buffer + size - 1, value, std::chars_format::scientific, 6);
    if (result.ec != std::errc()) {
        // After a failed conversion the buffer contents are unspecified, so the text is reset to
        // empty. A normal value such as 1.5 gives 1.500000.
        buffer[0] = '\0';
        return 0;
    }
    *result.ptr = '\0';
    return static_cast<int>(result.ptr - buffer);
}

int BScriptParser::AppendStringVariable(int id, int index, char* buffer, int size, int length)
{
    // Built-in string arrays (the drag-and-drop items) stay empty until drag and drop exists.
    const VariableBase* variable = GetVariable(id);
    if (variable == nullptr)
        return length;
    switch (variable->kind) {
    case script_var::kString: {
        const auto* s = static_cast<const VariableString*>(variable);
        return s->text.c_str() != nullptr ? AppendText(buffer, size, length, s->text.c_str()) : length;
    }
    case script_var::kStringArray: {
        const auto& cells = static_cast<const VariableStringArray*>(variable)->cells;
        // The negative test must come first, because the cast would turn a negative index into a
        // huge unsigned one. A bad index warns and appends nothing, and the text built so far is
        // kept.
        if (index < 0 || static_cast<std::size_t>(index) >= cells.size()) {
            arrayOutOfBoundsWarning(variable->name.c_str(), static_cast<int>(cells.size()), index, true);
            return length;
        }
        const std::string_view text = cells[static_cast<std::size_t>(index)].view();
        return AppendText(buffer, size, length, text.data(), text.size());
    }
    case script_ui::kTextEdit: {
        const UIControl* control = getControl(variable->kind, static_cast<const Variable*>(variable)->value);
        if (control == nullptr)
            return length;
        const std::string& text = control->text;
        return AppendText(buffer, size, length, text.data(), text.size());
    }
    default:
        return length;
    }
}

void BScriptParser::EvalStringExp(MPrsStringExpr* e, char* buffer, int size)
{
    // Establishes what the appenders rely on: a buffer of at least one byte that is already
    // terminated at length 0. An empty expression therefore leaves an empty string.
    if (buffer == nullptr || size < 1)
        return;
    buffer[0] = '\0';
    StringExprAppend(e, buffer, size, 0);
}

// Appends the text of one node at the given length and returns the new length, which the caller
// passes on to the next append.
int BScriptParser::StringExprAppend(MPrsStringExpr* e, char* buffer, int size, int length)
{
    if (e == nullptr)
        return length;
    switch (e->kind) {
    case kStrLiteral:
        return AppendText(buffer, size, length, e->text);
    case kStrVariable: {
        const int index = e->op1 != nullptr ? EvalExpression(e->op1) : 0;
        return AppendStringVariable(static_cast<int>(e->varId), index, buffer, size, length);
    }
    case kStrConcat:
        // Both sides write into the same buffer, so joining needs no temporary. "Total " joined
        // with the integer 5 goes from length 0 to 6 and then to 7. Once the buffer is full
        // AppendText copies nothing more, yet the operands of later number conversions are still
        // evaluated.
        length = StringExprAppend(e->left, buffer, size, length);
        return StringExprAppend(e->right, buffer, size, length);
    case kStrFromInt: {
        char digits[16];
        const int n = FormatInteger(EvalExpression(e->op1), digits, sizeof digits);
        return AppendText(buffer, size, length, digits, static_cast<std::size_t>(n));
    }
    case kStrFromReal: {
        // Fixed notation can run to hundreds of digits for large values, so this needs far more
        // room than the 16 bytes used for an integer.
        char digits[kStringBufferSize];
        const int n = FormatReal(EvalRealExpression(e->real), digits, sizeof digits);
        return AppendText(buffer, size, length, digits, static_cast<std::size_t>(n));
    }
    case kStrPGSGetStrKeyVal:
        return AppendPGSStrKeyVal(e, buffer, size, length);
    case kStrEngineParDisp:
    case kStrEngineParDispM:
        return AppendEngineParDisp(e, buffer, size, length);
    case kStrSample:
        return AppendSample(e, buffer, size, length);
    case kStrControlParStr:
    case kStrControlParStrArr:
        return AppendControlParStr(e, buffer, size, length);
    case kStrFolder: {
        // get_folder writes at most size - 2 characters and its terminator.
        if (length >= size - 1)
            return length;
        get_folder(EvalExpression(e->op1), buffer + length, static_cast<unsigned long>(size - length));
        // The new length is measured from the terminator that get_folder wrote, since the call
        // itself is not used as a source for the count.
        return length + static_cast<int>(std::strlen(buffer + length));
    }
    default:
        // Texts of groups, outputs, keys, folders, controls, files and engine parameters come
        // with their built-ins; until then they are empty.
        return length;
    }
}
