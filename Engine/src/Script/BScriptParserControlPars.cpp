#include "Engine/Script/BScriptParser.h"

void BScriptParser::DefineVariable(const std::string& name, int handle)
{
    m_variables[name] = handle;
}

bool BScriptParser::LookupVariable(const std::string& name, int& handle) const
{
    const auto it = m_variables.find(name);
    if (it == m_variables.end())
        return false;
    handle = it->second;
    return true;
}

void BScriptParser::SetControlPar(int handle, int parameter, int value)
{
    m_controlPars[{handle, parameter}] = value;
}

int BScriptParser::DoGetControlPar(int handle, int parameter) const
{
    const auto it = m_controlPars.find({handle, parameter});
    return it == m_controlPars.end() ? 0 : it->second;
}
