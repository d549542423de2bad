// The impulse-response processor, driven through the calls the convolution effect makes, over
// generated responses whose prepared form can be measured: lengths, pitch (zero crossings),
// spectra through a filter, energy.
#include "platform/ImpulseResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace platform::ir {
namespace {

using Signal = std::vector<float>;

Signal sine(double hz, double rate, int frames, float amp = 0.5f)
{
    Signal x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[i] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return x;
}

double energy(const float* x, std::size_t n, std::size_t from = 0)
{
    double e = 0.0;
    for (std::size_t i = from; i < n; ++i)
        e += double(x[i]) * x[i];
    return e;
}

// Rising zero crossings per second over [from, to).
double frequencyOf(const Signal& x, double rate, std::size_t from, std::size_t to)
{
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / double(last - first);
}

struct Prep {
    int engineRate = 44100;
    float fileRate = 44100.0f;
    float targetRate = 44100.0f;
    float crossMs = -1.0f;
    float stretchER = 1.0f, stretchLR = 1.0f;
    float lowER = kOpenLowPassHz, highER = kOpenHighPassHz, lowLR = kOpenLowPassHz, highLR = kOpenHighPassHz;
    bool autoGain = false, reverse = false;
    std::vector<EnvelopePoint> envelope;
};

// The effect's sequence of calls; the prepared channels.
std::vector<Signal> prepare(const std::vector<Signal>& in, const Prep& s, float* crossOut = nullptr)
{
    auto p = espaceIf::CreateInstance();
    const int channels = static_cast<int>(in.size());
    const int frames = static_cast<int>(in[0].size());
    EXPECT_EQ(p->Initialize(s.engineRate, channels, 1024), kOk);
    std::vector<const float*> inPtr;
    for (const Signal& c : in)
        inPtr.push_back(c.data());
    EXPECT_EQ(p->SetImpulseResponse(inPtr.data(), frames, channels, s.fileRate), kOk);
    p->SetParameter(kParamTargetRate, s.targetRate);
    p->ApplyParameterChanges();
    EXPECT_EQ(p->Process(), kOk);
    const int f[4] = {p->CreateFilter(kLowPass, kEarly), p->CreateFilter(kHighPass, kEarly),
                      p->CreateFilter(kLowPass, kLate), p->CreateFilter(kHighPass, kLate)};
    p->SetStretchnPitch(s.stretchER, 1.0f, kEarly);
    p->SetFilterParameter(f[0], s.lowER, 0, 1);
    p->SetFilterParameter(f[1], s.highER, 0, 1);
    p->SetStretchnPitch(s.stretchLR, 1.0f, kLate);
    p->SetFilterParameter(f[2], s.lowLR, 0, 1);
    p->SetFilterParameter(f[3], s.highLR, 0, 1);
    p->SetParameter(kParamAutoGain, s.autoGain ? 1.0f : 0.0f);
    p->SetParameter(kParamReverse, s.reverse ? 1.0f : 0.0f);
    if (s.crossMs >= 0.0f)
        p->SetParameter(kParamCrossPoint, s.crossMs);
    if (!s.envelope.empty())
        p->SetEnvelope(s.envelope.data(), static_cast<int>(s.envelope.size()));
    p->ApplyParameterChanges();
    EXPECT_EQ(p->Process(), kOk);
    const double grow = std::max(1.0, s.engineRate / double(s.fileRate));
    int length = static_cast<int>(frames * grow * 1.6);
    std::vector<Signal> out(in.size(), Signal(static_cast<std::size_t>(length)));
    std::vector<float*> outPtr;
    for (Signal& c : out)
        outPtr.push_back(c.data());
    int got = 0;
    EXPECT_EQ(p->GetProcessImpulseResponse(outPtr.data(), &length, &got), kOk);
    EXPECT_EQ(got, channels);
    for (Signal& c : out)
        c.resize(static_cast<std::size_t>(length));
    if (crossOut != nullptr)
        *crossOut = p->GetParameter(kParamCrossPoint);
    for (int i : f)
        EXPECT_EQ(p->DestroyFilter(i), kOk);
    espaceIf::DestroyInstance(p);
    EXPECT_EQ(p, nullptr);
    return out;
}

// With equal rates, ratios of 1 and the filters at the ends of their range, the response comes
// back as it went in, every channel its own.
TEST(ImpulseResponse, NeutralSettingsReturnTheResponseUnchanged)
{
    const std::vector<Signal> in = {sine(440, 44100, 6000), sine(1000, 44100, 6000, 0.25f)};
    const auto out = prepare(in, Prep{});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], in[1]);
}

// Resampling keeps the duration and the pitch: a 1 kHz tone recorded at the file rate still
// sounds at 1 kHz at the target rate, for rates up and down and a target below the engine rate.
TEST(ImpulseResponse, ResamplingKeepsDurationAndPitch)
{
    struct Row {
        float fileRate, targetRate;
    };
    for (const Row r : {Row{22050, 44100}, Row{96000, 44100}, Row{48000, 22050}, Row{32000, 44100}}) {
        SCOPED_TRACE(r.fileRate);
        Prep s;
        s.fileRate = r.fileRate;
        s.targetRate = r.targetRate;
        const int frames = static_cast<int>(r.fileRate / 4);
        const auto out = prepare({sine(1000, r.fileRate, frames)}, s);
        EXPECT_NEAR(double(out[0].size()), frames * r.targetRate / r.fileRate, 1.0);
        EXPECT_NEAR(frequencyOf(out[0], r.targetRate, 200, out[0].size() - 200), 1000.0, 5.0);
    }
}

// Each part takes its own stretch: the early part grows by its ratio, the late one keeps its
// length, and the pitch of both stays (the stretch is at pitch 1). The effective cross point is
// reported in milliseconds.
TEST(ImpulseResponse, EarlyAndLatePartsStretchOnTheirOwnAtPitchOne)
{
    Prep s;
    s.crossMs = 200.0f;
    s.stretchER = 1.5f;
    const int rate = 44100, frames = rate / 2; // 200 ms early, 300 ms late
    float cross = 0.0f;
    const auto out = prepare({sine(1000, rate, frames)}, s, &cross);
    EXPECT_NEAR(cross, 200.0f, 0.05f);
    const std::size_t early = std::size_t(0.2 * rate * 1.5), late = std::size_t(0.3 * rate);
    EXPECT_NEAR(double(out[0].size()), double(early + late), 2.0);
    EXPECT_NEAR(frequencyOf(out[0], rate, 2000, early - 2000), 1000.0, 10.0);
    EXPECT_NEAR(frequencyOf(out[0], rate, early + 2000, out[0].size() - 2000), 1000.0, 10.0);

    // Automatic cross point: a short response is early part only.
    Prep automatic;
    automatic.stretchLR = 1.5f;
    const auto shortOut = prepare({sine(1000, rate, 2000)}, automatic, &cross);
    EXPECT_NEAR(cross, 2000.0f * 1000.0f / rate, 0.05f);
    EXPECT_EQ(shortOut[0].size(), 2000u);
}

// A part's low-pass takes the high tone out of that part only; a high-pass the low one.
TEST(ImpulseResponse, FiltersActOnTheirOwnPart)
{
    const int rate = 44100, frames = rate / 2;
    Signal mix = sine(100, rate, frames);
    const Signal high = sine(8000, rate, frames);
    for (int i = 0; i < frames; ++i)
        mix[i] += high[i];
    struct Row {
        const char* name;
        float lowER, highLR;
        bool earlyLow, earlyHigh, lateLow, lateHigh; // which tones remain in which part
    };
    for (const Row r : {Row{"early low-pass", 1000, kOpenHighPassHz, true, false, true, true},
                        Row{"late high-pass", kOpenLowPassHz, 1000, true, true, false, true}}) {
        SCOPED_TRACE(r.name);
        Prep s;
        s.crossMs = 250.0f;
        s.lowER = r.lowER;
        s.highLR = r.highLR;
        const auto out = prepare({mix}, s);
        ASSERT_EQ(out[0].size(), std::size_t(frames));
        // Energy of each tone in a window: correlation with the tone.
        auto toneLevel = [&](const Signal& tone, std::size_t from, std::size_t n) {
            double c = 0.0;
            for (std::size_t i = from; i < from + n; ++i)
                c += double(out[0][i]) * tone[i];
            return std::abs(c) / (0.125 * n);
        };
        const Signal low = sine(100, rate, frames);
        const std::size_t n = 4410, earlyAt = 2000, lateAt = frames - n - 1000;
        EXPECT_EQ(toneLevel(low, earlyAt, n) > 0.5, r.earlyLow);
        EXPECT_EQ(toneLevel(high, earlyAt, n) > 0.5, r.earlyHigh);
        EXPECT_EQ(toneLevel(low, lateAt, n) > 0.5, r.lateLow);
        EXPECT_EQ(toneLevel(high, lateAt, n) > 0.5, r.lateHigh);
    }
}

// Reverse, then the envelope over the reversed response; automatic gain brings the energy back.
TEST(ImpulseResponse, ReverseEnvelopeAndAutomaticGain)
{
    Signal ramp(1000);
    for (int i = 0; i < 1000; ++i)
        ramp[i] = float(i + 1) / 1000.0f;
    Prep s;
    s.reverse = true;
    auto out = prepare({ramp}, s);
    EXPECT_FLOAT_EQ(out[0].front(), 1.0f);
    EXPECT_FLOAT_EQ(out[0].back(), 0.001f);

    // 0 dB at the start to -20 dB at the end, linear in dB.
    s.envelope = {{0.0f, 0.0f}, {-20.0f, 1.0f}};
    out = prepare({ramp}, s);
    EXPECT_FLOAT_EQ(out[0].front(), 1.0f);
    EXPECT_NEAR(out[0][999], 0.001f * 0.1f, 1e-7);
    EXPECT_NEAR(out[0][500], ramp[499] * std::pow(10.0f, -20.0f * 500.0f / 999.0f / 20.0f), 1e-4);

    s.autoGain = true;
    out = prepare({ramp}, s);
    EXPECT_NEAR(energy(out[0].data(), out[0].size()), energy(ramp.data(), ramp.size()), 1e-3);
}

TEST(ImpulseResponse, RefusesWhatItCannotPrepare)
{
    auto p = espaceIf::CreateInstance();
    const float one = 1.0f;
    const float* in[1] = {&one};
    EXPECT_EQ(p->SetImpulseResponse(in, 1, 1, 44100.0f), kErrNotInitialized);
    EXPECT_EQ(p->Initialize(44100, 0, 1024), kErrInvalidArgument);
    EXPECT_EQ(p->Initialize(44100, kMaxChannels + 1, 1024), kErrInvalidArgument);
    ASSERT_EQ(p->Initialize(44100, 1, 1024), kOk);
    EXPECT_EQ(p->Process(), kErrNoImpulseResponse);
    EXPECT_EQ(p->SetImpulseResponse(in, 1, 2, 44100.0f), kErrInvalidArgument);
    EXPECT_EQ(p->SetImpulseResponse(in, 0, 1, 44100.0f), kErrInvalidArgument);
    EXPECT_EQ(p->SetImpulseResponse(in, 1, 1, 0.0f), kErrInvalidArgument);
    EXPECT_EQ(p->SetImpulseResponse(in, 1, 1, std::nanf("")), kErrInvalidArgument);
    EXPECT_EQ(p->SetFilterParameter(0, 100.0f, 0, 1), kErrInvalidArgument);
    // A response that would come out longer than the processor takes: 2^16 frames at 1 Hz.
    Signal longOne(1 << 16, 0.5f);
    const float* longIn[1] = {longOne.data()};
    ASSERT_EQ(p->SetImpulseResponse(longIn, 1 << 16, 1, 1.0f), kOk);
    p->ApplyParameterChanges();
    EXPECT_EQ(p->Process(), kErrTooLong);
    int length = 16, channels = 0;
    float buf[16];
    float* out[1] = {buf};
    EXPECT_EQ(p->GetProcessImpulseResponse(out, &length, &channels), kErrNoImpulseResponse);
    EXPECT_EQ(length, 0);
    // Values that are not finite count as silence.
    const float bad[3] = {std::nanf(""), INFINITY, 0.5f};
    const float* badIn[1] = {bad};
    ASSERT_EQ(p->SetImpulseResponse(badIn, 3, 1, 44100.0f), kOk);
    ASSERT_EQ(p->Process(), kOk);
    length = 16;
    ASSERT_EQ(p->GetProcessImpulseResponse(out, &length, &channels), kOk);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(buf[0], 0.0f);
    EXPECT_EQ(buf[1], 0.0f);
    EXPECT_EQ(buf[2], 0.5f);
}

} // namespace
} // namespace platform::ir
