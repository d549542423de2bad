// Watch messages of watched variables: their text by the variable's kind, their times, and the
// messages sent outside the interpreter (after init, and for changes from the user interface).
// Composing a message allocates nothing beyond the script pool, so that the real-time path
// (sendWatchVarMessageRT) builds the same message on the audio thread.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEvent.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/VariableWatchingRegister.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

using ov::moldari::tessora_debugging::Message;
using ov::moldari::tessora_debugging::VariableId;

std::int64_t wallClockMicroseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

BScriptParser::WatchMessage BScriptParser::constructWatchVarMessage(int id, int index, int line) const noexcept
{
    return constructWatchVarMessage(id, index, line, m_currentEvent);
}

BScriptParser::WatchMessage BScriptParser::constructWatchVarMessage(int id, int index, int line,
                                                                    const BEvent* event) const noexcept
{
    // snprintf cuts a text that does not fit the composition buffer; the name comes first, so a
    // long value loses its end rather than the message its variable.
    char text[kWatchTextBufferSize];
    text[0] = '\0';
    const VariableBase* variable = GetVariable(id);
    const char* name = variable != nullptr && variable->name.c_str() != nullptr ? variable->name.c_str() : "";
    switch (variable != nullptr ? variable->kind : -1) {
    case script_var::kInteger:
    case script_ui::kButton:
    case script_ui::kWaveForm:
    case script_ui::kMenu:
    case script_ui::kKnob:
    case script_ui::kValueEdit:
    case script_ui::kSlider:
    case script_ui::kSwitch: {
        int value = 0;
        if (!GetVariableValue(id, index, value))
            value = 0;
        std::snprintf(text, sizeof text, "%s: %d", name, value);
        break;
    }
    case script_var::kReal:
        std::snprintf(text, sizeof text, "%s: %f", name, static_cast<const VariableReal*>(variable)->value);
        break;
    case script_var::kPolyphonic:
    case script_var::kIntegerArray:
    case script_ui::kTable: {
        int value = 0;
        if (GetVariableValue(id, index, value))
            std::snprintf(text, sizeof text, "%s[%d]: %d", name, index, value);
        else
            std::snprintf(text, sizeof text, "%s changed", name);
        break;
    }
    case script_var::kRealArray:
    case script_ui::kXY: {
        bool read = false;
        double value = 0.0;
        if (variable->kind == script_var::kRealArray) {
            const auto& cells = static_cast<const VariableRealArray*>(variable)->cells;
            if (index >= 0 && static_cast<std::size_t>(index) < cells.size()) {
                value = cells[static_cast<std::size_t>(index)];
                read = true;
            }
        } else if (const auto* xy = static_cast<const UIXYControl*>(
                       getControl(script_ui::kXY, static_cast<const Variable*>(variable)->value))) {
            if (index >= 0 && index < xy->count && index < UIXYControl::kMaxValues) {
                value = xy->values[static_cast<std::size_t>(index)];
                read = true;
            }
        }
        if (read)
            std::snprintf(text, sizeof text, "%s[%d]: %f", name, index, value);
        else
            std::snprintf(text, sizeof text, "%s changed", name);
        break;
    }
    case script_var::kString:
    case script_ui::kTextEdit: {
        RT_MEM::String value(GetScriptPool());
        if (GetVariableValue(id, index, value))
            std::snprintf(text, sizeof text, "%s: %s", name, value.c_str());
        break;
    }
    case script_var::kStringArray: {
        RT_MEM::String value(GetScriptPool());
        if (GetVariableValue(id, index, value))
            std::snprintf(text, sizeof text, "%s[%d]: %s", name, index, value.c_str());
        else
            std::snprintf(text, sizeof text, "%s changed", name);
        break;
    }
    default:
        break; // wavetables and the other kinds have no watch text
    }

    // The event's offset into the block counts in whole frames.
    std::int64_t engineTime = 0;
    if (m_engine != nullptr && m_engine->sampleRate > 0.0f) {
        const std::int64_t frames =
            (event != nullptr ? event->time / 1024 : 0) + m_engine->subBlockFramePosition;
        engineTime = std::llround(static_cast<double>(frames) / static_cast<double>(m_engine->sampleRate) * 1000000.0);
    }
    VariableId variableId;
    if (id >= 0)
        variableId.id = id;
    if (index >= 0)
        variableId.arrayIndex = index;
    return WatchMessage(m_programIdx, m_slot, static_cast<std::uint64_t>(static_cast<std::int64_t>(line)),
                        Message::kWatch, wallClockMicroseconds(), engineTime, text, variableId);
}

void BScriptParser::sendWatchVarMessage(int id, int index, int line)
{
    if (!watchingEnabled || m_engine == nullptr || !m_engine->IsScriptDebugging() || !m_engine->scriptDebugging.send)
        return;
    // No event is current for the control thread: the pointer the last callback left belongs to
    // the audio thread.
    const Message message = constructWatchVarMessage(id, index, line, nullptr).toMessage(*m_engine);
    if (!message.empty())
        m_engine->scriptDebugging.send(message);
}

void BScriptParser::sendAllWatchedVarMessages()
{
    if (!watchingEnabled || m_engine == nullptr || !m_engine->IsScriptDebugging())
        return;
    // The table's order is the ids' order.
    const int count = GetNumVariables();
    for (int i = 0; i < count; ++i)
        if (m_watching->isVarWatched(kFirstUserVariableId + i))
            sendAllWatchedVarMessages(kFirstUserVariableId + i);
}

void BScriptParser::sendAllWatchedVarMessages(int id)
{
    if (!watchingEnabled || m_engine == nullptr || !m_engine->IsScriptDebugging())
        return;
    // watch_array_idx registers its array whole as well: an array is watched whole only while it
    // has no element entries.
    const auto range = m_watching->watchedIndicesRange(id);
    bool elements = false;
    for (auto entry = range.first; entry != range.second; ++entry) {
        if (entry->index >= 0) {
            elements = true;
            sendWatchVarMessage(id, entry->index, 0);
        }
    }
    if (!elements && range.first != range.second)
        sendWatchVarMessage(id, -1, 0);
}

bool BScriptParser::isUIControlValid(int controlType, int controlIndex) const noexcept
{
    const int internalType = UIControl::translateControlTypesEnum(controlType);
    return internalType != 0 && controlIndex >= 0 && controlIndex < getNumControls(internalType);
}
