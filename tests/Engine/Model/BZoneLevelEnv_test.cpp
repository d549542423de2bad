/*
 * Tests a zone's level envelope: installing breakpoints, computing the level at a position, and
 * reading and writing it as a chunk. SetEnv copies a list, limits its length and pushes
 * breakpoints apart; RenderValue then works on that installed list, with or without a cache. The
 * chunk tests write an envelope and read it back, then feed hand-built chunks with bad counts,
 * slots and versions. A refused chunk must leave the envelope as it was, so those checks compare
 * against the values installed at the start of the test.
 */
#include "Engine/Model/BZoneLevelEnv.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../MultiTestPool.h"
#include "../SerTestSupport.h"

namespace {

class ZoneLevelEnvTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    std::vector<std::int32_t> positions() const {
        std::vector<std::int32_t> out;
        for (int i = 0; i < env.GetNumSegments(); ++i)
            out.push_back(env.GetSegments()[i].position);
        return out;
    }
    // SetEnv changes positions that lie too close together, so tests that need exact positions use
    // gaps of at least 32 frames.
    void install(std::vector<BZoneLevelEnvSegment> segs) {
        ASSERT_TRUE(env.SetEnv(segs.data(), static_cast<int>(segs.size())));
    }

    BZoneLevelEnv env;
};

TEST_F(ZoneLevelEnvTest, InstalledSegmentsStayAtLeast32FramesApart) {
    struct Case {
        std::vector<std::int32_t> given, installed;
    };
    // Each point is compared with its predecessor after that one was moved. In the second row 10
    // becomes 32, so 40 is below the new minimum of 64 and moves as well. Descending input is
    // pushed up in the same way: 500, 532, 564. The last row ends 7 below the largest 32-bit
    // value, where adding another 32 would overflow.
    const Case cases[] = {
        {{0, 10, 100}, {0, 32, 100}},
        {{0, 10, 40}, {0, 32, 64}},
        {{500, 100, 0}, {500, 532, 564}},
        {{0, 2147483640}, {0, 2147483640}},
    };
    for (const Case& c : cases) {
        std::vector<BZoneLevelEnvSegment> segs;
        for (auto p : c.given)
            segs.push_back({p, 1.0f, 0.0f});
        // Set to a valid index first, so that the -1 below shows that installing a list clears the
        // release segment.
        env.releaseSegment = 1;
        install(segs);
        EXPECT_EQ(positions(), c.installed);
        EXPECT_EQ(env.releaseSegment, -1);
    }
}

TEST_F(ZoneLevelEnvTest, ListsAreBoundedAndMayComeFromTheEnvelopeItself) {
    // The points are exactly 32 frames apart, so none is moved and the cap on the count is the
    // sole change. The largest position, 39999 * 32 = 1279968, fits easily into 32 bits.
    std::vector<BZoneLevelEnvSegment> many(40000);
    for (int i = 0; i < 40000; ++i)
        many[static_cast<std::size_t>(i)] = {i * 32, 1.0f, 0.0f};
    install(many);
    EXPECT_EQ(env.GetNumSegments(), 32000);

    // A negative count acts as an empty list: the call succeeds, and the previous 32000 segments
    // are gone.
    EXPECT_TRUE(env.SetEnv(many.data(), -5));
    EXPECT_EQ(env.GetNumSegments(), 0);
    EXPECT_EQ(env.GetSegments(), nullptr);

    // Cutting a range hands part of the envelope's own list back in: the copy must be taken
    // before the old array is returned to the pool.
    install({{0, 0.1f, 0.f}, {100, 0.2f, 0.f}, {200, 0.3f, 0.f}, {300, 0.4f, 0.f}});
    ASSERT_TRUE(env.SetEnv(env.GetSegments() + 1, 2));
    ASSERT_EQ(positions(), (std::vector<std::int32_t>{100, 200}));
    EXPECT_FLOAT_EQ(env.GetSegments()[0].level, 0.2f);
    EXPECT_FLOAT_EQ(env.GetSegments()[1].level, 0.3f);
}

TEST_F(ZoneLevelEnvTest, ValueOutsideTheBreakpointsAndOnStraightSegments) {
    EXPECT_EQ(env.RenderValue(10.0, nullptr), 0.0f) << "no segments";
    // A curve of 0.0005 is small enough to give the straight-line result. Position 150 is a
    // quarter of the way from 100 to 300, so the level is 0.2 + 0.25 * 0.8 = 0.4; position 250
    // gives 0.2 + 0.75 * 0.8 = 0.8.
    for (float curve : {0.0f, 0.0005f}) {
        install({{100, 0.2f, curve}, {300, 1.0f, 0.0f}});
        // Before the first breakpoint the value is 0 and not the first level of 0.2, so the
        // envelope jumps at position 100.
        EXPECT_EQ(env.RenderValue(99.9, nullptr), 0.0f) << "before the envelope";
        EXPECT_FLOAT_EQ(env.RenderValue(100.0, nullptr), 0.2f);
        EXPECT_NEAR(env.RenderValue(150.0, nullptr), 0.4f, 1e-5f) << "curve " << curve;
        EXPECT_NEAR(env.RenderValue(250.0, nullptr), 0.8f, 1e-5f) << "curve " << curve;
        EXPECT_FLOAT_EQ(env.RenderValue(300.0, nullptr), 1.0f) << "the last level from the last segment on";
        EXPECT_FLOAT_EQ(env.RenderValue(1e9, nullptr), 1.0f);
    }
}

TEST_F(ZoneLevelEnvTest, CurvedSegmentsBendAndFallingMirrorsRising) {
    install({{0, 0.0f, 0.1f}, {1000, 1.0f, 0.1f}, {2000, 0.0f, 0.0f}});
    EXPECT_NEAR(env.RenderValue(500.0, nullptr), 0.31f, 0.005f);
    // The falling segment is read backwards from its end: t = 0.25 compares position 250 with
    // position 1750. With the same curve both must give the same level.
    for (double t : {0.1, 0.25, 0.5, 0.8}) {
        const float rising = env.RenderValue(1000.0 * t, nullptr);
        const float falling = env.RenderValue(1000.0 + 1000.0 * (1.0 - t), nullptr);
        EXPECT_NEAR(rising, falling, 1e-5f) << "t " << t;
        EXPECT_LT(rising, static_cast<float>(t)) << "a positive curve bends towards the end";
    }
    install({{0, 0.0f, -0.1f}, {1000, 1.0f, 0.0f}});
    EXPECT_GT(env.RenderValue(500.0, nullptr), 0.5f) << "a negative curve bends towards the start";
    // A curve this large could overflow an exponential. A NaN would fail both comparisons below,
    // so they check for more than the range.
    install({{0, 0.0f, 1e6f}, {1000, 1.0f, 0.0f}});
    const float steep = env.RenderValue(500.0, nullptr);
    EXPECT_GE(steep, 0.0f);
    EXPECT_LE(steep, 1.0f) << "extreme curves stay inside the segment's range";
}

// One cache serves the whole run, across segments with curves 0.1, 0.3, 0.3 and -0.2. It therefore
// has to notice a changed curve, and the exact comparison demands the very same float as without a
// cache. The run goes on to 4110, past the last breakpoint at 4000.
TEST_F(ZoneLevelEnvTest, CacheFollowsChangingCurvature) {
    install({{0, 0.0f, 0.1f}, {1000, 1.0f, 0.3f}, {2000, 0.0f, 0.3f}, {3000, 1.0f, -0.2f}, {4000, 0.5f, 0.f}});
    BCurveRenderCache cache;
    for (double x = 0.0; x < 4200.0; x += 137.0)
        EXPECT_EQ(env.RenderValue(x, &cache), env.RenderValue(x, nullptr)) << "x " << x;
}

// A level-envelope chunk built field by field, as a damaged or hostile file could hold it.
std::vector<unsigned char> envChunk(bool present, std::int16_t extModIdx, std::int16_t count, int segmentsWritten,
                                    const char* target = "pan", std::uint16_t version = BZoneLevelEnv::kStructVersion) {
    tessora::test::SerWriter w;
    OV::GP::Stream& s = w.stream;
    w.context.createChunk(s, BZoneLevelEnv::kChunkId);
    // This boolean and the 16-bit version are the three framing bytes that stand between the chunk
    // header and the body.
    s.writeBoolean(false);
    s.writeU16(version);
    s.writeBoolean(present);
    if (present) {
        s.writeS16(extModIdx);
        s.writeS32(10);
        s.writeS32(20);
        s.writeBoolean(true);
        s.writeBoolean(false);
        s.writeString(target);
        s.writeS8(3);
        s.writeS16(count);
        // The number of segments written is separate from the count in the header, so a chunk can
        // promise 1000 segments and hold two.
        for (int i = 0; i < segmentsWritten; ++i) {
            s.writeS32(i * 100);
            s.writeF32(0.5f);
            s.writeF32(0.0f);
        }
    }
    w.context.completeChunk(s, BZoneLevelEnv::kChunkId);
    return w.bytes();
}

void readInto(std::vector<unsigned char>& bytes, BZoneLevelEnv& env) {
    tessora::test::SerReader r(bytes);
    SER::CHUNKED::Read(r.stream, env, r.context);
}

TEST_F(ZoneLevelEnvTest, ChunkRoundTripsAndRefusesBadSlotsAndCounts) {
    install({{0, 0.0f, 0.2f}, {100, 1.0f, 0.0f}, {400, 0.5f, 0.0f}});
    env.SetExtModIdx(4);
    env.loopActive = true;
    env.loopStart = 50;
    env.loopLength = 300;
    env.targetIdx = 2;
    env.target = 11;
    env.speedLock = false;
    {
        tessora::test::SerWriter w;
        SER::CHUNKED::Write(w.stream, env, w.context);
        std::vector<unsigned char> bytes = w.bytes();
        BZoneLevelEnv back;
        readInto(bytes, back);
        ASSERT_EQ(back.GetNumSegments(), 3);
        EXPECT_EQ(back.GetSegments()[2].position, 400);
        EXPECT_FLOAT_EQ(back.GetSegments()[0].curve, 0.2f);
        EXPECT_EQ(back.GetExtModIdx(), 4);
        EXPECT_TRUE(back.loopActive);
        EXPECT_FALSE(back.speedLock);
        EXPECT_EQ(back.loopStart, 50);
        EXPECT_EQ(back.loopLength, 300);
        EXPECT_EQ(back.target, 11);
        EXPECT_EQ(back.targetIdx, 2);
    }
    // Not bound to a slot: a single false byte after the framing, whatever the breakpoints.
    {
        env.SetExtModIdx(-1);
        tessora::test::SerWriter w;
        SER::CHUNKED::Write(w.stream, env, w.context);
        // Six bytes of chunk header, three of framing and the one false byte make ten, although
        // three breakpoints are installed.
        EXPECT_EQ(w.bytes().size(), 6u + 3u + 1u);
        // Puts the slot back, because the refused chunks below must leave it at 4.
        env.SetExtModIdx(4);
    }

    struct Case {
        const char* name;
        std::int16_t extModIdx, count;
        int written;
    };
    // Slot 31 is accepted further down, so 32 is the first one too high. -1 stands for an unbound
    // envelope, which makes -2 the first one too low.
    const Case refused[] = {
        {"negative count", 0, -1, 0},
        {"count beyond the data", 0, 1000, 2},
        {"external modulator 32", 32, 2, 2},
        {"external modulator -2", -2, 2, 2},
    };
    for (const Case& c : refused) {
        auto bytes = envChunk(true, c.extModIdx, c.count, c.written);
        EXPECT_THROW(readInto(bytes, env), SER::BSerError) << c.name;
        // Nothing changes before the data is known to be sound.
        EXPECT_EQ(env.GetNumSegments(), 3) << c.name;
        EXPECT_EQ(env.GetExtModIdx(), 4) << c.name;
    }
    // Version 2 is above the one this reader knows and version 0 below it, and the two raise
    // different exception types.
    auto newer = envChunk(true, 0, 2, 2, "pan", 2);
    EXPECT_THROW(readInto(newer, env), SER::BFutureVersion);
    auto older = envChunk(true, 0, 2, 2, "pan", 0);
    EXPECT_THROW(readInto(older, env), SER::BUnknownVersion);

    // An absent body leaves the envelope as it is.
    auto absent = envChunk(false, 0, 0, 0);
    readInto(absent, env);
    EXPECT_EQ(env.GetNumSegments(), 3);
    EXPECT_EQ(env.GetExtModIdx(), 4);

    // The target is stored by name and turned into a number on reading: "filterCutoff" becomes 27.
    // The loop start of 10 and the target index of 3 are the fixed values envChunk writes.
    auto fine = envChunk(true, 31, 2, 2, "filterCutoff");
    readInto(fine, env);
    EXPECT_EQ(env.GetNumSegments(), 2);
    EXPECT_EQ(env.GetExtModIdx(), 31);
    EXPECT_EQ(env.target, 27);
    EXPECT_EQ(env.targetIdx, 3);
    EXPECT_EQ(env.loopStart, 10);
    // An unknown target name is no error: the chunk is read and the target becomes 0.
    auto unknownTarget = envChunk(true, 1, 2, 2, "no such target");
    readInto(unknownTarget, env);
    EXPECT_EQ(env.target, 0);
}

} // namespace
