#include "Engine/Machine/BMPC60.h"
#include "Engine/Machine/BSP1200.h"

#include "Core/BFileName.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "../AudioSide.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// A voice with its own PCM cache playing a generated sample through one vintage machine, called
// in passes as the voice's fetch calls it.
class VintageVoice {
public:
    VintageVoice(std::unique_ptr<BVintageMachine> m, float engineRate, int frames, int channels,
                 const std::function<float(int, int)>& value, int sampleRate = 44100)
        : machine(std::move(m))
    {
        tessora::test::EnsureGlobalPool();
        std::vector<float> planar(static_cast<std::size_t>(frames) * channels);
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                planar[static_cast<std::size_t>(c) * frames + f] = value(f, c);
        EXPECT_TRUE(sample.SetAudioF32(planar.data(), frames, channels, sampleRate));
        storage->AttachTo(*cache);
        cache->voice = &voice;
        voice.sample = &sample;
        voice.pcmCache = cache.get();
        machine->Initialize(engineRate);
        machine->SetEndPos(frames);
        machine->Reset(0.0);
    }

    // Renders `frames` frames of every channel at the pitch factor (ratio x engine rate / sample
    // rate) in passes of `pass` frames; pitchMod, when given, holds a factor per output frame.
    std::vector<std::vector<float>> Render(int frames, double pitch, const std::vector<float>* pitchMod = nullptr,
                                           int pass = 32, int* lastCount = nullptr)
    {
        const int channels = sample.numChannels;
        std::vector<std::vector<float>> out(channels, std::vector<float>(frames + 1, -9.0f));
        const auto ratio = static_cast<float>(pitch * sample.sampleRate / machine->GetSampleRate());
        for (int o = 0; o < frames; o += pass) {
            float* outputs[16] = {};
            for (int c = 0; c < channels; ++c)
                outputs[c] = out[c].data();
            int count = std::min(pass, frames - o);
            audioSide([&] {
                if (pitchMod != nullptr)
                    machine->FillBufferResampledMod_fwd(*data, &voice, outputs, pitchMod->data() + o, ratio, count, o);
                else
                    machine->FillBufferResampled_fwd(*data, &voice, outputs, ratio, count, o);
            });
            if (lastCount != nullptr)
                *lastCount = count;
        }
        for (auto& c : out) {
            EXPECT_EQ(c.back(), -9.0f) << "wrote past the block";
            c.pop_back();
        }
        return out;
    }

    std::unique_ptr<BVintageMachine> machine;
    BSample sample{BFileName("vintage.wav", false)};
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::unique_ptr<BPCMCache> cache = std::make_unique<BPCMCache>();
    std::unique_ptr<BPCMCacheStorage> storage = std::make_unique<BPCMCacheStorage>();
    BVoice voice;
};

using Maker = std::function<std::unique_ptr<BVintageMachine>()>;
const Maker kMPC60 = [] { return std::make_unique<BMPC60>(); };
const Maker kSP1200 = [] { return std::make_unique<BSP1200>(); };

std::function<float(int, int)> sine(double hz, double rate, float amplitude = 0.9f)
{
    return [=](int f, int) { return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * f / rate)); };
}

// Deterministic noise in -0.5..0.5 per frame and channel.
float noise(int f, int c)
{
    std::uint32_t x = static_cast<std::uint32_t>(f) * 2654435761u + static_cast<std::uint32_t>(c) * 40503u + 1u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x & 0xFFFF) / 65536.0f - 0.5f;
}

// Rising zero crossings with hysteresis (quantisation noise must not count twice), interpolated.
double frequencyOf(const std::vector<float>& x, double rate, int skip)
{
    float peak = 0.0f;
    for (std::size_t i = skip; i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    const float arm = -0.3f * peak;
    bool armed = false;
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = skip + 1; i < x.size(); ++i) {
        if (x[i] < arm)
            armed = true;
        if (armed && x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
            armed = false;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// The sampler clock follows the pitch (the rest applied while fetching): the output of a 440 Hz
// sine is 440 Hz times the pitch factor, within a cent, at both engine rates.
TEST(BVintageMachine, RenderedSinesPlayAtThePitch)
{
    struct Machine {
        const char* name;
        Maker make;
    } machines[] = {{"BMPC60", kMPC60}, {"BSP1200", kSP1200}};
    const float rates[] = {44100.0f, 96000.0f};
    const double pitches[] = {1.0, std::exp2(7.0 / 12.0), std::exp2(-5.0 / 12.0), 2.0};
    for (const Machine& m : machines)
        for (float rate : rates)
            for (double pitch : pitches) {
                VintageVoice v(m.make(), rate, 3 * 44100, 1, sine(440.0, 44100.0));
                const int frames = static_cast<int>(rate / 2);
                const auto out = v.Render(frames, pitch);
                const double hz = frequencyOf(out[0], rate, 2048);
                ASSERT_GT(hz, 0.0) << m.name;
                EXPECT_NEAR(1200.0 * std::log2(hz / (440.0 * pitch)), 0.0, 1.0)
                    << m.name << " at " << rate << " Hz, pitch " << pitch;
            }
}

// At pitch 1 and 44.1 kHz the MPC60 takes exactly two 88.2 kHz frames per output frame (one
// source frame) and outputs its 44.1 kHz stream directly; at 48 kHz the same input comes through
// the Hermite read and the 0.8 factor. Pitch 2 runs the clock at 1.49831 and fetches the rest.
TEST(BVintageMachine, MPC60ClockAndFetchRates)
{
    VintageVoice at44(kMPC60(), 44100.0f, 20000, 1, [](int, int) { return 0.5f; });
    const auto out44 = at44.Render(4096, 1.0);
    EXPECT_EQ(at44.machine->GetCurTargetPos(), 4096.0);
    EXPECT_EQ(at44.voice.playbackPosition.AsDouble(), 4096.0);
    VintageVoice at48(kMPC60(), 48000.0f, 20000, 1, [](int, int) { return 0.5f; });
    const auto out48 = at48.Render(4096, 1.0);
    ASSERT_GT(std::fabs(out44[0][4000]), 0.1f);
    EXPECT_NEAR(out48[0][4000] / out44[0][4000], 0.8f, 0.01f);

    float clock = 0.0f;
    float fetch = 0.0f;
    BMPC60::ClockAndFetch(2.0f, 44100.0f, 44100.0f, clock, fetch);
    EXPECT_FLOAT_EQ(clock, 1.49831f);
    EXPECT_FLOAT_EQ(fetch * 88200.0f / 44100.0f, 2.0f / 1.49831f);
    BMPC60::ClockAndFetch(1.00005f, 44100.0f, 44100.0f, clock, fetch);
    EXPECT_EQ(clock, 1.0f) << "within 0.0001 of 1 the clock runs at 1";
    VintageVoice twice(kMPC60(), 44100.0f, 20000, 1, [](int, int) { return 0.5f; });
    twice.Render(4096, 2.0);
    EXPECT_NEAR(twice.machine->GetCurTargetPos(), 8192.0, 2.0);
}

// The 16-entry rings and the clamped modulation index stay in bounds over every engine rate,
// with the pitch far outside the clock's range and modulated per frame, for 16 channels.
TEST(BVintageMachine, RingsStayInBoundsFrom22To192kHz)
{
    const Maker makers[] = {kMPC60, kSP1200};
    const float rates[] = {22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};
    const double pitches[] = {0.1, 1.0, 8.0};
    std::vector<float> mod(2048);
    for (std::size_t i = 0; i < mod.size(); ++i)
        mod[i] = 4.0f * (noise(static_cast<int>(i), 99) + 0.5f);
    for (const Maker& make : makers)
        for (float rate : rates)
            for (double pitch : pitches)
                for (int pass : {32, 512, 1024}) {
                    VintageVoice v(make(), rate, 30000, 16, noise);
                    const auto out = v.Render(2048, pitch, &mod, pass);
                    for (const auto& channel : out)
                        for (float x : channel)
                            ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 50.0f)
                                << rate << " Hz, pitch " << pitch << ", pass " << pass;
                }
}

// Reset clears the filter and ring history at the next render; SetTargetPos keeps it.
TEST(BVintageMachine, ResetClearsTheHistoryAndSetTargetPosKeepsIt)
{
    for (const Maker& make : {kMPC60, kSP1200}) {
        VintageVoice fresh(make(), 48000.0f, 10000, 2, noise);
        const auto reference = fresh.Render(256, 1.0);

        VintageVoice reset(make(), 48000.0f, 10000, 2, noise);
        reset.Render(512, 1.3);
        reset.machine->Reset(0.0);
        EXPECT_TRUE(reset.machine->NeedsClearing());
        EXPECT_EQ(reset.Render(256, 1.0), reference);

        VintageVoice moved(make(), 48000.0f, 10000, 2, noise);
        moved.Render(512, 1.3);
        moved.machine->SetTargetPos(0.0);
        EXPECT_FALSE(moved.machine->NeedsClearing());
        EXPECT_EQ(moved.machine->GetCurTargetPos(), 0.0);
        EXPECT_NE(moved.Render(256, 1.0), reference);
    }
}

// A sample ending inside the call returns the silent tail length from the fetch shortfall and
// finishes the machine (no loop).
TEST(BVintageMachine, AnEndMidBlockReportsTheSilentTail)
{
    for (const Maker& make : {kMPC60, kSP1200}) {
        VintageVoice v(make(), 44100.0f, 1000, 1, [](int, int) { return 0.5f; });
        v.machine->Reset(990.0);
        int count = -1;
        v.Render(32, 1.0, nullptr, 32, &count);
        EXPECT_TRUE(v.machine->Finished());
        EXPECT_GE(count, 20); // 10 source frames of 32 played
        EXPECT_LE(count, 24);
    }
}

// The output filter: "No Filter" skips the stage; settings outside 1..5 keep the filter last
// installed (the "Filter High" tables after construction); the setting reaches voice copies.
TEST(BVintageMachine, SP1200OutputFilterSettings)
{
    auto render = [](int setting) {
        auto machine = std::make_unique<BSP1200>();
        machine->SetFilter(setting);
        VintageVoice v(std::move(machine), 44100.0f, 10000, 1, noise);
        return v.Render(512, 1.0)[0];
    };
    const auto high = render(5);
    EXPECT_EQ(render(0), high);
    EXPECT_EQ(render(6), high);
    EXPECT_NE(render(1), high);

    BSP1200 sp;
    EXPECT_EQ(sp.GetFilter(), 1);
    EXPECT_EQ(sp.InstalledFilterA(), BSP1200::m_sCoeffCh6Out_a);
    VintageVoice v(std::make_unique<BSP1200>(), 44100.0f, 10000, 1, noise);
    auto& voiceMachine = static_cast<BSP1200&>(*v.machine);
    sp.SetFilter(2);
    sp.SetSpeed(0.75);
    voiceMachine.CopyCoefficients(&sp);
    EXPECT_EQ(voiceMachine.GetFilter(), 2);
    EXPECT_FLOAT_EQ(voiceMachine.speed, 0.75f);
    v.Render(32, 1.0);
    EXPECT_EQ(voiceMachine.InstalledFilterA(), BSP1200::m_sCoeffCh3Out_a);
    voiceMachine.SetFilter(6);
    v.Render(32, 1.0);
    EXPECT_EQ(voiceMachine.InstalledFilterA(), BSP1200::m_sCoeffCh3Out_a);
    EXPECT_TRUE(voiceMachine.IsUseable());
}

// The float form of the phase rounding gives the conversion's result for every value: ties at
// halves go to even, and values past its range (and NaN) take the conversion itself.
TEST(BVintageMachine, FloorAsFloatMatchesTheConversion)
{
    auto expectSame = [](float x) {
        const int floor = BVintageMachine::Floor(x);
        const float whole = BVintageMachine::FloorAsFloat(x);
        ASSERT_EQ(BVintageMachine::Truncate(whole), floor) << x;
        if (floor != INT_MIN) {
            ASSERT_EQ(whole, static_cast<float>(floor)) << x;
        }
    };
    // A spread of floats over the phases' range, both signs.
    for (std::uint32_t bits = 0; bits < 0x44800000u; bits += 251u) {
        expectSame(std::bit_cast<float>(bits));
        expectSame(-std::bit_cast<float>(bits));
    }
    // Integers and halves and their neighbours, up to and past the limit of the shift.
    for (float k : {0.0f, 1.0f, 2.0f, 3.0f, 7.0f, 255.0f, 4194302.0f, 4194303.0f, 4194304.0f, 4194305.0f, 8388607.0f,
                    8388608.0f, 3.0e9f})
        for (float x : {k, k + 0.5f, -k, -k - 0.5f})
            for (float y : {x, std::nextafter(x, -INFINITY), std::nextafter(x, INFINITY)})
                expectSame(y);
    for (float x : {INFINITY, -INFINITY, NAN, 1.0e-40f, -1.0e-40f})
        expectSame(x);
}

using Section = BVintageMachine::Section;
using SectionState = BVintageMachine::SectionState;

// Sections of both kinds (two and one zeros), resonant ones first.
constexpr Section kSections[7] = {
    {1.64301491f, 0.787041545f, -1.68950641f, -0.904690504f},
    {-0.281414866f, 0.811038613f, 0.749325335f, -0.68763572f},
    {0.11763238f, 0.0f, 0.402364343f, -0.218526095f},
    {2.05787325f, 0.0f, 0.0446448401f, -0.00134661421f},
    {-0.832279623f, 0.0f, 0.0441877469f, 0.0f},
    {0.581867099f, 0.0f, 0.581395864f, 0.0f},
    {0.14030731f, 0.0f, 0.0f, 0.0f},
};

// Steps the pipe to each end in turn, then to the last step, its samples from an input function.
template <class Pipe>
void runPieces(Pipe& pipe, const float* x, float* y, const std::vector<int>& ends)
{
    for (int end : ends)
        pipe.Run([x](int t) { return x[t]; }, y, end);
    pipe.Run([x](int t) { return x[t]; }, y, pipe.Steps());
}

template <int N>
__attribute__((target("avx2"))) void runPieces8(const Section (&k)[N], SectionState (&s)[N], float gain,
                                                 const float* x, float* y, int count, const std::vector<int>& ends)
{
    BVintageMachine::CascadePipe8<N> pipe(k, s, gain, count);
    runPieces(pipe, x, y, ends);
    pipe.Store(s);
}

// Both pipes with their AVX-512VL steps.
template <int N>
BVINTAGE_FILL_AVX512 void runPiecesVL(const Section (&k)[N], SectionState (&s)[N], float gain, const float* x, float* y,
                                      int count, const std::vector<int>& ends, bool wide)
{
    if (wide) {
        BVintageMachine::CascadePipe8VL<N> pipe(k, s, gain, count);
        runPieces(pipe, x, y, ends);
        pipe.Store(s);
    } else {
        BVintageMachine::CascadePipeVL<N> pipe(k, s, gain, count);
        runPieces(pipe, x, y, ends);
        pipe.Store(s);
    }
}

// The cascade pipes run the serial cascade's arithmetic, bit for bit: over two blocks in a row
// (the states carried between them), stepped in uneven pieces, in 128 and 256-bit vectors, with
// and without the AVX-512VL steps.
template <int N>
void checkPipes(int count)
{
    Section k[N];
    std::copy(kSections, kSections + N, k);
    const float gain = 0.75f;
    std::vector<float> x(2 * static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = noise(static_cast<int>(i), N);
    SectionState serialState[N] = {};
    std::vector<float> serial(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        serial[i] = BVintageMachine::RunCascade(k, serialState, gain, x[i]);
    const std::vector<int> ends = {0, 1, 3, 4, count / 2, count / 2, count + 2};

    enum Form { kBlock, kPieces, kPieces8, kPiecesVL, kPieces8VL };
    const bool vl = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    for (Form form : {kBlock, kPieces, kPieces8, kPiecesVL, kPieces8VL}) {
        if (form == kPieces8 && !__builtin_cpu_supports("avx2"))
            continue;
        if ((form == kPiecesVL || form == kPieces8VL) && !vl)
            continue;
        SCOPED_TRACE(::testing::Message() << N << " sections, " << count << " samples, form " << form);
        SectionState s[N] = {};
        std::vector<float> y = x;
        for (int block = 0; block < 2; ++block) {
            float* const b = y.data() + block * count;
            if (form == kBlock) {
                BVintageMachine::RunCascadeBlock(k, s, gain, b, count);
            } else if (form == kPieces) {
                BVintageMachine::CascadePipe<N> pipe(k, s, gain, count);
                runPieces(pipe, x.data() + block * count, b, ends);
                pipe.Store(s);
            } else if (form == kPieces8) {
                runPieces8(k, s, gain, x.data() + block * count, b, count, ends);
            } else {
                runPiecesVL(k, s, gain, x.data() + block * count, b, count, ends, form == kPieces8VL);
            }
        }
        EXPECT_EQ(y, serial);
        for (int i = 0; i < N; ++i) {
            EXPECT_EQ(s[i].s1, serialState[i].s1) << "section " << i;
            EXPECT_EQ(s[i].s2, serialState[i].s2) << "section " << i;
        }
    }
}

TEST(BVintageMachine, CascadePipesMatchTheSerialCascade)
{
    for (int count : {1, 2, 5, 6, 7, 68, 300}) {
        checkPipes<1>(count);
        checkPipes<3>(count);
        checkPipes<4>(count);
        checkPipes<5>(count);
        checkPipes<6>(count);
        checkPipes<7>(count);
    }
}

// A section's state update takes the old state's term last, (s2 + (b1 + a1) x) + a1 s1: its
// error against the same cascade in double stays within 1.5 times that of the left-to-right sum
// (b1 x + a1 y) + s2 in float, below 2e-6 of the output's peak in every quarter of a 40 s run at
// 88.2 kHz, and does not grow. Noise and a loud tone at the resonant section's peak, through a
// four- and a seven-section cascade.
template <int N>
void checkCascadeError()
{
    Section k[N];
    std::copy(kSections, kSections + N, k);
    constexpr int kSamples = 40 * 88200;
    const float gain = 0.75f;
    SectionState s[N] = {};
    float leftToRight[N][2] = {};
    double exact[N][2] = {};
    double error[4] = {};
    double plainError[4] = {};
    double peak = 0.0;
    for (int i = 0; i < kSamples; ++i) {
        const float in = 0.4f * noise(i, 11) + 0.5f * static_cast<float>(std::sin(2.66 * i));
        const float y = BVintageMachine::RunCascade(k, s, gain, in);
        float p = in;
        double d = in;
        for (int j = 0; j < N; ++j) {
            const float py = p + leftToRight[j][0];
            leftToRight[j][0] = k[j].b1 * p + k[j].a1 * py + leftToRight[j][1];
            leftToRight[j][1] = k[j].b2 * p + k[j].a2 * py;
            p = py;
            const double dy = d + exact[j][0];
            exact[j][0] = double{k[j].b1} * d + double{k[j].a1} * dy + exact[j][1];
            exact[j][1] = double{k[j].b2} * d + double{k[j].a2} * dy;
            d = dy;
        }
        d *= gain;
        p *= gain;
        const int quarter = i / (kSamples / 4);
        peak = std::max(peak, std::fabs(d));
        error[quarter] = std::max(error[quarter], std::fabs(y - d));
        plainError[quarter] = std::max(plainError[quarter], std::fabs(p - d));
    }
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(::testing::Message() << N << " sections, quarter " << q);
        EXPECT_GT(plainError[q], 0.0);
        EXPECT_LE(error[q], 1.5 * plainError[q]);
        EXPECT_LE(error[q], 2.0e-6 * peak);
    }
    EXPECT_LE(error[3], 2.0 * error[0]) << N << " sections";
}

TEST(BVintageMachine, CascadeStaysWithTheDoubleCascade)
{
    checkCascadeError<4>();
    checkCascadeError<7>();
}

// RunCascadeBlock over x in place, in runs of uneven length as the machines' fills give them.
template <int N>
void runCascadeRuns(const std::vector<Section>& sections, float gain, std::vector<float>& x)
{
    Section k[N];
    std::copy_n(sections.begin(), N, k);
    SectionState s[N] = {};
    const int runs[] = {68, 137, 5, 256, 31};
    const int samples = static_cast<int>(x.size());
    for (int at = 0, r = 0; at < samples; ++r) {
        const int count = std::min(runs[r % 5], samples - at);
        BVintageMachine::RunCascadeBlock(k, s, gain, x.data() + at, count);
        at += count;
    }
}

// The machines' own cascades (MPC60 filters A and B, the SP1200's input filter and its four
// output filters) in the form the machines run, against the same sections in double, serially:
// the error stays within twice that of the form they ran in before (y = x + s1, then
// s1 = (b1 x + s2) + a1 y and s2 = b2 x + a2 y, in float) and within 4e-6 of the output's peak.
// The filters run at the machines' internal rates whatever the engine rate, except that the
// SP1200's output filter takes the held 26 kHz steps directly from 104 kHz engine rates on and
// the reconstructed ones below: both are rows. Measured (largest error over the run / peak, new
// and old form): MPC60 A 4.5e-7 and 4.1e-7, B 1.7e-6 and 1.5e-6 (the sine), SP1200 input 3.0e-6
// and 2.4e-6 (the sine), output filters at most 4.9e-7 and 5.6e-7.
TEST(BVintageMachine, MachineCascadesStayWithTheDoubleCascade)
{
    constexpr Section kA[6] = {
        {-0.281414866f, 0.811038613f, 0.749325335f, -0.68763572f}, {0.0895688459f, 0.54539299f, 0.975014627f, -0.337810099f},
        {2.36959529f, 0.0f, 0.514748096f, -0.930681288f},          {1.83696651f, 0.0f, -0.605756938f, 0.0f},
        {-0.832279623f, 0.0f, 0.0441877469f, 0.0f},                {0.674675167f, 0.0f, 0.0f, 0.0f},
    };
    constexpr Section kB[7] = {
        {1.64301491f, 0.787041545f, -1.68950641f, -0.904690504f}, {-0.0557262748f, 0.00160257076f, -0.691566825f, -0.336920917f},
        {0.11763238f, 0.0f, 0.402364343f, -0.218526095f},         {2.05787325f, 0.0f, 0.0446448401f, -0.00134661421f},
        {-0.563114703f, 0.0f, 0.631354988f, 0.0f},                {0.581867099f, 0.0f, 0.581395864f, 0.0f},
        {0.14030731f, 0.0f, 0.0f, 0.0f},
    };
    constexpr Section kInput[4] = {
        {-0.63545704f, 0.9990361f, 1.3615886f, -0.9479744f},
        {-1.1256616f, 1.000223f, 1.3496534f, -0.81353265f},
        {-0.8927596f, 1.0003253f, 1.4142247f, -0.6307457f},
        {1.0f, 0.0f, 0.7223894f, 0.0f},
    };
    auto output = [](const float* a, const float* b) {
        std::vector<Section> k = {{b[0], b[3], a[0], a[3]}, {b[1], b[4], a[1], a[4]}, {b[2], 0.0f, a[2], 0.0f}};
        return k;
    };
    // What a filter sees: noise, or a loud sine near its band edge, at its rate; `held` holds
    // each value four times (the SP1200's 26 kHz steps at 104 kHz), `smoothed` runs them through
    // the reconstruction filter first, as below 104 kHz engine rates.
    struct Row {
        const char* name;
        std::vector<Section> k;
        float gain;
        double rate;
        double edge;
        bool held;
        bool smoothed;
    };
    const Row rows[] = {
        {"MPC60 A", {std::begin(kA), std::end(kA)}, -0.0143042998f, 88200.0, 19000.0, false, false},
        {"MPC60 B", {std::begin(kB), std::end(kB)}, 0.863762081f, 44100.0, 16500.0, false, false},
        {"SP1200 input", {std::begin(kInput), std::end(kInput)}, -0.0071456917f, 104000.0, 13200.0, false, false},
        {"SP1200 Ch3 at 192 kHz", output(BSP1200::m_sCoeffCh3Out_a, BSP1200::m_sCoeffCh3Out_b), 0.0005686027f,
         104000.0, 4000.0, true, false},
        {"SP1200 Ch3 at 22.05 to 96 kHz", output(BSP1200::m_sCoeffCh3Out_a, BSP1200::m_sCoeffCh3Out_b),
         0.0005686027f, 104000.0, 4000.0, true, true},
        {"SP1200 Ch4", output(BSP1200::m_sCoeffCh4Out_a, BSP1200::m_sCoeffCh4Out_b), 0.00137065188f, 104000.0,
         6000.0, true, true},
        {"SP1200 Ch5", output(BSP1200::m_sCoeffCh5Out_a, BSP1200::m_sCoeffCh5Out_b), 0.00305978325f, 104000.0,
         8000.0, true, true},
        {"SP1200 Ch6 at 192 kHz", output(BSP1200::m_sCoeffCh6Out_a, BSP1200::m_sCoeffCh6Out_b), 0.00522407377f,
         104000.0, 10000.0, true, false},
        {"SP1200 Ch6 at 22.05 to 96 kHz", output(BSP1200::m_sCoeffCh6Out_a, BSP1200::m_sCoeffCh6Out_b),
         0.00522407377f, 104000.0, 10000.0, true, true},
    };
    constexpr int kSeconds = 4;
    for (const Row& row : rows)
        for (bool tone : {false, true}) {
            SCOPED_TRACE(::testing::Message() << row.name << (tone ? ", sine" : ", noise"));
            const int samples = static_cast<int>(kSeconds * row.rate);
            std::vector<float> x(samples);
            for (int i = 0; i < samples; ++i) {
                const int at = row.held ? i / 4 : i;
                const double t = row.held ? at / (row.rate / 4.0) : at / row.rate;
                x[i] = tone ? static_cast<float>(0.95 * std::sin(2.0 * std::numbers::pi * row.edge * t))
                            : 1.6f * noise(at, 5);
            }
            if (row.smoothed) {
                float y[6] = {};
                std::vector<float> f(samples);
                std::vector<float> padded(6 + static_cast<std::size_t>(samples), 0.0f);
                std::copy(x.begin(), x.end(), padded.begin() + 6);
                BSP1200::ReconFeedForward(padded.data() + 6, f.data(), samples);
                for (int i = 0; i < samples; ++i) {
                    x[i] = BSP1200::ReconFeedback(f[i], y);
                    for (int k = 5; k >= 1; --k)
                        y[k] = y[k - 1];
                    y[0] = x[i];
                }
            }
            // The machines' form, in runs of uneven length as their fills give them.
            std::vector<float> machine = x;
            const int n = static_cast<int>(row.k.size());
            ASSERT_TRUE(n == 3 || n == 4 || n == 6 || n == 7);
            const auto run = n == 3   ? runCascadeRuns<3>
                             : n == 4 ? runCascadeRuns<4>
                             : n == 6 ? runCascadeRuns<6>
                                      : runCascadeRuns<7>;
            run(row.k, row.gain, machine);
            std::vector<std::array<float, 2>> before(n, {0.0f, 0.0f});
            std::vector<std::array<double, 2>> exact(n, {0.0, 0.0});
            double peak = 0.0;
            double error = 0.0;
            double beforeError = 0.0;
            for (int i = 0; i < samples; ++i) {
                float p = x[i];
                double d = x[i];
                for (int j = 0; j < n; ++j) {
                    const Section& k = row.k[j];
                    const float py = p + before[j][0];
                    before[j][0] = (k.b1 * p + before[j][1]) + k.a1 * py;
                    before[j][1] = k.b2 * p + k.a2 * py;
                    p = py;
                    const double dy = d + exact[j][0];
                    exact[j][0] = double{k.b1} * d + double{k.a1} * dy + exact[j][1];
                    exact[j][1] = double{k.b2} * d + double{k.a2} * dy;
                    d = dy;
                }
                d *= row.gain;
                p *= row.gain;
                peak = std::max(peak, std::fabs(d));
                error = std::max(error, std::fabs(machine[i] - d));
                beforeError = std::max(beforeError, std::fabs(p - d));
            }
            ASSERT_GT(peak, 0.01);
            EXPECT_GT(beforeError, 0.0);
            EXPECT_LE(error, 2.0 * beforeError);
            EXPECT_LE(error, 4.0e-6 * peak);
        }
}

} // namespace

// The SP1200's reconstruction filter adds its terms in its own order: its error against the
// filter in double stays within that of the plain serial sum (b[0] x[n], then b[k] x[n-k] -
// a[k] y[n-k] for k = 1..6, in float) in every quarter of a 20 s run and does not grow, over
// runs of uneven length; its feed-forward sums come out the same in any split of a run.
TEST(BVintageMachine, SP1200ReconstructionStaysWithTheSerialSum)
{
    constexpr double kB[7] = {0.0180671085f, 0.0466373153f, 0.0831967816f, 0.0971684605f,
                              0.0831967816f, 0.0466373153f, 0.0180671085f};
    constexpr double kA[7] = {1.0f, -2.19814157f, 3.27719402f, -2.95217896f, 1.832268f, -0.693254709f, 0.1316344f};
    constexpr int kSamples = 20 * 104000;
    // What the hold feeds it: 26 kHz quantised noise and a loud sine near 13 kHz, each held four times.
    std::vector<float> x(6 + static_cast<std::size_t>(kSamples), 0.0f);
    for (int i = 0; i < kSamples; ++i) {
        const int tick = i / 4;
        const double v = 0.45 * noise(tick, 3) + 0.5 * std::sin(2.0 * std::numbers::pi * 12900.0 * tick / 26000.0);
        x[6 + static_cast<std::size_t>(i)] = static_cast<float>(std::nearbyint(v * 724.07733) * 0.0013810679);
    }
    const float* const in = x.data() + 6;

    std::vector<float> f(kSamples);
    const int runs[] = {1024, 517, 4, 3, 900, 8, 1};
    int at = 0;
    for (int r = 0; at < kSamples; ++r) {
        const int n = std::min(runs[r % 7], kSamples - at);
        BSP1200::ReconFeedForward(in + at, f.data() + at, n);
        at += n;
    }
    std::vector<float> whole(kSamples);
    BSP1200::ReconFeedForward(in, whole.data(), at);
    EXPECT_EQ(f, whole);

    double yd[6] = {};
    float ys[6] = {};
    float yn[6] = {};
    double serialError[4] = {};
    double error[4] = {};
    for (int i = 0; i < kSamples; ++i) {
        double d = 0.0;
        float serial = static_cast<float>(kB[0]) * in[i];
        for (int k = 0; k <= 6; ++k)
            d += kB[k] * in[i - k] - (k > 0 ? kA[k] * yd[k - 1] : 0.0);
        for (int k = 1; k <= 6; ++k)
            serial += static_cast<float>(kB[k]) * in[i - k] - static_cast<float>(kA[k]) * ys[k - 1];
        const float y = BSP1200::ReconFeedback(f[i], yn);
        for (int k = 5; k >= 1; --k) {
            yd[k] = yd[k - 1];
            ys[k] = ys[k - 1];
            yn[k] = yn[k - 1];
        }
        yd[0] = d;
        ys[0] = serial;
        yn[0] = y;
        const int quarter = i / (kSamples / 4);
        serialError[quarter] = std::max(serialError[quarter], std::fabs(serial - d));
        error[quarter] = std::max(error[quarter], std::fabs(y - d));
    }
    for (int q = 0; q < 4; ++q) {
        EXPECT_GT(serialError[q], 0.0);
        EXPECT_LE(error[q], serialError[q]) << "quarter " << q;
    }
    EXPECT_LE(error[3], 2.0 * error[0]);
}

// The SP1200's output, fingerprinted, over engine rates below and above its internal rate,
// every output filter, one to three channels, passes that split its runs differently and a
// modulated pitch: the values were taken from the renderer that wrote the reconstruction
// filter's ring at every sample and summed each output's terms in one pass, and re-taken when
// the cascades' sections came to add the new output's term last and again when their states came
// to be updated from the old state (MachineCascadesStayWithTheDoubleCascade bounds that form; the
// unfiltered 44.1 kHz row's quantiser did not change a step either time), so a history carried
// wrongly from one call to the next shows.
TEST(BVintageMachine, SP1200OutputIsFingerprinted)
{
    struct Row {
        float rate;
        int filter;
        int channels;
        int pass;
        bool modulated;
        std::uint64_t expected;
    } rows[] = {
        {44100.0f, 5, 1, 1024, false, 909452975021843008ull}, {44100.0f, 1, 2, 32, true, 1511485430676227531ull},
        {22050.0f, 3, 3, 517, false, 3509171533231193720ull},   {96000.0f, 2, 2, 1024, true, 6996729613885771075ull},
        {192000.0f, 4, 1, 700, false, 1019566039852769168ull},
    };
    std::vector<float> mod(4096);
    for (std::size_t i = 0; i < mod.size(); ++i)
        mod[i] = 0.5f + noise(static_cast<int>(i), 7);
    for (const Row& row : rows) {
        auto machine = std::make_unique<BSP1200>();
        machine->SetFilter(row.filter);
        VintageVoice v(std::move(machine), row.rate, 40000, row.channels, noise);
        std::uint64_t hash = 1469598103934665603ull;
        for (int call = 0; call < 3; ++call)
            for (const auto& channel : v.Render(1024, 1.1, row.modulated ? &mod : nullptr, row.pass))
                for (float x : channel) {
                    hash ^= std::bit_cast<std::uint32_t>(x);
                    hash *= 1099511628211ull;
                }
        EXPECT_EQ(hash, row.expected) << row.rate << " Hz, filter " << row.filter << ", " << row.channels
                                      << " channels, passes of " << row.pass;
    }
}
