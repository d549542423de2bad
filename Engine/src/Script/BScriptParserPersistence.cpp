// Persistent variables: the marks that make_persistent and make_instr_persistent set while a
// script compiles, the text lines that carry the marked values through instrument, bank,
// snapshot and preset files, and their assignment when the script starts again. Control threads
// only: the compiling thread, the init callback (which the engine runs on the main thread) and
// the thread that saves.
//
// A line is the variable's name as declared, one space and the value text. Numbers are written
// and read with <charconv>, so that the text is the same whatever the locale. Lines come from
// files: every text, however malformed, leaves each variable with a value of its kind.

#include "Engine/Script/BScriptParser.h"

#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using P = BScriptParser;

// Integer-list tokens are cut to this many characters, so that their digits always fit a 64-bit
// accumulator before the clamp to 32 bits.
constexpr std::size_t kMaxListToken = 19;

// ---- writing ----

void appendInteger(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Six significant digits, %g style: "0.123457", "1.23457e+06", "nan", "-inf".
void appendReal(std::string& out, double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

// The cells up to and including the first one of the trailing run of equal cells; the reader
// fills the rest with the last value written.
template <class Cells, class Append>
void appendCells(std::string& out, const Cells& cells, Append append)
{
    if (cells.empty())
        return;
    std::size_t last = cells.size() - 1;
    while (last > 0 && cells[last - 1] == cells[cells.size() - 1])
        --last;
    for (std::size_t i = 0; i <= last; ++i) {
        out += ' ';
        append(out, cells[i]);
    }
}

// The value text of a control; false for a kind that writes no line.
bool appendControlValue(std::string& out, const P::UIControl& control)
{
    switch (control.type) {
    case script_ui::kButton:
    case script_ui::kWaveForm:
    case script_ui::kWaveTable:
    case script_ui::kMenu:
    case script_ui::kKnob:
    case script_ui::kValueEdit:
    case script_ui::kSlider:
    case script_ui::kSwitch:
        out += ' ';
        appendInteger(out, control.value);
        return true;
    case script_ui::kTable: {
        const auto& table = static_cast<const P::UITableControl&>(control);
        const int steps = std::clamp(table.columns, 0, P::UITableControl::kMaxColumns);
        for (int i = 0; i < steps; ++i) {
            out += ' ';
            appendInteger(out, table.values[static_cast<std::size_t>(i)]);
        }
        return true;
    }
    case script_ui::kTextEdit:
        out += ' ';
        out += control.text;
        return true;
    case script_ui::kXY: {
        const auto& xy = static_cast<const P::UIXYControl&>(control);
        const int count = std::clamp(xy.count, 0, P::UIXYControl::kMaxValues);
        for (int i = 0; i < count; ++i) {
            out += ' ';
            appendReal(out, xy.values[static_cast<std::size_t>(i)]);
        }
        return true;
    }
    default:
        return false;
    }
}

// The whole line of a variable; empty for a kind that writes none.
std::string persistenceLine(const P& parser, const P::VariableBase& variable)
{
    std::string line(variable.name.c_str() != nullptr ? variable.name.c_str() : "");
    const int kind = variable.kind;
    switch (kind) {
    case script_var::kInteger:
        line += ' ';
        appendInteger(line, static_cast<const P::Variable&>(variable).value);
        return line;
    case script_var::kReal:
        line += ' ';
        appendReal(line, static_cast<const P::VariableReal&>(variable).value);
        return line;
    case script_var::kIntegerArray:
        appendCells(line, static_cast<const P::VariableArray&>(variable).cells,
                    [](std::string& out, int cell) { appendInteger(out, cell); });
        return line;
    case script_var::kRealArray:
        appendCells(line, static_cast<const P::VariableRealArray&>(variable).cells,
                    [](std::string& out, double cell) { appendReal(out, cell); });
        return line;
    case script_var::kString: {
        line += ' ';
        const char* text = static_cast<const P::VariableString&>(variable).text.c_str();
        if (text != nullptr)
            line += text;
        return line;
    }
    case script_var::kStringArray:
        line += ' ';
        for (const RT_MEM::String& element : static_cast<const P::VariableStringArray&>(variable).cells) {
            line += element.view();
            line += '\n';
        }
        return line;
    default:
        break;
    }
    if (kind < script_var::kFirstControl || kind > script_var::kLastControl)
        return {};
    const P::UIControl* control = parser.getControl(kind, static_cast<const P::Variable&>(variable).value);
    if (control == nullptr || !appendControlValue(line, *control))
        return {};
    return line;
}

// ---- reading ----

bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An integer as a whole: an optional sign and digits, within 32 bits.
bool parseWholeInteger(std::string_view text, std::int32_t& value) noexcept
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return false;
    }
    if (text.empty())
        return false;
    std::int32_t parsed = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

// A real as a whole: decimal or exponent form, "nan", "inf", "infinity" in any case, with an
// optional sign. A number beyond the range of a double is refused.
bool parseWholeReal(std::string_view text, double& value) noexcept
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return false;
    }
    if (text.empty())
        return false;
    double parsed = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

// An integer-list token from its leading characters: white space, an optional sign, digits; no
// digits give 0. Values beyond 32 bits saturate.
std::int32_t leadingInteger(std::string_view token) noexcept
{
    std::size_t i = 0;
    while (i < token.size() && isBlank(token[i]))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    constexpr std::int64_t kCeiling = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t magnitude = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        magnitude = std::min(magnitude * 10 + (token[i] - '0'), kCeiling);
    const std::int64_t value = negative ? -magnitude : std::min(magnitude, kCeiling - 1);
    return static_cast<std::int32_t>(value);
}

// Calls take(token) for the tokens of an integer list: the runs between spaces, each cut into
// pieces of at most kMaxListToken characters, the character after each cut being skipped.
template <class Take>
void forEachListToken(std::string_view text, Take take)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos)
            end = text.size();
        for (std::size_t start = pos; start < end; start += kMaxListToken + 1)
            take(text.substr(start, std::min(kMaxListToken, end - start)));
        pos = end;
    }
}

// Calls take(token) for the runs between spaces.
template <class Take>
void forEachWord(std::string_view text, Take take)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos)
            end = text.size();
        take(text.substr(pos, end - pos));
        pos = end;
    }
}

void assignIntegerArray(RT_MEM::Vector<int>& cells, std::string_view text)
{
    std::size_t written = 0;
    int last = 0;
    forEachListToken(text, [&](std::string_view token) {
        if (written >= cells.size())
            return;
        last = leadingInteger(token);
        cells[written++] = last;
    });
    for (; written < cells.size(); ++written)
        cells[written] = last;
}

// All tokens that reach a cell must be numbers; otherwise the array keeps its cells.
void assignRealArray(RT_MEM::Vector<double>& cells, std::string_view text)
{
    bool valid = true;
    std::size_t count = 0;
    forEachWord(text, [&](std::string_view token) {
        double value = 0.0;
        if (count < cells.size() && valid && !parseWholeReal(token, value))
            valid = false;
        ++count;
    });
    if (!valid)
        return;
    std::size_t written = 0;
    double last = 0.0;
    forEachWord(text, [&](std::string_view token) {
        if (written < cells.size() && parseWholeReal(token, last))
            cells[written++] = last;
    });
    for (; written < cells.size(); ++written)
        cells[written] = last;
}

// Pieces ended by line feeds; a last piece without one counts when it is not empty.
void assignStringArray(P::VariableStringArray& array, std::string_view text)
{
    std::size_t element = 0;
    std::size_t pos = 0;
    while (pos < text.size() && element < array.cells.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        RT_MEM::String& cell = array.cells[element++];
        cell.clear();
        cell.assign(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

void assignControl(P::UIControl& control, std::string_view text)
{
    switch (control.type) {
    case script_ui::kButton:
    case script_ui::kWaveForm:
    case script_ui::kWaveTable:
    case script_ui::kSwitch:
        control.value = std::clamp(leadingInteger(text), 0, 1);
        return;
    case script_ui::kMenu:
        control.value = leadingInteger(text);
        return;
    case script_ui::kKnob:
    case script_ui::kValueEdit:
    case script_ui::kSlider: {
        std::int32_t a = 0;
        std::int32_t b = 0;
        if (control.type == script_ui::kKnob) {
            const auto& knob = static_cast<const P::UIKnobControl&>(control);
            a = knob.minimum;
            b = knob.maximum;
        } else if (control.type == script_ui::kValueEdit) {
            const auto& edit = static_cast<const P::UIValueEditControl&>(control);
            a = edit.minimum;
            b = edit.maximum;
        } else {
            const auto& slider = static_cast<const P::UISliderControl&>(control);
            a = slider.minimum;
            b = slider.maximum;
        }
        control.value = std::clamp(leadingInteger(text), std::min(a, b), std::max(a, b));
        return;
    }
    case script_ui::kTable: {
        auto& table = static_cast<P::UITableControl&>(control);
        std::size_t written = 0;
        forEachListToken(text, [&](std::string_view token) {
            if (written < table.values.size())
                table.values[written++] = leadingInteger(token);
        });
        return;
    }
    case script_ui::kTextEdit:
        control.text.assign(text);
        return;
    case script_ui::kXY: {
        // Cursor values live in 0..1: a token that is no finite number leaves the pad as it was.
        auto& xy = static_cast<P::UIXYControl&>(control);
        const std::size_t count = static_cast<std::size_t>(std::clamp(xy.count, 0, P::UIXYControl::kMaxValues));
        std::array<double, P::UIXYControl::kMaxValues> values = xy.values;
        std::size_t written = 0;
        bool valid = true;
        forEachListToken(text, [&](std::string_view token) {
            if (written >= count || !valid)
                return;
            double value = 0.0;
            if (!parseWholeReal(token, value) || !std::isfinite(value)) {
                valid = false;
                return;
            }
            values[written++] = std::clamp(value, 0.0, 1.0);
        });
        if (valid)
            xy.values = values;
        return;
    }
    default:
        return;
    }
}

// The name part of a line: up to the first space or the end.
std::string_view namePart(std::string_view line) noexcept
{
    return line.substr(0, std::min(line.find(' '), line.size()));
}

std::string_view lineText(const BString& line) noexcept
{
    const char* text = line.c_str();
    return text != nullptr ? std::string_view(text) : std::string_view();
}

} // namespace

void BScriptParser::MakePersistent(const char* name, int mode)
{
    if (IsSyntaxOnly())
        return;
    if (m_currentCallbackKind != MPrsCallback::kInit) {
        Error("make_persistent() is not allowed in this callback type!");
        return;
    }
    if (mode != VariableBase::kInstrumentPersistent && mode != VariableBase::kPersistent)
        return;
    const int id = LookupVariable(name);
    if (id < 0) {
        ReportName("variable \"%s\" was not declared", name);
        return;
    }
    if (id < kFirstUserVariableId) {
        ReportName("builtin variable \"%s\" cannot be made persistent", name);
        return;
    }
    VariableBase* variable = GetVariable(id);
    if (variable == nullptr)
        return;
    if (variable->kind == script_var::kIntegerConstant || variable->kind == script_var::kRealConstant) {
        ReportName("constant variable \"%s\" cannot be made persistent", name);
        return;
    }
    if (variable->kind == script_var::kPolyphonic) {
        ReportName("polyphonic variable \"%s\" cannot be made persistent", name);
        return;
    }
    variable->persistence = static_cast<VariableBase::ePersistenceMode>(mode);
}

void BScriptParser::ExportPersistentVariables(std::vector<BString>& lines, bool snapshot) const
{
    lines.clear();
    const int count = GetNumVariables();
    for (int i = 0; i < count; ++i) {
        const VariableBase* variable = GetVariableEntry(i);
        if (variable == nullptr || variable->persistence == VariableBase::kNotPersistent)
            continue;
        if (snapshot && variable->persistence == VariableBase::kInstrumentPersistent)
            continue;
        const std::string line = persistenceLine(*this, *variable);
        if (!line.empty())
            lines.emplace_back(line.c_str());
    }
}

void BScriptParser::AssignPersistentVar(const BString& line)
{
    const std::string_view text = lineText(line);
    const std::string name(namePart(text));
    const std::string_view value = name.size() < text.size() ? text.substr(name.size() + 1) : std::string_view();
    const int id = LookupVariable(name.c_str());
    if (id < kFirstUserVariableId)
        return;
    VariableBase* variable = GetVariable(id);
    if (variable == nullptr)
        return;
    switch (variable->kind) {
    case script_var::kInteger: {
        // A text that is no 32-bit integer leaves the value as it was.
        std::int32_t parsed = 0;
        if (parseWholeInteger(value, parsed))
            static_cast<Variable*>(variable)->value = parsed;
        return;
    }
    case script_var::kReal: {
        double parsed = 0.0;
        if (parseWholeReal(value, parsed))
            static_cast<VariableReal*>(variable)->value = parsed;
        return;
    }
    case script_var::kIntegerArray:
        assignIntegerArray(static_cast<VariableArray*>(variable)->cells, value);
        return;
    case script_var::kRealArray:
        assignRealArray(static_cast<VariableRealArray*>(variable)->cells, value);
        return;
    case script_var::kString: {
        // The value text is the line's tail, so it is zero-terminated already.
        BString& target = static_cast<VariableString*>(variable)->text;
        target = value.empty() ? "" : value.data();
        return;
    }
    case script_var::kStringArray:
        assignStringArray(*static_cast<VariableStringArray*>(variable), value);
        return;
    default:
        break;
    }
    if (variable->kind < script_var::kFirstControl || variable->kind > script_var::kLastControl)
        return;
    if (UIControl* control = getControl(variable->kind, static_cast<Variable*>(variable)->value))
        assignControl(*control, value);
}

void BScriptParser::ReadPersistentVar(const char* name)
{
    if (m_runCallbackKind != MPrsCallback::kInit) {
        PrintScriptMessageWarning("read_persistent_var() is not allowed in this callback type!", m_runLine);
        return;
    }
    if (LookupVariable(name) < kFirstUserVariableId) {
        char text[320];
        std::snprintf(text, sizeof text, "variable \"%s\" was not declared", name != nullptr ? name : "");
        PrintScriptMessageWarning(text, m_runLine);
        return;
    }
    const std::string_view wanted(name);
    for (std::size_t i = 0; i < m_pendingPersistenceLines.size(); ++i) {
        if (namePart(lineText(m_pendingPersistenceLines[i])) != wanted)
            continue;
        AssignPersistentVar(m_pendingPersistenceLines[i]);
        // Order does not matter to the remaining lines: the last one fills the gap.
        if (i + 1 != m_pendingPersistenceLines.size())
            m_pendingPersistenceLines[i] = m_pendingPersistenceLines.back();
        m_pendingPersistenceLines.pop_back();
        return;
    }
}

void BScriptParser::SetPersistentVariables()
{
    for (const BString& line : m_pendingPersistenceLines)
        AssignPersistentVar(line);
    m_pendingPersistenceLines.clear();
}
