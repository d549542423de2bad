/*
 * Reads a rectangle from the table, its width optionally modulated per frame.
 */
#include "Engine/LFO/BLfoRectangle.h"

void BLfoRectangle::Generate(float* values, int count)
{
    PickUpStartPhase();
    for (int i = 0; i < count; ++i) {
        const double increment = TickIncrement(i);
        if (pwModInput != nullptr)
            pulseWidth = PulseWidthFrom(pwModInput[i]);
        values[i] = ReadLTable_rect(phase, pulseWidth);
        phase += increment;
        if (phase > 1.0)
            phase -= 1.0;
    }
    ApplyFade(values, count);
    CorrectShortfall();
}
