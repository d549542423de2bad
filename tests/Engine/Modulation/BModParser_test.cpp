/*
 * Builds small modulation programs by calling the parser's builder functions directly, then checks
 * the resulting nodes, register values, tables, flags and messages. Program stands in for a parse:
 * it owns a parser and the node list that builders add to, and its statements run either while the
 * parse is open or after EndParse hands them to the callbacks. Builders consult the parser's
 * current table mode, so running "init" before building more nodes changes what they accept.
 * MessageCapture and the global memory pool are process-wide state, so tests that replace or
 * measure them depend on scope order.
 */
#include "Engine/Modulation/BModParser.h"

#include "../MultiTestPool.h"
#include "Core/BPoolMem.h"
#include "gp/Message.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int A = BModParser::kRegA;
constexpr int B = BModParser::kRegB;
constexpr int C = BModParser::kRegC;
constexpr int In = BModParser::kRegIn;
constexpr int Out = BModParser::kRegOut;
constexpr int Signal = BModParser::kRegSignal;
constexpr int Intensity = BModParser::kRegIntensity;
// Compared with the whole captured text, so it has to match the parser's message character for
// character.
constexpr const char* kTableModeText = "Error: the used register is in table mode and cannot be accessed directly";
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Comparing bits tells -0.0 from 0.0 and integer 1 from 1.0f, which a float comparison or a
// conversion would hide.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A node counts as constant by the evaluator it points to, not by its value. Null gives false, so
// a failed build never passes for a folded one.
bool IsConstant(const ModPExpression* e) { return e != nullptr && e->evaluate == &ExpFuncStatic; }

// Collects every message box text shown while it lives.
class MessageCapture {
public:
    // The functor is global and captures this object's address, so the object must stay in place
    // while installed; that is why copying is deleted. Captures must not overlap, because the
    // destructor sets the functor to null and does not restore an earlier one.
    MessageCapture()
    {
        OV::GP::Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, OV::GP::Message::eType type,
                                                       OV::GP::Message::eButton button, OV::GP::Message::eIcon icon,
                                                       const char*) {
            texts.emplace_back(text.data(), text.size());
            lastType = type;
            lastButton = button;
            lastIcon = icon;
            return button;
        };
    }
    ~MessageCapture() { OV::GP::Message::s_showMessageFunctor = nullptr; }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::vector<std::string> texts;
    // The starting values of these three fields differ from what the tests expect of an error box,
    // so a message that never arrived cannot satisfy the checks.
    OV::GP::Message::eType lastType = OV::GP::Message::eTypeOKCancel;
    OV::GP::Message::eButton lastButton = OV::GP::Message::eButtonOK;
    OV::GP::Message::eIcon lastIcon = OV::GP::Message::eIconNone;
};

// A program compiled through the builders as ReadScript would: every object built goes on the
// node list. A program whose parse never ended is discarded from that list exactly as an error
// would discard it, so that a node folded away but still listed (use after free) or built but
// never listed (leak) shows up under the address sanitizer.
class Program {
public:
    Program()
    {
        tessora::test::EnsureGlobalPool();
        // Builders register nodes through this pointer. It refers to a member of this object, so a
        // Program cannot be copied or moved without leaving it aimed at the wrong list.
        parser.parseNodes = &nodes;
        parser.Reset();
    }
    ~Program()
    {
        // After EndParse the list no longer owns anything and the nodes belong to the callbacks,
        // so there is nothing to discard here.
        if (parser.parseNodes == nullptr)
            return;
        for (ModPObject* object : nodes) {
            // Nodes point to one another and each is also on the list. Its links are dropped
            // before the delete, so that deleting one node cannot reach another that the loop
            // deletes itself.
            object->ClearReferences();
            delete object;
        }
        // Those were the callbacks' objects too.
        parser.initStatements = parser.modulateStatements = parser.noteStatements = parser.releaseStatements = nullptr;
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The parse is over: the callbacks own what they hold.
    void EndParse()
    {
        // The list is emptied without deleting: from here the callbacks hold the only references
        // to the nodes they reach. A tree not attached to a callback by now would be lost.
        parser.parseNodes = nullptr;
        nodes.clear();
    }

    BModParser* p() { return &parser; }
    ModPExpression* Num(float v) { return ModPMakeFromValue(p(), v); }
    ModPExpression* Reg(int r) { return ModPMakeFromRegister(p(), r); }
    ModPExpression* Un(ModPExpression* e, int code) { return ModPMakeUnary(p(), e, code); }
    ModPExpression* Bin(ModPExpression* l, ModPExpression* r, int code) { return ModPMakeBinary(p(), l, r, code); }
    ModPExpression* Table(int r, ModPExpression* argument) { return ModPMakeFromTable(p(), r, argument); }
    ModPStatement* Assign(int r, ModPExpression* e) { return ModPMakeAssignment(p(), r, e); }
    ModPStatement* TableAssign(int r, ModPExpression* i, ModPExpression* v) { return ModPMakeTableAssignment(p(), r, i, v); }
    ModPStatement* MakeTable(int r) { return ModPMakeTable(p(), r); }
    ModPStatement* Then(ModPStatement* a, ModPStatement* b) { return ModPAppendStatement(p(), a, b); }
    // Registers and flags are read at the time of this call, so one node can be evaluated
    // repeatedly with different inputs.
    ModPValue Eval(ModPExpression* e) { return e->evaluate(p(), e); }
    // Writes the plain value directly and does not check table mode, unlike an assignment
    // statement built with Assign.
    void Set(int r, float v) { parser.registers[r].value.f = v; }
    float Get(int r) const { return parser.registers[r].value.f; }
    float* TableOf(int r) const { return parser.registers[r].table; }
    // Compiles `statements` as "init" and runs it.
    void RunInit(ModPStatement* statements)
    {
        // The parse stays open while the statements run. A make_table executed here therefore
        // affects what the builders accept afterwards, which several tests use to get a register
        // into table mode.
        ModPSetCallback(p(), statements, 'i');
        parser.Run(parser.initStatements);
    }

    BModParser parser;
    std::vector<ModPObject*> nodes;
};

// ---------------------------------------------------------------------------------------------
// Constant folding: what the builders leave of an expression, and what it computes.

struct FoldRow {
    const char* name;
    std::function<ModPExpression*(Program&)> build;
    // Refers to the outermost node only; operands below it may have folded even when this is
    // false.
    bool folds;
    std::uint32_t bits;      // the result's 32 bits
    // Folding removes the operands from the list. For example, -(2) leaves one node, while
    // fabs(-2) leaves two: the folded -2 and the function.
    std::size_t nodesLeft;   // objects the parse keeps for the expression
};

TEST(ModParserFolding, BuildersFoldOnlyConstantOperandsOfTheFoldingOperators)
{
    // Chains are built left to right, so $a * 2 * 3 is ($a * 2) * 3: neither product has two
    // constant operands, and three leaves plus two products make 5 nodes. In 2 * 3 * $a the first
    // product folds to 6, leaving 6, $a and one product. Comparisons and logic yield integer 0 or
    // 1, hence plain 1u instead of Bits(1.0f).
    const FoldRow rows[] = {
        {"-(2)", [](Program& g) { return g.Un(g.Num(2.0f), '-'); }, true, Bits(-2.0f), 1},
        {"- - 2", [](Program& g) { return g.Un(g.Un(g.Num(2.0f), '-'), '-'); }, true, Bits(2.0f), 1},
        {"-(0) is -0.0", [](Program& g) { return g.Un(g.Num(0.0f), '-'); }, true, 0x80000000u, 1},
        {"fcubic(2)", [](Program& g) { return g.Un(g.Num(2.0f), 'c'); }, true, Bits(8.0f), 1},
        {"fabs(-2) runs", [](Program& g) { return g.Un(g.Un(g.Num(2.0f), '-'), 'a'); }, false, Bits(2.0f), 2},
        {"frange_bi(1) runs", [](Program& g) { return g.Un(g.Num(1.0f), 'b'); }, false, Bits(1.0f), 2},
        {"not 0", [](Program& g) { return g.Un(g.Num(0.0f), '!'); }, true, 1u, 1},
        {"not -0.0", [](Program& g) { return g.Un(g.Num(-0.0f), '!'); }, true, 0u, 1},
        {"not (1 < 2)", [](Program& g) { return g.Un(g.Bin(g.Num(1), g.Num(2), '<'), '!'); }, true, 0u, 1},
        {"1 < 2", [](Program& g) { return g.Bin(g.Num(1), g.Num(2), '<'); }, true, 1u, 1},
        {"1 < 2 and 3 < 2",
         [](Program& g) { return g.Bin(g.Bin(g.Num(1), g.Num(2), '<'), g.Bin(g.Num(3), g.Num(2), '<'), '&'); }, true, 0u,
         1},
        {"1 < 2 or 3 < 2",
         [](Program& g) { return g.Bin(g.Bin(g.Num(1), g.Num(2), '<'), g.Bin(g.Num(3), g.Num(2), '<'), '|'); }, true, 1u,
         1},
        {"2 >= 2", [](Program& g) { return g.Bin(g.Num(2), g.Num(2), 'g'); }, true, 1u, 1},
        {"3 <= 2", [](Program& g) { return g.Bin(g.Num(3), g.Num(2), 'l'); }, true, 0u, 1},
        {"1 - 2 - 3", [](Program& g) { return g.Bin(g.Bin(g.Num(1), g.Num(2), '-'), g.Num(3), '-'); }, true,
         Bits(-4.0f), 1},
        {"1 / 0", [](Program& g) { return g.Bin(g.Num(1), g.Num(0), '/'); }, true,
         Bits(std::numeric_limits<float>::infinity()), 1},
        {"$a * 2 * 3 stays two products", [](Program& g) { return g.Bin(g.Bin(g.Reg(A), g.Num(2), '*'), g.Num(3), '*'); },
         false, Bits(6.0f), 5},
        {"2 * 3 * $a folds the left product", [](Program& g) { return g.Bin(g.Bin(g.Num(2), g.Num(3), '*'), g.Reg(A), '*'); },
         false, Bits(6.0f), 3},
    };
    for (const FoldRow& row : rows) {
        SCOPED_TRACE(row.name);
        Program g;
        // Gives the two rows that read $a a value that leaves their product at 6. The other rows
        // ignore it.
        g.Set(A, 1.0f);
        ModPExpression* e = row.build(g);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(IsConstant(e), row.folds);
        EXPECT_EQ(g.Eval(e).bits, row.bits);
        // Counts the nodes after evaluation as well, so neither a leftover operand nor a node
        // added by evaluating would go unnoticed.
        EXPECT_EQ(g.nodes.size(), row.nodesLeft);
    }
}

// ---------------------------------------------------------------------------------------------
// Evaluators at known inputs. Binary rows run twice: on registers at run time and folded from
// constants, which must agree bit for bit.

struct BinaryRow {
    // The codes without an obvious symbol are 'g' for >=, 'l' for <= and '#' for not equal.
    int code;
    float x, y;
    std::uint32_t bits;
};

TEST(ModParserEvaluators, BinaryOperatorsAtRunTimeAndFolded)
{
    // Comparisons follow IEEE rules: with a NaN operand they are false, except '#', which is true
    // even for NaN against NaN. '=' treats 0.0 and -0.0 as equal, although '&' and '|' tell them
    // apart by their bits.
    const BinaryRow rows[] = {
        {'+', 1.5f, 2.25f, Bits(3.75f)},
        {'-', 1.0f, 3.0f, Bits(-2.0f)},
        {'*', -2.0f, 0.5f, Bits(-1.0f)},
        {'/', 1.0f, 4.0f, Bits(0.25f)},
        {'/', -1.0f, 0.0f, Bits(-std::numeric_limits<float>::infinity())},
        {'<', 1.0f, 2.0f, 1u},
        {'<', 2.0f, 2.0f, 0u},
        {'<', kNaN, 2.0f, 0u},
        {'>', 3.0f, 2.0f, 1u},
        {'>', 2.0f, kNaN, 0u},
        {'g', 2.0f, 2.0f, 1u},
        {'g', kNaN, kNaN, 0u},
        {'l', 2.0f, 2.0f, 1u},
        {'l', 3.0f, 2.0f, 0u},
        {'=', 0.0f, -0.0f, 1u},
        {'=', kNaN, kNaN, 0u},
        {'#', 1.0f, 1.0f, 0u},
        {'#', 1.0f, 2.0f, 1u},
        {'#', kNaN, kNaN, 1u},
        // "and" and "or" look at the 32 bits: -0.0 counts as true.
        {'&', -0.0f, 1.0f, 1u},
        {'&', 0.0f, 1.0f, 0u},
        {'|', 0.0f, 0.0f, 0u},
        {'|', 0.0f, -0.0f, 1u},
    };
    for (const BinaryRow& row : rows) {
        // The cast makes the trace show the operator as a character instead of its numeric code.
        SCOPED_TRACE(testing::Message() << char(row.code) << " " << row.x << " " << row.y);
        Program g;
        g.Set(A, row.x);
        g.Set(B, row.y);
        ModPExpression* runtime = g.Bin(g.Reg(A), g.Reg(B), row.code);
        // Guards the purpose of the row: if register operands folded, the run-time evaluator would
        // go untested.
        ASSERT_FALSE(IsConstant(runtime));
        EXPECT_EQ(g.Eval(runtime).bits, row.bits);
        ModPExpression* folded = g.Bin(g.Num(row.x), g.Num(row.y), row.code);
        ASSERT_TRUE(IsConstant(folded));
        // Reads the stored value without evaluating, which shows that the builder has already
        // computed the result.
        EXPECT_EQ(folded->value.bits, row.bits);
    }
}

struct UnaryRow {
    const char* name;
    int code;
    float x;
    // The parser's flags at evaluation time; they matter to the two fcinv functions, whose result
    // depends on the invert bit.
    std::uint8_t flags;
    float expected;
    // Zero demands an exact result. The larger tolerances belong to conversions whose results
    // reach into the thousands.
    float tolerance;
};

TEST(ModParserEvaluators, FunctionsOfOneArgument)
{
    constexpr std::uint8_t inv = BModParser::kFlagInvert;
    // Conversions to and from the envelope ranges clamp: -5 behaves as 0 and 3 as 1. With the
    // invert bit set, fcinv_flip turns 0.25 into 1 - 0.25 = 0.75 and fcinv_neg turns it into
    // -0.25. The value 0x3D sets bits 0, 2, 3, 4 and 5, none of which is the invert bit, so the
    // input passes unchanged.
    const UnaryRow rows[] = {
        {"fconv_u2n_env_a 1", '1', 1.0f, 0, 15000.0f, 2.0f},
        {"fconv_u2n_env_a 0", '1', 0.0f, 0, 0.0f, 1e-5f},
        {"fconv_u2n_env_a -5", '1', -5.0f, 0, 0.0f, 1e-5f},
        {"fconv_u2n_env_a 3 clamps", '1', 3.0f, 0, 15000.0f, 2.0f},
        {"fconv_n2u_env_a 15000", '2', 15000.0f, 0, 1.0f, 1e-5f},
        {"fconv_n2u_env_a 0", '2', 0.0f, 0, 0.0f, 1e-6f},
        {"fconv_n2u_env_a above the range", '2', 1e6f, 0, 1.0f, 0.0f},
        {"fconv_u2n_env_d 1", '3', 1.0f, 0, 25000.0f, 3.0f},
        {"fconv_u2n_env_d 0.5", '3', 0.5f, 0, 2.0f * std::sqrt(12501.0f) - 2.0f, 0.05f},
        {"fconv_n2u_env_d 25000", '4', 25000.0f, 0, 1.0f, 1e-5f},
        {"fconv_n2u_env_d -1 below", '4', -1.0f, 0, 0.0f, 0.0f},
        {"fcinv_flip plain", 'f', 0.25f, 0, 0.25f, 0.0f},
        {"fcinv_flip inverted", 'f', 0.25f, inv, 0.75f, 0.0f},
        {"fcinv_neg plain", 'n', 0.25f, 0, 0.25f, 0.0f},
        {"fcinv_neg inverted", 'n', 0.25f, inv, -0.25f, 0.0f},
        {"fcinv_neg ignores other flag bits", 'n', 0.25f, 0x3D, 0.25f, 0.0f},
        {"frange_bi", 'b', 0.75f, 0, 0.5f, 0.0f},
        {"frange_uni", 'u', -1.0f, 0, 0.0f, 0.0f},
        {"fabs -2", 'a', -2.0f, 0, 2.0f, 0.0f},
        {"fcubic -3", 'c', -3.0f, 0, -27.0f, 0.0f},
    };
    for (const UnaryRow& row : rows) {
        SCOPED_TRACE(row.name);
        Program g;
        g.Set(A, row.x);
        g.parser.flags = row.flags;
        // A register operand keeps the builder from folding, so even the functions that fold on
        // constants go through their evaluator here.
        ModPExpression* e = g.Un(g.Reg(A), row.code);
        ASSERT_NE(e, nullptr);
        EXPECT_NEAR(g.Eval(e).f, row.expected, row.tolerance);
    }
}

TEST(ModParserEvaluators, SignOperationsWorkOnTheSignBit)
{
    // Each Un call builds a new node, but the register is read only in Eval, so changing $a
    // between calls is enough to change the input.
    Program g;
    g.Set(A, 0.0f);
    EXPECT_EQ(g.Eval(g.Un(g.Reg(A), '-')).bits, 0x80000000u);
    g.Set(A, -0.0f);
    EXPECT_EQ(g.Eval(g.Un(g.Reg(A), '!')).i, 0) << "not of -0.0: its bits are not all zero";
    g.Set(A, 0.0f);
    EXPECT_EQ(g.Eval(g.Un(g.Reg(A), '!')).i, 1);
    // Negating sets the NaN's sign bit and fabs has to clear it. The check uses signbit because a
    // NaN compares unequal to everything, itself included.
    g.Set(A, kNaN);
    EXPECT_FALSE(std::signbit(g.Eval(g.Un(g.Un(g.Reg(A), '-'), 'a')).f)) << "fabs of a negative NaN";

    // This expression takes no operand and reads the invert flag on evaluation, so the same node
    // yields 1 and then -1 once the flag changes.
    ModPExpression* invert = ModPMakeFromVFunc(g.p(), 'i');
    ASSERT_NE(invert, nullptr);
    EXPECT_EQ(g.Eval(invert).f, 1.0f);
    g.parser.flags = BModParser::kFlagInvert;
    EXPECT_EQ(g.Eval(invert).f, -1.0f);
    // An unknown function code yields null instead of a node.
    EXPECT_EQ(ModPMakeFromVFunc(g.p(), 'x'), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Tables

struct LookupRow {
    const char* name;
    bool makeTable;
    bool reset;       // Reset after "init": the ramp i / 128
    float argument;
    float expected;
    // The lookup stores its argument after clamping, so 7 is recorded as 1 and NaN as 0.
    float lastInput;  // NaN: not touched by the lookup
};

TEST(ModParserTables, LookupsInterpolateClampAndKeepTheLastInput)
{
    // An argument from 0 to 1 is scaled by 127. So 0.5 falls at position 63.5, halfway between
    // entries 63 and 64, and on the ramp gives (63 / 128 + 64 / 128) / 2 = 63.5 / 128. Argument 1
    // lands on entry 127, not on entry 128.
    const LookupRow rows[] = {
        {"no table", false, false, 0.5f, 0.0f, kNaN},
        {"fresh table is zero", true, false, 0.5f, 0.0f, 0.5f},
        {"ramp at 63.5", true, true, 0.5f, 63.5f / 128.0f, 0.5f},
        {"ramp at 0", true, true, 0.0f, 0.0f, 0.0f},
        {"ramp at 1 is entry 127", true, true, 1.0f, 127.0f / 128.0f, 1.0f},
        {"above 1 clamps", true, true, 7.0f, 127.0f / 128.0f, 1.0f},
        {"below 0 clamps", true, true, -2.0f, 0.0f, 0.0f},
        {"NaN stays inside the table", true, true, kNaN, 0.0f, 0.0f},
    };
    for (const LookupRow& row : rows) {
        SCOPED_TRACE(row.name);
        Program g;
        if (row.makeTable)
            g.RunInit(g.MakeTable(C));
        // Has to follow "init", because only a register that already has a table gets the ramp,
        // and has to precede Set below, because Reset clears plain registers.
        if (row.reset)
            g.parser.Reset();
        // NaN works as a marker here: a lookup records a clamped value, so finding NaN afterwards
        // means that nothing was recorded.
        g.parser.lastTableInput = kNaN;
        g.Set(A, row.argument);
        // Building the lookup succeeds even when $c has no table; the missing table shows only on
        // evaluation, as 0.
        ModPExpression* lookup = g.Table(C, g.Reg(A));
        ASSERT_NE(lookup, nullptr);
        EXPECT_FLOAT_EQ(g.Eval(lookup).f, row.expected);
        if (std::isnan(row.lastInput))
            EXPECT_TRUE(std::isnan(g.parser.lastTableInput));
        else
            EXPECT_EQ(g.parser.lastTableInput, row.lastInput);
    }
}

struct TableAssignRow {
    float index, value;
    int entry;
    float stored;
};

TEST(ModParserTables, AssignmentsClampIndexAndValue)
{
    // The index is cut to a whole number and limited to 0..128, the value to -1..1. So 2.9 writes
    // entry 2, and 200 := 5 writes 1 to entry 128. A NaN index becomes entry 0 and a NaN value is
    // stored as 0. The index 1e20 does not fit an int, and converting it unclamped would be
    // undefined.
    const TableAssignRow rows[] = {
        {200.0f, 5.0f, 128, 1.0f}, {-3.0f, -7.0f, 0, -1.0f}, {2.9f, 0.5f, 2, 0.5f},
        {128.0f, -0.25f, 128, -0.25f}, {kNaN, 0.75f, 0, 0.75f}, {1e20f, 0.5f, 128, 0.5f},
        {5.0f, kNaN, 5, 0.0f},
    };
    for (const TableAssignRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << " := " << row.value);
        Program g;
        g.RunInit(g.Then(g.MakeTable(C), g.TableAssign(C, g.Num(row.index), g.Num(row.value))));
        const float* table = g.TableOf(C);
        ASSERT_NE(table, nullptr);
        // Looks at the whole table, so a write to a second entry would show as well as a wrong
        // value.
        for (int i = 0; i < BModParser::kTableEntries; ++i)
            EXPECT_EQ(table[i], i == row.entry ? row.stored : 0.0f) << "entry " << i;
    }
}

TEST(ModParserTables, MakeTableKeepsAnExistingTableAndItsContents)
{
    tessora::test::EnsureGlobalPool();
    // Read after the pool is known to exist and before the Program is created. The inner scope
    // ends the Program before the closing check, so its table must be back in the pool by then.
    const std::uint64_t before = BPoolMem::globalPoolMem->GetBytesInUse();
    {
        Program g;
        g.RunInit(g.Then(g.MakeTable(C), g.TableAssign(C, g.Num(3), g.Num(0.5f))));
        float* table = g.TableOf(C);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % 64, 0u);
        EXPECT_GT(BPoolMem::globalPoolMem->GetBytesInUse(), before);
        // A second "init" meets make_table on a register that already has a table. The pointer
        // check that follows shows that the table is reused, so a pointer held elsewhere stays
        // valid.
        g.parser.Run(g.parser.initStatements);
        EXPECT_EQ(g.TableOf(C), table);
        EXPECT_EQ(table[3], 0.5f);
        // One bit per register, at the register's own index.
        EXPECT_EQ(g.parser.tableModeBits, 1u << C);
        // Reset refills the table and clears only the plain registers.
        g.Set(A, 4.0f);
        g.parser.Reset();
        EXPECT_EQ(g.TableOf(C), table);
        // The ramp is i / 128, so the last entry is exactly 1. Lookups stop at position 127, so it
        // is read directly.
        EXPECT_EQ(table[128], 1.0f);
        EXPECT_EQ(g.Get(A), 0.0f);
    }
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before) << "the destructor returns the table";
}

TEST(ModParserTables, ProgramThatTurnsARegisterIntoATableAtRunTime)
{
    // The whole list is built before any of it runs, so the assignment to $a and the read of $a
    // are accepted while $a is still plain. Table mode therefore has to be checked again during
    // execution.
    Program g;
    // The builders cannot see that $a becomes a table while "init" runs.
    g.RunInit(g.Then(g.Then(g.MakeTable(A), g.Assign(A, g.Num(5.0f))),
                     g.Then(g.Assign(B, g.Reg(A)), g.Then(g.MakeTable(In), g.MakeTable(Out)))));
    float* table = g.TableOf(A);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 0.0f) << "the assignment left the table alone";
    EXPECT_EQ(g.Get(B), 0.0f) << "a table reads as 0";
    // The registers that the callers write and read stay plain values.
    EXPECT_EQ(g.parser.tableModeBits, 1u << A);
    // The make_table statements for $in and $out had no effect, so $in still takes a plain value
    // and a lookup through it finds no table and gives 0.
    g.Set(In, 0.5f);
    EXPECT_EQ(g.Eval(g.Table(In, g.Num(0.5f))).f, 0.0f);
}

TEST(ModParserTables, ExhaustedPoolLeavesTheRegisterMarkedWithoutATable)
{
    tessora::test::EnsureGlobalPool();
    BPoolMem* global = BPoolMem::globalPoolMem;
    BPoolMemInstance<PMThreadSync::None> small;
    ASSERT_TRUE(small.AddNewArena(16384));
    // The pool must not grow beyond its one arena, since the loop below ends only when an
    // allocation is refused.
    small.SetFixed(true);
    std::vector<void*> blocks;
    // A table has an entry 128, so it needs at least 129 floats, or 516 bytes. Once no aligned
    // block of 512 bytes is left, a table cannot fit either.
    while (void* block = small.AllocAligned(512, 64))
        blocks.push_back(block);
    // Swapped before the Program is created and restored after its scope has ended, so whatever it
    // allocates and frees goes through the same pool.
    BPoolMem::globalPoolMem = &small;
    {
        Program g;
        g.RunInit(g.Then(g.MakeTable(C), g.TableAssign(C, g.Num(1), g.Num(0.5f))));
        // The mode bit is set although the allocation failed. The bit alone does not prove that a
        // table exists; the assignment, Reset and the lookup each have to cope with a null
        // pointer.
        EXPECT_EQ(g.parser.tableModeBits, 1u << C);
        EXPECT_EQ(g.TableOf(C), nullptr);
        g.parser.Reset();
        EXPECT_EQ(g.TableOf(C), nullptr);
        EXPECT_EQ(g.Eval(g.Table(C, g.Num(0.5f))).f, 0.0f);
    }
    BPoolMem::globalPoolMem = global;
    for (void* block : blocks)
        small.Free(block);
    // Once the filler blocks are returned, anything still in use would be a leak from the failed
    // make_table.
    EXPECT_EQ(small.GetBytesInUse(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Statements

TEST(ModParserStatements, HasTailTruncatesTowardZero)
{
    struct Row {
        float argument;
        bool tail;
    };
    // The flag is set when the truncated argument is greater than zero: 0.9 becomes 0 and clears
    // it, 2.5 becomes 2 and sets it. A negative whole number clears it too, as does NaN, while
    // 1e30 sets it despite exceeding the int range.
    const Row rows[] = {{0.9f, false}, {1.0f, true}, {-1.0f, false}, {2.5f, true}, {kNaN, false}, {1e30f, true}};
    for (const Row& row : rows) {
        // Starting both with and without the flag shows that the statement sets and clears it and
        // does not merely leave it alone. Bit 0x02 must survive in each case, so the results are
        // 0x42 and 0x02.
        for (std::uint8_t start : {std::uint8_t{0x02}, std::uint8_t{0x02 | BModParser::kFlagHasTail}}) {
            SCOPED_TRACE(testing::Message() << row.argument << " from flags " << int(start));
            Program g;
            g.parser.flags = start;
            g.RunInit(ModPMakeHasTail(g.p(), g.Num(row.argument)));
            EXPECT_EQ(g.parser.flags, row.tail ? 0x42 : 0x02);
        }
    }
}

TEST(ModParserStatements, IfRunsOneBranchAndStatementsRunInOrder)
{
    struct Row {
        float a;
        bool withElse;
        float b;
    };
    // if ($a < 1) $b := 10, $b := $b + 1 else $b := 20 end if
    const Row rows[] = {{0.0f, true, 11.0f}, {5.0f, true, 20.0f}, {0.0f, false, 11.0f}, {5.0f, false, -1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << (row.withElse ? " with else" : " without else"));
        Program g;
        g.Set(A, row.a);
        // A value that neither branch assigns, so it remains visible when the condition is false
        // and there is no else.
        g.Set(B, -1.0f);
        // Order shows in the result: 10 and then + 1 gives 11, whereas the reverse order would end
        // at 10. The inner Then with a null first side passes its statement through.
        ModPStatement* thenList =
            g.Then(g.Assign(B, g.Num(10.0f)), g.Then(nullptr, g.Assign(B, g.Bin(g.Reg(B), g.Num(1.0f), '+'))));
        ModPStatement* elseList = row.withElse ? g.Assign(B, g.Num(20.0f)) : nullptr;
        g.RunInit(ModPMakeIfElse(g.p(), g.Bin(g.Reg(A), g.Num(1.0f), '<'), thenList, elseList));
        EXPECT_EQ(g.Get(B), row.b);
    }
}

TEST(ModParserStatements, EmptyBranchesAndUndefinedCallbacksRunNothing)
{
    Program g;
    g.Set(A, 3.0f);
    // The constant condition is true and its branch is empty. If the else branch ran by mistake,
    // $a would become 0.
    ModPSetCallback(g.p(), ModPMakeIfElse(g.p(), g.Num(1.0f), nullptr, g.Assign(A, g.Num(0.0f))), 'm');
    g.parser.Run(g.parser.modulateStatements);
    // No "note" callback was defined, so this passes null to Run, which must accept it.
    g.parser.Run(g.parser.noteStatements);
    EXPECT_EQ(g.Get(A), 3.0f);
}

TEST(ModParserStatements, LaterCallbackDefinitionReplacesTheEarlier)
{
    Program g;
    ModPSetCallback(g.p(), g.Then(g.Assign(A, g.Num(1.0f)), g.Assign(B, g.Num(1.0f))), 'i');
    ModPSetCallback(g.p(), g.Assign(A, g.Num(2.0f)), 'i');
    // 'x' names no callback, so the list is discarded. Of the 4 + 2 + 2 nodes built here, only the
    // second body's assignment and its constant remain.
    ModPSetCallback(g.p(), g.Assign(A, g.Num(3.0f)), 'x');
    EXPECT_EQ(g.nodes.size(), 2u) << "the first body and the unused list are gone from the parse";
    g.EndParse();
    g.parser.Run(g.parser.initStatements);
    EXPECT_EQ(g.Get(A), 2.0f);
    EXPECT_EQ(g.Get(B), 0.0f);
    EXPECT_EQ(g.parser.modulateStatements, nullptr);
}

// A generated program as the group templates compile it, run as its callers do.
TEST(ModParserStatements, TypicalProgramRunsWithoutAllocating)
{
    Program g;
    // on init: make_table($c), then $c[i] := i / 128 for every entry
    ModPStatement* init = g.MakeTable(C);
    // Extends the list by one table assignment per entry, keeping the head in init because
    // appending returns the first statement.
    for (int i = 0; i < BModParser::kTableEntries; ++i)
        init = g.Then(init, g.TableAssign(C, g.Num(float(i)), g.Num(float(i) / 128.0f)));
    ModPSetCallback(g.p(), init, 'i');
    // on modulate: $out := $in + ftable($c, $signal) * $intensity; has_tail(0)
    ModPSetCallback(g.p(),
                    g.Then(g.Assign(Out, g.Bin(g.Reg(In), g.Bin(g.Table(C, g.Reg(Signal)), g.Reg(Intensity), '*'), '+')),
                           ModPMakeHasTail(g.p(), g.Num(0.0f))),
                    'm');
    // Ends the parse before the program runs, so the callbacks are used in the state in which they
    // own their statements.
    g.EndParse();
    g.parser.Reset();
    g.parser.Run(g.parser.initStatements);
    g.Set(In, 0.25f);
    g.Set(Intensity, 0.5f);
    // Set beforehand so that has_tail(0) in "modulate" has something to clear.
    g.parser.flags = BModParser::kFlagHasTail;
    const float signals[] = {0.0f, 0.25f, 0.5f, 1.0f};
    float outs[4];
    {
        // The scope encloses only register access and Run. Results go into a fixed array and are
        // checked afterwards, because the test macros may allocate themselves.
        platform::RealtimeScope audio;
        for (int i = 0; i < 4; ++i) {
            g.Set(Signal, signals[i]);
            g.parser.Run(g.parser.modulateStatements);
            outs[i] = g.Get(Out);
        }
    }
    // For signal 0.5 the lookup gives 63.5 / 128 = 0.49609375; half of that plus 0.25 is
    // 0.498046875.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(outs[i], 0.25f + 0.5f * signals[i] * 127.0f / 128.0f, 1e-6f) << signals[i];
    EXPECT_EQ(g.parser.flags & BModParser::kFlagHasTail, 0);
}

// ---------------------------------------------------------------------------------------------
// Builders given missing operands, and registers in table mode at compile time

struct NullRow {
    const char* name;
    // Returns void* so that builders of expressions and of statements fit in one table; only null
    // or not null matters.
    std::function<void*(Program&)> build;
    // Only the access to the table register reports. Builders that then receive null pass it on
    // silently, so nesting adds no messages, and two failed reads give two.
    int messages;
};

TEST(ModParserBuilders, MissingOperandsYieldNothingAndDiscardTheRest)
{
    // $c is in table mode when these compile.
    const NullRow rows[] = {
        {"read of a table register", [](Program& g) -> void* { return g.Reg(C); }, 1},
        {"assignment to a table register",
         [](Program& g) -> void* { return g.Assign(C, g.Bin(g.Reg(A), g.Num(1), '+')); }, 1},
        {"assignment of a missing expression", [](Program& g) -> void* { return g.Assign(A, g.Reg(C)); }, 1},
        {"missing right operand", [](Program& g) -> void* { return g.Bin(g.Bin(g.Reg(A), g.Reg(B), '*'), g.Reg(C), '+'); }, 1},
        {"missing left operand", [](Program& g) -> void* { return g.Bin(g.Reg(C), g.Un(g.Reg(A), 'a'), '<'); }, 1},
        {"missing operand of a function", [](Program& g) -> void* { return g.Un(g.Un(g.Reg(C), 'a'), '-'); }, 1},
        {"missing table argument", [](Program& g) -> void* { return g.Table(C, g.Reg(C)); }, 1},
        {"missing table index", [](Program& g) -> void* { return g.TableAssign(C, g.Reg(C), g.Reg(A)); }, 1},
        {"missing table value", [](Program& g) -> void* { return g.TableAssign(C, g.Num(1), g.Reg(C)); }, 1},
        {"missing has_tail argument", [](Program& g) -> void* { return ModPMakeHasTail(g.p(), g.Reg(C)); }, 1},
        {"missing condition",
         [](Program& g) -> void* {
             // The comparison is null because its left side is. The if builder must then discard
             // both branches, including each statement of the two-statement else list.
             return ModPMakeIfElse(g.p(), g.Bin(g.Reg(C), g.Num(1), '<'), g.Assign(A, g.Num(1)),
                                   g.Then(g.Assign(B, g.Reg(A)), g.MakeTable(B)));
         },
         1},
        {"both sides missing", [](Program& g) -> void* { return g.Bin(g.Reg(C), g.Reg(C), '&'); }, 2},
    };
    for (const NullRow& row : rows) {
        SCOPED_TRACE(row.name);
        Program g;
        // Runs before the capture and the node count, so that $c is in table mode and the
        // make_table node is part of the baseline.
        g.RunInit(g.MakeTable(C));
        const std::size_t listed = g.nodes.size();
        MessageCapture messages;
        EXPECT_EQ(row.build(g), nullptr);
        EXPECT_EQ(g.nodes.size(), listed) << "everything the builder received is discarded";
        // Stops the test on a wrong count, so the checks below do not examine the capture's
        // initial values.
        ASSERT_EQ(messages.texts.size(), std::size_t(row.messages));
        for (const std::string& text : messages.texts)
            EXPECT_EQ(text, kTableModeText);
        EXPECT_EQ(messages.lastIcon, OV::GP::Message::eIconCritical);
        EXPECT_EQ(messages.lastType, OV::GP::Message::eTypeOK);
        EXPECT_EQ(messages.lastButton, OV::GP::Message::eButtonNone);
    }
}

TEST(ModParserBuilders, AppendJoinsListsAndSkipsMissingSides)
{
    Program g;
    ModPStatement* first = g.Then(g.Assign(A, g.Num(1)), g.Assign(B, g.Num(2)));
    ModPStatement* second = g.Assign(C, g.Num(3));
    EXPECT_EQ(g.Then(nullptr, second), second);
    EXPECT_EQ(g.Then(first, nullptr), first);
    EXPECT_EQ(g.Then(nullptr, nullptr), nullptr);
    EXPECT_EQ(g.Then(first, second), first);
    // The lists are linked in place: $a's assignment leads to $b's and then to $c's, with no
    // wrapper node. The total stays at three assignments and three constants.
    EXPECT_EQ(first->next->next, second);
    EXPECT_EQ(g.nodes.size(), 6u) << "appending builds nothing new";
}

// ---------------------------------------------------------------------------------------------
// Errors and life cycle

TEST(ModParserLifeCycle, ParseErrorDiscardsEveryNodeOnceAndLeavesNoCallback)
{
    Program g;
    // A complete "init" (replacing an earlier one), a "modulate" with an if, then a dropped
    // statement and a stray expression when the error comes.
    ModPSetCallback(g.p(), g.Assign(A, g.Num(1)), 'i');
    ModPSetCallback(g.p(), g.Then(g.MakeTable(C), g.Assign(B, g.Un(g.Num(2), '-'))), 'i');
    ModPSetCallback(g.p(),
                    ModPMakeIfElse(g.p(), g.Bin(g.Reg(A), g.Num(0), '>'), g.Assign(Out, g.Reg(In)),
                                   g.Assign(Out, g.Table(C, g.Reg(Signal)))),
                    'm');
    // Puts $c into table mode while the parse is still open. The lookup in "modulate" was built
    // earlier and is unaffected, but the assignment to $c below is refused and produces the first
    // message.
    g.parser.Run(g.parser.initStatements);
    MessageCapture messages;
    (void)g.Assign(C, g.Num(4));
    (void)g.Bin(g.Reg(A), g.Num(3), '*');
    // Adds the "Error: " prefix itself, so callers pass the bare text.
    g.parser.ParseError("syntax error");
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[1], "Error: syntax error");
    EXPECT_EQ(messages.lastIcon, OV::GP::Message::eIconCritical);
    // ParseError has deleted the nodes, so the list must be empty, or the Program destructor would
    // delete them again.
    EXPECT_TRUE(g.nodes.empty());
    EXPECT_EQ(g.parser.initStatements, nullptr);
    EXPECT_EQ(g.parser.modulateStatements, nullptr);
    EXPECT_EQ(g.parser.noteStatements, nullptr);
    EXPECT_EQ(g.parser.releaseStatements, nullptr);
    // The table that "init" made stays the parser's, released by its destructor.
    EXPECT_NE(g.TableOf(C), nullptr);
}

TEST(ModParserLifeCycle, ParseErrorOfARecompileReleasesTheEarlierProgram)
{
    Program g;
    ModPSetCallback(g.p(), g.Assign(A, g.Num(1)), 'i');
    ModPSetCallback(g.p(), g.Assign(Out, g.Reg(In)), 'm');
    // Clears the node list, so the first program can now be reached only through its callbacks.
    g.EndParse();
    // Compiled again into the same parser: only "modulate" is redefined before the error.
    g.parser.parseNodes = &g.nodes;
    // Replaces a body that is no longer on the node list, so the builder has to release the old
    // chain through the callback itself.
    ModPSetCallback(g.p(), g.Assign(Out, g.Num(0)), 'm');
    ModPSetCallback(g.p(), g.Assign(A, g.Num(2)), 'n');
    MessageCapture messages;
    // At this point "init" still holds a chain from the first program that the list does not know,
    // while "modulate" and "note" hold listed nodes. The error must release both kinds, each
    // exactly once.
    g.parser.ParseError("memory exhausted");
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Error: memory exhausted"});
    EXPECT_TRUE(g.nodes.empty());
    EXPECT_EQ(g.parser.initStatements, nullptr);
    EXPECT_EQ(g.parser.noteStatements, nullptr);
}

// A voice's modulator is a byte copy of its template: it shares the chains and tables, keeps its
// own registers and flags, and is never destroyed.
TEST(ModParserLifeCycle, VoiceCopySharesTablesAndReleasesNothing)
{
    tessora::test::EnsureGlobalPool();
    const std::uint64_t before = BPoolMem::globalPoolMem->GetBytesInUse();
    {
        Program g;
        g.RunInit(g.Then(g.MakeTable(C), g.TableAssign(C, g.Num(64), g.Num(0.5f))));
        // on note: make_table($a), $b := ftable($c, $signal); on modulate: $out := $b
        ModPSetCallback(g.p(), g.Then(g.MakeTable(A), g.Assign(B, g.Table(C, g.Reg(Signal)))), 'n');
        ModPSetCallback(g.p(), g.Assign(Out, g.Reg(B)), 'm');
        // Closed before the copy is taken, so the copied bytes do not include a pointer to this
        // Program's node list.
        g.EndParse();
        // A second baseline, including the template's table, against which the copy's make_table
        // is measured.
        const std::uint64_t withTemplate = BPoolMem::globalPoolMem->GetBytesInUse();

        // Raw storage with the right alignment: no constructor runs for the copy, and no
        // destructor runs automatically at the end of the scope.
        alignas(BModParser) unsigned char storage[sizeof(BModParser)];
        std::memcpy(storage, &g.parser, sizeof(BModParser));
        BModParser* voice = std::launder(reinterpret_cast<BModParser*>(storage));
        // Nothing marks the copy explicitly; copying the bytes to another address is enough for
        // IsCopy to tell the two apart.
        EXPECT_TRUE(voice->IsCopy());
        EXPECT_FALSE(g.parser.IsCopy());
        // Cancels the lookup's scaling by 127, so the position is 64, the entry set to 0.5. The
        // tolerance below absorbs rounding that may land slightly beside it.
        voice->registers[Signal].value.f = 64.0f / 127.0f;
        // "note" has to run first, because it leaves the looked-up value in $b, which "modulate"
        // then copies to $out.
        voice->Run(voice->noteStatements);
        voice->Run(voice->modulateStatements);
        EXPECT_NEAR(voice->registers[Out].value.f, 0.5f, 1e-5f) << "the copy reads the template's table";
        EXPECT_EQ(voice->tableModeBits, 1u << C) << "make_table on a copy creates nothing";
        EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), withTemplate);
        EXPECT_EQ(g.Get(Out), 0.0f) << "the template's registers are its own";
        // Even a destroyed copy releases nothing of its template's.
        std::destroy_at(voice);

        // Runs after the copy was destroyed, so it also shows that the shared statements are still
        // alive.
        g.parser.Run(g.parser.noteStatements);
        EXPECT_EQ(g.parser.tableModeBits, (1u << C) | (1u << A)) << "the template itself may make tables";
    }
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before);
}

TEST(ModParserLifeCycle, FreshParserHasNoProgram)
{
    // Created without Program, whose constructor would call Reset, so these values come from the
    // parser's own construction.
    BModParser parser;
    EXPECT_EQ(parser.initStatements, nullptr);
    EXPECT_EQ(parser.modulateStatements, nullptr);
    EXPECT_EQ(parser.noteStatements, nullptr);
    EXPECT_EQ(parser.releaseStatements, nullptr);
    EXPECT_EQ(parser.tableModeBits, 0);
    EXPECT_EQ(parser.flags, 0);
    EXPECT_EQ(parser.lastTableInput, 0.0f);
    EXPECT_EQ(parser.parseNodes, nullptr);
    EXPECT_FALSE(parser.IsCopy());
}

} // namespace
