// Control records made from declarations, and the read-out of their control parameters: the
// values that get_control_par, the instrument designer and the test automation read, and the
// changes that the host and the panels make as if the user had moved a control.

#include "Engine/Script/BScriptParser.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "ScriptControlCodes.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/VariableWatchingRegister.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace script_ui;

// The highest of the pseudo ids, and the only one for which DoGetControlPar returns anything but
// 0.
constexpr int kPerfViewId = 16391;
constexpr int kFirstPseudoId = 16385;

// Decides which internal types can have a record. Null for an unlisted type makes
// createControlPointer stop before it uses the type as an index into m_controls.
std::unique_ptr<BScriptParser::UIControl> makeControl(int internalType)
{
    switch (internalType) {
    case kButton: return std::make_unique<BScriptParser::UIButtonControl>();
    case kWaveForm: return std::make_unique<BScriptParser::UIWaveFormControl>();
    case kWaveTable: return std::make_unique<BScriptParser::UIWaveTableControl>();
    case kMenu: return std::make_unique<BScriptParser::UIMenuControl>();
    case kKnob: return std::make_unique<BScriptParser::UIKnobControl>();
    case kValueEdit: return std::make_unique<BScriptParser::UIValueEditControl>();
    case kTable: return std::make_unique<BScriptParser::UITableControl>();
    case kSlider: return std::make_unique<BScriptParser::UISliderControl>();
    case kSwitch: return std::make_unique<BScriptParser::UISwitchControl>();
    case kTextEdit: return std::make_unique<BScriptParser::UITextEditControl>();
    case kFileSelector: return std::make_unique<BScriptParser::UIFileSelectorControl>();
    case kXY: return std::make_unique<BScriptParser::UIXYControl>();
    case kMouseArea: return std::make_unique<BScriptParser::UIMouseArea>();
    case kPanel: return std::make_unique<BScriptParser::UIPanelControl>();
    case kLabel: return std::make_unique<BScriptParser::UILabelControl>();
    case kLevelMeter: return std::make_unique<BScriptParser::UILevelMeterControl>();
    default: return nullptr;
    }
}

} // namespace

// Creates the record, declares its variable and appends the record to the list of its type, in
// that order. size matters only for tables and XY pads. A null result means nothing was added to
// the list; the unfinished record is freed by its unique_ptr.
BScriptParser::UIControl* BScriptParser::createControlPointer(const char* name, int internalType, int size, bool force)
{
    std::unique_ptr<UIControl> control = makeControl(internalType);
    if (control == nullptr || name == nullptr)
        return nullptr;
    auto& list = m_controls[internalType - kFirstType];
    if (list.size() >= static_cast<std::size_t>(kMaxControlsPerType)) {
        Error("too many controls of this type!");
        return nullptr;
    }
    std::string variableName(name);
    // Only the variable's name has its slashes replaced; the record keeps them. "$a/b" declares
    // the variable "$a_b", while control->name becomes "a/b", without the first character.
    for (char& ch : variableName)
        if (ch == '/')
            ch = '_';
    // The variable is given the position its record is about to take in the list, and
    // getControlById reads it back as the index. The third knob gets 2 and must then be appended
    // as entry 2, so nothing may be added to or removed from the list between here and the
    // push_back.
    const int id = DeclareVar(variableName.c_str(), internalType, static_cast<int>(list.size()), force);
    if (id < 0)
        return nullptr;
    control->variableId = id;
    // The test keeps an empty name from being read past its terminator.
    control->name = name[0] != '\0' ? name + 1 : name;
    switch (internalType) {
    case kTable: {
        auto& table = static_cast<UITableControl&>(*control);
        // A bad size is reported but does not stop the declaration: it is brought to the nearest
        // limit, so 1 becomes 2 and 200 becomes kMaxColumns. Later reads and writes rely on
        // columns staying within the values array.
        if (size < 2) {
            Error("UI table size must be >= 2 !!");
            size = 2;
        } else if (size > UITableControl::kMaxColumns) {
            Error("UI table size must be <= 128 !!");
            size = UITableControl::kMaxColumns;
        }
        table.columns = size;
        table.stepsShown = size;
        break;
    }
    case kXY: {
        auto& xy = static_cast<UIXYControl&>(*control);
        // Unlike a table's size, a bad one is not brought to the nearest limit: both 0 and 40 end
        // up as 2.
        if (size < 1 || size > UIXYControl::kMaxValues) {
            Error("The maximum size of the XY-Pad array is 32 !!");
            size = 2;
        }
        xy.count = size;
        break;
    }
    case kMenu: {
        auto& menu = static_cast<UIMenuControl&>(*control);
        // A new menu holds this one placeholder, so its item count starts at 1 and index 0 already
        // names an entry.
        menu.items.push_back(UIMenuControl::Item{"<empty>", 0, true});
        menu.refill = true;
        break;
    }
    default:
        break;
    }
    // The local pointer is empty after the move, hence the return through the list. The list holds
    // pointers, so the returned record keeps its address when the list grows.
    list.push_back(std::move(control));
    return list.back().get();
}

// Same as createControlPointer, for callers that need the variable id rather than the record;
// every failure becomes nullopt.
std::optional<int> BScriptParser::createControl(const char* name, int internalType, int size, bool force)
{
    const UIControl* control = createControlPointer(name, internalType, size, force);
    if (control == nullptr)
        return std::nullopt;
    return control->variableId;
}

// Goes from id to variable to record: the variable's kind selects the list and its value is the
// index that createControlPointer stored. The kind has to be checked before the cast, since only
// control variables hold such an index.
BScriptParser::UIControl* BScriptParser::getControlById(int controlId) const noexcept
{
    const VariableBase* variable = GetVariable(controlId);
    if (variable == nullptr || variable->kind < kFirstType || variable->kind > kLastType)
        return nullptr;
    return getControl(variable->kind, static_cast<const Variable*>(variable)->value);
}

// The numbers are the control parameters that getControlPar also switches on: 10, 11 and 13 are
// minimum, maximum and default there too. Any other parameter gives nullopt.
std::optional<int> BScriptParser::UIControl::translatePropertyEnum(int scriptProperty) noexcept
{
    // The engine reads value, range, default, unit and text of the automatable controls.
    switch (scriptProperty) {
    case 10: return script_control::kPropMinimum;
    case 11: return script_control::kPropMaximum;
    case 12: return script_control::kPropValue;
    case 13: return script_control::kPropKnobDefault;
    case 15: return script_control::kPropText;
    case 18: return script_control::kPropUnit;
    default: return std::nullopt;
    }
}

namespace UIControlHelpers {

namespace {

// A double holds every 32-bit integer exactly, so DoGetControlPar gets the same number back when
// it converts.
ControlPar integer(std::int32_t v) noexcept
{
    return ControlPar{ControlPar::kInteger, static_cast<double>(v), nullptr};
}
ControlPar boolean(bool v) noexcept
{
    return ControlPar{ControlPar::kBoolean, v ? 1.0 : 0.0, nullptr};
}
ControlPar real(double v) noexcept
{
    return ControlPar{ControlPar::kReal, v, nullptr};
}
// Hands out a pointer into the record's own string, not a copy. It is valid only until that string
// is changed or the record is destroyed, so a caller that keeps the text has to copy it.
ControlPar text(const std::string& v) noexcept
{
    return ControlPar{ControlPar::kText, 0.0, v.c_str()};
}

using P = BScriptParser;

// The value of an element: tables, XY pads and menus address single entries.
ControlPar indexed(const P::UIControl& control, int par, int index, bool& handled) noexcept
{
    handled = true;
    switch (control.type) {
    case kTable: {
        const auto& table = static_cast<const P::UITableControl&>(control);
        // An index beyond the columns is left unhandled, and getControlPar then answers for the
        // whole table: with 8 columns, index 8 and parameter 12 yield values[0].
        if (par == 12 && index < table.columns)
            return integer(table.values[static_cast<std::size_t>(index)]);
        break;
    }
    case kXY: {
        const auto& xy = static_cast<const P::UIXYControl&>(control);
        if (index >= xy.count)
            break;
        const auto i = static_cast<std::size_t>(index);
        switch (par) {
        case 9: return integer(xy.cursorFlags[i]);
        case 12: return real(xy.values[i]);
        case 17: return text(xy.labels[i]);
        case 29: return integer(xy.automationIds[i]);
        case 30: return text(xy.automationNames[i]);
        case 50: return text(xy.pictures[i]);
        default: break;
        }
        break;
    }
    case kMenu: {
        const auto& menu = static_cast<const P::UIMenuControl&>(control);
        if (static_cast<std::size_t>(index) >= menu.items.size())
            break;
        const auto& item = menu.items[static_cast<std::size_t>(index)];
        switch (par) {
        case 12: return integer(item.value);
        case 15: return text(item.text);
        // Parameter 9 asks whether something is hidden while the item stores whether it is
        // visible, hence the negation.
        case 9: return boolean(!item.visible);
        default: break;
        }
        break;
    }
    default:
        break;
    }
    // Reached by every break above, that is, for an index out of range, a parameter without
    // elements or a control type without entries.
    handled = false;
    return ControlPar{};
}

// The cast names the concrete class first, because only from there can the compiler find the
// UIAutomatable part. The other types give null, which parameters 29, 30 and 34 turn into an empty
// result.
const P::UIAutomatable* automationOf(const P::UIControl& control) noexcept
{
    switch (control.type) {
    case kKnob: return &static_cast<const P::UIKnobControl&>(control);
    case kSlider: return &static_cast<const P::UISliderControl&>(control);
    case kSwitch: return &static_cast<const P::UISwitchControl&>(control);
    default: return nullptr;
    }
}

} // namespace

// Tries the indexed element first and then the control as a whole. A parameter that does not apply
// to the control's type gives an empty ControlPar, which DoGetControlPar turns into 0.
ControlPar getControlPar(const BScriptParser::UIControl& control, int par, std::optional<int> index) noexcept
{
    // This range test also protects the reads of control.properties[par] further down, which use
    // the parameter directly as an index.
    if (par < 0 || par >= kNumControlPars)
        return ControlPar{};
    // A negative index counts as no index.
    if (index.has_value() && *index >= 0) {
        bool handled = false;
        const ControlPar value = indexed(control, par, *index, handled);
        if (handled)
            return value;
    }
    const P::UIAutomatable* automation = automationOf(control);
    switch (par) {
    case 1: return integer(control.x);
    case 2: return integer(control.y);
    case 3: return integer(control.width);
    case 4: return integer(control.height);
    // Grid positions are stored from 0 and reported from 1: a stored gridX of 0 reads as 1.
    case 5: return integer(control.gridX + 1);
    case 6: return integer(control.gridY + 1);
    case 7: return integer(control.gridHeight);
    case 8: return integer(control.gridWidth);
    case 9: return integer(control.hide);
    // Three parameters share one lookup: the control's type supplies the limits and the last line
    // of the case picks one. A value edit has no default, so 13 is empty there while 10 and 11
    // work.
    case 10:
    case 11:
    case 13: {
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        std::int32_t defaultValue = 0;
        if (control.type == kKnob) {
            const auto& knob = static_cast<const P::UIKnobControl&>(control);
            minimum = knob.minimum, maximum = knob.maximum, defaultValue = knob.defaultValue;
        } else if (control.type == kSlider) {
            const auto& slider = static_cast<const P::UISliderControl&>(control);
            minimum = slider.minimum, maximum = slider.maximum, defaultValue = slider.defaultValue;
        } else if (control.type == kValueEdit) {
            const auto& edit = static_cast<const P::UIValueEditControl&>(control);
            if (par == 13)
                return ControlPar{};
            minimum = edit.minimum, maximum = edit.maximum;
        } else {
            return ControlPar{};
        }
        return integer(par == 10 ? minimum : par == 11 ? maximum : defaultValue);
    }
    case 12:
        // Without a usable index, tables and XY pads answer with their first element, and an XY
        // pad's value stays a real number.
        switch (control.type) {
        case kXY: return real(static_cast<const P::UIXYControl&>(control).values[0]);
        case kTable: return integer(static_cast<const P::UITableControl&>(control).values[0]);
        default: return integer(control.value);
        }
    case 14: return text(control.pictureName);
    case 15:
    case 16: return text(control.text);
    case 17:
        if (control.type == kKnob)
            return text(static_cast<const P::UIKnobControl&>(control).label);
        if (control.type == kSlider)
            return text(static_cast<const P::UISliderControl&>(control).label);
        if (control.type == kSwitch)
            return text(static_cast<const P::UISwitchControl&>(control).label);
        return ControlPar{};
    case 18:
        return control.type == kKnob ? integer(static_cast<const P::UIKnobControl&>(control).unit) : ControlPar{};
    case 24:
        return control.type == kValueEdit ? boolean(static_cast<const P::UIValueEditControl&>(control).showArrows)
                                          : ControlPar{};
    case 29: return automation != nullptr ? integer(automation->automationId) : ControlPar{};
    case 30: return automation != nullptr ? text(automation->automationName) : ControlPar{};
    case 34: return automation != nullptr ? boolean(automation->automatable) : ControlPar{};
    case 36:
        return control.type == kFileSelector ? text(static_cast<const P::UIFileSelectorControl&>(control).basePath)
                                             : ControlPar{};
    case 37:
        return control.type == kFileSelector ? integer(static_cast<const P::UIFileSelectorControl&>(control).fileType)
                                             : ControlPar{};
    case 38:
        return control.type == kMenu ? integer(static_cast<const P::UIMenuControl&>(control).selectedIndex)
                                     : ControlPar{};
    case 39:
        return control.type == kMenu
                   ? integer(static_cast<std::int32_t>(static_cast<const P::UIMenuControl&>(control).items.size()))
                   : ControlPar{};
    case 41:
        return control.type == kLevelMeter ? boolean(static_cast<const P::UILevelMeterControl&>(control).vertical)
                                           : ControlPar{};
    case 46:
        return control.type == kFileSelector
                   ? integer(static_cast<const P::UIFileSelectorControl&>(control).columnWidth)
                   : ControlPar{};
    case 53:
        return control.type == kFileSelector ? text(static_cast<const P::UIFileSelectorControl&>(control).filePath)
                                             : ControlPar{};
    case 25:
    case 56:
    case 55:
    case 64:
    case 65:
    case 66:
    case 67:
    case 68:
    case 69:
    case 70:
        // Only wave tables, and wave forms for parameters 25 and 56, store colour and alpha packed
        // in one word. The remaining types fall through to the plain property read below.
        if (control.type == kWaveTable || (control.type == kWaveForm && (par == 25 || par == 56))) {
            // Colour words: the colour parameters read the low 24 bits, the alpha ones the top byte.
            using WT = P::UIWaveTableControl;
            std::uint32_t word = 0;
            if (control.type == kWaveForm) {
                // Both wave form parameters come from property 25, which holds the whole word;
                // property 56 is not consulted.
                word = static_cast<std::uint32_t>(control.properties[25]);
            } else {
                const auto& words = static_cast<const WT&>(control).colorWords;
                switch (par) {
                case 25:
                case 56: word = words[WT::kBackground]; break;
                case 55:
                case 64: word = words[WT::kWave]; break;
                case 65:
                case 66: word = words[WT::kWaveEnd]; break;
                case 67:
                case 68: word = words[WT::kTable]; break;
                default: word = words[WT::kTableEnd]; break;
                }
            }
            const bool alpha = par == 56 || par == 64 || par == 66 || par == 68 || par == 70;
            // A word of 0x80FF0000 gives 0xFF0000 for a colour parameter and 0x80, or 128, for its
            // alpha partner. The word is unsigned, so the shift brings in zeros and the alpha
            // stays within 0 to 255.
            return integer(static_cast<std::int32_t>(alpha ? word >> 24 : word & 0x00ffffffu));
        }
        return integer(control.properties[static_cast<std::size_t>(par)]);
    case 54: return integer(control.zLayer);
    case 71:
        if (control.type == kButton)
            return boolean(static_cast<const P::UIButtonControl&>(control).textShiftDisabled);
        if (control.type == kSwitch)
            return boolean(static_cast<const P::UISwitchControl&>(control).textShiftDisabled);
        return ControlPar{};
    case 75:
        return control.type == kMouseArea ? boolean(static_cast<const P::UIMouseArea&>(control).receiveDragEvents)
                                          : ControlPar{};
    case 81: return integer(control.parentPanel);
    // These need their own cases: in the default branch they would return whatever the property
    // array holds.
    case 0:
    case 28:
    case 31:
    case 32:
    case 33:
    case 103:
        return ControlPar{};
    default:
        // The looks, stored as they were set.
        return integer(control.properties[static_cast<std::size_t>(par)]);
    }
}

} // namespace UIControlHelpers

// Reduces the typed result of getControlPar to the int a script can hold. Texts and empty results
// become 0. Undeclared controls and invalid parameters also return 0 but print a warning with the
// running line.
int BScriptParser::DoGetControlPar(int controlId, int parameter, std::optional<int> index)
{
    // Pseudo ids 16385 to 16391 are handled before the variable lookup, which would otherwise warn
    // about them. Only kPerfViewId answers, for parameters 3 and 4; the rest give 0 without a
    // warning.
    if (controlId >= kFirstPseudoId && controlId <= kPerfViewId) {
        if (controlId == kPerfViewId && parameter == 4)
            return m_uiHeightPx;
        if (controlId == kPerfViewId && parameter == 3) {
            // The width the program keeps for this slot (set through ScriptSetInstWidth).
            const BProgram* program = m_engine != nullptr ? m_engine->GetProgram(m_programIdx) : nullptr;
            // The slot indexes perfViewWidths, so it is checked here along with the program.
            if (program == nullptr || m_slot < 0 || m_slot >= BProgram::kNumScriptSlots)
                return 0;
            // Written through an atomic reference by ScriptSetInstWidth, possibly on another thread.
            return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(program->uiInfo.perfViewWidths[m_slot]))
                .load(std::memory_order_relaxed);
        }
        return 0;
    }
    // Aliases are followed to the control they stand for; ids below 32768 (built-ins) name none.
    const VariableBase* variable = GetVariable(controlId);
    // This range is wider than the kinds that have records: a kind such as 24 passes here without
    // a warning and yields 0 at the null test below.
    if (variable == nullptr || variable->kind < kFirstControlKind || variable->kind > kLastControlKind) {
        PrintScriptMessageWarning("control ID was not declared!", m_runLine);
        return 0;
    }
    if (parameter < 0 || parameter >= kNumControlPars) {
        PrintScriptMessageWarning("control parameter type is not valid!", m_runLine);
        return 0;
    }
    // Kinds 8, 9, 24 and 27 are controls without a record.
    const UIControl* control = getControlById(controlId);
    if (control == nullptr)
        return 0;
    const UIControlHelpers::ControlPar value = UIControlHelpers::getControlPar(*control, parameter, index);
    switch (value.kind) {
    case UIControlHelpers::ControlPar::kBoolean:
        return value.number != 0.0 ? 1 : 0;
    case UIControlHelpers::ControlPar::kInteger:
        return static_cast<int>(value.number);
    // An XY value of 0.75 therefore reads as 0 and only 1.0 reads as 1; 3000000000.0 lies outside
    // the integers and gives 0.
    case UIControlHelpers::ControlPar::kReal:
        // Truncated; a value outside the integers gives 0 rather than an undefined conversion.
        return std::isfinite(value.number) && std::fabs(value.number) < 2147483648.0
                   ? static_cast<int>(value.number)
                   : 0;
    default:
        return 0;
    }
}

// ---- changes from the user interface ----------------------------------------------------------

namespace {

// Script control type ids of the forms.
enum ScriptType : int {
    // A numbering separate from the internal types: isUIControlValid and getUIControl take these
    // ids, getControl takes the kind stored in a variable. Mixing them up would address another
    // list.
    kTypeButton = 1,
    kTypeKnob = 2,
    kTypeMenu = 3,
    kTypeValueEdit = 4,
    kTypeTable = 6,
    kTypeWaveForm = 7,
    kTypeSlider = 9,
    kTypeTextEdit = 10,
    kTypeFileSelector = 11,
    kTypeSwitch = 12,
    kTypeXY = 13,
};

// A waveform's array index that names its value rather than an entry of its property array.
constexpr int kWaveFormValueIndex = BScriptParser::UIWaveFormControl::kNumProperties;

// std::clamp is undefined when its lower bound exceeds the upper one, and a control's minimum may
// be the larger number. With bounds 10 and 0, the value 12 becomes 10 and 5 stays 5.
int clampEitherOrder(int value, int a, int b) noexcept
{
    return std::clamp(value, std::min(a, b), std::max(a, b));
}

// The watch message of a change (line -1) through the send hook. Host automation may arrive on
// the audio thread: its message takes the real-time hook, which neither allocates nor blocks.
void reportUIChange(BScriptParser& parser, int id, int index) noexcept
{
    // The cheap tests come first, so nothing is composed unless watching is enabled and a debugger
    // is attached to the engine.
    BEngine* engine = parser.GetEngine();
    if (!parser.watchingEnabled || engine == nullptr || !engine->IsScriptDebugging())
        return;
    const SyncedThreadingJobManager* jobs = engine->GetJobManager();
    if (jobs != nullptr && jobs->IsProcessThread()) {
        if (engine->scriptDebugging.sendFromRT)
            engine->scriptDebugging.sendFromRT(parser.constructWatchVarMessage(id, index, -1, nullptr));
        // Returns even when no real-time hook is set: the message is then dropped, because the
        // path below must not run on the process thread.
        return;
    }
    // The function is noexcept, so an exception that escaped while the message is made or sent
    // would end the program.
    try {
        parser.sendWatchVarMessage(id, index, -1);
    } catch (const std::exception&) {
        // A message that could not be made is lost; the change itself stands.
    }
}

} // namespace

// Each case picks the cell to write and the value allowed there; the common end compares, stores
// and reports. Invalid indexes and types without integer values are ignored silently. Values out
// of range are clamped for knobs, value edits and sliders but refused for menus.
void BScriptParser::setValueFromUIControl(int scriptType, int controlIndex, int value, int arrayIndex) noexcept
{
    if (!isUIControlValid(scriptType, controlIndex))
        return;
    UIControl* control = getUIControl(scriptType, controlIndex);
    if (control == nullptr)
        return;
    std::int32_t* stored = &control->value;
    std::int32_t wanted = value;
    // -1 stands for the control's value as a whole; a table replaces it by the column, so that
    // watching one column reports only changes to that one.
    int watchIndex = -1;
    switch (scriptType) {
    case kTypeButton:
    case kTypeSwitch:
        // A host may send any number for on: 127 is stored as 1.
        wanted = value != 0 ? 1 : 0;
        break;
    case kTypeKnob: {
        const auto* knob = static_cast<const UIKnobControl*>(control);
        wanted = clampEitherOrder(value, knob->minimum, knob->maximum);
        break;
    }
    case kTypeValueEdit: {
        const auto* edit = static_cast<const UIValueEditControl*>(control);
        wanted = clampEitherOrder(value, edit->minimum, edit->maximum);
        break;
    }
    case kTypeSlider: {
        const auto* slider = static_cast<const UISliderControl*>(control);
        wanted = clampEitherOrder(value, slider->minimum, slider->maximum);
        break;
    }
    case kTypeMenu:
        // The value is an entry's position, not the entry's own value, so a menu with 3 items
        // accepts 0 to 2. Clamping would select an entry nobody chose.
        if (value < 0 || static_cast<std::size_t>(value) >= static_cast<const UIMenuControl*>(control)->items.size())
            return;
        break;
    case kTypeTable: {
        auto* table = static_cast<UITableControl*>(control);
        // Checked against both the columns in use and the size of the array, so the write stays
        // inside values whatever columns says.
        if (arrayIndex < 0 || arrayIndex >= std::min(table->columns, UITableControl::kMaxColumns))
            return;
        stored = &table->values[static_cast<std::size_t>(arrayIndex)];
        watchIndex = arrayIndex;
        break;
    }
    case kTypeWaveForm:
        // Indexes below kNumProperties address the property array, and exactly kNumProperties
        // leaves stored on the control's value. A negative or larger index is ignored.
        if (arrayIndex >= 0 && arrayIndex < kWaveFormValueIndex)
            stored = &static_cast<UIWaveFormControl*>(control)->propertyValues[static_cast<std::size_t>(arrayIndex)];
        else if (arrayIndex != kWaveFormValueIndex)
            return;
        break;
    default:
        return;
    }
    // An unchanged value is neither written nor reported, so repeated automation of the same
    // position sends no messages.
    if (*stored == wanted)
        return;
    // Single aligned words, which the audio thread reads whole.
    *stored = wanted;
    // selectedIndex backs parameter 38 and has to follow the value.
    if (scriptType == kTypeMenu)
        static_cast<UIMenuControl*>(control)->selectedIndex = wanted;
    // Comes after the write, because the message is given only the id and the index, not the new
    // value.
    if (m_watching->isArrayIndexWatched(control->variableId, watchIndex))
        reportUIChange(*this, control->variableId, watchIndex);
}

// Serves only XY pads, whose elements are real numbers from 0 to 1. NaN is refused at the start
// because std::clamp would pass it through and the comparison below would not stop it.
void BScriptParser::setValueFromUIControl(int scriptType, int controlIndex, double value, int arrayIndex) noexcept
{
    if (scriptType != kTypeXY || !isUIControlValid(scriptType, controlIndex) || std::isnan(value))
        return;
    auto* xy = static_cast<UIXYControl*>(getUIControl(scriptType, controlIndex));
    if (xy == nullptr || arrayIndex < 0 || arrayIndex >= std::min(xy->count, UIXYControl::kMaxValues))
        return;
    const double wanted = std::clamp(value, 0.0, 1.0);
    double& stored = xy->values[static_cast<std::size_t>(arrayIndex)];
    // Differences within rounding count as no change: from 0.5 to the next larger double is 2^-53,
    // exactly the tolerance, and is skipped. If either value is 0 the tolerance is 0, so a move
    // away from 0 is always stored, however small.
    if (std::fabs(stored - wanted) <= std::min(std::fabs(stored), std::fabs(wanted)) * 0x1p-52)
        return;
    stored = wanted;
    if (m_watching->isArrayIndexWatched(xy->variableId, arrayIndex))
        reportUIChange(*this, xy->variableId, arrayIndex);
}

// Allocates and waits for a job, so unlike the numeric overloads it is not noexcept and does not
// belong on the audio thread. which selects the text of a file selector and is ignored for a text
// edit.
void BScriptParser::setValueFromUIControl(int scriptType, int controlIndex, const char* text, int which)
{
    if (!isUIControlValid(scriptType, controlIndex))
        return;
    UIControl* control = getUIControl(scriptType, controlIndex);
    std::string* target = nullptr;
    if (scriptType == kTypeTextEdit) {
        target = &control->text;
    } else if (scriptType == kTypeFileSelector) {
        auto* selector = static_cast<UIFileSelectorControl*>(control);
        switch (which) {
        case 0: target = &selector->filePath; break;
        case 1: target = &selector->fileName; break;
        case 2: target = &selector->fileNameWithoutExtension; break;
        default: return;
        }
    } else {
        return;
    }
    // The new text is made here, with the room a script's assignment writes into (it never grows
    // a text on the audio thread), and swapped in by a job that runs between two audio blocks:
    // a callback reading the text sees the old one or the new one, never a half-written one. The
    // old text is freed here, off the audio thread.
    const char* given = text != nullptr ? text : "";
    std::string fresh;
    // Reserved before assigning, so that even a short text gets the full room. The swap hands this
    // capacity over to the control together with the characters.
    fresh.reserve(std::max<std::size_t>(std::strlen(given), kStringBufferSize - 1));
    fresh.assign(given);
    const int id = control->variableId;
    // watched can be true only if the engine exists; message is set only then, which is why the
    // code after the job uses m_engine without testing it again.
    const bool watched = watchingEnabled && m_engine != nullptr && m_engine->IsScriptDebugging() &&
                         m_watching->isArrayIndexWatched(id, -1);
    // Composed inside the job, where no callback writes the text meanwhile.
    std::optional<WatchMessage> message;
    // The job refers to fresh and message by reference, and message is read right afterwards, so
    // RunSyncedJob must not return before the job has run. Inside, the swap comes first so that
    // the message shows the new text; it only exchanges buffers and allocates nothing.
    RunSyncedJob(m_engine, [this, target, &fresh, watched, &message, id] {
        target->swap(fresh);
        if (watched)
            message.emplace(constructWatchVarMessage(id, -1, -1, nullptr));
    });
    if (!message || !m_engine->scriptDebugging.send)
        return;
    // Conversion and sending happen after the job, so they do not lengthen the gap between two
    // audio blocks.
    const ov::moldari::tessora_debugging::Message full = message->toMessage(*m_engine);
    if (!full.empty())
        m_engine->scriptDebugging.send(full);
}
