#include "Engine/Voice/BDsp.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../AudioSide.h"
#include "../DspRenderTest.h"
#include "FileNameText.h"
#include "../MultiTestPool.h"
#include "../SampleWaveFiles.h"
#include "../StreamingTestSupport.h"

namespace {

// Frame f of the test samples holds f + 1 (channel 1 its negation), so every output value names
// the frame it came from (0 is silence).
float valueOf(int frame) { return static_cast<float>(frame + 1); }

// A RIFF/WAVE file of 32-bit float frames holding valueOf, read back exactly.
std::string rampWave(int frames, int channels)
{
    return tessora::test::waveFile(tessora::test::kWaveFloat, static_cast<unsigned>(channels),
                                   static_cast<unsigned>(frames), 44100,
                                   [](int f, int c) { return c == 0 ? valueOf(f) : -valueOf(f); });
}

class DspSamplerTest : public tessora::test::DspRenderTest {
protected:
    void SetUp() override
    {
        DspRenderTest::SetUp();
        useSample(1000);
    }
    void TearDown() override { BSample::CloseAuxFile(); }

    void useSample(int frames, int channels = 1)
    {
        const std::string name = "ramp" + std::to_string(++m_files) + ".wav";
        sample = std::make_unique<BSample>(tessora::test::pathOf(dir.write(name, rampWave(frames, channels))));
        BFile file;
        ASSERT_EQ(file.Open(sample->fileName, false, false, 0), BFile::kOk);
        ASSERT_EQ(sample->DoLoadAudio(file), BSample::kOk);
        ASSERT_EQ(sample->GetNumFrames(false), frames);
        loops.ResetParameters();
        voice.Reset();
        voice.sample = sample.get();
        voice.loopSet = &loops;
        voice.pcmCache = &cache;
        storage.AttachTo(cache);
        cache.Reset(nullptr, &voice);
    }
    void setLoop(int i, int mode, int start, int length, int count = 0, int xfade = 0)
    {
        BLoop& loop = loops.loops[i];
        loop.SetLoopMode(mode);
        loop.loopStart = start;
        loop.loopLength = length;
        loop.loopCount = count;
        loop.xfadeLength = xfade;
    }
    // Starts the voice at playback position `start` in `direction`, with its first loop chosen.
    void start(int position = 0, int direction = 1)
    {
        voice.playDirection = direction;
        voice.playbackPosition.Store(position, 0.0f);
        voice.SetNextActiveLoop(0, false);
    }
    // One block of channel 0 (buffers filled with a marker first, so untouched frames show).
    std::vector<float> render(int frames, bool* ok = nullptr)
    {
        for (int c = 0; c < BDsp::kNumVoiceBuffers; ++c)
            std::fill(dsp->voiceBuffers[0][c], dsp->voiceBuffers[0][c] + BDsp::kBufferFrames, -12345.0f);
        const bool result = audioSide(
            [&] { return dsp->GetBlockSampler(*data, &voice, nullptr, nullptr, frames, nullptr); });
        if (ok != nullptr)
            *ok = result;
        return std::vector<float>(dsp->voiceBuffers[0][0], dsp->voiceBuffers[0][0] + frames);
    }

    tessora::test::TempDir dir;
    std::unique_ptr<BSample> sample;
    BPCMCacheStorage storage;
    BPCMCache cache;
    BLoopSet loops;
    BVoice voice;

private:
    int m_files = 0;
};

TEST_F(DspSamplerTest, NearUnitRatiosCopyAndOthersInterpolate)
{
    struct Case {
        float ratio;
        bool copies;
    };
    for (const Case& c : {Case{1.0f, true}, Case{1.00005f, true}, Case{1.0002f, false}, Case{0.5f, false}}) {
        SCOPED_TRACE(c.ratio);
        useSample(1000);
        voice.pitchFactor = c.ratio;
        start();
        bool ok = false;
        const std::vector<float> out = render(512, &ok);
        ASSERT_TRUE(ok);
        EXPECT_FLOAT_EQ(voice.pitchRatio, c.ratio);
        if (c.copies) {
            for (int i : {0, 1, 255, 511})
                EXPECT_EQ(out[i], valueOf(i)) << i;
            EXPECT_EQ(voice.playbackPosition.frame, 512);
        } else {
            // A ramp interpolates exactly: frame 500 comes from position 500 x ratio.
            EXPECT_NEAR(out[500], 1.0f + 500.0f * c.ratio, 0.01f);
            EXPECT_NEAR(voice.playbackPosition.AsDouble(), 512.0 * c.ratio, 0.01);
        }
    }
}

// Issue: a sample whose audio was set as floats (SetAudioF32) played silence, since the PCM cache
// found no stored block; it plays its frames, copied and interpolated, forwards and reversed.
TEST_F(DspSamplerTest, AudioSetAsFloatsPlaysItsFrames)
{
    std::vector<float> ramp(1000);
    for (int f = 0; f < 1000; ++f)
        ramp[static_cast<std::size_t>(f)] = valueOf(f);
    for (const float ratio : {1.0f, 0.5f})
        for (int direction : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", direction " << direction);
            sample = std::make_unique<BSample>(tessora::test::pathOf(dir.path() / "floats.wav")); // no such file
            ASSERT_TRUE(sample->SetAudioF32(ramp.data(), 1000, 1, 44100));
            voice.Reset();
            voice.sample = sample.get();
            voice.loopSet = &loops;
            voice.pcmCache = &cache;
            cache.Reset(nullptr, &voice);
            voice.pitchFactor = ratio;
            start(0, direction);
            bool ok = false;
            const std::vector<float> out = render(512, &ok);
            ASSERT_TRUE(ok);
            // Past the first frames, whose interpolation window reaches before the start.
            for (int i : {0, 4, 255, 501}) {
                const double position = i * static_cast<double>(ratio);
                const double frame = direction > 0 ? position : 999.0 - position;
                EXPECT_NEAR(out[static_cast<std::size_t>(i)], 1.0 + frame, 0.01) << i;
            }
        }
}

TEST_F(DspSamplerTest, ASampleEndingInsideTheBlockIsFollowedBySilence)
{
    for (int direction : {1, -1}) {
        SCOPED_TRACE(direction);
        useSample(300);
        start(0, direction);
        bool ok = false;
        const std::vector<float> out = render(512, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(out[0], valueOf(direction > 0 ? 0 : 299));
        EXPECT_EQ(out[299], valueOf(direction > 0 ? 299 : 0));
        for (int i = 300; i < 512; ++i)
            ASSERT_EQ(out[i], 0.0f) << i;
        EXPECT_EQ(voice.state, BVoice::kEnding);
    }
}

TEST_F(DspSamplerTest, LoopsWrapInPlaybackCoordinates)
{
    struct Case {
        const char* name;
        int start, length, direction;
        // Output frame and the sample frame it must hold.
        std::vector<std::pair<int, int>> expect;
    };
    const Case cases[] = {
        // 0..149, then 100..149 again and again.
        {"forwards", 100, 50, 1, {{149, 149}, {150, 100}, {199, 149}, {200, 100}}},
        // A 2-frame loop plays as 4 frames: 100..103.
        {"2 frames play as 4", 100, 2, 1, {{103, 103}, {104, 100}, {107, 103}, {108, 100}}},
        // Backwards [100, 200) is playback [800, 900): playback p holds sample frame 999 - p.
        {"backwards", 100, 100, -1, {{0, 999}, {899, 100}, {900, 199}, {999, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSample(1000);
        setLoop(0, BLoop::eLoopUntilEnd, c.start, c.length);
        start(0, c.direction);
        std::vector<float> out = render(1000);
        for (auto [at, frame] : c.expect)
            EXPECT_EQ(out[at], valueOf(frame)) << at;
        EXPECT_EQ(voice.state, BVoice::kPlaying);
        EXPECT_TRUE(voice.inLoop);
    }
}

TEST_F(DspSamplerTest, RepetitionsAreCountedThenTheNextLoopPlays)
{
    struct Case {
        const char* name;
        int secondMode;
        int wantLoop;
        int frameAt400; // output 400 holds this sample frame
    };
    // Loop 0 [100, 150) twice: outputs 0..149, 150..199 (frames 100..149), then on from 150.
    const Case cases[] = {
        {"then the next loop", BLoop::eLoopUntilEnd, 1, 300}, // loop 1 [300, 350) from output 400 on
        {"then none", BLoop::eLoopOff, BVoice::kNoLoop, 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSample(1000);
        setLoop(0, BLoop::eLoopUntilEnd, 100, 50, 2);
        setLoop(1, c.secondMode, 300, 50);
        start();
        const std::vector<float> out = render(512);
        EXPECT_EQ(out[150], valueOf(100));
        EXPECT_EQ(out[199], valueOf(149));
        EXPECT_EQ(out[200], valueOf(150));
        EXPECT_EQ(out[399], valueOf(349));
        EXPECT_EQ(out[400], valueOf(c.frameAt400));
        EXPECT_EQ(voice.activeLoop, c.wantLoop);
    }
}

TEST_F(DspSamplerTest, AOneShotLoopEndsTheSearchForLoops)
{
    setLoop(0, BLoop::eLoopOneShot, 50, 50);
    setLoop(1, BLoop::eLoopUntilEnd, 100, 50);
    start();
    const std::vector<float> out = render(512);
    for (int i : {99, 150, 300, 511})
        EXPECT_EQ(out[i], valueOf(i)) << i;
}

TEST_F(DspSamplerTest, AReleasedVoicePlaysItsUntilReleaseLoopToTheEndOnce)
{
    setLoop(0, BLoop::eLoopUntilRelease, 100, 50);
    start();
    std::vector<float> out = render(180); // ends at frame 129, inside the loop
    ASSERT_EQ(out[179], valueOf(129));
    voice.keyDown = false;
    voice.leaveLoop = BVoice::kLeaveLoop; // as the note-off leaves it
    out = render(100);
    EXPECT_EQ(out[19], valueOf(149)); // to the loop end,
    EXPECT_EQ(out[20], valueOf(150)); // then on past it
    EXPECT_EQ(out[99], valueOf(229));
    EXPECT_EQ(voice.activeLoop, BVoice::kNoLoop);
}

TEST_F(DspSamplerTest, AnAlternatingLoopReversesAtEachEnd)
{
    setLoop(0, BLoop::eLoopUntilEndAlternating, 100, 50);
    start();
    const std::vector<float> out = render(512);
    int turns = 0;
    for (int i = 150; i < 511; ++i) {
        ASSERT_GE(out[i], valueOf(99)) << i;
        ASSERT_LE(out[i], valueOf(150)) << i;
        const bool falling = out[i + 1] < out[i];
        const bool wasFalling = out[i] < out[i - 1];
        if (falling != wasFalling)
            ++turns;
    }
    EXPECT_GE(turns, 6); // about 7 passes of 50 frames after the first
    EXPECT_LT(out[160], out[155]); // first pass back
}

TEST_F(DspSamplerTest, TheCrossFadeStaysWithinTheFramesBeforeTheLoop)
{
    // Near the loop end the main read fades out from F while the frames one loop length earlier
    // fade in: a frame before F is unchanged, one inside is a mix of the two.
    struct Case {
        const char* name;
        int start, length, xfade;
        int fadeFrom; // F; -1: no cross-fade
    };
    const Case cases[] = {
        {"bounded by the start", 10, 100, 50, 100},     // B = 10
        {"longer than the loop", 200, 20, 50, 201},     // B = 19
        {"a loop from frame 0 has none", 0, 100, 50, -1},
        {"plain", 300, 100, 40, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSample(1000);
        setLoop(0, BLoop::eLoopUntilEnd, c.start, c.length, 0, c.xfade);
        start();
        const int end = c.start + c.length;
        const std::vector<float> out = render(end);
        if (c.fadeFrom < 0) {
            for (int f = end - 60; f < end; ++f)
                ASSERT_EQ(out[f], valueOf(f)) << f;
            continue;
        }
        EXPECT_EQ(out[c.fadeFrom - 1], valueOf(c.fadeFrom - 1));
        const int f = (c.fadeFrom + end) / 2;
        const float x = static_cast<float>(f - c.fadeFrom) / static_cast<float>(end - c.fadeFrom);
        EXPECT_NEAR(out[f], valueOf(f) * (1.0f - x) + valueOf(f - c.length) * x, 0.01f);
    }
}

TEST_F(DspSamplerTest, APreviewPlaysAtTheSampleRateAndIsReleasedAfterItsLoop)
{
    voice.isPreview = true;
    voice.pitchFactor = 2.0f; // a key would transpose; a preview has none
    setLoop(0, BLoop::eLoopUntilEnd, 100, 50, 1);
    start();
    const std::vector<float> out = render(300);
    EXPECT_FLOAT_EQ(voice.pitchRatio, 1.0f);
    EXPECT_EQ(out[200], valueOf(200));
    EXPECT_EQ(voice.state, BVoice::kFadingOut);
    EXPECT_FLOAT_EQ(voice.fadeMs, 10.0f);
    EXPECT_EQ(voice.activeLoop, BVoice::kNoLoop);
}

TEST_F(DspSamplerTest, LoopModulationMovesTheLoopEveryControlStep)
{
    // Start moved by 0.1 of 1000 frames and the end by 0.05 more: [100, 150) plays as [200, 300).
    setLoop(0, BLoop::eLoopUntilEnd, 100, 50);
    start();
    std::vector<float> startMod(BDsp::kBufferFrames / 32, 0.1f);
    std::vector<float> lengthMod(BDsp::kBufferFrames / 32, 0.05f);
    const bool ok = audioSide([&] {
        return dsp->GetBlockSampler(*data, &voice, startMod.data(), lengthMod.data(), 512, nullptr);
    });
    ASSERT_TRUE(ok);
    const float* out = dsp->voiceBuffers[0][0];
    EXPECT_EQ(out[299], valueOf(299));
    EXPECT_EQ(out[300], valueOf(200));
    EXPECT_EQ(out[399], valueOf(299));
    EXPECT_EQ(out[400], valueOf(200));
}

// Whatever the fetch keeps of a voice between blocks, a change made between two blocks plays from
// the next one: the tune, a pitch buffer (read from the block's first frame on), and loop points
// moved mid-note. The ramp makes every output its own position plus 1, so each step shows the
// ratio in force; the position after the wrap shows the loop end in force.
TEST_F(DspSamplerTest, PitchAndLoopChangesMidNotePlayFromTheNextBlock)
{
    struct Case {
        int channels;
        int block;
    };
    for (const Case& c : {Case{1, 64}, Case{2, 64}, Case{1, 61}, Case{2, 512}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, blocks of " << c.block);
        useSample(4000, c.channels);
        setLoop(0, BLoop::eLoopUntilEnd, 100, 3000);
        voice.pitchFactor = 0.75f;
        start(10);
        auto& pitch = dsp->pitchHandOver[0];
        // Steps between the block's outputs, all near `ratio`, on each channel.
        auto expectSteps = [&](float ratio, const char* what) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const float* o = dsp->voiceBuffers[0][ch];
                const float sign = ch == 0 ? 1.0f : -1.0f;
                for (int k = 1; k < c.block; ++k)
                    ASSERT_NEAR(sign * (o[k] - o[k - 1]), ratio, 2e-3f)
                        << what << ", channel " << ch << ", output " << k;
            }
        };
        render(c.block);
        expectSteps(0.75f, "first block");
        voice.pitchFactor = 1.25f;
        render(c.block);
        expectSteps(1.25f, "changed tune");
        pitch.gainBufferHoldsPitch = true;
        std::fill(dsp->gainBuffers[0], dsp->gainBuffers[0] + BDsp::kBufferFrames, 2.0f);
        render(c.block);
        expectSteps(2.5f, "pitch buffer");
        pitch.gainBufferHoldsPitch = false;
        render(c.block);
        expectSteps(1.25f, "pitch buffer gone");

        // The loop end moved to just ahead of the position: the next block wraps there.
        const int at = voice.playbackPosition.frame;
        const int newEnd = at + 20;
        loops.loops[0].loopLength = newEnd - 100;
        const std::vector<float> out = render(c.block);
        EXPECT_NE(std::adjacent_find(out.begin(), out.end(), std::greater<>()), out.end()) << "no wrap";
        EXPECT_GE(voice.playbackPosition.frame, 100);
        EXPECT_LT(voice.playbackPosition.frame, newEnd);
    }
    dsp->pitchHandOver[0] = {};
}

TEST_F(DspSamplerTest, PadZerosClearsOnlyTheRangeAsked)
{
    struct Case {
        int channels, from, to;
    };
    for (const Case& c : {Case{2, 10, 20}, Case{1, 5, 5}, Case{0, 0, 100}, Case{2, -1, 10}}) {
        for (int ch = 0; ch < 3; ++ch)
            std::fill(dsp->voiceBuffers[0][ch], dsp->voiceBuffers[0][ch] + 64, 1.0f);
        dsp->PadZeros(0, c.channels, c.from, c.to);
        for (int ch = 0; ch < 3; ++ch)
            for (int f = 0; f < 64; ++f) {
                const bool cleared = ch < c.channels && c.from >= 0 && f >= c.from && f < c.to;
                ASSERT_EQ(dsp->voiceBuffers[0][ch][f], cleared ? 0.0f : 1.0f) << ch << "/" << f;
            }
    }
}

} // namespace

// ---- look-ahead of a streamed sample ------------------------------------------------------------

namespace {

using DspLookAheadTest = tessora::test::StreamingEngineTest;

TEST_F(DspLookAheadTest, TheSilentCopyRunsASegmentAheadAndRequestsWhatFollows)
{
    engine->sampleRate = 44100.0f;
    BSample& streamedSample = streamed("ahead.wav", 40, 4);
    ASSERT_GT(streamedSample.maxDFDSegmentBlocks, 0);
    const int lead = streamedSample.maxDFDSegmentBlocks * BPCMCache::kFrames;
    BPCMCacheStorage storage;
    BPCMCache cache;
    storage.AttachTo(cache);
    BVoice voice;
    voice.Reset();
    voice.sample = &streamedSample;
    voice.pcmCache = &cache;
    cache.Reset(engine.get(), &voice);
    auto data = std::make_unique<BProcessData>();
    ASSERT_TRUE(engine->HasRenderMemory(0));

    int requests = 0;
    for (int block = 0; block < 12; ++block) {
        SCOPED_TRACE(block);
        const bool ok = audioSide([&] { return engine->GetBlockSampler(*data, &voice, nullptr, nullptr, 512); });
        settle();
        ASSERT_TRUE(ok);
        ASSERT_TRUE(voice.lookAhead.valid);
        EXPECT_EQ(voice.playbackPosition.frame, (block + 1) * 512);
        EXPECT_GE(voice.lookAhead.position.frame - voice.playbackPosition.frame, lead);
        EXPECT_FALSE(cache.noData);
        EXPECT_EQ(cache.readerSlot, 0);
        const float* out = engine->voiceBuffers[0][0];
        const int first = block * 512;
        EXPECT_FLOAT_EQ(out[0], tessora::test::monoWave16Value(first) / 32768.0f);
        EXPECT_FLOAT_EQ(out[511], tessora::test::monoWave16Value(first + 511) / 32768.0f);
        EXPECT_GE(voice.dfdNumRequests, requests);
        requests = voice.dfdNumRequests;
    }
    EXPECT_GT(requests, 0) << "the copy asked for the segments ahead";
    engine->FreePendingDFDSegments(&voice);
    settle();
}

// A block that has not been streamed in (here: the voice requests nothing, as after a stream
// error) fails the read: the block is silent and the voice stays where it was.
TEST_F(DspLookAheadTest, AnUnstreamedBlockFailsTheReadAndSilencesTheBlock)
{
    BSample& streamedSample = streamed("late.wav", 40, 4);
    BPCMCacheStorage storage;
    BPCMCache cache;
    storage.AttachTo(cache);
    BVoice voice;
    voice.Reset();
    voice.sample = &streamedSample;
    voice.pcmCache = &cache;
    voice.dfdStreamingOff = true;
    cache.Reset(engine.get(), &voice);
    const int far = 30 * BPCMCache::kFrames;
    voice.playbackPosition.Store(far, 0.0f);
    auto data = std::make_unique<BProcessData>();
    std::fill(engine->voiceBuffers[0][0], engine->voiceBuffers[0][0] + 512, 5.0f);
    const bool ok = audioSide([&] { return engine->GetBlockSampler(*data, &voice, nullptr, nullptr, 512); });
    EXPECT_FALSE(ok);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(engine->voiceBuffers[0][0][i], 0.0f) << i;
    EXPECT_EQ(voice.playbackPosition.frame, far);
    BEngine::s_bGetSampleFrameError.store(false);
}

} // namespace
