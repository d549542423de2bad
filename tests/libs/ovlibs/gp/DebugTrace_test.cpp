/*
 * Checks which trace groups print in each mode and the exact text that reaches the error output.
 * Mode, filter and error file are shared static state: tests that change the mode hold a
 * TraceState for their scope, while traced() swaps in a temporary file around one call and returns
 * its text. Groups are tested through isGroupEnabled() directly or through printLine(), which also
 * strips the leading marker.
 */
#include "gp/DebugTrace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "gp/Uri.h"

using OV::GP::DebugTrace;

namespace {

// Sets mode and filter for one test and puts the start-up state back afterwards.
class TraceState {
public:
    TraceState(std::int32_t mode, std::set<std::string> filter)
    {
        DebugTrace::s_theMode = mode;
        DebugTrace::s_setDebugTraceGroups = std::move(filter);
    }
    // Clearing the filter leaves the mode alone, so the mode needs its own reset.
    ~TraceState()
    {
        DebugTrace::s_theMode = DebugTrace::eModeForcedOnly;
        DebugTrace::clearGroupFilter();
        OV::GP::fcloseall();
    }
};

// Points the library's error output at a temporary file and reads back what was written.
std::string traced(const std::function<void()>& body)
{
    // The pointer is overwritten, not closed, so s_fErr should be null on entry.
    OV::GP::s_fErr = std::tmpfile();
    body();
    std::string out;
    // C requires a reposition between writing and reading the same stream; this one also returns
    // to the first byte.
    std::rewind(OV::GP::s_fErr);
    // An int keeps EOF apart from the byte 0xFF.
    for (int c; (c = std::fgetc(OV::GP::s_fErr)) != EOF;)
        out += static_cast<char>(c);
    OV::GP::fcloseall();
    return out;
}

} // namespace

TEST(DebugTrace, GroupFilterByMode)
{
    struct Case {
        std::int32_t mode;
        const char* group;
        bool enabled;
    };
    const Case cases[] = {
        // Unnamed and forced groups print in every mode.
        {0, nullptr, true}, {1, nullptr, true}, {2, nullptr, true}, {7, nullptr, true},
        {0, "", true}, {1, "", true}, {2, "", true},
        {0, "+Forced", true}, {1, "+Forced", true},
        // Mode 0 (and unknown modes): nothing else.
        {0, "AB", false}, {7, "AB", false},
        // Mode 1: only what the filter names; the entry covers its subgroups, not longer names.
        {1, "AB", true}, {1, "AB.MidiParser", true}, {1, "-AB.MidiParser", true},
        {1, "ABC", false}, {1, "A", false}, {1, "Other", false},
        // Mode 2: everything, except optional groups the filter does not name.
        {2, "Other", true}, {2, "-Other", false}, {2, "-AB.Deep.Level", true}, {2, "-ABC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.mode) + " group " + (c.group ? c.group : "(null)"));
        // The empty filter entry must not match everything: "Other" stays off in mode 1. "AB"
        // covers "AB.MidiParser" because a dot follows it, but not "ABC".
        TraceState state(c.mode, {"AB", ""});
        EXPECT_EQ(DebugTrace::isGroupEnabled(c.group), c.enabled);
    }
}

TEST(DebugTrace, PrintsEnabledGroupsWithoutTheirMarker)
{
    TraceState state(DebugTrace::eModeForcedOnly, {});
    const std::string out = traced([] {
        DebugTrace::printLine("+UIA::ResourceContainer", "loaded");
        DebugTrace::printLine("decodeURI", "never shown");
        DebugTrace::printLine(nullptr, "bare line");
        // The length 10 reaches past the zero byte, yet the output stops there, after "cut".
        DebugTrace::printLine("", OV::GP::CharSequence<char>("cut\0hidden", 10));
    });
    EXPECT_EQ(out, "UIA::ResourceContainer: loaded\nbare line\ncut\n");
}

TEST(DebugTrace, OptionalGroupNamedByTheFilterPrintsWithoutItsMarker)
{
    TraceState state(DebugTrace::eModeAllButOptional, {"AB"});
    const std::string out = traced([] {
        DebugTrace::printLine("-AB.MidiParser", "event");
        DebugTrace::printLine("-XY", "dropped");
    });
    EXPECT_EQ(out, "AB.MidiParser: event\n");
}

TEST(DebugTrace, WithoutErrorFileLinesGoToStandardError)
{
    // traced() would set s_fErr, so it is not used here: the pointer has to be null for the line
    // to reach stderr.
    TraceState state(DebugTrace::eModeFilter, {"Net"});
    testing::internal::CaptureStderr();
    DebugTrace::printLine("Net.Socket", "open");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Net.Socket: open\n");
}

TEST(DebugTrace, ClearingTheFilterKeepsTheMode)
{
    TraceState state(DebugTrace::eModeFilter, {"AB"});
    DebugTrace::clearGroupFilter();
    EXPECT_TRUE(DebugTrace::s_setDebugTraceGroups.empty());
    EXPECT_EQ(DebugTrace::s_theMode, DebugTrace::eModeFilter);
    DebugTrace::clearGroupFilter();
    EXPECT_TRUE(DebugTrace::s_setDebugTraceGroups.empty());
    // The mode still asks the filter, which is now empty, so a named group is off.
    EXPECT_FALSE(DebugTrace::isGroupEnabled("AB"));
}

TEST(DebugTrace, CloseAllForgetsTheFileAndToleratesNone)
{
    OV::GP::s_fErr = std::tmpfile();
    OV::GP::fcloseall();
    EXPECT_EQ(OV::GP::s_fErr, nullptr);
    OV::GP::fcloseall();
    EXPECT_EQ(OV::GP::s_fErr, nullptr);
}

TEST(DebugTrace, BrokenUriEscapeIsTracedOnlyWhenItsGroupIsEnabled)
{
    {
        TraceState off(DebugTrace::eModeForcedOnly, {});
        // The inner check covers the return value, the outer one the traced text: a percent sign
        // without two hex digits gives an empty result whether or not it is traced.
        EXPECT_EQ(traced([] { EXPECT_EQ(OV::GP::util::decodeURI("50%"), ""); }), "");
    }
    TraceState on(DebugTrace::eModeFilter, {"decodeURI"});
    EXPECT_EQ(traced([] { EXPECT_EQ(OV::GP::util::decodeURI("a%zz"), ""); }),
              "decodeURI: Warning: could not decode URI a%zz\n");
}
