/*
 * Checks a zone and the loops, markers, slices and envelopes it owns against literal expected
 * values. Each test starts from a newly built zone, points it at an in-memory mono sample where a
 * length is needed, changes fields or calls setters, runs one correcting or deriving call, and
 * reads the public fields back. Loops and markers are held to the sample length with room for at
 * least four frames. The two mask tests run ordered steps on one zone and compare its cached bits
 * with bits recounted from its envelopes or loops.
 */
#include "Engine/Model/BZone.h"

#include "Core/BFileName.h"
#include "Core/BPoolMem.h"
#include "Engine/Samples/BSample.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../MultiTestPool.h"

namespace {

class ZoneTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture object is built, so the pool exists by the time the
    // sample and zone members are constructed.
    static void SetUpTestSuite() {
        tessora::test::EnsureGlobalPool();
    }
    // A mono sample of `frames` silent frames at `rate`.
    void useSample(int frames, int rate = 44100) {
        sample.numFrames = frames;
        sample.sampleRate = rate;
        sample.numChannels = 1;
        zone.SetSampleRef(&sample);
    }
    // Declared before the zone so that it is destroyed after it: the zone holds a pointer to this
    // object, not a copy.
    BSample sample{BFileName()};
    BZone zone;
};

} // namespace

TEST_F(ZoneTest, NewZoneHasItsDefaults) {
    EXPECT_EQ(zone.version, 154);
    EXPECT_EQ(zone.rootKey, 36);
    EXPECT_FLOAT_EQ(zone.zoneVolume, 1.0f);
    EXPECT_FLOAT_EQ(zone.zonePan, 0.0f);
    EXPECT_FLOAT_EQ(zone.zoneTune, 1.0f);
    EXPECT_EQ(zone.sampleStart, 0);
    EXPECT_EQ(zone.sampleEnd, 0);
    EXPECT_EQ(zone.sampleStartModRange, -1);
    EXPECT_EQ(zone.gridMode, BZone::gridModeNone);
    EXPECT_EQ(zone.fixedUnitNum, 1);
    EXPECT_EQ(zone.fixedUnitDenom, 16);
    EXPECT_EQ(zone.measureNum, 4);
    EXPECT_EQ(zone.measureDenom, 4);
    EXPECT_FLOAT_EQ(zone.slicerSens, 0.4f);
    // Walks the whole array, so the ninth record, which the zone does not count as a loop, must
    // have the same defaults as the others.
    for (const BLoop& loop : zone.loops.loops) {
        EXPECT_EQ(loop.GetLoopMode(), BLoop::eLoopOff);
        EXPECT_FLOAT_EQ(loop.loopTuning, 1.0f);
        EXPECT_EQ(loop.version, 96);
    }
    EXPECT_FLOAT_EQ(zone.sampleInfo.refRate, 44100.0f);
    // -1 means that the envelope has no slot; 0 is already a valid one.
    EXPECT_EQ(zone.levelEnvs[15].GetExtModIdx(), -1);
    EXPECT_STREQ(BZone::GridModeName(2), "grid_mode_auto");
    EXPECT_NE(BZone().objectId, zone.objectId);
}

TEST_F(ZoneTest, LoopBoundariesFollowTheSampleLength) {
    struct Case {
        const char* name;
        int mode, start, length, frames;
        int wantMode, wantStart, wantLength;
        bool changed;
    };
    // An active loop's start is limited to frames - 4, then its length to between 4 and what is
    // left after the start. Start 990, length 100 in 1000 frames would end at 1090, so the length
    // becomes 10. With 4 frames the only possible start is 0. Below 4 frames just the mode
    // changes, while start and length keep their values. In the last row start plus length exceeds
    // a 32-bit int, so the limits have to be applied without forming that sum.
    const Case cases[] = {
        {"3 frames switch an active loop off", 3, 0, 10, 3, 0, 0, 10, true},
        {"4 frames give start 0 length 4", 4, 2, 1, 4, 4, 0, 4, true},
        {"start past the end moves back", 3, 990, 100, 1000, 3, 990, 10, true},
        {"short loop grows to 4", 2, 10, 1, 1000, 2, 10, 4, true},
        {"a one-shot loop is left alone", 1, 990, 100, 1000, 1, 990, 100, false},
        {"an inside loop stays", 4, 100, 200, 1000, 4, 100, 200, false},
        {"huge stored values do not overflow", 3, 2147483600, 2147483600, 1000, 3, 996, 4, true},
    };
    for (const Case& c : cases) {
        BLoopSet set;
        set.loops[0].SetLoopMode(c.mode);
        set.loops[0].loopStart = c.start;
        set.loops[0].loopLength = c.length;
        // Switched on and placed beyond the end of every sample in the table, so a check that
        // reached this record would have to move it.
        set.loops[8].SetLoopMode(3);
        set.loops[8].loopStart = 5000;
        EXPECT_EQ(set.CheckLoopBoundaries(c.frames), c.changed) << c.name;
        EXPECT_EQ(set.loops[0].GetLoopMode(), c.wantMode) << c.name;
        EXPECT_EQ(set.loops[0].loopStart, c.wantStart) << c.name;
        EXPECT_EQ(set.loops[0].loopLength, c.wantLength) << c.name;
        EXPECT_EQ(set.loops[8].loopStart, 5000) << "the ninth record is carried, not checked";
    }
}

TEST_F(ZoneTest, LoopIndexesOutsideTheZoneAreRefused) {
    EXPECT_NE(zone.GetLoop(7), nullptr);
    // The zone's accessor ends at index 7, although the set behind it has a further record at
    // index 8.
    EXPECT_EQ(zone.GetLoop(8), nullptr);
    EXPECT_EQ(zone.GetLoop(-1), nullptr);
    EXPECT_EQ(zone.loops.GetLoop(9), nullptr);
    EXPECT_EQ(zone.GetLevelEnv(16), nullptr);
}

TEST_F(ZoneTest, CheckLoopsShortensOnlyLoopsUntilEndOrRelease) {
    useSample(1000);
    const int modes[] = {1, 3, 4};
    for (int i = 0; i < 3; ++i) {
        zone.loops.loops[i].SetLoopMode(modes[i]);
        // For a loop that is checked, start -10 becomes 0 and length 2000 becomes the 1000 frames
        // of the sample. Mode 1, the one-shot, must keep both odd values.
        zone.loops.loops[i].loopStart = -10;
        zone.loops.loops[i].loopLength = 2000;
    }
    zone.CheckLoops();
    EXPECT_EQ(zone.loops.loops[0].loopStart, -10);
    EXPECT_EQ(zone.loops.loops[0].loopLength, 2000);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(zone.loops.loops[i].loopStart, 0);
        EXPECT_EQ(zone.loops.loops[i].loopLength, 1000);
    }
    // Without a sample the zone counts as having zero frames, so CheckLoops cuts the length to 0.
    // CheckLoopBoundaries differs: for a too short sample it switches the loop off and keeps the
    // length.
    zone.SetSampleRef(nullptr);
    zone.CheckLoops();
    EXPECT_EQ(zone.loops.loops[1].loopLength, 0);
}

TEST_F(ZoneTest, MarkersKeepFourFramesBeforeTheEnd) {
    useSample(1000);
    zone.SetSampleStart(5000);
    EXPECT_TRUE(zone.VerifyLoopsAndMarkers(1000));
    // The last allowed start is 1000 - 4 = 996. The effective start is brought into line by the
    // same call.
    EXPECT_EQ(zone.sampleStart, 996);
    EXPECT_EQ(zone.effectiveStart, 996);
    EXPECT_FALSE(zone.VerifyLoopsAndMarkers(-1)) << "nothing left to correct";

    // A negative frame count means the sample's own length.
    zone.SetSampleStart(1500);
    EXPECT_TRUE(zone.VerifyLoopsAndMarkers(-1));
    EXPECT_EQ(zone.sampleStart, 996);

    zone.SetSampleStart(-3);
    // The end marker is an offset from the sample's last frame and is never positive, so 7 would
    // lie past the end and is set to 0.
    zone.SetSampleEnd(7);
    EXPECT_TRUE(zone.VerifyLoopsAndMarkers(-1));
    EXPECT_EQ(zone.sampleStart, 0);
    EXPECT_EQ(zone.sampleEnd, 0);
    EXPECT_GE(1000 + zone.sampleEnd, zone.sampleStart + 4);

    zone.SetSampleStart(500);
    // The end now falls at frame 1000 - 900 = 100, before the start at 500. Only the four-frame
    // gap is required afterwards; which of the two markers gives way is left open.
    zone.SetSampleEnd(-900);
    EXPECT_TRUE(zone.VerifyLoopsAndMarkers(-1));
    EXPECT_GE(1000 + zone.sampleEnd, zone.sampleStart + 4);
    EXPECT_EQ(zone.effectiveEnd, zone.sampleEnd);
}

TEST_F(ZoneTest, PreparedSlicesCarryMarkersAndLoops) {
    useSample(1000);
    zone.loops.loops[0].SetLoopMode(3);
    zone.loops.loops[0].loopStart = 100;
    zone.loops.loops[0].loopLength = 200;
    zone.SetSampleStart(10);
    // Only a zone with a grid mode and a slice list is prepared.
    zone.gridMode = BZone::gridModeAuto;
    // The second entry sits at the frame count and closes the list, so two entries describe one
    // slice. GetNumSlices counts that closing entry too.
    const BSliceEntry whole[] = {{0, 0.0f, 0}, {1000, 1000.0f, 0}};
    ASSERT_TRUE(zone.sampleInfo.SetSliceList(1000, whole, 2));
    zone.PrepareSlices(false);
    std::vector<int> positions;
    for (int i = 0; i < zone.preparedSampleInfo.GetNumSlices(); ++i)
        positions.push_back(zone.preparedSampleInfo.GetSlice(i)->position);
    // 0 and 1000 come from the user's list, 10 is the sample start, and 100 and 300 are the loop's
    // start and end (100 + 200).
    EXPECT_EQ(positions, (std::vector<int>{0, 10, 100, 300, 1000}));
    // The prepared loops count in slices: 100..300 is slice 2, one slice long.
    EXPECT_EQ(zone.preparedSampleInfo.loops.loops[0].loopStart, 2);
    EXPECT_EQ(zone.preparedSampleInfo.loops.loops[0].loopLength, 1);
    EXPECT_EQ(zone.sampleInfo.GetNumSlices(), 2) << "the user's list is not touched";
}

TEST_F(ZoneTest, LogicalLengthAndReferenceTempo) {
    // Starting at -1 exposes a call that leaves its outputs unwritten: the sum would then be -3
    // instead of 0.
    int bars = -1, beats = -1, th = -1;
    zone.GetLogicalLength(bars, beats, th, false);
    EXPECT_EQ(bars + beats + th, 0);
    // With no sample the tempo falls back to 120, whereas a sample with zero frames gives 0, as
    // the end of this test shows.
    EXPECT_FLOAT_EQ(zone.GetEffectiveRefTempo(false), 120.0f);

    useSample(88200, 44100); // two seconds in 4/4: one bar at 120 BPM
    zone.GetLogicalLength(bars, beats, th, false);
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(beats, 0);
    EXPECT_EQ(th, 0);
    // One 4/4 bar is four beats in two seconds: 4 * 60 / 2 = 120.
    EXPECT_NEAR(zone.GetEffectiveRefTempo(false), 120.0f, 1e-3);

    // Markers cut half a bar: two beats remain.
    zone.SetSampleStart(44100);
    // With true the markers count: 44100 of the 88200 frames remain, one second, which is two
    // beats at 120 BPM.
    zone.GetLogicalLength(bars, beats, th, true);
    EXPECT_EQ(bars, 0);
    EXPECT_EQ(beats, 2);
    EXPECT_EQ(th, 0);

    // The zone points at the fixture's sample, so this empties the sample in place without a new
    // SetSampleRef.
    zone.sample->numFrames = 0;
    EXPECT_FLOAT_EQ(zone.GetEffectiveRefTempo(true), 0.0f) << "an empty sample divides by nothing";
}

TEST_F(ZoneTest, ResetDropsSampleAndEnvelopesButKeepsIdentity) {
    useSample(1000);
    zone.groupIdx = 3;
    zone.uniqueID = 9;
    zone.zoomScaleX = 5;
    // The counterpart to the three fields above: an ordinary parameter, which must return to its
    // default of 0.
    zone.lowKey = 40;
    const BZoneLevelEnvSegment segs[] = {{0, 0.0f, 0.0f}, {10, 1.0f, 0.0f}};
    ASSERT_TRUE(zone.levelEnvs[2].SetEnv(segs, 2));
    EXPECT_EQ(zone.levelEnvs[2].GetSegments()[1].position, 32) << "segments stay 32 frames apart";
    // Taken after the envelope has its segments, so a lower count after the reset shows that their
    // memory went back to the pool.
    const auto used = BPoolMem::globalPoolMem->GetBytesInUse();
    zone.ResetParameters();
    EXPECT_LT(BPoolMem::globalPoolMem->GetBytesInUse(), used);
    EXPECT_EQ(zone.GetSample(), nullptr);
    EXPECT_EQ(zone.levelEnvs[2].GetNumSegments(), 0);
    EXPECT_EQ(zone.lowKey, 0);
    EXPECT_EQ(zone.groupIdx, 3);
    EXPECT_EQ(zone.uniqueID, 9);
    EXPECT_EQ(zone.zoomScaleX, 5);
}

// The zone's mask of stored envelopes is what the writer and the voices go by: after every
// kind of change it must equal what the envelopes themselves say.
TEST_F(ZoneTest, StoredEnvelopeMaskFollowsEveryChange) {
    const BZoneLevelEnvSegment segs[] = {{0, 0.0f, 0.0f}, {100, 1.0f, 0.0f}};
    BZoneLevelEnv spare; // an envelope of no zone, as an edit prepares one
    // Asks each envelope directly and never reads the zone's mask, so a stale mask cannot agree
    // with it by accident.
    auto recomputed = [this] {
        unsigned bits = 0;
        for (int i = 0; i < BZone::kNumLevelEnvs; ++i)
            if (zone.levelEnvs[i].IsStored())
                bits |= 1u << i;
        return bits;
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        unsigned want;
    };
    // The steps build on each other, so their order matters, and each `want` is the full mask at
    // that point. Bit i stands for envelope i, which counts as stored only while it has both
    // points and a slot; bits 3 and 15 together give 8 + 32768 = 32776.
    const Step steps[] = {
        {"points without a slot", [&] { zone.levelEnvs[3].SetEnv(segs, 2); }, 0},
        {"the slot given", [&] { zone.levelEnvs[3].SetExtModIdx(2); }, 1u << 3},
        {"a slot before the points", [&] { zone.levelEnvs[15].SetExtModIdx(0); }, 1u << 3},
        {"then the points", [&] { zone.levelEnvs[15].SetEnv(segs, 2); }, 1u << 3 | 1u << 15},
        {"new points of the same count", [&] { zone.levelEnvs[15].SetEnv(segs + 1, 1); zone.levelEnvs[15].SetEnv(segs, 1); }, 1u << 3 | 1u << 15},
        {"no points", [&] { zone.levelEnvs[15].SetEnv(nullptr, 0); }, 1u << 3},
        {"the slot taken away", [&] { zone.levelEnvs[3].SetExtModIdx(-1); }, 0},
        {"both back", [&] { zone.levelEnvs[3].SetExtModIdx(1); zone.levelEnvs[0].SetExtModIdx(4); zone.levelEnvs[0].SetEnv(segs, 2); }, 1u << 0 | 1u << 3},
        {"curve cleared", [&] { zone.levelEnvs[3].ClearCurve(); }, 1u << 0},
        {"exchanged with an edited one", [&] { spare.SetEnv(segs, 2); spare.SetExtModIdx(7); zone.levelEnvs[9].SwapContent(spare); }, 1u << 0 | 1u << 9},
        {"exchanged back out", [&] { zone.levelEnvs[0].SwapContent(spare); }, 1u << 9},
        {"envelope cleared", [&] { zone.levelEnvs[9].Clear(); }, 0},
        {"reset", [&] { zone.levelEnvs[5].SetEnv(segs, 2); zone.levelEnvs[5].SetExtModIdx(3); zone.ResetParameters(); }, 0},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(zone.StoredLevelEnvs(), step.want) << step.name;
        EXPECT_EQ(zone.StoredLevelEnvs(), recomputed()) << step.name;
    }
    // The first exchange left the spare empty, with envelope 9 taking its content. The second
    // moved envelope 0's points and slot into it, and neither the later clear nor the reset of the
    // zone may reach them.
    EXPECT_TRUE(spare.IsStored()) << "the envelope exchanged out holds the zone's former one";
}

// The zone's mask of loops that are on decides which loops a save stores: after every kind of
// change it must equal what the loops themselves say, and copies taken out of the zone must not
// move it.
TEST_F(ZoneTest, LoopsOnMaskFollowsEveryChange) {
    auto recomputed = [this] {
        unsigned bits = 0;
        // Stops at kNumLoops, so the ninth record adds no bit even when its mode is on.
        for (int i = 0; i < BLoopSet::kNumLoops; ++i)
            if (zone.loops.loops[i].GetLoopMode() != BLoop::eLoopOff)
                bits |= 1u << i;
        return bits;
    };
    BLoop onLoop;
    onLoop.SetLoopMode(BLoop::eLoopUntilRelease);
    onLoop.loopStart = 10;
    onLoop.loopLength = 40;
    BLoopSet saved; // as an edit keeps the loops it may restore
    struct Step {
        const char* name;
        std::function<void()> change;
        unsigned want;
    };
    // Again cumulative. The kept set starts with loops 0 and 2 on and is edited to 2 and 4 without
    // moving the zone's mask. Exchanging takes the mask from 5 to 20 and leaves the zone's former
    // loops in the kept set; copying them back gives 5 again.
    const Step steps[] = {
        {"a mode set", [&] { zone.GetLoop(2)->SetLoopMode(BLoop::eLoopUntilEnd); }, 1u << 2},
        {"one shot counts as on", [&] { zone.GetLoop(7)->SetLoopMode(BLoop::eLoopOneShot); }, 1u << 2 | 1u << 7},
        {"the ninth record is no loop", [&] { zone.loops.loops[8].SetLoopMode(BLoop::eLoopUntilEnd); }, 1u << 2 | 1u << 7},
        {"a whole loop assigned", [&] { *zone.GetLoop(0) = onLoop; }, 1u << 0 | 1u << 2 | 1u << 7},
        {"data copied from an off loop", [&] { zone.GetLoop(7)->CopyData(BLoop()); }, 1u << 0 | 1u << 2},
        {"the set kept aside", [&] { saved = zone.loops; }, 1u << 0 | 1u << 2},
        {"a copy of a loop edited", [&] { BLoop copy = *zone.GetLoop(0); copy.SetLoopMode(BLoop::eLoopOff); *zone.GetLoop(5) = copy; }, 1u << 0 | 1u << 2},
        {"the kept set edited", [&] { saved.loops[4].SetLoopMode(BLoop::eLoopUntilEnd); saved.loops[0].SetLoopMode(BLoop::eLoopOff); }, 1u << 0 | 1u << 2},
        {"the kept set exchanged in", [&] { zone.loops.ExchangeData(saved); }, 1u << 2 | 1u << 4},
        {"and copied back", [&] { zone.loops.CopyData(saved); }, 1u << 0 | 1u << 2},
        {"the set assigned whole", [&] { BLoopSet other; other.loops[6] = onLoop; zone.loops = other; }, 1u << 6},
        {"switched off by a short sample", [&] { zone.loops.CheckLoopBoundaries(3); }, 0},
        {"on again, then the loop reset", [&] { *zone.GetLoop(1) = onLoop; zone.GetLoop(3)->SetLoopMode(3); zone.GetLoop(1)->ResetParameters(); }, 1u << 3},
        {"the zone reset", [&] { zone.GetLoop(4)->SetLoopMode(BLoop::eLoopUntilEnd); zone.ResetParameters(); }, 0},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(zone.LoopsOn(), step.want) << step.name;
        EXPECT_EQ(zone.LoopsOn(), recomputed()) << step.name;
    }
    // Copying from the set leaves it unchanged, and so do the later steps on the zone, so loop 0
    // still has the mode it got from `onLoop`.
    EXPECT_EQ(saved.loops[0].GetLoopMode(), BLoop::eLoopUntilRelease) << "the set exchanged out holds the zone's loops";
}

TEST_F(ZoneTest, SampleStartModRangeShown) {
    // The stored range is still its default of -1, for which the shown value is derived: 0 without
    // a sample, otherwise the sample's length.
    EXPECT_EQ(zone.GetSampleStartModRangeDisp(), 0);
    useSample(1000);
    EXPECT_EQ(zone.GetSampleStartModRangeDisp(), 1000);
    // This setting brings the derived value down to 0 even though the sample still has 1000
    // frames.
    sample.dfdSetting = 1;
    EXPECT_EQ(zone.GetSampleStartModRangeDisp(), 0);
    // An explicit range is shown as it is, even with the setting above still on.
    zone.SetSampleStartModRange(300);
    EXPECT_EQ(zone.GetSampleStartModRangeDisp(), 300);
}
