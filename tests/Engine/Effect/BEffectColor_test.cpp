// The saturation, lo-fi and stereo modeller measured at their outputs, rendered under the
// real-time guard.

#include "Engine/Effect/BEffectDist.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectShaper.h"
#include "Engine/Effect/BEffectStereo.h"
#include "Engine/Voice/BProcessData.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Two control steps of 32 frames each, so a single block in the modulated tests crosses from one
// step to the next.
constexpr int kFrames = 64;

// Renders one block of `in` (one vector per input channel) in place through `fx`.
template <class Fx>
std::vector<std::vector<float>> render(Fx& fx, std::vector<std::vector<float>> io, int outChannels,
                                       BProcessData& data)
{
    // Takes the block length from the first channel, so `io` needs at least one channel and they
    // must all have the same length.
    const int frames = static_cast<int>(io[0].size());
    fx.SetBlockSize(frames);
    fx.SetNumChannelsIn(static_cast<int>(io.size()));
    fx.SetNumChannelsOut(outChannels);
    // Grows to the output count but does not shrink below the input count: one input and two
    // outputs give two buffers, the second silent, and two inputs with one output stay at two.
    // This comes before the loop that hands out the buffer pointers, so each channel has memory
    // behind it.
    io.resize(static_cast<std::size_t>(outChannels < static_cast<int>(io.size()) ? io.size() : outChannels),
              std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    for (int c = 0; c < static_cast<int>(io.size()); ++c) {
        fx.SetSourceBuffer(io[c].data(), c);
        fx.SetDestBuffer(io[c].data(), c);
    }
    {
        // The guard covers Process alone. The vectors above are allocated before it starts, and
        // its scope closes before the result is returned.
        platform::RealtimeScope realtime;
        fx.Process(data, true);
    }
    return io;
}

std::vector<float> constant(float v, int frames = kFrames) { return std::vector<float>(frames, v); }

} // namespace

TEST(BEffectShaper, ClassicCurveAtTheOutput)
{
    // With o = 8 the rows follow q = 4 * in and out = q * (2 - q): 0.1 gives 0.4 * 1.6 = 0.64.
    // With o = 0 they follow (H * x + x^3) / (1 + H). In the last row the soft clip of 0.5 is 0.5
    // * 1.5 = 0.75, averaged with the dry 0.5 to 0.625.
    struct Case {
        float shape, in, out;
    } const cases[] = {
        {-1.0f, 0.5f, (0.05f + 0.125f) / 1.1f}, // o = 0, H = 0.1
        {1.0f, 0.25f, 1.0f},                    // o = 8: q = 1
        {1.0f, 0.1f, 0.64f},                    // q = 0.4
        {1.0f, -0.1f, -0.64f},
        {0.0f, 0.3f, 0.3f}, // neutral: passes
        {0.125f, 0.5f, 0.75f * 0.5f + 0.5f * 0.5f}, // o = 4.5: half soft clip, half dry
    };
    auto data = std::make_unique<BProcessData>();
    for (const Case& k : cases) {
        auto fx = std::make_unique<BEffectShaper>();
        fx->Initialize(44100.0f);
        fx->mode = 0;
        // The field holds half the shape, so o = 4 + 8 * shapeCoef: shape 0.125 is stored as
        // 0.0625 and gives 4.5.
        fx->shapeCoef = k.shape / 2.0f;
        fx->neutral = std::fabs(k.shape) <= 0.0001f;
        fx->Reset();
        const auto out = render(*fx, {constant(k.in), constant(-k.in)}, 2, *data);
        EXPECT_NEAR(out[0][kFrames - 1], k.out, 1e-6f) << k.shape << " " << k.in;
        EXPECT_NEAR(out[1][kFrames - 1], -k.out, 1e-6f) << "odd curve";
    }
}

TEST(BEffectLoFi, QuantisesTowardsZero)
{
    // The product with the level count loses its fraction: 0.3 * 256 = 76.8 becomes 76, and -76.8
    // becomes -76, not -77 as rounding down would give. With two levels, -0.4 * 2 = -0.8 ends at
    // 0.
    struct Case {
        float levels, in, out;
    } const cases[] = {{256.0f, 0.3f, 76.0f / 256.0f}, {256.0f, -0.3f, -76.0f / 256.0f}, {2.0f, 0.7f, 0.5f},
                       {2.0f, -0.4f, 0.0f}};
    auto data = std::make_unique<BProcessData>();
    for (const Case& k : cases) {
        auto fx = std::make_unique<BEffectLoFi>();
        fx->Initialize(44100.0f);
        fx->Reset();
        fx->bitReduction = true;
        fx->levels = k.levels;
        // The reciprocal is a field of its own and has to be changed together with `levels`.
        fx->levelsInv = 1.0f / k.levels;
        const auto out = render(*fx, {constant(k.in)}, 1, *data);
        EXPECT_FLOAT_EQ(out[0][5], k.out) << k.levels << " " << k.in;
    }
}

TEST(BEffectLoFi, HoldsEverySampledValueForTheHoldLength)
{
    auto data = std::make_unique<BProcessData>();
    auto fx = std::make_unique<BEffectLoFi>();
    fx->Initialize(44100.0f);
    fx->Reset();
    fx->rateReduction = true;
    fx->holdStep = 882.0f; // rate value 0: 44100 / 50
    // A counter that starts at the full step makes frame 0 a sampling frame, so the first output
    // is the ramp's 1 and not an older held value.
    fx->holdCounter = 882.0f;
    // A ramp 1, 2, 3, ... over two blocks.
    std::vector<float> got;
    // Each input value is its frame index plus one, so an output value names the frame it was
    // sampled at. The second hold runs from frame 883 to 1765 and crosses the block boundary at
    // 1024, so the held value and the counter must survive from one Process call to the next.
    for (int b = 0; b < 2; ++b) {
        std::vector<float> in(1024);
        for (int f = 0; f < 1024; ++f)
            in[f] = static_cast<float>(b * 1024 + f + 1);
        const auto out = render(*fx, {in}, 1, *data);
        got.insert(got.end(), out[0].begin(), out[0].end());
    }
    EXPECT_EQ(got[0], 1.0f);
    // A value lasts one frame longer than the step: frames 0 to 882 are 883 frames.
    EXPECT_EQ(got[882], 1.0f);
    EXPECT_EQ(got[883], 884.0f) << "frame 883 is sampled";
    EXPECT_EQ(got[1765], 884.0f);
    EXPECT_EQ(got[1766], 1767.0f);
}

TEST(BEffectLoFi, NoiseFromSilenceKeepsSignalAndDiffersPerReset)
{
    auto data = std::make_unique<BProcessData>();
    auto noiseOf = [&](BEffectLoFi& fx, bool seeded) {
        fx.Initialize(44100.0f);
        fx.Reset();
        // The seed has to follow Reset, which starts a new sequence of its own each time, as the
        // last check of this test shows. Set earlier, it would be lost.
        if (seeded)
            fx.SetNoiseSeed(12345u);
        fx.noiseLevel = 1.0f;
        fx.noiseCoef = 1.0f - 0.9f * 0.2f;
        return render(fx, {constant(0.0f, 256)}, 1, *data)[0];
    };
    auto a = std::make_unique<BEffectLoFi>();
    auto b = std::make_unique<BEffectLoFi>();
    const auto na = noiseOf(*a, true);
    const auto nb = noiseOf(*b, true);
    EXPECT_EQ(na, nb) << "one seed, one sequence";
    double energy = 0.0;
    for (float v : na) {
        EXPECT_LE(std::fabs(v), 0.075f + 1e-6f);
        energy += static_cast<double>(v) * v;
    }
    EXPECT_GT(energy, 0.0);
    // The input was silent, so the flag can only come from the noise the effect adds.
    EXPECT_TRUE(a->GetHasSignal());
    const auto nc = noiseOf(*a, false);
    const auto nd = noiseOf(*b, false);
    EXPECT_NE(nc, nd) << "two resets, two sequences";
}

TEST(BEffectLoFi, AllStagesOffPassesTheInput)
{
    auto data = std::make_unique<BProcessData>();
    auto fx = std::make_unique<BEffectLoFi>();
    fx->Initialize(44100.0f);
    fx->Reset();
    std::vector<float> in(kFrames);
    for (int f = 0; f < kFrames; ++f)
        in[f] = std::sin(0.1f * f);
    // The comparison is exact: with its stages off the effect must hand back the same bits, not
    // just close values.
    EXPECT_EQ(render(*fx, {in}, 1, *data)[0], in);
    // The flag stays down although a sine went through, because the effect adds no sound of its
    // own here.
    EXPECT_FALSE(fx->GetHasSignal());
}

TEST(BEffectStereo, WidthAndPanAtTheOutput)
{
    // The inputs 0.8 and 0.2 have the mid 0.5 and the side 0.3. Spread -1, 0 and 1 scale the side
    // by 0, 1 and 3 and keep the mid, so the widest row is 0.5 + 0.9 = 1.4 and 0.5 - 0.9 = -0.4.
    // Pan only turns down the side it moves away from.
    struct Case {
        float spread, pan;
        int inChannels, outChannels;
        float l, r;
    } const cases[] = {
        {-1.0f, 0.0f, 2, 2, 0.5f, 0.5f},   // mono: (L + R) / 2 on both
        {0.0f, 0.0f, 2, 2, 0.8f, 0.2f},    // unchanged
        {1.0f, 0.0f, 2, 2, 1.4f, -0.4f},   // 2L - R, 2R - L
        {1.0f, 0.0f, 1, 2, 0.8f, 0.8f},    // a mono input has no side
        {0.0f, 1.0f, 2, 2, 0.0f, 0.2f},    // right: silences the left only
        {0.0f, -0.5f, 2, 2, 0.8f, 0.1f},   // left half: halves the right
        {1.0f, 1.0f, 2, 4, 0.8f, 0.2f},    // four channels pass
    };
    auto data = std::make_unique<BProcessData>();
    for (const Case& k : cases) {
        auto fx = std::make_unique<BEffectStereo>();
        fx->Initialize(44100.0f);
        fx->spreadCoef = 0.5f + 0.5f * k.spread;
        fx->pan = k.pan;
        // Reset comes after spread and pan are set: the check on frame 0 needs the effect to start
        // at these values instead of ramping to them.
        fx->Reset();
        std::vector<std::vector<float>> in{constant(0.8f)};
        if (k.inChannels == 2)
            in.push_back(constant(0.2f));
        const auto out = render(*fx, in, k.outChannels, *data);
        EXPECT_NEAR(out[0][0], k.l, 1e-6f) << k.spread << " " << k.pan << " from the first frame";
        EXPECT_NEAR(out[1][kFrames - 1], k.r, 1e-6f) << k.spread << " " << k.pan;
    }
}

TEST(BEffectStereo, DelayModeDelaysTheSecondChannel)
{
    // 441 frames are 10 ms at 44.1 kHz. The same time at 192 kHz would be 1920 frames, but the
    // delay stops at 1023.
    struct Case {
        float rate;
        int delay;
    } const cases[] = {{44100.0f, 441}, {192000.0f, 1023}};
    auto data = std::make_unique<BProcessData>();
    for (const Case& k : cases) {
        auto fx = std::make_unique<BEffectStereo>();
        fx->Initialize(k.rate);
        fx->spreadCoef = 1.0f;
        fx->pseudo = true;
        fx->Reset();
        std::vector<float> right;
        // The longest delay lands on the last frame of the first block. The second block shows
        // that the impulse comes out once, with no repeat.
        for (int b = 0; b < 2; ++b) {
            std::vector<float> in(1024, 0.0f);
            if (b == 0)
                in[0] = 1.0f;
            const auto out = render(*fx, {in}, 2, *data);
            EXPECT_EQ(out[0], in) << "the first channel passes";
            right.insert(right.end(), out[1].begin(), out[1].end());
        }
        for (int f = 0; f < 2048; ++f)
            ASSERT_EQ(right[f], f == k.delay ? 1.0f : 0.0f) << k.rate << " frame " << f;
    }
}

namespace {
std::unique_ptr<BEffectDist> distortion(std::int32_t type, float drive)
{
    auto fx = std::make_unique<BEffectDist>();
    fx->Initialize(44100.0f);
    fx->type = type;
    fx->drive = drive;
    fx->GetDampingFilter().SetDamping(1.0f, 0.0f);
    fx->Reset();
    return fx;
}
} // namespace

// The filters after the shaper are linear, so the first output frame of a step is the shaped
// step times what the filters make of an unshaped one.
TEST(BEffectDist, CurvesAtTheOutput)
{
    // At full drive the curves treat the two signs differently: type 0 takes 0.5 to 0.984375 but
    // -0.5 only to -0.421875. That is why both signs have rows.
    struct Case {
        std::int32_t type;
        float drive, in, shaped;
    } const cases[] = {
        {0, 0.0f, 0.5f, 0.5f},        {0, 0.0f, -0.3f, -0.3f},       {0, 1.0f, 0.5f, 0.984375f},
        {0, 1.0f, -0.5f, -0.421875f}, {1, 0.0f, 0.1f, 0.1f},         {1, 0.7f, 0.5f, 0.5f},
        {1, 1.0f, 0.1f, 0.2081383f},  {1, 1.0f, -0.1f, -0.00256f},
    };
    auto data = std::make_unique<BProcessData>();
    for (const Case& k : cases) {
        // Type 0 at drive 0 leaves the input unshaped, so dividing by its output cancels the
        // filters. For the third row the ratio left over is 0.984375 / 0.5 = 1.96875.
        auto plain = distortion(0, 0.0f);
        auto fx = distortion(k.type, k.drive);
        const float reference = render(*plain, {constant(k.in)}, 1, *data)[0][0];
        const float got = render(*fx, {constant(k.in)}, 1, *data)[0][0];
        ASSERT_NE(reference, 0.0f);
        EXPECT_NEAR(got / reference, k.shaped / k.in, 1e-4f) << k.type << " " << k.drive << " " << k.in;
    }
}

TEST(BEffectDist, RemovesDirectCurrentAndRingsOut)
{
    auto data = std::make_unique<BProcessData>();
    auto fx = distortion(0, 0.5f);
    std::vector<float> out;
    // 86 blocks of 512 frames, just under a second, give the high-pass time to bring the constant
    // input down to nothing.
    for (int b = 0; b < 44100 / 512; ++b)
        out = render(*fx, {constant(0.5f, 512)}, 1, *data)[0];
    EXPECT_LT(std::fabs(out.back()), 1e-3f) << "15 Hz high-pass";
    // Dropping from 0.5 to 0 is a step that excites the high-pass again, so the flag must outlast
    // the first silent block or the tail would be cut.
    render(*fx, {constant(0.0f, 512)}, 1, *data);
    EXPECT_TRUE(fx->GetHasSignal()) << "the filters still ring";
    for (int b = 0; b < 44100 / 512; ++b)
        render(*fx, {constant(0.0f, 512)}, 1, *data);
    EXPECT_FALSE(fx->GetHasSignal());

    const auto c = BEffectDist::DesignDC(44100.0f);
    EXPECT_NEAR(c.b0 + c.b1 + c.b2, 0.0f, 1e-6f) << "no gain at DC";
    // At Nyquist z is -1, which flips the sign of the one-frame terms. The denominator reads 1 +
    // c1 - c2 because c1 and c2 are stored as feedback that is added, the opposite sign to the
    // usual 1 + a1 + a2 form.
    EXPECT_NEAR((c.b0 - c.b1 + c.b2) / (1.0f + c.c1 - c.c2), 1.0f, 1e-4f) << "unity at Nyquist";
}

namespace {
std::unique_ptr<BEffectShaper> saturation(std::int32_t mode, float value)
{
    auto fx = std::make_unique<BEffectShaper>();
    fx->Initialize(44100.0f);
    fx->mode = mode;
    fx->shapeCoef = value / 2.0f;
    // Maps -1..1 to 0..50 in mode 1 and to 0..127 in the others. The value 1/127 gives 128/127 *
    // 0.5 * 127 = 64, the amount used in the enhanced drive test.
    fx->driveCoef = (value + 1.0f) * 0.5f * (mode == 1 ? 50.0f : 127.0f);
    fx->driveValid = true;
    // Here neutral lies at the bottom of the range, unlike the classic curve test above, where it
    // lies at shape 0.
    fx->neutral = value <= -0.9999f;
    fx->Reset();
    return fx;
}
} // namespace

TEST(BEffectShaper, EnhancedDriveAtTheOutput)
{
    // The curve is (1 - |x| / 16) * x * correction, with x the input after the pre-gain. Input 0.5
    // times about 100 clamps to 8, giving 0.5 * 8 * 0.14496 = 0.57984. Input 0.05 times 10.17957
    // is 0.5089785, below the clamp, and gives about 0.1105.
    struct Case {
        float value, in, out;
    } const cases[] = {
        {-1.0f, 0.3f, 0.3f},                                      // neutral
        {1.0f, 0.5f, (1.0f - 0.5f) * 8.0f * 0.14496f},           // pre-gain ~100 clamps to 8
        {1.0f, -0.5f, -(1.0f - 0.5f) * 8.0f * 0.14496f},
        // Amount 64: pre-gain 10.17957, correction 0.22419, full mix.
        {1.0f / 127.0f, 0.05f, (1.0f - 0.5089785f / 16.0f) * 0.5089785f * 0.22419f},
    };
    auto data = std::make_unique<BProcessData>();
    for (const Case& k : cases) {
        auto fx = saturation(2, k.value);
        const float got = render(*fx, {constant(k.in)}, 1, *data)[0][kFrames - 1];
        EXPECT_NEAR(got, k.out, 2e-3f * std::fabs(k.out) + 1e-6f) << k.value << " " << k.in;
    }
}

TEST(BEffectShaper, DrumsCompressLoudAndStaySilentOnSilence)
{
    auto data = std::make_unique<BProcessData>();
    auto fx = saturation(1, 1.0f); // row 50
    std::vector<float> out;
    // Twenty blocks let the level follower settle on 0.126, so that only the steady gain is
    // measured.
    for (int b = 0; b < 20; ++b)
        out = render(*fx, {constant(0.126f, 512)}, 1, *data)[0];
    // Level 16 of row 50: 0.927, make-down 0.6773.
    EXPECT_NEAR(out.back(), 0.126f * (0.927f / (0.126f + 1e-5f)) * 0.6773f, 2e-3f);
    for (int b = 0; b < 40; ++b)
        out = render(*fx, {constant(0.0f, 512)}, 1, *data)[0];
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_GE(fx->follower, 0.0f);
    EXPECT_LT(fx->follower, 1e-3f) << "the follower decays";
    // The gain divides by the level, which falls towards 0 here. An infinite gain times a zero
    // sample would be NaN.
    EXPECT_TRUE(std::isfinite(fx->gain));

    auto plain = saturation(1, -1.0f);
    const auto same = render(*plain, {constant(0.4f)}, 1, *data)[0];
    EXPECT_EQ(same, constant(0.4f)) << "value -1 is neutral";
}

// A block entered with the countdown at 0 reads steps 0, 1 and 2 and renders frames 0-31 with
// step 1, 32-63 with step 2.
TEST(BEffectLoFi, ModulatedStagesFollowTheControlSteps)
{
    auto data = std::make_unique<BProcessData>();
    auto fx = std::make_unique<BEffectLoFi>();
    fx->Initialize(44100.0f);
    fx->Reset();
    // 0.5 stands for 256 levels and 1 for no reduction. Step 0 holds 1 while frames 0-31 come out
    // quantised, which shows that step 1 governs them. `bitReduction` is not set by the test: the
    // connected buffer is enough to run the stage.
    const float bits[] = {1.0f, 0.5f, 1.0f, 1.0f};
    fx->modBits = bits;
    const auto out = render(*fx, {constant(0.3f)}, 1, *data)[0];
    EXPECT_FLOAT_EQ(out[0], 76.0f / 256.0f);
    EXPECT_FLOAT_EQ(out[31], 76.0f / 256.0f);
    EXPECT_FLOAT_EQ(out[32], 0.3f);
    EXPECT_FLOAT_EQ(out[63], 0.3f);
}

// A connected spread buffer sets the target at each control step; the spread ramps towards it
// by 1/180 per frame, and a modulated copy keeps its spread.
TEST(BEffectStereo, ModulatedSpreadRampsToEachStep)
{
    auto data = std::make_unique<BProcessData>();
    auto fx = std::make_unique<BEffectStereo>();
    fx->Initialize(44100.0f);
    fx->spreadCoef = 0.5f;
    fx->Reset(); // unchanged
    const float spread[] = {0.0f, -1.0f, -1.0f, -1.0f};
    fx->modSpread = spread;
    const auto out = render(*fx, {constant(1.0f), constant(0.0f)}, 2, *data);
    // Frame 0 narrows with the spread still at 0.5: unchanged.
    EXPECT_FLOAT_EQ(out[0][0], 1.0f);
    EXPECT_FLOAT_EQ(out[1][0], 0.0f);
    float s = 0.5f;
    // Each frame is rendered before the spread moves, so the last of 64 frames has seen 63 moves.
    // The spread is then about 0.352 and a about 0.148, which leaves 0.852 on the left and 0.148
    // on the right.
    for (int f = 0; f < kFrames - 1; ++f)
        s += (0.0f - s) * 0.0055555557f;
    const float a = 0.5f - s;
    EXPECT_NEAR(out[0][kFrames - 1], 1.0f - a, 1e-5f);
    EXPECT_NEAR(out[1][kFrames - 1], a, 1e-5f);
    // The field holds the target of the last step, 0.5 + 0.5 * -1 = 0, not the value the ramp has
    // reached.
    EXPECT_FLOAT_EQ(fx->spreadCoef, 0.0f);

    auto tmpl = std::make_unique<BEffectStereo>();
    tmpl->spreadCoef = 1.0f;
    tmpl->pan = 0.25f;
    // The template's spread of 1 must not replace a target that the connected buffer drives, while
    // the pan, which has no buffer here, is taken over.
    fx->CopyCoefficients(tmpl.get());
    EXPECT_FLOAT_EQ(fx->spreadCoef, 0.0f) << "modulated: kept";
    EXPECT_FLOAT_EQ(fx->pan, 0.25f);
}

// Connected drive buffers: the distortion takes each step's drive (a negative one is ignored),
// the saturation smooths each step's value by 1/8 before it shapes.
TEST(BEffectColorModulation, DriveFollowsTheControlSteps)
{
    auto data = std::make_unique<BProcessData>();
    auto plain = distortion(0, 0.0f);
    auto fx = distortion(0, 0.0f);
    const float drive[] = {0.0f, 1.0f, -1.0f, 0.0f};
    fx->modDrive = drive;
    const auto ref = render(*plain, {constant(0.5f)}, 1, *data)[0];
    const auto out = render(*fx, {constant(0.5f)}, 1, *data)[0];
    EXPECT_NEAR(out[0] / ref[0], 0.984375f / 0.5f, 1e-4f) << "frames 0-31 with step 1";
    // Since -1 is skipped, the drive of step 1 stays in force for frames 32-63 too.
    EXPECT_EQ(fx->drive, 1.0f) << "step 2 ignored";

    auto sat = saturation(0, 0.0f);
    const float value[] = {1.0f, 1.0f, 1.0f, 1.0f};
    sat->modDrive = value;
    const auto shaped = render(*sat, {constant(0.1f)}, 1, *data)[0];
    // Step 0 then step 1: s = 0.125, then 0.234375; o = 4 + 4 s.
    EXPECT_FLOAT_EQ(shaped[0], BEffectShaper::ShapeClassic(0.1f, 4.0f + 4.0f * 0.234375f));
    // Step 2 was read as well, for frames 32-63: 0.234375 + (1 - 0.234375) / 8 = 0.330078125.
    EXPECT_FLOAT_EQ(sat->modSmoothed, 0.330078125f);
}

// Twenty channels: the effects render the first sixteen and index nothing beyond them.
TEST(BEffectColorChannels, MoreThanSixteenAreClamped)
{
    auto data = std::make_unique<BProcessData>();
    auto lofi = std::make_unique<BEffectLoFi>();
    lofi->Initialize(44100.0f);
    lofi->Reset();
    lofi->bitReduction = true;
    lofi->levels = 2.0f;
    lofi->levelsInv = 0.5f;
    auto dist = distortion(1, 1.0f);
    auto sat = saturation(2, 1.0f);
    auto stereo = std::make_unique<BEffectStereo>();
    stereo->Initialize(44100.0f);
    stereo->spreadCoef = 0.0f;
    stereo->Reset();
    BEffectBase* effects[] = {lofi.get(), dist.get(), sat.get(), stereo.get()};
    for (BEffectBase* fx : effects) {
        // All channels carry the same input, so channels rendered alike must match exactly.
        // Rendering is in place: a channel 15 left out by the lo-fi would still hold 0.7 where
        // channel 0 has become 0.5.
        std::vector<std::vector<float>> in(20, constant(0.7f));
        const auto out = render(*fx, in, 20, *data);
        EXPECT_EQ(out[15], out[0]) << fx->GetEffectType() << ": channel 15 rendered as the first";
    }
}
