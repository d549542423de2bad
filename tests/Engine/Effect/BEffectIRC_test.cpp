// The convolution effect over impulse responses that sox writes at test time (1, 2 and 4
// channels, 4 to 96 kHz): what comes out for a known response, the processing rate it picks, the
// dry delay and latency, the pre-delay, which value changes rebuild, that the audio side never
// rebuilds, and a real audio thread running while the control thread swaps responses in.
#include "Core/BFileName.h"
#include "Engine/Effect/BEffectIRC.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "../AudioThreadRunner.h"
#include "../MultiTestPool.h"
#include "../SampleObjPoolScope.h"
#include "EffectRig.h"
#include "TestSupport.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace tessora::test {
namespace {

using Frames = std::vector<std::vector<float>>; // [channel][frame]

bool soxInstalled() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

BFileName pathOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

// A WAV file of 32-bit floats that sox writes from the given channels.
BFileName writeIR(const TempDir& dir, const std::string& name, const Frames& ir, int rate)
{
    const int channels = static_cast<int>(ir.size());
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < ir[0].size(); ++i)
        for (int c = 0; c < channels; ++c)
            interleaved.push_back(ir[c][i]);
    const auto raw = dir / (name + ".raw");
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(interleaved.data()), std::streamsize(interleaved.size() * sizeof(float)));
    const auto wav = dir / name;
    const std::string command = "sox -t raw -r " + std::to_string(rate) + " -e floating-point -b 32 -c " +
                                std::to_string(channels) + " '" + raw.string() + "' -e floating-point -b 32 '" +
                                wav.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return pathOf(wav);
}

// A response of `frames` zeros with taps (frame, value) on channel c.
Frames taps(int channels, int frames, std::vector<std::vector<std::pair<int, float>>> perChannel)
{
    Frames ir(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    for (int c = 0; c < channels; ++c)
        for (auto [at, v] : perChannel[static_cast<std::size_t>(c) % perChannel.size()])
            ir[c][at] = v;
    return ir;
}

// The settings that leave a response as the file holds it.
BEffectIRC::Settings neutral(const BFileName& file)
{
    BEffectIRC::Settings s;
    s.irFile = file;
    s.sampleRateDecFactor = -1.0f;
    s.convolutionBlockSize = 0;
    s.lengthRatioER = s.lengthRatioLR = 1.0f;
    s.freqLowPassER = s.freqLowPassLR = 20000.0f;
    s.freqHighPassER = s.freqHighPassLR = 20.0f;
    s.autoGain = false;
    s.bypassLatencyCompensation = false;
    return s;
}

void apply(BEffectIRC& fx, const BEffectIRC::Settings& s)
{
    fx.SetIRC(s.irFile, s.sampleRateDecFactor, s.convolutionBlockSize, s.preDelay, s.lengthRatioER, s.freqLowPassER,
              s.freqHighPassER, s.lengthRatioLR, s.freqLowPassLR, s.freqHighPassLR, s.reverse, s.autoGain,
              s.preserveLengthIR, s.bypassLatencyCompensation, s.erLrCrossPoint, s.envActive, s.envTime, s.envLevel);
}

class BEffectIRCTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!soxInstalled())
            GTEST_SKIP() << "sox is not installed (scripts/deps.sh installs it)";
        EnsureGlobalPool();
    }

    // An effect of `channels` channels at `rate`, ready for SetIRC.
    std::unique_ptr<BEffectIRC> make(int channels, float rate = 44100.0f)
    {
        auto fx = std::make_unique<BEffectIRC>();
        fx->Initialize(rate);
        fx->SetNumChannels(channels);
        return fx;
    }

    // `blocks` blocks of `frames` frames of `in` (one row per channel, cycled per block offset)
    // through the rig; the output rows.
    static Frames render(EffectRig& rig, const Frames& in, int frames)
    {
        const int channels = static_cast<int>(in.size());
        const int total = static_cast<int>(in[0].size());
        Frames out(static_cast<std::size_t>(channels));
        for (int pos = 0; pos < total; pos += frames) {
            const int n = std::min(frames, total - pos);
            for (int c = 0; c < channels; ++c)
                std::copy(in[c].begin() + pos, in[c].begin() + pos + n, rig.src[c].begin());
            rig.fx.SetHasSignal(true);
            rig.run(n);
            for (int c = 0; c < channels; ++c)
                out[c].insert(out[c].end(), rig.dst[c].begin(), rig.dst[c].begin() + n);
        }
        return out;
    }

    static Frames impulse(int channels, int frames)
    {
        Frames x(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
        for (auto& row : x)
            row[0] = 1.0f;
        return x;
    }

    PoolScope samplePool;
    TempDir dir;
};

// The impulse response of the effect is the file's response: each channel its own, a mono file
// on both channels of a pair, a stereo file on every pair of a 4-channel effect (flagged). Every
// convolver gives the same: the FFT-library one (short response) and the plain one (long
// response against a short average block), with and without block-size latency.
TEST_F(BEffectIRCTest, AnImpulseComesOutAsTheResponseOfItsChannel)
{
    struct Row {
        const char* name;
        int fileChannels, effectChannels, blockSize, irFrames, block;
        bool fft, mismatch;
    };
    const Row rows[] = {
        {"stereo file, stereo effect", 2, 2, 0, 300, 256, true, false},
        {"mono file, stereo effect", 1, 2, 0, 300, 256, true, false},
        {"stereo file, 4 channels", 2, 4, 0, 300, 256, true, true},
        {"4-channel file, 3 channels", 4, 3, 0, 300, 256, true, true},
        {"long response, plain convolver", 2, 2, 0, 50000, 32, false, false},
        {"block-size latency 64", 2, 2, 64, 300, 256, true, false},
        {"block-size latency 256, latency convolver", 2, 2, 256, 60000, 32, false, false},
    };
    const std::vector<std::vector<std::pair<int, float>>> channelTaps = {
        {{0, 1.0f}, {7, 0.5f}, {250, -0.25f}}, {{3, 0.75f}, {100, 0.125f}}, {{1, 0.5f}}, {{2, -0.5f}, {299, 0.25f}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Frames ir = taps(r.fileChannels, r.irFrames, channelTaps);
        auto fx = make(r.effectChannels);
        apply(*fx, [&] {
            auto s = neutral(writeIR(dir, "ir.wav", ir, 44100));
            s.convolutionBlockSize = r.blockSize;
            s.bypassLatencyCompensation = true;
            return s;
        }());
        ASSERT_EQ(fx->GetProcessingRate(), 44100.0f);
        EXPECT_EQ(fx->HasChannelMismatch(), r.mismatch);
        EXPECT_FALSE(fx->HasRateReducer());
        EXPECT_EQ(fx->GetLatency(), 0) << "compensation bypassed";
        EffectRig rig(*fx, r.effectChannels);
        const int frames = 2048 + r.blockSize;
        const Frames out = render(rig, impulse(r.effectChannels, frames), r.block);
        EXPECT_EQ(fx->UsesFFTConvolver(), r.fft);
        for (int c = 0; c < r.effectChannels; ++c) {
            SCOPED_TRACE(c);
            const int fileChannel = r.fileChannels == 1 ? 0 : c % r.fileChannels;
            for (int i = 0; i < frames; ++i) {
                const int tap = i - r.blockSize;
                const float want = tap >= 0 && tap < r.irFrames ? ir[fileChannel][tap] : 0.0f;
                ASSERT_NEAR(out[c][i], want, 1e-5f) << "frame " << i;
            }
        }
    }
}

// With compensation the dry signal is delayed as the wet one is: block size x engine rate /
// processing rate frames, reported as latency; block size 0 needs none; bypassing the
// compensation removes the dry delay.
TEST_F(BEffectIRCTest, TheDryPathIsDelayedByTheConvolutionLatency)
{
    struct Row {
        int fileRate, blockSize;
        bool bypassCompensation;
        int latency;
    };
    for (const Row r : {Row{44100, 0, false, 0}, Row{44100, 64, false, 64}, Row{44100, 512, false, 512},
                        Row{22050, 64, false, 128}, Row{44100, 256, true, 0}}) {
        SCOPED_TRACE(::testing::Message() << r.fileRate << " Hz, block " << r.blockSize);
        auto fx = make(2);
        auto s = neutral(writeIR(dir, "ir.wav", taps(2, 400, {{{0, 1.0f}}}), r.fileRate));
        s.convolutionBlockSize = r.blockSize;
        s.bypassLatencyCompensation = r.bypassCompensation;
        apply(*fx, s);
        EXPECT_EQ(fx->GetLatency(), r.latency);
        fx->bypass = true;
        EXPECT_EQ(fx->GetLatency(), 0) << "bypassed";
        fx->bypass = false;

        // Dry alone: the impulse arrives `latency` frames late.
        fx->dryLevel = fx->dryLevelCur = 1.0f;
        fx->outLevel = fx->outLevelCur = 0.0f;
        ASSERT_TRUE(fx->CreateAuxProcessBuffer(0, 2));
        EffectRig rig(*fx, 2);
        const Frames out = render(rig, impulse(2, 2048), 128);
        for (int c = 0; c < 2; ++c) {
            const auto peak = std::max_element(out[c].begin(), out[c].end());
            EXPECT_EQ(peak - out[c].begin(), r.latency);
            EXPECT_FLOAT_EQ(*peak, 1.0f);
        }
    }
}

// The processing rate follows the file's rate and the decimation factor; a reduced rate brings
// a rate reducer, and the tone still comes out at its level and pitch.
TEST_F(BEffectIRCTest, ProcessingRateFollowsTheFileRateAndTheFactor)
{
    struct Row {
        int engineRate, fileRate, channels;
        float factor;
        bool preserveLength;
        int processing;
        int irFrames; // of a 2000-frame file
    };
    const Row rows[] = {
        {44100, 22050, 1, -1.0f, false, 22050, 2000},  // divisor 2
        {44100, 32000, 2, -1.0f, false, 44100, 2756},  // above t / 1.5: full rate
        {44100, 4000, 1, -1.0f, false, 44100, 22050},  // at most t / 8: full rate
        {44100, 96000, 4, -1.0f, false, 44100, 919},   // above: full rate
        {48000, 16000, 2, -1.0f, false, 16000, 2000},  // divisor 3
        {44100, 44100, 2, 2.0f, false, 22050, 2000},   // lasts twice as long
        {44100, 44100, 2, 2.0f, true, 22050, 1000},    // keeps its length
        {44100, 44100, 1, 0.5f, false, 44100, 2000},   // below 1 counts as 1
        {44100, 44100, 1, 0.0f, false, 44100, 2000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.engineRate << " / " << r.fileRate << " factor " << r.factor);
        auto fx = make(r.channels, float(r.engineRate));
        auto s = neutral(writeIR(dir, "ir.wav", taps(r.channels, 2000, {{{0, 1.0f}}}), r.fileRate));
        s.sampleRateDecFactor = r.factor;
        s.preserveLengthIR = r.preserveLength;
        apply(*fx, s);
        EXPECT_EQ(fx->GetProcessingRate(), float(r.processing));
        EXPECT_NEAR(fx->GetIRLength(), r.irFrames, 2);
        EXPECT_EQ(fx->GetIRChannels(), r.channels);
        EXPECT_EQ(fx->HasRateReducer(), r.processing != r.engineRate);
    }

    // At the reduced rate a 500 Hz tone through a unit response keeps its level.
    auto fx = make(1);
    apply(*fx, neutral(writeIR(dir, "ir.wav", taps(1, 500, {{{0, 1.0f}}}), 22050)));
    ASSERT_TRUE(fx->HasRateReducer());
    EffectRig rig(*fx, 1);
    Frames tone(1, std::vector<float>(8192));
    for (int i = 0; i < 8192; ++i)
        tone[0][i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 500.0 * i / 44100.0));
    const Frames out = render(rig, tone, 256);
    double in2 = 0, out2 = 0;
    for (int i = 4096; i < 8192; ++i) {
        in2 += double(tone[0][i]) * tone[0][i];
        out2 += double(out[0][i]) * out[0][i];
    }
    EXPECT_NEAR(std::sqrt(out2 / in2), 1.0, 0.05);
}

// Pre-delay puts zeros before the prepared response: 100 ms at 22050 Hz are 2205 frames; the
// normalising gain is sqrt(1 / 2E) of the loudest channel, at most 2, and scales the output only
// with automatic gain on.
TEST_F(BEffectIRCTest, PreDelayAndNormalisingGain)
{
    auto fx = make(2);
    auto s = neutral(writeIR(dir, "ir.wav", taps(2, 1000, {{{0, 0.1f}}, {{0, 0.05f}}}), 22050));
    s.preDelay = 100.0f;
    apply(*fx, s);
    ASSERT_EQ(fx->GetProcessingRate(), 22050.0f);
    EXPECT_EQ(fx->GetPreDelayFrames(), 2205);
    EXPECT_EQ(fx->GetIRLength(), 1000 + 2205);
    const float* ir = fx->GetIRChannel(0);
    ASSERT_NE(ir, nullptr);
    EXPECT_TRUE(std::all_of(ir, ir + 2205, [](float v) { return v == 0.0f; }));
    EXPECT_NEAR(ir[2205], 0.1f, 1e-3f);
    // E = 0.01 (the loudest channel) is above 0.001: sqrt(1 / 0.02) = 7.07, limited to 2.
    EXPECT_FLOAT_EQ(fx->GetNormalisingGain(), 2.0f);

    for (bool autoGain : {false, true}) {
        SCOPED_TRACE(autoGain);
        s = neutral(writeIR(dir, "loud.wav", taps(1, 100, {{{0, 0.5f}}}), 44100));
        s.autoGain = autoGain;
        apply(*fx, s);
        // E = 0.25: sqrt(1 / 0.5) = 1.414; the prepared tap keeps its energy.
        EXPECT_NEAR(fx->GetNormalisingGain(), std::sqrt(2.0f), 1e-4f);
        EffectRig rig(*fx, 2);
        const Frames out = render(rig, impulse(2, 256), 256);
        EXPECT_NEAR(out[0][0], 0.5f * (autoGain ? std::sqrt(2.0f) : 1.0f), 1e-3f);
    }
}

// Each value the response depends on rebuilds it when it changes, alone; the same values (or a
// changed level outside the response) do not; a NaN always counts as changed; a new engine rate
// is taken up by the next SetIRC.
TEST_F(BEffectIRCTest, RebuildsExactlyWhenTheResponseDependsOnTheChange)
{
    const BFileName a = writeIR(dir, "a.wav", taps(2, 200, {{{0, 1.0f}}}), 44100);
    const BFileName b = writeIR(dir, "b.wav", taps(2, 200, {{{5, 1.0f}}}), 44100);
    using Edit = void (*)(BEffectIRC::Settings&, const BFileName&);
    struct Row {
        const char* name;
        Edit edit;
        bool rebuilds;
    };
    const Row rows[] = {
        {"nothing", [](BEffectIRC::Settings&, const BFileName&) {}, false},
        {"file", [](BEffectIRC::Settings& s, const BFileName& other) { s.irFile = other; }, true},
        {"autoGain alone", [](BEffectIRC::Settings& s, const BFileName&) { s.autoGain = !s.autoGain; }, true},
        {"reverse", [](BEffectIRC::Settings& s, const BFileName&) { s.reverse = true; }, true},
        {"block size", [](BEffectIRC::Settings& s, const BFileName&) { s.convolutionBlockSize = 128; }, true},
        {"pre-delay", [](BEffectIRC::Settings& s, const BFileName&) { s.preDelay = 5.0f; }, true},
        {"late low-pass", [](BEffectIRC::Settings& s, const BFileName&) { s.freqLowPassLR = 5000.0f; }, true},
        {"early length", [](BEffectIRC::Settings& s, const BFileName&) { s.lengthRatioER = 1.2f; }, true},
        {"envelope time 7", [](BEffectIRC::Settings& s, const BFileName&) { s.envTime[7] = 0.5f; }, true},
        {"envelope level 3", [](BEffectIRC::Settings& s, const BFileName&) { s.envLevel[3] = -6.0f; }, true},
        {"cross point", [](BEffectIRC::Settings& s, const BFileName&) { s.erLrCrossPoint = 20.0f; }, true},
        {"decimation", [](BEffectIRC::Settings& s, const BFileName&) { s.sampleRateDecFactor = 2.0f; }, true},
        {"compensation bypass", [](BEffectIRC::Settings& s, const BFileName&) { s.bypassLatencyCompensation = true; }, true},
        {"NaN pre-delay", [](BEffectIRC::Settings& s, const BFileName&) { s.preDelay = std::nanf(""); }, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto fx = make(2);
        auto s = neutral(a);
        r.edit(s, b);
        const bool nan = std::isnan(s.preDelay);
        apply(*fx, neutral(a));
        const auto before = fx->RebuildCount();
        apply(*fx, s);
        EXPECT_EQ(fx->RebuildCount() - before, r.rebuilds ? 1u : 0u);
        apply(*fx, s);
        EXPECT_EQ(fx->RebuildCount() - before, (r.rebuilds ? 1u : 0u) + (nan ? 1u : 0u)) << "the same values again";
    }

    auto fx = make(2);
    apply(*fx, neutral(a));
    const auto before = fx->RebuildCount();
    fx->Initialize(48000.0f); // no rebuild of its own
    EXPECT_EQ(fx->RebuildCount(), before);
    apply(*fx, neutral(a));
    EXPECT_EQ(fx->RebuildCount(), before + 1);
    EXPECT_EQ(fx->GetProcessingRate(), 48000.0f);
    fx->SetNumChannels(4); // a new channel count rebuilds at once on the control side
    EXPECT_EQ(fx->RebuildCount(), before + 2);
    fx->SetNumChannels(4);
    EXPECT_EQ(fx->RebuildCount(), before + 2);
}

// A file that cannot be loaded empties the name and leaves the wet path silent; so does an
// empty name. A later SetIRC with a loadable file builds again.
TEST_F(BEffectIRCTest, AnUnloadableFileLeavesTheWetPathSilent)
{
    const BFileName garbage = pathOf(dir.write("noise.wav", std::string(300, '\x7f')));
    const BFileName missing = pathOf(dir / "missing.wav");
    for (const BFileName& file : {garbage, missing, BFileName{}}) {
        auto fx = make(2);
        apply(*fx, neutral(file));
        EXPECT_TRUE(fx->GetSettings().irFile.IsEmpty());
        EXPECT_EQ(fx->GetProcessingRate(), 0.0f);
        EXPECT_EQ(fx->GetConvolution(0), nullptr);
        EffectRig rig(*fx, 2);
        const Frames out = render(rig, impulse(2, 512), 256);
        for (const auto& row : out)
            EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](float v) { return v == 0.0f; }));

        apply(*fx, neutral(writeIR(dir, "ir.wav", taps(2, 64, {{{0, 1.0f}}}), 44100)));
        EXPECT_NE(fx->GetConvolution(0), nullptr);
    }
}

// The signal tail lasts the response's length after the input stops.
TEST_F(BEffectIRCTest, TheTailLastsTheResponseLength)
{
    auto fx = make(2);
    apply(*fx, neutral(writeIR(dir, "ir.wav", taps(2, 1000, {{{999, 1.0f}}}), 44100)));
    EffectRig rig(*fx, 2);
    fx->SetHasSignal(true);
    rig.run(256);
    fx->SetHasSignal(false);
    int frames = 0;
    while (fx->GetHasSignal() && frames < 10000) {
        rig.run(256);
        frames += 256;
    }
    // 1000 frames from the last block with signal, counted down in whole blocks.
    EXPECT_EQ(256 + frames, 1024);
}

// No rebuild runs on the audio side: SetIRC inside a synchronised job and a channel change on
// the audio thread only mark it (the guard would abort on the loading and allocating a rebuild
// does); the control side then runs it.
TEST_F(BEffectIRCTest, TheAudioSideOnlyMarksARebuild)
{
    SyncedThreadingJobManager manager;
    auto fx = make(2);
    fx->SetJobManager(&manager);
    const BFileName a = writeIR(dir, "a.wav", taps(2, 200, {{{0, 1.0f}}}), 44100);
    const BFileName b = writeIR(dir, "b.wav", taps(2, 200, {{{9, 1.0f}}}), 44100);
    apply(*fx, neutral(a));
    const auto before = fx->RebuildCount();

    manager.scheduleAndWait([&] { apply(*fx, neutral(b)); });
    EXPECT_EQ(fx->RebuildCount(), before);
    EXPECT_TRUE(fx->IsRebuildMarked());
    EXPECT_TRUE(fx->GetSettings().irFile.IsEqual(b));
    EXPECT_TRUE(fx->RebuildIfMarked());
    EXPECT_EQ(fx->RebuildCount(), before + 1);
    EXPECT_FALSE(fx->IsRebuildMarked());
    EXPECT_FALSE(fx->RebuildIfMarked());

    {
        platform::RealtimeScope audio;
        fx->SetNumChannels(4);
        EXPECT_FALSE(fx->RebuildIfMarked()) << "not on the audio side either";
    }
    EXPECT_EQ(fx->RebuildCount(), before + 1);
    EXPECT_TRUE(fx->IsRebuildMarked());
    fx->PrepareChannels(4, &manager);
    EXPECT_EQ(fx->RebuildCount(), before + 2);
    EXPECT_NE(fx->GetConvolution(1), nullptr);

    // Narrower on the audio side: the stereo pairs built for four channels keep running on three
    // until the control side rebuilds (the last pair's second output used to be missing).
    EffectRig rig(*fx, 4);
    {
        platform::RealtimeScope audio;
        fx->SetNumChannels(3);
    }
    EXPECT_TRUE(fx->IsRebuildMarked());
    const Frames out = render(rig, impulse(4, 256), 256);
    EXPECT_NEAR(out[2][9], 1.0f, 1e-5f);
}

// A real audio thread convolves block after block while the control thread swaps responses in:
// each swap is one job between blocks, and every block sees one whole set of objects.
TEST_F(BEffectIRCTest, ResponsesSwapBetweenBlocksOfARunningAudioThread)
{
    SyncedThreadingJobManager manager;
    auto fx = make(2);
    fx->SetJobManager(&manager);
    const BFileName files[2] = {writeIR(dir, "a.wav", taps(2, 3000, {{{0, 0.5f}}}), 44100),
                                writeIR(dir, "b.wav", taps(2, 3000, {{{2999, 0.25f}}}), 22050)};
    std::vector<float> src[2], dst[2];
    for (int c = 0; c < 2; ++c) {
        src[c].assign(128, 0.0f);
        src[c][0] = 1.0f;
        dst[c].assign(128, 0.0f);
        fx->SetSourceBuffer(src[c].data(), c);
        fx->SetDestBuffer(dst[c].data(), c);
    }
    fx->SetBlockSize(128);
    auto data = std::make_unique<BProcessData>();
    std::atomic<bool> bad{false};
    AudioThreadRunner audio(manager, [&] {
        platform::RealtimeScope realtime;
        fx->SetHasSignal(true);
        fx->Process(*data, true);
        for (int c = 0; c < 2; ++c)
            for (float v : dst[c])
                if (!std::isfinite(v) || std::abs(v) > 1.0f)
                    bad = true;
    });
    manager.SetBlockSize(128, 44100.0f);
    for (int i = 0; i < 6; ++i) {
        auto s = neutral(files[i % 2]);
        s.convolutionBlockSize = i % 3 == 0 ? 0 : 256;
        apply(*fx, s);
        EXPECT_EQ(fx->GetProcessingRate(), i % 2 == 0 ? 44100.0f : 22050.0f);
        audio.AwaitBlocks(2);
    }
    audio.Stop();
    EXPECT_FALSE(bad.load());
    EXPECT_GT(manager.QueuedJobs(), 0u);
}

} // namespace
} // namespace tessora::test
