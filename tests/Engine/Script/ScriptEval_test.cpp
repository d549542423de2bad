// Run-time evaluation of expression trees: integer, boolean, real and string values and the
// warnings they print. Every evaluation runs inside the real-time guard, which aborts on a heap
// allocation.

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"

#include "platform/RealtimeScope.h"

#include "../ScriptWarningLog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

using P = BScriptParser;

using WarningLog = tessora::test::ScriptWarningLog;

// Each test builds an expression tree through the parser, evaluates it with one of the Eval
// helpers and then looks at the value and at what the sink collected in `warnings`. GoogleTest
// makes a new fixture object per test, so declared variables, the name counter, the seed and the
// warning count never carry over from one test to the next.
class ScriptEval : public ::testing::Test {
protected:
    void SetUp() override
    {
        parser.BeginParse(false);
        parser.SetCurrentCallbackKind(MPrsCallback::kInit);
        parser.SetDebugMessageSink(&WarningLog::Sink, &warnings);
        // The line number that warnings carry; NonFiniteResultsWarnAtEveryNodeTheyPassThrough
        // expects to read 31 back as `lastLine`.
        parser.SetRunLine(31);
    }
    // Runs before the members are destroyed, so the parser drops its parse while `warnings`, whose
    // address the sink was given, still exists.
    void TearDown() override { parser.DiscardParse(); }

    MPrsExpression* Int(int v) { return parser.MakeFromIntVal(v); }
    MPrsRealExpr* Real(double v) { return parser.MakeFromRealVal(v); }
    // A user variable holding v, so that operators on it are evaluated at run time.
    MPrsExpression* Var(int v)
    {
        char name[32];
        // The number comes from a counter shared with RealVar, so every call gets a name of its
        // own. A test may rely on it: the first two calls in a test give $v0 and $v1.
        std::snprintf(name, sizeof name, "$v%d", m_numVars++);
        const int id = parser.DeclareVar(name, 0, v, true);
        static_cast<P::Variable*>(parser.GetVariable(id))->value = v;
        return parser.MakeFromID(name, nullptr, false);
    }
    MPrsRealExpr* RealVar(double v)
    {
        char name[32];
        std::snprintf(name, sizeof name, "~r%d", m_numVars++);
        const int id = parser.DeclareVar(name, 1, 0, true);
        static_cast<P::VariableReal*>(parser.GetVariable(id))->value = v;
        return parser.MakeFromRealID(name, nullptr);
    }

    int EvalInt(MPrsExpression* e)
    {
        // The guard covers the evaluation only. The tree is an argument, so the allocations made
        // while building it are over before this scope opens.
        platform::RealtimeScope rt;
        return parser.EvalExpression(e);
    }
    bool EvalBool(MPrsExpression* e)
    {
        platform::RealtimeScope rt;
        return parser.EvalBoolExp(e);
    }
    double EvalReal(MPrsRealExpr* e)
    {
        platform::RealtimeScope rt;
        return parser.EvalRealExpression(e);
    }
    // `size` is the limit passed on to the evaluator and must not exceed the local buffer, which
    // is kStringBufferSize + 8 bytes long.
    std::string EvalText(MPrsStringExpr* e, int size = P::kStringBufferSize)
    {
        char buffer[P::kStringBufferSize + 8];
        // The fill makes stray output visible: an evaluation that wrote nothing would show x
        // characters instead of passing for an empty string.
        std::memset(buffer, 'x', sizeof buffer);
        {
            // The inner block closes the guard before the std::string is built, because that
            // construction may allocate.
            platform::RealtimeScope rt;
            parser.EvalStringExp(e, buffer, size);
        }
        return std::string(buffer);
    }

    // Built with a null pointer, so there is no engine behind it and tempo conversions fall back
    // to the default tempo.
    BScriptParser parser{nullptr};
    WarningLog warnings;

private:
    int m_numVars = 0;
};

// Operands are variables, so the operators run in the evaluator and are not folded. Overflow wraps
// (INT_MAX + 1 is INT_MIN), division and mod by 0 give 0, and division truncates toward zero (-9 /
// 2 is -4, -9 mod 4 is -1). A left shift by 33 leaves 0, a left shift by -3 shifts right instead
// (8 becomes 1), and a right shift keeps the sign, so -1 shifted by 99 stays -1.
TEST_F(ScriptEval, IntegerOperatorsWrapAndNeverTrap)
{
    const struct {
        int code;
        int a;
        int b;
        int result;
    } cases[] = {
        {43, INT_MAX, 1, INT_MIN},   {45, INT_MIN, 1, INT_MAX}, {42, INT_MIN, -1, INT_MIN},
        {47, 7, 0, 0},               {47, INT_MIN, -1, INT_MIN}, {47, -9, 2, -4},
        {109, 7, 0, 0},              {109, INT_MIN, -1, 0},     {109, -9, 4, -1},
        {97, -1, 0x55, 0x55},        {111, INT_MIN, 1, INT_MIN + 1},
        {76, 3, 2, 12},              {76, 1, 33, 0},            {76, 8, -3, 1},
        {82, INT_MIN, 31, -1},       {82, 1024, 3, 128},        {82, -1, 99, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EvalInt(parser.MakeBinary(c.code, Var(c.a), Var(c.b))), c.result) << c.code << " " << c.a << " " << c.b;

    // A code has its meaning only together with the Make function: 109 is mod in MakeBinary but
    // another operation here. 300 is 2 * 128 + 44; code 108 yields the 44 and code 109 the 2.
    // Negating INT_MIN or taking its absolute value wraps back to INT_MIN, and codes 66 and 84
    // return these operands with the sign bit set.
    const struct {
        int code;
        int a;
        int result;
    } unary[] = {{45, INT_MIN, INT_MIN}, {45, 3, -3},   {110, 5, ~5}, {65, INT_MIN, INT_MIN},
                 {65, -4, 4},            {108, 300, 44}, {109, 300, 2}, {66, 4, INT_MIN | 4},
                 {84, 2, INT_MIN | 2}};
    for (const auto& c : unary)
        EXPECT_EQ(EvalInt(parser.MakeUnary(c.code, Var(c.a))), c.result) << c.code;
}

// Folding while the tree is built and evaluation when it runs share one arithmetic: a tree of
// constants folds to the value the same tree over variables computes, also where C would trap
// (/ and mod by 0, INT_MIN / -1) or shifts are out of range. A folded comparison must still hold
// as a condition.
TEST_F(ScriptEval, FoldedTreesGiveWhatTheRunComputes)
{
    // 31 and 32 lie on either side of the largest valid shift count of a 32-bit int; 0, -1 and
    // INT_MIN bring in the divisions that would trap in C. All 81 pairs are tried for each binary
    // code.
    const int operands[] = {0, 1, -1, 7, -7, 31, 32, INT_MAX, INT_MIN};
    for (int code : {43, 45, 42, 47, 109, 97, 111, 76, 82}) {
        for (int a : operands) {
            for (int b : operands) {
                MPrsExpression* folded = parser.MakeBinary(code, Int(a), Int(b));
                // Checked with ASSERT because the comparison below reads `value` as the result,
                // which makes sense only if the node really was folded to a constant.
                ASSERT_EQ(folded->kind, P::kExprConstant) << code;
                EXPECT_EQ(EvalInt(parser.MakeBinary(code, Var(a), Var(b))), folded->value)
                    << code << " " << a << " " << b;
            }
        }
    }
    for (int code : {60, 62, 108, 103, 61, 35}) {
        for (int a : operands) {
            for (int b : operands) {
                MPrsExpression* folded = parser.MakeBinary(code, Int(a), Int(b));
                // A folded comparison has to become a boolean constant. As a plain integer
                // constant it would hold for no condition, even with the value 1.
                ASSERT_EQ(folded->kind, P::kExprBoolConstant) << code;
                EXPECT_EQ(EvalBool(folded), EvalBool(parser.MakeBinary(code, Var(a), Var(b))))
                    << code << " " << a << " " << b;
            }
        }
    }
    for (int code : {45, 110, 65, 108, 109, 66, 84}) {
        for (int a : operands) {
            MPrsExpression* folded = parser.MakeUnary(code, Int(a));
            ASSERT_EQ(folded->kind, P::kExprConstant) << code;
            EXPECT_EQ(EvalInt(parser.MakeUnary(code, Var(a))), folded->value) << code << " " << a;
        }
    }
    // The range test takes value, lower bound, upper bound, both bounds included: 3, 4 and 5 hold,
    // 2 and 6 do not.
    for (int v : {2, 3, 4, 5, 6}) {
        EXPECT_EQ(EvalBool(parser.MakeTernary(114, Int(v), Int(3), Int(5))),
                  EvalBool(parser.MakeTernary(114, Var(v), Var(3), Var(5))))
            << v;
        // With the bounds swapped the range is empty, so folding must not sort them.
        EXPECT_FALSE(EvalBool(parser.MakeTernary(114, Int(v), Int(5), Int(3)))) << v;
    }
    // not, and, or over folded comparisons.
    MPrsExpression* condition = parser.MakeBinary(
        124, parser.MakeUnary(33, parser.MakeBinary(60, Int(1), Int(2))),
        parser.MakeBinary(38, parser.MakeBinary(61, Int(3), Int(3)), parser.MakeBinary(35, Int(1), Int(2))));
    // not (1 < 2) is false; 3 = 3 and 1 # 2 are both true, so their "and" is true; false or true
    // is true. The whole tree collapses into a single constant.
    EXPECT_EQ(condition->kind, P::kExprBoolConstant);
    EXPECT_TRUE(EvalBool(condition));
    // Covers everything above, including the divisions by 0: neither folding nor running them
    // prints a warning.
    EXPECT_EQ(warnings.count, 0);
}

TEST_F(ScriptEval, RealArrayElementOutsideTheArrayReadsZeroWithAWarning)
{
    const int id = parser.DeclareVar("?levels", 5, 4, true);
    // The array has 4 elements, so index 3 is the last valid one and 4 the first invalid one.
    static_cast<P::VariableRealArray*>(parser.GetVariable(id))->cells[3] = 0.5;
    EXPECT_EQ(EvalReal(parser.MakeFromRealID("?levels", Var(3))), 0.5);
    EXPECT_EQ(EvalReal(parser.MakeFromRealID("?levels", nullptr)), 0.0); // element 0
    EXPECT_EQ(warnings.count, 0);
    // The bad element reads as 0 and the evaluation goes on, so the sum is 0 + 1.0.
    EXPECT_EQ(EvalReal(parser.MakeRealBinary(43, parser.MakeFromRealID("?levels", Var(4)), Real(1.0))), 1.0);
    EXPECT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings.last, "Array  \"?levels[4]\"  is out of bounds: index [4] is invalid. Default value 0 is used!");
    // A negative index is treated like one past the end, and it adds a warning of its own.
    EXPECT_EQ(EvalReal(parser.MakeFromRealID("?levels", Var(-1))), 0.0);
    EXPECT_EQ(warnings.count, 2);
}

TEST_F(ScriptEval, VariablesArraysAndSearch)
{
    const int id = parser.DeclareVar("%notes", 4, 5, true);
    auto& cells = static_cast<P::VariableArray*>(parser.GetVariable(id))->cells;
    // The cells become 60, 62, 64, 66, 68, so index 3 holds 66, index 1 + 1 holds 64, a search for
    // 68 finds index 4, and 61 is absent.
    for (int i = 0; i < 5; ++i)
        cells[static_cast<std::size_t>(i)] = 60 + 2 * i;

    EXPECT_EQ(EvalInt(parser.MakeFromID("%notes", Int(3), false)), 66);
    EXPECT_EQ(EvalInt(parser.MakeFromID("%notes", parser.MakeBinary(43, Var(1), Int(1)), false)), 64);
    EXPECT_EQ(EvalInt(parser.MakeArraySize("%notes")), 5);
    EXPECT_EQ(EvalInt(parser.MakeSearch("%notes", Var(68))), 4);
    // A value that is not found gives -1 and no warning.
    EXPECT_EQ(EvalInt(parser.MakeSearch("%notes", Int(61))), -1);
    EXPECT_EQ(warnings.count, 0);
}

TEST_F(ScriptEval, TablesAndArrayEquality)
{
    // A table control answers to the same size, search and equality operations as a declared
    // array, which is what this test uses it for.
    auto* table = static_cast<P::UITableControl*>(parser.createControlPointer("%steps", 16, 6, true));
    ASSERT_NE(table, nullptr);
    table->values[4] = 9;
    EXPECT_EQ(EvalInt(parser.MakeArraySize("%steps")), 6);
    EXPECT_EQ(EvalInt(parser.MakeSearch("%steps", Var(9))), 4);

    const int five = parser.DeclareVar("%five", 4, 5, true);
    const int six = parser.DeclareVar("%six", 4, 6, true);
    // Puts the 9 at the index where the table has it. The equality below also needs the untouched
    // elements of both to start out equal.
    static_cast<P::VariableArray*>(parser.GetVariable(six))->cells[4] = 9;
    // What array_equal builds: kind 45 with the two array ids.
    auto arrayEqual = [&](int a, int b) {
        MPrsExpression* e = Int(0);
        e->kind = P::kExprArrayEqual;
        e->value = a;
        e->value2 = b;
        return e;
    };
    // The id of a control's variable stands in the same place as an id returned by DeclareVar, so
    // an array and a table can be compared with each other.
    EXPECT_TRUE(EvalBool(arrayEqual(six, table->variableId)));
    EXPECT_EQ(warnings.count, 0);
    // 5 elements against 6: the result is false and, unlike for a difference in content, the
    // reason is printed.
    EXPECT_FALSE(EvalBool(arrayEqual(five, table->variableId)));
    EXPECT_STREQ(warnings.last, "array sizes don't match");
}

// Two values count as equal when they differ by no more than a rounding error scaled to the
// smaller of them. Against 0.0 that tolerance shrinks to nothing, so 1.0e-300 is still greater
// than 0.0. With a NaN on either side only "not equal" holds.
TEST_F(ScriptEval, RealComparisonsTolerateRoundingRelativeToTheSmallerMagnitude)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double a;
        double b;
        bool less, greater, lessEqual, greaterEqual, equal, notEqual;
    } cases[] = {
        // 0.1 + 0.2 is 0.30000000000000004
        {0.1 + 0.2, 0.3, false, false, true, true, true, false},
        {1.0e-300, 0.0, false, true, false, true, false, true},
        {-0.0, 0.0, false, false, true, true, true, false},
        {1.0, 2.0, true, false, true, false, false, true},
        {nan, 1.0, false, false, false, false, false, true},
        {1.0, nan, false, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        // The flags and the codes below must stay in the same order: less, greater, less or equal,
        // greater or equal, equal, not equal.
        const bool expected[] = {c.less, c.greater, c.lessEqual, c.greaterEqual, c.equal, c.notEqual};
        const int codes[] = {60, 62, 108, 103, 61, 35};
        for (int i = 0; i < 6; ++i) {
            MPrsExpression* e = parser.MakeRealToIntBinary(codes[i], RealVar(c.a), RealVar(c.b));
            EXPECT_EQ(EvalBool(e), expected[i]) << c.a << " op " << codes[i] << " " << c.b;
        }
    }
    // The sum evaluated by the script itself.
    MPrsExpression* ge = parser.MakeRealToIntBinary(103, parser.MakeRealBinary(43, Real(0.1), Real(0.2)), Real(0.3));
    MPrsExpression* gt = parser.MakeRealToIntBinary(62, parser.MakeRealBinary(43, Real(0.1), Real(0.2)), Real(0.3));
    // The sum is slightly above 0.3 but counts as equal to it, so "greater or equal" holds and
    // "greater" does not.
    EXPECT_TRUE(EvalBool(ge));
    EXPECT_FALSE(EvalBool(gt));
}

TEST_F(ScriptEval, IntegerComparisonsRangesAndConstants)
{
    const int codes[] = {60, 62, 108, 103, 61, 35};
    // Results for 3 against 5, in the order of `codes`: <, >, <=, >=, =, #.
    const bool threeVsFive[] = {true, false, true, false, false, true};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(EvalBool(parser.MakeBinary(codes[i], Var(3), Var(5))), threeVsFive[i]) << codes[i];

    // A range whose lower bound is above its upper bound holds for no value.
    for (int v : {INT_MIN, -1, 0, 3, 4, 5, 6, INT_MAX}) {
        EXPECT_FALSE(EvalBool(parser.MakeTernary(114, Var(v), Var(5), Var(3)))) << v;
        EXPECT_EQ(EvalBool(parser.MakeTernary(114, Var(v), Var(3), Var(5))), v >= 3 && v <= 5) << v;
    }

    // A boolean constant holds when its value is above 0.
    for (int v : {0, -1, 1, 7}) {
        MPrsExpression* constant = Int(v);
        // Retags an integer node, which gives a boolean constant with values that folding a
        // comparison would not be expected to produce, such as -1 or 7.
        constant->kind = P::kExprBoolConstant;
        EXPECT_EQ(EvalBool(constant), v > 0) << v;
    }
    // An integer constant is no condition.
    EXPECT_FALSE(EvalBool(Int(1)));
    // Comparisons used as integers read 1 or 0.
    EXPECT_EQ(EvalInt(parser.MakeBinary(60, Var(1), Var(2))), 1);
}

// Wraps a statement so that its result can be used as an integer. `statement` may be null; the
// node then evaluates to 0.
MPrsExpression* StatementValue(BScriptParser& parser, MPrsStatement* statement)
{
    // What the function-call wrapper builds: kind 50 with the statement.
    MPrsExpression* e = parser.MakeFromIntVal(0);
    e->kind = P::kExprStatement;
    e->statement = statement;
    return e;
}

TEST_F(ScriptEval, AndOrEvaluateTheirRightSideOnlyWhenNeeded)
{
    // The built-in behind the value is inc($runs): it counts its runs and leaves the value 0.
    const int runs = parser.DeclareVar("$runs", 0, 0, true);
    auto runCount = [&] { return static_cast<P::Variable*>(parser.GetVariable(runs))->value; };
    // Each call makes a new statement node and returns the condition "its value = 0". As the
    // built-in leaves 0, the condition is true whenever it is evaluated, and each evaluation
    // raises $runs by one, which shows whether an operand was visited.
    auto callsBuiltIn = [&] {
        auto* statement = new MPrsStatement;
        statement->kind = 76;
        statement->varId = runs;
        // Hands the node to the parser; the test itself does not delete it.
        parser.AppendNode(statement);
        return parser.MakeBinary(61, StatementValue(parser, statement), Int(0));
    };

    // Here 0 = 1 is false, so "and" is decided by its left side. Below, a true left side decides
    // "or" in the same way. The counter stays at 0 for both.
    EXPECT_FALSE(EvalBool(parser.MakeBinary(38, parser.MakeBinary(61, Var(0), Int(1)), callsBuiltIn())));
    EXPECT_EQ(runCount(), 0);
    EXPECT_TRUE(EvalBool(parser.MakeBinary(124, parser.MakeBinary(61, Var(1), Int(1)), callsBuiltIn())));
    EXPECT_EQ(runCount(), 0);
    // With a true left side "and" depends on the right one, so the built-in runs once; the
    // negation that follows runs it a second time.
    EXPECT_TRUE(EvalBool(parser.MakeBinary(38, parser.MakeBinary(61, Var(1), Int(1)), callsBuiltIn())));
    EXPECT_EQ(runCount(), 1);
    EXPECT_FALSE(EvalBool(parser.MakeUnary(33, callsBuiltIn())));
    EXPECT_EQ(runCount(), 2);

    // No statement: the value is 0.
    EXPECT_EQ(EvalInt(StatementValue(parser, nullptr)), 0);
}

// Evaluation has to walk down the right side of "and" in a loop. One nested call per link would
// need 20000 levels of stack here.
TEST_F(ScriptEval, LongAndChainsToTheRightCostNoStack)
{
    // a1 and (a2 and (... and an)), all true but the last.
    constexpr int kLength = 20000;
    // The innermost link, $v0 = 1, is false because $v0 holds 0. All the links around it are true,
    // so the walk must reach the very end to get the result.
    MPrsExpression* chain = parser.MakeBinary(61, Var(0), Int(1));
    // Declares $v1 for the loop below, which refers to it by name. A further Var or RealVar call
    // above this line would shift the numbering and break that name.
    MPrsExpression* variable = Var(1);
    for (int i = 0; i < kLength; ++i) {
        // Every link gets a reference node of its own, so no node is shared between two places in
        // the tree.
        MPrsExpression* copy = parser.MakeFromID("$v1", nullptr, false);
        chain = parser.MakeBinary(38, parser.MakeBinary(61, copy, Int(1)), chain);
    }
    (void)variable;
    EXPECT_FALSE(EvalBool(chain));
}

// One row for a real function; `name` only labels a failure.
struct RealCase {
    const char* name;
    int code; // 0: binary pow, else a unary code
    double operand;
    double result;
};

// Rounding takes halves away from zero: 2.5 gives 3 and -2.5 gives -3. The other operands are
// points where the function has an exact result, such as sqrt(9) or cos(0).
TEST_F(ScriptEval, RealFunctions)
{
    const RealCase cases[] = {
        {"round_half_up", 71, 2.5, 3.0}, {"round_half_down", 71, -2.5, -3.0}, {"ceil", 69, 1.2, 2.0},
        {"floor", 70, -1.2, -2.0},       {"abs", 65, -0.75, 0.75},           {"sqrt", 115, 9.0, 3.0},
        {"log", 108, 1.0, 0.0},          {"exp", 101, 0.0, 1.0},             {"sin", 105, 0.0, 0.0},
        {"cos", 99, 0.0, 1.0},           {"tan", 72, 0.0, 0.0},              {"acos", 66, 1.0, 0.0},
        {"asin", 67, 0.0, 0.0},          {"atan", 68, 0.0, 0.0},             {"negate", 45, 1.5, -1.5},
    };
    for (const RealCase& c : cases)
        EXPECT_DOUBLE_EQ(EvalReal(parser.MakeRealUnary(c.code, RealVar(c.operand))), c.result) << c.name;
    EXPECT_DOUBLE_EQ(EvalReal(parser.MakeRealBinary(112, RealVar(2.0), RealVar(10.0))), 1024.0);
    EXPECT_DOUBLE_EQ(EvalReal(parser.MakeRealBinary(45, RealVar(1.0), RealVar(0.25))), 0.75);
    EXPECT_DOUBLE_EQ(EvalReal(parser.MakeRealBinary(42, RealVar(1.5), RealVar(4.0))), 6.0);
    EXPECT_DOUBLE_EQ(EvalReal(parser.MakeIntToReal(97, Var(-7))), -7.0);
    // Conversion to integer cuts toward zero; rounding down would give -3. A NaN has no integer
    // value and reads as 0.
    EXPECT_EQ(EvalInt(parser.MakeRealToInt(97, RealVar(-2.9))), -2);
    EXPECT_EQ(EvalInt(parser.MakeRealToInt(97, RealVar(std::numeric_limits<double>::quiet_NaN()))), 0);

    // The sign bit flips: 0.0 gives -0.0.
    EXPECT_TRUE(std::signbit(EvalReal(parser.MakeRealUnary(45, RealVar(0.0)))));
    EXPECT_EQ(warnings.count, 1); // the NaN read by real_to_int
}

TEST_F(ScriptEval, NonFiniteResultsWarnAtEveryNodeTheyPassThrough)
{
    // Division by zero is not refused for reals: it gives infinity, and the division node prints
    // one warning.
    const double inf = EvalReal(parser.MakeRealBinary(47, Real(1.0), Real(0.0)));
    EXPECT_TRUE(std::isinf(inf) && inf > 0);
    EXPECT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings.last, "The result of the calculation is inf!");
    EXPECT_EQ(warnings.lastLine, 31);

    warnings.count = 0;
    // 0 / 0 is NaN and warns at the division; adding 1.0 leaves it NaN, so the addition warns too.
    const double nan = EvalReal(parser.MakeRealBinary(43, parser.MakeRealBinary(47, Real(0.0), Real(0.0)), Real(1.0)));
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(warnings.count, 2);

    warnings.count = 0;
    MPrsRealExpr* stored = RealVar(-std::numeric_limits<double>::infinity());
    // Merely reading a variable that holds a non-finite value warns, and it does so at each
    // evaluation, not just the first.
    EvalReal(stored);
    EvalReal(stored);
    EXPECT_EQ(warnings.count, 2);
    EXPECT_STREQ(warnings.last, "The result of the calculation is -inf!");

    warnings.count = 0;
    // The square root of -1 and the arc cosine of 2 are NaN, the logarithm of 0 is -inf: one
    // warning each.
    EvalReal(parser.MakeRealUnary(115, Real(-1.0)));
    EvalReal(parser.MakeRealUnary(108, Real(0.0)));
    EvalReal(parser.MakeRealUnary(66, Real(2.0)));
    EXPECT_EQ(warnings.count, 3);

    // The text is what %g writes for the value, sign of a NaN included.
    const double nonFinite[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    for (double v : nonFinite) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "The result of the calculation is %g!", v);
        EvalReal(RealVar(v));
        EXPECT_STREQ(warnings.last, expected);
    }

    // Finite results stay quiet; so does everything while warnings are switched off.
    warnings.count = 0;
    EvalReal(parser.MakeRealBinary(47, Real(1.0), Real(4.0)));
    parser.SetLogSwitch(P::kLogWarning, false);
    // Would warn if the switch were on, as the same division did at the start of the test.
    EvalReal(parser.MakeRealBinary(47, Real(1.0), Real(0.0)));
    EXPECT_EQ(warnings.count, 0);
}

TEST_F(ScriptEval, RandomStaysInItsBoundsAndFollowsTheSeed)
{
    MPrsExpression* roll = parser.MakeBinary(114, Var(5), Var(3)); // bounds in either order
    bool seen[3] = {};
    for (int i = 0; i < 300; ++i) {
        const int v = EvalInt(roll);
        // These have to be ASSERTs: v - 3 indexes an array of three, so a value outside 3 to 5
        // must stop the test before the write.
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 5);
        seen[v - 3] = true;
    }
    // Both bounds can be drawn. With 300 even draws the chance of missing one of the three values
    // is about 1 in 10^52.
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    EXPECT_EQ(EvalInt(parser.MakeBinary(114, Var(7), Var(7))), 7);
    // The number of possible values is 2^32, which does not fit in 32 bits, so the span must be
    // computed in a wider type or handled separately.
    MPrsExpression* wide = parser.MakeBinary(114, Var(INT_MIN), Var(INT_MAX));
    for (int i = 0; i < 100; ++i)
        EvalInt(wide); // the full range: no overflow

    int first[8];
    parser.SeedRandom(42);
    for (int& v : first)
        v = EvalInt(roll);
    // Seeding again with the same number restarts the sequence, so the same tree yields the same
    // eight values.
    parser.SeedRandom(42);
    for (int v : first)
        EXPECT_EQ(EvalInt(roll), v);
}

TEST_F(ScriptEval, ChangeTimeWithPitchRefusesMarkAddressing)
{
    // A negative first operand, like the values unary code 66 produces, is not accepted as a
    // single event. The call warns and returns its second operand unchanged.
    EXPECT_EQ(EvalInt(parser.MakeBinary(84, Var(-5), Var(1000))), 1000);
    EXPECT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings.last, "change_time_with_pitch: multiple event adressing not allowed!");
}

TEST_F(ScriptEval, TickConversionsUseTheTempo)
{
    // Without an engine the tempo is 120: one beat of 960 ticks lasts 500,000 microseconds.
    EXPECT_EQ(EvalInt(parser.MakeTransform(116, Var(960))), 500000);
    // The reverse conversion: 250,000 microseconds are half a beat at this tempo, hence 480 ticks.
    EXPECT_EQ(EvalInt(parser.MakeTransform(109, Var(250000))), 480);
    EXPECT_EQ(EvalInt(parser.MakeTransform(103, Var(4))), 4);
}

TEST_F(ScriptEval, StringExpressionsConcatenateTextAndNumbers)
{
    // These helpers fill only the arguments their kind of node uses: text, integer, real, then the
    // left and right parts of a concatenation.
    auto literal = [&](const char* text) { return parser.MakeStringExpr(115, text, nullptr, nullptr, nullptr, nullptr); };
    auto concat = [&](MPrsStringExpr* a, MPrsStringExpr* b) {
        return parser.MakeStringExpr(99, nullptr, nullptr, nullptr, a, b);
    };
    auto integer = [&](MPrsExpression* e) { return parser.MakeStringExpr(101, nullptr, e, nullptr, nullptr, nullptr); };
    auto real = [&](MPrsRealExpr* e) { return parser.MakeStringExpr(82, nullptr, nullptr, e, nullptr, nullptr); };

    // Reals are written with six decimals, so 0.5 becomes 0.500000.
    EXPECT_EQ(EvalText(concat(concat(literal("a"), integer(Var(5))), real(RealVar(0.5)))), "a50.500000");
    EXPECT_EQ(EvalText(integer(Var(INT_MIN))), "-2147483648");
    EXPECT_EQ(EvalText(real(RealVar(-1234.5678901))), "-1234.567890");
    EXPECT_EQ(EvalText(real(RealVar(1e300))).size(), 308u); // 301 digits, point, six decimals
    EXPECT_EQ(EvalText(real(RealVar(std::numeric_limits<double>::infinity()))), "inf");

    // Cut to size - 1 characters, always terminated.
    MPrsStringExpr* hello = concat(literal("hello "), literal("world"));
    // A size of 8 leaves room for 7 characters and the terminator; a size of 1 leaves room for the
    // terminator alone.
    EXPECT_EQ(EvalText(hello, 8), "hello w");
    EXPECT_EQ(EvalText(hello, 1), "");
    char untouched[2] = {'x', '\0'};
    // With size 0 there is no room even for a terminator, so nothing may be written.
    parser.EvalStringExp(hello, untouched, 0);
    EXPECT_EQ(untouched[0], 'x');

    // A long concatenation stops at the buffer's end.
    MPrsStringExpr* longText = literal("0123456789");
    for (int i = 0; i < 40; ++i)
        longText = concat(longText, literal("0123456789"));
    // The 41 pieces make 410 characters; 320 fit in front of the terminator and the rest is
    // dropped.
    EXPECT_EQ(EvalText(longText).size(), 320u);
}

TEST_F(ScriptEval, StringVariablesAndElements)
{
    const int text = parser.DeclareVar("@title", 6, 0, true);
    static_cast<P::VariableString*>(parser.GetVariable(text))->text = "Strings";
    const int names = parser.DeclareVar("!names", 7, 2, true);
    // Too long for the inline storage of common std::string implementations, so an evaluation that
    // made a std::string copy on the way would allocate and trip the guard.
    static_cast<P::VariableStringArray*>(parser.GetVariable(names))->cells[1] = "a name longer than twenty-two";

    EXPECT_EQ(EvalText(parser.MakeStringExprFromID("@title", nullptr)), "Strings");
    EXPECT_EQ(EvalText(parser.MakeStringExprFromID("!names", Var(1))), "a name longer than twenty-two");
    EXPECT_EQ(warnings.count, 0);
    // The array has two elements, so 2 and -1 are both outside; each reads as an empty string and
    // prints a warning.
    EXPECT_EQ(EvalText(parser.MakeStringExprFromID("!names", Var(2))), "");
    EXPECT_EQ(EvalText(parser.MakeStringExprFromID("!names", Var(-1))), "");
    EXPECT_EQ(warnings.count, 2);
}

} // namespace
