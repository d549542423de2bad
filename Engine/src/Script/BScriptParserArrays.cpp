// Reading user variables and array elements, comparing integer arrays (array_equal) and sorting
// arrays (sort). Runs on the thread of the running callback: user arrays are read and compared
// in place, built-in arrays go through working buffers on the stack, sorts work in place; nothing
// allocates, nothing locks.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int kFirstBuiltinStringArray = 56;
constexpr int kLastBuiltinStringArray = 58;
// Built-in arrays that are compared for at most this many values.
constexpr int kCompareLimit = 128;

bool comparedForAtMost128(int builtin) noexcept
{
    return builtin == 7 || builtin == 8 || builtin == 9; // affected groups, affected slots, selected groups
}

template <class T>
void sortCells(T* first, T* last, bool descending) noexcept
{
    if (descending)
        std::sort(first, last, std::greater<T>());
    else
        std::sort(first, last);
}

// A NaN is neither below nor above anything, which breaks the strict weak order the sort relies
// on (and can walk it off the end of the range): NaNs are moved behind the numbers first.
template <>
void sortCells<double>(double* first, double* last, bool descending) noexcept
{
    last = std::partition(first, last, [](double v) { return !std::isnan(v); });
    if (descending)
        std::sort(first, last, std::greater<double>());
    else
        std::sort(first, last);
}

} // namespace

int BScriptParser::QSortCallback(const void* a, const void* b) noexcept
{
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

template <class T>
void BScriptParser::SortArray(RT_MEM::Vector<T>& cells, bool descending) noexcept
{
    sortCells(cells.data(), cells.data() + cells.size(), descending);
}

template void BScriptParser::SortArray<int>(RT_MEM::Vector<int>& cells, bool descending) noexcept;
template void BScriptParser::SortArray<double>(RT_MEM::Vector<double>& cells, bool descending) noexcept;

int BScriptParser::currentPolySlot() const noexcept
{
    if ((m_currentEventKind == 1 || m_currentEventKind == 2) && m_currentEvent != nullptr) {
        const int slot = static_cast<const BNoteEvent*>(m_currentEvent)->poolSlot;
        if (slot >= 0 && slot < kNumPolySlots)
            return slot;
    }
    return 0;
}

int BScriptParser::EvalVariable(int id, int index, int line)
{
    if (id >= 0 && id < kNumBuiltinVariables)
        return evalBuiltinVariable(id, index, line);
    const VariableBase* variable = GetVariable(id);
    if (variable == nullptr)
        return 0;

    auto outOfBounds = [&](int size) {
        if (line > 0)
            SetRunLine(line);
        arrayOutOfBoundsWarning(variable->name.c_str(), size, index, true);
        return 0;
    };

    const int kind = variable->kind;
    switch (kind) {
    case script_var::kReal:
    case script_var::kRealConstant:
    case script_var::kRealArray:
    case script_var::kString:
    case script_var::kStringArray:
    case script_var::kReference:
        return 0;
    case script_var::kPolyphonic:
        return static_cast<const VariablePoly*>(variable)->values[currentPolySlot()];
    case script_var::kIntegerArray: {
        const RT_MEM::Vector<int>& cells = static_cast<const VariableArray*>(variable)->cells;
        const int size = static_cast<int>(cells.size());
        return index >= 0 && index < size ? cells[static_cast<std::size_t>(index)] : outOfBounds(size);
    }
    default:
        break;
    }

    const int value = static_cast<const Variable*>(variable)->value;
    if (kind < script_ui::kFirstType || kind > script_ui::kLastType)
        return value;
    // A control: its record's value; a table's column.
    const UIControl* control = getControl(kind, value);
    if (control == nullptr)
        return 0;
    if (kind == script_ui::kTable) {
        const auto* table = static_cast<const UITableControl*>(control);
        const int columns = std::clamp(table->columns, 0, UITableControl::kMaxColumns);
        return index >= 0 && index < columns ? table->values[static_cast<std::size_t>(index)] : outOfBounds(columns);
    }
    if (kind == script_ui::kXY)
        return 0; // its cursor values are reals
    return control->value;
}

double BScriptParser::EvalRealVariable(int id, int index)
{
    const VariableBase* variable = id >= kFirstUserVariableId ? GetVariable(id) : nullptr;
    if (variable == nullptr)
        return 0.0;
    switch (variable->kind) {
    case script_var::kReal:
    case script_var::kRealConstant:
        return static_cast<const VariableReal*>(variable)->value;
    case script_var::kRealArray: {
        const RT_MEM::Vector<double>& cells = static_cast<const VariableRealArray*>(variable)->cells;
        const int size = static_cast<int>(cells.size());
        if (index >= 0 && index < size)
            return cells[static_cast<std::size_t>(index)];
        arrayOutOfBoundsWarning(variable->name.c_str(), size, index, true);
        return 0.0;
    }
    case script_ui::kXY: {
        const auto* pad = static_cast<const UIXYControl*>(getControl(script_ui::kXY, static_cast<const Variable*>(variable)->value));
        if (pad == nullptr)
            return 0.0;
        if (index >= 0 && index < UIXYControl::kMaxValues)
            return pad->values[static_cast<std::size_t>(index)];
        arrayOutOfBoundsWarning(variable->name.c_str(), UIXYControl::kMaxValues, index, true);
        return 0.0;
    }
    default:
        return 0.0;
    }
}

BScriptParser::ArrayOperand BScriptParser::arrayOperand(int id)
{
    ArrayOperand operand;
    if (id >= 0 && id < kNumBuiltinVariables) {
        if (id >= kFirstBuiltinStringArray && id <= kLastBuiltinStringArray)
            return operand;
        operand.size = GetSizeBuiltinArray(id);
        operand.builtin = operand.size >= 0 ? id : -1;
        return operand;
    }
    const VariableBase* variable = GetVariable(id);
    if (variable == nullptr)
        return operand;
    if (variable->kind == script_var::kIntegerArray) {
        const RT_MEM::Vector<int>& cells = static_cast<const VariableArray*>(variable)->cells;
        operand.cells = cells.data();
        operand.size = static_cast<int>(cells.size());
    } else if (variable->kind == script_ui::kTable) {
        const auto* table = static_cast<const UITableControl*>(
            getControl(script_ui::kTable, static_cast<const Variable*>(variable)->value));
        if (table != nullptr) {
            operand.cells = table->values.data();
            operand.size = std::clamp(table->columns, 0, UITableControl::kMaxColumns);
        }
    }
    return operand;
}

bool BScriptParser::CompareArrays(int a, int b)
{
    const ArrayOperand first = arrayOperand(a);
    const ArrayOperand second = arrayOperand(b);
    // The compiler admits only integer arrays; anything else is never equal.
    if (first.size < 0 || second.size < 0)
        return false;
    if (first.size != second.size) {
        PrintScriptMessageWarning("array sizes don't match", GetRunLine());
        return false;
    }
    int count = first.size;
    if (count > kCompareLimit && (comparedForAtMost128(first.builtin) || comparedForAtMost128(second.builtin))) {
        PrintScriptMessageWarning("array too big to compare entirely. Using 1st 128 values", GetRunLine());
        count = kCompareLimit;
    }
    if (first.cells != nullptr && second.cells != nullptr)
        return std::equal(first.cells, first.cells + count, second.cells);

    // Built-in arrays are read a working buffer at a time, so that a long one (the user zone
    // ids may exceed the buffer) is compared whole without overrunning it.
    int firstBuffer[kBuiltinArrayBuffer];
    int secondBuffer[kBuiltinArrayBuffer];
    for (int offset = 0; offset < count; offset += kBuiltinArrayBuffer) {
        const int n = std::min(kBuiltinArrayBuffer, count - offset);
        const int* x = first.cells != nullptr ? first.cells + offset : firstBuffer;
        const int* y = second.cells != nullptr ? second.cells + offset : secondBuffer;
        if (first.cells == nullptr)
            readBuiltinArray(first.builtin, offset, n, firstBuffer);
        if (second.cells == nullptr)
            readBuiltinArray(second.builtin, offset, n, secondBuffer);
        if (!std::equal(x, x + n, y))
            return false;
    }
    return true;
}
