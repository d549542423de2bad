// Program-global storage from the script side: the writes (statements 110 and 111) and the
// lookups in expressions. Every script slot of the instrument sees the same entries; a write
// notifies the slots through one PGS-changed event, whose pgs_changed callbacks the engine runs
// in its event pass, never by a call from this script into another. [audio] Nothing allocates:
// keys and texts go through buffers on the stack.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEvent.h"
#include "Engine/Model/BProgram.h"

#include <cstring>

namespace {

using P = BScriptParser;

// After a successful write: the notification, false when its pool is full.
bool notifyWrite(BEngine& engine, const P& parser, const BEvent* served) noexcept
{
    const int servedId = served != nullptr ? served->eventId : 0;
    return engine.ScriptInsertPGSChangedEvent(parser.GetProgramIdx(), parser.GetSlot(), servedId);
}

// Appends text at `length` within a buffer of `size` characters, keeping it terminated.
int appendCut(char* buffer, int size, int length, const char* text) noexcept
{
    if (size < 1 || length < 0 || length >= size)
        return length;
    const std::size_t room = static_cast<std::size_t>(size - 1 - length);
    const std::size_t n = ::strnlen(text, room);
    std::memcpy(buffer + length, text, n);
    length += static_cast<int>(n);
    buffer[length] = '\0';
    return length;
}

} // namespace

void BScriptParser::Interpreter::onPGSSetKeyVal(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    run.next = successorOf(s);
    char key[kStringBufferSize];
    p.EvalStringExp(s->str, key, sizeof key);
    const std::int32_t index = run.integer(s->op1);
    const std::int32_t value = run.integer(s->op2);
    BEngine* engine = p.m_engine;
    if (engine == nullptr || !engine->ScriptSetPGSValue(p.m_programIdx, key, index, value)) {
        p.PrintScriptMessageWarning("pgs_set_key_val(): wrong parameter(s)", p.m_runLine);
        return;
    }
    if (!notifyWrite(*engine, p, p.m_currentEvent))
        p.PrintScriptMessageWarning("pgs_set_key_val(): couldn't create PGS callback event (queue full)!", p.m_runLine);
}

void BScriptParser::Interpreter::onPGSSetStrKeyVal(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    run.next = successorOf(s);
    char key[kStringBufferSize];
    p.EvalStringExp(s->str, key, sizeof key);
    char text[kStringBufferSize];
    p.EvalStringExp(s->str2, text, sizeof text);
    BEngine* engine = p.m_engine;
    if (engine == nullptr || !engine->ScriptSetPGSStrValue(p.m_programIdx, key, text)) {
        p.PrintScriptMessageWarning("pgs_set_key_str_val(): wrong parameter(s)", p.m_runLine);
        return;
    }
    if (!notifyWrite(*engine, p, p.m_currentEvent))
        p.PrintScriptMessageWarning("pgs_set_key_str_val(): couldn't create PGS callback event (queue full)!",
                                    p.m_runLine);
}

bool BScriptParser::EvalPGSKeyExists(MPrsExpression* e, bool stringEntry)
{
    if (e == nullptr || m_engine == nullptr)
        return false;
    char key[kStringBufferSize];
    EvalStringExp(e->str, key, sizeof key);
    return stringEntry ? m_engine->ScriptCheckExistencePGSStrEntry(m_programIdx, key)
                       : m_engine->ScriptCheckExistencePGSEntry(m_programIdx, key);
}

int BScriptParser::EvalPGSGetKeyVal(MPrsExpression* e)
{
    if (e == nullptr)
        return 0;
    char key[kStringBufferSize];
    EvalStringExp(e->str, key, sizeof key);
    const std::int32_t index = EvalExpression(e->left);
    std::int32_t value = 0;
    if (m_engine == nullptr || !m_engine->ScriptGetPGSValue(m_programIdx, key, index, value)) {
        PrintScriptMessageWarning("pgs_get_key_value(): error in parameter(s)", m_runLine);
        return 0;
    }
    return value;
}

int BScriptParser::AppendPGSStrKeyVal(MPrsStringExpr* e, char* buffer, int size, int length)
{
    if (e == nullptr)
        return length;
    char key[kStringBufferSize];
    EvalStringExp(e->left, key, sizeof key);
    char value[BProgram::kPGSStrValueLength];
    if (m_engine == nullptr || !m_engine->ScriptGetPGSStrValue(m_programIdx, key, value)) {
        PrintScriptMessageWarning("pgs_get_str_key_value(): error in parameter(s)", m_runLine);
        return length;
    }
    return appendCut(buffer, size, length, value);
}
