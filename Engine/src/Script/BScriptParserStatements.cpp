// The statement builders: assignments, control flow, case branches, the general statement
// builder with its form codes, and the compile-time statements message, set_script_title and
// disable_logging. Each builder decides the kind the interpreter dispatches on, places the
// operands and refuses, with a compile error, what the callback or the kind of script does not
// allow. [control, compiling]
//
// Operands a builder does not attach to a statement (a refused statement, a code it does not
// know, an operand the form has no slot for) are destroyed here: a successful parse only unlinks
// the node list, so an orphan left there would outlive the script.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/ScriptBuiltinConstants.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/VariableWatchingRegister.h"

#include <cstdint>
#include <cstdio>

namespace {

// Statement kinds built here besides those MPrsStatement names.
constexpr std::uint32_t kAssignInteger = 1;
constexpr std::uint32_t kAssignReal = 2;
constexpr std::uint32_t kAssignString = 3;
constexpr std::uint32_t kMessage = 64;
constexpr std::uint32_t kInc = 76;
constexpr std::uint32_t kDec = 77;
constexpr std::uint32_t kSort = 89;
constexpr std::uint32_t kGetEventIds = 90;
constexpr std::uint32_t kReadPersistentVar = 108;
constexpr std::uint32_t kSetScriptTitle = 115;

// Built-in variables that name controls, drag-and-drop items and user zones: not assignable.
constexpr int kFirstUnassignableBuiltin = 54;
constexpr int kLastUnassignableBuiltin = 60;

// How a form's two grammar expressions end up on the statement. MakeStatement destroys whatever
// the chosen value leaves out, so this also decides which expression survives.
enum class Operands {
    kNone,          // -
    kFirst,         // operand 1 = expression 1
    kBoth,          // operand 1 = expression 1, operand 2 = expression 2
    kSecondAsFirst, // operand 1 = expression 2
};

// One row maps a grammar code to the kind stored in the statement. Codes and kinds are separate
// number ranges that overlap: row {57, 80, kSecondAsFirst} turns code 57 into kind 80, while code
// 80 is a persistence mark that never reaches the table. Mixing the two up would still compile.
struct Form {
    int code;
    std::uint32_t kind;
    Operands operands;
};

// The forms of the general builder: statements, then the MIDI-file buffer. Codes 70 (call),
// 80 and 122 (persistence marks) and 118 (read_persistent_var) name a variable or function and
// are built apart.
constexpr Form kForms[] = {
    {39, 102, Operands::kFirst},         {45, 67, Operands::kFirst},          {46, 92, Operands::kBoth},
    {57, 80, Operands::kSecondAsFirst},  {59, 91, Operands::kNone},           {64, 65, Operands::kFirst},
    {68, 84, Operands::kBoth},           {78, 74, Operands::kBoth},           {81, 113, Operands::kFirst},
    {82, 97, Operands::kFirst},          {83, 83, Operands::kBoth},           {84, 82, Operands::kBoth},
    {85, 100, Operands::kFirst},         {86, 75, Operands::kBoth},           {87, 81, Operands::kSecondAsFirst},
    {88, 88, Operands::kFirst},          {90, 99, Operands::kBoth},           {92, 68, Operands::kFirst},
    {95, 101, Operands::kFirst},         {101, 69, Operands::kNone},          {107, 85, Operands::kBoth},
    {109, 103, Operands::kNone},         {110, 94, Operands::kBoth},          {111, 107, Operands::kFirst},
    {112, 98, Operands::kBoth},          {113, 112, Operands::kFirst},        {114, 93, Operands::kBoth},
    {115, 116, Operands::kNone},         {119, 79, Operands::kSecondAsFirst}, {121, 109, Operands::kFirst},
    {126, 66, Operands::kFirst},
    // MIDI-file buffer (75 mf_set_pos: the interpreter's kind 144, which the grammar passes 75 for)
    {48, 146, Operands::kFirst},         {49, 148, Operands::kFirst},         {50, 149, Operands::kNone},
    {51, 129, Operands::kNone},          {52, 130, Operands::kNone},          {53, 139, Operands::kFirst},
    {54, 143, Operands::kNone},          {55, 128, Operands::kBoth},          {56, 142, Operands::kBoth},
    {65, 131, Operands::kNone},          {66, 118, Operands::kFirst},         {67, 124, Operands::kNone},
    {71, 132, Operands::kNone},          {72, 126, Operands::kNone},          {73, 135, Operands::kFirst},
    {74, 136, Operands::kFirst},         {75, 144, Operands::kFirst},         {76, 133, Operands::kFirst},
    {77, 119, Operands::kFirst},         {89, 145, Operands::kBoth},          {98, 122, Operands::kFirst},
    {99, 125, Operands::kNone},          {102, 120, Operands::kBoth},         {103, 134, Operands::kFirst},
    {104, 127, Operands::kNone},         {106, 137, Operands::kFirst},        {116, 117, Operands::kNone},
    {117, 123, Operands::kFirst},        {120, 121, Operands::kBoth},
};

// Linear search in which the first matching row wins, so a code must appear only once in kForms.
// Null tells MakeStatement to drop the operands and build nothing.
const Form* FindForm(int code) noexcept
{
    for (const Form& form : kForms)
        if (form.code == code)
            return &form;
    return nullptr;
}

// The refusal message of a form in the callback being compiled, tested in the order of the
// form's restrictions; null when the statement is allowed.
const char* Refusal(int code, int callback, bool multi) noexcept
{
    const bool init = callback == MPrsCallback::kInit;
    const bool noteOrRelease = callback == MPrsCallback::kNote || callback == MPrsCallback::kRelease;
    // A code without a case here is allowed in every callback and every kind of script. A new
    // restricted form therefore needs both a row in kForms and a case in this switch.
    switch (code) {
    case 45: return noteOrRelease ? nullptr : "ignore_event is not allowed in this callback type!";
    case 46: return multi ? "set_controller() is not allowed in a multi script!" : nullptr;
    case 57: return init ? "wait_async is not allowed in an init callback!" : nullptr;
    // The callback is tested before the kind of script: in a multi script's note callback the
    // message is the one about the callback type, and the multi script message appears only in the
    // two controller callbacks.
    case 59:
        if (callback != MPrsCallback::kController && callback != MPrsCallback::kPolyAt)
            return "ignore_controller is not allowed in this callback type!";
        return multi ? "ignore_controller is not allowed in a multi script!" : nullptr;
    case 64: return noteOrRelease ? nullptr : "allow_group is not allowed in this callback type!";
    case 78: return callback == MPrsCallback::kNote ? nullptr : "change_note is only allowed in an on note callback!";
    case 81: return init ? nullptr : "set_ui_height_px() is only allowed in the init callback!";
    // Tested the other way round from code 59: an instrument script gets the multi script message
    // even inside its init callback, and only a multi script can reach the init test.
    case 82:
        if (!multi)
            return "reset_engine() is only allowed in a multi script!";
        return init ? "reset_engine() is not allowed in this callback type!" : nullptr;
    case 84: return init ? "stop_wait is not allowed in an init callback!" : nullptr;
    case 85: return multi ? nullptr : "unload_slot() is only allowed in a multi script!";
    case 86: return callback == MPrsCallback::kNote ? nullptr : "change_velo is only allowed in an on note callback!";
    case 87: return init ? "wait_ticks is not allowed in an init callback!" : nullptr;
    case 88: return init ? "note_off is not allowed in an init callback!" : nullptr;
    // The kind of script comes first, then the callback. Two callback kinds pass, kUIControl and
    // kPGSChanged.
    case 90:
        if (multi)
            return "fs_navigate() is only allowed in an instrument script!";
        if (callback != MPrsCallback::kUIControl && callback != MPrsCallback::kPGSChanged)
            return "fs_navigate() is only allowed in an UI control callback!";
        return nullptr;
    case 92:
        return callback == MPrsCallback::kNote ? nullptr : "dont_use_machine_mode is not allowed in this callback type!";
    case 101: return init ? "exit is not allowed in an init callback!" : nullptr;
    case 109: return callback == MPrsCallback::kMidiIn ? nullptr : "ignore_midi is not allowed in this callback type!";
    case 110: return multi ? "set_nrpn() is not allowed in a multi script!" : nullptr;
    case 111: return multi ? "set_skin_offset() is not allowed in a multi script!" : nullptr;
    // Same order as code 90, but the second accepted callback kind is kPersistenceChanged.
    case 112:
        if (multi)
            return "purge_group() is not allowed in a multi script!";
        if (callback != MPrsCallback::kUIControl && callback != MPrsCallback::kPersistenceChanged)
            return "purge_group() is only allowed in an UI control or persistence_changed callback!";
        return nullptr;
    case 113: return init ? nullptr : "set_ui_height() is only allowed in the init callback!";
    case 114: return multi ? "set_rpn() is not allowed in a multi script!" : nullptr;
    case 119: return init ? "wait is not allowed in an init callback!" : nullptr;
    case 121: return multi ? "cc_delivery_request() is only allowed in an instrument script!" : nullptr;
    case 126: return noteOrRelease ? nullptr : "disallow_group is not allowed in this callback type!";
    default: return nullptr;
    }
}

// Zero means that the code is no assignment, so no assignment kind may ever be 0. Codes have a
// meaning only within one builder: 105 gives kInc here, but an if statement in
// MakeStatementBinary.
std::uint32_t AssignKind(int code) noexcept
{
    switch (code) {
    case 97: return kAssignInteger;
    case 105: return kInc;
    case 100: return kDec;
    case 79: return kSort;
    case 69: return kGetEventIds;
    default: return 0;
    }
}

} // namespace

// ---- private helpers -------------------------------------------------------------------------

MPrsStatement* BScriptParser::newStatement(std::uint32_t kind)
{
    // Creates a statement and enters it in the parser's node list straight away. Callers finish
    // their refusals first, because from here on the node stays in that list until somebody
    // deletes it.
    auto* statement = new MPrsStatement();
    statement->kind = kind;
    // The line is the one the parser has reached when the statement is built, which for a
    // statement spanning several lines need not be the line it began on.
    statement->line = static_cast<std::uint32_t>(GetCurrentLine());
    AppendNode(statement);
    return statement;
}

// Common exit of the builders for a statement that is not built. The message is null when
// ReportName has already reported the error or when an unknown code is dropped quietly; operands
// that are absent are passed as null.
void BScriptParser::refuseStatement(const char* message, MPrsObject* a, MPrsObject* b, MPrsObject* c)
{
    if (message != nullptr)
        Error(message);
    dropNodes(a, b, c);
}

// Takes over up to three separate subtrees; null is fine because delete ignores it. No argument
// may repeat another or lie inside another's subtree, since the first delete would already have
// freed it. Callers must copy what they need out of a node before calling.
void BScriptParser::dropNodes(MPrsObject* a, MPrsObject* b, MPrsObject* c) noexcept
{
    // Each destructor unlinks its node (and its subtree) from the node list. A cached list tail
    // may point into what goes: clearing it makes the next append walk its list instead.
    delete a;
    delete b;
    delete c;
    ClearExpressionListTails();
}

// Turns a name into the id stored in a statement: a user variable's id, the zero-based number of a
// built-in, or -1 when the name is unknown.
int BScriptParser::resolveStatementName(const char* name) const
{
    const int id = LookupVariable(name);
    // With an engine LookupVariable has already considered the built-ins, so its -1 is final. The
    // null test also keeps ClassifyBuiltinName from being given a null name.
    if (id >= 0 || name == nullptr || GetEngine() != nullptr)
        return id;
    // Without an engine LookupVariable sees only user names; built-ins are classified here.
    const int builtin = ClassifyBuiltinName(name);
    // The subtraction numbers the built-in variables from 0. Identifiers outside this block,
    // before or after it, are no variables and give -1.
    if (builtin >= kScriptFirstBuiltinVariableId && builtin < kScriptFirstBuiltinVariableId + kScriptNumBuiltinVariables)
        return builtin - kScriptFirstBuiltinVariableId;
    return -1;
}

// Because references are followed, a reference to a constant counts as constant too. An id below
// kFirstUserVariableId makes GetVariable return null and so counts as not constant.
bool BScriptParser::isConstantVariable(int id) const noexcept
{
    const VariableBase* variable = GetVariable(id); // references followed
    return variable != nullptr
           && (variable->kind == script_var::kIntegerConstant || variable->kind == script_var::kRealConstant);
}

// ---- assignments -------------------------------------------------------------------------------

MPrsStatement* BScriptParser::MakeAssignStatement(int code, const char* name, MPrsExpression* e1, MPrsExpression* e2)
{
    // A code that is no assignment is dropped without an error message, before the name is even
    // looked at.
    const std::uint32_t kind = AssignKind(code);
    if (kind == 0) {
        refuseStatement(nullptr, e1, e2);
        return nullptr;
    }
    // Tested before the name is resolved, so in the init callback this is the only error reported,
    // even when the variable does not exist either.
    if (code == 69 && GetCurrentCallbackKind() == MPrsCallback::kInit) {
        refuseStatement("get_event_ids() is not allowed in the init callback!", e1, e2);
        return nullptr;
    }
    const int id = resolveStatementName(name);
    if (id < 0) {
        ReportName("variable \"%s\" was not declared", name);
        refuseStatement(nullptr, e1, e2);
        return nullptr;
    }
    // Needs its own test because isConstantVariable sees only user variables. Both ends of the
    // range are included, so 54 and 60 are refused as well.
    if (id >= kFirstUnassignableBuiltin && id <= kLastUnassignableBuiltin) {
        refuseStatement("Built-In variable cannot be used here.", e1, e2);
        return nullptr;
    }
    if (isConstantVariable(id)) {
        ReportName("constant variable \"%s\" cannot be assigned", name);
        refuseStatement(nullptr, e1, e2);
        return nullptr;
    }
    // Nothing is refused beyond this point, so the new node cannot be left behind in the node
    // list.
    MPrsStatement* statement = newStatement(kind);
    statement->varId = id;
    // The meaning of op1 depends on the shape. With an index, as in an assignment of 5 to cell 2,
    // op1 is the 2 and op2 the 5; without one, op1 is the 5 itself and op2 is not set.
    if (e1 != nullptr) {
        statement->op1 = e1;
        statement->op2 = e2;
    } else {
        statement->op1 = e2;
    }
    // The caller still receives the assignment, but its next pointer may already lead to a watch
    // message. Code that links the result into a list has to reckon with two statements.
    insertSendWatchVarMessageStatement(id, statement, e1);
    return statement;
}

MPrsStatement* BScriptParser::MakeStatementRealAssignment(const char* name, MPrsExpression* index, MPrsRealExpr* value)
{
    // The name is resolved before anything is built, and both failures below drop the index
    // together with the value, as each may be a whole subtree.
    const int id = resolveStatementName(name);
    if (id < 0) {
        ReportName("variable \"%s\" was not declared", name);
        refuseStatement(nullptr, index, value);
        return nullptr;
    }
    if (isConstantVariable(id)) {
        ReportName("constant variable \"%s\" cannot be assigned", name);
        refuseStatement(nullptr, index, value);
        return nullptr;
    }
    // Unlike the integer form, op1 is the index here in every case, null when there is none,
    // because the value has a field of its own.
    MPrsStatement* statement = newStatement(kAssignReal);
    statement->varId = id;
    statement->op1 = index;
    statement->real = value;
    insertSendWatchVarMessageStatement(id, statement, index);
    return statement;
}

MPrsStatement* BScriptParser::MakeStatementStrAssignment(const char* name, MPrsExpression* index, MPrsStringExpr* value)
{
    const int id = resolveStatementName(name);
    if (id < 0) {
        ReportName("variable \"%s\" was not declared", name);
        refuseStatement(nullptr, index, value);
        return nullptr;
    }
    // The text goes into str and not into op2; op1 keeps the array index and stays null for a
    // variable without one.
    MPrsStatement* statement = newStatement(kAssignString);
    statement->varId = id;
    statement->op1 = index;
    statement->str = value;
    insertSendWatchVarMessageStatement(id, statement, index);
    return statement;
}

// Puts a statement behind the assignment that reports the new value to whoever watches the
// variable. When one of the conditions fails nothing is inserted, so an unwatched assignment costs
// nothing at run time.
void BScriptParser::insertSendWatchVarMessageStatement(int id, MPrsStatement* assignment, MPrsExpression* index)
{
    // The switch is read while parsing, so a disable_logging further down does not remove watch
    // messages already inserted for earlier assignments. Built-in variables, whose ids lie below
    // kFirstUserVariableId, are not reported.
    if (assignment == nullptr || !IsLogSwitchOn(kLogWatching) || id < kFirstUserVariableId)
        return;
    // The engine test has to come first, as the debugging state is read through it. A script
    // parsed without an engine gets no watch messages.
    if (GetEngine() == nullptr || !GetEngine()->IsScriptDebugging() || !GetVariableWatchingRegister().isVarWatched(id))
        return;
    auto* watch = new MPrsStatement();
    watch->kind = MPrsStatement::kWatchMessage;
    watch->varId = id;
    watch->line = assignment->line;
    // Shared with the assignment, which owns it; the message evaluates it right after.
    watch->watchIndex = index;
    // Splices the message in: assignment, then X becomes assignment, watch, then X. The old
    // successor must be saved before the next line overwrites it, or the message would point to
    // itself and the list would never end.
    watch->next = assignment->next;
    assignment->next = watch;
    watch->line = static_cast<std::uint32_t>(GetCurrentLine());
    // This node is not made by newStatement, so it has to be entered in the node list here, like
    // every other node the parser must be able to release.
    AppendNode(watch);
}

// ---- control flow --------------------------------------------------------------------------------

MPrsStatement* BScriptParser::MakeStatementBinary(int code, MPrsExpression* condition, MPrsStatement* list1,
                                                  MPrsStatement* list2)
{
    // These codes are local to this builder: 105 means if here but an increment in AssignKind. A
    // code outside the three drops the condition and both lists without a message.
    std::uint32_t kind = 0;
    switch (code) {
    case 105: kind = MPrsStatement::kIf; break;
    case 104: kind = MPrsStatement::kWhile; break;
    case 115: kind = MPrsStatement::kSelect; break;
    default:
        refuseStatement(nullptr, condition, list1, list2);
        return nullptr;
    }
    // Only a while is left out for lacking a body. An if without list1 is still built, since its
    // work may lie in list2 alone. Here list1 is known to be null, so dropping the condition and
    // list2 covers everything.
    if (kind == MPrsStatement::kWhile && list1 == nullptr) {
        // A loop without a body would only spin: it is left out with its condition.
        refuseStatement(nullptr, condition, list2);
        return nullptr;
    }
    MPrsStatement* statement = newStatement(kind);
    statement->op1 = condition;
    statement->body = list1;
    // Only an if has room for a second list. For while and select it is destroyed, as nothing else
    // would hold it.
    if (kind == MPrsStatement::kIf)
        statement->elseBody = list2;
    else
        dropNodes(list2);
    return statement;
}

MPrsStatement* BScriptParser::MakeStatementCaseBranch(MPrsExpression* low, MPrsExpression* high, MPrsStatement* list)
{
    // The bounds must already be constant nodes at this point, because the branch stores plain
    // numbers. The low bound is required; a null high bound means a branch for a single value.
    const bool constant = low != nullptr && low->kind == MPrsExpression::kConstant
                          && (high == nullptr || high->kind == MPrsExpression::kConstant);
    if (!constant) {
        refuseStatement("case branch needs constant value(s)!", low, high, list);
        return nullptr;
    }
    // The values are copied first because dropNodes deletes both expressions two lines below. The
    // finished branch refers to no expression at all.
    int first = low->value;
    int second = high != nullptr ? high->value : first;
    dropNodes(low, high);
    // Keeps low <= high for whoever tests the branch: bounds 8 and 3 are stored as 3 and 8, and a
    // single 5 as 5 and 5.
    if (second < first) {
        const int swapped = first;
        first = second;
        second = swapped;
    }
    MPrsStatement* statement = newStatement(MPrsStatement::kCaseBranch);
    statement->low = first;
    statement->high = second;
    statement->body = list;
    return statement;
}

// ---- the general builder -------------------------------------------------------------------------

MPrsStatement* BScriptParser::MakeStatement(int code, const char* name, MPrsExpression* e1, MPrsExpression* e2)
{
    // Codes that work on a name are handled in the first switch and return from it. The rest take
    // three steps in a fixed order: find the form, ask Refusal, and only then create the
    // statement.
    const int callback = GetCurrentCallbackKind();
    switch (code) {
    case 70: {
        // The result is checked before a statement is made, so a failed call leaves nothing
        // behind. The expressions are dropped in both cases, as a call statement only records its
        // function.
        MPrsCallback* function = ResolveFunctionCall(name); // refuses in init and unknown names
        dropNodes(e1, e2);
        if (function == nullptr)
            return nullptr;
        MPrsStatement* statement = newStatement(MPrsStatement::kCall);
        statement->calledFunction = function;
        return statement;
    }
    case 80:
    case 122:
        // Persistence marks take effect while parsing and leave nothing to execute. The null
        // returned here is thus the normal result, so callers cannot take null from this builder
        // as a sign of an error.
        dropNodes(e1, e2);
        MakePersistent(name, code == 122 ? VariableBase::kInstrumentPersistent : VariableBase::kPersistent);
        return nullptr;
    case 118: {
        if (callback != MPrsCallback::kInit) {
            refuseStatement("read_persistent_var() is not allowed in this callback type!", e1, e2);
            return nullptr;
        }
        // Uses LookupVariable and not resolveStatementName because only user variables qualify.
        // One comparison then rejects both -1 and the ids of built-ins, which all lie below
        // kFirstUserVariableId.
        const int id = LookupVariable(name);
        dropNodes(e1, e2);
        if (id < kFirstUserVariableId) {
            ReportName("variable \"%s\" was not declared", name);
            return nullptr;
        }
        MPrsStatement* statement = newStatement(kReadPersistentVar);
        statement->varId = id;
        return statement;
    }
    default:
        break;
    }

    // A code without a row is dropped without a message, just like an unknown assignment code.
    const Form* form = FindForm(code);
    if (form == nullptr) {
        refuseStatement(nullptr, e1, e2);
        return nullptr;
    }
    // A negative program index stands for a multi script: with index -1, code 46 is refused with
    // the set_controller() message, with index 0 it is built.
    if (const char* message = Refusal(code, callback, GetProgramIdx() < 0)) {
        refuseStatement(message, e1, e2);
        return nullptr;
    }
    // Created only after the refusal test. From here each branch must either attach or drop both
    // e1 and e2.
    MPrsStatement* statement = newStatement(form->kind);
    switch (form->operands) {
    case Operands::kNone: dropNodes(e1, e2); break;
    case Operands::kFirst:
        statement->op1 = e1;
        // note_off_no_cb passes its flag as a second expression.
        if (code == 88)
            statement->low = e2 != nullptr ? 1 : 0;
        // Must follow the test for code 88, which looks only at whether e2 exists: a flag
        // expression with the value 0 still sets low to 1. After that the expression itself is of
        // no further use.
        dropNodes(e2);
        break;
    case Operands::kBoth:
        statement->op1 = e1;
        statement->op2 = e2;
        break;
    // The forms for wait, wait_ticks and wait_async (codes 119, 87 and 57) receive their
    // expression as e2, yet the statement carries it in op1 like the other forms with one operand.
    case Operands::kSecondAsFirst:
        statement->op1 = e2;
        dropNodes(e1);
        break;
    }
    return statement;
}

// ---- compile-time statements ---------------------------------------------------------------------

MPrsStatement* BScriptParser::MakeStatementMessage(MPrsStringExpr* text)
{
    // The one statement builder without a condition: message is accepted in every callback and in
    // both kinds of script.
    MPrsStatement* statement = newStatement(kMessage);
    statement->str = text;
    return statement;
}

MPrsStatement* BScriptParser::MakeStatementSetScriptTitle(MPrsStringExpr* title)
{
    if (GetCurrentCallbackKind() != MPrsCallback::kInit) {
        refuseStatement("set_script_title() is only allowed in the init callback!", title);
        return nullptr;
    }
    // Only the callback is checked while parsing. The title stays an expression on the statement
    // and is not evaluated here.
    MPrsStatement* statement = newStatement(kSetScriptTitle);
    statement->str = title;
    return statement;
}

void BScriptParser::DisableLogging(MPrsExpression* logType)
{
    // Unlike the other builders this one returns no statement: it changes a switch of the parser
    // during parsing, so its effect depends on where in the init callback it stands.
    if (GetCurrentCallbackKind() != MPrsCallback::kInit) {
        refuseStatement("disable_logging() is only allowed in the init callback!", logType);
        return;
    }
    // The type has to be known while parsing, so a variable is refused even if it would hold a
    // valid type at run time. A missing argument takes the same path, since dropping null does
    // nothing.
    if (logType == nullptr || logType->kind != MPrsExpression::kConstant) {
        refuseStatement("disable_logging() expected log type argument!", logType);
        return;
    }
    // Copied out because the expression is deleted on the next line, before the value is checked.
    // That way the error return below has nothing left to release.
    const int type = logType->value;
    dropNodes(logType);
    if (type != kLogWatching && type != kLogMessage && type != kLogWarning) {
        Error("disable_logging() invalid log type argument!");
        return;
    }
    // Switching kLogWatching off here makes insertSendWatchVarMessageStatement skip the
    // assignments that are parsed later.
    SetLogSwitch(type, false);
}

// ---- grammar entry points ------------------------------------------------------------------------

MPrsStatement* MPrsMakeStatement(BScriptParser* parser, int code, char* name, MPrsExpression* e1, MPrsExpression* e2)
{
    MPrsStatement* statement = nullptr;
    if (!parser->IsSyntaxOnly()) {
        // The five codes must match those of AssignKind. One added only there would be sent to
        // MakeStatement, find no form and vanish without an error.
        switch (code) {
        case 97:
        case 105:
        case 100:
        case 79:
        case 69: statement = parser->MakeAssignStatement(code, name, e1, e2); break;
        default: statement = parser->MakeStatement(code, name, e1, e2); break;
        }
    }
    // Released on every path, including the syntax-only pass and refused statements. It has to
    // come after the builder, which uses the name for the look-up and in its error messages.
    MPrsReleaseName(parser, name);
    return statement;
}

MPrsStatement* MPrsMakeStatementRealAssignment(BScriptParser* parser, char* name, MPrsExpression* index,
                                               MPrsRealExpr* value)
{
    MPrsStatement* statement =
        parser->IsSyntaxOnly() ? nullptr : parser->MakeStatementRealAssignment(name, index, value);
    // The name belongs to this call, whether or not a statement came out of it; the grammar must
    // not use it afterwards.
    MPrsReleaseName(parser, name);
    return statement;
}

MPrsStatement* MPrsMakeStatementStrAssignment(BScriptParser* parser, char* name, MPrsExpression* index,
                                              MPrsStringExpr* value)
{
    MPrsStatement* statement =
        parser->IsSyntaxOnly() ? nullptr : parser->MakeStatementStrAssignment(name, index, value);
    MPrsReleaseName(parser, name);
    return statement;
}

MPrsStatement* MPrsMakeStatementBinary(BScriptParser* parser, int code, MPrsExpression* condition,
                                       MPrsStatement* list1, MPrsStatement* list2)
{
    // This and the following entry points receive no name, so there is nothing to release. Null in
    // a syntax-only pass means that nothing was built, not that the statement was refused.
    if (parser->IsSyntaxOnly())
        return nullptr;
    return parser->MakeStatementBinary(code, condition, list1, list2);
}

MPrsStatement* MPrsMakeStatementCaseBranch(BScriptParser* parser, MPrsExpression* low, MPrsExpression* high,
                                           MPrsStatement* list)
{
    if (parser->IsSyntaxOnly())
        return nullptr;
    return parser->MakeStatementCaseBranch(low, high, list);
}

MPrsStatement* MPrsMakeStatementMessage(BScriptParser* parser, MPrsStringExpr* text)
{
    if (parser->IsSyntaxOnly())
        return nullptr;
    return parser->MakeStatementMessage(text);
}

MPrsStatement* MPrsMakeStatementSetScriptTitle(BScriptParser* parser, MPrsStringExpr* title)
{
    if (parser->IsSyntaxOnly())
        return nullptr;
    return parser->MakeStatementSetScriptTitle(title);
}

void MPrsDisableLogging(BScriptParser* parser, MPrsExpression* logType)
{
    // A syntax-only pass must not touch the log switches, since it builds none of the statements
    // they influence.
    if (!parser->IsSyntaxOnly())
        parser->DisableLogging(logType);
}
