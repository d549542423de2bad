// Event parameters, volume, pan and tune changes, marks, kill priorities, fades and output
// routing of the notes and voices a script addresses. The arguments are checked and clamped here
// with their warnings; the engine (BEngineScriptEvents.cpp) changes the events and voices.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEvent.h"
#include "Engine/Model/BBank.h"

#include <cstdint>

namespace {

// Both limits are exclusive: set_event_par passes parameter numbers up to 1023 to the engine, the
// array form up to 1027.
constexpr int kFirstInvalidEventPar = 1024;
constexpr int kFirstInvalidEventParArr = 1028;
constexpr int kKindChangeTune = 71;
constexpr int kKindChangePan = 72;
constexpr int kKindWillNeverTerminate = 102;
constexpr int kKindDeleteEventMark = 84;

constexpr int kOutputTypeDefault = 0;
constexpr int kOutputTypeMasterOut = 1;
constexpr int kOutputTypeAuxOut = 2;
constexpr int kNumAuxOutputs = 4;
// Aux outputs 0..3 become 129..132, while master outputs are numbered from 1, so one integer tells
// the engine both the kind of output and its index.
constexpr int kFirstAuxOutput = 129;

// Negative addresses stand for marks, except -1, which goes on to the engine like an event id: -2
// gives true, -1 and 5 give false.
bool isMarkAddress(std::int32_t address) noexcept { return address < 0 && address != -1; }

// value clamped into lo..hi; the warning when it was outside.
std::int32_t clampWarned(BScriptParser& p, const MPrsStatement* s, std::int32_t value, std::int32_t lo,
                         std::int32_t hi, const char* warning) noexcept
{
    // Both bounds are inclusive, and a value inside them passes without a message.
    if (value >= lo && value <= hi)
        return value;
    // The script is warned but not stopped; the caller goes on with the nearest bound, so 130 in
    // 0..127 becomes 127 and -4 becomes 0.
    p.PrintScriptMessageWarning(warning, static_cast<int>(s->line));
    return value < lo ? lo : hi;
}

} // namespace

void BScriptParser::Interpreter::onSetEventPar(Interpreter& run, MPrsStatement* s) noexcept
{
    // The successor is set before anything can return, so a rejected statement is skipped and the
    // callback continues with the next one.
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    // All operands are evaluated before the first check, so a rejected call has still evaluated
    // its three expressions.
    const std::int32_t event = run.integer(s->op1);
    const std::int32_t par = run.integer(s->op2);
    std::int32_t value = run.integer(s->op3);
    // An invalid number leaves the event unchanged; there is no sensible parameter to clamp to,
    // unlike the values below.
    if (par >= kFirstInvalidEventPar) {
        p.PrintScriptMessageWarning("set_event_par: 'parameter number' is not valid!", static_cast<int>(s->line));
        return;
    }
    // Only note and velocity have a range here, and velocity starts at 1, so a script's 0 becomes
    // 1. Other parameters reach the engine as given.
    if (par == BEngine::kEventParNote)
        value = clampWarned(p, s, value, 0, 127, "set_event_par: 'note' parameter out of range!");
    else if (par == BEngine::kEventParVelocity)
        value = clampWarned(p, s, value, 1, 127, "set_event_par: 'velocity' parameter out of range!");
    // The last argument is the index within the parameter; the plain form uses 0, and
    // set_event_par_arr passes its fourth operand there.
    if (p.m_engine != nullptr)
        p.m_engine->setEventPar(event, p.m_programIdx, par, value, 0);
}

void BScriptParser::Interpreter::onGetEventPar(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    const std::int32_t par = run.integer(s->op2);
    // Without an engine the script reads 0. The parameter number is not checked on reading, so the
    // engine receives it unaltered.
    const int value = p.m_engine != nullptr ? p.m_engine->getEventPar(event, p.m_programIdx, par, 0) : 0;
    // The result slot is null when no expression is waiting for the value.
    if (run.result != nullptr)
        *run.result = value;
}

void BScriptParser::Interpreter::onSetEventParArr(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    const std::int32_t par = run.integer(s->op2);
    std::int32_t value = run.integer(s->op3);
    const std::int32_t index = run.integer(s->op4);
    if (par >= kFirstInvalidEventParArr) {
        p.PrintScriptMessageWarning("set_event_par_arr: 'parameter constant number' is not valid!",
                                    static_cast<int>(s->line));
        return;
    }
    // Allow group is the one value limited in this form, so 5 becomes 1 with a warning. The index
    // goes to the engine unchecked.
    if (par == BEngine::kEventParAllowGroup)
        value = clampWarned(p, s, value, 0, 1, "set_event_par_arr: 'allow group' must be 0 or 1!");
    if (p.m_engine != nullptr)
        p.m_engine->setEventPar(event, p.m_programIdx, par, value, index);
}

void BScriptParser::Interpreter::onGetEventParArr(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    const std::int32_t par = run.integer(s->op2);
    const std::int32_t index = run.integer(s->op3);
    const int value = p.m_engine != nullptr ? p.m_engine->getEventPar(event, p.m_programIdx, par, index) : 0;
    if (run.result != nullptr)
        *run.result = value;
}

void BScriptParser::Interpreter::onIgnoreEvent(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    if (p.m_engine != nullptr)
        p.m_engine->ScriptIgnoreEvent(event, p.m_programIdx, p.m_slot);
}

// dont_use_machine_mode (68) and will_never_terminate (102).
void BScriptParser::Interpreter::onEventFlag(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    if (p.m_engine == nullptr)
        return;
    // Every kind other than 102 takes the second branch, so a further statement kind routed to
    // this handler needs its own test.
    if (s->kind == kKindWillNeverTerminate)
        p.m_engine->ScriptEventWillNeverTerminate(event, p.m_programIdx);
    else
        p.m_engine->ScriptDontUseMachineMode(event, p.m_programIdx);
}

// change_tune (71), change_pan (72), change_vol (73): (event, value, relative).
void BScriptParser::Interpreter::onChangeEventPar(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    const std::int32_t value = run.integer(s->op2);
    // Any nonzero third operand means relative, not just 1.
    const bool relative = run.integer(s->op3) != 0;
    // Relative changes are not added up here: they select a separate parameter, and the engine
    // does the combining. For example, change_pan with value 200 and relative 1 sends 200 as
    // kEventParRelPan.
    int par = 0;
    if (s->kind == kKindChangeTune)
        par = relative ? BEngine::kEventParRelTune : BEngine::kEventParTune;
    else if (s->kind == kKindChangePan)
        par = relative ? BEngine::kEventParRelPan : BEngine::kEventParPan;
    else
        par = relative ? BEngine::kEventParRelVolume : BEngine::kEventParVolume;
    if (p.m_engine != nullptr)
        p.m_engine->setEventPar(event, p.m_programIdx, par, value, 0);
}

void BScriptParser::Interpreter::onChangeNote(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    // The note is clamped before the address is checked, so a call with note 200 and a mark
    // address gives two warnings and changes nothing.
    const std::int32_t note =
        clampWarned(p, s, run.integer(s->op2), 0, 127, "change_note: 'note' parameter out of range!");
    // Marks are refused because this statement takes single events only; -1 is not a mark and goes
    // through.
    if (isMarkAddress(event)) {
        p.PrintScriptMessageWarning("change_note: event adressing via marks not allowed!", static_cast<int>(s->line));
        return;
    }
    if (p.m_engine != nullptr)
        p.m_engine->setEventPar(event, p.m_programIdx, BEngine::kEventParNote, note, 0);
}

void BScriptParser::Interpreter::onChangeVelo(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    // As in change_note, clamping comes before the mark check, but the lower bound is 1, so
    // velocity 0 is sent as 1.
    const std::int32_t velocity =
        clampWarned(p, s, run.integer(s->op2), 1, 127, "change_velo: 'velo' parameter out of range!");
    if (isMarkAddress(event)) {
        p.PrintScriptMessageWarning("change_velo: event addressing via marks not allowed!", static_cast<int>(s->line));
        return;
    }
    if (p.m_engine != nullptr)
        p.m_engine->setEventPar(event, p.m_programIdx, BEngine::kEventParVelocity, velocity, 0);
}

// set_event_mark (83) and delete_event_mark (84).
void BScriptParser::Interpreter::onEventMark(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    const std::int32_t mask = run.integer(s->op2);
    // One engine call serves both statements; its last argument is true for deleting and false for
    // setting the bits of the mask.
    if (p.m_engine != nullptr)
        p.m_engine->SetFeatureBit(event, p.m_programIdx, mask, s->kind == kKindDeleteEventMark);
}

void BScriptParser::Interpreter::onSetKillPriority(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    // Out-of-range priorities still take effect at the nearest bound: 0 is sent as 1 and 5000 as
    // 1000.
    const std::int32_t priority =
        clampWarned(p, s, run.integer(s->op2), 1, 1000, "kill priority must be between 1 and 1000");
    if (p.m_engine != nullptr)
        p.m_engine->SetVoiceKillPrio(event, p.m_programIdx, priority);
}

void BScriptParser::Interpreter::onFadeOut(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    const std::int32_t micros = run.integer(s->op2);
    const bool stop = run.integer(s->op3) != 0;
    if (p.m_engine == nullptr)
        return;
    // Event times carry 10 fractional bits; the fade starts at the event's frame.
    const std::int32_t time = p.m_currentEvent != nullptr ? p.m_currentEvent->time >> 10 : 0;
    // The factor turns microseconds into milliseconds, so 50000 is sent as 50. An event time of
    // 2048 gives frame 2; with no current event the fade starts at 0.
    p.m_engine->ScriptFadeOut(event, p.m_programIdx, time, stop, static_cast<float>(micros) * 0.001f);
}

void BScriptParser::Interpreter::onFadeIn(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    const std::int32_t micros = run.integer(s->op2);
    if (p.m_engine != nullptr)
        p.m_engine->ScriptFadeIn(event, p.m_programIdx, static_cast<float>(micros) * 0.001f);
}

void BScriptParser::Interpreter::onGetEventIds(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    // Ids below the first user variable are not looked up and end in the same branch as a missing
    // variable.
    VariableBase* v = s->varId >= kFirstUserVariableId ? run.variable(s->varId) : nullptr;
    // The kind must be tested before the cast to VariableArray below, which has no check of its
    // own.
    if (v == nullptr || v->kind != script_var::kIntegerArray) {
        // Not an integer array: a defensive end of the run.
        run.stop();
        return;
    }
    // Here the successor is set only after the check, because the failing branch ends the run
    // instead of continuing.
    run.next = successorOf(s);
    auto& cells = static_cast<VariableArray*>(v)->cells;
    // The engine writes straight into the script array and is limited by its length, so the cells
    // must not be resized during the call.
    if (p.m_engine != nullptr)
        p.m_engine->getEventIds(cells.data(), static_cast<int>(cells.size()), p.m_programIdx);
}

void BScriptParser::Interpreter::onRedirectOutput(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::int32_t event = run.integer(s->op1);
    const std::int32_t type = run.integer(s->op2);
    const std::int32_t index = run.integer(s->op3);
    if (p.m_engine == nullptr)
        return;
    const char* warning = nullptr;
    // -1 is the default routing. It is sent for type 0 and for every refused request.
    std::int32_t output = -1;
    switch (type) {
    case kOutputTypeDefault:
        break;
    case kOutputTypeMasterOut: {
        const BBank* bank = p.m_engine->GetBank();
        // The bounds test must stay first, since the next condition uses the index on the
        // partitions array. A partition without channels counts as not available.
        if (index < 0 || index >= BOutputConfiguration::kMaxPartitions)
            warning = "redirect_output(): output index out of bounds!";
        else if (bank == nullptr || bank->outputConfiguration.partitions[index].numChannels <= 0)
            warning = "redirect_output(): output not available!";
        else
            output = index + 1;
        break;
    }
    case kOutputTypeAuxOut:
        if (index < 0 || index >= kNumAuxOutputs)
            warning = "redirect_output(): output index out of bounds!";
        else
            output = index + kFirstAuxOutput;
        break;
    default:
        warning = "redirect_output(): wrong output type!";
        break;
    }
    // A refused request does not leave the voices where they were: after the warning they are
    // routed to the default output.
    if (warning != nullptr) {
        p.PrintScriptMessageWarning(warning, static_cast<int>(s->line));
        output = -1;
    }
    p.m_engine->ScriptSetVoiceOutput(event, p.m_programIdx, output);
}

int BScriptParser::EvalEventStatus(MPrsExpression* e)
{
    // The id is evaluated even without an engine, in which case the status is 0. Note the argument
    // order of the engine call: program first, then event, the reverse of the other calls here.
    const int id = EvalExpression(e->left);
    return m_engine != nullptr ? m_engine->ScriptGetEventStatus(m_programIdx, id) : 0;
}
