/*
 * Checks what a failed assertion reports and how it ends: DoFail builds a text, shows it through
 * the Message functor and exits with status 1, or throws if so configured. The exiting cases run
 * as death tests, so a functor installed inside the tested statement dies with the child process.
 * Assertion's static settings changed outside that statement reach the child as well as later
 * tests, so each test puts them back.
 */
#include "gp/Assert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "gp/Message.h"

using OV::GP::Assertion;
using OV::GP::Message;

namespace {

// In the child of a death test: report what the box would show, with its length, on standard
// error, and answer OK.
void showReportOnStderr()
{
    Message::s_showMessageFunctor = [](OV::GP::CharSequence<char> text, Message::eType type, Message::eButton def,
                                       Message::eIcon icon, const char* caption) {
        std::fprintf(stderr, "box type=%d default=%d icon=%d caption=%s length=%zu [%s]\n", type, def, icon,
                     caption ? caption : "none", text.size(), text.str().c_str());
        return Message::eButtonOK;
    };
}

} // namespace

TEST(AssertionDeathTest, ReportsOnceAndExitsWithStatusOne)
{
    // The silent flag changes nothing about the report or the exit.
    for (bool silent : {true, false}) {
        Assertion::setSilent(silent);
        // The comma expression installs the functor inside the child, before the failure. The
        // anchors at both ends of the pattern make a second box, or any other output, a mismatch.
        EXPECT_EXIT((showReportOnStderr(), Assertion::DoFail("src/Engine/Voice.cpp", 42, "voice count")),
                    testing::ExitedWithCode(1),
                    "^box type=0 default=7 icon=0 caption=none length=[0-9]+ \\[Error src/Engine/Voice.cpp:42\n\nvoice count\\]\n$");
        // Without a message the report ends after the line number, with no blank line behind it.
        EXPECT_EXIT((showReportOnStderr(), Assertion::DoFail("a.cpp", 7, nullptr)), testing::ExitedWithCode(1),
                    "^box .*\\[Error a.cpp:7\\]\n$");
    }
    Assertion::setSilent(true);
}

// No functor is installed here, so the message code's own fallback prints the caption, the report
// and the button.
TEST(AssertionDeathTest, HeadlessReportGoesToStandardError)
{
    EXPECT_EXIT(Assertion::DoFail("lib/x.cpp", 3, "bad state"), testing::ExitedWithCode(1),
                "Orvane\nError lib/x.cpp:3\n\nbad state\n<OK>\n");
}

TEST(AssertionDeathTest, UnusableTextsAreDroppedWholeAndTheReportIsCut)
{
    // Worked through: "Error p:1" and two newlines take 11 characters, so 1012 of the 1023 message
    // characters survive the cut. One character more and the message is refused outright, which
    // leaves the 9 characters of the first line.
    const std::string longest(1023, 'm');
    const std::string tooLong(1024, 'm');
    // 1023 characters pass; the report "Error p:1\n\n" + message is cut to 1023 characters.
    EXPECT_EXIT((showReportOnStderr(), Assertion::DoFail("p", 1, longest.c_str())), testing::ExitedWithCode(1),
                "length=1023 \\[Error p:1\n\nmmm");
    // 1024 characters are dropped: the one-line form.
    EXPECT_EXIT((showReportOnStderr(), Assertion::DoFail("p", 1, tooLong.c_str())), testing::ExitedWithCode(1),
                "length=9 \\[Error p:1\\]");
    // A byte above 0x7F drops the path, shown like a null path.
    EXPECT_EXIT((showReportOnStderr(), Assertion::DoFail("caf\xC3\xA9.cpp", 5, "m")), testing::ExitedWithCode(1),
                "\\[Error \\(null\\):5\n\nm\\]");
}

TEST(AssertionDeathTest, HandlersRunAroundTheReport)
{
    // The handlers are set in the parent and inherited by the child, so they must be cleared
    // afterwards or later death tests would print their lines as well.
    Assertion::s_PreAssertionHandler = [] { std::fputs("pre\n", stderr); };
    Assertion::s_TerminationHandler = [] { std::fputs("terminate\n", stderr); };
    EXPECT_EXIT((showReportOnStderr(), Assertion::DoFail("h.cpp", 1, "x")), testing::ExitedWithCode(1),
                "^pre\nbox .*x\\]\nterminate\n$");
    Assertion::s_PreAssertionHandler = nullptr;
    Assertion::s_TerminationHandler = nullptr;
}

// The functor itself fails, as a box that asserts while it is open would. If the inner failure
// opened a box again, this functor would call itself without end. The pattern also shows that the
// termination handler is skipped on this path.
TEST(AssertionDeathTest, FailureDuringAReportEndsAtOnceWithoutASecondBox)
{
    auto nested = [] {
        Message::s_showMessageFunctor = [](OV::GP::CharSequence<char>, Message::eType, Message::eButton, Message::eIcon,
                                           const char*) {
            std::fputs("first box\n", stderr);
            Assertion::DoFail("inner.cpp", 2, "inside the box");
            return Message::eButtonOK;
        };
        Assertion::s_TerminationHandler = [] { std::fputs("terminate\n", stderr); };
        Assertion::DoFail("outer.cpp", 1, "first");
    };
    EXPECT_EXIT(nested(), testing::ExitedWithCode(1), "^first box\n$");
}

// Runs in the test process itself, since a throw leaves it alive. The exception text joins its
// parts with a space, unlike the blank line in the box, and the second case reads it through the
// std::exception base.
TEST(Assertion, ThrowsWhenConfiguredAndTheExceptionFormatsItsText)
{
    Assertion::s_bThrowException = true;
    try {
        Assertion::DoFail("t.cpp", 11, "thrown");
        ADD_FAILURE() << "DoFail returned";
    } catch (const Assertion::exception& e) {
        EXPECT_STREQ(e.what(), "Assertion in t.cpp:11 thrown");
        EXPECT_EQ(e.line(), 11);
    }
    try {
        Assertion::DoFail("t.cpp", 12, nullptr);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Assertion in t.cpp:12");
    }
    // Must be reset, or later failures would throw where the death tests expect an exit.
    Assertion::s_bThrowException = false;
}

TEST(Assertion, RealtimeMarkBelongsToTheCallingThread)
{
    EXPECT_FALSE(Assertion::isRealtimeThread());
    Assertion::setThreadAsRealtimeThread();
    bool otherThreadMarked = true;
    // join comes before the flag is read, so a plain bool is enough. It starts as true so that the
    // other thread has to overwrite it.
    std::thread([&] { otherThreadMarked = Assertion::isRealtimeThread(); }).join();
    EXPECT_TRUE(Assertion::isRealtimeThread());
    EXPECT_FALSE(otherThreadMarked);
    // The mark would otherwise stay on the thread that runs the remaining tests.
    Assertion::clearRealtimeThread();
    EXPECT_FALSE(Assertion::isRealtimeThread());
}
