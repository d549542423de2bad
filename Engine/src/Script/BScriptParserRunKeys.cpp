// The on-screen keyboard, touch strips, snapshot type, voice limits and group and zone queries.

#include "BScriptParserRunInterpreter.h"

void BScriptParser::Interpreter::onSetKeyType(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetKeyColor(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetKeyPressed(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetKeyName(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onGetKeyPar(Interpreter& run, MPrsStatement* s) noexcept { valueZero(run, s); }

void BScriptParser::Interpreter::onSetKeyrange(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onRemoveKeyrange(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetKeyPressedSupport(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetTouchstripPar(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onGetGroupPar(Interpreter& run, MPrsStatement* s) noexcept { valueZero(run, s); }

void BScriptParser::Interpreter::onSetSnapshotType(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetVoiceLimit(Interpreter& run, MPrsStatement* s) noexcept { valueZero(run, s); }

void BScriptParser::Interpreter::onSetUiColor(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onIsZoneEmpty(Interpreter& run, MPrsStatement* s) noexcept { valueZero(run, s); }

void BScriptParser::Interpreter::onGetPurgeState(Interpreter& run, MPrsStatement* s) noexcept { valueZero(run, s); }

int BScriptParser::EvalKeyRangeNote(MPrsExpression* e, bool high)
{
    (void)e;
    (void)high;
    return 0;
}

int BScriptParser::EvalVoiceLimit(MPrsExpression* e)
{
    (void)e;
    return 0;
}
