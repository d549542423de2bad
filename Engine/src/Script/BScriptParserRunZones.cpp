// Zones, loops and samples of user zones, and the sample detections.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"

void BScriptParser::Interpreter::onZoneStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    if (run.result != nullptr)
        *run.result = 0;
    run.next = successorOf(s);
}

int BScriptParser::AppendSample(MPrsStringExpr*, char*, int, int length)
{
    return length;
}
