/*
 * Checks when two start criteria count as equal: Matches first needs the same mode, then compares
 * the fields that this mode reads, and takes the combining operator into account only if its
 * second argument is true. Both tests start from default-built pairs made by withMode and change
 * one side.
 */
#include "Engine/Parameters/BParStartCriteria.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using SC = BParStartCriteria;

// The other fields keep their defaults, so two results for one mode differ in nothing.
SC withMode(std::int32_t mode)
{
    SC c;
    c.mode = mode;
    return c;
}

// Each row changes one field of an otherwise equal pair: whether the pair still matches depends
// on whether the mode reads that field.
TEST(BParStartCriteriaTest, MatchesComparesOnlyTheFieldsItsModeReads)
{
    struct Case {
        const char* name;
        std::int32_t mode;
        std::function<void(SC&)> change;
        bool matches;
    };
    // A row that expects false only works if its new value differs from the default of that field.
    // modeRandom does not match even an unchanged pair.
    const Case cases[] = {
        {"key: same", SC::modeKey, [](SC&) {}, true},
        {"key: low key", SC::modeKey, [](SC& c) { c.keyLow = 30; }, false},
        {"key: high key", SC::modeKey, [](SC& c) { c.keyHigh = 90; }, false},
        {"key: controller ignored", SC::modeKey, [](SC& c) { c.controller = 11; }, true},
        {"controller: number", SC::modeController, [](SC& c) { c.controller = 11; }, false},
        {"controller: low", SC::modeController, [](SC& c) { c.controllerLow = 5; }, false},
        {"controller: high", SC::modeController, [](SC& c) { c.controllerHigh = 100; }, false},
        {"controller: keys ignored", SC::modeController, [](SC& c) { c.keyLow = 30; }, true},
        {"cycle: position", SC::modeCycle, [](SC& c) { c.cycleClass = 2; }, false},
        {"cycle: slice ignored", SC::modeCycle, [](SC& c) { c.slice = 4; }, true},
        {"random: even when equal", SC::modeRandom, [](SC&) {}, false},
        {"slice: zone", SC::modeSlice, [](SC& c) { c.sliceZone = 3; }, false},
        {"slice: slice", SC::modeSlice, [](SC& c) { c.slice = 4; }, false},
        {"slice: flag", SC::modeSlice, [](SC& c) { c.sequencerOnly = true; }, false},
        {"slice: keys ignored", SC::modeSlice, [](SC& c) { c.keyHigh = 90; }, true},
        {"none: anything differs", SC::modeNone, [](SC& c) { c.keyLow = 1; c.controller = 7; }, true},
        {"mode differs", SC::modeKey, [](SC& c) { c.mode = SC::modeCycle; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SC a = withMode(c.mode);
        SC b = withMode(c.mode);
        c.change(b);
        EXPECT_EQ(a.Matches(b, false), c.matches);
        // Matching has to be symmetric, also when the two sides have different modes.
        EXPECT_EQ(b.Matches(a, false), c.matches);
    }
}

TEST(BParStartCriteriaTest, TheOperatorCountsOnlyWhenAsked)
{
    SC a = withMode(SC::modeKey);
    SC b = withMode(SC::modeKey);
    // Relies on combineOr not being the default; otherwise the check with true below would still
    // match.
    b.combineWithNext = SC::combineOr;
    EXPECT_TRUE(a.Matches(b, false));
    EXPECT_FALSE(a.Matches(b, true));
    b.combineWithNext = a.combineWithNext;
    EXPECT_TRUE(a.Matches(b, true));
    // A mode mismatch is not rescued by an equal operator.
    b.keyLow = 40;
    // The operators are equal again here, so the changed low key alone breaks the match.
    EXPECT_FALSE(a.Matches(b, true));
}

} // namespace
