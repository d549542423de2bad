#pragma once
// ov::moldari::tessora_debugging::MessageFixedSize: a script-debugging message in a fixed-size,
// trivially copyable record, so that the audio thread can build one on its stack and hand it to
// the debugger's real-time queue without allocating. toMessage turns it into the full Message on
// a control thread, naming the script's instrument.
//
// The engine is a template parameter: this library sits beside the creation-tool link and the
// engine links it, so it must not depend on the engine itself.

#include "moldari/tessora_debugging/Message.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace ov::moldari::tessora_debugging {

// What the conversion asks of an engine: whether an instrument exists, and its name.
template <class Engine>
concept ProgramDirectory = requires(const Engine& engine, int programIdx) {
    { engine.IO_ProgramActive(programIdx) } -> std::convertible_to<bool>;
    { engine.IO_GetProgramName(programIdx, false) } -> std::convertible_to<std::string>;
};

class MessageFixedSize {
public:
    static constexpr std::size_t kTextSize = 256;

    MessageFixedSize() noexcept = default;
    // [any thread] Copies at most kTextSize - 1 characters of text (null: the empty text).
    MessageFixedSize(std::int32_t programIndex, std::int32_t scriptSlot, std::uint64_t line, std::uint32_t type,
                     std::int64_t wallTime, std::int64_t engineTime, const char* text,
                     VariableId variableId = {}) noexcept;

    // Negative for a multi script.
    std::int32_t programIndex = -1;
    std::int32_t scriptSlot = 0;
    std::uint64_t line = 0;
    std::uint32_t type = Message::kWatch;
    // Microseconds.
    std::int64_t wallTime = 0;
    std::int64_t engineTime = 0;
    // Zero-terminated.
    char text[kTextSize] = {};
    VariableId variableId;

    // [control] The full message: an empty one when the instrument (index 0 or more) is gone.
    template <ProgramDirectory Engine>
    Message toMessage(const Engine& engine) const
    {
        if (programIndex >= 0 && !engine.IO_ProgramActive(programIndex))
            return Message{};
        return toMessage(toProgramName(programIndex, engine));
    }
    // [control] The name of the instrument of a program index; the empty text for a multi script
    // (negative index) or an index that names no instrument.
    template <ProgramDirectory Engine>
    static std::string toProgramName(std::int32_t programIndex, const Engine& engine)
    {
        return programIndex >= 0 ? std::string(engine.IO_GetProgramName(programIndex, false)) : std::string();
    }
    // [control] The full message with the given instrument name.
    Message toMessage(std::string programName) const;
};

static_assert(std::is_trivially_copyable_v<MessageFixedSize>);

} // namespace ov::moldari::tessora_debugging
