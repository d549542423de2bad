// Callback runs and waits: the door between the engine and a compiled script.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEvent.h"
#include "Engine/EngineCore/BWaitEvent.h"

std::atomic<std::int32_t> BScriptParser::staticCallbackIdCounter{0};
std::atomic<std::int32_t> BScriptParser::staticAsyncCommandIdCounter{0};

int BScriptParser::RunCallback(int kind, BEvent* event)
{
    if (m_callbackHandler != nullptr)
        m_callbackHandler(m_callbackContext, *this, kind, event);
    return 0;
}

int BScriptParser::ResumeAfterWaitEvent(BWaitEvent* wait)
{
    if (m_callbackHandler != nullptr)
        m_callbackHandler(m_callbackContext, *this, kResumeAfterWait, wait);
    return 0;
}

bool BScriptParser::statementWaitAsync(MPrsStatement*, BEvent*, int) noexcept { return false; }

int BScriptParser::runJobInMainThread(bool, std::int32_t, int, int, int, int, const char*, const char*, BParVal, bool,
                                      BParProperties::rep_mode, std::optional<int>) noexcept
{
    return -1;
}

void BScriptParser::ClonePolyVars(int, int) noexcept {}

void BScriptParser::get_folder(int, char* buffer, unsigned long size) const noexcept
{
    if (size > 0)
        buffer[0] = '\0';
}
