/*
 * Pins down how a voice bounds, chooses and leaves the loops of its loop set. The fixture wires
 * one voice to a silent sample and a loop set by pointer, so a loop edited through setLoop is what
 * the voice reads next. Tests write the voice's fields directly, call a single loop method and
 * read the fields back; no audio is rendered. The same clamped points run through the file: the
 * bounds test checks them, SetNextActiveLoop stores them, and LoopFinished moves the voice on to a
 * later loop or to none.
 */
#include "Engine/Voice/BVoice.h"

#include "Core/BFileName.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSample.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "../MultiTestPool.h"

namespace {

// The expected numbers in the tables are worked out for this length, so changing it means
// recomputing them.
constexpr int kFrames = 1000;

class VoiceLoopsTest : public ::testing::Test {
protected:
    // Runs before the first fixture object exists, so the pool is there when the sample and loop
    // set members are constructed.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    void SetUp() override
    {
        std::vector<float> silence(kFrames, 0.0f);
        ASSERT_TRUE(sample.SetAudioF32(silence.data(), kFrames, 1, 44100));
        // Reset comes before the two pointers are assigned, so nothing it does to the voice can
        // undo them.
        voice.Reset();
        voice.sample = &sample;
        voice.loopSet = &loops;
    }
    void setLoop(int i, int mode, int start, int length, int count = 0)
    {
        loops.loops[i].SetLoopMode(mode);
        loops.loops[i].loopStart = start;
        loops.loops[i].loopLength = length;
        loops.loops[i].loopCount = count;
    }

    // The voice is declared last and therefore destroyed first, before the sample and loop set it
    // points to.
    BSample sample{BFileName("loops.wav", false)};
    BLoopSet loops;
    BVoice voice;
};

TEST_F(VoiceLoopsTest, LoopPointsAreClampedIntoTheSampleAndMirroredBackwards)
{
    struct Case {
        const char* name;
        int start, length, direction;
        int wantStart, wantEnd;
    };
    // Ends are exclusive. Backwards, [s, e) becomes [1000 - e, 1000 - s), after clamping: 5000 is
    // first pulled back to 996, leaving the minimum of 4 frames, and [996, 1000) then mirrors to
    // [0, 4). In the last row start + length would be -1, so the start has to be raised to 0
    // before the length is applied.
    const Case cases[] = {
        {"forwards", 100, 100, 1, 100, 200},
        {"backwards", 100, 100, -1, 800, 900},
        {"2 frames play as 4", 100, 2, 1, 100, 104},
        {"negative length counts as 4", 100, -7, 1, 100, 104},
        {"past the end", 990, 100, 1, 990, 1000},
        {"start beyond the sample", 5000, 100, 1, 996, 1000},
        {"start beyond the sample, backwards", 5000, 100, -1, 0, 4},
        {"negative start stays inside", -50, 2000, 1, 0, 1000},
        {"extreme values", INT_MIN, INT_MAX, 1, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLoop(0, BLoop::eLoopUntilEnd, c.start, c.length);
        voice.activeLoop = 0;
        voice.playDirection = c.direction;
        std::int32_t start = 0, end = 0;
        voice.GetLoopPointsDirectionCorrected(start, end);
        EXPECT_EQ(start, c.wantStart);
        EXPECT_EQ(end, c.wantEnd);
    }
    // Without an active loop both points come back as -1; starting them at 0 shows that the call
    // really writes them.
    voice.activeLoop = BVoice::kNoLoop;
    std::int32_t start = 0, end = 0;
    voice.GetLoopPointsDirectionCorrected(start, end);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
}

TEST_F(VoiceLoopsTest, OnlyUntilEndAndUntilReleaseLoopsAreActive)
{
    struct Case {
        int mode;
        bool active;
    };
    const Case cases[] = {
        {BLoop::eLoopOff, false},           {BLoop::eLoopOneShot, false},
        {BLoop::eLoopUntilEnd, true},       {BLoop::eLoopUntilRelease, true},
        {BLoop::eLoopUntilEndAlternating, true}, {BLoop::eLoopUntilReleaseAlternating, true},
    };
    for (const Case& c : cases) {
        setLoop(3, c.mode, 100, 100);
        voice.activeLoop = 3;
        EXPECT_EQ(voice.LoopActive(), c.active) << c.mode;
    }
    for (int index : {BVoice::kNoLoop, -1, 9}) {
        voice.activeLoop = index;
        EXPECT_FALSE(voice.LoopActive()) << index;
    }
    // Loop 3 still has a mode that counts as active, so only the missing loop set can make this
    // false.
    voice.activeLoop = 3;
    voice.loopSet = nullptr;
    EXPECT_FALSE(voice.LoopActive());
}

// Loops 0..2 as each row sets them, the rest off; the search starts at loop 0.
TEST_F(VoiceLoopsTest, SetNextActiveLoopTakesTheFirstUsableLoop)
{
    struct Loop {
        int mode, start, length;
    };
    struct Case {
        const char* name;
        Loop loops[3];
        double position;
        int direction;
        // Zero or negative, an offset from the sample's end: -100 puts the limit at frame 900,
        // where a loop starting at 900 is refused and one at 899 is taken.
        int endPoint;
        bool released;
        int want;
    };
    // A position equal to the exclusive end already counts as past: 200 skips [100, 200). A
    // one-shot loop is exempt from that test and is chosen at 600, although LoopActive reports
    // false for its mode.
    const Case cases[] = {
        {"off loops are passed over", {{0, 100, 100}, {0, 100, 100}, {3, 300, 100}}, 0, 1, 0, false, 2},
        {"no loop at all", {{0, 100, 100}, {0, 100, 100}, {0, 300, 100}}, 0, 1, 0, false, BVoice::kNoLoop},
        {"until release while held", {{4, 100, 100}, {3, 300, 100}, {0, 0, 0}}, 0, 1, 0, false, 0},
        {"until release after the release", {{4, 100, 100}, {3, 300, 100}, {0, 0, 0}}, 0, 1, 0, true, 1},
        {"alternating until release after the release", {{260, 100, 100}, {259, 300, 100}, {0, 0, 0}}, 0, 1, 0, true,
         1},
        {"position already past its end", {{3, 100, 100}, {3, 300, 100}, {0, 0, 0}}, 250, 1, 0, false, 1},
        {"position at its end", {{3, 100, 100}, {3, 300, 100}, {0, 0, 0}}, 200, 1, 0, false, 1},
        // Backwards [100, 200) lies at [800, 900): a playback position of 850 is still inside.
        {"backwards, inside", {{3, 100, 100}, {0, 0, 0}, {0, 0, 0}}, 850, -1, 0, false, 0},
        {"backwards, past", {{3, 100, 100}, {0, 0, 0}, {0, 0, 0}}, 900, -1, 0, false, BVoice::kNoLoop},
        {"one shot is taken wherever the position is", {{1, 100, 100}, {3, 300, 100}, {0, 0, 0}}, 600, 1, 0, false,
         0},
        {"starting at the end limit", {{3, 900, 50}, {3, 300, 100}, {0, 0, 0}}, 0, 1, -100, false, 1},
        {"starting just before the end limit", {{3, 899, 50}, {3, 300, 100}, {0, 0, 0}}, 0, 1, -100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left in the set.
        loops.ResetParameters();
        for (int i = 0; i < 3; ++i)
            setLoop(i, c.loops[i].mode, c.loops[i].start, c.loops[i].length);
        voice.playbackPosition.SetFromDouble(c.position);
        voice.playDirection = c.direction;
        voice.endPoint = c.endPoint;
        // Set beforehand so the check below proves that the search clears it, even when it finds
        // no loop.
        voice.inLoop = true;
        voice.SetNextActiveLoop(0, c.released);
        EXPECT_EQ(voice.activeLoop, c.want);
        EXPECT_FALSE(voice.inLoop);
    }
}

TEST_F(VoiceLoopsTest, ATakenLoopBringsItsRepetitionsAndClampedPoints)
{
    setLoop(1, BLoop::eLoopUntilEnd, 990, 100, 3);
    voice.SetNextActiveLoop(0, false);
    ASSERT_EQ(voice.activeLoop, 1);
    EXPECT_EQ(voice.loopRepetitions, 3);
    EXPECT_EQ(voice.loopStartCur, 990);
    // Only 10 frames remain from 990 to the end at 1000, so the stored length is the clamped one,
    // not the 100 that was set.
    EXPECT_EQ(voice.loopLengthCur, 10);

    // The search runs forward only: loop 1 is still usable but lies before the starting index.
    voice.SetNextActiveLoop(2, false);
    EXPECT_EQ(voice.activeLoop, BVoice::kNoLoop);
    voice.loopSet = nullptr;
    voice.SetNextActiveLoop(0, false);
    EXPECT_EQ(voice.activeLoop, BVoice::kNoLoop);
}

TEST_F(VoiceLoopsTest, AFinishedLoopHandsOverToTheNextOne)
{
    setLoop(0, BLoop::eLoopUntilEnd, 100, 100, 2);
    setLoop(1, BLoop::eLoopUntilRelease, 300, 100, 0);
    setLoop(2, BLoop::eLoopUntilEnd, 500, 100, 0);
    struct Case {
        const char* name;
        bool keyDown;
        int want;
    };
    const Case cases[] = {{"key held", true, 1}, {"key released", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voice.activeLoop = 0;
        voice.keyDown = c.keyDown;
        // Frame 200 is the end of loop 0; the loops at 300 and 500 are still ahead, so the key
        // alone decides between them.
        voice.playbackPosition.Store(200, 0.0f);
        voice.LoopFinished();
        EXPECT_EQ(voice.activeLoop, c.want);
        EXPECT_EQ(voice.state, BVoice::kPlaying);
    }
    // Loop 2 is usable and still ahead of the position, yet it is not taken: the search does not
    // wrap around.
    voice.activeLoop = 7;
    voice.LoopFinished();
    EXPECT_EQ(voice.activeLoop, BVoice::kNoLoop);
}

TEST_F(VoiceLoopsTest, APreviewVoiceIsReleasedWhenItsLoopIsDone)
{
    setLoop(0, BLoop::eLoopUntilEnd, 100, 100, 2);
    // A usable successor that an ordinary voice would move on to; a preview voice ignores it and
    // fades out over 10 ms instead.
    setLoop(1, BLoop::eLoopUntilEnd, 300, 100, 0);
    voice.isPreview = true;
    voice.activeLoop = 0;
    voice.LoopFinished();
    EXPECT_EQ(voice.activeLoop, BVoice::kNoLoop);
    EXPECT_EQ(voice.state, BVoice::kFadingOut);
    EXPECT_FLOAT_EQ(voice.fadeMs, 10.0f);
    EXPECT_EQ(voice.fadeStartOffset, 0);
    EXPECT_TRUE(voice.fadeStopRequested);
    EXPECT_FALSE(voice.keyDown);

    // A preview whose source has finished stays finished.
    voice.Reset();
    voice.sample = &sample;
    voice.loopSet = &loops;
    voice.isPreview = true;
    voice.activeLoop = 0;
    // In this state the loop is still dropped, but no fade is requested and the state is not set
    // back to fading.
    voice.state = BVoice::kEnding;
    voice.LoopFinished();
    EXPECT_EQ(voice.activeLoop, BVoice::kNoLoop);
    EXPECT_EQ(voice.state, BVoice::kEnding);
    EXPECT_FALSE(voice.fadeStopRequested);
}

} // namespace
