#pragma once
// ov::moldari::tessora_debugging::Message: one script-debugging message as the instrument-creation
// tool receives it: the script it comes from (by instrument name and slot), where and when it
// arose, its text and, for watch messages, the variable it reports. A plain value, made and read
// on control threads (it allocates); the audio side builds the fixed-size form instead.

#include <cstdint>
#include <optional>
#include <string>

namespace ov::moldari::tessora_debugging {

// The variable a message reports on: its id and, for one element of an array, the index.
struct VariableId {
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> arrayIndex;
    bool operator==(const VariableId&) const = default;
};

struct Message {
    // The kinds of message.
    enum Type : std::uint32_t {
        kWatch = 0,
        kInformation = 1,
        kWarning = 2,
        kCompile = 3,
    };

    std::string programName;
    std::int32_t scriptSlot = 0;
    // The script line; all ones for a change from the user interface.
    std::uint64_t line = 0;
    std::uint32_t type = kWatch;
    // Wall-clock and engine time, microseconds.
    std::int64_t time = 0;
    std::int64_t engineTime = 0;
    std::string text;
    VariableId variableId;

    // The message of a script that no longer exists carries nothing, so the tool shows nothing.
    bool empty() const noexcept
    {
        return programName.empty() && text.empty() && !variableId.id && !variableId.arrayIndex;
    }
    bool operator==(const Message&) const = default;
};

} // namespace ov::moldari::tessora_debugging
