// MIDI-file buffer statements: the script's access to its instrument's (or the multi's) buffer.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"

void BScriptParser::Interpreter::onMidiFileStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    if (run.result != nullptr)
        *run.result = 0;
    run.next = successorOf(s);
}
