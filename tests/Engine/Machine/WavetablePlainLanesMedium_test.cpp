/*
 * Compares both lane policies at Medium quality, output bytes first, then the oscillator's final
 * phase.
 */
#include "WavetablePlainLanes.h"

namespace {

TEST(WavetablePlainLanes, MediumFourLaneAndScalarLoopsAgreeToTheBit)
{
    wavetable_plain_lanes::CompareQuality<wavetable_plain_lanes::Quality::Medium>();
}

} // namespace
