#include "uia/Menu.h"

namespace OV::UIA {

std::map<std::uint32_t, std::uint32_t> HMenu::s_mapCommandShortcuts;

} // namespace OV::UIA
