// The modifier keys held now, as the desktop knows them.

#include "uia/InputState.h"

#include "platform/Gui.h"
#include "platform/Screens.h"

namespace OV::UIA {

std::uint32_t InputState::getSyncModifierKeys()
{
    return platform::gui::isAvailable() ? platform::gui::modifiersNow() : 0;
}

} // namespace OV::UIA
