// The reference tone and the metronome as the device hears them: a real instrument on the
// stand-alone host interface, blocks run on a device thread of their own under the real-time
// guard, the master clock advancing the transport, and the device's output analysed for pitch,
// level, click positions and click lengths.

#include "Engine/Model/BInstrument.h"

#include "Engine/Model/BBank.h"
#include "Engine/Voice/BMultiChannelProcessBuffer.h"

#include "Core/BOptions.h"
#include "../MultiTestPool.h"
#include "abFramework/InterfaceQSA.h"
#include "DeviceBlocks.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <tuple>
#include <thread>
#include <vector>

namespace {

constexpr int kOutputs = 2;
constexpr std::uint32_t kMaxFrames = 4096;
constexpr float kToneGain = 0.25f * 0.999f;

// Feeds partition 0 with a constant while `feed` is set, standing in for an instrument that
// sounds; otherwise the partition stays silent.
class TonesInstrument : public BInstrument {
public:
    using BInstrument::BInstrument;
    void AdvanceLevelRingBuf() noexcept override
    {
        BInstrument::AdvanceLevelRingBuf();
        if (feed == 0.0f)
            return;
        for (int e = 0; e < 2; ++e) {
            BMultiChannelProcessBuffer& buffer = GetBank()->channelBuffers[0][e];
            float* x = buffer.GetChannel(0);
            for (int i = 0; x != nullptr && i < blockLength; ++i)
                x[i] = feed;
            buffer.validFrames = static_cast<std::int32_t>(blockLength);
        }
    }
    float feed = 0.0f;
};

// A stretch of a signal between two of its sign changes, interpolated to a fraction of a frame.
double frequencyOf(const float* x, std::size_t n, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((x[i - 1] < 0.0f) == (x[i] < 0.0f) || x[i - 1] == x[i])
            continue;
        const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
        if (first < 0.0)
            first = at;
        last = at;
        ++crossings;
    }
    return crossings < 3 ? 0.0 : (crossings - 1) / 2.0 / ((last - first) / rate);
}

float peakOf(const float* x, std::size_t n)
{
    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// A click of the metronome as found in the output: its first and last sounding frame.
struct Click {
    std::size_t first = 0;
    std::size_t last = 0;
};

std::vector<Click> clicksIn(const std::vector<float>& x)
{
    std::vector<Click> clicks;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] == 0.0f)
            continue;
        // A click is one run of sound with no more than a few silent frames inside (its sine
        // passes through 0 only on crossings, never for long).
        if (clicks.empty() || i > clicks.back().last + 8)
            clicks.push_back({i, i});
        clicks.back().last = i;
    }
    return clicks;
}

class BEngineToneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_saved = {BOptions::numCPUsUsed, BOptions::syncToExtTempo, BOptions::refTone, BOptions::refToneVolume,
                   BOptions::metronomeVolume, BOptions::masterTune, BOptions::masterTempo};
        BOptions::numCPUsUsed = 1;
        // The host's own clock runs the transport (following external MIDI clock would stop it);
        // the engine gives it the master tempo.
        BOptions::syncToExtTempo = false;
        BOptions::masterTempo = 120000;
        BOptions::refTone = 69;
        BOptions::refToneVolume = 1.0f;
        BOptions::metronomeVolume = 1.0f;
        BOptions::masterTune = 1.0f;
        platform::MainQueue::instance().markCurrentThreadAsMain();
        start();
    }
    void TearDown() override
    {
        stop();
        std::tie(BOptions::numCPUsUsed, BOptions::syncToExtTempo, BOptions::refTone, BOptions::refToneVolume,
                 BOptions::metronomeVolume, BOptions::masterTune, BOptions::masterTempo) = m_saved;
    }
    void start()
    {
        host = std::make_unique<OV::AB::InterfaceQSA>(0, kOutputs);
        instrument = new TonesInstrument(host.get());
        instrument->defaultsInitialised = true;
        host->setInstrument(instrument);
        ASSERT_TRUE(host->init());
        tessora::test::HostInternals::mapStraight(*host);
        blocks = std::make_unique<tessora::test::DeviceBlocks>(*host, 0, 0, kMaxFrames);
        instrument->GetBank()->masterVolume = instrument->GetBank()->appliedMasterVolume = 1.0f;
        for (auto& channel : device)
            channel.assign(kMaxFrames, 0.0f);
    }
    void stop()
    {
        if (host == nullptr)
            return;
        host->deInit(); // deletes the instrument
        blocks.reset();
        host.reset();
        instrument = nullptr;
    }

    // Device blocks of `block` frames on a thread of their own, under the real-time guard, until
    // `frames` frames are out; returns what device channel `channel` received.
    std::vector<float> play(std::size_t frames, std::uint32_t block, int channel = 0)
    {
        std::vector<float> out;
        out.reserve(frames + block);
        std::vector<float*> outputs(kOutputs);
        for (int c = 0; c < kOutputs; ++c)
            outputs[static_cast<std::size_t>(c)] = device[static_cast<std::size_t>(c)].data();
        while (out.size() < frames) {
            bool processed = false;
            std::thread audio([&] { processed = blocks->processOver({}, outputs, block); });
            audio.join();
            EXPECT_TRUE(processed);
            if (!processed)
                break;
            const float* x = device[static_cast<std::size_t>(channel)].data();
            out.insert(out.end(), x, x + block);
        }
        out.resize(std::min(out.size(), frames));
        return out;
    }
    double rate() const { return instrument->sampleRate; }

    std::unique_ptr<OV::AB::InterfaceQSA> host;
    std::unique_ptr<tessora::test::DeviceBlocks> blocks;
    TonesInstrument* instrument = nullptr; // owned by the host interface
    std::array<std::vector<float>, kOutputs> device;

private:
    std::tuple<int, bool, int, float, float, float, int> m_saved;
};

} // namespace

// The reference tone sounds the chosen note tuned with the master tune, at its volume, on every
// channel of partition 0, as one unbroken sine across block and sub-block boundaries, and keeps
// its pitch after a change of sample rate.
TEST_F(BEngineToneTest, ReferenceToneIsAContinuousSineAtTheTunedNote)
{
    struct Row {
        int note;
        float tune;
        unsigned deviceRate;
        std::uint32_t block;
        double hz;
    };
    const Row rows[] = {
        {69, 1.0f, 44100, 512, 440.0},
        {81, 1.0f, 44100, 333, 880.0},
        {81, 1.0f, 48000, 2500, 880.0}, // a new rate alone; sub-blocks of 834, 834, 832
        {57, 1.0594631f, 48000, 256, 233.0819},
    };
    instrument->IO_SetRefToneState(true);
    for (const Row& row : rows) {
        if (static_cast<unsigned>(rate()) != row.deviceRate)
            tessora::test::changeDeviceRate(*host, row.deviceRate);
        ASSERT_EQ(rate(), row.deviceRate);
        BOptions::refTone = row.note;
        BOptions::masterTune = row.tune;
        play(2048, row.block); // past the retuning
        const std::vector<float> x = play(row.deviceRate, row.block);
        const std::vector<float> right = play(4096, row.block, 1);
        EXPECT_NEAR(frequencyOf(x.data(), x.size(), rate()), row.hz, row.hz * 1e-3) << row.note;
        // The two-multiply oscillator's sine peaks a little above 1, by w^2/8 at most.
        EXPECT_NEAR(peakOf(x.data(), x.size()), kToneGain, kToneGain * 1e-2) << row.note;
        EXPECT_NEAR(peakOf(right.data(), right.size()), kToneGain, kToneGain * 1e-2) << "the second channel too";
        // No step larger than the sine's own slope: no restart, doubling or gap at a boundary.
        const double slope = kToneGain * 2.0 * std::numbers::pi * row.hz / rate();
        double steepest = 0.0;
        for (std::size_t i = 1; i < x.size(); ++i)
            steepest = std::max(steepest, static_cast<double>(std::fabs(x[i] - x[i - 1])));
        EXPECT_LT(steepest, slope * 1.02) << row.note << " at block " << row.block;
    }
}

// On a silent partition 0 the tone replaces what the buffers held before; on a sounding one it
// adds to the instrument's audio. Switched off, the output is silent again.
TEST_F(BEngineToneTest, ReferenceToneOverwritesSilenceAndAddsToSound)
{
    instrument->IO_SetRefToneState(true);
    play(4096, 512);
    std::vector<float> x = play(8192, 512);
    EXPECT_NEAR(peakOf(x.data(), x.size()), kToneGain, kToneGain * 1e-2) << "nothing of the last block is left";

    instrument->feed = 0.25f;
    x = play(8192, 512);
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    EXPECT_NEAR(*high, 0.25f + kToneGain, 3e-3f);
    EXPECT_NEAR(*low, 0.25f - kToneGain, 3e-3f);

    instrument->feed = 0.0f;
    instrument->IO_SetRefToneState(false);
    x = play(2048, 512);
    EXPECT_EQ(peakOf(x.data(), x.size()), 0.0f);
}

// With the clock running, a click starts on every beat: the first beat of each bar accented
// (586.52 Hz at full amplitude), the others at 440 Hz and 0.37; each dies away within 80 ms, also
// when it starts near the end of a block or in a later sub-block, and at another sample rate.
TEST_F(BEngineToneTest, MetronomeClicksOnTheBeatsWithAccentedBars)
{
    struct Row {
        unsigned deviceRate;
        std::uint32_t block;
        float tempo;
        std::uint32_t numerator, denominator;
    };
    const Row rows[] = {
        {44100, 512, 120.0f, 4, 4},
        {44100, 512, 117.5f, 4, 4}, // beats 1 and 2 start 9 and 18 frames before a block ends
        {48000, 2500, 150.0f, 3, 4},
        {44100, 441, 120.0f, 6, 8}, // every beat on a block boundary
    };
    for (const Row& row : rows) {
        if (static_cast<unsigned>(rate()) != row.deviceRate)
            tessora::test::changeDeviceRate(*host, row.deviceRate);
        OV::AB::MasterClock& clock = *host->getMasterClock();
        BOptions::masterTempo = static_cast<int>(row.tempo * 1000.0f);
        clock.setMeter(row.numerator, row.denominator);
        play(row.block, row.block); // the clock takes tempo and meter
        instrument->IO_SetMetronomeState(true);
        clock.doStart();
        // Beats of the meter's unit, from position 0. The start puts beat 0 on the clock's next
        // MIDI clock, `lead` frames into the first block.
        const double framesPerBeat = rate() * 60.0 / row.tempo * 4.0 / row.denominator;
        const std::size_t beats = row.numerator + 2;
        std::vector<float> x = play(row.block, row.block);
        const double lead =
            -static_cast<double>(OV::AB::totalTicks(clock.getPosition())) / clock.getTicksPerSample();
        ASSERT_GE(lead, 0.0);
        const std::vector<float> rest =
            play(static_cast<std::size_t>(lead + framesPerBeat * (beats - 0.5)) - row.block, row.block);
        x.insert(x.end(), rest.begin(), rest.end());
        clock.doStop(true);
        instrument->IO_SetMetronomeState(false);
        play(static_cast<std::size_t>(rate() * 0.2), row.block); // the last click dies away

        const std::vector<Click> clicks = clicksIn(x);
        ASSERT_EQ(clicks.size(), beats) << row.deviceRate << " " << row.numerator << "/" << row.denominator;
        for (std::size_t b = 0; b < clicks.size(); ++b) {
            const Click& click = clicks[b];
            const bool accent = b % row.numerator == 0;
            const double onset = lead + framesPerBeat * static_cast<double>(b);
            // The click's own first sample is 0 (its sine starts there).
            EXPECT_NEAR(static_cast<double>(click.first), onset + 1.0, 2.0) << "beat " << b;
            EXPECT_LE(static_cast<double>(click.last - click.first), rate() * 0.08 + 1.0) << "beat " << b;
            EXPECT_GT(static_cast<double>(click.last - click.first), rate() * 0.07) << "beat " << b;
            const std::size_t n = static_cast<std::size_t>(rate() * 0.04);
            EXPECT_NEAR(frequencyOf(&x[click.first], n, rate()), accent ? 586.52 : 440.0, 2.0) << "beat " << b;
            EXPECT_NEAR(peakOf(&x[click.first], n), kToneGain * (accent ? 1.0f : 0.37f), 0.01f) << "beat " << b;
        }
    }
}

// A click keeps sounding to its end when the clock stops right after it started; then the
// metronome falls silent. The beat indicator sees three ticks per click.
TEST_F(BEngineToneTest, StoppedClockLetsTheClickFinishAndTicksAreCountedDown)
{
    OV::AB::MasterClock& clock = *host->getMasterClock();
    clock.setTempo(120.0f);
    instrument->IO_SetMetronomeState(true);
    clock.doStart();
    std::vector<float> x = play(512, 512);
    clock.doStop(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(instrument->IO_PingMetronome()) << i;
    EXPECT_FALSE(instrument->IO_PingMetronome());

    const std::vector<float> rest = play(static_cast<std::size_t>(rate() * 0.5), 512);
    x.insert(x.end(), rest.begin(), rest.end());
    const std::vector<Click> clicks = clicksIn(x);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_GT(static_cast<double>(clicks[0].last), rate() * 0.07) << "the click rang on after the stop";
    EXPECT_LE(static_cast<double>(clicks[0].last), rate() * 0.08 + 2.0);
    EXPECT_FALSE(instrument->IO_PingMetronome()) << "no click after the stop";
    EXPECT_EQ(instrument->metronomeTail, 0);
}

// Both tones together: the reference tone overwrites the silent partition, the click adds to it.
TEST_F(BEngineToneTest, ClickAddsToTheReferenceTone)
{
    instrument->IO_SetRefToneState(true);
    const std::vector<float> alone = play(22050, 512);
    stop();
    start(); // the same oscillator phase from the start
    instrument->IO_SetRefToneState(true);
    instrument->IO_SetMetronomeState(true);
    host->getMasterClock()->setTempo(120.0f);
    host->getMasterClock()->doStart();
    const std::vector<float> both = play(22050, 512);
    std::vector<float> click(both.size());
    for (std::size_t i = 0; i < both.size(); ++i)
        click[i] = both[i] - alone[i];
    const std::vector<Click> clicks = clicksIn(click);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_NEAR(frequencyOf(&click[clicks[0].first], 1764, rate()), 586.52, 2.0);
    EXPECT_NEAR(peakOf(click.data(), click.size()), kToneGain, 0.01f);
}
