#include "dsp/Convolver.h"
#include "dsp/Convolver_FFTW.h"
#include "dsp/Convolver_with_Latency.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using OV::DSP::Convolver;
using OV::DSP::Convolver_FFTW;
using OV::DSP::Convolver_with_Latency;

std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
        x = d(rng);
    return v;
}

// y[n] = sum h[t] x[n - delay - t], in double precision.
std::vector<float> reference(const std::vector<float>& x, const std::vector<float>& h, int delay)
{
    std::vector<float> y(x.size(), 0.0f);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double s = 0.0;
        for (std::size_t t = 0; t < h.size(); ++t) {
            const int64_t i = int64_t(n) - delay - int64_t(t);
            if (i >= 0)
                s += double(h[t]) * x[std::size_t(i)];
        }
        y[n] = float(s);
    }
    return y;
}

enum class Kind { Plain, Fftw, Latency };

struct Engine {
    Kind kind;
    int blockSize;
    Convolver plain;
    Convolver_FFTW fftw;
    Convolver_with_Latency latency;

    int64_t memorySize(int length, int channels) const
    {
        switch (kind) {
        case Kind::Plain: return plain.getConvolverMemorySize(length, channels);
        case Kind::Fftw: return fftw.getConvolverMemorySize(length, channels, blockSize);
        case Kind::Latency: return latency.getConvolverMemorySize(length, channels, blockSize);
        }
        return 0;
    }
    // The calling order of the convolution effect: init, size, set, rate, resume.
    void install(const float* const* ir, int channels, int length, void* memory)
    {
        OV::DSP::EffectBase& base = kind == Kind::Plain ? static_cast<OV::DSP::EffectBase&>(plain)
                                    : kind == Kind::Fftw ? static_cast<OV::DSP::EffectBase&>(fftw)
                                                         : static_cast<OV::DSP::EffectBase&>(latency);
        ASSERT_TRUE(base.init());
        switch (kind) {
        case Kind::Plain: plain.setImpulseResponse(ir, channels, length, memory); break;
        case Kind::Fftw: fftw.setImpulseResponse(ir, channels, length, blockSize, memory); break;
        case Kind::Latency: latency.setImpulseResponse(ir, channels, length, blockSize, memory); break;
        }
        base.setSampleRate(44100.0, 0, 1);
        base.resume(false);
    }
    void process(const float* const* in, float* const* out, int frames)
    {
        platform::RealtimeScope audio;
        switch (kind) {
        case Kind::Plain: plain.processBuffer(in, out, frames); break;
        case Kind::Fftw: fftw.processBuffer(in, out, frames); break;
        case Kind::Latency: latency.processBuffer(in, out, frames); break;
        }
    }
    void reset()
    {
        switch (kind) {
        case Kind::Plain: plain.suspend(false); plain.reset(); plain.resume(false); break;
        case Kind::Fftw: fftw.suspend(false); fftw.reset(); fftw.resume(false); break;
        case Kind::Latency: latency.suspend(false); latency.reset(); latency.resume(false); break;
        }
    }
    int expectedDelay() const { return kind == Kind::Plain ? 0 : blockSize; }
};

struct Case {
    const char* name;
    Kind kind;
    int blockSize;
    int channels;
    int irLength;
    std::vector<int> chunks; // frame counts of the successive calls, repeated
};

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class ConvolverMatchesDirectForm : public testing::TestWithParam<Case> {};

// Each engine equals the direct-form convolution, delayed by its latency, whatever the call
// sizes, for responses shorter than, equal to and longer than a partition, mono and stereo.
TEST_P(ConvolverMatchesDirectForm, OverRunsOfIrregularCalls)
{
    const Case& c = GetParam();
    constexpr int kFrames = 5000;
    std::vector<std::vector<float>> ir, x, y(2, std::vector<float>(kFrames, 0.0f));
    for (int ch = 0; ch < c.channels; ++ch) {
        ir.push_back(noise(c.irLength, 11u + unsigned(ch)));
        x.push_back(noise(kFrames, 23u + unsigned(ch)));
    }
    const float* irs[2] = {ir[0].data(), c.channels == 2 ? ir[1].data() : nullptr};

    auto engine = std::make_unique<Engine>();
    engine->kind = c.kind;
    engine->blockSize = c.blockSize;
    // Caller-owned memory, sized as asked, with guard bytes either side to catch overruns.
    const int64_t bytes = engine->memorySize(c.irLength, c.channels);
    ASSERT_GT(bytes, 0);
    constexpr int kGuard = 256;
    std::vector<unsigned char> memory(std::size_t(bytes) + 2 * kGuard, 0xA5);
    engine->install(irs, c.channels, c.irLength, memory.data() + kGuard);

    int pos = 0;
    for (std::size_t k = 0; pos < kFrames; ++k) {
        const int n = std::min(c.chunks[k % c.chunks.size()], kFrames - pos);
        const float* in[2] = {x[0].data() + pos, c.channels == 2 ? x[1].data() + pos : nullptr};
        float* out[2] = {y[0].data() + pos, y[1].data() + pos};
        engine->process(in, out, n);
        pos += n;
    }
    for (int g = 0; g < kGuard; ++g) {
        ASSERT_EQ(memory[std::size_t(g)], 0xA5) << "before the block";
        ASSERT_EQ(memory[std::size_t(bytes) + kGuard + std::size_t(g)], 0xA5) << "after the block";
    }

    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<float> want = reference(x[c.channels == 2 ? ch : 0], ir[c.channels == 2 ? ch : 0],
                                                  engine->expectedDelay());
        const float tol = 2e-5f * std::sqrt(float(c.irLength)) + 1e-5f;
        for (int n = 0; n < kFrames; ++n)
            ASSERT_NEAR(y[ch][n], want[n], tol) << "channel " << ch << " frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, ConvolverMatchesDirectForm,
    testing::Values(
        Case{"PlainMonoShort", Kind::Plain, 0, 1, 40, {1, 7, 64, 100}},
        Case{"PlainMonoOnePartition", Kind::Plain, 0, 1, 64, {32}},
        Case{"PlainStereoLong", Kind::Plain, 0, 2, 1000, {17, 300, 64}},
        Case{"FftwZeroBlockStereo", Kind::Fftw, 0, 2, 777, {5, 128}},
        Case{"Fftw64Mono", Kind::Fftw, 64, 1, 1, {64}},
        Case{"Fftw256StereoLong", Kind::Fftw, 256, 2, 2049, {100, 256, 3}},
        Case{"Fftw4096Mono", Kind::Fftw, 4096, 1, 300, {1000}},
        Case{"Latency128Mono", Kind::Latency, 128, 1, 129, {128, 1, 127}},
        Case{"Latency512Stereo", Kind::Latency, 512, 2, 1536, {512}},
        Case{"Latency1024StereoOdd", Kind::Latency, 1024, 2, 3001, {333, 1024, 2000}}),
    caseName);

// Mono copies its result to out[1]; in-place processing gives the same result as separate
// buffers; a reset forgets the signal.
TEST(Convolver, MonoCopiesToTheSecondOutputInPlaceAndResetForgets)
{
    const std::vector<float> ir = noise(300, 5);
    const std::vector<float> x = noise(1200, 6);
    const float* irs[1] = {ir.data()};
    Convolver conv;
    ASSERT_TRUE(conv.init());
    conv.setImpulseResponse(irs, 1, int(ir.size()), nullptr);
    conv.setSampleRate(48000.0, 0, 1);
    conv.resume(false);

    std::vector<float> buf = x, copy(x.size(), -7.0f);
    float* out[2] = {buf.data(), copy.data()};
    const float* in[2] = {buf.data(), nullptr};
    {
        platform::RealtimeScope audio;
        conv.processBuffer(in, out, int(x.size()));
    }
    const std::vector<float> want = reference(x, ir, 0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        ASSERT_NEAR(buf[n], want[n], 1e-3f) << n;
        ASSERT_EQ(copy[n], buf[n]) << n;
    }

    conv.suspend(false);
    conv.reset();
    conv.resume(false);
    std::vector<float> again = x;
    float* out2[2] = {again.data(), nullptr};
    const float* in2[2] = {again.data(), nullptr};
    conv.processBuffer(in2, out2, int(x.size()));
    EXPECT_EQ(again, buf);
    conv.deInit();
}

// Settings the latency convolver does not serve change nothing; the FFTW one at a block size it
// does not serve outputs silence rather than stale data. Without a response both are silent.
TEST(Convolver, UnservedSettingsAndMissingResponses)
{
    const std::vector<float> ir = noise(100, 1);
    const float* irs[1] = {ir.data()};
    std::vector<float> x = noise(1024, 2), y(1024, 1.0f);
    const float* in[2] = {x.data(), nullptr};
    float* out[2] = {y.data(), nullptr};

    Convolver_with_Latency lat;
    EXPECT_EQ(lat.getConvolverMemorySize(100, 1, 64), 0);
    EXPECT_EQ(lat.getConvolverMemorySize(100, 1, 300), 0);
    lat.init();
    lat.processBuffer(in, out, 1024);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 0.0f; }));
    lat.setImpulseResponse(irs, 1, 100, 128, nullptr);
    lat.setImpulseResponse(irs, 1, 100, 100, nullptr); // ignored: the 128 response stays
    EXPECT_EQ(lat.getLatency(), 128);
    lat.processBuffer(in, out, 1024);
    const std::vector<float> want = reference(x, ir, 128);
    for (int n = 0; n < 1024; ++n)
        ASSERT_NEAR(y[std::size_t(n)], want[std::size_t(n)], 1e-3f) << n;

    Convolver_FFTW fftw;
    EXPECT_EQ(fftw.getConvolverMemorySize(100, 1, 100), 0);
    fftw.init();
    fftw.setImpulseResponse(irs, 1, 100, 256, nullptr);
    EXPECT_EQ(fftw.getLatency(), 256);
    fftw.setImpulseResponse(irs, 1, 100, 100, nullptr);
    std::fill(y.begin(), y.end(), 1.0f);
    fftw.processBuffer(in, out, 1024);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(fftw.getLatency(), 0);
}

} // namespace
