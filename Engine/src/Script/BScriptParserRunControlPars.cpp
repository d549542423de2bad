// Control parameters: set_control_par and its array and text forms, get_control_par and its
// forms, and the waveform properties.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"

void BScriptParser::Interpreter::onControlParStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    if (run.result != nullptr)
        *run.result = 0;
    run.next = successorOf(s);
}

int BScriptParser::AppendControlParStr(MPrsStringExpr*, char*, int, int length)
{
    return length;
}

void BScriptParser::DoSetControlParStr_Text(VariableBase*, const char*, bool) noexcept {}
