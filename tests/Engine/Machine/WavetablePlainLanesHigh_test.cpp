/*
 * Compares both lane policies at High quality, reseeded so it draws the other qualities' sweeps.
 */
#include "WavetablePlainLanes.h"

namespace {

TEST(WavetablePlainLanes, HighFourLaneAndScalarLoopsAgreeToTheBit)
{
    wavetable_plain_lanes::CompareQuality<wavetable_plain_lanes::Quality::High>();
}

} // namespace
