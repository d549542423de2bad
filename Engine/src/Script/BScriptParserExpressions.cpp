// The expression builders: the grammar actions of integer, boolean, real and string expressions
// make their nodes here. Each node gets the current compile line and joins the node list of the
// parse. Constants fold while the tree is built: a literal, a built-in constant, a declared
// constant and a pure operator applied to constants become one constant node, so that case
// bounds and constant declarations see their values. Real arithmetic is not folded: its
// non-finite results must still warn at run time, once for every node they pass through.
// [control, compiling]

#include "Engine/Script/BScriptParser.h"

#include "Engine/Script/ScriptBuiltinConstants.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/ScriptSymbolIDScanner.h"
#include "Engine/EngineCore/BEngine.h"
#include "ScriptExpressionOps.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The string arrays that num_elements also takes.
bool IsBuiltinStringArray(int index) noexcept { return index >= 56 && index <= 58; }

// Raw variable kind codes, compared with VariableBase::kind. MakeSearch and MakeArraySize both
// accept 16 beside the plain arrays.
constexpr int kControlTable = 16;
// Only MakeArraySize accepts this kind; MakeSearch reports an error for it.
constexpr int kControlXY = 21;

// Grammar form codes to node kinds; 0 for a code the builder does not know.
unsigned BinaryKind(int code) noexcept
{
    using P = BScriptParser;
    // A code has a meaning only within its own table: 108 is less-or-equal here, Lsb in UnaryKind,
    // the logarithm in RealUnaryKind and the slice length in SliceInfoKind. A grammar action must
    // therefore call the builder that goes with its code, since the wrong builder may accept the
    // number and make a different operator. The 0 for unknown codes works only as long as no real
    // node kind is 0.
    switch (code) {
    case 43: return P::kExprAdd;
    case 45: return P::kExprSub;
    case 42: return P::kExprMul;
    case 47: return P::kExprDiv;
    case 109: return P::kExprMod;
    case 97: return P::kExprBitAnd;
    case 111: return P::kExprBitOr;
    case 60: return P::kExprLess;
    case 62: return P::kExprGreater;
    case 108: return P::kExprLessEqual;
    case 103: return P::kExprGreaterEqual;
    case 61: return P::kExprEqual;
    case 35: return P::kExprNotEqual;
    case 38: return P::kExprAnd;
    case 124: return P::kExprOr;
    case 114: return P::kExprRandom;
    case 84: return P::kExprChangeTimeWithPitch;
    case 76: return P::kExprShiftLeft;
    case 82: return P::kExprShiftRight;
    default: return 0;
    }
}

unsigned UnaryKind(int code) noexcept
{
    using P = BScriptParser;
    // Code 45 is negation here and subtraction in BinaryKind, and 84 selects by_track here but
    // change_time_with_pitch there. What tells them apart is whether the grammar calls MakeUnary
    // or MakeBinary.
    switch (code) {
    case 33: return P::kExprNot;
    case 110: return P::kExprBitNot;
    case 45: return P::kExprNegate;
    case 101: return P::kExprEventStatus;
    case 66: return P::kExprByMarks;
    case 84: return P::kExprByTrack;
    case 65: return P::kExprAbs;
    case 108: return P::kExprLsb;
    case 109: return P::kExprMsb;
    default: return 0;
    }
}

unsigned RealBinaryKind(int code) noexcept
{
    using P = BScriptParser;
    switch (code) {
    case 43: return P::kRealAdd;
    case 45: return P::kRealSub;
    case 42: return P::kRealMul;
    case 47: return P::kRealDiv;
    case 112: return P::kRealPow;
    default: return 0;
    }
}

unsigned RealUnaryKind(int code) noexcept
{
    using P = BScriptParser;
    switch (code) {
    case 45: return P::kRealNegate;
    case 65: return P::kRealAbs;
    case 66: return P::kRealAcos;
    case 67: return P::kRealAsin;
    case 68: return P::kRealAtan;
    case 69: return P::kRealCeil;
    case 70: return P::kRealFloor;
    case 71: return P::kRealRound;
    case 72: return P::kRealTan;
    case 115: return P::kRealSqrt;
    case 108: return P::kRealLog;
    case 101: return P::kRealExp;
    case 105: return P::kRealSin;
    case 99: return P::kRealCos;
    default: return 0;
    }
}

unsigned RealCompareKind(int code) noexcept
{
    using P = BScriptParser;
    // The six codes are the same as for the integer comparisons in BinaryKind, but they map to
    // separate kinds because the operands are real trees, held in real1 and real2 instead of left
    // and right.
    switch (code) {
    case 60: return P::kExprRealLess;
    case 62: return P::kExprRealGreater;
    case 108: return P::kExprRealLessEqual;
    case 103: return P::kExprRealGreaterEqual;
    case 61: return P::kExprRealEqual;
    case 35: return P::kExprRealNotEqual;
    default: return 0;
    }
}

unsigned SliceInfoKind(int code) noexcept
{
    using P = BScriptParser;
    // The codes pair up: each query has a plain kind and a zone kind under a different code, for
    // example 48 and 49 for the slice start or 108 and 109 for the length. A new query needs an
    // entry for both forms if both exist in the grammar.
    switch (code) {
    case 110: return P::kExprNumSlices;
    case 122: return P::kExprNumSlicesZone;
    case 48: return P::kExprSliceStart;
    case 108: return P::kExprSliceLength;
    case 115: return P::kExprSliceIdxLoopStart;
    case 101: return P::kExprSliceIdxLoopEnd;
    case 99: return P::kExprSliceLoopCount;
    case 49: return P::kExprZoneSliceStart;
    case 109: return P::kExprZoneSliceLength;
    case 116: return P::kExprZoneSliceIdxLoopStart;
    case 102: return P::kExprZoneSliceIdxLoopEnd;
    case 100: return P::kExprZoneSliceLoopCount;
    default: return 0;
    }
}

unsigned TransformKind(int code) noexcept
{
    using P = BScriptParser;
    switch (code) {
    case 116: return P::kExprTicksToMs;
    case 109: return P::kExprMsToTicks;
    case 103: return P::kExprGuiIdxToSlotIdx;
    case 115: return P::kExprSlotIdxToGuiIdx;
    default: return 0;
    }
}

bool IsConstant(const MPrsExpression* e) noexcept { return e != nullptr && e->kind == BScriptParser::kExprConstant; }
bool IsBoolConstant(const MPrsExpression* e) noexcept { return e != nullptr && e->kind == BScriptParser::kExprBoolConstant; }
bool IsRealConstant(const MPrsRealExpr* e) noexcept { return e != nullptr && e->kind == BScriptParser::kRealConstant; }

// Pure binary integer operators on two constants; false for the ones that depend on run-time
// state (random, change_time_with_pitch) or are not integer-valued.
bool FoldBinary(unsigned kind, std::int32_t a, std::int32_t b, std::int32_t& out) noexcept
{
    using P = BScriptParser;
    namespace op = script_ops;
    // A false return leaves out untouched and means "not foldable here", not an error: MakeBinary
    // then tries FoldCompare and finally builds an ordinary node. The bitwise operators are
    // written directly because they cannot overflow; the arithmetic and the shifts go through
    // script_ops, since plain C++ leaves signed overflow and division by zero undefined.
    switch (kind) {
    case P::kExprAdd: out = op::Add(a, b); return true;
    case P::kExprSub: out = op::Sub(a, b); return true;
    case P::kExprMul: out = op::Mul(a, b); return true;
    case P::kExprDiv: out = op::Div(a, b); return true;
    case P::kExprMod: out = op::Mod(a, b); return true;
    case P::kExprBitAnd: out = a & b; return true;
    case P::kExprBitOr: out = a | b; return true;
    case P::kExprShiftLeft: out = op::ShiftLeft(a, b); return true;
    case P::kExprShiftRight: out = op::ShiftRight(a, b); return true;
    default: return false;
    }
}

bool FoldCompare(unsigned kind, std::int32_t a, std::int32_t b, bool& out) noexcept
{
    using P = BScriptParser;
    // Kept apart from FoldBinary because the result is a truth value: the caller wraps it in a
    // kExprBoolConstant, which the integer folds do not accept as an operand.
    switch (kind) {
    case P::kExprLess: out = a < b; return true;
    case P::kExprGreater: out = a > b; return true;
    case P::kExprLessEqual: out = a <= b; return true;
    case P::kExprGreaterEqual: out = a >= b; return true;
    case P::kExprEqual: out = a == b; return true;
    case P::kExprNotEqual: out = a != b; return true;
    default: return false;
    }
}

bool FoldUnary(unsigned kind, std::int32_t a, std::int32_t& out) noexcept
{
    using P = BScriptParser;
    namespace op = script_ops;
    // The logical not and event_status fall to the default. MakeUnary folds the not itself,
    // because its operand is a boolean constant, and event_status stays a node for run time.
    switch (kind) {
    case P::kExprNegate: out = op::Negate(a); return true;
    case P::kExprBitNot: out = ~a; return true;
    case P::kExprAbs: out = op::Abs(a); return true;
    case P::kExprLsb: out = op::Lsb(a); return true;
    case P::kExprMsb: out = op::Msb(a); return true;
    case P::kExprByMarks:
    // Both address forms fold to the same number for the same operand, so after folding the
    // constant no longer tells which of the two was written.
    case P::kExprByTrack: out = op::NegativeAddress(a); return true;
    default: return false;
    }
}

} // namespace

// ---- node creation -------------------------------------------------------------------------

MPrsExpression* BScriptParser::NewExpression(unsigned kind)
{
    // The line is the one current when the node is built. A folded constant therefore carries the
    // line at which the fold happened, not that of the operands it replaces.
    auto* e = new MPrsExpression;
    e->kind = kind;
    e->line = static_cast<std::uint32_t>(GetCurrentLine());
    AppendNode(e);
    return e;
}

MPrsExpression* BScriptParser::NewConstant(int kind, int value)
{
    // Serves both constant kinds, which share the value field. Keeping kExprConstant and
    // kExprBoolConstant distinct is what stops integer folding from taking a truth value as a
    // number.
    MPrsExpression* e = NewExpression(static_cast<unsigned>(kind));
    e->value = value;
    return e;
}

MPrsRealExpr* BScriptParser::NewRealExpression(unsigned kind)
{
    // Only the common fields are set here; the caller fills in those that belong to the kind, such
    // as constant, varId and index, or left and right.
    auto* e = new MPrsRealExpr;
    e->kind = kind;
    e->line = static_cast<std::uint32_t>(GetCurrentLine());
    AppendNode(e);
    return e;
}

MPrsStringExpr* BScriptParser::NewStringExpression(unsigned kind)
{
    auto* e = new MPrsStringExpr;
    e->kind = kind;
    e->line = static_cast<std::uint32_t>(GetCurrentLine());
    AppendNode(e);
    return e;
}

void BScriptParser::ReportName(const char* format, const char* name)
{
    // The format must hold exactly one %s. Names may themselves begin with a percent sign, which
    // does no harm because Error prints the finished text as an argument and not as a format. A
    // message longer than 319 characters is cut. The error is counted but parsing goes on, so
    // callers still have to return a usable node.
    char text[320];
    std::snprintf(text, sizeof text, format, name != nullptr ? name : "");
    Error(text);
}

namespace {

// The identifier of the built-in name that covers the whole name, else -1. Through the engine's
// identifier scanner; a parser without an engine (tools, tests) uses one of its own, which is
// safe as long as such parsers compile on one thread.
int ClassifyName(const BScriptParser& parser, const char* name)
{
    static ScriptSymbolIDScanner s_standalone;
    BEngine* engine = parser.GetEngine();
    ScriptSymbolIDScanner& scanner = engine != nullptr ? engine->GetScriptSymbolIDScanner() : s_standalone;
    // The name must not be null, as strlen reads it. The callers in this code look at the first
    // character before they get here.
    return scanner.Classify(name, std::strlen(name));
}

// A built-in variable index (0..59) or a user variable id; -1 when neither. Built-in variables
// are classified here as well, so that a parser without an engine (whose LookupVariable then
// sees user names only) finds them too.
int ResolveVariableName(BScriptParser& parser, const char* name)
{
    // A null name counts as unknown, which lets the array functions pass their argument on
    // unchecked and end in their normal error path.
    if (name == nullptr)
        return -1;
    const char prefix = name[0];
    // Only names with these three prefixes are tried as built-in variables; the others go straight
    // to the lookup of declared names.
    if (prefix == '$' || prefix == '%' || prefix == '!') {
        const int id = ClassifyName(parser, name);
        // The scanner numbers constants and variables in one sequence. Only the variable range is
        // taken, and it is shifted to start at 0: the scanner id kScriptFirstBuiltinVariableId + 3
        // becomes index 3. An id outside the range, such as that of a built-in constant, falls
        // through to the lookup.
        if (id >= kScriptFirstBuiltinVariableId && id < kScriptFirstBuiltinVariableId + kScriptNumBuiltinVariables)
            return id - kScriptFirstBuiltinVariableId;
    }
    return parser.LookupVariable(name);
}

} // namespace

int BScriptParser::ClassifyBuiltinName(const char* name) const
{
    return ClassifyName(*this, name);
}

// ---- literals and names --------------------------------------------------------------------

MPrsExpression* BScriptParser::MakeFromIntVal(int value)
{
    // In a syntax-only parse each Make function returns null before it looks at its operands.
    // These are then null as well, as they come from the same builders, so there is nothing to
    // release.
    if (IsSyntaxOnly())
        return nullptr;
    return NewConstant(kExprConstant, value);
}

MPrsRealExpr* BScriptParser::MakeFromRealVal(double value)
{
    if (IsSyntaxOnly())
        return nullptr;
    MPrsRealExpr* e = NewRealExpression(kRealConstant);
    e->constant = value;
    return e;
}

// Resolves a name in a fixed order: built-in constant, then variable, then the value of a declared
// constant. Only a true variable yields a kExprVariable node; the other outcomes give a plain
// constant that the operators above it can fold. The subscript is owned by this call, so each path
// that does not store it deletes it.
MPrsExpression* BScriptParser::MakeFromID(const char* name, MPrsExpression* index, bool reference)
{
    (void)reference;
    if (IsSyntaxOnly())
        return nullptr;
    // An empty name gives the constant 0 without reporting an error.
    if (name == nullptr || name[0] == '\0') {
        delete index;
        return NewConstant(kExprConstant, 0);
    }
    const char prefix = name[0];
    if (prefix == '$' || prefix == '%' || prefix == '!') {
        const int id = ClassifyBuiltinName(name);
        // The scanner id doubles as the index into the value table, so the order of the table has
        // to match the scanner's numbering.
        if (id >= 0 && id < kScriptNumBuiltinConstants) {
            delete index;
            return NewConstant(kExprConstant, kScriptBuiltinConstants[id]);
        }
    }
    const int id = ResolveVariableName(*this, name);
    if (id < 0) {
        // After the error a constant 0 stands in for the variable. The surrounding expression
        // still gets a valid operand, and the parse can go on to report later errors.
        ReportName("variable \"%s\" was not declared", name);
        delete index;
        return NewConstant(kExprConstant, 0);
    }
    // Ids from kFirstUserVariableId upwards are declared variables and lower ones are built-in
    // indices. A declared constant is replaced by the value it holds at this moment, so its
    // declaration must have stored that value before the first use is parsed.
    if (id >= kFirstUserVariableId) {
        if (VariableBase* variable = GetVariable(id);
            variable != nullptr && variable->kind == script_var::kIntegerConstant) {
            delete index;
            return NewConstant(kExprConstant, static_cast<Variable*>(variable)->value);
        }
    } else if (id == script_ops::kAffectedGroupsIndex) {
        // Merely naming this built-in array is enough to set the mark. MakeSearch and
        // MakeArraySize set it too, so a new way to refer to the array must do the same.
        MarkAffectedGroupsUsed();
    }
    MPrsExpression* e = NewExpression(kExprVariable);
    // For this kind, value holds the variable id and left the subscript, unlike an operator node,
    // where left is an operand.
    e->value = id;
    e->left = index;
    return e;
}

MPrsRealExpr* BScriptParser::MakeFromRealID(const char* name, MPrsExpression* index)
{
    if (IsSyntaxOnly())
        return nullptr;
    if (name != nullptr && name[0] == '~') {
        const int id = ClassifyBuiltinName(name);
        // Real constants are numbered from 0 just like the integer ones, so the same id can mean
        // either. The '~' test above is what makes it right to index the real table here.
        if (id >= 0 && id < kScriptNumBuiltinRealConstants) {
            delete index;
            MPrsRealExpr* e = NewRealExpression(kRealConstant);
            e->constant = kScriptBuiltinRealConstants[id];
            return e;
        }
    }
    const int id = ResolveVariableName(*this, name);
    if (id < 0) {
        ReportName("variable \"%s\" was not declared", name);
        delete index;
        return NewRealExpression(kRealConstant);
    }
    // A declared real constant becomes a literal node. This does not make operators on it fold,
    // but it lets MakeRealToInt convert it at once.
    if (VariableBase* variable = GetVariable(id); variable != nullptr && variable->kind == script_var::kRealConstant) {
        delete index;
        MPrsRealExpr* e = NewRealExpression(kRealConstant);
        e->constant = static_cast<VariableReal*>(variable)->value;
        return e;
    }
    MPrsRealExpr* e = NewRealExpression(kRealVariable);
    e->varId = id;
    e->index = index;
    return e;
}

MPrsStringExpr* BScriptParser::MakeStringExprFromID(const char* name, MPrsExpression* index)
{
    if (IsSyntaxOnly())
        return nullptr;
    const int id = ResolveVariableName(*this, name);
    if (id < 0) {
        ReportName("variable \"%s\" was not declared", name);
        delete index;
        return NewStringExpression(kStrLiteral);
    }
    MPrsStringExpr* e = NewStringExpression(kStrVariable);
    // The cast to unsigned is sound only after the test for a negative id above; -1 would
    // otherwise turn into a huge id.
    e->varId = static_cast<std::uint32_t>(id);
    e->op1 = index;
    return e;
}

// ---- integer and boolean operators ----------------------------------------------------------

MPrsExpression* BScriptParser::MakeBinary(int code, MPrsExpression* left, MPrsExpression* right)
{
    // Folding works from the leaves up, because the operands are already built: (2 + 3) * 4
    // arrives here first as 2 and 3, giving 5, and then as 5 and 4, giving 20. Constants are not
    // regrouped, so (x + 2) + 3 keeps both additions.
    if (IsSyntaxOnly())
        return nullptr;
    const unsigned kind = BinaryKind(code);
    if (kind == 0)
        return nullptr;
    if (IsConstant(left) && IsConstant(right)) {
        std::int32_t value = 0;
        bool holds = false;
        // The result is computed into a local before the operands are deleted, and the new
        // constant takes their place. For example, 2 + 3 gives an integer constant 5, while 2 < 3
        // fails this fold and becomes a boolean constant 1 in the next one.
        if (FoldBinary(kind, left->value, right->value, value)) {
            delete left;
            delete right;
            return NewConstant(kExprConstant, value);
        }
        if (FoldCompare(kind, left->value, right->value, holds)) {
            delete left;
            delete right;
            return NewConstant(kExprBoolConstant, holds ? 1 : 0);
        }
    }
    // Both sides must be boolean constants. A constant false on one side does not settle the
    // result here: "false and x" remains a node with both operands. Integer constants are not
    // folded by these operators either.
    if ((kind == kExprAnd || kind == kExprOr) && IsBoolConstant(left) && IsBoolConstant(right)) {
        const bool a = left->value > 0;
        const bool b = right->value > 0;
        delete left;
        delete right;
        return NewConstant(kExprBoolConstant, (kind == kExprAnd ? (a && b) : (a || b)) ? 1 : 0);
    }
    // Operators whose operands are not both constant end here, and so do random and
    // change_time_with_pitch even when they are, since no fold accepts them.
    MPrsExpression* e = NewExpression(kind);
    e->left = left;
    e->right = right;
    return e;
}

MPrsExpression* BScriptParser::MakeUnary(int code, MPrsExpression* operand)
{
    if (IsSyntaxOnly())
        return nullptr;
    const unsigned kind = UnaryKind(code);
    if (kind == 0)
        return nullptr;
    std::int32_t value = 0;
    // A negated literal becomes a single constant: 45 applied to 5 gives -5. That is how a
    // negative case bound is seen as a constant.
    if (IsConstant(operand) && FoldUnary(kind, operand->value, value)) {
        delete operand;
        return NewConstant(kExprConstant, value);
    }
    if (kind == kExprNot && IsBoolConstant(operand)) {
        // The truth value is read before the operand is deleted. Truth is "greater than 0", as in
        // the and/or fold.
        const bool holds = operand->value > 0;
        delete operand;
        return NewConstant(kExprBoolConstant, holds ? 0 : 1);
    }
    MPrsExpression* e = NewExpression(kind);
    e->left = operand;
    return e;
}

MPrsExpression* BScriptParser::MakeTernary(int code, MPrsExpression* first, MPrsExpression* second,
                                           MPrsExpression* third)
{
    if (IsSyntaxOnly())
        return nullptr;
    if (code != 114) // in_range
        return nullptr;
    if (IsConstant(first) && IsConstant(second) && IsConstant(third)) {
        // Both bounds are inclusive: 5 in 1..5 holds. The bounds are not swapped when reversed, so
        // 3 in 5..1 gives false, because 5 <= 3 fails.
        const bool holds = second->value <= first->value && first->value <= third->value;
        delete first;
        delete second;
        delete third;
        return NewConstant(kExprBoolConstant, holds ? 1 : 0);
    }
    MPrsExpression* e = NewExpression(kExprInRange);
    // The tested value goes to left, the lower bound to right and the upper bound to third, the
    // same order the fold above uses.
    e->left = first;
    e->right = second;
    e->third = third;
    return e;
}

// ---- real operators and conversions ---------------------------------------------------------

MPrsRealExpr* BScriptParser::MakeRealBinary(int code, MPrsRealExpr* left, MPrsRealExpr* right)
{
    if (IsSyntaxOnly())
        return nullptr;
    const unsigned kind = RealBinaryKind(code);
    if (kind == 0)
        return nullptr;
    // Two constant operands still make an operator node. As a result 1.0 + 2.0 is a kRealAdd node
    // and not a kRealConstant, and a conversion to integer applied to it is not folded either.
    MPrsRealExpr* e = NewRealExpression(kind);
    e->left = left;
    e->right = right;
    return e;
}

MPrsRealExpr* BScriptParser::MakeRealUnary(int code, MPrsRealExpr* operand)
{
    if (IsSyntaxOnly())
        return nullptr;
    const unsigned kind = RealUnaryKind(code);
    if (kind == 0)
        return nullptr;
    // This includes negation: 45 applied to 1.5 gives a kRealNegate node over the constant 1.5.
    // Code that looks for a real constant must expect that form.
    MPrsRealExpr* e = NewRealExpression(kind);
    e->left = operand;
    return e;
}

MPrsExpression* BScriptParser::MakeRealToIntBinary(int code, MPrsRealExpr* left, MPrsRealExpr* right)
{
    if (IsSyntaxOnly())
        return nullptr;
    const unsigned kind = RealCompareKind(code);
    if (kind == 0)
        return nullptr;
    // The result belongs to the integer and boolean tree although its operands are real. Comparing
    // two real constants is not folded, so an and/or above it stays a node as well.
    MPrsExpression* e = NewExpression(kind);
    e->real1 = left;
    e->real2 = right;
    return e;
}

MPrsRealExpr* BScriptParser::MakeIntToReal(int code, MPrsExpression* operand)
{
    if (IsSyntaxOnly())
        return nullptr;
    if (code != 97)
        return nullptr;
    if (IsConstant(operand)) {
        // A double holds every 32-bit integer exactly, so this fold loses nothing and cannot
        // produce a non-finite value.
        const double value = operand->value;
        delete operand;
        MPrsRealExpr* e = NewRealExpression(kRealConstant);
        e->constant = value;
        return e;
    }
    MPrsRealExpr* e = NewRealExpression(kRealFromInt);
    // The integer operand shares the index field, which holds the subscript in a kRealVariable
    // node. Whoever reads the field must check the kind first.
    e->index = operand;
    return e;
}

MPrsExpression* BScriptParser::MakeRealToInt(int code, MPrsRealExpr* operand)
{
    if (IsSyntaxOnly())
        return nullptr;
    if (code != 97)
        return nullptr;
    // A non-finite constant stays a node, so that its warning still comes at run time.
    if (IsRealConstant(operand) && std::isfinite(operand->constant)) {
        const std::int32_t value = script_ops::RealToInt(operand->constant);
        delete operand;
        return NewConstant(kExprConstant, value);
    }
    MPrsExpression* e = NewExpression(kExprRealToInt);
    e->real1 = operand;
    return e;
}

// ---- array functions ------------------------------------------------------------------------

MPrsExpression* BScriptParser::MakeSearch(const char* arrayName, MPrsExpression* value)
{
    if (IsSyntaxOnly())
        return nullptr;
    // An unknown name gives -1, which matches neither branch below and leaves accepted false.
    // Undeclared names and variables of the wrong type thus share one error message.
    const int id = ResolveVariableName(*this, arrayName);
    bool accepted = false;
    if (id >= kFirstUserVariableId) {
        const VariableBase* variable = GetVariable(id);
        accepted = variable != nullptr && (variable->kind == script_var::kIntegerArray || variable->kind == kControlTable);
    } else if (id >= 0) {
        // Built-in arrays have no kind to inspect in this check; whether one qualifies is decided
        // by its index alone.
        accepted = script_ops::IsBuiltinIntegerArray(id);
        if (id == script_ops::kAffectedGroupsIndex)
            MarkAffectedGroupsUsed();
    }
    if (!accepted) {
        ReportName("variable \"%s\" was not declared or is not an integer array", arrayName);
        delete value;
        return NewConstant(kExprConstant, 0);
    }
    MPrsExpression* e = NewExpression(kExprSearch);
    // value holds the array's id, not a number to search for; the searched expression is in left.
    e->value = id;
    e->left = value;
    return e;
}

MPrsExpression* BScriptParser::MakeArraySize(const char* arrayName)
{
    if (IsSyntaxOnly())
        return nullptr;
    const int id = ResolveVariableName(*this, arrayName);
    bool accepted = false;
    if (id >= kFirstUserVariableId) {
        const VariableBase* variable = GetVariable(id);
        // A wider choice than in MakeSearch: real arrays, string arrays and kind 21 have a size
        // too, though they cannot be searched for an integer.
        accepted = variable != nullptr
                   && (variable->kind == script_var::kIntegerArray || variable->kind == script_var::kRealArray
                       || variable->kind == script_var::kStringArray || variable->kind == kControlTable
                       || variable->kind == kControlXY);
    } else if (id >= 0) {
        // Indices 56 to 58 are accepted here only; MakeSearch rejects them unless
        // IsBuiltinIntegerArray takes them.
        accepted = script_ops::IsBuiltinIntegerArray(id) || IsBuiltinStringArray(id);
        if (id == script_ops::kAffectedGroupsIndex)
            MarkAffectedGroupsUsed();
    }
    if (!accepted) {
        ReportName("variable \"%s\" was not declared or is not an array", arrayName);
        return NewConstant(kExprConstant, 0);
    }
    // The size is not looked up here, so the result is no constant to the folds: the size of an
    // array plus 1 stays a kExprAdd node.
    MPrsExpression* e = NewExpression(kExprArraySize);
    e->value = id;
    return e;
}

MPrsExpression* BScriptParser::MakeSliceInfo(int code, MPrsExpression* first, MPrsExpression* second)
{
    if (IsSyntaxOnly())
        return nullptr;
    const unsigned kind = SliceInfoKind(code);
    if (kind == 0)
        return nullptr;
    // The operands are stored as they come, null included; neither their number nor their values
    // are checked here against the kind.
    MPrsExpression* e = NewExpression(kind);
    e->left = first;
    e->right = second;
    return e;
}

MPrsExpression* BScriptParser::MakeTransform(int code, MPrsExpression* operand)
{
    if (IsSyntaxOnly())
        return nullptr;
    const unsigned kind = TransformKind(code);
    if (kind == 0)
        return nullptr;
    // A constant operand is not folded: converting a literal gives a node and not a constant, so
    // it cannot take part in the integer folds above it.
    MPrsExpression* e = NewExpression(kind);
    e->left = operand;
    return e;
}

// ---- string expressions ---------------------------------------------------------------------

MPrsStringExpr* BScriptParser::MakeStringExpr(int code, const char* text, MPrsExpression* integer,
                                              MPrsRealExpr* real, MPrsStringExpr* left,
                                              MPrsStringExpr* right)
{
    if (IsSyntaxOnly())
        return nullptr;
    unsigned kind = 0;
    // The code is checked before the node is made, as in the other builders, so an unknown code
    // returns null without adding a node to the parse's list.
    switch (code) {
    case 115: kind = kStrLiteral; break;
    case 101: kind = kStrFromInt; break;
    case 82: kind = kStrFromReal; break;
    case 99: kind = kStrConcat; break;
    case 103: kind = kStrGroupName; break;
    case 79: kind = kStrOutputChannelName; break;
    case 107: kind = kStrKeyName; break;
    case 114: kind = kStrKeyRangeName; break;
    case 102: kind = kStrFolder; break;
    default: return nullptr;
    }
    MPrsStringExpr* e = NewStringExpression(kind);
    // One builder serves forms with different operands, and only the arguments that belong to the
    // kind are stored; the rest are ignored and not released. The default covers the kinds with a
    // single integer operand, so a new kind with other operands needs its own case or they are
    // silently dropped.
    switch (kind) {
    case kStrLiteral: e->SetText(text); break;
    case kStrFromReal: e->real = real; break;
    case kStrConcat:
        e->left = left;
        e->right = right;
        break;
    default: e->op1 = integer; break;
    }
    return e;
}

MPrsStringExpr* BScriptParser::MakeStatementGetStringExpr2(int code, MPrsExpression* first,
                                                           MPrsExpression* second)
{
    if (IsSyntaxOnly())
        return nullptr;
    unsigned kind = 0;
    // The codes overlap with those of MakeStringExpr: 99 is concatenation there and
    // kStrControlParStr here, and 101 is kStrFromInt there and kStrSample here.
    switch (code) {
    case 99: kind = kStrControlParStr; break;
    case 98: kind = kStrMenuItemStr; break;
    case 97: kind = kStrFileSelectorName; break;
    case 101: kind = kStrSample; break;
    default: return nullptr;
    }
    MPrsStringExpr* e = NewStringExpression(kind);
    // Both operands are integer expressions and are kept in call order; op1 and op2 must not be
    // swapped, as nothing in the node records which is which.
    e->op1 = first;
    e->op2 = second;
    return e;
}
