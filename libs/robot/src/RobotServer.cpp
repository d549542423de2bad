#include "robot/RobotServer.h"

#include "Core/TestAutomationDirectories.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"

#include <algorithm>
#include <cctype>

namespace ov::robot {

namespace {

// The directories hold ASCII names only.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

} // namespace

int RobotServer::GetControlPar(int programIdx, int scriptSlot, const std::string& handle,
                               const std::string& parameter) const
{
    const auto par = s_controlParDirectory.find(lowerCase(parameter));
    if (par == s_controlParDirectory.end() || m_engine == nullptr)
        return -1;
    const BProgram* program = m_engine->GetProgram(programIdx);
    const BScriptParser* script = program != nullptr ? program->GetScriptParser(scriptSlot) : nullptr;
    if (script == nullptr || script->IsEmpty())
        return -1;
    int handleId = 0;
    if (!script->LookupVariable(handle, handleId)) {
        const auto special = s_internalHandleVarDirectory.find(lowerCase(handle));
        if (special == s_internalHandleVarDirectory.end())
            return -1;
        handleId = special->second;
    }
    return script->DoGetControlPar(handleId, par->second);
}

} // namespace ov::robot
