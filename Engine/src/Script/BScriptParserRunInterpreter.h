#pragma once
// The locals of one call of BScriptParser::RunStatementList and the handlers of the statement
// kinds, shared by the interpreter's sources. A handler runs one statement and names the
// statement that runs next: through enter() the first statement of a nested list (dispatched
// as it is), otherwise a successor, which the loop first takes out of finished user functions.

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "ScriptExpressionOps.h"

#include <array>
#include <cstdint>

struct BScriptParser::Interpreter {
    using Handler = void (*)(Interpreter& run, MPrsStatement* statement) noexcept;
    static constexpr std::uint32_t kNumKinds = 179;

    // Statement kinds of control flow and assignments besides those MPrsStatement names.
    static constexpr std::uint32_t kAssignInteger = 1;
    static constexpr std::uint32_t kAssignReal = 2;
    static constexpr std::uint32_t kAssignString = 3;
    static constexpr std::uint32_t kExit = 69;
    static constexpr std::uint32_t kInc = 76;
    static constexpr std::uint32_t kDec = 77;
    static constexpr std::uint32_t kWait = 79;
    static constexpr std::uint32_t kWaitAsync = 80;
    static constexpr std::uint32_t kWaitTicks = 81;
    static constexpr std::uint32_t kWatchArrayIdx = 162;

    Interpreter(BScriptParser& p, std::int32_t* resultSlot, int base) noexcept
        : parser(p), result(resultSlot), baseDepth(base)
    {
    }

    static MPrsStatement* successorOf(const MPrsStatement* s) noexcept
    {
        return s->continuation != nullptr ? s->continuation : s->next;
    }
    // The first statement of a branch, loop body, case body or function body runs next.
    void enter(MPrsStatement* s) noexcept
    {
        next = s;
        direct = true;
    }
    // A wait took the run off: the caller sees kRunToEnd cleared.
    void suspend() noexcept
    {
        parser.m_runFlags &= ~kRunToEnd;
        running = false;
        suspended = true;
        next = nullptr;
    }
    // A statement on something that is not there ends the run at once (no purge hand-over).
    void stop() noexcept
    {
        running = false;
        next = nullptr;
    }

    // ---- fast paths of the commonest operands; anything else goes to the evaluators ----
    // The variable of a user id, references followed; null for none.
    VariableBase* variable(std::int32_t id) const noexcept
    {
        const VariableStore* store = parser.m_variableStore.get();
        const auto index = static_cast<std::uint32_t>(id) - static_cast<std::uint32_t>(kFirstUserVariableId);
        if (store == nullptr || index >= store->table.size())
            return nullptr;
        VariableBase* v = store->table[index];
        return v->kind != script_var::kReference ? v : parser.FindVariable(static_cast<int>(index));
    }
    // A constant or a plain integer variable (no index): its value, as EvalExpression gives it.
    bool simpleOperand(const MPrsExpression* e, std::int32_t& out) const noexcept
    {
        if (e->kind == kExprConstant) {
            out = e->value;
            return true;
        }
        if (e->kind != kExprVariable || e->left != nullptr)
            return false;
        const VariableBase* v = variable(e->value);
        if (v == nullptr || (v->kind != script_var::kInteger && v->kind != script_var::kIntegerConstant))
            return false;
        out = static_cast<const Variable*>(v)->value;
        return true;
    }
    std::int32_t integer(MPrsExpression* e) noexcept
    {
        std::int32_t value = 0;
        return e != nullptr && simpleOperand(e, value) ? value : parser.EvalExpression(e);
    }
    // An integer comparison of two simple operands is decided here.
    bool condition(MPrsExpression* e) noexcept
    {
        std::int32_t a = 0;
        std::int32_t b = 0;
        if (e != nullptr && e->kind >= kExprLess && e->kind <= kExprNotEqual && simpleOperand(e->left, a) &&
            simpleOperand(e->right, b))
            return script_ops::CompareIntegers(e->kind, a, b);
        return parser.EvalBoolExp(e);
    }

    BScriptParser& parser;
    std::int32_t* const result;
    // Functions entered below this depth belong to an enclosing run (a built-in run for its value).
    const int baseDepth;
    MPrsStatement* next = nullptr;
    bool direct = false;
    bool running = true;
    bool suspended = false;
    // exit or a failed note allocation ended the run.
    bool exited = false;
    // Passes of all while loops of this call together.
    int loopCounter = 0;

    static void doNothing(Interpreter& run, MPrsStatement* s) noexcept;
    static void valueZero(Interpreter& run, MPrsStatement* s) noexcept;
    static void onIf(Interpreter& run, MPrsStatement* s) noexcept;
    static void onWhile(Interpreter& run, MPrsStatement* s) noexcept;
    static void onSelect(Interpreter& run, MPrsStatement* s) noexcept;
    static void onExit(Interpreter& run, MPrsStatement* s) noexcept;
    static void onCall(Interpreter& run, MPrsStatement* s) noexcept;
    static void onWait(Interpreter& run, MPrsStatement* s) noexcept;
    static void onWaitAsync(Interpreter& run, MPrsStatement* s) noexcept;
    static void onWatchMessage(Interpreter& run, MPrsStatement* s) noexcept;
    static void onWatchArrayIdx(Interpreter& run, MPrsStatement* s) noexcept;
    // Kinds 1, 2, 3, 76 and 77 (BScriptParserRunAssign.cpp); integers take the short way.
    static void onAssign(Interpreter& run, MPrsStatement* s) noexcept;
    static void onAssignInteger(Interpreter& run, MPrsStatement* s) noexcept;
    static void onIncDec(Interpreter& run, MPrsStatement* s) noexcept;

    static constexpr std::array<Handler, kNumKinds> makeHandlers() noexcept;
    static const std::array<Handler, kNumKinds> kHandlers;
};
