/*
 * Runs pitch detection, pitch marking and the grain size proposal over synthetic signals whose
 * period is known at each frame, so results can be checked against arithmetic. Signals are fed in
 * blocks, as a stream would be. The marking analysis writes into a separate mark store, which is
 * read only after the end of the signal has been announced. Periods, positions and grain sizes are
 * all in frames at 44100 Hz.
 */
#include "platform/PitchMarks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace platform::pitch;

namespace {

constexpr double kRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586;

std::vector<float> sine(double hz, int frames, double amplitude = 0.5)
{
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(kTwoPi * hz * i / kRate));
    return x;
}

std::vector<float> saw(double hz, int frames)
{
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i) {
        const double phase = std::fmod(hz * i / kRate, 1.0);
        x[i] = static_cast<float>(0.8 * (phase - 0.5));
    }
    return x;
}

// Frequency sweeping linearly from `from` to `to` Hz; instantaneous period at frame i is
// kRate / frequencyAt(i).
struct Sweep {
    double from, to;
    int frames;
    // For a sweep from 150 to 300 Hz over 44100 frames, frame 22050 gives 225 Hz, a period of 196
    // frames.
    double frequencyAt(double i) const { return from + (to - from) * i / frames; }
    std::vector<float> signal() const
    {
        std::vector<float> x(frames);
        // The phase is summed step by step. Putting the current frequency straight into sin(2 * pi
        // * f * i / rate) would make the pitch climb twice as fast as frequencyAt says.
        double phase = 0.0;
        for (int i = 0; i < frames; ++i) {
            x[i] = static_cast<float>(0.5 * std::sin(phase));
            phase += kTwoPi * frequencyAt(i) / kRate;
        }
        return x;
    }
};

// A linear congruential generator with a fixed seed, so each run gets the same noise. The state
// wraps at 32 bits, and the low 8 bits, the least random ones, are dropped; the other 24 scale to
// values from -0.5 to just under 0.5.
std::vector<float> noise(int frames)
{
    std::vector<float> x(frames);
    std::uint32_t state = 0x1234567u;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>((state >> 8) / double(1u << 24) - 0.5);
    }
    return x;
}

// Returns a copy of the marks, since the store they are read from ends with this function. SetEOF
// has to come between the last block and the reading, so that the analysis can finish the tail of
// the signal.
std::vector<PitchMark> analyse(const std::vector<float>& x, int grain, int block = 2048)
{
    auto marks = CPitchMarksIf::CreateInstance();
    marks->GenerateInitialBuffers(8192);
    auto analysis = CPSOLAAnalysisIf::CreateInstance(*marks, static_cast<float>(kRate), grain, 1);
    analysis->Reset();
    for (std::size_t pos = 0; pos < x.size(); pos += block) {
        const float* channel = x.data() + pos;
        // The last block is cut to what is left: 22050 frames make ten blocks of 2048 and one of
        // 1570.
        analysis->ProcessData(&channel, static_cast<int>(std::min<std::size_t>(block, x.size() - pos)));
    }
    analysis->SetEOF();
    const PitchMark* buffer = marks->GetPitchMarkBuffer();
    return std::vector<PitchMark>(buffer, buffer + marks->GetNumPitchMarks());
}

} // namespace

TEST(PitchDetection, FindsThePeriodOfTonesAndNothingInSilenceOrNoise)
{
    struct Case {
        std::string name;
        std::vector<float> signal;
        bool voiced;
        double period;
    };
    const int window = detectionWindow(kRate);
    const Case cases[] = {
        {"sine 220 Hz", sine(220.0, window), true, kRate / 220.0},
        {"sine 60 Hz near the low end", sine(60.0, window), true, kRate / 60.0},
        {"sine 1500 Hz", sine(1500.0, window), true, kRate / 1500.0},
        {"saw 110 Hz (rich in harmonics)", saw(110.0, window), true, kRate / 110.0},
        {"quiet sine 440 Hz", sine(440.0, window, 0.001), true, kRate / 440.0},
        {"silence", std::vector<float>(window, 0.0f), false, 0.0},
        {"white noise", noise(window), false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PitchEstimate e = detectPitch(c.signal.data(), static_cast<int>(c.signal.size()), kRate);
        EXPECT_EQ(e.voiced, c.voiced);
        if (c.voiced) {
            // 0.2 percent of a 1500 Hz period, 29.4 frames, is about 0.06 frames, so a detector
            // that returned whole frames would fail here.
            EXPECT_NEAR(e.period, c.period, c.period * 0.002);
            EXPECT_GT(e.confidence, 0.85);
        }
    }
}

TEST(PitchDetection, RejectsUnusableInput)
{
    const std::vector<float> x = sine(220.0, 64);
    EXPECT_FALSE(detectPitch(nullptr, 1000, kRate).voiced);
    EXPECT_FALSE(detectPitch(x.data(), 0, kRate).voiced);
    EXPECT_FALSE(detectPitch(x.data(), 64, 0.0).voiced);
    // Too short for any period in range: unvoiced, and no read beyond the 64 values.
    EXPECT_FALSE(detectPitch(x.data(), 64, kRate).voiced);
}

TEST(PitchMarks, OneMarkPerPeriodAtTheSamePhase)
{
    struct Case {
        std::string name;
        std::vector<float> signal;
        double hz;
    };
    const Case cases[] = {
        {"sine 220 Hz", sine(220.0, 22050), 220.0},
        {"saw 110 Hz", saw(110.0, 22050), 110.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PitchMark> marks = analyse(c.signal, 512);
        // For 220 Hz the period is about 200.5 frames, so 22050 frames should give 110 marks, give
        // or take two.
        const double period = kRate / c.hz;
        // The whole signal is covered, one period per mark.
        ASSERT_NEAR(static_cast<double>(marks.size()), c.signal.size() / period, 2.0);
        // Which phase the marks sit on is left open; the sample under the first mark becomes the
        // reference for the rest. The 220 Hz sine changes by at most 0.016 per frame, so a
        // tolerance of 0.02 allows little more than one frame of drift.
        const float phaseValue = c.signal[static_cast<int>(marks.front().position)];
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_TRUE(marks[i].voiced) << "mark " << i;
            EXPECT_NEAR(c.signal[static_cast<int>(marks[i].position)], phaseValue, 0.02) << "mark " << i;
            if (i > 0) {
                EXPECT_NEAR(marks[i].position - marks[i - 1].position, period, 1.0) << "mark " << i;
            }
        }
        EXPECT_LT(marks.front().position, period);
    }
}

TEST(PitchMarks, FollowAGlidingPitch)
{
    const Sweep sweep{150.0, 300.0, 44100};
    const std::vector<PitchMark> marks = analyse(sweep.signal(), 512);
    // The sweep averages 225 Hz over one second, so about 225 marks are due; this bound keeps the
    // loop from passing on a nearly empty list.
    ASSERT_GT(marks.size(), 100u);
    for (std::size_t i = 1; i < marks.size(); ++i) {
        ASSERT_TRUE(marks[i].voiced) << "mark " << i;
        // The pitch moves between two marks, so their distance is compared with the period halfway
        // between them.
        const double mid = 0.5 * (marks[i].position + marks[i - 1].position);
        const double expected = kRate / sweep.frequencyAt(mid);
        EXPECT_NEAR(marks[i].position - marks[i - 1].position, expected, expected * 0.03) << "mark " << i;
    }
}

TEST(PitchMarks, UnvoicedStretchesGetEvenlySpacedMarks)
{
    for (const auto& [name, signal] : {std::pair<std::string, std::vector<float>>{"silence", std::vector<float>(20000)},
                                       {"noise", noise(20000)}}) {
        SCOPED_TRACE(name);
        const std::vector<PitchMark> marks = analyse(signal, 1024);
        // Unvoiced marks are half a grain apart, 512 frames here, and the count is rounded up:
        // (20000 + 511) / 512 = 40, with the last mark at 39 * 512 = 19968.
        ASSERT_EQ(marks.size(), (20000u + 511u) / 512u);
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_FALSE(marks[i].voiced);
            EXPECT_FLOAT_EQ(marks[i].position, 512.0f * i);
        }
    }
}

TEST(PitchMarks, AnOnsetAfterSilenceIsATransient)
{
    std::vector<float> x(8820, 0.0f);
    const std::vector<float> tone = sine(220.0, 22050);
    x.insert(x.end(), tone.begin(), tone.end());
    const std::vector<PitchMark> marks = analyse(x, 512);
    float onset = 0.0f;
    float steady = 0.0f;
    // The tone starts at frame 8820. Marks before 8000 must show no transient at all, those up to
    // 9400 cover the onset, and those from 9400 to 12000 are left unjudged while the analysis
    // settles.
    for (const PitchMark& m : marks) {
        if (m.position < 8000.0f) {
            EXPECT_EQ(m.transient, 0.0f);
        } else if (m.position < 9400.0f)
            onset = std::max(onset, m.transient);
        else if (m.position > 12000.0f)
            steady = std::max(steady, m.transient);
    }
    EXPECT_GT(onset, 0.9f);
    EXPECT_LT(steady, 0.05f);
}

TEST(PitchMarks, GrainProposalIsTwoPeriodsOfTheTone)
{
    struct Case {
        std::string name;
        std::vector<float> signal;
        int grain;
    };
    // The expected grain is 2 * 44100 / hz: 882 for 100 Hz, 441 for 200 Hz, and 220.5 rounded to
    // 221 for 400 Hz. Zero means no pitch was found. The 1000-frame sine fits in a single short
    // block, so the proposal must also work from that little.
    const Case cases[] = {
        {"sine 100 Hz", sine(100.0, 44100), 882},
        {"saw 200 Hz", saw(200.0, 30000), 441},
        {"short sine 400 Hz", sine(400.0, 1000), 221},
        {"silence", std::vector<float>(44100), 0},
        {"noise", noise(44100), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pre = CPSOLAPreAnalysisIf::CreateInstance(static_cast<float>(kRate), 1);
        for (std::size_t pos = 0; pos < c.signal.size(); pos += 4096) {
            const float* channel = c.signal.data() + pos;
            pre->ProcessData(&channel, static_cast<int>(std::min<std::size_t>(4096, c.signal.size() - pos)));
        }
        EXPECT_NEAR(pre->GetInitialGrainSize(), c.grain, 2);
    }
    EXPECT_EQ(CPSOLAPreAnalysisIf::CreateInstance(0.0f, 1), nullptr);
    EXPECT_EQ(CPSOLAPreAnalysisIf::CreateInstance(44100.0f, 2), nullptr);
    auto marks = CPitchMarksIf::CreateInstance();
    // A grain size of zero is refused with a null result, even though the mark store is valid.
    EXPECT_EQ(CPSOLAAnalysisIf::CreateInstance(*marks, 44100.0f, 0, 1), nullptr);
}
