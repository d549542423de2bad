#pragma once
// InputState: the process-wide input state the windows share: the mouse buttons held now and the
// flag that routes key input to the modal window. The headless windowing keeps what its input
// injection last set. Main thread.

#include <cstdint>

namespace OV::UIA {

class InputState {
public:
    InputState() = delete;

    // The modifier bits (Modifier:: of EventIds.h) held now; 0 without a display.
    static std::uint32_t getSyncModifierKeys();
    // Bit 0 the left button, bit 1 the right, bit 2 the middle.
    static std::uint32_t getSyncMouseButtons() noexcept;
    static void setSyncMouseButtons(std::uint32_t buttons) noexcept;
    static bool getModalKeyInput() noexcept;
    static void setModalKeyInput(bool modal) noexcept;
};

} // namespace OV::UIA
