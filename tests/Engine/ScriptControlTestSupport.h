#pragma once
// Declares script controls as a script's init callback would (forced, so that tests need not run
// one), for the tests of the code that reads and moves them.

#include "Engine/Script/BScriptParser.h"

#include <string>

namespace tessora::test {

template <class Control>
Control* DeclareScriptControl(BScriptParser& script, const std::string& name, int internalType, int size = 0)
{
    return static_cast<Control*>(script.createControlPointer(name.c_str(), internalType, size, true));
}

// A knob of minimum..maximum whose value text is `text` (empty: the value shows).
inline BScriptParser::UIKnobControl* DeclareKnob(BScriptParser& script, const std::string& name, int minimum,
                                                 int maximum, const char* text = "")
{
    auto* knob = DeclareScriptControl<BScriptParser::UIKnobControl>(script, name, script_ui::kKnob);
    if (knob != nullptr) {
        knob->initControl(minimum, maximum, 1);
        knob->text = text;
    }
    return knob;
}

inline BScriptParser::UISliderControl* DeclareSlider(BScriptParser& script, const std::string& name, int minimum,
                                                     int maximum)
{
    auto* slider = DeclareScriptControl<BScriptParser::UISliderControl>(script, name, script_ui::kSlider);
    if (slider != nullptr)
        slider->initControl(minimum, maximum);
    return slider;
}

inline BScriptParser::UISwitchControl* DeclareSwitch(BScriptParser& script, const std::string& name)
{
    return DeclareScriptControl<BScriptParser::UISwitchControl>(script, name, script_ui::kSwitch);
}

inline BScriptParser::UIXYControl* DeclareXY(BScriptParser& script, const std::string& name, int values = 2)
{
    return DeclareScriptControl<BScriptParser::UIXYControl>(script, name, script_ui::kXY, values);
}

} // namespace tessora::test
