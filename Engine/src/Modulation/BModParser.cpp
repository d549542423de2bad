#include "Engine/Modulation/BModParser.h"

#include "Core/BMessage.h"
#include "Core/BPoolMem.h"
#include "Core/BString.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

// The parser object's life cycle and the builders that the grammar calls. Everything here runs
// while group templates are built ([control]); the evaluators live in BModParserEval.cpp.

namespace {

constexpr const char* kTableModeMessage = "the used register is in table mode and cannot be accessed directly";
constexpr std::size_t kTableBytes = sizeof(float) * BModParser::kTableEntries;
constexpr std::size_t kTableAlignment = 64;

bool ValidRegister(int reg) { return reg >= 0 && reg < BModParser::kNumRegisters; }

// Takes one object off the parse's list. Searched from the back: the objects that folding and
// error recovery discard are nearly always the newest.
void Forget(BModParser* parser, ModPObject* object)
{
    std::vector<ModPObject*>* nodes = parser->parseNodes;
    if (nodes == nullptr)
        return;
    auto it = std::find(nodes->rbegin(), nodes->rend(), object);
    if (it != nodes->rend())
        nodes->erase(std::next(it).base());
}

void ForgetTree(BModParser* parser, ModPExpression* expression)
{
    for (; expression != nullptr; expression = expression->right) {
        Forget(parser, expression);
        ForgetTree(parser, expression->left);
    }
}

void ForgetTree(BModParser* parser, ModPStatement* statements)
{
    for (ModPStatement* s = statements; s != nullptr; s = s->next) {
        Forget(parser, s);
        ForgetTree(parser, s->left);
        ForgetTree(parser, s->right);
        ForgetTree(parser, s->thenStatements);
        ForgetTree(parser, s->elseStatements);
    }
}

// Deletes what a builder received but does not keep, and takes it off the parse's list so that
// an error later in the parse does not release it again.
template <class T>
void Discard(BModParser* parser, T* tree)
{
    if (tree == nullptr)
        return;
    ForgetTree(parser, tree);
    delete tree;
}

bool IsConstant(const ModPExpression* expression) { return expression->evaluate == &ExpFuncStatic; }

// Evaluators whose value is a function of their operands alone (the invert functions read the
// invert flag, which the callers refresh from the slot before every run).
bool PureEvaluator(ModPEvaluate f)
{
    static constexpr ModPEvaluate kPure[] = {
        &ExpFuncStatic,      &ExpFuncIntensityInvert, &ExpFuncUMinus,       &ExpFuncUNeg,         &ExpFuncFCubic,
        &ExpFuncFCInvFlip,   &ExpFuncFCInvNeg,        &ExpFuncFRangeBi,     &ExpFuncFRangeUni,    &ExpFuncFAbs,
        &ExpFuncFconvU2NEnvA, &ExpFuncFconvN2UEnvA,   &ExpFuncFconvU2NEnvD, &ExpFuncFconvN2UEnvD, &ExpFuncPlus,
        &ExpFuncMinus,       &ExpFuncMult,            &ExpFuncDiv,          &ExpFuncLT,           &ExpFuncGT,
        &ExpFuncGTE,         &ExpFuncLTE,             &ExpFuncEQ,           &ExpFuncNEQ,          &ExpFuncLAND,
        &ExpFuncLOR};
    return std::find(std::begin(kPure), std::end(kPure), f) != std::end(kPure);
}

// Reads only $in, $signal and $intensity (never $out, the scratch registers or a table).
bool PureExpression(const ModPExpression* e)
{
    for (; e != nullptr; e = e->right) {
        if (e->evaluate == &ExpFuncRegVal) {
            const int reg = e->value.i;
            if (reg != BModParser::kRegIn && reg != BModParser::kRegSignal && reg != BModParser::kRegIntensity)
                return false;
        } else if (!PureEvaluator(e->evaluate)) {
            return false;
        }
        if (!PureExpression(e->left))
            return false;
    }
    return true;
}

// Assigns pure expressions to $out only, possibly under pure conditions; nothing else.
bool PureStatements(const ModPStatement* s)
{
    for (; s != nullptr; s = s->next) {
        if (s->evaluate == &StatFuncAssign) {
            if (s->value.i != BModParser::kRegOut || !PureExpression(s->left))
                return false;
        } else if (s->evaluate == &StatFuncIfElse) {
            if (!PureExpression(s->left) || !PureStatements(s->thenStatements) || !PureStatements(s->elseStatements))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

ModPExpression* NewExpression(BModParser* parser, ModPEvaluate evaluate, std::int32_t value,
                              ModPExpression* left = nullptr, ModPExpression* right = nullptr)
{
    auto* e = new ModPExpression;
    e->evaluate = evaluate;
    e->value.i = value;
    e->left = left;
    e->right = right;
    parser->Finalize(e);
    return e;
}

ModPExpression* NewConstant(BModParser* parser, ModPValue value)
{
    ModPExpression* e = NewExpression(parser, &ExpFuncStatic, 0);
    e->value = value;
    return e;
}

ModPStatement* NewStatement(BModParser* parser, ModPEvaluate evaluate, std::int32_t value,
                            ModPExpression* left = nullptr, ModPExpression* right = nullptr)
{
    auto* s = new ModPStatement;
    s->evaluate = evaluate;
    s->value.i = value;
    s->left = left;
    s->right = right;
    parser->Finalize(s);
    return s;
}

ModPEvaluate UnaryEvaluator(int code)
{
    switch (code) {
    case '!': return &ExpFuncUNeg;
    case '-': return &ExpFuncUMinus;
    case '1': return &ExpFuncFconvU2NEnvA;
    case '2': return &ExpFuncFconvN2UEnvA;
    case '3': return &ExpFuncFconvU2NEnvD;
    case '4': return &ExpFuncFconvN2UEnvD;
    case 'a': return &ExpFuncFAbs;
    case 'b': return &ExpFuncFRangeBi;
    case 'c': return &ExpFuncFCubic;
    case 'f': return &ExpFuncFCInvFlip;
    case 'n': return &ExpFuncFCInvNeg;
    case 'u': return &ExpFuncFRangeUni;
    default: return nullptr;
    }
}

ModPEvaluate BinaryEvaluator(int code)
{
    switch (code) {
    case '+': return &ExpFuncPlus;
    case '-': return &ExpFuncMinus;
    case '*': return &ExpFuncMult;
    case '/': return &ExpFuncDiv;
    case '<': return &ExpFuncLT;
    case '>': return &ExpFuncGT;
    case 'g': return &ExpFuncGTE;
    case 'l': return &ExpFuncLTE;
    case '=': return &ExpFuncEQ;
    case '#': return &ExpFuncNEQ;
    case '&': return &ExpFuncLAND;
    case '|': return &ExpFuncLOR;
    default: return nullptr;
    }
}

// Folds by running the evaluator itself over the constant operands, so that a folded constant
// is bit for bit what the program would compute at run time. The operators that fold do not
// read the parser's flags or registers.
ModPValue FoldWith(BModParser* parser, ModPEvaluate evaluate, ModPExpression* left, ModPExpression* right)
{
    ModPExpression node;
    node.left = left;
    node.right = right;
    const ModPValue v = evaluate(parser, &node);
    node.ClearReferences();
    return v;
}

ModPStatement** CallbackSlot(BModParser* parser, int code)
{
    switch (code) {
    case 'i': return &parser->initStatements;
    case 'm': return &parser->modulateStatements;
    case 'n': return &parser->noteStatements;
    case 'r': return &parser->releaseStatements;
    default: return nullptr;
    }
}

} // namespace

ModPExpression::~ModPExpression()
{
    delete left;
    delete right;
}

void ModPExpression::ClearReferences() noexcept
{
    left = nullptr;
    right = nullptr;
}

ModPStatement::~ModPStatement()
{
    delete left;
    delete right;
    delete thenStatements;
    delete elseStatements;
    // The rest of the list goes one statement at a time, so a long callback cannot exhaust the
    // stack through nested destructors.
    ModPStatement* s = next;
    while (s != nullptr) {
        ModPStatement* after = s->next;
        s->next = nullptr;
        delete s;
        s = after;
    }
}

void ModPStatement::ClearReferences() noexcept
{
    left = nullptr;
    right = nullptr;
    thenStatements = nullptr;
    elseStatements = nullptr;
    next = nullptr;
}

BModParser::~BModParser()
{
    if (IsCopy())
        return;
    delete initStatements;
    delete modulateStatements;
    delete noteStatements;
    delete releaseStatements;
    for (int reg = 0; reg < kNumRegisters; ++reg) {
        if (InTableMode(reg) && registers[reg].table != nullptr && BPoolMem::globalPoolMem != nullptr)
            BPoolMem::globalPoolMem->Free(registers[reg].table);
    }
}

void BModParser::Reset() noexcept
{
    lastRun = nullptr;
    for (int reg = 0; reg < kNumRegisters; ++reg) {
        if (!InTableMode(reg)) {
            registers[reg].raw = 0;
        } else if (float* table = registers[reg].table) {
            for (int i = 0; i < kTableEntries; ++i)
                table[i] = static_cast<float>(i) * 0.0078125f;
        }
    }
}

void BModParser::Finalize(ModPObject* object)
{
    if (parseNodes != nullptr && object != nullptr)
        parseNodes->push_back(object);
}

void BModParser::ParseError(const char* message)
{
    Error(message);
    // A callback whose first statement is not on the list was compiled by an earlier parse; it
    // is released here, since the callbacks are cleared. Lists of this parse are released below,
    // node by node.
    for (ModPStatement** slot : {&initStatements, &modulateStatements, &noteStatements, &releaseStatements}) {
        if (*slot != nullptr && (parseNodes == nullptr ||
                                 std::find(parseNodes->begin(), parseNodes->end(), *slot) == parseNodes->end()))
            delete *slot;
        *slot = nullptr;
    }
    lastRun = nullptr;
    modulatePure = false;
    if (parseNodes != nullptr) {
        for (ModPObject* object : *parseNodes) {
            object->ClearReferences();
            delete object;
        }
        parseNodes->clear();
    }
}

void BModParser::Error(const char* text)
{
    const std::string shown = std::string("Error: ") + (text != nullptr ? text : "");
    BMessage().Show(BString(shown.c_str()), BMessage::eIconCritical, OV::GP::Message::eTypeOK,
                    OV::GP::Message::eButtonNone);
}

ModPExpression* BModParser::MakeUnary(ModPExpression* operand, int code)
{
    if (operand == nullptr)
        return nullptr;
    const ModPEvaluate evaluate = UnaryEvaluator(code);
    if (evaluate == nullptr) {
        Discard(this, operand);
        return nullptr;
    }
    // "fcinv_flip" and "fcinv_neg" depend on the run-time invert flag and the others are rare on
    // constants, so only negation, "not" and "fcubic" fold.
    if (IsConstant(operand) && (code == '-' || code == '!' || code == 'c')) {
        const ModPValue v = FoldWith(this, evaluate, operand, nullptr);
        Discard(this, operand);
        return NewConstant(this, v);
    }
    return NewExpression(this, evaluate, -1, operand);
}

ModPExpression* BModParser::MakeBinary(ModPExpression* left, ModPExpression* right, int code)
{
    const ModPEvaluate evaluate = BinaryEvaluator(code);
    if (left == nullptr || right == nullptr || evaluate == nullptr) {
        Discard(this, left);
        Discard(this, right);
        return nullptr;
    }
    if (IsConstant(left) && IsConstant(right)) {
        const ModPValue v = FoldWith(this, evaluate, left, right);
        Discard(this, left);
        Discard(this, right);
        return NewConstant(this, v);
    }
    return NewExpression(this, evaluate, -1, left, right);
}

ModPValue StatFuncMakeTable(BModParser* parser, ModPObject* object) noexcept
{
    const int reg = object->value.i;
    ModPValue none;
    none.i = -1;
    // Already a table: it and its contents stay. A voice copy shares its template's tables and
    // never releases anything, so it makes none of its own. The callers write $in, $signal and
    // $intensity and read $out as plain floats, so those never become tables.
    if (parser->InTableMode(reg) || parser->IsCopy() || reg >= BModParser::kRegIn)
        return none;
    parser->tableModeBits = static_cast<std::uint8_t>(parser->tableModeBits | (1u << reg));
    // Without a pool block the register stays marked but holds no table: lookups give 0 and
    // table assignments do nothing.
    void* block = BPoolMem::globalPoolMem != nullptr ? BPoolMem::globalPoolMem->AllocAligned(kTableBytes, kTableAlignment)
                                                     : nullptr;
    parser->registers[reg].raw = 0;
    if (block != nullptr) {
        std::memset(block, 0, kTableBytes);
        parser->registers[reg].table = static_cast<float*>(block);
    }
    return none;
}

void ModPSetCallback(BModParser* parser, ModPStatement* list, int code)
{
    ModPStatement** slot = CallbackSlot(parser, code);
    if (slot == nullptr) {
        // No callback takes the list; it would otherwise be owned by no one.
        Discard(parser, list);
        return;
    }
    Discard(parser, *slot);
    *slot = list;
    // A new list may sit where a released one was: $out no longer stands for any run of it.
    parser->lastRun = nullptr;
    if (slot == &parser->modulateStatements)
        parser->modulatePure = PureStatements(list);
}

ModPExpression* ModPMakeFromValue(BModParser* parser, float value)
{
    ModPValue v;
    v.f = value;
    return NewConstant(parser, v);
}

ModPExpression* ModPMakeFromRegister(BModParser* parser, int reg)
{
    if (!ValidRegister(reg))
        return nullptr;
    if (parser->InTableMode(reg)) {
        BModParser::Error(kTableModeMessage);
        return nullptr;
    }
    return NewExpression(parser, &ExpFuncRegVal, reg);
}

ModPExpression* ModPMakeFromTable(BModParser* parser, int reg, ModPExpression* argument)
{
    if (argument == nullptr || !ValidRegister(reg)) {
        Discard(parser, argument);
        return nullptr;
    }
    return NewExpression(parser, &ExpFuncTableVal, reg, argument);
}

ModPExpression* ModPMakeFromVFunc(BModParser* parser, int code)
{
    if (code != 'i')
        return nullptr;
    return NewExpression(parser, &ExpFuncIntensityInvert, -1);
}

ModPExpression* ModPMakeUnary(BModParser* parser, ModPExpression* operand, int code)
{
    return parser->MakeUnary(operand, code);
}

ModPExpression* ModPMakeBinary(BModParser* parser, ModPExpression* left, ModPExpression* right, int code)
{
    return parser->MakeBinary(left, right, code);
}

ModPStatement* ModPMakeAssignment(BModParser* parser, int reg, ModPExpression* expression)
{
    if (!ValidRegister(reg)) {
        Discard(parser, expression);
        return nullptr;
    }
    if (parser->InTableMode(reg)) {
        BModParser::Error(kTableModeMessage);
        Discard(parser, expression);
        return nullptr;
    }
    if (expression == nullptr)
        return nullptr;
    return NewStatement(parser, &StatFuncAssign, reg, expression);
}

ModPStatement* ModPMakeTableAssignment(BModParser* parser, int reg, ModPExpression* index, ModPExpression* value)
{
    if (index == nullptr || value == nullptr || !ValidRegister(reg)) {
        Discard(parser, index);
        Discard(parser, value);
        return nullptr;
    }
    return NewStatement(parser, &StatFuncTableAssign, reg, index, value);
}

ModPStatement* ModPMakeTable(BModParser* parser, int reg)
{
    if (!ValidRegister(reg))
        return nullptr;
    return NewStatement(parser, &StatFuncMakeTable, reg);
}

ModPStatement* ModPMakeHasTail(BModParser* parser, ModPExpression* expression)
{
    if (expression == nullptr)
        return nullptr;
    return NewStatement(parser, &StatFuncSetHasTail, -1, expression);
}

ModPStatement* ModPMakeIfElse(BModParser* parser, ModPExpression* condition, ModPStatement* thenList,
                              ModPStatement* elseList)
{
    if (condition == nullptr) {
        Discard(parser, thenList);
        Discard(parser, elseList);
        return nullptr;
    }
    ModPStatement* s = NewStatement(parser, &StatFuncIfElse, -1, condition);
    s->thenStatements = thenList;
    s->elseStatements = elseList;
    return s;
}

ModPStatement* ModPAppendStatement(BModParser*, ModPStatement* first, ModPStatement* second)
{
    // No new object: both lists are on the parse's list already.
    if (first == nullptr)
        return second;
    if (second == nullptr)
        return first;
    ModPStatement* last = first;
    while (last->next != nullptr)
        last = last->next;
    last->next = second;
    return first;
}
