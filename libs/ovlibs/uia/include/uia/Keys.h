#pragma once
// Key codes: the translation of a physical key into the toolkit's key code and its virtual key.
// Keys are named by position with the classic desktop virtual key codes (0 is the key at the US
// A, 6 the one at the US Z), so that a key keeps its code and its US character under any layout.
// The X11 hardware key codes of a standard PC keyboard map onto them. Main thread.

#include <cstdint>
#include <string>

namespace OV::UIA::DETAIL {

class Keys {
public:
    Keys() = delete;

    // Fills the tables once; later calls return at once.
    static void init();
    // The toolkit key code of a virtual key; writes the key's character (for character keys the
    // upper-case US character) to character. Codes from 256 on give 0 in both.
    static std::int32_t macOSToUIA(std::uint32_t virtualKey, std::int32_t& character);
    // The virtual key at an X11 hardware key code (evdev + 8); -1 for keys without one.
    static std::int32_t virtualKeyFromHardware(std::uint32_t hardwareCode) noexcept;
    // The virtual key of a toolkit key code, -1 when none has it.
    static std::int32_t virtualKeyOf(std::uint32_t keyCode);

    struct Converted {
        std::uint32_t keyWord = 0;
        std::uint32_t virtualKey = 0;
        bool producesNoText = true;
    };
    // A key event: the hardware code, the character the key gives without modifiers (0 when
    // none, or a desktop function key, see below) and the modifier bits. Function keys come as
    // the toolkit code they have in the key code table through the hardware code.
    static Converted convert(std::uint32_t hardwareCode, std::uint32_t unmodifiedCharacter, std::uint32_t modifiers);
};

} // namespace OV::UIA::DETAIL
