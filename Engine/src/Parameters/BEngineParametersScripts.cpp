// Script-control tags of the parameter dispatchers (711..10956): the controls that instrument
// scripts declare, read and set by the panels, host automation and other scripts. Tag = kind base
// + 512 x script slot + control index; the control's values come from the slot's script parser.
// Runs on any thread; nothing here allocates on the audio thread. On control threads a listening
// script debugger's watch messages and the text command (IO_SetScriptUIControlStringValue) do.

#include "Parameters/BEngineParameters.h"
#include "Script/ScriptControlCodes.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptUIControls.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace script_control;

constexpr int kTextSize = 128;

// Per thread, like the converter's display buffer: texts stay valid until the calling thread's
// next read of a script-control text.
char* valBuf() noexcept {
    thread_local char buffer[kTextSize];
    return buffer;
}

// Kind base and control type of a script-control tag; false for other tags.
bool scriptKind(BParTag tag, int& base, int& type) noexcept {
    for (const auto& kind : BParProperties::kScriptControlKinds)
        if (tag >= kind.base && tag < kind.base + BParProperties::kScriptSlots * BParProperties::kScriptControlsPerSlot) {
            base = kind.base;
            type = kind.controlType;
            return true;
        }
    return false;
}

// The control index the tag names for a script slot; 0 for a slot above 4, may be negative. A
// negative slot names no script; -1 also keeps 512 x slot from overflowing.
int controlIndexOf(BParTag tag, int base, int scriptSlot) noexcept {
    if (scriptSlot < 0)
        return -1;
    if (scriptSlot > BParProperties::kScriptSlots - 1)
        return 0;
    return tag - base - BParProperties::kScriptControlsPerSlot * scriptSlot;
}

BScriptParser* existingScript(const BEngine& engine, int programIdx, int scriptSlot) noexcept {
    BScriptParser* parser = engine.GetScriptParserFor(programIdx, scriptSlot);
    return parser != nullptr && !parser->IsEmpty() ? parser : nullptr;
}

// Range and default of a ranged control (knob, slider; a switch runs 0..1); false for others.
bool rangeOf(const BScriptParser::UIControl& control, int& minimum, int& maximum, int& defaultValue) noexcept {
    switch (control.type) {
    case script_ui::kKnob: {
        const auto& knob = static_cast<const BScriptParser::UIKnobControl&>(control);
        minimum = knob.minimum, maximum = knob.maximum, defaultValue = knob.defaultValue;
        return true;
    }
    case script_ui::kSlider: {
        const auto& slider = static_cast<const BScriptParser::UISliderControl&>(control);
        minimum = slider.minimum, maximum = slider.maximum, defaultValue = slider.defaultValue;
        return true;
    }
    case script_ui::kSwitch:
        minimum = 0, maximum = 1, defaultValue = 0;
        return true;
    default:
        return false;
    }
}

float unityOf(float v, float minimum, float maximum) noexcept {
    const float span = maximum - minimum;
    return span != 0.0f ? (v - minimum) / span : 0.0f;
}

} // namespace

BScriptParser* BEngine::GetScriptParserFor(int programIndex, int scriptSlot) const noexcept {
    if (programIndex < 0)
        return nullptr; // the multi holds no scripts of its own yet
    const BProgram* program = GetProgram(programIndex);
    return program != nullptr ? program->GetScriptParser(scriptSlot) : nullptr;
}

BParVal BEngine::IO_GetScriptUIControlProperty(int programIndex, int scriptSlot, int controlIndex, int controlType,
                                               int property, int extra) {
    const BScriptParser* parser = existingScript(*this, programIndex, scriptSlot);
    const BScriptParser::UIControl* control =
        parser != nullptr ? parser->getUIControl(controlType, controlIndex) : nullptr;
    if (property == kPropText || property == kPropName) {
        char* text = valBuf();
        text[0] = '\0';
        if (control != nullptr)
            std::snprintf(text, kTextSize, "%s", (property == kPropText ? control->text : control->name).c_str());
        return BParVal(text);
    }
    if (control == nullptr)
        return BParVal(0);
    switch (property) {
    case kPropValue:
        if (control->type == script_ui::kXY) {
            // A cursor value 0..1 as millionths, the integer unit of normalised values.
            const auto& xy = static_cast<const BScriptParser::UIXYControl&>(*control);
            const double v = extra >= 0 && extra < xy.count ? xy.values[static_cast<std::size_t>(extra)] : 0.0;
            return BParVal(static_cast<int>(std::lround(v * 1000000.0)));
        }
        return BParVal(control->value);
    case kPropMinimum:
    case kPropMaximum:
    case kPropKnobDefault:
    case kPropSliderDefault: {
        int minimum = 0, maximum = 0, defaultValue = 0;
        if (!rangeOf(*control, minimum, maximum, defaultValue))
            return BParVal(0);
        return BParVal(property == kPropMinimum ? minimum : property == kPropMaximum ? maximum : defaultValue);
    }
    case kPropUnit:
        return BParVal(control->type == script_ui::kKnob ? static_cast<const BScriptParser::UIKnobControl&>(*control).unit
                                                         : 0);
    default:
        return BParVal(0);
    }
}

void BEngine::IO_InsertScriptUICallbackEvent(int programIndex, int scriptSlot, int controlType, int controlIndex,
                                             bool, bool runNow) {
    BScriptParser* parser = existingScript(*this, programIndex, scriptSlot);
    if (parser == nullptr)
        return;
    if (runNow) {
        // The control's callback at once on the calling thread, unless the slot is bypassed or
        // the control serves none.
        const BProgram* program = GetProgram(programIndex);
        const BScriptParser::UIControl* control = parser->getUIControl(controlType, controlIndex);
        if (program == nullptr || program->scriptPars[scriptSlot].bypass || control == nullptr ||
            control->uiCallback == nullptr)
            return;
        BUIControlEvent event;
        event.program = programIndex;
        event.scriptSlot = scriptSlot;
        event.eventId = NextEventId();
        event.controlRef = reinterpret_cast<std::uint64_t>(control->uiCallback);
        parser->RunCallback(BScriptParser::kOnUIControl, &event);
        return;
    }
    parser->lastUICallbackType.store(controlType, std::memory_order_relaxed);
    parser->lastUICallbackIndex.store(controlIndex, std::memory_order_relaxed);
    parser->uiCallbacksQueued.fetch_add(1, std::memory_order_release);
}

void BEngine::IO_SetScriptUIControlValue(int programIndex, int scriptSlot, int controlType, int controlIndex, int value,
                                         int arrayIndex) {
    if (BScriptParser* parser = existingScript(*this, programIndex, scriptSlot))
        parser->setValueFromUIControl(controlType, controlIndex, value, arrayIndex);
}

void BEngine::IO_SetScriptUIControlRealValue(int programIndex, int scriptSlot, int controlType, int controlIndex,
                                             double value, int arrayIndex) {
    if (BScriptParser* parser = existingScript(*this, programIndex, scriptSlot))
        parser->setValueFromUIControl(controlType, controlIndex, value, arrayIndex);
}

void BEngine::IO_SetScriptUIControlStringValue(int programIndex, int scriptSlot, int controlType, int controlIndex,
                                               const char* text, int which) {
    if (BScriptParser* parser = existingScript(*this, programIndex, scriptSlot))
        parser->setValueFromUIControl(controlType, controlIndex, text, which);
}

bool BEngine::scriptObjectExists(int programIndex, int scriptSlot, BParTag tag) {
    int base = 0;
    int type = 0;
    if (!scriptKind(tag, base, type))
        return true;
    const BScriptParser* parser = existingScript(*this, programIndex, scriptSlot);
    const int index = controlIndexOf(tag, base, scriptSlot);
    if (parser == nullptr || index < 0)
        return true;
    return index < parser->getNumControls(BScriptParser::UIControl::translateControlTypesEnum(type));
}

namespace ep {

bool IsScriptControlTag(BParTag tag) noexcept {
    int base = 0;
    int type = 0;
    return scriptKind(tag, base, type);
}

BParVal GetScriptControl(BEngine& engine, int programIdx, BParTag tag, const EP_ValueConverter& conv, int objectIdx,
                         int genericIdx) noexcept {
    int base = 0;
    int type = 0;
    scriptKind(tag, base, type);
    const int index = controlIndexOf(tag, base, objectIdx);
    if (index < 0 || objectIdx < 0)
        return conv.NoCase();
    auto property = [&](int which, int extra = 0) {
        return engine.IO_GetScriptUIControlProperty(programIdx, objectIdx, index, type, which, extra);
    };
    const BParProperties::rep_mode rep = conv.Rep();
    if (rep == BParProperties::repExists) {
        // A bool, as every existence answer: whether the script declares the control.
        const BScriptParser* parser = existingScript(engine, programIdx, objectIdx);
        return BParVal(parser != nullptr &&
                       index < parser->getNumControls(BScriptParser::UIControl::translateControlTypesEnum(type)));
    }
    if (type == kXY)
        return conv.Raw(property(kPropValue, genericIdx).GetI());
    const float value = static_cast<float>(property(kPropValue).GetI());
    if (rep == BParProperties::repNatural)
        return BParVal(value);
    if (rep == BParProperties::repUnity && type != kSwitch)
        return BParVal(unityOf(value, static_cast<float>(property(kPropMinimum).GetI()),
                               static_cast<float>(property(kPropMaximum).GetI())));
    if (rep == BParProperties::repDisplay && type == kKnob) {
        char* text = property(kPropText).GetS();
        if (text[0] == '\0')
            std::snprintf(text, kTextSize, "%d", static_cast<int>(value));
        return BParVal(text);
    }
    // Switches answer their raw value; a slider or switch has no text of its own.
    return conv.Raw(value);
}

void SetScriptControl(BEngine& engine, int programIdx, BParTag tag, BParProperties::rep_mode rep,
                      const BParVal& value, int objectIdx, int genericIdx) noexcept {
    int base = 0;
    int type = 0;
    scriptKind(tag, base, type);
    const int index = controlIndexOf(tag, base, objectIdx);
    BScriptParser* parser = existingScript(engine, programIdx, objectIdx);
    if (parser == nullptr)
        return;
    const BScriptParser::UIControl* control = index >= 0 ? parser->getUIControl(type, index) : nullptr;
    // The value counts as a unity value in every representation; a typed text is read for its
    // number instead of taking the bits of its pointer as a float.
    const float u = rep == BParProperties::repDisplay
                        ? (value.GetS() != nullptr ? std::strtof(value.GetS(), nullptr) : 0.0f)
                        : value.GetF();
    // Knobs, sliders and switches take the integer form, XY pads the real one.
    int integer = 0;
    if (type == kKnob || type == kSlider) {
        int minimum = 0, maximum = 0, defaultValue = 0;
        if (control == nullptr || !rangeOf(*control, minimum, maximum, defaultValue))
            return;
        const double span = static_cast<double>(maximum) - minimum;
        const double v = std::round(minimum + span * static_cast<double>(u)); // halves away from zero
        if (std::isnan(v))
            return;
        // Into the integers first; the control clamps into its own range.
        integer = static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    } else if (type == kSwitch) {
        if (control == nullptr)
            return;
        integer = u >= 0.5f ? 1 : 0;
    } else if (type != kXY) {
        return;
    }
    if (programIdx >= 0)
        if (BProgram* program = engine.GetProgram(programIdx))
            program->scriptControlChanged.store(true, std::memory_order_relaxed);
    if (type == kXY)
        parser->setValueFromUIControl(type, index, static_cast<double>(u), genericIdx);
    else
        parser->setValueFromUIControl(type, index, integer, -1);
    parser->valueChanged.store(true, std::memory_order_release);
    engine.IO_InsertScriptUICallbackEvent(programIdx, objectIdx, type, index, true, false);
}

} // namespace ep
