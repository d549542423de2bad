#pragma once
// BExternalModSource: the sources an external modulator listens to. Stored in files as int32.

#include <cstdint>

class BExternalModSource {
public:
    enum eSource : std::int32_t {
        none = 0,
        pitchBend = 1,
        polyAftertouch = 2,
        channelPressure = 3,
        midiController = 4,
        keyPosition = 6,
        velocity = 7,
        releaseVelocity = 8,
        releaseTriggerCounter = 9,
        constant = 10,
        randomUnipolar = 11,
        randomBipolar = 12,
    };
};
