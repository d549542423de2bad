#include "Engine/EngineCore/BEngine.h"

#include "Engine/EngineCore/BEvent.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../AudioSide.h"
#include "../MultiTestPool.h"

namespace {

class BEventTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
};

TEST_F(BEventTest, TheEngineCreatesEveryQueueWithItsCapacity)
{
    BEngine engine;
    struct Row {
        const char* queue;
        int capacity;
        int expected;
    };
    const Row rows[] = {
        {"waitEvents", engine.waitEvents.capacity, 4096},
        {"noteEvents", engine.noteEvents.capacity, 8192},
        {"releaseEvents", engine.releaseEvents.capacity, 8192},
        {"controllerEvents", engine.controllerEvents.capacity, 4096},
        {"uiControlEvents", engine.uiControlEvents.capacity, 256},
        {"uiUpdateEvents", engine.uiUpdateEvents.capacity, 256},
        {"midiInEvents", engine.midiInEvents.capacity, 4096},
        {"pgsChangedEvents", engine.pgsChangedEvents.capacity, 256},
        {"listenerEvents", engine.listenerEvents.capacity, 1024},
        {"asyncOutEvents", engine.asyncOutEvents.capacity, 8192},
        {"audioInitEvents", engine.audioInitEvents.capacity, 8192},
        {"sortedEvents", engine.sortedEvents.capacity, 4096},
        {"voices", engine.voices.capacity, 16},
        {"ccDeliveryRequests[0]", engine.ccDeliveryRequests[0].capacity, 64},
        {"ccDeliveryRequests[127]", engine.ccDeliveryRequests[127].capacity, 64},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.capacity, row.expected) << row.queue;
    }
    EXPECT_EQ(engine.eventIdCounter, 0);
}

TEST_F(BEventTest, FreeRecordsCarryTheirInitialValues)
{
    BEngine engine;
    const BNoteEvent& note = *engine.noteEvents.At(8191);
    EXPECT_EQ(note.time, 0);
    EXPECT_EQ(note.channel, -1);
    EXPECT_EQ(note.group, -1);
    EXPECT_EQ(note.program, -1);
    EXPECT_EQ(note.scriptSlot, -1);
    EXPECT_EQ(note.source, -1);
    EXPECT_EQ(note.ignoreMark, -1);
    EXPECT_FALSE(note.isNew);
    EXPECT_EQ(note.note, -1);
    EXPECT_TRUE(note.disallowedGroups.none());
    EXPECT_EQ(note.voiceFlag, 1);

    const BWaitEvent& wait = *engine.waitEvents.At(0);
    EXPECT_DOUBLE_EQ(wait.beats, -1.0);
    EXPECT_TRUE(wait.resume);
    EXPECT_EQ(wait.jobId, -1);
    EXPECT_EQ(wait.callbackKind, -1);

    const BControllerEvent& cc = *engine.controllerEvents.At(0);
    EXPECT_EQ(cc.status, -1);
    EXPECT_EQ(cc.number, -1);
    EXPECT_EQ(cc.value, -1);
    const BMIDIInEvent& midi = *engine.midiInEvents.At(0);
    EXPECT_EQ(midi.targetProgram, -1);
    EXPECT_EQ(midi.customPars[3], 0);
    const BUIControlEvent& ui = *engine.uiControlEvents.At(0);
    EXPECT_EQ(ui.controlRef, 0u);
    EXPECT_FALSE(ui.flag);
}

TEST_F(BEventTest, CreationOperationsResetAReusedRecord)
{
    BEngine engine;
    // Leave slot 0 of each queue dirty, then create on it again.
    BNoteEvent* note = engine.InsertNoteEvent();
    ASSERT_EQ(note, engine.noteEvents.At(0));
    note->channel = 5;
    note->eventId = 99;
    note->toMidiOut = true;
    note->flags = 0xFF;
    note->note = 60;
    note->volume = 0.5f;
    note->customPars[15] = 3;
    note->firstVoice = reinterpret_cast<BVoice*>(note);
    note->disallowedGroups.set(7);
    engine.noteEvents.Remove(note);

    BWaitEvent* wait = engine.InsertWaitEvent();
    wait->beats = 2.0;
    wait->resume = false;
    wait->jobId = 4;
    wait->isNew = false;
    engine.waitEvents.Remove(wait);

    BReleaseEvent* release = engine.InsertReleaseEvent();
    release->channel = 3;
    release->group = 2;
    release->toMidiOut = true;
    release->note = 60;
    release->scriptFlag = true;
    release->noteEvent = note;
    engine.releaseEvents.Remove(release);

    audioSide([&] {
        note = engine.InsertNoteEvent();
        wait = engine.InsertWaitEvent();
        release = engine.InsertReleaseEvent();
    });
    ASSERT_EQ(note, engine.noteEvents.At(0));
    EXPECT_TRUE(note->isNew);
    EXPECT_FALSE(note->toMidiOut);
    EXPECT_EQ(note->channel, -1);
    EXPECT_EQ(note->eventId, 0);
    EXPECT_EQ(note->flags, 0xC0); // only the six status bits are cleared
    EXPECT_EQ(note->note, -1);
    EXPECT_FLOAT_EQ(note->volume, 1.0f);
    EXPECT_EQ(note->customPars[15], 0);
    EXPECT_EQ(note->firstVoice, nullptr);
    EXPECT_TRUE(note->disallowedGroups.test(7)); // the mask is the creator's

    ASSERT_EQ(wait, engine.waitEvents.At(0));
    EXPECT_DOUBLE_EQ(wait->beats, -1.0);
    EXPECT_TRUE(wait->resume);
    EXPECT_EQ(wait->jobId, -1);
    EXPECT_TRUE(wait->isNew);

    ASSERT_EQ(release, engine.releaseEvents.At(0));
    EXPECT_EQ(release->channel, -1);
    EXPECT_EQ(release->group, -1);
    EXPECT_FALSE(release->toMidiOut);
    EXPECT_TRUE(release->isNew);
    // A release from outside must not inherit a script's no-callback flag or another note.
    EXPECT_FALSE(release->scriptFlag);
    EXPECT_EQ(release->note, -1);
    EXPECT_EQ(release->noteEvent, nullptr);
}

TEST_F(BEventTest, AFullQueueAnswersNullToItsCreator)
{
    BEngine engine;
    struct Row {
        const char* queue;
        std::function<bool()> create;
        std::function<int()> count;
        int capacity;
    };
    const Row rows[] = {
        {"wait", [&] { return engine.InsertWaitEvent() != nullptr; }, [&] { return engine.waitEvents.count; }, 4096},
        {"note", [&] { return engine.InsertNoteEvent() != nullptr; }, [&] { return engine.noteEvents.count; }, 8192},
        {"release", [&] { return engine.InsertReleaseEvent() != nullptr; }, [&] { return engine.releaseEvents.count; },
         8192},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.queue);
        int created = 0;
        bool refused = false;
        audioSide([&] {
            while (created <= row.capacity && row.create())
                ++created;
            refused = !row.create();
        });
        EXPECT_EQ(created, row.capacity);
        EXPECT_TRUE(refused);
        EXPECT_EQ(row.count(), row.capacity);
    }
}

TEST_F(BEventTest, EventIdsArePositiveAndRestartAtOneAfterTheWrap)
{
    BEngine engine;
    EXPECT_EQ(engine.NextEventId(), 1);
    EXPECT_EQ(engine.NextEventId(), 2);
    engine.eventIdCounter = INT_MAX - 1;
    EXPECT_EQ(engine.NextEventId(), INT_MAX);
    EXPECT_EQ(engine.NextEventId(), 1);
    EXPECT_EQ(engine.eventIdCounter, 1);
}

// Places e into the sorted queue before the first entry due later, or due at the same time with
// a larger script-slot key, as the timed-event merge does.
void mergeInto(BEngine& engine, BEvent* e)
{
    using Sorted = BDoubleChainedArray<BEngine::SortedEvent>;
    BEngine::SortedEvent* before = engine.sortedEvents.head;
    for (; before != nullptr; before = Sorted::Next(before)) {
        const auto* queued = static_cast<const BEvent*>(before->event);
        if (queued->time > e->time || (queued->time == e->time && queued->scriptSlot > e->scriptSlot))
            break;
    }
    BEngine::SortedEvent* entry = engine.sortedEvents.Insert(before);
    ASSERT_NE(entry, nullptr);
    entry->event = e;
    entry->type = BEvent::kNote;
    e->isNew = false;
}

TEST_F(BEventTest, InsertingBeforeTheFirstLaterEntryKeepsTheQueueInTimeOrder)
{
    BEngine engine;
    struct Arrival {
        std::int32_t time;
        std::int32_t scriptSlot;
        std::int32_t id;
    };
    // Out of order in time and key; ids 3/5 and 4/6 tie on time and key and must keep arrival order.
    const Arrival arrivals[] = {{512, -1, 1}, {0, 2, 2}, {256, 0, 3}, {256, -1, 4}, {256, 0, 5}, {256, -1, 6},
                                {0, -1, 7},   {1024, 1, 8}};
    audioSide([&] {
        for (const Arrival& a : arrivals) {
            BNoteEvent* e = engine.InsertNoteEvent();
            e->time = a.time;
            e->scriptSlot = a.scriptSlot;
            e->eventId = a.id;
            mergeInto(engine, e);
        }
    });
    std::vector<std::int32_t> ids;
    using Sorted = BDoubleChainedArray<BEngine::SortedEvent>;
    for (BEngine::SortedEvent* s = engine.sortedEvents.head; s != nullptr; s = Sorted::Next(s))
        ids.push_back(static_cast<BEvent*>(s->event)->eventId);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{7, 2, 4, 6, 3, 5, 1, 8}));
}

} // namespace
