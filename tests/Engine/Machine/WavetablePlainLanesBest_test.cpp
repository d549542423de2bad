/*
 * Renders Best quality through both lane policies and compares fifteen block pairs per warp mode.
 */
#include "WavetablePlainLanes.h"

namespace {

TEST(WavetablePlainLanes, BestFourLaneAndScalarLoopsAgreeToTheBit)
{
    wavetable_plain_lanes::CompareQuality<wavetable_plain_lanes::Quality::Best>();
}

} // namespace
