#include "Engine/Script/BScriptParser.h"

#include <cmath>
#include <utility>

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

int BScriptParser::ControlKindIndex(int controlType) noexcept
{
    switch (controlType) {
    case 2:
        return 0;
    case 9:
        return 1;
    case 12:
        return 2;
    case 13:
        return 3;
    default:
        return -1;
    }
}

int BScriptParser::DeclareUIControl(int controlType, int minimum, int maximum, std::string text)
{
    const int kind = ControlKindIndex(controlType);
    if (kind < 0)
        return -1;
    StandInUIControl control;
    control.minimum = minimum;
    control.maximum = maximum;
    control.value = minimum;
    control.text = std::move(text);
    m_uiControls[kind].push_back(std::move(control));
    return static_cast<int>(m_uiControls[kind].size()) - 1;
}

int BScriptParser::GetNumUIControls(int controlType) const noexcept
{
    const int kind = ControlKindIndex(controlType);
    return kind < 0 ? 0 : static_cast<int>(m_uiControls[kind].size());
}

BScriptParser::StandInUIControl* BScriptParser::GetUIControl(int controlType, int controlIndex) noexcept
{
    const int kind = ControlKindIndex(controlType);
    if (kind < 0 || controlIndex < 0 || controlIndex >= static_cast<int>(m_uiControls[kind].size()))
        return nullptr;
    return &m_uiControls[kind][static_cast<std::size_t>(controlIndex)];
}

const BScriptParser::StandInUIControl* BScriptParser::GetUIControl(int controlType, int controlIndex) const noexcept
{
    return const_cast<BScriptParser*>(this)->GetUIControl(controlType, controlIndex);
}

void BScriptParser::setValueFromUIControl(int controlType, int controlIndex, double value, int extra) noexcept
{
    StandInUIControl* control = GetUIControl(controlType, controlIndex);
    if (control == nullptr)
        return;
    if (controlType == 13) {
        control->realValue = value;
        control->extra = extra;
    } else if (std::isfinite(value) && std::fabs(value) < 2147483647.0) {
        control->value = static_cast<std::int32_t>(value);
    }
}
