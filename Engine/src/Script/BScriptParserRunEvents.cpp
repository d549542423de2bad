// Event parameters, volume, pan and tune changes, marks, kill priorities, fades and output
// routing of the notes and voices a script addresses.

#include "BScriptParserRunInterpreter.h"

void BScriptParser::Interpreter::onSetEventPar(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onGetEventPar(Interpreter& run, MPrsStatement* s) noexcept { valueZero(run, s); }

void BScriptParser::Interpreter::onSetEventParArr(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onGetEventParArr(Interpreter& run, MPrsStatement* s) noexcept { valueZero(run, s); }

void BScriptParser::Interpreter::onIgnoreEvent(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onEventFlag(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onChangeEventPar(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onChangeNote(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onChangeVelo(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onEventMark(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetKillPriority(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onFadeOut(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onFadeIn(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onGetEventIds(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onRedirectOutput(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

int BScriptParser::EvalEventStatus(MPrsExpression* e)
{
    EvalExpression(e->left);
    return 0;
}
