// Events that scripts insert: note-offs, controllers, RPN and NRPN, MIDI events of the multi
// script and CC delivery requests; ending waits and resetting release-trigger counters.

#include "BScriptParserRunInterpreter.h"

void BScriptParser::Interpreter::onStopWait(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onNoteOff(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetController(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetRpn(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onResetRlsTrigCounter(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetMidi(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onRedirectMidi(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onCCDeliveryRequest(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

int BScriptParser::EvalChangeTimeWithPitch(MPrsExpression* e)
{
    const int event = EvalExpression(e->left);
    const int time = EvalExpression(e->right);
    if (event < 0)
        PrintScriptMessageWarning("change_time_with_pitch: multiple event adressing not allowed!", GetRunLine());
    return time;
}
