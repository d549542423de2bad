/*
 * Checks the external modulation source by itself, without targets, engine or voice. The
 * parameterised test writes a held and a new value, generates block by block and looks for the
 * tick where the output switches, then checks that the source has settled. The plain tests cover
 * its state instead: what Initialize clears, when a source counts as valid, and which kinds hand
 * their targets a starting signal. Fields are written directly, and each case builds its own
 * source, so no state carries over.
 */
#include "Engine/Misc/BExtMod.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SwitchCase {
    const char* name;
    float value;
    float pending;
    // Used only when pendingChunk is -1; a chunk write sets the countdown to -1 itself.
    int delayTicks;
    int pendingChunk; // the engine's chunk write (-1: none), with targetValue = pending
    std::vector<int> blocks;
    int oldTicks; // ticks of the old value before the new one holds
};

class BExtModSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(BExtModSwitch, HoldsTheOldValueForTheDelayThenThePendingOne)
{
    const SwitchCase& c = GetParam();
    BExtMod mod;
    // Has to come before the writes below, because Initialize zeroes the held and pending values
    // and the countdown.
    mod.Initialize(1378.125f);
    mod.value = c.value;
    if (c.pendingChunk >= 0) {
        mod.targetValue = c.pending;
        mod.pendingChunk = c.pendingChunk;
        mod.settled = false;
        // A countdown of -1 alone would read as settled, so the cleared settled flag is what keeps
        // the source generating.
        mod.delayTicks = -1;
        EXPECT_FALSE(mod.StaysConstant()) << "a pending write must be generated";
    } else {
        mod.pendingValue = c.pending;
        mod.delayTicks = c.delayTicks;
    }

    std::vector<float> out;
    for (int n : c.blocks) {
        // -5 is neither an old nor a new value in any case, so a tick Generate leaves unwritten
        // fails the comparison.
        std::vector<float> block(n, -5.0f);
        mod.Generate(block.data(), n);
        out.insert(out.end(), block.begin(), block.end());
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], static_cast<int>(i) < c.oldTicks ? c.value : c.pending) << "tick " << i;
    EXPECT_EQ(mod.delayTicks, -1);
    EXPECT_TRUE(mod.StaysConstant());
    EXPECT_TRUE(mod.settled);
    EXPECT_EQ(mod.GetConstVal(), c.pending);
}

// The countdown must carry across blocks: with a delay of 40 and two blocks of 32, the first block
// is all old value, and the second holds it for 8 more ticks before switching.
INSTANTIATE_TEST_SUITE_P(Cases, BExtModSwitch,
                         ::testing::Values(SwitchCase{"DelayOfThree", 0.25f, 0.75f, 3, -1, {32}, 3},
                                           SwitchCase{"NoDelay", 0.25f, 0.75f, 0, -1, {8}, 0},
                                           SwitchCase{"DelayPastTheBlock", 0.25f, 0.75f, 40, -1, {32, 32}, 40},
                                           SwitchCase{"DelayEndsWithTheBlock", 0.25f, 0.75f, 32, -1, {32, 4}, 32},
                                           SwitchCase{"EngineChunkWrite", 0.1f, 0.6f, -1, 5, {32}, 5},
                                           SwitchCase{"EngineChunkWriteAtTheStart", 0.1f, 0.6f, -1, 0, {16}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BExtModState, InitializeClearsTheValuesAndASettledSourceHoldsItsValue)
{
    BExtMod mod;
    mod.value = 0.5f;
    mod.pendingValue = 0.5f;
    mod.released = true;
    mod.skip = true;
    mod.Initialize(1378.125f);
    EXPECT_EQ(mod.value, 0.0f);
    EXPECT_EQ(mod.pendingValue, 0.0f);
    EXPECT_EQ(mod.delayTicks, 0);
    EXPECT_FALSE(mod.released);
    EXPECT_FALSE(mod.GetSkipExecution());

    mod.skip = true;
    EXPECT_TRUE(mod.GetSkipExecution());
    mod.value = 0.4f;
    mod.pendingValue = 0.4f;
    mod.delayTicks = -1;
    float out[4];
    // The skip flag is still set here: it is only reported to the caller, and Generate fills the
    // block regardless.
    mod.Generate(out, 4);
    for (float v : out)
        EXPECT_EQ(v, 0.4f);
}

TEST(BExtModState, AReleaseVelocitySourceRunsOnlyFromNoteOff)
{
    BExtMod mod;
    mod.Initialize(1378.125f);
    mod.sourceType = BExternalModSource::releaseVelocity;
    EXPECT_FALSE(mod.IsValid());
    mod.Terminate(3);
    EXPECT_TRUE(mod.IsValid());
    // Reset clears the released mark that Terminate set, so a reused source waits for its next
    // release.
    mod.Reset(0);
    EXPECT_FALSE(mod.IsValid()) << "a new note is not released";

    mod.sourceType = BExternalModSource::velocity;
    EXPECT_TRUE(mod.IsValid());
}

TEST(BExtModState, OnlyPerNoteSourcesGiveTheirTargetsAStartingSignal)
{
    using S = BExternalModSource;
    // The held 0.9 and pending 0.3 differ so that the result shows its origin: per-note kinds
    // return the pending value, the others 0.
    const struct {
        S::eSource source;
        bool perNote;
    } rows[] = {{S::pitchBend, false},      {S::polyAftertouch, false},       {S::channelPressure, false},
                {S::midiController, false}, {S::keyPosition, true},           {S::velocity, true},
                {S::releaseVelocity, true}, {S::releaseTriggerCounter, true}, {S::constant, true},
                {S::randomUnipolar, true},  {S::randomBipolar, true}};
    for (const auto& row : rows) {
        BExtMod mod;
        mod.sourceType = row.source;
        mod.pendingValue = 0.3f;
        mod.value = 0.9f;
        EXPECT_EQ(mod.GetStaticSignalValue(), row.perNote ? 0.3f : 0.0f) << "source " << row.source;
    }
}

} // namespace
