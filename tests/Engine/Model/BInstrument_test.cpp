// The instrument as the host layer drives it: a real stand-alone host interface with 128 outputs,
// blocks run on a device thread of their own under the real-time guard, MIDI and parameter
// events posted for the next block, and the host's queries.

#include "Engine/Model/BInstrument.h"

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "../MultiTestPool.h"
#include "../SampleObjPoolScope.h"
#include "abFramework/Event.h"
#include "abFramework/InterfaceQSA.h"
#include "DeviceBlocks.h"
#include "LoopbackMidi.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"
#include "tallo/SessionInfo.h"
#include "uia/EventTimerManager.h"

#include "../ScriptControlTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kOutputs = 128;
constexpr std::uint32_t kMaxFrames = 4096;
constexpr int kHostVolume = 3; // the host parameter bound to group 0's volume

// The stand-alone host interface, recording the automation calls the instrument makes.
class RecordingHost : public OV::AB::InterfaceQSA {
public:
    RecordingHost() : InterfaceQSA(0, kOutputs) {}
    void touchAutomationParameter(unsigned index, OV::AB::eThread) override { calls.push_back("touch " + std::to_string(index)); }
    void changeAutomationParameter(unsigned index, float value, OV::AB::eThread) override
    {
        char line[48];
        std::snprintf(line, sizeof line, "change %u %.2f", index, value);
        calls.emplace_back(line);
    }
    void releaseAutomationParameter(unsigned index, OV::AB::eThread) override { calls.push_back("release " + std::to_string(index)); }
    std::vector<std::string> calls;
};

// Stands in for the voices and slots: every sub-block, engine channels 0 and 1 (partition 0)
// carry the sub-block's number within its host block (1, 2, ...) times kFeedLevel (channel 1
// half of it), written where the rendered audio of the block would be.
constexpr float kFeedLevel = 0.25f;
class FeedingInstrument : public BInstrument {
public:
    using BInstrument::BInstrument;
    void AdvanceLevelRingBuf() noexcept override
    {
        BInstrument::AdvanceLevelRingBuf();
        ++subBlocks;
        for (int e = 0; e < 2; ++e) {
            BMultiChannelProcessBuffer& buffer = GetBank()->channelBuffers[0][e];
            float* x = buffer.GetChannel(0);
            for (int i = 0; x != nullptr && i < blockLength; ++i)
                x[i] = kFeedLevel * static_cast<float>(subBlocks) * (e == 0 ? 1.0f : 0.5f);
            buffer.validFrames = static_cast<std::int32_t>(blockLength);
        }
    }
    int subBlocks = 0;
};

// What the observer saw of one sub-block (the device thread writes it without allocating).
struct SubBlock {
    std::uint32_t offset = 0;
    std::uint32_t frames = 0;
    BEngine::TransportRecord transport;
};
struct SubBlockLog {
    std::array<SubBlock, 16> entries;
    int count = 0;
};

class BInstrumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        m_savedSync = BOptions::syncToExtTempo;
        m_savedTempo = BOptions::masterTempo;
        m_savedTune = BOptions::masterTune;
        BOptions::numCPUsUsed = 1;
        BOptions::syncToExtTempo = true;
        BOptions::masterTune = 1.0f;
        platform::MainQueue::instance().markCurrentThreadAsMain();

        tessora::test::LoopbackMidiDriver::install();
        host = std::make_unique<RecordingHost>();
        instrument = new FeedingInstrument(host.get());
        // The multi's own output configuration: no default files are read or written.
        instrument->defaultsInitialised = true;
        host->setInstrument(instrument);
        ASSERT_TRUE(host->init());
        tessora::test::HostInternals::mapStraight(*host);
        blocks = std::make_unique<tessora::test::DeviceBlocks>(*host, 0, 0, kMaxFrames);

        // Unity master volume, so that what partition 0 carries reaches the device unscaled.
        instrument->GetBank()->masterVolume = instrument->GetBank()->appliedMasterVolume = 1.0f;
        ASSERT_EQ(instrument->GetBank()->NewProgram(0), BBank::Result::ok);
        program = instrument->GetProgram(0);
        ASSERT_NE(program, nullptr);
        program->name = "Keys";
        for (auto& setting : instrument->GetBank()->midiChannels)
            setting = 0;
        sample = std::make_unique<BSample>(BFileName());
        const std::vector<float> audio(1000, 0.25f);
        ASSERT_TRUE(sample->SetAudioF32(audio.data(), 1000, 1, 44100));
        while (program->GetNumGroups() < 1)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        BZone* zone = program->GetZone(z);
        zone->lowKey = 60;
        zone->highKey = 64;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = 60;
        zone->SetSampleRef(sample.get());
        program->CalculateNoteOnLookupTable();

        instrument->subBlockObserver = [](void* context, const BInstrument& self, std::uint32_t frames) {
            auto* log = static_cast<SubBlockLog*>(context);
            if (log->count < static_cast<int>(log->entries.size()))
                log->entries[static_cast<std::size_t>(log->count++)] = {static_cast<std::uint32_t>(self.outputFrameOffset), frames,
                                                                         self.transportRecord};
        };
        instrument->subBlockObserverContext = &log;
        device.assign(static_cast<std::size_t>(kOutputs) * kMaxFrames, 0.0f);
    }
    void TearDown() override
    {
        if (program != nullptr)
            for (BZone* zone : program->zones)
                zone->SetSampleRef(nullptr);
        host->deInit(); // deletes the instrument
        blocks.reset();
        host.reset();
        tessora::test::LoopbackMidiDriver::uninstall();
        BOptions::numCPUsUsed = m_savedCPUs;
        BOptions::syncToExtTempo = m_savedSync;
        BOptions::masterTempo = m_savedTempo;
        BOptions::masterTune = m_savedTune;
    }

    // One device block on a thread of its own, as the audio device runs it, under the real-time
    // guard: anything that allocates or blocks in the block path aborts the test.
    bool deviceBlock(std::uint32_t frames)
    {
        log.count = 0;
        instrument->subBlocks = 0;
        std::vector<float*> outputs(kOutputs);
        for (int c = 0; c < kOutputs; ++c)
            outputs[static_cast<std::size_t>(c)] = device.data() + static_cast<std::size_t>(c) * kMaxFrames;
        bool processed = false;
        std::thread audio([&] { processed = blocks->processOver({}, outputs, frames); });
        audio.join();
        return processed;
    }
    // Every device output channel (the instrument renders straight into them) holds `value` in
    // all frames.
    void fillOutputBlocks(float value) { std::fill(device.begin(), device.end(), value); }
    std::vector<const BVoice*> voices() const
    {
        std::vector<const BVoice*> out;
        for (const BVoice* v = instrument->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
            out.push_back(v);
        return out;
    }
    BAutomationObject* bindVolume(int hostParameter)
    {
        instrument->NewAutomationObject(0, 0, -1, -1, parVolume, BAutomationObject::addrHostPar, hostParameter);
        return instrument->FindHostBinding(static_cast<unsigned>(hostParameter));
    }
    float groupVolumeUnity()
    {
        return instrument->IO_GetEnginePar(0, parVolume, BParProperties::repUnity, -1, 0, -1).GetF();
    }

    // The sample-object pool start-up makes, before the engine: voices take their cache buffers
    // from it, and a voice without them fails its reads of the sample.
    tessora::test::PoolScope samplePool;
    // The application's timer manager: the statistics timer subscribes to it.
    OV::UIA::EventTimerManager timers;
    std::unique_ptr<RecordingHost> host;
    std::unique_ptr<tessora::test::DeviceBlocks> blocks;
    FeedingInstrument* instrument = nullptr; // owned by the host interface
    BProgram* program = nullptr;
    std::unique_ptr<BSample> sample;
    SubBlockLog log;
    std::vector<float> device;

private:
    int m_savedCPUs = 1;
    bool m_savedSync = false;
    int m_savedTempo = 0;
    float m_savedTune = 1.0f;
};

} // namespace

// ---- block arithmetic ----------------------------------------------------------------------

TEST(BInstrumentArithmetic, HostBlocksSplitIntoEqualSubBlocks)
{
    struct Row {
        std::uint32_t frames, count, length;
    };
    for (const Row& row : {Row{64, 1, 64}, Row{1024, 1, 1024}, Row{1025, 2, 513}, Row{2500, 3, 834}, Row{3000, 3, 1000},
                           Row{4096, 4, 1024}, Row{4097, 5, 820}}) {
        const BInstrument::SubBlockSplit split = BInstrument::SplitHostBlock(row.frames);
        EXPECT_EQ(split.count, row.count) << row.frames;
        EXPECT_EQ(split.length, row.length) << row.frames;
    }
}

TEST(BInstrumentArithmetic, BeatDifferencesAndBeatTickSplits)
{
    constexpr std::int32_t kTick = BEngine::kTicksPerBeat;
    EXPECT_DOUBLE_EQ(BInstrument::BeatsBetween(2, 0, 3, kTick / 2), 1.5);
    EXPECT_DOUBLE_EQ(BInstrument::BeatsBetween(2, kTick - 1, 3, 0), 1.0 / kTick) << "the tick borrows a beat";
    EXPECT_EQ(BInstrument::BeatsBetween(4, 10, 4, 10), 0.0);
    EXPECT_LT(BInstrument::BeatsBetween(4, 10, 4, 9), 0.0) << "backwards is an empty span";
    EXPECT_LT(BInstrument::BeatsBetween(5, 0, 4, 200000), 0.0);

    struct Row {
        double position;
        std::int32_t beat, tick;
    };
    const Row rows[] = {
        {0.0, 0, 0},
        {3.25, 3, 60000},
        {7.9999999999, 8, 0}, // rounds up to the next beat
        {-0.5, -1, 120000},
        {2147483647.5, 2147483647, 120000},
        {2147483648.0, 0x7FFFFFFF, 0},
        {1e12, 0x7FFFFFFF, 0},
    };
    for (const Row& row : rows) {
        std::int32_t beat = -7, tick = -7;
        BInstrument::SplitBeatPosition(row.position, beat, tick);
        EXPECT_EQ(beat, row.beat) << row.position;
        EXPECT_EQ(tick, row.tick) << row.position;
    }
}

// ---- the block entry ---------------------------------------------------------------------------

// Long host blocks run as equal sub-blocks at consecutive output offsets, and each one's audio
// reaches the device at its offset: partition 0 carries the sub-block's number in its frames, every
// other channel is silence, whatever the output blocks held before. With the transport stopped no
// sub-block has a tempo span.
TEST_F(BInstrumentTest, HostBlocksRunAsSubBlocksThatFillTheWholeBlock)
{
    struct Row {
        std::uint32_t frames;
        std::vector<std::uint32_t> lengths;
    };
    const Row rows[] = {
        {333, {333}},
        {1024, {1024}},
        {1025, {513, 512}},
        {2500, {834, 834, 832}},
        {3000, {1000, 1000, 1000}},
        {4096, {1024, 1024, 1024, 1024}},
    };
    for (const Row& row : rows) {
        fillOutputBlocks(0.5f);
        std::fill(device.begin(), device.end(), 0.5f);
        ASSERT_TRUE(deviceBlock(row.frames)) << row.frames;
        ASSERT_EQ(log.count, static_cast<int>(row.lengths.size())) << row.frames;
        std::uint32_t offset = 0;
        for (int i = 0; i < log.count; ++i) {
            const SubBlock& sub = log.entries[static_cast<std::size_t>(i)];
            EXPECT_EQ(sub.offset, offset) << row.frames << " sub-block " << i;
            EXPECT_EQ(sub.frames, row.lengths[static_cast<std::size_t>(i)]) << row.frames << " sub-block " << i;
            EXPECT_EQ(sub.transport.framesPerBeat, 0.0) << "transport stopped";
            if (row.lengths.size() > 1) {
                EXPECT_EQ(sub.transport.frames, sub.frames) << "a split block's record spans its sub-block";
            }
            offset += sub.frames;
        }
        EXPECT_EQ(offset, row.frames);
        if (row.lengths.size() > 1) {
            EXPECT_EQ(instrument->numSubBlocks, row.lengths.size()) << row.frames;
        }
        int wrong = 0;
        for (int c = 0; c < kOutputs; ++c) {
            std::uint32_t start = 0;
            for (std::size_t n = 0; n < row.lengths.size(); ++n) {
                const float level = c > 1 ? 0.0f : kFeedLevel * static_cast<float>(n + 1) * (c == 0 ? 1.0f : 0.5f);
                for (std::uint32_t i = start; i < start + row.lengths[n]; ++i)
                    wrong += device[static_cast<std::size_t>(c) * kMaxFrames + i] != level;
                start += row.lengths[n];
            }
        }
        EXPECT_EQ(wrong, 0) << row.frames;
        if (row.frames < kMaxFrames) {
            EXPECT_EQ(device[row.frames], 0.5f) << "nothing is written past the block";
        }
    }
}

// MIDI posted for the next block reaches the engine at its frame: messages sharing a frame keep
// their order one 1/1024 frame apart, a message beyond the first sub-block starts its voice in the
// sub-block it falls into, and system messages are skipped.
TEST_F(BInstrumentTest, MIDIAtSampleOffsetsStartsVoicesInTheirSubBlocks)
{
    using OV::AB::Event;
    // Long enough for every voice to still play at the end of the block.
    const std::vector<float> audio(4000, 0.25f);
    ASSERT_TRUE(sample->SetAudioF32(audio.data(), 4000, 1, 44100));
    for (const Event& e : {Event::midi(10, 0x90, 60, 100, 0), Event::midi(10, 0xF8, 0, 0, 0), Event::midi(10, 0x90, 61, 90, 0),
                           Event::midi(11, 0x90, 62, 80), Event::midi(900, 0x90, 63, 70, 0),
                           Event::midi(2000, 0x90, 64, 60, 1)})
        host->addEvent(e);
    ASSERT_TRUE(deviceBlock(2500));

    struct Expected {
        int note;
        std::uint32_t startFrame;
        std::int32_t time; // 1/1024 frames from the start of its sub-block
        int subBlockStart; // of the sub-blocks of 834, 834 and 832 frames
    };
    const Expected expected[] = {
        {60, 10, 10240, 0}, {61, 10, 10241, 0}, {62, 11, 11264, 0}, {63, 900 - 834, 66 * 1024, 834},
        {64, 2000 - 1668, 332 * 1024, 1668},
    };
    const auto played = voices();
    ASSERT_EQ(played.size(), std::size(expected));
    for (std::size_t i = 0; i < played.size(); ++i) {
        EXPECT_EQ(played[i]->note, expected[i].note) << i;
        // The voice began at its frame: it has played the rest of the block since, at its key's
        // pitch, and its start offset is used up.
        const double rendered = 2500.0 - (expected[i].subBlockStart + expected[i].startFrame);
        EXPECT_NEAR(played[i]->playbackPosition.AsDouble(), rendered * std::exp2((expected[i].note - 60) / 12.0), 0.01)
            << i;
        EXPECT_EQ(played[i]->startFrame, 0u) << i;
        ASSERT_NE(played[i]->noteEvent, nullptr);
        EXPECT_EQ(played[i]->noteEvent->time, expected[i].time) << i;
    }
    EXPECT_EQ(played[4]->noteEvent->channel, 16) << "port 1, channel 1";
}

// A parameter event of the block reaches the bindings of its host parameter and marks it in the
// automation mask; while the engine is suspended host values are dropped.
TEST_F(BInstrumentTest, ParameterEventsReachTheirBindings)
{
    ASSERT_NE(bindVolume(kHostVolume), nullptr);
    host->addEvent(OV::AB::Event::parameter(700, kHostVolume, 0.25f));
    ASSERT_TRUE(deviceBlock(2000));
    EXPECT_NEAR(groupVolumeUnity(), 0.25f, 1e-4f);
    EXPECT_NE(instrument->hostAutomationMask[0].load() & (1u << kHostVolume), 0u);

    instrument->SuspendEngine(false);
    instrument->setParameterValue(kHostVolume, 0.75f, OV::AB::eThreadOther);
    EXPECT_NEAR(groupVolumeUnity(), 0.25f, 1e-4f) << "dropped while suspended";
    if (instrument->ResumeEngine())
        instrument->GetJobManager()->ProcessIsMuted(false);
    instrument->setParameterValue(1024, 0.75f, OV::AB::eThreadOther); // beyond the mask: ignored
    instrument->setParameterValue(kHostVolume, 0.75f, OV::AB::eThreadOther);
    EXPECT_NEAR(groupVolumeUnity(), 0.75f, 1e-4f);
}

// A block that arrives before the engine has a sample rate returns without running the engine.
// While a synced job runs on another thread (here: one run at once, as without a stream) a
// block is held off whole: silent, no sub-block, no voice; its MIDI is kept and plays in the next
// block that runs, in its order.
TEST_F(BInstrumentTest, ABlockHeldOffByAJobElsewhereIsSilentAndKeepsItsMIDIForTheNextBlock)
{
    using OV::AB::Event;
    SyncedThreadingJobManager& jobs = *instrument->GetJobManager();
    jobs.AudioProcessingWasStopped();
    host->addEvent(Event::midi(5, 0x90, 60, 100, 0));
    host->addEvent(Event::midi(7, 0x90, 61, 90, 0));
    fillOutputBlocks(1.0f);
    bool processed = true;
    jobs.scheduleAndWait([&] { processed = deviceBlock(256); });
    EXPECT_TRUE(processed) << "the interface ran the block";
    EXPECT_EQ(log.count, 0) << "no sub-block ran";
    EXPECT_EQ(instrument->subBlocks, 0);
    EXPECT_TRUE(voices().empty());
    for (int c = 0; c < kOutputs; ++c)
        for (std::uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(device[static_cast<std::size_t>(c) * kMaxFrames + i], 0.0f) << "channel " << c;

    ASSERT_TRUE(deviceBlock(256));
    EXPECT_EQ(log.count, 1);
    const auto played = voices();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0]->note, 60);
    EXPECT_EQ(played[1]->note, 61);
    ASSERT_NE(played[1]->noteEvent, nullptr);
    EXPECT_EQ(played[1]->noteEvent->time, 1) << "held messages play at the first frame, in order";
    EXPECT_EQ(instrument->droppedHeldHostEvents.load(), 0u);
}

TEST_F(BInstrumentTest, NoBlockRunsWithoutASampleRate)
{
    instrument->sampleRate = 0.0f;
    fillOutputBlocks(0.5f);
    deviceBlock(256);
    EXPECT_EQ(log.count, 0);
    EXPECT_EQ(device[0], 0.5f) << "outputs untouched";
    instrument->SetSampleRate(44100.0f);
    deviceBlock(256);
    EXPECT_EQ(log.count, 1);
}

// With the transport running, sub-blocks continue each other's beat position and share the
// block's tempo.
TEST_F(BInstrumentTest, RunningTransportIsSplitAcrossSubBlocks)
{
    // On its own clock: following the external tempo would put the clock in MIDI follow mode,
    // where only incoming MIDI starts the transport.
    BOptions::syncToExtTempo = false;
    OV::AB::MasterClock& clock = *host->getMasterClock();
    // The engine hands the option to the host in its blocks; the clock takes the mode at a tick.
    ASSERT_TRUE(deviceBlock(256));
    ASSERT_TRUE(deviceBlock(256));
    ASSERT_EQ(clock.getSyncMode(), OV::AB::MasterClock::kSyncInternal);
    clock.setTempo(120.0f);
    clock.doStart();
    ASSERT_TRUE(deviceBlock(2500));
    ASSERT_EQ(log.count, 3);
    ASSERT_TRUE(clock.isRunning());
    ASSERT_NE(clock.getEndFrames(), 0u);
    const double framesPerBeat = 44100.0 * 60.0 / 120.0;
    for (int i = 0; i < log.count; ++i) {
        const BEngine::TransportRecord& t = log.entries[static_cast<std::size_t>(i)].transport;
        // Spans are measured in whole ticks, so the figures are exact to a tick.
        EXPECT_NEAR(t.framesPerBeat, framesPerBeat, framesPerBeat * 1e-4) << i;
        EXPECT_NEAR(t.endPosition - t.startPosition, t.frames / framesPerBeat, 1e-6) << i;
        if (i > 0) {
            const BEngine::TransportRecord& before = log.entries[static_cast<std::size_t>(i - 1)].transport;
            EXPECT_EQ(t.startBeat, before.endBeat);
            EXPECT_EQ(t.startTick, before.endTick);
            EXPECT_EQ(t.startPosition, before.endPosition);
        }
    }
}

// ---- tempo -------------------------------------------------------------------------------------

TEST_F(BInstrumentTest, MasterTempoDrivesTheClockUnlessExternalTempoIsFollowed)
{
    OV::AB::MasterClock& clock = *host->getMasterClock();
    BOptions::syncToExtTempo = false;
    BOptions::masterTempo = 98500;
    instrument->DoSyncTempo(256);
    EXPECT_EQ(clock.getCurrentOrRequestedTempo(), 98.5f) << "a request the clock takes at its next tick";
    const std::uint32_t before = instrument->songTempoChanges.load();
    ASSERT_TRUE(deviceBlock(256));
    EXPECT_EQ(clock.getTempo(), 98.5f);
    EXPECT_EQ(instrument->songTempo, 98.5f);
    EXPECT_EQ(instrument->songTempoChanges.load(), before + 1);
    instrument->DoSyncTempo(256);
    EXPECT_EQ(instrument->songTempoChanges.load(), before + 1) << "an unchanged tempo is not reported again";

    struct Row {
        std::uint32_t numerator, denominator;
        std::int32_t beat;
        double barStart;
    };
    clock.doStart();
    for (const Row& row : {Row{4, 4, 13, 12.0}, Row{6, 8, 13, 4.0}, Row{3, 4, 3, 0.0}}) {
        clock.setMeter(row.numerator, row.denominator);
        OV::AB::BeatTickTime at;
        at.beat = row.beat;
        at.beats = row.beat;
        clock.doLocate(at);
        ASSERT_TRUE(deviceBlock(256)); // the block's own DoSyncTempo asks for the bar start
        ASSERT_TRUE(deviceBlock(256)); // which this block's tick applies
        EXPECT_EQ(clock.getBarStart().beats, row.barStart) << row.beat << " in " << row.denominator;
        EXPECT_EQ(clock.getBarStart().beat, static_cast<std::int32_t>(row.barStart));
        EXPECT_EQ(clock.getBarStart().tick, 0);
    }

    BOptions::syncToExtTempo = true;
    BOptions::masterTempo = 140000;
    clock.setTempo(101.0f);
    ASSERT_TRUE(deviceBlock(256));
    EXPECT_EQ(clock.getTempo(), 101.0f) << "the external tempo is left alone";
    EXPECT_EQ(instrument->songTempo, 101.0f);
}

// ---- host automation, MIDI out and names -------------------------------------------------------

TEST_F(BInstrumentTest, HostAutomationIsFramedByItsAction)
{
    struct Row {
        HostAutomationAction action;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {hostAutomationValue, {"change 7 0.40"}},
        {hostAutomationBegin, {"touch 7", "change 7 0.40"}},
        {hostAutomationChange, {"change 7 0.40"}},
        {hostAutomationEnd, {"change 7 0.40", "release 7"}},
        {hostAutomationGesture, {"touch 7", "change 7 0.40", "release 7"}},
    };
    for (const Row& row : rows) {
        host->calls.clear();
        instrument->SendHostAutomation(7, 0.4f, row.action, OV::AB::eThreadMain);
        EXPECT_EQ(host->calls, row.calls) << row.action;
    }
    host->calls.clear();
    instrument->SendHostAutomation(512, 0.4f, hostAutomationGesture, OV::AB::eThreadMain);
    EXPECT_TRUE(host->calls.empty()) << "parameters from 512 on are never reported";
}

TEST_F(BInstrumentTest, SentMIDIBecomesAHostEvent)
{
    // What the host sends out reaches a running MIDI output at the end of the next block.
    tessora::test::LoopbackMidiDevice* out = tessora::test::LoopbackMidiDriver::of(*host)->output();
    ASSERT_NE(out, nullptr);
    std::vector<OV::AB::LockedMidiDevice*> wrappers;
    host->midiDeviceGetList(wrappers);
    for (OV::AB::LockedMidiDevice* wrapper : wrappers)
        if (wrapper->getMidiDevice() == out) {
            ASSERT_TRUE(wrapper->open() && wrapper->start());
        }
    instrument->SendMIDI(0x91, 0xC5, 0x64, 17);
    instrument->SendMIDI(0xF8, 0, 0, 3);
    ASSERT_TRUE(deviceBlock(64));
    const std::vector<OV::AB::Event> sent = out->sentEvents();
    ASSERT_EQ(sent.size(), 2u);
    const OV::AB::Event& event = sent[1];
    EXPECT_EQ(event.kind, OV::AB::Event::kMidi);
    EXPECT_EQ(event.frameOffset, 17u);
    EXPECT_EQ(event.port, -1);
    EXPECT_EQ(event.word, 0x20914564u) << "channel message, data bytes masked to seven bits";
    EXPECT_EQ(sent[0].frameOffset, 3u) << "in the order of their frames";
    EXPECT_EQ(sent[0].word >> 28, 1u) << "system message";
}

TEST_F(BInstrumentTest, UnassignedParametersReadAsPlaceholders)
{
    std::string text;
    instrument->getParameterName(5, 32, text);
    EXPECT_EQ(text, "#005");
    EXPECT_TRUE(instrument->getParameterAsString(5, 0.3f, text));
    EXPECT_EQ(text, "n/a");
    EXPECT_EQ(instrument->getParameterValue(5), 0.0f);
    OV::AB::ParameterInfo info;
    info.maxNameLength = 32;
    EXPECT_TRUE(instrument->getParameterInfo(5, info));
    EXPECT_NE(info.flags & OV::AB::ParameterInfo::kFlagUnassigned, 0u);
    EXPECT_TRUE(info.secondFlag);
    instrument->getParameterName(511, 32, text);
    EXPECT_EQ(text, "#511");
}

TEST_F(BInstrumentTest, AssignedParameterDescribesItsBinding)
{
    BAutomationObject* binding = bindVolume(kHostVolume);
    ASSERT_NE(binding, nullptr);
    std::string name;
    instrument->getParameterName(kHostVolume, 8, name);
    EXPECT_EQ(name, "Volume - Keys") << "the maximum length is not applied";

    OV::AB::ParameterInfo info;
    info.maxNameLength = 64;
    ASSERT_TRUE(instrument->getParameterInfo(kHostVolume, info));
    EXPECT_EQ(info.flags & OV::AB::ParameterInfo::kFlagUnassigned, 0u);
    EXPECT_EQ(info.name, "Volume - Keys");
    EXPECT_EQ(info.label, "dB");
    EXPECT_TRUE(info.automatable);
    EXPECT_EQ(info.stepCount, 0u);
    EXPECT_EQ(info.minimum, 0.0f);
    EXPECT_EQ(info.maximum, 1.0f);
    EXPECT_GE(info.defaultValue, 0.0f);
    EXPECT_LE(info.defaultValue, 1.0f);

    std::string text;
    EXPECT_TRUE(instrument->getParameterAsString(kHostVolume, 1.0f, text));
    EXPECT_NE(text.find(" dB"), std::string::npos) << text;

    // A value the host set 200 ms ago reads back as set, even though the engine's differs.
    instrument->setParameterValue(kHostVolume, 0.25f, OV::AB::eThreadOther);
    ASSERT_EQ(instrument->IO_SetEnginePar(0, parVolume, BParProperties::repUnity, BParVal(0.6f), -1, 0, -1, true, false,
                                          true),
              0);
    binding->touchTimeUs = BAutomationObject::NowUs() - 200000;
    EXPECT_EQ(instrument->getParameterValue(kHostVolume), 0.25f);
    // Left alone for longer, the engine's value wins and is marked changed.
    binding->touchTimeUs = BAutomationObject::NowUs() - 2000000;
    binding->changed = false;
    EXPECT_NEAR(instrument->getParameterValue(kHostVolume), 0.6f, 1e-4f);
    EXPECT_TRUE(binding->changed);
    EXPECT_NEAR(binding->lastExternalValue, 0.6f, 1e-4f);
}

TEST_F(BInstrumentTest, ProgramPortAndBusNames)
{
    std::string name;
    instrument->getProgramName(-1, name);
    EXPECT_EQ(name, "Keys");
    instrument->getProgramName(5, name);
    EXPECT_EQ(name, "<unknown>");
    instrument->getProgramName(128, name);
    EXPECT_EQ(name, "<unknown>");

    std::map<int, std::string> ports;
    EXPECT_FALSE(instrument->getMidiPortNames(ports, true));
    EXPECT_TRUE(ports.empty());
    EXPECT_TRUE(instrument->getMidiPortNames(ports, false));
    EXPECT_EQ(ports, (std::map<int, std::string>{{0, "Port A"}, {1, "Port B"}, {2, "Port C"}, {3, "Port D"}}));

    // The multi's configuration: five stereo partitions, then unassigned mono buses.
    OV::AB::BusProperties bus;
    EXPECT_TRUE(instrument->getOutputBusProperties(0, bus));
    EXPECT_EQ(bus.channelLayout, 2u);
    EXPECT_EQ(bus.name, instrument->GetBank()->outputConfiguration.partitions[0].GetName());
    bus.maxNameLength = 4;
    EXPECT_TRUE(instrument->getOutputBusProperties(5, bus)) << "unassigned buses are answered as mono";
    EXPECT_EQ(bus.channelLayout, 1u);
    EXPECT_EQ(bus.name, " unassigned [1]") << "names are cut to no fewer than 32 characters";

    // The host interface built one block per bus: five stereo blocks, then mono blocks.
    const OV::AB::AudioBlockArray& blocks = instrument->getOutputBlocks();
    ASSERT_GE(blocks.size(), 6u);
    EXPECT_EQ(blocks[4]->getNumChannels(), 2u);
    EXPECT_EQ(blocks[5]->getNumChannels(), 1u);
    EXPECT_EQ(blocks.getTotalChannels(), static_cast<std::uint32_t>(kOutputs));
}

// ---- notifications and statistics -----------------------------------------------------------------

TEST_F(BInstrumentTest, HostNotificationsReachTheEngine)
{
    EXPECT_EQ(instrument->numOutputChannels(), static_cast<std::uint32_t>(kOutputs));
    instrument->onProcessModeChanged(static_cast<OV::AB::eProcessMode>(1));
    EXPECT_TRUE(instrument->offlineProcessing);
    instrument->onProcessModeChanged(static_cast<OV::AB::eProcessMode>(0));
    EXPECT_FALSE(instrument->offlineProcessing);
    EXPECT_TRUE(instrument->doesSupportSampleRate(12345));
    EXPECT_FALSE(instrument->onCPUOverload());
    EXPECT_TRUE(host->isClipping());

    instrument->onSampleRateChanged(48000);
    EXPECT_EQ(instrument->sampleRate, 48000.0f);
    EXPECT_EQ(BusinessAnalytics::SessionInfo::instance().figures().sampleRate, 48000.0);

    // A reset leaves the engine running and the interface unmuted.
    instrument->onAudioReset();
    EXPECT_EQ(instrument->GetSuspendCount(), 0);
    EXPECT_FALSE(instrument->IsProcessingSuspended());
    EXPECT_EQ(host->getMuteCount(), 0u);
    EXPECT_TRUE(deviceBlock(128));
}

TEST_F(BInstrumentTest, StatisticsTimerReportsTheSlotsInUse)
{
    ASSERT_NE(instrument->statisticsTimer(), nullptr);
    ASSERT_EQ(instrument->GetBank()->NewProgram(3 * 128), BBank::Result::ok);
    auto& session = BusinessAnalytics::SessionInfo::instance();
    OV::UIA::EventTarget other;
    OV::UIA::TimerEventData tick;
    tick.handle = other.setEventTimer(40, 0);
    EXPECT_TRUE(instrument->onEvent(OV::UIA::EventTarget::kTimerEvent, &tick));
    tick.handle = instrument->statisticsTimer();
    EXPECT_TRUE(instrument->onEvent(OV::UIA::EventTarget::kTimerEvent, &tick));
    EXPECT_GE(session.figures().maxInstruments, 2u);
}

// Script controls bound to host parameters show their own texts: a knob's label with its unit,
// its value without a label, a switch's state, a table's value; dynamic parameters their name.
TEST_F(BInstrumentTest, ScriptControlParametersShowTheControlsTexts)
{
    program->SetScriptParser(1, new BScriptParser(instrument));
    BScriptParser& script = *program->GetScriptParser(1);
    script.SetScriptText("on init\nend on\n");
    using namespace tessora::test;
    BScriptParser::UIKnobControl* knob0 = DeclareKnob(script, "$knob0", 0, 100, "12"); // value text "12"
    ASSERT_NE(knob0, nullptr);
    knob0->unit = 1;
    BScriptParser::UIKnobControl* knob1 = DeclareKnob(script, "$knob1", 0, 100); // no value text
    ASSERT_NE(knob1, nullptr);
    knob1->value = 42;
    BScriptParser::UIKnobControl* knob2 = DeclareKnob(script, "$knob2", 0, 100, "7"); // an unknown unit
    ASSERT_NE(knob2, nullptr);
    knob2->unit = 9;
    BScriptParser::UISwitchControl* switch0 = DeclareSwitch(script, "$switch0");
    ASSERT_NE(switch0, nullptr);
    switch0->value = 1;
    BScriptParser::UIXYControl* xy0 = DeclareXY(script, "$xy0");
    ASSERT_NE(xy0, nullptr);
    xy0->values[0] = 0.000017; // shown in millionths
    program->dynamicParameterNames = {"", "Sweep"};

    struct Row {
        int tag, object;
        const char* text;
        const char* name;
    };
    const int slot1 = 512;
    const Row rows[] = {
        {711 + slot1 + 0, 1, "12 dB", nullptr},
        {711 + slot1 + 1, 1, "42", nullptr},
        {711 + slot1 + 2, 1, "7", nullptr},
        {5835 + slot1, 1, "On", nullptr},
        {8397 + slot1, 1, "17", nullptr},
        {parFreeParam, 1, nullptr, "Sweep - Keys"},
        {parFreeParam, 0, nullptr, "DynParam - Keys"},
    };
    int address = 40;
    for (const Row& row : rows) {
        ++address;
        instrument->NewAutomationObject(0, -1, row.object, -1, static_cast<BParTag>(row.tag),
                                        BAutomationObject::addrHostPar, address);
        ASSERT_NE(instrument->FindHostBinding(static_cast<unsigned>(address)), nullptr) << row.tag;
        std::string text;
        if (row.text != nullptr) {
            EXPECT_TRUE(instrument->getParameterAsString(static_cast<unsigned>(address), 0.5f, text)) << row.tag;
            EXPECT_EQ(text, row.text) << row.tag;
        }
        if (row.name != nullptr) {
            instrument->getParameterName(static_cast<unsigned>(address), 32, text);
            EXPECT_EQ(text, row.name) << row.tag << " object " << row.object;
        }
    }
    switch0->value = 0;
    std::string text;
    instrument->getParameterAsString(44, 0.5f, text);
    EXPECT_EQ(text, "Off");
}
