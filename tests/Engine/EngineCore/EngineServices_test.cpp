// MIDI intake, automation input, external modulation, voice set-up and the side-chain effect
// classes of the engine.

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BBank.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BSoundObjContainer.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BWindowedSinc.h"
#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Status values with the channel bits zero; the channel travels in its own field of the event.
constexpr int kNoteOn = 0x90;
constexpr int kProgramChange = 0xC0;

// Gives an instrument without groups its first group.
bool ensureGroup(BProgram* program)
{
    // AddGroup is called only when there is no group yet, and a negative result from it means
    // failure.
    return program->GetNumGroups() > 0 || program->AddGroup(-1, nullptr, false) >= 0;
}

// Engine with slot 0 a single instrument, slot 1 a bank with instruments at positions 0 and 3
// (3 current), slot 2 empty and slot 3 a bank whose current position 5 holds nothing; every slot
// listens on all channels.
class EngineServicesTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        bank = engine->GetBank();
        for (auto& setting : bank->midiChannels)
            setting = 0; // omni; tests narrow single slots
        // Program indices are slot * 128 + position, so 128 is position 0 of slot 1 and 131 is its
        // position 3.
        ASSERT_EQ(bank->NewProgramContainer(1), BBank::Result::ok);
        ASSERT_EQ(bank->NewProgram(128), BBank::Result::ok);
        ASSERT_EQ(bank->NewProgram(131), BBank::Result::ok);
        engine->GetContainer(1)->curProgramChangeNum = 3;
        ASSERT_EQ(bank->NewProgramContainer(3), BBank::Result::ok);
        // The bank does hold an instrument at position 0, but position 5 is made current next, so
        // the slot counts as empty for notes.
        ASSERT_EQ(bank->NewProgram(3 * 128), BBank::Result::ok);
        engine->GetContainer(3)->curProgramChangeNum = 5;
    }
    // The automation lists hold plain pointers to objects owned by the tests. They are emptied
    // here, before those objects and the engine are destroyed.
    void TearDownInstrument() override
    {
        for (int s = 0; s < BEngine::kNumSlots; ++s) {
            BProgramContainer* c = engine->GetContainer(s);
            if (c == nullptr)
                continue;
            for (auto& l : c->midiAutomationLists)
                l.clear();
            for (auto& l : c->hostAutomationLists)
                l.clear();
        }
    }
    // Programs of the queued note events, in queue order.
    std::vector<int> queuedNotePrograms() const
    {
        std::vector<int> programs;
        for (const BNoteEvent* e = engine->noteEvents.First(); e != nullptr;
             e = BDoubleChainedArray<BNoteEvent>::Next(e))
            programs.push_back(e->program);
        return programs;
    }
    BBank* bank = nullptr;
};

// ---- notes and program changes ----------------------------------------------------------------

TEST_F(EngineServicesTest, ExternalNoteGoesToTheProgramOfTheSlotKind)
{
    struct Case {
        int slot;
        int program; // -1: no note
    };
    // Slots 2 and 63 have no container and slot 3 has nothing at its current position; both
    // situations give -1.
    const Case cases[] = {{0, 0}, {1, 131}, {2, -1}, {3, -1}, {63, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(engine->ExternalNoteProgram(c.slot), c.program) << "slot " << c.slot;

    // The first number is the channel and the second the target program, where -1 offers the note
    // to all slots that listen.
    engine->ExternalNoteOn({0, -1, -1, 0}, 60, 100, 0, 0, 0, 0, 0);
    // The empty current position of slot 3 gets no note.
    EXPECT_EQ(queuedNotePrograms(), (std::vector<int>{0, 131}));
}

TEST_F(EngineServicesTest, ExternalNoteSkipsSuspendedAndOtherChannelSlots)
{
    // A channel setting is the channel index plus one, which leaves 0 free for "all channels".
    bank->midiChannels[1] = 5; // channel index 4 only
    // Slot 0 is now closed by its suspend count and slot 1 by its channel, so a note on channel 0
    // finds no taker.
    engine->GetContainer(0)->suspendCount = 1;
    engine->ExternalNoteOn({0, -1, -1, 0}, 61, 100, 0, 0, 0, 0, 0);
    EXPECT_TRUE(queuedNotePrograms().empty());

    // Channel index 4 matches slot 1, while slot 0 would match too but is still suspended.
    engine->ExternalNoteOn({4, -1, -1, 0}, 62, 100, 0, 0, 0, 0, 0);
    EXPECT_EQ(queuedNotePrograms(), (std::vector<int>{131}));
    engine->GetContainer(0)->suspendCount = 0;
    // The next check compares the whole queue, so the earlier note has to go first.
    engine->noteEvents.Clear();

    // Addressed to one program: no channel test.
    engine->ExternalNoteOn({9, 131, -1, 0}, 63, 100, 0, 0, 0, 0, 0);
    // Slot 1 listens on channel index 4 only, yet the note on channel 9 arrives because it names
    // program 131.
    EXPECT_EQ(queuedNotePrograms(), (std::vector<int>{131}));
}

TEST_F(EngineServicesTest, ProgramChangeSelectsInBanksOfTheChannel)
{
    ASSERT_EQ(bank->NewProgramContainer(4), BBank::Result::ok);
    ASSERT_EQ(bank->NewProgramContainer(5), BBank::Result::ok);
    bank->midiChannels[4] = 3; // channel index 2
    bank->midiChannels[5] = 4; // channel index 3

    BMIDIInEvent event;
    event.status = kProgramChange;
    event.channel = 2;
    event.data1 = 7;
    // Position 7 is empty in both matching banks and is selected all the same: a program change
    // does not ask whether an instrument is there.
    EXPECT_TRUE(engine->MIDIIn(&event));
    EXPECT_EQ(engine->GetContainer(0)->curProgramChangeNum, 0); // single instrument
    EXPECT_EQ(engine->GetContainer(1)->curProgramChangeNum, 7); // omni
    EXPECT_EQ(engine->GetContainer(4)->curProgramChangeNum, 7);
    EXPECT_EQ(engine->GetContainer(5)->curProgramChangeNum, 0);

    // Suspended engine: incoming MIDI is lost.
    engine->suspendCount = 1;
    event.data1 = 9;
    // MIDIIn returns true here as well, so its result does not tell whether the event had an
    // effect. The dropped change is not made up for after the suspension either, and position 7
    // stays current.
    EXPECT_TRUE(engine->MIDIIn(&event));
    engine->suspendCount = 0;
    EXPECT_EQ(engine->GetContainer(1)->curProgramChangeNum, 7);
}

TEST_F(EngineServicesTest, MidiInNoteOnOfVelocityZeroReleasesWithVelocity100)
{
    BMIDIInEvent event;
    event.status = kNoteOn;
    event.channel = 0;
    event.data1 = 64;
    event.data2 = 0;
    // No note has been started yet, so this release has nothing to act on. It queues no note, and
    // the exact count of 2 further down shows that it adds no release either.
    engine->MIDIIn(&event);
    EXPECT_TRUE(queuedNotePrograms().empty());
    event.data2 = 90;
    engine->MIDIIn(&event);
    EXPECT_EQ(queuedNotePrograms(), (std::vector<int>{0, 131}));
    event.data2 = 0;
    engine->MIDIIn(&event);
    // One release for each of the two notes queued above, for programs 0 and 131.
    ASSERT_EQ(engine->releaseEvents.Count(), 2);
    for (const BReleaseEvent* r = engine->releaseEvents.First(); r != nullptr;
         r = BDoubleChainedArray<BReleaseEvent>::Next(r))
        EXPECT_EQ(r->releaseVelocity, 100);
}

// ---- automation input -------------------------------------------------------------------------

std::atomic<int> g_applied{0};
std::atomic<float> g_lastValue{0.0f};

// The observer is set as a plain function address and cannot carry state, hence the file-level
// counters. The value is stored before the count goes up, so whoever sees the new count also sees
// its value.
void countValue(const BAutomationObject&, float value)
{
    g_lastValue = value;
    ++g_applied;
}

class AutomationInputTest : public EngineServicesTest {
protected:
    void SetUpInstrument() override
    {
        EngineServicesTest::SetUpInstrument();
        // The counter is global and would otherwise keep the last test's count.
        g_applied = 0;
        BAutomationObject::externalValueObserver = &countValue;
    }
    void TearDownInstrument() override
    {
        // The observer is static too; left in place it would go on counting in tests that do not
        // expect it.
        BAutomationObject::externalValueObserver = nullptr;
        EngineServicesTest::TearDownInstrument();
    }
    // Makes a binding owned by the fixture. The vector holds pointers, so a returned reference
    // stays valid when later calls make the vector grow, which matters because the automation
    // lists keep the address. The default tag is an ordinary one, outside the container's own
    // tags.
    BAutomationObject& binding(int programIdx, int tag = 411)
    {
        auto& b = bindings.emplace_back(std::make_unique<BAutomationObject>());
        b->programIdx = programIdx;
        b->parTag = static_cast<BParTag>(tag);
        return *b;
    }
    std::vector<std::unique_ptr<BAutomationObject>> bindings;
};

TEST_F(AutomationInputTest, AppliesOnlyInRangeAndWhileNotSuspended)
{
    BProgramContainer* c = engine->GetContainer(0);
    // The lists are indexed by controller number for MIDI and by parameter index for the host;
    // 1023 is the last valid host index.
    c->midiAutomationLists[7].push_back(&binding(0));
    c->hostAutomationLists[1023].push_back(&binding(0));

    c->ReceiveMIDIAutomation(0, 0, 7, 0.25f);
    EXPECT_EQ(g_applied, 1);
    EXPECT_FLOAT_EQ(g_lastValue, 0.25f);
    c->ReceiveHostAutomation(0, 1023, 0.5f);
    EXPECT_EQ(g_applied, 2);

    // Controller numbers 128 and -1, channels 64 and -1, and host indices 1024 and -1 are ignored.
    // The numbers index the lists, so they have to be checked before a list is touched.
    c->ReceiveMIDIAutomation(0, 0, 128, 1.0f);
    c->ReceiveMIDIAutomation(0, 0, -1, 1.0f);
    c->ReceiveMIDIAutomation(0, 64, 7, 1.0f);
    c->ReceiveMIDIAutomation(0, -1, 7, 1.0f);
    c->ReceiveHostAutomation(0, 1024, 1.0f);
    c->ReceiveHostAutomation(0, -1, 1.0f);
    EXPECT_EQ(g_applied, 2);

    // Values that arrive during a suspension are dropped and not applied later, so the count is
    // still 2 after it ends.
    c->suspendCount = 1;
    c->ReceiveMIDIAutomation(0, 0, 7, 1.0f);
    c->ReceiveHostAutomation(0, 1023, 1.0f);
    c->suspendCount = 0;
    EXPECT_EQ(g_applied, 2);
}

TEST_F(AutomationInputTest, DropsTheValueWhileAnotherThreadHoldsTheLists)
{
    BProgramContainer* c = engine->GetContainer(0);
    c->midiAutomationLists[1].push_back(&binding(0));
    c->hostAutomationLists[3].push_back(&binding(0));

    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    // The lists have to be held by a second thread: their mutex is recursive, so a lock taken on
    // this thread would not keep the calls below out.
    std::thread editor([&] {
        std::lock_guard<std::recursive_mutex> lists(c->mutex);
        std::unique_lock<std::mutex> lk(m);
        held = true;
        cv.notify_all();
        // Waiting gives up the small mutex m but keeps the container's mutex, so the lists stay
        // locked until release is set.
        cv.wait(lk, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lk(m);
        // From here on the lists are certainly locked. The condition is tested under m, so a
        // notification sent before this wait began is not missed.
        cv.wait(lk, [&] { return held; });
    }
    // Both calls must return at once instead of waiting for the lock. If they waited, the test
    // would hang, because release is set only after them.
    c->ReceiveMIDIAutomation(0, 0, 1, 1.0f);
    c->ReceiveHostAutomation(0, 3, 1.0f);
    EXPECT_EQ(g_applied, 0);
    {
        std::lock_guard<std::mutex> lk(m);
        release = true;
    }
    cv.notify_all();
    // Once the thread has ended its lock is gone, and the next call can get in.
    editor.join();

    c->ReceiveMIDIAutomation(0, 0, 1, 1.0f);
    // A count of 1 shows that the value dropped earlier was not stored and applied afterwards.
    EXPECT_EQ(g_applied, 1);
}

TEST_F(AutomationInputTest, BankPassesTheCurrentInstrumentAndContainerTags)
{
    BProgramContainer* c = engine->GetContainer(1); // current position 3
    // The same five bindings go into a MIDI list and a host list, so the two inputs can be
    // compared on equal terms.
    for (auto* list : {&c->midiAutomationLists[10], &c->hostAutomationLists[10]}) {
        list->push_back(&binding(128));      // another instrument
        list->push_back(&binding(131));      // the current one
        list->push_back(&binding(128, 421)); // the container's own tags
        list->push_back(&binding(128, 429));
        list->push_back(&binding(128, 430)); // just outside them
    }
    c->ReceiveMIDIAutomation(1, 0, 10, 1.0f);
    // Applied are the binding of program 131 and the two with tags 421 and 429, although these two
    // name program 128. The plain binding of 128 and the one with tag 430 are passed over.
    EXPECT_EQ(g_applied, 3);
    g_applied = 0;
    c->ReceiveHostAutomation(1, 10, 1.0f);
    // Host input makes no exception for the container's tags, so just the binding of the current
    // instrument remains.
    EXPECT_EQ(g_applied, 1);
}

TEST_F(AutomationInputTest, MidiBindingsListenOnTheirGroupsOrSlotsChannel)
{
    BProgramContainer* c = engine->GetContainer(0);
    bank->midiChannels[0] = 3; // channel index 2
    c->midiAutomationLists[20].push_back(&binding(0));
    // The binding names no group, so the slot's channel decides: index 0 is refused and index 2 is
    // accepted.
    c->ReceiveMIDIAutomation(0, 0, 20, 1.0f);
    EXPECT_EQ(g_applied, 0);
    c->ReceiveMIDIAutomation(0, 2, 20, 1.0f);
    EXPECT_EQ(g_applied, 1);

    ASSERT_TRUE(ensureGroup(program));
    program->GetGroup(0)->midiChannel = 0; // the group listens on all channels
    BAutomationObject& grouped = binding(0);
    grouped.groupIdx = 0;
    c->midiAutomationLists[21].push_back(&grouped);
    // Channel 9 does not match the slot's setting, so the value passes because the group's own
    // setting takes the slot's place.
    c->ReceiveMIDIAutomation(0, 9, 21, 1.0f);
    EXPECT_EQ(g_applied, 2);
}

// ---- external modulation ----------------------------------------------------------------------

class ExtModulationTest : public EngineServicesTest {
protected:
    void SetUpInstrument() override
    {
        EngineServicesTest::SetUpInstrument();
        ASSERT_TRUE(ensureGroup(program));
        group = program->GetGroup(0);
        ASSERT_NE(group, nullptr);
    }
    // External modulator `slot` of group 0 listening to source (and cc), with a running object.
    BContMod* addMod(int slot, BExternalModSource::eSource source, int cc = 0)
    {
        BParExternalMod* block = group->extMods.Create(slot);
        EXPECT_NE(block, nullptr);
        block->source = source;
        block->ccNumber = static_cast<std::uint8_t>(cc);
        // Controller events find their modulators through this lookup table. The parameter block
        // and the object alone would never be reached.
        EXPECT_TRUE(program->addExtModulatorLookupInfo(source, static_cast<unsigned char>(cc), 0, slot, nullptr));
        // External modulators come after the internal ones in the template array, so external slot
        // 2 is at kNumIntMods + 2.
        auto* mod = group->modTemplates[BGroup::kNumIntMods + slot].Create<BContMod>();
        EXPECT_NE(mod, nullptr);
        // Converted values lie between -1 and 1, so a modulator that still reads -5 was not
        // updated.
        mod->value = -5.0f;
        return mod;
    }
    static BControllerEvent event(int status, int number, int value, int channel = 0)
    {
        BControllerEvent e;
        e.status = status;
        e.number = number;
        e.value = value;
        e.channel = channel;
        e.program = 0;
        return e;
    }
    BGroup* group = nullptr;
};

TEST_F(ExtModulationTest, ConvertsEachStatusAndUpdatesTheListedModulators)
{
    BContMod* bend = addMod(0, BExternalModSource::pitchBend);
    BContMod* pressure = addMod(1, BExternalModSource::channelPressure);
    BContMod* cc7 = addMod(2, BExternalModSource::midiController, 7);
    BContMod* cc8 = addMod(3, BExternalModSource::midiController, 8);

    struct Case {
        int status, number, value;
        float expected;
        BContMod* mod;
    };
    // Pitch bend takes the low 7 bits from number and the high 7 from value: 127 and 127 give 127
    // * 128 + 127 = 16383, and (16383 - 8192) / 8192 is 8191 / 8192. Channel pressure reads number
    // and a controller reads value, both divided by 127. The top bit is masked off, so 0x80 | 32
    // counts as 32.
    const Case cases[] = {
        {224, 0, 0, -1.0f, bend},
        {224, 127, 127, 8191.0f / 8192.0f, bend},
        {224, 0, 64, 0.0f, bend},
        {208, 64, 0, 64.0f / 127.0f, pressure},
        {208, 0xFF, 0, 1.0f, pressure}, // data bytes are 7 bits
        {176, 7, 127, 1.0f, cc7},
        {176, 7, 0x80 | 32, 32.0f / 127.0f, cc7},
    };
    for (const Case& c : cases) {
        BControllerEvent e = event(c.status, c.number, c.value);
        // The converted value is returned as well as written into the matching modulators, and
        // both results are checked.
        EXPECT_FLOAT_EQ(engine->DoExtModulationUsingModLookupTable(0, &e), c.expected) << c.status;
        EXPECT_FLOAT_EQ(c.mod->value, c.expected) << c.status;
    }
    EXPECT_FLOAT_EQ(cc8->value, -5.0f); // another controller number

    // Polyphonic pressure and program change are no sources here, so they give 0 whatever their
    // data bytes say.
    BControllerEvent poly = event(160, 60, 100);
    BControllerEvent change = event(0xC0, 3, 0);
    EXPECT_EQ(engine->DoExtModulationUsingModLookupTable(0, &poly), 0.0f);
    EXPECT_EQ(engine->DoExtModulationUsingModLookupTable(0, &change), 0.0f);
    BControllerEvent cc = event(176, 8, 127);
    // The value 127 would convert to 1, so the result 0 shows that the call stopped when it found
    // no instrument at that index.
    EXPECT_EQ(engine->DoExtModulationUsingModLookupTable(4000, &cc), 0.0f); // no instrument
    EXPECT_FLOAT_EQ(cc8->value, -5.0f);
}

TEST_F(ExtModulationTest, OnlyGroupsThatAcceptTheChannelOrAreTargeted)
{
    BContMod* first = addMod(0, BExternalModSource::midiController, 1);
    BContMod* second = addMod(1, BExternalModSource::midiController, 1);
    group->midiChannel = 3; // channel index 2

    // Both entries of the group are refused: the second one does not inherit a pass.
    BControllerEvent other = event(176, 1, 127, 0);
    engine->DoExtModulationUsingModLookupTable(0, &other);
    EXPECT_FLOAT_EQ(first->value, -5.0f);
    EXPECT_FLOAT_EQ(second->value, -5.0f);

    // Setting 3 stands for channel index 2, so this event passes the group's channel test and
    // reaches both modulators.
    BControllerEvent own = event(176, 1, 127, 2);
    engine->DoExtModulationUsingModLookupTable(0, &own);
    EXPECT_FLOAT_EQ(first->value, 1.0f);
    EXPECT_FLOAT_EQ(second->value, 1.0f);

    // Channel 9 does not match the group, but an event that names the group skips the channel
    // test. Its value 0 replaces the 1 written before.
    BControllerEvent targeted = event(176, 1, 0, 9);
    targeted.group = 0;
    engine->DoExtModulationUsingModLookupTable(0, &targeted);
    EXPECT_FLOAT_EQ(first->value, 0.0f);

    // A group that takes the slot's channel.
    group->midiChannel = -1;
    // With -1 the group follows its slot, and the slot's setting 5 stands for channel index 4.
    bank->midiChannels[0] = 5;
    BControllerEvent slotChannel = event(176, 1, 127, 4);
    engine->DoExtModulationUsingModLookupTable(0, &slotChannel);
    EXPECT_FLOAT_EQ(first->value, 1.0f);

    // Just the second modulator is bypassed: it keeps the 1 from the previous event while the
    // first one follows to 0.
    group->extMods.Get(1)->bypass = true;
    BControllerEvent bypassed = event(176, 1, 0, 4);
    engine->DoExtModulationUsingModLookupTable(0, &bypassed);
    EXPECT_FLOAT_EQ(first->value, 0.0f);
    EXPECT_FLOAT_EQ(second->value, 1.0f);
}

// ---- voice set-up -----------------------------------------------------------------------------

class VoiceSetupTest : public EngineServicesTest {
protected:
    void SetUpInstrument() override
    {
        EngineServicesTest::SetUpInstrument();
        ASSERT_TRUE(ensureGroup(program));
        group = program->GetGroup(0);
        zoneIdx = program->AddZone(0, nullptr);
        ASSERT_GE(zoneIdx, 0);
        zone = program->GetZone(zoneIdx);
        sample = std::make_unique<BSample>(BFileName());
        // A voice starts only on audio that is there (or on the preload of a streamed sample).
        const std::vector<float> frames(64, 0.0f);
        // The length of 64 frames also sets the limits that the test of start and end points
        // relies on.
        ASSERT_TRUE(sample->SetAudioF32(frames.data(), 64, 1, 44100));
        zone->SetSampleRef(sample.get());
        // Note 60 then plays at the original pitch, and other notes are measured from it.
        zone->rootKey = 60;
        // The option is static, so it is saved here and written back in the teardown.
        m_savedOffline = BOptions::interpQualityOffline;
    }
    void TearDownInstrument() override
    {
        BOptions::interpQualityOffline = m_savedOffline;
        engine->offlineProcessing = false;
        // The zone keeps a pointer to a sample owned by this fixture, so it lets go before the
        // sample is destroyed.
        zone->SetSampleRef(nullptr);
        EngineServicesTest::TearDownInstrument();
    }
    BGroup* group = nullptr;
    BZone* zone = nullptr;
    int zoneIdx = -1;
    std::unique_ptr<BSample> sample;

private:
    int m_savedOffline = 0;
};

TEST_F(VoiceSetupTest, InterpolationKernelsFromQualityAndOfflineOption)
{
    // The kernels are static objects, and a voice is checked by which of their addresses it holds.
    const BWindowedSinc* ultraUp = &BWindowedSinc::wSincUltraUp;
    const BWindowedSinc* ultraDown = &BWindowedSinc::wSincUltraDown;
    const BWindowedSinc* highUp = &BWindowedSinc::wSincHighUp;
    const BWindowedSinc* highDown = &BWindowedSinc::wSincHighDown;
    struct Case {
        int groupQuality;
        bool offline;
        int offlineQuality;
        const BWindowedSinc* up;
        const BWindowedSinc* down;
    };
    // Online the group decides: 1 gives the high kernels, 2 the ultra ones, and 0 or the unknown
    // value 5 none. Offline the option takes over with the same meaning, except that 3 leaves the
    // choice to the group, as the last two rows show.
    const Case cases[] = {
        {0, false, 2, nullptr, nullptr}, {1, false, 2, highUp, highDown},  {2, false, 0, ultraUp, ultraDown},
        {5, false, 0, nullptr, nullptr}, {0, true, 2, ultraUp, ultraDown}, {2, true, 1, highUp, highDown},
        {2, true, 0, nullptr, nullptr},  {1, true, 3, highUp, highDown},   {2, true, 3, ultraUp, ultraDown},
    };
    for (const Case& c : cases) {
        group->interpolationQuality = c.groupQuality;
        engine->offlineProcessing = c.offline;
        BOptions::interpQualityOffline = c.offlineQuality;
        BVoice voice;
        voice.note = 60;
        voice.interpUp = voice.interpDown = &BWindowedSinc::wSincHighUp; // stale values are replaced
        ASSERT_TRUE(engine->SetVoiceParameters(&voice, zoneIdx, 0));
        EXPECT_EQ(voice.interpUp, c.up) << c.groupQuality << " " << c.offline << " " << c.offlineQuality;
        EXPECT_EQ(voice.interpDown, c.down) << c.groupQuality << " " << c.offline << " " << c.offlineQuality;
    }
}

TEST_F(VoiceSetupTest, BindsTheZoneAndTracksTheKey)
{
    BVoice voice;
    voice.note = 72;
    ASSERT_TRUE(engine->SetVoiceParameters(&voice, zoneIdx, 0));
    EXPECT_EQ(voice.zone, zone);
    EXPECT_EQ(voice.group, group);
    EXPECT_EQ(voice.sample, sample.get());
    EXPECT_EQ(voice.programIdx, 0);
    // Note 72 is 12 semitones above the root key 60, and 2^(12/12) = 2.
    EXPECT_FLOAT_EQ(voice.pitchFactor, 2.0f);

    group->keyTracking = false;
    ASSERT_TRUE(engine->SetVoiceParameters(&voice, zoneIdx, 0));
    // Without key tracking the distance to the root key no longer matters, so the factor is 1 for
    // the same note.
    EXPECT_FLOAT_EQ(voice.pitchFactor, 1.0f);

    // Each of these calls lacks something a voice needs: a valid zone index, an instrument (slot 2
    // is empty), the voice itself, and finally a sample in the zone.
    EXPECT_FALSE(engine->SetVoiceParameters(&voice, zoneIdx + 1, 0));
    EXPECT_FALSE(engine->SetVoiceParameters(&voice, zoneIdx, 2 * 128));
    EXPECT_FALSE(engine->SetVoiceParameters(nullptr, zoneIdx, 0));
    zone->SetSampleRef(nullptr);
    EXPECT_FALSE(engine->SetVoiceParameters(&voice, zoneIdx, 0));
}

TEST_F(VoiceSetupTest, SampleAvailabilityDecidesWhetherTheVoiceMayStart)
{
    // The "BGLoading" thread would take the request; held off, the stack stays as the voice left it.
    struct LoaderHeldOff {
        // Stopping in the constructor and starting in the destructor brings the loader back
        // however the test is left.
        LoaderHeldOff() { BBackgroundLoader::stop(); }
        ~LoaderHeldOff() { BBackgroundLoader::init(); }
    } heldOff;
    const bool savedBackground = BOptions::loadSamplesInBackground;
    // Declared after the loader guard, this sample is destroyed before the loader starts again.
    BSample unloaded{BFileName()};
    struct Case {
        const char* name;
        bool reloadPending;
        bool background;
        bool purged;
        BSample* sample;
        bool streamedWithPreload;
        bool autoLoad;
        int mode;
        bool starts;
    };
    // A pending reload stops the voice unless background loading is on and the group is not
    // purged. A sample without audio stops it in either form, with or without a preload block.
    const Case cases[] = {
        {"loaded", false, false, false, sample.get(), false, true, 0, true},
        {"reload pending, background loading off", true, false, false, sample.get(), false, true, 0, false},
        {"reload pending, background loading on", true, true, false, sample.get(), false, true, 0, true},
        {"reload pending in a purged group", true, true, true, sample.get(), false, true, 0, false},
        {"not loaded", false, false, false, &unloaded, false, true, 0, false},
        // Its preload is published with the rest of its audio: until then the loader writes it.
        {"not loaded, streamed with a preload", false, false, false, &unloaded, true, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A voice that starts clears this flag, so it is set anew for each case.
        zone->reloadPending = c.reloadPending;
        BOptions::loadSamplesInBackground = c.background;
        group->purged = c.purged;
        unloaded.dfdSetting = c.streamedWithPreload ? 1 : 0;
        unloaded.numPreloadBlocks = c.streamedWithPreload ? 1 : 0;
        program->autoLoadMode = c.autoLoad;
        group->srcMode.mode = c.mode;
        zone->SetSampleRef(c.sample);
        BVoice voice;
        voice.note = 60;
        EXPECT_EQ(engine->SetVoiceParameters(&voice, zoneIdx, 0), c.starts);
        if (c.reloadPending && c.starts) {
            EXPECT_FALSE(zone->reloadPending);
        }
    }
    // The loader is asked once for the sample, however many voices wanted it.
    EXPECT_EQ(BBackgroundLoader::PopSampleRequest(), &unloaded);
    // Two cases asked for the unloaded sample and only one request was queued. The two pops also
    // leave the stack empty, so no pointer to this local sample is waiting when the loader starts
    // again.
    EXPECT_EQ(BBackgroundLoader::PopSampleRequest(), nullptr);
    // The play count went up for all six attempts, including those where the voice was refused.
    EXPECT_EQ(zone->playCount, std::size(cases));
    // The sample in the last case is local to this test, so the zone must not keep pointing at it.
    zone->SetSampleRef(nullptr);
    group->srcMode.mode = 0;
    program->autoLoadMode = true;
    BOptions::loadSamplesInBackground = savedBackground;
}

TEST_F(VoiceSetupTest, StartAndEndPointsStayInsideTheSampleAndReverseStartsAtTheEnd)
{
    struct Case {
        int start, end;
        bool reverse;
        int mode;
        int voiceStart, voiceEnd, direction;
        double position;
    };
    // The sample has 64 frames, and the start is held between 0 and 60: 2000 becomes 60 and -3
    // becomes 0. The end is an offset of zero or less, held at -60, so -100 becomes -60 and 7
    // becomes 0. With reverse the direction is -1 and the position is the end offset without its
    // sign, 5 for -5. Mode 5 ignores reverse, while modes 0 and 9 follow it.
    const Case cases[] = {
        {10, -5, false, 0, 10, -5, 1, 10.0},   {2000, -100, false, 0, 60, -60, 1, 60.0},
        {-3, 7, false, 0, 0, 0, 1, 0.0},       {10, -5, true, 0, 10, -5, -1, 5.0},
        {10, -5, true, 5, 10, -5, 1, 10.0},    {10, -5, true, 9, 10, -5, -1, 5.0},
    };
    for (const Case& c : cases) {
        zone->sampleStart = c.start;
        zone->sampleEnd = c.end;
        group->reverse = c.reverse;
        group->srcMode.mode = c.mode;
        BVoice voice;
        voice.note = 60;
        ASSERT_TRUE(engine->SetVoiceParameters(&voice, zoneIdx, 0));
        EXPECT_EQ(voice.startPoint, c.voiceStart) << c.start << " " << c.end << " " << c.mode;
        EXPECT_EQ(voice.endPoint, c.voiceEnd) << c.start << " " << c.end << " " << c.mode;
        EXPECT_EQ(voice.playDirection, c.direction) << c.mode;
        EXPECT_DOUBLE_EQ(voice.playbackPosition.AsDouble(), c.position) << c.mode;
    }
    group->srcMode.mode = 0;
}

// ---- side-chain effect classes ----------------------------------------------------------------

TEST(SideChainEffectClasses, FactoryBuildsTheClassOfEachTypeAndVariant)
{
    // This test runs without the engine fixture, so it has to see to the global memory pool itself
    // before an effect is created.
    tessora::test::EnsureGlobalPool();
    // All effects below are built in this one container, so a pointer taken from it is used only
    // until the next Create.
    BSoundObjContainer c;

    ASSERT_NE(BEffectFactory::Create(28, 0, c), nullptr);
    auto* comp = dynamic_cast<BEffectTRVGBusComp*>(c.object);
    ASSERT_NE(comp, nullptr);
    // The cast to the side-chain class must fail, which shows that the plain class was built.
    EXPECT_EQ(dynamic_cast<BEffectTRVGBusCompSC*>(c.object), nullptr);
    EXPECT_TRUE(comp->IsCoreReady());
    EXPECT_FLOAT_EQ(comp->getParameter(BEffectTRVGBusComp::kGainReduction), 0.0f) << "nothing reduced yet";
    EXPECT_FALSE(comp->GetHasSignal());
    EXPECT_FALSE(comp->CanHaveExternalKey());
    EXPECT_EQ(comp->classId, BEffectBase::MakeClassId(28, 0));
    // The recorded size is that of the concrete class, not of a base class.
    EXPECT_EQ(c.objectSize, sizeof(BEffectTRVGBusComp));

    ASSERT_NE(BEffectFactory::Create(34, 0, c), nullptr);
    auto* boost = dynamic_cast<BEffectBoostane*>(c.object);
    ASSERT_NE(boost, nullptr);
    EXPECT_TRUE(boost->IsCoreReady());
    EXPECT_FLOAT_EQ(boost->GetCore().parameter(BEffectBoostane::kCentredParameter).m_fValue, 0.5f);

    ASSERT_NE(BEffectFactory::Create(33, 0, c), nullptr);
    ASSERT_NE(dynamic_cast<BEffectHilbertLimiter*>(c.object), nullptr);

    struct Case {
        int type;
        // A cast needs its type at compile time, so each row brings its own check as a function
        // without captures.
        bool (*isVariant)(BSoundObj*);
    };
    const Case variants[] = {
        {28, [](BSoundObj* o) { return dynamic_cast<BEffectTRVGBusCompSC*>(o) != nullptr; }},
        {33, [](BSoundObj* o) { return dynamic_cast<BEffectHilbertLimiterSC*>(o) != nullptr; }},
        {34, [](BSoundObj* o) { return dynamic_cast<BEffectBoostaneSC*>(o) != nullptr; }},
    };
    for (const Case& v : variants) {
        // The last argument asks for the side-chain variant of the same type number.
        BEffectBase* e = BEffectFactory::Create(v.type, 0, c, true);
        ASSERT_NE(e, nullptr) << v.type;
        EXPECT_TRUE(v.isVariant(c.object)) << v.type;
        EXPECT_TRUE(e->CanHaveExternalKey()) << v.type;
        // Being able to take an external key and having one are separate states; a new effect has
        // none yet.
        EXPECT_FALSE(e->HasExternalKey()) << v.type;
        // The variant reports the same type number as the plain effect, so the type alone does not
        // tell the two apart.
        EXPECT_EQ(e->GetEffectType(), v.type);
    }
}

TEST_F(EngineServicesTest, TemplateUpdatesBuildTheDynamicsClasses)
{
    ASSERT_TRUE(ensureGroup(program));
    BGroup* group = program->GetGroup(0);
    BParFX* block = group->effects.Create(0);
    ASSERT_NE(block, nullptr);
    block->effectType = 28;
    // Setting the type changes just the parameters; the effect object is built by this update.
    group->UpdateTemplates(true, false, false, true);
    EXPECT_NE(dynamic_cast<BEffectTRVGBusComp*>(group->fxTemplates[0].object), nullptr);
    // A group slot gets the plain class, whereas the insert bus below gets the side-chain class.
    EXPECT_EQ(dynamic_cast<BEffectTRVGBusCompSC*>(group->fxTemplates[0].object), nullptr);

    BInsertBus* bus = program->GetInsertBus(0);
    ASSERT_NE(bus, nullptr);
    // The result is the position the effect was put in, here the first one.
    ASSERT_EQ(bus->InsertFX(0, 33, 0), 0);
    bus->UpdateTemplatesFX(true, false, false, 0, false);
    EXPECT_NE(dynamic_cast<BEffectHilbertLimiterSC*>(bus->GetTemplateEffect(0)), nullptr);
}

} // namespace
