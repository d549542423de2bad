#pragma once
// The toolkit-wide switch for TrueType hinting modes and kerning (off by default).

#include "qgl/Lib.h"

namespace OV::QGL::DETAIL {

extern bool s_fontHintingAndKerningStandIn;

inline bool fontHintingAndKerningEnabled() noexcept
{
    return s_fontHintingAndKerningStandIn;
}

} // namespace OV::QGL::DETAIL
