/*
 * Tests a streaming converter that raises or lowers the sample rate by a whole factor, or copies
 * when the rates are equal. Settings and filter coefficients come first, then impulses, constants
 * and sines show the response and the delay, and the later tests cover call sizes, channel slots,
 * resets and calls that must write nothing. Many of them go through convertInCalls, which works
 * out how many output frames to ask for in each call. A slot carries its history from one call to
 * the next, so a test that needs a clean start takes a new object or clears the old one.
 */
#include "Engine/Effect/IDSPCore/SampleRateConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using OV::TESSORAFX::UTIL::SampleRateConverter;

constexpr double kPi = 3.14159265358979323846;

// Mono conversion of a whole signal in calls of the given input sizes (cycled). Down-conversion
// asks each call for the outputs of the periods it completes: a fresh converter completes one
// at inputs 0, R, 2R, ...
std::vector<float> convertInCalls(SampleRateConverter& src, const std::vector<float>& in, bool up,
                                  const std::vector<unsigned>& callSizes, unsigned slot = 0)
{
    // The factor is read from the converter, so init has to come before this helper.
    const unsigned R = src.getFactor();
    // -99 marks frames the converter failed to write, as the test signals stay far from it. Going
    // down, size / R + 1 is enough room: 1000 inputs at R = 3 complete 334 periods, which is 333 +
    // 1. Any excess is cut off at the end.
    std::vector<float> out(up ? in.size() * R : in.size() / R + 1, -99.0f);
    size_t n = 0, o = 0;
    for (size_t k = 0; n < in.size(); ++k) {
        const unsigned frames = std::min<unsigned>(callSizes[k % callSizes.size()], unsigned(in.size() - n));
        // Counts the periods completed by the first `end` inputs: with R = 4, five inputs give 4 /
        // 4 + 1 = 2. Zero is handled apart because end - 1 would wrap around in unsigned
        // arithmetic.
        const auto completed = [R](size_t end) { return end == 0 ? 0 : (end - 1) / R + 1; };
        // Taking the difference of two running totals keeps the count right across calls. With R =
        // 4 and one input per call, the calls ask for 1, 0, 0, 0, 1 outputs.
        const unsigned outFrames = up ? frames * R : unsigned(completed(n + frames) - completed(n));
        const float* ip[] = {in.data() + n};
        float* op[] = {out.data() + o};
        src.convert(ip, frames, op, outFrames, 1, slot);
        n += frames;
        o += outFrames;
    }
    out.resize(o);
    return out;
}

// The frequency is relative to the sample rate, with 0.5 as the Nyquist limit, and the phase is in
// radians.
std::vector<float> sine(size_t frames, double cyclesPerSample, double phase = 0.0)
{
    std::vector<float> s(frames);
    for (size_t n = 0; n < frames; ++n)
        s[n] = static_cast<float>(std::sin(2.0 * kPi * cyclesPerSample * n + phase));
    return s;
}

TEST(SampleRateConverter, InitChoosesModeFactorAndLatency)
{
    struct Row {
        float rate;
        unsigned up, down;
        int mode;
        unsigned factor;
        int latency;
        float target;
    };
    // Latency is counted in input samples and spans 8 samples of the lower rate in both
    // directions: 8 going up, 8 times the factor going down. For 1/4 that is 32 inputs, or 8
    // outputs.
    const Row rows[] = {
        {44100.0f, 2, 1, SampleRateConverter::kModeDouble, 2, 8, 88200.0f},
        {88200.0f, 1, 2, SampleRateConverter::kModeHalf, 2, 16, 44100.0f},
        {44100.0f, 4, 1, SampleRateConverter::kModeUp, 4, 8, 176400.0f},
        {176400.0f, 1, 4, SampleRateConverter::kModeDown, 4, 32, 44100.0f},
        {48000.0f, 3, 1, SampleRateConverter::kModeUp, 3, 8, 144000.0f},
        {48000.0f, 1, 5, SampleRateConverter::kModeDown, 5, 40, 9600.0f},
        {48000.0f, 1, 1, SampleRateConverter::kModeCopy, 1, 0, 48000.0f},
        // Not reduced: 4/2 is a doubling, 6/2 would need 5 non-trivial phases and stays idle.
        {48000.0f, 4, 2, SampleRateConverter::kModeDouble, 2, 8, 96000.0f},
        {48000.0f, 6, 2, SampleRateConverter::kModeIdle, 6, 0, 144000.0f},
        {48000.0f, 0, 1, SampleRateConverter::kModeIdle, 1, 0, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.up << "/" << r.down);
        SampleRateConverter src;
        src.init(r.rate, r.up, r.down, 16);
        EXPECT_EQ(src.getMode(), r.mode);
        // Factor and latency are not compared for idle converters, but the target rate below still
        // is: 6/2 reports 48000 * 6 / 2 = 144000 although nothing will be converted.
        if (r.mode != SampleRateConverter::kModeIdle) {
            EXPECT_EQ(src.getFactor(), r.factor);
            EXPECT_EQ(src.getLatencySamples(), r.latency);
            EXPECT_FLOAT_EQ(src.getLatencySeconds(), r.latency / r.rate);
        }
        EXPECT_FLOAT_EQ(src.getTargetRate(), r.target);
    }
    SampleRateConverter src;
    src.init(44100.0f, 2, 1, 16);
    EXPECT_NEAR(src.getLatencySeconds() * 1000.0f, 0.181f, 0.0005f);
}

TEST(SampleRateConverter, BesselAndPrototypeMatchTheirDefinitions)
{
    // I0 from its power series sum (x/2)^(2k) / (k!)^2; the polynomial approximations are good to
    // about 2e-7 relative.
    for (double x : {0.0, 0.5, 1.0, 2.5, 3.7499, 3.75, 5.0, 8.0}) {
        // Each term is made from the one before, which avoids large factorials, and 60 terms are
        // far more than x = 8 needs. The inputs 3.7499 and 3.75 lie on either side of the point
        // where the well-known polynomial approximation changes formula.
        double term = 1.0, series = 1.0;
        for (int k = 1; k < 60; ++k) {
            term *= (x / 2.0) * (x / 2.0) / (double(k) * k);
            series += term;
        }
        EXPECT_NEAR(SampleRateConverter::besselI0(x) / series, 1.0, 3e-7) << x;
    }
    // Being 1 at zero and 0 at the other whole numbers is what lets an up-conversion keep the
    // original samples unchanged between the new ones.
    EXPECT_EQ(SampleRateConverter::prototype(0.0), 1.0);
    for (double t : {1.0, 2.0, 7.0, -3.0})
        EXPECT_NEAR(SampleRateConverter::prototype(t), 0.0, 1e-15) << t;
    EXPECT_EQ(SampleRateConverter::prototype(2.3), SampleRateConverter::prototype(-2.3));
}

TEST(SampleRateConverter, HalfSamplePhaseCoefficients)
{
    // Half the taps are enough because the filter is symmetric. They add up to 0.499998, which
    // gives the 0.999996 expected for the full sum.
    const double expected[8] = {-0.000407, 0.002313, -0.007651, 0.019537, -0.042913, 0.087595, -0.185852, 0.627376};
    for (auto [up, down, rate] : {std::tuple{2u, 1u, 44100.0f}, std::tuple{1u, 2u, 88200.0f}}) {
        SampleRateConverter src;
        src.init(rate, up, down, 16);
        // Both directions hold the same unscaled coefficients, so the division by R that a
        // down-conversion needs is not part of them.
        const float* c = src.getPhaseCoefficients(1);
        double sum = 0.0;
        for (unsigned i = 0; i < 8; ++i) {
            EXPECT_NEAR(c[i], expected[i], 5e-7) << i;
            EXPECT_EQ(c[15 - i], c[i]) << i;
        }
        for (unsigned i = 0; i < 16; ++i)
            sum += c[i];
        EXPECT_NEAR(sum, 0.999996, 1e-6);
    }
}

// An impulse through a fresh up-converter shows every phase: output n R + p is phase p's response
// to the impulse n samples back, h(n - 8 + p / R).
TEST(SampleRateConverter, ImpulseUpShowsEachPhaseOfThePrototype)
{
    for (unsigned R : {2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(R);
        SampleRateConverter src;
        src.init(44100.0f, R, 1, 16);
        std::vector<float> in(24, 0.0f);
        in[0] = 1.0f;
        const auto out = convertInCalls(src, in, true, {24});
        ASSERT_EQ(out.size(), 24u * R);
        for (unsigned n = 0; n < 24; ++n) {
            // Phase 0 is a pure delay of 8 inputs, so it is compared exactly, while the filtered
            // phases get a tolerance.
            EXPECT_EQ(out[n * R], n == 8 ? 1.0f : 0.0f) << n;
            for (unsigned p = 1; p < R; ++p) {
                // A response lasts 16 inputs and must be silent after that. For R = 2, n = 7 and p
                // = 1 the argument is -0.5, which is the largest tap, 0.627376.
                const double h = n < 16 ? SampleRateConverter::prototype(n - 8.0 + double(p) / R) : 0.0;
                EXPECT_NEAR(out[n * R + p], h, 1e-7) << n << "," << p;
            }
        }
    }
}

// An impulse at high-rate input k through a fresh down-converter: output m is centred on input
// (m - 8) R, so y[m] = h((k - (m - 8) R) / R) / R.
TEST(SampleRateConverter, ImpulseDownIsTheScaledPrototypeAroundThePeriodCentre)
{
    for (unsigned R : {2u, 3u, 4u, 5u}) {
        for (unsigned k : {0u, 1u, 37u, 40u}) {
            SCOPED_TRACE(testing::Message() << "R " << R << " k " << k);
            SampleRateConverter src;
            src.init(44100.0f * R, 1, R, 16);
            std::vector<float> in(40 * R, 0.0f);
            in[k] = 1.0f;
            const auto out = convertInCalls(src, in, false, {unsigned(in.size())});
            ASSERT_EQ(out.size(), 40u);
            for (unsigned m = 0; m < out.size(); ++m) {
                // Distance from the output's centre to the impulse, in output samples. With R = 2,
                // k = 37 and m = 26 the centre is input 36, so t = 0.5 and the output is 0.627376
                // / 2. The casts come before the subtraction because m - 8 would wrap around for
                // small m.
                const double t = (double(k) - (double(m) - 8.0) * R) / R;
                EXPECT_NEAR(out[m], SampleRateConverter::prototype(t) / R, 1e-7) << m;
            }
        }
    }
}

TEST(SampleRateConverter, ConstantUpThenDownSettlesAtOne)
{
    // The phases' coefficient sums fall short of 1 by 4e-6 (R = 2) and 2e-5 (the quarter phases).
    for (auto [R, tolerance] : {std::pair{2u, 1e-5}, std::pair{4u, 3e-5}}) {
        SCOPED_TRACE(R);
        SampleRateConverter up, down;
        up.init(44100.0f, R, 1, 16);
        down.init(44100.0f * R, 1, R, 16);
        const std::vector<float> ones(256, 1.0f);
        const auto high = convertInCalls(up, ones, true, {32});
        const auto out = convertInCalls(down, high, false, {32 * R});
        ASSERT_EQ(out.size(), ones.size());
        // The down-converter counts its latency in high-rate samples, so it is divided by R before
        // the two are added: 8 + 32 / 4 = 16 for R = 4.
        const int latency = up.getLatencySamples() + down.getLatencySamples() / int(R);
        // Another 16 outputs are skipped so that the zeros both histories started with have left
        // the filters.
        for (size_t m = latency + 16; m < out.size(); ++m)
            ASSERT_NEAR(out[m], 1.0f, tolerance) << m;
    }
}

// A sine well below the lower rate's Nyquist frequency comes back, delayed by the two latencies.
TEST(SampleRateConverter, SineUpThenDownReturnsTheDelayedInput)
{
    struct Row {
        unsigned R;
        double cycles; // per lower-rate sample
        double tolerance;
    };
    // Measured errors are about half these bounds; they grow towards the Nyquist frequency.
    for (const Row& r : {Row{2, 0.05, 2e-5}, Row{2, 0.2, 1.5e-4}, Row{2, 0.3, 3e-4}, Row{3, 0.1, 6e-5},
                         Row{4, 0.1, 6e-5}, Row{4, 0.3, 3e-4}, Row{5, 0.1, 6e-5}}) {
        SCOPED_TRACE(testing::Message() << "R " << r.R << " f " << r.cycles);
        SampleRateConverter up, down;
        up.init(48000.0f, r.R, 1, 16);
        down.init(48000.0f * r.R, 1, r.R, 16);
        const auto in = sine(2048, r.cycles, 0.3);
        const auto high = convertInCalls(up, in, true, {32});
        const auto out = convertInCalls(down, high, false, {32 * r.R});
        const int latency = up.getLatencySamples() + down.getLatencySamples() / int(r.R);
        // The round trip takes 16 lower-rate samples whatever the factor, 8 in each direction.
        ASSERT_EQ(latency, 16);
        double worst = 0.0;
        // Starting at 64 leaves out the settling of both filters and also keeps m - latency from
        // going below zero.
        for (size_t m = 64; m < out.size(); ++m)
            worst = std::max(worst, std::fabs(double(out[m]) - in[m - latency]));
        EXPECT_LT(worst, r.tolerance);
    }
}

// A call may end inside an input sample's phases (up) or inside a period (down); the stream is the
// one a single call gives.
TEST(SampleRateConverter, CallsOfAnySizeGiveTheSameStream)
{
    // Noise makes a lost, repeated or misplaced history sample visible in the output, and the
    // fixed seed repeats the same sequence.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> in(1000);
    for (float& v : in)
        v = noise(rng);

    for (unsigned R : {2u, 3u, 4u}) {
        SCOPED_TRACE(R);
        SampleRateConverter a, b;
        a.init(44100.0f, R, 1, 16);
        b.init(44100.0f, R, 1, 16);
        const auto whole = convertInCalls(a, in, true, {unsigned(in.size())});
        // Output calls of odd sizes: each is given the inputs whose first phase falls in it.
        std::vector<float> pieces(whole.size(), -99.0f);
        const unsigned sizes[] = {1, 3, 7, 2, 13, 5, 32, 11};
        size_t o = 0;
        for (size_t k = 0; o < pieces.size(); ++k) {
            const size_t count = std::min<size_t>(sizes[k % 8], pieces.size() - o);
            // Input i starts at output i * R, so both bounds round up. With R = 3, the second call
            // covers outputs 1 to 3 and takes only input 1; outputs 1 and 2 still come from input
            // 0, which the converter has kept. With R = 4 the same call takes no input at all.
            const size_t firstIn = (o + R - 1) / R, endIn = (o + count + R - 1) / R;
            const float* ip[] = {in.data() + firstIn};
            float* op[] = {pieces.data() + o};
            // Slot 5 is used here against slot 0 above, so the result must not depend on the slot
            // number either.
            b.convert(ip, unsigned(endIn - firstIn), op, unsigned(count), 1, 5);
            o += count;
        }
        // Exact equality: splitting the calls may not change even the rounding.
        EXPECT_EQ(pieces, whole);

        SampleRateConverter c, d;
        c.init(44100.0f * R, 1, R, 16);
        d.init(44100.0f * R, 1, R, 16);
        const auto downWhole = convertInCalls(c, in, false, {unsigned(in.size())});
        // Sizes R and 32 * R mix whole periods with calls that stop inside one.
        EXPECT_EQ(convertInCalls(d, in, false, {1, 3, 7, R, 13, 5, 32 * R, 11}), downWhole);
    }
}

// One extra input completes a period with no output frame left; that output opens the next call.
TEST(SampleRateConverter, DownPeriodCompletedWithoutRoomIsWrittenNextCall)
{
    const auto in = sine(64, 0.01);
    SampleRateConverter a, b;
    a.init(96000.0f, 1, 2, 16);
    b.init(96000.0f, 1, 2, 16);
    const auto whole = convertInCalls(a, in, false, {64});
    std::vector<float> out(whole.size(), -99.0f);
    const float* ip1[] = {in.data()};
    float* op1[] = {out.data()};
    b.convert(ip1, 17, op1, 8, 1, 0); // inputs 0..16: nine periods complete, eight fit
    const float* ip2[] = {in.data() + 17};
    float* op2[] = {out.data() + 8};
    // The other 47 inputs complete 23 periods, at inputs 18 to 62. With the output held back from
    // the first call that makes 24, exactly the room left of 32 - 8.
    b.convert(ip2, 64 - 17, op2, unsigned(whole.size() - 8), 1, 0);
    EXPECT_EQ(out, whole);
}

TEST(SampleRateConverter, ChannelSlotsKeepTheirOwnHistories)
{
    const auto left = sine(256, 0.03), right = sine(256, 0.11, 1.0);
    const auto other = sine(256, 0.07, 2.0);
    for (auto [up, down] : {std::pair{2u, 1u}, std::pair{1u, 2u}, std::pair{4u, 1u}, std::pair{1u, 4u}}) {
        SCOPED_TRACE(testing::Message() << up << "/" << down);
        const bool isUp = up > down;
        SampleRateConverter shared, alone;
        shared.init(44100.0f, up, down, 16);
        alone.init(44100.0f, up, down, 16);
        const unsigned R = shared.getFactor();
        // Down calls take 32 * R inputs for 32 outputs, so each one starts on a period boundary
        // and the 256 frames divide evenly for both factors.
        const unsigned inCall = isUp ? 32 : 32 * R, outCall = isUp ? 32 * R : 32;
        const size_t outLen = isUp ? 256 * R : 256 / R;
        std::vector<float> sl(outLen), sr(outLen), so(outLen), al(outLen), ar(outLen);
        for (size_t n = 0, o = 0; n + inCall <= 256; n += inCall, o += outCall) {
            // Pair 0-1 and pair 14-15 of one converter, in turn.
            const float* ip[] = {left.data() + n, right.data() + n};
            float* op[] = {sl.data() + o, sr.data() + o};
            shared.convert(ip, inCall, op, outCall, 2, 0);
            const float* ip2[] = {other.data() + n, other.data() + n};
            // Both channels write to the same buffer because this output is not compared. The pair
            // only runs to disturb the shared converter between its calls for slots 0 and 1.
            float* op2[] = {so.data() + o, so.data() + o};
            shared.convert(ip2, inCall, op2, outCall, 2, 14);
            // A second converter gives the undisturbed reference, on slots 6 and 7. If slots mixed
            // their histories, the other signal would leak into sl and sr and break the equality
            // below.
            float* oa[] = {al.data() + o, ar.data() + o};
            alone.convert(ip, inCall, oa, outCall, 2, 6);
        }
        EXPECT_EQ(sl, al);
        EXPECT_EQ(sr, ar);
    }
}

TEST(SampleRateConverter, InitTwiceKeepsHistoriesAndAChangeClearsThem)
{
    std::vector<float> in(16, 0.0f);
    in[3] = 1.0f;
    auto run = [&](SampleRateConverter& src) { return convertInCalls(src, in, true, {16}); };

    SampleRateConverter ref;
    ref.init(44100.0f, 2, 1, 16);
    run(ref);
    // The impulse at input 3 rings for 16 inputs, up to input 18, so its last three fall into this
    // second call and add to the response of the new impulse.
    const auto continued = run(ref); // the impulse's tail from the previous call

    SampleRateConverter same;
    same.init(44100.0f, 2, 1, 16);
    run(same);
    // Repeating init with the same settings is not a reset: the tail must still be there.
    same.init(44100.0f, 2, 1, 16);
    EXPECT_EQ(run(same), continued);

    SampleRateConverter fresh;
    fresh.init(44100.0f, 2, 1, 16);
    const auto first = run(fresh);

    SampleRateConverter changed;
    changed.init(44100.0f, 2, 1, 16);
    run(changed);
    // Only the channel capacity differs, and that alone has to clear the histories.
    changed.init(44100.0f, 2, 1, 8);
    EXPECT_EQ(changed.getChannelCapacity(), 8u);
    EXPECT_EQ(run(changed), first);

    SampleRateConverter reset;
    reset.init(44100.0f, 2, 1, 16);
    run(reset);
    // Clears the histories but keeps the settings, so the converter can go on without another
    // init.
    reset.resetAllChannels();
    EXPECT_EQ(reset.getMode(), SampleRateConverter::kModeDouble);
    EXPECT_EQ(run(reset), first);
}

TEST(SampleRateConverter, CopyModeCopiesExactlyAndZeroChannelsWriteNothing)
{
    SampleRateConverter src;
    // Equal numbers select the copy mode even when they are not 1/1, and a copy adds no delay.
    src.init(48000.0f, 3, 3, 16);
    EXPECT_EQ(src.getMode(), SampleRateConverter::kModeCopy);
    EXPECT_EQ(src.getLatencySamples(), 0);

    std::vector<float> a{0.1f, -0.7f, 1e-30f, 3.5f}, b{-1.0f, 0.25f, 2.0f, -0.0f};
    std::vector<float> oa(4, 9.0f), ob(4, 9.0f);
    const float* in[] = {a.data(), b.data()};
    float* out[] = {oa.data(), ob.data()};
    // With a channel count of 0 the call must leave the 9.0 markers in place.
    src.convert(in, 4, out, 4, 0, 0);
    EXPECT_EQ(oa, std::vector<float>(4, 9.0f));
    src.convert(in, 4, out, 4, 2, 14);
    EXPECT_EQ(oa, a);
    EXPECT_EQ(ob, b);
}

TEST(SampleRateConverter, WritesNothingWhenIdleOrWithoutSlots)
{
    std::vector<float> a(8, 1.0f), oa(32, 9.0f);
    const float* in[] = {a.data()};
    float* out[] = {oa.data()};
    const std::vector<float> untouched(32, 9.0f);

    SampleRateConverter idle;
    // A converter that was never initialised is idle and must ignore the call.
    idle.convert(in, 8, out, 16, 1, 0);
    EXPECT_EQ(oa, untouched);

    SampleRateConverter noSlots;
    // With a capacity of 0 the mode is still set, so the mode alone does not tell whether convert
    // will write.
    noSlots.init(44100.0f, 2, 1, 0);
    EXPECT_EQ(noSlots.getMode(), SampleRateConverter::kModeDouble);
    noSlots.convert(in, 8, out, 16, 1, 0);
    EXPECT_EQ(oa, untouched);

    SampleRateConverter deInited;
    deInited.init(44100.0f, 2, 1, 16);
    deInited.deInit();
    EXPECT_EQ(deInited.getMode(), SampleRateConverter::kModeIdle);
    deInited.convert(in, 8, out, 16, 1, 0);
    EXPECT_EQ(oa, untouched);

    // Slots past the capacity are left alone rather than run past the histories.
    SampleRateConverter small;
    // Capacity 2 gives slots 0 and 1. Two channels from slot 1 on would need slots 1 and 2, so the
    // first is converted and the second keeps its markers.
    small.init(44100.0f, 2, 1, 2);
    std::vector<float> ob(16, 9.0f);
    float* out2[] = {oa.data(), ob.data()};
    const float* in2[] = {a.data(), a.data()};
    small.convert(in2, 8, out2, 16, 2, 1);
    EXPECT_NE(oa, untouched);
    EXPECT_EQ(ob, std::vector<float>(16, 9.0f));
}

} // namespace
