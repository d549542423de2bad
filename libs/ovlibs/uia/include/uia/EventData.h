#pragma once
// Event data of the windowing layer. EventData is the empty base of all of it; events without
// payload carry a pointer to an empty EventData; receivers know the record from the event id. The mouse records are the layouts the drag source
// reads; the view that produces them fills them. A query's data is a QueryEventData whose answer
// (preset 1) a handler sets to 0 to refuse.

#include <cstdint>
#include <string>

#include "gp/Point.h"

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

// A wheel event with both axes arrives as two events, horizontal first.
struct MouseWheelEventData : MouseEventData {
    enum : std::uint32_t { kHorizontal = 0, kVertical = 1 };
    std::int32_t delta = 0;
    std::uint32_t axis = kVertical;
    // The delta of one wheel step.
    static int getDeltaUnit() noexcept { return 1; }
};

// Key down and up (1100, 1101): the key word holds the key code in its low 17 bits and the
// modifier bits (Modifier:: in EventIds.h) above.
struct KeyEventData : EventData {
    static constexpr std::uint32_t kCodeMask = 0x1FFFF;
    std::uint32_t key = 0;
    // The virtual key: for a character key the upper-case ASCII character its position bears on a
    // US keyboard, whatever layout is active.
    std::uint32_t second = 0;
    // False for automatic repeats.
    bool firstPress = true;

    std::uint32_t code() const noexcept { return key & kCodeMask; }
};

namespace KeyCode {
constexpr std::uint32_t kEscape = 1;
constexpr std::uint32_t kBackspace = 2;
constexpr std::uint32_t kTab = 3;
constexpr std::uint32_t kReturn = 5;
// The keypad Enter; its low 17 bits are kReturn.
constexpr std::uint32_t kEnter = 0x800005;
constexpr std::uint32_t kInsert = 8;
constexpr std::uint32_t kDelete = 9;
constexpr std::uint32_t kHome = 10;
constexpr std::uint32_t kEnd = 11;
constexpr std::uint32_t kPageUp = 12;
constexpr std::uint32_t kPageDown = 13;
constexpr std::uint32_t kUp = 14;
constexpr std::uint32_t kDown = 15;
constexpr std::uint32_t kLeft = 16;
constexpr std::uint32_t kRight = 17;
constexpr std::uint32_t kClear = 18;
// F1 to F12 are kF1 to kF1 + 11; letters are their upper-case ASCII codes.
constexpr std::uint32_t kF1 = 0x10001;
} // namespace KeyCode

// Committed text (1102) and marked text (1104) of the input method, UTF-8.
struct TextEventData : EventData {
    std::string text;
    // 1104: the caret within the marked text (the end of its selected part).
    std::uint64_t caret = 0;
};

// A text-editing command derived from a key (1105): 0 left, 1 right, 2 up, 3 down, 4 line start,
// 5 line end, 8 delete forward, 9 delete backward; with Shift the selection is extended.
struct KeyCommandEventData : EventData {
    std::int32_t command = 0;
    bool modifySelection = false;
};

class HMenu;

// Menu validation (1201: the item's command and its menu, whose item state the handler sets) and
// a menu about to open (1202: command -1 and the menu).
struct MenuEventData : EventData {
    std::int32_t command = -1;
    HMenu* menu = nullptr;
};

// Modifier keys pressed or released (1103): the modifier bits after the change and the key.
struct ModifiersEventData : EventData {
    std::uint32_t modifiers = 0;
    std::uint32_t keyCode = 0;
};

// Minimum-size query (1000010): bit 0 of flags marks it answered.
struct SizeLimitsEventData : EventData {
    std::uint32_t flags = 0;
    GP::Point size;
};

// Optimal-size query (1000011).
struct IdealSizeEventData : EventData {
    GP::Point size;
};

} // namespace OV::UIA
