// File, array, patch and job statements: work that leaves the callback goes to the main thread
// as an asynchronous statement with a job id.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"

void BScriptParser::Interpreter::onFileStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    if (run.result != nullptr)
        *run.result = 0;
    run.next = successorOf(s);
}

void BScriptParser::HandOverPurgeJob(int) noexcept {}
