#include "Engine/Script/ScriptSyncFromRT.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/TSPAsyncStatement.h"
#include "../AudioSide.h"
#include "../MultiTestPool.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// `key` goes into the group operand, one of the fields a debounced statement is keyed by.
TSPAsyncStatement statement(std::int32_t tag, std::int32_t key = 0, int value = 0)
{
    TSPAsyncStatement s;
    s.tag = static_cast<BParTag>(tag);
    s.b = key;
    s.value = BParVal(value);
    return s;
}

// The buffer's clock in the tests that drain by hand: it moves only when a test steps it.
ScriptSyncFromRT::TimePoint g_now{};
ScriptSyncFromRT::TimePoint fakeNow()
{
    return g_now;
}

// An engine whose executor records what runs, and a statement buffer whose timer ticks on a queue
// that only this test thread serves; tests that call drain() directly never pump it.
class ScriptSyncFromRTTest : public ::testing::Test {
protected:
    ScriptSyncFromRTTest()
    {
        tessora::test::EnsureGlobalPool();
        queue.markCurrentThreadAsMain();
        engine = std::make_unique<BEngine>();
        engine->setAsyncTspStatementHandler([this](const TSPAsyncStatement& s) {
            ran.push_back(s);
            keptWhileRunning.push_back(sync->bufferedCount());
        });
        sync = std::make_unique<ScriptSyncFromRT>(*engine, queue);
        // Away from the clock's zero, which stands for a statement without a stamp.
        g_now = ScriptSyncFromRT::TimePoint{} + 1h;
        sync->setTimeSource(&fakeNow);
    }
    // A drain, then one after the debounce delay has passed.
    void drainLater()
    {
        sync->drain();
        g_now += ScriptSyncFromRT::kBufferedDelay;
        sync->drain();
    }
    ~ScriptSyncFromRTTest() override
    {
        sync.reset();
        engine.reset();
    }

    std::vector<std::int32_t> ranKinds() const
    {
        std::vector<std::int32_t> kinds;
        for (const auto& s : ran)
            kinds.push_back(s.tag);
        return kinds;
    }

    platform::MainQueue queue;
    std::unique_ptr<BEngine> engine;
    std::unique_ptr<ScriptSyncFromRT> sync;
    std::vector<TSPAsyncStatement> ran;
    std::vector<std::size_t> keptWhileRunning;
};

TEST_F(ScriptSyncFromRTTest, ABlockHoldsTheDrainBackAndNests)
{
    ASSERT_TRUE(sync->sendMessageFromRT(statement(401)));
    ASSERT_TRUE(sync->sendMessageFromRT(statement(402, 1)));
    {
        ScriptSyncFromRT::ScopedScriptSyncBlock outer(*sync);
        {
            ScriptSyncFromRT::ScopedScriptSyncBlock inner(*sync);
            EXPECT_EQ(sync->blockCount(), 2);
        }
        EXPECT_EQ(sync->blockCount(), 1);
        sync->drain();
        EXPECT_EQ(sync->pendingCount(), 2u) << "the ring is left untouched";
        EXPECT_EQ(sync->bufferedCount(), 0u);
        EXPECT_TRUE(ran.empty());
    }
    EXPECT_EQ(sync->blockCount(), 0);
    sync->drain();
    EXPECT_EQ(sync->pendingCount(), 0u);
    EXPECT_EQ(ranKinds(), (std::vector<std::int32_t>{401}));
    drainLater();
    EXPECT_EQ(ranKinds(), (std::vector<std::int32_t>{401, 402}));
}

TEST_F(ScriptSyncFromRTTest, UserInterfaceKindsRunWhenAbout200MsOld)
{
    sync->sendMessageFromRT(statement(401));
    sync->sendMessageFromRT(statement(402, 5));
    sync->sendMessageFromRT(statement(409));
    sync->drain();
    EXPECT_EQ(ranKinds(), (std::vector<std::int32_t>{401, 409}));
    EXPECT_EQ(keptWhileRunning[1], 1u) << "409 ran while 402 was kept";
    // Drains of the 40 ms timer keep it until it is 200 ms old.
    for (int tick = 1; tick < 5; ++tick) {
        g_now += ScriptSyncFromRT::kDrainInterval;
        sync->drain();
        EXPECT_EQ(ran.size(), 2u) << "tick " << tick;
    }
    g_now += ScriptSyncFromRT::kDrainInterval;
    sync->drain();
    EXPECT_EQ(ranKinds(), (std::vector<std::int32_t>{401, 409, 402}));
    EXPECT_EQ(sync->bufferedCount(), 0u);
}

TEST_F(ScriptSyncFromRTTest, TheAgeCountsFromTheSendNotFromTheDrain)
{
    // Used to count from the drain that took it out of the ring: up to 40 ms late.
    sync->sendMessageFromRT(statement(404, 3));
    g_now += ScriptSyncFromRT::kDrainInterval;
    sync->drain();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(sync->bufferedCount(), 1u);
    g_now += ScriptSyncFromRT::kBufferedDelay - ScriptSyncFromRT::kDrainInterval - 1ms;
    sync->drain();
    EXPECT_TRUE(ran.empty()) << "199 ms after the send";
    g_now += 1ms;
    sync->drain();
    EXPECT_EQ(ranKinds(), (std::vector<std::int32_t>{404})) << "200 ms after the send";
}

TEST_F(ScriptSyncFromRTTest, SendingFromTheAudioThreadAllocatesNothing)
{
    {
        platform::RealtimeScope audio;
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(sync->sendMessageFromRT(statement(i % 2 == 0 ? 401 : 405, i)));
    }
    EXPECT_EQ(sync->pendingCount(), 100u);
}

TEST_F(ScriptSyncFromRTTest, ANewerStatementOfAKeyRestartsItsWait)
{
    sync->sendMessageFromRT(statement(402, 5, 1));
    sync->sendMessageFromRT(statement(403, 6, 2));
    sync->drain();
    g_now += std::chrono::milliseconds(160);
    sync->sendMessageFromRT(statement(402, 5, 3)); // key 5 again: replaces 1.0, waits anew
    sync->drain();
    g_now += std::chrono::milliseconds(40);
    sync->drain();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].value.GetI(), 2);
    EXPECT_EQ(sync->bufferedCount(), 1u);
    g_now += std::chrono::milliseconds(160);
    sync->drain();
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[1].value.GetI(), 3) << "only the newest of key 5 ran";
}

TEST_F(ScriptSyncFromRTTest, OnlyKinds402To408AreBuffered)
{
    struct Row {
        std::int32_t kind;
        bool buffered;
    };
    const Row rows[] = {{0, false}, {401, false}, {402, true}, {405, true}, {408, true}, {409, false}, {-402, false}};
    for (const Row& row : rows) {
        ran.clear();
        sync->sendMessageFromRT(statement(row.kind, 1));
        sync->sendMessageFromRT(statement(1)); // a marker that runs at once
        drainLater();
        ASSERT_EQ(ran.size(), 2u);
        EXPECT_EQ(ran.front().tag, row.buffered ? 1 : row.kind) << "kind " << row.kind;
    }
}

TEST_F(ScriptSyncFromRTTest, TheNewestStatementPerKeyRunsInTheOrderKeysArrived)
{
    sync->sendMessageFromRT(statement(402, 7, 1));
    sync->sendMessageFromRT(statement(401, 0, 10));
    sync->sendMessageFromRT(statement(403, 8, 2));
    sync->sendMessageFromRT(statement(409, 0, 11));
    sync->sendMessageFromRT(statement(402, 7, 3)); // supersedes key 7
    sync->sendMessageFromRT(statement(401, 0, 12));
    drainLater();
    std::vector<int> values;
    for (const auto& s : ran)
        values.push_back(s.value.GetI());
    EXPECT_EQ(values, (std::vector<int>{10, 11, 12, 3, 2}));

    // Nothing that ran is kept.
    ran.clear();
    drainLater();
    EXPECT_TRUE(ran.empty());
}

TEST_F(ScriptSyncFromRTTest, EachParameterOfAnEffectKeepsItsOwnNewestChange)
{
    // The key is the parameter of one effect: another tag, program, group, slot or generic index
    // is another key, so one change never swallows a change of another parameter.
    TSPAsyncStatement base = statement(402, 1, 1);
    base.a = 3;
    base.c = 2;
    base.d = 5;
    std::vector<TSPAsyncStatement> others(5, base);
    others[0].tag = static_cast<BParTag>(403);
    others[1].a = 4;
    others[2].b = 2;
    others[3].c = 3;
    others[4].d = 6;
    sync->sendMessageFromRT(base);
    for (TSPAsyncStatement& other : others) {
        other.value = BParVal(2);
        sync->sendMessageFromRT(other);
    }
    TSPAsyncStatement newer = base;
    newer.value = BParVal(3);
    sync->sendMessageFromRT(newer);
    drainLater();
    std::vector<int> values;
    for (const auto& s : ran)
        values.push_back(s.value.GetI());
    EXPECT_EQ(values, (std::vector<int>{3, 2, 2, 2, 2, 2}));
}

TEST_F(ScriptSyncFromRTTest, TheStatementCrossesTheRingWhole)
{
    TSPAsyncStatement s = statement(661, 0, 0);
    s.a = 130;
    s.b = 7;
    s.c = -1;
    s.d = 9;
    std::snprintf(s.text1, sizeof(s.text1), "%s", std::string(320, 'x').c_str());
    std::snprintf(s.text2, sizeof(s.text2), "%s", "second");
    s.flag = true;
    s.fromScript = true;
    s.representation = BParProperties::repDisplay;
    s.jobId = 77;
    s.option = 4;
    s.line = 12;
    audioSide([&] { return sync->sendMessageFromRT(s); });
    sync->drain();
    ASSERT_EQ(ran.size(), 1u);
    const TSPAsyncStatement& r = ran[0];
    EXPECT_EQ(r.tag, 661);
    EXPECT_EQ(r.a, 130);
    EXPECT_EQ(r.b, 7);
    EXPECT_EQ(r.c, -1);
    EXPECT_EQ(r.d, 9);
    EXPECT_EQ(std::string(r.text1), std::string(320, 'x'));
    EXPECT_STREQ(r.text2, "second");
    EXPECT_TRUE(r.flag);
    EXPECT_TRUE(r.fromScript);
    EXPECT_EQ(r.representation, BParProperties::repDisplay);
    EXPECT_EQ(r.jobId, 77);
    EXPECT_EQ(r.option, std::optional<std::int32_t>(4));
    EXPECT_EQ(r.line, 12);
    EXPECT_EQ(r.timeStamp, g_now) << "stamped when queued";
}

TEST_F(ScriptSyncFromRTTest, TheRingWrapsAt10001Slots)
{
    int next = 0;
    for (int round = 0; round < 3; ++round) { // 3 x 6000 crosses the end of the ring twice
        for (int i = 0; i < 6000; ++i)
            ASSERT_TRUE(sync->sendMessageFromRT(statement(1, 0, next++)));
        EXPECT_EQ(sync->pendingCount(), 6000u);
        sync->drain();
    }
    ASSERT_EQ(ran.size(), 18000u);
    for (int i = 0; i < 18000; ++i)
        ASSERT_EQ(ran[i].value.GetI(), i);
    EXPECT_EQ(sync->droppedCount(), 0u);
}

TEST_F(ScriptSyncFromRTTest, AFullRingDropsTheNewStatementAndCountsIt)
{
    for (std::uint32_t i = 0; i < ScriptSyncFromRT::kRingSlots - 1; ++i)
        ASSERT_TRUE(sync->sendMessageFromRT(statement(1, 0, static_cast<int>(i))));
    EXPECT_FALSE(sync->sendMessageFromRT(statement(1, 0, -1)));
    EXPECT_FALSE(sync->sendMessageFromRT(statement(1, 0, -2)));
    EXPECT_EQ(sync->droppedCount(), 2u);
    sync->drain();
    ASSERT_EQ(ran.size(), ScriptSyncFromRT::kRingSlots - 1);
    for (std::uint32_t i = 0; i < ran.size(); ++i)
        ASSERT_EQ(ran[i].value.GetI(), static_cast<int>(i)) << "unread statements are never overwritten";
    EXPECT_TRUE(sync->sendMessageFromRT(statement(1)));
}

TEST_F(ScriptSyncFromRTTest, AWriterThreadAgainstTheTimerDrain)
{
    constexpr int kCount = 25000; // more than the ring holds, so the writer laps the reader
    std::thread writer([this] {
        for (int i = 0; i < kCount; ++i) {
            // The test's writer waits for room; the audio thread would drop instead.
            while (!sync->sendMessageFromRT(statement(i % 3 == 0 ? 401 : 409, 0, i)))
                std::this_thread::yield();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ran.size() < static_cast<std::size_t>(kCount) && std::chrono::steady_clock::now() < deadline)
        queue.pump(200ms); // each drain comes from a 40 ms timer tick
    writer.join();
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(ran[i].value.GetI(), i);
}

} // namespace
