// Control parameters: set_control_par and its array and text forms, get_control_par and its
// forms, and the waveform properties.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParTag.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BString.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <initializer_list>

namespace {

using namespace script_ui;

// Writes into the room the text already has (the control reserved it): on the audio thread a
// growing text would reach the heap, so what does not fit is cut.
void assignText(std::string& target, const char* text) noexcept
{
    // A null text counts as an empty one, so it clears the target.
    const char* given = text != nullptr ? text : "";
    // With a capacity of 31, a text of 40 characters keeps its first 31. Staying within the
    // capacity is what keeps assign from allocating.
    target.assign(given, std::min(std::strlen(given), target.capacity()));
}

void appendText(std::string& target, const char* text) noexcept
{
    const char* given = text != nullptr ? text : "";
    // Room is what the capacity leaves after the present text: with capacity 31 and 29 characters
    // in use, appending "abc" adds only "ab". The inner min keeps the unsigned subtraction from
    // going below zero.
    const std::size_t room = target.capacity() - std::min(target.size(), target.capacity());
    target.append(given, std::min(std::strlen(given), room));
}

// The control record of a resolved control variable; null for any other variable and for the
// control types without records.
BScriptParser::UIControl* controlOf(const BScriptParser& p, const BScriptParser::VariableBase* variable) noexcept
{
    // The cast below relies on this test, since only a variable of a control kind is read as a
    // Variable whose value is a record index.
    if (variable == nullptr || variable->kind < kFirstType || variable->kind > kLastType)
        return nullptr;
    return p.getControl(variable->kind, static_cast<const BScriptParser::Variable*>(variable)->value);
}

} // namespace

// Adding a line works only on labels higher than one grid row. Other texts, and labels of one row,
// are replaced even when addLine is set.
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
            // A line break goes in only between texts: adding "B" to "A" gives "A" and "B" on two
            // lines, while an empty label gets no empty first line. Both parts are cut at the
            // capacity.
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

// ---- setting parameters ------------------------------------------------------------------------

namespace {

// These ids stand for parts of the instrument rather than declared variables. isPseudoId tests
// them as one range, so they must stay consecutive, with this one the lowest and kPerfViewId the
// highest.
constexpr int kIconId = 16385;
constexpr int kWallpaperId = 16386;
constexpr int kLibCopyrightId = 16387;
constexpr int kLibDescriptionId = 16388;
constexpr int kLibPicOneId = 16389;
constexpr int kLibPicTwoId = 16390;
constexpr int kPerfViewId = 16391;

constexpr int kMaxAutomationId = 1023;
// One less than kAutomationTagsPerSlot, so the tag of the last control in a slot cannot run into
// the tags of the next slot.
constexpr int kMaxAutomationControlIndex = 511;
constexpr int kAutomationSlots = 5;
constexpr int kAutomationTagsPerSlot = 512;

bool isPseudoId(int id) noexcept
{
    return id >= kIconId && id <= kPerfViewId;
}

// Passing this test does not promise a control record. controlOf can still return null, which the
// callers check on their own.
bool isControlKind(int kind) noexcept
{
    return kind >= kFirstControlKind && kind <= kLastControlKind;
}

// Negative values stored as `floor`, others as they are.
std::int32_t notBelow(int value, int floor) noexcept
{
    // With a floor of -1 an input of -7 is stored as -1, with a floor of 0 as 0; an input of 12
    // stays 12 either way.
    return value < 0 ? floor : value;
}

// Replaces the low three bytes and keeps the top one: 0x80112233 with value 0xffaabbcc becomes
// 0x80aabbcc. Together with setTopByte it lets a colour and its alpha share a word and be set in
// either order.
void setLow24(std::uint32_t& word, int value) noexcept
{
    word = (word & 0xff000000u) | (static_cast<std::uint32_t>(value) & 0x00ffffffu);
}

// Replaces the top byte and keeps the other three: 0x80112233 with value 0x40 becomes 0x40112233.
// Only the low eight bits of the value count, so 0x140 gives the same result.
void setTopByte(std::uint32_t& word, int value) noexcept
{
    word = (word & 0x00ffffffu) | ((static_cast<std::uint32_t>(value) & 0xffu) << 24);
}

// The signed forms work on an unsigned copy, so that masks and shifts act on plain bits, and
// convert the finished pattern back. A word with its top bit set then reads as a negative number.
void setLow24(std::int32_t& word, int value) noexcept
{
    auto w = static_cast<std::uint32_t>(word);
    setLow24(w, value);
    word = static_cast<std::int32_t>(w);
}

void setTopByte(std::int32_t& word, int value) noexcept
{
    auto w = static_cast<std::uint32_t>(word);
    setTopByte(w, value);
    word = static_cast<std::int32_t>(w);
}

// Null means that the type has no single automation record. An XY pad is among these because it
// keeps labels, names and ids per cursor, so callers treat kXY separately.
BScriptParser::UIAutomatable* automationOf(BScriptParser::UIControl& control) noexcept
{
    switch (control.type) {
    case kKnob: return static_cast<BScriptParser::UIKnobControl*>(&control);
    case kSlider: return static_cast<BScriptParser::UISliderControl*>(&control);
    case kSwitch: return static_cast<BScriptParser::UISwitchControl*>(&control);
    default: return nullptr;
    }
}

bool anyOf(int type, std::initializer_list<int> kinds) noexcept
{
    return std::find(kinds.begin(), kinds.end(), type) != kinds.end();
}

// Checks neither null nor kind: callers must first have got a control for this variable from
// controlOf.
int controlIndexOf(const BScriptParser::VariableBase* variable) noexcept
{
    return static_cast<const BScriptParser::Variable*>(variable)->value;
}

void copyText(char* dst, int len, const char* text) noexcept
{
    if (dst == nullptr || len <= 0)
        return;
    // One character is kept back for the terminator: a buffer of 8 takes at most 7 characters of a
    // longer text.
    const std::size_t n = std::min(std::strlen(text != nullptr ? text : ""), static_cast<std::size_t>(len - 1));
    // Skips memcpy for an empty text because the pointer may be null then, and memcpy must not get
    // a null pointer even for zero bytes.
    if (n > 0)
        std::memcpy(dst, text, n);
    dst[n] = '\0';
}

void clearText(char* dst, int len) noexcept
{
    // Zeroes the whole buffer, not just its first character.
    if (dst != nullptr && len > 0)
        std::memset(dst, 0, static_cast<std::size_t>(len));
}

} // namespace

// Setter for the integer parameters, chosen by number. Parameters that the control's type does not
// have are skipped without a message. The index is used for the automation id alone; the local
// flag mark decides at the end whether controlsChanged is raised.
void BScriptParser::DoSetControlPar(int controlId, int par, int value, int index)
{
    VariableBase* variable = GetVariable(controlId);
    if (variable == nullptr || !isControlKind(variable->kind)) {
        PrintScriptMessageWarning("control ID was not declared!", m_runLine);
        return;
    }
    if (par < 0 || par >= kNumControlPars) {
        PrintScriptMessageWarning("control parameter type is not valid!", m_runLine);
        return;
    }
    UIControl* control = controlOf(*this, variable);
    if (control == nullptr)
        return;
    const bool inInit = m_runCallbackKind == MPrsCallback::kInit;
    const int type = control->type;
    // The parameter's own slot in the control, valid because of the range check above. Several
    // cases store straight into it; those that keep their value in a typed field or in another
    // slot must not use it.
    auto& property = control->properties[static_cast<std::size_t>(par)];
    bool mark = true;
    switch (par) {
    // The pixel forms, 1 to 4, clamp and note that the control is placed in pixels. The grid
    // forms, 5 to 8, work out the pixels from the grid and take that note back, so the last call
    // decides.
    case 1:
        control->x = std::clamp(value, 0, 1000);
        control->positionedInPixels = true;
        break;
    case 2:
        control->y = std::clamp(value, 0, 750);
        control->positionedInPixels = true;
        break;
    case 3:
        if (type != kKnob) {
            control->width = std::clamp(value, 0, 1000);
            control->positionedInPixels = true;
        }
        break;
    case 4:
        if (type != kKnob && type != kValueEdit) {
            control->height = std::clamp(value, 0, 750);
            control->positionedInPixels = true;
        }
        break;
    case 5: {
        // Scripts count columns from 1, the control from 0: a value of 3 gives gridX 2 and x at
        // two column widths, and a value of 9 is clamped to 6 and gives gridX 5.
        const int column = std::clamp(value, 1, 6);
        control->gridX = column - 1;
        control->x = (column - 1) * kGridColumnPx;
        control->positionedInPixels = false;
        break;
    }
    case 6: {
        // Rows work like columns but go up to 16, so a value of 16 gives gridY 15.
        const int row = std::clamp(value, 1, 16);
        control->gridY = row - 1;
        control->y = (row - 1) * kGridRowPx;
        control->positionedInPixels = false;
        break;
    }
    case 7:
        if (type != kKnob) {
            // Sizes are counts, so unlike positions they are not reduced by 1: a value of 2 makes
            // the control two grid rows high.
            control->gridHeight = std::clamp(value, 1, 6);
            control->height = control->gridHeight * kGridRowPx;
            control->positionedInPixels = false;
        }
        break;
    case 8:
        if (type != kKnob) {
            control->gridWidth = std::clamp(value, 1, 6);
            control->width = control->gridWidth * kGridColumnPx;
            control->positionedInPixels = false;
        }
        break;
    case 9: {
        // Only the low byte counts, and a byte above 32 is stored as 16: a value of 40 gives 16,
        // while 256 has a low byte of 0 and gives 0.
        const auto low = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xffu);
        control->hide = low > 32 ? std::uint8_t{16} : low;
        break;
    }
    case 12:
        DoSetControlPar_Value(variable, value);
        break;
    case 13:
        // The default is taken only when it lies within the control's limits; otherwise the
        // earlier one stays. The limits must therefore be set before this call. It does not raise
        // controlsChanged.
        mark = false;
        if (type == kKnob) {
            auto& knob = static_cast<UIKnobControl&>(*control);
            if (value >= knob.minimum && value <= knob.maximum)
                knob.defaultValue = value;
        } else if (type == kSlider) {
            auto& slider = static_cast<UISliderControl&>(*control);
            if (value >= slider.minimum && value <= slider.maximum)
                slider.defaultValue = value;
        }
        break;
    case 18:
        if (type == kKnob) {
            // A unit outside 0 to 6 is ignored and the earlier one stays.
            if (value >= 0 && value <= 6)
                static_cast<UIKnobControl&>(*control).unit = value;
        } else {
            mark = false;
        }
        break;
    case 19:
        if (type == kSlider)
            property = std::clamp(value, -5000, 5000);
        break;
    case 20:
        if (anyOf(type, {kValueEdit, kTable, kTextEdit, kXY, kLabel}))
            property = notBelow(value, 0);
        break;
    case 21:
        if (anyOf(type, {kButton, kMenu, kValueEdit, kSwitch, kTextEdit, kFileSelector, kLabel}))
            property = notBelow(value, 0);
        break;
    case 22:
        if (anyOf(type, {kButton, kMenu, kValueEdit, kSwitch, kTextEdit, kLabel}))
            property = notBelow(value, 0);
        break;
    case 23:
        if (anyOf(type, {kButton, kMenu, kSwitch, kTextEdit, kLabel}))
            property = notBelow(value, 0);
        break;
    case 24:
        mark = false;
        if (type == kValueEdit)
            static_cast<UIValueEditControl&>(*control).showArrows = value >= 1;
        break;
    case 25:
        // For a waveform this slot holds two parameters: the low 24 bits are written here and the
        // top byte by parameter 56. A waveform table keeps the same pair in its colorWords
        // instead.
        if (type == kWaveForm)
            setLow24(property, value);
        else if (type == kWaveTable)
            setLow24(static_cast<UIWaveTableControl&>(*control).colorWords[UIWaveTableControl::kBackground], value);
        else if (type == kTable)
            property = notBelow(value, -1);
        else if (type == kLevelMeter)
            property = value;
        break;
    case 26:
        mark = false;
        if (type == kWaveForm || type == kTable)
            property = notBelow(value, -1);
        break;
    case 27:
        mark = false;
        if (type == kTable)
            property = notBelow(value, -1);
        break;
    case 29:
        DoSetControlPar_AutomationId(variable, value, index);
        break;
    case 34:
        if (type == kSwitch || type == kSlider || type == kKnob) {
            // The break below leaves the whole switch, so outside the init callback neither the
            // switch for automation nor controlsChanged is touched.
            if (!inInit) {
                PrintScriptMessageWarning("CONTROL_PAR_AUTOMATION_ONOFF: only allowed in the init callback!",
                                          m_runLine);
                mark = false;
                break;
            }
            // Needs no null check: the three types tested above are exactly the ones for which
            // automationOf returns a record.
            automationOf(*control)->automatable = value != 0;
        }
        break;
    case 35:
        if (type == kValueEdit)
            property = notBelow(value, 0);
        break;
    case 37:
        if (type == kFileSelector) {
            if (!inInit) {
                PrintScriptMessageWarning("$CONTROL_PAR_FILE_TYPE may only be called in the init-callback!",
                                          m_runLine);
                break;
            }
            static_cast<UIFileSelectorControl&>(*control).fileType = notBelow(value, 0);
        }
        break;
    case 40:
    case 102:
        if (type == kLabel)
            property = value;
        break;
    case 41:
        if (type == kLevelMeter)
            static_cast<UILevelMeterControl&>(*control).vertical = value != 0;
        break;
    case 42:
    case 43:
    case 44:
    case 45:
        if (type == kLevelMeter)
            property = value;
        break;
    case 46:
        mark = false;
        if (type == kFileSelector) {
            if (!inInit) {
                PrintScriptMessageWarning("$CONTROL_PAR_COLUMN_WIDTH may only be called in the init-callback!",
                                          m_runLine);
                break;
            }
            static_cast<UIFileSelectorControl&>(*control).columnWidth = value;
        }
        break;
    case 47:
    case 48:
    case 49:
    case 51:
        if (type == kXY)
            property = value;
        break;
    case 54:
        // Returns rather than breaks, so a refused call raises neither of the two change flags.
        if (!inInit) {
            PrintScriptMessageWarning(
                "The control parameter $CONTROL_PAR_Z_LAYER can only be used in the init callback!", m_runLine);
            return;
        }
        // Values outside -1 to 1 are clipped with a warning, not refused: 5 is stored as 1.
        if (value < -1) {
            PrintScriptMessageWarning("The z-layer value is smaller than -1. It will be clipped to -1 !", m_runLine);
            value = -1;
        } else if (value > 1) {
            PrintScriptMessageWarning("The z-layer value is bigger than 1. It will be clipped to 1 !", m_runLine);
            value = 1;
        }
        control->zLayer = value;
        // Raised in addition to controlsChanged, which follows after the switch; RunCallback
        // raises the same layout flag when an init run starts.
        uiLayoutChanged = true;
        break;
    case 55:
        if (type == kWaveForm) {
            // The top byte is dropped here, not preserved: 0xff112233 is stored as 0x00112233.
            property = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) & 0x00ffffffu);
        } else if (type == kWaveTable) {
            auto& words = static_cast<UIWaveTableControl&>(*control).colorWords;
            // One colour goes into two words, and each keeps its own top byte, which parameter 64
            // writes for both.
            setLow24(words[UIWaveTableControl::kWave], value);
            setLow24(words[UIWaveTableControl::kWaveSecond], value);
        }
        break;
    case 56:
        // Writes into slot 25, the word of the matching colour, and not into the slot of this
        // parameter.
        if (type == kWaveForm)
            setTopByte(control->properties[25], value);
        else if (type == kWaveTable)
            setTopByte(static_cast<UIWaveTableControl&>(*control).colorWords[UIWaveTableControl::kBackground], value);
        break;
    case 57:
    case 58:
        if (type == kWaveForm)
            property = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) & 0x00ffffffu);
        break;
    case 63:
        if (type == kWaveForm)
            property = value;
        break;
    case 59:
    case 60:
    case 61:
    case 62:
        if (type == kWaveTable)
            property = value;
        break;
    case 64:
    case 65:
    case 66:
    case 67:
    case 68:
    case 69:
    case 70:
        if (type == kWaveTable) {
            auto& words = static_cast<UIWaveTableControl&>(*control).colorWords;
            // The outer labels let only 64 to 70 in, so the default branch below stands for 70.
            switch (par) {
            case 64:
                setTopByte(words[UIWaveTableControl::kWave], value);
                setTopByte(words[UIWaveTableControl::kWaveSecond], value);
                break;
            case 65: setLow24(words[UIWaveTableControl::kWaveEnd], value); break;
            case 66: setTopByte(words[UIWaveTableControl::kWaveEnd], value); break;
            case 67:
                setLow24(words[UIWaveTableControl::kTable], value);
                setLow24(words[UIWaveTableControl::kTableSecond], value);
                break;
            case 68:
                setTopByte(words[UIWaveTableControl::kTable], value);
                setTopByte(words[UIWaveTableControl::kTableSecond], value);
                break;
            case 69: setLow24(words[UIWaveTableControl::kTableEnd], value); break;
            default: setTopByte(words[UIWaveTableControl::kTableEnd], value); break;
            }
        }
        break;
    case 71: {
        // Points at the flag of whichever type the control has, so the check and the store below
        // are written once; null marks a type without the flag.
        bool* disabled = type == kSwitch   ? &static_cast<UISwitchControl&>(*control).textShiftDisabled
                         : type == kButton ? &static_cast<UIButtonControl&>(*control).textShiftDisabled
                                           : nullptr;
        if (disabled == nullptr) {
            controlsChanged = false;
            return;
        }
        // The setting goes one way: once shifting is disabled, a value of 0 is refused with a
        // warning, and any other value leaves it disabled.
        if (value == 0 && *disabled) {
            PrintScriptMessageWarning("Re-enabling text shifting is not allowed.", m_runLine);
            controlsChanged = false;
            return;
        }
        *disabled = value != 0;
        break;
    }
    case 72:
    case 73:
    case 74:
        if (type == kMouseArea)
            property = std::clamp(value, 0, 512);
        break;
    case 75:
        if (type == kMouseArea)
            static_cast<UIMouseArea&>(*control).receiveDragEvents = value >= 1;
        break;
    case 76:
    case 77:
    case 78:
    case 79:
    case 80:
        if (anyOf(type, {kButton, kMenu, kSwitch}))
            property = notBelow(value, 0);
        break;
    case 81:
        DoSetControlPar_ParentPanel(variable, value);
        break;
    default:
        // Read-only and text parameters.
        mark = false;
        break;
    }
    // Only raises the flag. When mark is false, a change noted by an earlier statement remains
    // noted.
    if (mark)
        controlsChanged = true;
}

// Writes the value without messages, in contrast to := in onAssign, which warns when it clips.
// Types that have no integer value are left as they are.
void BScriptParser::DoSetControlPar_Value(VariableBase* variable, int value) noexcept
{
    UIControl* control = controlOf(*this, variable);
    if (control == nullptr)
        return;
    switch (control->type) {
    case kButton:
    case kWaveForm:
    case kWaveTable:
    case kSwitch:
        // Only numbers above 0 switch on, so a value of -3 stores 0.
        control->value = value > 0 ? 1 : 0;
        break;
    case kMenu:
        control->value = value;
        break;
    case kKnob: {
        const auto& knob = static_cast<const UIKnobControl&>(*control);
        // std::clamp requires its lower limit not to exceed the upper one, so the limits are put
        // in order first: with minimum 100 and maximum 0, a value of 120 gives 100. Value edits
        // and sliders do the same.
        control->value = std::clamp(value, std::min(knob.minimum, knob.maximum), std::max(knob.minimum, knob.maximum));
        break;
    }
    case kValueEdit: {
        const auto& edit = static_cast<const UIValueEditControl&>(*control);
        control->value = std::clamp(value, std::min(edit.minimum, edit.maximum), std::max(edit.minimum, edit.maximum));
        break;
    }
    case kSlider: {
        const auto& slider = static_cast<const UISliderControl&>(*control);
        control->value =
            std::clamp(value, std::min(slider.minimum, slider.maximum), std::max(slider.minimum, slider.maximum));
        break;
    }
    default:
        break;
    }
}

// Returns the control when its parent was set or removed, and null when the request was refused; a
// refused request leaves the earlier parent in place. A panel id of 0 takes the control out of its
// panel.
BScriptParser::UIControl* BScriptParser::DoSetControlPar_ParentPanel(VariableBase* variable, int panelId) noexcept
{
    UIControl* control = controlOf(*this, variable);
    if (control == nullptr)
        return nullptr;
    if (panelId == 0) {
        control->parentPanel = 0;
        return control;
    }
    const VariableBase* panelVariable = GetVariable(panelId);
    if (panelVariable == nullptr) {
        PrintScriptMessageWarning("The panel-id is not valid!", m_runLine);
        return nullptr;
    }
    if (panelVariable->kind != kPanel) {
        PrintScriptMessageWarning("Control can only be added to a panel!", m_runLine);
        return nullptr;
    }
    // Only panels contain other controls, so only a panel can become its own ancestor.
    if (control->type == kPanel) {
        // Walk up from the target panel; meeting the control means it would contain itself. The
        // walk is bounded by the number of panels, so a circle made by other means still ends.
        int steps = getNumControls(kPanel) + 1;
        // The walk starts at the target itself, so putting a panel into itself is caught as well.
        // With A inside B, putting B into A visits A, then its parent B, which is the control, and
        // is refused.
        for (int id = panelId; id != 0 && steps-- > 0;) {
            const UIControl* above = getControlById(id);
            if (above == nullptr)
                break;
            if (above == control) {
                PrintScriptMessageWarning(
                    "This panel cannot be added! It's already a parent panel. A circle would be created then.",
                    m_runLine);
                return nullptr;
            }
            id = above->parentPanel;
        }
    }
    // Keeps the variable id and not the record index, because the walk above looks parents up with
    // getControlById.
    control->parentPanel = panelId;
    return control;
}

// Keeps the id in the control and then asks the engine for a host automation under a tag worked
// out from control type, script slot and control index. It needs the init callback of a script
// that belongs to an instrument.
void BScriptParser::DoSetControlPar_AutomationId(VariableBase* variable, int automationId, int index)
{
    if (m_runCallbackKind != MPrsCallback::kInit || m_programIdx < 0) {
        PrintScriptMessageWarning(
            "CONTROL_PAR_AUTOMATION_ID: is only allowed in an init-callback in an instrument-script!", m_runLine);
        return;
    }
    UIControl* control = controlOf(*this, variable);
    if (control == nullptr)
        return;
    const int controlIndex = controlIndexOf(variable);
    // Numbers out of range are dropped without a message, before anything is stored.
    if (automationId < 0 || automationId > kMaxAutomationId || controlIndex > kMaxAutomationControlIndex)
        return;
    int base = 0;
    // Each type owns a block of 5 slots with 512 tags, 2560 in all. Knobs use 711 to 3270 and
    // sliders start at 3273, so the blocks do not overlap; more slots or tags per slot would need
    // new bases.
    switch (control->type) {
    case kKnob: base = 711; break;
    case kSlider: base = 3273; break;
    case kSwitch: base = 5835; break;
    case kXY: base = 8397; break;
    default: return;
    }
    if (control->type == kXY) {
        auto& xy = static_cast<UIXYControl&>(*control);
        // The smaller of the cursor count and the array size is the limit. A cursor outside it
        // ends the call before the engine is asked for an automation.
        if (index < 0 || index >= std::min(xy.count, UIXYControl::kMaxValues))
            return;
        xy.automationIds[static_cast<std::size_t>(index)] = automationId;
    } else {
        automationOf(*control)->automationId = automationId;
    }
    // The id is already stored at this point, so without an engine or a valid slot the control
    // still has it and only the host automation is not made.
    if (m_slot < 0 || m_slot >= kAutomationSlots || m_engine == nullptr)
        return;
    // A slider with index 4 in slot 2 gets 3273 + 2 * 512 + 4 = 4301.
    const auto tag = static_cast<BParTag>(base + m_slot * kAutomationTagsPerSlot + controlIndex);
    m_engine->ScriptMakeNewAutomation(m_programIdx, m_slot, tag, automationId, index);
}

// Setter for the text parameters. Pseudo ids are sent off first because they are no variables and
// the lookup would reject them. After the checks the control may still be null, so each case that
// uses it tests it.
void BScriptParser::DoSetControlParStr(int controlId, int par, const char* text, int index)
{
    if (isPseudoId(controlId)) {
        DoSetInternalControlParStr(controlId, par, text);
        return;
    }
    VariableBase* variable = GetVariable(controlId);
    if (variable == nullptr) {
        PrintScriptMessageWarning("control ID was not declared", m_runLine);
        return;
    }
    if (!isControlKind(variable->kind)) {
        PrintScriptMessageWarning("control ID was not declared!", m_runLine);
        return;
    }
    if (par < 0 || par >= kNumControlPars) {
        PrintScriptMessageWarning("control parameter type is not valid!", m_runLine);
        return;
    }
    const bool inInit = m_runCallbackKind == MPrsCallback::kInit;
    UIControl* control = controlOf(*this, variable);
    switch (par) {
    case 14:
        DoSetControlParStr_PictureName(variable, text);
        return;
    case 15:
    // Parameter 15 replaces the text, 16 asks for a new line.
    case 16:
        DoSetControlParStr_Text(variable, text, par == 16);
        return;
    case 17:
        if (control == nullptr)
            return;
        // Knobs, sliders and switches have one label, and index is ignored for them; an XY pad has
        // one per cursor and needs a valid index.
        if (UIAutomatable* automation = automationOf(*control)) {
            assignText(automation->label, text);
        } else if (control->type == kXY) {
            auto& xy = static_cast<UIXYControl&>(*control);
            if (index < 0 || index >= std::min(xy.count, UIXYControl::kMaxValues))
                return;
            assignText(xy.labels[static_cast<std::size_t>(index)], text);
        }
        controlsChanged = true;
        return;
    case 28:
        if (!inInit) {
            PrintScriptMessageWarning("set_control_help(): only allowed in the init callback!", m_runLine);
            return;
        }
        // The help text is held by the engine and not by the control, and is found again through
        // the type, as translated by backTranslateControlTypesEnum, and the control index.
        if (control != nullptr && m_engine != nullptr)
            m_engine->IO_SetScriptUIControlHelpString(m_programIdx, m_slot,
                                                      UIControl::backTranslateControlTypesEnum(control->type),
                                                      controlIndexOf(variable), text != nullptr ? text : "");
        return;
    case 30:
        // The host is told only when the name really changed, so repeating the same name does not
        // refresh its display again.
        if (DoSetControlParStr_AutomationName(variable, text, index) && m_engine != nullptr) {
            m_engine->doUpdateAutomationInHostAfterScriptChange();
            m_engine->setUpdateHostDisplay();
        }
        return;
    case 36:
        if (control == nullptr || control->type != kFileSelector)
            return;
        if (!inInit) {
            PrintScriptMessageWarning("$CONTROL_PAR_BASEPATH may only be called in the init-callback!", m_runLine);
            return;
        }
        static_cast<UIFileSelectorControl&>(*control).basePath = text != nullptr ? text : "";
        return;
    case 50:
        if (control == nullptr || control->type != kXY)
            return;
        {
            auto& xy = static_cast<UIXYControl&>(*control);
            if (index < 0 || index >= std::min(xy.count, UIXYControl::kMaxValues))
                return;
            assignText(xy.pictures[static_cast<std::size_t>(index)], text);
        }
        controlsChanged = true;
        return;
    case 53: {
        if (control == nullptr || control->type != kFileSelector)
            return;
        if (!inInit) {
            PrintScriptMessageWarning("$CONTROL_PAR_FILEPATH may only be used in the init-callback!", m_runLine);
            return;
        }
        // Init work: the path is read and looked at on the compiling thread.
        const char* given = text != nullptr ? text : "";
        BFileName path;
        path.FromOldStylePath(BString(given), BFileName::kStylePosix);
        path.ResolveManualMonolithPath();
        // The selector's fields are written only after this check, so a path that is empty or does
        // not exist leaves an earlier choice as it was.
        if (path.IsEmpty() || !BFile::PathExists(path)) {
            PrintScriptMessageWarning("$CONTROL_PAR_FILEPATH: file does not exist!", m_runLine);
            return;
        }
        auto& selector = static_cast<UIFileSelectorControl&>(*control);
        // The path is kept exactly as the script wrote it, while the two name fields come from the
        // resolved path.
        selector.filePath = given;
        selector.fileName = path.GetFileNameWithoutPath().getOSPath();
        selector.fileNameWithoutExtension = path.GetFileNameWithoutPathAndExtensionAsString();
        return;
    }
    default:
        return;
    }
}

void BScriptParser::DoSetControlParStr_PictureName(VariableBase* variable, const char* text) noexcept
{
    if (UIControl* control = controlOf(*this, variable))
        if (anyOf(control->type,
                  {kButton, kWaveForm, kMenu, kValueEdit, kTable, kSlider, kSwitch, kTextEdit, kXY, kLabel}))
            assignText(control->pictureName, text);
    // Raised also when the control's type takes no picture and nothing was stored.
    controlsChanged = true;
}

// Returns true when a name was stored and the host needs to hear of it; false means no change, no
// such control or a cursor index out of range.
bool BScriptParser::DoSetControlParStr_AutomationName(VariableBase* variable, const char* text, int index) noexcept
{
    UIControl* control = controlOf(*this, variable);
    if (control == nullptr)
        return false;
    const char* given = text != nullptr ? text : "";
    if (UIAutomatable* automation = automationOf(*control)) {
        // The separate flag makes the first call count as a change even when the given name is
        // empty and so equals the initial text.
        if (automation->automationNameSet && automation->automationName == given)
            return false;
        assignText(automation->automationName, given);
        automation->automationNameSet = true;
        return true;
    }
    if (control->type != kXY)
        return false;
    auto& xy = static_cast<UIXYControl&>(*control);
    if (index < 0 || index >= std::min(xy.count, UIXYControl::kMaxValues))
        return false;
    const auto i = static_cast<std::size_t>(index);
    if (xy.automationNameSet[i] && xy.automationNames[i] == given)
        return false;
    assignText(xy.automationNames[i], given);
    xy.automationNameSet[i] = true;
    return true;
}

void BScriptParser::DoSetInternalControlPar(int pseudoId, int par, int value)
{
    if (pseudoId == kPerfViewId) {
        if (m_runCallbackKind != MPrsCallback::kInit)
            PrintScriptMessageWarning("set_control_par($INST_PERFVIEW_ID, ...) is only allowed in the init callback!",
                                      m_runLine);
        // Height and width use the same numbers, 4 and 3, as for ordinary controls.
        if (par == 4)
            setUIHeightPx(value);
        else if (par == 3)
            setUIWidthPx(value);
        return;
    }
    // The parameter says hide while the engine call takes show, so the value is turned round: 0 or
    // less passes true, 1 passes false.
    if (pseudoId == kIconId && par == 9 && m_engine != nullptr)
        m_engine->IO_ShowCatIcon(m_programIdx, value <= 0);
}

void BScriptParser::DoSetInternalControlParStr(int pseudoId, int par, const char* text)
{
    const bool inInit = m_runCallbackKind == MPrsCallback::kInit;
    const char* given = text != nullptr ? text : "";
    // Returns true when the caller has to give up: outside the init callback, with the warning, or
    // without an engine, silently. The cases test par first, so a parameter that does not belong
    // to the id prints nothing.
    const auto refuse = [this, inInit](const char* warning) {
        if (!inInit)
            PrintScriptMessageWarning(warning, m_runLine);
        return !inInit || m_engine == nullptr;
    };
    switch (pseudoId) {
    case kIconId:
        if (par == 14 && !refuse("set instrument icon picture is only allowed in the init callback!"))
            m_engine->IO_SetCatIconPicture(m_programIdx, given);
        break;
    case kWallpaperId:
        if (par != 14)
            break;
        // Does not use refuse because a wallpaper also needs an instrument: a script with a
        // negative program index gets the warning even in its init callback.
        if (!inInit || m_programIdx < 0) {
            PrintScriptMessageWarning("set instrument wallpaper is only allowed in a instrument init callback!",
                                      m_runLine);
            break;
        }
        if (m_engine != nullptr)
            m_engine->IO_SetWallpaperPicture(m_programIdx, given);
        break;
    case kLibCopyrightId:
        if (par == 15 && !refuse("set instrument library copyright is only allowed in the init callback!"))
            m_engine->IO_SetInstScriptStringPar(m_programIdx, given, pseudoId, false);
        break;
    case kLibDescriptionId:
        // The last argument of the engine call tells the two apart: false for 15 and true for 16,
        // the parameter that adds a line to ordinary texts.
        if ((par == 15 || par == 16) &&
            !refuse("set instrument library description is only allowed in the init callback!"))
            m_engine->IO_SetInstScriptStringPar(m_programIdx, given, pseudoId, par == 16);
        break;
    case kLibPicOneId:
    case kLibPicTwoId:
        if (par == 14 && !refuse("set instrument library picture is only allowed in the init callback!"))
            m_engine->IO_SetInstScriptStringPar(m_programIdx, given, pseudoId, false);
        break;
    default:
        break;
    }
}

// Reads a text parameter into dst. Calls refused with a warning return without touching dst, so
// the caller has to put a terminated text there first. A valid request that yields no text clears
// the buffer instead.
void BScriptParser::DoGetControlParStr(char* dst, int len, int controlId, int par, std::optional<int> index)
{
    if (isPseudoId(controlId)) {
        if (m_programIdx < 0)
            return;
        if (m_runCallbackKind != MPrsCallback::kInit) {
            PrintScriptMessageWarning("get_control_par for pseudo variable identifiers is only allowed the init callback!",
                                      m_runLine);
            return;
        }
        // The picture of the icon is the only text readable through a pseudo id; other requests
        // leave dst unchanged.
        if (controlId == kIconId && par == 14 && m_engine != nullptr)
            copyText(dst, len, m_engine->IO_GetCatIconPicture(m_programIdx));
        return;
    }
    const VariableBase* variable = GetVariable(controlId);
    if (variable == nullptr || !isControlKind(variable->kind)) {
        PrintScriptMessageWarning("control ID was not declared!", m_runLine);
        return;
    }
    if (par < 0 || par >= kNumControlPars) {
        PrintScriptMessageWarning("control parameter type is not valid!", m_runLine);
        return;
    }
    const UIControl* control = controlOf(*this, variable);
    if (par == 28) {
        if (m_runCallbackKind != MPrsCallback::kInit) {
            PrintScriptMessageWarning("get_control_par_str(.., $CONTROL_PAR_HELP) is only allowed in the init callback!",
                                      m_runLine);
            return;
        }
        // Stays null when the control or the engine is missing, and the buffer is then cleared
        // below.
        const char* help = control != nullptr && m_engine != nullptr
                               ? m_engine->IO_GetScriptUIControlHelpString(
                                     m_programIdx, m_slot, UIControl::backTranslateControlTypesEnum(control->type),
                                     controlIndexOf(variable))
                               : nullptr;
        if (help != nullptr)
            copyText(dst, len, help);
        else
            clearText(dst, len);
        return;
    }
    if (control == nullptr) {
        clearText(dst, len);
        return;
    }
    const UIControlHelpers::ControlPar value = UIControlHelpers::getControlPar(*control, par, index);
    // A parameter whose value is a number is not converted: it reads as an empty text.
    if (value.kind == UIControlHelpers::ControlPar::kText && value.text != nullptr)
        copyText(dst, len, value.text);
    else
        clearText(dst, len);
}

// ---- waveform properties and XY values ---------------------------------------------------------

namespace {

// Setter and getter accept the whole range from this number to kWfColorC. The numbers 4 and 5 have
// no name here and are handled by the default branches, like this one.
constexpr int kWfPlayCursor = 1;
constexpr int kWfFlags = 2;
constexpr int kWfTableValue = 3;
constexpr int kWfColorA = 6;
constexpr int kWfColor = 7;
constexpr int kWfAlpha = 8;
constexpr int kWfColorB = 9;
constexpr int kWfColorC = 10;

} // namespace

// Returns false only when the id names no variable. A bad property, a bad index or a control that
// is no waveform gives true with nothing changed.
bool BScriptParser::setWaveformProperty(int property, int controlId, int value, int index) noexcept
{
    VariableBase* variable = GetVariable(controlId);
    if (variable == nullptr)
        return false;
    UIControl* control = controlOf(*this, variable);
    if (property < kWfPlayCursor || property > kWfColorC) {
        PrintScriptMessageWarning("set_wf_ui_property(): property not valid!", m_runLine);
        return true;
    }
    if (control == nullptr || control->type != kWaveForm)
        return true;
    auto& wf = static_cast<UIWaveFormControl&>(*control);
    switch (property) {
    case kWfTableValue:
        // The index matters to this property alone; the others ignore it.
        if (index < 0 || index >= UIWaveFormControl::kNumProperties) {
            PrintScriptMessageWarning("set_wf_ui_property(): index out of bounds!", m_runLine);
            return true;
        }
        wf.propertyValues[static_cast<std::size_t>(index)] = value;
        break;
    case kWfColorA:
    case kWfColorB:
    case kWfColorC:
        // The value's top byte is cleared before it is stored, so these three colours carry no
        // alpha.
        wf.wfProperties[static_cast<std::size_t>(property)] =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(value) & 0x00ffffffu);
        break;
    case kWfColor:
        // Colour and alpha share the word of kWfColor: colour 0x112233 and alpha 0x80, set in
        // either order, give 0x80112233.
        setLow24(wf.wfProperties[kWfColor], value);
        break;
    case kWfAlpha:
        setTopByte(wf.wfProperties[kWfColor], value);
        break;
    case kWfFlags:
        wf.flags = value;
        break;
    default:
        // Only 1, 4 and 5 arrive here and are stored unchanged. The property number is the array
        // index, so wfProperties must reach up to kWfColorC.
        wf.wfProperties[static_cast<std::size_t>(property)] = value;
        break;
    }
    controlsChanged = true;
    return true;
}

// Returns no value for an invalid property or index and for a control that is not a waveform; the
// statement that calls this turns that into 0.
std::optional<int> BScriptParser::getWaveformProperty(int property, int controlId, int index) noexcept
{
    const UIControl* control = getControlById(controlId);
    if (property < kWfPlayCursor || property > kWfColorC) {
        PrintScriptMessageWarning("get_wf_ui_property(): property not valid!", m_runLine);
        return std::nullopt;
    }
    if (control == nullptr || control->type != kWaveForm)
        return std::nullopt;
    const auto& wf = static_cast<const UIWaveFormControl&>(*control);
    switch (property) {
    case kWfTableValue:
        if (index < 0 || index >= UIWaveFormControl::kNumProperties) {
            PrintScriptMessageWarning("get_wf_ui_property(): index iout of bounds!", m_runLine);
            return std::nullopt;
        }
        return wf.propertyValues[static_cast<std::size_t>(index)];
    case kWfColor:
        // The colour is read back with its top byte forced to 0xff, whatever alpha is stored:
        // 0x80112233 reads as 0xff112233, a negative int. The stored alpha, 128 here, is available
        // through kWfAlpha.
        return static_cast<int>(static_cast<std::uint32_t>(wf.wfProperties[kWfColor]) | 0xff000000u);
    case kWfAlpha:
        return static_cast<int>((static_cast<std::uint32_t>(wf.wfProperties[kWfColor]) >> 24) & 0xffu);
    case kWfFlags:
        return wf.flags;
    default:
        return wf.wfProperties[static_cast<std::size_t>(property)];
    }
}

// Sets one cursor of an XY pad. False means that the id is not declared; another control type or a
// cursor index out of range is ignored and still gives true.
bool BScriptParser::setControlValue(int controlId, int index, double value) noexcept
{
    VariableBase* variable = GetVariable(controlId);
    if (variable == nullptr)
        return false;
    UIControl* control = controlOf(*this, variable);
    if (control != nullptr && control->type == kXY) {
        auto& xy = static_cast<UIXYControl&>(*control);
        // The store below limits the value to 0.0 to 1.0. Its test is written as a negation so
        // that NaN also ends up as 0.0.
        if (index >= 0 && index < std::min(xy.count, UIXYControl::kMaxValues))
            xy.values[static_cast<std::size_t>(index)] = !(value > 0.0) ? 0.0 : value > 1.0 ? 1.0 : value;
    }
    return true;
}

// Takes the colour as 0xRRGGBB: 0x112233 gives red 0x11, green 0x22 and blue 0x33. A top byte in
// the argument is ignored, and alpha is always set to 255.
void BScriptParser::setUIColor(int color) noexcept
{
    BProgram* program = m_engine != nullptr ? m_engine->GetProgram(m_programIdx) : nullptr;
    if (program == nullptr)
        return;
    const auto c = static_cast<std::uint32_t>(color);
    BProgram::UIInfo& ui = program->uiInfo;
    // Each byte is written atomically on its own. The relaxed order sets no sequence among the
    // four stores, so a reader must not take one of them as a sign that the others have arrived.
    const auto store = [](std::uint8_t& field, std::uint32_t v) {
        std::atomic_ref<std::uint8_t>(field).store(static_cast<std::uint8_t>(v & 0xffu), std::memory_order_relaxed);
    };
    store(ui.colorRed, c >> 16);
    store(ui.colorGreen, c >> 8);
    store(ui.colorBlue, c);
    store(ui.colorAlpha, 0xffu);
}

// ---- the statements ----------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kSetControlPar = 14;
constexpr std::uint32_t kSetControlParArr = 15;
constexpr std::uint32_t kSetControlParStr = 16;
constexpr std::uint32_t kSetWfProperty = 43;
constexpr std::uint32_t kGetWfProperty = 44;
constexpr std::uint32_t kGetControlPar = 49;
constexpr std::uint32_t kGetControlParArr = 50;

constexpr int kParHide = 9;
constexpr int kParValue = 12;
// $HIDE_PART_CURSOR: the one hide bit an XY cursor has of its own.
constexpr std::int32_t kHidePartCursor = 1 << 5;

void setResult(std::int32_t* slot, std::int32_t value) noexcept
{
    // The slot may be null, in which case the result is dropped.
    if (slot != nullptr)
        *slot = value;
}

// Needs length to be at most size - 1, or the unsigned room would wrap to a huge number. With size
// 10 and length 7 there is room for 2: "abc" adds "ab", the terminator goes to index 9 and 9 is
// returned.
int appendChars(char* buffer, int size, int length, const char* text) noexcept
{
    const auto room = static_cast<std::size_t>(size - 1 - length);
    const std::size_t n = std::min(std::strlen(text), room);
    std::memcpy(buffer + length, text, n);
    length += static_cast<int>(n);
    buffer[length] = '\0';
    return length;
}

} // namespace

// Evaluates the operands in their written order and passes them to the methods above. The
// successor is set first, so a refused parameter only warns and the script goes on. Exceptions are
// caught here because none may leave a noexcept function.
void BScriptParser::Interpreter::onControlParStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    run.next = successorOf(s);
    switch (s->kind) {
    case kSetControlPar: {
        const int id = run.integer(s->op1);
        const int par = run.integer(s->op2);
        const int value = run.integer(s->op3);
        try {
            // Pseudo ids must be tested before the variable lookup, which is only meant for
            // declared controls.
            if (isPseudoId(id))
                p.DoSetInternalControlPar(id, par, value);
            else if (p.GetVariable(id) != nullptr)
                p.DoSetControlPar(id, par, value, 0);
            else
                p.PrintScriptMessageWarning("control ID was not declared", p.m_runLine);
        } catch (const std::exception&) {
            // Only the host automation of the init callback allocates; a failed one is not made.
        }
        return;
    }
    case kSetControlParArr: {
        const int id = run.integer(s->op1);
        const int par = run.integer(s->op2);
        const int value = run.integer(s->op3);
        const int index = run.integer(s->op4);
        UIControl* control = controlOf(p, p.GetVariable(id));
        if (control == nullptr || (control->type != kMenu && control->type != kTable && control->type != kXY)) {
            p.PrintScriptMessageWarning("set_control_par_arr() is not allowed here!", p.m_runLine);
            return;
        }
        if (par < 0 || par >= kNumControlPars) {
            p.PrintScriptMessageWarning("control parameter type is not valid!", p.m_runLine);
            return;
        }
        // For an XY pad the general setter runs first, since it passes the index on to the
        // automation id; the code then goes on to the parameters kept per cursor.
        if (control->type == kXY) {
            try {
                p.DoSetControlPar(id, par, value, index);
            } catch (const std::exception&) {
                // As above: a host automation that could not be made.
            }
        }
        // Checked before the conversion to an unsigned type, which would turn a negative index
        // into a huge one.
        if (index < 0)
            return;
        const auto i = static_cast<std::size_t>(index);
        if (par == kParValue && control->type == kTable) {
            auto& table = static_cast<UITableControl&>(*control);
            if (index >= std::clamp(table.columns, 0, UITableControl::kMaxColumns))
                return;
            const std::int32_t r = table.range;
            // The same limits as for := on a table column, but without a message: with a range of
            // -20, a value of -35 is stored as -20, and with a range of 20 it is stored as 0.
            const std::int32_t high = r == INT32_MIN ? INT32_MAX : (r < 0 ? -r : r);
            table.values[i] = std::clamp(value, std::min(r, 0), high);
            p.controlsChanged = true;
        } else if (par == kParHide && control->type == kXY) {
            auto& xy = static_cast<UIXYControl&>(*control);
            if (index >= std::min(xy.count, UIXYControl::kMaxValues))
                return;
            // Replaces this one bit and keeps the cursor's other flags: flags of 0x21 with value 0
            // become 0x01.
            xy.cursorFlags[i] = (xy.cursorFlags[i] & ~kHidePartCursor) | (value & kHidePartCursor);
            p.controlsChanged = true;
        } else if (par == kParHide && control->type == kMenu) {
            // The item is hidden by any hide value and shown again by 0, as get_control_par_arr
            // reads it back.
            auto& menu = static_cast<UIMenuControl&>(*control);
            if (i >= menu.items.size())
                return;
            menu.items[i].visible = value == 0;
            p.controlsChanged = true;
        }
        return;
    }
    case kSetControlParStr: {
        const int id = run.integer(s->op1);
        const int par = run.integer(s->op2);
        // The index operand is optional, and without it cursor 0 is meant.
        const int index = s->op3 != nullptr ? run.integer(s->op3) : 0;
        char text[kStringBufferSize];
        // Makes the buffer a valid empty text even if the evaluation writes nothing into it.
        text[0] = '\0';
        p.EvalStringExp(s->str, text, static_cast<int>(sizeof text));
        try {
            p.DoSetControlParStr(id, par, text, index);
        } catch (const std::exception&) {
            // Only the init-only parameters (help text, paths) allocate; what failed stays unset.
        }
        return;
    }
    case kSetWfProperty: {
        const int property = run.integer(s->op1);
        const int index = run.integer(s->op2);
        const int value = run.integer(s->op3);
        // The statement carries the index before the value, while the method takes the value
        // before the index.
        p.setWaveformProperty(property, s->varId, value, index);
        return;
    }
    case kGetWfProperty: {
        const int property = run.integer(s->op1);
        const int index = run.integer(s->op2);
        setResult(run.result, p.getWaveformProperty(property, s->varId, index).value_or(0));
        return;
    }
    case kGetControlPar: {
        const int id = run.integer(s->op1);
        const int par = run.integer(s->op2);
        setResult(run.result, p.DoGetControlPar(id, par));
        return;
    }
    case kGetControlParArr: {
        const int id = run.integer(s->op1);
        const int par = run.integer(s->op2);
        const int index = run.integer(s->op3);
        setResult(run.result, p.DoGetControlPar(id, par, index));
        return;
    }
    default:
        // Still writes a result, so an expression that waits for one reads 0 and not what was left
        // in the slot.
        setResult(run.result, 0);
        return;
    }
}

// Appends a control's text parameter to a string being built and returns the new length. With no
// expression, no buffer or no room left it returns the old length, and the operands are then not
// evaluated.
int BScriptParser::AppendControlParStr(MPrsStringExpr* e, char* buffer, int size, int length)
{
    if (e == nullptr || buffer == nullptr || size < 1 || length >= size - 1)
        return length;
    const int id = EvalExpression(e->op1);
    const int par = EvalExpression(e->op2);
    char text[kStringBufferSize];
    // Needed because DoGetControlParStr leaves the buffer alone when it refuses a request; the
    // result is then an empty text.
    text[0] = '\0';
    // Only the array form has an index operand; the plain form must not read op3.
    if (e->kind == kStrControlParStrArr)
        DoGetControlParStr(text, static_cast<int>(sizeof text), id, par, EvalExpression(e->op3));
    else
        DoGetControlParStr(text, static_cast<int>(sizeof text), id, par);
    // Guarantees an end within the buffer for the strlen in appendChars.
    text[sizeof text - 1] = '\0';
    return appendChars(buffer, size, length, text);
}

