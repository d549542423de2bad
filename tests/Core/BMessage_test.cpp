/*
 * Tests the message box class against a recording functor put in Message::s_showMessageFunctor, so
 * no real box opens. The fixture marks the test's thread as the main one; Show ends in the
 * functor, which stores the call and returns the button that m_answer picks. After Initialize, a
 * box asked for on a worker travels over the main queue, so the main thread has to pump while the
 * worker waits; after UnInitialize it runs on the calling thread. The last test covers the
 * out-of-memory report that Initialize installs.
 */
#include "Core/BMessage.h"

#include "Core/BPoolMem.h"
#include "gp/HThread.h"
#include "gp/Message.h"
#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using OV::GP::Message;

namespace {

// Keeps copies of text and caption, since the caller's strings need not outlive the call; thread
// tells where the box was shown.
struct Call {
    std::string text;
    Message::eType type;
    Message::eButton defaultButton;
    Message::eIcon icon;
    std::string caption;
    pthread_t thread;
};

// Records every box and answers with a button chosen by the test.
class BMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainQueue::instance().markCurrentThreadAsMain();
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType type,
                                               Message::eButton defaultButton, Message::eIcon icon,
                                               const char* caption) {
            // The lock is still held while m_answer runs, so an answer must not call calls(): one
            // thread cannot lock a std::mutex twice.
            std::lock_guard<std::mutex> lock(m_mutex);
            // The caption may be null, and a std::string cannot be built from null, so that case
            // is recorded as (null).
            m_calls.push_back(Call{text.str(), type, defaultButton, icon, caption ? caption : "(null)",
                                   pthread_self()});
            return m_answer(text.str());
        };
    }
    void TearDown() override
    {
        // Also runs after tests that have called UnInitialize themselves, so a second call must do
        // no harm. The functor is cleared next because it captures this fixture.
        BMessage::UnInitialize();
        Message::s_showMessageFunctor = nullptr;
    }

    static void initializeOnThisThread(const char* name)
    {
        OV::GP::HThread self;
        OV::GP::HThread::_getHCurrentThread(self);
        BMessage::Initialize(self, name);
    }

    // Runs fn on a worker while this (main) thread serves the main queue until the worker ends.
    template <class Fn>
    void runOnWorkersWhilePumping(std::vector<Fn> fns)
    {
        std::atomic<int> running{static_cast<int>(fns.size())};
        std::vector<std::thread> threads;
        for (auto& fn : fns)
            threads.emplace_back([&running, fn] {
                fn();
                running.fetch_sub(1);
            });
        // Joining first would deadlock: a worker's Show returns only once the main thread has run
        // its box from the queue. The 20 ms limit lets the loop look at the count again when
        // nothing arrives.
        while (running.load() > 0)
            platform::MainQueue::instance().pump(std::chrono::milliseconds(20));
        for (auto& t : threads)
            t.join();
    }

    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::function<Message::eButton(const std::string&)> m_answer = [](const std::string&) {
        return Message::eButtonNo;
    };
};

} // namespace

// Runs first in this file: the default heading before any Initialize is the library's own.
TEST_F(BMessageTest, HeadingIsTheObjectsTextOrTheDefault)
{
    BMessage untitled;
    EXPECT_EQ(untitled.Show("before", BMessage::eIconWarning, Message::eTypeOK, Message::eButtonNone),
              Message::eButtonNo);
    initializeOnThisThread("Tessora");
    // The object was built before Initialize yet shows the new name, so the default heading is
    // read at Show and not at construction.
    untitled.Show("after", BMessage::eIconWarning, Message::eTypeOK, Message::eButtonNone);
    BMessage titled("Save");
    titled.Show("titled", BMessage::eIconWarning, Message::eTypeOK, Message::eButtonNone);
    BMessage empty("");
    empty.Show("empty", BMessage::eIconWarning, Message::eTypeOK, Message::eButtonNone);

    const auto c = calls();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].caption, "Orvane");
    EXPECT_EQ(c[1].caption, "Tessora");
    EXPECT_EQ(c[2].caption, "Save");
    EXPECT_EQ(c[3].caption, "Tessora");
}

TEST_F(BMessageTest, OnTheMainThreadArgumentsPassStraightThrough)
{
    initializeOnThisThread("Tessora");
    m_answer = [](const std::string&) { return Message::eButtonYes; };
    // 0xFF cannot occur in UTF-8, and 0xC3 opens a two-byte sequence that the space after it does
    // not complete. Only the bad byte goes, so both spaces around 0xC3 remain.
    BMessage message("Q\xFFuit");
    EXPECT_EQ(message.Show("Bad \xC3 byte", BMessage::eIconQuestion, Message::eTypeYesNo, Message::eButtonNo),
              Message::eButtonYes);
    const auto c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].text, "Bad  byte"); // ill-formed bytes dropped
    EXPECT_EQ(c[0].caption, "Quit");
    EXPECT_EQ(c[0].type, Message::eTypeYesNo);
    EXPECT_EQ(c[0].defaultButton, Message::eButtonNo);
    EXPECT_EQ(c[0].icon, Message::eIconQuestion);
    EXPECT_TRUE(pthread_equal(c[0].thread, pthread_self()));
}

TEST_F(BMessageTest, BackgroundRequestsAreShownOnTheMainThreadOneAfterTheOther)
{
    initializeOnThisThread("Tessora");
    std::atomic<int> inBox{0};
    std::atomic<bool> overlapped{false};
    m_answer = [&](const std::string& text) {
        if (inBox.fetch_add(1) != 0)
            overlapped = true;
        inBox.fetch_sub(1);
        // Each text has its own answer, so a result handed to the wrong worker would show.
        return text == "first" ? Message::eButtonRetry : Message::eButtonAbort;
    };
    int first = -1, second = -1;
    std::vector<std::function<void()>> workers = {
        [&] {
            BMessage m;
            first = m.Show("first", BMessage::eIconCritical, Message::eTypeAbortRetryIgnore, Message::eButtonRetry);
        },
        [&] {
            BMessage m;
            second = m.Show("second", BMessage::eIconCritical, Message::eTypeAbortRetryIgnore, Message::eButtonRetry);
        },
    };
    runOnWorkersWhilePumping(workers);

    EXPECT_EQ(first, Message::eButtonRetry);
    EXPECT_EQ(second, Message::eButtonAbort);
    EXPECT_FALSE(overlapped);
    const auto c = calls();
    ASSERT_EQ(c.size(), 2u);
    // Either worker may get there first, so nothing here depends on the order of the calls.
    for (const Call& call : c) {
        EXPECT_TRUE(pthread_equal(call.thread, pthread_self())) << call.text << " was not shown on the main thread";
        EXPECT_EQ(call.caption, "Tessora");
        EXPECT_EQ(call.type, Message::eTypeAbortRetryIgnore);
    }
}

TEST_F(BMessageTest, WithoutInitializeAWorkerShowsOnItsOwnThread)
{
    initializeOnThisThread("Tessora");
    BMessage::UnInitialize();
    pthread_t worker{};
    int result = -1;
    std::thread t([&] {
        worker = pthread_self();
        BMessage m;
        result = m.Show("direct", BMessage::eIconInformation, Message::eTypeOK, Message::eButtonOK);
    });
    t.join(); // no pumping: the box must not need the main thread
    // No comes from the default m_answer although the box asks for OK, so the value must have
    // passed through the functor.
    EXPECT_EQ(result, Message::eButtonNo);
    const auto c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(pthread_equal(c[0].thread, worker));
}

TEST_F(BMessageTest, PoolOutOfMemoryIsReportedInACriticalBox)
{
    initializeOnThisThread("Tessora");
    // Swap the installed report out to call it, then put it back.
    const BPoolMem::OutOfMemoryHandler installed = BPoolMem::SetOutOfMemoryHandler(nullptr);
    BPoolMem::SetOutOfMemoryHandler(installed);
    ASSERT_NE(installed, nullptr);
    installed("no memory left");
    const auto c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].text, "no memory left");
    EXPECT_EQ(c[0].icon, Message::eIconCritical);
    EXPECT_EQ(c[0].type, Message::eTypeOK);
    EXPECT_EQ(c[0].defaultButton, Message::eButtonNone);

    // UnInitialize puts the previous report back.
    BMessage::UnInitialize();
    const BPoolMem::OutOfMemoryHandler restored = BPoolMem::SetOutOfMemoryHandler(nullptr);
    BPoolMem::SetOutOfMemoryHandler(restored);
    EXPECT_NE(restored, installed);
}
