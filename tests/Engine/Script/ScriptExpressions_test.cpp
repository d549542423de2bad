// The expression builders: node kinds, operands, constant folding and the compile messages.

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptVariables.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

using P = BScriptParser;

// Each test runs on its own fixture object, so it starts with a new parser whose error count and
// declared names owe nothing to other tests. The builders return raw pointers that the tests
// normally drop: the parser's node list keeps track of the nodes, and a test deletes one itself
// only to check that list.
class ScriptExpressions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With false the builders create nodes; after BeginParse(true) the same calls return null,
        // as UnknownCodesAndSyntaxOnlyBuildNothing shows.
        parser.BeginParse(false);
        parser.SetCurrentCallbackKind(MPrsCallback::kInit);
        parser.SetCurrentLine(7);
    }
    // Every node built here is still in the node list: free them as a failed parse does.
    void TearDown() override { parser.DiscardParse(); }

    // Gives a new node on each call. A builder that folds destroys its operands, so pass a fresh
    // node to each one and don't read it after the fold.
    MPrsExpression* Int(int v) { return parser.MakeFromIntVal(v); }
    MPrsRealExpr* Real(double v) { return parser.MakeFromRealVal(v); }
    // Returns the variable's id, which a variable node later carries in its value or varId. The
    // meaning of value depends on kind: with kind 28 it is the constant itself, so "$LIMIT"
    // declared with 12 folds to 12.
    int Declare(const char* name, int kind, int value) { return parser.DeclareVar(name, kind, value, true); }

    BScriptParser parser{nullptr};
};

// One row of the folding table. The rows are filled by position, so the order of the fields
// matters: the operation's code, its left operand a, its right operand b, then what the fold must
// give.
struct FoldCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    int code;
    int a;
    int b;
    unsigned kind; // the folded node's kind
    // For comparisons this is the truth value, 1 or 0.
    int value;
};

// Combines the fixture with a parameter, so SetUp and TearDown also run around each row of the
// table.
class ScriptExpressionsFold : public ScriptExpressions, public ::testing::WithParamInterface<FoldCase> {};

// The edge rows fix results that plain C++ leaves undefined or that are easy to get wrong. 65536 *
// 65536 is 2^32, which wraps to 0 in 32 bits; shifting 1 left by 32 gives 0; shifting -8 right by
// 40 gives -1, the sign filling every bit; a negative count reverses the shift, so 3 shifted right
// by -2 is 3 shifted left by 2, which is 12.
TEST_P(ScriptExpressionsFold, TwoConstantsBecomeOneConstant)
{
    const FoldCase& c = GetParam();
    MPrsExpression* e = parser.MakeBinary(c.code, Int(c.a), Int(c.b));
    // An assertion rather than an expectation, because the next lines dereference the pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, c.kind);
    EXPECT_EQ(e->value, c.value);
    // The operands are destroyed by the fold, so a child pointer left here would dangle.
    EXPECT_EQ(e->left, nullptr);
    EXPECT_EQ(e->right, nullptr);
    EXPECT_EQ(e->line, 7u);
}

// Integer division and mod never trap: by 0 they give 0, INT_MIN / -1 wraps to INT_MIN.
INSTANTIATE_TEST_SUITE_P(
    Operators, ScriptExpressionsFold,
    ::testing::Values(FoldCase{"add", 43, 2, 3, P::kExprConstant, 5},
                      FoldCase{"add_wraps", 43, INT_MAX, 1, P::kExprConstant, INT_MIN},
                      FoldCase{"sub", 45, 10, 2, P::kExprConstant, 8},
                      FoldCase{"mul", 42, 6, 7, P::kExprConstant, 42},
                      FoldCase{"mul_wraps", 42, 65536, 65536, P::kExprConstant, 0},
                      FoldCase{"div_truncates", 47, -7, 2, P::kExprConstant, -3},
                      FoldCase{"div_by_zero", 47, 7, 0, P::kExprConstant, 0},
                      FoldCase{"div_int_min_by_minus_one", 47, INT_MIN, -1, P::kExprConstant, INT_MIN},
                      FoldCase{"mod_sign_of_dividend", 109, -7, 3, P::kExprConstant, -1},
                      FoldCase{"mod_by_zero", 109, 7, 0, P::kExprConstant, 0},
                      FoldCase{"mod_int_min_by_minus_one", 109, INT_MIN, -1, P::kExprConstant, 0},
                      FoldCase{"bit_and", 97, 12, 10, P::kExprConstant, 8},
                      FoldCase{"bit_or", 111, 12, 10, P::kExprConstant, 14},
                      FoldCase{"sh_left", 76, 1, 31, P::kExprConstant, INT_MIN},
                      FoldCase{"sh_left_32", 76, 1, 32, P::kExprConstant, 0},
                      FoldCase{"sh_right_keeps_sign", 82, -8, 1, P::kExprConstant, -4},
                      FoldCase{"sh_right_40", 82, -8, 40, P::kExprConstant, -1},
                      FoldCase{"sh_right_negative_count", 82, 3, -2, P::kExprConstant, 12},
                      FoldCase{"less", 60, 1, 2, P::kExprBoolConstant, 1},
                      FoldCase{"greater", 62, 1, 2, P::kExprBoolConstant, 0},
                      FoldCase{"less_equal", 108, 2, 2, P::kExprBoolConstant, 1},
                      FoldCase{"greater_equal", 103, 1, 2, P::kExprBoolConstant, 0},
                      FoldCase{"equal", 61, 3, 3, P::kExprBoolConstant, 1},
                      FoldCase{"not_equal", 35, 3, 3, P::kExprBoolConstant, 0}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptExpressions, LeftAssociativeChainsFoldStepByStep)
{
    // 10 - 2 - 3 as the grammar reduces it: (10 - 2) - 3.
    MPrsExpression* e = parser.MakeBinary(45, parser.MakeBinary(45, Int(10), Int(2)), Int(3));
    EXPECT_EQ(e->kind, P::kExprConstant);
    // 10 - 2 is 8 and 8 - 3 is 5. Grouping from the right, 10 - (2 - 3), would give 11. The inner
    // call has already returned a constant, which is what lets the outer one fold.
    EXPECT_EQ(e->value, 5);
    // (2 * 3) mod 4
    e = parser.MakeBinary(109, parser.MakeBinary(42, Int(2), Int(3)), Int(4));
    // 6 mod 4 is 2, while 2 * (3 mod 4) would be 6, so the value also proves the grouping.
    EXPECT_EQ(e->value, 2);
}

// A random value folded at compile time would be the same on each run. These nodes must therefore
// survive even when both operands are constants.
TEST_F(ScriptExpressions, OperatorsThatDependOnTheRunAreNotFolded)
{
    const struct {
        int code;
        unsigned kind;
    } cases[] = {{114, P::kExprRandom}, {84, P::kExprChangeTimeWithPitch}};
    for (const auto& c : cases) {
        MPrsExpression* e = parser.MakeBinary(c.code, Int(1), Int(2));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, c.kind);
        ASSERT_NE(e->left, nullptr);
        // The operands stay as children in the order they were passed, 1 on the left and 2 on the
        // right.
        EXPECT_EQ(e->left->value, 1);
        EXPECT_EQ(e->right->value, 2);
    }
    MPrsExpression* status = parser.MakeUnary(101, Int(5)); // event_status
    EXPECT_EQ(status->kind, P::kExprEventStatus);
    EXPECT_NE(status->left, nullptr);
}

// Codes have a meaning only within one builder: 109 is mod in MakeBinary but msb here, and 45 is
// subtraction there but negation here. For msb, 0x3F80 shifted right by 7 is 127; for lsb, the low
// 7 bits of 0x3FFF are 127.
TEST_F(ScriptExpressions, UnaryOperatorsOnConstantsFold)
{
    const struct {
        int code;
        int operand;
        int value;
    } cases[] = {
        {45, 5, -5},                     // unary minus, so that "case -1" has a constant bound
        {45, INT_MIN, INT_MIN},          // wraps
        {110, 0, -1},                    // .not. is bitwise
        {110, 0x0F0F0F0F, ~0x0F0F0F0F},  //
        {65, -9, 9},                     // abs
        {108, 0x3FFF, 127},              // lsb
        {109, 0x3F80, 127},              // msb
        {66, 2, INT_MIN | 2},            // by_marks: a negative address carrying the mask
    };
    for (const auto& c : cases) {
        MPrsExpression* e = parser.MakeUnary(c.code, Int(c.operand));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, P::kExprConstant) << c.code;
        // The code is printed on failure to tell which row broke, since the whole table runs in a
        // single test. Rows that share a code, such as the two for 110, need the printed values as
        // well.
        EXPECT_EQ(e->value, c.value) << c.code;
    }
}

TEST_F(ScriptExpressions, BooleanOperatorsFoldOnlyOnBooleanConstants)
{
    // 1 < 2 folds to a boolean constant 1, and the negation then folds that to 0. The result has
    // the boolean kind, unlike .not., which works on bits and gives an integer constant.
    MPrsExpression* notLess = parser.MakeUnary(33, parser.MakeBinary(60, Int(1), Int(2)));
    EXPECT_EQ(notLess->kind, P::kExprBoolConstant);
    EXPECT_EQ(notLess->value, 0);

    MPrsExpression* both = parser.MakeBinary(38, parser.MakeBinary(60, Int(1), Int(2)),
                                             parser.MakeBinary(61, Int(3), Int(3)));
    EXPECT_EQ(both->kind, P::kExprBoolConstant);
    EXPECT_EQ(both->value, 1);

    const int x = Declare("$x", 0, 0);
    // The right side, 3 = 4, folds on its own to a boolean constant, but the left side reads $x
    // and has no value until the script runs. One such operand is enough to keep the whole node.
    MPrsExpression* withVariable =
        parser.MakeBinary(124, parser.MakeBinary(60, parser.MakeFromID("$x", nullptr, false), Int(2)),
                          parser.MakeBinary(61, Int(3), Int(4)));
    EXPECT_EQ(withVariable->kind, P::kExprOr);
    ASSERT_NE(withVariable->left, nullptr);
    EXPECT_EQ(withVariable->left->kind, P::kExprLess);
    // The variable node stores the id of $x in value, not the variable's content.
    EXPECT_EQ(withVariable->left->left->value, x);

    // The bounds are taken as given and not swapped: 4 is not at least 5, so the result is 0.
    // Reordering them to 3..5 would have made it 1.
    MPrsExpression* range = parser.MakeTernary(114, Int(4), Int(5), Int(3));
    EXPECT_EQ(range->kind, P::kExprBoolConstant);
    EXPECT_EQ(range->value, 0);
    // With a variable as the tested value the node stays, and the upper bound goes into third
    // because left and right are already taken.
    MPrsExpression* range2 = parser.MakeTernary(114, parser.MakeFromID("$x", nullptr, false), Int(3), Int(5));
    EXPECT_EQ(range2->kind, P::kExprInRange);
    EXPECT_NE(range2->third, nullptr);
}

TEST_F(ScriptExpressions, NamesClassifyAsBuiltInConstantsVariablesOrUserNames)
{
    MPrsExpression* mark28 = parser.MakeFromID("$MARK_28", nullptr, false);
    EXPECT_EQ(mark28->kind, P::kExprConstant);
    // The mark's number is the bit position: 2 to the power 28 is 268435456, and $MARK_1 below is
    // 2 to the power 1.
    EXPECT_EQ(mark28->value, 268435456);
    EXPECT_EQ(parser.MakeFromID("$MARK_1", nullptr, false)->value, 2);
    EXPECT_EQ(parser.MakeFromID("$SAMPLER_MODE", nullptr, false)->kind, P::kExprConstant);

    // Built-in variables are references by index; %CC_TOUCHED is variable 1.
    MPrsExpression* touched = parser.MakeFromID("%CC_TOUCHED", Int(64), false);
    EXPECT_EQ(touched->kind, P::kExprVariable);
    EXPECT_EQ(touched->value, 1);
    ASSERT_NE(touched->left, nullptr);
    EXPECT_EQ(touched->left->value, 64);

    // Built-in names are case-sensitive: "$Mark_1" is a user name.
    EXPECT_EQ(parser.GetNumErrors(), 0);
    // This must come before the declaration of $Mark_1 below, otherwise the name would resolve and
    // no message would appear.
    MPrsExpression* undeclared = parser.MakeFromID("$Mark_1", Int(1), false);
    EXPECT_EQ(undeclared->kind, P::kExprConstant);
    EXPECT_EQ(undeclared->value, 0);
    EXPECT_EQ(parser.GetErrorText(), "ERROR (line 7): variable \"$Mark_1\" was not declared");

    const int id = Declare("$Mark_1", 0, 0);
    // User names, unlike built-in ones, match regardless of case: $mark_1 finds the id declared as
    // $Mark_1.
    MPrsExpression* user = parser.MakeFromID("$mark_1", nullptr, false);
    EXPECT_EQ(user->kind, P::kExprVariable);
    EXPECT_EQ(user->value, id);
}

// A failed lookup still returns a node of the right type, so the enclosing expression can be built
// and later errors in the same script can be reported too.
TEST_F(ScriptExpressions, UndeclaredNamesReportAndBuildAPlaceholder)
{
    MPrsExpression* integer = parser.MakeFromID("$nothing", Int(2), false);
    EXPECT_EQ(integer->kind, P::kExprConstant);
    EXPECT_EQ(integer->value, 0);
    // The exact comparison shows that the text holds one message, the latest, while the count
    // checked at the end of the test adds up over the three failures.
    EXPECT_EQ(parser.GetErrorText(), "ERROR (line 7): variable \"$nothing\" was not declared");

    MPrsRealExpr* real = parser.MakeFromRealID("?nothing", Int(2));
    EXPECT_EQ(real->kind, P::kRealConstant);
    EXPECT_EQ(real->constant, 0.0);
    EXPECT_EQ(parser.GetErrorText(), "ERROR (line 7): variable \"?nothing\" was not declared");

    MPrsStringExpr* text = parser.MakeStringExprFromID("@nothing", nullptr);
    EXPECT_EQ(text->kind, P::kStrLiteral);
    EXPECT_STREQ(text->text, "");
    EXPECT_EQ(parser.GetErrorText(), "ERROR (line 7): variable \"@nothing\" was not declared");
    EXPECT_EQ(parser.GetNumErrors(), 3);
}

// A fold destroys the operands it consumed, index expressions of constants included: freeing
// the result leaves the node list of the parse empty (no leaked or doubly owned nodes).
TEST_F(ScriptExpressions, FoldingLeavesOnlyTheResultInTheNodeList)
{
    Declare("$LIMIT", 28, 12);
    parser.DeclareVar("~HALF", 29, 0, true);
    // Deleting a node takes it out of the parser's list, so an empty list afterwards proves that
    // nothing else was left behind. The checks depend on each other: one leaked node would make
    // the later ones fail as well.
    const auto freedAlone = [&](MPrsObject* node) {
        EXPECT_FALSE(parser.IsNodeListEmpty());
        delete node;
        return parser.IsNodeListEmpty();
    };
    // Computes -5 + 12 = 7. Five nodes are built on the way besides the result: the 5, the -5, the
    // index 0, the 12 that $LIMIT folds to, and none of them may outlive the sum.
    MPrsExpression* sum = parser.MakeBinary(43, parser.MakeUnary(45, Int(5)), parser.MakeFromID("$LIMIT", Int(0), false));
    EXPECT_EQ(sum->value, 7);
    EXPECT_TRUE(freedAlone(sum));
    EXPECT_TRUE(freedAlone(parser.MakeFromID("$MARK_1", Int(3), false)));
    EXPECT_TRUE(freedAlone(parser.MakeFromRealID("~OV_MATH_PI", Int(1))));
    EXPECT_TRUE(freedAlone(parser.MakeFromRealID("~HALF", Int(1))));
    EXPECT_TRUE(freedAlone(parser.MakeTernary(114, Int(1), Int(2), Int(3))));
    // Three levels of folding in one expression: the two comparisons, the "and" over them, then
    // the negation. The intermediate boolean constants must go as well as the integers.
    EXPECT_TRUE(freedAlone(parser.MakeUnary(33, parser.MakeBinary(38, parser.MakeBinary(60, Int(1), Int(2)),
                                                                   parser.MakeBinary(61, Int(1), Int(2))))));
    EXPECT_TRUE(freedAlone(parser.MakeIntToReal(97, parser.MakeBinary(42, Int(3), Int(4)))));
    EXPECT_TRUE(freedAlone(parser.MakeRealToInt(97, Real(2.5))));
}

TEST_F(ScriptExpressions, DeclaredConstantsFold)
{
    Declare("$LIMIT", 28, 12);
    MPrsExpression* limit = parser.MakeFromID("$LIMIT", nullptr, false);
    EXPECT_EQ(limit->kind, P::kExprConstant);
    EXPECT_EQ(limit->value, 12);
    // The addition folds and destroys limit, so that pointer must not be read after this line.
    EXPECT_EQ(parser.MakeBinary(43, limit, Int(1))->value, 13);

    const int realId = parser.DeclareVar("~GAIN", 29, 0, true);
    // Guards the cast below: the id has to belong to a variable declared by the script, not to a
    // built-in one or a failed declaration.
    ASSERT_GE(realId, P::kFirstUserVariableId);
    // DeclareVar takes an integer value, so a real constant gets its value here. It has to be set
    // before MakeFromRealID, which copies it into the new constant node.
    static_cast<P::VariableReal*>(parser.GetVariable(realId))->value = 0.25;
    MPrsRealExpr* gain = parser.MakeFromRealID("~GAIN", nullptr);
    EXPECT_EQ(gain->kind, P::kRealConstant);
    EXPECT_EQ(gain->constant, 0.25);
}

TEST_F(ScriptExpressions, RealNamesAndConversions)
{
    MPrsRealExpr* pi = parser.MakeFromRealID("~OV_MATH_PI", nullptr);
    EXPECT_EQ(pi->kind, P::kRealConstant);
    EXPECT_DOUBLE_EQ(pi->constant, 3.141592653589793);
    EXPECT_EQ(parser.MakeFromRealID("~OV_DETECT_RMS_INVALID", nullptr)->constant, 1000000.0);

    const int id = parser.DeclareVar("?levels", 5, 4, true);
    MPrsRealExpr* element = parser.MakeFromRealID("?levels", Int(2));
    // Real variable nodes keep the id in varId and the index expression in index, where integer
    // ones use value and left.
    EXPECT_EQ(element->kind, P::kRealVariable);
    EXPECT_EQ(element->varId, id);
    ASSERT_NE(element->index, nullptr);

    // int_to_real of a constant is exact; real_to_int of a finite constant truncates.
    MPrsRealExpr* five = parser.MakeIntToReal(97, Int(5));
    EXPECT_EQ(five->kind, P::kRealConstant);
    EXPECT_EQ(five->constant, 5.0);
    // Truncation goes towards zero: -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ(parser.MakeRealToInt(97, Real(-2.9))->value, -2);
    // A finite value outside the integer range is clamped, not wrapped: 1e20 becomes INT_MAX.
    EXPECT_EQ(parser.MakeRealToInt(97, Real(1e20))->value, INT_MAX);
    // A non-finite constant keeps its node, so its warning still comes when it runs.
    EXPECT_EQ(parser.MakeRealToInt(97, Real(INFINITY))->kind, P::kExprRealToInt);
}

TEST_F(ScriptExpressions, RealArithmeticIsNotFolded)
{
    // (0.0 / 0.0) + 1.0 must warn at run time once per node: the nodes stay.
    MPrsRealExpr* sum = parser.MakeRealBinary(43, parser.MakeRealBinary(47, Real(0.0), Real(0.0)), Real(1.0));
    EXPECT_EQ(sum->kind, P::kRealAdd);
    ASSERT_NE(sum->left, nullptr);
    EXPECT_EQ(sum->left->kind, P::kRealDiv);

    const struct {
        int code;
        unsigned kind;
    } unary[] = {{45, P::kRealNegate}, {65, P::kRealAbs},  {66, P::kRealAcos}, {67, P::kRealAsin},
                 {68, P::kRealAtan},   {69, P::kRealCeil}, {70, P::kRealFloor}, {71, P::kRealRound},
                 {72, P::kRealTan},    {115, P::kRealSqrt}, {108, P::kRealLog}, {101, P::kRealExp},
                 {105, P::kRealSin},   {99, P::kRealCos}};
    // 0.5 is within the domain of each function in the table, acos, asin, log and sqrt included.
    // Just the kind is checked, since nothing is evaluated here.
    for (const auto& c : unary)
        EXPECT_EQ(parser.MakeRealUnary(c.code, Real(0.5))->kind, c.kind) << c.code;
    EXPECT_EQ(parser.MakeRealBinary(112, Real(2.0), Real(3.0))->kind, P::kRealPow);

    const struct {
        int code;
        unsigned kind;
    } compare[] = {{60, P::kExprRealLess},         {62, P::kExprRealGreater}, {108, P::kExprRealLessEqual},
                   {103, P::kExprRealGreaterEqual}, {61, P::kExprRealEqual},   {35, P::kExprRealNotEqual}};
    // The codes are those of the integer comparisons, but the kinds differ and the operands sit in
    // real1 and real2. The result is an integer expression node, so it can serve as a condition.
    for (const auto& c : compare) {
        MPrsExpression* e = parser.MakeRealToIntBinary(c.code, Real(1.0), Real(2.0));
        EXPECT_EQ(e->kind, c.kind) << c.code;
        EXPECT_NE(e->real1, nullptr);
        EXPECT_NE(e->real2, nullptr);
    }
}

TEST_F(ScriptExpressions, ArrayFunctionsCheckTheirArray)
{
    const int array = Declare("%notes", 4, 6);
    // The array is declared in lower case and looked up in upper case; the search node must still
    // carry its id.
    MPrsExpression* search = parser.MakeSearch("%NOTES", Int(60));
    EXPECT_EQ(search->kind, P::kExprSearch);
    EXPECT_EQ(search->value, array);
    EXPECT_EQ(parser.MakeArraySize("%notes")->kind, P::kExprArraySize);

    Declare("$single", 0, 0);
    // $single exists but is not an array, so it gets the same message and constant placeholder as
    // a missing name would.
    MPrsExpression* refused = parser.MakeSearch("$single", Int(1));
    EXPECT_EQ(refused->kind, P::kExprConstant);
    EXPECT_EQ(parser.GetErrorText(), "ERROR (line 7): variable \"$single\" was not declared or is not an integer array");
    EXPECT_EQ(parser.MakeArraySize("%missing")->kind, P::kExprConstant);
    EXPECT_EQ(parser.GetErrorText(), "ERROR (line 7): variable \"%missing\" was not declared or is not an array");

    // Reading %GROUPS_AFFECTED tells the note callbacks to compute the affected groups.
    EXPECT_FALSE(parser.UsesAffectedGroups());
    EXPECT_EQ(parser.MakeArraySize("%GROUPS_AFFECTED")->value, 7);
    EXPECT_TRUE(parser.UsesAffectedGroups());
}

TEST_F(ScriptExpressions, BuiltInFunctionsGetTheirKinds)
{
    const struct {
        int code;
        unsigned kind;
    } slices[] = {{110, P::kExprNumSlices},          {122, P::kExprNumSlicesZone},
                  {48, P::kExprSliceStart},          {108, P::kExprSliceLength},
                  {115, P::kExprSliceIdxLoopStart},  {101, P::kExprSliceIdxLoopEnd},
                  {99, P::kExprSliceLoopCount},      {49, P::kExprZoneSliceStart},
                  {109, P::kExprZoneSliceLength},    {116, P::kExprZoneSliceIdxLoopStart},
                  {102, P::kExprZoneSliceIdxLoopEnd}, {100, P::kExprZoneSliceLoopCount}};
    // The same numbers recur in the tables of this test with other meanings: 115 is a slice's loop
    // start here and a slot conversion in the next table. A code must therefore go to the builder
    // it belongs to.
    for (const auto& c : slices)
        EXPECT_EQ(parser.MakeSliceInfo(c.code, Int(0), Int(1))->kind, c.kind) << c.code;
    const struct {
        int code;
        unsigned kind;
    } transforms[] = {{116, P::kExprTicksToMs},
                      {109, P::kExprMsToTicks},
                      {103, P::kExprGuiIdxToSlotIdx},
                      {115, P::kExprSlotIdxToGuiIdx}};
    for (const auto& c : transforms)
        EXPECT_EQ(parser.MakeTransform(c.code, Int(0))->kind, c.kind) << c.code;

    const struct {
        int code;
        unsigned kind;
    } texts[] = {{103, P::kStrGroupName}, {79, P::kStrOutputChannelName}, {107, P::kStrKeyName},
                 {114, P::kStrKeyRangeName}, {102, P::kStrFolder}, {101, P::kStrFromInt}};
    for (const auto& c : texts) {
        // Just the integer operand is supplied, and it must arrive in op1.
        MPrsStringExpr* e = parser.MakeStringExpr(c.code, nullptr, Int(1), nullptr, nullptr, nullptr);
        EXPECT_EQ(e->kind, c.kind) << c.code;
        EXPECT_NE(e->op1, nullptr);
    }
    const struct {
        int code;
        unsigned kind;
    } texts2[] = {{99, P::kStrControlParStr}, {98, P::kStrMenuItemStr}, {97, P::kStrFileSelectorName},
                  {101, P::kStrSample}};
    for (const auto& c : texts2)
        EXPECT_EQ(parser.MakeStatementGetStringExpr2(c.code, Int(1), nullptr)->kind, c.kind) << c.code;
}

TEST_F(ScriptExpressions, UnknownCodesAndSyntaxOnlyBuildNothing)
{
    // One node can be passed to all these calls, even twice in the same one, because a builder
    // that doesn't know the code neither links nor destroys its operands.
    MPrsExpression* operand = Int(1);
    EXPECT_EQ(parser.MakeBinary(1, operand, operand), nullptr);
    EXPECT_EQ(parser.MakeUnary(1, operand), nullptr);
    EXPECT_EQ(parser.MakeTernary(1, operand, operand, operand), nullptr);
    EXPECT_EQ(parser.MakeRealUnary(1, nullptr), nullptr);
    EXPECT_EQ(parser.MakeSliceInfo(1, operand, nullptr), nullptr);
    EXPECT_EQ(parser.MakeStringExpr(1, "x", nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(operand->value, 1); // still there, in the node list

    // From here on the parser checks syntax only. Builders return null, so they must also accept
    // null operands: in MakeBinary(43, nullptr, nullptr) the nulls are what the inner builders
    // would have returned.
    parser.BeginParse(true);
    EXPECT_EQ(parser.MakeFromIntVal(3), nullptr);
    EXPECT_EQ(parser.MakeFromRealVal(3.0), nullptr);
    EXPECT_EQ(parser.MakeFromID("$MARK_1", nullptr, false), nullptr);
    // No lookup error may be reported in this mode, which the error count of 0 at the end
    // confirms.
    EXPECT_EQ(parser.MakeFromID("$undeclared", nullptr, false), nullptr);
    EXPECT_EQ(parser.MakeBinary(43, nullptr, nullptr), nullptr);
    EXPECT_EQ(parser.MakeStringExpr(115, "text", nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(parser.GetNumErrors(), 0);
}

TEST_F(ScriptExpressions, StringExpressionsKeepTheirOperands)
{
    MPrsStringExpr* literal = parser.MakeStringExpr(115, "level: ", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(literal->kind, P::kStrLiteral);
    EXPECT_STREQ(literal->text, "level: ");
    MPrsStringExpr* number = parser.MakeStringExpr(82, nullptr, nullptr, Real(0.5), nullptr, nullptr);
    EXPECT_EQ(number->kind, P::kStrFromReal);
    // The concatenation links the two existing nodes rather than copying them, so the pointers
    // themselves are compared.
    MPrsStringExpr* both = parser.MakeStringExpr(99, nullptr, nullptr, nullptr, literal, number);
    EXPECT_EQ(both->kind, P::kStrConcat);
    EXPECT_EQ(both->left, literal);
    EXPECT_EQ(both->right, number);

    // A literal keeps at most 320 characters.
    const std::string long400(400, 'a');
    EXPECT_EQ(std::string(parser.MakeStringExpr(115, long400.c_str(), nullptr, nullptr, nullptr, nullptr)->text),
              long400.substr(0, 320));
    // The boundary case: exactly 320 characters must come through whole, which an off-by-one in
    // the cut would break.
    const std::string exact320(320, 'b');
    EXPECT_EQ(std::string(parser.MakeStringExpr(115, exact320.c_str(), nullptr, nullptr, nullptr, nullptr)->text),
              exact320);

    const int id = Declare("!names", 7, 3);
    MPrsStringExpr* element = parser.MakeStringExprFromID("!names", Int(1));
    EXPECT_EQ(element->kind, P::kStrVariable);
    EXPECT_EQ(static_cast<int>(element->varId), id);
    // For a string array element the index expression is kept in op1, while left and right hold
    // the parts of a concatenation.
    EXPECT_NE(element->op1, nullptr);
}

} // namespace
