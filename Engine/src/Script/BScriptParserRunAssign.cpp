// The assignments of the statement interpreter: :=, inc and dec on every variable kind and on
// the valued UI controls. Audio thread: no allocation, texts through a stack buffer.

#include "BScriptParserRunInterpreter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using P = BScriptParser;

// Adds in unsigned arithmetic, which wraps modulo 2^32, because signed overflow is undefined in
// C++. So 2147483647 with step 1 gives -2147483648, and -2147483648 with step -1 gives 2147483647.
std::int32_t addWrapping(std::int32_t value, std::int32_t step) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(step));
}

} // namespace

// Short path for := on a plain integer variable, which spares it the switch over the variable
// kinds. A missing variable or another kind goes to onAssign, which also decides whether the run
// has to stop.
void BScriptParser::Interpreter::onAssignInteger(Interpreter& run, MPrsStatement* s) noexcept
{
    VariableBase* const v = run.variable(s->varId);
    if (v == nullptr || v->kind != script_var::kInteger)
        return onAssign(run, s);
    static_cast<Variable*>(v)->value = run.integer(s->op1);
    run.next = successorOf(s);
}

// Short path for inc and dec on a plain integer. A statement kind other than kInc counts as -1
// here, so only those two kinds may be routed to this handler.
void BScriptParser::Interpreter::onIncDec(Interpreter& run, MPrsStatement* s) noexcept
{
    VariableBase* const v = run.variable(s->varId);
    if (v == nullptr || v->kind != script_var::kInteger)
        return onAssign(run, s);
    std::int32_t& value = static_cast<Variable*>(v)->value;
    value = addWrapping(value, s->kind == kInc ? 1 : -1);
    run.next = successorOf(s);
}

void BScriptParser::Interpreter::onAssign(Interpreter& run, MPrsStatement* s) noexcept
{
    // Set before anything can return: a plain return below drops the assignment and the script
    // goes on with the next statement, while the paths that must not go on call run.stop()
    // afterwards.
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const std::uint32_t kind = s->kind;
    // inc / dec step; 0 for :=.
    const std::int32_t step = kind == kInc ? 1 : kind == kDec ? -1 : 0;

    if (s->varId < kFirstUserVariableId)
        return run.stop();
    VariableBase* const variable = run.variable(s->varId);
    if (variable == nullptr)
        return run.stop();

    // An element index (operand 1) that is inside [0, size); otherwise the writing warning.
    auto elementIndex = [&](int size, int& index) {
        // The index is evaluated once and handed back even when it is outside, since the warning
        // reports it together with the size.
        index = p.EvalExpression(s->op1);
        if (index >= 0 && index < size)
            return true;
        p.arrayOutOfBoundsWarning(variable->name.c_str(), size, index, false);
        return false;
    };
    // The buffer passed in must hold kStringBufferSize characters, because that size is what the
    // evaluation is told.
    auto text = [&](char* buffer) { p.EvalStringExp(s->str, buffer, kStringBufferSize); };

    // These cases all return, so only kinds not listed here reach the control part below. A
    // statement kind that does not fit the variable changes nothing: a real := on an integer
    // variable has step 0 and meets neither branch.
    switch (variable->kind) {
    case script_var::kInteger: {
        std::int32_t& value = static_cast<Variable*>(variable)->value;
        if (kind == kAssignInteger)
            value = p.EvalExpression(s->op1);
        else if (step != 0)
            value = addWrapping(value, step);
        return;
    }
    case script_var::kReal:
        if (kind == kAssignReal)
            static_cast<VariableReal*>(variable)->value = p.EvalRealExpression(s->real);
        return;
    case script_var::kPolyphonic: {
        // The value belongs to the slot of the current note, so in other callbacks the assignment
        // is dropped without a message and before its operand is evaluated.
        if (p.m_runCallbackKind != kOnNote && p.m_runCallbackKind != kOnRelease)
            return;
        std::int32_t& value = static_cast<VariablePoly*>(variable)->values[p.currentPolySlot()];
        if (kind == kAssignInteger)
            value = p.EvalExpression(s->op1);
        else if (step != 0)
            value = addWrapping(value, step);
        return;
    }
    case script_var::kIntegerArray: {
        if (kind != kAssignInteger && step == 0)
            return;
        RT_MEM::Vector<int>& cells = static_cast<VariableArray*>(variable)->cells;
        int index = 0;
        const bool inside = elementIndex(static_cast<int>(cells.size()), index);
        // The right side is evaluated after the index and also when the index is outside, so the
        // effects and warnings of that expression do not depend on the range check. For inc and
        // dec operand 2 is not touched.
        const int value = kind == kAssignInteger ? p.EvalExpression(s->op2) : 0;
        if (inside) {
            int& cell = cells[static_cast<std::size_t>(index)];
            cell = kind == kAssignInteger ? value : addWrapping(cell, step);
        }
        return;
    }
    case script_var::kRealArray: {
        if (kind != kAssignReal)
            return;
        RT_MEM::Vector<double>& cells = static_cast<VariableRealArray*>(variable)->cells;
        int index = 0;
        const bool inside = elementIndex(static_cast<int>(cells.size()), index);
        const double value = p.EvalRealExpression(s->real);
        if (inside)
            cells[static_cast<std::size_t>(index)] = value;
        return;
    }
    case script_var::kString:
        if (kind != kAssignReal) {
            // The text is complete in the stack buffer before the variable is written, so an
            // expression that reads the same variable still sees its old text.
            char buffer[kStringBufferSize];
            text(buffer);
            static_cast<VariableString*>(variable)->text = buffer;
        }
        return;
    case script_var::kStringArray: {
        if (kind == kAssignReal)
            return;
        RT_MEM::Vector<RT_MEM::String>& cells = static_cast<VariableStringArray*>(variable)->cells;
        int index = 0;
        const bool inside = elementIndex(static_cast<int>(cells.size()), index);
        char buffer[kStringBufferSize];
        text(buffer);
        if (inside)
            cells[static_cast<std::size_t>(index)] = buffer;
        return;
    }
    default:
        break;
    }

    // For a control, the variable's kind is the control type and its value is the index of the
    // control's record, not the value the script sees. The assignment therefore has to go to the
    // record.
    const int controlKind = variable->kind;
    if (controlKind < script_ui::kFirstType || controlKind > script_ui::kLastType)
        return; // constants and references: nothing to assign
    UIControl* const control = p.getControl(controlKind, static_cast<Variable*>(variable)->value);
    if (control == nullptr)
        return run.stop();
    const int line = p.m_runLine;

    // Clamps into [min(a, b), max(a, b)] with the control's two messages.
    auto clampInto = [&](std::int32_t value, std::int32_t a, std::int32_t b, const char* belowText,
                         const char* aboveText) {
        // Limits given the wrong way round are accepted: with a = 100 and b = 0 the range is 0 to
        // 100, and a value of 150 prints aboveText and returns 100.
        const std::int32_t low = std::min(a, b);
        const std::int32_t high = std::max(a, b);
        if (value < low) {
            if (belowText != nullptr)
                p.PrintScriptMessageWarning(belowText, line);
            return low;
        }
        if (value > high) {
            if (aboveText != nullptr)
                p.PrintScriptMessageWarning(aboveText, line);
            return high;
        }
        return value;
    };

    switch (controlKind) {
    case script_ui::kButton:
    case script_ui::kSwitch:
        // A nonzero number, negative ones included, switches on. inc sets 1 and dec sets 0
        // whatever the state was, so inc on a button that is already on leaves it on.
        if (kind == kAssignInteger)
            control->value = p.EvalExpression(s->op1) != 0 ? 1 : 0;
        else if (step != 0)
            control->value = step > 0 ? 1 : 0;
        else
            return;
        break;
    case script_ui::kWaveForm:
    case script_ui::kWaveTable:
        // inc and dec start from the stored value here and are clamped: 1 plus 1 gives 2 and is
        // stored as 1, 0 minus 1 gives -1 and is stored as 0.
        if (kind == kAssignInteger)
            control->value = p.EvalExpression(s->op1) != 0 ? 1 : 0;
        else if (step != 0)
            control->value = std::clamp(addWrapping(control->value, step), 0, 1);
        else
            return;
        break;
    case script_ui::kMenu: {
        if (kind != kAssignInteger && step == 0)
            return;
        auto* menu = static_cast<UIMenuControl*>(control);
        const int count = static_cast<int>(menu->items.size());
        // inc and dec start from the selected item's value, so without a valid selection there is
        // nothing to step from; := is dropped in that case too.
        if (count == 0 || menu->selectedIndex < 0 || menu->selectedIndex >= count)
            return;
        const std::int32_t selected = menu->items[static_cast<std::size_t>(menu->selectedIndex)].value;
        // Scripts work with item values, not positions. With items valued 10, 11 and 20, inc on 10
        // selects the second item, but inc on 11 wants 12, finds no item and only warns.
        const std::int32_t wanted = kind == kAssignInteger ? p.EvalExpression(s->op1) : addWrapping(selected, step);
        int found = -1;
        // The first match ends the search, so of two items with the same value the earlier one is
        // selected.
        for (int i = 0; i < count && found < 0; ++i) {
            if (menu->items[static_cast<std::size_t>(i)].value == wanted)
                found = i;
        }
        if (found < 0) {
            p.PrintScriptMessageWarning("invalid menu value (assignment has no effect)! ", line);
            return;
        }
        // Both fields take the position in the list, not the item's value.
        menu->selectedIndex = found;
        menu->value = found;
        break;
    }
    case script_ui::kKnob:
    case script_ui::kValueEdit:
    case script_ui::kSlider: {
        if (kind != kAssignInteger && step == 0)
            return;
        // The step is applied before the clamp: a knob with limits 0 and 127 that stands at 127
        // goes to 128 by inc, is clipped back to 127 and prints the warning.
        const std::int32_t value =
            kind == kAssignInteger ? p.EvalExpression(s->op1) : addWrapping(control->value, step);
        if (controlKind == script_ui::kKnob) {
            const auto* knob = static_cast<UIKnobControl*>(control);
            control->value = clampInto(value, knob->minimum, knob->maximum,
                                       "invalid knob value (clipped to min value)! ",
                                       "invalid knob value (clipped to max value)! ");
        } else if (controlKind == script_ui::kValueEdit) {
            const auto* edit = static_cast<UIValueEditControl*>(control);
            control->value = clampInto(value, edit->minimum, edit->maximum,
                                       "invalid value_edit value (clipped to min value)! ",
                                       "invalid value_edit value (clipped to max value)! ");
        } else {
            const auto* slider = static_cast<UISliderControl*>(control);
            control->value = clampInto(value, slider->minimum, slider->maximum,
                                       "invalid slider value (clipped to min value)! ",
                                       "invalid slider value (clipped to max value)! ");
        }
        break;
    }
    case script_ui::kTable: {
        if (kind != kAssignInteger && step == 0)
            return;
        auto* table = static_cast<UITableControl*>(control);
        // The column count is bounded by the size of the value array before it serves as the index
        // limit.
        const int columns = std::clamp(table->columns, 0, UITableControl::kMaxColumns);
        int index = 0;
        const bool inside = elementIndex(columns, index);
        const std::int32_t value = kind == kAssignInteger ? p.EvalExpression(s->op2) : 0;
        if (!inside)
            return;
        std::int32_t& column = table->values[static_cast<std::size_t>(index)];
        const std::int32_t wanted = kind == kAssignInteger ? value : addWrapping(column, step);
        // [min(r, 0), |r|]: a negative range makes the table bipolar.
        const std::int32_t r = table->range;
        // A range of 50 allows 0 to 50, a range of -50 allows -50 to 50. INT32_MIN has no positive
        // counterpart in 32 bits, so its upper limit becomes INT32_MAX instead of an overflowing
        // negation.
        const std::int32_t high = r == INT32_MIN ? INT32_MAX : (r < 0 ? -r : r);
        column = clampInto(wanted, std::min(r, 0), high, "invalid table value (clipped to min value)! ",
                           "invalid table value (clipped to max value)! ");
        break;
    }
    case script_ui::kTextEdit: {
        if (kind == kAssignReal)
            return;
        char buffer[kStringBufferSize];
        text(buffer);
        // Only into the room the text already has: growing it would reach the general heap.
        std::string& target = control->text;
        target.assign(buffer, std::min(std::strlen(buffer), target.capacity()));
        break;
    }
    case script_ui::kXY: {
        if (kind != kAssignReal)
            return;
        auto* xy = static_cast<UIXYControl*>(control);
        // Index and value are both evaluated before the range check, and an index outside is
        // ignored without the warning that arrays and tables print.
        const int index = p.EvalExpression(s->op1);
        const double value = p.EvalRealExpression(s->real);
        if (index < 0 || index >= std::min(xy->count, UIXYControl::kMaxValues))
            return;
        // The negated comparison also catches NaN, which compares false with everything and so
        // becomes 0.0. A value of 1.7 becomes 1.0.
        xy->values[static_cast<std::size_t>(index)] = !(value > 0.0) ? 0.0 : value > 1.0 ? 1.0 : value;
        break;
    }
    default:
        return; // file selector, mouse area, panel, label, level meter: no value to assign
    }
    // Only the cases that wrote to a control break out of the switch to this line; the ones that
    // changed nothing have returned.
    p.uiValuesChanged = true;
}
