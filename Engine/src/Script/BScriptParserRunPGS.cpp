// Writes to the program-global storage that every script of an instrument shares.

#include "BScriptParserRunInterpreter.h"

void BScriptParser::Interpreter::onPGSSetKeyVal(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

void BScriptParser::Interpreter::onPGSSetStrKeyVal(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

bool BScriptParser::EvalPGSKeyExists(MPrsExpression* e, bool stringEntry)
{
    (void)e;
    (void)stringEntry;
    return false;
}

int BScriptParser::EvalPGSGetKeyVal(MPrsExpression* e)
{
    (void)e;
    return 0;
}

int BScriptParser::AppendPGSStrKeyVal(MPrsStringExpr* e, char* buffer, int size, int length)
{
    (void)e;
    (void)buffer;
    (void)size;
    return length;
}
