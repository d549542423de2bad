#pragma once
// Builds statement trees the way the statement builders and the grammar will: nodes appended to
// the parser's node list, lists linked by next, callbacks and functions registered (which
// linearises them). A run-only list is linearised with Linearize(). Until the compiler exists,
// the interpreter's tests and benchmarks write their scripts with this.
//
// Teardown: the parser's DiscardParse (or its destructor's callback reset) frees everything.

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/EngineCore/BEvent.h"
#include "Engine/EngineCore/BWaitEvent.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace tessora::test {

class ScriptTrees {
public:
    // Statement kinds the trees use.
    enum Kind : std::uint32_t {
        kAssign = 1,
        kAssignReal = 2,
        kAssignString = 3,
        kIf = 60,
        kWhile = 61,
        kSelect = 62,
        kCase = 63,
        kMessage = 64,
        kExit = 69,
        kCall = 70,
        kInc = 76,
        kDec = 77,
        kPlayNote = 78,
        kWait = 79,
        kWaitAsync = 80,
        kWaitTicks = 81,
        kWatch = 161,
    };

    explicit ScriptTrees(BScriptParser& parser) noexcept : p(parser) {}

    // ---- expressions ----
    MPrsExpression* Int(int value) { return p.MakeFromIntVal(value); }
    // A variable or array element read (expression kind 3).
    MPrsExpression* Var(int id, MPrsExpression* index = nullptr)
    {
        auto* e = new MPrsExpression;
        e->kind = BScriptParser::kExprVariable;
        e->value = id;
        e->left = index;
        p.AppendNode(e);
        return e;
    }
    // Binary operators by their grammar codes: '<' 60, '>' 62, '=' 61, '+' 43, '-' 45 ...
    MPrsExpression* Bin(int code, MPrsExpression* a, MPrsExpression* b) { return p.MakeBinary(code, a, b); }
    MPrsExpression* Less(MPrsExpression* a, MPrsExpression* b) { return Bin(60, a, b); }
    MPrsExpression* Add(MPrsExpression* a, MPrsExpression* b) { return Bin(43, a, b); }
    MPrsExpression* True() { return Bin(61, Int(1), Var(always())); }
    MPrsRealExpr* Real(double value) { return p.MakeFromRealVal(value); }
    MPrsStringExpr* Text(const char* text) { return p.MakeStringExpr(115, text, nullptr, nullptr, nullptr, nullptr); }
    // A built-in statement used as a value (expression kind 50).
    MPrsExpression* ValueOf(MPrsStatement* statement)
    {
        auto* e = new MPrsExpression;
        e->kind = BScriptParser::kExprStatement;
        e->statement = statement;
        p.AppendNode(e);
        return e;
    }

    // ---- statements ----
    MPrsStatement* Stmt(std::uint32_t kind, int varId = -1, std::uint32_t line = 0)
    {
        auto* s = new MPrsStatement;
        s->kind = kind;
        s->varId = varId;
        s->line = line != 0 ? line : ++m_line;
        p.AppendNode(s);
        return s;
    }
    MPrsStatement* Assign(int id, MPrsExpression* value)
    {
        MPrsStatement* s = Stmt(kAssign, id);
        s->op1 = value;
        return s;
    }
    MPrsStatement* AssignElement(int id, MPrsExpression* index, MPrsExpression* value)
    {
        MPrsStatement* s = Stmt(kAssign, id);
        s->op1 = index;
        s->op2 = value;
        return s;
    }
    MPrsStatement* AssignReal(int id, MPrsRealExpr* value, MPrsExpression* index = nullptr)
    {
        MPrsStatement* s = Stmt(kAssignReal, id);
        s->real = value;
        s->op1 = index;
        return s;
    }
    MPrsStatement* AssignText(int id, MPrsStringExpr* value, MPrsExpression* index = nullptr)
    {
        MPrsStatement* s = Stmt(kAssignString, id);
        s->str = value;
        s->op1 = index;
        return s;
    }
    MPrsStatement* Inc(int id, MPrsExpression* index = nullptr)
    {
        MPrsStatement* s = Stmt(kInc, id);
        s->op1 = index;
        return s;
    }
    MPrsStatement* Dec(int id, MPrsExpression* index = nullptr)
    {
        MPrsStatement* s = Stmt(kDec, id);
        s->op1 = index;
        return s;
    }
    MPrsStatement* If(MPrsExpression* condition, MPrsStatement* then, MPrsStatement* otherwise = nullptr)
    {
        MPrsStatement* s = Stmt(kIf);
        s->op1 = condition;
        s->body = then;
        s->elseBody = otherwise;
        return s;
    }
    MPrsStatement* While(MPrsExpression* condition, MPrsStatement* body)
    {
        MPrsStatement* s = Stmt(kWhile);
        s->op1 = condition;
        s->body = body;
        return s;
    }
    MPrsStatement* Case(int low, int high, MPrsStatement* body)
    {
        MPrsStatement* s = Stmt(kCase);
        s->low = low;
        s->high = high;
        s->body = body;
        return s;
    }
    MPrsStatement* Select(MPrsExpression* value, std::initializer_list<MPrsStatement*> cases)
    {
        MPrsStatement* s = Stmt(kSelect);
        s->op1 = value;
        s->body = List(cases);
        return s;
    }
    MPrsStatement* Exit() { return Stmt(kExit); }
    MPrsStatement* Call(MPrsCallback* function)
    {
        MPrsStatement* s = Stmt(kCall);
        s->calledFunction = function;
        return s;
    }
    MPrsStatement* Wait(MPrsExpression* microseconds)
    {
        MPrsStatement* s = Stmt(kWait);
        s->op1 = microseconds;
        return s;
    }
    MPrsStatement* WaitTicks(MPrsExpression* ticks)
    {
        MPrsStatement* s = Stmt(kWaitTicks);
        s->op1 = ticks;
        return s;
    }
    // Links the statements by next (nulls are skipped); the first, or null.
    MPrsStatement* List(std::initializer_list<MPrsStatement*> statements)
    {
        MPrsStatement* first = nullptr;
        MPrsStatement* last = nullptr;
        for (MPrsStatement* s : statements) {
            if (s == nullptr)
                continue;
            (last != nullptr ? last->next : first) = s;
            last = s;
        }
        return first;
    }
    // Sets the continuations of a list that runs on its own (not as a callback body).
    MPrsStatement* Linearize(MPrsStatement* first)
    {
        p.LinearizeStatementTree(first, nullptr);
        return first;
    }

    // ---- callbacks and functions ----
    // A user function declared now and given its body later (recursion calls it from its body).
    MPrsCallback* DeclareFunction(const char* name) { return p.MakeFunctionDecl(name); }
    MPrsCallback* DefineFunction(MPrsCallback* function, MPrsStatement* body)
    {
        function = p.FinalizeFunctionDecl(function, body);
        p.AppendCallback(function);
        return function;
    }
    MPrsCallback* Function(const char* name, MPrsStatement* body) { return DefineFunction(DeclareFunction(name), body); }
    // A callback by its name's character code ('n' note, 'r' release, 'c' controller, 'i' init).
    MPrsCallback* Callback(int code, MPrsStatement* body)
    {
        MPrsCallback* callback = p.MakeCallback(code, nullptr);
        callback = p.FinalizeCallback(callback, body);
        p.AppendCallback(callback);
        return callback;
    }

    // ---- variables ----
    int Integer(const char* name, int value = 0)
    {
        const int id = p.DeclareVar(name, script_var::kInteger, value, true);
        static_cast<BScriptParser::Variable*>(p.GetVariable(id))->value = value;
        return id;
    }
    int& ValueOf(int id) { return static_cast<BScriptParser::Variable*>(p.GetVariable(id))->value; }

private:
    // An integer variable holding 1, so that an always-true condition is evaluated at run time.
    int always()
    {
        if (m_always < 0)
            m_always = Integer("$__always", 1);
        return m_always;
    }

    BScriptParser& p;
    std::uint32_t m_line = 100;
    int m_always = -1;
};

} // namespace tessora::test

// Sets up the run state of a callback run (RunCallback) or of a resumed one
// (ResumeAfterWaitEvent), so that the interpreter runs without the callback entry points.
struct ScriptRunTestAccess {
    static void BeginRun(BScriptParser& p, int callbackKind, BEvent* event, int runId)
    {
        p.SetCurrentEvent(event, callbackKind);
        p.SetCallbackRunId(runId);
        p.m_runCallbackKind = callbackKind;
        p.m_waitsAllowed = true;
        p.m_runFlags = BScriptParser::kRunToEnd;
        p.m_functionDepth = 0;
    }
    static void Resume(BScriptParser& p, const BWaitEvent& wait)
    {
        p.SetCurrentEvent(wait.event, wait.callbackKind);
        p.SetCallbackRunId(wait.callbackRunId);
        p.m_runCallbackKind = wait.callbackKind;
        p.m_waitsAllowed = wait.waitsAllowed;
        p.m_functionDepth = wait.functionDepth;
        p.m_runFlags = BScriptParser::kRunToEnd;
        if (wait.event != nullptr)
            --wait.event->holdCount;
    }
    static void SetWaitsAllowed(BScriptParser& p, bool allowed) { p.m_waitsAllowed = allowed; }
};
