/*
 * Checks the filter base class by driving a small one-pole low-pass through it and inspecting what
 * the base asked for. A rig owns the channel buffers and hands their pointers to the filter; each
 * run clears the records and processes one block, which the base cuts into ranges and accompanies
 * with coefficient requests. The driver tests read these records, while others compare output
 * samples, cutoff conversions or magnitude responses with values computed independently. Tests
 * that examine a settled or ramping filter first run a block to establish its state, so the order
 * of setter calls and runs matters.
 */
#include "Engine/Filter/BFilterBase_MF.h"

#include "Engine/Voice/BProcessData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// Half of the display grid's reference rate of 44100.27 Hz, to the digits the grid uses.
constexpr double kGridNyquist = 22050.13701546934;

// A one-pole low-pass that records what the driver asks of it. Ranges of 32 frames and more go
// through the four-lane staging unless forceScalar is set.
class RecordingOnePole : public BFilterBase_MF {
public:
    // One ProcessInt call: the frames from first up to but not including first + count, and
    // whether output was to replace or add to the destination.
    struct Range {
        int first, count;
        bool write;
    };
    // The unity cutoff and Q of one SetFilterInt call, before any conversion to coefficients.
    struct Design {
        float cutoff, q;
    };

    // The request is recorded before the DesignChanged test, so a repeated request with equal
    // values still shows up in designs even though the coefficients are not recomputed.
    void SetFilterInt(float c, float q) override {
        designs.push_back({c, q});
        if (!DesignChanged(c, q))
            return;
        // The factor 0.99 must match the one in GetCuttofDisplay2UnityInt. With different factors,
        // a typed frequency would map to a unity value whose design has another cutoff.
        cutoffAngle = UnityToCutoffAngle(c) * 0.99f;
        coef.c1 = std::exp(-2.0f * cutoffAngle);
        // Taking b0 as 1 - c1 gives unity gain at zero frequency, since b0 / (1 - c1) = 1 whatever
        // the cutoff.
        coef.b0 = 1.0f - coef.c1;
    }
    float GetCuttofDisplay2UnityInt(float hz) const override { return PoleCutoffUnity(hz, 0.99f, 1.0f); }
    void Reset() override {
        BFilterBase_MF::Reset();
        // The base class does not know this array, so the filter memory has to be cleared here, or
        // the old output would ring on after a reset.
        for (auto& h : hist)
            h[0] = h[1] = 0.0f;
    }
    // The history is passed as one flat run of floats, two per channel, so 6 channels give a
    // length of 12. Channels beyond numChannelsIn are not looked at.
    bool GetHasSignal() const override { return HistoryHasSignal(&hist[0][0], 2 * numChannelsIn); }
    void GetMagnitudeResponse(double* out, int count) override {
        double num[2] = {coef.b0, coef.b1};
        // The feedback coefficient is stored with the sign it has in the recursion, so den[1] = c1
        // stands for the denominator 1 - c1 z^-1.
        double den[2] = {0.0, coef.c1};
        BFilterBase::GetMagnitudeResponse(num, den, 1, out, count, 1.0f, true, true);
    }

    // Computes y = b0 * x + c1 * y per channel. The last output is kept in hist[c][1], so
    // consecutive ranges of a block continue seamlessly, whichever of the two paths handles each
    // of them. A 100-frame block cut into 32, 32, 32 and 4 frames uses both.
    void ProcessInt(BProcessData& data, int first, int count, bool write) override {
        ranges.push_back({first, count, write});
        int c = 0;
#if defined(__SSE__)
        if (!forceScalar && count >= 32) {
            for (; c < numChannelsIn; c += 4) {
                // The last group may be partial: 6 channels are handled as a group of 4 and a
                // group of 2.
                const int group = std::min(4, numChannelsIn - c);
                CopySrcToAuxBuf_SSE(data, c, group, count, first);
                float y1[4] = {}, x1[4] = {};
                for (int k = 0; k < group; ++k) {
                    x1[k] = hist[c + k][0];
                    y1[k] = hist[c + k][1];
                }
                __m128 vy = _mm_loadu_ps(y1);
                const __m128 b0 = _mm_set1_ps(coef.b0), c1 = _mm_set1_ps(coef.c1);
                for (int n = 0; n < count; ++n) {
                    // The staging buffer is indexed from 0 whatever first is, with one frame in
                    // four adjacent floats. The aligned load needs it to lie on a 16-byte
                    // boundary. The result overwrites the input in place.
                    const __m128 x = _mm_load_ps(data.auxInterleave + 4 * n);
                    vy = _mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(c1, vy));
                    _mm_store_ps(data.auxInterleave + 4 * n, vy);
                }
                _mm_storeu_ps(y1, vy);
                for (int k = 0; k < group; ++k) {
                    hist[c + k][0] = data.auxInterleave[4 * (count - 1) + k];
                    hist[c + k][1] = y1[k];
                }
                (void)x1;
                CopyAuxToDestBuf_SSE(data, c, group, count, first, write);
            }
            return;
        }
#endif
        for (; c < numChannelsIn; ++c) {
            float y = hist[c][1];
            for (int n = first; n < first + count; ++n) {
                const float x = srcBuf[c][n];
                y = coef.b0 * x + coef.c1 * y;
                dstBuf[c][n] = write ? y : dstBuf[c][n] + y;
            }
            hist[c][1] = y;
        }
    }

    // Coefficients used by both processing paths. SetFilterInt sets only b0 and c1, the two that
    // the recursion reads.
    BZCoef1Pole coef;
    float hist[16][2] = {};
    bool forceScalar = false;
    std::vector<Range> ranges;
    std::vector<Design> designs;
};

// Owns a filter with its process data and buffers. The filter keeps working on the vectors'
// storage across runs, so tests may change samples in src and dst but must not resize them.
struct Rig {
    explicit Rig(int channels = 1, int frames = 100, float fs = 44100.0f) : data(std::make_unique<BProcessData>()) {
        // The buffers have the maximum block size rather than the frames of this rig, so a test
        // can look at samples beyond the processed block.
        src.assign(channels, std::vector<float>(EngineConfig::kMaxBlockFrames, 0.0f));
        dst = src;
        filter.Initialize(fs);
        filter.SetNumChannels(channels);
        filter.SetBlockSize(frames);
        for (int c = 0; c < channels; ++c) {
            filter.SetSourceBuffer(src[c].data(), c);
            filter.SetDestBuffer(dst[c].data(), c);
        }
    }
    void run(bool write = true) {
        // Clearing first makes the indices in ranges and designs refer to the latest block alone.
        // Designs requested between two runs, for instance by a reset, are dropped as well.
        filter.ranges.clear();
        filter.designs.clear();
        filter.Process(*data, write);
    }
    RecordingOnePole filter;
    std::unique_ptr<BProcessData> data;
    std::vector<std::vector<float>> src, dst;
};

// The factor g scales the whole range: 43.57 / 0.99 and 36.09 / 0.82 both give about 44.01 Hz for
// unity 0, and unity 1 stands for 22050 Hz times g. The 96 kHz cases show that the top does not
// rise with the sample rate. Unity values of -3 and 7 must behave like 0 and 1.
TEST(BFilterBaseConversions, UnityToHzFollowsTheSeriesLaw) {
    struct Case {
        float fs, u, g, hz, tol;
    } cases[] = {
        {44100.0f, 0.0f, 0.99f, 43.57f, 0.02f},   {44100.0f, 1.0f, 0.99f, 21829.5f, 1.0f},
        {44100.0f, 0.0f, 0.82f, 36.09f, 0.02f},   {44100.0f, 1.0f, 0.82f, 18081.0f, 1.0f},
        {96000.0f, 1.0f, 0.99f, 21829.5f, 1.0f},  {96000.0f, 0.0f, 0.99f, 43.57f, 0.02f},
        {22050.0f, 1.0f, 0.99f, 0.99f * 11025.0f, 0.5f}, // the clamp at half the rate bites
        {44100.0f, -3.0f, 0.99f, 43.57f, 0.02f},  {44100.0f, 7.0f, 0.99f, 21829.5f, 1.0f},
    };
    for (const Case& c : cases) {
        Rig rig(1, 64, c.fs);
        EXPECT_NEAR(rig.filter.UnityToCutoffHz(c.u, c.g, 1.0f), c.hz, c.tol) << "fs " << c.fs << " u " << c.u;
    }
}

// The round trip may be off by a thousandth of the frequency, such as 1 Hz at 1000 Hz. The
// frequencies lie inside the span of 43.57 to 21829.5 Hz, so the unity value must be strictly
// between 0 and 1.
TEST(BFilterBaseConversions, InverseMapsBackWithinTheSearchResolution) {
    for (float fs : {44100.0f, 48000.0f, 96000.0f}) {
        Rig rig(1, 64, fs);
        for (float hz : {50.0f, 200.0f, 1000.0f, 1500.0f, 5000.0f, 15000.0f}) {
            const float u = rig.filter.PoleCutoffUnity(hz, 0.99f, 1.0f);
            ASSERT_GT(u, 0.0f);
            ASSERT_LT(u, 1.0f);
            EXPECT_NEAR(rig.filter.UnityToCutoffHz(u, 0.99f, 1.0f), hz, hz * 1e-3) << fs << " " << hz;
        }
        // Outside the range the search ends at its edges.
        EXPECT_GE(rig.filter.PoleCutoffUnity(30000.0f, 0.99f, 1.0f), 0.999f);
        EXPECT_EQ(rig.filter.PoleCutoffUnity(10.0f, 0.99f, 1.0f), 0.0f);
        EXPECT_EQ(rig.filter.PoleCutoffUnity(0.0f, 0.99f, 1.0f), 0.0f);
        // An estimate that maps back exactly is kept.
        const float exact = rig.filter.UnityToCutoffHz(0.5f, 0.99f, 1.0f);
        EXPECT_EQ(rig.filter.CorrectCutoffRounding(0.5f, exact, 0.99f, 1.0f), 0.5f);
    }
}

// Exact equality is possible because the expected values come from the same PoleCutoffUnity call
// that the filter's own display conversion makes. A comma counts as a decimal point, spaces around
// the letter are ignored, and text without a number acts like 0 Hz.
TEST(BFilterBaseConversions, TypedTextsWithKiloLetter) {
    Rig rig;
    const float at1500 = rig.filter.PoleCutoffUnity(1500.0f, 0.99f, 1.0f);
    const float at0 = rig.filter.PoleCutoffUnity(0.0f, 0.99f, 1.0f);
    struct Case {
        const char* text;
        float expected;
    } cases[] = {{"1.5k", at1500}, {"1,5k", at1500}, {"1.5 k", at1500}, {"1.5k ", at1500}, {"1.5K", at1500},
                 {"1500", at1500}, {"k", at0},       {"abc", at0}};
    for (const Case& c : cases)
        EXPECT_EQ(rig.filter.GetCuttofDisplay2Unity(c.text), c.expected) << c.text;
}

TEST(BFilterBaseDriver, SettledUnmodulatedBlockIsOneRangeWithoutDesign) {
    Rig rig;
    rig.filter.SetCutoffUnity(0.4f);
    // The first run takes in the new cutoff. The second one is examined, because a settled block
    // should then need no design and no cuts.
    rig.run();
    rig.run();
    ASSERT_EQ(rig.filter.ranges.size(), 1u);
    EXPECT_EQ(rig.filter.ranges[0].first, 0);
    EXPECT_EQ(rig.filter.ranges[0].count, 100);
    EXPECT_TRUE(rig.filter.designs.empty());
    EXPECT_FALSE(rig.filter.IsSmoothing());
}

// Steps are 32 frames long and do not restart with the block. After 100 frames, 4 of the last step
// are used, so the next block begins with the remaining 28; that block ends 8 frames into a step,
// which leaves 24 for the third.
TEST(BFilterBaseDriver, ModulatedBlocksCutAtStepsCountedAcrossBlocks) {
    Rig rig;
    // All entries are equal, so the cutoff target stays at 0.4 and the cuts come from the
    // modulation being connected, not from a changing value.
    std::vector<float> mod(32, 0.4f);
    rig.filter.SetCutoffUnity(0.4f);
    rig.filter.SetModDataCutoff(mod.data());
    const std::vector<std::pair<int, int>> expected[] = {
        {{0, 32}, {32, 32}, {64, 32}, {96, 4}},  // countdown 0 after Reset: a step boundary first
        {{0, 28}, {28, 32}, {60, 32}, {92, 8}},  // the 28 frames left of the last step
        {{0, 24}, {24, 32}, {56, 32}, {88, 12}},
    };
    for (const auto& block : expected) {
        rig.run();
        ASSERT_EQ(rig.filter.ranges.size(), block.size());
        for (std::size_t k = 0; k < block.size(); ++k) {
            EXPECT_EQ(rig.filter.ranges[k].first, block[k].first);
            EXPECT_EQ(rig.filter.ranges[k].count, block[k].second);
        }
    }
    // Marked constant, the settled filter goes back to one range.
    rig.filter.SetModDataConstCutoff(true);
    rig.filter.SetModDataConstQ(true);
    rig.run();
    EXPECT_EQ(rig.filter.ranges.size(), 1u);
}

// With Q at 0 the cutoff moves by up to 0.25 per step, so 0.2 goes to 0.45, 0.7 and then 0.8,
// where it is capped. With Q at 1 the limit is 1/35, which gives about 0.2286, 0.2571 and 0.2857.
TEST(BFilterBaseDriver, CutoffStepDependsOnQ) {
    struct Case {
        float q, step;
    } cases[] = {{0.0f, 0.25f}, {1.0f, 1.0f / 35.0f}};
    for (const Case& c : cases) {
        Rig rig;
        rig.filter.SetCutoffUnity(0.2f);
        rig.filter.SetQUnity(c.q);
        rig.run();
        rig.filter.SetCutoffUnity(0.8f);
        rig.run();
        ASSERT_GE(rig.filter.designs.size(), 3u);
        EXPECT_NEAR(rig.filter.designs[0].cutoff, 0.2f + c.step, 1e-6f);
        EXPECT_NEAR(rig.filter.designs[1].cutoff, std::min(0.8f, 0.2f + 2 * c.step), 1e-6f);
        EXPECT_NEAR(rig.filter.designs[2].cutoff, std::min(0.8f, 0.2f + 3 * c.step), 1e-6f);
        EXPECT_TRUE(rig.filter.IsSmoothing());
        // The slow case needs 0.6 * 35 = 21 steps, several of which fit in a block, so 30 blocks
        // leave ample room to settle.
        for (int b = 0; b < 30; ++b)
            rig.run();
        EXPECT_FALSE(rig.filter.IsSmoothing());
        EXPECT_EQ(rig.filter.ranges.size(), 1u);
        EXPECT_FLOAT_EQ(rig.filter.GetSmoothCutoffUnity(), 0.8f);
    }
}

// Without the reset, the jump from 0.1 to 0.9 would be ramped. After it, the very first design
// must already carry both final values.
TEST(BFilterBaseDriver, ResetAppliesAllParametersAtOnce) {
    Rig rig;
    rig.filter.SetCutoffUnity(0.1f);
    rig.run();
    rig.filter.SetCutoffUnity(0.9f);
    rig.filter.SetQUnity(0.6f);
    rig.filter.Reset();
    rig.run();
    ASSERT_FALSE(rig.filter.designs.empty());
    EXPECT_FLOAT_EQ(rig.filter.designs[0].cutoff, 0.9f);
    EXPECT_FLOAT_EQ(rig.filter.designs[0].q, 0.6f);
    EXPECT_FALSE(rig.filter.IsSmoothing());
    EXPECT_EQ(rig.filter.ranges.size(), 1u);
}

TEST(BFilterBaseDriver, ResetWithModulationStartsFromTheBuffer) {
    Rig rig;
    std::vector<float> mod(32, 0.3f);
    rig.filter.SetCutoffUnity(0.9f);
    rig.filter.SetQUnity(0.5f);
    rig.filter.SetModDataCutoff(mod.data());
    rig.filter.Reset();
    rig.run();
    ASSERT_FALSE(rig.filter.designs.empty());
    EXPECT_FLOAT_EQ(rig.filter.designs[0].cutoff, 0.3f);
    EXPECT_FLOAT_EQ(rig.filter.designs[0].q, 0.5f);
    EXPECT_FLOAT_EQ(rig.filter.GetCurCutoffUnity(), 0.3f); // the first boundary took the buffer value
    EXPECT_EQ(rig.filter.ranges[0].first, 0);
    EXPECT_EQ(rig.filter.ranges[0].count, 32);
}

// The jump of 0.5 is twice the step limit of 0.25, so it takes two designs, at 0.45 and 0.7.
TEST(BFilterBaseDriver, ModulationJumpIsReachedByStepsOfTheQLimit) {
    Rig rig;
    std::vector<float> mod(32, 0.2f);
    rig.filter.SetModDataCutoff(mod.data());
    rig.run();
    std::fill(mod.begin(), mod.end(), 0.7f);
    rig.run();
    // Designs of this block: after each range; the boundaries come after 28, 60 and 92 frames.
    ASSERT_GE(rig.filter.designs.size(), 2u);
    EXPECT_NEAR(rig.filter.designs[0].cutoff, 0.45f, 1e-6f);
    EXPECT_NEAR(rig.filter.designs[1].cutoff, 0.7f, 1e-6f);
    std::fill(mod.begin(), mod.end(), 0.9f); // a change of 0.2 is taken at once
    rig.run();
    EXPECT_NEAR(rig.filter.designs[0].cutoff, 0.9f, 1e-6f);
}

TEST(BFilterBaseDriver, TemplateCutoffIsFollowedOverPointThreeSeconds) {
    Rig voice, tmpl;
    voice.filter.SetCutoffUnity(0.2f);
    tmpl.filter.SetCutoffUnity(0.2f);
    voice.filter.CopyCoefficients(&tmpl.filter);
    voice.run();
    tmpl.filter.SetCutoffUnity(0.5f);
    voice.filter.CopyCoefficients(&tmpl.filter);
    // The copied target is visible at once, while the smoothed cutoff read in the loop below still
    // has to travel there.
    EXPECT_FLOAT_EQ(voice.filter.GetCurCutoffUnity(), 0.5f);
    int frames = 0;
    // A ramp nears its end in float steps, hence the small margin. The frame limit stops the loop
    // after one second if the target is not reached.
    while (voice.filter.GetSmoothCutoffUnity() < 0.5f - 1e-4f && frames < 44100) {
        voice.run();
        frames += 100;
    }
    // 32 / (0.3 fs) per pass; the short range at each block end is a pass of its own, so 100-frame
    // blocks arrive a little before 0.09 s.
    const double seconds = frames / 44100.0;
    EXPECT_GT(seconds, 0.06);
    EXPECT_LT(seconds, 0.1);
}

TEST(BFilterBaseDriver, WriteFlagWritesOrAdds) {
    for (bool modulated : {false, true}) {
        Rig a, b;
        std::vector<float> mod(32, 0.5f);
        for (Rig* r : {&a, &b}) {
            r->filter.SetCutoffUnity(0.5f);
            if (modulated)
                r->filter.SetModDataCutoff(mod.data());
            for (int n = 0; n < 100; ++n)
                r->src[0][n] = std::sin(0.1f * n);
        }
        // Starting from 1.0 tells adding from replacing: b must end up at 1.0 plus whatever a
        // wrote.
        std::fill(b.dst[0].begin(), b.dst[0].end(), 1.0f);
        a.run(true);
        b.run(false);
        for (const auto& r : b.filter.ranges)
            EXPECT_FALSE(r.write);
        for (int n = 0; n < 100; ++n)
            ASSERT_NEAR(b.dst[0][n], 1.0f + a.dst[0][n], 1e-6f) << n;
        // Guards against an empty success, since the comparison above would also hold if the
        // filter produced only silence.
        EXPECT_NE(a.dst[0][50], 0.0f);
    }
}

TEST(BFilterBaseStaging, FourLanePathEqualsScalarPath) {
    // The counts cover a partial group, a full group, and a full group followed by a partial one.
    for (int channels : {1, 3, 4, 6}) {
        Rig simd(channels, 100), scalar(channels, 100);
        scalar.filter.forceScalar = true;
        for (Rig* r : {&simd, &scalar}) {
            r->filter.SetCutoffUnity(0.3f);
            for (int c = 0; c < channels; ++c)
                for (int n = 0; n < 100; ++n)
                    r->src[c][n] = std::sin(0.05f * (c + 1) * n);
            r->run();
            r->run();
        }
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < 100; ++n)
                ASSERT_NEAR(simd.dst[c][n], scalar.dst[c][n], 1e-6f) << channels << " " << c << " " << n;
    }
}

// The buffer is prefilled with 9 and the fourth channel's source holds 4, so a 0 in lane three
// proves that it was cleared rather than left over or loaded.
TEST(BFilterBaseStaging, ThreeChannelGroupLeavesLaneThreeAndFourthChannelAlone) {
    Rig rig(4, 40);
    for (int c = 0; c < 4; ++c)
        for (int n = 0; n < 40; ++n)
            rig.src[c][n] = 1.0f + c;
    std::fill(rig.data->auxInterleave, rig.data->auxInterleave + 4 * 40, 9.0f);
    rig.filter.CopySrcToAuxBuf_SSE(*rig.data, 0, 3, 32, 8);
    for (int n = 0; n < 32; ++n) {
        EXPECT_EQ(rig.data->auxInterleave[4 * n + 1], 2.0f);
        EXPECT_EQ(rig.data->auxInterleave[4 * n + 3], 0.0f);
    }
    std::fill(rig.dst[3].begin(), rig.dst[3].end(), 5.0f);
    std::fill(rig.dst[0].begin(), rig.dst[0].end(), 1.0f);
    rig.filter.CopyAuxToDestBuf_SSE(*rig.data, 0, 3, 32, 8, false);
    // The range covers frames 8 to 39. Channel 0 adds its source value 1 to the 1 already there,
    // giving 2 inside, while frames 7 and 40 on either side keep 1.
    EXPECT_EQ(rig.dst[0][7], 1.0f);
    EXPECT_EQ(rig.dst[0][8], 2.0f);
    EXPECT_EQ(rig.dst[0][40], 1.0f);
    for (float v : rig.dst[3])
        EXPECT_EQ(v, 5.0f);
}

TEST(BFilterBaseResponse, OnePoleMatchesItsTransferFunction) {
    Rig rig;
    rig.filter.SetCutoffUnity(0.5f);
    rig.run();
    constexpr int kCount = 64;
    double out[kCount];
    rig.filter.GetMagnitudeResponse(out, kCount);
    const double b0 = rig.filter.coef.b0, c1 = rig.filter.coef.c1;
    for (int i = 0; i < kCount; ++i) {
        // The grid spans ten octaves in equal ratios, starting at 2^4.4285, about 21.53 Hz. Index
        // kCount would land at about 22050 Hz, just past the last point.
        const double f = std::pow(2.0, 10.0 * i / kCount + 4.4285);
        const double w = M_PI * f / kGridNyquist;
        const double expected = b0 / std::abs(1.0 - c1 * std::polar(1.0, -w));
        EXPECT_NEAR(out[i], expected, 1e-9 * expected) << i;
    }
    // write false adds, and the gain scales.
    double num[2] = {b0, 0.0}, den[2] = {0.0, c1};
    BFilterBase::GetMagnitudeResponse(num, den, 1, out, kCount, 2.0f, false, true);
    // The first call wrote the response with gain 1 and this one adds it with gain 2, so the first
    // grid point holds three times the plain magnitude.
    EXPECT_NEAR(out[0], 3.0 * b0 / std::abs(1.0 - c1 * std::polar(1.0, -M_PI * std::pow(2.0, 4.4285) / kGridNyquist)),
                1e-6);
}

TEST(BFilterBaseResponse, ConvolutedCascadeEqualsProductOfSections) {
    BZCoef2Pole<float> s[3] = {{0.3f, -0.2f, 1.1f, -0.5f, 0.7f}, {-0.4f, 0.1f, 0.6f, -0.3f, 0.9f},
                               {0.2f, 0.2f, -0.1f, -0.2f, 0.5f}};
    for (int order : {4, 6}) {
        // Seven entries hold the powers 0 to 6 of the largest order. Order 4 uses just the first
        // two sections.
        double num[7] = {}, den[7] = {};
        BFilterBase::ConvoluteCoefs<float>(s, order, num, den);
        // The denominator keeps the feedback sign, so its leading 1 is stored as -1, followed by
        // positive feedback terms.
        EXPECT_EQ(den[0], -1.0);
        constexpr int kCount = 32;
        double out[kCount];
        BFilterBase::GetMagnitudeResponse(num, den, order, out, kCount, 1.0f, true, true);
        for (int i = 0; i < kCount; ++i) {
            const double w = M_PI * std::pow(2.0, 10.0 * i / kCount + 4.4285) / kGridNyquist;
            const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
            std::complex<double> h = 1.0;
            for (int k = 0; k < order / 2; ++k)
                h *= (double(s[k].b0) + double(s[k].b1) * z1 + double(s[k].b2) * z2) /
                     (1.0 - double(s[k].c1) * z1 - double(s[k].c2) * z2);
            EXPECT_NEAR(out[i], std::abs(h), 1e-9 * std::abs(h)) << order << " " << i;
        }
    }
}

// The threshold 2^-20 is exclusive and applies to the magnitude: exactly t or -t counts as
// silence, while the next float above t and -2t count as signal.
TEST(BFilterBaseSignal, HistoryCountsAboveTwoToMinusTwenty) {
    const float t = std::ldexp(1.0f, -20);
    struct Case {
        float v;
        bool signal;
    } cases[] = {{0.0f, false}, {t, false}, {-t, false}, {std::nextafter(t, 1.0f), true}, {-2.0f * t, true}};
    for (const Case& c : cases) {
        Rig rig;
        rig.filter.hist[0][1] = c.v;
        EXPECT_EQ(rig.filter.GetHasSignal(), c.signal) << c.v;
    }
    Rig rig;
    std::fill(rig.src[0].begin(), rig.src[0].end(), 1.0f);
    rig.filter.SetCutoffUnity(0.5f);
    rig.run();
    EXPECT_TRUE(rig.filter.GetHasSignal());
    rig.filter.Reset();
    EXPECT_FALSE(rig.filter.GetHasSignal());
}

} // namespace
