// Declarations: integer, real, string and array variables, constants and UI controls take effect
// while the script compiles. Sizes and initial values are evaluated at once (they must be
// constants), the variables go into the table through DeclareVar, and a control declaration
// leaves one statement (kind 4) that initialises the control when init runs. Every operand
// node a declaration consumes or refuses is destroyed here, since none of them joins a tree.
// [control, compiling]

#include "Engine/Script/BScriptParser.h"

#include "Engine/Script/ScriptBuiltinConstants.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::uint32_t kControlDeclaration = 4;
constexpr int kMaxFileSelectors = 3;

// Integer-family form codes.
constexpr int kDeclInteger = 105;
constexpr int kDeclPolyphonic = 112;
constexpr int kDeclConstant = 99;
constexpr int kDeclArray = 97;
constexpr int kDeclString = 115;
constexpr int kDeclStringArray = 83;
// Real-family form codes (99 as above).
constexpr int kDeclReal = 102;
// A form code has meaning only within its family: 97 is an array among the integer forms but
// selects kWaveTable as a control keyword, and 102 is a real here but selects kFileSelector there.
constexpr int kDeclRealArray = 65;

bool IsIntegerForm(int code) noexcept
{
    switch (code) {
    case kDeclInteger:
    case kDeclPolyphonic:
    case kDeclConstant:
    case kDeclArray:
    case kDeclString:
    case kDeclStringArray: return true;
    default: return false;
    }
}

// The control keyword's code to the internal control type; 0 for none.
int ControlTypeFromCode(int code) noexcept
{
    using namespace script_ui;
    switch (code) {
    case 98: return kButton;
    case 119: return kWaveForm;
    case 97: return kWaveTable;
    case 109: return kMenu;
    case 107: return kKnob;
    case 75: return kValueEdit;
    case 84: return kTable;
    case 83: return kSlider;
    case 87: return kSwitch;
    case 120: return kTextEdit;
    case 102: return kFileSelector;
    case 88: return kXY;
    case 68: return kMouseArea;
    case 112: return kPanel;
    case 80: return kLabel;
    case 76: return kLevelMeter;
    default: return 0;
    }
}

// An empty list counts as constant, so a declaration without initializers passes this test.
bool AllIntegerConstants(const MPrsExpression* list) noexcept
{
    for (const MPrsExpression* e = list; e != nullptr; e = e->next)
        if (e->kind != MPrsExpression::kConstant)
            return false;
    return true;
}

bool AllRealConstants(const MPrsRealExpr* list) noexcept
{
    for (const MPrsRealExpr* e = list; e != nullptr; e = e->next)
        if (e->kind != MPrsRealExpr::kConstant)
            return false;
    return true;
}

// Fills the cells from the constant initializers in order; cells past the last initializer
// take its value (the cells' initial value when there is none). Returns whether there were
// more initializers than cells.
template <class Cells, class Node, class Value>
bool FillCells(Cells& cells, const Node* initializers, Value (*valueOf)(const Node*)) noexcept
{
    const std::size_t size = cells.size();
    std::size_t n = 0;
    bool tooMany = false;
    Value last{};
    // Counting goes on past the last cell, which skips the padding loop below. Two cells with
    // initializers 1, 2, 3 get 1, 2 and the result is true.
    for (const Node* e = initializers; e != nullptr; e = e->next, ++n) {
        if (n < size) {
            last = valueOf(e);
            cells[n] = last;
        } else {
            tooMany = true;
        }
    }
    // Four cells with initializers 1, 2 end up as 1, 2, 2, 2. With no initializers, last is still
    // the value-initialised Value, so the cells become zero.
    for (; n < size; ++n)
        cells[n] = last;
    return tooMany;
}

// These two adapters let FillCells read either node type, whose constants sit in differently named
// fields.
int IntegerValue(const MPrsExpression* e) { return e->value; }
double RealValue(const MPrsRealExpr* e) { return e->constant; }

} // namespace

// ---- private helpers -------------------------------------------------------------------------

bool BScriptParser::declarationSize(MPrsExpression* sizeExpression, int& size)
{
    // A missing size is accepted and leaves 0, which is what scalar declarations rely on.
    size = 0;
    if (sizeExpression == nullptr)
        return true;
    if (sizeExpression->kind != MPrsExpression::kConstant) {
        Error("constant value expected for array size!");
        return false;
    }
    size = sizeExpression->value;
    // The node is destroyed only on success. On failure it still belongs to the caller, which
    // drops it with the initializers; after success the caller must not touch it again.
    dropNodes(sizeExpression);
    return true;
}

bool BScriptParser::declarableName(const char* name)
{
    const char* const shown = name != nullptr ? name : "";
    const int builtin = name != nullptr ? ClassifyBuiltinName(name) : -1;
    const int id = resolveStatementName(name);
    // A name is built in if it classifies as one of the built-in constants or if it resolves to an
    // id below kFirstUserVariableId. A negative id means the name is unknown and therefore free.
    if ((builtin >= 0 && builtin < kScriptNumBuiltinConstants) || (id >= 0 && id < kFirstUserVariableId)) {
        ReportName("built-in variable \"%s\" cannot be declared", shown);
        return false;
    }
    if (id >= kFirstUserVariableId) {
        ReportName("variable \"%s\" has been declared already", shown);
        return false;
    }
    return true;
}

void BScriptParser::warnTooManyInitializers()
{
    // The declaration's rule ends on its newline, so the scanner already counts the next line.
    char text[128];
    // Subtracting one gives the declaration's own line: with the scanner at 13 the message says
    // 12. snprintf cuts the text to the buffer and terminates it.
    std::snprintf(text, sizeof text, "SCRIPT WARNING: too many array initializers (will be ignored)! Line: %d, Program: %d",
                  GetCurrentLine() - 1, GetProgramIdx());
    Warning(text);
}

// ---- integer family ------------------------------------------------------------------------------

void BScriptParser::MakeStatementDecl(const char* name, int code, MPrsExpression* size, MPrsExpression* initializers)
{
    // The checks run in order and each exit disposes of exactly the nodes still alive. Nodes given
    // to refuseStatement count as consumed, so no dropNodes follows it.
    if (!IsIntegerForm(code)) {
        dropNodes(size, initializers);
        return;
    }
    if (GetCurrentCallbackKind() != MPrsCallback::kInit) {
        refuseStatement("variables may only be declared inside an init callback!", size, initializers);
        return;
    }
    int cells = 0;
    if (!declarationSize(size, cells)) {
        dropNodes(size, initializers);
        return;
    }
    // From here on the size node is already gone, so the remaining exits deal with the
    // initializers alone.
    if (!AllIntegerConstants(initializers)) {
        refuseStatement("constant value(s) expected for variable initializer(s)!", initializers);
        return;
    }
    if (!declarableName(name)) {
        dropNodes(initializers);
        return;
    }

    // Scalars use just the first initializer, or 0 without one. For the array forms the same
    // DeclareVar argument carries the number of cells instead.
    const int first = initializers != nullptr ? initializers->value : 0;
    switch (code) {
    case kDeclInteger: DeclareVar(name, script_var::kInteger, first, false); break;
    case kDeclPolyphonic: DeclareVar(name, script_var::kPolyphonic, first, false); break;
    case kDeclConstant: DeclareVar(name, script_var::kIntegerConstant, first, false); break;
    case kDeclString: DeclareVar(name, script_var::kString, 0, false); break;
    case kDeclStringArray: DeclareVar(name, script_var::kStringArray, cells, false); break;
    case kDeclArray: {
        const int id = DeclareVar(name, script_var::kIntegerArray, cells, false);
        VariableBase* variable = GetVariable(id);
        // The lookup may fail or yield another kind of variable, so the kind is tested before the
        // static_cast; a wrong cast would write through a foreign layout.
        if (variable != nullptr && variable->kind == script_var::kIntegerArray) {
            ClearExpressionListTails();
            if (FillCells(static_cast<VariableArray*>(variable)->cells, initializers, &IntegerValue))
                warnTooManyInitializers();
        }
        break;
    }
    default: break;
    }
    // The values have been copied into the variable by now, so the nodes can go.
    dropNodes(initializers);
}

// ---- real family ---------------------------------------------------------------------------------

void BScriptParser::MakeStatementRealDecl(const char* name, int code, MPrsExpression* size, MPrsRealExpr* initializers)
{
    // Form 99 is shared with the integer family; the initializer type of this method is what makes
    // it a real constant here.
    if (code != kDeclReal && code != kDeclConstant && code != kDeclRealArray) {
        dropNodes(size, initializers);
        return;
    }
    if (GetCurrentCallbackKind() != MPrsCallback::kInit) {
        refuseStatement("variables may only be declared inside an init callback!", size, initializers);
        return;
    }
    int cells = 0;
    if (!declarationSize(size, cells)) {
        dropNodes(size, initializers);
        return;
    }
    // The test runs before anything is declared, so a refused initializer leaves no half-made
    // variable in the table.
    if (!AllRealConstants(initializers)) {
        refuseStatement("constant value(s) expected for variable initializer(s)!", initializers);
        return;
    }
    if (!declarableName(name)) {
        dropNodes(initializers);
        return;
    }

    // The size matters only for arrays. A scalar real ignores the evaluated cell count.
    if (code == kDeclRealArray) {
        const int id = DeclareVar(name, script_var::kRealArray, cells, false);
        VariableBase* variable = GetVariable(id);
        if (variable != nullptr && variable->kind == script_var::kRealArray) {
            ClearExpressionListTails();
            if (FillCells(static_cast<VariableRealArray*>(variable)->cells, initializers, &RealValue))
                warnTooManyInitializers();
        }
    } else if (initializers != nullptr) {
        // DeclareVar is given 0 and the real value is stored in the variable afterwards, once its
        // kind is confirmed. Only the first initializer is used.
        const int id = DeclareVar(name, code == kDeclConstant ? script_var::kRealConstant : script_var::kReal, 0, false);
        VariableBase* variable = GetVariable(id);
        if (variable != nullptr && (variable->kind == script_var::kReal || variable->kind == script_var::kRealConstant))
            static_cast<VariableReal*>(variable)->value = initializers->constant;
    } else {
        // A constant without a value would stay 0.0 for good: it is declared a plain real.
        DeclareVar(name, script_var::kReal, 0, false);
    }
    dropNodes(initializers);
}

// ---- UI controls ---------------------------------------------------------------------------------

MPrsStatement* BScriptParser::MakeStatementUIControlDecl(const char* name, MPrsExpression* size, int code,
                                                         MPrsExpression* a1, MPrsExpression* a2, MPrsExpression* a3)
{
    // Returns the statement that init will run, or null when nothing was declared. On each null
    // return the operands are destroyed here; a3 is dropped separately because refuseStatement is
    // handed three nodes already.
    if (GetCurrentCallbackKind() != MPrsCallback::kInit) {
        refuseStatement("UI controls may only be declared inside an init callback!", size, a1, a2);
        dropNodes(a3);
        return nullptr;
    }
    // A name needs at least two characters. The order of the tests matters: name[1] is read only
    // when name[0] is not the terminator. Such a name is dropped without a message.
    if (name == nullptr || name[0] == '\0' || name[1] == '\0') {
        dropNodes(size, a1, a2);
        dropNodes(a3);
        return nullptr;
    }
    // The size is read at compile time; it joins no tree, whatever its kind.
    const int cells = size != nullptr ? EvalExpression(size) : 0;
    // Unlike variable declarations, which insist on a constant node, a control's size goes through
    // EvalExpression. Later exits have only a1 to a3 left to release.
    dropNodes(size);

    const int type = ControlTypeFromCode(code);
    // The count covers selectors already in the list, so with three present the fourth is refused.
    // This has to happen before createControlPointer, or the extra control would exist despite the
    // error.
    if (type == script_ui::kFileSelector && getNumControls(script_ui::kFileSelector) >= kMaxFileSelectors) {
        refuseStatement("Only up to three ui_file_selector control are allowed per script!", a1, a2, a3);
        return nullptr;
    }
    // An unknown keyword code is dropped silently, before any control is created.
    if (type == 0) {
        dropNodes(a1, a2, a3);
        return nullptr;
    }
    const UIControl* control = createControlPointer(name, type, cells);
    if (control == nullptr) {
        dropNodes(a1, a2, a3);
        return nullptr;
    }
    // The statement finds its control again through varId. The arguments are attached unevaluated,
    // since they are needed only when init runs.
    MPrsStatement* statement = newStatement(kControlDeclaration);
    statement->varId = control->variableId;
    // Ownership of the three arguments passes to the statement here, so they must not be dropped
    // on this path. Any of them may be null.
    statement->op1 = a1;
    statement->op2 = a2;
    statement->op3 = a3;
    return statement;
}

// ---- grammar entry points ------------------------------------------------------------------------

MPrsStatement* MPrsMakeStatementDecl(BScriptParser* parser, int code, char* name, MPrsExpression* size,
                                     MPrsExpression* initializers)
{
    // A syntax-only read declares nothing, so the variable table stays as it was.
    if (!parser->IsSyntaxOnly())
        parser->MakeStatementDecl(name, code, size, initializers);
    // The name is released on both paths, and only after the parser method has finished reading
    // it.
    MPrsReleaseName(parser, name);
    // Variables take effect during compilation, so there is no statement to add to the callback.
    return nullptr;
}

MPrsStatement* MPrsMakeStatementRealDecl(BScriptParser* parser, int code, char* name, MPrsExpression* size,
                                         MPrsRealExpr* initializers)
{
    // Same sequence as the integer entry point: declare unless only checking syntax, then release
    // the name, then return no statement.
    if (!parser->IsSyntaxOnly())
        parser->MakeStatementRealDecl(name, code, size, initializers);
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementUIControlDecl(BScriptParser* parser, int code, char* name, MPrsExpression* size,
                                              MPrsExpression* a1, MPrsExpression* a2, MPrsExpression* a3)
{
    // A null result covers both a syntax-only read and a refused declaration, so the grammar
    // cannot tell them apart by the return value.
    MPrsStatement* statement =
        parser->IsSyntaxOnly() ? nullptr : parser->MakeStatementUIControlDecl(name, size, code, a1, a2, a3);
    // The statement refers to its control by id and not by name, so releasing the name does not
    // affect it.
    MPrsReleaseName(parser, name);
    return statement;
}
