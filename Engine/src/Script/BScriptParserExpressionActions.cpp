// The grammar entry points of expressions: most forward to the expression builders of the
// parser (which fold constants and build nothing in syntax-only mode) and then release the
// names or free the literals they were handed; the built-ins of zones, groups, engine
// parameters and statements used as values build their nodes here. [control, compiling]

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"

namespace {

using P = BScriptParser;

// Creates an integer node stamped with the current source line and hands it to the parser at once.
// Callers set the operands afterwards, so AppendNode sees only the kind and the line. There is no
// test for syntax-only mode here: each caller must make it first.
MPrsExpression* NewExpr(P& p, unsigned kind)
{
    auto* e = new MPrsExpression;
    e->kind = kind;
    e->line = static_cast<std::uint32_t>(p.GetCurrentLine());
    p.AppendNode(e);
    return e;
}

// A string expression of `kind` with integer operands 1 to 4.
MPrsStringExpr* NewStringExpr(P& p, unsigned kind, MPrsExpression* e1, MPrsExpression* e2, MPrsExpression* e3,
                              MPrsExpression* e4)
{
    // The mode is tested here, unlike in NewExpr, so callers can forward their operands without a
    // check and simply pass on the null.
    if (p.IsSyntaxOnly())
        return nullptr;
    auto* e = new MPrsStringExpr;
    e->kind = kind;
    e->line = static_cast<std::uint32_t>(p.GetCurrentLine());
    e->op1 = e1;
    e->op2 = e2;
    e->op3 = e3;
    e->op4 = e4;
    // The node is handed over with its operands already in place, and operands a kind does not use
    // are passed as null.
    p.AppendNode(e);
    return e;
}

} // namespace

// ---- literals and names -----------------------------------------------------------------------

MPrsExpression* MPrsMakeFromIntVal(BScriptParser* parser, std::int32_t value)
{
    return parser->MakeFromIntVal(value);
}

MPrsRealExpr* MPrsMakeFromRealVal(BScriptParser* parser, double value)
{
    return parser->MakeFromRealVal(value);
}

// Builds a variable reference from a name and an optional subscript. Any non-zero reference value
// counts as true.
MPrsExpression* MPrsMakeFromID(BScriptParser* parser, char* name, MPrsExpression* index, int reference)
{
    MPrsExpression* e = parser->MakeFromID(name, index, reference != 0);
    // The name is released only after the builder has read it, and also when the builder returned
    // null. The caller must not use the pointer afterwards. The other entry points that take a
    // name follow the same order.
    MPrsReleaseName(parser, name);
    return e;
}

MPrsRealExpr* MPrsMakeFromRealID(BScriptParser* parser, char* name, MPrsExpression* index)
{
    MPrsRealExpr* e = parser->MakeFromRealID(name, index);
    MPrsReleaseName(parser, name);
    return e;
}

MPrsStringExpr* MPrsMakeStringExprFromID(BScriptParser* parser, char* name, MPrsExpression* index)
{
    MPrsStringExpr* e = parser->MakeStringExprFromID(name, index);
    MPrsReleaseName(parser, name);
    return e;
}

// ---- operators and conversions ----------------------------------------------------------------

MPrsExpression* MPrsMakeBinary(BScriptParser* parser, int code, MPrsExpression* left, MPrsExpression* right)
{
    return parser->MakeBinary(code, left, right);
}

MPrsExpression* MPrsMakeUnary(BScriptParser* parser, int code, MPrsExpression* operand)
{
    return parser->MakeUnary(code, operand);
}

MPrsExpression* MPrsMakeTernary(BScriptParser* parser, int code, MPrsExpression* first, MPrsExpression* second,
                                MPrsExpression* third)
{
    return parser->MakeTernary(code, first, second, third);
}

MPrsRealExpr* MPrsMakeRealBinary(BScriptParser* parser, int code, MPrsRealExpr* left, MPrsRealExpr* right)
{
    return parser->MakeRealBinary(code, left, right);
}

MPrsRealExpr* MPrsMakeRealUnary(BScriptParser* parser, int code, MPrsRealExpr* operand)
{
    return parser->MakeRealUnary(code, operand);
}

// Takes two real operands but returns an integer node, so the result can be used where a number or
// a condition is expected. In such nodes the evaluator reads its real operands from real1 and
// real2.
MPrsExpression* MPrsMakeRealToIntBinary(BScriptParser* parser, int code, MPrsRealExpr* left, MPrsRealExpr* right)
{
    return parser->MakeRealToIntBinary(code, left, right);
}

// Carries an integer tree into a real one. The evaluator's plain conversion node, kRealFromInt,
// keeps that integer tree in its index field.
MPrsRealExpr* MPrsMakeIntToReal(BScriptParser* parser, int code, MPrsExpression* operand)
{
    return parser->MakeIntToReal(code, operand);
}

MPrsExpression* MPrsMakeRealToInt(BScriptParser* parser, int code, MPrsRealExpr* operand)
{
    return parser->MakeRealToInt(code, operand);
}

// The name denotes the array to search and value is the expression to look for; the name is
// released once the node is built.
MPrsExpression* MPrsMakeSearch(BScriptParser* parser, char* name, MPrsExpression* value)
{
    MPrsExpression* e = parser->MakeSearch(name, value);
    MPrsReleaseName(parser, name);
    return e;
}

MPrsExpression* MPrsMakeArraySize(BScriptParser* parser, char* name)
{
    MPrsExpression* e = parser->MakeArraySize(name);
    MPrsReleaseName(parser, name);
    return e;
}

MPrsExpression* MPrsMakeSliceInfo(BScriptParser* parser, int code, MPrsExpression* first, MPrsExpression* second)
{
    return parser->MakeSliceInfo(code, first, second);
}

MPrsExpression* MPrsMakeTransform(BScriptParser* parser, int code, MPrsExpression* operand)
{
    return parser->MakeTransform(code, operand);
}

// ---- built-ins used as values -----------------------------------------------------------------

MPrsExpression* MPrsMakeZoneInfo(BScriptParser* parser, int code, MPrsExpression* operand)
{
    // Only code 48 builds a node. Syntax-only mode and other codes give null, which EvalExpression
    // reads as 0 when it turns up as an operand.
    if (parser->IsSyntaxOnly() || code != 48) // get_sample_length
        return nullptr;
    MPrsExpression* e = NewExpr(*parser, P::kExprSampleLength);
    e->left = operand;
    return e;
}

MPrsExpression* MPrsMakeFindGroup(BScriptParser* parser, MPrsStringExpr* name)
{
    if (parser->IsSyntaxOnly())
        return nullptr;
    MPrsExpression* e = NewExpr(*parser, P::kExprFindGroup);
    // The group name is stored as an expression and not resolved here, because its text may depend
    // on variables that have values only at run time.
    e->str = name;
    return e;
}

MPrsExpression* MPrsMakeFindModOrTarget(BScriptParser* parser, MPrsExpression* group, MPrsExpression* mod,
                                        MPrsStringExpr* name)
{
    if (parser->IsSyntaxOnly())
        return nullptr;
    MPrsExpression* e = NewExpr(*parser, P::kExprFindModOrTarget);
    // The group goes to the left operand, the modulator to the right one and the name to the
    // string operand. Code that reads this kind must use the same layout.
    e->left = group;
    e->right = mod;
    e->str = name;
    return e;
}

// Wraps a statement so that it can stand inside an expression. When the node is evaluated,
// EvalExpression runs the statement and takes the value it wrote into the result slot.
MPrsExpression* MPrsMakeFunctionCall(BScriptParser* parser, MPrsStatement* statement)
{
    if (parser->IsSyntaxOnly())
        return nullptr;
    // A refused built-in still gives the expression, so the enclosing one is built; it reads 0.
    MPrsExpression* e = NewExpr(*parser, P::kExprStatement);
    e->statement = statement;
    return e;
}

MPrsExpression* MPrsMakeExpressionGetId(BScriptParser* parser, char* name)
{
    MPrsExpression* e = parser->MakeExpressionGetId(name);
    MPrsReleaseName(parser, name);
    return e;
}

MPrsExpression* MPrsMakeArrayEqual(BScriptParser* parser, char* first, char* second)
{
    // The node must be built before either name is released, since the builder reads both. At run
    // time the comparison works on two variable ids and no longer needs the names.
    MPrsExpression* e = parser->MakeArrayEqual(first, second);
    MPrsReleaseName(parser, first);
    MPrsReleaseName(parser, second);
    return e;
}

// ---- string expressions -----------------------------------------------------------------------

MPrsStringExpr* MPrsMakeStringExpr(BScriptParser* parser, int code, char* literal, MPrsExpression* integer,
                                   MPrsRealExpr* real, MPrsStringExpr* left, MPrsStringExpr* right)
{
    MPrsStringExpr* e = parser->MakeStringExpr(code, literal, integer, real, left, right);
    // The literal is freed after the builder has used it, and through its own function: literals
    // and names are given back in different ways and must not be swapped.
    MPrsFreeLiteral(literal);
    return e;
}

MPrsStringExpr* MPrsMakeStringExprGEPD(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                       MPrsExpression* e3, MPrsExpression* e4)
{
    return NewStringExpr(*parser, P::kStrEngineParDisp, e1, e2, e3, e4);
}

// Takes the same four operands as the variant above and differs only in the node kind. Both kinds
// reach AppendEngineParDisp, which receives the whole node and so can tell them apart.
MPrsStringExpr* MPrsMakeStringExprGEPD_M(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                         MPrsExpression* e3, MPrsExpression* e4)
{
    return NewStringExpr(*parser, P::kStrEngineParDispM, e1, e2, e3, e4);
}

MPrsStringExpr* MPrsMakeStatementGetStringExpr2(BScriptParser* parser, int code, MPrsExpression* first,
                                                MPrsExpression* second)
{
    return parser->MakeStatementGetStringExpr2(code, first, second);
}

MPrsStringExpr* MPrsMakeStatementGetStringExpr3(BScriptParser* parser, int code, MPrsExpression* e1,
                                                MPrsExpression* e2, MPrsExpression* e3)
{
    // Any code other than 99 is refused with null, which the string evaluator treats as no text.
    if (code != 99) // get_control_par_str_arr
        return nullptr;
    // This kind has three operands, so the fourth is passed as null. In syntax-only mode the
    // helper returns null instead of a node.
    return NewStringExpr(*parser, P::kStrControlParStrArr, e1, e2, e3, nullptr);
}
