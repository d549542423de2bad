/*
 * Compares both lane policies at LoFi quality; a mismatch ends that mask's check, not the run.
 */
#include "WavetablePlainLanes.h"

namespace {

TEST(WavetablePlainLanes, LoFiFourLaneAndScalarLoopsAgreeToTheBit)
{
    wavetable_plain_lanes::CompareQuality<wavetable_plain_lanes::Quality::LoFi>();
}

} // namespace
