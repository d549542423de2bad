#pragma once
// The syntax tree of a compiled script: heap nodes that the grammar actions build through the
// parser's builders and that the interpreter walks when a callback runs. The nodes carry no
// behaviour besides destruction; their meaning is the kind code the builders store.
//
// Ownership: a node owns its operands and every node after it in its sibling list (see each
// class). Siblings are destroyed iteratively, so a list of any length is freed with constant
// stack; depth grows only with the nesting of the tree. `ClearReferences` drops the owning
// pointers so that destroying the node afterwards destroys it alone.
//
// Two kinds of intrusive lists run over the nodes (both held by the BScriptParser that built
// them): the node list, which tracks every node of the parse in progress (auto-unlink hook, so a
// node destroyed while linked leaves it), and the 15 callback lists, which own the completed
// callbacks and user functions (a second, safe-link hook on MPrsCallback).
//
// Threads: built, freed and relinked on the thread that compiles the script (the main thread,
// with the slot kept away from the audio thread); the audio thread only reads completed trees.

#include <boost/intrusive/list.hpp>
#include <boost/intrusive/slist.hpp>

#include <cstddef>
#include <cstdint>

class BScriptParser;
class MPrsExpression;
class MPrsRealExpr;
class MPrsStringExpr;
class MPrsStatement;
class MPrsCallback;

struct engine_callback_list_tag;

using MPrsNodeListHook =
    boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;
using MPrsCallbackListHook =
    boost::intrusive::slist_base_hook<boost::intrusive::tag<engine_callback_list_tag>,
                                      boost::intrusive::link_mode<boost::intrusive::safe_link>>;

// The abstract base of all nodes. A node whose hook is linked is in its parser's node list.
class MPrsObject : public MPrsNodeListHook {
public:
    MPrsObject() = default;
    MPrsObject(const MPrsObject&) = delete;
    MPrsObject& operator=(const MPrsObject&) = delete;
    virtual ~MPrsObject();
    // Sets to null every pointer through which the node owns other nodes.
    virtual void ClearReferences() noexcept = 0;
};

// An integer or boolean valued expression.
class MPrsExpression : public MPrsObject {
public:
    // Kind 1: an integer constant in `value`; the other kinds belong to the expression builders.
    static constexpr std::uint32_t kConstant = 1;
    // The value comes from running `statement` (a built-in used as a function).
    static constexpr std::uint32_t kStatementResult = 50;

    ~MPrsExpression() override;
    void ClearReferences() noexcept override;

    std::uint32_t line = 0;
    std::uint32_t kind = 0;
    // The constant for kind 1, else the first variable id (user variables from 32768).
    std::int32_t value = 0;
    std::int32_t value2 = 0;
    MPrsExpression* left = nullptr;
    MPrsExpression* right = nullptr;
    MPrsExpression* third = nullptr;
    MPrsRealExpr* real1 = nullptr;
    MPrsRealExpr* real2 = nullptr;
    MPrsStringExpr* str = nullptr;
    MPrsStatement* statement = nullptr;
    // The following expression of an expression list (arguments, array initializers).
    MPrsExpression* next = nullptr;
};

// A 64-bit floating point valued expression.
class MPrsRealExpr : public MPrsObject {
public:
    static constexpr std::uint32_t kConstant = 1;
    static constexpr std::uint32_t kVariable = 2;
    // `index` is an integer expression converted to real.
    static constexpr std::uint32_t kFromInteger = 34;

    ~MPrsRealExpr() override;
    void ClearReferences() noexcept override;

    std::uint32_t line = 0;
    std::uint32_t kind = 0;
    std::int32_t varId = 0;
    double constant = 0.0;
    MPrsRealExpr* left = nullptr;
    MPrsRealExpr* right = nullptr;
    // The index of an array element, or the integer operand of a conversion.
    MPrsExpression* index = nullptr;
    MPrsRealExpr* next = nullptr;
};

// A string valued expression.
class MPrsStringExpr : public MPrsObject {
public:
    static constexpr std::uint32_t kLiteral = 1;
    static constexpr std::uint32_t kVariable = 2;
    static constexpr std::size_t kMaxTextLength = 320;

    ~MPrsStringExpr() override;
    void ClearReferences() noexcept override;
    // Stores a literal: its first 320 characters; null stores the empty string.
    void SetText(const char* literal) noexcept;

    std::uint32_t line = 0;
    std::uint32_t kind = 0;
    std::uint32_t varId = 0;
    char text[kMaxTextLength + 1] = {};
    MPrsExpression* op1 = nullptr;
    MPrsExpression* op2 = nullptr;
    MPrsExpression* op3 = nullptr;
    MPrsExpression* op4 = nullptr;
    MPrsRealExpr* real = nullptr;
    MPrsStringExpr* left = nullptr;
    MPrsStringExpr* right = nullptr;
};

class MPrsStatement : public MPrsObject {
public:
    // Statement kinds that the tree code itself looks at; the others belong to the builders.
    static constexpr std::uint32_t kIf = 60;
    static constexpr std::uint32_t kWhile = 61;
    static constexpr std::uint32_t kSelect = 62;
    static constexpr std::uint32_t kCaseBranch = 63;
    static constexpr std::uint32_t kCall = 70;
    // A variable-watch message: its watch index is the index of the assignment it follows,
    // which owns it.
    static constexpr std::uint32_t kWatchMessage = 161;

    ~MPrsStatement() override;
    void ClearReferences() noexcept override;

    std::uint32_t line = 0;
    std::uint32_t kind = 0;
    // The variable, array or UI control the statement names; -1 when none.
    std::int32_t varId = -1;
    // Two integer attributes (the bounds of a case branch; a flag for some kinds).
    std::int32_t low = 0;
    std::int32_t high = 0;
    // Bit n set: operand n + 1 is an integer constant whose value is operandValues[n]. Filled
    // when the statement list is linearized, so that a run reads constants without touching
    // their nodes.
    std::uint32_t constantOperands = 0;
    std::int32_t operandValues[5] = {};
    MPrsExpression* op1 = nullptr;
    MPrsExpression* op2 = nullptr;
    MPrsExpression* op3 = nullptr;
    MPrsExpression* op4 = nullptr;
    MPrsExpression* op5 = nullptr;
    // The first statement of a nested list: then-branch, loop body, case branch body, the case
    // branches of a select.
    MPrsStatement* body = nullptr;
    MPrsStatement* elseBody = nullptr;
    MPrsStringExpr* str = nullptr;
    MPrsStringExpr* str2 = nullptr;
    MPrsRealExpr* real = nullptr;
    MPrsStatement* next = nullptr;
    // Owned, except by a watch message (kind 161), which shares its assignment's index.
    MPrsExpression* watchIndex = nullptr;
    // References. continuation: what runs after the last statement of this statement's list
    // (BScriptParser::LinearizeStatementTree). calledFunction: the function a call runs.
    MPrsStatement* continuation = nullptr;
    MPrsCallback* calledFunction = nullptr;
};

using MPrsCallbackList =
    boost::intrusive::slist<MPrsCallback, boost::intrusive::base_hook<MPrsCallbackListHook>,
                            boost::intrusive::linear<true>, boost::intrusive::cache_last<true>,
                            boost::intrusive::constant_time_size<false>>;

// A callback or a user function (kind 0). In a callback list it owns every callback after it.
class MPrsCallback : public MPrsObject, public MPrsCallbackListHook {
public:
    // Callback kinds; a kind is also the index of its callback list.
    static constexpr int kFunction = 0;
    static constexpr int kNote = 1;
    static constexpr int kRelease = 2;
    static constexpr int kController = 3;
    static constexpr int kPolyAt = 4;
    static constexpr int kInit = 5;
    static constexpr int kUIControl = 6;
    static constexpr int kUIUpdate = 7;
    static constexpr int kPGSChanged = 8;
    static constexpr int kMidiIn = 9;
    static constexpr int kRPN = 10;
    static constexpr int kNRPN = 11;
    static constexpr int kListener = 12;
    static constexpr int kAsyncComplete = 13;
    static constexpr int kPersistenceChanged = 14;
    static constexpr int kNumKinds = 15;

    ~MPrsCallback() override;
    // Drops the body. The name is no node that anything else could free, so it stays owned.
    void ClearReferences() noexcept override;
    // The callback after this one in its callback list; null at the end or when not listed.
    MPrsCallback* NextInList() const noexcept;

    std::uint32_t line = 0;
    std::int32_t kind = kFunction;
    // For a ui_control callback the id of the control it serves, else -1.
    std::int32_t controlVarId = -1;
    MPrsStatement* body = nullptr;
    // A user function's name (array new); null for callbacks.
    char* name = nullptr;
    // The callback list holding this callback, or null.
    MPrsCallbackList* ownerList = nullptr;
};

// Tracks every node built during one parse; owns nothing.
using MPrsNodeList =
    boost::intrusive::list<MPrsObject, boost::intrusive::base_hook<MPrsNodeListHook>,
                           boost::intrusive::constant_time_size<false>>;

// ---- grammar entry points -------------------------------------------------------------------
// Called by the grammar actions; each does nothing and returns null in syntax-only mode.

// The list with `element` appended at its end (a null element gives the list, a null list the
// element). The parser caches the tail of the list being built.
MPrsExpression* MPrsAppendExpression(BScriptParser* parser, MPrsExpression* list, MPrsExpression* element);
MPrsRealExpr* MPrsAppendRealExpression(BScriptParser* parser, MPrsRealExpr* list, MPrsRealExpr* element);
// The same for statements, walking the list.
MPrsStatement* MPrsAppendStatement(BScriptParser* parser, MPrsStatement* list, MPrsStatement* statement);
// Discards the statement list of a block that conditional compilation drops: unlinks it and
// destroys it with all it owns.
void MPrsRemoveStat(BScriptParser* parser, MPrsStatement* statement);

// Callback headers (`code` is the character code of the callback name; `controlName` the
// control of a ui_control callback, else null), completion and registration.
MPrsCallback* MPrsMakeCallback(BScriptParser* parser, int code, const char* controlName);
MPrsCallback* MPrsFinalizeCallback(BScriptParser* parser, MPrsCallback* callback, MPrsStatement* body);
void MPrsAppendCallback(BScriptParser* parser, MPrsCallback* callback);
// `name` is an identifier string the scanner handed to the action: this function takes it over
// and releases it in every case (see BScriptParserCallbacks.cpp).
MPrsCallback* MPrsMakeFunctionDecl(BScriptParser* parser, char* name);
MPrsCallback* MPrsFinalizeFunctionDecl(BScriptParser* parser, MPrsCallback* function, MPrsStatement* body);
