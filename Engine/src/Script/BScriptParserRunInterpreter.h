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
        stopped = true;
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
    // Operand n (0..4) of s, from the statement's own copy when it is a constant.
    std::int32_t operand(const MPrsStatement* s, unsigned n, MPrsExpression* e) noexcept
    {
        return (s->constantOperands & (1u << n)) != 0 ? s->operandValues[n] : integer(e);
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
    // A defensive end (stop()): the run hands over no pending purge job.
    bool stopped = false;
    // The job id the group purges of this call share; handed over once when the run ends.
    std::int32_t pendingPurgeJob = -1;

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

    // Note, group and listener statements (BScriptParserRunNotes.cpp).
    static void onPlayNote(Interpreter& run, MPrsStatement* s) noexcept;         // 78
    static void onAllowGroup(Interpreter& run, MPrsStatement* s) noexcept;       // 65, 66
    static void onIgnoreMidi(Interpreter& run, MPrsStatement* s) noexcept;       // 91, 103
    static void onSort(Interpreter& run, MPrsStatement* s) noexcept;             // 89
    static void onSetNumUserZones(Interpreter& run, MPrsStatement* s) noexcept;  // 164
    static void onListener(Interpreter& run, MPrsStatement* s) noexcept;         // 22, 23
    static void onMessage(Interpreter& run, MPrsStatement* s) noexcept;          // 64
    static void onResetTimer(Interpreter& run, MPrsStatement* s) noexcept;       // 116
    // Event parameters, fades, marks and output (BScriptParserRunEvents.cpp).
    static void onSetEventPar(Interpreter& run, MPrsStatement* s) noexcept;      // 45
    static void onGetEventPar(Interpreter& run, MPrsStatement* s) noexcept;      // 46
    static void onSetEventParArr(Interpreter& run, MPrsStatement* s) noexcept;   // 47
    static void onGetEventParArr(Interpreter& run, MPrsStatement* s) noexcept;   // 48
    static void onIgnoreEvent(Interpreter& run, MPrsStatement* s) noexcept;      // 67
    static void onEventFlag(Interpreter& run, MPrsStatement* s) noexcept;        // 68, 102
    static void onChangeEventPar(Interpreter& run, MPrsStatement* s) noexcept;   // 71, 72, 73
    static void onChangeNote(Interpreter& run, MPrsStatement* s) noexcept;       // 74
    static void onChangeVelo(Interpreter& run, MPrsStatement* s) noexcept;       // 75
    static void onEventMark(Interpreter& run, MPrsStatement* s) noexcept;        // 83, 84
    static void onSetKillPriority(Interpreter& run, MPrsStatement* s) noexcept;  // 85
    static void onFadeOut(Interpreter& run, MPrsStatement* s) noexcept;          // 86
    static void onFadeIn(Interpreter& run, MPrsStatement* s) noexcept;           // 87
    static void onGetEventIds(Interpreter& run, MPrsStatement* s) noexcept;      // 90
    static void onRedirectOutput(Interpreter& run, MPrsStatement* s) noexcept;   // 106
    // Event insertion, note-offs and waits (BScriptParserRunInsert.cpp).
    static void onStopWait(Interpreter& run, MPrsStatement* s) noexcept;             // 82
    static void onNoteOff(Interpreter& run, MPrsStatement* s) noexcept;              // 88
    static void onSetController(Interpreter& run, MPrsStatement* s) noexcept;        // 92
    static void onSetRpn(Interpreter& run, MPrsStatement* s) noexcept;               // 93, 94
    static void onResetRlsTrigCounter(Interpreter& run, MPrsStatement* s) noexcept;  // 101
    static void onSetMidi(Interpreter& run, MPrsStatement* s) noexcept;              // 104
    static void onRedirectMidi(Interpreter& run, MPrsStatement* s) noexcept;         // 105
    static void onCCDeliveryRequest(Interpreter& run, MPrsStatement* s) noexcept;    // 109
    // Keys, voices, groups and zones (BScriptParserRunKeys.cpp).
    static void onSetKeyType(Interpreter& run, MPrsStatement* s) noexcept;           // 10
    static void onSetKeyColor(Interpreter& run, MPrsStatement* s) noexcept;          // 11
    static void onSetKeyPressed(Interpreter& run, MPrsStatement* s) noexcept;        // 12
    static void onSetKeyName(Interpreter& run, MPrsStatement* s) noexcept;           // 13
    static void onGetKeyPar(Interpreter& run, MPrsStatement* s) noexcept;            // 150, 151, 152
    static void onSetKeyrange(Interpreter& run, MPrsStatement* s) noexcept;          // 153
    static void onRemoveKeyrange(Interpreter& run, MPrsStatement* s) noexcept;       // 154
    static void onSetKeyPressedSupport(Interpreter& run, MPrsStatement* s) noexcept; // 155
    static void onSetTouchstripPar(Interpreter& run, MPrsStatement* s) noexcept;     // 156
    static void onGetGroupPar(Interpreter& run, MPrsStatement* s) noexcept;          // 157
    static void onSetSnapshotType(Interpreter& run, MPrsStatement* s) noexcept;      // 158
    static void onSetVoiceLimit(Interpreter& run, MPrsStatement* s) noexcept;        // 159
    static void onSetUiColor(Interpreter& run, MPrsStatement* s) noexcept;           // 160
    static void onIsZoneEmpty(Interpreter& run, MPrsStatement* s) noexcept;          // 54
    static void onGetPurgeState(Interpreter& run, MPrsStatement* s) noexcept;        // 59
    // Program-global storage writes (BScriptParserRunPGS.cpp).
    static void onPGSSetKeyVal(Interpreter& run, MPrsStatement* s) noexcept;     // 110
    static void onPGSSetStrKeyVal(Interpreter& run, MPrsStatement* s) noexcept;  // 111

    // Engine parameters (BScriptParserRunEnginePar.cpp): set_engine_par (55) on its own, 56, 57, 58.
    static void onSetEngineParStatement(Interpreter& run, MPrsStatement* s) noexcept;
    static void onEngineParStatement(Interpreter& run, MPrsStatement* s) noexcept;
    // Zones, loops, samples and sample detection (BScriptParserRunZones.cpp): 165..176.
    static void onZoneStatement(Interpreter& run, MPrsStatement* s) noexcept;
    // Control parameters (BScriptParserRunControlPars.cpp): 14, 15, 16, 43, 44, 49, 50.
    static void onControlParStatement(Interpreter& run, MPrsStatement* s) noexcept;
    // UI statements (BScriptParserRunUI.cpp): 4..9, 17..20, 24..26, 33..35, 40..42, 51, 52, 99,
    // 107, 112..115.
    static void onUIStatement(Interpreter& run, MPrsStatement* s) noexcept;
    // File, array, patch and job statements (BScriptParserRunFiles.cpp): 27..31, 36..39, 53,
    // 95..98, 100, 108.
    static void onFileStatement(Interpreter& run, MPrsStatement* s) noexcept;
    // MIDI-file buffer statements (BScriptParserRunMidiFile.cpp): 117..149, 177, 178.
    static void onMidiFileStatement(Interpreter& run, MPrsStatement* s) noexcept;

    static constexpr std::array<Handler, kNumKinds> makeHandlers() noexcept;
    static const std::array<Handler, kNumKinds> kHandlers;
};
