// Control parameters: set_control_par and its array and text forms, get_control_par and its
// forms, and the waveform properties.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace script_ui;

// Writes into the room the text already has (the control reserved it): on the audio thread a
// growing text would reach the heap, so what does not fit is cut.
void assignText(std::string& target, const char* text) noexcept
{
    const char* given = text != nullptr ? text : "";
    target.assign(given, std::min(std::strlen(given), target.capacity()));
}

void appendText(std::string& target, const char* text) noexcept
{
    const char* given = text != nullptr ? text : "";
    const std::size_t room = target.capacity() - std::min(target.size(), target.capacity());
    target.append(given, std::min(std::strlen(given), room));
}

// The control record of a resolved control variable; null for any other variable and for the
// control types without records.
BScriptParser::UIControl* controlOf(const BScriptParser& p, const BScriptParser::VariableBase* variable) noexcept
{
    if (variable == nullptr || variable->kind < kFirstType || variable->kind > kLastType)
        return nullptr;
    return p.getControl(variable->kind, static_cast<const BScriptParser::Variable*>(variable)->value);
}

} // namespace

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

void BScriptParser::DoSetControlParStr_Text(VariableBase* variable, const char* text, bool addLine) noexcept
{
    if (variable == nullptr)
        return;
    if (UIControl* control = controlOf(*this, variable)) {
        switch (control->type) {
        case kButton:
        case kKnob:
        case kValueEdit:
        case kSwitch:
        case kTextEdit:
            assignText(control->text, text);
            break;
        case kLabel:
            if (addLine && control->gridHeight > 1) {
                if (!control->text.empty())
                    appendText(control->text, "\n");
                appendText(control->text, text);
            } else {
                assignText(control->text, text);
            }
            break;
        default:
            break;
        }
    }
    controlsChanged = true;
}
