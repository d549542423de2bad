/*
 * Exercises the lock-guarded wrappers around audio and MIDI devices, both with a device set and
 * with none, and while another thread holds the shared mutex exclusively as a device swap would.
 * Each fixture test builds wrappers on the fixture's one mutex, and a wrapper's calls either reach
 * the device or return a neutral answer. ExclusiveHolder plays the swap: it keeps the mutex locked
 * for the length of a scope, so a query that waited would never return. The OV::AB wrappers are
 * also checked for what they remember once their device is gone, such as names and the port id.
 */
#include "TestAudioDevice.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/QSA/LockedDevices.h"
#include "gp/AtomicRegularAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using OV::QSA::Test::RecordingAudioEngine;
using OV::QSA::Test::TestAudioDevice;
using OV::QSA::Test::TestAudioDeviceConfig;
using OV::QSA::Test::TestAudioDriver;

// Holds the lock exclusively on its own thread (a swap in progress) until released.
class ExclusiveHolder {
public:
    // Returns only after the thread has the lock. Without the wait on m_held, the test body could
    // query the wrapper before the swap had begun and get real answers.
    explicit ExclusiveHolder(std::shared_timed_mutex& mutex)
        : m_thread([this, &mutex] {
              std::unique_lock<std::shared_timed_mutex> lock(mutex);
              m_held.set_value();
              m_release.get_future().wait();
          })
    {
        m_held.get_future().wait();
    }
    // The release has to come before the join: the thread keeps the mutex while it waits for
    // m_release, so joining first would deadlock.
    ~ExclusiveHolder()
    {
        m_release.set_value();
        m_thread.join();
    }

private:
    // Members are initialised in declaration order. Both promises must come before m_thread,
    // because the thread uses them as soon as it starts.
    std::promise<void> m_held;
    std::promise<void> m_release;
    std::thread m_thread;
};

class TestMidiDevice : public OV::QSA::MidiDeviceOS<unsigned> {
public:
    TestMidiDevice(OV::QSA::BaseDriver& driver, eType type) : MidiDeviceOS<unsigned>(driver, type) {}
    std::string getName() override { return "Keys"; }
    std::string getUniqueID() override { return "keys-1"; }
    bool open() override { return m_open = true; }
    bool close() override { return !(m_open = false); }
    // Starting a closed device fails and leaves it stopped, since the result is simply m_open.
    bool start() override { return m_running = m_open; }
    bool stop() override { return !(m_running = false); }
    bool isOpen() override { return m_open; }
    bool isRunning() override { return m_running; }
    bool isVirtualDevice() override { return true; }
    bool sendEvents(OV::AB::EventBuffer&) override
    {
        // Counts each call, even one refused because the device is stopped. A count of zero
        // therefore proves that no call reached the device, not just that none succeeded.
        ++sent;
        return m_running;
    }
    bool sendSysExEvent(const std::shared_ptr<OV::AB::MidiSysExEvent>&) override { return false; }
    void synchronizeWithExternalClock(std::uint64_t timeUs) override { syncedTo = timeUs; }
    bool matchesOSHandle(const unsigned&) override { return false; }

    unsigned sent = 0;
    std::uint64_t syncedTo = 0;

private:
    bool m_open = false;
    bool m_running = false;
};

class LockedDevicesTest : public ::testing::Test {
protected:
    // The driver is built from the engine and the device from the driver, so this order has to
    // stay. Destruction runs the other way round, device first.
    std::shared_timed_mutex mutex;
    RecordingAudioEngine engine;
    TestAudioDriver driver{engine};
    TestAudioDevice device{driver, 1, TestAudioDeviceConfig{}};
};

// Every query's neutral answer; "stale" values show that the outputs are set.
void expectNeutralAudioAnswers(OV::QSA::LockedAudioDevice& locked)
{
    unsigned a = 7, b = 7;
    std::string name = "stale";
    std::vector<unsigned> rates{1};
    EXPECT_FALSE(locked.isOpen());
    EXPECT_FALSE(locked.isRunning());
    EXPECT_FALSE(locked.hasSelectableBufferSize());
    EXPECT_FALSE(locked.hasControlPanel());
    EXPECT_FALSE(locked.getNumOutputs(a));
    EXPECT_EQ(a, 0u);
    b = 7;
    EXPECT_FALSE(locked.getNumInputs(b));
    EXPECT_EQ(b, 0u);
    EXPECT_FALSE(locked.setOutputChannelActive(0, true));
    EXPECT_FALSE(locked.setInputChannelActive(0, true));
    EXPECT_FALSE(locked.getOutputChannelName(0, name));
    EXPECT_EQ(name, "");
    name = "stale";
    EXPECT_FALSE(locked.getInputChannelName(0, name));
    EXPECT_EQ(name, "");
    EXPECT_FALSE(locked.getSampleRateList(rates));
    EXPECT_TRUE(rates.empty());
    a = 7;
    EXPECT_FALSE(locked.getSampleRate(a));
    // The neutral rate is 48000, not 0, although the call itself reports failure.
    EXPECT_EQ(a, 48000u);
    EXPECT_FALSE(locked.setSampleRate(44100));
    a = b = 7;
    EXPECT_FALSE(locked.getSelectableBufferSizeRange(a, b));
    // The sum checks both outputs at once: one left at 7 would give 7, and two would give 14.
    EXPECT_EQ(a + b, 0u);
    a = 7;
    EXPECT_FALSE(locked.getBufferSize(a));
    EXPECT_EQ(a, 0u);
    // setBufferSize takes its argument by reference and writes back to it. With no device to ask,
    // the requested 256 comes back as 0.
    a = 256;
    EXPECT_FALSE(locked.setBufferSize(a));
    EXPECT_EQ(a, 0u);
    a = b = 7;
    EXPECT_FALSE(locked.getLatency(a, b));
    EXPECT_EQ(a + b, 0u);
    a = 7;
    EXPECT_FALSE(locked.getDeviceOutputLatency(a));
    EXPECT_EQ(a, 0u);
}

TEST_F(LockedDevicesTest, AudioWrapperWithoutDeviceAnswersNeutrally)
{
    OV::QSA::LockedAudioDevice locked(mutex, nullptr);
    expectNeutralAudioAnswers(locked);
    EXPECT_FALSE(locked.open());
    EXPECT_FALSE(locked.start());
    locked.close();
    locked.stop();
}

TEST_F(LockedDevicesTest, AudioWrapperForwardsToItsDevice)
{
    OV::QSA::LockedAudioDevice locked(mutex, nullptr);
    locked.setAudioDevice(&device);
    EXPECT_EQ(locked.getAudioDevice(), &device);
    ASSERT_TRUE(locked.open());
    // frames has to be a variable, because setBufferSize may change it. Here the device takes 128
    // as asked.
    unsigned rate = 0, frames = 128;
    EXPECT_TRUE(locked.getSampleRate(rate));
    EXPECT_EQ(rate, 48000u);
    EXPECT_TRUE(locked.setSampleRate(96000));
    EXPECT_EQ(device.config.rate, 96000u);
    EXPECT_TRUE(locked.setBufferSize(frames));
    EXPECT_EQ(device.config.bufferSize, 128u);
    ASSERT_TRUE(locked.start());
    EXPECT_TRUE(locked.isRunning());
    locked.stop();
    locked.close();
    EXPECT_FALSE(device.isOpen());
}

TEST_F(LockedDevicesTest, QueriesDuringASwapAnswerNeutrallyWithoutWaiting)
{
    OV::QSA::LockedAudioDevice locked(mutex, &device);
    // The device is open and running before the swap, so the false answers below come from the
    // held lock and not from the state of the device.
    ASSERT_TRUE(locked.open());
    ASSERT_TRUE(locked.start());
    {
        // The inner scope ends the swap: the holder's destructor gives the lock back before
        // isRunning is asked again.
        const ExclusiveHolder swap(mutex);
        // Each of these would hang the test if it waited for the lock.
        expectNeutralAudioAnswers(locked);
        EXPECT_FALSE(locked.openControlPanel(nullptr));
    }
    EXPECT_TRUE(locked.isRunning()) << "available again once the swap is over";
    locked.stop();
}

TEST_F(LockedDevicesTest, OpenControlPanelReleasesTheLockBeforeCallingTheDevice)
{
    class PanelDevice : public TestAudioDevice {
    public:
        PanelDevice(OV::QSA::BaseDriver& driver, std::shared_timed_mutex& mutex)
            : TestAudioDevice(driver, 2, TestAudioDeviceConfig{}), m_mutex(mutex)
        {
            config.controlPanel = true;
        }
        // try_lock asks for exclusive ownership, which even a shared hold would rule out, so
        // lockWasFree becomes true only if the wrapper has let go completely.
        bool openControlPanel(OV::UIA::WindowBase& parent) override
        {
            // A panel may swap the device itself: the wrapper must not hold the lock now.
            lockWasFree = m_mutex.try_lock();
            // Gives the lock back at once, since the wrappers still need it after this call
            // returns.
            if (lockWasFree)
                m_mutex.unlock();
            return TestAudioDevice::openControlPanel(parent);
        }
        bool lockWasFree = false;

    private:
        std::shared_timed_mutex& m_mutex;
    };
    PanelDevice panelDevice(driver, mutex);
    OV::QSA::LockedAudioDevice locked(mutex, &panelDevice);
    EXPECT_TRUE(locked.hasControlPanel());
    // Any window will do: the test device never touches it.
    alignas(std::max_align_t) unsigned char storage[64] = {};
    // Only the address matters: it has to be non-null to get past the wrapper, and nothing reads
    // the bytes behind it.
    auto* window = reinterpret_cast<OV::UIA::WindowBase*>(storage);
    EXPECT_TRUE(locked.openControlPanel(window));
    EXPECT_EQ(panelDevice.controlPanelCount(), 1u);
    EXPECT_TRUE(panelDevice.lockWasFree);
    // A window alone is not enough: without a device the same call fails.
    EXPECT_FALSE(OV::QSA::LockedAudioDevice(mutex, nullptr).openControlPanel(window));
}

TEST_F(LockedDevicesTest, AppAudioWrapperKeepsTheNamesOfItsLastDevice)
{
    OV::AB::LockedAudioDevice locked(mutex, nullptr);
    EXPECT_EQ(locked.getDeviceName(), "");
    locked.setAudioDevice(&device);
    EXPECT_EQ(locked.getDeviceName(), "Test Device");
    EXPECT_EQ(locked.getDriverName(), "Test");
    locked.setAudioDevice(nullptr);
    EXPECT_EQ(locked.getAudioDevice(), nullptr);
    // Clearing the device empties the pointer only. Both names stay, so the last device can still
    // be shown or looked up.
    EXPECT_EQ(locked.getDeviceName(), "Test Device");
    EXPECT_EQ(locked.getDriverName(), "Test");
}

TEST_F(LockedDevicesTest, MidiWrapperRemembersItsDeviceAfterItIsGone)
{
    TestMidiDevice midi(driver, OV::QSA::MidiDevice::kOutput);
    midi.setPortID(3);
    OV::AB::LockedMidiDevice locked(mutex, &midi);
    EXPECT_EQ(locked.getMidiDevice(), &midi);
    EXPECT_TRUE(locked.isVirtual());
    EXPECT_FALSE(locked.isWanted());
    EXPECT_EQ(locked.getNext(), nullptr);
    locked.setPortID(5);
    EXPECT_EQ(midi.getPortID(), 5);
    ASSERT_TRUE(locked.open());
    ASSERT_TRUE(locked.start());
    OV::GP::Atomic::RegularAllocator pool(64, 4, 4, 0);
    OV::AB::EventBuffer events(pool);
    EXPECT_TRUE(locked.sendEvents(events));
    locked.synchronizeWithExternalClock(1234);
    EXPECT_EQ(midi.syncedTo, 1234u);

    // From here on, the identity answers come from what the wrapper stored, while calls that need
    // a device fail. The port is 5, the value last set through the wrapper, not the 3 the device
    // came with.
    locked.setMidiDevice(nullptr);
    EXPECT_EQ(locked.getName(), "Keys");
    EXPECT_EQ(locked.getUniqueID(), "keys-1");
    EXPECT_EQ(locked.getType(), 1u);
    EXPECT_EQ(locked.getPortID(), 5);
    EXPECT_FALSE(locked.isRunning());
    EXPECT_FALSE(locked.sendEvents(events));
    EXPECT_FALSE(locked.open());
    locked.setPortID(9); // remembered for the device's return
    // The wrapper took the 9, but the detached device still has 5. The two agree again only when
    // the device is set once more.
    EXPECT_EQ(midi.getPortID(), 5);

    locked.setMidiDevice(&midi);
    EXPECT_EQ(midi.getPortID(), 9) << "a returning device gets the remembered port";
}

TEST_F(LockedDevicesTest, MidiPlaceholderHasNoDeviceButItsStoredIdentity)
{
    OV::AB::LockedMidiDevice placeholder(mutex, "Pads", "pads-7", 0, 2);
    EXPECT_EQ(placeholder.getMidiDevice(), nullptr);
    EXPECT_EQ(placeholder.getName(), "Pads");
    EXPECT_EQ(placeholder.getUniqueID(), "pads-7");
    EXPECT_EQ(placeholder.getType(), 0u);
    EXPECT_EQ(placeholder.getPortID(), 2);
    EXPECT_FALSE(placeholder.isVirtual());
}

TEST_F(LockedDevicesTest, MidiQueriesDuringASwapAnswerNeutrally)
{
    TestMidiDevice midi(driver, OV::QSA::MidiDevice::kOutput);
    midi.setPortID(4);
    OV::AB::LockedMidiDevice locked(mutex, &midi);
    ASSERT_TRUE(locked.open());
    ASSERT_TRUE(locked.start());
    OV::GP::Atomic::RegularAllocator pool(64, 4, 4, 0);
    OV::AB::EventBuffer events(pool);
    {
        const ExclusiveHolder swap(mutex);
        EXPECT_FALSE(locked.isRunning());
        EXPECT_FALSE(locked.isOpen());
        EXPECT_FALSE(locked.sendEvents(events));
        // The qualified call runs the base class's version, which answers -1 when it cannot get
        // the lock. The device has port 4, so the two cannot be confused.
        EXPECT_EQ(locked.OV::QSA::LockedMidiDevice::getPortID(), -1);
        // Returns nothing, so the test looks for its effect on the device afterwards: syncedTo
        // must still be 0. A call made during a swap is dropped, not delivered later.
        locked.synchronizeWithExternalClock(55);
    }
    EXPECT_EQ(midi.sent, 0u);
    EXPECT_EQ(midi.syncedTo, 0u);
    EXPECT_TRUE(locked.isRunning());
}

// The audio thread reads the port id of every MIDI wrapper each block while the main thread
// applies stored port ids.
TEST_F(LockedDevicesTest, PortIdIsSetWhileAnotherThreadReadsIt)
{
    TestMidiDevice midi(driver, OV::QSA::MidiDevice::kInput);
    OV::AB::LockedMidiDevice locked(mutex, &midi);
    std::atomic<bool> done{false};
    std::int32_t seen = 0;
    std::thread audio([&] {
        // Reads both versions of getPortID, the wrapper's own and the base class's. The base may
        // answer -1 while the lock is taken, which max discards because seen starts at 0.
        while (!done.load())
            seen = std::max({seen, locked.getPortID(), locked.OV::QSA::LockedMidiDevice::getPortID()});
    });
    for (std::int32_t port = 0; port < 2000; ++port)
        locked.setPortID(port);
    done.store(true);
    // seen is a plain integer written by the audio thread, so it may be read only after the join.
    audio.join();
    // Only an upper limit can be checked: the reader may miss the last ports, or see none at all
    // if it is scheduled late.
    EXPECT_LE(seen, 1999);
    EXPECT_EQ(midi.getPortID(), 1999);
}

} // namespace
