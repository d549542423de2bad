#pragma once
// The script control type ids of the controls that host parameters stand for (knob, slider,
// switch and XY pad) and the property numbers by which the engine reads them
// (IO_GetScriptUIControlProperty), shared by the engine's script-control queries and the host
// parameters.

namespace script_control {

constexpr int kKnob = 2;
constexpr int kSlider = 9;
constexpr int kSwitch = 12;
constexpr int kXY = 13;

constexpr int kPropValue = 1;
constexpr int kPropText = 14;
constexpr int kPropUnit = 15;
constexpr int kPropKnobDefault = 16;
constexpr int kPropMinimum = 21;
constexpr int kPropMaximum = 22;
constexpr int kPropSliderDefault = 49;
constexpr int kPropName = 66;

} // namespace script_control
