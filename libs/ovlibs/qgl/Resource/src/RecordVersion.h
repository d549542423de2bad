#pragma once
// Records above their reader's ceiling: the reader reports the message (logged once per distinct
// message, see Lib::reportInvalidVersion) and returns false instead of ending the program.

#include "qgl/Lib.h"

namespace OV::QGL::DETAIL {

// Always false, for `return rejectRecordVersion(message);`.
inline bool rejectRecordVersion(const char* message)
{
    Lib::reportInvalidVersion(message);
    return false;
}

} // namespace OV::QGL::DETAIL
