/*
 * Checks the lenient parsing of version text, the ordering of versions with three or four parts,
 * and their printed and packed forms. A version carries a flag saying whether its fourth part was
 * given, and comparison depends on it.
 */
#include "gp/VersionNumber.h"

#include <gtest/gtest.h>

using ov::commons::VersionNumber;
using ov::commons::toVersionNumber;

namespace {

struct ParseCase {
    const char* text;
    VersionNumber expected;
};

// Compares field by field because operator== ignores a fourth part that one side lacks, and would
// let a wrong hasPart4 through.
void expectSame(const VersionNumber& got, const VersionNumber& want, const char* text)
{
    EXPECT_EQ(got.part1, want.part1) << '"' << text << '"';
    EXPECT_EQ(got.part2, want.part2) << '"' << text << '"';
    EXPECT_EQ(got.part3, want.part3) << '"' << text << '"';
    EXPECT_EQ(got.part4, want.part4) << '"' << text << '"';
    EXPECT_EQ(got.hasPart4, want.hasPart4) << '"' << text << '"';
}

} // namespace

TEST(VersionNumberTest, ParsesLooseProductFileForms)
{
    // Parsing reads up to four numbers and stops at the first thing that does not fit, keeping
    // what it has. In "1.99999999999.3" the second number overflows, so 1.0.0 remains and the 3 is
    // never reached. A number in a bracketed suffix fills the next free part: the third in "1.2
    // (C5)", the fourth in "1.2.3 (R4)".
    const ParseCase cases[] = {
        {"1.2.3.4", {1, 2, 3, 4}},
        {"1-2-3-4", {1, 2, 3, 4}},
        {"1_2_3_4", {1, 2, 3, 4}},
        {"1/2 3.4", {1, 2, 3, 4}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"1.2.3 (R4)", {1, 2, 3, 4}},
        {"1.2 (C5)", {1, 2, 5}},
        {"1.2.3(R7", {1, 2, 3, 7}},  // the suffix's number counts even without ")"
        {" \t2.0", {2, 0, 0}},
        {"7", {7, 0, 0}},
        {"1..2", {1, 0, 0}},          // a separator must be followed by a number
        {"1.2 beta 3", {1, 2, 0}},
        {"v1.2", {}},
        {"", {}},
        {"   ", {}},
        {"4294967296", {}},           // overflows 32 bits
        {"4294967295.1", {4294967295u, 1, 0}},
        {"1.99999999999.3", {1, 0, 0}},
        {"0001.02", {1, 2, 0}},
    };
    for (const auto& c : cases) expectSame(toVersionNumber(c.text), c.expected, c.text);
    EXPECT_TRUE(isNull(toVersionNumber("")));
    EXPECT_TRUE(isNull(toVersionNumber("   ")));
}

TEST(VersionNumberTest, ParsingKeepsNoStateBetweenCalls)
{
    expectSame(toVersionNumber("1.2.3.4.5.6"), {1, 2, 3, 4}, "first");
    // Parts left over from the first call would show here as 9.2.3.4.
    expectSame(toVersionNumber("9"), {9, 0, 0}, "second");
}

TEST(VersionNumberTest, FourthPartOnlyCountsWhenBothHaveIt)
{
    const VersionNumber v123(1, 2, 3), v1239(1, 2, 3, 9), v1234(1, 2, 3, 4), v1235(1, 2, 3, 5), v1230(1, 2, 3, 0);
    EXPECT_TRUE(v123 == v1239);
    EXPECT_FALSE(v123 != v1239);
    EXPECT_FALSE(v123 < v1239);
    EXPECT_FALSE(v1239 < v123);
    EXPECT_FALSE(v123 > v1239);
    EXPECT_TRUE(v123 <= v1239);
    EXPECT_TRUE(v123 >= v1239);
    EXPECT_TRUE(v1230 == v123);

    EXPECT_TRUE(v1234 < v1235);
    EXPECT_TRUE(v1235 > v1234);
    EXPECT_TRUE(v1234 <= v1235);
    EXPECT_FALSE(v1235 <= v1234);
    EXPECT_TRUE(v1234 != v1235);
    EXPECT_TRUE(v1234 <= v1234);
}

TEST(VersionNumberTest, FirstDifferingPartDecidesNumerically)
{
    // As text "1.10" would sort before "1.9"; as numbers 10 is greater than 9.
    EXPECT_TRUE(toVersionNumber("1.10") > toVersionNumber("1.9"));
    EXPECT_TRUE(VersionNumber(1, 9, 9, 9) < VersionNumber(2, 0, 0, 0));
    // The third part already decides, 4 against 3, so the 99 is not looked at.
    EXPECT_TRUE(VersionNumber(1, 2, 4) >= VersionNumber(1, 2, 3, 99));
    EXPECT_FALSE(VersionNumber(1, 2, 4) <= VersionNumber(1, 2, 3, 99));
    EXPECT_TRUE(VersionNumber(2, 0, 0) > VersionNumber(1, 0xFFFFFFFFu, 0));
}

TEST(VersionNumberTest, TextAndPackedForms)
{
    const VersionNumber v(1, 2, 3, 4);
    // The second argument is the number of parts to print. At least one is printed, even for 0,
    // and a fourth part that was not given prints as 0.
    EXPECT_EQ(toString(v, 3), "1.2.3");
    EXPECT_EQ(toString(v, 4), "1.2.3.4");
    EXPECT_EQ(toString(v, 0), "1");
    EXPECT_EQ(toString(v, 1), "1");
    EXPECT_EQ(toString(v, 2), "1.2");
    EXPECT_EQ(toString(VersionNumber(1, 2, 0), 4), "1.2.0.0");

    const VersionNumber b = ov::commons::toVersionNumberFromBoostVersion(6 * 10000000 + 1 * 100000 + 3);
    expectSame(b, {6, 1, 3}, "boost");
    expectSame(ov::commons::toVersionNumberFromBoostVersion(1100016), {0, 11, 16}, "boost");
}

TEST(VersionNumberTest, NullWhenPartsSumToZero)
{
    EXPECT_TRUE(isNull(VersionNumber()));
    EXPECT_FALSE(isNull(VersionNumber(0, 0, 0, 1)));
    // The sum wraps in 32 bits.
    EXPECT_TRUE(isNull(VersionNumber(0x80000000u, 0x80000000u, 0)));
}
