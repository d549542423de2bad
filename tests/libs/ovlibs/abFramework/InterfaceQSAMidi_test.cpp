// The stand-alone host's MIDI side on the in-process loopback MIDI devices: input placed at its
// frame (also blocks later), system messages and external sync, output to the output devices by
// port, the stored MIDI set-up, devices that go and come back (a departing input ends what it
// held), and injected master clocks.

#include "QSAHostFixture.h"

#include "DeviceBlocks.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/MasterClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using tessora::test::DeviceBlocks;
using tessora::test::HostInternals;
using tessora::test::LoopbackMidiDevice;
using tessora::test::LoopbackMidiDriver;
using OV::AB::Event;
using OV::AB::LockedMidiDevice;
using OV::QSA::MidiDevice;

namespace {

constexpr std::uint32_t kFrames = 64; // 1333 us at 48 kHz

// Gives the tests access to the two inherited fields that hold the MIDI flags and the port for
// newly arriving inputs.
class MidiHost : public qsatest::TestHost {
public:
    using TestHost::TestHost;
    void setMidiFlags(std::uint32_t flags) noexcept { m_reserved0 = flags; }
    void setDefaultPort(std::int32_t port) noexcept { m_reserved1 = port; }
};

// A clock that records the MIDI handed to it for the clock (its input) in storage reserved
// up front, and otherwise keeps still.
class RecordingClock : public OV::AB::MasterClock {
public:
    // The input is recorded during block processing. With the storage reserved here, push_back
    // does not allocate there; tick drops words once the capacity is used up.
    explicit RecordingClock(OV::AB::InterfaceBase* host) : MasterClock(host) { input.reserve(64); }
    void tick(OV::AB::EventBuffer& in, OV::AB::EventBuffer&, OV::AB::EventBuffer&, std::uint32_t, std::uint32_t,
              std::uint64_t) override
    {
        // A requested mode takes effect at the next tick, so a test has to run a block before it
        // reads the mode.
        m_syncMode = m_requestedSyncMode;
        for (const OV::AB::BufferedEvent* e = in.first(); e != nullptr; e = e->next)
            if (input.size() < input.capacity())
                input.push_back(e->word);
        ++ticks;
    }
    // Both fields are set, because tick copies the requested mode over the current one and would
    // undo a change to the current one alone.
    void forceSyncMode(eSyncMode mode) noexcept { m_syncMode = m_requestedSyncMode = mode; }
    std::vector<std::uint32_t> input;
    int ticks = 0;
};

// Sets up a host with no inputs and two outputs at 48 kHz and drives it block by block by hand.
// The fixed rate and block size make the frame numbers and times in the tests exact.
class InterfaceQSAMidiTest : public qsatest::QSAHostTest {
protected:
    void SetUp() override
    {
        QSAHostTest::SetUp();
        host = std::make_unique<MidiHost>(0, 2);
        instrument = new ProbeInstrument(host.get());
        // The instrument has to be in place before init. The host takes it over, so the fixture's
        // pointer is valid just as long as the host is.
        host->setInstrument(instrument);
        ASSERT_TRUE(host->init());
        tessora::test::changeDeviceRate(*host, 48000);
        HostInternals::mapStraight(*host);
        blocks = std::make_unique<DeviceBlocks>(*host, 0, 2, kFrames);
        ASSERT_NE(loopback(), nullptr);
    }
    void TearDown() override
    {
        // The block driver works on the host, so it goes first, before the base class tears the
        // host down.
        blocks.reset();
        QSAHostTest::TearDown();
    }

    // The cast holds because SetUp creates a MidiHost; a test that replaces the host with another
    // type must not use this.
    MidiHost& midiHost() { return static_cast<MidiHost&>(*host); }
    LoopbackMidiDriver* loopback() { return LoopbackMidiDriver::of(*host); }
    LockedMidiDevice* wrapperOf(const std::string& uniqueID)
    {
        // Walks the host's linked list of wrappers from its head. A wrapper stays in the list
        // while its device is unplugged, so it can be found then too.
        for (LockedMidiDevice* w = host->m_pMidiDevices.load(); w != nullptr; w = w->getNext())
            if (w->getUniqueID() == uniqueID)
                return w;
        return nullptr;
    }
    // Sets the port before starting, so the first input already carries it. A null result means
    // there is no such wrapper; whether opening or starting worked is not reported.
    LockedMidiDevice* start(const char* uniqueID, std::int32_t port)
    {
        LockedMidiDevice* w = wrapperOf(uniqueID);
        if (w != nullptr) {
            w->setPortID(port);
            w->open();
            w->start();
        }
        return w;
    }
    // The time is on the same microsecond clock as the blocks. Tests pass 0 for "already past",
    // which places the input at frame 0 of the next block.
    void feed(std::vector<std::uint8_t> bytes, std::uint64_t timeUs)
    {
        ASSERT_TRUE(loopback()->input()->feed(bytes, timeUs));
    }
    // The events the instrument saw in block `block` (counted from the first block it ran).
    std::vector<SeenEvent> seenIn(std::uint32_t block) const
    {
        std::vector<SeenEvent> out;
        for (const SeenEvent& e : instrument->events)
            if (e.block == block)
                out.push_back(e);
        return out;
    }

    ProbeInstrument* instrument = nullptr; // owned by the host
    std::unique_ptr<DeviceBlocks> blocks;
};

} // namespace

TEST_F(InterfaceQSAMidiTest, InputIsPlacedAtItsFrameAndWaitsForTheBlockItFallsIn)
{
    ASSERT_NE(start(LoopbackMidiDriver::kInputUniqueID, 3), nullptr);
    // Taken before any block runs, so it is the start of block 0.
    const std::uint64_t t = blocks->nextTime();
    feed({0x90, 60, 100}, t - 100);  // older than the block: frame 0
    feed({0x90, 61, 100}, t + 500);  // 500 us in: frame 24
    // Three blocks of 1333 us make 3999 us. The event lies 101 us after that, which is 4.8 frames
    // at 48 kHz, cut down to 4.
    feed({0x90, 62, 100}, t + 4100); // in the fourth block (it starts at t + 3999): frame 4
    // Five blocks use up the numbers 0 to 4, so the block run at the end of this test is number 5.
    for (int b = 0; b < 5; ++b)
        ASSERT_TRUE(blocks->process(kFrames)) << b;

    const std::vector<SeenEvent> first = seenIn(0);
    // Two and not three: the event for the fourth block is held back rather than squeezed into
    // this one.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].frame, 0u);
    EXPECT_EQ(first[0].word, Event::midiWord(0x90, 60, 100));
    EXPECT_EQ(first[0].port, 3) << "the device's port";
    EXPECT_EQ(first[1].frame, 24u);
    EXPECT_TRUE(seenIn(1).empty());
    EXPECT_TRUE(seenIn(2).empty());
    const std::vector<SeenEvent> fourth = seenIn(3);
    ASSERT_EQ(fourth.size(), 1u);
    EXPECT_EQ(fourth[0].frame, 4u);
    EXPECT_EQ(fourth[0].word, Event::midiWord(0x90, 62, 100));

    // Input off (bit 0 of the MIDI flags): dropped.
    midiHost().setMidiFlags(6);
    feed({0x90, 63, 100}, 0);
    ASSERT_TRUE(blocks->process(kFrames));
    EXPECT_TRUE(seenIn(5).empty());
}

TEST_F(InterfaceQSAMidiTest, SystemMessagesGoToTheClockUnderExternalSyncAndToTheEngineByFlag)
{
    ASSERT_NE(start(LoopbackMidiDriver::kInputUniqueID, -1), nullptr);
    auto clock = std::make_shared<RecordingClock>(host.get());
    // The returned clock is kept, since the test puts it back at the end.
    const std::shared_ptr<OV::AB::MasterClock> midiClock = host->injectMasterClock(clock);
    EXPECT_EQ(midiClock, host->getMidiClock()) << "the previous clock comes back";
    EXPECT_EQ(host->getTransport(), clock) << "and the injected one is the instrument's transport";
    struct Row {
        const char* name;
        bool externalSync;
        std::uint32_t flags;
        std::uint8_t status;
        bool toClock, toEngine;
    };
    // A clock message reaches the clock under external sync alone and never the engine. Start and
    // stop reach the engine when flag 0x20 is set, whatever the sync, so the two routes are
    // independent. Active sensing goes to neither, even with the flag.
    const Row rows[] = {
        {"clock, internal sync", false, 7, 0xF8, false, false},
        {"clock, external sync", true, 7, 0xF8, true, false},
        {"start without the flag", false, 7, 0xFA, false, false},
        {"start with the flag", false, 7 | 0x20, 0xFA, false, true},
        {"stop with the flag, external sync", true, 7 | 0x20, 0xFC, true, true},
        {"active sensing with the flag", false, 7 | 0x20, 0xFE, false, false},
    };
    for (const Row& row : rows) {
        host->setExternalSync(row.externalSync);
        EXPECT_EQ(host->isExternalSync(), row.externalSync);
        midiHost().setMidiFlags(row.flags);
        clock->input.clear();
        // The instrument's list is not cleared between rows, so each row compares against the
        // count before it.
        const std::size_t before = instrument->events.size();
        feed({row.status}, 0);
        ASSERT_TRUE(blocks->process(kFrames)) << row.name;
        EXPECT_EQ(clock->input.size(), row.toClock ? 1u : 0u) << row.name;
        EXPECT_EQ(instrument->events.size() - before, row.toEngine ? 1u : 0u) << row.name;
    }
    // The call itself just asks for the mode; the clock takes it over in its next tick, so a block
    // runs before each check.
    host->setExternalSync(true);
    ASSERT_TRUE(blocks->process(kFrames));
    EXPECT_EQ(clock->getSyncMode(), OV::AB::MasterClock::kSyncFollowMidi) << "external sync asked the clock to follow";
    host->setExternalSync(false);
    ASSERT_TRUE(blocks->process(kFrames));
    EXPECT_EQ(clock->getSyncMode(), OV::AB::MasterClock::kSyncInternal);

    // A following clock brings the interface's flag along.
    auto follower = std::make_shared<RecordingClock>(host.get());
    // Here the flag goes the other way. External sync was switched off above, yet injecting a
    // clock that already follows switches it on, and putting the internal clock back switches it
    // off.
    follower->forceSyncMode(OV::AB::MasterClock::kSyncFollowMidi);
    EXPECT_EQ(host->injectMasterClock(follower), clock);
    EXPECT_TRUE(host->isExternalSync());
    EXPECT_EQ(host->injectMasterClock(midiClock), follower);
    EXPECT_FALSE(host->isExternalSync());
}

TEST_F(InterfaceQSAMidiTest, OutputReachesTheRunningOutputsOfItsPortStampedWithItsTime)
{
    ASSERT_NE(start(LoopbackMidiDriver::kOutputUniqueID, 2), nullptr);
    LoopbackMidiDevice* out = loopback()->output();
    blocks->outputLatencyUs = 5000;
    // Read before the block is processed, because processing moves the next time on. Output is
    // heard one latency later, so 5000 us are added.
    const std::uint64_t outputTime = blocks->nextTime() + 5000;
    // Sent out of frame order on purpose, with one event for any port (-1), one for this output's
    // port 2 and one for port 3, which has to be left out.
    for (const auto& [frame, port] : {std::pair{48u, -1}, std::pair{6u, 2}, std::pair{7u, 3}}) {
        OV::AB::MidiEvent event;
        event.frameOffset = frame;
        event.port = port;
        event.word = Event::midiWord(0x90, static_cast<std::uint8_t>(60 + frame), 100);
        ASSERT_TRUE(host->sendMidiEvent(&event));
    }
    ASSERT_TRUE(blocks->process(kFrames));
    const std::vector<Event> sent = out->sentEvents();
    ASSERT_EQ(sent.size(), 2u) << "port 3 is not this output's";
    EXPECT_EQ(sent[0].port, 2);
    EXPECT_EQ(sent[0].frameOffset, 6u);
    // Six frames at 48 kHz are 125 us after the block's output time; the event at frame 48 comes
    // out 1000 us after it.
    EXPECT_EQ(sent[0].hostTime, outputTime + 6 * 1000000u / 48000) << "in frame order";
    EXPECT_EQ(sent[1].port, -1) << "any port";
    EXPECT_EQ(sent[1].hostTime, outputTime + 1000u);

    out->clearSent();
    ASSERT_TRUE(blocks->process(kFrames));
    EXPECT_EQ(out->sentCount(), 0u) << "each event goes out once";

    LockedMidiDevice* wrapper = wrapperOf(LoopbackMidiDriver::kOutputUniqueID);
    wrapper->stop();
    OV::AB::MidiEvent late;
    // Sending succeeds although no output is running: the event is accepted first and matched to
    // outputs when the block is processed.
    EXPECT_TRUE(host->sendMidiEvent(&late));
    ASSERT_TRUE(blocks->process(kFrames));
    EXPECT_EQ(out->sentCount(), 0u) << "a stopped output gets nothing";
    EXPECT_FALSE(host->sendMidiEvent(nullptr));
}

TEST_F(InterfaceQSAMidiTest, RestoreStartsTheStoredDevicesOnTheirPortsAndWaitsForTheMissingOnes)
{
    using qsatest::Registry;
    // Writes one stored device as four values under a numbered prefix, the layout that
    // restoreMidiSetup reads.
    const auto store = [](int index, const std::string& name, const std::string& uid, int port, unsigned type) {
        const std::string prefix = "ZE2 MidiDevice" + std::to_string(index) + " ";
        Registry::set((prefix + "Name").c_str(), name, Registry::eSetUser);
        Registry::set((prefix + "UID").c_str(), uid, Registry::eSetUser);
        Registry::set((prefix + "PortID").c_str(), port, Registry::eSetUser);
        Registry::set((prefix + "Type").c_str(), type, Registry::eSetUser);
    };
    // Four cases in one list: a device that is present, one that is absent, an entry that ends the
    // list, and a valid entry after that end, which must not be read.
    store(0, LoopbackMidiDriver::kInputName, LoopbackMidiDriver::kInputUniqueID, 4, 0);
    store(1, "Gone", "gone-uid", 5, 0);
    store(2, "Bad", "bad-uid", 6, 10997); // a missing type ends the list here
    store(3, "Late", "late-uid", 7, 0);
    // The output runs on port 9 but is not in the stored list, so the restore has something to
    // stop and a port to reset to -1.
    ASSERT_NE(start(LoopbackMidiDriver::kOutputUniqueID, 9), nullptr);

    host->restoreMidiSetup();
    LockedMidiDevice* input = wrapperOf(LoopbackMidiDriver::kInputUniqueID);
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->isRunning());
    EXPECT_EQ(input->getPortID(), 4);
    EXPECT_EQ(loopback()->input()->getPortID(), 4) << "the device has the port too";
    LockedMidiDevice* output = wrapperOf(LoopbackMidiDriver::kOutputUniqueID);
    EXPECT_FALSE(output->isRunning()) << "not stored: stopped";
    EXPECT_FALSE(output->isOpen());
    EXPECT_EQ(output->getPortID(), -1);
    // A stored device that is absent still gets a wrapper: it has no device behind it, but is
    // marked as wanted and keeps port 5 for its arrival.
    LockedMidiDevice* gone = wrapperOf("gone-uid");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->isWanted());
    EXPECT_EQ(gone->getMidiDevice(), nullptr);
    EXPECT_EQ(wrapperOf("bad-uid"), nullptr);
    EXPECT_EQ(wrapperOf("late-uid"), nullptr);

    // The missing device arrives: it starts at once on its stored port.
    LoopbackMidiDevice arrived(*loopback(), MidiDevice::kInput, 77, "gone-uid", "Gone");
    host->onMidiDeviceAdded(arrived);
    EXPECT_EQ(gone->getMidiDevice(), &arrived);
    // Wanted means "start it when it appears", so the mark goes once the device runs and comes
    // back when a running device is removed.
    EXPECT_FALSE(gone->isWanted());
    EXPECT_TRUE(arrived.isRunning());
    EXPECT_EQ(arrived.getPortID(), 5);
    host->onMidiDeviceRemoved(arrived);
    EXPECT_FALSE(arrived.isRunning());
    EXPECT_TRUE(gone->isWanted()) << "it ran when it went";
}

TEST_F(InterfaceQSAMidiTest, UnpluggedDevicesComeBackAsTheyWentAndNewInputsStartAtOnce)
{
    // The first pass unplugs a running input, the second a stopped one; the port has to survive in
    // both, the running state as it was.
    for (bool running : {true, false}) {
        LockedMidiDevice* input = wrapperOf(LoopbackMidiDriver::kInputUniqueID);
        input->setPortID(3);
        if (running) {
            input->open();
            input->start();
        }
        loopback()->unplug(MidiDevice::kInput);
        EXPECT_EQ(input->getMidiDevice(), nullptr);
        EXPECT_EQ(input->isWanted(), running);
        // Plugging in creates a new device object, while the wrapper and the settings it holds are
        // the old ones.
        LoopbackMidiDevice* back = loopback()->plug(MidiDevice::kInput);
        EXPECT_EQ(input->getMidiDevice(), back) << "the same wrapper";
        EXPECT_EQ(back->isRunning(), running) << running;
        EXPECT_EQ(back->getPortID(), 3) << running;
        // The first pass leaves the returned device running. It is stopped here, or the second
        // pass would not begin with a stopped input.
        if (back->isRunning())
            back->stop();
    }

    platform::MainQueue::instance().drain();
    midiHost().setDefaultPort(-1);
    LoopbackMidiDevice fresh(*loopback(), MidiDevice::kInput, 88, "fresh-uid", "Fresh");
    host->onMidiDeviceAdded(fresh);
    EXPECT_TRUE(fresh.isRunning()) << "an input that appears while the interface runs starts";
    EXPECT_EQ(fresh.getPortID(), -1);
    LoopbackMidiDevice freshOut(*loopback(), MidiDevice::kOutput, 89, "fresh-out-uid", "Fresh Out");
    host->onMidiDeviceAdded(freshOut);
    EXPECT_FALSE(freshOut.isRunning()) << "an output starts only as the like-named one ran";
    // The loopback input and output come first, then the two new devices in the order they
    // arrived, which puts the fresh input at index 2.
    ASSERT_EQ(host->midiDeviceStates().size(), 4u);
    EXPECT_EQ(host->midiDeviceStates()[2].uniqueID, "fresh-uid");
    // Both devices are local to this test, so the host has to let go of them before they are
    // destroyed.
    host->onMidiDeviceRemoved(fresh);
    host->onMidiDeviceRemoved(freshOut);
    EXPECT_FALSE(fresh.isOpen());
}

// An input that goes away while keys or the pedal are down ends them on its port: the engine
// would otherwise sound those notes until the program ends.
TEST_F(InterfaceQSAMidiTest, ARemovedInputEndsTheNotesAndPedalsItHeld)
{
    ASSERT_NE(start(LoopbackMidiDriver::kInputUniqueID, 2), nullptr);
    // Running status: the pair 64, 90 has no status byte of its own and reuses 0x91. The low digit
    // of the status is the channel counted from 0, so 0x91 is channel 2.
    feed({0x91, 60, 100, 64, 90, 0x92, 70, 80}, 0); // channel 2: 60, 64; channel 3: 70
    feed({0x81, 64, 0}, 0);                          // 64 let go
    feed({0xB2, 64, 127}, 0);                        // channel 3 pedal down
    ASSERT_TRUE(blocks->process(kFrames));
    // Three notes on, one note off and the pedal. All of them must have gone through before the
    // unplug, or there would be nothing held to end.
    ASSERT_EQ(seenIn(0).size(), 5u);

    loopback()->unplug(MidiDevice::kInput);
    // The endings made by the unplug wait for the next block, where they all sit at frame 0.
    ASSERT_TRUE(blocks->process(kFrames));
    std::vector<std::uint32_t> words;
    for (const SeenEvent& e : seenIn(1)) {
        words.push_back(e.word);
        // The endings carry the port the notes came in on; on another port they would not match
        // the notes that sound.
        EXPECT_EQ(e.port, 2);
        EXPECT_EQ(e.frame, 0u);
    }
    // Key 64 is missing because it was let go before. The notes end first, then the pedal.
    EXPECT_EQ(words, (std::vector<std::uint32_t>{Event::midiWord(0x81, 60, 0), Event::midiWord(0x82, 70, 0),
                                                  Event::midiWord(0xB2, 64, 0)}));

    // The input ran when it went, so it starts again by itself. Nothing is played this time, so a
    // second unplug has nothing to end.
    LoopbackMidiDevice* back = loopback()->plug(MidiDevice::kInput);
    ASSERT_TRUE(back->isRunning());
    loopback()->unplug(MidiDevice::kInput);
    ASSERT_TRUE(blocks->process(kFrames));
    EXPECT_TRUE(seenIn(2).empty()) << "what was ended is not ended again";
}

TEST_F(InterfaceQSAMidiTest, TimeInfoFollowsTheCurrentClock)
{
    OV::AB::MasterClock& clock = *host->getMasterClock();
    clock.setTempo(90.0f);
    clock.doStart();
    ASSERT_TRUE(blocks->process(kFrames));
    // The first block takes up the start and the second begins one block in: 64 / 48000 s at 90
    // BPM, or 1.5 beats a second, is 0.002 beats.
    ASSERT_TRUE(blocks->process(kFrames));
    OV::AB::TimeInfo info;
    ASSERT_TRUE(host->getInterfaceTimeInfo(info));
    EXPECT_EQ(info.tempo, 90.0);
    EXPECT_NE(info.flags & OV::AB::TimeInfo::kPlaying, 0u);
    EXPECT_NEAR(info.positionInBeats, kFrames / 48000.0 * 1.5, 1e-5)
        << "the second block starts one block at 1.5 beats a second in";
    // 90 * 4000 / 48000 gives 7.5 ticks a sample.
    EXPECT_DOUBLE_EQ(clock.getTicksPerSample(), 90.0 * 4000.0 / 48000.0);
}

// The program's own clock: a tempo or meter change reaches the instrument once, as a tempo event
// at the start of the next block (unless the tick flags leave tempo events out); the position
// moves on by each block while running only; the delay compensation follows the rate.
TEST_F(InterfaceQSAMidiTest, TheMidiClockReportsTempoChangesOnceAndMovesOnlyWhileRunning)
{
    OV::AB::MasterClock& clock = *host->getMasterClock();
    // Picks out the tempo events, so that other events in the same block do not disturb the
    // counts. Its argument is the running block number, so adding a block to this test shifts the
    // numbers after it.
    const auto tempoEvents = [&](std::uint32_t block) {
        std::vector<SeenEvent> out;
        for (const SeenEvent& e : seenIn(block))
            if (e.kind == Event::kTempo)
                out.push_back(e);
        return out;
    };
    ASSERT_TRUE(blocks->process(kFrames));
    EXPECT_TRUE(tempoEvents(0).empty()) << "nothing changed";
    clock.setTempo(133.0f);
    ASSERT_TRUE(blocks->process(kFrames));
    ASSERT_TRUE(blocks->process(kFrames));
    ASSERT_EQ(tempoEvents(1).size(), 1u);
    // The event holds the new tempo itself, not the change from the old one.
    EXPECT_EQ(tempoEvents(1)[0].bpm, 133.0f);
    EXPECT_EQ(tempoEvents(1)[0].frame, 0u);
    EXPECT_TRUE(tempoEvents(2).empty()) << "reported once";
    clock.setMeter(3, 4);
    ASSERT_TRUE(blocks->process(kFrames));
    EXPECT_EQ(tempoEvents(3).size(), 1u) << "a meter change too";

    // Takes away just the tempo event bit. The tempo itself still changes to 90, which the
    // position and tick checks below depend on.
    midiHost().setMidiFlags(7 & ~OV::AB::MasterClock::kTickTempoEvents);
    clock.setTempo(90.0f);
    ASSERT_TRUE(blocks->process(kFrames));
    EXPECT_TRUE(tempoEvents(4).empty()) << "tempo events not asked for";
    midiHost().setMidiFlags(7);

    EXPECT_EQ(clock.getPosition().beats, 0.0) << "stopped: the position stays";
    clock.doStart();
    ASSERT_TRUE(blocks->process(kFrames));
    // In the first block after the start the position is still before beat 0; it is the second
    // block that shows the steady advance.
    EXPECT_LT(clock.getPosition().beats, 0.0) << "the start waits for the next clock of the running position";
    ASSERT_TRUE(blocks->process(kFrames));
    // The difference between the two ends of one block is 0.002 beats, as 64 frames at 1.5 beats a
    // second. Using the difference leaves out where the start fell.
    EXPECT_NEAR(clock.getEndPosition().beats - clock.getPosition().beats, kFrames / 48000.0 * 1.5, 1e-5);
    EXPECT_EQ(clock.getEndFrames(), kFrames);

    clock.setMasterClockDelayCompensation(10);
    EXPECT_EQ(clock.getMasterClockDelayCompensation(), 10u);
    // The value is in milliseconds: 10 ms are 480 samples at 48 kHz and 960 at 96 kHz. The setting
    // stays 10 while the sample count follows the rate.
    EXPECT_DOUBLE_EQ(clock.getMasterClockDelayCompensationSamples(), 480.0);
    tessora::test::changeDeviceRate(*host, 96000);
    EXPECT_DOUBLE_EQ(clock.getMasterClockDelayCompensationSamples(), 960.0) << "recomputed at the new rate";
    EXPECT_DOUBLE_EQ(clock.getTicksPerSample(), 90.0 * 4000.0 / 96000.0);
    clock.setTempo(120.0f);
    // No block has run since the request, so the tempo in effect is still 90, while the other
    // getter already shows the 120 that is waiting.
    EXPECT_EQ(clock.getTempo(), 90.0f) << "a request, applied by the next block";
    EXPECT_EQ(clock.getCurrentOrRequestedTempo(), 120.0f);
}
