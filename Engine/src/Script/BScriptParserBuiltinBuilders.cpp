// The builders of the built-in functions: statements with a fixed list of operands (shared by
// the built-ins of one shape through tables of form codes), the ones that name a variable or a
// UI control, program-global storage, and the compile-time built-ins that change the script
// object instead of building a node. Every entry point builds nothing in syntax-only mode
// (make_perfview, hide_inst_icon and show_library_tab still act) and releases the names it was
// handed. A refused statement is reported with Error before any node is made, so the operands
// it was given stay in the node list, which frees them with the parse. [control, compiling]

#include "Engine/Script/BScriptParser.h"
#include "ScriptExpressionOps.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/VariableWatchingRegister.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

using P = BScriptParser;

// Program-global storage keys are identifiers of at most this many characters.
constexpr std::size_t kMaxPGSKeyLength = 63;

// A negative program index marks a multi script, zero and above an instrument script. The
// restriction helpers below rest on this test, as does PGSAllowed, so the two script types exclude
// each other.
bool IsMulti(const P& p) noexcept { return p.GetProgramIdx() < 0; }
// Asks which callback is being compiled at this moment, not which one will run. The answer holds
// only for the statement being built and must not be kept for later ones.
bool InInit(const P& p) noexcept { return p.GetCurrentCallbackKind() == MPrsCallback::kInit; }

// The message of the first restriction that refuses, or null; each is `message` when its
// condition holds.
const char* InstrumentOnly(const P& p, const char* message) noexcept { return IsMulti(p) ? message : nullptr; }
// The mirror of InstrumentOnly: in a multi script the result is null, in an instrument script the
// message. These helpers only choose a text and report nothing, so they can be combined before a
// single Error call.
const char* MultiOnly(const P& p, const char* message) noexcept { return IsMulti(p) ? nullptr : message; }
const char* InitOnly(const P& p, const char* message) noexcept { return InInit(p) ? nullptr : message; }
// The opposite of InitOnly: the message comes back while the init callback is compiled and null in
// the other callbacks. A null message could never refuse, because null is also the sign for
// allowed.
const char* NotInInit(const P& p, const char* message) noexcept { return InInit(p) ? message : nullptr; }
// Joins two restrictions so that the script author sees one message at most. Both arguments are
// evaluated before the call, which works because the helpers have no side effects. The order of
// the arguments decides which message wins when both conditions fail.
const char* First(const char* a, const char* b) noexcept { return a != nullptr ? a : b; }

// Fills the name into the message without a length limit, since names come from the script. The
// format must contain exactly one %s and no other conversion, because one argument is passed. A
// null name is shown as an empty one.
void ReportNamed(P& p, const char* format, const char* name)
{
    const char* shown = name != nullptr ? name : "";
    // The first pass only measures. With the format "%s" was not declared. including its quotes
    // and the name foo, the length is 23, without the terminator. A negative result, which means a
    // formatting failure, is turned into an empty text on the next line.
    const int length = std::snprintf(nullptr, 0, format, shown);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    // The second pass writes the text. The size is one more than the string's length because
    // snprintf always ends with a terminator; that lands on the string's own closing null, which
    // may be overwritten with a null. Passing size() alone would cut off the last character.
    std::snprintf(text.data(), text.size() + 1, format, shown);
    p.Error(text.c_str());
}

// A statement of `kind` with operands 1 to 5 in order, at the current line, in the node list.
MPrsStatement* NewStatement(P& p, unsigned kind, std::initializer_list<MPrsExpression*> operands = {})
{
    // The place where the builders in this file get their statements, so that kind, line and list
    // membership are set together. It tests neither syntax-only mode nor restrictions: callers
    // must have done both, because the node exists from here on.
    auto* s = new MPrsStatement;
    s->kind = kind;
    // Maps the position in the operand list to the operand field. There are five slots and the
    // loop below does not check the count, so a caller may pass five operands at most. With {e1,
    // e2} only op1 and op2 are assigned here; a null operand is stored like any other.
    MPrsExpression** slots[] = {&s->op1, &s->op2, &s->op3, &s->op4, &s->op5};
    std::size_t i = 0;
    for (MPrsExpression* e : operands)
        *slots[i++] = e;
    s->line = static_cast<std::uint32_t>(p.GetCurrentLine());
    // Appending hands the node to the parser's list, which frees it with the parse. Callers may go
    // on filling in fields through the returned pointer but must neither delete the node nor
    // append it again.
    p.AppendNode(s);
    return s;
}

// The shared form of the dedicated builders: nothing in syntax-only mode, the refusal when one
// applies, else the statement.
MPrsStatement* Build(P& p, const char* refusal, unsigned kind, std::initializer_list<MPrsExpression*> operands,
                     MPrsStringExpr* str = nullptr)
{
    // This test comes before the refusal, so a script in syntax-only mode gets no message about
    // callbacks or script type. The caller has already worked out the refusal by then, which costs
    // nothing but the choice of a text.
    if (p.IsSyntaxOnly())
        return nullptr;
    // The refusal is reported before the node is made. Callers get null both here and in
    // syntax-only mode, so null does not tell them whether an error was raised.
    if (refusal != nullptr) {
        p.Error(refusal);
        return nullptr;
    }
    MPrsStatement* s = NewStatement(p, kind, operands);
    // Assigned in each case, so a statement without a string operand has a null here. A caller
    // that sets further fields, as set_engine_par does with its flag, has to do it after this
    // function returns and only if the result is not null.
    s->str = str;
    return s;
}

// ---- shape tables ----------------------------------------------------------------------------

enum class Where {
    anywhere,
    instrument,         // refused in a multi script
    instrumentInit,     // only in the init callback of an instrument script (one message)
    initThenInstrument, // the init callback first, then the instrument (two messages)
};

// One row ties a grammar code to the statement or expression kind it produces and to the
// restriction that applies. Codes are unique only within one table: 99 gives kind 151 with one
// operand and kind 174 with two, so the operand count has to pick the table first.
struct ShapeForm {
    int code;
    unsigned kind;
    Where where;
    const char* message;
    // Read only for initThenInstrument, where message belongs to the callback test and message2 to
    // the script type. Rows with another restriction leave it null; a row of that sort without it
    // would let multi scripts through.
    const char* message2 = nullptr;
};

// Adding a built-in of this shape takes one row here; the look-up finds the table's length by
// itself. The code must not occur twice in the table, since the first match is taken and a later
// row would never be reached.
constexpr ShapeForm kOneOperand[] = {
    {97, 155, Where::instrument, "set_key_pressed_support() is not allowed in the Multiscript!"},
    {98, 154, Where::instrument, "remove_keyrange() is not allowed in the Multiscript!"},
    {99, 151, Where::instrument, "get_key_color() is not allowed in the Multiscript!"},
    {100, 158, Where::instrumentInit, "set_snapshot_type() is not allowed here!"},
    {101, 164, Where::instrumentInit, "set_num_user_zones() is not allowed here!"},
    {102, 178, Where::instrumentInit, "mf_set_num_export_areas() is not allowed here!"},
    {103, 177, Where::instrument, "mf_copy_export_area() is not allowed here!"},
    {116, 152, Where::instrument, "get_key_triggerstate() is not allowed in the Multiscript!"},
    {119, 114, Where::initThenInstrument, "set_ui_width_px() is only allowed in the instrument init callback!",
     "set_ui_width_px() is not allowed in the Multiscript!"},
    {121, 150, Where::instrument, "get_key_type() is not allowed in the Multiscript!"},
};

constexpr ShapeForm kTwoOperands[] = {
    {97, 157, Where::instrument, "get_group_par() is not allowed in the Multiscript!"},
    {98, 159, Where::instrument, "set_voice_limit() is not allowed in the Multiscript!"},
    {99, 174, Where::instrument, "get_zone_par() is not allowed in the Multiscript!"},
};

// The two rows marked anywhere carry a null message because Refusal returns before it reads the
// message. Changing such a row to a restricted one also needs a text, or the restriction would
// have no effect.
constexpr ShapeForm kThreeOperands[] = {
    {65, 138, Where::anywhere, nullptr},
    {66, 141, Where::anywhere, nullptr},
    {67, 156, Where::instrument, "set_touchstrip_par() is not allowed in the Multiscript!"},
    {68, 173, Where::instrument, "set_zone_par() is not allowed in the Multiscript!"},
    {70, 176, Where::instrument, "get_loop_par() is not allowed in the Multiscript!"},
};

constexpr ShapeForm kFourOperands[] = {
    {65, 175, Where::instrument, "set_loop_par() is not allowed in the Multiscript!"},
};

// The codes are looked up here with the string kept apart from the operand list, since it goes
// into the statement's str field. MakeStatement_2par1str decides how many of the two integer
// operands are passed on.
constexpr ShapeForm kTwoOperandsOneString[] = {
    {97, 153, Where::instrument, "set_keyrange() is not allowed in the Multiscript!"},
    {98, 172, Where::instrument, "set_sample() is not allowed in the Multiscript!"},
};

// The kinds in this table are expression kinds from the parser class, not statement kinds. They
// are used by MakeExpression_1par, which puts them into an MPrsExpression; passing this table to
// BuildShape would put them into a statement instead.
constexpr ShapeForm kExpressionOneOperand[] = {
    {97, P::kExprVoiceLimit, Where::instrument, "get_voice_limit() is not allowed in the Multiscript!"},
    {101, P::kExprKeyRangeMinNote, Where::instrument, "get_keyrange_min_note() is not allowed in the Multiscript!"},
    {102, P::kExprKeyRangeMaxNote, Where::instrument, "get_keyrange_max_note() is not allowed in the Multiscript!"},
};

// The array is taken by reference so that its length is part of the type and no count has to be
// kept in step with the rows. The search is linear and returns a pointer into the static table,
// which stays valid and must not be freed.
template <std::size_t N>
const ShapeForm* FindForm(const ShapeForm (&table)[N], int code) noexcept
{
    for (const ShapeForm& form : table)
        if (form.code == code)
            return &form;
    return nullptr;
}

// Turns a row into the message that applies now, or null when the built-in may be used. It reports
// nothing itself: BuildShape hands the result to Build, and MakeExpression_1par calls Error with
// it.
const char* Refusal(const P& p, const ShapeForm& form) noexcept
{
    switch (form.where) {
    case Where::anywhere: return nullptr;
    case Where::instrument: return InstrumentOnly(p, form.message);
    // Both conditions share one text, so the message does not say whether the callback or the
    // script type was the reason. Only an instrument script in its init callback passes.
    case Where::instrumentInit: return InInit(p) && !IsMulti(p) ? nullptr : form.message;
    // The callback is judged first. A multi script outside its init callback is told about the
    // init callback, one inside it is told about the Multiscript, and an instrument script in its
    // init callback passes.
    case Where::initThenInstrument: return First(InitOnly(p, form.message), InstrumentOnly(p, form.message2));
    }
    return nullptr;
}

// A shape builder: nothing for a code its table lacks (no message), else as Build.
template <std::size_t N>
MPrsStatement* BuildShape(P& p, const ShapeForm (&table)[N], int code, std::initializer_list<MPrsExpression*> operands,
                          MPrsStringExpr* str = nullptr)
{
    // Tested before the look-up, so that syntax-only mode returns at once for known and unknown
    // codes alike. Build repeats the test for the builders that come to it directly.
    if (p.IsSyntaxOnly())
        return nullptr;
    const ShapeForm* form = FindForm(table, code);
    if (form == nullptr)
        return nullptr;
    return Build(p, Refusal(p, *form), form->kind, operands, str);
}

// ---- named variables and controls ----------------------------------------------------------

// A name looked up as a user variable: its id and its kind with references followed; kind -1
// for a name that is not a user variable (id is then what the look-up gave).
struct NamedVariable {
    // For a user variable this is the id the name itself was given, even where kind was found by
    // following a reference. It is therefore what goes into the statement's varId, while kind
    // serves only to accept or refuse the name.
    int id;
    int kind;
    bool isUser() const noexcept { return kind >= 0; }
};

// Separates three outcomes. A null name gives id -1 and kind -1; a built-in variable keeps its id
// below kFirstUserVariableId but has kind -1; a user variable has both. MakeArrayEqual relies on
// the middle case to accept built-in arrays by id.
NamedVariable LookupNamed(const P& p, const char* name) noexcept
{
    const int id = name != nullptr ? p.LookupVariable(name) : -1;
    if (id >= P::kFirstUserVariableId)
        if (const P::VariableBase* variable = p.GetVariable(id))
            return {id, variable->kind};
    return {id, -1};
}

// Control kinds form one range, in which kNoControl is excluded by name. A kind of -1 must stay
// outside that range for undeclared names to be refused, so new control types belong between
// kFirstType and kLastType.
bool IsControlKind(int kind) noexcept
{
    return kind >= script_ui::kFirstType && kind <= script_ui::kLastType && kind != script_ui::kNoControl;
}

bool IsOneOf(int kind, std::initializer_list<int> kinds) noexcept
{
    for (int k : kinds)
        if (k == kind)
            return true;
    return false;
}

// The statement on a named variable: the refusal `notAllowed` first (a callback restriction),
// then `format` with the name unless `accepted`; var = the variable's id.
MPrsStatement* BuildNamed(P& p, const char* notAllowed, const NamedVariable& variable, bool accepted,
                          const char* format, const char* name, unsigned kind,
                          std::initializer_list<MPrsExpression*> operands, MPrsStringExpr* str = nullptr)
{
    // The three tests run in a fixed order: syntax-only mode, the callback or script restriction,
    // then the name. Each one returns, so a statement that is both misplaced and wrongly named
    // gives one message, the one about its place.
    if (p.IsSyntaxOnly())
        return nullptr;
    if (notAllowed != nullptr) {
        p.Error(notAllowed);
        return nullptr;
    }
    if (!accepted) {
        ReportNamed(p, format, name);
        return nullptr;
    }
    // Reached only with an accepted name. The caller's idea of accepted is taken as it is, so the
    // caller must make sure it implies a usable id, because the id is stored as varId without
    // another test.
    MPrsStatement* s = NewStatement(p, kind, operands);
    s->varId = variable.id;
    s->str = str;
    return s;
}

// These texts are formats for ReportNamed and must each keep exactly one %s for the name. They are
// shared between builders, so a change of wording shows up in several built-ins.
constexpr const char* kNoControl = "control \"%s\" was not declared or variable is no control";
constexpr const char* kNoKnob = "control \"%s\" was not declared or variable is no knob control";
constexpr const char* kNoWaveform = "control \"%s\" was not declared or variable is no waveform control";
constexpr const char* kNoTextControl = "control \"%s\" was not declared or variable is no apropriate control";

// set_ui_wf_property, get_ui_wf_property and attach_zone take a waveform; a name that is no user
// variable at all gets the general message.
MPrsStatement* BuildOnWaveform(P& p, const char* name, unsigned kind, std::initializer_list<MPrsExpression*> operands)
{
    // The look-up runs even in syntax-only mode, where BuildNamed then drops its result. The name
    // is only read here; the entry points that call this function release it afterwards.
    const NamedVariable v = LookupNamed(p, name);
    const bool accepted = v.kind == script_ui::kWaveForm;
    return BuildNamed(p, nullptr, v, accepted, v.isUser() ? kNoWaveform : kNoControl, name, kind, operands);
}

// detect_pitch ... detect_sample_type (kinds 165 to 171 in this order): the result goes to any
// user variable, or to its element `index` (the watch index slot).
MPrsStatement* MakeStatementMIRDetection(P& p, int form, MPrsExpression* sample, const char* name,
                                         MPrsExpression* index)
{
    // The seven detect built-ins differ only in the form number, which is added to 165: pitch is 0
    // and gives 165, loudness is 3 and gives 168, sample type is 6 and gives 171. Renumbering
    // either side breaks the match for the whole series.
    const NamedVariable v = LookupNamed(p, name);
    MPrsStatement* s = BuildNamed(p, nullptr, v, v.isUser(), "\"%s\" was not declared.", name,
                                  static_cast<unsigned>(165 + form), {sample});
    if (s != nullptr)
        s->watchIndex = index;
    return s;
}

// save_array / load_array and their _str forms: the operation from the grammar's code (upper
// or lower case); 0 for none.
enum class ArrayFileOp { none, save, load };
// Maps the code to an operation and reports nothing for a foreign code. The caller then builds no
// statement but still has to release the name it was given.
ArrayFileOp ArrayFileOperation(int code) noexcept
{
    switch (code) {
    case 83:
    case 115: return ArrayFileOp::save;
    case 76:
    case 108: return ArrayFileOp::load;
    default: return ArrayFileOp::none;
    }
}

// The init callback is left out on purpose of this list, because it allows loading but not saving.
// Both callers add that case themselves, so adding init here would also open it to saving.
bool IsArrayFileCallback(int kind) noexcept
{
    return kind == MPrsCallback::kUIControl || kind == MPrsCallback::kPGSChanged
           || kind == MPrsCallback::kPersistenceChanged;
}

// ---- program-global storage ------------------------------------------------------------------

// Reports why a storage built-in is refused: in a multi script, or a key too long.
bool PGSAllowed(P& p, const char* builtin, const char* key)
{
    // The script type is tested before the key, so a multi script with an overlong key is told
    // only about the Multiscript. The key must not be null, because strlen reads it; callers
    // replace null with an empty string first.
    if (IsMulti(p)) {
        p.Error((std::string(builtin) + "() is not allowed in the Multiscript!").c_str());
        return false;
    }
    // The limit counts bytes without the terminator: a key of 63 passes and one of 64 is refused.
    // Here the refusal is an error, whereas CreatePGSEntry gives only a warning for the same
    // length.
    if (std::strlen(key) > kMaxPGSKeyLength) {
        p.Error((std::string(builtin) + "(): key identifier too long!").c_str());
        return false;
    }
    return true;
}

// The key as a string literal node, owned by the node that takes it.
MPrsStringExpr* KeyLiteral(P& p, const char* key)
{
    // Callers have to build this node before they release the name the key came from, since the
    // text is read from that buffer here. The literal takes the current line like the node it is
    // attached to.
    auto* e = new MPrsStringExpr;
    e->kind = P::kStrLiteral;
    e->SetText(key);
    e->line = static_cast<std::uint32_t>(p.GetCurrentLine());
    p.AppendNode(e);
    return e;
}

// The expression counterpart of NewStatement: it sets kind and line and puts the node in the
// parser's list, but no operands. The caller fills in the operand fields afterwards and must
// already have ruled out syntax-only mode and refusals.
MPrsExpression* NewExpr(P& p, unsigned kind)
{
    auto* e = new MPrsExpression;
    e->kind = kind;
    e->line = static_cast<std::uint32_t>(p.GetCurrentLine());
    p.AppendNode(e);
    return e;
}

// Program-global expression of `kind` on the key: the key in the string operand.
MPrsExpression* PGSKeyExpression(P& p, const char* builtin, const char* key, unsigned kind, MPrsExpression* index)
{
    if (p.IsSyntaxOnly())
        return nullptr;
    // A null key is treated as an empty one from here on, so that both the length test and the
    // literal get a valid string. Neither step refuses an empty key.
    const char* k = key != nullptr ? key : "";
    if (!PGSAllowed(p, builtin, k))
        return nullptr;
    MPrsExpression* e = NewExpr(p, kind);
    e->str = KeyLiteral(p, k);
    // The index goes into left, next to the key in str. The two built-ins that ask whether a key
    // exists pass null here, as they have no index.
    e->left = index;
    return e;
}

// pgs_create_key / pgs_create_str_key (size < 0): the entry is made at compile time, and only
// when the script is compiled for use.
void CreatePGSEntry(P& p, const char* builtin, const char* key, int size)
{
    if (p.IsSyntaxOnly())
        return;
    // The script type is checked before IsCreatingEntries, so a multi script gets its error in
    // each full compile, even one that makes no entries. The checks after it belong to the
    // creation itself.
    if (IsMulti(p)) {
        p.Error((std::string(builtin) + "() is not allowed in the Multiscript!").c_str());
        return;
    }
    if (!p.IsCreatingEntries())
        return;
    const char* k = key != nullptr ? key : "";
    // From here on failures are warnings rather than errors: the entry is not made, but the call
    // does not mark the script as faulty through Error. The length rule is the same 63 bytes as in
    // PGSAllowed.
    if (std::strlen(k) > kMaxPGSKeyLength) {
        p.PrintScriptMessageWarning((std::string(builtin) + "(): key identifier too long!").c_str(), p.GetCurrentLine());
        return;
    }
    BEngine* engine = p.GetEngine();
    // The sign of size picks the kind of entry: -1 makes a string entry, while 0 and above make an
    // integer entry of that size. A missing engine counts as a failure and ends in the same
    // warning as a call the engine turns down.
    const bool created = engine != nullptr && (size < 0 ? engine->ScriptCreatePGSStrEntry(p.GetProgramIdx(), k)
                                                        : engine->ScriptCreatePGSEntry(p.GetProgramIdx(), k, size));
    if (!created)
        p.PrintScriptMessageWarning((std::string(builtin) + "(): wrong parameter(s) in call").c_str(), p.GetCurrentLine());
}

} // namespace

// ---- shape builders ---------------------------------------------------------------------------

MPrsStatement* BScriptParser::MakeStatement_1par(int code, MPrsExpression* e1)
{
    // The members of this group differ only in table and operand count. They pass the code on
    // unchecked, and BuildShape gives null both for a code outside the table and for a refused or
    // syntax-only call.
    return BuildShape(*this, kOneOperand, code, {e1});
}

MPrsStatement* BScriptParser::MakeStatement_2par(int code, MPrsExpression* e1, MPrsExpression* e2)
{
    return BuildShape(*this, kTwoOperands, code, {e1, e2});
}

MPrsStatement* BScriptParser::MakeStatement_3par(int code, MPrsExpression* e1, MPrsExpression* e2, MPrsExpression* e3)
{
    return BuildShape(*this, kThreeOperands, code, {e1, e2, e3});
}

MPrsStatement* BScriptParser::MakeStatement_4par(int code, MPrsExpression* e1, MPrsExpression* e2, MPrsExpression* e3,
                                                 MPrsExpression* e4)
{
    return BuildShape(*this, kFourOperands, code, {e1, e2, e3, e4});
}

MPrsStatement* BScriptParser::MakeStatement_2par1str(int code, MPrsExpression* e1, MPrsExpression* e2,
                                                     MPrsStringExpr* s)
{
    // set_sample (98) has one integer argument; the grammar passes none as the second.
    if (code == 98)
        return BuildShape(*this, kTwoOperandsOneString, code, {e1}, s);
    // Code 97 keeps both integer operands. The special case above must stay in step with the row
    // for 98 in the table, because the table itself does not record how many operands a code uses.
    return BuildShape(*this, kTwoOperandsOneString, code, {e1, e2}, s);
}

// Repeats the steps of BuildShape by hand, because Build can only make statements. The order is
// the same: syntax-only mode, unknown code, refusal, then the node, with the single operand in
// left.
MPrsExpression* BScriptParser::MakeExpression_1par(int code, MPrsExpression* e1)
{
    if (IsSyntaxOnly())
        return nullptr;
    const ShapeForm* form = FindForm(kExpressionOneOperand, code);
    if (form == nullptr)
        return nullptr;
    if (const char* refusal = Refusal(*this, *form)) {
        Error(refusal);
        return nullptr;
    }
    MPrsExpression* e = NewExpr(*this, form->kind);
    e->left = e1;
    return e;
}

MPrsStatement* BScriptParser::MakeStatementChangeVPT(int code, MPrsExpression* e1, MPrsExpression* e2,
                                                     MPrsExpression* e3)
{
    // The code is translated before anything else, so an unknown code returns null without a
    // message even where the callback would have been refused.
    unsigned kind = 0;
    switch (code) {
    case 116: kind = 71; break; // change_tune
    case 118: kind = 73; break; // change_vol
    case 112: kind = 72; break; // change_pan
    default: return nullptr;
    }
    // One text covers all three built-ins and both reasons, the init callback and the multi
    // script. It is chosen here but reported by Build, which first makes sure that the parser is
    // not in syntax-only mode.
    const char* refusal = InInit(*this) || IsMulti(*this)
                              ? "change_tune / change_volume / change_pan is not allowed in this callback type!"
                              : nullptr;
    return Build(*this, refusal, kind, {e1, e2, e3});
}

MPrsStatement* BScriptParser::MakeStatementFileHandling(MPrsStringExpr* file, int type, MPrsExpression* e1,
                                                        MPrsExpression* e2, MPrsExpression* e3)
{
    // The type decides both the kind and which operands are used: two for type 0, three for types
    // 1 and 5, one for type 2, none for 3 and 4. Arguments beyond that are not attached to the
    // statement, which is why callers may pass null for them. The file goes into str each time.
    switch (type) {
    case 0:
        return Build(*this, InstrumentOnly(*this, "load_ir_sample() may only be called from a instrument script!"), 27,
                     {e1, e2}, file);
    case 1:
        return Build(*this, MultiOnly(*this, "load_ir_sample_m() may only be called from a multi script!"), 28,
                     {e1, e2, e3}, file);
    case 2:
        return Build(*this, MultiOnly(*this, "load_patch() may only be called from a multi script!"), 95, {e1}, file);
    case 3:
        return Build(*this, InstrumentOnly(*this, "load_midi_file() may only be called from a instrument script!"), 29,
                     {}, file);
    // Types 4 and 5 carry no restriction here, so both script types and all callbacks can build
    // them. An unknown type ends without a statement and without a message.
    case 4: return Build(*this, nullptr, 30, {}, file);
    case 5: return Build(*this, nullptr, 31, {e1, e2, e3}, file);
    default: return nullptr;
    }
}

// ---- expressions on named arrays and variables -------------------------------------------------

namespace {


} // namespace

// Resolves both names to ids while compiling and stores them in the node as plain numbers. User
// names must be integer arrays or tables, with references followed; built-in names are judged by
// id, since they have no user variable kind. The same name may be given twice.
MPrsExpression* BScriptParser::MakeArrayEqual(const char* first, const char* second)
{
    if (IsSyntaxOnly())
        return nullptr;
    const char* names[2] = {first, second};
    int ids[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        const NamedVariable v = LookupNamed(*this, names[i]);
        bool accepted = false;
        if (v.isUser())
            accepted = v.kind == script_var::kIntegerArray || v.kind == script_ui::kTable;
        else if (v.id >= 0 && v.id < kFirstUserVariableId)
            accepted = script_ops::IsBuiltinIntegerArray(v.id);
        // The first bad name ends the check, so only one message appears even if both are wrong.
        // The constant 0 takes the place of the comparison, which leaves the surrounding
        // expression with an operand; only syntax-only mode returns null.
        if (!accepted) {
            ReportNamed(*this, "variable \"%s\" was not declared or is not an integer array", names[i]);
            return MakeFromIntVal(0);
        }
        ids[i] = v.id;
    }
    // Reading the affected groups makes note and release callbacks compute them first.
    if (ids[0] == script_ops::kAffectedGroupsIndex || ids[1] == script_ops::kAffectedGroupsIndex)
        MarkAffectedGroupsUsed();
    // Reached only when both ids passed the test, so value and value2 never hold the -1 they
    // started with. The order of the two names is kept.
    MPrsExpression* e = NewExpr(*this, kExprArrayEqual);
    e->value = ids[0];
    e->value2 = ids[1];
    return e;
}

MPrsExpression* BScriptParser::MakeExpressionGetId(const char* name)
{
    if (IsSyntaxOnly())
        return nullptr;
    const int id = name != nullptr ? LookupVariable(name) : -1;
    // Undeclared names and built-in variables both fall below the first user id and are reported
    // alike. A node is still returned after the report, with the id that was looked up as its
    // constant, for example -1 for a null name.
    if (id < kFirstUserVariableId)
        ReportNamed(*this, "\"%s\" was not declared or is not allowed here.", name);
    return MakeFromIntVal(id);
}

// ---- watching ---------------------------------------------------------------------------------

std::optional<int> BScriptParser::checkVarForWatching(const char* name, const char* builtinName)
{
    // Used for the two messages that name only the built-in. That name is a short literal from the
    // caller, and snprintf cuts at the buffer's end if it were ever longer. The message that shows
    // the variable's name goes through ReportNamed, which has no such limit.
    char text[400];
    if (!InInit(*this)) {
        std::snprintf(text, sizeof text, "%s() is only allowed in the init callback!", builtinName);
        Error(text);
        return std::nullopt;
    }
    // The tests split the id range in three: below 0 the name is unknown, from 0 up to
    // kFirstUserVariableId it is built in, and above that it can be watched. The callback is
    // tested before them, so outside init the name is not even looked up.
    const int id = name != nullptr ? LookupVariable(name) : -1;
    if (id < 0) {
        std::snprintf(text, sizeof text, "%s(): The watched variable is unknown!", builtinName);
        Error(text);
        return std::nullopt;
    }
    if (id < kFirstUserVariableId) {
        // The built-in's name is joined into the format while %s stays for the variable, because
        // ReportNamed fills in one name only. The built-in's name must therefore contain no
        // percent sign.
        const std::string format = std::string(builtinName) + "(): \"%s\" is a built-in variable and cannot be watched!";
        ReportNamed(*this, format.c_str(), name);
        return std::nullopt;
    }
    return id;
}

void MPrsWatchVar(BScriptParser* parser, char* name)
{
    // Watching takes effect during compilation: the id goes into the register and no node is made.
    // In syntax-only mode the register is left untouched, but the name is released all the same.
    if (!parser->IsSyntaxOnly())
        if (const std::optional<int> id = parser->checkVarForWatching(name, "watch_var"))
            parser->GetVariableWatchingRegister().insertVar(*id);
    MPrsReleaseName(parser, name);
}

MPrsStatement* MPrsMakeStatementWatchArrayIdx(BScriptParser* parser, char* name, MPrsExpression* index)
{
    MPrsStatement* s = nullptr;
    if (!parser->IsSyntaxOnly()) {
        if (const std::optional<int> id = parser->checkVarForWatching(name, "watch_array_idx")) {
            const NamedVariable v = LookupNamed(*parser, name);
            if (!IsOneOf(v.kind, {script_var::kIntegerArray, script_var::kRealArray, script_var::kStringArray,
                                  script_ui::kTable, script_ui::kXY}))
                parser->Error("watch_array_idx(): The watched variable is not an array!");
            // Unlike watch_var, this built-in needs both steps: the id is registered now, during
            // compilation, and the statement below carries the index expression, whose value is
            // not known yet. The index goes into watchIndex, the same field the detect built-ins
            // use.
            parser->GetVariableWatchingRegister().insertVar(*id);
            s = NewStatement(*parser, 162);
            s->varId = *id;
            s->watchIndex = index;
        }
    }
    // The release stands outside the conditions so that it happens once on each path, including
    // syntax-only mode and a refused name. It has to come last, because the messages and the
    // look-ups above still read the name.
    MPrsReleaseName(parser, name);
    return s;
}

// ---- compile-time built-ins -------------------------------------------------------------------

void MPrsMakeStatementLoadPerformanceView(BScriptParser* parser, char* literal)
{
    // The view is loaded while the script is compiled, so no node is returned. A null literal is
    // passed on as an empty path. The text is a literal and not a name, so it is given back with
    // MPrsFreeLiteral instead of MPrsReleaseName.
    if (!parser->IsSyntaxOnly())
        parser->loadPerformanceViewFromFile(literal != nullptr ? literal : "");
    MPrsFreeLiteral(literal);
}

void MPrsMakePerfView(BScriptParser* parser)
{
    // Only sets a flag on the parser, and nothing here ever clears it again; repeating the
    // built-in in a script makes no difference. The same goes for the icon flag in the next
    // function.
    parser->performanceView = true;
}

void MPrsHideInstIcon(BScriptParser* parser)
{
    parser->hideInstrumentIcon = true;
}

void MPrsShowLibraryTab(BScriptParser* parser)
{
    // Without an engine the call has no effect and gives no message. The program index is passed
    // as it is, with no test for a multi script.
    if (BEngine* engine = parser->GetEngine())
        engine->IO_ShowInstLibraryTab(parser->GetProgramIdx(), true);
}

void MPrsMakePGSCreateKey(BScriptParser* parser, char* key, int size)
{
    // A negative size is raised to 0, because CreatePGSEntry reads a negative size as the request
    // for a string entry. A size of -5 thus asks for an integer entry of size 0 and leaves the
    // verdict to the engine.
    CreatePGSEntry(*parser, "pgs_create_key", key, size < 0 ? 0 : size);
    MPrsReleaseName(parser, key);
}

void MPrsMakePGSCreateStrKey(BScriptParser* parser, char* key)
{
    // The -1 is not a length but the mark that selects the string entry in CreatePGSEntry.
    CreatePGSEntry(*parser, "pgs_create_str_key", key, -1);
    MPrsReleaseName(parser, key);
}

// ---- program-global storage -------------------------------------------------------------------

MPrsExpression* MPrsMakePGSKeyExists(BScriptParser* parser, char* key)
{
    // Null comes back in syntax-only mode and after a refusal. The key is released in both cases,
    // and after a success only once the literal has been built from it.
    MPrsExpression* e = PGSKeyExpression(*parser, "pgs_key_exists", key, P::kExprPGSKeyExists, nullptr);
    MPrsReleaseName(parser, key);
    return e;
}

MPrsExpression* MPrsMakePGSStrKeyExists(BScriptParser* parser, char* key)
{
    MPrsExpression* e = PGSKeyExpression(*parser, "pgs_str_key_exists", key, P::kExprPGSStrKeyExists, nullptr);
    MPrsReleaseName(parser, key);
    return e;
}

MPrsExpression* MPrsMakePGSGetKeyVal(BScriptParser* parser, char* key, MPrsExpression* index)
{
    MPrsExpression* e = PGSKeyExpression(*parser, "pgs_get_key_val", key, P::kExprPGSGetKeyVal, index);
    MPrsReleaseName(parser, key);
    return e;
}

MPrsStringExpr* MPrsMakePGSGetStrKeyVal(BScriptParser* parser, char* key)
{
    MPrsStringExpr* e = nullptr;
    const char* k = key != nullptr ? key : "";
    // Syntax-only mode is tested first, so that PGSAllowed, which reports errors itself, is not
    // called then. This path does not use PGSKeyExpression because the result is a string
    // expression, with the key as its left operand instead of in str.
    if (!parser->IsSyntaxOnly() && PGSAllowed(*parser, "pgs_get_str_key_val", k)) {
        MPrsStringExpr* literal = KeyLiteral(*parser, k);
        e = new MPrsStringExpr;
        e->kind = P::kStrPGSGetStrKeyVal;
        e->line = static_cast<std::uint32_t>(parser->GetCurrentLine());
        e->left = literal;
        parser->AppendNode(e);
    }
    MPrsReleaseName(parser, key);
    return e;
}

MPrsStatement* MPrsMakePGSSetKeyVal(BScriptParser* parser, char* key, MPrsExpression* index, MPrsExpression* value)
{
    MPrsStatement* s = nullptr;
    const char* k = key != nullptr ? key : "";
    // The index becomes op1 and the value op2, while the key goes into str once the statement
    // exists. The literal is only made for a statement that was built, so a refusal adds no nodes
    // here.
    if (!parser->IsSyntaxOnly() && PGSAllowed(*parser, "pgs_set_key_val", k))
        s = NewStatement(*parser, 110, {index, value});
    if (s != nullptr)
        s->str = KeyLiteral(*parser, k);
    MPrsReleaseName(parser, key);
    return s;
}

MPrsStatement* MPrsMakePGSSetStrKeyVal(BScriptParser* parser, char* key, MPrsStringExpr* value)
{
    MPrsStatement* s = nullptr;
    const char* k = key != nullptr ? key : "";
    if (!parser->IsSyntaxOnly() && PGSAllowed(*parser, "pgs_set_str_key_val", k)) {
        s = NewStatement(*parser, 111);
        s->str = KeyLiteral(*parser, k);
        // The value goes into str2 because str already holds the key. Swapping the two would use
        // the text as the key.
        s->str2 = value;
    }
    MPrsReleaseName(parser, key);
    return s;
}

// ---- grammar entry points of the shapes -------------------------------------------------------

MPrsStatement* MPrsMakeStatement_1par(BScriptParser* parser, int code, MPrsExpression* e1)
{
    // These free functions are what the grammar calls. They hand everything to the member of the
    // same shape without a test of their own, so codes, restrictions and syntax-only mode are
    // dealt with there.
    return parser->MakeStatement_1par(code, e1);
}

MPrsStatement* MPrsMakeStatement_2par(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2)
{
    return parser->MakeStatement_2par(code, e1, e2);
}

MPrsStatement* MPrsMakeStatement_3par(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2,
                                      MPrsExpression* e3)
{
    return parser->MakeStatement_3par(code, e1, e2, e3);
}

MPrsStatement* MPrsMakeStatement_4par(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2,
                                      MPrsExpression* e3, MPrsExpression* e4)
{
    return parser->MakeStatement_4par(code, e1, e2, e3, e4);
}

MPrsStatement* MPrsMakeStatement_2par1str(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2,
                                          MPrsStringExpr* s)
{
    return parser->MakeStatement_2par1str(code, e1, e2, s);
}

MPrsExpression* MPrsMakeExpr_1par(BScriptParser* parser, int code, MPrsExpression* e1)
{
    return parser->MakeExpression_1par(code, e1);
}

// ---- dedicated builders -----------------------------------------------------------------------

MPrsStatement* MPrsMakeStatementPlayNote(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                         MPrsExpression* e3, MPrsExpression* e4)
{
    P& p = *parser;
    // One text serves both reasons, so play_note passes only in an instrument script outside its
    // init callback.
    const char* refusal = InInit(p) || IsMulti(p) ? "play_note is not allowed in this callback type!" : nullptr;
    return Build(p, refusal, 78, {e1, e2, e3, e4});
}

MPrsStatement* MPrsMakeStatementChangeVPT(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2,
                                          MPrsExpression* e3)
{
    return parser->MakeStatementChangeVPT(code, e1, e2, e3);
}

MPrsStatement* MPrsMakeStatementSetMIDI(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                        MPrsExpression* e3, MPrsExpression* e4)
{
    P& p = *parser;
    // The script type is judged before the callback. An instrument script is told that a multi
    // script is needed even inside init, and only a multi script in its init callback gets the
    // second message.
    const char* refusal = First(MultiOnly(p, "set_midi() is only allowed in a multi script!"),
                                NotInInit(p, "set_midi() is not allowed in this callback type!"));
    return Build(p, refusal, 104, {e1, e2, e3, e4});
}

MPrsStatement* MPrsMakeStatementRedirectMIDI(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                             MPrsExpression* e3)
{
    P& p = *parser;
    const char* refusal = First(MultiOnly(p, "redirect_midi() is only allowed in a multi script!"),
                                NotInInit(p, "redirect_midi() is not allowed in this callback type!"));
    return Build(p, refusal, 105, {e1, e2, e3});
}

MPrsStatement* MPrsMakeStatementRedirectOutput(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                               MPrsExpression* e3)
{
    P& p = *parser;
    // The reverse of the two MIDI built-ins above: a multi script is refused first, then the init
    // callback of an instrument script.
    const char* refusal = First(InstrumentOnly(p, "redirect_output() is only allowed in an instrument script!"),
                                NotInInit(p, "redirect_output() is not allowed in this callback type!"));
    return Build(p, refusal, 106, {e1, e2, e3});
}

MPrsStatement* MPrsMakeStatementGetEnginePar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                             MPrsExpression* e3, MPrsExpression* e4)
{
    P& p = *parser;
    return Build(p, InstrumentOnly(p, "get_engine_par() may only be called from a instrument script!"), 56,
                 {e1, e2, e3, e4});
}

MPrsStatement* MPrsMakeStatementGetEngineParM(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                              MPrsExpression* e3, MPrsExpression* e4)
{
    P& p = *parser;
    return Build(p, MultiOnly(p, "get_engine_par_m() may only be called from a multi script!"), 58, {e1, e2, e3, e4});
}

MPrsStatement* MPrsMakeStatementSetEnginePar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                             MPrsExpression* e3, MPrsExpression* e4, MPrsExpression* e5, int flag)
{
    P& p = *parser;
    MPrsStatement* s = Build(p, InstrumentOnly(p, "set_engine_par() may only be called from a instrument script!"), 55,
                             {e1, e2, e3, e4, e5});
    // All five operand slots are taken by expressions, so the flag travels in low as a plain
    // number fixed at compile time. The test is needed because Build returns null for a refusal
    // and in syntax-only mode.
    if (s != nullptr)
        s->low = flag;
    return s;
}

MPrsStatement* MPrsMakeStatementSetEngineParM(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                              MPrsExpression* e3, MPrsExpression* e4, MPrsExpression* e5, int flag)
{
    P& p = *parser;
    MPrsStatement* s = Build(p, MultiOnly(p, "set_engine_par_m() may only be called from a multi script!"), 57,
                             {e1, e2, e3, e4, e5});
    if (s != nullptr)
        s->low = flag;
    return s;
}

MPrsStatement* MPrsMakeStatementGetPurgeState(BScriptParser* parser, MPrsExpression* e1)
{
    P& p = *parser;
    return Build(p, InstrumentOnly(p, "get_purge_state() may not be called from a multi script!"), 59, {e1});
}

MPrsStatement* MPrsMakeStatementIsZoneEmpty(BScriptParser* parser, MPrsExpression* e1)
{
    P& p = *parser;
    return Build(p, InstrumentOnly(p, "IsZoneEmpty() may not be called from a multi script!"), 54, {e1});
}

MPrsStatement* MPrsMakeStatementFindZone(BScriptParser* parser, MPrsStringExpr* s)
{
    P& p = *parser;
    // As with the instrumentInit rows of the tables, a single message covers both the wrong
    // callback and a multi script. The zone's name is the only argument and goes into str, so the
    // operand list is empty.
    const char* refusal = InInit(p) && !IsMulti(p) ? nullptr : "find_zone() is only allowed in the init callback!";
    return Build(p, refusal, 53, {}, s);
}

MPrsStatement* MPrsMakeStatementSetEventPar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                            MPrsExpression* e3)
{
    // The event and control parameter builders from here on pass a null refusal: no callback or
    // script type is ruled out while compiling, and only syntax-only mode keeps them from making a
    // statement.
    return Build(*parser, nullptr, 45, {e1, e2, e3});
}

MPrsStatement* MPrsMakeStatementGetEventPar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2)
{
    return Build(*parser, nullptr, 46, {e1, e2});
}

MPrsStatement* MPrsMakeStatementSetEventParArr(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                               MPrsExpression* e3, MPrsExpression* e4)
{
    return Build(*parser, nullptr, 47, {e1, e2, e3, e4});
}

MPrsStatement* MPrsMakeStatementGetEventParArr(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                               MPrsExpression* e3)
{
    return Build(*parser, nullptr, 48, {e1, e2, e3});
}

MPrsStatement* MPrsMakeStatementSetControlParInt(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                                 MPrsExpression* e3)
{
    return Build(*parser, nullptr, 14, {e1, e2, e3});
}

MPrsStatement* MPrsMakeStatementSetControlParArray(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                                   MPrsExpression* e3, MPrsExpression* e4)
{
    return Build(*parser, nullptr, 15, {e1, e2, e3, e4});
}

MPrsStatement* MPrsMakeStatementSetControlParString(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                                    MPrsStringExpr* s, MPrsExpression* index)
{
    // The index comes last in the parameters but is stored as op3, directly after the two integer
    // operands, while the string goes into str. Code that runs kind 16 has to read the index
    // there.
    return Build(*parser, nullptr, 16, {e1, e2, index}, s);
}

MPrsStatement* MPrsMakeStatementGetControlParInt(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2)
{
    return Build(*parser, nullptr, 49, {e1, e2});
}

MPrsStatement* MPrsMakeStatementGetControlParArray(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                                   MPrsExpression* e3)
{
    return Build(*parser, nullptr, 50, {e1, e2, e3});
}

MPrsStatement* MPrsMakeStatementGetMenuItemPar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2, int mode)
{
    // The mode selects the kind, 51 or 52, and is not stored in the statement. Another mode gives
    // null without a message.
    switch (mode) {
    case 0: return Build(*parser, nullptr, 51, {e1, e2});
    case 1: return Build(*parser, nullptr, 52, {e1, e2});
    default: return nullptr;
    }
}

MPrsStatement* MPrsMakeStatementSetMenuItemPar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                               MPrsExpression* e3, MPrsStringExpr* s, int mode)
{
    // The kinds do not follow the order of the modes: 0 gives 19, 1 gives 18 and 2 gives 20. Modes
    // 0 and 1 use e3 and leave the string out; mode 2 does the opposite, so the unused argument
    // never reaches the statement.
    switch (mode) {
    case 0: return Build(*parser, nullptr, 19, {e1, e2, e3});
    case 1: return Build(*parser, nullptr, 18, {e1, e2, e3});
    case 2: return Build(*parser, nullptr, 20, {e1, e2}, s);
    default: return nullptr;
    }
}

MPrsStatement* MPrsMakeStatementListenerCommand(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2)
{
    P& p = *parser;
    // Only code 115 is tied to the init callback; code 99 takes the same two operands but can be
    // built in any callback.
    switch (code) {
    case 115:
        return Build(p, InitOnly(p, "set_listener() may only be called inside an init callback!"), 22, {e1, e2});
    case 99: return Build(p, nullptr, 23, {e1, e2});
    default: return nullptr;
    }
}

MPrsStatement* MPrsMakeStatementSetGroupDynParName(BScriptParser* parser, MPrsExpression* e1, MPrsStringExpr* s)
{
    P& p = *parser;
    return Build(p, InitOnly(p, "set_group_dyn_par_name() may only be called inside an init callback!"), 17, {e1}, s);
}

MPrsStatement* MPrsMakeStatementSetKeyPar(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2)
{
    P& p = *parser;
    // The code picks both the kind and the text of the refusal, so the message names the built-in
    // the script really used. Both forms need an instrument script.
    switch (code) {
    case 121: return Build(p, InstrumentOnly(p, "set_key_type() is not allowed in the Multiscript!"), 10, {e1, e2});
    case 99: return Build(p, InstrumentOnly(p, "set_key_color() is not allowed in the Multiscript!"), 11, {e1, e2});
    default: return nullptr;
    }
}

MPrsStatement* MPrsMakeStatementSetKeyPressed(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2)
{
    P& p = *parser;
    return Build(p, InstrumentOnly(p, "set_key_pressed() is not allowed in the Multiscript!"), 12, {e1, e2});
}

MPrsStatement* MPrsMakeStatementSetKeyName(BScriptParser* parser, MPrsExpression* e1, MPrsStringExpr* s)
{
    P& p = *parser;
    return Build(p, InstrumentOnly(p, "set_key_name() is not allowed in the Multiscript!"), 13, {e1}, s);
}

MPrsStatement* MPrsMakeStatementLoadIRSample(BScriptParser* parser, MPrsStringExpr* file, MPrsExpression* e1,
                                             MPrsExpression* e2)
{
    return parser->MakeStatementFileHandling(file, 0, e1, e2, nullptr);
}

MPrsStatement* MPrsMakeStatementLoadIRSampleM(BScriptParser* parser, MPrsStringExpr* file, MPrsExpression* e1,
                                              MPrsExpression* e2, MPrsExpression* e3)
{
    return parser->MakeStatementFileHandling(file, 1, e1, e2, e3);
}

MPrsStatement* MPrsMakeStatementLoadPatch(BScriptParser* parser, MPrsStringExpr* file, MPrsExpression* e1)
{
    // The type 2 branch uses e1 only, so the two nulls are never stored in a statement.
    return parser->MakeStatementFileHandling(file, 2, e1, nullptr, nullptr);
}

MPrsStatement* MPrsMakeStatementLoadPrevOrNextPatch(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2)
{
    P& p = *parser;
    return Build(p, MultiOnly(p, "load_patch() may only be called from a multi script!"), 96, {e1, e2});
}

MPrsStatement* MPrsMakeStatementFileHandling(BScriptParser* parser, MPrsStringExpr* file, int type,
                                             MPrsExpression* e1, MPrsExpression* e2, MPrsExpression* e3)
{
    return parser->MakeStatementFileHandling(file, type, e1, e2, e3);
}

MPrsStatement* MPrsMakeStatementFiveInt(BScriptParser* parser, int code, MPrsStringExpr* s, MPrsExpression* e1,
                                        MPrsExpression* e2, MPrsExpression* e3, MPrsExpression* e4, MPrsExpression* e5)
{
    // Both built-ins fill all five operand slots and add the string in str, which makes them the
    // widest statements here. The code is matched before Build is called, so an unknown one is
    // dropped silently.
    switch (code) {
    case 48: return Build(*parser, nullptr, 147, {e1, e2, e3, e4, e5}, s); // mf_insert_event
    case 49: return Build(*parser, nullptr, 140, {e1, e2, e3, e4, e5}, s); // mf_set_export_area
    default: return nullptr;
    }
}

MPrsStatement* MPrsMakeStatementAttachLevelMeter(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                                 MPrsExpression* e3, MPrsExpression* e4, MPrsExpression* e5)
{
    return Build(*parser, nullptr, 41, {e1, e2, e3, e4, e5});
}

MPrsStatement* MPrsMakeStatementGetFontID(BScriptParser* parser, MPrsStringExpr* s)
{
    P& p = *parser;
    return Build(p, InitOnly(p, "get_font_id is only allowed in the init callback"), 42, {}, s);
}

MPrsStatement* MPrsMakeStatementFadeOut(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                        MPrsExpression* e3)
{
    return Build(*parser, nullptr, 86, {e1, e2, e3});
}

MPrsStatement* MPrsMakeStatementFadeIn(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2)
{
    return Build(*parser, nullptr, 87, {e1, e2});
}

MPrsStatement* MPrsMakeStatementSetUIColor(BScriptParser* parser, MPrsExpression* e1)
{
    P& p = *parser;
    // Written out instead of calling Build, because the missing operand has to be judged between
    // the refusal and the making of the node. A multi script therefore gets the error and not the
    // warning, even when the colour is missing too.
    if (p.IsSyntaxOnly())
        return nullptr;
    if (const char* refusal = InstrumentOnly(p, "set_ui_color() is only allowed in an instrument script!")) {
        p.Error(refusal);
        return nullptr;
    }
    // A colour the grammar could not read is only worth a warning: the script still runs.
    if (e1 == nullptr) {
        p.PrintScriptMessageWarning("set_ui_color() has an invalid argument", p.GetCurrentLine());
        return nullptr;
    }
    return NewStatement(p, 160, {e1});
}

// ---- built-ins that name a variable or control ------------------------------------------------

MPrsStatement* MPrsMakeStatementAddMenuItem(BScriptParser* parser, char* name, MPrsStringExpr* s, MPrsExpression* e1)
{
    P& p = *parser;
    // The entry points from here on follow one pattern: look up the name, let BuildNamed judge and
    // build, then release the name. The release must stay last, since the refusal message still
    // prints the name.
    const NamedVariable v = LookupNamed(p, name);
    MPrsStatement* st = BuildNamed(p, InitOnly(p, "add_menu_item() may only be called inside an init callback!"), v,
                                   v.kind == script_ui::kMenu,
                                   "control \"%s\" was not declared or variable is no menu control", name, 5, {e1}, s);
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementSetText(BScriptParser* parser, char* name, MPrsStringExpr* s, bool add)
{
    P& p = *parser;
    const NamedVariable v = LookupNamed(p, name);
    // Adding text is possible for labels only, while setting it works for five control types. The
    // same flag also selects the kind, 6 for adding and 7 for setting, so the two choices have to
    // be changed together.
    const bool accepted = add ? v.kind == script_ui::kLabel
                              : IsOneOf(v.kind, {script_ui::kLabel, script_ui::kButton, script_ui::kKnob,
                                                 script_ui::kValueEdit, script_ui::kSwitch});
    MPrsStatement* st = BuildNamed(p, nullptr, v, accepted, kNoTextControl, name, add ? 6 : 7, {}, s);
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementSetKnobLabel(BScriptParser* parser, char* name, MPrsStringExpr* s)
{
    P& p = *parser;
    const NamedVariable v = LookupNamed(p, name);
    MPrsStatement* st = BuildNamed(p, nullptr, v, v.kind == script_ui::kKnob, kNoKnob, name, 8, {}, s);
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementSetKnobUnit(BScriptParser* parser, char* name, MPrsExpression* e1)
{
    P& p = *parser;
    const NamedVariable v = LookupNamed(p, name);
    MPrsStatement* st = BuildNamed(p, nullptr, v, v.kind == script_ui::kKnob, kNoKnob, name, 9, {e1});
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementSetKnobDefVal(BScriptParser* parser, char* name, MPrsExpression* e1)
{
    P& p = *parser;
    const NamedVariable v = LookupNamed(p, name);
    const bool accepted = v.kind == script_ui::kKnob || v.kind == script_ui::kSlider;
    // The text depends on why the name was refused: a user variable of another kind is told that a
    // knob or slider is needed, a name that is no user variable gets the shorter knob message.
    const char* format = v.isUser() ? "control \"%s\" was not declared or variable is no knob or slider control" : kNoKnob;
    MPrsStatement* st = BuildNamed(p, nullptr, v, accepted, format, name, 26, {e1});
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementHidePart(BScriptParser* parser, char* name, MPrsExpression* e1)
{
    P& p = *parser;
    const NamedVariable v = LookupNamed(p, name);
    // The test here is only that the name is a user variable; its kind is not compared with the
    // control types, unlike in the move and help built-ins below.
    MPrsStatement* st = BuildNamed(p, nullptr, v, v.isUser(), kNoControl, name, 24, {e1});
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementSetTableStepsShown(BScriptParser* parser, char* name, MPrsExpression* e1)
{
    P& p = *parser;
    const NamedVariable v = LookupNamed(p, name);
    MPrsStatement* st = BuildNamed(p, nullptr, v, v.kind == script_ui::kTable,
                                   "control \"%s\" was not declared or variable is no table control", name, 25, {e1});
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementSetControlHelp(BScriptParser* parser, char* name, MPrsStringExpr* s)
{
    P& p = *parser;
    const NamedVariable v = LookupNamed(p, name);
    // Two conditions with separate messages: the init callback is required first, then any real
    // control type is accepted. The help text goes into str.
    MPrsStatement* st = BuildNamed(p, InitOnly(p, "set_control_help() may only be called inside an init callback!"), v,
                                   IsControlKind(v.kind), kNoControl, name, 35, {}, s);
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementMoveControl(BScriptParser* parser, char* name, MPrsExpression* e1, MPrsExpression* e2)
{
    P& p = *parser;
    const NamedVariable v = LookupNamed(p, name);
    MPrsStatement* st = BuildNamed(p, nullptr, v, IsControlKind(v.kind), kNoControl, name, 33, {e1, e2});
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementMoveControlPx(BScriptParser* parser, char* name, MPrsExpression* e1, MPrsExpression* e2)
{
    P& p = *parser;
    const NamedVariable v = LookupNamed(p, name);
    // Same test and operands as the builder above; only the kind, 34 instead of 33, tells the two
    // apart later.
    MPrsStatement* st = BuildNamed(p, nullptr, v, IsControlKind(v.kind), kNoControl, name, 34, {e1, e2});
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementSetUIWFProperty(BScriptParser* parser, char* name, MPrsExpression* e1,
                                                MPrsExpression* e2, MPrsExpression* e3)
{
    // Calls the shared waveform helper and releases the name itself, since the helper does not.
    // The operand count differs among its callers: three here, two for reading a property and for
    // attaching a zone.
    MPrsStatement* st = BuildOnWaveform(*parser, name, 43, {e1, e2, e3});
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementGetUIWFProperty(BScriptParser* parser, char* name, MPrsExpression* e1,
                                                MPrsExpression* e2)
{
    MPrsStatement* st = BuildOnWaveform(*parser, name, 44, {e1, e2});
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementAttachZone(BScriptParser* parser, char* name, MPrsExpression* e1, MPrsExpression* e2)
{
    MPrsStatement* st = BuildOnWaveform(*parser, name, 40, {e1, e2});
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementArrayToFile(BScriptParser* parser, int code, char* name, MPrsExpression* mode)
{
    P& p = *parser;
    MPrsStatement* st = nullptr;
    const ArrayFileOp op = ArrayFileOperation(code);
    if (op != ArrayFileOp::none) {
        const int callback = p.GetCurrentCallbackKind();
        const char* refusal = nullptr;
        // Init is handled on its own because it allows half of the feature: loading passes, saving
        // is refused with its own text. In the other callbacks both operations stand or fall
        // together with IsArrayFileCallback.
        if (callback == MPrsCallback::kInit) {
            if (op == ArrayFileOp::save)
                refusal = "the array save option is not allowed in the init callback!";
        } else if (!IsArrayFileCallback(callback)) {
            refusal = "the array save/load option is not allowed in this callback!";
        }
        const NamedVariable v = LookupNamed(p, name);
        // Integer and string arrays are accepted; a real array or a table is refused with the
        // message for an undeclared array. Saving gives kind 36 and loading 37, so code 115 in a
        // control callback ends as kind 36 with the mode in op1.
        st = BuildNamed(p, refusal, v, v.kind == script_var::kIntegerArray || v.kind == script_var::kStringArray,
                        "array \"%s\" was not declared", name, op == ArrayFileOp::save ? 36 : 37, {mode});
    }
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementArrayToFileStr(BScriptParser* parser, int code, char* name, MPrsStringExpr* path)
{
    P& p = *parser;
    MPrsStatement* st = nullptr;
    const ArrayFileOp op = ArrayFileOperation(code);
    if (op != ArrayFileOp::none) {
        const int callback = p.GetCurrentCallbackKind();
        // Gives the same verdicts as the form without a path: loading in init or in one of the
        // three listed callbacks, saving only in those three. The difference is that one message
        // covers both ways of being refused.
        const bool allowed =
            IsArrayFileCallback(callback) || (op == ArrayFileOp::load && callback == MPrsCallback::kInit);
        const char* refusal = allowed ? nullptr
                                      : "the array save/load option should only be called inside an pgs, "
                                        "persistence_changed or UI callback!";
        const NamedVariable v = LookupNamed(p, name);
        // The path forms use kinds of their own, 38 for saving and 39 for loading, and carry the
        // path in str in place of the mode operand.
        st = BuildNamed(p, refusal, v, v.kind == script_var::kIntegerArray || v.kind == script_var::kStringArray,
                        "array \"%s\" was not declared", name, op == ArrayFileOp::save ? 38 : 39, {}, path);
    }
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementDetectPitch(BScriptParser* parser, MPrsExpression* sample, char* name,
                                            MPrsExpression* index)
{
    // The number passed here is the offset from kind 165 and must match the order of the series,
    // so a new detector can only be added at the end. The sample becomes op1, and the index is
    // attached only if a statement was built.
    MPrsStatement* st = MakeStatementMIRDetection(*parser, 0, sample, name, index);
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementDetectRMS(BScriptParser* parser, MPrsExpression* sample, char* name,
                                          MPrsExpression* index)
{
    MPrsStatement* st = MakeStatementMIRDetection(*parser, 1, sample, name, index);
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementDetectPeak(BScriptParser* parser, MPrsExpression* sample, char* name,
                                           MPrsExpression* index)
{
    MPrsStatement* st = MakeStatementMIRDetection(*parser, 2, sample, name, index);
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementDetectLoudness(BScriptParser* parser, MPrsExpression* sample, char* name,
                                               MPrsExpression* index)
{
    MPrsStatement* st = MakeStatementMIRDetection(*parser, 3, sample, name, index);
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementDetectInstrumentType(BScriptParser* parser, MPrsExpression* sample, char* name,
                                                     MPrsExpression* index)
{
    MPrsStatement* st = MakeStatementMIRDetection(*parser, 4, sample, name, index);
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementDetectDrumType(BScriptParser* parser, MPrsExpression* sample, char* name,
                                               MPrsExpression* index)
{
    MPrsStatement* st = MakeStatementMIRDetection(*parser, 5, sample, name, index);
    MPrsReleaseName(parser, name);
    return st;
}

MPrsStatement* MPrsMakeStatementDetectSampleType(BScriptParser* parser, MPrsExpression* sample, char* name,
                                                 MPrsExpression* index)
{
    MPrsStatement* st = MakeStatementMIRDetection(*parser, 6, sample, name, index);
    MPrsReleaseName(parser, name);
    return st;
}
