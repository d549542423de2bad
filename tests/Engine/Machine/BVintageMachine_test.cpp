#include "Engine/Machine/BMPC60.h"
#include "Engine/Machine/BSP1200.h"

#include "Core/BFileName.h"
#include "Engine/Model/BLoopSet.h"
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

// A machine finished past its end plays on once the end moves beyond it only where the voice's
// loop ends at or before its position (or the voice has no loop): a loop still ahead keeps it
// finished.
TEST(BVintageMachine, AFinishedMachinePlaysOnPastAMovedEndOnlyFromItsLoopsEnd)
{
    struct Row {
        const char* name;
        int loopStart; // < 0: no loop
        int loopLength;
        bool finishedAfter;
    } rows[] = {
        {"no loop", -1, 0, false},
        {"a loop ahead", 3000, 2500, true},
        {"a loop behind", 500, 1000, false},
    };
    for (const Maker& make : {kMPC60, kSP1200})
        for (const Row& row : rows) {
            VintageVoice v(make(), 44100.0f, 9000, 1, noise);
            BLoopSet set;
            if (row.loopStart >= 0) {
                set.loops[0].SetLoopMode(BLoop::eLoopUntilEnd);
                set.loops[0].loopStart = row.loopStart;
                set.loops[0].loopLength = row.loopLength;
                v.voice.loopSet = &set;
                v.voice.state = BVoice::kPlaying;
                v.voice.SetNextActiveLoop(0, false);
                ASSERT_TRUE(v.voice.LoopActive()) << row.name;
            }
            v.machine->SetEndPos(2000);
            v.machine->SetTargetPos(2500.0);
            v.Render(64, 1.0);
            ASSERT_TRUE(v.machine->Finished()) << row.name;
            v.machine->SetEndPos(9000);
            v.Render(64, 1.0);
            EXPECT_EQ(v.machine->Finished(), row.finishedAfter) << row.name;
            v.voice.loopSet = nullptr;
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

// The input phase advanced in integers gives the float phase's frames and phases bit for bit:
// ties (integral increments and sums), phases of 0 and 1, advances cut at the valid frames with
// the sample going on or ended, increments whose sums the clock rounds (from 0.5 on, off the grid
// of their sums' upper binade), and increments or phases off the grid (the clock refuses them).
TEST(BVintageMachine, IntegerInputPhaseMatchesTheFloatPhase)
{
    struct Stepper : BMPC60 {
        using BVintageMachine::InputClock;
        using BVintageMachine::StepInput;
        using BVintageMachine::StepInputExact;
        void SetFinished(bool f) { finished = f; }
    };
    Stepper m;
    int exactSteps = 0;
    const float mpc60At441 = 2.0f * static_cast<float>(std::exp2(1.0 / 12.0));
    for (float step : {mpc60At441, 2.5f, 2.0f, 3.0f, 1.5f, 1.0f, 0.75f, 0.5f, 0.25f, 2.0f / 3.0f, 0.97330f,
                       0.75f + 0x1p-24f, 1.14796f, 2.35828f, 3.99999976f, 7.25f, 0.3f})
        for (float start : {0.0f, 0.25f, 0.5f, 1.0f, 0.3f, 0.999999940f})
            for (int valid : {100000, 37})
                for (bool finished : {false, true}) {
                    m.SetFinished(finished);
                    Stepper::InputClock clock;
                    bool exact = clock.Prepare(step) && clock.Begin(start);
                    float phiF = start, phiI = start;
                    int consumedF = 0, consumedI = 0;
                    for (int k = 0; k < 3000; ++k) {
                        const int eF = m.StepInput(phiF, step, valid, consumedF);
                        int eI = 0;
                        if (exact) {
                            exact = m.StepInputExact(clock, phiI, valid, consumedI, eI);
                            ++exactSteps;
                        } else {
                            eI = m.StepInput(phiI, step, valid, consumedI);
                        }
                        ASSERT_EQ(eI, eF) << step << " " << start << " frame " << k;
                        ASSERT_EQ(consumedI, consumedF) << step << " " << start << " frame " << k;
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(phiI), std::bit_cast<std::uint32_t>(phiF))
                            << step << " " << start << " frame " << k;
                    }
                }
    // The increments of the 44.1 kHz engine rate lie on the grid.
    Stepper::InputClock clock;
    EXPECT_TRUE(clock.Prepare(mpc60At441) && clock.Begin(0.0f));
    EXPECT_TRUE(clock.Prepare(2.5f) && clock.Begin(1.0f));
    EXPECT_FALSE(clock.Prepare(2.0f) && clock.Begin(0.3f)) << "a phase off the grid";
    EXPECT_TRUE(clock.Prepare(0.75f + 0x1p-24f)) << "an increment on the grid of its own binade (sums rounded)";
    EXPECT_FALSE(clock.Prepare(0.3f)) << "an increment below 0.5 off the grid of its sums";
    EXPECT_GT(exactSteps, 100000);
}

using Section = BVintageMachine::Section;

// The engine rates the machines run at.
constexpr float kRates[] = {22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};

// Run lengths as the fills give a filter at `filterRate` (samples per second) when the voice calls
// them in 32-frame passes at engine rate `rate`, with longer and shorter ones between.
std::vector<int> runLengths(double filterRate, double rate)
{
    const int r = std::max(1, static_cast<int>(std::lround(32.0 * filterRate / rate)));
    return {r, r + 1, 1, 3 * r + 7, std::max(r - 1, 1), 16, r};
}

// A cascade in the machines' block form over x in place, in runs of the given lengths.
template <int N, int M>
void runBlocks(const std::vector<Section>& sections, float gain, const std::vector<int>& runs, std::vector<float>& x)
{
    Section k[N];
    std::copy_n(sections.begin(), N, k);
    const auto blocks = std::make_unique<BVintageMachine::CascadeBlocks<N, M>>(k, gain);
    BVintageMachine::BlockState s = {};
    const int samples = static_cast<int>(x.size());
    for (std::size_t r = 0, at = 0; static_cast<int>(at) < samples; ++r) {
        const int count = std::min(runs[r % runs.size()], samples - static_cast<int>(at));
        blocks->template Run<4>(x.data() + at, x.data() + at, count, s);
        at += static_cast<std::size_t>(count);
    }
}

// The SP1200's reconstruction filter as its fill runs it (ReconFeedForward, then ReconBlocks)
// over x in place, in runs of the given lengths.
void reconstruct(std::vector<float>& x, const std::vector<int>& runs)
{
    const int samples = static_cast<int>(x.size());
    std::vector<float> padded(6, 0.0f);
    padded.insert(padded.end(), x.begin(), x.end());
    std::vector<float> f(x.size());
    std::vector<float> y(6 + x.size(), 0.0f);
    for (std::size_t r = 0, at = 0; static_cast<int>(at) < samples; ++r) {
        const int n = std::min(runs[r % runs.size()], samples - static_cast<int>(at));
        BSP1200::ReconFeedForward(padded.data() + 6 + at, f.data() + at, n);
        BSP1200::kReconBlocks.Run<4>(f.data() + at, y.data() + 6 + at, n, [](int, int) {});
        at += static_cast<std::size_t>(n);
    }
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = y[6 + i];
}

// A seven-section cascade and the SP1200's reconstruction in blocks of vectors of W floats, over x
// after its first six (the reconstruction's history) in runs of uneven length (full blocks,
// partial ones and single samples); the reconstruction's outputs into y after its first six.
constexpr Section kSevenSections[7] = {
    {1.64301491f, 0.787041545f, -1.68950641f, -0.904690504f}, {-0.0557262748f, 0.00160257076f, -0.691566825f, -0.336920917f},
    {0.11763238f, 0.0f, 0.402364343f, -0.218526095f},         {2.05787325f, 0.0f, 0.0446448401f, -0.00134661421f},
    {-0.563114703f, 0.0f, 0.631354988f, 0.0f},                {0.581867099f, 0.0f, 0.581395864f, 0.0f},
    {0.14030731f, 0.0f, 0.0f, 0.0f},
};
template <int W>
[[gnu::always_inline]] inline void runWidth(const BVintageMachine::CascadeBlocks<7, 4>& blocks, std::vector<float>& x,
                                            std::vector<float>& y)
{
    const int runs[] = {37, 1, 16, 200, 5, 32};
    BVintageMachine::BlockState s = {};
    const std::size_t samples = x.size() - 6;
    std::vector<float> f(samples);
    for (std::size_t r = 0, at = 0; at < samples; ++r) {
        const int n = std::min(runs[r % 6], static_cast<int>(samples - at));
        float* const in = x.data() + 6 + at;
        blocks.Run<W>(in, in, n, s);
        BSP1200::ReconFeedForward(in, f.data() + at, n);
        BSP1200::kReconBlocks.Run<W>(f.data() + at, y.data() + 6 + at, n, [](int, int) {});
        at += static_cast<std::size_t>(n);
    }
}
void runWidth4(const BVintageMachine::CascadeBlocks<7, 4>& b, std::vector<float>& x, std::vector<float>& y)
{
    runWidth<4>(b, x, y);
}
__attribute__((target("avx2"))) void runWidth8(const BVintageMachine::CascadeBlocks<7, 4>& b, std::vector<float>& x,
                                                std::vector<float>& y)
{
    runWidth<8>(b, x, y);
}
BVINTAGE_FILL_AVX512 void runWidth16(const BVintageMachine::CascadeBlocks<7, 4>& b, std::vector<float>& x,
                                     std::vector<float>& y)
{
    runWidth<16>(b, x, y);
}

// The block forms give the same results in vectors of 4, 8 and 16 floats, as the SSE2, AVX2 and
// AVX-512 fills run them, so that a machine's output does not depend on the processor.
TEST(BVintageMachine, BlocksGiveTheSameResultsInEveryVectorWidth)
{
    const auto blocks = std::make_unique<BVintageMachine::CascadeBlocks<7, 4>>(kSevenSections, 0.86f);
    std::vector<float> input(6 + 20000, 0.0f);
    for (std::size_t i = 6; i < input.size(); ++i)
        input[i] = noise(static_cast<int>(i), 1) + 0.5f * static_cast<float>(std::sin(0.3 * static_cast<double>(i)));
    auto run = [&](void (*width)(const BVintageMachine::CascadeBlocks<7, 4>&, std::vector<float>&,
                                 std::vector<float>&)) {
        std::vector<float> x = input;
        std::vector<float> y(input.size(), 0.0f);
        width(*blocks, x, y);
        x.insert(x.end(), y.begin(), y.end());
        return x;
    };
    const auto narrow = run(runWidth4);
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_EQ(run(runWidth8), narrow);
    }
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) {
        EXPECT_EQ(run(runWidth16), narrow);
    }
}

// The machines' own cascades (MPC60 filters A and B, the SP1200's input filter and its four
// output filters) in the block form the machines run, in runs of the lengths their fills give at
// every engine rate from 22.05 to 192 kHz, against the same sections in double, serially: the
// error stays within twice that of the float form they ran in before the blocks' (y = x + s1,
// then s1 = (b1 x + s2) + a1 y and s2 = b2 x + a2 y) and within 4e-6 of the output's peak. Noise
// and a loud sine near each filter's band edge. The filters run at the machines' internal rates
// whatever the engine rate, except that the SP1200's output filter takes the held 26 kHz steps
// directly from 104 kHz engine rates on and the reconstructed ones below: both are rows.
// Measured (largest error over the rates / peak, block and float form): MPC60 A 4.5e-7 and
// 4.1e-7, B 2.0e-6 and 1.5e-6 (the sine), SP1200 input 3.0e-6 and 2.4e-6 (the sine), output
// filters at most 4.4e-7 and 4.8e-7; at most 1.7 times the float form's error.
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
    using Runner = void (*)(const std::vector<Section>&, float, const std::vector<int>&, std::vector<float>&);
    enum Rates { kAll, kBelow104, kFrom104 };
    // What a filter sees: noise, or a loud sine near its band edge, at its rate; `held` holds
    // each value four times (the SP1200's 26 kHz steps at 104 kHz), `smoothed` runs them through
    // the reconstruction filter first, as below 104 kHz engine rates; `rates`: the engine rates
    // at which the machine runs the filter on that input.
    struct Row {
        const char* name;
        std::vector<Section> k;
        Runner run;
        float gain;
        double rate;
        double edge;
        bool held;
        Rates rates;
    };
    const Row rows[] = {
        {"MPC60 A", {std::begin(kA), std::end(kA)}, runBlocks<6, 3>, -0.0143042998f, 88200.0, 19000.0, false, kAll},
        {"MPC60 B", {std::begin(kB), std::end(kB)}, runBlocks<7, 4>, 0.863762081f, 44100.0, 16500.0, false, kAll},
        {"SP1200 input", {std::begin(kInput), std::end(kInput)}, runBlocks<4, 3>, -0.0071456917f, 104000.0, 13200.0,
         false, kAll},
        {"SP1200 Ch3", output(BSP1200::m_sCoeffCh3Out_a, BSP1200::m_sCoeffCh3Out_b), runBlocks<3, 2>, 0.0005686027f,
         104000.0, 4000.0, true, kFrom104},
        {"SP1200 Ch3", output(BSP1200::m_sCoeffCh3Out_a, BSP1200::m_sCoeffCh3Out_b), runBlocks<3, 2>, 0.0005686027f,
         104000.0, 4000.0, true, kBelow104},
        {"SP1200 Ch4", output(BSP1200::m_sCoeffCh4Out_a, BSP1200::m_sCoeffCh4Out_b), runBlocks<3, 2>, 0.00137065188f,
         104000.0, 6000.0, true, kFrom104},
        {"SP1200 Ch4", output(BSP1200::m_sCoeffCh4Out_a, BSP1200::m_sCoeffCh4Out_b), runBlocks<3, 2>, 0.00137065188f,
         104000.0, 6000.0, true, kBelow104},
        {"SP1200 Ch5", output(BSP1200::m_sCoeffCh5Out_a, BSP1200::m_sCoeffCh5Out_b), runBlocks<3, 2>, 0.00305978325f,
         104000.0, 8000.0, true, kFrom104},
        {"SP1200 Ch5", output(BSP1200::m_sCoeffCh5Out_a, BSP1200::m_sCoeffCh5Out_b), runBlocks<3, 2>, 0.00305978325f,
         104000.0, 8000.0, true, kBelow104},
        {"SP1200 Ch6", output(BSP1200::m_sCoeffCh6Out_a, BSP1200::m_sCoeffCh6Out_b), runBlocks<3, 2>, 0.00522407377f,
         104000.0, 10000.0, true, kFrom104},
        {"SP1200 Ch6", output(BSP1200::m_sCoeffCh6Out_a, BSP1200::m_sCoeffCh6Out_b), runBlocks<3, 2>, 0.00522407377f,
         104000.0, 10000.0, true, kBelow104},
    };
    constexpr int kSeconds = 4;
    for (const Row& row : rows)
        for (bool tone : {false, true}) {
            const int samples = static_cast<int>(kSeconds * row.rate);
            std::vector<float> x(samples);
            for (int i = 0; i < samples; ++i) {
                const int at = row.held ? i / 4 : i;
                const double t = row.held ? at / (row.rate / 4.0) : at / row.rate;
                x[i] = tone ? static_cast<float>(0.95 * std::sin(2.0 * std::numbers::pi * row.edge * t))
                            : 1.6f * noise(at, 5);
            }
            if (row.rates == kBelow104)
                reconstruct(x, runLengths(104000.0, 44100.0));
            // The serial cascade in double and in the float form before the blocks'.
            const int n = static_cast<int>(row.k.size());
            std::vector<std::array<float, 2>> before(n, {0.0f, 0.0f});
            std::vector<std::array<double, 2>> exact(n, {0.0, 0.0});
            std::vector<double> reference(samples);
            double peak = 0.0;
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
                reference[i] = d * row.gain;
                p *= row.gain;
                peak = std::max(peak, std::fabs(reference[i]));
                beforeError = std::max(beforeError, std::fabs(p - reference[i]));
            }
            ASSERT_GT(peak, 0.01) << row.name;
            EXPECT_GT(beforeError, 0.0) << row.name;
            for (float rate : kRates) {
                if ((row.rates == kBelow104 && rate >= 104000.0f) || (row.rates == kFrom104 && rate < 104000.0f))
                    continue;
                SCOPED_TRACE(::testing::Message()
                             << row.name << (tone ? ", sine" : ", noise") << " at " << rate << " Hz");
                std::vector<float> machine = x;
                row.run(row.k, row.gain, runLengths(row.rate, rate), machine);
                double error = 0.0;
                for (int i = 0; i < samples; ++i)
                    error = std::max(error, std::fabs(machine[i] - reference[i]));
                EXPECT_LE(error, 2.0 * beforeError);
                EXPECT_LE(error, 4.0e-6 * peak);
            }
        }
}

} // namespace

// The SP1200's reconstruction filter as its fill runs it (ReconFeedForward, then ReconBlocks), in
// runs of the lengths the fill gives at engine rates from 22.05 to 96 kHz: its error against the
// filter in double stays within twice that of the plain serial sum (b[0] x[n], then b[k] x[n-k] -
// a[k] y[n-k] for k = 1..6, in float) in every quarter of a 20 s run and does not grow; its
// feed-forward sums come out the same in any split of a run. Measured: at most 1.7 times the
// serial sum's error (the form before the blocks' stayed within it).
TEST(BVintageMachine, SP1200ReconstructionBlocksStayWithTheDoubleFilter)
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

    // The filter in double and the plain serial sum in float.
    std::vector<double> reference(kSamples);
    double serialError[4] = {};
    {
        double yd[6] = {};
        float ys[6] = {};
        for (int i = 0; i < kSamples; ++i) {
            double d = 0.0;
            float serial = static_cast<float>(kB[0]) * in[i];
            for (int k = 0; k <= 6; ++k)
                d += kB[k] * in[i - k] - (k > 0 ? kA[k] * yd[k - 1] : 0.0);
            for (int k = 1; k <= 6; ++k)
                serial += static_cast<float>(kB[k]) * in[i - k] - static_cast<float>(kA[k]) * ys[k - 1];
            for (int k = 5; k >= 1; --k) {
                yd[k] = yd[k - 1];
                ys[k] = ys[k - 1];
            }
            yd[0] = d;
            ys[0] = serial;
            reference[i] = d;
            const int quarter = i / (kSamples / 4);
            serialError[quarter] = std::max(serialError[quarter], std::fabs(serial - d));
        }
    }
    for (float rate : kRates) {
        if (rate >= 104000.0f)
            continue;
        SCOPED_TRACE(::testing::Message() << rate << " Hz");
        std::vector<float> y(x.begin() + 6, x.end());
        reconstruct(y, runLengths(104000.0, rate));
        double error[4] = {};
        for (int i = 0; i < kSamples; ++i) {
            const int quarter = i / (kSamples / 4);
            error[quarter] = std::max(error[quarter], std::fabs(y[i] - reference[i]));
        }
        for (int q = 0; q < 4; ++q) {
            EXPECT_GT(serialError[q], 0.0);
            EXPECT_LE(error[q], 2.0 * serialError[q]) << "quarter " << q;
        }
        EXPECT_LE(error[3], 2.0 * error[0]);
    }
}

namespace {

// FNV-1a of every channel of three 1024-frame renders of noise through machine m at `pitch`,
// called in passes of `pass` frames, with a pitch modulation buffer when `modulated`, from a
// sample of `frames` frames.
std::uint64_t outputFingerprint(std::unique_ptr<BVintageMachine> m, float rate, int channels, int pass,
                                bool modulated, int frames = 40000, double pitch = 1.1)
{
    std::vector<float> mod(4096);
    for (std::size_t i = 0; i < mod.size(); ++i)
        mod[i] = 0.5f + noise(static_cast<int>(i), 7);
    VintageVoice v(std::move(m), rate, frames, channels, noise);
    std::uint64_t hash = 1469598103934665603ull;
    for (int call = 0; call < 3; ++call)
        for (const auto& channel : v.Render(1024, pitch, modulated ? &mod : nullptr, pass))
            for (float x : channel) {
                hash ^= std::bit_cast<std::uint32_t>(x);
                hash *= 1099511628211ull;
            }
    return hash;
}

} // namespace

// The SP1200's output, fingerprinted, over engine rates below and above its internal rate,
// every output filter, one to three channels, passes that split its runs differently and a
// modulated pitch: the values were taken from the renderer that wrote the reconstruction
// filter's ring at every sample and summed each output's terms in one pass, and re-taken when
// the cascades' sections came to add the new output's term last, again when their states came
// to be updated from the old state, and again when the filters came to run in blocks of 16
// samples (MachineCascadesStayWithTheDoubleCascade and
// SP1200ReconstructionBlocksStayWithTheDoubleFilter bound those forms; the unfiltered 44.1 kHz
// row's quantiser did not change a step the first two times), so a history carried wrongly from
// one call to the next shows. At 96 kHz and pitch 1.25 the 104 kHz steps need no rounding to
// the grid of their sums' binade (at pitch 1.1 they do), in 32-frame passes as a voice plays.
TEST(BVintageMachine, SP1200OutputIsFingerprinted)
{
    struct Row {
        float rate;
        int filter;
        int channels;
        int pass;
        bool modulated;
        std::uint64_t expected;
        double pitch = 1.1;
    } rows[] = {
        {44100.0f, 5, 1, 1024, false, 8256679797214887523ull}, {44100.0f, 1, 2, 32, true, 7521106977044313374ull},
        {22050.0f, 3, 3, 517, false, 14733643455723919458ull},   {96000.0f, 2, 2, 1024, true, 5828653260046177228ull},
        {192000.0f, 4, 1, 700, false, 14545633583261372920ull},
        {96000.0f, 3, 1, 32, false, 5496589178278659448ull, 1.25},
    };
    for (const Row& row : rows) {
        auto machine = std::make_unique<BSP1200>();
        machine->SetFilter(row.filter);
        EXPECT_EQ(outputFingerprint(std::move(machine), row.rate, row.channels, row.pass, row.modulated, 40000,
                                    row.pitch),
                  row.expected)
            << row.rate << " Hz, filter " << row.filter << ", " << row.channels << " channels, passes of " << row.pass
            << ", pitch " << row.pitch;
    }
}

// The MPC60's output, fingerprinted as the SP1200's, over engine rates below, at and above its
// clock rate (at it the output reads the held samples without interpolating), one to three
// channels, passes that split its runs differently, a modulated pitch and a sample that ends
// mid-render (its last frames read the silence past it), so that a history carried wrongly from
// one call to the next, or a step of its arithmetic that changed, shows. At 44.1 kHz and pitches
// 1 and 1.015625 the 88.2 kHz steps land on whole frames every step and every 32nd (where the
// rounding's tie to even decides the frames taken). The plain 96 kHz row plays a semitone up in
// 32-frame passes, as a voice does, where the free frames' ticks are worked out sixteen at once;
// at 100 and 110 kHz the sampler phase's rounding leaves its plain steps more often (at 110 kHz
// up to four times in sixteen frames). The values were taken from the renderer whose filters run
// in blocks of 16 samples (MachineCascadesStayWithTheDoubleCascade bounds that form); a change
// that moves them needs such a bound, and the failure prints the new value.
TEST(BVintageMachine, MPC60OutputIsFingerprinted)
{
    struct Row {
        float rate;
        int channels;
        int pass;
        bool modulated;
        std::uint64_t expected;
        int frames = 40000;
        double pitch = 1.1;
    } rows[] = {
        {44100.0f, 1, 1024, false, 7547491435156332637ull}, {44100.0f, 2, 32, true, 12326759020223178730ull},
        {22050.0f, 3, 517, false, 3850313517984592151ull},  {48000.0f, 1, 32, false, 15540946593444881443ull},
        {96000.0f, 2, 1024, true, 2139567853146479408ull},  {192000.0f, 1, 700, false, 8942044361084359425ull},
        {44100.0f, 2, 32, false, 11452647469334703789ull, 2500},
        {44100.0f, 1, 32, false, 11518226120777720342ull, 40000, 1.0},
        {44100.0f, 2, 32, false, 444950310760937601ull, 40000, 1.015625},
        {44100.0f, 1, 1024, false, 351680698963341061ull, 40000, 1.015625},
        {96000.0f, 1, 32, false, 6286465087135030979ull, 40000, 1.0594630943592953},
        {110000.0f, 1, 32, false, 6449501646665749934ull, 40000, 1.0594630943592953},
        {100000.0f, 2, 1024, false, 4830425465310132159ull},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outputFingerprint(std::make_unique<BMPC60>(), row.rate, row.channels, row.pass, row.modulated,
                                    row.frames, row.pitch),
                  row.expected)
            << row.rate << " Hz, " << row.channels << " channels, passes of " << row.pass << ", " << row.frames
            << " frames, pitch " << row.pitch;
}

// The MPC60 at 44.1 kHz reads its sample ahead between calls: a moved source position (on a
// frame, halfway past one or elsewhere), a new end, a modulated pass between plain ones, a new
// fade window in the cache (as the voice sets one for a loop's end), a turn of the voice's
// direction (the frames kept ahead were read forwards) and a sample's end must each give the
// fetch that reading each call's frames alone gave. The outputs, positions and finished states
// are fingerprinted; the values were taken from that renderer (the turns of direction from the
// fill whose every fetch went through FetchChunk).
TEST(BVintageMachine, MPC60FetchFollowsMovesOfTheSource)
{
    struct Move {
        double target; // < 0: none
        int end;       // 0: none
        bool modulated;
        int frames;
        int fadeEnd = 0;   // a fade window of 150 frames ending here (0: as it was)
        int direction = 0; // the voice's play direction from here (0: as it was)
    } moves[] = {
        {-1.0, 0, false, 100},      {1000.0, 0, false, 200},     {-1.0, 1240, false, 300},
        {2000.5, 6000, false, 200}, {-1.0, 0, true, 64},         {-1.0, 0, false, 200},
        {2400.0, 0, false, 32},     {-1.0, 0, false, 200, 2550}, {3000.25, 0, false, 100},
        {-1.0, 0, false, 100},      {4000.0, 4100, false, 300},  {5900.0, 6000, false, 300},
        {-1.0, 0, false, 64},       {1500.0, 0, false, 100},     {-1.0, 0, false, 100, 0, -1},
        {-1.0, 0, false, 100, 0, 1}, {-1.0, 0, false, 100},
    };
    const std::uint64_t expected[] = {10128906382664135536ull, 10286988498659796089ull};
    std::vector<float> mod(4096);
    for (std::size_t i = 0; i < mod.size(); ++i)
        mod[i] = 0.5f + noise(static_cast<int>(i), 7);
    for (int channels = 1; channels <= 2; ++channels) {
        VintageVoice v(kMPC60(), 44100.0f, 6000, channels, noise);
        std::uint64_t hash = 1469598103934665603ull;
        auto add = [&hash](std::uint64_t bits) {
            hash ^= bits;
            hash *= 1099511628211ull;
        };
        for (const Move& m : moves) {
            if (m.end > 0)
                v.machine->SetEndPos(m.end);
            if (m.target >= 0.0)
                v.machine->SetTargetPos(m.target);
            if (m.fadeEnd > 0) {
                v.cache->fadeStart = m.fadeEnd - 150;
                v.cache->fadeEnd = m.fadeEnd;
                v.cache->Invalidate();
            }
            if (m.direction != 0)
                v.voice.playDirection = m.direction;
            int count = -1;
            for (const auto& channel : v.Render(m.frames, 1.1, m.modulated ? &mod : nullptr, 32, &count))
                for (float x : channel)
                    add(std::bit_cast<std::uint32_t>(x));
            add(std::bit_cast<std::uint64_t>(v.machine->GetCurTargetPos()));
            add(static_cast<std::uint64_t>(count) * 2 + (v.machine->Finished() ? 1 : 0));
        }
        EXPECT_EQ(hash, expected[channels - 1]) << channels << " channels";
    }
}
