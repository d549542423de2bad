/*
 * Checks conversions between text and numbers in two forms. One accepts a text only as a whole,
 * the other reads from a given position and reports where the number ended. A failed whole-text
 * conversion sets the value to 0 instead of leaving it alone.
 */
#include "gp/LexicalCast.h"

#include <gtest/gtest.h>

#include <string>

using OV::GP::CharSequence;
using OV::GP::DETAIL::LexicalCastHelper;

TEST(LexicalCast, WholeTextIsOneNumber)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {" 42 ", true, 42}, {"-7", true, -7}, {"42x", false, 0}, {"", false, 0},
        {"4 2", false, 0},  {"4\xC3\xA9", false, 0}, {"x", false, 0},
    };
    for (const auto& c : cases) {
        int v = 123;
        // Both outputs start with wrong values, so a call that leaves one of them unset fails the
        // checks.
        bool ok = !c.ok;
        LexicalCastHelper(CharSequence<char>(c.text), v, &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }

    double d = 0;
    bool ok = false;
    LexicalCastHelper(CharSequence<char>("2.5e-1\n"), d, &ok);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(d, 0.25);
    float f = 0;
    LexicalCastHelper(CharSequence<char>("1.5"), f, nullptr);
    EXPECT_FLOAT_EQ(f, 1.5f);

    unsigned u = 9;
    LexicalCastHelper(CharSequence<char>("-1"), u, &ok);
    EXPECT_FALSE(ok) << "a negative text is no unsigned number";
    EXPECT_EQ(u, 0u);
    // This is 2 to the power of 32, one more than 32 bits can hold.
    LexicalCastHelper(CharSequence<char>("4294967296"), u, &ok);
    EXPECT_FALSE(ok);
    LexicalCastHelper(CharSequence<char>("4294967295"), u, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(u, 4294967295u);
}

TEST(LexicalCast, PositionedReadsAndWrites)
{
    unsigned u = 0;
    bool ok = false;
    std::size_t end = 0;
    // Reads hexadecimal from index 3: "1f" is 31, and the end is index 5, where the semicolon
    // stands.
    LexicalCastHelper(CharSequence<char>("id=1f;"), u, ok, end, 3, true);
    EXPECT_TRUE(ok);
    EXPECT_EQ(u, 0x1Fu);
    EXPECT_EQ(end, 5u);
    LexicalCastHelper(CharSequence<char>("id=;"), u, ok, end, 3, false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(end, std::string::npos);

    float f = 0;
    LexicalCastHelper(CharSequence<char>("x 0.5"), f, ok, end, 1, false);
    EXPECT_TRUE(ok);
    EXPECT_EQ(end, 5u);
    EXPECT_FLOAT_EQ(f, 0.5f);

    // The old text must be replaced, not added to.
    std::string out = "stale";
    LexicalCastHelper(4000000000u, out, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "4000000000");
}
