/*
 * Checks the planning of open-file limits on plain numbers, then raises the soft limit of the
 * running test process and reads it back.
 */
#include "platform/FileLimits.h"

#include <gtest/gtest.h>

using platform::OpenFileLimits;

TEST(FileLimits, RaisesOnlyWhatIsBelowTheMinimum)
{
    constexpr std::uint64_t kInf = OpenFileLimits::kUnlimited;
    struct Case {
        const char* label;
        OpenFileLimits current;
        std::optional<OpenFileLimits> expected;
    };
    // Each limit is compared with 10240 on its own: a soft limit of 256 rises to it while an
    // unlimited hard one stays. No plan is returned when both already reach the minimum.
    const Case cases[] = {
        {"low soft, unlimited hard", {256, kInf}, OpenFileLimits{10240, kInf}},
        {"both high", {20000, kInf}, std::nullopt},
        {"exactly the minimum", {10240, 10240}, std::nullopt},
        {"low hard keeps a high soft", {4096, 4096}, OpenFileLimits{10240, 10240}},
        {"hard only below", {10240, 10000}, OpenFileLimits{10240, 10240}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::planOpenFileLimits(c.current, 10240), c.expected) << c.label;
}

TEST(FileLimits, RaisesTheSoftLimitWithinTheHardOne)
{
    OpenFileLimits before;
    ASSERT_TRUE(platform::readOpenFileLimits(before));
    EXPECT_TRUE(platform::raiseOpenFileLimits(before.soft)) << "nothing to change";
    // With the two limits equal, soft + 1 would also have to raise the hard limit, which an
    // ordinary process may not do.
    if (before.soft >= before.hard)
        GTEST_SKIP() << "the soft limit is already at the hard one";
    // Raising the soft limit up to the hard one needs no privilege.
    ASSERT_TRUE(platform::raiseOpenFileLimits(before.soft + 1));
    OpenFileLimits after;
    ASSERT_TRUE(platform::readOpenFileLimits(after));
    EXPECT_EQ(after.soft, before.soft + 1);
    EXPECT_EQ(after.hard, before.hard);
}
