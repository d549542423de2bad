// Engine parameters from scripts: set_engine_par, get_engine_par, their multi forms and their
// display texts.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"

void BScriptParser::Interpreter::onEngineParStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    if (run.result != nullptr)
        *run.result = 0;
    run.next = successorOf(s);
}

int BScriptParser::AppendEngineParDisp(MPrsStringExpr*, char*, int, int length)
{
    return length;
}
