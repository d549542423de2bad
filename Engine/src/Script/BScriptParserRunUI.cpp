// UI statements: declarations run, menus, texts, knobs, tables, placement, help texts, zones and
// level meters bound to controls, and the view's size.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"

void BScriptParser::Interpreter::onUIStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    if (run.result != nullptr)
        *run.result = 0;
    run.next = successorOf(s);
}
