/*
 * Checks a time and pitch stretcher by running it on sines, silence and noise, and measuring what
 * comes out. The calls have a fixed order: set the factors, prime with PreProcessData, then for
 * each step ask for the input size, process it, work off pending calls and take the output.
 * stretchSine runs that cycle for the pitch and step tests, while the flush and tempo tests write
 * it out themselves to control when output is taken. Buffers are made before a RealtimeScope
 * opens, so only the stretcher's own work runs inside it.
 */
#include "timestretch/Stretcher.h"

#include "platform/RealtimeScope.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

using tessora::test::FittedFrequency;

using timestretch::Quality;
using timestretch::Stretcher;

// Pitch error on a logarithmic scale, 100 cents to the semitone, so one tolerance fits every
// frequency. At 440 Hz one cent is about 0.25 Hz. Both arguments must be above zero.
double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

// Drives an instance as the pro time machine does: a first step, then one step per block of
// output, all pending calls at once. Returns the output and checks the time position on the way.
struct Stretched {
    // Holds the first channel only; the channels are all fed the same sine.
    std::vector<float> out;
    double timePos = 0.0;
};

// The stretcher must be freshly created or reset, since the run starts with the priming call. The
// output can be longer than outFrames, because whole calls are appended until that length is
// reached.
Stretched stretchSine(Stretcher& k, double rate, double hz, float stretch, float pitch, int outFrames)
{
    const int channels = k.Channels();
    // Output length over stretch gives the input consumed; the extra 200000 frames cover priming
    // and the last step. For 88200 frames at stretch 0.5 that is 176400 + 200000. feed does no
    // bounds check, so this margin is what keeps the reads inside the source.
    std::vector<float> source(static_cast<std::size_t>(outFrames / stretch) + 200000);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    std::size_t read = 0;
    std::vector<const float*> in(static_cast<std::size_t>(channels));
    // One planar buffer with room for four steps per channel; channel c starts at c * 4 *
    // kStepFrames.
    std::vector<float> block(static_cast<std::size_t>(4 * Stretcher::kStepFrames) * channels);
    std::vector<float*> out(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        out[static_cast<std::size_t>(c)] = block.data() + static_cast<std::size_t>(c) * 4 * Stretcher::kStepFrames;
    // Points every channel at the current read position, then moves the position on by n. It must
    // run before the call that consumes those n frames.
    auto feed = [&](int n) {
        for (auto& p : in)
            p = source.data() + read;
        read += static_cast<std::size_t>(n);
    };
    Stretched run;
    // Reserved up front so that push_back in take does not reallocate inside the realtime scope.
    // The loop stops at the first call that reaches outFrames, so the surplus is at most one
    // call's output.
    run.out.reserve(static_cast<std::size_t>(outFrames + 4 * Stretcher::kStepFrames));
    auto take = [&](int got) {
        for (int f = 0; f < got; ++f)
            run.out.push_back(out[0][f]);
    };
    float s = stretch;
    EXPECT_EQ(k.SetStretchQPitchFactor(s, pitch), 0);
    // The priming size is asked for after the factors are set, so that it belongs to the stretch
    // and pitch in use.
    int n = k.GetPreFramesNeeded();
    feed(n);
    {
        platform::RealtimeScope realtime;
        take(k.PreProcessData(in.data(), n, out.data()));
        while (static_cast<int>(run.out.size()) < outFrames) {
            // Asked anew before each step, because the input needed per step need not stay the
            // same.
            n = k.GetFramesNeeded();
            feed(n);
            EXPECT_EQ(k.ProcessData(in.data(), n), 0);
            // The count is read once, after the input has gone in, and exactly that many calls
            // must succeed before the output is taken.
            for (int calls = k.GetNumOfProcessCalls(); calls > 0; --calls)
                EXPECT_EQ(k.ProcessData(), 0);
            take(k.GetProcessedData(out.data()));
        }
    }
    // Read after the last output was taken, so it can be compared with the full length of out.
    run.timePos = k.GetCurrentTimePos();
    return run;
}

struct PitchCase {
    Quality quality;
    double rate;
    float stretch;
    float pitch;
};

class StretcherPitch : public ::testing::TestWithParam<PitchCase> {};

// Stretch must change the length without moving the pitch, so the expected frequency contains the
// pitch factor alone. The position counts input frames: 88200 output frames at stretch 2 put it at
// 44100.
TEST_P(StretcherPitch, OutputFrequencyIsTheInputsTimesThePitchWithinOneCent)
{
    const PitchCase c = GetParam();
    auto k = Stretcher::Create(2, static_cast<float>(c.rate), c.quality);
    ASSERT_NE(k, nullptr);
    const double hz = 440.0;
    const int frames = static_cast<int>(c.rate * 2.0);
    const Stretched run = stretchSine(*k, c.rate, hz, c.stretch, c.pitch, frames);
    EXPECT_NEAR(cents(FittedFrequency(run.out, c.rate), hz * c.pitch), 0.0, 1.0);
    // The position follows the output handed out over the stretch.
    EXPECT_NEAR(run.timePos, static_cast<double>(run.out.size()) / c.stretch, 1e-6 * run.timePos + 1e-9);
}

// Builds 2 qualities x 2 rates x 3 stretches x 2 pitches = 24 cases. The second pitch is seven
// semitones up, a factor of about 1.498.
std::vector<PitchCase> pitchCases()
{
    std::vector<PitchCase> cases;
    for (Quality q : {Quality::Efficient, Quality::Pro})
        for (double rate : {44100.0, 96000.0})
            for (float s : {0.5f, 1.0f, 2.0f})
                for (float p : {1.0f, static_cast<float>(std::exp2(7.0 / 12.0))})
                    cases.push_back({q, rate, s, p});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sines, StretcherPitch, ::testing::ValuesIn(pitchCases()),
                         [](const ::testing::TestParamInfo<PitchCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so the factors are scaled to integers: stretch 0.5
                             // becomes s5 and pitch 1.498 becomes p1498.
                             const PitchCase& c = info.param;
                             return std::string(c.quality == Quality::Pro ? "Pro" : "Efficient") + "_" +
                                    std::to_string(static_cast<int>(c.rate)) + "_s" +
                                    std::to_string(static_cast<int>(c.stretch * 10)) + "_p" +
                                    std::to_string(static_cast<int>(c.pitch * 1000));
                         });

// The SoundTouch library under the kit turns on flush-to-zero and denormals-are-zero as it loads;
// a program linking the kit still starts with denormals kept.
TEST(Stretcher, ProgramsThatLinkItKeepDenormals)
{
#if defined(__x86_64__) || defined(__i386__)
    // In the MXCSR register 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero; both must be
    // off.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
#endif
    // Volatile makes the load and the arithmetic happen at run time, under the mode the processor
    // is really in, instead of being folded by the compiler.
    volatile float tiny = std::numeric_limits<float>::denorm_min();
    EXPECT_GT(tiny * 1.0f, 0.0f);
    EXPECT_GT(tiny + 0.0f, 0.0f);
}

TEST(Stretcher, StepsHandOutOneStepOfOutputAndTakeInputAtTheStretch)
{
    auto k = Stretcher::Create(1, 44100.0f, Quality::Efficient);
    ASSERT_NE(k, nullptr);
    const Stretched run = stretchSine(*k, 44100.0, 220.0, 2.0f, 1.0f, 40 * Stretcher::kStepFrames);
    EXPECT_EQ(run.out.size() % Stretcher::kStepFrames, 0u) << "every call hands out whole steps";
    float s = 2.0f;
    k->SetStretchQPitchFactor(s, 1.0f);
    // One step of output at stretch 2 takes half a step of input; at 0.1, below, it takes ten
    // steps.
    EXPECT_EQ(k->GetFramesNeeded(), Stretcher::kStepFrames / 2);
    s = 0.1f;
    k->SetStretchQPitchFactor(s, 1.0f);
    EXPECT_EQ(k->GetFramesNeeded(), Stretcher::kStepFrames * 10);
    // Stretch 0.05 with pitch 2 gives a product of 0.1, the lowest one accepted. Callers size
    // their input buffers by this maximum, so it must cover both the priming call and a normal
    // step.
    EXPECT_LE(k->GetPreFramesNeeded(), k->GetMaxFramesNeeded(0.05f, 2.0f));
    EXPECT_GE(k->GetMaxFramesNeeded(0.05f, 2.0f), k->GetFramesNeeded());
}

TEST(Stretcher, RefusesWhatItCannotDo)
{
    EXPECT_EQ(Stretcher::Create(0, 44100.0f, Quality::Pro), nullptr);
    EXPECT_EQ(Stretcher::Create(17, 44100.0f, Quality::Pro), nullptr);
    EXPECT_EQ(Stretcher::Create(2, 0.0f, Quality::Pro), nullptr);
    auto k = Stretcher::Create(2, 48000.0f, Quality::Pro);
    ASSERT_NE(k, nullptr);
    float s = 20.0f;
    EXPECT_EQ(k->SetStretchQPitchFactor(s, 1.0f), -1) << "s x p above 10";
    s = 0.05f;
    EXPECT_EQ(k->SetStretchQPitchFactor(s, 1.0f), -1) << "s x p below 0.1";
    // The call below claims one frame more than this buffer holds, so it has to be refused by its
    // count before the samples are read.
    std::vector<float> buffer(static_cast<std::size_t>(k->GetMaxFramesNeeded(0.05f, 2.0f)) + 1);
    const float* in[2] = {buffer.data(), buffer.data()};
    EXPECT_EQ(k->ProcessData(in, static_cast<int>(buffer.size()) + 1), -1);
    const float* missing[2] = {buffer.data(), nullptr};
    EXPECT_EQ(k->ProcessData(missing, 16), -1);
    // The return value 1 is distinct from the error -1 and lets callers loop until the work is
    // done. It also shows that the refused calls queued nothing.
    EXPECT_EQ(k->ProcessData(), 1) << "nothing pending";
}

TEST(Stretcher, FlushHandsOutWhatIsDueThenEnds)
{
    auto k = Stretcher::Create(2, 44100.0f, Quality::Pro);
    ASSERT_NE(k, nullptr);
    std::vector<float> zeros(static_cast<std::size_t>(k->GetMaxFramesNeeded(0.05f, 2.0f)));
    std::vector<float> sink(static_cast<std::size_t>(4 * Stretcher::kStepFrames));
    const float* in[2] = {zeros.data(), zeros.data()};
    // Both channels write over the same memory, since this test counts frames and does not look at
    // samples.
    float* out[2] = {sink.data(), sink.data()};
    float s = 1.5f;
    ASSERT_EQ(k->SetStretchQPitchFactor(s, 0.75f), 0);
    platform::RealtimeScope realtime;
    // Input is counted before each call that consumes it, because the next request may differ once
    // the step is processed.
    std::int64_t inputTaken = k->GetPreFramesNeeded();
    std::int64_t total = k->PreProcessData(in, static_cast<int>(inputTaken), out);
    for (int step = 0; step < 6; ++step) {
        inputTaken += k->GetFramesNeeded();
        ASSERT_EQ(k->ProcessData(in, k->GetFramesNeeded()), 0);
        total += k->GetProcessedData(out);
    }
    // This last step is processed but its output is not taken, so the flush has something to hand
    // out.
    inputTaken += k->GetFramesNeeded();
    ASSERT_EQ(k->ProcessData(in, k->GetFramesNeeded()), 0);
    while (k->ProcessData() == 0) {
    }
    int flushed = 0;
    int calls = 0;
    // The limit of 20 calls keeps a flush that never runs dry from hanging the test; in that case
    // flushed stays above zero and the check below fails.
    while ((flushed = k->FlushBuffer(out)) > 0 && ++calls < 20)
        total += flushed;
    EXPECT_EQ(flushed, 0);
    // Every frame of input taken comes out, at the stretch.
    EXPECT_EQ(total, std::llround(inputTaken * 1.5));
    // The stretcher's own count must agree with the sum of what the calls returned, flushed frames
    // included.
    EXPECT_EQ(k->GetFramesProcessed(), total);
    k->Reset();
    EXPECT_EQ(k->GetCurrentTimePos(), 0.0);
    EXPECT_EQ(k->GetFramesProcessed(), 0);
}

TEST(Stretcher, TempoJumpsEveryStepAllocateNothingAfterCreation)
{
    for (Quality q : {Quality::Efficient, Quality::Pro}) {
        auto k = Stretcher::Create(2, 96000.0f, q);
        ASSERT_NE(k, nullptr);
        std::vector<float> noise(static_cast<std::size_t>(k->GetMaxFramesNeeded(0.05f, 2.0f)));
        unsigned seed = 1;
        for (float& v : noise) {
            // A linear congruential generator with a fixed seed gives the same noise on each run.
            // The top 24 bits fit a float exactly and map to [-0.5, 0.5); the first value is about
            // -0.264.
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
        std::vector<float> sink(static_cast<std::size_t>(4 * Stretcher::kStepFrames));
        const float* in[2] = {noise.data(), noise.data()};
        float* out[2] = {sink.data(), sink.data()};
        // Pairs of stretch and pitch whose products stay within 0.1 to 10, though the single
        // factors reach as far as 0.01 and 50.
        static constexpr float kSettings[][2] = {{0.1f, 1.0f}, {10.0f, 1.0f}, {0.2f, 50.0f}, {25.0f, 0.01f},
                                                 {1.0f, 1.0f}, {0.1f, 2.0f},  {50.0f, 0.2f}};
        // Declared after the vectors, so it ends before they are freed.
        platform::RealtimeScope realtime;
        for (int round = 0; round < 3; ++round) {
            float s = 1.0f;
            k->SetStretchQPitchFactor(s, 1.0f);
            k->PreProcessData(in, k->GetPreFramesNeeded(), out);
            for (int step = 0; step < 60; ++step) {
                // Stepping by 3 through seven entries visits them all, in the order 0, 3, 6, 2, 5,
                // 1, 4 for round 0. The round shifts the starting entry.
                const auto& setting = kSettings[(step * 3 + round) % std::size(kSettings)];
                s = setting[0];
                k->SetStretchQPitchFactor(s, setting[1]);
                k->ProcessData(in, k->GetFramesNeeded());
                while (k->ProcessData() == 0) {
                }
                k->GetProcessedData(out);
            }
            k->FlushBuffer(out);
            // The next round primes the same instance again, so reuse after a reset is covered as
            // well.
            k->Reset();
        }
    }
}

} // namespace
