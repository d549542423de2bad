// UI statements: declarations run, menus, texts, knobs, tables, placement, help texts, zones and
// level meters bound to controls, and the view's size. Most of them may only appear in the init
// callback, which runs on the compiling thread; the others (texts, labels, menu items, placement,
// defaults, level meters, file selector steps, the skin offset) also run on the audio thread and
// then allocate nothing: texts are evaluated into stack buffers and copied into strings that the
// init callback gave room for (texts past that room are cut). Warnings are constant texts except
// those of the view's size, which only the init callback formats.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using P = BScriptParser;
using namespace script_ui;

// Statement kinds of this family.
constexpr std::uint32_t kDeclareControl = 4;
constexpr std::uint32_t kAddMenuItem = 5;
constexpr std::uint32_t kAddTextLine = 6;
constexpr std::uint32_t kSetText = 7;
constexpr std::uint32_t kSetKnobLabel = 8;
constexpr std::uint32_t kSetKnobUnit = 9;
constexpr std::uint32_t kSetGroupDynParName = 17;
constexpr std::uint32_t kSetMenuItemVisibility = 18;
constexpr std::uint32_t kSetMenuItemValue = 19;
constexpr std::uint32_t kSetMenuItemStr = 20;
constexpr std::uint32_t kHidePart = 24;
constexpr std::uint32_t kSetTableStepsShown = 25;
constexpr std::uint32_t kSetKnobDefVal = 26;
constexpr std::uint32_t kMoveControl = 33;
constexpr std::uint32_t kMoveControlPx = 34;
constexpr std::uint32_t kSetControlHelp = 35;
constexpr std::uint32_t kAttachZone = 40;
constexpr std::uint32_t kAttachLevelMeter = 41;
constexpr std::uint32_t kGetFontId = 42;
constexpr std::uint32_t kGetMenuItemValue = 51;
constexpr std::uint32_t kGetMenuItemVisibility = 52;
constexpr std::uint32_t kFsNavigate = 99;
constexpr std::uint32_t kSetSkinOffset = 107;
constexpr std::uint32_t kSetUIHeight = 112;
constexpr std::uint32_t kSetUIHeightPx = 113;
constexpr std::uint32_t kSetUIWidthPx = 114;
constexpr std::uint32_t kSetScriptTitle = 115;

// The hide-parts bit that hides the whole control.
constexpr std::uint8_t kHideWholeControl = 16;
// Both limits are inclusive: hide_part() accepts 0 to 32, and every accepted value fits the 8-bit
// hide field it is stored in.
constexpr int kMaxHideParts = 32;
constexpr int kMaxKnobUnit = 6;
constexpr int kMaxGridColumn = 6;
// Twice the largest row count of set_ui_height (2 x 8). move_control applies it as a last bound,
// because a height set in pixels can give more than 8 UI rows.
constexpr int kMaxGridRow = 16;
// The row limit of move_control before the script sets its rows.
constexpr int kDefaultRowLimit = 6;
constexpr int kMaxPixelX = 1000;
constexpr int kMaxPixelY = 750;
constexpr int kMinUIRows = 1;
constexpr int kMaxUIRows = 8;
constexpr int kMinUIHeightPx = 50;
constexpr int kMaxUIHeightPx = 750;
constexpr int kMinUIWidthPx = 633;
constexpr int kMaxUIWidthPx = 1000;
constexpr int kNumMeterChannels = 16;
// Room for any text a string expression gives.
constexpr std::size_t kTextRoom = P::kStringBufferSize - 1;

// Reports against the line of the statement that is running, where the pixel-size and table-step
// members below use m_runLine because they have no statement at hand.
void warn(P& parser, const MPrsStatement* s, const char* text) noexcept
{
    parser.PrintScriptMessageWarning(text, static_cast<int>(s->line));
}

// A null slot means that there is nowhere to store the result, and the value is then dropped.
void setResult(std::int32_t* slot, std::int32_t value) noexcept
{
    if (slot != nullptr)
        *slot = value;
}

// Copies text into a control's string without reaching the heap; the init callback (never the
// audio thread) first gives the string room for the longest text a script makes.
void assignText(std::string& to, const char* text, bool mayAllocate) noexcept
{
    // Must stay behind mayAllocate, since reserve can reach the heap. Room gained here lets later
    // callbacks set texts of full length.
    if (mayAllocate)
        to.reserve(kTextRoom);
    // Limiting the count to the present capacity means that assign has no reason to grow the
    // string. With a capacity of 15, a text of 40 bytes keeps its first 15.
    to.assign(text, std::min(std::strlen(text), to.capacity()));
}

// Room for the item texts that later callbacks may set on a menu the init callback declares (the
// control records give their own texts room when they are made).
void reserveItemTexts(P::UIControl& control)
{
    // The cast below is valid for menus alone, so every other control type leaves here.
    if (control.type != kMenu)
        return;
    for (P::UIMenuControl::Item& item : static_cast<P::UIMenuControl&>(control).items)
        item.text.reserve(kTextRoom);
}

// The UI view's height in pixels for a number of rows (1..8).
int heightOfRows(int rows) noexcept
{
    // The first three heights are fixed values that the formula would miss (it gives 51, 93 and
    // 135). From four rows on it holds: 4 rows give 177 pixels, 8 rows give 345. setUIHeightPx
    // maps these heights back to the same row counts, so a change here needs one there.
    switch (rows) {
    case 1: return 56;
    case 2: return 92;
    case 3: return 133;
    default: return rows * 42 + 9;
    }
}

// A value clamped into low..high, with the warning when it was outside.
int clampWarned(P& parser, const MPrsStatement* s, int value, int low, int high, const char* warning) noexcept
{
    // Both bounds are legal values and pass without a warning. Outside them the nearer bound is
    // taken: 9 in 0..6 becomes 6, and -2 becomes 0.
    if (value >= low && value <= high)
        return value;
    warn(parser, s, warning);
    return value < low ? low : high;
}

} // namespace

// ---- view size and table steps, also for the performance-view loader -------------------------------

void BScriptParser::setUIHeightPx(int heightPx) noexcept
{
    // An illegal height is reported and then pulled to the nearer limit, so the call still takes
    // effect: 20 becomes 50 and 900 becomes 750.
    if (heightPx < kMinUIHeightPx || heightPx > kMaxUIHeightPx) {
        char text[96];
        std::snprintf(text, sizeof text, "the height of the script UI must be between %d and %d", kMinUIHeightPx,
                      kMaxUIHeightPx);
        PrintScriptMessageWarning(text, m_runLine);
        heightPx = std::clamp(heightPx, kMinUIHeightPx, kMaxUIHeightPx);
    }
    m_uiHeightPx = heightPx;
    // Keeps the row count in step with the pixel height, because move_control derives its row
    // limit from m_uiRows. The thresholds invert heightOfRows: 56 gives 1, 92 gives 2, 133 gives 3
    // and 177 gives (177 - 9) / 42 = 4. Heights in between round down, so 176 still counts as 3
    // rows, and the maximum of 750 gives 17.
    m_uiRows = heightPx < 57 ? 1 : heightPx < 93 ? 2 : heightPx < 135 ? 3 : (heightPx - 9) / 42;
    uiLayoutChanged = true;
}

void BScriptParser::setUIWidthPx(int widthPx) noexcept
{
    if (widthPx < kMinUIWidthPx || widthPx > kMaxUIWidthPx) {
        char text[96];
        std::snprintf(text, sizeof text, "the width of the script UI must be between %d and %d", kMinUIWidthPx,
                      kMaxUIWidthPx);
        PrintScriptMessageWarning(text, m_runLine);
        widthPx = std::clamp(widthPx, kMinUIWidthPx, kMaxUIWidthPx);
    }
    m_uiWidthPx = widthPx;
    // The width is stored in any case, but a layout change is flagged only if the script belongs
    // to a program, an engine is present and the engine's call returns true. The order of the
    // tests keeps the call from running without an engine or with a negative program index.
    if (m_programIdx >= 0 && m_engine != nullptr && m_engine->ScriptSetInstWidth(m_programIdx, m_slot, widthPx))
        uiLayoutChanged = true;
}

// Returns false when the id does not lead to a table. A step count out of range is corrected with
// a warning and still returns true.
bool BScriptParser::setTableStepsShown(int controlId, int steps) noexcept
{
    UIControl* control = getControlById(controlId);
    if (control == nullptr || control->type != kTable)
        return false;
    auto& table = static_cast<UITableControl&>(*control);
    // At least one step stays shown, and no more than the table has columns: for 32 columns, 0
    // becomes 1 and 40 becomes 32.
    if (steps < 1 || steps > table.columns) {
        PrintScriptMessageWarning("wrong parameter value in set_table_steps_shown()!", m_runLine);
        steps = steps < 1 ? 1 : table.columns;
    }
    table.stepsShown = steps;
    uiValuesChanged = true;
    return true;
}

// ---- the statements --------------------------------------------------------------------------------

void BScriptParser::Interpreter::onUIStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    // Set before anything else, so that each early return below still lets the script go on with
    // the following statement.
    run.next = successorOf(s);
    P& p = run.parser;
    // Decides whether strings may be given room on the heap, and whether set_control_help is
    // accepted at all.
    const bool inInit = p.m_runCallbackKind == MPrsCallback::kInit;
    // An id operand names a declared variable when it lies inside the script's variable table.
    const auto declared = [&p](int id) {
        // The lower bound is tested first, so the subtraction runs only for ids at or above the
        // first user variable and gives a table index from 0 up.
        return id >= kFirstUserVariableId && id - kFirstUserVariableId < p.GetNumVariables();
    };

    switch (s->kind) {
    case kDeclareControl: {
        UIControl* control = p.getControlById(s->varId);
        if (control == nullptr)
            return;
        // All three operands are evaluated before the type is looked at; waveforms, labels and
        // sliders then use just the first two.
        const int a = run.integer(s->op1);
        const int b = run.integer(s->op2);
        const int c = run.integer(s->op3);
        // The type field selects the class to cast to, and the static_casts have no check of their
        // own. A new control type with declaration values needs its case here, or it gets the
        // layout flag without being initialised.
        switch (control->type) {
        case kWaveForm: static_cast<UIWaveFormControl*>(control)->initControl(a, b); break;
        case kLabel: static_cast<UILabelControl*>(control)->initControl(a, b); break;
        case kSlider: static_cast<UISliderControl*>(control)->initControl(a, b); break;
        case kKnob: static_cast<UIKnobControl*>(control)->initControl(a, b, c); break;
        case kValueEdit: static_cast<UIValueEditControl*>(control)->initControl(a, b, c); break;
        case kTable: static_cast<UITableControl*>(control)->initControl(a, b, c); break;
        default: break;
        }
        // Runs after initControl and only in init, because reserving room allocates.
        if (inInit)
            reserveItemTexts(*control);
        p.uiLayoutChanged = true;
        return;
    }

    case kAddMenuItem: {
        UIControl* control = p.getControlById(s->varId);
        char text[kStringBufferSize];
        p.EvalStringExp(s->str, text, sizeof text);
        // Text and value are evaluated before the control is checked, so the operands run even if
        // the statement then has no menu to change.
        const int value = run.integer(s->op1);
        if (control == nullptr || control->type != kMenu)
            return;
        auto& menu = static_cast<UIMenuControl&>(*control);
        p.addMenuEntry(menu, text, value, true);
        // Relies on addMenuEntry having put the new entry at the end of the list. Without this
        // room, a later set_menu_item_str from another callback would be cut to whatever capacity
        // the short text happened to leave.
        if (inInit)
            menu.items.back().text.reserve(kTextRoom);
        p.uiLayoutChanged = true;
        return;
    }

    case kAddTextLine:
    case kSetText: {
        char text[kStringBufferSize];
        p.EvalStringExp(s->str, text, sizeof text);
        // Both statements share one path; the last argument is true for adding a line and false
        // for setting the text.
        if (VariableBase* variable = p.GetVariable(s->varId))
            p.DoSetControlParStr_Text(variable, text, s->kind == kAddTextLine);
        return;
    }

    case kSetKnobLabel: {
        char text[kStringBufferSize];
        p.EvalStringExp(s->str, text, sizeof text);
        UIControl* control = p.getControlById(s->varId);
        if (control == nullptr)
            return;
        // Knobs and sliders are the two types with a label here. Any other type returns before the
        // flag is raised, so no refresh is asked for.
        if (control->type == kKnob)
            assignText(static_cast<UIKnobControl*>(control)->label, text, inInit);
        else if (control->type == kSlider)
            assignText(static_cast<UISliderControl*>(control)->label, text, inInit);
        else
            return;
        p.uiValuesChanged = true;
        return;
    }

    case kSetKnobUnit: {
        int unit = run.integer(s->op1);
        // A unit out of range falls back to 0 and not to the nearest limit, so 7 gives 0 rather
        // than 6. The check comes before the control lookup, so the warning appears even if the
        // control is no knob.
        if (unit < 0 || unit > kMaxKnobUnit) {
            warn(p, s, "wrong parameter value in set_knob_unit()!");
            unit = 0;
        }
        UIControl* control = p.getControlById(s->varId);
        if (control == nullptr || control->type != kKnob)
            return;
        static_cast<UIKnobControl*>(control)->unit = unit;
        p.uiValuesChanged = true;
        return;
    }

    case kSetGroupDynParName: {
        const int index = run.integer(s->op1);
        char text[kStringBufferSize];
        p.EvalStringExp(s->str, text, sizeof text);
        // The engine gets a pointer into this stack frame, so the text is valid only while the
        // call lasts.
        if (p.m_engine != nullptr)
            p.m_engine->ScriptSetGroupDynParName(p.m_programIdx, index, text);
        return;
    }

    case kSetMenuItemVisibility:
    case kSetMenuItemValue:
    case kSetMenuItemStr: {
        // These statements take the control's id as a computed operand and not as s->varId, so it
        // can be any integer and has to pass declared() before the lookup.
        const int id = run.integer(s->op1);
        const int index = run.integer(s->op2);
        // Zeroed because just one of the three kinds fills it; the other two read op3 into value
        // instead.
        char text[kStringBufferSize] = {};
        int value = 0;
        if (s->kind == kSetMenuItemStr)
            p.EvalStringExp(s->str, text, sizeof text);
        else
            value = run.integer(s->op3);
        if (!declared(id))
            return warn(p, s, "control ID was not declared");
        UIControl* control = p.getControlById(id);
        if (control == nullptr || control->type != kMenu) {
            return warn(p, s, s->kind == kSetMenuItemVisibility ? "set_menu_item_visibility() control is not a menu!"
                              : s->kind == kSetMenuItemValue    ? "set_menu_item_value() control is not a menu!"
                                                                : "set_menu_item_str() control is not a menu!");
        }
        auto& items = static_cast<UIMenuControl*>(control)->items;
        // An index outside the menu is ignored without a warning, unlike in the get_ statements
        // below, which do warn.
        if (index < 0 || index >= static_cast<int>(items.size()))
            return;
        UIMenuControl::Item& item = items[static_cast<std::size_t>(index)];
        if (s->kind == kSetMenuItemVisibility) {
            // Any value from 1 up shows the item; 0 and negative values hide it.
            item.visible = value >= 1;
            p.uiLayoutChanged = true;
        } else if (s->kind == kSetMenuItemValue) {
            // A changed value raises uiValuesChanged, whereas visibility and text raise
            // uiLayoutChanged.
            item.value = value;
            p.uiValuesChanged = true;
        } else {
            assignText(item.text, text, inInit);
            p.uiLayoutChanged = true;
        }
        return;
    }

    case kGetMenuItemValue:
    case kGetMenuItemVisibility: {
        const bool valueForm = s->kind == kGetMenuItemValue;
        const int id = run.integer(s->op1);
        const int index = run.integer(s->op2);
        // The failing paths return without writing the result, so the slot keeps what it held
        // before the statement.
        if (!declared(id)) {
            return warn(p, s, valueForm ? "get_menu_item_value(): control ID was not declared"
                                        : "get_menu_item_visibility(): control ID was not declared");
        }
        const UIControl* control = p.getControlById(id);
        // A missing control and one of another type both end up as a null menu, which the next
        // test has to check before it touches the items.
        const auto* menu = control != nullptr && control->type == kMenu ? static_cast<const UIMenuControl*>(control)
                                                                         : nullptr;
        if (menu == nullptr || index < 0 || index >= static_cast<int>(menu->items.size())) {
            return warn(p, s, valueForm ? "get_menu_item_value() had no valid parameters!"
                                        : "get_menu_item_visibility() had no valid parameters!");
        }
        const UIMenuControl::Item& item = menu->items[static_cast<std::size_t>(index)];
        setResult(run.result, valueForm ? item.value : (item.visible ? 1 : 0));
        return;
    }

    case kHidePart: {
        int parts = run.integer(s->op1);
        // A value out of range becomes 0, which hides nothing, instead of being clamped to 32.
        if (parts < 0 || parts > kMaxHideParts) {
            warn(p, s, "wrong parameter value in hide_part()!");
            parts = 0;
        }
        UIControl* control = p.getControlById(s->varId);
        if (control == nullptr)
            return;
        // Replaces the whole mask, including the bit that move_control sets. hide_part() with 0
        // therefore shows a control again that move_control(0, 0) had hidden.
        control->hide = static_cast<std::uint8_t>(parts);
        p.uiValuesChanged = true;
        return;
    }

    // The returned bool is not needed: for a control that is no table the statement simply has no
    // effect.
    case kSetTableStepsShown:
        p.setTableStepsShown(s->varId, run.integer(s->op1));
        return;

    case kSetKnobDefVal: {
        int value = run.integer(s->op1);
        UIControl* control = p.getControlById(s->varId);
        // Points at the field of whichever class matched, so that the check and the store below
        // are written once for knobs and sliders. Other types return before it is used.
        std::int32_t* defaultValue = nullptr;
        int a = 0;
        int b = 0;
        if (control != nullptr && control->type == kKnob) {
            auto* knob = static_cast<UIKnobControl*>(control);
            defaultValue = &knob->defaultValue;
            a = knob->minimum;
            b = knob->maximum;
        } else if (control != nullptr && control->type == kSlider) {
            auto* slider = static_cast<UISliderControl*>(control);
            defaultValue = &slider->defaultValue;
            a = slider->minimum;
            b = slider->maximum;
        } else {
            return;
        }
        // The bounds may be given in either order.
        value = clampWarned(p, s, value, std::min(a, b), std::max(a, b), "wrong parameter value in set_knob_defval()!");
        *defaultValue = value;
        p.uiValuesChanged = true;
        return;
    }

    case kMoveControl: {
        int column = run.integer(s->op1);
        int row = run.integer(s->op2);
        UIControl* control = p.getControlById(s->varId);
        if (control == nullptr)
            return;
        // Two grid rows go into one UI row, so 4 UI rows allow rows up to 8. The limit depends on
        // the height in force at this moment, so a script has to set its height before it places
        // controls further down.
        const int rowLimit = p.m_uiRows >= 1 ? 2 * p.m_uiRows : kDefaultRowLimit;
        column = clampWarned(p, s, column, 0, kMaxGridColumn, "move_control(): wrong x-position (must be btw. 0 and 6)");
        row = clampWarned(p, s, row, 0, rowLimit, "move_control(): wrong y-position");
        p.uiValuesChanged = true;
        // Zero is a legal position that hides the control; negative values arrive here as 0 after
        // a warning. The old position is kept while the control is hidden.
        if (column < 1 || row < 1) {
            control->hide = static_cast<std::uint8_t>(control->hide | kHideWholeControl);
            return;
        }
        control->hide = static_cast<std::uint8_t>(control->hide & ~kHideWholeControl);
        const int c = std::clamp(column, 1, kMaxGridColumn);
        // The row can still be above 16 here: a height of 750 pixels counts as 17 UI rows and
        // allows 34 above, so row 20 becomes 16 without a warning.
        const int r = std::clamp(row, 1, kMaxGridRow);
        // Scripts count from 1 and the stored cells from 0. Column 3, row 2 gives gridX 2 and
        // gridY 1, hence x = 2 * kGridColumnPx and y = 1 * kGridRowPx.
        control->gridX = c - 1;
        control->gridY = r - 1;
        control->x = (c - 1) * kGridColumnPx;
        control->y = (r - 1) * kGridRowPx;
        control->positionedInPixels = false;
        return;
    }

    case kMoveControlPx: {
        int x = run.integer(s->op1);
        int y = run.integer(s->op2);
        UIControl* control = p.getControlById(s->varId);
        if (control == nullptr)
            return;
        x = clampWarned(p, s, x, 0, kMaxPixelX, "move_control_px(): wrong x-position");
        y = clampWarned(p, s, y, 0, kMaxPixelY, "move_control_px(): wrong y-position");
        // In pixels 0 is an ordinary position, so this form shows the control whatever the values;
        // move_control hides it at 0.
        control->hide = static_cast<std::uint8_t>(control->hide & ~kHideWholeControl);
        control->x = x;
        control->y = y;
        // Tells that x and y were given directly. gridX and gridY keep their values from before
        // and do not describe the position now.
        control->positionedInPixels = true;
        p.uiValuesChanged = true;
        return;
    }

    case kSetControlHelp: {
        // Refused before the text is evaluated, so outside init the operand has no effect either.
        if (!inInit)
            return warn(p, s, "set_control_help(): only allowed in the init callback!");
        char text[kStringBufferSize];
        p.EvalStringExp(s->str, text, sizeof text);
        const VariableBase* variable = p.GetVariable(s->varId);
        const UIControl* control = p.getControlById(s->varId);
        if (variable == nullptr || control == nullptr || p.m_engine == nullptr)
            return;
        // The engine finds the control by its type and the value held in its variable, not by the
        // variable id. The cast is unchecked and rests on a control's variable being a plain
        // Variable.
        p.m_engine->IO_SetScriptUIControlHelpString(p.m_programIdx, p.m_slot,
                                                    UIControl::backTranslateControlTypesEnum(control->type),
                                                    static_cast<const Variable*>(variable)->value, text);
        return;
    }

    case kAttachZone: {
        const int zoneId = run.integer(s->op1);
        const int flags = run.integer(s->op2);
        UIControl* control = p.getControlById(s->varId);
        if (control == nullptr || control->type != kWaveForm)
            return;
        auto* waveform = static_cast<UIWaveFormControl*>(control);
        waveform->zoneId = zoneId;
        // Without an engine the zone counts as not found, which also gives the warning and the id
        // -1.
        const bool found = p.m_engine != nullptr && p.m_engine->IO_FindZoneFromUniqueID(p.m_programIdx, zoneId) >= 0;
        if (!found) {
            warn(p, s, "attach_zone(): zone not found!");
            waveform->zoneId = -1;
        }
        // The flags are stored and the program is marked even if the zone was not found.
        waveform->flags = flags;
        if (p.m_engine != nullptr)
            p.m_engine->ScriptMarkZoneAttached(p.m_programIdx);
        p.uiValuesChanged = true;
        return;
    }

    case kAttachLevelMeter: {
        const int id = run.integer(s->op1);
        const int source = run.integer(s->op2);
        const int sourceIndex = run.integer(s->op3);
        const int channel = run.integer(s->op4);
        const int genericIndex = run.integer(s->op5);
        if (!declared(id))
            return warn(p, s, "control ID was not declared");
        UIControl* control = p.getControlById(id);
        if (control == nullptr || control->type != kLevelMeter)
            return warn(p, s, "attach_level_meter(): control ID is not valid!");
        auto* meter = static_cast<UILevelMeterControl*>(control);
        // The values are checked and stored one after the other. A bad channel stops after the
        // source has been set, and a bad generic index stops after the channel has been set too.
        meter->source = source;
        meter->sourceIndex = sourceIndex;
        if (channel < 0 || channel >= kNumMeterChannels)
            return warn(p, s, "attach_level_meter(): channel index is not valid");
        meter->channel = channel;
        // Unlike the channel, which must be 0 to 15, this index also accepts -1.
        if (genericIndex < -1 || genericIndex >= kNumMeterChannels)
            return warn(p, s, "attach_level_meter(): generic index is not valid");
        meter->genericIndex = genericIndex;
        return;
    }

    case kGetFontId: {
        char text[kStringBufferSize];
        p.EvalStringExp(s->str, text, sizeof text);
        setResult(run.result, p.addDynamicFont(text));
        return;
    }

    case kFsNavigate: {
        const int id = run.integer(s->op1);
        const int direction = run.integer(s->op2);
        // An undeclared id skips the lookup and joins the other failures, so one warning covers an
        // unknown id and a control that is no file selector.
        UIControl* control = declared(id) ? p.getControlById(id) : nullptr;
        if (control == nullptr || control->type != kFileSelector)
            return warn(p, s, "file selector ID was not declared!");
        // The operand's sign matters and its size does not: 5 adds one step, and 0 or -3 takes one
        // away. Steps from several statements add up in the counter.
        static_cast<UIFileSelectorControl*>(control)->navigationCounter += direction < 1 ? -1 : 1;
        p.uiValuesChanged = true;
        return;
    }

    case kSetSkinOffset: {
        int offset = run.integer(s->op1);
        // Negative offsets become 0. There is no upper limit here, and neither of the change flags
        // is raised.
        if (offset < 0) {
            warn(p, s, "set_skin_offset(): wrong parameter");
            offset = 0;
        }
        p.m_skinOffset = offset;
        return;
    }

    case kSetUIHeight: {
        int rows = run.integer(s->op1);
        if (rows < kMinUIRows || rows > kMaxUIRows) {
            char text[96];
            std::snprintf(text, sizeof text, "the number of rows in the script UI must be between %d and %d",
                          kMinUIRows, kMaxUIRows);
            warn(p, s, text);
            // The nearest legal count is used after the warning: 12 rows become 8, which gives 345
            // pixels below.
            rows = std::clamp(rows, kMinUIRows, kMaxUIRows);
        }
        // Rows and pixels are written together, since move_control reads the one and the pixel
        // height must agree with it.
        p.m_uiRows = rows;
        p.m_uiHeightPx = heightOfRows(rows);
        p.uiLayoutChanged = true;
        return;
    }

    case kSetUIHeightPx:
        p.setUIHeightPx(run.integer(s->op1));
        return;

    case kSetUIWidthPx:
        p.setUIWidthPx(run.integer(s->op1));
        return;

    case kSetScriptTitle: {
        char text[kStringBufferSize];
        p.EvalStringExp(s->str, text, sizeof text);
        if (p.m_engine != nullptr)
            p.m_engine->IO_SetScriptDescription(p.m_programIdx, p.m_slot, text);
        return;
    }

    // An unknown kind does nothing, and the script goes on with the successor set at the top.
    default:
        return;
    }
}
