// The wavetable renderer with the frequency shift: its four-lane and scalar lane paths agree to the bit.

#include "WavetableRenderFixture.h"

namespace {

using namespace wavetable_render_test;

// Every (quality, warp mode) renders the same bits through the four-lane and the scalar lane
// policies, with no input and with all four, across blocks whose ramps run.
TEST_F(WavetableRenderTest, FourLaneAndScalarInharmonicBlocksAgreeToTheBit)
{
    MakeSample(3);
    compareQualities<M::InharmonicMode::Inharmonic>(*this, voice);
}

} // namespace
