// Note, group and listener statements: notes played by scripts, the groups a note may sound in,
// ignored events, sorting, user zones, listeners, messages and the script timer.

#include "BScriptParserRunInterpreter.h"

void BScriptParser::Interpreter::onPlayNote(Interpreter& run, MPrsStatement* s) noexcept { valueZero(run, s); }

void BScriptParser::Interpreter::onAllowGroup(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onIgnoreMidi(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSort(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onSetNumUserZones(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onListener(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onMessage(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onResetTimer(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }
