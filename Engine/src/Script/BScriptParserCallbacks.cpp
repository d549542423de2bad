// Callbacks and user functions: creating, completing and registering them during a parse, the
// resolution of function calls, and the discarding of a failed parse. Runs on the thread that
// compiles the script.

#include "Engine/Script/BScriptParser.h"

#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/VariableWatchingRegister.h"

#include <cstdio>
#include <cstring>

namespace {

// The control kinds a ui_control callback may name; the panel (the last) is accepted but served
// by no control record.
constexpr int kFirstServedControlKind = 10;
// MakeCallback links records to callbacks up to this kind and DetachControlCallbacks clears the
// same range, so a change here affects both.
constexpr int kLastBoundControlKind = 22;
constexpr int kPanelControlKind = 23;

} // namespace

// An unlisted code gives -1, on which MakeCallback returns null without a message. kFunction has
// no code here, since functions come through MakeFunctionDecl.
int BScriptParser::CallbackKindFromCode(int code) noexcept
{
    switch (code) {
    case 110: return MPrsCallback::kNote;
    case 114: return MPrsCallback::kRelease;
    case 99: return MPrsCallback::kController;
    case 97: return MPrsCallback::kPolyAt;
    case 105: return MPrsCallback::kInit;
    case 117: return MPrsCallback::kUIControl;
    case 112: return MPrsCallback::kUIUpdate;
    case 103: return MPrsCallback::kPGSChanged;
    case 109: return MPrsCallback::kMidiIn;
    case 82: return MPrsCallback::kRPN;
    case 78: return MPrsCallback::kNRPN;
    case 116: return MPrsCallback::kListener;
    case 65: return MPrsCallback::kAsyncComplete;
    case 83: return MPrsCallback::kPersistenceChanged;
    default: return -1;
    }
}

// Checks the context first, then duplicates or the named control, and allocates the node only once
// all of that has passed, so a refusal leaves nothing to free. The null result tells
// FinalizeCallback to drop the body.
MPrsCallback* BScriptParser::MakeCallback(int code, const char* controlName)
{
    const int kind = CallbackKindFromCode(code);
    if (kind < 0)
        return nullptr;

    // Index -1 refuses kNote, kController and the like and accepts kMidiIn; index 0 does the
    // reverse. Kinds that reach the default case, such as kInit, are accepted in both.
    const bool multiScript = GetProgramIdx() < 0;
    switch (kind) {
    case MPrsCallback::kNote:
    case MPrsCallback::kRelease:
    case MPrsCallback::kController:
    case MPrsCallback::kPolyAt:
    case MPrsCallback::kPGSChanged:
    case MPrsCallback::kRPN:
    case MPrsCallback::kNRPN:
    case MPrsCallback::kListener:
        if (multiScript) {
            Error("callback type not allowed in this context");
            return nullptr;
        }
        break;
    case MPrsCallback::kMidiIn:
        if (!multiScript) {
            Error("callback type not allowed in this context");
            return nullptr;
        }
        break;
    default:
        break;
    }

    // The kind stays set even when the header is refused, so the body's statements are still
    // judged by it.
    m_currentCallbackKind = kind;
    int controlVarId = -1;
    VariableBase* control = nullptr;
    if (kind != MPrsCallback::kUIControl) {
        if (GetFirstCallback(kind) != nullptr) {
            Error("callback already defined");
            return nullptr;
        }
    } else {
        const char* const name = controlName != nullptr ? controlName : "";
        char message[512];
        const int id = LookupVariable(name);
        // Ids below the user range are refused with the same message, so a built-in variable
        // cannot name a control.
        if (id < kFirstUserVariableId) {
            std::snprintf(message, sizeof message, "variable \"%s\" was not declared", name);
            Error(message);
            return nullptr;
        }
        control = GetVariable(id); // aliases followed
        // A null variable becomes kind -1, fails the range test below and gets the same message as
        // a variable that is no control.
        const int controlKind = control != nullptr ? control->kind : -1;
        if (controlKind < kFirstServedControlKind || controlKind > kPanelControlKind) {
            std::snprintf(message, sizeof message, "variable \"%s\" is no UI control", name);
            Error(message);
            return nullptr;
        }
        controlVarId = id;
    }

    auto* callback = new MPrsCallback();
    callback->kind = kind;
    callback->controlVarId = controlVarId;

    if (kind == MPrsCallback::kInit)
        m_hasInit = true;
    else if (kind == MPrsCallback::kPersistenceChanged)
        m_hasPersistenceChanged = true;
    else if (kind == MPrsCallback::kUIControl && control->kind <= kLastBoundControlKind) {
        // A later callback for the same control replaces the pointer.
        const int count = getNumControls(control->kind);
        // Variables are compared by pointer after GetVariable, so a callback declared through an
        // alias still finds the control's record. A panel, kind 23, does not get here and keeps
        // only its controlVarId.
        for (int index = 0; index < count; ++index) {
            UIControl* record = getControl(control->kind, index);
            if (record != nullptr && GetVariable(record->variableId) == control) {
                record->uiCallback = callback;
                break;
            }
        }
    }

    callback->line = static_cast<std::uint32_t>(GetCurrentLine());
    AppendNode(callback);
    return callback;
}

// Outside syntax-only mode this takes over the body: it is attached to the callback, or deleted if
// the header was refused.
MPrsCallback* BScriptParser::FinalizeCallback(MPrsCallback* callback, MPrsStatement* body)
{
    // Reset ahead of the returns below, so that a refused header's kind does not go on judging
    // what follows it.
    m_currentCallbackKind = 0;
    // Has to come before the null test: in this mode MPrsMakeCallback returns null for every
    // header, which is no refusal.
    if (m_syntaxOnly)
        return nullptr;
    if (callback == nullptr) {
        // The body of a refused header has no owner: it would outlive the parse unreachable.
        delete body;
        ClearExpressionListTails();
        return nullptr;
    }
    if (callback->kind == MPrsCallback::kUIControl && callback->controlVarId >= kFirstUserVariableId
        && GetVariableWatchingRegister().isVarWatched(callback->controlVarId)) {
        // Running the callback first reports the control's value to the debugger.
        auto* watch = new MPrsStatement();
        watch->kind = MPrsStatement::kWatchMessage;
        watch->varId = callback->controlVarId;
        watch->line = static_cast<std::uint32_t>(GetCurrentLine());
        AppendNode(watch);
        // The watch statement goes in front before the tree is linearized, so that the pass starts
        // at the final head and covers it too.
        watch->next = body;
        body = watch;
    }
    LinearizeStatementTree(body, nullptr);
    callback->body = body;
    return callback;
}

// Compares the name with the named callbacks in the lists of all kinds. A duplicate gives null
// with an error, a null name gives null without one.
MPrsCallback* BScriptParser::MakeFunctionDecl(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (int kind = 0; kind < MPrsCallback::kNumKinds; ++kind) {
        for (MPrsCallback* callback = GetFirstCallback(kind); callback != nullptr; callback = callback->NextInList()) {
            if (callback->name != nullptr && std::strcmp(callback->name, name) == 0) {
                char message[512];
                std::snprintf(message, sizeof message, "function <%s> was already declared!", name);
                Error(message);
                return nullptr;
            }
        }
    }
    const std::size_t length = std::strlen(name);
    auto* function = new MPrsCallback();
    function->kind = MPrsCallback::kFunction;
    // The function needs its own copy, because MPrsMakeFunctionDecl releases the grammar's name as
    // soon as this returns. The extra byte takes the terminator: a name of 3 characters copies 4
    // bytes.
    function->name = new char[length + 1];
    std::memcpy(function->name, name, length + 1);
    function->line = static_cast<std::uint32_t>(GetCurrentLine());
    AppendNode(function);
    return function;
}

MPrsCallback* BScriptParser::FinalizeFunctionDecl(MPrsCallback* function, MPrsStatement* body)
{
    if (m_syntaxOnly)
        return nullptr;
    if (function == nullptr) {
        delete body; // as for a refused callback header
        ClearExpressionListTails();
        return nullptr;
    }
    function->body = body;
    LinearizeStatementTree(body, nullptr);
    return function;
}

// Returns null after an error if the call stands in an init callback or the name is unknown; a
// null name counts as unknown. The init test comes first, so even a declared function is refused
// there.
MPrsCallback* BScriptParser::ResolveFunctionCall(const char* name)
{
    if (m_currentCallbackKind == MPrsCallback::kInit) {
        Error("function call is not allowed in an init callback!");
        return nullptr;
    }
    MPrsCallback* found = nullptr;
    if (name != nullptr) {
        // Only functions carry names; among equal names the list of the highest kind wins.
        for (int kind = 0; kind < MPrsCallback::kNumKinds; ++kind) {
            // There is no early exit: a later match overwrites found, so within one list too the
            // last entry with the name wins.
            for (MPrsCallback* callback = GetFirstCallback(kind); callback != nullptr; callback = callback->NextInList()) {
                if (callback->name != nullptr && std::strcmp(callback->name, name) == 0)
                    found = callback;
            }
        }
    }
    if (found == nullptr)
        Error("called function was not declared!");
    return found;
}

// Undoes the links made by MakeCallback: the records hold plain pointers, which would dangle once
// the callbacks are deleted. The records themselves stay.
void BScriptParser::DetachControlCallbacks() noexcept
{
    for (int kind = kFirstServedControlKind; kind <= kLastBoundControlKind; ++kind) {
        const int count = getNumControls(kind);
        for (int index = 0; index < count; ++index) {
            if (UIControl* record = getControl(kind, index))
                record->uiCallback = nullptr;
        }
    }
}

void BScriptParser::ParseError(const char* message)
{
    Error(message);
    DiscardParse();
}

// ---- grammar entry points -------------------------------------------------------------------

MPrsCallback* MPrsMakeCallback(BScriptParser* parser, int code, const char* controlName)
{
    // FinalizeCallback makes the syntax-only test itself, so its entry point below passes straight
    // through.
    if (parser->IsSyntaxOnly())
        return nullptr;
    return parser->MakeCallback(code, controlName);
}

MPrsCallback* MPrsFinalizeCallback(BScriptParser* parser, MPrsCallback* callback, MPrsStatement* body)
{
    return parser->FinalizeCallback(callback, body);
}

void MPrsAppendCallback(BScriptParser* parser, MPrsCallback* callback)
{
    parser->AppendCallback(callback);
}

MPrsCallback* MPrsMakeFunctionDecl(BScriptParser* parser, char* name)
{
    MPrsCallback* const function = parser->IsSyntaxOnly() ? nullptr : parser->MakeFunctionDecl(name);
    // Released after the call, which still reads the name, and on every path, including
    // syntax-only mode and a refused declaration.
    MPrsReleaseName(parser, name);
    return function;
}

MPrsCallback* MPrsFinalizeFunctionDecl(BScriptParser* parser, MPrsCallback* function, MPrsStatement* body)
{
    return parser->FinalizeFunctionDecl(function, body);
}
