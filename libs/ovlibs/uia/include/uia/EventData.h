#pragma once
// Event data of the windowing layer. EventData is the empty base of all of it; events without
// payload carry a pointer to an empty EventData; receivers know the record from the event id. The mouse records are the layouts the drag source
// reads; the view that produces them fills them. A query's data is a QueryEventData whose answer
// (preset 1) a handler sets to 0 to refuse.

#include <cstdint>

namespace OV::UIA {

// Not polymorphic, so that a record derived from it starts with its own first field (a command
// event's data starts with the command code).
struct EventData {};

struct QueryEventData : EventData {
    std::uint8_t answer = 1;
};

// Command events (1200-1299): start with the four-character command code.
struct CommandEventData : EventData {
    explicit CommandEventData(std::uint32_t c = 0) : command(c) {}
    std::uint32_t command;
};

struct MouseEventData : EventData {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t modifiers = 0;
};

struct MouseButtonEventData : MouseEventData {
    enum : std::uint32_t { kLeft = 1, kRight = 2, kOther = 4 };
    enum : std::uint32_t { kPress = 1, kRelease = 2, kDoubleClick = 3 };
    std::uint32_t button = kLeft;
    std::uint32_t action = kPress;
};

struct MouseMoveEventData : MouseEventData {};

struct MouseWheelEventData : MouseEventData {
    float deltaX = 0.0f;
    float deltaY = 0.0f;
    int getDeltaUnit() const noexcept { return 1; }
};

} // namespace OV::UIA
