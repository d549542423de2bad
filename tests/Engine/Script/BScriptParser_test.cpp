/*
 * Checks, on a parser without an engine, that the group buffer handed in by the caller comes back
 * when the next one is installed, and that a reset drops the script text but not the environment.
 */
#include "Engine/Script/BScriptParser.h"

#include <gtest/gtest.h>

namespace {

TEST(BScriptParser, GroupBufferHandOverKeepsWhatFitsAndReturnsTheOldBuffer)
{
    BScriptParser parser(nullptr);
    int first[4] = {1, 2, 3, 4};
    EXPECT_EQ(parser.ChangeNumGroupsBuffer(first, 4), nullptr);
    // Two of the four entries fit, so smaller becomes {1, 2}; first goes back to its owner.
    int smaller[2] = {};
    EXPECT_EQ(parser.ChangeNumGroupsBuffer(smaller, 2), first);
    EXPECT_EQ(smaller[0], 1);
    EXPECT_EQ(smaller[1], 2);
    int larger[5] = {0, 0, 9, 9, 9};
    EXPECT_EQ(parser.ChangeNumGroupsBuffer(larger, 5), smaller);
    EXPECT_EQ(larger[1], 2);
    EXPECT_EQ(larger[2], 9); // entries beyond the old count are left to the caller
    EXPECT_EQ(parser.GetGroupsBufferCount(), 5);
}

TEST(BScriptParser, ResetClearsTheScriptButKeepsTheBinding)
{
    BScriptParser parser(nullptr);
    parser.SetEnvironment(130, 2);
    parser.SetScriptText("on note\nend on");
    parser.Reset();
    EXPECT_TRUE(parser.IsEmpty());
    EXPECT_EQ(parser.GetProgramIdx(), 130);
    EXPECT_EQ(parser.GetSlot(), 2);
    EXPECT_FALSE(parser.GetBasePath().empty());
}

} // namespace
