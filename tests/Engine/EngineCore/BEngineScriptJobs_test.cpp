// Script jobs on the engine side: the completion records a job takes, the question whether a job
// is still pending, and the report of its outcome, which makes the waits for the job due and hands
// the status to the script's async_complete callback. Event runs execute under the real-time guard.

#include "../AudioSide.h"
#include "../EngineTestFixture.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

namespace {

using tessora::test::OneInstrumentEngineTest;

constexpr int kScriptSlot = 2;

// A status of -1 marks a callback other than async_complete; the reports in these tests carry 0 or
// 1.
struct Call {
    int callback = 0;
    void* event = nullptr;
    int status = -1;
};

// The fixed array lets the handler log under the real-time guard without allocating. `count` runs
// on past 32 while further calls are not stored, so a test that reads `calls` must expect no more
// than 32.
struct CallLog {
    std::array<Call, 32> calls{};
    int count = 0;
    static void Handle(void* context, BScriptParser&, int callback, void* event)
    {
        auto& log = *static_cast<CallLog*>(context);
        // The type behind `event` depends on the callback, so the cast is valid for async_complete
        // alone.
        const int status =
            callback == BScriptParser::kOnAsyncComplete ? static_cast<BAsyncOutEvent*>(event)->result : -1;
        if (log.count < static_cast<int>(log.calls.size()))
            log.calls[static_cast<std::size_t>(log.count)] = {callback, event, status};
        ++log.count;
    }
};

class ScriptJobsTest : public OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        auto* parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, kScriptSlot);
        parser->SetCallbackHandler(&CallLog::Handle, &log);
        program->SetScriptParser(kScriptSlot, parser);
    }
    void Run(int frames = 64)
    {
        audioSide([&] {
            engine->RunEvents(frames);
            return 0;
        });
    }
    // Puts a wait straight into the engine's queue, as if the script in the slot had paused for
    // the job. The time is the largest 32-bit value, and a jobId of -1 makes a plain timed wait.
    BWaitEvent* WaitFor(int jobId)
    {
        BWaitEvent* wait = engine->InsertWaitEvent();
        EXPECT_NE(wait, nullptr);
        wait->program = 0;
        wait->scriptSlot = kScriptSlot;
        wait->jobId = jobId;
        wait->time = 2147483647;
        return wait;
    }
    CallLog log;
};

TEST_F(ScriptJobsTest, ACompletionRecordIsTakenForARealJobWhileThePoolHasRoom)
{
    EXPECT_FALSE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, -1));
    EXPECT_EQ(engine->asyncOutEvents.Count(), 0);

    // Read just before the call, so the record must have drawn exactly the next event id.
    const std::int32_t lastId = engine->eventIdCounter;
    ASSERT_TRUE(audioSide([&] { return engine->IO_CreateScriptAsyncOutEvent(5, 0, kScriptSlot, 17); }));
    const BAsyncOutEvent* record = engine->asyncOutEvents.First();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->awaiting);
    EXPECT_EQ(record->asyncId, 17);
    EXPECT_EQ(record->eventId, lastId + 1);
    EXPECT_EQ(record->channel, 5);
    EXPECT_EQ(record->program, 0);
    EXPECT_EQ(record->scriptSlot, kScriptSlot);

    // Ends only when the pool refuses. The record of job 17 still holds its place, and many
    // records may share one job id.
    while (engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 18)) {
    }
    EXPECT_EQ(engine->asyncOutEvents.Count(), EngineConfig::kAsyncOutEventCapacity);
    EXPECT_FALSE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 19)) << "a full pool";
}

TEST_F(ScriptJobsTest, AJobIsActiveUntilItsOutcomeArrives)
{
    EXPECT_FALSE(engine->isAsyncIdActive(-1));
    EXPECT_FALSE(engine->isAsyncIdActive(3));
    ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 3));
    EXPECT_TRUE(engine->isAsyncIdActive(3));
    EXPECT_FALSE(engine->isAsyncIdActive(4));
    engine->IO_CallScriptAsyncOut(3, 1);
    EXPECT_TRUE(engine->isAsyncIdActive(3)) << "the report reaches the queues with the next event run";
    Run();
    EXPECT_FALSE(engine->isAsyncIdActive(3));
}

TEST_F(ScriptJobsTest, TheOutcomeReleasesTheWaitsAndTheFirstRecordOfTheJob)
{
    ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 8));
    ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 8));
    BWaitEvent* first = WaitFor(8);
    BWaitEvent* second = WaitFor(8);
    BWaitEvent* other = WaitFor(9);
    // A wait for a job does not end by itself: counted down it would end after 2^31/1024 frames.
    for (int block = 0; block < 2200; ++block)
        Run(1024);
    // 2200 * 1024 = 2252800 frames have passed, more than the 2097152 after which a counted-down
    // wait would have ended.
    EXPECT_EQ(log.count, 0);
    EXPECT_EQ(other->time, 2147483647);

    engine->IO_CallScriptAsyncOut(8, 1);
    Run();
    int resumed = 0;
    int completed = 0;
    for (int i = 0; i < log.count; ++i) {
        const Call& call = log.calls[static_cast<std::size_t>(i)];
        if (call.callback == BScriptParser::kResumeAfterWait) {
            ++resumed;
            // Both waits have left the queue by now, so their pointers are compared and not
            // followed.
            EXPECT_TRUE(call.event == first || call.event == second);
        } else if (call.callback == BScriptParser::kOnAsyncComplete) {
            ++completed;
            EXPECT_EQ(call.status, 1);
        }
    }
    EXPECT_EQ(resumed, 2);
    EXPECT_EQ(completed, 1) << "only the first record of the job";
    EXPECT_EQ(engine->waitEvents.Count(), 1) << "the wait for job 9 stays";
    EXPECT_TRUE(engine->isAsyncIdActive(8)) << "the second record still awaits";
}

TEST_F(ScriptJobsTest, OutcomesReportedFromAnotherThreadAllArrive)
{
    // All records exist before the thread starts, so no report can arrive ahead of its record.
    constexpr int kJobs = 200;
    for (int id = 0; id < kJobs; ++id)
        ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 1000 + id));
    std::thread reporter([this] {
        for (int id = 0; id < kJobs; ++id)
            engine->IO_CallScriptAsyncOut(1000 + id, id % 2);
    });
    int completed = 0;
    // The block limit keeps a lost report from hanging the test. Only `count` is used, as one
    // block may deliver more than 32 outcomes; with no waits queued, each call is a completion.
    for (int block = 0; block < 100000 && completed < kJobs; ++block) {
        log.count = 0;
        Run(16);
        completed += log.count;
    }
    // Once the thread is done, one more run collects late reports, and would also push the sum
    // past 200 if an outcome were delivered twice.
    reporter.join();
    log.count = 0;
    Run(16);
    completed += log.count;
    EXPECT_EQ(completed, kJobs);
    EXPECT_EQ(engine->scriptJobOutcomesDropped.load(), 0u);
}

TEST_F(ScriptJobsTest, AReportForNoJobChangesNothing)
{
    BWaitEvent* plain = WaitFor(-1);
    // Wait times count 1/1024 of a frame, so this is 5000 frames.
    plain->time = 5000 * 1024;
    // The plain wait carries jobId -1 too, so matching the bare number would end it early. It must
    // merely lose the 64 frames of the run, leaving 4936.
    engine->IO_CallScriptAsyncOut(-1, 1);
    Run(64);
    EXPECT_EQ(log.count, 0);
    EXPECT_EQ(plain->time, (5000 - 64) * 1024);
}

} // namespace
