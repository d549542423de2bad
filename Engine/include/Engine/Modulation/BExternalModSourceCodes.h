#pragma once
// The stored codes of BExternalModSource::eSource for SER::WriteEnumAsInt / SER::ReadEnumAsInt:
// 0..11, the unused in-memory value 5 has none, so key position and everything after it store one
// below their in-memory value. Loading or saving thread.

#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Serialization/Chunked.h"

template <>
struct SER::EnumCodes<BExternalModSource::eSource> {
    using S = BExternalModSource;
    static constexpr EnumCode<S::eSource> entries[] = {
        {0, S::none},
        {1, S::pitchBend},
        {2, S::polyAftertouch},
        {3, S::channelPressure},
        {4, S::midiController},
        {5, S::keyPosition},
        {6, S::velocity},
        {7, S::releaseVelocity},
        {8, S::releaseTriggerCounter},
        {9, S::constant},
        {10, S::randomUnipolar},
        {11, S::randomBipolar},
    };
};
