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
                               const std::string& parameter, int index) const
{
    const auto par = s_controlParDirectory.find(lowerCase(parameter));
    if (par == s_controlParDirectory.end() || m_engine == nullptr)
        return -1;
    const BProgram* program = m_engine->GetProgram(programIdx);
    BScriptParser* script = program != nullptr ? program->GetScriptParser(scriptSlot) : nullptr;
    if (script == nullptr || script->IsEmpty())
        return -1;
    // The script compares its own names without regard to case; a built-in name gives an id
    // below 32768, which the getter refuses with its warning.
    int handleId = script->LookupVariable(handle.c_str());
    if (handleId < 0) {
        const auto special = s_internalHandleVarDirectory.find(lowerCase(handle));
        if (special == s_internalHandleVarDirectory.end())
            return -1;
        handleId = special->second;
    }
    return script->DoGetControlPar(handleId, par->second, index);
}

} // namespace ov::robot
