#pragma once
// The toolkit-wide switch for TrueType hinting modes and kerning (off by default).

#include "qgl/Lib.h"

namespace OV::QGL::DETAIL {

inline bool fontHintingAndKerningEnabled() noexcept
{
    return Lib::s_fontHintingAndKerningEnabled;
}

} // namespace OV::QGL::DETAIL
