// The MIDI devices of the stand-alone host: the ALSA sequencer driver (its rules without a
// sequencer, and the whole driver where the machine has one), the receive and send paths of a
// device, and the in-process loopback driver the other host tests play through.

#include "abFramework/EventBuffer.h"
#include "abFramework/MidiSysExEvent.h"
#include "abFramework/QSA/AlsaMidiDevice.h"
#include "abFramework/QSA/AlsaMidiDriver.h"
#include "abFramework/QSA/AudioEngine.h"

#include "LoopbackMidi.h"

#include "gp/AtomicRegularAllocator.h"
#include "platform/MidiSequencer.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace OV::QSA;
using OV::AB::Event;
using OV::AB::MidiSysExEvent;

namespace {

constexpr const char* kNoSequencer = "no ALSA sequencer (/dev/snd/seq missing)";

// An engine that records what its MIDI drivers and devices report.
class RecordingEngine : public AudioEngine {
public:
    // deInit runs here, while the overrides and lists of this class still exist. Once this body
    // has ended, a removal report could no longer reach onMidiDeviceRemoved. Tests that call
    // deInit themselves run it a second time here.
    ~RecordingEngine() override { deInit(); }

    void onProcessAudio(AudioDevice&, const OV::AB::AudioBlock&, std::uint64_t, OV::AB::AudioBlock&, std::uint64_t) override {}
    // Only counts. The tests expect the count to stay at 0, which shows that incoming SysEx is not
    // passed on.
    void onProcessMidiSysEx(MidiDevice&, const std::shared_ptr<MidiSysExEvent>&) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_sysEx;
    }
    // May be called on the sequencer's thread while the test thread reads, hence the lock. The
    // event is copied, but the device is kept as a bare address.
    void onProcessMidi(MidiDevice& device, const OV::AB::MidiEvent& event) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.push_back({&device, event});
    }
    void onSampleRateChanged(AudioDevice&, unsigned) override {}
    void onBufferSizeChanged(AudioDevice&, unsigned) override {}
    void onAudioDeviceAdded(AudioDevice&) override {}
    void onAudioDeviceRemoved(AudioDevice&) override {}
    // Keeps the name and ID as text, "name|id", so that a test can still compare them after the
    // device object is gone. m_present holds the pointer itself, for tests that need to call the
    // device.
    void onMidiDeviceAdded(MidiDevice& device) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_added.push_back(device.getName() + "|" + device.getUniqueID());
        m_present.push_back(&device);
    }
    // The device must still be alive during this call, because its name and ID are read here. Its
    // pointer then leaves m_present, so present() does not hand out a device that was reported as
    // removed.
    void onMidiDeviceRemoved(MidiDevice& device) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_removed.push_back(device.getName() + "|" + device.getUniqueID());
        std::erase(m_present, &device);
    }
    // The comma operator assigns 2 to count first and then returns true.
    bool getNumApplicationOutputs(unsigned& count) override { return count = 2, true; }
    bool getNumApplicationInputs(unsigned& count) override { return count = 2, true; }
    bool getApplicationOutputChannelName(unsigned, std::string&) override { return false; }
    bool getApplicationInputChannelName(unsigned, std::string&) override { return false; }

    struct Received {
        MidiDevice* device;
        OV::AB::MidiEvent event;
    };
    // Returns a copy made under the lock, so the caller can index and iterate while further events
    // arrive. Two calls may therefore give lists of different length.
    std::vector<Received> events()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }
    std::vector<std::string> added()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_added;
    }
    std::vector<std::string> removed()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_removed;
    }
    std::vector<MidiDevice*> present()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_present;
    }
    int sysExCount()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_sysEx;
    }

private:
    // Guards all the fields below. Callbacks write them from whichever thread reports, and the
    // test thread reads them through the copying getters.
    std::mutex m_mutex;
    std::vector<Received> m_events;
    std::vector<std::string> m_added;
    std::vector<std::string> m_removed;
    std::vector<MidiDevice*> m_present;
    int m_sysEx = 0;
};

// Polls until done() holds; the sequencer reports on its own thread.
template <class F>
bool eventually(F done)
{
    // Uses the steady clock, so a change of the system time can neither cut the five seconds short
    // nor stretch them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        // The limit is looked at only after done() has failed, so a condition that already holds
        // returns at once, and one that became true during the last sleep still counts. On timeout
        // the caller gets false and can fail its assertion instead of hanging.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The caller owns the result and must release it with MidiSysExEvent::destroy; the tests pass that
// as the deleter of a shared_ptr. Payload bytes are masked to 7 bits, so byte 128 is 0 again and
// none of them can be mistaken for the closing 0xF7.
MidiSysExEvent* sysExWith(std::uint32_t word, std::uint32_t payload)
{
    MidiSysExEvent* event = MidiSysExEvent::create(payload);
    // The word holds the start of the message, lowest byte first: 0x41F0 goes out as F0 41, and
    // 0x092100F0 as F0 00 21 09.
    event->word = word;
    for (std::uint32_t i = 0; i < payload; ++i)
        event->setSysExByte(i, static_cast<std::uint8_t>(i & 0x7F));
    return event;
}

TEST(AlsaMidiDevice, MessageLengthByStatus)
{
    // Covers both ends of the channel status ranges, then the system statuses one by one. 0xF0 has
    // no fixed length and 0x3C is a data byte, not a status; both give 1.
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {
        {0x80, 3}, {0x9F, 3}, {0xA3, 3}, {0xB0, 3}, {0xEF, 3}, {0xC0, 2}, {0xDA, 2}, {0xF2, 3},
        {0xF1, 2}, {0xF3, 2}, {0xF6, 1}, {0xF8, 1}, {0xFA, 1}, {0xFF, 1}, {0xF0, 1}, {0x3C, 1},
    };
    // The cast to int makes a failure print the status as a hex number; a uint8_t would be printed
    // as a character.
    for (const auto& [status, length] : cases)
        EXPECT_EQ(AlsaMidiDevice::messageLength(status), length) << std::hex << int(status);
}

TEST(AlsaMidiDevice, SysExGoesOutInChunks)
{
    struct Case {
        const char* name;
        std::uint32_t word;
        std::uint32_t payload;
        std::vector<std::size_t> chunks;
        std::vector<std::uint8_t> head;
    };
    // The sizes follow from header + payload + the closing 0xF7, cut at 256 bytes. 600 bytes with
    // a one-byte id make 2 + 600 + 1 = 603 = 256 + 256 + 91. With 254 bytes the header and payload
    // fill the first chunk exactly, so 0xF7 needs a second chunk of its own.
    const Case cases[] = {
        {"600 bytes, one-byte id", 0x41F0, 600, {256, 256, 91}, {0xF0, 0x41, 0x00, 0x01}},
        {"three-byte id", 0x092100F0, 3, {8}, {0xF0, 0x00, 0x21, 0x09, 0x00}},
        {"no payload", 0x7EF0, 0, {3}, {0xF0, 0x7E, 0xF7}},
        {"0xF7 alone in the last chunk", 0x41F0, 254, {256, 1}, {0xF0, 0x41, 0x00}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<MidiSysExEvent> event(sysExWith(c.word, c.payload), &MidiSysExEvent::destroy);
        std::vector<std::vector<std::uint8_t>> sent;
        // Each chunk is copied inside the callback, so the checks below do not depend on how long
        // the passed pointer stays valid. Returning true asks for the next chunk.
        EXPECT_TRUE(AlsaMidiDevice::forEachSysExChunk(*event, [&](const std::uint8_t* bytes, std::size_t count) {
            sent.emplace_back(bytes, bytes + count);
            return true;
        })) << c.name;
        std::vector<std::size_t> sizes;
        std::vector<std::uint8_t> all;
        for (const auto& chunk : sent) {
            sizes.push_back(chunk.size());
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(sizes, c.chunks) << c.name;
        // Must stop the test on failure, because the next line forms an iterator head.size() bytes
        // into the joined message.
        ASSERT_GE(all.size(), c.head.size()) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(all.begin(), all.begin() + c.head.size()), c.head) << c.name;
        EXPECT_EQ(all.back(), 0xF7) << c.name;
        // Exactly one 0xF7 in the whole message: the terminator belongs to the last chunk and is
        // not repeated at the end of each.
        EXPECT_EQ(std::count(all.begin(), all.end(), 0xF7), 1) << c.name;
    }

    std::shared_ptr<MidiSysExEvent> event(sysExWith(0x41F0, 600), &MidiSysExEvent::destroy);
    int calls = 0;
    // The callback accepts the first chunk and refuses the second. This message has three chunks,
    // so a count of 2 proves that the third was not offered.
    EXPECT_FALSE(AlsaMidiDevice::forEachSysExChunk(*event, [&](const std::uint8_t*, std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2) << "a refused chunk ends the message";
}

TEST(AlsaMidiDevice, PacketsSortByTimeAndUnstampedTakeNow)
{
    const std::uint8_t a = 1, b = 2, c = 3, d = 4, e = 5;
    AlsaMidiDevice::Packet packets[] = {{300, &a, 1}, {100, &b, 1}, {0, &c, 1}, {100, &d, 1}, {200, &e, 1}};
    // The last argument is the current time, 250. Packet c has time 0, so it is stamped 250 and
    // lands between 200 and 300 instead of at the front. Packets b and d share time 100 and must
    // keep their order, as they may be parts of one byte stream.
    AlsaMidiDevice::sortPackets(packets, 5, 250);
    std::vector<std::pair<std::uint64_t, std::uint8_t>> order;
    for (const auto& p : packets)
        order.emplace_back(p.timeUs, *p.bytes);
    EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, std::uint8_t>>{{100, 2}, {100, 4}, {200, 5}, {250, 3}, {300, 1}}));
}

TEST(AlsaMidiDriver, ScanDiffsAndNames)
{
    struct Case {
        std::vector<unsigned> previous, current, added, removed;
    };
    // In the third case one port of client 0x18 is replaced by another: 0x1801 is added, 0x1800 is
    // removed, and the changed order of 0x1400 does not matter. In the fourth a handle listed
    // twice is not reported as new.
    const Case cases[] = {
        {{}, {0x1400, 0x1800}, {0x1400, 0x1800}, {}},
        {{0x1400, 0x1800}, {0x1800}, {}, {0x1400}},
        {{0x1400, 0x1800}, {0x1801, 0x1400}, {0x1801}, {0x1800}},
        {{0x1400}, {0x1400, 0x1400}, {}, {}},
    };
    for (const Case& c : cases) {
        const AlsaMidiDriver::ScanDiff diff = AlsaMidiDriver::diffScan(c.previous, c.current);
        EXPECT_EQ(diff.added, c.added);
        EXPECT_EQ(diff.removed, c.removed);
    }

    // The handle is the client number above the low byte and the port in it: client 20 is 0x14, so
    // port 1 gives 0x1401.
    EXPECT_EQ(AlsaMidiDevice::handleOf(20, 1), 0x1401u);
    // The name is "client (port)". If one part is empty the other stands alone, without brackets,
    // and if both are empty a placeholder keeps the name from being blank.
    EXPECT_EQ(AlsaMidiDevice::displayName("Keys", "Keys MIDI 1"), "Keys (Keys MIDI 1)");
    EXPECT_EQ(AlsaMidiDevice::displayName("", "Port"), "Port");
    EXPECT_EQ(AlsaMidiDevice::displayName("Client", ""), "Client");
    EXPECT_EQ(AlsaMidiDevice::displayName("", ""), "???");

    const std::uint32_t signature = 0x54737261;
    // Inputs count from 1024 below the signature and outputs from 1024 above it, so the two
    // directions of one program get different ids.
    EXPECT_EQ(AlsaMidiDriver::virtualUniqueID(signature, MidiDevice::kInput, 0), std::to_string(signature - 1024));
    EXPECT_EQ(AlsaMidiDriver::virtualUniqueID(signature, MidiDevice::kOutput, 0), std::to_string(signature + 1024));
    EXPECT_EQ(AlsaMidiDriver::virtualUniqueID(signature, MidiDevice::kOutput, 1), std::to_string(signature + 1025))
        << "a second instance takes the next id";
    // The result is negative, so the sum must not be done in 32-bit unsigned arithmetic, where 0 -
    // 1024 would wrap to 4294966272.
    EXPECT_EQ(AlsaMidiDriver::virtualUniqueID(0, MidiDevice::kInput, 0), "-1024");
}

// The receive path of a device needs no sequencer: bytes in, engine events out.
TEST(AlsaMidiDevice, ReceivedBytesReachTheEngineInTimeOrder)
{
    // The driver is built but not initialised, since receiving needs it only as the way to the
    // engine. Engine, driver and device are declared in this order so that each is destroyed
    // before the one it refers to.
    RecordingEngine engine;
    AlsaMidiDriver driver(engine);
    platform::MidiSequencer::Port port;
    port.client = 20;
    port.port = 0;
    port.clientName = "Keys";
    port.portName = "Keys MIDI 1";
    port.source = true;
    AlsaMidiDevice device(driver, MidiDevice::kInput, port);
    // Set before any bytes arrive, because the events checked below must carry this port number.
    device.setPortID(3);
    EXPECT_EQ(device.getName(), "Keys (Keys MIDI 1)");
    EXPECT_EQ(device.getUniqueID(), "Keys:Keys MIDI 1");
    EXPECT_TRUE(device.matchesOSHandle(0x1400u));
    EXPECT_FALSE(device.isVirtualDevice());

    // The packets are passed out of time order. The early one also contains a complete SysEx
    // message, F0 41 01 F7, which must produce no engine event. The two unstamped ones hold a
    // single controller message cut after its second byte, so the parser has to keep its state
    // from one packet to the next.
    const std::uint8_t late[] = {0x90, 0x3E, 0x50};
    const std::uint8_t early[] = {0x90, 0x3C, 0x64, 0xF0, 0x41, 0x01, 0xF7};
    const std::uint8_t unstamped[] = {0xB0, 0x07};
    const std::uint8_t unstampedRest[] = {0x7F};
    AlsaMidiDevice::Packet packets[] = {{5000, late, sizeof late}, {1000, early, sizeof early},
                                        {0, unstamped, sizeof unstamped}, {0, unstampedRest, sizeof unstampedRest}};
    // Taken before the call, as the lower bound for the time that unstamped bytes are given.
    const std::uint64_t before = OV::AB::AudioTime::getCurrent();
    device.receive(packets, 4);

    const auto events = engine.events();
    // Four packets give three events: one from each note packet and one from the two halves of the
    // controller message.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event.word, Event::midiWord(0x90, 0x3C, 0x64));
    EXPECT_EQ(events[0].event.hostTime, 1000u);
    EXPECT_EQ(events[1].event.word, Event::midiWord(0x90, 0x3E, 0x50));
    EXPECT_EQ(events[1].event.hostTime, 5000u);
    EXPECT_EQ(events[2].event.word, Event::midiWord(0xB0, 0x07, 0x7F));
    EXPECT_GE(events[2].event.hostTime, before) << "unstamped bytes are stamped on arrival";
    for (const auto& r : events) {
        EXPECT_EQ(r.device, &device);
        EXPECT_EQ(r.event.port, 3);
        EXPECT_EQ(r.event.kind, Event::kMidi);
        EXPECT_EQ(r.event.size, 40u);
        EXPECT_EQ(r.event.frameOffset, 0u);
    }
    EXPECT_EQ(engine.sysExCount(), 0) << "SysEx input stays off";

    // Not started, and without a sequencer it cannot start.
    AlsaMidiDevice output(driver, MidiDevice::kOutput, port);
    OV::GP::Atomic::RegularAllocator pool(64, 8, 8, 0);
    OV::AB::EventBuffer buffer(pool);
    buffer.insertMidiEvent(0, Event::midi(0, 0x90, 60, 100));
    EXPECT_FALSE(output.sendEvents(buffer));
    std::shared_ptr<MidiSysExEvent> sysEx(sysExWith(0x41F0, 4), &MidiSysExEvent::destroy);
    EXPECT_FALSE(output.sendSysExEvent(sysEx));
    // Opening needs no sequencer, and a second open is refused. Only start needs the sequencer,
    // and after that failure the device can still be closed.
    EXPECT_TRUE(output.open());
    EXPECT_FALSE(output.open());
    EXPECT_FALSE(output.start()) << "the driver has no sequencer open";
    EXPECT_FALSE(device.sendEvents(buffer)) << "inputs send nothing";
    EXPECT_TRUE(output.close());
}

TEST(AlsaMidiDriver, InitFailsWithoutASequencer)
{
    // This test and the next exclude each other: on any machine one of them is skipped.
    if (platform::MidiSequencer::isAvailable())
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    RecordingEngine engine;
    AlsaMidiDriver driver(engine);
    EXPECT_EQ(driver.getName(), "ALSA MIDI");
    EXPECT_FALSE(driver.init());
    // A failed init must leave nothing behind: no virtual devices in the list and no reports to
    // the engine. deInit is then called all the same, so it has to cope with a driver that did not
    // come up.
    EXPECT_EQ(driver.size(), 0u);
    EXPECT_TRUE(engine.added().empty());
    driver.deInit();
}

// The whole driver on a real sequencer: the virtual ports, a peer client that comes and goes,
// and MIDI from the peer into the virtual input.
TEST(AlsaMidiDriver, VirtualPortsHotPlugAndReceive)
{
    if (!platform::MidiSequencer::isAvailable())
        GTEST_SKIP() << kNoSequencer;
    RecordingEngine engine;
    // Made with new and handed to the engine; the test does not delete it and shuts down through
    // engine.deInit. The drivers of the tests above are locals that the engine is not given.
    auto* driver = new AlsaMidiDriver(engine);
    engine.addMidiDriver(driver);
    ASSERT_TRUE(driver->init());
    const std::string base = AlsaMidiDriver::baseName();
    MidiDevice* virtualInput = nullptr;
    // The virtual input is found through the engine's reports, which also proves that init
    // announced it.
    for (MidiDevice* device : engine.present())
        if (device->isVirtualDevice() && device->getType() == MidiDevice::kInput)
            virtualInput = device;
    ASSERT_NE(virtualInput, nullptr);
    EXPECT_EQ(virtualInput->getName(), base + " Virtual Input");

    platform::MidiSequencer peer;
    ASSERT_TRUE(peer.open("Loop Peer"));
    const int peerPort = peer.createPort("Peer Out", false, true);
    ASSERT_GE(peerPort, 0);
    // An external device's ID is "client:port", built from the names given just above.
    const std::string peerID = "Loop Peer:Peer Out";
    // The peer port is noticed on the sequencer's thread, so its arrival has to be polled for.
    ASSERT_TRUE(eventually([&] {
        for (const std::string& a : engine.added())
            if (a.ends_with("|" + peerID))
                return true;
        return false;
    }));

    // Our own virtual ports never come back as external devices.
    ASSERT_TRUE(virtualInput->open());
    ASSERT_TRUE(virtualInput->start());
    virtualInput->setPortID(1);
    // Connecting needs the client and port numbers, and the peer can look them up by port name in
    // its own listing. -1 stands for not found.
    const auto ports = peer.listPorts();
    int ownClient = -1, ownPort = -1;
    for (const auto& p : ports)
        if (p.portName == base + " Virtual Input")
            ownClient = p.client, ownPort = p.port;
    ASSERT_GE(ownClient, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the announcement of our port pass
    // An external device would be named "client (port)", so our own ports would show up as the
    // base name followed by " (". The virtual devices have no bracket there and do not match.
    for (const std::string& a : engine.added())
        EXPECT_FALSE(a.starts_with(base + " (")) << a;

    ASSERT_TRUE(peer.connectTo(peerPort, ownClient, ownPort));
    auto encoder = platform::MidiSequencer::makeEncoder();
    // Two notes in five bytes: the second, 3E 50, leaves out its status and relies on running
    // status. It must arrive as a full 90 3E 50.
    const std::uint8_t note[] = {0x90, 0x3C, 0x64, 0x3E, 0x50};
    ASSERT_TRUE(peer.send(peerPort, *encoder, note, sizeof note));
    ASSERT_TRUE(eventually([&] { return engine.events().size() >= 2; }));
    EXPECT_EQ(engine.events()[1].event.word, Event::midiWord(0x90, 0x3E, 0x50));
    EXPECT_EQ(engine.events()[1].event.port, 1);

    // Only the port is deleted while the peer client stays open, so the driver has to notice the
    // loss of a single port.
    peer.deletePort(peerPort);
    ASSERT_TRUE(eventually([&] {
        for (const std::string& r : engine.removed())
            if (r.ends_with("|" + peerID))
                return true;
        return false;
    }));
    EXPECT_TRUE(virtualInput->stop());
    engine.deInit();
}

// The loopback driver behaves as the real one towards the engine: bytes through the parser,
// events with the device's port id, sends recorded, unplug and replug reported.
TEST(LoopbackMidi, FeedsTheEngineAndRecordsWhatIsSent)
{
    using tessora::test::LoopbackMidiDriver;
    // Must come before engine.init(), which then creates the loopback driver. It is uninstalled
    // right afterwards so that engines in later tests are not affected; the driver already made
    // stays with this engine.
    LoopbackMidiDriver::install();
    RecordingEngine engine;
    ASSERT_TRUE(engine.init());
    LoopbackMidiDriver::uninstall();
    LoopbackMidiDriver* loopback = LoopbackMidiDriver::of(engine);
    ASSERT_NE(loopback, nullptr);
    auto* input = loopback->input();
    auto* output = loopback->output();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(loopback->size(), 2u);

    // A note, a SysEx message, then 3E 64 without a status. The SysEx ends the running status, so
    // these last two bytes must give no event.
    const std::vector<std::uint8_t> bytes{0x90, 0x3C, 0x64, 0xF0, 0x41, 0x01, 0xF7, 0x3E, 0x64};
    EXPECT_FALSE(input->feed(bytes, 10)) << "a stopped input hears nothing";
    ASSERT_TRUE(input->open());
    ASSERT_TRUE(input->start());
    input->setPortID(4);
    EXPECT_TRUE(input->feed(bytes, 10));
    EXPECT_TRUE(input->feed({0x80, 0x3C, 0x00}, 20));
    auto events = engine.events();
    // One event from each of the two accepted feeds. A third would mean that the stopped input had
    // passed something on or that the stray 3E 64 was taken as a note.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event.word, Event::midiWord(0x90, 0x3C, 0x64));
    EXPECT_EQ(events[0].event.hostTime, 10u);
    EXPECT_EQ(events[0].event.port, 4);
    EXPECT_EQ(events[1].event.word, Event::midiWord(0x80, 0x3C, 0x00));
    EXPECT_EQ(engine.sysExCount(), 0);

    OV::GP::Atomic::RegularAllocator pool(64, 8, 8, 0);
    OV::AB::EventBuffer buffer(pool);
    buffer.insertMidiEvent(0, Event::midi(0, 0x90, 60, 100));
    buffer.insertMidiEvent(5, Event::midi(5, 0xB0, 7, 90));
    EXPECT_FALSE(output->sendEvents(buffer)) << "not started";
    ASSERT_TRUE(output->open());
    ASSERT_TRUE(output->start());
    EXPECT_TRUE(output->sendEvents(buffer));
    // Waits until both events are recorded; the code below indexes sent[0] and sent[1].
    ASSERT_TRUE(output->waitForSent(2));
    const auto sent = output->sentEvents();
    EXPECT_EQ(sent[0].word, Event::midiWord(0x90, 60, 100));
    EXPECT_EQ(sent[1].frameOffset, 5u);

    // Copied before unplugging, because the device must not be used afterwards.
    const std::string inputID = input->getUniqueID();
    loopback->unplug(MidiDevice::kInput);
    EXPECT_EQ(loopback->input(), nullptr);
    EXPECT_EQ(engine.removed(), std::vector<std::string>{"Loopback MIDI In|" + inputID});
    auto* back = loopback->plug(MidiDevice::kInput);
    EXPECT_EQ(loopback->input(), back);
    // The replugged device is a new object with the same ID, so a host can recognise it. It still
    // has to be opened and started again.
    EXPECT_EQ(back->getUniqueID(), inputID);
    EXPECT_FALSE(back->isRunning()) << "a new device object";
    engine.deInit();
    EXPECT_TRUE(engine.present().empty());
}

// The output side runs on the audio thread: it must neither allocate nor wait while the test
// thread reads what was sent (the guard aborts on either inside a real-time scope).
TEST(LoopbackMidi, OutputTakesBlocksFromARealtimeThread)
{
    using tessora::test::LoopbackMidiDriver;
    LoopbackMidiDriver::install();
    RecordingEngine engine;
    ASSERT_TRUE(engine.init());
    LoopbackMidiDriver::uninstall();
    auto* output = LoopbackMidiDriver::of(engine)->output();
    ASSERT_TRUE(output->open());
    ASSERT_TRUE(output->start());

    constexpr int kBlocks = 200;
    OV::GP::Atomic::RegularAllocator pool(64, 8, 8, 0);
    OV::AB::EventBuffer buffer(pool);
    buffer.insertMidiEvent(0, Event::midi(0, 0x90, 60, 100));
    buffer.insertMidiEvent(1, Event::midi(1, 0x80, 60, 0));
    // The scope is opened inside the thread so that it covers the sends but not the creation of
    // the thread. The result of sendEvents is ignored here, as lost events show up in
    // droppedCount.
    std::thread audio([&] {
        platform::RealtimeScope realtime;
        for (int i = 0; i < kBlocks; ++i)
            output->sendEvents(buffer);
    });
    std::size_t seen = 0;
    // Each of the 2 x 200 = 400 events ends up either sent or dropped, so the loop ends once both
    // counts together reach 400. Reading all the while is the point: it makes the reader and the
    // audio thread overlap.
    while (seen + output->droppedCount() < 2u * kBlocks) {
        const auto sent = output->sentEvents();
        ASSERT_GE(sent.size(), seen);
        seen = sent.size();
        std::this_thread::yield();
    }
    // The thread uses output and buffer by reference, so it must end before they go away. After
    // the join the counts are final.
    audio.join();
    EXPECT_EQ(output->sentCount() + output->droppedCount(), 2u * kBlocks);
    const auto sent = output->sentEvents();
    // Note-on and note-off must still alternate when events were dropped, so a block is taken or
    // dropped as a whole. Losing one event of a pair would shift all that follow.
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].status(), i % 2 == 0 ? 0x90 : 0x80) << i;
    engine.deInit();
}

} // namespace
