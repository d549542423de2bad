/*
 * Compares two start criteria by mode and then by just the settings that mode uses, so values left
 * over from another mode do not count.
 */
#include "Engine/Parameters/BParStartCriteria.h"

// A random criterion does not even match itself, so this is not a plain equality test.
bool BParStartCriteria::Matches(const BParStartCriteria& other, bool withOperator) const noexcept
{
    if (mode != other.mode)
        return false;
    bool same = true;
    switch (mode) {
    case modeKey: same = keyLow == other.keyLow && keyHigh == other.keyHigh; break;
    case modeController:
        same = controllerLow == other.controllerLow && controllerHigh == other.controllerHigh &&
               controller == other.controller;
        break;
    case modeCycle: same = cycleClass == other.cycleClass; break;
    // Two random choices are independent even with equal settings.
    case modeRandom: return false;
    case modeSlice:
        same = sliceZone == other.sliceZone && slice == other.slice && sequencerOnly == other.sequencerOnly;
        break;
    default: break;
    }
    if (!same)
        return false;
    return !withOperator || combineWithNext == other.combineWithNext;
}
